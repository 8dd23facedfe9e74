// annotate, agn-info, delete-all and delete: write a tile's annotation file, look at
// annotation files, and remove the ones this program wrote.
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>

#include "cli/cli.h"
#include "cli/options.h"
#include "core/agn.h"
#include "core/engine.h"
#include "core/file_io.h"
#include "core/names.h"
#include "core/options.h"
#include "core/planter.h"
#include "core/preview.h"
#include "core/texture.h"
#include "core/tile_register.h"
#include "core/workflow.h"
#include "core/workspace.h"

namespace sylvora::cli {

namespace {

constexpr std::string_view kNoTreesPlanted = "no trees planted; nothing written";
constexpr std::string_view kAskYesNo = "[y/N] ";
constexpr std::string_view kNothingDeleted = "nothing deleted";
constexpr std::string_view kNeedConfirmation =
    "nothing deleted: there is no terminal to confirm on; give --yes to delete without asking";

// Paths as the window's file dialog gives them: absolute, so that a tile's folder is
// never the empty text.
std::string AbsolutePath(const std::string& path) {
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

std::string Real(double v) {
    if (!std::isfinite(v)) {
        return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string JsonReal(double v) {
    return std::isfinite(v) ? Real(v) : "null";
}

std::string Hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
    return text;
}

std::string HexBytes(const std::vector<uint8_t>& bytes, const char* separator) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += (i ? separator : "");
        text += pair;
    }
    return text;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);  // bytes read as Latin-1
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string VegetationTypeName(int32_t index) {
    return index >= 0 && index < kVegetationTypeCount ? kVegetationTypes[index] : "none";
}

void PrintText(const std::string& path, const AgnData& data, std::ostream& out) {
    const AgnHeader& h = data.Header;
    out << path << '\n';
    out << "  floors 1-2, 3-5, 6-8, 8-12: " << h.Floors1to2 << ", " << h.Floors3to5 << ", "
        << h.Floors6to8 << ", " << h.Floors8to12 << '\n';
    out << "  house count:        " << h.HouseCount << '\n';
    out << "  vegetation count:   " << h.VegCount << '\n';
    out << "  stamp:              " << Hex32(h.Stamp) << '\n';
    out << "  description:        " << h.DescriptionLength << " bytes " << JsonString(h.Description)
        << '\n';
    out << "  vegetation type 1:  " << h.VegType1 << " (" << VegetationTypeName(h.VegType1)
        << ")\n";
    out << "  vegetation type 2:  " << h.VegType2 << " (" << VegetationTypeName(h.VegType2)
        << ")\n";
    out << "  relative density:   " << h.RelativeDensity << '\n';
    out << "  tree density:       " << h.TreeDensity << '\n';
    out << "  heights type 1:     " << Real(h.MinHeight1) << " to " << Real(h.MaxHeight1) << '\n';
    out << "  heights type 2:     " << Real(h.MinHeight2) << " to " << Real(h.MaxHeight2) << '\n';
    out << "  trailer:            " << h.Trailer.size() << " bytes"
        << (h.Trailer.empty() ? "" : ": ") << HexBytes(h.Trailer, " ") << '\n';
    out << "houses (tile units): " << data.Houses.size() << '\n';
    for (std::size_t i = 0; i < data.Houses.size(); ++i) {
        const AgnHouse& house = data.Houses[i];
        out << "  " << i << ": x " << Real(house.X) << ", y " << Real(house.Y) << ", extra "
            << Hex32(house.Extra) << ", angle " << Real(house.Angle) << ", size "
            << Real(house.SizeX) << " x " << Real(house.SizeY) << '\n';
    }
    out << "vegetation (tile units -> texture pixels left, top, right, bottom): "
        << data.VegRects.size() << '\n';
    for (std::size_t i = 0; i < data.VegRects.size(); ++i) {
        const AgnVegRect& r = data.VegRects[i];
        const OldTreeRect p = OldTreeFromRecord(r);
        out << "  " << i << ": x " << Real(r.X) << ", y " << Real(r.Y) << ", size " << Real(r.Width)
            << " x " << Real(r.Height) << " -> " << p.Left << ", " << p.Top << ", " << p.Right
            << ", " << p.Bottom << '\n';
    }
}

void PrintJson(const std::string& path, const AgnData& data, std::ostream& out) {
    const AgnHeader& h = data.Header;
    out << "{\n  \"file\": " << JsonString(path) << ",\n  \"header\": {";
    out << "\"Floors1to2\": " << h.Floors1to2 << ", \"Floors3to5\": " << h.Floors3to5
        << ", \"Floors6to8\": " << h.Floors6to8 << ", \"Floors8to12\": " << h.Floors8to12
        << ", \"HouseCount\": " << h.HouseCount << ", \"VegCount\": " << h.VegCount
        << ", \"Stamp\": " << h.Stamp << ", \"DescriptionLength\": " << h.DescriptionLength
        << ", \"Description\": " << JsonString(h.Description) << ", \"VegType1\": " << h.VegType1
        << ", \"VegType2\": " << h.VegType2 << ", \"RelativeDensity\": " << h.RelativeDensity
        << ", \"TreeDensity\": " << h.TreeDensity << ", \"MinHeight1\": " << JsonReal(h.MinHeight1)
        << ", \"MaxHeight1\": " << JsonReal(h.MaxHeight1)
        << ", \"MinHeight2\": " << JsonReal(h.MinHeight2)
        << ", \"MaxHeight2\": " << JsonReal(h.MaxHeight2) << ", \"Trailer\": \""
        << HexBytes(h.Trailer, "") << "\"},\n";
    out << "  \"counts\": {\"houses\": " << data.Houses.size()
        << ", \"vegetation\": " << data.VegRects.size()
        << ", \"trailerBytes\": " << h.Trailer.size() << "},\n";
    out << "  \"houses\": [";
    for (std::size_t i = 0; i < data.Houses.size(); ++i) {
        const AgnHouse& house = data.Houses[i];
        out << (i ? ",\n    " : "\n    ") << "{\"X\": " << JsonReal(house.X)
            << ", \"Y\": " << JsonReal(house.Y) << ", \"Extra\": " << house.Extra
            << ", \"Angle\": " << JsonReal(house.Angle) << ", \"SizeX\": " << JsonReal(house.SizeX)
            << ", \"SizeY\": " << JsonReal(house.SizeY) << "}";
    }
    out << (data.Houses.empty() ? "],\n" : "\n  ],\n");
    out << "  \"vegetation\": [";
    for (std::size_t i = 0; i < data.VegRects.size(); ++i) {
        const AgnVegRect& r = data.VegRects[i];
        const OldTreeRect p = OldTreeFromRecord(r);
        out << (i ? ",\n    " : "\n    ") << "{\"X\": " << JsonReal(r.X)
            << ", \"Y\": " << JsonReal(r.Y) << ", \"Width\": " << JsonReal(r.Width)
            << ", \"Height\": " << JsonReal(r.Height) << ", \"Left\": " << p.Left
            << ", \"Top\": " << p.Top << ", \"Right\": " << p.Right << ", \"Bottom\": " << p.Bottom
            << "}";
    }
    out << (data.VegRects.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

// File, "Open bmp"; "Build Agn"; File, "Save agn": in a row, without a window.
int RunAnnotate(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv,
                    Union(Union(PlantingValueOptions(), HeaderValueOptions()), SettingsOptions()),
                    PlantingFlags());
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one texture file");
    }
    const std::string& given = args.Positionals()[0];
    PlantingOptions planting;
    HeaderOptions header;
    ResolvePlantingAndHeader(args, planting, header, io);

    Engine engine;
    engine.SetPlantingOptions(planting);
    engine.SetHeaderOptions(header);
    StreamMessages messages(io.err);
    NullProgress progress;
    const OpenedTexture opened = engine.Open(AbsolutePath(given), messages, progress);
    if (!opened.Read) {
        if (opened.Status == TextureStatus::Missing) {
            PrintFileError(io.err, given, kNoSuchFile);
        }
        return kExitFailure;
    }
    // The open took the file's settings; options given here win over them.
    if (opened.Settings) {
        header = engine.Header();
        ApplyHeaderOptions(args, header);
        engine.SetHeaderOptions(header);
    }
    planting = engine.Planting();
    ApplyPlantingOptions(args, planting);
    engine.SetPlantingOptions(planting);

    PreviewSink noPreview;
    const BuildResult built = engine.Build(progress, messages, noPreview);
    if (built.Status != BuildStatus::Built) {
        return kExitFailure;
    }
    if (!engine.SaveAllowed()) {
        io.out << given << ": " << kNoTreesPlanted << '\n';
        return kExitOk;
    }
    if (!engine.Save(messages)) {
        return kExitFailure;
    }
    engine.Close();
    const Workspace& ws = engine.Tile();
    const TileRegister& tileRegister = engine.Register();
    const std::string written = engine.CurrentAgnFile();
    const std::size_t kept = ws.AgnVegRects.size() - ws.AutoTex.TreeRects.size();
    io.out << kMsgAgnFileSaved << '\n';
    std::error_code sizeError;
    io.out << "  file:       " << written << " (" << std::filesystem::file_size(written, sizeError)
           << " bytes, stamp " << Hex32(ws.AgnHeader.Stamp) << ")\n";
    io.out << "  trees:      " << ws.TreeCount() << " planted, " << kept << " old kept\n";
    io.out << "  houses:     " << ws.AgnHouses.size() << '\n';
    io.out << "  register:   " << tileRegister.RegisterFile() << " ("
           << tileRegister.Record().Tiles.size() << " tiles)\n";
    return kExitOk;
}

int RunAgnInfo(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {}, {"--json"});
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one annotation file");
    }
    const std::string& path = args.Positionals()[0];
    const std::optional<AgnData> data = ReadAgn(path);
    if (!data) {
        PrintFileError(io.err, path, kNoSuchFile);
        return kExitFailure;
    }
    if (args.Has("--json")) {
        PrintJson(path, *data, io.out);
    } else {
        PrintText(path, *data, io.out);
    }
    return kExitOk;
}

