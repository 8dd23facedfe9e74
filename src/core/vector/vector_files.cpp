/*
 * Opens each vector file, picks its reader by the first bytes, and collects every file's features
 * into one shared layer that is finished once all files are read. Oversized files are refused from
 * their size before any reading. GeoJSON is read whole into memory and parsed as text, while the
 * OpenStreetMap reader opens the path itself.
 */
#include "core/vector/vector_files.h"

#include "core/base/file_io.h"
#include "core/base/report.h"

namespace sylvora {

namespace {

constexpr std::string_view kEmpty = ": the file is empty";
constexpr std::size_t kSniffBytes = 4096;  // enough for white space before the first mark
constexpr std::string_view kTooLarge =
    " MiB is more than a vector file may have (256 MiB): "
    "cut an extract of the scenery's area";

// The first byte that is not white space or a UTF-8 byte order mark.
char FirstMark(std::string_view bytes) {
    // Only one byte order mark at the very start is skipped.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c;
        }
    }
    // A sniff window of only white space gives '\0'. That matches no mark, so the file goes to the
    // PBF reader.
    return '\0';
}

}  // namespace

std::shared_ptr<const VectorLayer> LoadVectorLayer(const std::vector<std::string>& paths,
                                                   const VectorRules& rules) {
    auto layer = std::make_shared<VectorLayer>();
    for (const std::string& path : paths) {
        const FileState state = StatFile(path);
        // A file that does not exist skips this check, and ReadFileStart below reports it.
        if (state.Exists && state.Size > kMaxVectorFileBytes) {
            // The shift gives whole MiB rounded down, e.g. 300.5 MiB is reported as "300".
            throw SylvoraError(path + ": " + std::to_string(state.Size >> 20) +
                               std::string(kTooLarge));
        }
        std::vector<uint8_t> start(kSniffBytes);
        const int err = ReadFileStart(path, start, Links::Follow);
        if (err != 0) {
            throw SylvoraError(CannotRead(path, ErrnoText(err)));
        }
        if (start.empty()) {
            throw SylvoraError(path + std::string(kEmpty));
        }
        const std::string_view head(reinterpret_cast<const char*>(start.data()), start.size());
        const char mark = FirstMark(head);
        if (mark == '{') {
            const std::vector<uint8_t> data = ReadWholeFile(path, kMaxVectorFileBytes);
            ReadGeoJsonText(
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), path,
                rules, *layer);
        } else if (mark == '<') {
            ReadOsmFile(path, OsmFormat::Xml, rules, *layer);
        } else if (head.size() >= 2 && static_cast<uint8_t>(head[0]) == 0x1f &&
                   static_cast<uint8_t>(head[1]) == 0x8b) {
            ReadOsmFile(path, OsmFormat::GzipXml, rules, *layer);
        } else {
            ReadOsmFile(path, OsmFormat::Pbf, rules, *layer);
        }
    }
    // Finish is called once, after every file has added its features to the same layer.
    layer->Finish();
    return layer;
}

std::shared_ptr<const VectorLayer> LoadVectorLayers(const std::vector<std::string>& files,
                                                    const std::string& rulesFile) {
    // The rules file is read before the empty check, so a bad rules file is an error even when no
    // files are given.
    const VectorRules read = rulesFile.empty() ? VectorRules{} : ReadRulesFile(rulesFile);
    if (files.empty()) {
        return nullptr;
    }
    return LoadVectorLayer(files, rulesFile.empty() ? DefaultRules() : read);
}

}  // namespace sylvora
