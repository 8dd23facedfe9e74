// annotate, agn-info, delete-all and delete: write a tile's annotation file, look at
// annotation files, and remove the ones this program wrote.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/options.h"
#include "core/engine.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"
#include "core/runs/workflow.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"
#include "core/tile/workspace.h"

namespace sylvora::cli {

namespace {

constexpr std::string_view kNoTreesPlanted = "no trees planted; nothing written";
constexpr std::string_view kNothingWritten = "; nothing written";
constexpr std::string_view kNothingWrittenStop = "nothing written.";
// Told when a signal came during the save, which the save waited out.
constexpr std::string_view kWrittenBeforeStop =
    "the annotation file was written and listed before the command stopped.";
constexpr std::string_view kReplaceUnreadableFlag = "--replace-unreadable";
constexpr std::string_view kReplaceUnreadableHintStart = "Nothing written; give ";
constexpr std::string_view kReplaceUnreadableHintEnd = " to replace it all the same.";
constexpr std::string_view kAskYesNo = "[y/N] ";
constexpr std::string_view kAreasTouchTile = " areas of the exclusion file touch the tile";
constexpr std::string_view kFeaturesReachTile = " features of the vector layers reach the tile";
constexpr std::string_view kNothingDeleted = "nothing deleted";
constexpr std::string_view kNothingToDelete =
    ": nothing to delete: there is no register SYagn.adt, so this program wrote no file "
    "here";
constexpr std::string_view kNothingLeftToDelete =
    ": nothing left to delete: the register SYagn.adt is gone, another program deleted "
    "its files meanwhile";
constexpr std::string_view kListedButGone = ": listed in the register, but gone already";
constexpr std::string_view kAndMore = "... and ";
constexpr std::string_view kMore = " more";
constexpr std::string_view kJsonNamesAll = " (--json names all)";
constexpr std::string_view kListsEntry = ": lists ";
constexpr std::string_view kNoTileNumber = ", which is no tile number; no file deleted for it";
constexpr std::string_view kNothingDeletedStop = "nothing deleted.";
constexpr std::string_view kDeletedStop =
    " files deleted; the files left are those still listed in ";
constexpr std::string_view kNeedConfirmation =
    "nothing deleted: there is no terminal to confirm on; give --yes to delete without asking";

// Paths as the window's file dialog gives them: absolute, so that a tile's folder is
// never the empty text.
std::string AbsolutePath(const std::string& path) {
    // lexically_normal drops "." and "x/.." parts without touching the disk: "tiles/./a.bmp" run
    // from /home becomes /home/tiles/a.bmp.
    return Utf8FromPath(std::filesystem::absolute(PathFromUtf8(path)).lexically_normal());
}

std::string Real(double v) {
    // Non-finite values get fixed words; finite ones use nine significant digits, so 0.5 prints as
    // 0.5 and 1234567891.5 as 1.23456789e+09.
    if (!std::isfinite(v)) {
        return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string Hex32(uint32_t v) {
    char text[16];
    // Always "0x" and eight uppercase digits: 255 gives 0x000000FF, and the 16-byte buffer holds
    // the 10 characters and the NUL.
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
    return text;
}

std::string HexBytes(const std::vector<uint8_t>& bytes, const char* separator) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Two lowercase digits per byte, with the separator only between bytes: {0x0a, 0xff} gives
        // "0a ff" with " " and "0aff" with "".
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += (i ? separator : "");
        text += pair;
    }
    return text;
}

std::string VegetationTypeName(int32_t index) {
    // An index outside 0 to kVegetationTypeCount - 1, such as -1, reads "none" and never indexes
    // the table.
    return index >= 0 && index < kVegetationTypeCount ? kVegetationTypes[index] : "none";
}

void PrintText(const std::string& path, const AgnData& data, std::ostream& out) {
    const AgnHeader& h = data.Header;
    out << PrintableText(path) << '\n';
    out << "  floors 1-2, 3-5, 6-8, 8-12: " << h.Floors1to2 << ", " << h.Floors3to5 << ", "
        << h.Floors6to8 << ", " << h.Floors8to12 << '\n';
    out << "  house count:        " << h.HouseCount << '\n';
    out << "  vegetation count:   " << h.VegCount << '\n';
    out << "  stamp:              " << Hex32(h.Stamp) << '\n';
    // The description is converted from Latin-1 and printed as a JSON string, so quotes and
    // control characters come out escaped and the text stays on one line.
    out << "  description:        " << h.DescriptionLength << " bytes "
        << Json(Latin1ToUtf8(h.Description)).dump() << '\n';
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
        // OldTreeFromRecord gives the record's rectangle in texture pixels, the same values the
        // JSON output lists as Left, Top, Right and Bottom.
        const OldTreeRect p = OldTreeFromRecord(r);
        out << "  " << i << ": x " << Real(r.X) << ", y " << Real(r.Y) << ", size " << Real(r.Width)
            << " x " << Real(r.Height) << " -> " << p.Left << ", " << p.Top << ", " << p.Right
            << ", " << p.Bottom << '\n';
    }
}

Json AgnJson(const std::string& path, const AgnData& data) {
    const AgnHeader& h = data.Header;
    // The header keys keep the field names of AgnHeader; the floats go through JsonFloat, the
    // integers as they are, and the trailer as hex without separators.
    Json header = {{"Floors1to2", h.Floors1to2},
                   {"Floors3to5", h.Floors3to5},
                   {"Floors6to8", h.Floors6to8},
                   {"Floors8to12", h.Floors8to12},
                   {"HouseCount", h.HouseCount},
                   {"VegCount", h.VegCount},
                   {"Stamp", h.Stamp},
                   {"DescriptionLength", h.DescriptionLength},
                   {"Description", Latin1ToUtf8(h.Description)},
                   {"VegType1", h.VegType1},
                   {"VegType2", h.VegType2},
                   {"RelativeDensity", h.RelativeDensity},
                   {"TreeDensity", h.TreeDensity},
                   {"MinHeight1", JsonFloat(h.MinHeight1)},
                   {"MaxHeight1", JsonFloat(h.MaxHeight1)},
                   {"MinHeight2", JsonFloat(h.MinHeight2)},
                   {"MaxHeight2", JsonFloat(h.MaxHeight2)},
                   {"Trailer", HexBytes(h.Trailer, "")}};
    Json houses = Json::array();
    for (const AgnHouse& house : data.Houses) {
        houses.push_back({{"X", JsonFloat(house.X)},
                          {"Y", JsonFloat(house.Y)},
                          {"Extra", house.Extra},
                          {"Angle", JsonFloat(house.Angle)},
                          {"SizeX", JsonFloat(house.SizeX)},
                          {"SizeY", JsonFloat(house.SizeY)}});
    }
    Json vegetation = Json::array();
    for (const AgnVegRect& r : data.VegRects) {
        const OldTreeRect p = OldTreeFromRecord(r);
        vegetation.push_back({{"X", JsonFloat(r.X)},
                              {"Y", JsonFloat(r.Y)},
                              {"Width", JsonFloat(r.Width)},
                              {"Height", JsonFloat(r.Height)},
                              {"Left", p.Left},
                              {"Top", p.Top},
                              {"Right", p.Right},
                              {"Bottom", p.Bottom}});
    }
    // The counts are taken from the records read and the trailer's length, not from the header
    // fields.
    return Json{{"file", path},
                {"header", std::move(header)},
                {"counts",
                 {{"houses", data.Houses.size()},
                  {"vegetation", data.VegRects.size()},
                  {"trailerBytes", h.Trailer.size()}}},
                {"houses", std::move(houses)},
                {"vegetation", std::move(vegetation)}};
}

// Fields that CLI11 fills while parsing; the runner reads them afterwards.
struct AnnotateArgs {
    std::string texture;
    bool json = false;
    bool replaceUnreadable = false;
    PlantingArgs planting;
    HeaderArgs header;
    SettingsArgs settings;
};

// File, "Open bmp"; "Build Agn"; File, "Save agn": in a row, without a window.
CommandRunner DefineAnnotate(CLI::App& command) {
    // Shared ownership: CLI11 holds references to these fields and the runner keeps its own copy
    // of the pointer, so the values outlive define's return.
    auto args = std::make_shared<AnnotateArgs>();
    // An empty type_name keeps the help from printing a type after the argument.
    command.add_option("TEXTURE", args->texture, "the texture file")->type_name("")->required();
    AddJsonFlag(command, args->json);
    command.add_flag(std::string(kReplaceUnreadableFlag), args->replaceUnreadable,
                     "replace the tile's annotation file even when it\ncannot be read "
                     "(its content is lost)");
    AddPlantingOptions(command, args->planting);
    AddHeaderOptions(command, args->header);
    AddSettingsOption(command, args->settings);
    return [args](CliIo& io) {
        const std::string& given = args->texture;
        // Checked before anything is opened: a name without a tile's 15 digits is refused with
        // exit code 1.
        if (!IsTileName(given)) {
            io.err << PrintableText(NotTileNameText(given)) << kNothingWritten << '\n';
            return static_cast<int>(kExitFailure);
        }
        PlantingOptions planting;
        HeaderOptions header;
        // The settings file and the command-line options are merged into planting and header
        // before the engine exists; the argument pointers let the same options be layered again
        // after the open.
        ResolvePlantingAndHeader(args->settings, &args->planting, &args->header, planting, header,
                                 io);

        // A signal stops the command before the save, or once the save is done: never in
        // the middle of it, with a temporary file left or the tile not listed.
        const InterruptScope interrupt;
        Engine engine;
        engine.SetPlantingOptions(planting);
        engine.SetHeaderOptions(header);
        StreamMessages messages(io.err);
        NullProgress progress;
        // The engine gets the absolute path, so the tile's folder is never empty; messages go to
        // stderr and no progress is shown.
        const OpenedTexture opened = engine.Open(AbsolutePath(given), messages, progress);
        if (!opened.Read) {
            // Only a missing file is reported here; for other failures this runner prints nothing
            // more.
            if (opened.Status == TextureStatus::Missing) {
                PrintFileError(io.err, given, kNoSuchFile);
            }
            return static_cast<int>(kExitFailure);
        }
        // A file that cannot be read would be replaced, its content lost: only when asked.
        if (engine.UnreadableAgnFile() && !args->replaceUnreadable) {
            // The engine's refusal has carriage-return line breaks, which WithLineEnds turns into
            // line feeds; the hint then names the flag.
            io.err << WithLineEnds(engine.UnreadableAgnRefusal()) << '\n'
                   << kReplaceUnreadableHintStart << kReplaceUnreadableFlag
                   << kReplaceUnreadableHintEnd << '\n';
            return static_cast<int>(kExitFailure);
        }
        // The open took the file's settings; options given here win over them.
        if (opened.Settings) {
            header = engine.Header();
            ApplyHeaderOptions(args->header, header);
            engine.SetHeaderOptions(header);
        }
        // The same layering for planting, done whether or not the file brought settings.
        planting = engine.Planting();
        ApplyPlantingOptions(args->planting, planting);
        engine.SetPlantingOptions(planting);

        PreviewSink noPreview;
        const BuildResult built = engine.Build(progress, messages, noPreview);
        // Any status but Built gives exit code 1, with nothing printed by this runner.
        if (built.Status != BuildStatus::Built) {
            return static_cast<int>(kExitFailure);
        }
        // No tree fit, so there is nothing to save: a success (exit 0), with "written" false and
        // no file.
        if (!engine.SaveAllowed()) {
            if (args->json) {
                PrintJson(io.out, Json{{"texture", given},
                                       {"written", false},
                                       {"file", nullptr},
                                       {"trees_planted", 0}});
            } else {
                io.out << PrintableText(given) << ": " << kNoTreesPlanted << '\n';
            }
            return static_cast<int>(kExitOk);
        }
        // The last check before writing: a signal that came during the open or the build stops
        // here, with nothing written.
        if (interrupt.Interrupted()) {
            io.err << InterruptedText(interrupt, kNothingWrittenStop) << '\n';
            return interrupt.ExitCode();
        }
        SaveConsent consent;
        // The user's --replace-unreadable is passed on, so the save may overwrite an unreadable
        // file only when asked.
        consent.ReplaceUnreadable = args->replaceUnreadable;
        if (!engine.Save(messages, consent)) {
            return static_cast<int>(kExitFailure);
        }
        engine.Close();
        // What came during the save waited for it: the file is whole and listed.
        const auto done = [&] {
            if (!interrupt.Interrupted()) {
                return static_cast<int>(kExitOk);
            }
            io.err << InterruptedText(interrupt, kWrittenBeforeStop) << '\n';
            return interrupt.ExitCode();
        };
        const Workspace& ws = engine.Tile();
        const TileRegister& tileRegister = engine.Register();
        const std::string written = engine.CurrentAgnFile();
        // Vegetation records minus the trees planted now are the old trees kept: 120 records with
        // 100 planted gives 20.
        const std::size_t kept = ws.AgnVegRects.size() - ws.AutoTex.TreeRects.size();
        std::error_code sizeError;
        // With an error_code, file_size does not throw; on failure it yields
        // static_cast<uintmax_t>(-1).
        const auto bytes = std::filesystem::file_size(PathFromUtf8(written), sizeError);
        // The JSON carries every count; the text prints the excluded and vector lines only when
        // those options are in effect.
        if (args->json) {
            PrintJson(io.out, Json{{"texture", given},
                                   {"written", true},
                                   {"file", written},
                                   {"bytes", bytes},
                                   {"stamp", ws.AgnHeader.Stamp},
                                   {"trees_planted", ws.TreeCount()},
                                   {"old_trees_kept", kept},
                                   {"houses", ws.AgnHouses.size()},
                                   {"excluded_areas", ws.Blocked.AreasTouching},
                                   {"vector_features", ws.Blocked.FeaturesTouching},
                                   {"register", tileRegister.RegisterFile()},
                                   {"register_tiles", tileRegister.Record().Tiles.size()}});
            // done() reports a signal that came during the save; the file is whole and listed
            // either way.
            return done();
        }
        io.out << kMsgAgnFileSaved << '\n';
        io.out << "  file:       " << PrintableText(written) << " (" << bytes << " bytes, stamp "
               << Hex32(ws.AgnHeader.Stamp) << ")\n";
        io.out << "  trees:      " << ws.TreeCount() << " planted, " << kept << " old kept\n";
        io.out << "  houses:     " << ws.AgnHouses.size() << '\n';
        if (!engine.Planting().ExcludedAreas.empty()) {
            io.out << "  excluded:   " << ws.Blocked.AreasTouching << kAreasTouchTile << '\n';
        }
        if (engine.Planting().Vector) {
            io.out << "  vector:     " << ws.Blocked.FeaturesTouching << kFeaturesReachTile << '\n';
        }
        io.out << "  register:   " << PrintableText(tileRegister.RegisterFile()) << " ("
               << tileRegister.Record().Tiles.size() << " tiles)\n";
        return done();
    };
}

// Shared by agn-info, delete-all and delete: path is a file or a folder, and yes is bound only by
// the two delete commands.
struct FileArgs {
    std::string path;
    bool json = false;
    bool yes = false;
};

CommandRunner DefineAgnInfo(CLI::App& command) {
    auto args = std::make_shared<FileArgs>();
    command.add_option("FILE", args->path, "the annotation file (.agn)")->type_name("")->required();
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        const std::optional<AgnData> data = ReadAgn(args->path);
        if (!data) {
            PrintFileError(io.err, args->path, kNoSuchFile);
            return static_cast<int>(kExitFailure);
        }
        // --json prints the one object AgnJson builds; otherwise PrintText prints the same data as
        // lines.
        if (args->json) {
            PrintJson(io.out, AgnJson(args->path, *data));
        } else {
            PrintText(args->path, *data, io.out);
        }
        return static_cast<int>(kExitOk);
    };
}

