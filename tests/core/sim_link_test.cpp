#include "core/link/sim_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base/report.h"

namespace sylvora {
namespace {

// A transport with a scripted module: requests are recorded, replies come from reply.
class FakeTransport final : public SimTransport {
  public:
    struct Request {
        SimWindowHandle window;
        uint32_t message, wParam, lParam;
    };

    uint32_t RegisterMessageName(std::string_view name) override {
        registeredNames.emplace_back(name);
        return messageNumber;
    }
    SimWindowHandle FindWindowOfClass(std::string_view className) override {
        searchedClasses.emplace_back(className);
        deadlines.push_back(Deadline());
        return window;
    }
    int64_t SendRequest(SimWindowHandle target, uint32_t message, uint32_t wParam,
                        uint32_t lParam) override {
        requests.push_back({target, message, wParam, lParam});
        deadlines.push_back(Deadline());
        return reply ? reply(requests.back()) : 0;
    }
    std::string ReadGlobalAtomName(uint16_t atom) override {
        deadlines.push_back(Deadline());
        const auto it = atoms.find(atom);
        return it == atoms.end() ? std::string() : it->second;
    }
    void DeleteGlobalAtom(uint16_t atom) override {
        deadlines.push_back(Deadline());
        deleted.push_back(atom);
        atoms.erase(atom);
    }
    std::string LastProblem() const override { return problem; }

    // The module's habit: the answer text becomes atom 0xC001, returned sign-extended.
    void AnswerWith(const std::string& text) {
        reply = [this, text](const Request&) {
            atoms[0xC001] = text;
            return int64_t{static_cast<int16_t>(0xC001)};
        };
    }

