// Runs one command line in-process and keeps what it printed.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "core/test_util.h"

namespace sylvora::test {

struct CliRun {
    int code = 0;
    std::string out, err;
};

inline CliRun RunCommand(const std::vector<std::string>& args, std::string input = {},
                         bool inIsTerminal = false) {
    std::ostringstream out, err;
    std::istringstream in(input);
    cli::CliIo io{out, err, &in, false, inIsTerminal};
    CliRun r;
    r.code = cli::RunCli(args, io);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Copies the sample textures into the folder to (made if missing).
inline void CopySamples(const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(SYLVORA_SAMPLES_DIR)) {
        if (e.path().extension() == ".bmp") {
            std::filesystem::copy_file(e.path(), to / e.path().filename());
        }
    }
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifndef _WIN32

// Starts the real program with args in a child process, its stderr to errFile and its
// stdout to outFile (or /dev/null); setUp runs in the child first.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::string& errFile,
                          const std::function<void()>& setUp, const std::string& outFile = {},
                          const std::string& program = std::string(SYLVORA_BIN_DIR) +
                                                       "/sylvora-cli") {
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(outFile.empty() ? null : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
               1);
        setUp();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// The exit status of a child, or -signal when a signal ended it.
inline int WaitProgram(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

inline int RunProgram(const std::vector<std::string>& args, const std::string& errFile,
                      const std::function<void()>& setUp,
                      const std::string& program = std::string(SYLVORA_BIN_DIR) + "/sylvora-cli") {
    return WaitProgram(StartProgram(args, errFile, setUp, {}, program));
}

#endif

// The annotation files of a folder by name, with their bytes.
inline std::map<std::string, std::vector<uint8_t>> AgnFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".agn") {
            files[e.path().filename().string()] = ReadBytes(e.path().string());
        }
    }
    return files;
}

}  // namespace sylvora::test
