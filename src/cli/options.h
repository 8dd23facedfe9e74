// Options shared by the commands: the planting options, the header options, the
// settings file they take their defaults from, and --json / --quiet.
#pragma once

#include <string>

#include "cli/cli.h"
#include "core/base/options.h"

namespace CLI {
class Option;
}

namespace sylvora::cli {

// Names listed per kind of problem unless --verbose asks for all.
constexpr std::size_t kNamesShown = 10;

// The planting options as given; each is laid over the defaults only when it was given.
struct PlantingArgs {
    int planting = 0, resolution = 0, maxTrees = 0;
    std::string waterBand, treeSpacing;
    bool preserve = false, noPreserve = false;
    std::string exclude;  // the exclusion file; wins over the settings file's ExcludeFile
    CLI::Option *plantingOption = nullptr, *resolutionOption = nullptr, *maxTreesOption = nullptr;
};

struct HeaderArgs {
    int density = 0, relativeDensity = 0;
    std::string veg1, veg2;
    std::string min1, max1, min2, max2;
    int floors[4] = {0, 0, 0, 0};
    CLI::Option *densityOption = nullptr, *relativeDensityOption = nullptr;
    CLI::Option* floorsOptions[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Where the defaults come from: --settings FILE, or Sylvora.ini in the current folder.
struct SettingsArgs {
    std::string file;
    bool quiet = false;  // no note that a settings file is used
};

// Adds the option groups to a command.
void AddPlantingOptions(CLI::App& command, PlantingArgs& args);
void AddHeaderOptions(CLI::App& command, HeaderArgs& args);
void AddSettingsOption(CLI::App& command, SettingsArgs& args);
// --json: the result as one JSON object on stdout.
void AddJsonFlag(CLI::App& command, bool& json);

// Lays the options given on the command line over opts.
void ApplyPlantingOptions(const PlantingArgs& args, PlantingOptions& opts);
void ApplyHeaderOptions(const HeaderArgs& args, HeaderOptions& opts);

// The options of one run: the start values, then the settings file (--settings FILE, or
// "Sylvora.ini" in the current folder when there is one), then the options given.
// Throws SylvoraError naming the file when the settings file is missing (when given) or
// holds a value that is no number. The exclusion file (--exclude, else the settings
// file's ExcludeFile) is read into plantingOut.ExcludedAreas; a bad line throws
// SylvoraError naming the file and the line, before any work.
void ResolvePlantingAndHeader(const SettingsArgs& settings, const PlantingArgs* planting,
                              const HeaderArgs* header, PlantingOptions& plantingOut,
                              HeaderOptions& headerOut, CliIo& io);

}  // namespace sylvora::cli
