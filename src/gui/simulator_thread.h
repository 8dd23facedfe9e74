// SimulatorThread: the thread on which the window asks the simulator. A follow can
// wait for its whole time limit (kSimCommandTimeLimit) when the simulator hangs; asked
// from here, it never holds up the window. Jobs run one after the other, in the order
// posted.
//
// Ownership: the thread lives as long as this object. Destroying it waits for the job
// under way (at most one follow's time limit) and drops the jobs not yet begun; a job that reports
// back posts to a window object, whose posted calls Qt drops once that object is gone.
#pragma once

#include <QThread>

#include <functional>

class QObject;

namespace sylvora {

class SimulatorThread {
  public:
    SimulatorThread();
    ~SimulatorThread();
    SimulatorThread(const SimulatorThread&) = delete;
    SimulatorThread& operator=(const SimulatorThread&) = delete;

    void Post(std::function<void()> job);

  private:
    QThread thread_;
    QObject* context_;  // lives on thread_; the jobs run as its queued calls
};

}  // namespace sylvora
