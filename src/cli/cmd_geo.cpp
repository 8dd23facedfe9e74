// tile-name: the position-to-texture rule from the command line.
#include <optional>
#include <ostream>

#include "cli/cli.h"
#include "core/geo.h"

namespace sylvora::cli {

namespace {

int RunTileName(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {}, {});
    const auto& p = args.Positionals();
    const std::optional<double> lat = p.size() == 2 ? ParseReal(p[0]) : std::nullopt;
    const std::optional<double> lon = p.size() == 2 ? ParseReal(p[1]) : std::nullopt;
    if (!lat || !lon) {
        throw UsageError("give LAT and LON in decimal degrees, north and east positive");
    }
    io.out << TileNameFromPosition(*lat, *lon) << '\n';
    return kExitOk;
}

const RegisterCommand kTileName({"tile-name", "print the texture name of a position",
                                 "Usage: sylvora-cli tile-name LAT LON\n"
                                 "\n"
                                 "Prints the file name of the photo-scenery texture that covers\n"
                                 "the position (decimal degrees, north and east positive), for\n"
                                 "example 013001010101010Su.bmp for 45 10.\n",
                                 RunTileName});

}  // namespace

}  // namespace sylvora::cli
