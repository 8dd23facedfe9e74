// sim: the simulator link from the command line.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "core/base/file_io.h"
#include "core/base/geo.h"
#include "core/link/sim_follow.h"
#include "core/link/sim_link.h"
#include "core/tile/texture.h"
#include "core/tile/workspace.h"
#include "platform/sim_transport.h"

namespace sylvora::cli {

namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(333);  // as the window's timer

// Keeps what the follow shows; reads the texture under the aircraft when a folder is
// given, so that the name says whether that texture is there and usable.
class CliSimView final : public SimFollowView {
  public:
    explicit CliSimView(std::optional<std::string> folder) : folder_(std::move(folder)) {}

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
        CollectMessages messages;
        const bool read = ReadTexture(workspace_, path, messages, progress);
        problem = messages.texts.empty() ? std::string() : messages.texts.back();
        return read;
    }

    std::string status{kFsNotConnected};
    std::string latitude, longitude;
    std::string problem;  // why the last texture looked for could not be used

  private:
    std::optional<std::string> folder_;
    Workspace workspace_;
};

// Sleeps until time, or less when interrupted.
void SleepUntil(std::chrono::steady_clock::time_point time, const std::atomic<bool>& interrupted) {
    while (!interrupted && std::chrono::steady_clock::now() < time) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), time - std::chrono::steady_clock::now()));
    }
}

// What one look at the simulator found.
struct Look {
    std::string status, latitude, longitude;
    std::string texture;  // the texture under the aircraft, looked for in the folder
    bool found = true;    // there and usable (always, without a folder)
    std::string problem;  // why not, when it is there but cannot be used
    double lat = 0, lon = 0;

    friend bool operator==(const Look&, const Look&) = default;
};

std::string TextureText(const Look& look, const std::optional<std::string>& folder) {
    if (!folder) {
        return look.texture;
    }
    if (look.found) {
        return look.texture + " (in " + *folder + ")";
    }
    return std::string(kNoData) + " (" + look.texture + " is not in " + *folder +
           (look.problem.empty() ? "" : ", or cannot be used: " + look.problem) + ")";
}

Json LookJson(const Look& look, const std::optional<std::string>& folder, bool connected) {
    return Json{{"status", look.status},
                {"connected", connected},
                {"latitude", look.lat},
                {"longitude", look.lon},
                {"latitude_text", look.latitude},
                {"longitude_text", look.longitude},
                {"texture", look.texture},
                {"folder", folder ? Json(*folder) : Json(nullptr)},
                {"found", folder ? Json(look.found) : Json(nullptr)}};
}

struct SimArgs {
    std::string folder;
    bool watch = false;
    int count = 0;
    CLI::Option* countOption = nullptr;
    bool json = false;
};

