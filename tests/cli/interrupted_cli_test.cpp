// Commands stopped from outside (Ctrl-C, SIGTERM, the terminal closed) and output that
// cannot be written: the command ends with a code that says so, having left no
// temporary file and a register that lists exactly the files that are there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <streambuf>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/base/file_io.h"
#include "core/files/tile_register.h"
#include "core/test_util.h"

#ifdef __linux__
#include <signal.h>
#include <sys/syscall.h>
#endif

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::TempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kStoppedSample = std::string(SYLVORA_SAMPLES_DIR) + "/013001010101002Su.bmp";

// A device that takes nothing, like a full disk.
class FullDevice final : public std::streambuf {
  protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

CliRun RunWithFailingStream(const std::vector<std::string>& args, bool failOut) {
    FullDevice full;
    std::ostream broken(&full);
    std::ostringstream good;
    std::istringstream in;
    CliIo io{failOut ? broken : good, failOut ? good : broken, &in};
    CliRun r;
    r.code = RunCli(args, io);
    (failOut ? r.err : r.out) = good.str();
    return r;
}

// What a command prints is its result: when stdout or stderr cannot take it, the command
// fails, whatever it did, and says so where it still can.
TEST(OutputCli, OutputThatCannotBeWrittenFailsTheCommand) {
    TempDir dir;
    fs::copy_file(kStoppedSample, dir.File("013001010101002Su.bmp"));
    const std::string settings = dir.File("settings.ini");
    std::ofstream(settings) << "Density=abc\r\n";  // a note on stderr, and success
    const struct {
        std::vector<std::string> args;
        bool failOut;
    } cases[] = {
        {{"tile-name", "45", "10"}, true},
        {{"--version"}, true},
        {{"batch", dir.Str(), "--json"}, true},
        {{"annotate", dir.File("013001010101002Su.bmp"), "--settings", settings}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliRun r = RunWithFailingStream(c.args, c.failOut);
        EXPECT_EQ(r.code, kExitFailure);
        if (c.failOut) {
            EXPECT_THAT(r.err, HasSubstr("error: cannot write to standard output"));
        }
    }
    // The batch's files were written all the same: only its report was lost.
    EXPECT_TRUE(fs::exists(dir.File("013001010101002an.agn")));
}

#ifdef __linux__

using test::ReadText;
using test::StartProgram;
using test::WaitProgram;

TEST(OutputCli, AFullDiskOnStandardOutputIsToldWithItsCause) {
    TempDir logs;
    const pid_t child = StartProgram(
        {"tile-name", "45", "10"}, logs.File("err"), [] {}, "/dev/full");
    EXPECT_EQ(WaitProgram(child), kExitFailure);
    EXPECT_THAT(ReadText(logs.File("err")),
                HasSubstr("sylvora-cli tile-name: error: cannot write to standard output: No "
                          "space left on device"));
}

// Waits until a thread of the process waits for a lock (flock): the program is past its
// start, in the middle of its work.
bool WaitsForLock(pid_t pid) {
    for (int tries = 0; tries < 30000; ++tries) {
        std::error_code ec;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream syscall(task.path() / "syscall");
            long number = -1;
            if (syscall >> number && number == SYS_flock) {
                return true;
            }
        }
        ::usleep(1000);
    }
    return false;
}

std::set<std::string> AgnFilesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        if (e.path().filename().string().ends_with("an.agn")) {
            names.insert(e.path().filename().string());
        }
    }
    return names;
}

std::set<std::string> ListedIn(const TempDir& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir.File("SYagn.adt"))) {
        return names;
    }
    const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("SYagn.adt"));
    for (std::size_t at = kRegisterHeaderSize; at + 8 <= bytes.size(); at += 8) {
        names.insert(test::AgnName(static_cast<int64_t>(GetU64(&bytes[at]))));
    }
    return names;
}

// A signal that comes while a command waits for the folder's lock, with the textures
// read and planted and nothing yet written: the command finishes what it began (the
// annotation file, the batch's group) and then stops, saying so, with the signal's exit
// code; no temporary file is left, and the register lists exactly the files there.
TEST(InterruptedCli, SignalsStopAtTheNextSafePointWithTheirExitCode) {
    const struct {
        int signal;
        int code;
        const char* said;
    } signals[] = {{SIGTERM, kExitTerminated, "Interrupted by SIGTERM: "},
                   {SIGHUP, kExitHangUp, "Interrupted by SIGHUP (the terminal was closed): "},
                   {SIGINT, kExitInterrupted, "Interrupted by Ctrl-C: "}};
    for (const bool batch : {false, true}) {
        for (const auto& s : signals) {
            SCOPED_TRACE(std::string(batch ? "batch, " : "annotate, ") + strsignal(s.signal));
            TempDir dir;
            TempDir logs;
            if (batch) {
                test::CopySamples(dir.Path());
            } else {
                fs::copy_file(kStoppedSample, dir.File("013001010101002Su.bmp"));
            }
            const std::vector<std::string> args =
                batch ? std::vector<std::string>{"batch", dir.Str(), "--jobs", "1"}
                      : std::vector<std::string>{"annotate", dir.File("013001010101002Su.bmp")};
            FolderLock lock(dir.Str(), kRegisterLockFileName);
            lock.Lock();
            const pid_t child = StartProgram(
                args, logs.File("err"), [] {}, logs.File("out"));
            ASSERT_TRUE(WaitsForLock(child));
            ::kill(child, s.signal);
            lock.Unlock();
            EXPECT_EQ(WaitProgram(child), s.code);
            const std::string said = ReadText(logs.File("out")) + ReadText(logs.File("err"));
            EXPECT_THAT(said, HasSubstr(s.said)) << said;
            EXPECT_THAT(test::TemporaryFilesIn(dir), ::testing::IsEmpty());
            EXPECT_FALSE(AgnFilesIn(dir).empty());  // what was begun was finished
            EXPECT_EQ(ListedIn(dir), AgnFilesIn(dir));
            if (batch) {
                EXPECT_THAT(said, HasSubstr("textures not looked at; every file written is "
                                            "whole and listed in SYagn.adt."));
            }
        }
    }
}

// Ctrl-C while delete-all waits for the folder, before it deleted anything: nothing is
// deleted, and it says so (a Ctrl-C between two files is a test of the register).
TEST(InterruptedCli, CtrlCBeforeDeleteAllDeletesNothing) {
    TempDir dir;
    TempDir logs;
    test::WriteBytes(dir.File("SYagn.adt"), test::RegisterBytes({1, 2}));
    test::WriteBytes(dir.File(test::AgnName(1)), {1});
    test::WriteBytes(dir.File(test::AgnName(2)), {1});
    FolderLock lock(dir.Str(), kRegisterLockFileName);
    lock.Lock();
    const pid_t child = StartProgram(
        {"delete-all", dir.Str(), "--yes"}, logs.File("err"), [] {}, logs.File("out"));
    ASSERT_TRUE(WaitsForLock(child));
    ::kill(child, SIGINT);
    lock.Unlock();
    EXPECT_EQ(WaitProgram(child), kExitInterrupted);
    EXPECT_THAT(ReadText(logs.File("err")), HasSubstr("Interrupted by Ctrl-C: nothing deleted."));
    EXPECT_EQ(ListedIn(dir), AgnFilesIn(dir));
    EXPECT_EQ(AgnFilesIn(dir).size(), 2u);
}

#endif

}  // namespace
}  // namespace sylvora::cli
