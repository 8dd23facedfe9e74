/*
 * Tests SimFollow against a scripted simulator transport and a recording view. The transport turns
 * configured degrees, whole answer texts or error codes into the replies a SimLink is given, and
 * the view records every status, position, lamp and texture open it receives. Each test builds the
 * module, link, view and follow in that order and runs CheckSimStatus to connect. It then drives
 * FollowAircraft, FollowNow or SetAutoFollow and checks what the view shows and what State()
 * keeps. Failures are injected by changing the module's fields between calls, so the same objects
 * also show how a later good follow recovers.
 */
#include "core/link/sim_follow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/base/report.h"

namespace sylvora {
namespace {

// A module that answers from plain settings: degrees (or an error code) per value and
// a version text (or an error code).
class ScriptedModule final : public SimTransport {
  public:
    uint32_t RegisterMessageName(std::string_view) override { return 0xC0DE; }
    SimWindowHandle FindWindowOfClass(std::string_view) override { return running ? 7 : 0; }
    // Counts every request, even while not running, so a count that stays the same proves nothing
    // was asked. When not running it answers 0. A version request answers the version text or
    // versionError, and a value number found in valueTexts answers that text whole. Any other
    // value is the latitude for kSimLatitudeNumber and the longitude for every other number.
    int64_t SendRequest(SimWindowHandle, uint32_t, uint32_t wParam, uint32_t lParam) override {
        ++requestCount;
        if (!running) {
            return 0;
        }
        if (wParam == kSimVersionRequest) {
            return versionText ? Answer(*versionText) : versionError;
        }
        if (const auto it = valueTexts.find(lParam); it != valueTexts.end()) {
            return Answer(it->second);
        }
        const std::optional<double>& degrees = lParam == kSimLatitudeNumber ? latitude : longitude;
        // An unset position answers code 9, the code the failure cases expect in "error 9".
        if (!degrees) {
            return 9;
        }
        const double units = lParam == kSimLatitudeNumber ? kSimLatitudeUnits : kSimLongitudeUnits;
        // Degrees become a fraction of a full turn in the value's units: latitude 45 is 45/360, an
        // eighth of kSimLatitudeUnits.
        const double raw = *degrees / 360 * units;
        uint64_t bits = 0;
        std::memcpy(&bits, &raw, sizeof bits);
        // The answer is eight zeros followed by the double's eight bytes as hex pairs, lowest byte
        // first, 24 characters in all.
        std::string text = "00000000";
        for (int i = 0; i < 8; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X",
                          static_cast<unsigned>((bits >> (8 * i)) & 0xFF));
            text += pair;
        }
        return Answer(text);
    }
    // operator[] answers an empty text for an atom that was never stored, and inserts it.
    std::string ReadGlobalAtomName(uint16_t atom) override { return atoms[atom]; }
    void DeleteGlobalAtom(uint16_t atom) override { atoms.erase(atom); }
    // The problem text is reported only while the module is not running.
    std::string LastProblem() const override { return running ? std::string() : problem; }

    bool running = true;
    std::string problem;                         // why it cannot be reached while it is not running
    std::map<uint32_t, std::string> valueTexts;  // whole answers by value number
    std::optional<double> latitude = 45, longitude = 10;
    std::optional<std::string> versionText = "SYLVS0009000000000001";
    int versionError = 0;
    int requestCount = 0;

  private:
    // Stores the text under the next atom number, from 0xC001 upward, and returns that number
    // narrowed to int16_t, so every answer is negative: 0xC001 comes back as -16383.
    int64_t Answer(const std::string& text) {
        atoms[0xC000 + ++lastAtom] = text;
        return static_cast<int16_t>(0xC000 + lastAtom);
    }
    std::map<uint16_t, std::string> atoms;
    int lastAtom = 0;
};

class RecordingView final : public SimFollowView {
  public:
    void ShowStatus(std::string_view text) override { status = text; }
    void ShowPosition(std::string_view lat, std::string_view lon) override {
        latitude = lat;
        longitude = lon;
    }
    void ShowLamp(LampState state) override { lamps.push_back(state); }
    void EnableCompileList() override { compileListEnabled = true; }
    // Records the path and, when a timer flag is attached, that flag's value at the moment of
    // opening; the open succeeds only for paths listed in existing.
    bool OpenTexture(const std::string& path) override {
        opened.push_back(path);
        timerWhileOpening = timer ? std::optional<bool>(*timer) : std::nullopt;
        return existing.count(path) > 0;
    }

