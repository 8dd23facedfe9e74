#include "core/engine.h"

#include <utility>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace {

// Counts the names a run has gone through for BatchProgress, and passes everything on.
class CountingObserver final : public BatchObserver {
  public:
    CountingObserver(BatchObserver& next, std::atomic<std::size_t>& done,
                     std::atomic<std::size_t>& total)
        : next_(next), done_(done), total_(total) {}

    void OnStart(std::size_t progressMax, std::size_t names) override {
        total_.store(names);
        next_.OnStart(progressMax, names);
    }
    void OnTile(const BatchTile& tile, const BatchCounts& counts) override {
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
    explicit AtomicRunningScope(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~AtomicRunningScope() { flag_.store(false); }
    AtomicRunningScope(const AtomicRunningScope&) = delete;
    AtomicRunningScope& operator=(const AtomicRunningScope&) = delete;

  private:
    std::atomic<bool>& flag_;
};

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

void Engine::SetWaterBoundaries(bool ignore, bool wide) {
    planting_.IgnoreWaterBoundaries = ignore;
    planting_.WideWaterBoundaries = wide;
    ResetWaterBand(tile_);
}

OpenedTexture Engine::Open(const std::string& path, MessageSink& messages, ProgressSink& progress) {
    OpenedTexture opened = OpenTexture(tile_, register_, path, header_, messages, progress);
    if (!opened.Read) {
        return opened;
    }
    texturePath_ = path;
    deleteCurrentAllowed_ = true;
    unreadableAgn_.reset();
    if (opened.AgnError) {
        unreadableAgn_ = UnreadableAgn{opened.AgnPath, *opened.AgnError};
    }
    built_ = false;
    touchUps_.Clear();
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
    // The window's build runs on bit planes; it gives what PlantTile gives.
    BuildResult result = planter_.BuildOnPlanes(tile_, planting_, progress, messages, preview);
    if (result.Status != BuildStatus::Busy) {
        saveAllowed_ = tile_.TreeCount() > 0;
        built_ = result.Status == BuildStatus::Built;
        touchUps_.Clear();
    }
    return result;
}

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

bool Engine::TouchUpAllowed() const {
    return tile_.AutoTex.Loaded && (built_ || !tile_.AutoTex.OldTrees.empty()) &&
           !planter_.Running() && !batchRunning_.load();
}

PlantRefusal Engine::PlantAt(int x, int y) {
    if (!TouchUpAllowed()) {
        return PlantRefusal::NoTile;
    }
    const PlantRefusal refusal = touchUps_.PlantAt(tile_, planting_, x, y);
    if (refusal == PlantRefusal::None) {
        saveAllowed_ = ShownTrees() > 0;
    }
    return refusal;
}

std::string Engine::PlantRefusalMessage(PlantRefusal refusal, int x, int y) const {
    if (refusal == PlantRefusal::Vector) {
        return VectorRefusalText(tile_, planting_, x, y);
    }
    return std::string(PlantRefusalText(refusal));
}

bool Engine::CutAt(int x, int y) {
    if (!TouchUpAllowed() || !touchUps_.CutAt(tile_, planting_.PreserveOldTrees, x, y)) {
        return false;
    }
    saveAllowed_ = ShownTrees() > 0;
    return true;
}

std::size_t Engine::CutIn(int x1, int y1, int x2, int y2) {
    if (!TouchUpAllowed()) {
        return 0;
    }
    const std::size_t cut = touchUps_.CutIn(tile_, planting_.PreserveOldTrees, x1, y1, x2, y2);
    if (cut > 0) {
        saveAllowed_ = ShownTrees() > 0;
    }
    return cut;
}

bool Engine::Undo() {
    if (!TouchUpAllowed() || !touchUps_.Undo(tile_)) {
        return false;
    }
    saveAllowed_ = ShownTrees() > 0;
    return true;
}

bool Engine::Redo() {
    if (!TouchUpAllowed() || !touchUps_.Redo(tile_)) {
        return false;
    }
    saveAllowed_ = ShownTrees() > 0;
    return true;
}

bool Engine::Save(MessageSink& messages, bool replaceUnreadable) {
    if (tile_.AutoTex.Loaded && !IsTileName(texturePath_)) {
        messages.ShowMessage(NotTileNameText(texturePath_));
        return false;
    }
    if (unreadableAgn_ && !replaceUnreadable) {
        messages.ShowMessage(UnreadableAgnRefusal());
        return false;
    }
    const bool saved =
        SaveAgn(tile_, header_, planting_.PreserveOldTrees, stamps_, register_, messages);
    if (saved) {
        unreadableAgn_.reset();  // the file is this tile's own now
    }
    return saved;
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

DeleteSummary Engine::DeleteAll(const std::string& chosenPath, MessageSink& messages) {
    return register_.DeleteAllGenerated(chosenPath, messages);
}

DeleteAllPlan Engine::PlanDeleteAll(const std::string& folder) const {
    DeleteAllPlan plan;
    plan.Folder = folder;
    const std::string file = FindRegisterFile(folder);
    if (!PathExists(file)) {
        return plan;
    }
    plan.RegisterFile = file;
    // A register of its own, so that the engine's stays as it is.
    TileRegister listed;
    NullMessages quiet;
    plan.RegisterRead = listed.ReadRegister(folder, quiet);
    if (!plan.RegisterRead) {
        return plan;
    }
    for (const int64_t tile : listed.Record().Tiles) {
        std::string agn = JoinPath(folder, PadTileNumber(tile) + std::string(kAgnSuffix));
        (PathExists(agn) ? plan.Present : plan.Missing).push_back(std::move(agn));
    }
    return plan;
}

std::string DeleteAllConfirmation(const DeleteAllPlan& plan) {
    // The warning without its last line, the facts, then the question.
    std::string_view warning = kConfirmDeleteAll;
    warning = warning.substr(0, warning.rfind('\r') + 1);
    const std::size_t listed = plan.Present.size() + plan.Missing.size();
    std::string text(warning);
    text += "Folder: " + plan.Folder + "\r";
    text +=
        std::to_string(listed) + " annotation files listed in " + std::string(kRegisterFileName);
    if (!plan.Missing.empty()) {
        text += " (" + std::to_string(plan.Missing.size()) + " of them gone already)";
    }
    text += ", and " + std::string(kRegisterFileName) + " itself\r\r";
    text += kConfirmContinue;
    return text;
}

BatchResult Engine::RunFolderBatch(const std::string& folder, const BatchRunOptions& options,
                                   const std::atomic<bool>& abort, MessageSink& messages,
                                   ProgressSink& progress, BatchObserver& observer) {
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
    request.Planting = planting_;
    request.Header = header_;
    const AtomicRunningScope running(batchRunning_);
    batchDone_.store(0);
    batchTotal_.store(0);
    CountingObserver counting(observer, batchDone_, batchTotal_);
    BatchContext context{tile_, register_, stamps_, abort, messages, progress, counting};
    built_ = false;
    touchUps_.Clear();
    BatchResult result = RunBatch(request, context);
    if (!result.LastTexture.empty()) {
        texturePath_ = result.LastTexture;
    }
    deleteCurrentAllowed_ = true;
    // The open tile is the last one the run read: a run skips a tile whose annotation
    // file cannot be read, and so must a later save of it.
    unreadableAgn_.reset();
    if (tile_.AutoTex.Loaded) {
        const std::string agn = CurrentAgnFile();
        try {
            ReadAgn(agn);
        } catch (const SylvoraError& error) {
            unreadableAgn_ = UnreadableAgn{agn, error.what()};
        }
    }
    return result;
}

void Engine::Close() {
    if (register_.Record().Changed) {
        register_.SaveRegister();
    }
}

}  // namespace sylvora
