#ifndef _WIN32

#include "platform/local_sim_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/names.h"
#include "platform/local_sim_protocol.h"

#ifndef MSG_NOSIGNAL
// With no such flag, send is called with no flags at all.
#define MSG_NOSIGNAL 0
#endif

namespace sylvora::localsim {

namespace {

// Rounded up, so that a wait for the rest ends at the deadline, not just before it.
int RemainingMs(Clock::time_point deadline) {
    // For example 1.2 ms left gives 2; the cap keeps the count within int for poll.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// How often a wait looks at its stop flag: a signal may land on another thread, and
// then nothing wakes the poll.
constexpr int kStopCheckMs = 50;

// A null flag means the caller cannot be stopped.
bool Stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

// Waits for events on fd; false at the deadline, once stop is set, or on an error of
// poll itself.
bool WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* stop) {
    for (;;) {
        if (Stopped(stop)) {
            return false;
        }
        const int left = RemainingMs(deadline);
        pollfd p{fd, events, 0};
        // With a stop flag each poll lasts at most 50 ms, so the flag is looked at between slices.
        const int n = ::poll(&p, 1, stop != nullptr ? std::min(left, kStopCheckMs) : left);
        if (n > 0) {
            return true;
        }
        // EINTR just polls again with the time now left.
        if (n < 0 && errno != EINTR) {
            return false;
        }
        // A timeout ends the wait only when it covered all the time left: with 120 ms left and a
        // flag, polls of 50, 50 and 20 ms run before false.
        if (n == 0 && (stop == nullptr || left <= kStopCheckMs)) {
            return false;  // the deadline
        }
    }
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, which the +1 below copies.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string Folder(const std::string& path) {
    const std::string folder = DirectoryPart(path);
    // A bare file name has its socket in the current folder.
    return folder.empty() ? "." : folder;
}

std::string Describe(const std::string& path, const char* problem) {
    return path + ": " + problem;
}

std::string DescribeFolder(const std::string& folder, const char* problem) {
    return "endpoint folder " + folder + " " + problem;
}

std::string DescribeEndpoint(const std::string& path, const char* problem) {
    return "endpoint " + path + " " + problem;
}

bool IsAbsence(int error) {
    // ENOTDIR counts as absent too: some part of the path is a file, so no socket can be there.
    return error == ENOENT || error == ENOTDIR;
}

// A stream socket that is not inherited by children and never blocks.
int NewSocket() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // If either flag cannot be set the socket is closed, so callers only see a ready descriptor or
    // -1.
    if (fd >= 0 && (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
                    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Moves size bytes through transfer (one send or recv call) before the deadline,
// waiting for events whenever the socket would block; false once the deadline has
// passed, the peer has closed, or a real error occurred.
template <typename Byte, typename Transfer>
bool TransferAllBefore(int fd, Byte* p, std::size_t size, short events, Clock::time_point deadline,
                       const std::atomic<bool>* stop, Transfer transfer) {
    while (size > 0) {
        if (Stopped(stop)) {
            return false;
        }
        const ssize_t n = transfer(p, size);
        if (n > 0) {
            // Partial transfers just advance; the loop repeats until all size bytes have moved.
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, events, deadline, stop)) {
                return false;
            }
        } else {
            // A return of 0, which recv gives once the peer has closed, or any other error ends
            // the transfer.
            return false;
        }
    }
    return true;
}

}  // namespace

std::string EndpointPath(const SimTransportOptions& options, std::string_view windowClass) {
    if (!options.endpoint.empty()) {
        return options.endpoint;
    }
    if (const char* path = std::getenv(kSimSocketVariable); path && *path) {
        return path;
    }
    std::string folder;
    // Only an absolute runtime folder is used; otherwise the folder is per effective user, e.g.
    // /tmp/sylvora-1000 for uid 1000.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        folder = JoinPath(runtime, "sylvora");
    } else {
        folder = "/tmp/sylvora-" + std::to_string(::geteuid());
    }
    return JoinPath(folder, EndpointFileName(windowClass));
}

std::string CheckPrivateFolder(const std::string& folder) {
    struct stat info {};
    // lstat, not stat, so a link in place of the folder is reported rather than followed.
    if (::lstat(folder.c_str(), &info) != 0) {
        return "endpoint folder " + Describe(folder, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        return DescribeFolder(folder, "is a symbolic link, not a folder");
    }
    if (!S_ISDIR(info.st_mode)) {
        return DescribeFolder(folder, "is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        return DescribeFolder(folder, "belongs to another user");
    }
    // 077 picks out the group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        return DescribeFolder(folder, "is open to other users; it must have mode 0700");
    }
    return {};
}

EndpointCheck CheckEndpoint(const std::string& path) {
    EndpointCheck check;
    const std::string folder = Folder(path);
    struct stat info {};
    // Any other lstat failure falls through to CheckPrivateFolder, which repeats the lstat and
    // names the error.
    if (::lstat(folder.c_str(), &info) != 0 && IsAbsence(errno)) {
        check.absent = true;  // nobody made the folder: no stand-in ever ran here
        return check;
    }
    // The folder is checked before the socket, so a socket in a folder others can reach is refused
    // whatever its own owner.
    if (check.refusal = CheckPrivateFolder(folder); !check.refusal.empty()) {
        return check;
    }
    if (::lstat(path.c_str(), &info) != 0) {
        if (IsAbsence(errno)) {
            check.absent = true;
        } else {
            check.refusal = "endpoint " + Describe(path, std::strerror(errno));
        }
        return check;
    }
    if (S_ISLNK(info.st_mode)) {
        check.refusal = DescribeEndpoint(path, "is a symbolic link, not a socket");
    } else if (!S_ISSOCK(info.st_mode)) {
        check.refusal = DescribeEndpoint(path, "is not a socket");
    } else if (info.st_uid != ::geteuid()) {
        check.refusal = DescribeEndpoint(path, "belongs to another user");
    }
    return check;
}

bool PeerIsThisUser(int fd) {
#if defined(__linux__)
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#else
    (void)fd;
    return true;  // the private folder alone guards the endpoint here
#endif
}

int ConnectBefore(const std::string& path, Clock::time_point deadline, int* error,
                  const std::atomic<bool>* stop) {
    int ignored = 0;
    // Callers that pass no error pointer get the code written to a local instead.
    int& failure = error ? *error : ignored;
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        failure = ENAMETOOLONG;
        return -1;
    }
    for (;;) {
        // Checked before every attempt, so retries after a busy listener stop at the deadline or
        // once stop is set.
        if (RemainingMs(deadline) == 0 || Stopped(stop)) {
            failure = ETIMEDOUT;
            return -1;
        }
        const int fd = NewSocket();
        if (fd < 0) {
            failure = errno;
            return -1;
        }
        // A non-blocking connect may finish at once; otherwise EINPROGRESS leads to a wait for
        // writability, and SO_ERROR then gives the outcome.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        int err = errno;
        if (err == EINPROGRESS) {
            if (WaitFor(fd, POLLOUT, deadline, stop)) {
                int soError = 0;
                socklen_t size = sizeof soError;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) == 0 && soError == 0) {
                    return fd;
                }
                // Should getsockopt itself fail, its errno is kept.
                err = soError != 0 ? soError : errno;
            } else {
                err = ETIMEDOUT;
            }
        }
        ::close(fd);
        // A full backlog refuses at once: the listener is busy, so try again shortly.
        if (err != EAGAIN && err != EINTR) {
            failure = err;
            return -1;
        }
        ::poll(nullptr, 0, std::min(5, RemainingMs(deadline)));
    }
}