// The confirmation of a delete command: true with --yes, or when the user answers yes
// on a terminal. Without a terminal the command must not guess.
bool Confirmed(const Args& args, std::string_view question, CliIo& io) {
    if (args.Has("--yes")) {
        return true;
    }
    if (!io.inIsTerminal || io.in == nullptr) {
        io.err << kNeedConfirmation << '\n';
        return false;
    }
    io.err << WithLineEnds(question) << '\n' << kAskYesNo << std::flush;
    std::string answer;
    std::getline(*io.in, answer);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
        answer.pop_back();
    }
    if (EqualsIgnoringCase(answer, "y") || EqualsIgnoringCase(answer, "yes")) {
        return true;
    }
    io.err << kNothingDeleted << '\n';
    return false;
}

// The count line is the command's result and goes to stdout; every other text is a
// message and goes to stderr.
class DeleteMessages final : public MessageSink {
  public:
    explicit DeleteMessages(CliIo& io) : io_(io), err_(io.err) {}
    void ShowMessage(std::string_view text) override {
        if (text.ends_with(kMsgFilesDeletedSuffix)) {
            io_.out << text << '\n';
        } else {
            err_.ShowMessage(text);
        }
    }

  private:
    CliIo& io_;
    StreamMessages err_;
};

int RunDeleteAll(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {}, {"--yes"});
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one folder");
    }
    const std::string folder = AbsolutePath(args.Positionals()[0]);
    if (!FolderExists(folder)) {
        PrintFileError(io.err, args.Positionals()[0], kNoSuchFolder);
        return kExitFailure;
    }
    if (!Confirmed(args, kConfirmDeleteAll, io)) {
        return kExitFailure;
    }
    Engine engine;
    DeleteMessages messages(io);
    const DeleteSummary summary = engine.DeleteAll(JoinPath(folder, kRegisterFileName), messages);
    return summary.RegisterRead && summary.NotDeleted.empty() ? kExitOk : kExitFailure;
}

