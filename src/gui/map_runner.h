// MapRunner: draws a folder's map on a thread of its own (the engine's drawing then
// spreads the tiles over every core), so that the map window stays free while a large
// folder is drawn, and hands the finished picture to the window's thread.
//
// Threads. Start() is called on the window's thread; the run's thread makes the one
// MakeFolderMap call. Progress is posted to this object (it lives on the window's
// thread) and coalesced: at most one progress report waits in the queue. Cancel() may
// be called any time; the drawing stops between two tiles and Finished still follows,
// with a map marked Cancelled.
//
// Ownership. The runner owns its thread: Stop() (and the destructor) cancel the run,
// wait for its thread and drop whatever it has not delivered yet; no Finished follows,
// not even once a later run has started.
// Finished is the last signal of a run; Running() is true from Start() until then.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/runs/folder_map.h"

namespace sylvora {

class MapRunner : public QObject {
    Q_OBJECT

  public:
    explicit MapRunner(QObject* parent = nullptr);
    ~MapRunner() override;

    MapRunner(const MapRunner&) = delete;
    MapRunner& operator=(const MapRunner&) = delete;

    bool Running() const { return running_; }

    // Draws folder's map. Not while Running().
    void Start(std::string folder, FolderMapOptions options);
    // Asks the run to stop before its next tile.
    void Cancel() { cancel_.store(true); }
    // Cancels, waits for the run's thread and drops its undelivered reports.
    void Stop();

  signals:
    // The position of the drawing, 0..256.
    void Progressed(int position);
    // The run ended: its map (null after an error), or the text of the error.
    void Finished(std::shared_ptr<const sylvora::FolderMap> map, const QString& error);

  private:
    class RunProgress;

    void Run(const std::string& folder, const FolderMapOptions& options, unsigned run);
    // Posts a call to this object's thread; dropped unless run is still the current one.
    void Post(unsigned run, std::function<void()> call);
    void ReportProgress(unsigned run, int position);

    std::thread thread_;
    bool running_ = false;
    unsigned run_ = 0;  // the current run; Stop() and Start() move on (window's thread)
    std::atomic<bool> cancel_{false};
    std::atomic<int> latest_{0};
    std::atomic<bool> progressPosted_{false};
};

}  // namespace sylvora
