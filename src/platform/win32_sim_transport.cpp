// The simulator transport of Windows: window messages and the global atom table.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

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
        // A bounded wait: a hung simulator window must not freeze the caller forever.
        // The lParam is widened with zeros, as the protocol wants.
        DWORD_PTR result = 0;
        const LRESULT sent = SendMessageTimeoutA(
            reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
            static_cast<LPARAM>(static_cast<ULONG_PTR>(lParam)), SMTO_BLOCK | SMTO_ABORTIFHUNG,
            timeoutMs_, &result);
        return sent == 0 ? 0 : static_cast<int64_t>(static_cast<LONG_PTR>(result));
    }

    std::string ReadGlobalAtomName(uint16_t atom) override {
        char buffer[kSimMaxAtomName + 1] = {};
        const UINT length = GlobalGetAtomNameA(atom, buffer, sizeof buffer);
        return std::string(buffer, length < sizeof buffer ? length : 0);
    }

    void DeleteGlobalAtom(uint16_t atom) override { GlobalDeleteAtom(atom); }

  private:
    UINT timeoutMs_;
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
