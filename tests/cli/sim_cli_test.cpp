// sylvora-cli sim against the stand-in simulator, and tile-name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/local_sim_protocol.h"
#include "platform/local_sim_socket.h"
#endif

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/test_util.h"
#include "platform/stub_process.h"

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::RunCommand;
using test::StubProcess;

// Each test has its own stand-in endpoint: a socket in a private folder, named through
// the environment as a user would; on Windows the window class is the endpoint.
class SimCliTest : public ::testing::Test {
  protected:
    SimCliTest() {
#ifndef _WIN32
        ::chmod(dir_.Str().c_str(), 0700);
        socket_ = dir_.File("FSCONNECT8");
        ::setenv("SYLVORA_SIM_SOCKET", socket_.c_str(), 1);
#endif
    }
    ~SimCliTest() override {
#ifndef _WIN32
        ::unsetenv("SYLVORA_SIM_SOCKET");
#endif
    }

    void StartStub(StubProcess& stub, std::vector<std::string> args) {
#ifndef _WIN32
        args.insert(args.end(), {"--socket", socket_});
#endif
        ASSERT_TRUE(stub.Start(args)) << stub.FirstLine();
    }

    test::TempDir dir_;
    std::string socket_;
};

TEST_F(SimCliTest, PrintsVersionPositionAndTexture) {
    StubProcess stub;
    StartStub(stub, {"--lat", "45", "--lon", "10", "--version", "9.0"});
    const CliRun r = RunCommand({"sim"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "FS Version: 9.0\n"
              "Latitude:  45°0.000000'\n"
              "Longitude: 10°0.000000'\n"
              "Texture:   013001010101010Su.bmp\n");
}

TEST_F(SimCliTest, FolderTellsWhetherTheTextureIsThere) {
    StubProcess stub;
    StartStub(stub, {"--lat", "-33.9", "--lon", "151.2"});
    const std::string name = "121320001012203Su.bmp";
    const CliRun missing = RunCommand({"sim", "--folder", dir_.Str()});
    EXPECT_EQ(missing.code, 0) << missing.err;
    EXPECT_NE(missing.out.find("Texture:   No Data (" + name + " is not in " + dir_.Str() + ")"),
              std::string::npos)
        << missing.out;
    EXPECT_EQ(missing.err, "");  // a missing texture is not worth a message

    test::WriteBytes(dir_.File(name), test::MakeTextureFile(test::UniformBlocks(0xFFFF, 0, 0)));
    const CliRun found = RunCommand({"sim", "--folder", dir_.Str()});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_NE(found.out.find("Latitude:  -33°54.000000'\n"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("Texture:   " + name + " (in " + dir_.Str() + ")"), std::string::npos)
        << found.out;
}

// A line only when something changed: an aircraft standing still gives one line, however
// often the simulator is asked; the texture looked for is named when it is not there.
TEST_F(SimCliTest, WatchPrintsALineOnlyWhenSomethingChanges) {
    StubProcess stub;
    StartStub(stub, {"--lat", "45", "--lon", "10"});
    const CliRun r = RunCommand({"sim", "--watch", "--count", "3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "FS Version: 9.0\n"
              "45°0.000000'  10°0.000000'  013001010101010Su.bmp\n");

    const CliRun missing = RunCommand({"sim", "--watch", "--count", "2", "--folder", dir_.Str()});
    EXPECT_EQ(missing.code, 0) << missing.err;
    EXPECT_EQ(missing.out,
              "FS Version: 9.0\n"
              "45°0.000000'  10°0.000000'  No Data (013001010101010Su.bmp is not in " +
                  dir_.Str() + ")\n");

    const CliRun json = RunCommand({"sim", "--watch", "--count", "2", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    const auto line = nlohmann::json::parse(json.out);
    EXPECT_EQ(line["texture"], "013001010101010Su.bmp");
    EXPECT_EQ(line["latitude"], 45.0);
    EXPECT_EQ(line["status"], "FS Version: 9.0");
}

TEST_F(SimCliTest, SimulatorNotRunningOrMisbehaving) {
    const CliRun absent = RunCommand({"sim"});
    EXPECT_EQ(absent.code, 3);
    EXPECT_EQ(absent.out, "FS not running\n");
    const CliRun json = RunCommand({"sim", "--json"});
    EXPECT_EQ(json.code, 3);
    EXPECT_EQ(nlohmann::json::parse(json.out)["connected"], false);

    StubProcess stub;
    StartStub(stub, {"--version-text", "SYLVS0009000X00000001"});
    const CliRun malformed = RunCommand({"sim"});
    EXPECT_EQ(malformed.code, 1);
    EXPECT_NE(malformed.err.find("SYLVS0009000X00000001"), std::string::npos) << malformed.err;

    EXPECT_EQ(RunCommand({"sim", "--count", "2"}).code, 2);  // --count only with --watch
    EXPECT_EQ(RunCommand({"sim", "--folder", dir_.File("nowhere")}).code, 2);
}

// A refused or unreadable latitude or longitude ends the command with an error that
// says which and why; no position is printed, made up or old. Text of the simulator
// reaches the terminal only escaped.
TEST_F(SimCliTest, AFailedRequestIsAnErrorAndPrintsNoPosition) {
    struct Case {
        std::vector<std::string> stub;
        std::string error;  // a part of what stderr says
    };
    const Case cases[] = {
        {{"--fail", "lat=5"}, "latitude request failed: the simulator answered error 5"},
        {{"--fail", "lon=6"}, "longitude request failed: the simulator answered error 6"},
        {{"--value-text", "71=zz"}, "latitude request failed: the answer \"zz\" is not a value"},
        {{"--value-text", "72=\x1b[2J\x1b]0;owned\x07"},
         "longitude request failed: the answer \"\\x1b[2J\\x1b]0;owned\\x07\" is not a value"},
        {{"--version-text", "SYLVS\x1b[31m00000000001"}, "SYLVS\\x1b[31m00000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stub[1]);
        StubProcess stub;
        StartStub(stub, c.stub);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"sim"},
                                                     {"sim", "--json"},
                                                     {"sim", "--watch", "--count", "2"}}) {
            SCOPED_TRACE(args.back());
            const CliRun r = RunCommand(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
            EXPECT_EQ(r.out.find("°"), std::string::npos) << r.out;  // no position at all
            EXPECT_EQ(r.out.find("latitude"), std::string::npos) << r.out;
        }
    }
}

// However slowly the simulator answers, one sim command ends within its time limit: a
// stand-in answering every exchange after 2.9 s (each inside the 3 s bound of one
// exchange) once held it for about 29 s.
TEST_F(SimCliTest, ASlowSimulatorCannotHoldTheCommand) {
    StubProcess stub;
    StartStub(stub, {"--slow", "2900"});
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = RunCommand({"sim"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // hang guard
    // Every answer comes back, if late: the command either follows it to the end (the
    // window messages of Windows wait for each one) or gives up at its time limit and
    // says why (the local link's exchanges end earlier).
    if (r.code != 0) {
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.out.rfind("FS not running (", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("did not answer in time)"), std::string::npos) << r.out;
    }
}

// A slow simulator that keeps answering (700 ms an answer, more than the time limit
// in all) is followed to the end.
TEST_F(SimCliTest, ASlowButAnsweringSimulatorIsFollowed) {
    StubProcess stub;
    StartStub(stub, {"--slow", "700", "--lat", "45", "--lon", "10"});
    const CliRun r = RunCommand({"sim"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "FS Version: 9.0\n"
              "Latitude:  45°0.000000'\n"
              "Longitude: 10°0.000000'\n"
              "Texture:   013001010101010Su.bmp\n");
}

// A position that is no place on earth is a bad answer: exit 1 with the reason, and no
// position or texture name printed.
TEST_F(SimCliTest, APositionOffTheEarthIsABadAnswer) {
    struct Case {
        std::vector<std::string> stub;
        std::string error;
    };
    const Case cases[] = {
        {{"--lat", "95"}, "latitude request failed: the answer 95 is not a latitude"},
        {{"--lat", "-91"}, "latitude request failed: the answer -91 is not a latitude"},
        {{"--lon", "400"}, "longitude request failed: the answer 400 is not a longitude"},
        // The double's bytes after the four skipped ones: NaN and infinity.
        {{"--value-text", "71=47000000000000000000F87F"},
         "latitude request failed: the answer nan is not a latitude"},
        {{"--value-text", "72=48000000000000000000F07F"},
         "longitude request failed: the answer inf is not a longitude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        StubProcess stub;
        StartStub(stub, c.stub);
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"sim", "--folder", dir_.Str()};
            if (json) {
                args.push_back("--json");
            }
            const CliRun r = RunCommand(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Su.bmp"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Latitude"), std::string::npos) << r.out;
        }
    }
}

// A simulator that stops answering in the middle of the command is one that does not
// run: exit 3, as for one that never answered, and no position printed.
TEST_F(SimCliTest, ATimeoutInTheMiddleExitsAsNotRunning) {
    for (const char* what : {"lat=silent", "lon=silent"}) {
        SCOPED_TRACE(what);
        StubProcess stub;
        StartStub(stub, {"--lat", "45", "--lon", "10", "--fail", what});
        const CliRun r = RunCommand({"sim"});
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_EQ(r.out.rfind("FS not running", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("Latitude"), std::string::npos) << r.out;
    }
}

TEST_F(SimCliTest, AVersionErrorMeansNotRunning) {
    StubProcess stub;
    StartStub(stub, {"--fail", "version=9"});
    const CliRun r = RunCommand({"sim", "--watch"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "FS not running\n");
}

#ifndef _WIN32
// An endpoint that others could reach is not used, and the user is told why.
TEST_F(SimCliTest, ARefusedEndpointSaysWhy) {
    StubProcess stub;
    StartStub(stub, {"--lat", "45"});
    ::chmod(dir_.Str().c_str(), 0755);
    const CliRun r = RunCommand({"sim"});
    ::chmod(dir_.Str().c_str(), 0700);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "FS not running (endpoint folder " + dir_.Str() +
                         " is open to other users; it must have mode 0700)\n");
}

// The real program, interrupted as a user would with Ctrl-C.
TEST_F(SimCliTest, WatchingProgramStopsOnInterrupt) {
    StubProcess stub;
    StartStub(stub, {"--lat", "0", "--lon", "0"});
    StubProcess cli;
    ASSERT_TRUE(cli.Start({"sim", "--watch"}, StubProcess::ProgramPath("sylvora-cli")));
    EXPECT_EQ(cli.FirstLine(), "FS Version: 9.0");
    cli.Interrupt();
    EXPECT_EQ(cli.WaitForExit(std::chrono::seconds(10)), kExitInterrupted);
}

// Ctrl-C while an exchange waits for the simulator ends the command at once with 130:
// the "simulator" here takes the request and never answers, and interrupts the
// program as soon as the request has come.
TEST_F(SimCliTest, InterruptDuringAnExchangeEndsTheCommand) {
    std::string error;
    const int listener = localsim::ListenAt(socket_, error);
    ASSERT_GE(listener, 0) << error;
    StubProcess cli;
    std::atomic<bool> asked{false};
    std::thread peer([&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) {
            return;
        }
        const int fd = ::accept(listener, nullptr, nullptr);
        uint8_t frame[localsim::kRequestSize];
        if (fd >= 0 &&
            localsim::ReceiveAllBefore(fd, frame, sizeof frame,
                                       localsim::Clock::now() + std::chrono::seconds(20))) {
            asked = true;
            cli.Interrupt();
            char byte = 0;
            pollfd gone{fd, POLLIN, 0};
            ::poll(&gone, 1, 20000);  // until the program has closed its end
            [[maybe_unused]] const auto n = ::recv(fd, &byte, 1, 0);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
    EXPECT_FALSE(cli.Start({"sim"}, StubProcess::ProgramPath("sylvora-cli")));
    peer.join();
    ::close(listener);
    EXPECT_TRUE(asked);
    EXPECT_EQ(cli.Stop(), kExitInterrupted);
}
#endif

TEST(TileNameCli, PrintsTheTextureName) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
    };
    const Case cases[] = {
        {{"tile-name", "45", "10"}, 0, "013001010101010Su.bmp\n"},
        {{"tile-name", "-33.9", "151.2"}, 0, "121320001012203Su.bmp\n"},
        {{"tile-name", "45.0005", "10"}, 0, "011223232323232Su.bmp\n"},
        {{"tile-name", "90", "-180"}, 0, nullptr},
        {{"tile-name", "45"}, 2, ""},
        {{"tile-name", "north", "10"}, 2, ""},
        {{"tile-name", "91", "10"}, 2, ""},  // off the globe
        {{"tile-name", "45", "180.5"}, 2, ""},
        {{"tile-name", "1e300", "0"}, 2, ""},
    };
    for (const Case& c : cases) {
        const CliRun r = RunCommand(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[1] << r.err;
        if (c.out) {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.code == 2 && c.args.size() == 3 && c.args[1] != "north") {
            EXPECT_NE(r.err.find("must be a number from"), std::string::npos) << r.err;
        }
    }
    const CliRun json = RunCommand({"tile-name", "45", "10", "--json"});
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json::parse(
                  R"({"latitude": 45.0, "longitude": 10.0, "texture": "013001010101010Su.bmp"})"));
}

}  // namespace
}  // namespace sylvora::cli
