// The register of generated files: one "SYagn.adt" per texture folder listing the
// tiles whose annotation files this program wrote there, and deletion through it.
//
// File layout, little-endian, nothing after the last tile:
//   0  2      Signature  "SY"
//   2  2      Version    "01"
//   4  4      Count      signed: the number of tiles that follow
//   8  8 each Tiles      signed 64-bit tile numbers, in the order registered
// Tile T stands for the file PadTileNumber(T) + "an.agn" in the register's folder.
//
// Who owns what: one TileRegister per front end (the window, one CLI command), passed
// by reference; it holds the register of one folder at a time. Operations that move
// work to a folder set the working texture's Folder through the reference they take.
//
// On disk: every new tile is appended to the folder's file the moment it is
// registered, before its annotation file is renamed into place, and the header's Count
// is then rewritten to match the file; so if the program is killed at any moment,
// every annotation file it has written is listed, and each registration costs the same
// however long the list. A file that cannot take an append (missing, shorter than its
// header, a wrong signature, a partial last tile) is rewritten whole instead. Whole
// writes go through a temporary file renamed over the old one.
//
// Many programs, one folder: the window and any number of command-line runs may write
// the same folder at once. Each change of the register file (an append, a whole write,
// deleting) happens under an advisory lock on the folder (see FolderLock; on Windows
// through the hidden file "SYagn.adt.lock"), and starts by taking in what is on disk when the file
// changed since this program last saw it: the register in memory follows the file, so no program
// ever writes back a list that misses another's entries. What this program records as "what
// it saw" is the state of the very file it read (or that there was none), taken under the
// lock, so a change another program makes right after always shows as a change. A register
// that was there when a program started but is gone once it has the lock (another program's
// delete-all) is no error: the folder has none. Registering a tile holds the
// lock until its annotation file is in place, so no delete-all of another program
// comes between the entry and the file. (A lock, not merging on save: appends from two
// programs at one moment would otherwise land at the same offset.)
//
// Size: the register never grows past kMaxRegisterFileSize, the most its readers
// accept; the append that would is refused with an error naming the folder.
//
// Never through a link: the register is read and written only when it is a regular file of
// its own, opened without following a link (and never waiting on a FIFO); anything else
// in its place is refused with SylvoraError naming it ("not a regular file (a FIFO)", "a
// symbolic link ..."), never adopted as a list of tiles, never written through.
//
// Reading: both readers size nothing by the header's Count; tiles are read to the end
// of the file, a partial last tile becoming one more tile whose missing high-order
// bytes are zero. LoadRegister accepts any header ("file size error" on a count
// mismatch); ReadRegister refuses a wrong signature or version ("Size error reading
// data file." on a mismatch). On a file system that tells letter case apart, the file
// is found whatever the case of its name.
//
// Failures: the fixed texts go to the MessageSink; input/output errors throw
// SylvoraError naming the file and the cause.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/report.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kRegisterFileName = "SYagn.adt";
// The lock file where a folder cannot be locked itself (Windows).
inline constexpr std::string_view kRegisterLockFileName = "SYagn.adt.lock";
inline constexpr std::string_view kRegisterSignature = "SY01";
inline constexpr std::size_t kRegisterHeaderSize = 8;
// Tens of thousands of tiles take a few hundred kilobytes.
inline constexpr std::uintmax_t kMaxRegisterFileSize = 64u << 20;

inline constexpr std::string_view kMsgDatDirMissing = "in setup - dat dir doesnt exist";
inline constexpr std::string_view kMsgFileSizeError = "file size error";
inline constexpr std::string_view kMsgCreatingRecord = "Creating new data record for ";
inline constexpr std::string_view kMsgSizeErrorReading = "Size error reading data file.";
inline constexpr std::string_view kMsgDataFileCorrupt = "Data file corrupt";
inline constexpr std::string_view kMsgFileDoesntExist = "file doesnt exist";
inline constexpr std::string_view kMsgFilesDeletedSuffix = " files deleted";
inline constexpr std::string_view kMsgCannotDelete = "Cannot delete ";
inline constexpr std::string_view kPhaseDeleting = "Deleting the listed files";