int RunDelete(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {}, {"--yes"});
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one texture file");
    }
    const std::string& given = args.Positionals()[0];
    Workspace ws;
    StreamMessages messages(io.err);
    NullProgress progress;
    TextureStatus status{};
    if (!ReadTexture(ws, AbsolutePath(given), messages, progress, &status)) {
        if (status == TextureStatus::Missing) {
            PrintFileError(io.err, given, kNoSuchFile);
        }
        return kExitFailure;
    }
    const std::optional<std::string> file = DeletableCurrentAgn(ws.AutoTex);
    if (!file) {
        io.out << CurrentAgnPath(ws.AutoTex) << " does not exist; " << kNothingDeleted << '\n';
        return kExitOk;
    }
    if (!Confirmed(args, DeleteCurrentConfirmation(ws.AutoTex), io)) {
        return kExitFailure;
    }
    DeleteCurrentAgn(ws.AutoTex);
    io.out << "deleted " << *file << '\n';
    return kExitOk;
}

const std::string kAnnotateHelp =
    "Usage: sylvora-cli annotate TEXTURE [planting options] [header options]\n"
    "                            [--preserve|--no-preserve]\n"
    "\n"
    "Opens the texture, plants trees and writes the tile's annotation file (the\n"
    "texture's 15 digits followed by \"an.agn\", in its folder), as the window's\n"
    "\"Open bmp\", \"Build Agn\" and \"Save agn\" do in a row. An existing annotation\n"
    "file of the tile is read first: its houses are kept, its vegetation too while old\n"
    "trees are preserved (the default when it has any), and its header settings take\n"
    "the place of the settings file's, while options given here still win. The tile is\n"
    "listed in the folder's register \"SYagn.adt\". Nothing is written when no tree\n"
    "fits.\n"
    "\n" +
    std::string(kPlantingOptionsHelp) + "\n" + std::string(kHeaderOptionsHelp);

