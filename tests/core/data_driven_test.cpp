// Data-driven tests: each reader walks one folder of tests/data, whose cases.txt says
// what every file in it must give. Adding a case is adding a file and a line; a file
// without a line fails the walk, so nothing lies there untested.
//
// Manifest (cases.txt): one case a line, fields separated by "|" and trimmed. Lines
// starting with "#" and blank lines are skipped; a line that starts with a blank
// continues the line before it. "-" stands for nothing (no message, no values).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/engine.h"
#include "core/files/agn.h"
#include "core/files/settings.h"
#include "core/files/tile_register.h"
#include "core/tile/texture.h"
#include "test_util.h"

namespace sylvora {
namespace {

namespace fs = std::filesystem;
using test::AgnName;
using test::ReadBytes;
using test::RecordingMessages;
using test::RecordingProgress;
using test::RegisterBytes;
using test::TempDir;

// The root of the case folders. Each reader walks its own sub-folder of it: textures, agn,
// register, settings and tiles.
const fs::path kDataDir = SYLVORA_TEST_DATA_DIR;
// Whole-tile cases copy their textures from here. Their expected annotation files live under
// kDataDir/tiles instead.
const fs::path kSamplesDir = SYLVORA_SAMPLES_DIR;
constexpr std::string_view kManifestName = "cases.txt";
// In a list field "-" gives no items. In an error field it stands for no error, since
// CheckSettings compares against Error.value_or("-"). In the texture cases it must fill the
// transparent-count column whenever the read fails.
constexpr std::string_view kNothing = "-";

// ---- The manifest ----

std::string Trim(std::string_view s) {
    // Only spaces and tabs are stripped, so "  a b \t" gives "a b". An all-blank string returns
    // empty before find_last_not_of is reached; once a first character is found, the last one
    // always exists.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// Always gives at least one part, each trimmed. "" gives {""}, and "a|" gives {"a", ""}. So a
// trailing separator adds an empty field, and ReadManifest's column check sees it.
std::vector<std::string> Split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = s.find(separator);
        parts.push_back(Trim(s.substr(0, at)));
        if (at == std::string_view::npos) {
            return parts;
        }
        s.remove_prefix(at + 1);
    }
}

// The text lines of a file without their line ends, "\r\n" or "\n".
std::vector<std::string> TextLines(const fs::path& file) {
    // The file is opened in binary mode so that "\r" reaches the loop and is removed by hand.
    // "\r\n" and "\n" files therefore read the same on every platform. If the file cannot be
    // opened, a failure is recorded and the list stays empty.
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << file.string();
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Only one trailing "\r" is dropped. A lone "\r" inside a line stays part of it.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

struct ManifestRow {
    // The number is that of the case's first physical line, even when continuation lines follow
    // it.
    std::string where;  // "cases.txt:12", for the failure messages
    std::vector<std::string> fields;
};

// Works in two passes. The first joins continuation lines onto the case before them, so "a | b"
// followed by "  c" becomes "a | b c". The second pass splits each joined text into fields. A "#"
// counts as a comment only in the first column.
std::vector<ManifestRow> ReadManifest(const fs::path& folder, std::size_t columns) {
    std::vector<ManifestRow> rows;
    std::vector<std::string> texts;
    const std::vector<std::string> lines = TextLines(folder / kManifestName);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Blank lines are tested before line.front(), so front() is never called on an empty
        // string.
        if (Trim(line).empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A continuation line before any case is reported and dropped rather than joined to
            // nothing.
            if (texts.empty()) {
                ADD_FAILURE() << kManifestName << ":" << i + 1 << ": continues no line";
                continue;
            }
            texts.back() += " " + Trim(line);
            continue;
        }
        rows.push_back({std::string(kManifestName) + ":" + std::to_string(i + 1), {}});
        texts.push_back(line);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r].fields = Split(texts[r], '|');
        // A wrong column count is recorded. The resize then pads with empty strings or drops the
        // extras, so callers can index fields[0 .. columns - 1] without going out of range.
        EXPECT_EQ(rows[r].fields.size(), columns) << folder.string() << "/" << rows[r].where;
        rows[r].fields.resize(columns);
    }
    // An empty or unreadable manifest fails here, so a folder cannot pass just by having no cases.
    EXPECT_FALSE(rows.empty()) << "no cases in " << (folder / kManifestName).string();
    return rows;
}

// A list field: items separated by ";", or "-" for none.
std::vector<std::string> Items(const std::string& field) {
    // Anything other than "-" is split on ";" with each item trimmed. An empty field therefore
    // gives one empty item, not none.
    if (field == kNothing) {
        return {};
    }
    return Split(field, ';');
}