    std::string status = std::string(kFsNotConnected), latitude, longitude;
    std::vector<LampState> lamps;
    bool compileListEnabled = false;
    std::vector<std::string> opened;
    std::set<std::string> existing;
    const bool* timer = nullptr;
    std::optional<bool> timerWhileOpening;
};

// Members are built in declaration order, so the module exists before the link that takes it, and
// the link and view exist before the follow that takes both.
class SimFollowTest : public ::testing::Test {
  protected:
    ScriptedModule module;
    SimLink link{module};
    RecordingView view;
    SimFollow follow{link, view};
    const std::string folder = JoinPath("scenery", "texture");
    const std::string underAircraft = JoinPath(folder, "013001010101010Su.bmp");
};

// The high 16 bits are the major number and the low 16 bits the minor, each printed in decimal:
// 0x0008000A gives 8 and 10, hence 8.10 rather than 8.1.
TEST(SimVersionLabel, MajorDotMinor) {
    EXPECT_EQ(SimVersionLabel(0x00090000), "FS Version: 9.0");
    EXPECT_EQ(SimVersionLabel(0x0008000A), "FS Version: 8.10");
    EXPECT_EQ(SimVersionLabel(0xFFFF0001), "FS Version: 65535.1");
}

TEST_F(SimFollowTest, StatusCheckShowsTheVersionOrNotRunning) {
    EXPECT_TRUE(follow.CheckSimStatus());
    EXPECT_EQ(view.status, "FS Version: 9.0");
    EXPECT_EQ(view.lamps, std::vector<LampState>{LampState::On});
    EXPECT_TRUE(view.compileListEnabled);
    EXPECT_TRUE(follow.State().SimConnected);
    EXPECT_TRUE(view.latitude.empty());  // position boxes keep their texts

    // With no version text the version request answers error 4, which the check reports as not
    // running.
    module.versionText.reset();
    module.versionError = 4;
    EXPECT_FALSE(follow.CheckSimStatus());
    EXPECT_EQ(view.status, "FS not running");
    EXPECT_EQ(view.latitude, "FS not running");
    EXPECT_EQ(view.longitude, "FS not running");
    EXPECT_EQ(view.lamps.back(), LampState::Off);
    EXPECT_TRUE(follow.State().SimConnected);  // only the follow clears it
}

TEST_F(SimFollowTest, MalformedVersionIsAnError) {
    // A version answer that cannot be read is thrown rather than reported as not running, and the
    // connection is not marked.
    module.versionText = "SYLVS00090000";
    EXPECT_THROW(follow.CheckSimStatus(), SylvoraError);
    EXPECT_FALSE(follow.State().SimConnected);
}

TEST_F(SimFollowTest, FollowShowsThePositionAndOpensTheTextureUnderTheAircraft) {
    ASSERT_TRUE(follow.CheckSimStatus());
    view.existing.insert(underAircraft);
    // The view holds a pointer to this flag so it can see the timer's value while the texture is
    // being opened.
    bool timer = true;
    view.timer = &timer;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "013001010101010Su.bmp");
    EXPECT_EQ(follow.State().AircraftLat, 45);
    EXPECT_EQ(follow.State().AircraftLon, 10);
    EXPECT_EQ(view.latitude, "45°0.000000'");
    EXPECT_EQ(view.longitude, "10°0.000000'");
    EXPECT_EQ(view.opened, std::vector<std::string>{underAircraft});
    EXPECT_EQ(view.timerWhileOpening, false);  // no tick inside a follow
    EXPECT_TRUE(timer);                        // and its state back afterwards
    // On from the status check, Busy for the follow, then On again once the follow ends.
    EXPECT_EQ(view.lamps, (std::vector<LampState>{LampState::On, LampState::Busy, LampState::On}));
}

TEST_F(SimFollowTest, MissingTextureGivesNoData) {
    ASSERT_TRUE(follow.CheckSimStatus());
    bool timer = false;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
    EXPECT_EQ(view.opened, std::vector<std::string>{underAircraft});
    EXPECT_EQ(view.latitude, "45°0.000000'");  // the position is still shown
    EXPECT_FALSE(timer);
}

