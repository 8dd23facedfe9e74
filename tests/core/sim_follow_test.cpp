#include "core/sim_follow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/geo.h"
#include "core/names.h"
#include "core/report.h"

namespace sylvora {
namespace {

// A module that answers from plain settings: degrees (or an error code) per value and
// a version text (or an error code).
class ScriptedModule final : public SimTransport {
  public:
    uint32_t RegisterMessageName(std::string_view) override { return 0xC0DE; }
    SimWindowHandle FindWindowOfClass(std::string_view) override { return running ? 7 : 0; }
    int64_t SendRequest(SimWindowHandle, uint32_t, uint32_t wParam, uint32_t lParam) override {
        ++requestCount;
        if (!running) {
            return 0;
        }
        if (wParam == kSimVersionRequest) {
            return versionText ? Answer(*versionText) : versionError;
        }
        const std::optional<double>& degrees = lParam == kSimLatitudeNumber ? latitude : longitude;
        if (!degrees) {
            return 9;
        }
        const double units = lParam == kSimLatitudeNumber ? kSimLatitudeUnits : kSimLongitudeUnits;
        const double raw = *degrees / 360 * units;
        uint64_t bits = 0;
        std::memcpy(&bits, &raw, sizeof bits);
        std::string text = "00000000";
        for (int i = 0; i < 8; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X",
                          static_cast<unsigned>((bits >> (8 * i)) & 0xFF));
            text += pair;
        }
        return Answer(text);
    }
    std::string ReadGlobalAtomName(uint16_t atom) override { return atoms[atom]; }
    void DeleteGlobalAtom(uint16_t atom) override { atoms.erase(atom); }

    bool running = true;
    std::optional<double> latitude = 45, longitude = 10;
    std::optional<std::string> versionText = "SYLVS0009000000000001";
    int versionError = 0;
    int requestCount = 0;

  private:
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

class SimFollowTest : public ::testing::Test {
  protected:
    ScriptedModule module;
    SimLink link{module};
    RecordingView view;
    SimFollow follow{link, view};
    const std::string folder = JoinPath("scenery", "texture");
    const std::string underAircraft = JoinPath(folder, "013001010101010Su.bmp");
};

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
    module.versionText = "SYLVS00090000";
    EXPECT_THROW(follow.CheckSimStatus(), SylvoraError);
    EXPECT_FALSE(follow.State().SimConnected);
}

TEST_F(SimFollowTest, FollowShowsThePositionAndOpensTheTextureUnderTheAircraft) {
    ASSERT_TRUE(follow.CheckSimStatus());
    view.existing.insert(underAircraft);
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

TEST_F(SimFollowTest, FailedLongitudeKeepsTheLastOne) {
    ASSERT_TRUE(follow.CheckSimStatus());
    follow.State().AircraftLon = 10.01;
    module.longitude.reset();
    module.latitude = 45.0005;
    bool timer = false;
    follow.FollowAircraft(folder, timer);
    EXPECT_EQ(follow.State().AircraftLat, 45.0005);
    EXPECT_EQ(follow.State().AircraftLon, 10.01);
    EXPECT_EQ(view.longitude, "10°0.600000'");
    EXPECT_EQ(view.opened.at(0), JoinPath(folder, TileNameFromPosition(45.0005, 10.01)));
}

TEST_F(SimFollowTest, SimulatorGoneEndsTheConnection) {
    ASSERT_TRUE(follow.CheckSimStatus());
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

TEST_F(SimFollowTest, FailedLatitudeWithTheSimulatorStillAnsweringGoesOnWithTheLastOne) {
    ASSERT_TRUE(follow.CheckSimStatus());
    follow.State().AircraftLat = 45;
    module.latitude.reset();
    view.existing.insert(underAircraft);
    bool timer = false;
    EXPECT_EQ(follow.FollowAircraft(folder, timer), "013001010101010Su.bmp");
    EXPECT_TRUE(follow.State().SimConnected);
    EXPECT_EQ(view.lamps.back(), LampState::On);
}

TEST_F(SimFollowTest, AnErrorInsideTheFollowGivesTimerAndLampBack) {
    ASSERT_TRUE(follow.CheckSimStatus());
    module.latitude.reset();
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
    const UpdateTextureAction action = follow.FollowNow(folder, timer, false, "");
    EXPECT_FALSE(action.Followed);
    EXPECT_FALSE(action.CornerText);
    EXPECT_EQ(module.requestCount, 0);

    for (bool ticked : {true, false}) {
        const AutoUpdateAction a = follow.SetAutoFollow(ticked);
        EXPECT_FALSE(a.TimerEnabled);
        EXPECT_TRUE(a.ClearAutoUpdate);
    }
    ASSERT_TRUE(follow.CheckSimStatus());
    for (bool ticked : {true, false}) {
        const AutoUpdateAction a = follow.SetAutoFollow(ticked);
        EXPECT_EQ(a.TimerEnabled, ticked);
        EXPECT_FALSE(a.ClearAutoUpdate);
    }
}

}  // namespace
}  // namespace sylvora