// The front ends' texts of the two delete commands: the register dialog's filter and
// preset file name (spelt as the dialog always spelt it; the file found is the
// register, whatever the case), and the confirmations, whose lines are separated by
// single carriage returns.
inline constexpr std::string_view kRegisterDialogFilter = "Sylvora datafile|*.adt";
inline constexpr std::string_view kRegisterDialogFileName = "SYAgn.adt";
inline constexpr std::string_view kConfirmDeleteAll =
    "This will delete all files created by Sylvora\r"
    "in this folder.   Note that any file originally\r"
    "created with Sylvora that has subsequently\r"
    "been edited by any other means will also be\r"
    "deleted.\r"
    "\r"
    "Continue with action?";
inline constexpr std::string_view kConfirmDeleteFilePrefix = "This will delete file ";
inline constexpr std::string_view kConfirmContinue = "Continue with action?";

// The register in memory.
struct TBmpRecord {
    std::array<uint8_t, 2> Signature{};
    std::array<uint8_t, 2> Version{};
    int32_t Count = 0;  // the header value last read; after an addition, Tiles' size
    std::vector<int64_t> Tiles;
    bool Changed = false;  // tiles added since the register was last read or written
};

// What "Delete all agn files in folder" would find in a folder, looked at before asking.
struct DeleteAllPlan {
    std::string Folder;
    std::string RegisterFile;   // the register's path; empty when the folder has none
    bool RegisterRead = false;  // false: no register, or one that is corrupt
    // Listed annotation files that are there, and those that are not: how many, and the
    // first kPlanNames of each by name (a register may list millions).
    std::size_t PresentCount = 0, MissingCount = 0;
    std::vector<std::string> Present, Missing;
    std::size_t NotTileNumbers = 0;  // entries that name no file of ours
};
inline constexpr std::size_t kPlanNames = 10;

// What DeleteAllGenerated did, as found and done under the folder's lock.
struct DeleteSummary {
    bool RegisterFound = false;  // false: there was no register (any more), nothing deleted
    bool RegisterRead = false;   // false: "Data file corrupt", nothing deleted
    int Deleted = 0;             // files deleted
    int Missing = 0;             // listed files that were not there
    std::vector<std::string> DeletedFiles;
    std::vector<std::string> MissingFiles;
    std::vector<std::string> NotDeleted;  // listed files that could not be deleted
    int TemporaryFilesDeleted = 0;        // left by writers of ours that were killed
    // Entries that are no tile number (IsTileNumber): no file is deleted for them.
    std::vector<int64_t> NotTileNumbers;
    bool Stopped = false;  // asked to stop: the register lists the files left
};

class TileRegister {
  public:
    // maxFileSize: the largest register file read or written (tests use small ones).
    explicit TileRegister(std::uintmax_t maxFileSize = kMaxRegisterFileSize)
        : maxFileSize_(maxFileSize) {}

    const TBmpRecord& Record() const { return record_; }
    const std::string& RegisterFolder() const { return registerFolder_; }
    // The register file of RegisterFolder (its existing spelling, when it exists).
    const std::string& RegisterFile() const { return registerFile_; }

    // Makes the register in memory the register of path's folder. path is a texture,
    // annotation or register file (by its ".BMP", ".AGN", ".ADT" ending, any case) or a
    // folder. A missing folder: "in setup - dat dir doesnt exist", nothing changes,
    // false. Otherwise workingFolder := the folder; the folder already loaded is not
    // read again; unsaved tiles of the previous folder are saved to it first; a folder
    // without register file starts empty ("Creating new data record for " + folder).
    bool LoadRegister(std::string_view path, std::string& workingFolder, MessageSink& messages);

    // Lists the tile of the annotation file agnPath (TileNumberOf its name; "error
    // name2num" and tile 0 when it does not hold exactly 15 digits) in its folder's
    // register, loading that first. A tile already listed changes nothing. New tiles go
    // to the file on disk at once (see above) and set Changed.
    //
    // With writeFile, the annotation file is written by writeFile after its tile is on
    // disk; if writeFile throws, the tile is taken off the register again (in memory
    // and on disk) and the exception passes on: a file is never listed because of a
    // failed write, and never written without being listed. A missing folder then
    // throws SylvoraError naming agnPath. Without writeFile (a file already written), a
    // missing folder only shows its message.
    //
    // flush: Now for a single save (the entry reaches the disk before the file is
    // written); a run passes Later and flushes the folder at its end (see file_io.h).
    void RegisterTile(const std::string& agnPath, std::string& workingFolder, MessageSink& messages,
                      const std::function<void()>& writeFile = {}, Flush flush = Flush::Now);

    // A run's group of new annotation files in RegisterFolder (the folder loaded), listed
    // and put in place under one hold of the folder's lock, so that one write of the
    // register serves many tiles. The run drives it step by step (see Group).
    class Group;

