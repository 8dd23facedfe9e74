// tile-name: the position-to-texture rule from the command line.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "core/base/geo.h"

namespace sylvora::cli {

namespace {

// Registers the tile-name command. Its two required positional degree values are range-checked
// while the command line is parsed, then stored in a shared TileNameArgs that the returned runner
// reads later. The runner passes them to TileNameFromPosition and prints the name alone, or with
// --json prints an object that echoes both inputs next to it.
struct TileNameArgs {
    double latitude = 0, longitude = 0;
    bool json = false;
};

CommandRunner DefineTileName(CLI::App& command) {
    // The options write into these fields during parsing, and the runner lambda runs after
    // DefineTileName has returned, so both share ownership of one TileNameArgs.
    auto args = std::make_shared<TileNameArgs>();
    // An empty type_name keeps the help line free of a type placeholder; the RealNumber check
    // rejects values outside -90..90 before the runner is ever called.
    command.add_option("LAT", args->latitude, "latitude in degrees, -90..90, north positive")
        ->check(RealNumber(-90, 90, "a latitude"))
        ->type_name("")
        ->required();
    command.add_option("LON", args->longitude, "longitude in degrees, -180..180, east positive")
        ->check(RealNumber(-180, 180, "a longitude"))
        ->type_name("")
        ->required();
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        const std::string name = TileNameFromPosition(args->latitude, args->longitude);
        if (args->json) {
            PrintJson(io.out, Json{{"latitude", args->latitude},
                                   {"longitude", args->longitude},
                                   {"texture", name}});
        } else {
            io.out << name << '\n';
        }
        // Every path through the runner returns success, because bad coordinates have already been
        // rejected by the parse-time checks.
        return static_cast<int>(kExitOk);
    };
}

const RegisterCommand kTileName({"tile-name", "print the texture name of a position",
                                 "Prints the file name of the photo-scenery texture that covers\n"
                                 "the position, for example 013001010101010Su.bmp for 45 10.\n",
                                 DefineTileName});

}  // namespace

}  // namespace sylvora::cli