// Replaces every occurrence of the placeholder. The next search starts after the inserted value,
// so a value that itself contains the placeholder is not expanded again and cannot loop. For
// example, "cannot open {file}" with "/t/a.bmp" gives "cannot open /t/a.bmp".
std::string Expand(std::string text, std::string_view placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Every entry of the folder (besides the manifest and the names in others) must have a
// line, so that no fixture lies there untested.
void ExpectEveryEntryListed(const fs::path& folder, const std::vector<ManifestRow>& rows,
                            const std::set<std::string>& others = {}) {
    // The others set holds names that rows mention in later columns, such as field files and
    // expected annotation files. Those count as listed too.
    std::set<std::string> listed = others;
    for (const ManifestRow& row : rows) {
        listed.insert(row.fields[0]);
    }
    // The iteration is not recursive: only the folder's own entries are checked, and sub-folders
    // such as the register cases count as entries by name.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != kManifestName && !listed.contains(name)) {
            ADD_FAILURE() << (folder / name).string() << " has no line in its " << kManifestName;
        }
    }
}

bool ParseBool(const std::string& text) {
    // Any other text is recorded as a failure and reads as false.
    EXPECT_TRUE(text == "true" || text == "false") << "not true or false: " << text;
    return text == "true";
}

// Accepts an optional "-" and then an optional "0x" or "0X". So "-0x10" gives -16, and
// "013001010101010" stays decimal, giving 13001010101010. Digits are read as uint64_t and then
// cast, so a value above INT64_MAX wraps.
int64_t ParseInteger(const std::string& text) {
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative) {
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The end check rejects trailing text such as "12a". The empty check catches "", "-" and "0x".
    // A bad number is only recorded, and a value is still returned so the case can go on.
    EXPECT_TRUE(error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
        << "not an integer: " << text;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

float ParseFloat(const std::string& text) {
    float value = 0;
    // std::from_chars does not depend on the locale and does not accept a leading "+", so "+1" is
    // reported as not a number.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size() && !text.empty())
        << "not a number: " << text;
    return value;
}

// Runs f and gives the text of the SylvoraError it throws, or "(no error)".
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SylvoraError& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- Textures ----

std::string StatusName(TextureStatus status) {
    // The names are spelled as the texture manifest's third column writes them.
    switch (status) {
        case TextureStatus::Ok:
            return "Ok";
        case TextureStatus::Missing:
            return "Missing";
        case TextureStatus::NotBmp:
            return "NotBmp";
        case TextureStatus::NotDxt1:
            return "NotDxt1";
        case TextureStatus::TooShort:
            return "TooShort";
    }
    // Reached for values outside the enumeration, such as the -1 that CheckTexture starts with. A
    // reader that never sets the status therefore shows "(not a status)".
    return "(not a status)";
}

// Everything a tile's state is made of. The reader's ReadBuffer is left out: it is a
// scratch buffer kept only to save an allocation, not state of the tile.
void ExpectSameWorkspace(const Workspace& now, const Workspace& before) {
    // Each part is compared on its own with its name attached, so a failure says which part
    // changed. The flags are gathered into one vector<bool> so a single message shows all of them.
    const TAutoTex& a = now.AutoTex;
    const TAutoTex& b = before.AutoTex;
    EXPECT_EQ(a.Folder, b.Folder);
    EXPECT_EQ(a.TileDigits, b.TileDigits);
    EXPECT_EQ(a.AgnSuffix, b.AgnSuffix);
    EXPECT_EQ(a.BmpSuffix, b.BmpSuffix);
    EXPECT_EQ(std::vector<bool>({a.Loaded, a.MaskReady, a.Scanned, a.BoundariesFixed, a.Thresholded,
                                 a.MaskMade, a.WaterMerged}),
              std::vector<bool>({b.Loaded, b.MaskReady, b.Scanned, b.BoundariesFixed, b.Thresholded,
                                 b.MaskMade, b.WaterMerged}));
    EXPECT_TRUE(a.TreeRects == b.TreeRects) << "TreeRects";
    EXPECT_TRUE(a.OldTrees == b.OldTrees) << "OldTrees";
    EXPECT_TRUE(a.OldHouses == b.OldHouses) << "OldHouses";
    EXPECT_TRUE(now.Images.TextureBitmap == before.Images.TextureBitmap) << "TextureBitmap";
    EXPECT_TRUE(now.Images.ScanBitmap == before.Images.ScanBitmap) << "ScanBitmap";
    EXPECT_TRUE(now.Images.PlantBitmap == before.Images.PlantBitmap) << "PlantBitmap";
    EXPECT_TRUE(now.Images.WaterBitmap == before.Images.WaterBitmap) << "WaterBitmap";
    EXPECT_TRUE(now.Images.WaterBackupBitmap == before.Images.WaterBackupBitmap)
        << "WaterBackupBitmap";
    EXPECT_TRUE(now.Images.MaskBitmap == before.Images.MaskBitmap) << "MaskBitmap";
    EXPECT_EQ(now.TransparentCount, before.TransparentCount);
    EXPECT_TRUE(now.AgnHeader == before.AgnHeader) << "AgnHeader";
    EXPECT_TRUE(now.AgnHouses == before.AgnHouses) << "AgnHouses";
    EXPECT_TRUE(now.AgnVegRects == before.AgnVegRects) << "AgnVegRects";
}

// Makes the open tile a texture with something of everything, so that a change to any
// of it shows.
void MakeEveryPartDistinct(Workspace& ws) {
    // Every value here differs from a freshly made Workspace. A failed read that resets any of
    // these parts will therefore be caught by ExpectSameWorkspace.
    ws.AutoTex.Folder = "/previous/folder";
    ws.AutoTex.TileDigits = "013001010101010";
    ws.AutoTex.Loaded = ws.AutoTex.Thresholded = true;
    ws.AutoTex.MaskReady = ws.AutoTex.Scanned = ws.AutoTex.MaskMade = true;
    ws.AutoTex.TreeRects.assign(7, TreeRect{1, 2, 4.5f, 5.5f});
    ws.AutoTex.OldTrees.assign(2, OldTreeRect{3, 4, 6, 7});
    ws.AutoTex.OldHouses.assign(1, HouseOutline{1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5f});
    ws.Images.TextureBitmap.Fill(0x445566);
    ws.Images.WaterBitmap.Fill(kWhite);
    ws.Images.WaterBackupBitmap.Fill(kWhite);
    ws.TransparentCount = 5;
    ws.Images.ScanBitmap.Fill(0x111111);
    ws.Images.PlantBitmap.Fill(0x222222);
    ws.Images.MaskBitmap.Fill(0x333333);
    ws.AgnHeader.VegCount = 1;
    ws.AgnHouses.assign(1, AgnHouse{0.1f, 0.2f, 3, 0.4f, 0.5f, 0.6f});
    ws.AgnVegRects.assign(1, AgnVegRect{0.1f, 0.2f, 0.012f, 0.012f});
}

// The columns are: file name, true/false result, status name, expected messages with {file} for
// the path, and the transparent count or "-". The same workspace is reused across rows, so each
// row first overwrites it with MakeEveryPartDistinct and only then copies it.
void CheckTexture(const fs::path& folder, const ManifestRow& row, Workspace& ws) {
    const std::string path = (folder / row.fields[0]).string();
    const bool exists = fs::exists(path);
    const bool result = ParseBool(row.fields[1]);
    const std::vector<std::string> messages = Items(Expand(row.fields[3], "{file}", path));

    MakeEveryPartDistinct(ws);
    const Workspace before = ws;
    RecordingMessages got;
    RecordingProgress progress;
    // The status starts outside the enumeration, so a reader that leaves it unset fails the status
    // comparison.
    TextureStatus status = static_cast<TextureStatus>(-1);
    EXPECT_EQ(ReadTexture(ws, path, got, progress, &status), result);
    EXPECT_EQ(StatusName(status), row.fields[2]);
    EXPECT_EQ(got.texts, messages);
    // A file that is there is read, whatever it holds; a missing one is not.
    EXPECT_EQ(progress.phases, exists ? std::vector<std::string>{std::string(kPhaseReadingFile)}
                                      : std::vector<std::string>{});
    // A failed read must leave every part of the open tile exactly as it was, and its row gives no
    // count.
    if (!result) {
        EXPECT_EQ(row.fields[4], kNothing);
        ExpectSameWorkspace(ws, before);
        return;
    }
    EXPECT_TRUE(ws.AutoTex.Loaded);
    // The folder is the manifest's folder spelled as folder.string(), not a normalised form of it.
    EXPECT_EQ(ws.AutoTex.Folder, folder.string());
    // The seven tree squares set by MakeEveryPartDistinct must not count after a successful read.
    EXPECT_EQ(ws.TreeCount(), 0);
    // Read through ParseInteger, so the column may give the count in hex.
    EXPECT_EQ(ws.TransparentCount, static_cast<uint32_t>(ParseInteger(row.fields[4])));
}

TEST(DataDrivenTexture, EveryFileGivesItsResultStatusAndMessage) {
    const fs::path folder = kDataDir / "textures";
    // Five columns, in the order CheckTexture reads them.
    const std::vector<ManifestRow> rows = ReadManifest(folder, 5);
    ExpectEveryEntryListed(folder, rows);
    Workspace ws;
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.where + ": " + row.fields[0]);
        CheckTexture(folder, row, ws);
    }
}

