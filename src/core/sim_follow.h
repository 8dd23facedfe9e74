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

// States of the connection lamp; the values are the lamp's own states (red, yellow,
// lime).
enum class LampState { Off = 0, Busy = 1, On = 2 };

// What the follow shows; each call replaces what the control showed. The Show calls
// must not throw.
class SimFollowView {
  public:
    virtual ~SimFollowView() = default;
    virtual void ShowStatus(std::string_view text) = 0;  // the status and version label
    virtual void ShowPosition(std::string_view latitude, std::string_view longitude) = 0;
    virtual void ShowLamp(LampState state) = 0;
    // "Initiate Compile List" becomes usable after a successful status check.
    virtual void EnableCompileList() {}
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
    LampState Lamp = LampState::Off;
    std::optional<SimVersion> Version;  // the last version answer
};

// What the window does after "UpDate Now" or a tick of the follow timer.
struct UpdateTextureAction {
    bool Followed = false;  // false: not connected, nothing happened
    std::string Name;       // what the follow returned
    // Set when the first corner box must show this text and the texture view be
    // repainted.
    std::optional<std::string> CornerText;
};

// What the window does after a click on "Auto update".
struct AutoUpdateAction {
    bool TimerEnabled = false;
    bool ClearAutoUpdate = false;
};

class SimFollow {
  public:
    SimFollow(SimLink& link, SimFollowView& view) : link_(link), view_(view) {}

    // Asks for the version and shows it: "FS Version: M.m", lamp on, "Initiate Compile List"
    // enabled;
    // or "FS not running" in the label and both position boxes, lamp off.
    bool CheckSimStatus();

    // Reads the position, shows it, opens the texture under the aircraft from folder
    // (its pixels together with its own tile's names and annotation content; what the
    // boxes of the area batch show plays no part). Returns that texture's file name,
    // or "No Data". After a failed latitude request the lamp ends showing what the
    // status check found (on or off); otherwise it gets back its state from before.
    std::string FollowAircraft(const std::string& folder, bool& updateTimerEnabled);

    // "UpDate Now" and each tick of the follow timer. corner1Set: the area batch's first
    // corner is fixed, so the corner box is left alone; cornerText: what that box shows
    // now. The name only ever goes to the corner box, whatever state the working
    // texture is in.
    UpdateTextureAction FollowNow(const std::string& folder, bool& updateTimerEnabled,
                                           bool corner1Set, std::string_view cornerText);

    // "Auto update" clicked, and now ticked or not: whether the follow timer runs.
    AutoUpdateAction SetAutoFollow(bool autoUpdateTicked) const;

    SimFollowState& State() { return state_; }
    const SimFollowState& State() const { return state_; }

  private:
    void SetLamp(LampState state);

    SimLink& link_;
    SimFollowView& view_;
    SimFollowState state_;
};

}  // namespace sylvora
