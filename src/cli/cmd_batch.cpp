// batch and area: many tiles in one run.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "core/base/file_io.h"
#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/engine.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"

namespace sylvora::cli {

namespace {

// The word that --limit takes for no file limit; CheckLimit accepts it and DefineBatch then leaves
// the limit unset.
constexpr std::string_view kNoLimit = "none";
// Follows the count of textures left in the interrupt message that RunAndReport builds, so it
// reads "N textures not looked at; ...".
constexpr std::string_view kNotLookedAt =
    " textures not looked at; every file written is whole and listed in SYagn.adt.";
// Ends the text output of an interrupted run; the file-limit message in PrintText carries its own
// wording instead.
constexpr std::string_view kRunAgain = "\nRun again to go on (annotated tiles are skipped).\n";

// Every option of one command; CLI11 writes into it at parse time and the runner lambda reads it
// afterwards, which is why it lives behind a shared_ptr.
struct RunArgs {
    std::string folder;
    // DefineArea maps index 0 to North, 1 to West, 2 to South and 3 to East.
    double corners[4] = {0, 0, 0, 0};  // area: LAT1 LON1 LAT2 LON2
    // Stays empty when --limit is not given, which DefineBatch treats like "none".
    std::string limit;                 // batch: a number of files, or "none"
    // 0 means --jobs was not given; it is handed on unchanged to BatchRunOptions::Jobs.
    unsigned jobs = 0;
    bool json = false, quiet = false, noProgress = false, verbose = false;
    PlantingArgs planting;
    HeaderArgs header;
    SettingsArgs settings;
};

// A CLI11 check: an empty string accepts the value, any other string is the error shown. "none"
// passes through the first test, "5" passes as a number of at least 1, and "0" or "abc" get the
// message.
std::string CheckLimit(const std::string& text) {
    const auto n = ParseInteger(text);
    return text == kNoLimit || (n && *n >= 1) ? std::string()
                                              : "must be a number of files from 1 up, or none "
                                                "(got '" +
                                                    text + "')";
}

// Options shared by batch and area, so both commands parse --jobs, --json, --verbose, --quiet,
// --no-progress and the planting, header and settings options alike.
void AddRunOptions(CLI::App& command, RunArgs& a) {
    command
        .add_option("--jobs", a.jobs,
                    "worker threads 1..64 (default: one per core);\nthe "
                    "files written are the same for every N")
        ->type_name("N")
        ->check(WholeNumber(1, 64));
    AddJsonFlag(command, a.json);
    command.add_flag("--verbose,-v", a.verbose,
                     "name every texture that got no file (not only the\nfirst ten of each kind)");
    command.add_flag("--quiet,-q", a.quiet, "no progress bar and no notes on stderr");
    command.add_flag("--no-progress", a.noProgress, "no progress bar");
    AddPlantingOptions(command, a.planting);
    AddHeaderOptions(command, a.header);
    AddSettingsOption(command, a.settings);
}

// The kinds of problems as the summary lists them.
enum class Kind { Failed, NotInFolder, Water, NoTrees, Damaged, Existing };

// Sorts a problem into a summary group. Only the area command turns a Missing texture into
// NotInFolder; in batch the same problem is Failed. A skipped existing tile with a Detail text
// counts as Damaged, one without it as Existing.
Kind KindOf(const BatchProblem& p, bool area) {
    switch (p.Outcome) {
        case TileOutcome::SkippedWater:
            return Kind::Water;
        case TileOutcome::NoTrees:
            return Kind::NoTrees;
        case TileOutcome::SkippedExisting:
            // An annotation file that is empty or unreadable keeps its tile without trees.
            return p.Detail.empty() ? Kind::Existing : Kind::Damaged;
        default:
            // An area usually reaches beyond the scenery at hand: a listed texture that is
            // not in the folder is expected there, and no failure.
            return area && p.Reason == UnusableReason::Missing ? Kind::NotInFolder : Kind::Failed;
    }
}

// Gives the JSON outcome names, the same keys that JsonReport uses under "counts". Written breaks
// out of the switch, so every value returns a string.
std::string_view OutcomeKey(TileOutcome outcome) {
    switch (outcome) {
        case TileOutcome::SkippedExisting:
            return "annotated_already";
        case TileOutcome::Unreadable:
            return "unusable";
        case TileOutcome::SkippedWater:
            return "water_only";
        case TileOutcome::NoTrees:
            return "no_trees";
        case TileOutcome::Written:
            break;
    }
    return "written";
}

// Builds one summary line. For example, an Unreadable problem with ReadError and Detail "x" gives
// "name: <reason text> (x)". Other unreadable reasons drop the detail, while a skipped existing
// tile shows it.
std::string ProblemLine(const BatchProblem& p) {
    std::string line = p.Name;
    if (p.Outcome == TileOutcome::Unreadable) {
        line += ": " + std::string(UnusableReasonText(p.Reason));
        if (p.Reason == UnusableReason::ReadError && !p.Detail.empty()) {
            line += " (" + p.Detail + ")";
        }
    } else if (p.Outcome == TileOutcome::SkippedExisting && !p.Detail.empty()) {
        line += " (" + p.Detail + ")";
    }
    return line;
}

// Holds a reference to the result, so it must not outlive the BatchResult it was built from;
// RunAndReport builds both as locals. area is true for the area command.
struct Report {
    const BatchResult& result;
    bool area;
    std::optional<FileLimit> limit;