// ---- Annotation files ----

// The expected fields of an annotation file, one "Name = value" a line (see
// tests/data/agn/empty.txt).
AgnData ReadAgnFields(const fs::path& file) {
    // Name and member-pointer pairs let one loop set any field by its key. The same tables later
    // list the keys the file must give.
    const std::pair<const char*, int32_t AgnHeader::*> integers[] = {
        {"Floors1to2", &AgnHeader::Floors1to2},
        {"Floors3to5", &AgnHeader::Floors3to5},
        {"Floors6to8", &AgnHeader::Floors6to8},
        {"Floors8to12", &AgnHeader::Floors8to12},
        {"HouseCount", &AgnHeader::HouseCount},
        {"VegCount", &AgnHeader::VegCount},
        {"DescriptionLength", &AgnHeader::DescriptionLength},
        {"VegType1", &AgnHeader::VegType1},
        {"VegType2", &AgnHeader::VegType2},
        {"RelativeDensity", &AgnHeader::RelativeDensity},
        {"TreeDensity", &AgnHeader::TreeDensity},
    };
    const std::pair<const char*, float AgnHeader::*> floats[] = {
        {"MinHeight1", &AgnHeader::MinHeight1},
        {"MaxHeight1", &AgnHeader::MaxHeight1},
        {"MinHeight2", &AgnHeader::MinHeight2},
        {"MaxHeight2", &AgnHeader::MaxHeight2},
    };
    AgnData data;
    AgnHeader& h = data.Header;
    std::set<std::string> seen;
    // Uses the same blank and "#" rules as the manifest but has no continuation lines.
    for (const std::string& line : TextLines(file)) {
        if (Trim(line).empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            ADD_FAILURE() << file.string() << ": no \"=\" in " << line;
            continue;
        }
        const std::string key = Trim(std::string_view(line).substr(0, equals));
        const std::string value = Trim(std::string_view(line).substr(equals + 1));
        std::vector<std::string> numbers;
        // Whitespace-separated words are needed for House, Veg and Trailer. Scalar keys parse the
        // whole value instead.
        std::istringstream words(value);
        for (std::string word; words >> word;) {
            numbers.push_back(word);
        }
        // Unknown keys are recorded too. A repeated scalar key overwrites the earlier value, while
        // a repeated House or Veg adds another entry.
        seen.insert(key);
        bool known = false;
        for (const auto& [name, member] : integers) {
            if (key == name) {
                h.*member = static_cast<int32_t>(ParseInteger(value));
                known = true;
            }
        }
        for (const auto& [name, member] : floats) {
            if (key == name) {
                h.*member = ParseFloat(value);
                known = true;
            }
        }
        if (known) {
            continue;
        }
        if (key == "Stamp") {
            // Parsed as a 64-bit integer and then narrowed, so "0x" values up to 0xFFFFFFFF fit.
            h.Stamp = static_cast<uint32_t>(ParseInteger(value));
        } else if (key == "Description") {
            // The trimmed rest of the line: inner spaces are kept, outer ones are lost.
            h.Description = value;
        } else if (key == "Trailer") {
            std::string hex;
            // Words are joined and "-" words dropped, so "Trailer = -" gives no bytes. "0a 1b2c"
            // gives 0x0a, 0x1b, 0x2c, because byte pairs may span words or share one.
            for (const std::string& word : numbers) {
                hex += word == kNothing ? "" : word;
            }
            EXPECT_EQ(hex.size() % 2, 0u) << file.string() << ": Trailer";
            // With an odd count the last lone digit is skipped, after the check above has failed.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                h.Trailer.push_back(static_cast<uint8_t>(ParseInteger("0x" + hex.substr(i, 2))));
            }
        } else if (key == "House" && numbers.size() == 6) {
            // Six words in AgnHouse order: X, Y, Extra as an integer, Angle, SizeX, SizeY. Any
            // other word count falls through to "not a field".
            data.Houses.push_back({ParseFloat(numbers[0]), ParseFloat(numbers[1]),
                                   static_cast<uint32_t>(ParseInteger(numbers[2])),
                                   ParseFloat(numbers[3]), ParseFloat(numbers[4]),
                                   ParseFloat(numbers[5])});
        } else if (key == "Veg" && numbers.size() == 4) {
            // Four words: X, Y, Width, Height.
            data.VegRects.push_back({ParseFloat(numbers[0]), ParseFloat(numbers[1]),
                                     ParseFloat(numbers[2]), ParseFloat(numbers[3])});
        } else {
            ADD_FAILURE() << file.string() << ": not a field: " << line;
        }
    }
    // Every header field must be written down, so that none is left unchecked.
    std::vector<std::string> required = {"Stamp", "Description", "Trailer"};
    // Only header keys are required. House and Veg lines may be absent, since a file with none is
    // valid.
    for (const auto& [name, member] : integers) {
        required.emplace_back(name);
    }
    for (const auto& [name, member] : floats) {
        required.emplace_back(name);
    }
    for (const std::string& name : required) {
        EXPECT_TRUE(seen.contains(name)) << file.string() << " does not give " << name;
    }
    return data;
}

