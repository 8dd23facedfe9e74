#include "core/runs/batch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/runs/group_writer.h"
#include "core/runs/tile_producer.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"

namespace sylvora {

namespace fs = std::filesystem;

FileLimit FileLimit::Choice(int index) {
    if (index < 0 || index >= kBatchLimitCount) {
        throw SylvoraError("Unknown file limit choice " + std::to_string(index));
    }
    const BatchLimit& row = kBatchLimits[index];
    return {row.FileLimit, row.ProgressCap};
}

FileLimit FileLimit::AtMost(uint64_t files) {
    if (files == 0) {
        throw SylvoraError("A file limit must allow at least one file");
    }
    return {files, files};
}

std::string_view UnusableReasonText(UnusableReason reason) {
    switch (reason) {
        case UnusableReason::None:
            return "usable";
        case UnusableReason::NotTileName:
            return "not a tile name";
        case UnusableReason::Missing:
            return "missing";
        case UnusableReason::NotBmp:
            return "not a BMP file";
        case UnusableReason::NotDxt1:
            return "not DXT1";
        case UnusableReason::TooShort:
            return "too short";
        case UnusableReason::ReadError:
            return "read error";
    }
    return "unknown";
}

std::string UnusableText(const BatchProblem& problem) {
    switch (problem.Reason) {
        case UnusableReason::Missing:
            return problem.TexturePath + std::string(kMsgDoesntExist);
        case UnusableReason::NotTileName:
            return NotTileNameText(problem.TexturePath);
        case UnusableReason::TooShort:
        case UnusableReason::ReadError:
            // The reader's and the system's texts name the file already.
            if (!problem.Detail.empty()) {
                return problem.Detail;
            }
            break;
        default:
            break;
    }
    std::string text = problem.TexturePath + ": " + std::string(UnusableReasonText(problem.Reason));
    if (!problem.Detail.empty()) {
        text += " (" + problem.Detail + ")";
    }
    return text;
}

std::string DamagedAgnSkippedText(std::string_view detail) {
    return "Skipped, the annotation file is of no use: " + std::string(detail);
}

std::string SkippingText(uint32_t filesSkipped) {
    return "Skipping   " + std::to_string(filesSkipped);
}

std::string ProgressText(uint32_t filesCreated) {
    return "Progress     " + std::to_string(filesCreated);
}

std::string TimeTakenText(uint64_t elapsedMs) {
    const uint64_t elapsed = elapsedMs / 1000;
    return std::to_string(elapsed / 3600) + ":" + std::to_string((elapsed / 60) % 60) + ":" +
           std::to_string(elapsed % 60);
}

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

namespace {

// Temporary files of a killed run are at least this much older than the next run; a
// writer at work keeps one for a moment only.
constexpr auto kStaleTemporaryAge = std::chrono::seconds(30);

// The work images of the run's last tile, as reading it and building it in a batch
// makes them. Nothing happens when it cannot be read again (it was removed meanwhile):
// false.
bool ReadLastTile(const BatchRequest& request, const std::string& texturePath, Workspace& current) {
    auto tile = std::make_unique<Workspace>();
    NullMessages quiet;
    NullProgress progress;
    try {
        if (!ReadTexture(*tile, texturePath, quiet, progress, nullptr, RunMode::Batch)) {
            return false;
        }
    } catch (const SylvoraError&) {
        return false;
    }
    ResetAgn(*tile, request.Header);
    if (tile->TransparentCount <= kWaterOnlyTexels) {
        TreePlanter planter;
        PreviewSink noPreview;
        planter.Build(*tile, request.Planting, progress, quiet, noPreview, RunMode::Batch);
    }
    std::swap(current, *tile);
    return true;
}

// One run, step by step: Start (the register, the listing), then for each name in order
// Produce (the pipeline's workers) and Commit (count it, report it, hand a written tile
// to the group writer), then Finish (the last groups, the last tile's work images, the
// register and the folder flushed) and Report. Everything whose order matters is done
// here, on the run's thread, in listing order.
class BatchRun {
  public:
    BatchRun(const BatchRequest& request, BatchContext& context)
        : request_(request),
          context_(context),
          limit_(request.Limit ? *request.Limit : FileLimit::Choice(request.LimitIndex)),
          start_(std::chrono::steady_clock::now()) {}