// A request that fails never shows or uses a position that was not received: the
// boxes and the state keep the last good one, no texture is opened, the status says
// what failed (the simulator's text escaped), and the next good follow clears it.
TEST_F(SimFollowTest, FailedPositionRequestsKeepTheLastGoodPosition) {
    struct Case {
        const char* what;
        std::optional<double> latitude, longitude;
        std::map<uint32_t, std::string> texts;
        int code;
        std::string status;
    };
    const std::string failed = "FS Version: 9.0 - ";
    const Case cases[] = {
        {"latitude refused",
         std::nullopt,
         10,
         {},
         9,
         failed + "latitude request failed: the simulator answered error 9"},
        {"longitude refused",
         45.5,
         std::nullopt,
         {},
         9,
         failed + "longitude request failed: the simulator answered error 9"},
        {"latitude not hexadecimal",
         45,
         10,
         {{kSimLatitudeNumber, "zz"}},
         kSimUnreadableAnswer,
         failed + "latitude request failed: the answer \"zz\" is not a value"},
        {"longitude too short",
         45,
         10,
         {{kSimLongitudeNumber, "0000000000"}},
         kSimUnreadableAnswer,
         failed + "longitude request failed: the answer \"0000000000\" is not a value"},
        {"control bytes in the answer",
         45,
         10,
         {{kSimLatitudeNumber, "\x1b]0;x\x07\x1b[2J"}},
         kSimUnreadableAnswer,
         failed + "latitude request failed: the answer \"\\x1b]0;x\\x07\\x1b[2J\" is not a value"},
    };
    // Each case gets its own module, link, view and follow, so no failure or position carries over
    // from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedModule module;
        SimLink link(module);
        RecordingView view;
        SimFollow follow(link, view);
        ASSERT_TRUE(follow.CheckSimStatus());
        bool timer = true;
        follow.FollowAircraft(folder, timer);  // a good one first: 45, 10
        // Only the opens made by the failing follow are checked below.
        view.opened.clear();

        module.latitude = c.latitude;
        module.longitude = c.longitude;
        module.valueTexts = c.texts;
        EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
        EXPECT_EQ(follow.State().AircraftLat, 45);
        EXPECT_EQ(follow.State().AircraftLon, 10);
        EXPECT_EQ(view.latitude, "45°0.000000'");
        EXPECT_EQ(view.longitude, "10°0.000000'");
        EXPECT_TRUE(view.opened.empty());
        EXPECT_EQ(view.status, c.status);
        // The escape byte never reaches the status; it appears as the four characters \x1b
        // instead.
        EXPECT_EQ(view.status.find('\x1b'), std::string::npos);
        ASSERT_TRUE(follow.State().Failure);
        EXPECT_EQ(follow.State().Failure->Code, c.code);
        EXPECT_EQ(c.status, failed + follow.State().Failure->Text);
        EXPECT_TRUE(follow.State().SimConnected);  // the simulator still answers
        EXPECT_EQ(view.lamps.back(), LampState::On);
        EXPECT_TRUE(timer);

        // The follow for "UpDate Now" gives the corner box "No Data".
        const UpdateTextureAction action = follow.FollowNow(folder, timer, false, "x");
        EXPECT_EQ(action.CornerText, std::optional<std::string>("No Data"));

        // 0.0005 degrees is 0.03 minutes, shown as 45°0.030000'. The texture is not listed in
        // existing here, so the name is still No Data while the failure clears.
        module.latitude = 45.0005;
        module.longitude = 10;
        module.valueTexts.clear();
        EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");  // texture not there
        EXPECT_EQ(view.status, "FS Version: 9.0");
        EXPECT_FALSE(follow.State().Failure);
        EXPECT_EQ(follow.State().AircraftLat, 45.0005);
        EXPECT_EQ(view.latitude, "45°0.030000'");
    }
}

TEST_F(SimFollowTest, AFirstFollowThatFailsShowsNoPositionAtAll) {
    ASSERT_TRUE(follow.CheckSimStatus());
    module.longitude.reset();
    bool timer = false;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
    EXPECT_EQ(view.latitude, "");  // the boxes keep their texts: nothing was received
    EXPECT_EQ(view.longitude, "");
    // State keeps its initial latitude of 0 because no position was ever received.
    EXPECT_EQ(follow.State().AircraftLat, 0);
    EXPECT_EQ(follow.State().Failure->Value, kSimLongitudeName);
}

TEST_F(SimFollowTest, SimulatorGoneEndsTheConnection) {
    ASSERT_TRUE(follow.CheckSimStatus());
    // Set by hand to show that the follow leaves it alone when the simulator is gone.
    follow.State().AircraftLat = 12;
    module.running = false;
    bool timer = true;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
    EXPECT_FALSE(follow.State().SimConnected);
    EXPECT_EQ(follow.State().AircraftLat, 12);
    EXPECT_EQ(view.status, "FS not running");
    EXPECT_EQ(view.latitude, "FS not running");
    EXPECT_TRUE(view.opened.empty());
    EXPECT_TRUE(timer);
    EXPECT_EQ(view.lamps.back(), LampState::Off);  // the lamp shows what the check found
}

