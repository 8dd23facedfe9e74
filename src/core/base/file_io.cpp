#include "core/base/file_io.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "core/base/report.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace sylvora {

namespace fs = std::filesystem;

namespace {

// A name no other writer in this or another process is using at the same moment.
std::string TemporaryNameFor(const std::string& path) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return path + ".tmp" + std::to_string(static_cast<unsigned long long>(ticks) ^ thread);
}

// Flush::Later leaves the flush to the caller; on Windows, where a caller has nothing to
// flush a closed file with, it is Flush::Now.
#ifdef _WIN32
constexpr bool kFlushLaterWorks = false;
#else
constexpr bool kFlushLaterWorks = true;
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
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: no flush for this kind
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
#endif
}

constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::string_view kSymbolicLink =
    "a symbolic link: this program never reads or writes its files through a link";

// A new file for writing, never one that was there (exclusive creation: a name taken
// by a file or a link someone put there fails instead of being written through).
FilePtr CreateNewFile(const std::string& path) {
#ifdef _WIN32
    fs::path name;
    try {
        name = PathFromUtf8(path);
    } catch (const SylvoraError&) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd =
        _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
#endif
    if (file == nullptr) {
        const int err = errno;
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        std::error_code ignored;
        fs::remove(PathFromUtf8(path), ignored);
        errno = err;
    }
    return FilePtr(file);
}

std::string FolderOf(const std::string& path) {
    const fs::path parent = PathFromUtf8(path).parent_path();
    return parent.empty() ? std::string(".") : Utf8FromPath(parent);
}

}  // namespace

std::string NotRegularText(fs::file_type type) {
    std::string text(kNotRegularFile);
    switch (type) {
        case fs::file_type::directory:
            return text + " (a folder)";
        case fs::file_type::fifo:
            return text + " (a FIFO)";
        case fs::file_type::block:
        case fs::file_type::character:
            return text + " (a device)";
        case fs::file_type::socket:
            return text + " (a socket)";
        default:
            return text;
    }
}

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
    std::wstring wideMode(mode, mode + std::strlen(mode));
    fs::path name;
    try {
        name = PathFromUtf8(path);
    } catch (const SylvoraError&) {
        errno = EINVAL;
        return nullptr;
    }
    return FilePtr(_wfopen(name.c_str(), wideMode.c_str()));
#else
    return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

FileState StatFile(const std::string& path) {
    FileState state;
#ifdef _WIN32
    std::error_code ec;
    fs::path name;
    try {
        name = PathFromUtf8(path);
    } catch (const SylvoraError&) {
        return {};
    }
    const fs::file_status status = fs::symlink_status(name, ec);
    if (ec || !fs::exists(status)) {
        return {};
    }
    state.Exists = true;
    if (fs::is_regular_file(status)) {
        state.Size = fs::file_size(name, ec);
        state.ModifiedNs =
            static_cast<int64_t>(fs::last_write_time(name, ec).time_since_epoch().count());
    }
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    state.Exists = true;
    state.Size = static_cast<std::uintmax_t>(st.st_size);
    state.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.Id = static_cast<uint64_t>(st.st_ino);
#endif
    return state;
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    try {
        return fs::exists(fs::symlink_status(PathFromUtf8(path), ec));
    } catch (const SylvoraError&) {
        return false;
    }
}

namespace {

// OpenRegularFile's checks and open, up to the descriptor (POSIX) or the stream
// (Windows): -1 / null with errno ENOENT when nothing has that name.
#ifdef _WIN32
FilePtr OpenRegular(const std::string& path, bool write, Links links, FileState* state) {
#else
int OpenRegular(const std::string& path, bool write, Links links, FileState* state) {
#endif
    const auto failure = [&](std::string_view cause) {
        return SylvoraError(write ? CannotWrite(path, cause) : CannotRead(path, cause));
    };
    // Looked at before it is opened, so that nothing but a regular file is ever opened
    // (opening some devices does something); checked again on what was opened.
    std::error_code ec;
    const fs::path name = PathFromUtf8(path);
    const fs::file_status seen =
        links == Links::Refuse ? fs::symlink_status(name, ec) : fs::status(name, ec);
    if (!fs::exists(seen)) {
        errno = ENOENT;
#ifdef _WIN32
        return nullptr;
#else
        return -1;
#endif
    }
    if (fs::is_symlink(seen)) {
        throw failure(kSymbolicLink);
    }
    if (!fs::is_regular_file(seen)) {
        throw failure(NotRegularText(seen.type()));
    }
#ifdef _WIN32
    FilePtr file = OpenFile(path, write ? "r+b" : "rb");
    if (!file) {
        if (errno == ENOENT) {
            return nullptr;
        }
        throw failure(ErrnoText(errno));
    }
    if (state) {
        *state = StatFile(path);
        // StatFile looks at a link itself; what is read is the file it leads to.
        std::error_code sizeError;
        const std::uintmax_t size = fs::file_size(name, sizeError);
        if (!sizeError) {
            state->Size = size;
        }
    }
    return file;
#else
    int flags = (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::Refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            errno = ENOENT;
            return -1;
        }
        throw failure(err == ELOOP && links == Links::Refuse ? std::string(kSymbolicLink)
                                                             : ErrnoText(err));
    }
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    if (!statOk || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        throw failure(statOk ? std::string(kNotRegularFile) : ErrnoText(err));
    }
    // O_NONBLOCK stays: it changes nothing for a regular file, and clearing it would cost
    // two more system calls on every file read.
    if (state) {
        state->Exists = true;
        state->Size = static_cast<std::uintmax_t>(st.st_size);
        state->ModifiedNs =
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        state->Id = static_cast<uint64_t>(st.st_ino);
    }
    return fd;
#endif
}

}  // namespace

