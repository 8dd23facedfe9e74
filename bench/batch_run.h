// What the standalone benchmark programs share: a folder batch run with nothing shown,
// and the processor time the process has used.
#pragma once

#include <sys/resource.h>

#include <atomic>

#include "core/base/report.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"
#include "core/tile/workspace.h"

namespace sylvora::bench {

// Processor time (user and system, all threads) this process has used so far.
inline double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the batch of request as a command does, its messages and progress dropped.
inline BatchResult RunQuietBatch(const BatchRequest& request) {
    Workspace current;
    TileRegister tileRegister;
    StampSequence stamps;
    std::atomic<bool> abort{false};
    NullMessages messages;
    NullProgress progress;
    BatchObserver observer;
    BatchContext context{current, tileRegister, stamps, abort, messages, progress, observer};
    return RunBatch(request, context);
}

}  // namespace sylvora::bench