// The confirmation of a delete command: true with --yes, or when the user answers yes
// on a terminal. Without a terminal the command must not guess.
bool Confirmed(bool yes, std::string_view question, CliIo& io) {
    if (yes) {
        return true;
    }
    // With no terminal or no input stream the answer is not read but refused, and the caller ends
    // with exit code 1.
    if (!io.inIsTerminal || io.in == nullptr) {
        io.err << kNeedConfirmation << '\n';
        return false;
    }
    // The question goes to stderr, leaving stdout to the result, and is flushed so it shows before
    // the read blocks.
    io.err << PrintableLines(question) << '\n' << kAskYesNo << std::flush;
    std::string answer;
    // At end of input the answer stays empty, which counts as no.
    std::getline(*io.in, answer);
    // Trailing blanks and a carriage return are cut, so "yes " or "Y" followed by a carriage
    // return still count.
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
        answer.pop_back();
    }
    // Only y or yes count, in any case; Enter alone, "n" or anything else deletes nothing.
    if (EqualsIgnoringCase(answer, "y") || EqualsIgnoringCase(answer, "yes")) {
        return true;
    }
    io.err << kNothingDeleted << '\n';
    return false;
}

// The count line is the command's result and goes to stdout; every other text is a
// message and goes to stderr. The engine's unnamed "file doesnt exist" is left out:
// the command names each of those files itself.
class DeleteMessages final : public MessageSink {
  public:
    DeleteMessages(CliIo& io, bool json) : io_(io), json_(json), err_(io.err) {}
    void ShowMessage(std::string_view text) override {
        // The engine's count line is recognised by kMsgFilesDeletedSuffix and goes to stdout in
        // text mode; with --json, the JSON object carries the results instead.
        if (text.ends_with(kMsgFilesDeletedSuffix)) {
            if (!json_) {
                io_.out << text << '\n';
            }
        } else if (text != kMsgFileDoesntExist && text != kMsgDataFileCorrupt) {
            // (A corrupt or vanished register is told by the command, with its name.)
            err_.ShowMessage(text);
        }
    }

