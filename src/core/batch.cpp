/*
 * Runs a batch that turns the textures of a folder, or of a given list, into annotation files.
 * RunBatch lists the names, and a Pipeline of worker threads reads and plants them ahead of time,
 * each into its own Slot, with nothing shared. The calling thread takes the results back in name
 * order and commits them: it rechecks for an existing file, rethrows a stored error, forwards the
 * tile's messages, writes the file and counts it, then tells the observer. The register is loaded
 * before the first commit and saved at the end, or before any exception leaves.
 */
#include "core/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/file_io.h"
#include "core/geo.h"
#include "core/names.h"
#include "core/planter.h"
#include "core/preview.h"
#include "core/texture.h"
#include "core/vegetation_mask.h"

namespace sylvora {

namespace fs = std::filesystem;

std::string SkippingText(uint32_t filesSkipped) {
    return "Skipping   " + std::to_string(filesSkipped);
}

std::string ProgressText(uint32_t filesCreated) {
    return "Progress     " + std::to_string(filesCreated);
}

// Whole seconds only, with fields not zero-filled and hours not wrapped: 3,725,400 ms is 3725 s
// and gives "1:2:5".
std::string TimeTakenText(uint64_t elapsedMs) {
    const uint64_t elapsed = elapsedMs / 1000;
    return std::to_string(elapsed / 3600) + ":" + std::to_string((elapsed / 60) % 60) + ":" +
           std::to_string(elapsed % 60);
}

// Lines are ended by "\r"; an aborted run puts its heading and an empty line first.
std::string BatchSummaryText(const BatchCounts& counts, bool aborted, uint64_t elapsedMs) {
    std::string text;
    if (aborted) {
        text.append(kSummaryAborted).append("\r\r");
    }
    text.append(kSummaryCreated).append(std::to_string(counts.FilesCreated)).append("\r");
    text.append(kSummarySkipped).append(std::to_string(counts.FilesSkipped)).append("\r");
    text.append(kSummaryTime).append(TimeTakenText(elapsedMs)).append("\r");
    text.append(kSummaryTrees).append(std::to_string(counts.TreesPlanted));
    return text;
}

// A folder that cannot be opened gives an empty list, and an entry whose type cannot be read is
// left out. Sorting makes the order independent of the directory, which matters because FileLimit
// stops after the first files created.
std::vector<std::string> ListTextures(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return names;
    }
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) {
            continue;
        }
        std::string name = entry.path().filename().string();
        if (EndsWithIgnoringCase(name, ".bmp")) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ProcessingFilesText(int count) {
    char text[64];
    std::snprintf(text, sizeof text, kProcessingFilesFormat.data(), count);
    return text;
}

// Both corners are put in order first. Samples go south from North and east from West in steps of
// kAreaStep, with North and West included and South and East excluded. Each name not yet in Names
// is appended, and the count of new names is returned. kAreaNameLimit is checked only before each
// row, so the last row is always finished. A position beyond kMaxPositionMagnitude throws from
// TileNameFromPosition.
int BuildAreaList(TbatchArea& area) {
    if (area.West > area.East) {
        std::swap(area.West, area.East);
    }
    if (area.South > area.North) {
        std::swap(area.South, area.North);
    }
    // A hash set answers "already listed" without searching the list for every sample.
    std::unordered_set<std::string> listed(area.Names.begin(), area.Names.end());
    int count = 0;
    for (double lat = area.North; lat > area.South && area.Names.size() < kAreaNameLimit;
         lat -= kAreaStep) {
        for (double lon = area.West; lon < area.East; lon += kAreaStep) {
            std::string name = TileNameFromPosition(lat, lon);
            if (listed.insert(name).second) {
                area.Names.push_back(std::move(name));
                ++count;
            }
        }
    }
    return count;
}

