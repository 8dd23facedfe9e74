// The simulator transport of this system: Win32 window messages and the global atom
// table on Windows, a local stand-in endpoint everywhere else.
//
// Local endpoint: the stand-in simulator (sylvora-simstub) owns a Unix-domain socket
// named after the window class, "FSCONNECT8", in a folder of the user's own:
// $XDG_RUNTIME_DIR/sylvora when that variable names a folder, else /tmp/sylvora-UID.
// The environment variable SYLVORA_SIM_SOCKET names another socket path. The folder
// must belong to the user and be closed to everyone else (mode 0700), the socket must
// belong to the user, and so must the process that answers on it; anything else counts
// as "no window". Every exchange ends within the timeout: a peer that does not answer
// in time gives a reply of 0, which the link reports as no answer.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/link/sim_link.h"

namespace sylvora {

inline constexpr const char* kSimSocketVariable = "SYLVORA_SIM_SOCKET";
inline constexpr std::chrono::milliseconds kDefaultSimTimeout{3000};

struct SimTransportOptions {
    // Longest wait for one exchange with the simulator.
    std::chrono::milliseconds timeout = kDefaultSimTimeout;
    // Local endpoint only: the socket path; empty for the default rule above.
    std::string endpoint;
};

// The transport of this platform (each transport source defines it for its own).
std::unique_ptr<SimTransport> MakeSimTransport(const SimTransportOptions& options = {});

// Where the transport looks for the simulator, for messages: the socket path, or on
// Windows the window class.
std::string SimEndpointDescription(const SimTransportOptions& options = {});

}  // namespace sylvora
