/*
 * Collects pending tiles into groups and writes each group in one pass. The files are written and
 * flushed as temporaries a batch at a time, listed in the tile register, then published in order,
 * and the first failure ends the group at that file. HandOn writes a group on the calling thread
 * or, with background set, on one async task, so at most one group is in flight. SettleFlying
 * waits for that group before the next one is handed on, so Settle runs on the run's thread in
 * group order. Finish or FinishAfterFailure ends a run; the destructor only waits.
 */
#include "core/runs/group_writer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace sylvora {

GroupWriter::GroupWriter(const std::string& folder, TileRegister& reg, StampSequence& stamps,
                         bool background)
    : folder_(folder),
      register_(reg),
      stamps_(stamps),
      background_(background),
      inOrder_(MetadataInOrder(folder)) {}

GroupWriter::~GroupWriter() {
    // The async task holds this and the flying group, so it must end before the writer does.
    if (flying_) {
        flyingDone_.wait();
    }
}

void GroupWriter::Add(PendingTile tile) {
    groupBytes_ += tile.Bytes.size();
    group_.push_back(std::move(tile));
}

void GroupWriter::HandOnWhenFull() {
    const bool full = group_.size() >= kGroupFiles || groupBytes_ >= kGroupBytes;
    if (!full) {
        return;
    }
    // A zero wait only polls. A full group keeps growing while the writer is busy, until the max
    // limits force HandOn, which then waits.
    const bool writerBusy =
        flying_ && flyingDone_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (!writerBusy || group_.size() >= kGroupMaxFiles || groupBytes_ >= kGroupMaxBytes) {
        HandOn(false);
    }
}

void GroupWriter::Finish() {
    HandOn(true);
}

void GroupWriter::FinishAfterFailure() noexcept {
    try {
        // Once a group has failed, the files collected since are not written.
        if (!failed_) {
            HandOn(true);
        }
    } catch (const std::exception&) {
    }
    if (flying_) {
        flyingDone_.wait();  // already settled unless settling it threw
        flying_.reset();
    }
    group_.clear();
}

std::vector<PendingTile> GroupWriter::TakeNamesTaken() {
    return std::exchange(taken_, {});
}

void GroupWriter::HandOn(bool wait) {
    SettleFlying();
    if (group_.empty()) {
        return;
    }
    auto group = std::make_unique<Group>();
    group->Files = std::move(group_);
    // A moved-from vector is left in a valid but unspecified state, so it is emptied before new
    // tiles are added.
    group_.clear();
    groupBytes_ = 0;
    if (background_ && !wait) {
        flying_ = std::move(group);
        // The task gets a raw pointer; flying_ keeps ownership until SettleFlying takes it back.
        flyingDone_ = std::async(std::launch::async, [this, g = flying_.get()] { Write(*g); });
        return;
    }
    Write(*group);
    Settle(*group);
}

void GroupWriter::SettleFlying() {
    if (flying_) {
        flyingDone_.wait();
        std::unique_ptr<Group> done = std::move(flying_);
        Settle(*done);
    }
}

// On any thread: it touches the group and the register, nothing else.
void GroupWriter::Write(Group& group) {
    std::vector<PendingTile>& files = group.Files;
    std::vector<int64_t> tiles;
    tiles.reserve(files.size());
    for (const PendingTile& p : files) {
        tiles.push_back(p.Tile);
    }
    try {
        TileRegister::Group listing(register_, std::move(tiles));
        // ready counts the leading files that were both written and flushed. For example, with 5
        // files and a failed write of the third, ready is 2 and files 2 to 4 are discarded.
        const std::size_t ready = WriteTemporaryFiles(files, listing.WholeFiles(inOrder_));
        listing.List(ready);
        listing.Settle(PlaceFiles(files, ready));
    } catch (...) {
        group.Error = std::current_exception();
    }
    for (const PendingTile& p : files) {
        if (!group.Error && p.Error) {
            group.Error = p.Error;
        }
    }
}

std::size_t GroupWriter::WriteTemporaryFiles(std::vector<PendingTile>& files, bool whole) {
    std::size_t ready = files.size();
    for (std::size_t first = 0; first < ready; first += kOpenFiles) {
        const std::size_t end = std::min(ready, first + kOpenFiles);
        // After a failure, ready no longer equals the size, so no later write starts.
        for (std::size_t k = first; k < end && ready == files.size(); ++k) {
            try {
                files[k].File.Write(files[k].AgnPath, files[k].Bytes);
            } catch (...) {
                files[k].Error = std::current_exception();
                ready = k;
            }
        }
        // The data of these files on its way at once, then waited for: the disk gets
        // them together.
        const std::size_t written = std::min(ready, end);
        for (std::size_t k = first; k < written; ++k) {
            files[k].File.StartFlush();
        }
        // A flush that fails lowers ready, so the flushes already started after it are not
        // finished and those files are discarded.
        for (std::size_t k = first; k < std::min(written, ready); ++k) {
            try {
                files[k].File.FinishFlush(whole);
            } catch (...) {
                files[k].Error = std::current_exception();
                ready = k;
            }
        }
    }
    for (std::size_t k = ready; k < files.size(); ++k) {
        files[k].File.Discard();
    }
    return ready;
}

std::vector<bool> GroupWriter::PlaceFiles(std::vector<PendingTile>& files, std::size_t ready) {
    // Entries after a failed publish stay false.
    std::vector<bool> placed(ready);
    for (std::size_t k = 0; k < ready; ++k) {
        try {
            files[k].Placed = files[k].File.Publish();
        } catch (...) {
            // The run ends here: the files after this one do not appear either.
            files[k].Error = std::current_exception();
            for (std::size_t later = k + 1; later < ready; ++later) {
                files[later].File.Discard();
            }
            break;
        }
        placed[k] = files[k].Placed;
    }
    return placed;
}

// On the run's thread: what a written group means for the run.
void GroupWriter::Settle(Group& group) {
    // The first file after the last placed one is where the stamps go back to, because files after
    // it were never written.
    std::size_t placedUpTo = 0;  // one past the last file put in place
    for (std::size_t k = 0; k < group.Files.size(); ++k) {
        if (group.Files[k].Placed) {
            placedUpTo = k + 1;
            wroteAny_ = true;
        }
    }
    if (group.Error) {
        failed_ = true;
        if (placedUpTo < group.Files.size()) {
            // Stamps are drawn for written files only.
            stamps_ = group.Files[placedUpTo].StampsBefore;
        }
        std::rethrow_exception(group.Error);
    }
    // Only reached without an error: the files not placed go to taken_ for TakeNamesTaken.
    for (PendingTile& p : group.Files) {
        if (!p.Placed) {
            taken_.push_back(std::move(p));
        }
    }
}

}  // namespace sylvora