namespace {

// What a worker made of one name.
struct TileWork {
    bool AgnExisted = false;  // seen by the worker: nothing was read
    TileOutcome Outcome = TileOutcome::NoTrees;
    std::string TexturePath;
    // Built by the worker and written only when the tile is committed.
    std::vector<uint8_t> AgnBytes;  // the whole file, stamp still 0
    CollectMessages Messages;       // kept until the tile is committed
    // Any exception from producing the tile. It is rethrown only when the tile is committed, so
    // failures surface in name order.
    std::exception_ptr Error;
};

// One worker's whole state for one name. The workspace and planter are reused from name to name;
// only Work is reset.
struct Slot {
    Workspace Ws;
    TreePlanter Planter;
    TileWork Work;
};

std::string AgnPathOf(const std::string& folder, const std::string& name) {
    // Uses the first 15 digits of the name: "021013210321021Su.bmp" gives
    // folder/021013210321021an.agn.
    return JoinPath(folder, TileDigitsOf(name) + std::string(kAgnSuffix));
}

// Read, decode and plant one name in the slot's own workspace. Touches nothing shared.
void ProduceTile(const BatchRequest& request, const std::string& name, Slot& slot) {
    TileWork& work = slot.Work;
    // Clears the last name's outcome, bytes, messages and error, which the committing thread would
    // otherwise see.
    work = TileWork{};
    try {
        if (FileExists(AgnPathOf(request.Folder, name))) {
            // Files are only ever added during a run, so it will still be there at commit.
            work.AgnExisted = true;
            return;
        }
        Workspace& ws = slot.Ws;
        // The file read is always the digits plus kBmpSuffix, whatever suffix the listed name has.
        work.TexturePath = JoinPath(request.Folder, TileDigitsOf(name) + std::string(kBmpSuffix));
        NullProgress progress;
        if (!ReadTexture(ws, work.TexturePath, work.Messages, progress, nullptr, RunMode::Batch)) {
            work.Outcome = TileOutcome::Unreadable;
            return;
        }
        ResetAgn(ws, request.Header);
        // ResetAgn runs first, so even a water tile's workspace holds a fresh header. Tiles with
        // more transparent texels than kWaterOnlyTexels are not planted.
        if (ws.TransparentCount > kWaterOnlyTexels) {
            work.Outcome = TileOutcome::SkippedWater;
            return;
        }
        PreviewSink noPreview;  // the front end previews committed tiles itself
        slot.Planter.Build(ws, request.Planting, progress, work.Messages, noPreview,
                           RunMode::Batch);
        if (ws.TreeCount() >= 1) {
            work.Outcome = TileOutcome::Written;
            work.AgnBytes = BuildAgnFile(ws, request.Header, /*preserveOldTrees=*/false);
        } else {
            work.Outcome = TileOutcome::NoTrees;
        }
    } catch (...) {
        work.Error = std::current_exception();
    }
}

// Hands names to workers in order and gives their results back in the same order.
// Slot i % slots.size() belongs to name i; name i + slots.size() is handed out only
// after name i has been committed, which bounds both memory and work ahead.
class Pipeline {
  public:
    Pipeline(const BatchRequest& request, const std::vector<std::string>& names, unsigned jobs)
        : request_(request), names_(names), jobs_(jobs) {
        // One job makes one slot and no threads, and Wait then produces inline. With more, workers
        // may run up to the slot count ahead: 4 jobs give 10 slots.
        const std::size_t slotCount = jobs_ <= 1 ? 1 : 2 * static_cast<std::size_t>(jobs_) + 2;
        for (std::size_t i = 0; i < slotCount; ++i) {
            slots_.push_back(std::make_unique<Slot>());
        }
        if (jobs_ > 1) {
            for (unsigned t = 0; t < jobs_; ++t) {
                workers_.emplace_back([this] { WorkerLoop(); });
            }
        }
    }

    ~Pipeline() {
        {
            // stopping_ is set under the lock so no worker between its check and its wait can miss
            // the notify. Workers inside ProduceTile finish that name first.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& t : workers_) {
            t.join();
        }
    }

    // Waits for name i (which must be the next uncommitted one) and returns its slot.
    Slot& Wait(std::size_t i) {
        // Name i's slot; names must be waited for and released in order, or a slot would be shared
        // by two names.
        Slot& slot = *slots_[i % slots_.size()];
        if (workers_.empty()) {
            ProduceTile(request_, names_[i], slot);
            return slot;
        }
        std::unique_lock lock(mutex_);
        resultReady_.wait(lock, [&] { return produced_.count(i) > 0; });
        // Erased so the set holds only names not yet taken.
        produced_.erase(i);
        return slot;
    }

    // Name i is committed: its slot may take the next name.
    void Release(std::size_t i) {
        if (workers_.empty()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Lets names up to i + slot count start. It must be called only when the caller is
            // done with slot i, including the swap, because the next name overwrites it.
            committed_ = i + 1;
        }
        workAvailable_.notify_all();
    }

  private:
    void WorkerLoop() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [&] {
                    // Name next_ uses slot next_ % size, last used by name next_ - size, which
                    // this test proves committed. With 10 slots and committed_ 3, names up to 12
                    // may start; name 12 takes slot 2 from name 2.
                    return stopping_ ||
                           (next_ < names_.size() && next_ < committed_ + slots_.size());
                });
                // Names still unstarted are abandoned on stop.
                if (stopping_) {
                    return;
                }
                i = next_++;
            }
            // Runs outside the lock, since the slot is this worker's alone until committed.
            ProduceTile(request_, names_[i], *slots_[i % slots_.size()]);
            {
                std::lock_guard lock(mutex_);
                produced_.insert(i);
            }
            resultReady_.notify_all();
        }
    }

    const BatchRequest& request_;
    const std::vector<std::string>& names_;
    unsigned jobs_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable resultReady_;
    std::size_t next_ = 0;
    std::size_t committed_ = 0;
    std::unordered_set<std::size_t> produced_;
    bool stopping_ = false;
};