bool SendAllBefore(int fd, const void* data, std::size_t size, Clock::time_point deadline,
                   const std::atomic<bool>* stop) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // where the flag exists.
    return TransferAllBefore(
        fd, static_cast<const char*>(data), size, POLLOUT, deadline, stop,
        [fd](const char* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

bool ReceiveAllBefore(int fd, void* data, std::size_t size, Clock::time_point deadline,
                      const std::atomic<bool>* stop) {
    return TransferAllBefore(fd, static_cast<char*>(data), size, POLLIN, deadline, stop,
                             [fd](char* p, std::size_t n) { return ::recv(fd, p, n, 0); });
}

int ListenAt(const std::string& path, std::string& error) {
    sockaddr_un address{};
    if (!FillAddress(path, address)) {
        error = Describe(path, "path too long for a local socket");
        return -1;
    }
    const std::string folder = Folder(path);
    // EEXIST is accepted because the check right after verifies whatever folder is there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = Describe(folder, std::strerror(errno));
        return -1;
    }
    if (error = CheckPrivateFolder(folder); !error.empty()) {
        return -1;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        // Only this user's socket is ever removed; any other file at the path makes the call fail.
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            error = Describe(path, "exists and is not a socket of this user");
            return -1;
        }
        const int probe = ConnectBefore(path, Clock::now() + std::chrono::milliseconds(500));
        if (probe >= 0) {
            ::close(probe);
            error = Describe(path, "another stand-in simulator is answering there");
            return -1;
        }
        ::unlink(path.c_str());  // left behind by a stand-in that was killed
    }
    const int fd = NewSocket();
    if (fd < 0) {
        error = Describe(path, std::strerror(errno));
        return -1;
    }
    // umask 0177 lets bind create the socket with at most owner read and write, so it never exists
    // with wider access; the old mask is restored at once.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved before umask and chmod run, so the message names the bind failure.
    const int bindError = errno;
    ::umask(oldMask);
    // chmod sets 0600 explicitly whatever the bind left; a full backlog of 16 is what makes
    // ConnectBefore retry.
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error = Describe(path, std::strerror(bound != 0 ? bindError : errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace sylvora::localsim

#endif