  private:
    CliIo& io_;
    bool json_;
    // Every message that is not dropped goes through StreamMessages to stderr.
    StreamMessages err_;
};

// Names of one kind, the first kNamesShown of them on a terminal's scale.
void PrintNamed(std::ostream& err, const std::vector<std::string>& names, std::string_view why) {
    // At most kNamesShown lines: with 3 shown of 5 names, a last line reads "... and 2 more"
    // followed by why and the --json hint.
    const std::size_t shown = std::min(names.size(), kNamesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        err << PrintableText(names[i]) << why << '\n';
    }
    if (shown < names.size()) {
        err << kAndMore << names.size() - shown << kMore << why << kJsonNamesAll << '\n';
    }
}

CommandRunner DefineDeleteAll(CLI::App& command) {
    auto args = std::make_shared<FileArgs>();
    command.add_option("FOLDER", args->path, "the texture folder")->type_name("")->required();
    command.add_flag("--yes,-y", args->yes, "delete without asking");
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        // Made absolute, so the register path and the printed folder name the same place wherever
        // the command was run.
        const std::string folder = AbsolutePath(args->path);
        // A missing folder is reported with the path as given, not the absolute one.
        if (!FolderExists(folder)) {
            PrintFileError(io.err, args->path, kNoSuchFolder);
            return static_cast<int>(kExitFailure);
        }
        // A signal stops the deleting between two files, with the register listing what
        // is left; before the deleting, nothing is done.
        const InterruptScope interrupt;
        const auto stoppedBefore = [&] {
            io.err << InterruptedText(interrupt, kNothingDeletedStop) << '\n';
            return interrupt.ExitCode();
        };
        Engine engine;
        // The plan is for the question only: what is reported is what was done, under
        // the folder's lock, where another program may have been first.
        const DeleteAllPlan plan = engine.PlanDeleteAll(folder);
        const auto nothingToDelete = [&](std::string_view why) {
            if (args->json) {
                PrintJson(io.out, Json{{"folder", folder},
                                       {"register", nullptr},
                                       {"deleted", Json::array()},
                                       {"missing", Json::array()},
                                       {"not_deleted", Json::array()},
                                       {"not_tile_numbers", Json::array()},
                                       {"temporary_files_deleted", 0}});
            } else {
                io.out << PrintableText(folder) << why << '\n';
            }
            return static_cast<int>(kExitOk);
        };
        // No register file means this program wrote nothing here: exit code 0, with empty lists in
        // JSON.
        if (plan.RegisterFile.empty()) {
            return nothingToDelete(kNothingToDelete);
        }
        // A corrupt register stops the command before the question; nothing is deleted.
        if (!plan.RegisterRead) {
            PrintFileError(io.err, plan.RegisterFile, kMsgDataFileCorrupt);
            return static_cast<int>(kExitFailure);
        }
        // A signal that came before the question ends the command now, with nothing deleted.
        if (interrupt.Interrupted()) {
            return stoppedBefore();
        }
        bool confirmed = false;
        {
            // During the question the previous handlers are back, so Ctrl-C ends the program while
            // it waits; the scope's handlers return when this block ends.
            const InterruptPause asking;
            confirmed = Confirmed(args->yes, DeleteAllConfirmation(plan), io);
        }
        if (!confirmed) {
            return static_cast<int>(kExitFailure);
        }
        DeleteMessages messages(io, args->json);
        // A register may list millions: the percentage tells how long it will take.
        PercentProgress progress(io.err, io.errIsTerminal);
        DeleteSummary summary;
        try {
            // DeleteAll polls the interrupt flag through its address between files; the register
            // path is built from the absolute folder.
            summary = engine.DeleteAll(JoinPath(folder, kRegisterFileName), messages,
                                       &interrupt.Interrupted(), &progress);
        } catch (...) {
            progress.Finish();
            throw;
        }
        progress.Finish();
        // The register vanished between the plan and the deleting: nothing to delete, exit code 0.
        if (!summary.RegisterFound) {
            return nothingToDelete(kNothingLeftToDelete);
        }
        if (!summary.RegisterRead) {
            PrintFileError(io.err, plan.RegisterFile, kMsgDataFileCorrupt);
            return static_cast<int>(kExitFailure);
        }
        // Stopped before any file was deleted or found missing: reported as nothing deleted.
        if (summary.Stopped && summary.Deleted == 0 && summary.Missing == 0) {
            return stoppedBefore();
        }
        // Listed files that were already gone are named but do not make the exit code 1.
        PrintNamed(io.err, summary.MissingFiles, kListedButGone);
        std::vector<std::string> notTileNumbers;
        // Entries that are no tile number are turned into text once, for both the messages and the
        // JSON.
        for (const int64_t entry : summary.NotTileNumbers) {
            notTileNumbers.push_back(std::to_string(entry));
        }
        for (const std::string& entry : notTileNumbers) {
            io.err << PrintableText(plan.RegisterFile) << kListsEntry << entry << kNoTileNumber
                   << '\n';
        }
        if (args->json) {
            PrintJson(io.out, Json{{"folder", folder},
                                   {"register", plan.RegisterFile},
                                   {"deleted", summary.DeletedFiles},
                                   {"missing", summary.MissingFiles},
                                   {"not_deleted", summary.NotDeleted},
                                   {"not_tile_numbers", notTileNumbers},
                                   {"temporary_files_deleted", summary.TemporaryFilesDeleted},
                                   {"interrupted", summary.Stopped}});
        }
        // A stopped run tells how many files went and that the register lists the rest, then exits
        // with the signal's code.
        if (summary.Stopped) {
            io.err << InterruptedText(interrupt, std::to_string(summary.Deleted) +
                                                     std::string(kDeletedStop) +
                                                     std::string(kRegisterFileName) + ".")
                   << '\n';
            return interrupt.ExitCode();
        }
        // Exit 1 when a listed file could not be deleted or an entry is no tile number; missing
        // files alone keep 0.
        return summary.NotDeleted.empty() && notTileNumbers.empty()
                   ? static_cast<int>(kExitOk)
                   : static_cast<int>(kExitFailure);
    };
}