std::string Hex(uint32_t v) {
    char text[16];
    // Always eight upper-case digits, so 0x1234 gives "0x00001234". Ten characters and the
    // terminator fit in the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

// The fields one a line, floats with enough digits to tell any two apart: what a
// failure shows.
std::string DescribeAgn(const AgnData& data) {
    const AgnHeader& h = data.Header;
    std::ostringstream out;
    auto real = [](float v) {
        char text[32];
        // Nine significant digits are enough to round-trip any float, so two floats that differ
        // never print alike.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
        return std::string(text);
    };
    // Floors, vegetation types, densities and heights are grouped on single lines. This layout is
    // only for failure messages and differs from the field files.
    out << "Floors = " << h.Floors1to2 << " " << h.Floors3to5 << " " << h.Floors6to8 << " "
        << h.Floors8to12 << "\nHouseCount = " << h.HouseCount << "\nVegCount = " << h.VegCount
        << "\nStamp = " << Hex(h.Stamp) << "\nDescriptionLength = " << h.DescriptionLength
        << "\nDescription = " << h.Description << "\nVegTypes = " << h.VegType1 << " " << h.VegType2
        << "\nDensities = " << h.RelativeDensity << " " << h.TreeDensity
        << "\nHeights = " << real(h.MinHeight1) << " " << real(h.MaxHeight1) << " "
        << real(h.MinHeight2) << " " << real(h.MaxHeight2) << "\n";
    for (const AgnHouse& house : data.Houses) {
        out << "House = " << real(house.X) << " " << real(house.Y) << " " << Hex(house.Extra) << " "
            << real(house.Angle) << " " << real(house.SizeX) << " " << real(house.SizeY) << "\n";
    }
    for (const AgnVegRect& r : data.VegRects) {
        out << "Veg = " << real(r.X) << " " << real(r.Y) << " " << real(r.Width) << " "
            << real(r.Height) << "\n";
    }
    out << "Trailer =";
    for (uint8_t b : h.Trailer) {
        char text[4];
        // A space and two lower-case digits, plus the terminator, fill the four-byte buffer
        // exactly.
        std::snprintf(text, sizeof text, " %02x", b);
        out << text;
    }
    return out.str() + "\n";
}

// The second column is "absent", "refused" or "decodes". For "refused" the third column holds the
// error with {file} for the path. For "decodes" it names the field file to compare against.
void CheckAgn(const fs::path& folder, const ManifestRow& row) {
    const std::string path = (folder / row.fields[0]).string();
    const std::string& outcome = row.fields[1];
    if (outcome == "absent") {
        // An absent case must really be missing on disk, and ReadAgn then gives an empty optional
        // rather than throwing.
        ASSERT_FALSE(fs::exists(path));
        EXPECT_FALSE(ReadAgn(path));
        return;
    }
    ASSERT_TRUE(fs::exists(path));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (outcome == "refused") {
        const std::string error = Expand(row.fields[2], "{file}", path);
        // The byte decoder and the file reader must both throw, with exactly the same text.
        EXPECT_EQ(ErrorOf([&] { DecodeAgn(bytes, path); }), error);
        EXPECT_EQ(ErrorOf([&] { ReadAgn(path); }), error);
        return;
    }
    ASSERT_EQ(outcome, "decodes");
    const AgnData expected = ReadAgnFields(folder / row.fields[2]);
    AgnData decoded;
    // decoded is assigned inside the lambda, so it holds a result only when no error was thrown.
    // The ASSERT stops the case otherwise.
    ASSERT_EQ(ErrorOf([&] { decoded = DecodeAgn(bytes, path); }), "(no error)");
    EXPECT_TRUE(decoded == expected) << "decoded:\n"
                                     << DescribeAgn(decoded) << "expected:\n"
                                     << DescribeAgn(expected);
    const std::optional<AgnData> read = ReadAgn(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == decoded) << "ReadAgn differs from DecodeAgn";
    // Nothing is lost on the way: the fields encode to the file's bytes again.
    EXPECT_EQ(EncodeAgn(decoded.Header, decoded.Houses, decoded.VegRects), bytes);
}

TEST(DataDrivenAgn, EveryFileDecodesToItsFieldsOrGivesItsError) {
    const fs::path folder = kDataDir / "agn";
    // Three columns: annotation file name, outcome, and error or field file.
    const std::vector<ManifestRow> rows = ReadManifest(folder, 3);
    std::set<std::string> expectedFiles;
    for (const ManifestRow& row : rows) {
        if (row.fields[1] == "decodes") {
            expectedFiles.insert(row.fields[2]);
        }
    }
    // Field files named by "decodes" rows count as listed. Any field file that no row names is
    // still reported.
    ExpectEveryEntryListed(folder, rows, expectedFiles);
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.where + ": " + row.fields[0]);
        CheckAgn(folder, row);
    }
}

