// Folder and list runs over many textures.
//
// A run processes each name in order: a name without the 15 digits of a tile is not
// used; the tile's annotation file already there means "skipped"; otherwise its summer
// texture is read (found whatever the letter case of its "Su.bmp", also on file systems
// that tell case apart), the tile's annotation data start afresh, an (almost) all-water
// texture is skipped, trees are planted, and a tile that got trees gets its annotation
// file written and registered. Every name gone through that got no file is listed in the
// result with the reason, so that a front end can say which textures were not used and
// why.
//
// Many cores, same result: reading, decoding and planting run ahead on worker threads,
// each tile in a workspace of its own (tile_producer.h); everything whose order matters
// (the file limit, the stamps, the counts, the messages and the summary) is committed on
// the calling thread strictly in listing order, and the written files go to the disk
// through the group writer, whose guarantees group_writer.h states: a run with N jobs
// writes exactly the bytes of a run with one job. Only a small window of tiles and one
// group or two are in flight at a time, so memory stays bounded whatever the size of the
// folder. The run's files are on the disk before it returns.
//
// Threads. RunBatch may be called on any thread (the window calls it on a thread of its
// own so that it stays responsive); call that thread the run's thread. The workers it
// starts touch only their own workspaces and the request, which must not change during
// the run. Everything else happens on the run's thread: the observer's OnStart and
// OnTile, every message, and every call of the ProgressSink. ProcessEvents ("let pending
// events through") is called once after each name of a list run and once at the end of
// a folder run, never from a worker. While the run lasts, the caller must not touch the
// context's workspace, register or stamps from another thread; AbortRequested may be set
// from any thread and is read between two names. When RunBatch returns, every worker
// has ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/options.h"
#include "core/base/report.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/runs/area_list.h"
#include "core/runs/texture_list.h"
#include "core/tile/workspace.h"

namespace sylvora {

// The " Process files " choices: the most files a folder run writes, and the largest
// progress maximum it shows.
struct BatchLimit {
    const char* ItemText;
    uint32_t FileLimit;
    uint32_t ProgressCap;
};
inline constexpr BatchLimit kBatchLimits[] = {
    {" 10 files maximum", 10, 10},    {" 50 files maximum", 50, 50},
    {" 100 files maximum", 100, 100}, {" 250 files maximum", 250, 250},
    {"No limit", 50000, 10000},
};
inline constexpr int kBatchLimitCount = 5;

// How many annotation files a folder run may write, and the largest progress maximum it
// shows: one of the window's choices (a row of kBatchLimits), any number of files, or
// no limit at all (every texture of the folder).
struct FileLimit {
    static constexpr uint64_t kNone = UINT64_MAX;
    uint64_t Files = kBatchLimits[0].FileLimit;
    uint64_t ProgressCap = kBatchLimits[0].ProgressCap;