CommandRunner DefineDelete(CLI::App& command) {
    auto args = std::make_shared<FileArgs>();
    command.add_option("TEXTURE", args->path, "the texture file")->type_name("")->required();
    command.add_flag("--yes,-y", args->yes, "delete without asking");
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        const std::string& given = args->path;
        if (!IsTileName(given)) {
            // Its digits would name another tile's file.
            io.err << PrintableText(NotTileNameText(given)) << "; " << kNothingDeleted << '\n';
            return static_cast<int>(kExitFailure);
        }
        // No Engine here: only the texture is read, to find its tile's current annotation file,
        // and no InterruptScope is set up.
        Workspace ws;
        StreamMessages messages(io.err);
        NullProgress progress;
        TextureStatus status{};
        if (!ReadTexture(ws, AbsolutePath(given), messages, progress, &status)) {
            if (status == TextureStatus::Missing) {
                PrintFileError(io.err, given, kNoSuchFile);
            }
            return static_cast<int>(kExitFailure);
        }
        // A path only when there is a file to delete; nullopt when the tile has none.
        const std::optional<std::string> file = DeletableCurrentAgn(ws.AutoTex);
        const auto report = [&](bool deleted) {
            if (args->json) {
                PrintJson(io.out, Json{{"texture", given},
                                       {"file", CurrentAgnPath(ws.AutoTex)},
                                       {"deleted", deleted}});
            } else if (deleted) {
                io.out << "deleted " << PrintableText(*file) << '\n';
            } else {
                io.out << PrintableText(CurrentAgnPath(ws.AutoTex)) << " does not exist; "
                       << kNothingDeleted << '\n';
            }
        };
        // Nothing to delete is a success: exit 0, with "does not exist" in text or "deleted" false
        // in JSON.
        if (!file) {
            report(false);
            return static_cast<int>(kExitOk);
        }
        // Without --yes and a terminal to answer on, the command refuses with exit code 1.
        if (!Confirmed(args->yes, DeleteCurrentConfirmation(ws.AutoTex), io)) {
            return static_cast<int>(kExitFailure);
        }
        DeleteCurrentAgn(ws.AutoTex);
        report(true);
        return static_cast<int>(kExitOk);
    };
}

