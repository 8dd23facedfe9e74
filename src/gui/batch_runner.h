// BatchRunner: runs the engine's folder and list batches on a thread of their own, so
// that the window stays free (movable, repaintable, minimisable) for the whole run and
// "Abort" is seen between two textures.
//
// Threads. Start() is called on the window's thread and starts the run's thread, which
// makes the one engine call; the engine then spreads reading and planting over all
// cores and calls back on the run's thread. Nothing the run reports touches a widget
// there: every report is posted to this object, which lives on the window's thread, and
// its signals are emitted there. While the run lasts the window must not call the
// engine (only BatchRunning and BatchProgress are safe); RequestAbort, SetPreview and
// SetPause may be called from anywhere.
//
// Reports. Progress is coalesced: however fast tiles go by, at most one progress report
// waits in the window's queue, carrying the latest counts. A tile that is previewed
// ("Preview Images") is drawn on the run's thread into a picture of its own, handed
// over whole, and the run waits until the window has shown it, so that each result is
// drawn in turn and no picture piles up; "Pause Images (slow)" then holds the run for
// 800 ms. An abort or Stop() ends either wait at once.
//
// Ownership. The runner owns its thread: Stop() (and the destructor) ask the run to
// stop, wait for its thread and drop whatever it reported and the window has not taken
// yet. Finished is the last signal of a run; Running() is true from Start() until then.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runs/batch.h"
#include "core/tile/preview.h"

namespace sylvora {

class Engine;

// One run: a folder run (its file limit) or a list run over names in a folder.
struct BatchJob {
    bool FromList = false;
    std::string Folder;
    std::vector<std::string> Names;  // list runs
    FileLimit Limit;                 // folder runs
};

// What the window hears of a run after a tile.
struct BatchReport {
    std::size_t Index = 0;  // of the tile last gone through
    TileOutcome Outcome = TileOutcome::SkippedExisting;
    BatchCounts Counts;
    // Set when this tile was previewed: the texture with its trees and houses, and the
    // trees-planted caption when trees were drawn.
    QImage Frame;
    QString TreesCaption;
};

class BatchRunner : public QObject {
    Q_OBJECT

  public:
    explicit BatchRunner(Engine& engine, QObject* parent = nullptr);
    ~BatchRunner() override;

    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // From Start() until Finished has been emitted (the window's thread only).
    bool Running() const { return running_; }

    // Starts a run on all cores; the abort flag is cleared first. Not while Running().
    void Start(BatchJob job);

    // Asks the run to stop before its next texture.
    void RequestAbort();
    bool AbortRequested() const { return abort_.load(); }

    // "Preview Images" and "Pause Images (slow)" as they are now; read by the run
    // before each tile.
    void SetPreview(bool on) { preview_.store(on); }
    void SetPause(bool on) { pause_.store(on); }

    // Aborts the run, waits for its thread and drops its undelivered reports; no
    // Finished follows.
    void Stop();

  signals:
    // The run's progress maximum (names of a list run, files capped for a folder run).
    void Started(qulonglong progressMax);
    void Progressed(const sylvora::BatchReport& report);
    // A text of the engine to show the user (register texts and the like).
    void MessageArrived(const QString& text);
    // The run ended: its result, or the text of the error that ended it early.
    void Finished(const sylvora::BatchResult& result, const QString& error);

  private:
    class RunSinks;

    void Run(const BatchJob& job);
    // Posts a call to this object's thread; dropped after Stop().
    void Post(std::function<void()> call);
    // On the run's thread: the coalesced progress report, and a previewed tile (waits
    // until it has been shown).
    void ReportProgress(const BatchReport& report);
    void ReportFrame(BatchReport report, bool paused);
    void FrameTaken();
    // Waits up to ms for an abort or Stop(); true when one came.
    bool WaitForAbort(int64_t ms);

    Engine& engine_;
    std::thread thread_;
    bool running_ = false;
    bool dropReports_ = false;  // after Stop(): nothing more reaches the window
    std::atomic<bool> abort_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> preview_{false};
    std::atomic<bool> pause_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    BatchReport latest_;           // guarded by mutex_
    bool progressPosted_ = false;  // guarded by mutex_
    bool frameWaiting_ = false;    // guarded by mutex_
    PreviewPicture picture_;       // the run's thread only
};

}  // namespace sylvora