    // Throws SylvoraError for an index outside 0 .. kBatchLimitCount - 1.
    static FileLimit Choice(int index);
    // files >= 1; throws SylvoraError for 0.
    static FileLimit AtMost(uint64_t files);
    static FileLimit None() { return {kNone, kNone}; }
    bool Limited() const { return Files != kNone; }
    friend bool operator==(const FileLimit&, const FileLimit&) = default;
};

// A texture with more transparent texels than this is water only.
inline constexpr uint32_t kWaterOnlyTexels = 60000;

inline constexpr std::string_view kProgressStartText = "Progess     0";
inline constexpr std::string_view kMsgDoesntExist = " doesnt exist";
inline constexpr std::string_view kSummaryAborted = "PROCESS ABORTED BY USER";
inline constexpr std::string_view kSummaryCreated = "AGN files created         : ";
inline constexpr std::string_view kSummarySkipped = "Texture files skipped    : ";
inline constexpr std::string_view kSummaryTime = "Time taken                   : ";
inline constexpr std::string_view kSummaryTrees = "Trees planted               : ";

std::string SkippingText(uint32_t filesSkipped);  // "Skipping   " + n
std::string ProgressText(uint32_t filesCreated);  // "Progress     " + n

// What the summary box shows (FilesCreated, FilesSkipped, TreesPlanted), and every name
// gone through counted once by what became of it.
struct BatchCounts {
    uint32_t FilesCreated = 0;
    uint32_t FilesSkipped = 0;  // SkippedExisting + SkippedWater
    int32_t TreesPlanted = 0;
    uint32_t SkippedExisting = 0;  // the annotation file was there already
    uint32_t SkippedWater = 0;     // water only
    uint32_t NoTrees = 0;          // nothing fitted, no file
    uint32_t Unusable = 0;         // the texture could not be used (see UnusableReason)
    friend bool operator==(const BatchCounts&, const BatchCounts&) = default;
};

// The run's duration as the summary shows it: hours, minutes and seconds, unpadded
// ("0:1:5").
std::string TimeTakenText(uint64_t elapsedMs);

// The summary box text; lines end in single carriage returns.
std::string BatchSummaryText(const BatchCounts& counts, bool aborted, uint64_t elapsedMs);

// How the textures of a run on which no tree fitted are headed where a front end names
// them (with their number after ": ").
inline constexpr std::string_view kNoTreesFittedTitle = "No tree fitted, no file written";

enum class TileOutcome {
    SkippedExisting,  // the annotation file was already there; nothing read
    Unreadable,       // the texture could not be used; UnusableReason says why
    SkippedWater,     // more than 60,000 transparent texels
    NoTrees,          // nothing fitted: no file
    Written,          // the annotation file was written and registered
};

// Why a texture could not be used.
enum class UnusableReason {
    None,         // it could (any outcome but Unreadable)
    NotTileName,  // not 15 digits, a season and ".bmp" (IsTileName): nothing was read
    Missing,      // no such texture in the folder
    NotBmp,       // does not start with "BM"
    NotDxt1,      // not DXT1-compressed
    TooShort,     // too short to hold the header and the blocks
    ReadError,    // the system could not read it
};

// A short phrase for the reason: "not a tile name", "missing", "not a BMP file", "not
// DXT1", "too short", "read error".
std::string_view UnusableReasonText(UnusableReason reason);

// A name gone through that got no annotation file.
struct BatchProblem {
    std::size_t Index = 0;  // position in the run's list
    std::string Name;       // the listed name
    TileOutcome Outcome = TileOutcome::Unreadable;
    UnusableReason Reason = UnusableReason::None;
    // The texture looked for (the listed file itself for a name that is no tile name;
    // empty when the annotation file was there already).
    std::string TexturePath;
    // The reader's or the system's own text, when there is one; for a tile skipped
    // because its annotation file was there, why that file is of no use (empty, cut
    // short, malformed; naming it), and empty when the file is sound.
    std::string Detail;
    friend bool operator==(const BatchProblem&, const BatchProblem&) = default;
};

// The message for a tile skipped because its annotation file is there but empty or
// unreadable: "Skipped, the annotation file is of no use: " + detail (which names it).
std::string DamagedAgnSkippedText(std::string_view detail);

// One line that tells the user about an unusable texture, naming its file: "PATH doesnt
// exist" for a missing one, NotTileNameText for a name without a tile number, otherwise
// the path and the reason with the reader's or the system's text.
std::string UnusableText(const BatchProblem& problem);

// What the front end hears of one processed name, on the calling thread.
struct BatchTile {
    std::size_t Index = 0;  // position in the run's list
    std::string Name;       // the listed name
    TileOutcome Outcome = TileOutcome::SkippedExisting;
    UnusableReason Reason = UnusableReason::None;  // why, when Outcome is Unreadable
    int32_t Trees = 0;
    std::string AgnPath;
    // The tile's state after planting, for a preview: its trees, and its texture picture
    // (TextureBitmap) when the request asked for Pictures; valid during the call only (a
    // front end that shows it later copies what it needs); null when the texture was
    // not read. (A run plants on bit planes: the other work images are not made.)
    const Workspace* Tile = nullptr;
};

class BatchObserver {
  public:
    virtual ~BatchObserver() = default;
    // The run's progress maximum (names in a list run; files capped in a folder run)
    // and the number of names it will go through.
    virtual void OnStart(std::size_t /*progressMax*/, std::size_t /*names*/) {}
    virtual void OnTile(const BatchTile& /*tile*/, const BatchCounts& /*counts*/) {}
};

struct BatchRequest {
    std::string Folder;
    // A list run processes these names (in the folder); a folder run lists the folder.
    bool FromList = false;
    std::vector<std::string> List;
    int LimitIndex = 0;  // row of kBatchLimits
    // When set, the file limit of a folder run instead of the row of LimitIndex.
    std::optional<FileLimit> Limit;
    PlantingOptions Planting;
    HeaderOptions Header;
    unsigned Jobs = 1;  // worker threads; 0 means one per core
    // The messages of a texture that cannot be used (UnusableText, one each), as the
    // window shows them. A front end that reports BatchResult::Problems itself turns
    // them off.
    bool TileMessages = true;
    // Decode each tile's colours for the observer's preview (BatchTile::Tile).
    bool Pictures = false;
};

// The threads a run or a drawing uses: jobs, or one per core for 0; at most 64.
inline unsigned EffectiveJobs(unsigned jobs) {
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return std::min(jobs, 64u);
}

// The choices of a run besides its folder or list, as a front end hands them to the
// engine.
struct BatchRunOptions {
    FileLimit Limit;  // folder runs only
    unsigned Jobs = 0;
    bool TileMessages = true;
    bool Pictures = false;
};

struct BatchResult {
    BatchCounts Counts;
    bool Aborted = false;
    uint64_t ElapsedMs = 0;
    std::string Summary;
    // Names in the run's list, and names not gone through because the file limit or an
    // abort stopped the run first.
    std::size_t Names = 0;
    std::size_t NamesLeft = 0;
    bool LimitReached = false;  // the file limit stopped the run with names left
    // Every name gone through that got no annotation file, in run order.
    std::vector<BatchProblem> Problems;
    // The texture whose tile the context's workspace now holds; empty when the run read
    // none into it.
    std::string LastTexture;

    // Some texture could not be used (Counts.Unusable > 0).
    bool AnyUnusable() const { return Counts.Unusable > 0; }
};

// What a run works with besides its request; owned by the front end.
struct BatchContext {
    Workspace& Current;                       // after the run: the last texture read, if any
    TileRegister& Register;                   // the register in memory
    StampSequence& Stamps;                    // one per program run
    const std::atomic<bool>& AbortRequested;  // set by the front end; seen between names
    MessageSink& Messages;
    ProgressSink& Progress;
    BatchObserver& Observer;
};

// Runs a folder or list batch. The register is written at the end of every run, also
// when an input/output error ends it early (then the error is rethrown).
BatchResult RunBatch(const BatchRequest& request, BatchContext& context);

}  // namespace sylvora
