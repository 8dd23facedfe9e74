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
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/local_sim_protocol.h"
#include "platform/local_sim_socket.h"
#endif

#include "core/base/geo.h"
#include "core/base/report.h"
#include "core/link/sim_follow.h"
#include "core/link/sim_link.h"
#include "core/test_util.h"
#include "platform/sim_transport.h"
#include "platform/stub_process.h"

namespace sylvora {
namespace {

using test::StubProcess;

// A bound on waiting for something that must happen, far above what it takes; not a
// measure of speed.
constexpr auto kHangGuard = std::chrono::seconds(20);

// Used for the link's Problem() texts, which the tests match by a part and not whole. An empty
// part is found at position 0, so it matches any text.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Passes everything on and remembers the atoms of the answers.
class RecordingTransport final : public SimTransport {
  public:
    // Only holds a reference, so the wrapped transport must outlive this object. In the test that
    // uses it, both live in the same scope and the wrapped one is made first.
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
    // Records every atom the link reads through this wrapper. The test reads atoms again through
    // the wrapped transport directly, so those reads are not recorded and the count stays at one
    // per request.
    std::string ReadGlobalAtomName(uint16_t atom) override {
        atoms.push_back(atom);
        return inner_.ReadGlobalAtomName(atom);
    }
    void DeleteGlobalAtom(uint16_t atom) override { inner_.DeleteGlobalAtom(atom); }
    // Public so the test can read it after the requests. It is never cleared.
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

    // Makes a new transport from options_ as they are now. A test that changes the timeout or
    // endpoint must do so before this call, as the tests with other timeouts do.
    std::unique_ptr<SimTransport> Transport() const {
        return MakeSimTransport(options_);
    }

    test::TempDir dir_;
    SimTransportOptions options_;
};

TEST_F(LinkTest, StandInAnswersVersionAndPosition) {
    StubProcess stub;
    // The version "8.10" comes back as one number: 8 in the upper 16 bits and 10 in the lower,
    // with 1 as the second word.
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

// Twenty latitude requests must each read exactly one answer atom. Each atom is in the string-atom
// range from 0xC000, and each has an empty name once the link is done with it, which shows the
// link deleted it.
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
        // Expected codes for latitude, longitude and version. A version of -1 means GetSimVersion
        // must throw instead of returning a code.
        int latitude, longitude, version;  // result codes; -1: the version is an error
    };
    // "lat=5" fails the latitude only. "all=7" fails every value but is overridden by
    // "version=300" for the version. An unreadable value text fails only the value it names. A
    // version text of the wrong shape makes GetSimVersion throw.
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
    // Lowered before Transport() is called, so this transport waits 200 ms for an answer.
    options_.timeout = std::chrono::milliseconds(200);
    const auto transport = Transport();
    SimLink link(*transport);
    double lat = 8;
    EXPECT_EQ(link.GetLatitude(lat), kSimNoAnswer);  // returns, after the timeout
    // A failed request leaves the output untouched.
    EXPECT_EQ(lat, 8);
}

// With nothing at the endpoint, connecting fails, and a request reports no answer instead of
// throwing.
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
    // The flight runs due north from 10 to 10.5 degrees. Two readings in a row must stay on that
    // stretch and never go south.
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
    // Each argument set is refused: a non-numeric latitude, a start without an end, an unknown
    // option, a failure code of 0, and a fixed latitude given together with a path.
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

// A slow simulator: each answer in time for its own bound, but a command's deadline
// ends the command, however many exchanges it still had to go.
TEST_F(LinkTest, ASlowStandInIsCutShortByTheCommandsDeadline) {
    StubProcess stub;
    StartStub(stub, {"--slow", "300", "--lat", "5"});
    options_.timeout = std::chrono::seconds(10);
    const auto transport = Transport();
    SimLink patient(*transport);
    double lat = 0;
    ASSERT_EQ(patient.GetLatitude(lat), kSimOk);  // slow, but each answer in time
    EXPECT_EQ(lat, 5);

    // Shares the transport with the first link. The deadline belongs to the link, so only this
    // link is hurried.
    SimLink hurried(*transport);
    hurried.SetDeadline(SimClock::now() + std::chrono::milliseconds(150));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hurried.GetLatitude(lat), kSimNoAnswer);  // asking alone takes 300 ms
    // The request must return, not just fail. kHangGuard is far above the 150 ms deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
    EXPECT_TRUE(Contains(hurried.Problem(), "did not answer in time")) << hurried.Problem();
    EXPECT_EQ(lat, 5);
}

