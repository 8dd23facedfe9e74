// Options shared by every command that plants or writes annotation files: the
// planting options, the header options, and where their defaults come from.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "core/options.h"

namespace sylvora::cli {

// Option names, to merge into the sets a command hands to Args.
std::set<std::string> PlantingValueOptions();
std::set<std::string> PlantingFlags();
std::set<std::string> HeaderValueOptions();
std::set<std::string> SettingsOptions();  // --settings FILE

// Lays the options given on the command line over the defaults in opts.
// Out-of-range values are UsageErrors that name the option and its range.
void ApplyPlantingOptions(const Args& args, PlantingOptions& opts);
void ApplyHeaderOptions(const Args& args, HeaderOptions& opts);

// The options of one run: the start values, then the settings file (--settings FILE,
// or "Sylvora.ini" in the current folder when there is one), then the flags given.
void ResolvePlantingAndHeader(const Args& args, PlantingOptions& planting, HeaderOptions& header,
                              CliIo& io);

std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b);

extern const std::string_view kPlantingOptionsHelp;
extern const std::string_view kHeaderOptionsHelp;

}  // namespace sylvora::cli
