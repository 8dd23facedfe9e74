// batch and area: many tiles in one run.
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "cli/cli.h"
#include "cli/options.h"
#include "core/batch.h"
#include "core/engine.h"
#include "core/file_io.h"
#include "core/geo.h"
#include "core/names.h"

namespace sylvora::cli {

namespace {

std::string Duration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    std::ostringstream out;
    out << s / 3600 << ':' << std::setw(2) << std::setfill('0') << (s / 60) % 60 << ':'
        << std::setw(2) << s % 60;
    return out.str();
}

// Live bar on a terminal, a plain line now and then otherwise; both on stderr.
class ProgressReporter final : public BatchObserver {
  public:
    ProgressReporter(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

    void OnStart(std::size_t /*progressMax*/, std::size_t names) override {
        total_ = names;
        start_ = std::chrono::steady_clock::now();
        lastShown_ = start_;
    }

    void OnTile(const BatchTile& tile, const BatchCounts& counts) override {
        done_ = tile.Index + 1;
        const auto now = std::chrono::steady_clock::now();
        const bool last = done_ == total_;
        const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(2);
        if (!last && now - lastShown_ < interval) {
            return;
        }
        lastShown_ = now;
        Show(counts, now);
    }

    void Finish() {
        if (terminal_ && done_ > 0) {
            err_ << '\n';
        }
    }

  private:
    void Show(const BatchCounts& counts, std::chrono::steady_clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
        const double left = rate > 0 ? static_cast<double>(total_ - done_) / rate : 0.0;
        std::ostringstream line;
        line << done_ << " / " << total_ << "  " << std::fixed << std::setprecision(1) << rate
             << " tiles/s  " << Duration(left) << " left  (" << counts.FilesCreated << " written, "
             << counts.FilesSkipped << " skipped)";
        if (terminal_) {
            constexpr int kWidth = 30;
            const int filled =
                total_ ? static_cast<int>(kWidth * static_cast<double>(done_) / total_) : kWidth;
            err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                 << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] "
                 << line.str() << "   " << std::flush;
        } else {
            err_ << "progress: " << line.str() << '\n';
        }
    }

    std::ostream& err_;
    bool terminal_;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastShown_{};
};

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void PrintJson(std::ostream& out, const std::string& folder, const BatchResult& r) {
    out << "{\"folder\": " << JsonString(folder) << ", \"files_created\": " << r.Counts.FilesCreated
        << ", \"files_skipped\": " << r.Counts.FilesSkipped
        << ", \"trees_planted\": " << r.Counts.TreesPlanted
        << ", \"aborted\": " << (r.Aborted ? "true" : "false")
        << ", \"elapsed_ms\": " << r.ElapsedMs << ", \"time_taken\": \""
        << TimeTakenText(r.ElapsedMs) << "\"}\n";
}

int LimitIndex(const Args& args) {
    const auto text = args.Value("--limit");
    if (!text) {
        return 0;
    }
    const std::pair<const char*, int> choices[] = {
        {"10", 0}, {"50", 1}, {"100", 2}, {"250", 3}, {"none", 4}};
    for (const auto& [name, index] : choices) {
        if (*text == name) {
            return index;
        }
    }
    throw UsageError("--limit must be 10, 50, 100, 250 or none (got '" + *text + "')");
}

unsigned Jobs(const Args& args) {
    const auto jobs = args.IntInRange("--jobs", 1, 64);
    return jobs ? static_cast<unsigned>(*jobs) : 0u;
}

std::set<std::string> RunValueOptions() {
    return Union(Union(PlantingValueOptions(), HeaderValueOptions()),
                 Union(SettingsOptions(), {"--limit", "--jobs", "--folder"}));
}

std::set<std::string> RunFlags() {
    return Union(PlantingFlags(), {"--json", "--no-progress"});
}

// What a run goes over: the folder's textures up to a file limit, or a list of names.
struct RunTarget {
    std::string Folder;
    bool FromList = false;
    std::vector<std::string> Names;
    int LimitIndex = 0;
};

int RunAndReport(const RunTarget& target, const Args& args, CliIo& io) {
    const unsigned jobs = Jobs(args);
    Engine engine;
    PlantingOptions planting;
    HeaderOptions header;
    ResolvePlantingAndHeader(args, planting, header, io);
    engine.SetPlantingOptions(planting);
    engine.SetHeaderOptions(header);
    StreamMessages messages(io.err);
    NullProgress progress;
    const bool showProgress = !args.Has("--no-progress");
    ProgressReporter reporter(io.err, io.errIsTerminal);
    BatchObserver quiet;
    BatchObserver& observer = showProgress ? static_cast<BatchObserver&>(reporter) : quiet;
    // Ctrl-C asks the run to stop between two textures, like the window's Abort button.
    const InterruptScope interrupt;
    BatchResult result;
    try {
        result = target.FromList
                     ? engine.RunListBatch(target.Folder, target.Names, jobs,
                                           interrupt.Interrupted(), messages, progress, observer)
                     : engine.RunFolderBatch(target.Folder, target.LimitIndex, jobs,
                                             interrupt.Interrupted(), messages, progress, observer);
    } catch (...) {
        reporter.Finish();
        throw;
    }
    reporter.Finish();
    if (args.Has("--json")) {
        PrintJson(io.out, target.Folder, result);
    } else {
        io.out << WithLineEnds(result.Summary) << '\n';
    }
    return result.Aborted ? kExitFailure : kExitOk;
}

int RunBatchCommand(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, RunValueOptions(), RunFlags());
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one texture folder");
    }
    RunTarget target;
    target.Folder = args.Positionals()[0];
    if (!FolderExists(target.Folder)) {
        io.err << "sylvora-cli batch: error: " << kNoSuchFolder << ": " << target.Folder << '\n';
        return kExitFailure;
    }
    target.LimitIndex = LimitIndex(args);
    return RunAndReport(target, args, io);
}