FilePtr OpenRegularFile(const std::string& path, bool write, Links links, FileState* state) {
#ifdef _WIN32
    return OpenRegular(path, write, links, state);
#else
    const int fd = OpenRegular(path, write, links, state);
    if (fd < 0) {
        return nullptr;
    }
    const auto failure = [&](std::string_view cause) {
        return SylvoraError(write ? CannotWrite(path, cause) : CannotRead(path, cause));
    };
    std::FILE* file = ::fdopen(fd, write ? "r+b" : "rb");
    if (file == nullptr) {
        const int err = errno;
        ::close(fd);
        throw failure(ErrnoText(err));
    }
    return FilePtr(file);
#endif
}

int ReadFileStart(const std::string& path, std::vector<uint8_t>& buffer, Links links) {
#ifdef _WIN32
    FilePtr file = OpenRegular(path, false, links, nullptr);
    if (!file) {
        return ENOENT;
    }
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got < buffer.size() && std::ferror(file.get())) {
        return errno ? errno : EIO;
    }
    buffer.resize(got);
    return 0;
#else
    const int fd = OpenRegular(path, false, links, nullptr);
    if (fd < 0) {
        return ENOENT;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno ? errno : EIO;
            ::close(fd);
            return err;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer.resize(done);
    return 0;
#endif
}

