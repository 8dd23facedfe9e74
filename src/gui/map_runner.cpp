#include "gui/map_runner.h"

#include <exception>
#include <utility>

namespace sylvora {

// Called on the run's thread: hands the position over to the runner.
class MapRunner::RunProgress final : public ProgressSink {
  public:
    RunProgress(MapRunner& runner, unsigned run) : runner_(runner), run_(run) {}
    void SetProgress(int position) override { runner_.ReportProgress(run_, position); }
    // The window's own thread is free all along: nothing to let through here.
    void ProcessEvents() override {}

  private:
    MapRunner& runner_;
    unsigned run_;
};

MapRunner::MapRunner(QObject* parent) : QObject(parent) {}

MapRunner::~MapRunner() {
    Stop();
}

void MapRunner::Start(std::string folder, FolderMapOptions options) {
    if (running_) {
        return;
    }
    cancel_.store(false);
    progressPosted_.store(false);
    latest_.store(0);
    running_ = true;
    const unsigned run = ++run_;
    thread_ = std::thread(
        [this, folder = std::move(folder), options, run] { Run(folder, options, run); });
}

void MapRunner::Stop() {
    Cancel();
    if (thread_.joinable()) {
        thread_.join();
    }
    ++run_;
    running_ = false;
}

void MapRunner::Run(const std::string& folder, const FolderMapOptions& options, unsigned run) {
    RunProgress progress(*this, run);
    std::shared_ptr<const FolderMap> map;
    QString error;
    try {
        map = std::make_shared<const FolderMap>(MakeFolderMap(folder, options, progress, cancel_));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    Post(run, [this, map = std::move(map), error] {
        thread_.join();  // it has nothing left to do but end
        running_ = false;
        emit Finished(map, error);
    });
}

void MapRunner::Post(unsigned run, std::function<void()> call) {
    QMetaObject::invokeMethod(
        this,
        [this, run, call = std::move(call)] {
            if (run == run_) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void MapRunner::ReportProgress(unsigned run, int position) {
    latest_.store(position);
    if (progressPosted_.exchange(true)) {
        return;  // the report waiting in the queue will carry this position
    }
    Post(run, [this] {
        progressPosted_.store(false);
        emit Progressed(latest_.load());
    });
}

}  // namespace sylvora
