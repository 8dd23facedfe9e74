// sim: the simulator link from the command line.
#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/cli.h"
#include "core/file_io.h"
#include "core/geo.h"
#include "core/sim_follow.h"
#include "core/sim_link.h"
#include "core/texture.h"
#include "core/workspace.h"
#include "platform/sim_transport.h"

namespace sylvora::cli {

namespace {

// Distinct from failures and usage errors, so that scripts can wait for a simulator.
constexpr int kExitSimNotRunning = 3;
constexpr auto kWatchInterval = std::chrono::milliseconds(333);  // as the window's timer

// Keeps what the follow shows; reads the texture under the aircraft when a folder is
// given, so that the name says whether that texture is there and usable.
class CliSimView final : public SimFollowView {
  public:
    CliSimView(std::optional<std::string> folder, std::ostream& err)
        : folder_(std::move(folder)), messages_(err) {}

    void ShowStatus(std::string_view text) override { status.assign(text); }
    void ShowPosition(std::string_view lat, std::string_view lon) override {
        latitude.assign(lat);
        longitude.assign(lon);
    }
    void ShowLamp(LampState) override {}
    bool OpenTexture(const std::string& path) override {
        if (!folder_) {
            return true;  // no folder to look in: the name alone is wanted
        }
        NullProgress progress;
        return ReadTexture(workspace_, path, messages_, progress);
    }

    std::string status{kFsNotConnected};
    std::string latitude, longitude;

  private:
    std::optional<std::string> folder_;
    StreamMessages messages_;
    Workspace workspace_;
};

// Sleeps until time, or less when interrupted.
void SleepUntil(std::chrono::steady_clock::time_point time, const std::atomic<bool>& interrupted) {
    while (!interrupted && std::chrono::steady_clock::now() < time) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), time - std::chrono::steady_clock::now()));
    }
}

int RunSim(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {"--folder", "--count"}, {"--watch"});
    if (!args.Positionals().empty()) {
        throw UsageError("sim takes no arguments besides its options");
    }
    const std::optional<std::string> folder = args.Value("--folder");
    if (folder && !FolderExists(*folder)) {
        throw UsageError("--folder: " + std::string(kNoSuchFolder) + ": " + *folder);
    }
    const bool watch = args.Has("--watch");
    const std::optional<int> count = args.IntInRange("--count", 1, 1000000000);
    if (count && !watch) {
        throw UsageError("--count goes with --watch");
    }

    const auto transport = MakeSimTransport();
    SimLink link(*transport);
    CliSimView view(folder, io.err);
    SimFollow follow(link, view);
    const std::string folderText = folder.value_or("");
    bool timer = false;  // the command paces itself; the follow only borrows the flag

    follow.CheckSimStatus();
    io.out << view.status << '\n';
    if (!follow.State().SimConnected) {
        return kExitSimNotRunning;
    }

    if (!watch) {
        const std::string name = follow.FollowAircraft(folderText, timer);
        if (!follow.State().SimConnected) {
            io.out << view.status << '\n';
            return kExitSimNotRunning;
        }
        const std::string tile =
            TileNameFromPosition(follow.State().AircraftLat, follow.State().AircraftLon);
        io.out << "Latitude:  " << view.latitude << '\n'
               << "Longitude: " << view.longitude << '\n'
               << "Texture:   ";
        if (!folder) {
            io.out << name << '\n';
        } else if (name == kNoData) {
            io.out << name << " (" << tile << " is not in " << *folder << ")\n";
        } else {
            io.out << name << " (in " << *folder << ")\n";
        }
        return kExitOk;
    }

    const InterruptScope interrupt;
    const std::atomic<bool>& interrupted = interrupt.Interrupted();
    std::string cornerText;
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; !interrupted && (!count || n < *count); ++n) {
        if (n > 0) {
            next += kWatchInterval;
            SleepUntil(next, interrupted);
            if (interrupted) {
                break;
            }
        }
        const UpdateTextureAction action =
            follow.FollowNow(folderText, timer, false, cornerText);
        if (!action.Followed || !follow.State().SimConnected) {
            io.out << view.status << std::endl;
            return kExitSimNotRunning;
        }
        if (action.CornerText) {
            cornerText = *action.CornerText;
        }
        io.out << view.latitude << "  " << view.longitude << "  " << action.Name << std::endl;
    }
    return kExitOk;
}

const RegisterCommand kSim(
    {"sim", "show the simulator version, the aircraft position and the texture under it",
     "Usage: sylvora-cli sim [--folder FOLDER] [--watch [--count N]]\n"
     "\n"
     "Asks the running flight simulator (or sylvora-simstub) for its version and the\n"
     "aircraft position and prints the status (\"FS Version: 9.0\" or \"FS not\n"
     "running\"), the latitude and longitude in degrees and minutes, and the name of\n"
     "the texture under the aircraft.\n"
     "\n"
     "  --folder FOLDER  read that texture from FOLDER: the name is followed by\n"
     "                   \"(in FOLDER)\", or \"No Data\" is printed when it is not there\n"
     "  --watch          follow the aircraft every 333 ms until interrupted (Ctrl-C),\n"
     "                   one line each: latitude, longitude, texture (or No Data)\n"
     "  --count N        with --watch: stop after N lines\n"
     "\n"
     "Exit code 0; 3 when the simulator is not running or stops answering; 1 for a\n"
     "malformed answer of the simulator; 2 for a mistake in the command line.\n"
#ifndef _WIN32
     "\n"
     "The simulator is reached through a private local socket: $SYLVORA_SIM_SOCKET, or\n"
     "FSCONNECT8 in $XDG_RUNTIME_DIR/sylvora, or in /tmp/sylvora-UID.\n"
#endif
     ,
     RunSim});

}  // namespace

}  // namespace sylvora::cli
