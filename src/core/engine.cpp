/*
 * Keeps one open tile together with its settings, register and stamps, and passes the window's
 * actions to the tile helpers: opening a texture, building, touch-ups, saving, the exclusion file,
 * deleting, and batch runs. Several flags decide what is allowed next: touchable_ gates touch-ups,
 * unreadableAgn_ gates saving, and exclusionProblem_ gates building, saving and batch runs through
 * WorkRefusal. Open and Build each clear the tile's houses' clearances or discard unsaved
 * touch-ups, then restart the touch-up history. A batch run borrows the engine's own tile,
 * register and stamps. While it lasts, batchRunning_ refuses touch-ups, and the batchDone_ and
 * batchTotal_ counters follow its progress.
 */
#include "core/engine.h"

#include <algorithm>
#include <utility>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace {

// Counts the names a run has gone through for BatchProgress, and passes everything on.
class CountingObserver final : public BatchObserver {
  public:
    // Holds references only, so the counters must outlive the observer; in Run they are the
    // engine's own members.
    CountingObserver(BatchObserver& next, std::atomic<std::size_t>& done,
                     std::atomic<std::size_t>& total)
        : next_(next), done_(done), total_(total) {}

    // The total is stored before the call is passed on, so a reader polling the counters sees it
    // before any tile is counted.
    void OnStart(std::size_t progressMax, std::size_t names) override {
        total_.store(names);
        next_.OnStart(progressMax, names);
    }
    void OnTile(const BatchTile& tile, const BatchCounts& counts) override {
        // Index + 1 is the number of names gone through: after the tile at index 0 the count is 1.
        done_.store(tile.Index + 1);
        next_.OnTile(tile, counts);
    }

  private:
    BatchObserver& next_;
    std::atomic<std::size_t>& done_;
    std::atomic<std::size_t>& total_;
};

// Clears a flag however the work ends.
class AtomicRunningScope {
  public:
    // The destructor clears the flag also when an exception leaves the scope, so a run that throws
    // does not leave touch-ups blocked.
    explicit AtomicRunningScope(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~AtomicRunningScope() { flag_.store(false); }
    AtomicRunningScope(const AtomicRunningScope&) = delete;
    AtomicRunningScope& operator=(const AtomicRunningScope&) = delete;

  private:
    std::atomic<bool>& flag_;
};

// Joins the fixed prefix, the file, the fixed middle and the reason in that order.
std::string ExclusionUnreadableText(const std::string& file, const std::string& why) {
    return std::string(kExclusionUnreadablePrefix) + file +
           std::string(kExclusionUnreadableMiddle) + why;
}

}  // namespace

std::string Engine::SetPlanting(int planting) {
    return sylvora::SetPlanting(tile_, planting_, planting);
}

std::string Engine::SetResolution(int resolution) {
    return sylvora::SetResolution(tile_, planting_, resolution);
}

void Engine::SetWideTreeSpacing(bool checked) {
    sylvora::SetWideTreeSpacing(planting_, checked);
}

// The water band is reset after both flags change, so the next build does not use a band made
// under the old flags.
void Engine::SetWaterBoundaries(bool ignore, bool wide) {
    planting_.IgnoreWaterBoundaries = ignore;
    planting_.WideWaterBoundaries = wide;
    ResetWaterBand(tile_);
}

OpenedTexture Engine::Open(const std::string& path, MessageSink& messages, ProgressSink& progress) {
    OpenedTexture opened = OpenTexture(tile_, register_, path, header_, messages, progress);
    // A failed read returns before any engine state changes: the previous tile's path, settings
    // and annotation problem stay.
    if (!opened.Read) {
        return opened;
    }
    texturePath_ = path;
    // The problem of an earlier tile is cleared first and replaced only when this tile's
    // annotation file could not be read.
    unreadableAgn_.reset();
    if (opened.AgnError) {
        unreadableAgn_ = UnreadableAgn{opened.AgnPath, *opened.AgnError};
    }
    // Nothing of the tile before stays: its houses' clearances are made anew by the next
    // build or touch-up.
    tile_.Blocked.Clear();
    // Touch-ups are allowed right after opening only when the tile came with trees of its own.
    touchable_ = !tile_.AutoTex.OldTrees.empty();
    touchUps_.Start(tile_);
    // The file's settings are what the controls show from now on.
    if (opened.Settings) {
        header_ = *opened.Settings;
    }
    if (opened.PreserveOldTrees) {
        planting_.PreserveOldTrees = *opened.PreserveOldTrees;
    }
    return opened;
}

