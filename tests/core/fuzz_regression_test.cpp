// Every stored input of the fuzz harnesses, run through the harnesses' own bodies in
// the normal build: the reproducers of faults the fuzzers found (fuzz/regressions/<name>),
// so that a fixed fault stays fixed, and the seed files (fuzz/corpus/<name>), so that
// the bodies themselves keep working where libFuzzer is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace sylvora::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> StoredInputs(std::string_view harness) {
    std::vector<fs::path> files;
    for (const char* kind : {"regressions", "corpus"}) {
        const fs::path folder = fs::path(SYLVORA_FUZZ_DIR) / kind / std::string(harness);
        if (!fs::is_directory(folder)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename() != "README.md") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class StoredFuzzInputs : public testing::TestWithParam<FuzzTarget> {};

TEST_P(StoredFuzzInputs, PassTheHarness) {
    const FuzzTarget& target = GetParam();
    const std::vector<fs::path> files = StoredInputs(target.Name);
    ASSERT_FALSE(files.empty()) << "no seed or reproducer for " << target.Name;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        try {
            target.Run(bytes);
        } catch (const std::exception& error) {
            ADD_FAILURE() << file.string() << ": " << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, StoredFuzzInputs,
                         testing::ValuesIn(FuzzTargets().begin(), FuzzTargets().end()),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace sylvora::fuzz