unsigned EffectiveJobs(unsigned jobs) {
    if (jobs == 0) {
        // hardware_concurrency may report 0, hence the floor of 1; every count is capped at 64.
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return std::min(jobs, 64u);
}

}  // namespace

BatchResult RunBatch(const BatchRequest& request, BatchContext& context) {
    // Checked before anything is read or changed.
    if (request.LimitIndex < 0 || request.LimitIndex >= kBatchLimitCount) {
        throw SylvoraError("Unknown file limit choice " + std::to_string(request.LimitIndex));
    }
    const BatchLimit& limit = kBatchLimits[request.LimitIndex];
    const auto start = std::chrono::steady_clock::now();
    BatchResult result;
    Workspace& current = context.Current;
    current.AutoTex.TreeRects.clear();
    // The last texture read, kept for the caller: a read tile's workspace is swapped in
    // here before its slot takes another name, so nothing is produced twice.
    auto lastRead = std::make_unique<Workspace>();
    bool anyRead = false;

    // Loaded before any commit, which adds to it.
    context.Register.LoadRegister(request.Folder, current.AutoTex.Folder, context.Messages);

    const std::vector<std::string> names =
        request.FromList ? request.List : ListTextures(request.Folder);
    // A folder scan's bar is capped by ProgressCap; a list runs to its full size.
    const std::size_t progressMax =
        request.FromList ? names.size() : std::min<std::size_t>(names.size(), limit.ProgressCap);
    context.Observer.OnStart(progressMax, names.size());

    try {
        Pipeline pipeline(request, names, EffectiveJobs(request.Jobs));
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Checked before each wait; results produced ahead are dropped when the pipeline is
            // destroyed.
            if (context.AbortRequested.load()) {
                break;
            }
            // FileLimit holds only for folder scans, never for lists.
            if (!request.FromList && result.Counts.FilesCreated >= limit.FileLimit) {
                break;
            }
            Slot& slot = pipeline.Wait(i);
            TileWork& work = slot.Work;
            BatchTile tile;
            tile.Index = i;
            tile.Name = names[i];
            tile.AgnPath = AgnPathOf(request.Folder, names[i]);
            if (!work.AgnExisted && FileExists(tile.AgnPath)) {
                // Written earlier in this run (another season file of the same tile).
                work.AgnExisted = true;
            }
            if (work.AgnExisted) {
                ++result.Counts.FilesSkipped;
                tile.Outcome = TileOutcome::SkippedExisting;
            } else {
                // Rethrown only for a tile not already skipped. Leaving the loop destroys the
                // pipeline, joining the workers, and the catch below saves the register.
                if (work.Error) {
                    std::rethrow_exception(work.Error);
                }
                for (const std::string& text : work.Messages.texts) {
                    context.Messages.ShowMessage(text);
                }
                tile.Outcome = work.Outcome;
                if (work.Outcome == TileOutcome::Unreadable) {
                    // An unreadable tile is neither created nor skipped in the counts, and
                    // tile.Tile stays null.
                    context.Messages.ShowMessage(work.TexturePath + std::string(kMsgDoesntExist));
                } else {
                    // Points into the slot, valid only during OnTile, before the swap and Release
                    // below.
                    tile.Tile = &slot.Ws;
                    tile.Trees = slot.Ws.TreeCount();
                    if (work.Outcome == TileOutcome::SkippedWater) {
                        ++result.Counts.FilesSkipped;
                    } else if (work.Outcome == TileOutcome::Written) {
                        ++result.Counts.FilesCreated;
                        result.Counts.TreesPlanted += slot.Ws.TreeCount();
                        CommitAgnFile(tile.AgnPath, work.AgnBytes, context.Stamps, context.Register,
                                      current.AutoTex.Folder, context.Messages);
                    }
                }
            }
            context.Observer.OnTile(tile, result.Counts);
            if (tile.Tile != nullptr) {
                // The slot takes the previous last workspace; its contents do not matter, since
                // the next ReadTexture fills it again.
                std::swap(slot.Ws, *lastRead);
                anyRead = true;
            }
            pipeline.Release(i);
            // Lists let events through after each tile, folder scans only once after the loop.
            if (request.FromList) {
                context.Progress.ProcessEvents();
            }
        }
        if (!request.FromList) {
            context.Progress.ProcessEvents();
        }
        // Without any tile read, current keeps what it held before the run.
        if (anyRead) {
            // The window shows the last texture read.
            std::swap(current, *lastRead);
        }
    } catch (...) {
        // Whatever ends the run, the files written so far stay listed.
        context.Register.SaveRegister();
        throw;
    }
    context.Register.SaveRegister();

    result.ElapsedMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
    // Read again after the loop, so an abort asked for after the last tile still marks the result.
    result.Aborted = context.AbortRequested.load();
    result.Summary = BatchSummaryText(result.Counts, result.Aborted, result.ElapsedMs);
    return result;
}

}  // namespace sylvora