CommandRunner DefineSim(CLI::App& command) {
    auto args = std::make_shared<SimArgs>();
    command
        .add_option("--folder", args->folder,
                    "look for the texture in FOLDER: the name is\nfollowed by \"(in FOLDER)\", "
                    "or \"No Data\" and\nthe name looked for is printed")
        ->type_name("FOLDER");
    CLI::Option* watch = command.add_flag(
        "--watch", args->watch,
        "follow the aircraft every 333 ms until Ctrl-C; a\nline whenever the position, the "
        "texture or the\nstatus changes");
    args->countOption =
        command.add_option("--count", args->count, "with --watch: stop after N looks")
            ->type_name("N")
            ->check(WholeNumber(1, 1000000000))
            ->needs(watch);
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        std::optional<std::string> folder;
        if (!args->folder.empty()) {
            folder = args->folder;
            if (!FolderExists(*folder)) {
                throw UsageError("--folder: " + std::string(kNoSuchFolder) + ": " + *folder);
            }
        }
        // Looks at the simulator with --watch; 0 for as many as it takes until Ctrl-C.
        const int looks = args->countOption->count() > 0 ? args->count : 0;

        // Ctrl-C is taken from the start: an exchange under way ends at once, and the
        // command with the interruption's exit code.
        const InterruptScope interrupt;
        const std::atomic<bool>& interrupted = interrupt.Interrupted();
        const auto transport = MakeSimTransport();
        transport->SetInterrupt(&interrupted);
        SimLink link(*transport);
        CliSimView view(folder);
        SimFollow follow(link, view);
        const std::string folderText = folder.value_or("");
        bool timer = false;  // the command paces itself; the follow only borrows the flag

        const auto look = [&](const std::string& name) {
            Look l;
            l.status = view.status;
            l.latitude = view.latitude;
            l.longitude = view.longitude;
            l.lat = follow.State().AircraftLat;
            l.lon = follow.State().AircraftLon;
            l.texture = TileNameFromPosition(l.lat, l.lon);
            l.found = !folder || name != kNoData;
            l.problem = l.found ? std::string() : view.problem;
            return l;
        };
        const auto notRunning = [&] {
            if (args->json) {
                PrintJsonLine(io.out, Json{{"status", view.status}, {"connected", false}});
            } else {
                io.out << view.status << '\n';
            }
            return static_cast<int>(kExitSimNotRunning);
        };

        // A position the simulator did not send is never printed: the command ends with
        // what failed instead. A simulator that stopped answering in the middle is one
        // that is not running (or was interrupted); a refusal or a bad answer is an error.
        const auto failed = [&]() -> std::optional<int> {
            if (interrupted) {
                return interrupt.ExitCode();
            }
            const auto& failure = follow.State().Failure;
            if (!failure) {
                return std::nullopt;
            }
            if (failure->Code == kSimNoAnswer) {
                view.status = SimNotRunningText(failure->Text);
                return notRunning();
            }
            throw SylvoraError(failure->Text);
        };

        // Each answer gives the simulator the time limit anew, so a slow one that keeps
        // answering is followed, and one that stops ends the command soon after.
        link.StartCommand();
        follow.CheckSimStatus();
        if (interrupted) {
            return interrupt.ExitCode();
        }
        if (!follow.State().SimConnected) {
            return notRunning();
        }
        if (!args->watch) {
            const std::string name = follow.FollowAircraft(folderText, timer);
            if (interrupted) {
                return interrupt.ExitCode();
            }
            if (!follow.State().SimConnected) {
                return notRunning();
            }
            if (const std::optional<int> code = failed()) {
                return *code;
            }
            const Look l = look(name);
            if (args->json) {
                PrintJson(io.out, LookJson(l, folder, true));
                return static_cast<int>(kExitOk);
            }
            io.out << view.status << '\n'
                   << "Latitude:  " << l.latitude << '\n'
                   << "Longitude: " << l.longitude << '\n'
                   << "Texture:   " << TextureText(l, folder) << '\n';
            return static_cast<int>(kExitOk);
        }

        if (!args->json) {
            io.out << view.status << std::endl;
        }
        std::string cornerText;
        std::optional<Look> shown;
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; !interrupted && (looks == 0 || n < looks); ++n) {
            if (n > 0) {
                next += kWatchInterval;
                SleepUntil(next, interrupted);
                if (interrupted) {
                    break;
                }
            }
            link.StartCommand();  // each look its own
            const UpdateTextureAction action =
                follow.FollowNow(folderText, timer, false, cornerText);
            if (interrupted) {
                break;
            }
            if (!action.Followed || !follow.State().SimConnected) {
                return notRunning();
            }
            if (const std::optional<int> code = failed()) {
                return *code;
            }
            if (action.CornerText) {
                cornerText = *action.CornerText;
            }
            const Look l = look(action.Name);
            if (shown && *shown == l) {
                continue;  // nothing changed: nothing to say
            }
            shown = l;
            if (args->json) {
                PrintJsonLine(io.out, LookJson(l, folder, true));
            } else {
                io.out << l.latitude << "  " << l.longitude << "  " << TextureText(l, folder)
                       << std::endl;
            }
        }
        return interrupted ? interrupt.ExitCode() : static_cast<int>(kExitOk);
    };
}

const RegisterCommand kSim(
    {"sim", "show the simulator's aircraft position and texture",
     "Asks the running flight simulator (or sylvora-simstub) for its version and the\n"
     "aircraft position and prints the status (\"FS Version: 9.0\" or \"FS not\n"
     "running\"), the latitude and longitude in degrees and minutes, and the name of\n"
     "the texture under the aircraft. With --watch, --json prints one JSON object a\n"
     "line.\n"
     "\n"
     "Exit code 3 when the simulator is not running or stops answering (the reason\n"
     "follows \"FS not running\" when there is one, such as an endpoint that is not\n"
     "private); 1 when it refuses the latitude or longitude or answers something\n"
     "malformed or a position that is no place on earth: then no position is printed;\n"
     "130 when stopped by Ctrl-C. The command waits at most 5 seconds after the\n"
     "simulator's last answer, and takes at most 15 seconds; each look of --watch as\n"
     "long.\n"
#ifndef _WIN32
     "\n"
     "The simulator is reached through a private local socket: $SYLVORA_SIM_SOCKET, or\n"
     "FSCONNECT8 in $XDG_RUNTIME_DIR/sylvora, or in /tmp/sylvora-UID.\n"
#endif
     ,
     DefineSim});

}  // namespace

}  // namespace sylvora::cli