const RegisterCommand kAnnotate({"annotate",
                                 "plant trees on a texture and write its annotation file",
                                 kAnnotateHelp, RunAnnotate});

const RegisterCommand kAgnInfo(
    {"agn-info", "show the header and records of an annotation file",
     "Usage: sylvora-cli agn-info FILE.agn [--json]\n"
     "\n"
     "Prints every header field of the annotation file, the number of houses and\n"
     "vegetation records, each house in tile units (the tile spans -0.5 to +0.5) and\n"
     "each vegetation record in tile units and in texture pixels (0 to 255), and the\n"
     "bytes after the records. --json prints the same as one JSON object (values that\n"
     "are not finite numbers as null). A broken file is reported with its problem and\n"
     "the exit code 1.\n",
     RunAgnInfo});

const RegisterCommand kDeleteAll(
    {"delete-all", "delete every annotation file this program wrote in a folder",
     "Usage: sylvora-cli delete-all FOLDER [--yes]\n"
     "\n"
     "Deletes the annotation files listed in the folder's register \"SYagn.adt\" and then\n"
     "the register itself; nothing else in the folder is touched. Asks first when run on\n"
     "a terminal; without a terminal it deletes only with --yes. Prints the number of\n"
     "files deleted. A listed file that is missing is reported; one that cannot be\n"
     "deleted is reported with its name and stays listed (the register is kept with the\n"
     "files that remain). Exit code 1 when the register is missing or corrupt, a file\n"
     "could not be deleted, or the question was not answered yes.\n",
     RunDeleteAll});

const RegisterCommand kDelete(
    {"delete", "delete the annotation file of one texture",
     "Usage: sylvora-cli delete TEXTURE [--yes]\n"
     "\n"
     "Reads the texture and deletes its tile's annotation file (the texture's 15 digits\n"
     "followed by \"an.agn\", in its folder). Asks first when run on a terminal; without a\n"
     "terminal it deletes only with --yes. The register is not changed: the tile stays\n"
     "listed. Exit code 1 when the texture cannot be read or the question was not\n"
     "answered yes.\n",
     RunDelete});

}  // namespace

}  // namespace sylvora::cli