    uint32_t messageNumber = 0xC123;
    SimWindowHandle window = 0x1234;
    std::function<int64_t(const Request&)> reply;
    std::map<uint16_t, std::string> atoms;
    std::vector<std::string> registeredNames, searchedClasses;
    std::vector<Request> requests;
    std::vector<uint16_t> deleted;
    std::vector<SimClock::time_point> deadlines;  // what each call was given
    std::string problem;                          // what the transport says went wrong
};

TEST(SimLink, PositionAnswersAreDecodedAndScaled) {
    struct Case {
        bool latitude;
        const char* text;
        double degrees;
    };
    const Case cases[] = {
        {true, "00000000000000C0AA135341", 45},   // 5000875.0
        {true, "47000000000000C0AA135341", 45},   // the skipped bytes may hold anything
        {true, "00000000000000c0aa135341", 45},   // lower-case digits
        {true, "00000000000000C0AA136341", 90},   // 10001750
        {false, "00000000000000000000D042", 90},  // 2^46
        {false, "00000000000000000000D0C2", -90}, {false, "00000000000000000000E042", 180},  // 2^47
        {false, "000000000000000000000000zz", 0},  // decoding stops at the first non-pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeTransport transport;
        transport.AnswerWith(c.text);
        SimLink link(transport);
        double degrees = -1;
        EXPECT_EQ(c.latitude ? link.GetLatitude(degrees) : link.GetLongitude(degrees), kSimOk);
        EXPECT_EQ(degrees, c.degrees);
        ASSERT_EQ(transport.requests.size(), 1u);
        const auto& request = transport.requests[0];
        EXPECT_EQ(request.window, 0x1234u);
        EXPECT_EQ(request.message, 0xC123u);
        EXPECT_EQ(request.wParam, kSimValueRequest);
        EXPECT_EQ(request.lParam, c.latitude ? 71u : 72u);
        EXPECT_EQ(transport.deleted, std::vector<uint16_t>{0xC001});  // the atom is consumed
    }
}

TEST(SimLink, ValueKindsTakeTheirBytes) {
    struct Case {
        uint8_t kind;
        const char* text;
        SimValue expected;
    };
    const Case cases[] = {
        {1, "000000000F000000", SimValue{std::string("000F")}},
        {2, "00000000EFBEADDE", SimValue{std::string("DEADBEEF")}},
        {1, "00000000FFFFFFFF", SimValue{std::string("FFFFFFFF")}},  // -1, two's complement
        {4, "000000000F000000", SimValue{int32_t{15}}},
        {5, "00000000FEFFFFFF", SimValue{int32_t{-2}}},
        {3, "000000000000000000000000", SimValue{false}},
        {3, "000000000000000000000080", SimValue{false}},  // -0.0 is 0
        {3, "00000000000000000000F03F", SimValue{true}},
        {0, "00000000000000000000F03F", SimValue{1.0}},
        {9, "", SimValue{std::string("unchanged")}},  // kinds 6+ take nothing, still succeed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeTransport transport;
        transport.AnswerWith(*c.text ? c.text : "00");
        SimLink link(transport);
        SimValue value = std::string("unchanged");
        EXPECT_EQ(link.RequestValue(300, c.kind, value), kSimOk);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(transport.requests.at(0).lParam, 300u);
    }
}

TEST(SimLink, FailedValueRequestsLeaveTheOutputAlone) {
    struct Case {
        const char* what;
        int64_t reply;
        const char* atomText;  // null: no atom of that number
        int code;
        bool atomDeleted;
    };
    const Case cases[] = {
        {"module error", 5, nullptr, 5, false},
        {"only the low 16 bits count", 0x7FFF0005, nullptr, 5, false},
        {"largest error code", 0x7FFF, nullptr, 0x7FFF, false},
        {"no answer", 0, nullptr, kSimNoAnswer, false},
        {"low 16 bits zero", 0x10000, nullptr, kSimNoAnswer, false},
        {"atom without a name", static_cast<int16_t>(0xC001), nullptr, kSimUnreadableAnswer, false},
        // A short answer leaves the value's bytes undefined: refused, atom still consumed.
        {"too short for a double", static_cast<int16_t>(0xC001), "00000000000000C0AA1353",
         kSimUnreadableAnswer, true},
        {"no hex pairs at all", static_cast<int16_t>(0xC001), "hello", kSimUnreadableAnswer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        transport.reply = [&](const FakeTransport::Request&) { return c.reply; };
        if (c.atomText) {
            transport.atoms[0xC001] = c.atomText;
        }
        SimLink link(transport);
        double degrees = 12.5;
        EXPECT_EQ(link.GetLatitude(degrees), c.code);
        EXPECT_EQ(degrees, 12.5);
        EXPECT_EQ(transport.deleted.empty(), !c.atomDeleted);
    }
}

TEST(SimLink, ShortAnswerIsRefusedForFourByteKindsToo) {
    FakeTransport transport;
    transport.AnswerWith("00000000FFFFFF");
    SimLink link(transport);
    SimValue value = int32_t{7};
    EXPECT_EQ(link.RequestValue(1, 4, value), kSimUnreadableAnswer);
    EXPECT_EQ(value, SimValue{int32_t{7}});
}

TEST(SimLink, NoWindowMeansNoConnectionAndNothingSent) {
    FakeTransport transport;
    transport.window = 0;
    SimLink link(transport);
    double degrees = 3;
    SimValue value;
    std::string head = "h", tail = "t";
    uint32_t version = 1, second = 2;
    EXPECT_FALSE(link.ConnectToSimulator());
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_EQ(link.GetLongitude(degrees), kSimNoAnswer);
    EXPECT_EQ(link.RequestValue(5, 4, value), kSimNoAnswer);
    EXPECT_EQ(link.GetSimVersion(head, tail, version, second), kSimNoAnswer);
    EXPECT_TRUE(transport.requests.empty());
    EXPECT_EQ(degrees, 3);
    EXPECT_EQ(version, 1u);
    // Each call looks again, so a simulator started later is found.
    EXPECT_EQ(transport.searchedClasses.size(), 5u);
    EXPECT_EQ(transport.searchedClasses[0], "FSCONNECT8");
    EXPECT_EQ(transport.registeredNames[0], "WM_FSCONNECT");
    transport.window = 0x99;
    EXPECT_TRUE(link.ConnectToSimulator());
    EXPECT_EQ(link.Connection().SimWindow, 0x99u);
}

TEST(SimLink, NoMessageNumberMeansNoConnection) {
    FakeTransport transport;
    transport.messageNumber = 0;
    SimLink link(transport);
    double degrees = 0;
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_TRUE(transport.requests.empty());
}

TEST(SimLink, AHeldWindowIsNeverLookedUpAgain) {
    FakeTransport transport;
    SimLink link(transport);
    ASSERT_TRUE(link.ConnectToSimulator());
    // The simulator goes away and comes back with another window.
    transport.window = 0x5678;
    double degrees = 0;
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_EQ(transport.searchedClasses.size(), 1u);
    EXPECT_EQ(transport.registeredNames.size(), 1u);
    for (const auto& request : transport.requests) {
        EXPECT_EQ(request.window, 0x1234u);
    }
}

TEST(SimVersion, AnswersAreParsedByPosition) {
    struct Case {
        const char* text;
        const char* head;
        uint32_t version, second;
        const char* tail;
    };
    const Case cases[] = {
        {"SYLVS0008000A00000001sylvora", "SYLVS", 0x0008000A, 1, "sylvora"},
        {"FSUIP0009000000000000", "FSUIP", 0x00090000, 0, ""},  // 21 characters: no tail
        {"ABCDEffffffff12345678  x", "ABCDE", 0xFFFFFFFF, 0x12345678, "  x"},
        {"ABCDE00090000123", "ABCDE", 0x00090000, 0x123, ""},  // a field cut short
        {"ABCDE000900001", "ABCDE", 0x00090000, 1, ""},        // 14 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SimVersion v = ParseSimVersion(c.text);
        EXPECT_EQ(v.Head, c.head);
        EXPECT_EQ(v.VersionNumber, c.version);
        EXPECT_EQ(v.SecondNumber, c.second);
        EXPECT_EQ(v.Tail, c.tail);
    }
}

TEST(SimVersion, MalformedAnswersAreConversionErrorsNamingTheText) {
    for (const char* text :
         {"ABCDE0009000G00000000", "ABCDE00090000000000-1", "ABCDE0009000000000 0",
          "ABCDE00090000",  // 13 characters: second field empty
          "ABCDE", "AB", "ABCDE+0090000000000000"}) {
        SCOPED_TRACE(text);
        try {
            ParseSimVersion(text);
            ADD_FAILURE() << "no error";
        } catch (const SylvoraError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

TEST(SimVersion, RequestAndItsFailures) {
    FakeTransport transport;
    transport.AnswerWith("SYLVS0008000A00000002tail");
    SimLink link(transport);
    std::string head, tail;
    uint32_t version = 0, second = 0;
    ASSERT_EQ(link.GetSimVersion(head, tail, version, second), kSimOk);
    EXPECT_EQ(head, "SYLVS");
    EXPECT_EQ(version >> 16, 8u);
    EXPECT_EQ(version & 0xFFFF, 10u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(tail, "tail");
    EXPECT_EQ(transport.requests.at(0).wParam, kSimVersionRequest);
    EXPECT_EQ(transport.requests.at(0).lParam, 0u);
    EXPECT_EQ(transport.deleted, std::vector<uint16_t>{0xC001});

    // The whole 32-bit reply counts for a version request.
    for (const auto& [reply, code] :
         std::vector<std::pair<int64_t, int>>{{0, 1}, {7, 7}, {0x10000, 0x10000}}) {
        transport.reply = [reply = reply](const FakeTransport::Request&) { return reply; };
        std::string h = "h", t = "t";
        uint32_t v = 11, s = 12;
        EXPECT_EQ(link.GetSimVersion(h, t, v, s), code);
        EXPECT_EQ(h + t, "ht");
        EXPECT_EQ(v + s, 23u);
    }

    // A malformed text is consumed, then reported.
    transport.AnswerWith("SYLVS0008000X00000002");
    transport.deleted.clear();
    EXPECT_THROW(link.GetSimVersion(head, tail, version, second), SylvoraError);
    EXPECT_EQ(transport.deleted, std::vector<uint16_t>{0xC001});
}

// Every exchange of a command ends by the command's one deadline: the link hands it to
// the transport with each call, and once it has passed asks nothing more.
TEST(SimLink, OneDeadlineForAllExchangesOfACommand) {
    FakeTransport transport;
    transport.AnswerWith("00000000000000C0AA135341");
    SimLink link(transport);
    double degrees = 0;
    ASSERT_EQ(link.GetLatitude(degrees), kSimOk);
    for (const SimClock::time_point d : transport.deadlines) {
        EXPECT_EQ(d, kSimNoDeadline);  // none set: each exchange has only its own bound
    }

    const SimClock::time_point deadline = SimClock::now() + std::chrono::hours(1);
    link.SetDeadline(deadline);
    transport.deadlines.clear();
    ASSERT_EQ(link.GetLongitude(degrees), kSimOk);
    std::string head, tail;
    uint32_t version = 0, second = 0;
    transport.AnswerWith("SYLVS0009000000000001");
    ASSERT_EQ(link.GetSimVersion(head, tail, version, second), kSimOk);
    ASSERT_EQ(transport.deadlines.size(), 6u);  // send, read, delete, twice
    for (const SimClock::time_point d : transport.deadlines) {
        EXPECT_EQ(d, deadline);
    }
}

// A test's clock, moved on by the fake simulator as it "takes" time to answer.
SimClock::time_point gFakeNow{};
SimClock::time_point FakeNow() {
    return gFakeNow;
}

// A started command gives the simulator the time limit anew with each answer: a slow
// one that keeps answering (700 ms an exchange, more than the limit in all) is followed
// to the end, one that stops is given the limit after its last answer, and no command
// lasts longer than its most time however steadily the answers come.
TEST(SimLink, EachAnswerGivesACommandItsTimeLimitAnew) {
    struct Case {
        const char* what;
        std::chrono::milliseconds perExchange;
        int requests;        // latitude requests in one command
        int answeredBefore;  // requests expected to succeed
    };
    const Case cases[] = {
        {"700 ms an answer, 7 s in all", std::chrono::milliseconds(700), 10, 10},
        {"one second an answer, 10 s in all", std::chrono::milliseconds(1000), 10, 10},
        {"steady answers stop at the command's most time", std::chrono::milliseconds(2900), 6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        gFakeNow = SimClock::time_point{} + std::chrono::hours(1);
        const SimClock::time_point start = gFakeNow;
        transport.reply = [&](const FakeTransport::Request&) {
            gFakeNow += c.perExchange;
            transport.atoms[0xC001] = "00000000000000C0AA135341";
            return int64_t{static_cast<int16_t>(0xC001)};
        };
        SimLink link(transport);
        link.SetClock(&FakeNow);
        link.StartCommand();
        EXPECT_EQ(link.Deadline(), start + kSimCommandTimeLimit);
        int answered = 0;
        for (int i = 0; i < c.requests; ++i) {
            double degrees = 0;
            if (link.GetLatitude(degrees) != kSimOk) {
                EXPECT_EQ(link.Problem(), kSimTimeRanOut);
                break;
            }
            ++answered;
            // The exchanges after an answer wait at most the limit from that answer.
            EXPECT_EQ(transport.deadlines.back(),
                      std::min(gFakeNow + kSimCommandTimeLimit, start + kSimCommandMostTime));
        }
        EXPECT_GE(answered, c.answeredBefore);
        if (c.requests > c.answeredBefore) {
            EXPECT_LT(answered, c.requests);
            EXPECT_LE(link.Deadline(), start + kSimCommandMostTime);
        }
    }
    // A fixed deadline stays where it was put, answers or not.
    FakeTransport transport;
    transport.AnswerWith("00000000000000C0AA135341");
    SimLink link(transport);
    const SimClock::time_point fixed = SimClock::now() + std::chrono::hours(1);
    link.StartCommand();
    link.SetDeadline(fixed);
    double degrees = 0;
    ASSERT_EQ(link.GetLatitude(degrees), kSimOk);
    EXPECT_EQ(link.Deadline(), fixed);
}

// A set interrupt flag ends every request at once, saying so, without asking.
TEST(SimLink, AnInterruptEndsTheCommand) {
    FakeTransport transport;
    transport.AnswerWith("00000000000000C0AA135341");
    std::atomic<bool> interrupted{false};
    transport.SetInterrupt(&interrupted);
    SimLink link(transport);
    double degrees = 0;
    ASSERT_EQ(link.GetLatitude(degrees), kSimOk);
    interrupted = true;
    transport.requests.clear();
    degrees = 7;
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_EQ(degrees, 7);
    EXPECT_EQ(link.Problem(), kSimInterrupted);
    EXPECT_TRUE(transport.requests.empty());
}

TEST(SimLink, APassedDeadlineAsksNothingAndSaysWhy) {
    struct Case {
        const char* what;
        bool connected;     // the window is held already
        bool passesMidway;  // the deadline passes while the simulator answers
    };
    const Case cases[] = {
        {"before the window is looked up", false, false},
        {"before the request", true, false},
        {"between the answer and reading it", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        SimLink link(transport);
        if (c.connected) {
            ASSERT_TRUE(link.ConnectToSimulator());
        }
        transport.searchedClasses.clear();
        transport.deadlines.clear();
        if (c.passesMidway) {
            transport.reply = [&](const FakeTransport::Request&) {
                transport.atoms[0xC001] = "00000000000000C0AA135341";
                link.SetDeadline(SimClock::now() - std::chrono::seconds(1));
                return int64_t{static_cast<int16_t>(0xC001)};
            };
        } else {
            link.SetDeadline(SimClock::now() - std::chrono::seconds(1));
        }
        double degrees = 7;
        EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
        EXPECT_EQ(degrees, 7);
        EXPECT_EQ(link.Problem(), kSimTimeRanOut);
        EXPECT_TRUE(transport.searchedClasses.empty());
        EXPECT_EQ(transport.requests.size(), c.passesMidway ? 1u : 0u);
        EXPECT_EQ(transport.deadlines.size(), transport.requests.size());  // no atom read
    }
    // A later deadline lets the same link ask again.
    FakeTransport transport;
    transport.AnswerWith("00000000000000C0AA135341");
    SimLink link(transport);
    link.SetDeadline(SimClock::now() - std::chrono::seconds(1));
    double degrees = 0;
    ASSERT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    link.SetDeadline(SimClock::now() + std::chrono::hours(1));
    EXPECT_EQ(link.GetLatitude(degrees), kSimOk);
    EXPECT_EQ(degrees, 45);
    EXPECT_EQ(link.Problem(), "");
}

// What a failed request leaves for the message: the transport's reason, and the answer
// text as it came.
TEST(SimLink, FailuresKeepTheReasonAndTheAnswer) {
    FakeTransport transport;
    transport.window = 0;
    transport.problem = "endpoint /run/x/FSCONNECT8 belongs to another user";
    SimLink link(transport);
    EXPECT_FALSE(link.ConnectToSimulator());
    EXPECT_EQ(link.Problem(), transport.problem);
    double degrees = 0;
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_EQ(link.Problem(), transport.problem);

    // The window found, the answer is no value: the text is kept as it came.
    transport.window = 0x1234;
    transport.problem.clear();
    transport.AnswerWith("\x1b[2J00");
    EXPECT_EQ(link.GetLatitude(degrees), kSimUnreadableAnswer);
    EXPECT_EQ(link.LastAnswer(), "\x1b[2J00");
    EXPECT_EQ(link.Problem(), "");

    // An atom name lost because the exchange broke down is no answer, not a bad one.
    transport.reply = [](const FakeTransport::Request&) {
        return int64_t{static_cast<int16_t>(0xC002)};
    };
    transport.problem = "endpoint /x did not answer in time";
    EXPECT_EQ(link.GetLatitude(degrees), kSimNoAnswer);
    EXPECT_EQ(link.Problem(), transport.problem);
    EXPECT_EQ(link.LastAnswer(), "");

    // The module's own error code: nothing more to say.
    transport.problem.clear();
    transport.reply = [](const FakeTransport::Request&) { return int64_t{5}; };
    EXPECT_EQ(link.GetLatitude(degrees), 5);
    EXPECT_EQ(link.Problem(), "");
}

TEST(SimLink, TextOfTheSimulatorIsShownEscaped) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"", ""},
        {"SYLVS0009000 ok~", "SYLVS0009000 ok~"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\r\n\t\x7f", "\\x0d\\x0a\\x09\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b"
         "31m"},                           // a C1 control in UTF-8
        {"back\\slash", "back\\\\slash"},  // so that an escape reads one way only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeControlBytes(c.text), c.shown);
    }

    // A malformed version answer's message shows the text escaped.
    try {
        ParseSimVersion("SYLVS\x1b[31m000000000001");
        ADD_FAILURE() << "no error";
    } catch (const SylvoraError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("SYLVS\\x1b[31m000000000001"), std::string::npos) << message;
        EXPECT_EQ(message.find('\x1b'), std::string::npos);
    }
}

TEST(SimLink, HexPairsDecodeUpToTheFirstBadPair) {
    EXPECT_EQ(DecodeHexPairs("00fF7a"), std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(DecodeHexPairs("0A0"), std::string("\x0a", 1));  // odd digit left over
    EXPECT_EQ(DecodeHexPairs("0A g0B"), std::string("\x0a", 1));
    EXPECT_EQ(DecodeHexPairs(std::string(600, 'a')).size(), 255u);
}

}  // namespace
}  // namespace sylvora
