// Producing a run's tiles: reading, decoding and planting each name in a workspace of
// its own, on a pool of worker threads, handed back to the run in listing order.
//
// Many cores, same result: with N jobs there are N - 1 workers, and the run's own thread
// produces names too whenever it would otherwise wait. A worker touches only its slot
// and the request, which must not change while the pipeline lives. Only a small window
// of names is in flight (a slot each), so memory stays bounded whatever the folder's
// size.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/base/report.h"
#include "core/runs/batch.h"
#include "core/runs/texture_list.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/workspace.h"

namespace sylvora {

// What a worker made of one name.
struct TileWork {
    bool AgnExisted = false;  // seen by the worker: nothing was read
    TileOutcome Outcome = TileOutcome::NoTrees;
    UnusableReason Reason = UnusableReason::None;
    std::string Detail;  // the reader's or the system's text of an unusable texture
    std::string TexturePath;
    std::vector<uint8_t> AgnBytes;  // the whole file, stamp still 0
    CollectMessages Messages;       // kept until the tile is committed
    std::exception_ptr Error;
};

struct Slot {
    Workspace Ws;
    LeanTile Lean;
    TileWork Work;
};

// The tile's annotation file in folder: the name's 15 digits and "an.agn".
inline std::string AgnPathOf(const std::string& folder, std::string_view name) {
    return JoinPath(folder, TileDigitsOf(name) + std::string(kAgnSuffix));
}

// Reads, decodes and plants one name in the slot's own workspace. Touches nothing shared.
void ProduceTile(const BatchRequest& request, const TextureNames& textures, std::string_view name,
                 Slot& slot);

// Hands names to workers in order and gives their results back in the same order.
// Slot i % slots.size() belongs to name i; name i + slots.size() is handed out only
// after name i has been committed, which bounds both memory and work ahead.
class Pipeline {
  public:
    Pipeline(const BatchRequest& request, const TextureNames& textures, const NameList& names,
             unsigned jobs)
        : request_(request), textures_(textures), names_(names), jobs_(jobs) {
        const std::size_t slotCount = jobs_ <= 1 ? 1 : 2 * static_cast<std::size_t>(jobs_) + 2;
        for (std::size_t i = 0; i < slotCount; ++i) {
            slots_.push_back(std::make_unique<Slot>());
        }
        // The run's own thread is one of the jobs: while the next name to commit is not
        // ready it produces names too, so N jobs keep N cores busy, not N + 1 threads.
        if (jobs_ > 1) {
            for (unsigned t = 1; t < jobs_; ++t) {
                workers_.emplace_back([this] { WorkerLoop(); });
            }
        }
    }

    ~Pipeline() {
        {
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
        Slot& slot = *slots_[i % slots_.size()];
        if (workers_.empty()) {
            ProduceTile(request_, textures_, names_[i], slot);
            return slot;
        }
        std::unique_lock lock(mutex_);
        while (produced_.count(i) == 0) {
            if (HasWork()) {
                const std::size_t j = next_++;
                lock.unlock();
                ProduceTile(request_, textures_, names_[j], *slots_[j % slots_.size()]);
                lock.lock();
                produced_.insert(j);
            } else {
                resultReady_.wait(lock);
            }
        }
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
            committed_ = i + 1;
        }
        workAvailable_.notify_all();
    }

  private:
    // A name is waiting to be produced and a slot is free for it (under mutex_).
    bool HasWork() const { return next_ < names_.size() && next_ < committed_ + slots_.size(); }

    void WorkerLoop() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [&] { return stopping_ || HasWork(); });
                if (stopping_) {
                    return;
                }
                i = next_++;
            }
            ProduceTile(request_, textures_, names_[i], *slots_[i % slots_.size()]);
            {
                std::lock_guard lock(mutex_);
                produced_.insert(i);
            }
            resultReady_.notify_all();
        }
    }

    const BatchRequest& request_;
    const TextureNames& textures_;
    const NameList& names_;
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

}  // namespace sylvora