#ifndef _WIN32
// Every way an endpoint may be refused says why; a missing one says nothing more than
// that the simulator does not run.
TEST_F(LinkTest, RefusedEndpointsSayWhy) {
    StubProcess stub;
    StartStub(stub, {"--lat", "3"});
    const std::string real = options_.endpoint;
    // Each folder is made private, so the only flaw in a case is the one the case sets up.
    const auto privateFolder = [&](const std::string& name) {
        const std::string folder = dir_.File(name);
        ::mkdir(folder.c_str(), 0700);
        return folder;
    };
    // A link that points to the real, working socket. It must still be refused for being a link.
    const std::string linkedSocket = privateFolder("a") + "/FSCONNECT8";
    ASSERT_EQ(::symlink(real.c_str(), linkedSocket.c_str()), 0);
    const std::string plainFile = privateFolder("b") + "/FSCONNECT8";
    std::ofstream(plainFile) << "x";
    // A link to the whole test folder. The endpoint reached through it would be the real socket,
    // and it must be refused because its folder is a link.
    const std::string linkedFolder = dir_.File("c");
    ASSERT_EQ(::symlink(dir_.Str().c_str(), linkedFolder.c_str()), 0);

    struct Case {
        const char* what;
        std::string endpoint;
        mode_t folderMode;
        std::string reason;  // empty: not running, nothing more to say
    };
    // Each case sets the test folder's mode before connecting. Only the first case opens it, and
    // every other case sets 0700 again. The last two cases have no socket at all and must give an
    // empty reason.
    const Case cases[] = {
        {"folder open to others", real, 0755,
         "endpoint folder " + dir_.Str() + " is open to other users; it must have mode 0700"},
        {"socket through a link", linkedSocket, 0700,
         "endpoint " + linkedSocket + " is a symbolic link, not a socket"},
        {"folder through a link", linkedFolder + "/FSCONNECT8", 0700,
         "endpoint folder " + linkedFolder + " is a symbolic link, not a folder"},
        {"not a socket", plainFile, 0700, "endpoint " + plainFile + " is not a socket"},
        {"nothing there", dir_.File("nothing/FSCONNECT8"), 0700, ""},
        {"no socket in the folder", privateFolder("d") + "/FSCONNECT8", 0700, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(dir_.Str().c_str(), c.folderMode);
        options_.endpoint = c.endpoint;
        const auto transport = Transport();
        SimLink link(*transport);
        EXPECT_FALSE(link.ConnectToSimulator());
        EXPECT_EQ(link.Problem(), c.reason);
    }
    ::chmod(dir_.Str().c_str(), 0700);
    options_.endpoint = real;
    const auto transport = Transport();
    SimLink closed(*transport);
    EXPECT_TRUE(closed.ConnectToSimulator());
    // Giving the socket to another owner needs root, so this case runs only when the tests run as
    // root.
    if (::geteuid() == 0) {
        // The socket of another user is not ours to talk to.
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
        SimLink foreign(*transport);
        EXPECT_FALSE(foreign.ConnectToSimulator());
        EXPECT_EQ(foreign.Problem(), "endpoint " + real + " belongs to another user");
    }
}

// A peer made by hand that speaks badly: it takes each connection, reads the request
// and does with it what the test says; connections stay open until it stops.
class RoguePeer {
  public:
    using Behaviour = std::function<void(RoguePeer&, int fd, const localsim::Request&)>;

    RoguePeer(const std::string& path, Behaviour behaviour)
        : path_(path), behaviour_(std::move(behaviour)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        bound_ =
            listener_ >= 0 &&
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0 && ::pipe(stop_) == 0;
        if (bound_) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    // One byte on the stop pipe wakes the thread wherever it polls, including inside Pause. Held
    // connections are closed only after the join, so the thread no longer touches them.
    ~RoguePeer() {
        if (thread_.joinable()) {
            [[maybe_unused]] const auto n = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : held_) {
            ::close(fd);
        }
        for (int fd : {listener_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::unlink(path_.c_str());
    }
    RoguePeer(const RoguePeer&) = delete;
    RoguePeer& operator=(const RoguePeer&) = delete;

    bool Listening() const { return bound_; }
    // Read from the test's thread while the peer's thread counts, hence the atomic counter.
    int Connections() const { return connections_; }

    // Waits ms, or less when the peer stops.
    void Pause(int ms) {
        pollfd p{stop_[0], POLLIN, 0};
        ::poll(&p, 1, ms);
    }
    static void Write(int fd, const std::string& bytes) {
        // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the test
        // process. Short or failed sends are ignored.
        [[maybe_unused]] const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Answers as the stand-in would, with name as every atom's name.
    static void Speak(int fd, const localsim::Request& request, const std::string& name) {
        // A find returns a fixed handle and a send returns 0xC001 taken as a signed 16-bit value.
        // An atom-name request gets name, and every other operation gets 0.
        int64_t result = 0;
        if (request.operation == localsim::Operation::Find) {
            result = 0x4242;
        } else if (request.operation == localsim::Operation::Send) {
            result = static_cast<int16_t>(0xC001);
        }
        Write(fd, localsim::EncodeReply(
                      request.operation, result,
                      request.operation == localsim::Operation::AtomName ? name : std::string()));
    }

  private:
    // Serves one connection at a time on this thread. It reads exactly one request frame and runs
    // the behaviour synchronously. A behaviour that pauses therefore delays the next accept, and
    // the connection stays open in held_ afterwards.
    void Run() {
        for (;;) {
            pollfd polls[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            // A poll error or any event on the stop pipe ends the thread.
            if (::poll(polls, 2, -1) < 0 || polls[0].revents != 0) {
                return;
            }
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++connections_;
            held_.push_back(fd);
            uint8_t frame[localsim::kRequestSize];
            std::size_t got = 0;
            while (got < sizeof frame) {
                pollfd p[2] = {{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
                // Ten seconds without bytes, or a stop, ends the whole thread, not just this
                // connection.
                if (::poll(p, 2, 10000) <= 0 || p[0].revents != 0) {
                    return;
                }
                const ssize_t n = ::recv(fd, frame + got, sizeof frame - got, 0);
                // End of stream or an error leaves got short, so the behaviour is skipped for this
                // connection.
                if (n <= 0) {
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            if (const auto request = localsim::DecodeRequest(frame);
                got == sizeof frame && request) {
                behaviour_(*this, fd, *request);
            }
        }
    }

    std::string path_;
    Behaviour behaviour_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    bool bound_ = false;
    std::atomic<int> connections_{0};
    // Closed only by the destructor, which is why a peer that never answers still holds its
    // client's connection open.
    std::vector<int> held_;  // touched by the peer's thread only, until it has ended
    std::thread thread_;
};

// Whatever a peer does, a request ends by the command's deadline even when the
// transport would wait a minute, fails with a reason, and shows the peer's text only
// escaped.
TEST_F(LinkTest, RoguePeersNeverHoldOrFoolTheLink) {
    using localsim::Operation;
    using localsim::Request;
    // Terminal control sequences, an escape that clears the screen and one that sets the title
    // ended by a bell. They must never reach a message unescaped.
    const std::string controls = "\x1b[2J\x1b]0;owned\x07";
    struct Case {
        const char* what;
        RoguePeer::Behaviour behaviour;
        int code;
        std::string problem;  // a part of the reason
    };
    // Each case ends in kSimNoAnswer with a reason, except "control bytes". That case gets
    // kSimUnreadableAnswer and an empty reason part, which matches any text.
    const Case cases[] = {
        {"never answers", [](RoguePeer&, int, const Request&) {}, kSimNoAnswer,
         "did not answer in time"},
        {"answers after half a minute",
         [](RoguePeer& peer, int fd, const Request& r) {
             // Waits far past the 500 ms deadline. The destructor's stop byte ends the wait early.
             peer.Pause(30000);
             RoguePeer::Speak(fd, r, "00000000000000C0AA135341");
         },
         kSimNoAnswer, "did not answer in time"},
        {"garbage",
         [](RoguePeer&, int fd, const Request&) {
             RoguePeer::Write(fd, "HTTP/1.1 400 Bad Request\r\n\r\n");
         },
         kSimNoAnswer, "answered in another protocol"},
        {"hangs up", [](RoguePeer&, int fd, const Request&) { ::shutdown(fd, SHUT_RDWR); },
         kSimNoAnswer, "closed the connection without an answer"},
        {"name longer than an atom's",
         [](RoguePeer&, int fd, const Request& r) {
             std::string reply = localsim::EncodeReply(r.operation, 0);
             // Per the case's name, these two header bytes set the answer's name length past what
             // an atom can hold.
             reply[6] = '\xff';
             reply[7] = '\xff';
             RoguePeer::Write(fd, reply);
         },
         kSimNoAnswer, "answered in another protocol"},
        {"another operation's reply",
         [](RoguePeer&, int fd, const Request&) {
             // Answers a latitude request with a reply for another operation.
             RoguePeer::Write(fd, localsim::EncodeReply(Operation::DeleteAtom, 1));
         },
         kSimNoAnswer, "answered in another protocol"},
        {"name cut short",
         [](RoguePeer&, int fd, const Request& r) {
             // Sends the header and only 4 of the 10 name bytes. The link keeps waiting for the
             // rest, so the deadline ends it as not answered in time.
             RoguePeer::Write(fd, localsim::EncodeReply(r.operation, 0x4242, "0123456789")
                                      .substr(0, localsim::kReplyHeaderSize + 4));
         },
         kSimNoAnswer, "did not answer in time"},
        {"control bytes",
         [&](RoguePeer&, int fd, const Request& r) { RoguePeer::Speak(fd, r, controls); },
         kSimUnreadableAnswer, ""},
    };
    // The transport would wait a minute for each answer, so in every case only the link's 500 ms
    // deadline can end the request before kHangGuard.
    options_.timeout = std::chrono::minutes(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoguePeer peer(options_.endpoint, c.behaviour);
        ASSERT_TRUE(peer.Listening());
        const auto transport = Transport();
        SimLink link(*transport);
        link.SetDeadline(SimClock::now() + std::chrono::milliseconds(500));
        const auto start = std::chrono::steady_clock::now();
        double lat = 8;
        EXPECT_EQ(link.GetLatitude(lat), c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
        EXPECT_EQ(lat, 8);
        EXPECT_TRUE(Contains(link.Problem(), c.problem)) << link.Problem();
        // The message a user would see is also checked: no raw escape or bell byte may be in it.
        const SimRequestFailure failure = DescribeSimFailure(kSimLatitudeName, c.code, link);
        EXPECT_EQ(failure.Text.find('\x1b'), std::string::npos) << failure.Text;
        EXPECT_EQ(failure.Text.find('\x07'), std::string::npos) << failure.Text;
        // At least one connection shows that the request really reached the peer, so each failure
        // comes from the case's behaviour.
        EXPECT_GE(peer.Connections(), 1);
    }

    // The version answer's control bytes reach a message only escaped.
    RoguePeer peer(options_.endpoint, [&](RoguePeer&, int fd, const Request& r) {
        RoguePeer::Speak(fd, r, "SYLVS" + controls + "00000001");
    });
    const auto transport = Transport();
    SimLink link(*transport);
    std::string head, tail;
    uint32_t version = 0, second = 0;
    try {
        link.GetSimVersion(head, tail, version, second);
        ADD_FAILURE() << "no error";
    } catch (const SylvoraError& e) {
        EXPECT_TRUE(Contains(e.what(), "SYLVS\\x1b[2J\\x1b]0;owned\\x0700000001")) << e.what();
        EXPECT_FALSE(Contains(e.what(), "\x1b"));
    }

    // With the deadline passed, the link does not even connect.
    const int before = peer.Connections();
    SimLink late(*transport);
    late.SetDeadline(SimClock::now() - std::chrono::seconds(1));
    double lat = 0;
    EXPECT_EQ(late.GetLatitude(lat), kSimNoAnswer);
    EXPECT_EQ(peer.Connections(), before);
}

// A stand-in that has run out of descriptors turns new connections away (their
// clients hear no answer at once) instead of leaving them waiting while it spins, and
// answers again once descriptors are free.
TEST_F(LinkTest, AStandInOutOfDescriptorsTurnsConnectionsAwayAndRecovers) {
    StubProcess stub;
    StartStub(stub, {"--max-files", "16", "--lat", "4"});
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        const int fd = localsim::ConnectBefore(options_.endpoint,
                                               localsim::Clock::now() + std::chrono::seconds(2));
        if (fd < 0) {
            break;  // its queue is full: it takes no more
        }
        held.push_back(fd);
    }
    ASSERT_GT(held.size(), 16u);
    // Those it could not keep are closed from its end.
    std::size_t turnedAway = 0;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    std::vector<bool> closed(held.size(), false);
    while (turnedAway == 0 && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < held.size(); ++i) {
            char byte = 0;
            if (!closed[i] && ::recv(held[i], &byte, 1, MSG_DONTWAIT) == 0) {
                closed[i] = true;
                ++turnedAway;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(turnedAway, 0u);

    // A fresh transport with a 2 s answer bound. While the descriptors are still held, its
    // connection is closed without an answer.
    options_.timeout = std::chrono::seconds(2);
    const auto transport = Transport();
    SimLink full(*transport);
    double lat = 0;
    EXPECT_EQ(full.GetLatitude(lat), kSimNoAnswer);
    EXPECT_TRUE(Contains(full.Problem(), "closed the connection")) << full.Problem();

    for (int fd : held) {
        ::close(fd);
    }
    // It may take a moment to see the connections go.
    int code = kSimNoAnswer;
    while (code != kSimOk && std::chrono::steady_clock::now() < deadline + kHangGuard) {
        SimLink again(*transport);
        code = again.GetLatitude(lat);
    }
    EXPECT_EQ(code, kSimOk);
    EXPECT_EQ(lat, 4);
}

// Ctrl-C while the simulator holds an exchange: the interrupt flag, set once the
// request has arrived, ends the exchange long before its minute is up, and the link
// says why; later requests ask nothing.
TEST_F(LinkTest, AnInterruptEndsTheExchangeUnderWay) {
    // Declared before the transport, whose interrupt pointer refers to it, so it outlives every
    // use.
    std::atomic<bool> interrupted{false};
    // Sets the flag only once a full request has arrived, and never answers. The exchange is
    // therefore under way when the interrupt comes.
    RoguePeer peer(options_.endpoint, [&](RoguePeer&, int, const localsim::Request&) {
        interrupted = true;  // and no answer
    });
    ASSERT_TRUE(peer.Listening());
    options_.timeout = std::chrono::minutes(1);
    const auto transport = Transport();
    transport->SetInterrupt(&interrupted);
    SimLink link(*transport);
    // Both the deadline and the answer bound are a minute, so only the interrupt can end the
    // exchange within kHangGuard.
    link.SetDeadline(SimClock::now() + std::chrono::minutes(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.ConnectToSimulator());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
    EXPECT_EQ(link.Problem(), kSimInterrupted);
    const int connections = peer.Connections();
    double lat = 0;
    EXPECT_EQ(link.GetLatitude(lat), kSimNoAnswer);
    EXPECT_EQ(link.Problem(), kSimInterrupted);
    // The request after the interrupt fails with the same reason without opening a new connection.
    EXPECT_EQ(peer.Connections(), connections);
}

// A stand-in with the fewest files it may have serves one client after another: each
// connection is gone before the next one is taken.
TEST_F(LinkTest, AStandInWithFewFilesServesAClient) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime in the stand-in needs descriptors of its own, which a
    // limit of eight leaves it without.
    GTEST_SKIP() << "a descriptor limit this low starves the sanitizers' runtime";
#endif
    StubProcess stub;
    StartStub(stub, {"--max-files", "8", "--lat", "45", "--lon", "10"});
    const auto transport = Transport();
    SimLink link(*transport);
    link.SetDeadline(SimClock::now() + kHangGuard);
    // A view that shows nothing and reports every texture as opened, so only the link can make
    // following fail.
    class View final : public SimFollowView {
      public:
        void ShowStatus(std::string_view) override {}
        void ShowPosition(std::string_view, std::string_view) override {}
        void ShowLamp(LampState) override {}
        bool OpenTexture(const std::string&) override { return true; }
    } view;
    SimFollow follow(link, view);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(follow.CheckSimStatus()) << link.Problem();
        bool timer = false;
        // The tile for 45, 10 is named here without a texture folder, and the round must leave no
        // failure in the follow state.
        EXPECT_EQ(follow.FollowAircraft("", timer), "013001010101010Su.bmp") << link.Problem();
        EXPECT_FALSE(follow.State().Failure);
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
