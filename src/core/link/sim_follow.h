// Following the aircraft: the simulator status, the aircraft position, and the texture
// under the aircraft, over a SimLink and a small view interface that the front end
// implements (the window's "Area" page, or the command line).
//
// The timer of the timed follow belongs to the front end: it hands its enabled flag
// in, the follow switches it off while it runs and gives it back its state at the end,
// also when an error ends the follow. Errors: a malformed version answer and a
// position that has no texture name throw SylvoraError; everything else is shown
// through the view. A position request that fails is never papered over: the follow
// shows and uses only positions it received whole (latitude and longitude of the same
// follow), keeps the last good one otherwise, and says in the status which request
// failed and why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/link/sim_link.h"

namespace sylvora {

inline constexpr std::string_view kFsNotConnected = "FS not connected";  // label at start
inline constexpr std::string_view kFsNotRunning = "FS not running";
inline constexpr std::string_view kFsVersionPrefix = "FS Version: ";
inline constexpr std::string_view kNoData = "No Data";

// Parts of the texts that say why the simulator is not running or a request failed.
inline constexpr std::string_view kSimLatitudeName = "latitude";
inline constexpr std::string_view kSimLongitudeName = "longitude";
inline constexpr std::string_view kSimRequestFailed = " request failed: ";
inline constexpr std::string_view kSimNoAnswerText = "no answer";
inline constexpr std::string_view kSimAnsweredError = "the simulator answered error ";
inline constexpr std::string_view kSimAnswerNotAValue = "is not a value";
inline constexpr std::string_view kSimAnswerUnreadable = "the answer could not be read";
inline constexpr std::string_view kSimStatusSeparator = " - ";
// A position answer that is no place on earth (beyond the poles or half a turn, not a
// number, infinite).
inline constexpr std::string_view kSimAnswerPrefix = "the answer ";
inline constexpr std::string_view kSimLatitudeRange = " is not a latitude (-90 to 90 degrees)";
inline constexpr std::string_view kSimLongitudeRange = " is not a longitude (-180 to 180 degrees)";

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

// "FS not running", followed by the reason in parentheses when there is one, e.g.
// "FS not running (endpoint folder /run/user/1000/sylvora belongs to another user)".
std::string SimNotRunningText(std::string_view reason);

// A position request that failed.
struct SimRequestFailure {
    std::string Value;  // kSimLatitudeName or kSimLongitudeName
    int Code = kSimOk;  // the link's result code
    // For the user, e.g. "latitude request failed: the simulator answered error 5";
    // text of the simulator in it is escaped.
    std::string Text;
};

// The failure of a request for value that the link has just reported with code (its
// reason and answer text are taken from the link).
SimRequestFailure DescribeSimFailure(std::string_view value, int code, const SimLink& link);

// A position answer that is no place on earth: a latitude outside -90..90 or a
// longitude outside -180..180 degrees, NaN or infinite. Such an answer fails the request
// as an unreadable one (kSimUnreadableAnswer), with this failure; nullopt for a place.
std::optional<SimRequestFailure> OffEarthFailure(std::string_view value, double degrees);

struct SimFollowState {
    bool SimConnected = false;
    // The last position received whole; a failed request leaves both unchanged.
    double AircraftLat = 0;
    double AircraftLon = 0;
    LampState Lamp = LampState::Off;
    std::optional<SimVersion> Version;  // the last version answer
    // The request that failed in the last follow; empty after a follow that received
    // its position.
    std::optional<SimRequestFailure> Failure;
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

    // Asks for the version and shows it: "FS Version: M.m", lamp on, "Initiate Compile
    // List" enabled; or "FS not running" in both position boxes and, with the reason
    // when the link knows one, in the label, lamp off.
    bool CheckSimStatus();

    // Reads the position, shows it, opens the texture under the aircraft from folder
    // (its pixels together with its own tile's names and annotation content; what the
    // boxes of the area batch show plays no part). Returns that texture's file name,
    // or "No Data". After a failed latitude request the lamp ends showing what the
    // status check found (on or off); otherwise it gets back its state from before.
    // A failed latitude or longitude request ends the follow with "No Data": the
    // position boxes and State() keep the last good position, and while the simulator
    // still answers the label says "FS Version: M.m - " and what failed (State().Failure).
    std::string FollowAircraft(const std::string& folder, bool& updateTimerEnabled);

    // "UpDate Now" and each tick of the follow timer. corner1Set: the area batch's first
    // corner is fixed, so the corner box is left alone; cornerText: what that box shows
    // now. The name only ever goes to the corner box, whatever state the working
    // texture is in. While not connected the status is checked first, so a simulator
    // started later is found; the follow runs once it is.
    UpdateTextureAction FollowNow(const std::string& folder, bool& updateTimerEnabled,
                                  bool corner1Set, std::string_view cornerText);

    // "Auto update" clicked, and now ticked or not: whether the follow timer runs.
    AutoUpdateAction SetAutoFollow(bool autoUpdateTicked) const;

    SimFollowState& State() { return state_; }
    const SimFollowState& State() const { return state_; }

  private:
    void SetLamp(LampState state);
    // Notes a failed request and shows it in the status while the simulator answers.
    void ReportFailure(SimRequestFailure failure);

    SimLink& link_;
    SimFollowView& view_;
    SimFollowState state_;
};

}  // namespace sylvora
