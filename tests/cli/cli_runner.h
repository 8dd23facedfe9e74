// Runs one command line in-process and keeps what it printed.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
