// The simulator transport of POSIX systems: each call of the link is one exchange with
// the stand-in simulator over its local socket, on a fresh connection, so a stand-in
// that was stopped or restarted is noticed at the next request. An exchange ends by
// the earlier of its own time limit and the command's deadline.
#ifndef _WIN32

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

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

    std::string LastProblem() const override { return problem_; }

  private:
    // One request and its reply; 0 and no name when anything goes wrong or takes too
    // long, with the reason in problem_ unless nothing listens at the endpoint.
    int64_t Exchange(const localsim::Request& request, std::string& name) {
        name.clear();
        problem_.clear();
        if (endpoint_.empty()) {
            endpoint_ = localsim::EndpointPath(options_, kSimWindowClass);
        }
        if (Interrupted()) {
            problem_ = kSimInterrupted;
            return 0;
        }
        const Clock::time_point deadline = std::min(Clock::now() + options_.timeout, Deadline());
        if (Clock::now() >= deadline) {
            problem_ = NoAnswerInTime();
            return 0;
        }
        if (const localsim::EndpointCheck check = localsim::CheckEndpoint(endpoint_);
            !check.Usable()) {
            problem_ = check.refusal;
            return 0;
        }
        int connectError = 0;
        const int fd = localsim::ConnectBefore(endpoint_, deadline, &connectError, Interrupt());
        if (fd < 0) {
            // A socket left by a stopped stand-in refuses: nothing runs, nothing to say.
            if (Interrupted()) {
                problem_ = kSimInterrupted;
            } else if (connectError == ETIMEDOUT) {
                problem_ = NoAnswerInTime();
            } else if (connectError != ECONNREFUSED && connectError != ENOENT) {
                problem_ = "endpoint " + endpoint_ + ": " + std::strerror(connectError);
            }
            return 0;
        }
        const int64_t result = Talk(fd, request, deadline, name);
        ::close(fd);
        return result;
    }

    int64_t Talk(int fd, const localsim::Request& request, Clock::time_point deadline,
                 std::string& name) {
        if (!localsim::PeerIsThisUser(fd)) {
            problem_ = "the process answering at endpoint " + endpoint_ + " runs as another user";
            return 0;
        }
        const auto frame = localsim::EncodeRequest(request);
        std::array<uint8_t, localsim::kReplyHeaderSize> head{};
        if (!localsim::SendAllBefore(fd, frame.data(), frame.size(), deadline, Interrupt()) ||
            !localsim::ReceiveAllBefore(fd, head.data(), head.size(), deadline, Interrupt())) {
            problem_ = WhyNoAnswer(deadline);
            return 0;
        }
        const auto header = localsim::DecodeReplyHeader(head.data());
        if (!header || header->operation != request.operation) {
            problem_ = "endpoint " + endpoint_ + " answered in another protocol";
            return 0;
        }
        std::string text(header->nameLength, '\0');
        if (!localsim::ReceiveAllBefore(fd, text.data(), text.size(), deadline, Interrupt())) {
            problem_ = WhyNoAnswer(deadline);
            return 0;
        }
        name = std::move(text);
        return header->result;
    }

    std::string WhyNoAnswer(Clock::time_point deadline) const {
        if (Interrupted()) {
            return std::string(kSimInterrupted);
        }
        return Clock::now() >= deadline ? NoAnswerInTime() : Broken();
    }
    std::string NoAnswerInTime() const {
        return "endpoint " + endpoint_ + " did not answer in time";
    }
    std::string Broken() const {
        return "endpoint " + endpoint_ + " closed the connection without an answer";
    }

    SimTransportOptions options_;
    std::string endpoint_;  // the socket of the window found last
    std::string problem_;   // why the last exchange failed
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
