/*
 * Defines the options shared by the planting commands and turns their values into PlantingOptions
 * and HeaderOptions. The Add functions register options under help groups and keep the CLI::Option
 * pointers of the whole-number options, because an int field alone cannot tell a given value from
 * its default. The Apply functions then override only what was given. ResolvePlantingAndHeader
 * fixes the order: fresh defaults, then the settings file, then the command line, then loading the
 * exclusion file, detector and vector layers that the winning values name. The check functions
 * return an empty string to accept a value and a message to refuse it, as CLI11 validators do.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/detector_file.h"
#include "core/files/settings.h"
#include "core/tile/blocked_layer.h"
#include "core/vector/vector_files.h"

namespace sylvora::cli {

namespace {

// Help groups: the options added with each name are listed together under that heading.
constexpr const char* kPlantingGroup = "Planting options";
constexpr const char* kVectorGroup = "Vector layers (docs/vector-layers.md)";
// "Vector layers: 5 features from 1 file (kept free 3, water 1, woods 1; 0 without a rule)"
constexpr std::string_view kVectorRead = "Vector layers: ";
constexpr std::string_view kVectorFeaturesFrom = " features from ";
constexpr std::string_view kVectorFile = " file";
constexpr std::string_view kVectorFiles = " files";
constexpr std::string_view kVectorKeptFree = " (kept free ";
constexpr std::string_view kVectorWater = ", water ";
constexpr std::string_view kVectorWoods = ", woods ";
constexpr std::string_view kVectorIgnored = "; ";
constexpr std::string_view kVectorWithoutRule = " without a rule)";
constexpr const char* kHeaderGroup = "Header options (written into the annotation file)";

// A value out of a fixed list: "must be A, B or C (got 'x')".
std::function<std::string(const std::string&)> OneOf(std::vector<std::string> words) {
    // Matching is exact and case-sensitive. For example, with the words normal, wide and none and
    // the text "big", the list grows as "normal", then ", wide", then " or none", and the message
    // is "must be normal, wide or none (got 'big')".
    return [words = std::move(words)](const std::string& text) -> std::string {
        if (std::find(words.begin(), words.end(), text) != words.end()) {
            return {};
        }
        std::string list;
        for (std::size_t i = 0; i < words.size(); ++i) {
            list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
        }
        return "must be " + list + " (got '" + text + "')";
    };
}

// The vegetation names, each quoted and separated by commas, for the refusal message of
// CheckVegetation.
std::string VegetationChoices() {
    std::string choices;
    for (int i = 0; i < kVegetationTypeCount; ++i) {
        choices += std::string(i ? ", " : "") + "\"" + kVegetationTypes[i] + "\"";
    }
    return choices;
}

// Text that parses as an integer in range is taken as an index. Anything else, including an
// integer out of range, is compared with each name ignoring case, so it fails unless it spells a
// name.
std::optional<int> VegetationIndex(const std::string& text) {
    if (const auto n = ParseInteger(text); n && *n >= 0 && *n < kVegetationTypeCount) {
        return static_cast<int>(*n);
    }
    for (int i = 0; i < kVegetationTypeCount; ++i) {
        if (EqualsIgnoringCase(text, kVegetationTypes[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// Accepts exactly the text VegetationIndex accepts, which is why ApplyHeaderOptions can
// dereference that index without a check.
std::string CheckVegetation(const std::string& text) {
    return VegetationIndex(text) ? std::string()
                                 : "must be an index 0 to 6 or one of " + VegetationChoices() +
                                       " (got '" + text + "')";
}

// The height edits take whole numbers of metres only, as the settings file does.
std::string CheckHeight(const std::string& text) {
    // The accepted range comes from kMinTreeHeight and kMaxTreeHeight, and so does the message.
    if (IsTreeHeightText(text)) {
        return {};
    }
    return "must be a whole number of metres from " + std::to_string(kMinTreeHeight) + " to " +
           std::to_string(kMaxTreeHeight) + " (got '" + text + "')";
}

// For example, 300 is accepted, while 350, 1100 and text that is not a number are refused.
std::string CheckMaxTrees(const std::string& text) {
    const auto n = ParseInteger(text);
    if (n && *n >= 100 && *n <= 1000 && *n % 100 == 0) {
        return {};
    }
    return "must be 100 to 1000 in steps of 100 (got '" + text + "')";
}

// An option that was never registered, with a null pointer, counts as not given.
bool Given(const CLI::Option* option) {
    return option != nullptr && option->count() > 0;
}

}  // namespace

// The pointers to planting, resolution and max-trees are kept for Given; the string options count
// as not given while they stay empty. Every command that takes planting options also gets the
// vector options.
void AddPlantingOptions(CLI::App& command, PlantingArgs& a) {
    a.plantingOption = command
                           .add_option("--planting", a.planting,
                                       "planting density 15..69 (default 39, \"normal\")")
                           ->type_name("N")
                           ->check(WholeNumber(kPlantingMin, kPlantingMax))
                           ->group(kPlantingGroup);
    a.resolutionOption = command
                             .add_option("--resolution", a.resolution,
                                         "grey-level threshold 102..152\n(default 127, 50%)")
                             ->type_name("N")
                             ->check(WholeNumber(kResolutionMin, kResolutionMax))
                             ->group(kPlantingGroup);
    a.maxTreesOption = command
                           .add_option("--max-trees", a.maxTrees,
                                       "most trees on a tile, 100..1000 in steps of\n100 "
                                       "(default 500)")
                           ->type_name("N")
                           ->check(CheckMaxTrees)
                           ->group(kPlantingGroup);
    // OneOf limits these two options to the listed words, so ApplyPlantingOptions only ever meets
    // those words or an empty string.
    command
        .add_option("--water-band", a.waterBand,
                    "band kept free along the water: normal (12 px),\nwide (24 px), none "
                    "(default normal)")
        ->type_name("normal|wide|none")
        ->check(OneOf({"normal", "wide", "none"}))
        ->group(kPlantingGroup);
    command
        .add_option("--tree-spacing", a.treeSpacing,
                    "clearance around each tree: start (1,1,4,4),\nnarrow (2,2,4,4), wide "
                    "(5,4,7,6) (default start)")
        ->type_name("start|narrow|wide")
        ->check(OneOf({"start", "narrow", "wide"}))
        ->group(kPlantingGroup);
    // Both flags may be parsed together; the conflict is refused later, in ApplyPlantingOptions.
    command
        .add_flag("--preserve", a.preserve,
                  "keep the vegetation of an existing annotation\nfile (the default)")
        ->group(kPlantingGroup);
    command.add_flag("--no-preserve", a.noPreserve, "drop it")->group(kPlantingGroup);
    command
        .add_option("--exclude", a.exclude,
                    "keep the areas of this file free of trees: one\narea a line, LAT1 LON1 "
                    "LAT2 LON2 (two opposite\ncorners in degrees), # starts a comment\n(default: "
                    "ExcludeFile= of the settings file)")
        ->type_name("FILE")
        ->group(kPlantingGroup);
    command
        .add_option("--detector", a.detector,
                    "which texels are wood: grey (dark enough, the\ndefault), colour (dark "
                    "enough and green) or a\ndetector file made by 'train' (its colours\nalone "
                    "decide; --planting and --resolution\nthen change nothing) (default: "
                    "DetectorFile= of\nthe settings file)")
        ->type_name("FILE|colour|grey")
        ->group(kPlantingGroup);
    AddVectorOptions(command, a.vector);
}

void AddVectorOptions(CLI::App& command, VectorArgs& a) {
    // Each --vector occurrence takes exactly one file, and take_all keeps the files of every
    // occurrence, so repeating the option adds files.
    command
        .add_option("--vector", a.files,
                    "an OpenStreetMap (.osm.pbf, .osm) or GeoJSON file\nwhose runways, roads, "
                    "buildings and water are\nkept free of trees and whose woods mark where\n"
                    "trees stand; give it once per file (default:\nVectorFiles= of the settings "
                    "file)")
        ->type_name("FILE")
        ->expected(1)
        ->take_all()
        ->group(kVectorGroup);
    command
        .add_option("--rules", a.rules,
                    "what each feature does, one rule a line\n(default: RulesFile= of the "
                    "settings file, else\nthe built-in rules: sylvora-cli rules)")
        ->type_name("FILE")
        ->group(kVectorGroup);
}

void AddHeaderOptions(CLI::App& command, HeaderArgs& a) {
    // As with the planting numbers, the option pointers let ApplyHeaderOptions override only the
    // densities that were given.
    a.densityOption =
        command.add_option("--density", a.density, "tree density 0..100 (default 100)")
            ->type_name("N")
            ->check(WholeNumber(0, 100))
            ->group(kHeaderGroup);
    a.relativeDensityOption = command
                                  .add_option("--relative-density", a.relativeDensity,
                                              "relative density 0..100 (default 50)")
                                  ->type_name("N")
                                  ->check(WholeNumber(0, 100))
                                  ->group(kHeaderGroup);
    command
        .add_option("--veg1", a.veg1,
                    "vegetation type 1 (default Deciduous): an index\n0..6 or its name: Default, "
                    "Deciduous,\nConiferous1, Coniferous2, \"Shrub wet\",\n\"Shrub dry\", "
                    "\"Palm tree\"")
        ->type_name("TYPE")
        ->check(CheckVegetation)
        ->group(kHeaderGroup);
    command.add_option("--veg2", a.veg2, "vegetation type 2 (default Coniferous1)")
        ->type_name("TYPE")
        ->check(CheckVegetation)
        ->group(kHeaderGroup);
    // The four height options are all strings checked by CheckHeight; each entry pairs an option
    // name with the HeaderArgs field it fills.
    const struct {
        const char* name;
        std::string* target;
        const char* description;
    } heights[] = {{"--min1", &a.min1, "lowest trees of type 1 in metres (default 15)"},
                   {"--max1", &a.max1, "highest trees of type 1 in metres (default 22)"},
                   {"--min2", &a.min2, "lowest trees of type 2 in metres (default 15)"},
                   {"--max2", &a.max2, "highest trees of type 2 in metres (default 28)"}};
    for (const auto& h : heights) {
        command.add_option(h.name, *h.target, h.description)
            ->type_name("M")
            ->check(CheckHeight)
            ->group(kHeaderGroup);
    }
    // The four floors options; index i here is the same index of floorsOptions, floors and the
    // targets list in ApplyHeaderOptions.
    const char* floors[] = {"--floors-1-2", "--floors-3-5", "--floors-6-8", "--floors-8-12"};
    for (int i = 0; i < 4; ++i) {
        a.floorsOptions[i] =
            command
                .add_option(floors[i], a.floors[i],
                            i == 0 ? "house floor weights 0..20 (default 0)" : "likewise")
                ->type_name("N")
                ->check(WholeNumber(0, 20))
                ->group(kHeaderGroup);
    }
}

void AddSettingsOption(CLI::App& command, SettingsArgs& a) {
    command
        .add_option("--settings", a.file,
                    "defaults of the planting and header options from\nthis settings file "
                    "(default: Sylvora.ini in the\ncurrent folder, when there is one)")
        ->type_name("FILE");
}

void AddJsonFlag(CLI::App& command, bool& json) {
    command.add_flag("--json", json, "print the result as one JSON object");
}

// Only values that were given override opts, so the settings file's values stay wherever the
// command line is silent.
void ApplyPlantingOptions(const PlantingArgs& a, PlantingOptions& opts) {
    if (a.preserve && a.noPreserve) {
        throw UsageError("give either --preserve or --no-preserve, not both");
    }
    if (Given(a.plantingOption)) {
        opts.Planting = a.planting;
    }
    if (Given(a.resolutionOption)) {
        opts.Resolution = a.resolution;
    }
    if (Given(a.maxTreesOption)) {
        opts.MaxTrees = a.maxTrees;
    }
    // normal and wide both keep the water band, and wide also widens it; none drops it; an empty
    // string leaves both fields as they were.
    if (a.waterBand == "normal" || a.waterBand == "wide") {
        opts.IgnoreWaterBoundaries = false;
        opts.WideWaterBoundaries = a.waterBand == "wide";
    } else if (a.waterBand == "none") {
        opts.IgnoreWaterBoundaries = true;
        opts.WideWaterBoundaries = false;
    }
    if (a.treeSpacing == "start") {
        opts.Spacing = TreeSpacing::Start;
    } else if (a.treeSpacing == "narrow") {
        opts.Spacing = TreeSpacing::Narrow;
    } else if (a.treeSpacing == "wide") {
        opts.Spacing = TreeSpacing::Wide;
    }
    // At most one of the two flags can be set here, because both together were refused above.
    if (a.preserve) {
        opts.PreserveOldTrees = true;
    }
    if (a.noPreserve) {
        opts.PreserveOldTrees = false;
    }
}

void ApplyHeaderOptions(const HeaderArgs& a, HeaderOptions& opts) {
    if (Given(a.densityOption)) {
        opts.TreeDensity = a.density;
    }
    if (Given(a.relativeDensityOption)) {
        opts.RelativeDensity = a.relativeDensity;
    }
    if (!a.veg1.empty()) {
        // Safe to dereference only because CheckVegetation refused any text without an index.
        opts.VegType1 = *VegetationIndex(a.veg1);
    }
    if (!a.veg2.empty()) {
        opts.VegType2 = *VegetationIndex(a.veg2);
    }
    // Whole numbers as the height edits hold them: "015" is the height 15.
    const auto height = [](const std::string& given, std::string& target) {
        if (!given.empty()) {
            target = std::to_string(*ParseInteger(given));
        }
    };
    height(a.min1, opts.MinHeight1);
    height(a.max1, opts.MaxHeight1);
    height(a.min2, opts.MinHeight2);
    height(a.max2, opts.MaxHeight2);
    // Same order as the floors options, so floorsOptions[i] decides floors[i].
    int* floors[] = {&opts.Floors1to2, &opts.Floors3to5, &opts.Floors6to8, &opts.Floors8to12};
    for (int i = 0; i < 4; ++i) {
        if (Given(a.floorsOptions[i])) {
            *floors[i] = a.floors[i];
        }
    }
}

// planting and header may be null for a command without those options. Both outputs are reset
// first, so nothing from an earlier value survives, and every path the settings name is replaced
// by a command-line path when one is given.
void ResolvePlantingAndHeader(const SettingsArgs& settings, const PlantingArgs* planting,
                              const HeaderArgs* header, PlantingOptions& plantingOut,
                              HeaderOptions& headerOut, CliIo& io) {
    plantingOut = PlantingOptions{};
    headerOut = HeaderOptions{};
    const bool given = !settings.file.empty();
    // Without --settings, the default file name in the current folder is used, and only when
    // something of that name exists.
    const std::string path = given ? settings.file : std::string(kSettingsFileName);
    std::string excludeFile;
    std::string detector;
    std::vector<std::string> vectorFiles;
    std::string rulesFile;
    // Anything of that name is looked at: a FIFO or a folder is refused, naming it.
    if (given || PathExists(path)) {
        const SettingsLoad load = LoadSettingsFile(path);
        // A settings file named with --settings must exist; the default file is only loaded when
        // it was found above.
        if (given && !load.FileFound) {
            throw SylvoraError("Settings file " + path + " does not exist");
        }
        if (load.Error) {
            // A bad value costs its own key alone, as in the window; the user is told
            // which value is used in its place.
            // The values are the file's bytes: printed, they could command the terminal.
            io.err << PrintableLines(*load.Error) << '\n';
        }
        // The path settings are worked out from the loaded values together with the settings
        // file's own path.
        ToOptions(load.Values, plantingOut, headerOut);
        excludeFile = ExcludeFilePath(load.Values, path);
        detector = DetectorChoicePath(load.Values.DetectorFile, path);
        vectorFiles = VectorFilePaths(load.Values, path);
        rulesFile = RulesFilePath(load.Values, path);
        // The notice appears only when the settings file was picked up without being named, and
        // the quiet setting is off.
        if (!given && !settings.quiet) {
            io.err << "Using settings from " << PrintableText(path) << '\n';
        }
    }
    // Command-line paths replace the settings file's paths; the vector files replace the whole
    // list instead of adding to it.
    if (planting) {
        ApplyPlantingOptions(*planting, plantingOut);
        if (!planting->exclude.empty()) {
            excludeFile = planting->exclude;
        }
        if (!planting->detector.empty()) {
            detector = planting->detector;
        }
        if (!planting->vector.files.empty()) {
            vectorFiles = planting->vector.files;
        }
        if (!planting->vector.rules.empty()) {
            rulesFile = planting->vector.rules;
        }
    }
    // The exclusion file is read only after the command line has had its say, so only the winning
    // file is read.
    if (!excludeFile.empty()) {
        plantingOut.ExcludedAreas = ReadExclusionFile(excludeFile);
    }
    // The detector and the vector layers are set up even when the choice or the file list is
    // empty, leaving that case to DetectorFromChoice and LoadVectorLayers.
    plantingOut.Detector = DetectorFromChoice(detector);
    plantingOut.Vector = LoadVectorArgs(vectorFiles, rulesFile, io);
    // Header options are applied last and override only what was given, so the other header values
    // come from the settings file or the defaults.
    if (header) {
        ApplyHeaderOptions(*header, headerOut);
    }
}

// A null layer is passed back without a summary. Otherwise the per-file counts are summed and one
// line goes to the error stream, for example "Vector layers: 5 features from 1 file (kept free 3,
// water 1, woods 1; 0 without a rule)".
std::shared_ptr<const VectorLayer> LoadVectorArgs(const std::vector<std::string>& files,
                                                  const std::string& rules, CliIo& io) {
    std::shared_ptr<const VectorLayer> layer = LoadVectorLayers(files, rules);
    if (!layer) {
        return layer;
    }
    std::size_t free = 0, water = 0, woods = 0, ignored = 0;
    for (const VectorFileSummary& f : layer->Files()) {
        free += f.KeptFree;
        water += f.Water;
        woods += f.Woods;
        ignored += f.Ignored;
    }
    // "file" is singular only for exactly one file; the feature total comes from the layer, while
    // the counts in brackets are the sums above.
    io.err << kVectorRead << layer->FeatureCount() << kVectorFeaturesFrom << files.size()
           << (files.size() == 1 ? kVectorFile : kVectorFiles) << kVectorKeptFree << free
           << kVectorWater << water << kVectorWoods << woods << kVectorIgnored << ignored
           << kVectorWithoutRule << '\n';
    return layer;
}

}  // namespace sylvora::cli