// ---- Registers ----

constexpr int64_t kNewTile = 999;

// Whitespace-separated integers, decimal or "0x", with "-" for none. "1 0x2" gives {1, 2}.
std::vector<int64_t> ParseTiles(const std::string& field) {
    std::vector<int64_t> tiles;
    if (field != kNothing) {
        std::istringstream words(field);
        for (std::string word; words >> word;) {
            tiles.push_back(ParseInteger(word));
        }
    }
    return tiles;
}

// A register case: its sub-folder copied to a scratch folder, as each check writes.
struct RegisterCase {
    // Copies the case's files into a fresh scratch folder so the writes made by the checks never
    // reach tests/data. The ".adt" file's bytes are kept as the original to compare against later.
    // The later columns are load messages, count, tiles, strict result and strict messages, with
    // {dir} replaced by the scratch path.
    RegisterCase(const fs::path& source, const ManifestRow& row) {
        for (const auto& entry : fs::directory_iterator(source)) {
            fs::copy_file(entry.path(), dir.Path() / entry.path().filename());
            if (entry.path().extension() == ".adt") {
                original = ReadBytes(entry.path().string());
            }
        }
        loadMessages = Items(Expand(row.fields[1], "{dir}", dir.Str()));
        count = static_cast<int32_t>(ParseInteger(row.fields[2]));
        tiles = ParseTiles(row.fields[3]);
        strictAccepts = ParseBool(row.fields[4]);
        strictMessages = Items(Expand(row.fields[5], "{dir}", dir.Str()));
    }

