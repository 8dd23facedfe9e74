// Options shared by the commands: the planting options, the header options, the
// settings file they take their defaults from, and --json / --quiet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/base/options.h"

namespace CLI {
class Option;
}

namespace sylvora {
class VectorLayer;
}

namespace sylvora::cli {

// Names listed per kind of problem unless --verbose asks for all.
constexpr std::size_t kNamesShown = 10;

// The vector layers as given: --vector FILE (repeatable), --rules FILE.
struct VectorArgs {
    std::vector<std::string> files;  // win over the settings file's VectorFiles
    std::string rules;               // wins over the settings file's RulesFile
};

// The planting options as given; each is laid over the defaults only when it was given.
struct PlantingArgs {
    int planting = 0, resolution = 0, maxTrees = 0;
    std::string waterBand, treeSpacing;
    bool preserve = false, noPreserve = false;
    std::string exclude;   // the exclusion file; wins over the settings file's ExcludeFile
    std::string detector;  // grey, colour or a detector file; wins over DetectorFile
    VectorArgs vector;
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

// Adds the option groups to a command (the planting options include the vector ones).
void AddPlantingOptions(CLI::App& command, PlantingArgs& args);
void AddVectorOptions(CLI::App& command, VectorArgs& args);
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
// SylvoraError naming the file and the line, before any work; so is the woods detector
// (--detector, else the settings file's DetectorFile) into plantingOut.Detector, and so
// are the vector layers (--vector and --rules, else the settings file's VectorFiles and
// RulesFile) into plantingOut.Vector, with a line on stderr saying what they hold.
void ResolvePlantingAndHeader(const SettingsArgs& settings, const PlantingArgs* planting,
                              const HeaderArgs* header, PlantingOptions& plantingOut,
                              HeaderOptions& headerOut, CliIo& io);

// The layer of the files (the built-in rules, or the rules file when one is given);
// null for no files. Throws SylvoraError naming a file that cannot be used.
std::shared_ptr<const VectorLayer> LoadVectorArgs(const std::vector<std::string>& files,
                                                  const std::string& rules, CliIo& io);

}  // namespace sylvora::cli