BuildResult Engine::Build(ProgressSink& progress, MessageSink& messages, PreviewSink& preview) {
    // While the planter is running, the tile belongs to it, so nothing here changes.
    if (planter_.Running()) {
        return BuildResult{BuildStatus::Busy, 0, {}};  // it has the tile: nothing changes
    }
    // A retry before building picks up an exclusion file that has become readable since it last
    // failed.
    RetryExclusionFile();
    // The tile as it was opened, built or saved: what was not saved goes.
    touchUps_.Discard(tile_);
    // The window's build runs on bit planes; it gives what PlantTile gives.
    BuildResult result = planter_.BuildOnPlanes(tile_, planting_, progress, messages, preview);
    if (result.Status != BuildStatus::Busy) {
        // Saving is allowed only when the build left at least one tree; touch-ups only after a
        // completed build.
        saveAllowed_ = tile_.TreeCount() > 0;
        touchable_ = result.Status == BuildStatus::Built;
        touchUps_.Start(tile_);
    }
    return result;
}

std::optional<std::string> Engine::SetExclusionFile(const std::string& path) {
    // The path is kept even when the read fails, so later retries read it again.
    exclusionFile_ = path;
    ReadExclusionFileNow();
    return exclusionProblem_;
}

// Unlike SetExclusionFile, a failed read leaves the previous path, areas and problem as they were;
// only a successful read replaces them.
std::optional<std::string> Engine::ChooseExclusionFile(const std::string& path) {
    try {
        planting_.ExcludedAreas = ReadExclusionFile(path);
    } catch (const SylvoraError& error) {
        return ExclusionUnreadableText(path, error.what());
    }
    exclusionFile_ = path;
    exclusionProblem_.reset();
    return std::nullopt;
}

void Engine::ClearExclusionFile() {
    exclusionFile_.clear();
    exclusionProblem_.reset();
    planting_.ExcludedAreas.clear();
}

void Engine::RetryExclusionFile() {
    if (exclusionProblem_) {
        ReadExclusionFileNow();
    }
}

void Engine::ReadExclusionFileNow() {
    try {
        planting_.ExcludedAreas = ReadExclusionFile(exclusionFile_);
        exclusionProblem_.reset();
    } catch (const SylvoraError& error) {
        // On failure the areas are emptied, so no areas from an earlier file stay in force while a
        // problem is recorded.
        planting_.ExcludedAreas.clear();
        exclusionProblem_ = ExclusionUnreadableText(exclusionFile_, error.what());
    }
}

std::optional<std::string> Engine::WorkRefusal() {
    RetryExclusionFile();
    if (!exclusionProblem_) {
        return std::nullopt;
    }
    // The refusal is the problem text, a carriage return, then the fixed refusal line.
    return *exclusionProblem_ + "\r" + std::string(kExclusionRefusal);
}

// Zero when no tile is loaded or its digits give no bounds; otherwise each excluded area that
// touches the tile counts once.
int Engine::AreasTouchingTile() const {
    if (!tile_.AutoTex.Loaded) {
        return 0;
    }
    const std::optional<TileBounds> bounds = TileBoundsOfDigits(tile_.AutoTex.TileDigits);
    if (!bounds) {
        return 0;
    }
    int touching = 0;
    for (const GeoArea& area : planting_.ExcludedAreas) {
        touching += AreaTouchesTile(area, *bounds) ? 1 : 0;
    }
    return touching;
}

bool Engine::AddTrainingPatch(int x1, int y1, int x2, int y2, bool wood) {
    // Without a loaded tile and a full block buffer there is nothing to decode, so the patch is
    // refused.
    if (!tile_.AutoTex.Loaded || tile_.Blocks.size() < kBlockDataSize) {
        return false;
    }
    // The corners may come in any order and lie outside the picture; for example x1 = 10 and x2 =
    // 3 give left 3 and right 10, a width of 8, because both edges are included.
    const auto clamp = [](int v) { return std::clamp(v, 0, Image32::kWidth - 1); };
    const int left = clamp(std::min(x1, x2));
    const int top = clamp(std::min(y1, y2));
    const int right = clamp(std::max(x1, x2));
    const int bottom = clamp(std::max(y1, y2));
    Image32 colours;
    DecodeColours(tile_.Blocks, colours);
    training_.Add({texturePath_, left, top, right - left + 1, bottom - top + 1, wood}, colours);
    return true;
}

void Engine::DrawWoods(std::shared_ptr<const WoodDetector> detector, Image32& picture) const {
    if (!tile_.AutoTex.Loaded || tile_.Blocks.size() < kBlockDataSize) {
        return;
    }
    Image32 colours;
    DecodeColours(tile_.Blocks, colours);
    // The detector goes into a copy of the options, so the engine's own planting options are not
    // changed.
    PlantingOptions opts = planting_;
    opts.Detector = std::move(detector);
    DrawVerdict(tile_.Images.TextureBitmap, colours, GreyLimit(opts), opts.Detector.get(), picture);
}