    // Makes the register file of RegisterFolder whole, when the register holds at least
    // one tile: signature "SY01", the number of tiles, the tiles. What other programs
    // appended meanwhile is kept (the file is read first). Changed := false.
    void SaveRegister();

    // The strict read before deleting: saves unsaved tiles first; false when folder has
    // no register file or its first four bytes are not "SY01" (then nothing else
    // changes); a count mismatch shows "Size error reading data file." and the tiles
    // read are used.
    bool ReadRegister(const std::string& folder, MessageSink& messages);

    // What DeleteAllGenerated would do in folder, read under the folder's lock; a
    // register gone by then (another delete-all) is none. Changes nothing, the register
    // in memory neither.
    DeleteAllPlan PlanDeleteAll(const std::string& folder);

    // Deletes every annotation file listed in the register of chosenPath's folder and
    // then the register file. "Data file corrupt" when ReadRegister refuses (nothing
    // deleted); "file doesnt exist" once per listed file that is not there; a listed
    // file that is there but cannot be deleted (a folder in its place, no permission)
    // is reported with its name and stays listed: the register file is then rewritten
    // with the tiles that remain instead of being deleted. Ends with the message
    // n + " files deleted". The register in memory becomes the folder's, holding the
    // remaining tiles, unchanged. Everything is decided and reported on what is found
    // under the folder's lock (the summary lists each file by what became of it); a
    // register gone by then (another delete-all was first) gives RegisterFound false.
    // Temporary files that killed writers of ours left ("NAME.tmp" and digits, NAME a
    // generated file's name) go too. An entry that is no tile number names no file of
    // ours: nothing is deleted for it, it is named in the summary and dropped. When stop
    // is set (Ctrl-C), the deleting stops between two files and the register is
    // written with the entries left: at every moment it lists every file of ours there
    // is (killed in the middle, it lists some that are gone, which a later delete-all
    // reports as such).
    // progress, when given, follows the deleting (kPhaseDeleting, 0 to 256): a register
    // may list millions of files.
    DeleteSummary DeleteAllGenerated(const std::string& chosenPath, MessageSink& messages,
                                     const std::atomic<bool>* stop = nullptr,
                                     ProgressSink* progress = nullptr);

    // A seam for tests of programs sharing a folder, where another program's change may
    // come between two steps of this one: called with Locking when LoadRegister or
    // DeleteAllGenerated has found a register file and is about to wait for the folder's
    // lock, and with Read when LoadRegister has looked at the file (read it, or found
    // none) and not yet recorded what it saw (with the lock held when it read a file);
    // PlanDeleteAll calls it with Locking too, and DeleteAllGenerated with Deleted after
    // each file it deleted.
    enum class Step { Locking, Read, Deleted };
    void SetStepHook(std::function<void(Step)> hook) { stepHook_ = std::move(hook); }

  private:
    // How to take an append back: the file's length and header count before it, or,
    // when the file was written whole, the old file (none when there was none).
    struct DiskUndo {
        bool appended = false;
        long oldSize = 0;
        std::array<uint8_t, 4> oldCount{};
        std::optional<std::vector<uint8_t>> oldBytes;
    };
    DiskUndo AddTilesOnDisk(const std::vector<int64_t>& tiles, Flush flush);
    // Keeps of the tiles the undo's append added only those in keep (in their order).
    void KeepAppended(const DiskUndo& undo, const std::vector<int64_t>& keep);
    // ReadRegister's reading, for a caller that holds the folder's lock; found tells
    // whether there was a register file at all.
    bool ReadStrict(const std::string& folder, MessageSink& messages, bool* found = nullptr);
    void UndoTileOnDisk(const DiskUndo& undo);
    // DeleteAllGenerated's steps, under the folder's lock: deletes the listed files and
    // returns the tiles whose file stays; then the register keeps just those (its file
    // rewritten, or removed when none stays).
    std::vector<int64_t> DeleteListedFiles(const std::string& folder, DeleteSummary& summary,
                                           MessageSink& messages, const std::atomic<bool>* stop,
                                           ProgressSink* progress);
    void KeepRemaining(const std::vector<int64_t>& remaining, FolderLock& lock,
                       const DeleteSummary& summary, MessageSink& messages);
    void ReadTiles(const std::vector<uint8_t>& bytes);
    void SetLoaded(const std::string& folder, const std::string& file);
    // The lock of RegisterFolder's register.
    FolderLock& Lock();
    FileState StatRegister() const;
    // Under the lock: reads the file again when another program changed it; true when
    // it did (the register in memory is then the file's).
    bool FollowDisk();
    // Under the lock: the file whole, from the tiles in memory.
    void WriteWhole(Flush flush);

