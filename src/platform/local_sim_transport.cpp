// The simulator transport of POSIX systems: each call of the link is one exchange with
// the stand-in simulator over its local socket, on a fresh connection, so a stand-in
// that was stopped or restarted is noticed at the next request.
#ifndef _WIN32

#include <unistd.h>

#include <array>

#include "platform/local_sim_protocol.h"
#include "platform/local_sim_socket.h"
#include "platform/sim_transport.h"

namespace sylvora {

namespace {

using localsim::Clock;
using localsim::Operation;

class LocalSimTransport final : public SimTransport {
  public:
    explicit LocalSimTransport(const SimTransportOptions& options) : options_(options) {}

    uint32_t RegisterMessageName(std::string_view name) override {
        return localsim::MessageNumberFor(name);
    }

    SimWindowHandle FindWindowOfClass(std::string_view className) override {
        endpoint_ = localsim::EndpointPath(options_, className);
        localsim::Request request;
        request.operation = Operation::Find;
        std::string name;
        return static_cast<SimWindowHandle>(Exchange(request, name));
    }

    int64_t SendRequest(SimWindowHandle window, uint32_t message, uint32_t wParam,
                        uint32_t lParam) override {
        localsim::Request request;
        request.operation = Operation::Send;
        request.window = window;
        request.message = message;
        request.wParam = wParam;
        request.lParam = lParam;
        std::string name;
        return Exchange(request, name);
    }

    std::string ReadGlobalAtomName(uint16_t atom) override {
        localsim::Request request;
        request.operation = Operation::AtomName;
        request.atom = atom;
        std::string name;
        Exchange(request, name);
        return name;
    }

    void DeleteGlobalAtom(uint16_t atom) override {
        localsim::Request request;
        request.operation = Operation::DeleteAtom;
        request.atom = atom;
        std::string name;
        Exchange(request, name);
    }

  private:
    // One request and its reply; 0 and no name when anything goes wrong or takes too long.
    int64_t Exchange(const localsim::Request& request, std::string& name) {
        name.clear();
        if (endpoint_.empty()) {
            endpoint_ = localsim::EndpointPath(options_, kSimWindowClass);
        }
        if (!localsim::CheckEndpoint(endpoint_).empty()) {
            return 0;
        }
        const Clock::time_point deadline = Clock::now() + options_.timeout;
        const int fd = localsim::ConnectBefore(endpoint_, deadline);
        if (fd < 0) {
            return 0;
        }
        int64_t result = 0;
        const auto frame = localsim::EncodeRequest(request);
        std::array<uint8_t, localsim::kReplyHeaderSize> head{};
        if (localsim::PeerIsThisUser(fd) &&
            localsim::SendAllBefore(fd, frame.data(), frame.size(), deadline) &&
            localsim::ReceiveAllBefore(fd, head.data(), head.size(), deadline)) {
            const auto header = localsim::DecodeReplyHeader(head.data());
            if (header && header->operation == request.operation) {
                std::string text(header->nameLength, '\0');
                if (localsim::ReceiveAllBefore(fd, text.data(), text.size(), deadline)) {
                    result = header->result;
                    name = std::move(text);
                }
            }
        }
        ::close(fd);
        return result;
    }

    SimTransportOptions options_;
    std::string endpoint_;  // the socket of the window found last
};

}  // namespace

std::unique_ptr<SimTransport> MakeSimTransport(const SimTransportOptions& options) {
    return std::make_unique<LocalSimTransport>(options);
}

std::string SimEndpointDescription(const SimTransportOptions& options) {
    return localsim::EndpointPath(options, kSimWindowClass);
}

}  // namespace sylvora

#endif