bool Engine::TouchUpAllowed() const {
    // Touch-ups need all four conditions: a loaded tile, a touchable state, no build running and
    // no batch running.
    return tile_.AutoTex.Loaded && touchable_ && !planter_.Running() && !batchRunning_.load();
}

PlantRefusal Engine::PlantAt(int x, int y) {
    if (!TouchUpAllowed()) {
        return PlantRefusal::NoTile;
    }
    return touchUps_.PlantAt(tile_, planting_, x, y);
}

std::string Engine::PlantRefusalMessage(PlantRefusal refusal, int x, int y) const {
    if (refusal == PlantRefusal::Vector) {
        return VectorRefusalText(tile_, planting_, x, y);
    }
    return std::string(PlantRefusalText(refusal));
}

bool Engine::CutAt(int x, int y) {
    // Short-circuit: the cut is not attempted at all when touch-ups are not allowed.
    return TouchUpAllowed() && touchUps_.CutAt(tile_, planting_.PreserveOldTrees, x, y);
}

std::size_t Engine::CutIn(int x1, int y1, int x2, int y2) {
    if (!TouchUpAllowed()) {
        return 0;
    }
    return touchUps_.CutIn(tile_, planting_.PreserveOldTrees, x1, y1, x2, y2);
}

bool Engine::Undo() {
    return TouchUpAllowed() && touchUps_.Undo(tile_);
}

bool Engine::Redo() {
    return TouchUpAllowed() && touchUps_.Redo(tile_);
}

// The checks run in a fixed order (tile name, exclusion file, consent to replace an unreadable
// file, consent to save without trees); the first that fails shows its message and nothing is
// written.
bool Engine::Save(MessageSink& messages, SaveConsent consent) {
    if (tile_.AutoTex.Loaded && !IsTileName(texturePath_)) {
        messages.ShowMessage(NotTileNameText(texturePath_));
        return false;
    }
    if (const std::optional<std::string> refusal = WorkRefusal()) {
        messages.ShowMessage(*refusal);
        return false;
    }
    if (unreadableAgn_ && !consent.ReplaceUnreadable) {
        messages.ShowMessage(UnreadableAgnRefusal());
        return false;
    }
    if (SaveWritesNoTrees() && !consent.WithoutTrees) {
        messages.ShowMessage(std::string(kUnreadableAgnNotSaved) + CurrentAgnFile() +
                             std::string(kNoTreesNotSaved));
        return false;
    }
    const bool saved =
        SaveAgn(tile_, header_, planting_.PreserveOldTrees, stamps_, register_, messages);
    // Only a successful save clears the unreadable state and marks the touch-up history clean.
    if (saved) {
        unreadableAgn_.reset();  // the file is this tile's own now
        touchUps_.MarkClean(tile_);
    }
    return saved;
}

std::string Engine::NoTreesQuestion() const {
    return std::string(kNoTreesSavePrefix) + CurrentAgnFile() + std::string(kNoTreesSaveWarning) +
           "\r\r" + std::string(kNoTreesSaveQuestion);
}

// An empty view means no tile is loaded; an unreadable file is reported before the question of
// whether a file exists.
std::string_view Engine::AgnFileStatus() const {
    if (!tile_.AutoTex.Loaded) {
        return {};
    }
    if (unreadableAgn_) {
        return kStatusAgnFileUnreadable;
    }
    return DeletableCurrent() ? kStatusAgnFileExists : kStatusNoAgnFile;
}

std::string Engine::ReplaceUnreadableQuestion() const {
    const std::string file = unreadableAgn_ ? unreadableAgn_->File : CurrentAgnFile();
    return std::string(kUnreadableAgnPrefix) + file + std::string(kUnreadableAgnCannotBeKept) +
           "\r\r" + std::string(kUnreadableAgnQuestion);
}

std::string Engine::UnreadableAgnRefusal() const {
    if (!unreadableAgn_) {
        return {};
    }
    return std::string(kUnreadableAgnNotSaved) + unreadableAgn_->Problem + "\r" +
           std::string(kUnreadableAgnPrefix) + unreadableAgn_->File +
           std::string(kUnreadableAgnCannotBeKept);
}

std::optional<std::string> Engine::DeletableCurrent() const {
    return DeletableCurrentAgn(tile_.AutoTex);
}

std::string Engine::DeleteCurrentConfirmation() const {
    return sylvora::DeleteCurrentConfirmation(tile_.AutoTex);
}

bool Engine::DeleteCurrent() {
    return DeleteCurrentAgn(tile_.AutoTex);
}

