// Small file helpers shared by every writer and reader of the engine.
//
// A file that the program writes appears whole or not at all: the bytes go to a
// temporary file in the same folder ("NAME.tmp" and digits), which is written, closed
// and then renamed over the target. The temporary file is always a new one (exclusive
// creation, never through a link someone put in its place). If anything fails the temporary file is
// removed, the target is left as it was, and SylvoraError names the target and the cause.
//
// Durability: a killed process never leaves half a file; a power cut could, unless the
// bytes reach the disk before the rename does. A single save flushes at once
// (Flush::Now: the temporary file before its rename, the folder after it). A run that
// writes many files writes them in groups through NewFile: each file's data reaches the
// disk before its name appears, and the run calls FlushFolder once at its end, before it
// reports success. Flush::Later leaves the flushing to the caller.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sylvora {

// A C file closed when it goes out of scope. Where a failed close matters (a write),
// close it yourself with std::fclose(file.release()) and check the result.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// File names are UTF-8 text everywhere in the program. A std::filesystem::path made
// straight from a std::string would, on Windows, read it in the C runtime's locale (byte
// by byte, whatever the code page), so a name with any character outside ASCII would
// name another file. Every file system call on a name held as text goes through these:
// PathFromUtf8 throws SylvoraError on a name that is not valid UTF-8 (Windows only;
// elsewhere the bytes are the name).
std::filesystem::path PathFromUtf8(std::string_view name);
std::string Utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 name (on Windows through the wide-character call, so it does
// not depend on the process's code page). Null with errno set when it cannot be opened.
FilePtr OpenFile(const std::string& path, const char* mode);

// What a file is at one moment: enough to tell that another program changed it. Id is
// the file itself (POSIX inode): a whole write renames a new file into place, which may
// keep the size within one tick of the clock.
struct FileState {
    bool Exists = false;
    std::uintmax_t Size = 0;
    int64_t ModifiedNs = 0;
    uint64_t Id = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// Whether a file opened by name may be reached through a symbolic link.
enum class Links { Follow, Refuse };

// Opens an existing file for reading (write: reading and writing) only when it is a
// regular file: a FIFO or a device is opened without blocking and refused, never waited
// on, and with Links::Refuse a symbolic link is refused, never opened through. Returns
// null with errno ENOENT when nothing has that name; throws SylvoraError naming the file
// and what it is otherwise ("Cannot read PATH: not a regular file (a FIFO)"). state, when
// given, becomes the state of the file opened.
FilePtr OpenRegularFile(const std::string& path, bool write, Links links,
                        FileState* state = nullptr);

// Opens a regular file for reading as OpenRegularFile does (and throws as it does) and
// reads its first buffer.size() bytes, fewer when it is shorter, into buffer, resized to
// what was read: on POSIX systems one open, one read and one close for a whole read.
// Returns 0, ENOENT when nothing has that name, or the errno of a failed read.
int ReadFileStart(const std::string& path, std::vector<uint8_t>& buffer, Links links);

// The state of the file at path itself (a link is not followed); Exists false when
// nothing has that name.
FileState StatFile(const std::string& path);

// True when anything at all has that name: a file, a folder, a link (also a dangling
// one), a FIFO ...
bool PathExists(const std::string& path);

// Cuts an open file to size bytes; false with errno set on failure.
bool TruncateFile(std::FILE* file, std::uintmax_t size);

// A file size limit (ulimit -f) ends a process that writes past it with a signal and
// no word; ignored, the write fails with "File too large" and is reported like any
// failed write. Every program calls this first. Nothing to do on Windows.
void IgnoreFileSizeSignal();

// The system's text for an errno value; "input/output error" when a failure left none.
std::string ErrnoText(int err);

// How a failed write or read is told: "Cannot write PATH: CAUSE", "Cannot read PATH: CAUSE".
std::string CannotWrite(std::string_view path, std::string_view cause);
std::string CannotRead(std::string_view path, std::string_view cause);

enum class Flush { Now, Later };

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data,
                         Flush flush = Flush::Now);

// Pushes the folder's own entries (names made, renamed or removed in it) to the disk; the
// files' data is their writers' to flush (NewFile, Flush::Now). Only this folder: what
// other programs write to the same disk is not waited for. Throws SylvoraError naming
// the folder when the system reports a failed write-back.
void FlushFolder(const std::string& folder);

// True when the file system of folder writes its metadata to the disk in the order it
// changed (a journal that commits in order: ext4, XFS; or no disk at all: tmpfs). There
// the flush of one file, made after other files' data has been written back, carries
// those files' sizes and blocks too, so a group of new files needs one full flush, not
// one each. False elsewhere, and where it cannot be told.
bool MetadataInOrder(const std::string& folder);

// What something that is no regular file is, said as a file's problem: "not a regular
// file (a FIFO)", "... (a folder)", "... (a device)".
std::string NotRegularText(std::filesystem::file_type type);

// Why a file cannot be written or deleted when a folder stands where it is.
inline constexpr const char* kFolderHasTheName = "a folder has its name";

// Puts the file temp in place under the name target unless something has that name:
// true when it is there now (temp is gone), false when a file has the name (nothing
// changed); a folder with the name throws, as no run can write around it. One call
// where the system can rename without replacing (renameat2 on Linux, MoveFileExW on
// Windows), otherwise a hard link and the removal of temp. Throws SylvoraError naming
// target for any other failure.
bool PlaceNewFile(const std::string& temp, const std::string& target);
// The hard link and removal, for the file systems that cannot rename without replacing
// (and for tests of that way). POSIX only.
bool PlaceNewFileByLink(const std::string& temp, const std::string& target);

// One new file of a group that a run writes, in the steps the group takes together:
// Write makes its temporary file (see WriteFileAtomically) and writes the bytes;
// StartFlush sends them on their way to the disk without waiting; FinishFlush waits
// until they are there (whole: the file flushed completely, for a file system without
// MetadataInOrder or a group whose register write flushes nothing; otherwise only its
// data, the register's flush carrying the rest) and closes it; Publish puts it in place
// unless its name is taken (PlaceNewFile). A temporary file not put in place is removed
// when the object ends. Each step throws SylvoraError naming the target.
class NewFile {
  public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    void Write(const std::string& target, std::span<const uint8_t> data);
    void StartFlush();
    void FinishFlush(bool whole);
    // true: in place; false: the name was taken, the temporary file removed.
    bool Publish();
    // Removes the temporary file, if there is one.
    void Discard();
    const std::string& Target() const { return target_; }

  private:
    void Close();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// Flushes an open file's written bytes to the disk; false with errno set on failure.
bool FlushToDisk(std::FILE* file);

// True for the name of a temporary file our writers make for a file: the target's name,
// ".tmp" and at least one digit. target names the file without its folder.
bool IsTemporaryFileOf(std::string_view name, std::string_view target);

// Removes the temporary files that writers of ours killed in mid-write left in folder:
// names for which isTarget(the target's name) holds, last written before `before`.
// Returns how many were removed; never throws (a file that cannot be removed stays).
int RemoveStaleTemporaryFiles(const std::string& folder, std::filesystem::file_time_type before,
                              bool (*isTarget)(std::string_view targetName));

// An exclusive advisory lock on a folder, shared by every process of ours: the holder
// is the only one of them that changes what the lock guards. On POSIX systems the
// folder itself is locked (flock), so nothing is added to it; on Windows, which cannot
// lock a folder, a hidden lock file of the given name is made in it and stays until
// RemoveLockFile. Lock blocks until the lock is had; throws SylvoraError naming the
// folder when it cannot be locked. The lock ends with Unlock or the object. Two
// FolderLocks of one folder exclude each other, also in one process.
class FolderLock {
  public:
    FolderLock(std::string folder, std::string_view lockFileName);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    void Lock();
    // Takes the lock when no one holds it; false at once otherwise. Throws like Lock.
    bool TryLock();
    void Unlock();
    bool Held() const { return held_; }
    // Ends the lock and removes the lock file where there is one (a folder left with
    // nothing of ours); another process that has it open keeps it.
    void RemoveLockFile();

  private:
    bool Take(bool wait);

    std::string folder_;
    std::string lockFile_;
#ifdef _WIN32
    FilePtr file_;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

// Holds a FolderLock for as long as it lives.
class LockScope {
  public:
    explicit LockScope(FolderLock& lock) : lock_(lock) { lock_.Lock(); }
    ~LockScope() { lock_.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

  private:
    FolderLock& lock_;
};

// Reads a whole regular file (see OpenRegularFile). Throws SylvoraError naming the file
// when it is missing or cannot be opened or read, is no regular file, or is larger than
// maxBytes (nothing is allocated for such a file). state, when given, becomes the state
// of the file read.
std::vector<uint8_t> ReadWholeFile(const std::string& path, std::uintmax_t maxBytes,
                                   Links links = Links::Follow, FileState* state = nullptr);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Little-endian helpers for building and parsing binary files byte by byte. Inline:
// an annotation file is a few thousand of these.
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
inline void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}
inline void PutF32(std::vector<uint8_t>& out, float v) {
    PutU32(out, std::bit_cast<uint32_t>(v));
}
inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
    return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}
inline float GetF32(const uint8_t* p) {
    return std::bit_cast<float>(GetU32(p));
}

}  // namespace sylvora
