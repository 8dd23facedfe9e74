/*
 * Gives the engine's readers and writers one way to name, open, write, read and lock files on both
 * Windows and POSIX systems. Names travel as UTF-8 text and become paths only through
 * PathFromUtf8, so each call below that touches the disk goes through it. WriteFileAtomically
 * writes a temporary sibling named by TemporaryNameFor, flushes it and renames it over the target.
 * RemoveStaleTemporaryFiles clears such siblings left behind, recognising them with
 * IsTemporaryFileOf. FolderLock serialises writers of one folder, and FlushFolder pushes a whole
 * folder to the disk, which is what makes a deferred flush possible on Linux.
 */
#include "core/file_io.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/report.h"

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sylvora {

namespace fs = std::filesystem;

namespace {

// A name no other writer in this or another process is using at the same moment.
std::string TemporaryNameFor(const std::string& path) {
    // The steady clock's tick count is mixed by XOR with a hash of the calling thread, so two
    // threads writing one target in the same tick get different names. std::to_string of the
    // unsigned result yields only decimal digits, which is exactly what IsTemporaryFileOf looks
    // for after ".tmp".
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return path + ".tmp" + std::to_string(static_cast<unsigned long long>(ticks) ^ thread);
}

#ifdef __linux__
// Only Linux has syncfs, which flushes the whole file system holding a folder. Elsewhere
// WriteFileAtomically turns every Flush::Later into Flush::Now, because a later FlushFolder would
// reach only the folder's entries and not the files' bytes.
constexpr bool kFlushLaterWorks = true;  // FlushFolder reaches every file (syncfs)
#else
constexpr bool kFlushLaterWorks = false;
#endif

// Flushes a folder's own entries (new names, renames) to the disk. Not possible on
// Windows, where a rename is written through by the system.
bool FlushFolderEntries(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return true;
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // errno is saved across close so that the caller's ErrnoText reports the fsync failure and not
    // whatever close leaves behind.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: no flush for this kind
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
#endif
}

// A bare file name has an empty parent; "." then stands for the current folder, so the folder
// flush still has something to open.
std::string FolderOf(const std::string& path) {
    const fs::path parent = PathFromUtf8(path).parent_path();
    return parent.empty() ? std::string(".") : Utf8FromPath(parent);
}

}  // namespace

// fflush only hands the C buffer to the system; _commit or fsync then asks the system to put the
// bytes on the disk. EINVAL from fsync, for a kind of file that cannot be flushed, counts as
// success.
bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0 || errno == EINVAL;
#endif
}

