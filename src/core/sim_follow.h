// Following the aircraft: the simulator status, the aircraft position, and the texture
// under the aircraft, over a SimLink and a small view interface that the front end
// implements (the window's "Area" page, or the command line).
//
// The timer of the timed follow belongs to the front end: it hands its enabled flag
// in, the follow switches it off while it runs and gives it back its state at the end,
// also when an error ends the follow. Errors: a malformed version answer and a
// position that has no texture name throw SylvoraError; everything else is shown
// through the view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sim_link.h"

namespace sylvora {

inline constexpr std::string_view kFsNotConnected = "FS not connected";  // label at start
inline constexpr std::string_view kFsNotRunning = "FS not running";
inline constexpr std::string_view kFsVersionPrefix = "FS Version: ";
inline constexpr std::string_view kNoData = "No Data";

// States of the status lamp.
inline constexpr int kLampOff = 0;   // not connected
inline constexpr int kLampBusy = 1;  // a follow in progress
inline constexpr int kLampOn = 2;    // connected

// What the follow shows; each call replaces what the control showed. The Show calls
// must not throw.
class SimFollowView {
  public:
    virtual ~SimFollowView() = default;
    virtual void ShowStatus(std::string_view text) = 0;  // Label7
    virtual void ShowPosition(std::string_view latitude, std::string_view longitude) = 0;
    virtual void ShowLamp(int state) = 0;
    virtual void EnableCompileList() {}  // Button7, after a successful status check
    // Reads the texture at path and makes its tile the working one (pixels, names and
    // annotation content). False when there is no such texture or it cannot be used;
    // the previous texture then stays current.
    virtual bool OpenTexture(const std::string& path) = 0;
};

// "FS Version: " and the major.minor of a VersionNumber, e.g. "FS Version: 9.0".
std::string SimVersionLabel(uint32_t versionNumber);

struct SimFollowState {
    bool SimConnected = false;
    double AircraftLat = 0;
    double AircraftLon = 0;
    int Lamp = kLampOff;
    std::optional<SimVersion> Version;  // the last version answer
};

// What the window does after "UpDate Now" or a timer tick.
struct UpdateTextureAction {
    bool Followed = false;  // false: not connected, nothing happened
    std::string Name;       // what the follow returned
    // Set when texbox1 must show this text and the texture view be repainted.
    std::optional<std::string> Texbox1;
};

// What the window does after a click on "Auto update".
struct AutoUpdateAction {
    bool TimerEnabled = false;
    bool ClearAutoUpdate = false;
};

class SimFollow {
  public:
    SimFollow(SimLink& link, SimFollowView& view) : link_(link), view_(view) {}

    // Asks for the version and shows it: "FS Version: M.m", lamp on, Button7 enabled;
    // or "FS not running" in the label and both position boxes, lamp off.
    bool CheckSimStatus();

    // Reads the position, shows it, opens the texture under the aircraft from folder
    // (its pixels together with its own tile's names and annotation content; what the
    // boxes of the area batch show plays no part). Returns that texture's file name,
    // or "No Data". After a failed latitude request the lamp ends showing what the
    // status check found (on or off); otherwise it gets back its state from before.
    std::string FollowAircraft(const std::string& folder, bool& updateTimerEnabled);

    // "UpDate Now" and the timer tick. corner1Set: the area batch's first corner is
    // fixed, so the corner box is left alone; texbox1Text: what that box shows now.
    // The name only ever goes to texbox1, whatever state the working texture is in.
    UpdateTextureAction UpdateTextureClick(const std::string& folder, bool& updateTimerEnabled,
                                           bool corner1Set, std::string_view texbox1Text);

    // A click on "Auto update", which is now ticked or not.
    AutoUpdateAction AutoUpdateTimerClick(bool autoUpdateTicked) const;

    SimFollowState& State() { return state_; }
    const SimFollowState& State() const { return state_; }

  private:
    void SetLamp(int state);

    SimLink& link_;
    SimFollowView& view_;
    SimFollowState state_;
};

}  // namespace sylvora
