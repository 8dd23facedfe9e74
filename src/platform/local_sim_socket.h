// The Unix-domain socket side of the local simulator endpoint (not on Windows): where
// the endpoint lives, the checks that keep it private, and exchanges with a deadline.
// The client transport and the stand-in simulator share these.
#pragma once

#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim_transport.h"

namespace sylvora::localsim {

using Clock = std::chrono::steady_clock;

// The socket path for a window class: options.endpoint, else $SYLVORA_SIM_SOCKET, else
// the class's file in the user's private endpoint folder.
std::string EndpointPath(const SimTransportOptions& options, std::string_view windowClass);

// Empty when folder is a real folder (not a link) of this user that nobody else may
// enter; otherwise the reason it is refused, naming the folder.
std::string CheckPrivateFolder(const std::string& folder);

// What was found at an endpoint path.
struct EndpointCheck {
    bool absent = false;  // no socket there (or no folder): the simulator does not run
    std::string refusal;  // why what is there may not be used; empty when it may
    bool Usable() const { return !absent && refusal.empty(); }
};

// Usable when path is a socket of this user in a private folder (CheckPrivateFolder).
EndpointCheck CheckEndpoint(const std::string& path);

// True when the process at the other end of a connected socket runs as this user.
bool PeerIsThisUser(int fd);

// Connects to the socket at path, or gives -1 once the deadline has passed, once stop
// is set (when given) or when nothing listens there; error then holds errno (ETIMEDOUT
// for the deadline and the stop).
int ConnectBefore(const std::string& path, Clock::time_point deadline, int* error = nullptr,
                  const std::atomic<bool>* stop = nullptr);

// Whole transfers, or false once the deadline has passed, stop is set (when given; it
// is looked at every few tens of milliseconds) or the peer has gone.
bool SendAllBefore(int fd, const void* data, std::size_t size, Clock::time_point deadline,
                   const std::atomic<bool>* stop = nullptr);
bool ReceiveAllBefore(int fd, void* data, std::size_t size, Clock::time_point deadline,
                      const std::atomic<bool>* stop = nullptr);

// Stand-in side: makes the endpoint folder if needed (mode 0700), removes a stale
// socket left by a stopped stand-in, and listens at path (socket mode 0600). Returns the
// listening descriptor, or -1 with the reason in error.
int ListenAt(const std::string& path, std::string& error);

}  // namespace sylvora::localsim

#endif