// "FS not running" says why when the link knows; the position boxes keep the plain text.
TEST_F(SimFollowTest, NotRunningSaysWhyWhenTheLinkKnows) {
    ASSERT_TRUE(follow.CheckSimStatus());
    module.running = false;
    module.problem = "endpoint folder /run/user/1000/sylvora belongs to another user";
    bool timer = false;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
    EXPECT_EQ(view.status,
              "FS not running (endpoint folder /run/user/1000/sylvora belongs to another user)");
    EXPECT_EQ(view.latitude, "FS not running");
    EXPECT_EQ(view.longitude, "FS not running");
    EXPECT_FALSE(follow.State().SimConnected);
    EXPECT_EQ(SimNotRunningText(""), "FS not running");
}

// Everything a follow asks shares the deadline its caller set: once it has passed the
// follow asks nothing more and ends as if the simulator had not answered.
TEST_F(SimFollowTest, APassedDeadlineEndsTheFollowWithoutAsking) {
    ASSERT_TRUE(follow.CheckSimStatus());
    // The status check's own requests are counted before the deadline is set, so only requests
    // made by the follow would change the count.
    const int asked = module.requestCount;
    link.SetDeadline(SimClock::now() - std::chrono::seconds(1));
    bool timer = true;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
    EXPECT_EQ(module.requestCount, asked);
    EXPECT_FALSE(follow.State().SimConnected);
    EXPECT_EQ(view.status, "FS not running (" + std::string(kSimTimeRanOut) + ")");
    EXPECT_TRUE(timer);
}

// The last latitude is not used for a new follow: the texture under an old position is
// not opened as if the aircraft were there, though the simulator stays connected.
TEST_F(SimFollowTest, FailedLatitudeWithTheSimulatorStillAnsweringOpensNothing) {
    ASSERT_TRUE(follow.CheckSimStatus());
    // A known earlier position whose texture exists; with the latitude refused, it must not be
    // opened.
    follow.State().AircraftLat = 45;
    follow.State().AircraftLon = 10;
    module.latitude.reset();
    view.existing.insert(underAircraft);
    bool timer = false;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "No Data");
    EXPECT_TRUE(view.opened.empty());
    EXPECT_TRUE(follow.State().SimConnected);
    EXPECT_EQ(view.lamps.back(), LampState::On);
}

TEST_F(SimFollowTest, AnErrorInsideTheFollowGivesTimerAndLampBack) {
    ASSERT_TRUE(follow.CheckSimStatus());
    module.latitude.reset();
    // Both faults together make the follow throw, and the test checks that the timer and lamp are
    // restored anyway.
    module.versionText = "garbage";
    bool timer = true;
    EXPECT_THROW(follow.FollowAircraft(folder, timer), SylvoraError);
    EXPECT_TRUE(timer);
    EXPECT_EQ(view.lamps.back(), LampState::On);
}

TEST_F(SimFollowTest, FollowNowPutsTheNameIntoTheFirstCornerBox) {
    struct Case {
        const char* what;
        bool corner1Set;
        const char* cornerText;
        bool exists;
        std::optional<std::string> expected;
    };
    // The corner box gets the new name only when the first corner is not fixed and the name
    // differs from the box's current text. A missing texture gives No Data, which differs from the
    // text in the last case.
    const Case cases[] = {
        {"new name", false, "No Data", true, "013001010101010Su.bmp"},
        {"same name: box untouched", false, "013001010101010Su.bmp", true, std::nullopt},
        {"first corner fixed", true, "111111111111111Su.bmp", true, std::nullopt},
        {"texture missing", false, "013001010101010Su.bmp", false, "No Data"},
    };
    ASSERT_TRUE(follow.CheckSimStatus());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.existing.clear();
        if (c.exists) {
            view.existing.insert(underAircraft);
        }
        bool timer = true;
        const UpdateTextureAction action =
            follow.FollowNow(folder, timer, c.corner1Set, c.cornerText);
        EXPECT_TRUE(action.Followed);
        EXPECT_EQ(action.Name, c.exists ? "013001010101010Su.bmp" : "No Data");
        EXPECT_EQ(action.CornerText, c.expected);
        EXPECT_TRUE(timer);
    }
}