// Static objects register their commands in the registry before main runs; each details text
// becomes the command's help footer and its paragraphs in the manual page.
const RegisterCommand kAnnotate(
    {"annotate", "plant a texture and write its annotation file",
     "Opens the texture, plants trees and writes the tile's annotation file (the\n"
     "texture's 15 digits followed by \"an.agn\", in its folder), as the window's\n"
     "\"Open bmp\", \"Build Agn\" and \"Save agn\" do in a row. An existing annotation\n"
     "file of the tile is read first: its houses are kept, its vegetation too while old\n"
     "trees are preserved (the default when it has any), and its header settings take\n"
     "the place of the settings file's, while options given here still win. No tree is\n"
     "planted on a house (widened by the tree spacing) or in an area of the exclusion\n"
     "file (--exclude). The tile is\n"
     "listed in the folder's register \"SYagn.adt\". Nothing is written when no tree\n"
     "fits, or when the texture's name does not hold the 15 digits of a tile. An\n"
     "annotation file that is there but cannot be read is not replaced (exit code 1)\n"
     "unless --replace-unreadable is given.\n",
     DefineAnnotate});

const RegisterCommand kAgnInfo(
    {"agn-info", "show the header and records of an annotation file",
     "Prints every header field of the annotation file, the number of houses and\n"
     "vegetation records, each house in tile units (the tile spans -0.5 to +0.5) and\n"
     "each vegetation record in tile units and in texture pixels (0 to 255), and the\n"
     "bytes after the records. --json prints the same as one JSON object (values that\n"
     "are not finite numbers as null). A broken file is reported with its problem and\n"
     "the exit code 1.\n",
     DefineAgnInfo});