    // Counts the problems that KindOf places in the Failed group. The same count sets the exit
    // code and the "failed" entry in the JSON counts.
    std::size_t Failed() const {
        std::size_t n = 0;
        for (const BatchProblem& p : result.Problems) {
            n += KindOf(p, area) == Kind::Failed;
        }
        return n;
    }
};

// stopped: what a signal that stopped the run left (InterruptedText), empty without one.
void PrintText(std::ostream& out, const Report& report, const std::string& stopped, bool verbose) {
    // Groups are printed in the order of the kinds table, and the problem list is scanned once per
    // group.
    const BatchResult& r = report.result;
    out << WithLineEnds(r.Summary) << '\n';
    const struct {
        Kind kind;
        const char* title;
        bool namesOnRequest;  // names only with --verbose: the usual case, not a problem
    } kinds[] = {
        {Kind::Failed, "Could not be used", false},
        {Kind::NotInFolder, "Not in the folder", true},
        {Kind::Water, "Water only, skipped", false},
        {Kind::NoTrees, kNoTreesFittedTitle.data(), false},
        {Kind::Damaged, "Skipped, the annotation file there is of no use", false},
        {Kind::Existing, "Annotated already, skipped", true},
    };
    // Puts one blank line between the summary and the first group that has any problems; empty
    // groups print nothing.
    bool first = true;
    for (const auto& k : kinds) {
        std::vector<const BatchProblem*> these;
        for (const BatchProblem& p : r.Problems) {
            if (KindOf(p, report.area) == k.kind) {
                these.push_back(&p);
            }
        }
        if (these.empty()) {
            continue;
        }
        if (first) {
            out << '\n';
            first = false;
        }
        out << k.title << ": " << these.size();
        const bool listAll = verbose;
        // With --verbose every name is shown. Groups marked namesOnRequest show none, and the
        // others show up to kNamesShown. For example, 25 failures without --verbose list the first
        // kNamesShown names, followed by "... and N more".
        const std::size_t shown = listAll            ? these.size()
                                  : k.namesOnRequest ? 0
                                                     : std::min(these.size(), kNamesShown);
        // The "(--verbose names them)" hint goes on the count line only when no names are shown; a
        // partial list gets its hint on the closing "... and N more" line instead.
        if (shown < these.size()) {
            out << (shown == 0 ? " (--verbose names them)" : "");
        }
        out << '\n';
        for (std::size_t i = 0; i < shown; ++i) {
            out << "  " << PrintableText(ProblemLine(*these[i])) << '\n';
        }
        if (shown > 0 && shown < these.size()) {
            out << "  ... and " << these.size() - shown
                << " more (--verbose or --json names all)\n";
        }
    }
    // When the file limit stopped the run, that message replaces the interrupt text, so at most
    // one of the two is printed.
    if (r.LimitReached && report.limit) {
        out << "\nThe file limit of " << report.limit->Files << " stopped the run: " << r.NamesLeft
            << " textures not looked at.\n"
               "Run again to go on (annotated tiles are skipped), or give --limit none.\n";
    } else if (!stopped.empty()) {
        out << '\n' << stopped << kRunAgain;
    }
}

// Keys with nothing to report hold null rather than being left out, so every key appears in every
// report.
Json JsonReport(const std::string& folder, const Report& report, bool interrupted) {
    const BatchResult& r = report.result;
    const BatchCounts& c = r.Counts;
    Json json;
    json["folder"] = folder;
    json["files_created"] = c.FilesCreated;
    json["files_skipped"] = c.FilesSkipped;
    json["trees_planted"] = c.TreesPlanted;
    json["aborted"] = r.Aborted;
    json["interrupted"] = interrupted;
    json["elapsed_ms"] = r.ElapsedMs;
    json["time_taken"] = TimeTakenText(r.ElapsedMs);
    json["textures"] = r.Names;
    // Null when no limit was given or the limit is not Limited().
    json["file_limit"] =
        report.limit && report.limit->Limited() ? Json(report.limit->Files) : Json(nullptr);
    json["limit_reached"] = r.LimitReached;
    json["textures_left"] = r.NamesLeft;
    json["counts"] = {{"written", c.FilesCreated},    {"annotated_already", c.SkippedExisting},
                      {"water_only", c.SkippedWater}, {"no_trees", c.NoTrees},
                      {"unusable", c.Unusable},       {"failed", report.Failed()}};
    Json problems = Json::array();
    for (const BatchProblem& p : r.Problems) {
        Json item;
        item["name"] = p.Name;
        item["outcome"] = OutcomeKey(p.Outcome);
        item["reason"] = p.Outcome == TileOutcome::Unreadable
                             ? Json(std::string(UnusableReasonText(p.Reason)))
                             : Json(nullptr);
        item["failed"] = KindOf(p, report.area) == Kind::Failed;
        item["texture"] = p.TexturePath.empty() ? Json(nullptr) : Json(p.TexturePath);
        item["detail"] = p.Detail.empty() ? Json(nullptr) : Json(p.Detail);
        problems.push_back(std::move(item));
    }
    json["problems"] = std::move(problems);
    return json;
}

// Passes the engine's messages on, except the note that a folder's register starts
// afresh: every first run in a folder would say it, and the summary tells what was
// written.
class RunMessages final : public MessageSink {
  public:
    // Keeps a reference, so the sink it passes to must outlive this object; in RunAndReport both
    // are locals of the same scope.
    explicit RunMessages(MessageSink& next) : next_(next) {}
    void ShowMessage(std::string_view text) override {
        if (!text.starts_with(kMsgCreatingRecord)) {
            next_.ShowMessage(text);
        }
    }