TEST_F(SimFollowTest, WithoutTheSimulatorUpdateDoesNothingAndAutoUpdateIsCleared) {
    bool timer = false;
    module.running = false;
    // With no connection the follow sends no request at all, not even for the version.
    const UpdateTextureAction action = follow.FollowNow(folder, timer, false, "");
    EXPECT_FALSE(action.Followed);
    EXPECT_FALSE(action.CornerText);
    EXPECT_EQ(module.requestCount, 0);
    EXPECT_EQ(view.status, kFsNotRunning);
    module.running = true;

    // Before a successful check, auto update is refused and cleared whatever was ticked.
    for (bool ticked : {true, false}) {
        const AutoUpdateAction a = follow.SetAutoFollow(ticked);
        EXPECT_FALSE(a.TimerEnabled);
        EXPECT_TRUE(a.ClearAutoUpdate);
    }
    ASSERT_TRUE(follow.CheckSimStatus());
    // Once connected, the timer follows the tick and nothing is cleared.
    for (bool ticked : {true, false}) {
        const AutoUpdateAction a = follow.SetAutoFollow(ticked);
        EXPECT_EQ(a.TimerEnabled, ticked);
        EXPECT_FALSE(a.ClearAutoUpdate);
    }
}

}  // namespace
}  // namespace sylvora

namespace sylvora {
namespace {

// A simulator started after the first status check is found by the next update, which
// then follows the aircraft at once.
TEST_F(SimFollowTest, AnUpdateLooksAgainForASimulatorStartedLater) {
    module.running = false;
    EXPECT_FALSE(follow.CheckSimStatus());
    EXPECT_FALSE(follow.State().SimConnected);
    module.running = true;
    view.existing.insert(underAircraft);
    bool timer = false;
    // FollowNow looks for the simulator again before following, so a single call both connects and
    // follows.
    const UpdateTextureAction action = follow.FollowNow(folder, timer, false, "");
    EXPECT_TRUE(action.Followed);
    EXPECT_EQ(action.Name, "013001010101010Su.bmp");
    EXPECT_TRUE(follow.State().SimConnected);
    EXPECT_EQ(follow.State().Lamp, LampState::On);
    EXPECT_EQ(view.latitude, "45°0.000000'");
}

// A position that is no place on earth is a bad answer: the follow ends with "No Data",
// opens nothing, keeps the last good position and says what was wrong.
TEST_F(SimFollowTest, APositionOffTheEarthIsABadAnswer) {
    struct Case {
        std::optional<double> latitude, longitude;
        const char* failure;
    };
    // NaN and both infinities must be rejected as well as finite values outside the ranges.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {95, 10, "latitude request failed: the answer 95 is not a latitude (-90 to 90 degrees)"},
        {-90.5, 10, "latitude request failed: the answer -90.5 is not a latitude"},
        {45, 400,
         "longitude request failed: the answer 400 is not a longitude (-180 to 180 degrees)"},
        {45, -180.25, "longitude request failed: the answer -180.25 is not a longitude"},
        {nan, 10, "latitude request failed: the answer nan is not a latitude"},
        {45, inf, "longitude request failed: the answer inf is not a longitude"},
        {45, -inf, "longitude request failed: the answer -inf is not a longitude"},
    };
    // A first good follow at 45, 10 sets the position that every bad case must leave in place.
    view.existing.insert(underAircraft);
    ASSERT_TRUE(follow.CheckSimStatus());
    bool timer = false;
    ASSERT_EQ(follow.FollowAircraft(folder, timer), "013001010101010Su.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        module.latitude = c.latitude;
        module.longitude = c.longitude;
        view.opened.clear();
        EXPECT_EQ(follow.FollowAircraft(folder, timer), kNoData);
        EXPECT_TRUE(view.opened.empty());
        ASSERT_TRUE(follow.State().Failure);
        // rfind from position 0 tests for a prefix, so a case may leave out the range hint that
        // the full text can carry.
        EXPECT_EQ(follow.State().Failure->Text.rfind(c.failure, 0), 0u)
            << follow.State().Failure->Text;
        EXPECT_EQ(follow.State().Failure->Code, kSimUnreadableAnswer);
        EXPECT_EQ(follow.State().AircraftLat, 45);
        EXPECT_EQ(follow.State().AircraftLon, 10);
        EXPECT_EQ(view.latitude, "45°0.000000'");
        EXPECT_TRUE(follow.State().SimConnected);
    }
    // The edges of the earth are places (whether a texture is named there is another
    // matter).
    for (const auto& [lat, lon] : {std::pair{90.0, 180.0}, std::pair{-90.0, -180.0}}) {
        module.latitude = lat;
        module.longitude = lon;
        try {
            follow.FollowAircraft(folder, timer);
        } catch (const SylvoraError&) {
        }
        EXPECT_FALSE(follow.State().Failure) << lat << " " << lon;
    }
}

}  // namespace
}  // namespace sylvora