fs::path PathFromUtf8(std::string_view name) {
#ifdef _WIN32
    // Building from a u8string makes the library decode the bytes as UTF-8 instead of in the
    // locale's code page. An invalid sequence makes the conversion throw, and that becomes a
    // SylvoraError naming the text.
    try {
        return fs::path(std::u8string(name.begin(), name.end()));
    } catch (const std::exception&) {
        throw SylvoraError("Not a valid UTF-8 file name: " + std::string(name));
    }
#else
    return fs::path(name);
#endif
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

FilePtr OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    // Modes are plain ASCII such as "wb", "rb" or "ab", so widening each char one to one gives the
    // wide mode that _wfopen needs.
    std::wstring wideMode(mode, mode + std::strlen(mode));
    fs::path name;
    try {
        name = PathFromUtf8(path);
    } catch (const SylvoraError&) {
        // A name that cannot be converted is reported like any failed fopen, null with errno set,
        // so callers need only one failure path.
        errno = EINVAL;
        return nullptr;
    }
    return FilePtr(_wfopen(name.c_str(), wideMode.c_str()));
#else
    return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

std::string ErrnoText(int err) {
    // A failure that left errno at zero would otherwise be told with the system's text for no
    // error at all.
    return err ? std::strerror(err) : "input/output error";
}

std::string CannotWrite(std::string_view path, std::string_view cause) {
    return "Cannot write " + std::string(path) + ": " + std::string(cause);
}

std::string CannotRead(std::string_view path, std::string_view cause) {
    return "Cannot read " + std::string(path) + ": " + std::string(cause);
}

// Whatever fails before the rename removes the temporary file and throws CannotWrite with the
// first errno seen, so the target keeps its old content. Only a failed folder flush after a
// successful rename throws with the new file already in place.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data, Flush flush) {
    if (!kFlushLaterWorks) {
        flush = Flush::Now;
    }
    const std::string temp = TemporaryNameFor(path);
    FilePtr file = OpenFile(temp, "wb");
    if (!file) {
        throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the bytes go out in one write
    // An empty span skips fwrite and counts as written, so a zero-byte file is still created and
    // renamed into place.
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    int err = ok ? 0 : errno;
    // With Flush::Now the bytes are forced to the disk; otherwise only the C buffer is emptied,
    // and the disk write is left to a later FlushFolder.
    if (ok && (flush == Flush::Now ? !FlushToDisk(file.get()) : std::fflush(file.get()) != 0)) {
        ok = false;
        err = errno;
    }
    // release() hands the FILE to fclose so that the FilePtr does not close it a second time. A
    // close error is taken only if nothing failed before, so the first cause is the one reported.
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        std::error_code ec;
        // The temporary file sits in the target's folder, so the rename replaces the target in one
        // step and a reader sees either the old file or the new one.
        fs::rename(PathFromUtf8(temp), PathFromUtf8(path), ec);
        if (!ec) {
            if (flush == Flush::Now && !FlushFolderEntries(FolderOf(path))) {
                // The file is whole in place; only its name may not have reached the disk.
                throw SylvoraError(
                    CannotWrite(path, "flushing its folder to the disk: " + ErrnoText(errno)));
            }
            return;
        }
        err = ec.value();
    }
    std::error_code ignored;
    fs::remove(PathFromUtf8(temp), ignored);
    throw SylvoraError(CannotWrite(path, ErrnoText(err)));
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, std::uintmax_t maxBytes) {
    FilePtr file = OpenFile(path, "rb");
    if (!file) {
        throw SylvoraError("Cannot open " + path + ": " + ErrnoText(errno));
    }
    std::error_code ec;
    // The size is asked only after the open succeeded, so a missing file reads as "Cannot open". A
    // size over maxBytes throws before the vector exists; for example, a 10 MB file against a 1 MB
    // limit allocates nothing.
    const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
    if (ec) {
        throw SylvoraError(CannotRead(path, ec.message()));
    }
    if (size > maxBytes) {
        throw SylvoraError(
            CannotRead(path, "the file is too large (" + std::to_string(size) + " bytes)"));
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        throw SylvoraError(CannotRead(path, ErrnoText(errno)));
    }
    bytes.resize(got);  // the file may have shrunk meanwhile
    return bytes;
}

// On Linux, syncfs flushes every file of the file system holding the folder, so writes made with
// Flush::Later are all flushed by this one call. Elsewhere only the folder's own entries are
// flushed.
void FlushFolder(const std::string& folder) {
#ifdef __linux__
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // errno is read before close can change it, and the descriptor is closed on both outcomes.
    bool ok = fd >= 0 && ::syncfs(fd) == 0;
    const int err = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ok) {
        throw SylvoraError("Cannot flush " + folder + " to the disk: " + ErrnoText(err));
    }
#else
    if (!FlushFolderEntries(folder)) {
        throw SylvoraError("Cannot flush " + folder + " to the disk: " + ErrnoText(errno));
    }
#endif
}