    TBmpRecord record_;
    std::string registerFolder_;
    std::string registerFile_;
    // Tiles as a set, for a constant-time duplicate check; made when first needed (only
    // a writer needs it), through Listed().
    std::unordered_set<int64_t> listed_;
    bool listedMade_ = true;
    std::unordered_set<int64_t>& Listed();
    std::uintmax_t maxFileSize_;
    std::unique_ptr<FolderLock> lock_;
    // What the register file looked like when this program last read or wrote it.
    FileState known_;
    std::function<void(Step)> stepHook_;
    void AtStep(Step step) const {
        if (stepHook_) {
            stepHook_(step);
        }
    }
};

// A run's group of new annotation files in the register's folder. The run that writes
// the files takes these steps, in this order, all under the folder's lock (held from
// the Group's making to its end, so that no other program lists or deletes meanwhile):
//
//   1. Group(reg, tiles): the register follows the file on disk.
//   2. The run writes the group's temporary files and flushes their data; each file
//      completely when WholeFiles says so (the register's flush in step 3 would carry
//      nothing of theirs; see MetadataInOrder). The first `ready` tiles have a file
//      ready.
//   3. List(ready): the ready tiles not yet listed are appended in one write and
//      flushed.
//   4. The run puts the ready files in place, without replacing any.
//   5. Settle(placed, error): a tile appended in step 3 whose file did not appear (its
//      name was taken meanwhile, or putting it in place failed) is taken off the register
//      again, on disk and in memory; a tile listed before stays listed.
//
// A group given up before step 3 (the run's write failed) lists nothing. Errors of the
// register's own writes throw SylvoraError naming it.
class TileRegister::Group {
  public:
    Group(TileRegister& reg, std::vector<int64_t> tiles);
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Whether the files must reach the disk whole in step 2.
    bool WholeFiles(bool metadataInOrder) const { return !metadataInOrder || fresh_.empty(); }

    // Step 3: ready is how many of the tiles, from the first, have a file ready.
    void List(std::size_t ready);

    // Step 5: placed[k] tells whether tiles[k]'s file is in place now (missing entries:
    // not). placeError, when set, is what ended step 4: it is rethrown once the register
    // is settled (joined with the register's own error when settling fails too).
    void Settle(std::vector<bool> placed, std::exception_ptr placeError = nullptr);

  private:
    TileRegister& reg_;
    LockScope hold_;
    std::vector<int64_t> tiles_;
    std::vector<int64_t> fresh_;  // the tiles this group lists, in order
    std::size_t ready_ = 0;
    std::optional<DiskUndo> undo_;
    std::size_t before_ = 0;  // the register's tiles before the group's
    int32_t oldCount_ = 0;
    bool oldChanged_ = false;
};

// The register file of folder: "SYagn.adt" (whatever has that name: a register that is
// not a regular file is refused where it is read, never passed by), or the regular file
// whose name equals it without regard to letter case; the exact spelling when neither
// exists.
std::string FindRegisterFile(const std::string& folder);

// True for the names of the files this program writes in a texture folder: the register
// and a tile's annotation file (15 digits and "an.agn", any letter case).
bool IsGeneratedFileName(std::string_view name);

// The message after deleting: n + " files deleted".
std::string FilesDeletedMessage(int deleted);

// The annotation file of the open texture: Folder + TileDigits + AgnSuffix.
std::string CurrentAgnPath(const TAutoTex& tex);

// "Delete current agn file": the file to offer for deletion, or nullopt when no
// texture is loaded or nothing has its annotation file's name (the command then ends
// without a message).
std::optional<std::string> DeletableCurrentAgn(const TAutoTex& tex);

// "This will delete file " + digits + "an.agn", two carriage returns, "Continue with
// action?".
std::string DeleteCurrentConfirmation(const TAutoTex& tex);

// Deletes the open texture's annotation file; the register is not changed (the tile
// stays listed). Returns false when there was nothing to delete; throws SylvoraError
// naming the file when it is there but cannot be deleted, or is something else than a
// file or a link (a FIFO, a folder: "Cannot delete PATH: not a regular file (a FIFO)").
bool DeleteCurrentAgn(const TAutoTex& tex);

}  // namespace sylvora