    BatchResult Run() {
        Start();
        GroupWriter writer(request_.Folder, context_.Register, context_.Stamps,
                           EffectiveJobs(request_.Jobs) > 1);
        writer_ = &writer;
        try {
            ProduceAndCommit();
            writer.Finish();
            CountNamesTaken();
            FinishTiles();
        } catch (...) {
            // Whatever ends the run, the files of tiles gone through so far are written,
            // listed and flushed; the first failure is the one reported.
            writer.FinishAfterFailure();
            pipeline_.reset();
            try {
                SaveAndFlush();
            } catch (const SylvoraError&) {
            }
            throw;
        }
        SaveAndFlush();
        return Report();
    }

  private:
    // The register of the folder, stale temporary files of a killed run, and the names.
    void Start() {
        context_.Current.AutoTex.TreeRects.clear();
        context_.Register.LoadRegister(request_.Folder, context_.Current.AutoTex.Folder,
                                       context_.Messages);
        RemoveStaleTemporaryFiles(request_.Folder,
                                  fs::file_time_type::clock::now() - kStaleTemporaryAge,
                                  IsGeneratedFileName);
        listed_ = ListTextureNames(request_.Folder);
        textures_.emplace(listed_);
        if (request_.FromList) {
            fromList_.Reserve(request_.List.size(), 0);
            for (const std::string& name : request_.List) {
                fromList_.Add(name);
            }
        }
        const NameList& names = Names();
        result_.Names = names.size();
        const std::size_t progressMax =
            request_.FromList
                ? names.size()
                : static_cast<std::size_t>(std::min<uint64_t>(names.size(), limit_.ProgressCap));
        context_.Observer.OnStart(progressMax, names.size());
    }

    const NameList& Names() const { return request_.FromList ? fromList_ : listed_; }

    void ProduceAndCommit() {
        const NameList& names = Names();
        pipeline_.emplace(request_, *textures_, names, EffectiveJobs(request_.Jobs));
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (context_.AbortRequested.load() || FileLimitReached()) {
                break;
            }
            Commit(i, pipeline_->Wait(i));
            gone_ = i + 1;
            pipeline_->Release(i);
            writer_->HandOnWhenFull();
            CountNamesTaken();
            if (request_.FromList) {
                context_.Progress.ProcessEvents();
            }
        }
    }

    // A folder run stops once it has written its files (a name taken meanwhile may give
    // one back, so the groups are settled first).
    bool FileLimitReached() {
        if (request_.FromList || result_.Counts.FilesCreated < limit_.Files) {
            return false;
        }
        writer_->Finish();
        CountNamesTaken();
        result_.LimitReached = result_.Counts.FilesCreated >= limit_.Files;
        return result_.LimitReached;
    }

    // Counts and reports name i, whose slot its worker has filled.
    void Commit(std::size_t i, Slot& slot) {
        TileWork& work = slot.Work;
        BatchTile tile;
        tile.Index = i;
        tile.Name = std::string(Names()[i]);
        tile.AgnPath = AgnPathOf(request_.Folder, tile.Name);
        NullMessages quiet;
        const bool tileName = work.Reason != UnusableReason::NotTileName;
        const int64_t tileNumber = tileName ? TileNumberOf(FileNamePart(tile.AgnPath), quiet) : 0;
        if (tileName && !work.AgnExisted && WrittenAlready(tileNumber)) {
            // Written earlier in this run (another season file of the same tile).
            work.AgnExisted = true;
        }
        BatchProblem problem;
        problem.Index = i;
        problem.Name = tile.Name;
        if (work.AgnExisted) {
            CommitExisting(work, tile, problem);
        } else {
            if (work.Error) {
                std::rethrow_exception(work.Error);
            }
            tile.Outcome = work.Outcome;
            if (work.Outcome == TileOutcome::Unreadable) {
                CommitUnusable(work, tile, problem);
            } else {
                CommitRead(slot, tile, tileNumber, problem);
            }
        }
        if (tile.Outcome != TileOutcome::Written) {
            problem.Outcome = tile.Outcome;
            result_.Problems.push_back(std::move(problem));
        }
        context_.Observer.OnTile(tile, result_.Counts);
        if (tile.Tile != nullptr) {
            lastRead_ = work.TexturePath;
        }
    }

    // Tiles written in this run (another season file of the same tile gets none): in a
    // folder run the names are in byte order, so the names of one tile come together.
    bool WrittenAlready(int64_t tile) const {
        return request_.FromList ? writtenInList_.count(tile) != 0 : lastWritten_ == tile;
    }

    void CommitExisting(const TileWork& work, BatchTile& tile, BatchProblem& problem) {
        ++result_.Counts.FilesSkipped;
        ++result_.Counts.SkippedExisting;
        tile.Outcome = TileOutcome::SkippedExisting;
        problem.Detail = work.Reason == UnusableReason::None ? work.Detail : "";
        if (!problem.Detail.empty()) {
            // Said whatever the tile messages: the user has a file to look at.
            context_.Messages.ShowMessage(DamagedAgnSkippedText(problem.Detail));
        }
    }

