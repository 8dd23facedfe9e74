// The simulator link over this system's real transport, against the stand-in
// simulator: the local socket on POSIX systems, window messages and global atoms on
// Windows (also under wine).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/geo.h"
#include "core/report.h"
#include "core/sim_link.h"
#include "core/test_util.h"
#include "platform/sim_transport.h"
#include "platform/stub_process.h"

namespace sylvora {
namespace {

using test::StubProcess;

// Passes everything on and remembers the atoms of the answers.
class RecordingTransport final : public SimTransport {
  public:
    explicit RecordingTransport(SimTransport& inner) : inner_(inner) {}
    uint32_t RegisterMessageName(std::string_view name) override {
        return inner_.RegisterMessageName(name);
    }
    SimWindowHandle FindWindowOfClass(std::string_view c) override {
        return inner_.FindWindowOfClass(c);
    }
    int64_t SendRequest(SimWindowHandle w, uint32_t m, uint32_t wp, uint32_t lp) override {
        return inner_.SendRequest(w, m, wp, lp);
    }
    std::string ReadGlobalAtomName(uint16_t atom) override {
        atoms.push_back(atom);
        return inner_.ReadGlobalAtomName(atom);
    }
    void DeleteGlobalAtom(uint16_t atom) override { inner_.DeleteGlobalAtom(atom); }
    std::vector<uint16_t> atoms;

  private:
    SimTransport& inner_;
};

class LinkTest : public ::testing::Test {
  protected:
    LinkTest() {
#ifndef _WIN32
        ::chmod(dir_.Str().c_str(), 0700);
        options_.endpoint = dir_.File("FSCONNECT8");
#endif
        options_.timeout = std::chrono::milliseconds(500);
    }

    // Starts the stand-in on this test's private endpoint.
    void StartStub(StubProcess& stub, std::vector<std::string> args) {
#ifndef _WIN32
        args.insert(args.end(), {"--socket", options_.endpoint});
#endif
        ASSERT_TRUE(stub.Start(args)) << "the stand-in did not start: " << stub.FirstLine();
        ASSERT_NE(stub.FirstLine().find("sylvora-simstub: ready"), std::string::npos);
    }

    std::unique_ptr<SimTransport> Transport() const {
        return MakeSimTransport(options_);
    }

