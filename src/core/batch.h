// Folder and list runs over many textures, and the area list.
//
// A run processes each name in order: the tile's annotation file already there means
// "skipped"; otherwise its summer texture is read, the tile's annotation data start
// afresh, an (almost) all-water texture is skipped, trees are planted, and a tile that
// got trees gets its annotation file written and registered.
//
// Many cores, same result: reading, decoding and planting run ahead on a pool of
// worker threads, each tile in a workspace of its own; everything whose order matters
// (the existence check, the file limit, the written files, their stamps, the register,
// the counts, the messages and the summary) is committed on the calling thread strictly
// in listing order. A run with N jobs therefore writes exactly the bytes of a run with
// one job. Only a small window of tiles is in flight at a time, so memory stays bounded
// whatever the size of the folder.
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

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/agn.h"
#include "core/options.h"
#include "core/report.h"
#include "core/tile_register.h"
#include "core/workspace.h"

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

struct BatchCounts {
    uint32_t FilesCreated = 0;
    uint32_t FilesSkipped = 0;
    int32_t TreesPlanted = 0;
    friend bool operator==(const BatchCounts&, const BatchCounts&) = default;
};

// The run's duration as the summary shows it: hours, minutes and seconds, unpadded
// ("0:1:5").
std::string TimeTakenText(uint64_t elapsedMs);

// The summary box text; lines end in single carriage returns.
std::string BatchSummaryText(const BatchCounts& counts, bool aborted, uint64_t elapsedMs);

// Every file of the folder whose name ends in ".bmp" in any letter case, in name order
// (byte order of the names), so runs repeat the same way on every platform.
std::vector<std::string> ListTextures(const std::string& folder);

enum class TileOutcome {
    SkippedExisting,  // the annotation file was already there; nothing read
    Unreadable,       // the texture is missing or not a DXT1 texture
    SkippedWater,     // more than 60,000 transparent texels
    NoTrees,          // nothing fitted: no file
    Written,          // the annotation file was written and registered
};

// What the front end hears of one processed name, on the calling thread.
struct BatchTile {
    std::size_t Index = 0;  // position in the run's list
    std::string Name;       // the listed name
    TileOutcome Outcome = TileOutcome::SkippedExisting;
    int32_t Trees = 0;
    std::string AgnPath;
    // The tile's state after planting (texture, trees), for a preview; valid during the
    // call only (a front end that shows it later copies what it needs); null when the
    // texture was not read.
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
    PlantingOptions Planting;
    HeaderOptions Header;
    unsigned Jobs = 1;  // worker threads; 0 means one per core
};

struct BatchResult {
    BatchCounts Counts;
    bool Aborted = false;
    uint64_t ElapsedMs = 0;
    std::string Summary;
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

// The area between two corners.
struct TbatchArea {
    double North = 0, South = 0, East = 0, West = 0;
    std::vector<std::string> Names;
    bool Corner1Set = false;
};

inline constexpr double kAreaStep = 0.0005;
inline constexpr std::size_t kAreaNameLimit = 1000;
inline constexpr std::string_view kProcessingFilesFormat = "Processing %d files";
std::string ProcessingFilesText(int count);

// Normalises the corners, then samples the area from north to south and west to east
// in steps of 0.0005 degrees (the southern and eastern edges not sampled), appending
// every texture name not yet listed; a new row starts only while fewer than 1000 names
// are listed. Returns how many names it appended.
int BuildAreaList(TbatchArea& area);

}  // namespace sylvora
