// Runs the stand-in simulator for a test: starts build/bin/sylvora-simstub with the
// given arguments, waits (bounded) for its first line, and kills it when the object
// goes. Header-only so that the link tests and the CLI tests share it.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace sylvora::test {

inline constexpr std::chrono::seconds kStubStartLimit{20};  // wine may need a while

class StubProcess {
  public:
    StubProcess() = default;
    StubProcess(const StubProcess&) = delete;
    StubProcess& operator=(const StubProcess&) = delete;
    ~StubProcess() { Stop(); }

    // Starts the stand-in; true once it printed its first line (in FirstLine()). On
    // failure the process is ended, Stop() gives its exit code, and FirstLine() holds
    // what it printed.
    // program: another program of the build may be run the same way.
    bool Start(const std::vector<std::string>& args) { return Start(args, ProgramPath()); }
    bool Start(const std::vector<std::string>& args, const std::string& program) {
        Stop();
        firstLine_.clear();
        if (!Spawn(program, args)) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kStubStartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const int c = ReadByte(deadline);
            if (c < 0) {
                break;
            }
            if (c == '\n') {
                if (!firstLine_.empty() && firstLine_.back() == '\r') {
                    firstLine_.pop_back();
                }
                return true;
            }
            firstLine_.push_back(static_cast<char>(c));
        }
        if (WaitForExit(std::chrono::seconds(5)) < 0) {
            Stop();
        }
        return false;
    }

    // Ends the process and waits for it, within bounds; returns its exit code if it
    // ended by itself before, else -1. Without a process: the last exit code.
    int Stop() {
#ifdef _WIN32
        if (process_ == nullptr) {
            return exitCode_;
        }
        DWORD code = 0;
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_, &code)) {
            exitCode_ = static_cast<int>(code);
        } else {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 10000);
            exitCode_ = -1;
        }
        CloseHandle(process_);
        CloseHandle(output_);
        process_ = nullptr;
        output_ = nullptr;
#else
        if (pid_ <= 0) {
            return exitCode_;
        }
        int status = 0;
        if (reaped_) {
            status = reapedStatus_;
        }
        if (reaped_ || ::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            ::kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            exitCode_ = -1;
        }
        ::close(output_);
        pid_ = -1;
        output_ = -1;
        reaped_ = false;
#endif
        return exitCode_;
    }

    // Waits (bounded) for the process to end by itself; its exit code, or -1.
    int WaitForExit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!HasEnded()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Stop();
    }

    const std::string& FirstLine() const {
        return firstLine_;
    }

#ifndef _WIN32
    // Sends SIGINT, as Ctrl-C in a terminal does.
    void Interrupt() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
        }
    }
#endif

    static std::string ProgramPath(const std::string& name = "sylvora-simstub") {
#ifdef _WIN32
        // All programs of the build land in one folder; under wine the build's POSIX
        // path is no Windows path, so take the folder of this test program.
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string path(self);
        return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
#else
        return std::string(SYLVORA_BIN_DIR) + "/" + name;
#endif
    }

  private:
#ifdef _WIN32
    bool HasEnded() {
        return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
    }

    static std::string Quote(const std::string& arg) {
        std::string quoted = "\"";
        for (char c : arg) {
            if (c == '"') {
                quoted += '\\';
            }
            quoted += c;
        }
        return quoted + "\"";
    }

    bool Spawn(const std::string& program, const std::vector<std::string>& args) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            return false;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        std::string command = Quote(program);
        for (const std::string& a : args) {
            command += " " + Quote(a);
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION info{};
        const BOOL ok = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
        CloseHandle(writeEnd);
        if (!ok) {
            CloseHandle(readEnd);
            return false;
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        output_ = readEnd;
        return true;
    }

    int ReadByte(std::chrono::steady_clock::time_point deadline) {
        while (std::chrono::steady_clock::now() < deadline) {
            DWORD available = 0;
            if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
                return -1;  // the stand-in ended
            }
            if (available > 0) {
                char c = 0;
                DWORD got = 0;
                return ReadFile(output_, &c, 1, &got, nullptr) && got == 1
                           ? static_cast<unsigned char>(c)
                           : -1;
            }
            Sleep(5);
        }
        return -1;
    }

    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
#else
    bool HasEnded() {
        if (!reaped_ && pid_ > 0 && ::waitpid(pid_, &reapedStatus_, WNOHANG) == pid_) {
            reaped_ = true;
        }
        return reaped_;
    }

    bool Spawn(const std::string& program, const std::vector<std::string>& args) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            return false;
        }
        ::fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int failed =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (failed != 0) {
            ::close(pipeEnds[0]);
            return false;
        }
        pid_ = pid;
        output_ = pipeEnds[0];
        return true;
    }

    int ReadByte(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{output_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            return -1;
        }
        char c = 0;
        return ::read(output_, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    int reapedStatus_ = 0;
#endif
    std::string firstLine_;
    int exitCode_ = -1;
};

}  // namespace sylvora::test