bool TruncateFile(std::FILE* file, std::uintmax_t size) {
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef _WIN32
    const errno_t err = _chsize_s(_fileno(file), static_cast<long long>(size));
    if (err != 0) {
        errno = err;
        return false;
    }
    return true;
#else
    return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::string ErrnoText(int err) {
    return err ? std::strerror(err) : "input/output error";
}

std::string CannotWrite(std::string_view path, std::string_view cause) {
    return "Cannot write " + std::string(path) + ": " + std::string(cause);
}

std::string CannotRead(std::string_view path, std::string_view cause) {
    return "Cannot read " + std::string(path) + ": " + std::string(cause);
}

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data, Flush flush) {
    if (!kFlushLaterWorks) {
        flush = Flush::Now;
    }
    const std::string temp = TemporaryNameFor(path);
    FilePtr file = CreateNewFile(temp);
    if (!file) {
        throw SylvoraError(CannotWrite(path, ErrnoText(errno)));
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the bytes go out in one write
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    int err = ok ? 0 : errno;
    if (ok && (flush == Flush::Now ? !FlushToDisk(file.get()) : std::fflush(file.get()) != 0)) {
        ok = false;
        err = errno;
    }
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        std::error_code ec;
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

std::vector<uint8_t> ReadWholeFile(const std::string& path, std::uintmax_t maxBytes, Links links,
                                   FileState* state) {
    FileState opened;
    FilePtr file = OpenRegularFile(path, false, links, &opened);
    if (!file) {
        throw SylvoraError("Cannot open " + path + ": " + ErrnoText(ENOENT));
    }
    if (state) {
        *state = opened;
    }
    const std::uintmax_t size = opened.Size;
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

void FlushFolder(const std::string& folder) {
    if (!FlushFolderEntries(folder)) {
        throw SylvoraError("Cannot flush " + folder + " to the disk: " + ErrnoText(errno));
    }
}

bool MetadataInOrder(const std::string& folder) {
#ifdef __linux__
    struct statfs fsInfo {};
    if (::statfs(folder.c_str(), &fsInfo) != 0) {
        return false;
    }
    // ext2 and ext3 share ext4's number; ext3 journals in order too, and an ext2 without
    // a journal is not what a designer's disk is formatted with today.
    switch (static_cast<unsigned long>(fsInfo.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
#else
    (void)folder;
    return false;
#endif
}

namespace {

// The name is taken: by another program's file (false: that file stays, as it is), or by
// a folder, which no batch can write around and which ends the run as it always did.
bool NameTakenByFile(const std::string& target) {
    if (FolderExists(target)) {
        throw SylvoraError(CannotWrite(target, kFolderHasTheName));
    }
    return false;
}

}  // namespace

bool PlaceNewFileByLink(const std::string& temp, const std::string& target) {
#ifdef _WIN32
    (void)temp;
    (void)target;
    throw SylvoraError(CannotWrite(target, "no hard links here"));
#else
    if (::link(temp.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) {
            return NameTakenByFile(target);
        }
        throw SylvoraError(CannotWrite(target, ErrnoText(errno)));
    }
    // In place under both names for a moment; the temporary name goes now.
    if (::unlink(temp.c_str()) != 0) {
        throw SylvoraError(CannotWrite(target, "removing " + temp + ": " + ErrnoText(errno)));
    }
    return true;
#endif
}

bool PlaceNewFile(const std::string& temp, const std::string& target) {
#ifdef _WIN32
    if (MoveFileExW(PathFromUtf8(temp).c_str(), PathFromUtf8(target).c_str(),
                    MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return NameTakenByFile(target);
    }
    throw SylvoraError(
        CannotWrite(target, std::system_category().message(static_cast<int>(error))));
#elif defined(__linux__)
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return NameTakenByFile(target);
    }
    if (errno == EINVAL || errno == ENOSYS) {
        return PlaceNewFileByLink(temp, target);  // a file system or kernel without it
    }
    throw SylvoraError(CannotWrite(target, ErrnoText(errno)));
#else
    return PlaceNewFileByLink(temp, target);
#endif
}

NewFile::NewFile(NewFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
    other.temp_.clear();
    other.fd_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        fd_ = other.fd_;
        other.temp_.clear();
        other.fd_ = -1;
    }
    return *this;
}

NewFile::~NewFile() {
    Discard();
}

void NewFile::Close() {
#ifndef _WIN32
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
#endif
}

void NewFile::Discard() {
    Close();
    if (!temp_.empty()) {
        std::error_code ignored;
        fs::remove(PathFromUtf8(temp_), ignored);
        temp_.clear();
    }
}

void NewFile::Write(const std::string& target, std::span<const uint8_t> data) {
    Discard();
    target_ = target;
#ifdef _WIN32
    // Written through at once: Windows has no write-back to start and wait for apart.
    const std::string temp = TemporaryNameFor(target);
    FilePtr file = CreateNewFile(temp);
    if (!file) {
        throw SylvoraError(CannotWrite(target, ErrnoText(errno)));
    }
    temp_ = temp;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    ok = ok && FlushToDisk(file.get());
    const int err = errno;
    if (std::fclose(file.release()) != 0 || !ok) {
        const int cause = ok ? errno : err;
        Discard();
        throw SylvoraError(CannotWrite(target, ErrnoText(cause)));
    }
#else
    const std::string temp = TemporaryNameFor(target);
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw SylvoraError(CannotWrite(target, ErrnoText(errno)));
    }
    temp_ = temp;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            Discard();
            throw SylvoraError(CannotWrite(target, ErrnoText(err)));
        }
        done += static_cast<std::size_t>(n);
    }
#endif
}

void NewFile::StartFlush() {
#ifdef __linux__
    if (fd_ >= 0) {
        // Only a start: a failure shows where FinishFlush waits.
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
}

void NewFile::FinishFlush(bool whole) {
#ifndef _WIN32
    if (fd_ < 0) {
        return;
    }
    bool ok = true;
#ifdef __linux__
    if (!whole) {
        ok = ::sync_file_range(fd_, 0, 0,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                   SYNC_FILE_RANGE_WAIT_AFTER) == 0;
        if (!ok && (errno == ENOSYS || errno == EINVAL || errno == ESPIPE)) {
            whole = true;  // no such call for this file: flush it the usual way
        }
    }
#else
    whole = true;
#endif
    if (whole) {
        ok = ::fdatasync(fd_) == 0 || errno == EINVAL;
    }
    const int err = errno;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (!ok || closed != 0) {
        const int cause = ok ? errno : err;
        Discard();
        throw SylvoraError(CannotWrite(target_, ErrnoText(cause)));
    }
#else
    (void)whole;
#endif
}

bool NewFile::Publish() {
    Close();
    const bool placed = PlaceNewFile(temp_, target_);
    if (placed) {
        temp_.clear();
    } else {
        Discard();
    }
    return placed;
}

bool IsTemporaryFileOf(std::string_view name, std::string_view target) {
    constexpr std::string_view kTmp = ".tmp";
    if (name.size() <= target.size() + kTmp.size() || name.substr(0, target.size()) != target ||
        name.substr(target.size(), kTmp.size()) != kTmp) {
        return false;
    }
    const std::string_view digits = name.substr(target.size() + kTmp.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int RemoveStaleTemporaryFiles(const std::string& folder, fs::file_time_type before,
                              bool (*isTarget)(std::string_view targetName)) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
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

void FolderLock::Lock() {
    Take(true);
}

bool FolderLock::TryLock() {
    return Take(false);
}

bool FolderLock::Take(bool wait) {
    if (held_) {
        return true;
    }
#ifdef _WIN32
    if (!file_) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(PathFromUtf8(lockFile_), ec))) {
            throw SylvoraError("Cannot lock " + folder_ + ": " + lockFile_ + " is " +
                               std::string(kSymbolicLink));
        }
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
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(handle, flags, 0, 1, 0, &whole)) {
        if (!wait && GetLastError() == ERROR_LOCK_VIOLATION) {
            return false;
        }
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
    while ((rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        if (!wait && errno == EWOULDBLOCK) {
            return false;
        }
        throw SylvoraError("Cannot lock " + folder_ + ": " + ErrnoText(errno));
    }
#endif
    held_ = true;
    return true;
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