    // The register file on disk is still the one copied (or still absent).
    void ExpectFileUntouched() const {
        // Every register file found must hold the original bytes. With no original, finding any
        // register file at all fails.
        int registers = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            if (entry.path().extension() == ".adt") {
                ++registers;
                EXPECT_TRUE(original && ReadBytes(entry.path().string()) == *original)
                    << entry.path().string() << " changed";
            }
        }
        EXPECT_EQ(registers, original ? 1 : 0);
    }

    TempDir dir;
    std::optional<std::vector<uint8_t>> original;
    std::vector<std::string> loadMessages;
    int32_t count = 0;
    std::vector<int64_t> tiles;
    bool strictAccepts = false;
    std::vector<std::string> strictMessages;
};

void CheckLoadAndSave(const fs::path& source, const ManifestRow& row) {
    const RegisterCase c(source, row);
    TileRegister reg;
    RecordingMessages messages;
    // Starts with a value LoadRegister cannot leave by chance, so the check below proves it set
    // the folder.
    std::string workingFolder = "(unset)";
    ASSERT_TRUE(reg.LoadRegister(c.dir.Str(), workingFolder, messages));
    EXPECT_EQ(messages.texts, c.loadMessages);
    EXPECT_EQ(reg.Record().Count, c.count);
    EXPECT_EQ(reg.Record().Tiles, c.tiles);
    // A freshly loaded register has nothing pending, whatever its messages said.
    EXPECT_FALSE(reg.Record().Changed);
    EXPECT_EQ(reg.RegisterFolder(), c.dir.Str());
    EXPECT_EQ(workingFolder, c.dir.Str());
    c.ExpectFileUntouched();  // reading writes nothing

    // Saving stores the tiles held with their true count; an empty register writes nothing.
    reg.SaveRegister();
    // With no tiles, saving must leave the file as copied, or absent. Otherwise the file is
    // rewritten with the true count for exactly the tiles held.
    if (c.tiles.empty()) {
        c.ExpectFileUntouched();
    } else {
        EXPECT_EQ(ReadBytes(reg.RegisterFile()), RegisterBytes(c.tiles));
    }
}

void CheckNewTile(const fs::path& source, const ManifestRow& row) {
    const RegisterCase c(source, row);
    TileRegister reg;
    RecordingMessages messages;
    std::string workingFolder;
    ASSERT_TRUE(reg.LoadRegister(c.dir.Str(), workingFolder, messages));
    // Appended where the file allows it, rewritten whole where it does not: either way the
    // file on disk then lists the tiles read and the new one, under a correct header.
    const std::string agn = c.dir.File(AgnName(kNewTile));
    // The callback writes a 104-byte annotation file at the new tile's path. Afterwards the
    // register must list the tiles read in order, followed by 999.
    reg.RegisterTile(agn, workingFolder, messages,
                     [&] { WriteFileAtomically(agn, std::vector<uint8_t>(104, 1)); });
    std::vector<int64_t> tiles = c.tiles;
    tiles.push_back(kNewTile);
    EXPECT_EQ(reg.Record().Tiles, tiles);
    EXPECT_EQ(ReadBytes(reg.RegisterFile()), RegisterBytes(tiles));
    int registers = 0;
    for (const auto& entry : fs::directory_iterator(c.dir.Path())) {
        // Counts register files regardless of how their names are spelled, so a rewrite that
        // leaves a second file behind is caught.
        registers += entry.path().extension() == ".adt" ? 1 : 0;
    }
    EXPECT_EQ(registers, 1) << "one register file, whatever the case of its name";
}

void CheckStrictRead(const fs::path& source, const ManifestRow& row) {
    const RegisterCase c(source, row);
    // The reader holds another folder's tile that it has not written whole yet.
    TempDir other;
    TileRegister reg;
    RecordingMessages otherMessages;
    std::string workingFolder;
    // The register is first loaded from an empty scratch folder, and tile 3 is registered there,
    // leaving Changed set. This is the pending state ReadRegister then meets.
    ASSERT_TRUE(reg.LoadRegister(other.Str(), workingFolder, otherMessages));
    reg.RegisterTile(other.File(AgnName(3)), workingFolder, otherMessages);
    ASSERT_TRUE(reg.Record().Changed);

    RecordingMessages messages;
    // ReadRegister is the strict reader whose answer the fifth column gives. Whatever the answer,
    // Changed must be cleared, the other folder's file must list tile 3, and the case folder must
    // not be written.
    EXPECT_EQ(reg.ReadRegister(c.dir.Str(), messages), c.strictAccepts);
    EXPECT_EQ(messages.texts, c.strictMessages);
    EXPECT_FALSE(reg.Record().Changed);
    EXPECT_EQ(ReadBytes(other.File(std::string(kRegisterFileName))), RegisterBytes({3}));
    c.ExpectFileUntouched();
    if (c.strictAccepts) {
        EXPECT_EQ(reg.RegisterFolder(), c.dir.Str());
        EXPECT_EQ(reg.Record().Tiles, c.tiles);
        EXPECT_EQ(reg.Record().Count, c.count);
    } else {
        // A refused folder leaves the reader on its previous folder and tiles.
        EXPECT_EQ(reg.RegisterFolder(), other.Str());
        EXPECT_EQ(reg.Record().Tiles, std::vector<int64_t>{3});
    }
}