// The line breaks of these details are not kept: the help reflows each paragraph and troff fills
// it in the manual.
const RegisterCommand kDeleteAll(
    {"delete-all", "delete every annotation file written in a folder",
     "Deletes the annotation files listed in the folder's register \"SYagn.adt\" and then\n"
     "the register itself, and the temporary files that runs of this program left when\n"
     "they were killed; nothing else in the folder is touched. Asks first when run on\n"
     "a terminal, naming the folder and the number of files; without a terminal it\n"
     "deletes only with --yes. Prints the number of files deleted, and names every\n"
     "listed file that was gone already or could not be deleted (that one stays listed:\n"
     "the register is kept with the files that remain). A folder without a register has\n"
     "nothing to delete (exit code 0), also when another program deleted it meanwhile.\n"
     "An entry of the register that is no tile number (not 15 digits) names no file of\n"
     "this program: nothing is deleted for it, and it is named. Ctrl-C, SIGTERM or a\n"
     "closed terminal stop the deleting between two files; the register then lists the\n"
     "files that are left. Exit code 1 when the register is corrupt, a file could not\n"
     "be deleted, an entry is no tile number, or the question was not answered yes.\n",
     DefineDeleteAll});

const RegisterCommand kDelete(
    {"delete", "delete the annotation file of one texture",
     "Reads the texture and deletes its tile's annotation file (the texture's 15 digits\n"
     "followed by \"an.agn\", in its folder); a texture whose name is not a tile's has\n"
     "none. Asks first when run on a terminal; without a\n"
     "terminal it deletes only with --yes. The register is not changed: the tile stays\n"
     "listed. Exit code 1 when the texture cannot be read or the question was not\n"
     "answered yes.\n",
     DefineDelete});

}  // namespace

}  // namespace sylvora::cli
