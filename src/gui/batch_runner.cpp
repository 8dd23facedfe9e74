#include "gui/batch_runner.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/engine.h"
#include "core/tile/planter.h"
#include "gui/window_sinks.h"

namespace sylvora {

// The sinks and the observer the engine calls on the run's thread: all they do is hand
// over to the runner, which posts to the window.
class BatchRunner::RunSinks final : public MessageSink, public ProgressSink, public BatchObserver {
  public:
    explicit RunSinks(BatchRunner& runner) : runner_(runner) {}

    void ShowMessage(std::string_view text) override {
        QString copy = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        runner_.Post([&runner = runner_, copy] { emit runner.MessageArrived(copy); });
    }

    // The window's own thread is free all along: nothing to let through here.
    void ProcessEvents() override {}

    void OnStart(std::size_t progressMax, std::size_t /*names*/) override {
        const auto max = static_cast<qulonglong>(progressMax);
        runner_.Post([&runner = runner_, max] { emit runner.Started(max); });
    }

    void OnTile(const BatchTile& tile, const BatchCounts& counts) override {
        BatchReport report;
        report.Index = tile.Index;
        report.Outcome = tile.Outcome;
        report.Counts = counts;
        // The texture is shown when its planting began, its trees and houses when some
        // were planted; the workspace is valid only now, so the picture is made here.
        const bool planted =
            tile.Outcome == TileOutcome::Written || tile.Outcome == TileOutcome::NoTrees;
        if (tile.Tile == nullptr || !planted || !runner_.preview_.load()) {
            runner_.ReportProgress(report);
            return;
        }
        PreviewPicture& picture = runner_.picture_;
        picture.PaintTexture(*tile.Tile);
        if (tile.Trees > 0) {
            picture.DrawTrees(*tile.Tile, /*preserveOldTrees=*/false);
            picture.DrawHouses(*tile.Tile);
            report.TreesCaption = QString::fromStdString(picture.Caption());
        }
        report.Frame = ToQImage(picture.Image());
        runner_.ReportFrame(std::move(report), tile.Trees > 0);
    }

  private:
    BatchRunner& runner_;
};

BatchRunner::BatchRunner(Engine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

BatchRunner::~BatchRunner() {
    Stop();
}

void BatchRunner::Start(BatchJob job) {
    if (running_) {
        return;
    }
    abort_.store(false);
    stopping_.store(false);
    dropReports_ = false;
    {
        const std::lock_guard lock(mutex_);
        latest_ = BatchReport{};
        progressPosted_ = false;
        frameWaiting_ = false;
    }
    running_ = true;
    thread_ = std::thread([this, job = std::move(job)] { Run(job); });
}

void BatchRunner::RequestAbort() {
    abort_.store(true);
    {
        // Under the lock, so that a wait about to begin sees the flag.
        const std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
}

void BatchRunner::Stop() {
    stopping_.store(true);
    RequestAbort();
    if (thread_.joinable()) {
        thread_.join();
    }
    dropReports_ = true;
    running_ = false;
}

void BatchRunner::Run(const BatchJob& job) {
    RunSinks sinks(*this);
    BatchRunOptions options;
    options.Limit = job.Limit;
    options.Jobs = 0;  // every core, as the command line by default
    // The textures that could not be used come back in the result and are shown in one
    // box at the end, not one box each.
    options.TileMessages = false;
    options.Pictures = true;  // the preview shows each tile's texture
    BatchResult result;
    QString error;
    try {
        result =
            job.FromList
                ? engine_.RunListBatch(job.Folder, job.Names, options, abort_, sinks, sinks, sinks)
                : engine_.RunFolderBatch(job.Folder, options, abort_, sinks, sinks, sinks);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    Post([this, result = std::move(result), error] {
        thread_.join();  // it has nothing left to do but end
        running_ = false;
        emit Finished(result, error);
    });
}

void BatchRunner::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (!dropReports_) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void BatchRunner::ReportProgress(const BatchReport& report) {
    {
        const std::lock_guard lock(mutex_);
        latest_ = report;
        if (progressPosted_) {
            return;  // the report waiting in the queue will carry these counts
        }
        progressPosted_ = true;
    }
    Post([this] {
        BatchReport latest;
        {
            const std::lock_guard lock(mutex_);
            latest = latest_;
            progressPosted_ = false;
        }
        emit Progressed(latest);
    });
}

void BatchRunner::ReportFrame(BatchReport report, bool paused) {
    {
        const std::lock_guard lock(mutex_);
        latest_ = report;
        latest_.Frame = QImage();
        frameWaiting_ = true;
    }
    Post([this, report = std::move(report)] {
        emit Progressed(report);
        FrameTaken();
    });
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !frameWaiting_ || abort_.load() || stopping_.load(); });
    }
    if (paused && pause_.load()) {
        WaitForAbort(kBatchPauseMs);
    }
}

void BatchRunner::FrameTaken() {
    {
        const std::lock_guard lock(mutex_);
        frameWaiting_ = false;
    }
    wake_.notify_all();
}

bool BatchRunner::WaitForAbort(int64_t ms) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return abort_.load() || stopping_.load(); });
}

}  // namespace sylvora