TEST(DataDrivenRegister, EveryFolderReadsAsItsLineSays) {
    const fs::path folder = kDataDir / "register";
    // Six columns: sub-folder name, load messages, count, tiles, strict result and strict
    // messages.
    const std::vector<ManifestRow> rows = ReadManifest(folder, 6);
    ExpectEveryEntryListed(folder, rows);
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.where + ": " + row.fields[0]);
        const fs::path source = folder / row.fields[0];
        // Each register case is a folder. The three checks each copy it afresh, so one check's
        // writes never reach the next.
        ASSERT_TRUE(fs::is_directory(source));
        {
            SCOPED_TRACE("LoadRegister, then SaveRegister");
            CheckLoadAndSave(source, row);
        }
        {
            SCOPED_TRACE("LoadRegister, then a new tile");
            CheckNewTile(source, row);
        }
        {
            SCOPED_TRACE("ReadRegister");
            CheckStrictRead(source, row);
        }
    }
}

// ---- Settings files ----

// The values as "Key=value; ..." in the file's key names, every one of them: what a
// failure shows.
std::string DescribeSettings(const Settings& s) {
    // Ticked boxes are spelled "True" and "False", as in the settings items.
    auto box = [](bool ticked) { return ticked ? "True" : "False"; };
    std::ostringstream out;
    out << "Exe=" << s.SimFolder << "; Last used=" << s.Folder;
    for (const std::string& folder : s.TextureFolders) {
        out << "; Folder=" << folder;
    }
    out << "; Density=" << s.Density << "; RDensity=" << s.RDensity << "; Planting=" << s.Planting
        << "; Veg1=" << s.Veg1 << "; Min1=" << s.Min1 << "; Max1=" << s.Max1 << "; Veg2=" << s.Veg2
        << "; Min2=" << s.Min2 << "; Max2=" << s.Max2 << "; IgnoreMargins=" << box(s.IgnoreMargins)
        << "; WideMargins=" << box(s.WideMargins) << "; WideTrees=" << box(s.WideTrees)
        << "; Preview=" << box(s.Preview) << "; Overwrite=" << box(s.Overwrite)
        << "; Water=" << box(s.Water) << "; Sound=" << box(s.Sound) << "; Pause=" << box(s.Pause)
        << "; Preserve=" << box(s.Preserve);
    return out.str();
}

// The start values with the listed ones laid over them.
Settings ExpectedSettings(const std::string& field) {
    // Items are "Key=value" separated by ";", and unlisted keys keep the start values of a default
    // Settings. "Density=3; Folder=a; Folder=b" gives Density 3 and TextureFolders {a, b}. Spaces
    // around "=" are not trimmed, so "Density = 3" is an unknown key.
    const std::pair<const char*, int Settings::*> numbers[] = {
        {"Density", &Settings::Density},   {"RDensity", &Settings::RDensity},
        {"Planting", &Settings::Planting}, {"Veg1", &Settings::Veg1},
        {"Veg2", &Settings::Veg2},
    };
    const std::pair<const char*, std::string Settings::*> texts[] = {
        {"Exe", &Settings::SimFolder}, {"Last used", &Settings::Folder}, {"Min1", &Settings::Min1},
        {"Max1", &Settings::Max1},     {"Min2", &Settings::Min2},        {"Max2", &Settings::Max2},
    };
    const std::pair<const char*, bool Settings::*> boxes[] = {
        {"IgnoreMargins", &Settings::IgnoreMargins},
        {"WideMargins", &Settings::WideMargins},
        {"WideTrees", &Settings::WideTrees},
        {"Preview", &Settings::Preview},
        {"Overwrite", &Settings::Overwrite},
        {"Water", &Settings::Water},
        {"Sound", &Settings::Sound},
        {"Pause", &Settings::Pause},
        {"Preserve", &Settings::Preserve},
    };
    Settings s;
    for (const std::string& item : Items(field)) {
        const auto equals = item.find('=');
        const std::string key = item.substr(0, equals);
        // An item without "=" gets an empty value and is then reported below, even if its key is
        // known. "Exe=" is accepted and sets an empty text.
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        bool known = key == "Folder";
        // "Folder" may repeat, and each occurrence is appended in order.
        if (known) {
            s.TextureFolders.push_back(value);
        }
        for (const auto& [name, member] : numbers) {
            if (key == name) {
                s.*member = static_cast<int>(ParseInteger(value));
                known = true;
            }
        }
        for (const auto& [name, member] : texts) {
            if (key == name) {
                s.*member = value;
                known = true;
            }
        }
        for (const auto& [name, member] : boxes) {
            if (key == name) {
                // Only "True" or "False" with that capitalisation. Anything else is reported and
                // reads as false.
                EXPECT_TRUE(value == "True" || value == "False") << item;
                s.*member = value == "True";
                known = true;
            }
        }
        EXPECT_TRUE(known && equals != std::string::npos) << "not a setting: " << item;
    }
    return s;
}

