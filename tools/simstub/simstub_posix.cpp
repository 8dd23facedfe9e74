// The stand-in on POSIX systems: one private local socket, one thread, a poll loop.
// Atoms live in the stand-in's own table; the client reads and deletes them over the
// socket, as it would read and delete the system's global atoms.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <list>
#include <random>

#include "core/sim_link.h"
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
};

class Server {
  public:
    Server(SimModule& module, LocalAtomTable& atoms, uint64_t window)
        : module_(module),
          atoms_(atoms),
          window_(window),
          message_(localsim::MessageNumberFor(kSimMessageName)) {}

    // Handles what arrived; false when the connection is to be closed.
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
        while (!client.hung && client.input.size() >= localsim::kRequestSize) {
            const auto request =
                localsim::DecodeRequest(reinterpret_cast<const uint8_t*>(client.input.data()));
            client.input.erase(0, localsim::kRequestSize);
            if (!request) {
                return false;
            }
            const std::optional<std::string> reply = Handle(*request);
            if (!reply) {
                client.hung = true;
                break;
            }
            const auto deadline = localsim::Clock::now() + std::chrono::seconds(1);
            if (!localsim::SendAllBefore(client.fd, reply->data(), reply->size(), deadline)) {
                return false;
            }
        }
        if (client.hung) {
            client.input.clear();  // a hung window takes nothing more
        }
        return true;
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
    for (;;) {
        std::vector<pollfd> polls{{gStopPipe[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Client& c : clients) {
            polls.push_back({c.fd, POLLIN, 0});
        }
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (polls[0].revents != 0) {
            break;  // SIGINT or SIGTERM
        }
        if (polls[1].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept(listener, nullptr, nullptr);
                if (fd < 0) {
                    break;
                }
                if (!MakeNonBlocking(fd) || !localsim::PeerIsThisUser(fd)) {
                    ::close(fd);
                    continue;
                }
                clients.push_back({fd, {}, false});
            }
        }
        auto it = clients.begin();
        for (std::size_t i = 2; i < polls.size(); ++i) {
            Client& client = *it;
            if (polls[i].revents != 0 && !server.Serve(client)) {
                ::close(client.fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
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