  private:
    MessageSink& next_;
};

// With a list this runs the area command (RunListBatch); without one it runs the whole folder
// (RunFolderBatch). The keys in extra are merged into the JSON report last.
int RunAndReport(const std::string& folder, std::optional<std::vector<std::string>> list,
                 std::optional<FileLimit> limit, const RunArgs& args, CliIo& io,
                 Json extra = Json::object()) {
    Engine engine;
    PlantingOptions planting;
    HeaderOptions header;
    SettingsArgs settings = args.settings;
    // --quiet on the command also makes the settings resolution quiet.
    settings.quiet = settings.quiet || args.quiet;
    ResolvePlantingAndHeader(settings, &args.planting, &args.header, planting, header, io);
    engine.SetPlantingOptions(planting);
    engine.SetHeaderOptions(header);
    // Progress goes to the reporter passed as the last argument; this NullProgress fills the other
    // progress slot.
    NullProgress progress;
    // The bar is drawn only when stderr is a terminal and neither --quiet nor --no-progress was
    // given.
    ProgressReporter reporter(io.err, io.errIsTerminal && !args.quiet && !args.noProgress,
                              io.errColumns);
    NullMessages silent;
    RunMessages shown(reporter);
    // With --quiet every engine message is dropped; otherwise RunMessages filters them and hands
    // them to the reporter.
    MessageSink& messages = args.quiet ? static_cast<MessageSink&>(silent) : shown;
    BatchRunOptions options;
    options.Limit = limit.value_or(FileLimit::None());
    options.Jobs = args.jobs;
    // The textures that could not be used are listed after the summary instead.
    options.TileMessages = false;
    // Ctrl-C asks the run to stop between two textures, like the window's Abort button.
    const InterruptScope interrupt;
    BatchResult result;
    try {
        result = list ? engine.RunListBatch(folder, std::move(*list), options,
                                            interrupt.Interrupted(), messages, progress, reporter)
                      : engine.RunFolderBatch(folder, options, interrupt.Interrupted(), messages,
                                              progress, reporter);
    } catch (...) {
        reporter.Finish();
        throw;
    }
    reporter.Finish();
    const bool interrupted = result.Aborted;
    const Report report{result, list.has_value(), limit};
    if (args.json) {
        Json json = JsonReport(folder, report, interrupted);
        // For the area command this adds "listed", the number of textures the area produced.
        json.update(extra);
        PrintJson(io.out, json);
    } else {
        // Every group begun was finished: each file written is whole and listed.
        const std::string stopped =
            interrupted ? InterruptedText(interrupt, std::to_string(result.NamesLeft) +
                                                         std::string(kNotLookedAt))
                        : std::string();
        PrintText(io.out, report, stopped, args.verbose);
    }
    // An interrupt decides the exit code ahead of any failures.
    if (interrupted) {
        return interrupt.ExitCode();
    }
    return report.Failed() > 0 ? kExitFailure : kExitOk;
}

CommandRunner DefineBatch(CLI::App& command) {
    // Shared with the lambda so the parsed values outlive DefineBatch.
    auto args = std::make_shared<RunArgs>();
    command
        .add_option("FOLDER", args->folder, "the folder of the textures")

        ->type_name("")
        ->required();
    command
        .add_option("--limit", args->limit,
                    "stop after writing N annotation files (default:\nnone, every texture)")
        ->type_name("N|none")
        ->check(CheckLimit);
    AddRunOptions(command, *args);
    return [args](CliIo& io) {
        if (!FolderExists(args->folder)) {
            PrintFileError(io.err, args->folder, kNoSuchFolder);
            return static_cast<int>(kExitFailure);
        }
        std::optional<FileLimit> limit;
        // The dereference relies on CheckLimit: any value other than "none" has already parsed as
        // a whole number of at least 1.
        if (!args->limit.empty() && args->limit != kNoLimit) {
            limit = FileLimit::AtMost(static_cast<uint64_t>(*ParseInteger(args->limit)));
        }
        return RunAndReport(args->folder, std::nullopt, limit, *args, io);
    };
}

CommandRunner DefineArea(CLI::App& command) {
    auto args = std::make_shared<RunArgs>();
    const char* names[] = {"LAT1", "LON1", "LAT2", "LON2"};
    for (int i = 0; i < 4; ++i) {
        // Even indices are latitudes, checked against -90..90; odd indices are longitudes, checked
        // against -180..180.
        const bool latitude = i % 2 == 0;
        command
            .add_option(names[i], args->corners[i],
                        i == 0   ? "the first corner: latitude (-90..90, north\npositive)"
                        : i == 1 ? "and longitude (-180..180, east positive), in\ndegrees"
                                 : "the opposite corner")
            ->type_name("")
            ->check(latitude ? RealNumber(-90, 90, "a latitude")
                             : RealNumber(-180, 180, "a longitude"))
            ->required();
    }
    command
        .add_option("--folder", args->folder,
                    "the folder of the textures (default: the\n"
                    "current folder)")
        ->type_name("FOLDER");
    AddRunOptions(command, *args);
    return [args](CliIo& io) {
        // Without --folder the current folder is used.
        const std::string folder = args->folder.empty() ? "." : args->folder;
        if (!FolderExists(folder)) {
            PrintFileError(io.err, folder, kNoSuchFolder);
            return static_cast<int>(kExitFailure);
        }
        // The first corner goes into North and West and the second into South and East, as typed.
        TbatchArea area;
        area.North = args->corners[0];
        area.West = args->corners[1];
        area.South = args->corners[2];
        area.East = args->corners[3];
        // Fills area.Names with the listed textures and returns how many there are; that number is
        // printed and reported as "listed".
        const int n = BuildAreaList(area);
        if (!args->json) {
            io.out << ProcessingFilesText(n) << '\n';
        }
        // No file limit here, and passing a list makes the Report treat the problems as area
        // problems.
        return RunAndReport(folder, std::move(area.Names), std::nullopt, *args, io,
                            Json{{"listed", n}});
    };
}

// Registers the batch command during static initialisation; its runner comes from DefineBatch.
const RegisterCommand kBatch(
    {"batch", "annotate every texture of a folder",
     "Plants trees on every texture (*.bmp) of FOLDER, in name order, and writes each\n"
     "tile's annotation file (its 15 digits + \"an.agn\") and the folder's register\n"
     "SYagn.adt. Tiles that already have an annotation file, and textures with more\n"
     "than 60,000 transparent (water) texels, are skipped; a tile on which no tree fits\n"
     "gets no file. Textures are found whatever the letter case of their names.\n"
     "\n"
     "After the summary every texture that got no file is counted by its reason, and\n"
     "named: could not be used (not a tile name, missing, not a BMP file, not DXT1,\n"
     "too short, read error), water only, no tree fitted, annotated already. The exit\n"
     "code is 1 when some texture could not be used. Ctrl-C stops the run after the\n"
     "current texture (exit code 130); the register keeps every file written, and a\n"
     "second run goes on where the first stopped.\n"
     "\n"
     "With --exclude FILE no tree is planted in the areas the file lists; a tile that\n"
     "no area touches gets the very bytes it gets without the file.\n",
     DefineBatch});
// Registers the area command the same way, with its runner from DefineArea.
const RegisterCommand kArea(
    {"area", "annotate every texture between two positions",
     "Lists every texture between the two corners, prints \"Processing N files\" and\n"
     "runs the list through the batch in FOLDER. Textures of the list that are not in\n"
     "the folder are counted on one line (named with --verbose); they are no failure.\n"
     "There is no file limit. --exclude FILE keeps its areas free of trees.\n",
     DefineArea});

}  // namespace

}  // namespace sylvora::cli