// The columns are file name, error with {file} for the path or "-", and expected values.
void CheckSettings(const fs::path& folder, const ManifestRow& row) {
    const std::string path = (folder / row.fields[0]).string();
    const bool exists = fs::exists(path);
    const std::string error = Expand(row.fields[1], "{file}", path);
    const Settings expected = ExpectedSettings(row.fields[2]);

    SettingsLoad load;
    // LoadSettingsFile must not throw, even for a missing or broken file: problems come back
    // through Error.
    ASSERT_EQ(ErrorOf([&] { load = LoadSettingsFile(path); }), "(no error)");
    // FileFound must match what is on disk, so a missing file reports no file rather than an
    // error.
    EXPECT_EQ(load.FileFound, exists);
    EXPECT_EQ(load.Error.value_or(std::string(kNothing)), error);
    EXPECT_TRUE(load.Values == expected) << "read:     " << DescribeSettings(load.Values)
                                         << "\nexpected: " << DescribeSettings(expected);
}

TEST(DataDrivenSettings, EveryFileGivesItsValuesOrError) {
    const fs::path folder = kDataDir / "settings";
    const std::vector<ManifestRow> rows = ReadManifest(folder, 3);
    ExpectEveryEntryListed(folder, rows);
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.where + ": " + row.fields[0]);
        CheckSettings(folder, row);
    }
}

// ---- Whole tiles through the engine ----

void CheckTile(const fs::path& folder, const ManifestRow& row) {
    // The texture comes from the samples folder, and the second column names the annotation file
    // the engine must write beside it. The fresh scratch folder holds no annotation file, so
    // AgnRead must be false.
    const std::string& textureName = row.fields[0];
    const std::string& agnName = row.fields[1];
    TempDir dir;
    fs::copy_file(kSamplesDir / textureName, dir.Path() / textureName);

    Engine engine;
    RecordingMessages messages;
    NullProgress progress;
    PreviewSink preview;
    const OpenedTexture opened = engine.Open(dir.File(textureName), messages, progress);
    ASSERT_TRUE(opened.Read);
    EXPECT_FALSE(opened.AgnRead);
    // The build must finish and plant at least one tree, or saving is not allowed.
    ASSERT_EQ(engine.Build(progress, messages, preview).Status, BuildStatus::Built);
    ASSERT_TRUE(engine.SaveAllowed()) << "no tree planted";
    ASSERT_TRUE(engine.Save(messages));
    EXPECT_EQ(engine.CurrentAgnFile(), dir.File(agnName));

    const std::vector<uint8_t> expected = ReadBytes((folder / agnName).string());
    const std::vector<uint8_t> written = ReadBytes(dir.File(agnName));
    ASSERT_FALSE(expected.empty());
    // Sizes are compared on their own, so a file that is only longer or shorter is reported even
    // when the shared bytes agree.
    EXPECT_EQ(written.size(), expected.size());
    // Both ranges are passed, so the scan stops at the shorter file's end instead of reading past
    // it.
    const auto [w, e] =
        std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    EXPECT_TRUE(w == written.end() && e == expected.end())
        << "first difference at byte " << (w - written.begin());
    // The register must list exactly one tile: the first 15 characters of the annotation name,
    // read as decimal. "013001010101010an.agn" gives 13001010101010.
    EXPECT_EQ(ReadBytes(dir.File(std::string(kRegisterFileName))),
              RegisterBytes({ParseInteger(agnName.substr(0, 15))}));
}

TEST(DataDrivenTiles, EngineWritesTheExpectedAnnotationFiles) {
    const fs::path folder = kDataDir / "tiles";
    const std::vector<ManifestRow> rows = ReadManifest(folder, 2);
    // The expected annotation files count as listed, so the folder may hold only files that some
    // row names. Texture names from the first column are listed too, but they are never found
    // here.
    std::set<std::string> expectedFiles;
    for (const ManifestRow& row : rows) {
        expectedFiles.insert(row.fields[1]);
    }
    // Listed by their texture: every expected file must belong to a line.
    ExpectEveryEntryListed(folder, rows, expectedFiles);
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.where + ": " + row.fields[0]);
        CheckTile(folder, row);
    }
}

}  // namespace
}  // namespace sylvora