// The stop flag and the progress sink are passed on as given, null included.
DeleteSummary Engine::DeleteAll(const std::string& chosenPath, MessageSink& messages,
                                const std::atomic<bool>* stop, ProgressSink* progress) {
    return register_.DeleteAllGenerated(chosenPath, messages, stop, progress);
}

DeleteAllPlan Engine::PlanDeleteAll(const std::string& folder) const {
    // A register of its own, so that the engine's stays as it is.
    TileRegister planner;
    return planner.PlanDeleteAll(folder);
}

std::string DeleteAllConfirmation(const DeleteAllPlan& plan) {
    // The warning without its last line, the facts, then the question.
    std::string_view warning = kConfirmDeleteAll;
    // Keeps the warning up to and including its last carriage return: "A\rB" becomes "A\r". With
    // no carriage return, rfind gives npos, npos + 1 wraps to 0, and the warning is dropped
    // entirely.
    warning = warning.substr(0, warning.rfind('\r') + 1);
    // Listed counts both present and missing files; the missing ones are also named separately
    // when there are any.
    const std::size_t listed = plan.PresentCount + plan.MissingCount;
    std::string text(warning);
    text += "Folder: " + plan.Folder + "\r";
    text +=
        std::to_string(listed) + " annotation files listed in " + std::string(kRegisterFileName);
    if (plan.MissingCount > 0) {
        text += " (" + std::to_string(plan.MissingCount) + " of them gone already)";
    }
    text += ", and " + std::string(kRegisterFileName) + " itself\r\r";
    text += kConfirmContinue;
    return text;
}

BatchResult Engine::RunFolderBatch(const std::string& folder, const BatchRunOptions& options,
                                   const std::atomic<bool>& abort, MessageSink& messages,
                                   ProgressSink& progress, BatchObserver& observer) {
    // The planting and header options are left for Run to copy in from the engine.
    BatchRequest request;
    request.Folder = folder;
    request.Limit = options.Limit;
    request.Jobs = options.Jobs;
    request.TileMessages = options.TileMessages;
    request.Pictures = options.Pictures;
    return Run(request, abort, messages, progress, observer);
}

BatchResult Engine::RunListBatch(const std::string& folder, std::vector<std::string> names,
                                 const BatchRunOptions& options, const std::atomic<bool>& abort,
                                 MessageSink& messages, ProgressSink& progress,
                                 BatchObserver& observer) {
    BatchRequest request;
    request.Folder = folder;
    request.FromList = true;
    request.List = std::move(names);
    request.Jobs = options.Jobs;
    request.TileMessages = options.TileMessages;
    request.Pictures = options.Pictures;
    return Run(request, abort, messages, progress, observer);
}

BatchResult Engine::Run(BatchRequest& request, const std::atomic<bool>& abort,
                        MessageSink& messages, ProgressSink& progress, BatchObserver& observer) {
    // The refusal is thrown before any state or counter changes.
    if (const std::optional<std::string> refusal = WorkRefusal()) {
        throw SylvoraError(*refusal);
    }
    request.Planting = planting_;
    request.Header = header_;
    const AtomicRunningScope running(batchRunning_);
    // Both counters start at zero before the run, so a reader never sees the figures of an earlier
    // run.
    batchDone_.store(0);
    batchTotal_.store(0);
    CountingObserver counting(observer, batchDone_, batchTotal_);
    BatchContext context{tile_, register_, stamps_, abort, messages, progress, counting};
    // Nothing in Run sets this back, so touch-ups stay refused after a run until the next Open or
    // Build.
    touchable_ = false;
    // Whatever the run leaves open, also when it ends early, is the tile from now on.
    const auto startAfresh = [this] {
        tile_.Blocked.Clear();
        touchUps_.Start(tile_);
    };
    BatchResult result;
    try {
        result = RunBatch(request, context);
    } catch (...) {
        startAfresh();
        throw;
    }
    startAfresh();
    // An empty last texture leaves the previous path in place.
    if (!result.LastTexture.empty()) {
        texturePath_ = result.LastTexture;
    }
    // The open tile is the last one the run read: a run skips a tile whose annotation
    // file cannot be read, and so must a later save of it.
    unreadableAgn_.reset();
    if (tile_.AutoTex.Loaded) {
        const std::string agn = CurrentAgnFile();
        // The file is read only to learn whether it is readable; a failure is kept as the tile's
        // annotation problem, which makes a later save ask for consent.
        try {
            ReadAgn(agn);
        } catch (const SylvoraError& error) {
            unreadableAgn_ = UnreadableAgn{agn, error.what()};
        }
    }
    return result;
}

void Engine::Close() {
    // The register is written only when its record says it changed.
    if (register_.Record().Changed) {
        register_.SaveRegister();
    }
}

}  // namespace sylvora
