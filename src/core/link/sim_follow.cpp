/*
 * Implements the aircraft follow: texts for the simulator's status and for failed requests, and
 * SimFollow, which drives a SimLink and reports through a SimFollowView. FollowNow checks the
 * status first when not connected, then FollowAircraft asks for the latitude and then the
 * longitude, checking each against the earth's ranges. Only when both arrive whole does it store
 * them in state_, clear the last failure, show the position and open the texture under the
 * aircraft. A failure is described from the link right after the call that failed and kept in
 * state_.Failure. A guard restores the lamp and the timer flag on every exit.
 */
#include "core/link/sim_follow.h"

#include <cmath>
#include <cstdio>

#include "core/base/geo.h"
#include "core/base/names.h"

namespace sylvora {

std::string SimVersionLabel(uint32_t versionNumber) {
    // The high 16 bits give the major number and the low 16 the minor, so 0x00090000 gives "FS
    // Version: 9.0".
    return std::string(kFsVersionPrefix) + std::to_string(versionNumber >> 16) + "." +
           std::to_string(versionNumber & 0xFFFFu);
}

std::string SimNotRunningText(std::string_view reason) {
    std::string text(kFsNotRunning);
    if (!reason.empty()) {
        text += " (";
        text += reason;
        text += ')';
    }
    return text;
}

SimRequestFailure DescribeSimFailure(std::string_view value, int code, const SimLink& link) {
    std::string why;
    if (code == kSimNoAnswer) {
        why = kSimNoAnswerText;
        if (!link.Problem().empty()) {
            why += " (" + link.Problem() + ")";
        }
    } else if (code == kSimUnreadableAnswer) {
        // The link's last answer is quoted with its control bytes escaped; with no answer kept, a
        // fixed text stands instead.
        why = link.LastAnswer().empty() ? std::string(kSimAnswerUnreadable)
                                        : "the answer \"" + EscapeControlBytes(link.LastAnswer()) +
                                              "\" " + std::string(kSimAnswerNotAValue);
    } else {
        // Any other code is named as it came, e.g. 5 gives "the simulator answered error 5".
        why = std::string(kSimAnsweredError) + std::to_string(code);
    }
    return {std::string(value), code, std::string(value) + std::string(kSimRequestFailed) + why};
}

std::optional<SimRequestFailure> OffEarthFailure(std::string_view value, double degrees) {
    const bool latitude = value == kSimLatitudeName;
    // Every value name other than the latitude's is checked against 180 degrees.
    const double limit = latitude ? 90.0 : 180.0;
    // NaN and infinities fail isfinite, and the limits themselves are accepted: -90 passes, 90.5
    // fails for a latitude.
    if (std::isfinite(degrees) && degrees >= -limit && degrees <= limit) {
        return std::nullopt;
    }
    char number[64];
    // %.10g keeps up to ten significant digits, so 91.25 shows as "91.25".
    std::snprintf(number, sizeof number, "%.10g", degrees);
    return SimRequestFailure{std::string(value), kSimUnreadableAnswer,
                             std::string(value) + std::string(kSimRequestFailed) +
                                 std::string(kSimAnswerPrefix) + number +
                                 std::string(latitude ? kSimLatitudeRange : kSimLongitudeRange)};
}

void SimFollow::SetLamp(LampState state) {
    state_.Lamp = state;
    view_.ShowLamp(state);
}

bool SimFollow::CheckSimStatus() {
    SimVersion version;
    const int code = link_.GetSimVersion(version.Head, version.Tail, version.VersionNumber,
                                         version.SecondNumber);
    if (code != kSimOk) {
        view_.ShowStatus(SimNotRunningText(link_.Problem()));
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
        ~Restore() {
            timer = timerBefore;
            follow.SetLamp(lampAfter);
        }
    } restore{*this, updateTimerEnabled, updateTimerEnabled, state_.Lamp};
    SetLamp(LampState::Busy);
    updateTimerEnabled = false;

    std::string name(kNoData);
    double latitude = 0;
    double longitude = 0;
    if (const int code = link_.GetLatitude(latitude); code != kSimOk) {
        // Described before the status check asks again and the link forgets why.
        SimRequestFailure failure = DescribeSimFailure(kSimLatitudeName, code, link_);
        state_.SimConnected = CheckSimStatus();
        SetLamp(LampState::Off);
        // The lamp ends showing what the status check found, not its state before.
        restore.lampAfter = state_.SimConnected ? LampState::On : LampState::Off;
        ReportFailure(std::move(failure));
        return name;
    }
    // Reached only when a latitude came back while no connection is recorded; the follow then ends
    // with "No Data".
    if (!state_.SimConnected) {
        return name;
    }
    if (std::optional<SimRequestFailure> offEarth = OffEarthFailure(kSimLatitudeName, latitude)) {
        ReportFailure(std::move(*offEarth));
        return name;
    }
    if (const int code = link_.GetLongitude(longitude); code != kSimOk) {
        // A new latitude with an old longitude is a place the aircraft never was.
        ReportFailure(DescribeSimFailure(kSimLongitudeName, code, link_));
        return name;
    }
    if (std::optional<SimRequestFailure> offEarth = OffEarthFailure(kSimLongitudeName, longitude)) {
        ReportFailure(std::move(*offEarth));
        return name;
    }
    // The position is stored only here, after both requests and both range checks, so any earlier
    // failure leaves the last whole position.
    state_.AircraftLat = latitude;
    state_.AircraftLon = longitude;
    // Once a whole position arrives, the status drops the failure text and shows the plain version
    // label again.
    if (state_.Failure) {
        state_.Failure.reset();
        if (state_.Version) {
            view_.ShowStatus(SimVersionLabel(state_.Version->VersionNumber));
        }
    }
    view_.ShowPosition(FormatDegMin(state_.AircraftLat), FormatDegMin(state_.AircraftLon));
    name = TileNameFromPosition(state_.AircraftLat, state_.AircraftLon);
    // A path with no usable texture gives "No Data" while the previous texture stays open.
    if (!view_.OpenTexture(JoinPath(folder, name))) {
        name = kNoData;
    }
    return name;
}

void SimFollow::ReportFailure(SimRequestFailure failure) {
    // Without a connection or a known version, the failure is recorded but the status is left
    // alone.
    if (state_.SimConnected && state_.Version) {
        view_.ShowStatus(SimVersionLabel(state_.Version->VersionNumber) +
                         std::string(kSimStatusSeparator) + failure.Text);
    }
    state_.Failure = std::move(failure);
}

UpdateTextureAction SimFollow::FollowNow(const std::string& folder, bool& updateTimerEnabled,
                                         bool corner1Set, std::string_view cornerText) {
    UpdateTextureAction action;
    if (!state_.SimConnected && !CheckSimStatus()) {
        return action;
    }
    action.Followed = true;
    action.Name = FollowAircraft(folder, updateTimerEnabled);
    // The corner box is only updated when the first corner is not fixed and the name differs from
    // what it shows, so an unchanged name causes no repaint.
    if (!corner1Set && cornerText != action.Name) {
        action.CornerText = action.Name;
    }
    return action;
}

AutoUpdateAction SimFollow::SetAutoFollow(bool autoUpdateTicked) const {
    // While not connected, the timer stays off and the tick is cleared, whatever the user ticked.
    if (!state_.SimConnected) {
        return {false, true};
    }
    return {autoUpdateTicked, false};
}

}  // namespace sylvora