    test::TempDir dir_;
    SimTransportOptions options_;
};

TEST_F(LinkTest, StandInAnswersVersionAndPosition) {
    StubProcess stub;
    StartStub(stub, {"--lat", "-33.9", "--lon", "151.2", "--version", "8.10"});
    const auto transport = Transport();
    SimLink link(*transport);
    ASSERT_TRUE(link.ConnectToSimulator());

    std::string head, tail;
    uint32_t version = 0, second = 0;
    ASSERT_EQ(link.GetSimVersion(head, tail, version, second), kSimOk);
    EXPECT_EQ(head, "SYLVS");
    EXPECT_EQ(version, 0x0008000Au);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(tail, "sylvora-simstub");

    double lat = 0, lon = 0;
    ASSERT_EQ(link.GetLatitude(lat), kSimOk);
    ASSERT_EQ(link.GetLongitude(lon), kSimOk);
    EXPECT_NEAR(lat, -33.9, 1e-9);
    EXPECT_NEAR(lon, 151.2, 1e-9);
    EXPECT_EQ(TileNameFromPosition(lat, lon), "121320001012203Su.bmp");
}

TEST_F(LinkTest, EveryAnswerAtomIsConsumed) {
    StubProcess stub;
    StartStub(stub, {"--lat", "45", "--lon", "10"});
    const auto real = Transport();
    RecordingTransport transport(*real);
    SimLink link(transport);
    for (int i = 0; i < 20; ++i) {
        double lat = 0;
        ASSERT_EQ(link.GetLatitude(lat), kSimOk);
        ASSERT_EQ(lat, 45);
    }
    ASSERT_EQ(transport.atoms.size(), 20u);
    for (uint16_t atom : transport.atoms) {
        EXPECT_GE(atom, 0xC000u);
        EXPECT_EQ(real->ReadGlobalAtomName(atom), "") << atom;
    }
}

TEST_F(LinkTest, ErrorsAndMalformedAnswersArriveAsTheyShould) {
    struct Case {
        std::vector<std::string> args;
        int latitude, longitude, version;  // result codes; -1: the version is an error
    };
    const Case cases[] = {
        {{"--fail", "lat=5"}, 5, kSimOk, kSimOk},
        {{"--fail", "all=7", "--fail", "version=300"}, 7, 7, 300},
        {{"--no-answer", "zero"}, kSimNoAnswer, kSimNoAnswer, kSimNoAnswer},
        {{"--value-text", "71=00000000000000C0AA13"}, kSimUnreadableAnswer, kSimOk, kSimOk},
        {{"--version-text", "SYLVS0009000"}, kSimOk, kSimOk, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        StubProcess stub;
        StartStub(stub, c.args);
        const auto transport = Transport();
        SimLink link(*transport);
        double degrees = 0;
        EXPECT_EQ(link.GetLatitude(degrees), c.latitude);
        EXPECT_EQ(link.GetLongitude(degrees), c.longitude);
        std::string head, tail;
        uint32_t version = 0, second = 0;
        if (c.version < 0) {
            EXPECT_THROW(link.GetSimVersion(head, tail, version, second), SylvoraError);
        } else {
            EXPECT_EQ(link.GetSimVersion(head, tail, version, second), c.version);
        }
    }
}

TEST_F(LinkTest, OtherValueKindsAndUnknownValues) {
    StubProcess stub;
    StartStub(stub, {"--value-text", "500=00000000F0FFFFFF"});
    const auto transport = Transport();
    SimLink link(*transport);
    SimValue value;
    ASSERT_EQ(link.RequestValue(500, 4, value), kSimOk);
    EXPECT_EQ(value, SimValue{int32_t{-16}});
    ASSERT_EQ(link.RequestValue(500, 1, value), kSimOk);
    EXPECT_EQ(value, SimValue{std::string("FFFFFFF0")});
    EXPECT_EQ(link.RequestValue(99, 4, value), 2);  // the module's "unknown value"
}

TEST_F(LinkTest, AStandInThatNeverAnswersCountsAsNoAnswer) {
    StubProcess stub;
    StartStub(stub, {"--no-answer", "silent"});
    options_.timeout = std::chrono::milliseconds(200);
    const auto transport = Transport();
    SimLink link(*transport);
    double lat = 8;
    EXPECT_EQ(link.GetLatitude(lat), kSimNoAnswer);  // returns, after the timeout
    EXPECT_EQ(lat, 8);
}

TEST_F(LinkTest, WithoutAStandInTheSimulatorIsNotRunning) {
    const auto transport = Transport();
    SimLink link(*transport);
    EXPECT_FALSE(link.ConnectToSimulator());
    std::string head, tail;
    uint32_t version = 0, second = 0;
    EXPECT_EQ(link.GetSimVersion(head, tail, version, second), kSimNoAnswer);
}

TEST_F(LinkTest, ARestartedStandInIsNotFoundThroughTheHeldWindow) {
    const auto transport = Transport();
    SimLink link(*transport);
    double lat = 0;
    {
        StubProcess first;
        StartStub(first, {"--lat", "1"});
        ASSERT_EQ(link.GetLatitude(lat), kSimOk);
        EXPECT_EQ(lat, 1);
    }
    StubProcess second;
    StartStub(second, {"--lat", "2"});
    EXPECT_EQ(link.GetLatitude(lat), kSimNoAnswer);
    EXPECT_EQ(lat, 1);
    SimLink fresh(*transport);
    ASSERT_EQ(fresh.GetLatitude(lat), kSimOk);
    EXPECT_EQ(lat, 2);
}

// Reads the latitude until it is target or the time is up; every reading must pass ok.
template <typename Check>
bool LatitudeReaches(SimLink& link, double target, Check check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        double lat = 0;
        if (link.GetLatitude(lat) != kSimOk) {
            return false;
        }
        check(lat);
        if (std::abs(lat - target) < 1e-9) {
            return true;
        }
    }
    return false;
}

TEST_F(LinkTest, TheAircraftFliesAlongAPathAndALine) {
    const std::string path = dir_.File("flight.txt");
    std::ofstream(path) << "# lat lon\n10 20\n\n10.5 20.5  # turn\n11,21\n";
    {
        StubProcess stub;
        StartStub(stub, {"--path", path, "--interval", "40"});
        const auto transport = Transport();
        SimLink link(*transport);
        EXPECT_TRUE(LatitudeReaches(link, 11, [](double lat) {
            EXPECT_TRUE(std::abs(lat - 10) < 1e-9 || std::abs(lat - 10.5) < 1e-9 ||
                        std::abs(lat - 11) < 1e-9)
                << lat;
        }));
    }
    StubProcess stub;
    StartStub(stub, {"--from", "10,20", "--to", "10.5,20", "--speed", "600"});  // 3 minutes
    const auto transport = Transport();
    SimLink link(*transport);
    double first = 0, second = 0;
    ASSERT_EQ(link.GetLatitude(first), kSimOk);
    ASSERT_EQ(link.GetLatitude(second), kSimOk);
    EXPECT_GE(first, 10);
    EXPECT_LT(first, 10.5);
    EXPECT_GE(second, first);  // on its way north
}

TEST_F(LinkTest, StandInRefusesBadArguments) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--lat", "north"},
                                                 {"--from", "1,2"},
                                                 {"--bogus", "1"},
                                                 {"--fail", "lat=0"},
                                                 {"--lat", "1", "--path", "x"}}) {
        StubProcess stub;
        EXPECT_FALSE(stub.Start(args)) << args[0];
        EXPECT_EQ(stub.Stop(), 2) << args[0];
    }
}

#ifndef _WIN32
TEST_F(LinkTest, EndpointsOthersCanReachAreRefused) {
    StubProcess stub;
    StartStub(stub, {"--lat", "3"});
    const auto transport = Transport();
    ::chmod(dir_.Str().c_str(), 0755);
    SimLink open(*transport);
    EXPECT_FALSE(open.ConnectToSimulator());
    ::chmod(dir_.Str().c_str(), 0700);
    SimLink closed(*transport);
    EXPECT_TRUE(closed.ConnectToSimulator());
    if (::geteuid() == 0) {
        // The socket of another user is not ours to talk to.
        ASSERT_EQ(::chown(options_.endpoint.c_str(), 65534, 65534), 0);
        SimLink foreign(*transport);
        EXPECT_FALSE(foreign.ConnectToSimulator());
    }
}

TEST_F(LinkTest, StandInWillNotServeFromAnOpenFolder) {
    ::chmod(dir_.Str().c_str(), 0755);
    StubProcess stub;
    EXPECT_FALSE(stub.Start({"--socket", options_.endpoint}));
    EXPECT_EQ(stub.Stop(), 1);
}
#endif

}  // namespace
}  // namespace sylvora