    void CommitUnusable(const TileWork& work, BatchTile& tile, BatchProblem& problem) {
        ++result_.Counts.Unusable;
        tile.Reason = work.Reason;
        problem.Reason = work.Reason;
        problem.TexturePath = work.TexturePath;
        problem.Detail = work.Detail;
        if (request_.TileMessages) {
            context_.Messages.ShowMessage(UnusableText(problem));
        }
    }

    // A texture that was read: water only, no trees, or trees to write.
    void CommitRead(Slot& slot, BatchTile& tile, int64_t tileNumber, BatchProblem& problem) {
        TileWork& work = slot.Work;
        BatchCounts& counts = result_.Counts;
        for (const std::string& text : work.Messages.texts) {
            context_.Messages.ShowMessage(text);
        }
        tile.Tile = &slot.Ws;
        tile.Trees = slot.Ws.TreeCount();
        problem.TexturePath = work.TexturePath;
        if (work.Outcome == TileOutcome::SkippedWater) {
            ++counts.FilesSkipped;
            ++counts.SkippedWater;
        } else if (work.Outcome == TileOutcome::NoTrees) {
            ++counts.NoTrees;
        } else if (work.Outcome == TileOutcome::Written) {
            ++counts.FilesCreated;
            counts.TreesPlanted += tile.Trees;
            PendingTile pending;
            pending.Index = tile.Index;
            pending.Name = tile.Name;
            pending.Tile = tileNumber;
            pending.AgnPath = tile.AgnPath;
            pending.Trees = tile.Trees;
            pending.StampsBefore = context_.Stamps;
            pending.Bytes = std::move(work.AgnBytes);
            StampAgnBytes(pending.Bytes, context_.Stamps.Next());
            writer_->Add(std::move(pending));
            if (request_.FromList) {
                writtenInList_.insert(tileNumber);
            }
            lastWritten_ = tileNumber;
        }
    }

    // A tile committed as written whose name another program took meanwhile is one
    // skipped for its existing file.
    void CountNamesTaken() {
        BatchCounts& counts = result_.Counts;
        for (PendingTile& p : writer_->TakeNamesTaken()) {
            --counts.FilesCreated;
            counts.TreesPlanted -= p.Trees;
            ++counts.FilesSkipped;
            ++counts.SkippedExisting;
            BatchProblem problem;
            problem.Index = p.Index;
            problem.Name = std::move(p.Name);
            problem.Outcome = TileOutcome::SkippedExisting;
            const auto at = std::lower_bound(
                result_.Problems.begin(), result_.Problems.end(), p.Index,
                [](const BatchProblem& q, std::size_t index) { return q.Index < index; });
            result_.Problems.insert(at, std::move(problem));
        }
    }

    // The window shows the last texture read and may go on working on it: it gets the
    // work images too, made once more the window's way.
    void FinishTiles() {
        pipeline_.reset();
        if (!request_.FromList) {
            context_.Progress.ProcessEvents();
        }
        if (!lastRead_.empty() && ReadLastTile(request_, lastRead_, context_.Current)) {
            result_.LastTexture = lastRead_;
        }
    }

    // What the run wrote reaches the disk before the run reports success.
    void SaveAndFlush() {
        context_.Register.SaveRegister();
        if (writer_->WroteAny()) {
            FlushFolder(request_.Folder);
        }
    }

    BatchResult Report() {
        result_.NamesLeft = Names().size() - gone_;
        result_.LimitReached = result_.LimitReached && result_.NamesLeft > 0;
        result_.ElapsedMs =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start_)
                                      .count());
        result_.Aborted = context_.AbortRequested.load();
        result_.Summary = BatchSummaryText(result_.Counts, result_.Aborted, result_.ElapsedMs);
        return std::move(result_);
    }

    const BatchRequest& request_;
    BatchContext& context_;
    const FileLimit limit_;
    const std::chrono::steady_clock::time_point start_;
    BatchResult result_;
    NameList listed_;
    NameList fromList_;
    std::optional<TextureNames> textures_;
    std::optional<Pipeline> pipeline_;
    GroupWriter* writer_ = nullptr;
    std::size_t gone_ = 0;  // names gone through
    std::string lastRead_;  // the texture of the last tile read
    std::unordered_set<int64_t> writtenInList_;
    std::optional<int64_t> lastWritten_;
};

}  // namespace

BatchResult RunBatch(const BatchRequest& request, BatchContext& context) {
    return BatchRun(request, context).Run();
}

}  // namespace sylvora
