// sylvora-simstub: a stand-in for a running flight simulator and its connection
// module, so that the simulator link can be used and tested without the simulator.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/base/file_io.h"
#include "core/link/sim_link.h"
#include "sim_module.h"
#include "simstub_run.h"

namespace {

using namespace sylvora::simstub;

// The --max-files and --socket lines appear only off Windows, matching the options Parse accepts
// there.
constexpr const char* kHelp =
    "Usage: sylvora-simstub [FLIGHT] [--version MAJOR.MINOR] [TEST OPTIONS]\n"
    "\n"
    "Stands in for a running flight simulator: owns the window class FSCONNECT8 and\n"
    "answers the message WM_FSCONNECT with the aircraft position (values 71 and 72)\n"
    "and the simulator version. It runs until interrupted (Ctrl-C) and prints its\n"
    "first line once it answers.\n"
    "\n"
    "Flight (one of):\n"
    "  --lat DEG --lon DEG          stay at one position (default 0, 0)\n"
    "  --from LAT,LON --to LAT,LON  fly straight from one position to the other and\n"
    "  [--speed KNOTS]              stay there; ground speed 120 knots unless given\n"
    "  --path FILE [--interval MS]  the positions of FILE in turn (one \"LAT LON\" a\n"
    "                               line, # starts a comment), each for MS\n"
    "                               milliseconds (default 1000); stays at the last\n"
    "\n"
    "  --version MAJOR.MINOR        the simulator version it reports (default 9.0)\n"
    "\n"
    "Test options:\n"
    "  --fail WHAT=CODE             answer the request WHAT with the error CODE\n"
    "                               (1..32767), or never answer it (CODE silent);\n"
    "                               WHAT is a value number, lat, lon, version or\n"
    "                               all; may be repeated\n"
    "  --no-answer zero|silent      answer every request with 0, or never answer\n"
    "  --version-text TEXT          the version answer, exactly as given\n"
    "  --value-text NUMBER=TEXT     the answer to value NUMBER, exactly as given;\n"
    "                               may be repeated\n"
    "  --slow MS                    hold every answer back MS milliseconds\n"
#ifndef _WIN32
    "  --max-files N                allow the stand-in only N open files (at least 8),\n"
    "                               to see it run out of them\n"
    "  --socket PATH                the endpoint socket (default: $SYLVORA_SIM_SOCKET,\n"
    "                               else FSCONNECT8 in $XDG_RUNTIME_DIR/sylvora or in\n"
    "                               /tmp/sylvora-UID)\n"
#endif
    ;

// Numeric --fail codes start at 1, so this word is the only way to ask for kSilentFailure, which
// is 0.
constexpr const char* kSilentCode = "silent";

// Thrown while parsing; main prints the text with a hint and exits with 2.
struct UsageError {
    std::string text;
};

// Rejects empty text, trailing characters, range errors and non-finite values; errno is cleared
// first because strtod only sets it on failure. "12.5x" fails on the x.
double Number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
        throw UsageError{option + " needs a number, not '" + text + "'"};
    }
    return value;
}

// Base 10 only; a value outside lo..hi fails with a message naming the range, so "0" for
// --interval is refused.
long WholeNumber(const std::string& option, const std::string& text, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < lo || value > hi) {
        throw UsageError{option + " needs a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + text + "'"};
    }
    return value;
}

// Splits at the first comma, so a second comma stays in the longitude part and Number rejects it.
Position PositionArg(const std::string& option, const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) {
        throw UsageError{option + " needs LAT,LON, not '" + text + "'"};
    }
    return {Number(option, text.substr(0, comma)), Number(option, text.substr(comma + 1))};
}

std::vector<Position> ReadPath(const std::string& file) {
    std::ifstream in(file);
    if (!in) {
        throw UsageError{"cannot read " + file + ": " + std::strerror(errno)};
    }
    std::vector<Position> positions;
    std::string line;
    // Blank and comment lines are counted too, so error messages give the real line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Text after # is dropped and commas count as spaces, so "10.5,20" and "10.5 20" both read
        // as one position.
        line = line.substr(0, line.find('#'));
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        std::string lat, lon, extra;
        if (!(fields >> lat)) {
            continue;  // blank or comment
        }
        const std::string where = file + " line " + std::to_string(number);
        // Exactly two fields are allowed on a line: a missing longitude or any third field fails.
        if (!(fields >> lon) || (fields >> extra)) {
            throw UsageError{where + ": expected \"LAT LON\""};
        }
        positions.push_back({Number(where, lat), Number(where, lon)});
    }
    // Refusing an empty file keeps a Path flight's positions non-empty.
    if (positions.empty()) {
        throw UsageError{file + " holds no positions"};
    }
    return positions;
}

struct Parsed {
    ModuleSettings settings;
    std::string socket;
    long maxFiles = 0;  // 0: as the system gives
    bool help = false;
};

