// The group writer: a run's written tiles go to the disk in groups, in listing order,
// each group listed in the register with one write (TileRegister::Group) and its files
// put in place without replacing any. Its guarantees, kept here:
//
// - A tile is listed in the register before its file appears, so a program killed at
//   any moment leaves no file of ours unlisted.
// - A file that cannot be written or put in place ends the run at that file, as if the
//   files were written one by one in order: the files before it appear, it and those
//   after it do not, and the stamps they drew are given back.
// - A name taken meanwhile (another program wrote that tile's file after the worker
//   looked) is never replaced: its tile comes back from the writer as taken, and the run
//   counts it as skipped for its existing file.
// - The bytes are the same for any number of jobs: the stamps are drawn on the run's
//   thread in listing order before a tile is added, and groups are written one at a
//   time, in order.
//
// Groups grow to kGroupFiles files or kGroupBytes; while the group before is still being
// written (on a thread of its own, with more than one job) they grow up to the larger
// bounds, so a slow disk gets fewer, larger groups instead of stopping the tiles'
// compute. A group keeps at most kOpenFiles files open at once.
//
// Threads: every call comes from the run's thread; only the writing of a group in the
// background touches the register from another thread, and never two at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_io.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"

namespace sylvora {

inline constexpr std::size_t kGroupFiles = 128;
inline constexpr std::size_t kGroupBytes = 4u << 20;
inline constexpr std::size_t kGroupMaxFiles = 1024;
inline constexpr std::size_t kGroupMaxBytes = 8u << 20;
inline constexpr std::size_t kOpenFiles = 128;

// A tile committed as written whose file is not in place yet.
struct PendingTile {
    std::size_t Index = 0;  // position in the run's list
    std::string Name;
    int64_t Tile = 0;
    std::string AgnPath;
    std::vector<uint8_t> Bytes;  // stamp drawn
    int32_t Trees = 0;
    StampSequence StampsBefore;  // as they were before this file's stamp
    NewFile File;
    std::exception_ptr Error;
    bool Placed = false;
};

class GroupWriter {
  public:
    // folder: the run's folder, whose register reg has loaded. background: groups are
    // written on a thread of their own while the run goes on.
    GroupWriter(const std::string& folder, TileRegister& reg, StampSequence& stamps,
                bool background);
    // Waits for a group still being written (its outcome is lost: call Finish first).
    ~GroupWriter();
    GroupWriter(const GroupWriter&) = delete;
    GroupWriter& operator=(const GroupWriter&) = delete;

    void Add(PendingTile tile);

    // After each committed name: hands the group on once it is full.
    void HandOnWhenFull();

    // Writes everything added and waits until it is settled. A failed group throws its
    // first failure, in the files' order.
    void Finish();

    // The run ends on an error of its own: what was added is written all the same (its
    // tiles were gone through), errors of that aside; nothing is in flight afterwards.
    void FinishAfterFailure() noexcept;

    // The tiles settled since the last call whose name another program took meanwhile.
    std::vector<PendingTile> TakeNamesTaken();

    // Some file of the run is in place.
    bool WroteAny() const { return wroteAny_; }

  private:
    struct Group {
        std::vector<PendingTile> Files;
        std::exception_ptr Error;  // the first failure, in the files' order
    };

    // wait: the group is written and settled before this returns.
    void HandOn(bool wait);
    void Write(Group& group);
    // Writes and flushes the group's temporary files (whole: each file completely); the
    // number of files ready, from the first: a failure ends the group there.
    std::size_t WriteTemporaryFiles(std::vector<PendingTile>& files, bool whole);
    // Puts the first ready files in place; whether each appeared.
    std::vector<bool> PlaceFiles(std::vector<PendingTile>& files, std::size_t ready);
    void Settle(Group& group);
    void SettleFlying();

    std::string folder_;
    TileRegister& register_;
    StampSequence& stamps_;
    bool background_;
    bool inOrder_;  // the folder's file system writes metadata in order (MetadataInOrder)
    std::vector<PendingTile> group_;
    std::size_t groupBytes_ = 0;
    std::unique_ptr<Group> flying_;
    std::future<void> flyingDone_;
    std::vector<PendingTile> taken_;
    bool wroteAny_ = false;
    bool failed_ = false;
};

}  // namespace sylvora