int RunAreaCommand(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, RunValueOptions(), RunFlags());
    if (args.Positionals().size() != 4) {
        throw UsageError("give the two corners: LAT1 LON1 LAT2 LON2");
    }
    double corner[4];
    for (int i = 0; i < 4; ++i) {
        const auto v = ParseReal(args.Positionals()[static_cast<std::size_t>(i)]);
        const double bound = i % 2 == 0 ? 90.0 : 180.0;
        if (!v || *v < -bound || *v > bound) {
            throw UsageError(std::string(i % 2 == 0 ? "a latitude" : "a longitude") +
                             " must be a number of degrees from " +
                             std::to_string(-bound).substr(0, 4) + " to " +
                             std::to_string(bound).substr(0, 3) + " (got '" +
                             args.Positionals()[static_cast<std::size_t>(i)] + "')");
        }
        corner[i] = *v;
    }
    TbatchArea area;
    area.North = corner[0];
    area.West = corner[1];
    area.South = corner[2];
    area.East = corner[3];
    const int n = BuildAreaList(area);
    io.out << ProcessingFilesText(n) << '\n';

    RunTarget target;
    target.Folder = args.Value("--folder").value_or(".");
    if (!FolderExists(target.Folder)) {
        io.err << "sylvora-cli area: error: " << kNoSuchFolder << ": " << target.Folder << '\n';
        return kExitFailure;
    }
    target.FromList = true;
    target.Names = std::move(area.Names);
    return RunAndReport(target, args, io);
}

const std::string kBatchHelp =
    "Usage: sylvora-cli batch FOLDER [--limit 10|50|100|250|none] [--jobs N] [options]\n"
    "\n"
    "Plants trees on every texture (*.bmp) of FOLDER, in name order, and writes each\n"
    "tile's annotation file (digits + \"an.agn\") and the folder's register SYagn.adt.\n"
    "Tiles that already have an annotation file, and textures with more than 60,000\n"
    "transparent (water) texels, are skipped; a tile on which no tree fits gets no file.\n"
    "Ctrl-C stops the run after the current texture; the register keeps every file written.\n"
    "\n"
    "Run options:\n"
    "  --limit L             stop after writing L files: 10, 50, 100, 250 or none\n"
    "                        (default 10)\n"
    "  --jobs N              worker threads 1..64 (default: one per core); the files\n"
    "                        written are the same for every N\n"
    "  --json                print the summary as one JSON object\n"
    "  --no-progress         no progress on stderr\n"
    "\n" +
    std::string(kPlantingOptionsHelp) + "\n" + std::string(kHeaderOptionsHelp);

const std::string kAreaHelp =
    "Usage: sylvora-cli area LAT1 LON1 LAT2 LON2 [--folder FOLDER] [--jobs N] [options]\n"
    "\n"
    "Lists every texture between the two corners (degrees, north and east positive),\n"
    "prints \"Processing N files\" and runs the list through the batch in FOLDER\n"
    "(default: the current folder). The file limit does not apply to an area run.\n"
    "Takes the run options of 'batch' (--jobs, --json, --no-progress) and:\n"
    "\n" +
    std::string(kPlantingOptionsHelp) + "\n" + std::string(kHeaderOptionsHelp);

const RegisterCommand kBatch({"batch", "annotate every texture of a folder", kBatchHelp,
                              RunBatchCommand});
const RegisterCommand kArea({"area", "annotate every texture between two positions", kAreaHelp,
                             RunAreaCommand});

}  // namespace

}  // namespace sylvora::cli
