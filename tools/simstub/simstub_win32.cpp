// The stand-in on Windows: a hidden top-level window of the class FSCONNECT8 whose
// window procedure answers WM_FSCONNECT; answers are real global atoms.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/link/sim_link.h"
#include "simstub_run.h"

namespace sylvora::simstub {

namespace {

// Hands SimModule its atoms from the system-wide global atom table, so another process can read
// each answer's string with the global atom functions.
class GlobalAtoms final : public AtomTable {
  public:
    uint16_t Add(const std::string& text) override { return GlobalAddAtomA(text.c_str()); }
};

// Kept at file scope because WindowProc and OnConsoleControl get no user pointer; RunStub sets
// them before the window exists.
SimModule* gModule = nullptr;
UINT gMessage = 0;
HWND gWindow = nullptr;
std::atomic<bool> gStopping{false};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The gMessage != 0 test keeps message 0 (WM_NULL) from being taken as a request if
    // registration failed.
    if (message == gMessage && gMessage != 0 && gModule != nullptr) {
        if (gModule->AnswerDelay().count() > 0) {
            // Sleep takes milliseconds and blocks the window thread, so a sender using SendMessage
            // waits the whole delay.
            Sleep(static_cast<DWORD>(gModule->AnswerDelay().count()));  // a slow simulator
        }
        // Both parameters are cut to 32 bits before the module sees them.
        const std::optional<int64_t> result =
            gModule->Answer(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
        if (!result) {
            // A hung module: the window procedure does not return until the stand-in
            // is stopped.
            while (!gStopping) {
                // Polls every 20 ms; no other message is dispatched meanwhile, so the posted
                // WM_CLOSE is handled only after this returns.
                Sleep(20);
            }
            return 0;
        }
        return static_cast<LRESULT>(*result);
    }
    // The default handling of WM_CLOSE destroys the window; quitting here makes GetMessageA return
    // 0 and ends RunStub's loop.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Runs on a separate thread; the flag is set before posting so a hung answer returns first, and
// TRUE stops the default handler from ending the process.
BOOL WINAPI OnConsoleControl(DWORD) {
    gStopping = true;
    PostMessageA(gWindow, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

int RunStub(const ModuleSettings& settings, const std::string&, const std::string& versionText) {
    const std::string className(kSimWindowClass);
    // Refuses a second owner, since clients find the endpoint by class name.
    if (FindWindowA(className.c_str(), nullptr) != nullptr) {
        std::cerr << "sylvora-simstub: cannot own the endpoint: a window of the class " << className
                  << " exists already\n";
        return 1;
    }
    GlobalAtoms atoms;
    SimModule module(settings, atoms);
    gModule = &module;
    gMessage = RegisterWindowMessageA(std::string(kSimMessageName).c_str());

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className.c_str();
    if (RegisterClassA(&windowClass) == 0 || gMessage == 0) {
        std::cerr << "sylvora-simstub: cannot register the window class (error " << GetLastError()
                  << ")\n";
        return 1;
    }
    // Top-level so that FindWindow sees it, never shown.
    gWindow =
        CreateWindowExA(0, className.c_str(), "sylvora-simstub", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, nullptr);
    if (gWindow == nullptr) {
        std::cerr << "sylvora-simstub: cannot create the window (error " << GetLastError() << ")\n";
        return 1;
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // Holds "0x", up to 16 hex digits and the terminator.
    char handle[32];
    std::snprintf(handle, sizeof handle, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(gWindow)));
    std::cout << "sylvora-simstub: ready, " << className << " window " << handle << ", FS version "
              << versionText << std::endl;

    MSG msg;
    // Stops on WM_QUIT (0) and also on an error (-1).
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Cleared because module is destroyed when RunStub returns.
    gModule = nullptr;
    std::cout << "sylvora-simstub: stopped" << std::endl;
    return 0;
}

}  // namespace sylvora::simstub

#endif
