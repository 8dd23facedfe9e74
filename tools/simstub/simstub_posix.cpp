// The stand-in on POSIX systems: one private local socket, one thread, a poll loop.
// Atoms live in the stand-in's own table; the client reads and deletes them over the
// socket, as it would read and delete the system's global atoms.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <list>
#include <optional>
#include <random>
#include <vector>

#include "core/link/sim_link.h"
#include "platform/local_sim_protocol.h"
#include "platform/local_sim_socket.h"
#include "simstub_run.h"

namespace sylvora::simstub {

namespace {

using localsim::Operation;

int gStopPipe[2] = {-1, -1};  // written by the signal handler, read by the loop

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(gStopPipe[1], &byte, 1);
    errno = saved;
}

bool MakeNonBlocking(int fd) {
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

struct Client {
    int fd = -1;
    std::string input;
    bool hung = false;  // a request was left unanswered on purpose
    // A reply held back by --slow, and when it is due.
    std::optional<std::string> held;
    localsim::Clock::time_point due{};
};

class Server {
  public:
    Server(SimModule& module, LocalAtomTable& atoms, uint64_t window)
        : module_(module),
          atoms_(atoms),
          window_(window),
          message_(localsim::MessageNumberFor(kSimMessageName)) {}

    // Takes what arrived and answers what it can; false when the connection is to be
    // closed.
    bool Serve(Client& client) {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                client.input.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            return false;  // closed by the client, or an error
        }
        return Answer(client);
    }

    // Sends a held reply that is due, then answers what waited behind it; false when
    // the connection is to be closed.
    bool SendDue(Client& client, localsim::Clock::time_point now) {
        if (!client.held || now < client.due) {
            return true;
        }
        const std::string reply = std::move(*client.held);
        client.held.reset();
        return Send(client, reply) && Answer(client);
    }

  private:
    bool Answer(Client& client) {
        while (!client.hung && !client.held && client.input.size() >= localsim::kRequestSize) {
            const auto request =
                localsim::DecodeRequest(reinterpret_cast<const uint8_t*>(client.input.data()));
            client.input.erase(0, localsim::kRequestSize);
            if (!request) {
                return false;
            }
            std::optional<std::string> reply = Handle(*request);
            if (!reply) {
                client.hung = true;
                break;
            }
            if (module_.AnswerDelay().count() > 0) {
                client.held = std::move(reply);
                client.due = localsim::Clock::now() + module_.AnswerDelay();
                break;
            }
            if (!Send(client, *reply)) {
                return false;
            }
        }
        if (client.hung) {
            client.input.clear();  // a hung window takes nothing more
        }
        return true;
    }

    static bool Send(const Client& client, const std::string& reply) {
        const auto deadline = localsim::Clock::now() + std::chrono::seconds(1);
        return localsim::SendAllBefore(client.fd, reply.data(), reply.size(), deadline);
    }

  private:
    std::optional<std::string> Handle(const localsim::Request& request) {
        switch (request.operation) {
            case Operation::Find:
                return localsim::EncodeReply(request.operation, static_cast<int64_t>(window_));
            case Operation::Send: {
                // A message to another window (an earlier stand-in's) finds no window.
                if (request.window != window_ || request.message != message_) {
                    return localsim::EncodeReply(request.operation, 0);
                }
                const std::optional<int64_t> result =
                    module_.Answer(request.wParam, request.lParam);
                if (!result) {
                    return std::nullopt;
                }
                return localsim::EncodeReply(request.operation, *result);
            }
            case Operation::AtomName:
                return localsim::EncodeReply(request.operation, 0, atoms_.Name(request.atom));
            case Operation::DeleteAtom:
                atoms_.Delete(request.atom);
                return localsim::EncodeReply(request.operation, 0);
        }
        return std::nullopt;
    }

    SimModule& module_;
    LocalAtomTable& atoms_;
    uint64_t window_;
    uint32_t message_;
};

// Takes new connections. When the stand-in runs out of descriptors, a connection
// waiting to be taken would keep the listener readable and the loop spinning: one
// descriptor is kept in reserve and given up for a moment to take such a connection
// and close it at once, so its client hears "no answer" rather than nothing. Should
// even that fail (the whole system is out of files), the listener rests briefly.
class Listener {
  public:
    explicit Listener(int fd) : fd_(fd), reserve_(OpenReserve()) {}
    ~Listener() {
        if (reserve_ >= 0) {
            ::close(reserve_);
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool Paused(localsim::Clock::time_point now) const { return now < pausedUntil_; }
    localsim::Clock::time_point PausedUntil() const { return pausedUntil_; }

    void AcceptAll(std::list<Client>& clients) {
        for (;;) {
            const int fd = ::accept(fd_, nullptr, nullptr);
            if (fd >= 0) {
                if (!MakeNonBlocking(fd) || !localsim::PeerIsThisUser(fd)) {
                    ::close(fd);
                    continue;
                }
                clients.push_back(Client{fd, {}, false, std::nullopt, {}});
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if ((errno == EMFILE || errno == ENFILE) && TurnAwayOne()) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pausedUntil_ = localsim::Clock::now() + kRest;
            }
            return;  // EAGAIN: nothing more waiting
        }
    }

  private:
    static constexpr std::chrono::milliseconds kRest{100};

    static int OpenReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

    // Takes one waiting connection with the reserve descriptor and closes it.
    bool TurnAwayOne() {
        if (reserve_ < 0) {
            return false;
        }
        ::close(reserve_);
        const int fd = ::accept(fd_, nullptr, nullptr);
        if (fd >= 0) {
            ::close(fd);
        }
        reserve_ = OpenReserve();
        return fd >= 0;
    }

    int fd_;
    int reserve_;
    localsim::Clock::time_point pausedUntil_{};
};

// How long poll may wait: until the next held reply is due or the listener may take
// connections again; -1 when nothing is waiting for a time.
int WaitMs(const std::list<Client>& clients, const Listener& accepting,
           localsim::Clock::time_point now) {
    std::optional<localsim::Clock::time_point> next;
    if (accepting.Paused(now)) {
        next = accepting.PausedUntil();
    }
    for (const Client& c : clients) {
        if (c.held && (!next || c.due < *next)) {
            next = c.due;
        }
    }
    if (!next) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// Descriptors inherited from whatever started the stand-in (a test runner's pipes)
// would count against --max-files: those below the limit are closed first, so the
// stand-in has the descriptors its limit says.
void CloseInheritedDescriptors() {
    constexpr rlim_t kMostLooked = 65536;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t top =
        limit.rlim_cur == RLIM_INFINITY ? kMostLooked : std::min(limit.rlim_cur, kMostLooked);
    for (int fd = STDERR_FILENO + 1; static_cast<rlim_t>(fd) < top; ++fd) {
        ::close(fd);
    }
}

// A window handle unlike the one of any earlier run, never 0.
uint64_t NewWindowHandle() {
    std::random_device random;
    const uint64_t value = (static_cast<uint64_t>(random()) << 16) ^ random();
    return (value & 0x7FFFFFFF) | 0x10000;
}

}  // namespace

int RunStub(const ModuleSettings& settings, const std::string& socketPath,
            const std::string& versionText) {
    SimTransportOptions options;
    options.endpoint = socketPath;
    const std::string path = localsim::EndpointPath(options, kSimWindowClass);

    CloseInheritedDescriptors();
    if (::pipe(gStopPipe) != 0 || !MakeNonBlocking(gStopPipe[0]) ||
        !MakeNonBlocking(gStopPipe[1])) {
        std::cerr << "sylvora-simstub: " << std::strerror(errno) << '\n';
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::string error;
    const int listener = localsim::ListenAt(path, error);
    if (listener < 0) {
        std::cerr << "sylvora-simstub: cannot own the endpoint: " << error << '\n';
        return 1;
    }
    struct stat bound {};
    ::lstat(path.c_str(), &bound);

    LocalAtomTable atoms;
    SimModule module(settings, atoms);
    const uint64_t window = NewWindowHandle();
    Server server(module, atoms, window);
    std::cout << "sylvora-simstub: ready, " << kSimWindowClass << " window 0x" << std::hex << window
              << std::dec << " at " << path << ", FS version " << versionText << std::endl;

    std::list<Client> clients;
    Listener accepting(listener);
    for (;;) {
        const auto now = localsim::Clock::now();
        std::vector<pollfd> polls{{gStopPipe[0], POLLIN, 0},
                                  {accepting.Paused(now) ? -1 : listener, POLLIN, 0}};
        for (const Client& c : clients) {
            polls.push_back({c.fd, POLLIN, 0});
        }
        if (::poll(polls.data(), polls.size(), WaitMs(clients, accepting, now)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (polls[0].revents != 0) {
            break;  // SIGINT or SIGTERM
        }
        // Clients first: one that has hung up is closed before a new connection is
        // taken, so a client that reconnects finds the descriptor free again even when
        // the stand-in has only one to spare.
        auto it = clients.begin();
        for (std::size_t i = 2; i < polls.size(); ++i) {
            Client& client = *it;
            const bool keep = (polls[i].revents == 0 || server.Serve(client)) &&
                              server.SendDue(client, localsim::Clock::now());
            if (!keep) {
                ::close(client.fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
        if (polls[1].revents & POLLIN) {
            accepting.AcceptAll(clients);
        }
    }

    for (const Client& c : clients) {
        ::close(c.fd);
    }
    ::close(listener);
    // Remove the socket only if it is still the one this run made.
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino &&
        now.st_dev == bound.st_dev) {
        ::unlink(path.c_str());
    }
    std::cout << "sylvora-simstub: stopped" << std::endl;
    return 0;
}

}  // namespace sylvora::simstub

#endif