// Every option except --help takes one value, so options are read in pairs. Flight options are
// only collected in the loop and built into one Flight after it, so their order does not matter.
Parsed Parse(const std::vector<std::string>& args) {
    Parsed parsed;
    std::optional<double> lat, lon, speed;
    std::optional<Position> from, to;
    std::optional<std::string> path;
    std::optional<long> interval;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Options after --help are not checked.
        if (option == "--help" || option == "-h") {
            parsed.help = true;
            return parsed;
        }
        // An unknown last option and a known option missing its value both land here.
        if (i + 1 >= args.size()) {
            throw UsageError{"unknown option or missing value: " + option};
        }
        const std::string& value = args[++i];
        if (option == "--lat") {
            lat = Number(option, value);
        } else if (option == "--lon") {
            lon = Number(option, value);
        } else if (option == "--from") {
            from = PositionArg(option, value);
        } else if (option == "--to") {
            to = PositionArg(option, value);
        } else if (option == "--speed") {
            speed = Number(option, value);
        } else if (option == "--path") {
            path = value;
        } else if (option == "--interval") {
            interval = WholeNumber(option, value, 1, 86400000);
        } else if (option == "--version") {
            // "9" means 9.0; each part is 0..65535, so major << 16 | minor fits 32 bits: 9.1 gives
            // 0x00090001.
            const auto dot = value.find('.');
            const long major = WholeNumber(option, value.substr(0, dot), 0, 65535);
            const long minor =
                dot == std::string::npos ? 0 : WholeNumber(option, value.substr(dot + 1), 0, 65535);
            parsed.settings.versionNumber = static_cast<uint32_t>(major << 16 | minor);
        } else if (option == "--fail") {
            const auto eq = value.find('=');
            std::string what = value.substr(0, eq);
            if (eq == std::string::npos || what.empty()) {
                throw UsageError{"--fail needs WHAT=CODE, not '" + value + "'"};
            }
            // lat and lon become their value numbers, and other numbers go through WholeNumber, so
            // "071" becomes "71" and matches the key SimModule looks up.
            if (what == "lat") {
                what = std::to_string(sylvora::kSimLatitudeNumber);
            } else if (what == "lon") {
                what = std::to_string(sylvora::kSimLongitudeNumber);
            } else if (what != "version" && what != "all") {
                what = std::to_string(WholeNumber(option, what, 0, 65535));
            }
            const std::string code = value.substr(eq + 1);
            // Repeating --fail for the same request keeps the last code.
            parsed.settings.failures[what] =
                code == kSilentCode ? kSilentFailure
                                    : static_cast<int>(WholeNumber(option, code, 1, 32767));
        } else if (option == "--no-answer") {
            if (value != "zero" && value != "silent") {
                throw UsageError{"--no-answer is zero or silent, not '" + value + "'"};
            }
            parsed.settings.noAnswer = value == "zero" ? NoAnswer::Zero : NoAnswer::Silent;
        } else if (option == "--version-text") {
            parsed.settings.versionText = value;
        } else if (option == "--value-text") {
            const auto eq = value.find('=');
            if (eq == std::string::npos) {
                throw UsageError{"--value-text needs NUMBER=TEXT, not '" + value + "'"};
            }
            // Only the first '=' splits, so the answer text may itself contain '='; repeating a
            // number keeps the last text.
            const auto number = WholeNumber(option, value.substr(0, eq), 0, 65535);
            parsed.settings.valueTexts[static_cast<uint32_t>(number)] = value.substr(eq + 1);
        } else if (option == "--slow") {
            parsed.settings.answerDelay =
                std::chrono::milliseconds(WholeNumber(option, value, 0, 600000));
#ifndef _WIN32
        } else if (option == "--max-files") {
            parsed.maxFiles = WholeNumber(option, value, 8, 1048576);
        } else if (option == "--socket") {
            parsed.socket = value;
#endif
        } else {
            throw UsageError{"unknown option " + option};
        }
    }
    // Each group counts once if any of its options appears; --lat together with --path gives 2 and
    // is refused.
    const int flights = (lat || lon) + (from || to || speed) + (path || interval);
    if (flights > 1) {
        throw UsageError{"give one flight: --lat/--lon, --from/--to/--speed or --path"};
    }
    if (from || to || speed) {
        if (!from || !to) {
            throw UsageError{"a straight flight needs both --from and --to"};
        }
        // The default ground speed is 120 knots when --speed is not given.
        parsed.settings.flight = Flight::Line(*from, *to, speed.value_or(120));
    } else if (path || interval) {
        if (!path) {
            throw UsageError{"--interval needs --path"};
        }
        // The file is read here, so an unreadable or malformed file is reported as a usage error
        // with exit code 2.
        parsed.settings.flight =
            Flight::Path(ReadPath(*path), std::chrono::milliseconds(interval.value_or(1000)));
    } else {
        // Either coordinate left out is 0, so --lat alone keeps longitude 0.
        parsed.settings.flight = Flight::Fixed({lat.value_or(0), lon.value_or(0)});
    }
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    sylvora::IgnoreFileSizeSignal();
    Parsed parsed;
    try {
        parsed = Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "sylvora-simstub: " << e.text << "\nTry 'sylvora-simstub --help'.\n";
        // Exit code 2 marks a usage error; 1 is used for failures at run time.
        return 2;
    }
    if (parsed.help) {
        std::cout << kHelp;
        return 0;
    }
#ifndef _WIN32
    if (parsed.maxFiles > 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit changes; a request above a finite hard limit is lowered to that
        // limit rather than refused.
        limit.rlim_cur = static_cast<rlim_t>(parsed.maxFiles);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
        }
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::cerr << "sylvora-simstub: --max-files: " << std::strerror(errno) << '\n';
            return 1;
        }
    }
#endif
    const uint32_t v = parsed.settings.versionNumber;
    // The ready line's version is rebuilt from the packed number, so "--version 9" prints 9.0.
    const std::string version = std::to_string(v >> 16) + "." + std::to_string(v & 0xFFFF);
    // An empty socket path is passed on as the endpoint, leaving RunStub's endpoint lookup to
    // choose the default.
    return RunStub(parsed.settings, parsed.socket, version);
}
