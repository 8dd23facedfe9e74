#include "core/sim_follow.h"

#include "core/geo.h"
#include "core/names.h"

namespace sylvora {

std::string SimVersionLabel(uint32_t versionNumber) {
    return std::string(kFsVersionPrefix) + std::to_string(versionNumber >> 16) + "." +
           std::to_string(versionNumber & 0xFFFFu);
}

void SimFollow::SetLamp(int state) {
    state_.Lamp = state;
    view_.ShowLamp(state);
}

bool SimFollow::CheckSimStatus() {
    SimVersion version;
    const int code = link_.GetSimVersion(version.Head, version.Tail, version.VersionNumber,
                                         version.SecondNumber);
    if (code != kSimOk) {
        view_.ShowStatus(kFsNotRunning);
        view_.ShowPosition(kFsNotRunning, kFsNotRunning);
        SetLamp(kLampOff);
        return false;
    }
    view_.ShowStatus(SimVersionLabel(version.VersionNumber));
    state_.Version = std::move(version);
    state_.SimConnected = true;
    SetLamp(kLampOn);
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
        int lampAfter;
        ~Restore() {
            timer = timerBefore;
            follow.SetLamp(lampAfter);
        }
    } restore{*this, updateTimerEnabled, updateTimerEnabled, state_.Lamp};
    SetLamp(kLampBusy);
    updateTimerEnabled = false;

    std::string name(kNoData);
    if (link_.GetLatitude(state_.AircraftLat) != kSimOk) {
        state_.SimConnected = CheckSimStatus();
        SetLamp(kLampOff);
        // The lamp ends showing what the status check found, not its state before.
        restore.lampAfter = state_.SimConnected ? kLampOn : kLampOff;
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

UpdateTextureAction SimFollow::UpdateTextureClick(const std::string& folder,
                                                  bool& updateTimerEnabled, bool corner1Set,
                                                  std::string_view texbox1Text) {
    UpdateTextureAction action;
    if (!state_.SimConnected) {
        return action;
    }
    action.Followed = true;
    action.Name = FollowAircraft(folder, updateTimerEnabled);
    if (!corner1Set && texbox1Text != action.Name) {
        action.Texbox1 = action.Name;
    }
    return action;
}

AutoUpdateAction SimFollow::AutoUpdateTimerClick(bool autoUpdateTicked) const {
    if (!state_.SimConnected) {
        return {false, true};
    }
    return {autoUpdateTicked, false};
}

}  // namespace sylvora