// Matches exactly target + ".tmp" + at least one decimal digit. For target "x.agn",
// "x.agn.tmp4711" matches, while "x.agn.tmp" and "x.agn.tmp12a" do not.
bool IsTemporaryFileOf(std::string_view name, std::string_view target) {
    constexpr std::string_view kTmp = ".tmp";
    if (name.size() <= target.size() + kTmp.size() || name.substr(0, target.size()) != target ||
        name.substr(target.size(), kTmp.size()) != kTmp) {
        return false;
    }
    const std::string_view digits = name.substr(target.size() + kTmp.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporary siblings of targets that isTarget accepts, when they were last written
// before `before`, and returns how many went. An unreadable folder ends the walk quietly, an entry
// that cannot be examined is skipped, and a file that cannot be removed is not counted.
int RemoveStaleTemporaryFiles(const std::string& folder, fs::file_time_type before,
                              bool (*isTarget)(std::string_view targetName)) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        // The last ".tmp" splits the name into target and digits, so a target whose own name
        // contains ".tmp" is still found.
        const std::size_t tmp = name.rfind(".tmp");
        if (tmp == std::string::npos ||
            !IsTemporaryFileOf(name, std::string_view(name).substr(0, tmp)) ||
            !isTarget(std::string_view(name).substr(0, tmp))) {
            continue;
        }
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || it->last_write_time(fileError) >= before ||
            fileError) {
            continue;  // a writer of another run may be at work on it
        }
        if (fs::remove(it->path(), fileError)) {
            ++removed;
        }
    }
    return removed;
}

// The lock file's name is joined as paths so that a non-ASCII folder survives on Windows. Only the
// Windows branches use lockFile_; POSIX locks the folder itself.
FolderLock::FolderLock(std::string folder, std::string_view lockFileName)
    : folder_(std::move(folder)),
      lockFile_(Utf8FromPath(PathFromUtf8(folder_) / PathFromUtf8(lockFileName))) {}

FolderLock::~FolderLock() {
    Unlock();
#ifndef _WIN32
    if (fd_ >= 0) {
        ::close(fd_);
    }
#endif
}

// Does nothing while the lock is held, and otherwise blocks until the lock is granted. On Windows
// it takes an exclusive lock on the first byte of a lock file that stays open between calls and is
// hidden when first made. On POSIX it takes flock on a descriptor of the folder, opened once and
// kept.
void FolderLock::Lock() {
    if (held_) {
        return;
    }
#ifdef _WIN32
    if (!file_) {
        const bool existed = FileExists(lockFile_);
        file_ = OpenFile(lockFile_, "ab");
        if (!file_) {
            throw SylvoraError("Cannot lock " + folder_ + ": " + ErrnoText(errno));
        }
        if (!existed) {
            SetFileAttributesW(PathFromUtf8(lockFile_).c_str(), FILE_ATTRIBUTE_HIDDEN);
        }
    }
    OVERLAPPED whole{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_.get())));
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
        throw SylvoraError("Cannot lock " + folder_ + ": the system refused the lock");
    }
#else
    if (fd_ < 0) {
        fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            throw SylvoraError("Cannot lock " + folder_ + ": " + ErrnoText(errno));
        }
    }
    int rc = 0;
    // A signal that interrupts the wait makes flock fail with EINTR; the wait then starts again
    // instead of failing the lock.
    while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        throw SylvoraError("Cannot lock " + folder_ + ": " + ErrnoText(errno));
    }
#endif
    held_ = true;
}

void FolderLock::Unlock() {
    if (!held_) {
        return;
    }
    held_ = false;
#ifdef _WIN32
    OVERLAPPED whole{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_.get())));
    UnlockFileEx(handle, 0, 1, 0, &whole);
#else
    ::flock(fd_, LOCK_UN);
#endif
}

// On Windows the handle is closed first, since an open file cannot be deleted, and a removal that
// still fails is ignored. On POSIX there is no lock file: only the lock is released, and the
// folder descriptor stays open until destruction.
void FolderLock::RemoveLockFile() {
    Unlock();
#ifdef _WIN32
    file_.reset();
    std::error_code ec;
    fs::remove(PathFromUtf8(lockFile_), ec);  // another process may have it open: it stays
#endif
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    try {
        // The error_code overload makes a missing or inaccessible path give false instead of
        // throwing.
        return fs::is_regular_file(PathFromUtf8(path), ec);
    } catch (const SylvoraError&) {
        return false;  // no file has a name that is not valid text
    }
}

bool FolderExists(const std::string& path) {
    std::error_code ec;
    try {
        return fs::is_directory(PathFromUtf8(path), ec);
    } catch (const SylvoraError&) {
        return false;
    }
}

}  // namespace sylvora
