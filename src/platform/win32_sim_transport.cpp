// The simulator transport of Windows: window messages and the global atom table.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/sim_transport.h"

namespace sylvora {

namespace {

class Win32SimTransport final : public SimTransport {
  public:
    explicit Win32SimTransport(const SimTransportOptions& options)
        : timeoutMs_(static_cast<UINT>(options.timeout.count() > 0 ? options.timeout.count() : 1)) {
    }

    uint32_t RegisterMessageName(std::string_view name) override {
        return RegisterWindowMessageA(std::string(name).c_str());
    }

    SimWindowHandle FindWindowOfClass(std::string_view className) override {
        return reinterpret_cast<SimWindowHandle>(
            FindWindowA(std::string(className).c_str(), nullptr));
    }

    int64_t SendRequest(SimWindowHandle window, uint32_t message, uint32_t wParam,
                        uint32_t lParam) override {
        // A bounded wait: a hung simulator window must not freeze the caller forever,
        // and the command's deadline cuts it shorter. The lParam is widened with zeros,
        // as the protocol wants.
        problem_.clear();
        const UINT waitMs = WaitMs();
        if (waitMs == 0) {
            problem_ = NoAnswerInTime();
            return 0;
        }
        DWORD_PTR result = 0;
        SetLastError(0);
        const LRESULT sent = SendMessageTimeoutA(
            reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
            static_cast<LPARAM>(static_cast<ULONG_PTR>(lParam)), SMTO_BLOCK | SMTO_ABORTIFHUNG,
            waitMs, &result);
        if (sent == 0) {
            if (GetLastError() == ERROR_TIMEOUT) {
                problem_ = NoAnswerInTime();
            }
            return 0;
        }
        return static_cast<int64_t>(static_cast<LONG_PTR>(result));
    }

    std::string ReadGlobalAtomName(uint16_t atom) override {
        char buffer[kSimMaxAtomName + 1] = {};
        const UINT length = GlobalGetAtomNameA(atom, buffer, sizeof buffer);
        return std::string(buffer, length < sizeof buffer ? length : 0);
    }

    void DeleteGlobalAtom(uint16_t atom) override { GlobalDeleteAtom(atom); }

    std::string LastProblem() const override { return problem_; }

  private:
    // The wait for one message: its own bound, or less when the command's deadline is
    // nearer; 0 when that deadline has passed.
    UINT WaitMs() const {
        const SimClock::time_point deadline = Deadline();
        if (deadline == kSimNoDeadline) {
            return timeoutMs_;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SimClock::now())
                .count();
        if (left <= 0) {
            return 0;
        }
        return static_cast<UINT>(std::min<long long>(left, timeoutMs_));
    }

    static std::string NoAnswerInTime() {
        return "the " + std::string(kSimWindowClass) + " window did not answer in time";
    }

    UINT timeoutMs_;
    std::string problem_;  // why the last message failed
};

}  // namespace

std::unique_ptr<SimTransport> MakeSimTransport(const SimTransportOptions& options) {
    return std::make_unique<Win32SimTransport>(options);
}

std::string SimEndpointDescription(const SimTransportOptions&) {
    return "window class " + std::string(kSimWindowClass);
}

}  // namespace sylvora

#endif
