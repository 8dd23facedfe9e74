/*
 * Follows the simulator over link_, showing everything through view_ and keeping the connection in
 * state_. CheckSimStatus is the only place that sets SimConnected to true. FollowAircraft holds
 * the lamp at Busy and the caller's timer flag off while it runs, and a guard gives both back on
 * every exit, a throw included.
 */
#include "core/sim_follow.h"

#include "core/geo.h"
#include "core/names.h"

namespace sylvora {

std::string SimVersionLabel(uint32_t versionNumber) {
    // The high 16 bits give the major number and the low 16 the minor: 0x00090000 gives "FS
    // Version: 9.0".
    return std::string(kFsVersionPrefix) + std::to_string(versionNumber >> 16) + "." +
           std::to_string(versionNumber & 0xFFFFu);
}

void SimFollow::SetLamp(LampState state) {
    state_.Lamp = state;
    view_.ShowLamp(state);
}

bool SimFollow::CheckSimStatus() {
    SimVersion version;
    const int code = link_.GetSimVersion(version.Head, version.Tail, version.VersionNumber,
                                         version.SecondNumber);
    // A failed check leaves SimConnected untouched; FollowAircraft stores the returned false there
    // itself.
    if (code != kSimOk) {
        view_.ShowStatus(kFsNotRunning);
        view_.ShowPosition(kFsNotRunning, kFsNotRunning);
        SetLamp(LampState::Off);
        return false;
    }
    view_.ShowStatus(SimVersionLabel(version.VersionNumber));
    state_.Version = std::move(version);
    state_.SimConnected = true;
    SetLamp(LampState::On);
    view_.EnableCompileList();
    return true;
}

std::string SimFollow::FollowAircraft(const std::string& folder, bool& updateTimerEnabled) {
    // Lamp and timer get their state back however the follow ends, so an error in the
    // middle cannot leave the timed follow switched off for good.
    struct Restore {
        SimFollow& follow;
        bool& timer;
        bool timerBefore;
        LampState lampAfter;
        // This also runs when TileNameFromPosition throws, so the timer flag goes back to its
        // value on entry.
        ~Restore() {
            timer = timerBefore;
            follow.SetLamp(lampAfter);
        }
    } restore{*this, updateTimerEnabled, updateTimerEnabled, state_.Lamp};
    SetLamp(LampState::Busy);
    updateTimerEnabled = false;

    std::string name(kNoData);
    if (link_.GetLatitude(state_.AircraftLat) != kSimOk) {
        // CheckSimStatus sets the lamp itself; the lamp is then held Off until the guard applies
        // lampAfter.
        state_.SimConnected = CheckSimStatus();
        SetLamp(LampState::Off);
        // The lamp ends showing what the status check found, not its state before.
        restore.lampAfter = state_.SimConnected ? LampState::On : LampState::Off;
    }
    if (state_.SimConnected) {
        // A failed longitude request keeps the last longitude, by design.
        link_.GetLongitude(state_.AircraftLon);
        view_.ShowPosition(FormatDegMin(state_.AircraftLat), FormatDegMin(state_.AircraftLon));
        name = TileNameFromPosition(state_.AircraftLat, state_.AircraftLon);
        if (!view_.OpenTexture(JoinPath(folder, name))) {
            name = kNoData;
        }
    }
    return name;
}

UpdateTextureAction SimFollow::FollowNow(const std::string& folder,
                                                  bool& updateTimerEnabled, bool corner1Set,
                                                  std::string_view cornerText) {
    UpdateTextureAction action;
    if (!state_.SimConnected) {
        return action;
    }
    action.Followed = true;
    action.Name = FollowAircraft(folder, updateTimerEnabled);
    // The name goes to the corner box only when the first corner is not fixed and the box shows
    // other text.
    if (!corner1Set && cornerText != action.Name) {
        action.CornerText = action.Name;
    }
    return action;
}

AutoUpdateAction SimFollow::SetAutoFollow(bool autoUpdateTicked) const {
    if (!state_.SimConnected) {
        // Not connected: the timer stays off and the Auto update tick is cleared, whatever was
        // ticked.
        return {false, true};
    }
    return {autoUpdateTicked, false};
}

}  // namespace sylvora
