#include "cli/options.h"

#include <ostream>

#include "core/file_io.h"
#include "core/names.h"
#include "core/settings.h"

namespace sylvora::cli {

std::set<std::string> PlantingValueOptions() {
    return {"--planting", "--resolution", "--max-trees", "--water-band", "--tree-spacing"};
}

std::set<std::string> PlantingFlags() {
    return {"--preserve", "--no-preserve"};
}

std::set<std::string> SettingsOptions() {
    return {"--settings"};
}

std::set<std::string> HeaderValueOptions() {
    return {"--density",    "--relative-density",
            "--veg1",       "--veg2",
            "--min1",       "--max1",
            "--min2",       "--max2",
            "--floors-1-2", "--floors-3-5",
            "--floors-6-8", "--floors-8-12"};
}

std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

namespace {

int VegetationType(const Args& args, const std::string& name, int current) {
    const auto text = args.Value(name);
    if (!text) {
        return current;
    }
    if (const auto n = ParseInteger(*text); n && *n >= 0 && *n < kVegetationTypeCount) {
        return static_cast<int>(*n);
    }
    for (int i = 0; i < kVegetationTypeCount; ++i) {
        if (EqualsIgnoringCase(*text, kVegetationTypes[i])) {
            return i;
        }
    }
    std::string choices;
    for (int i = 0; i < kVegetationTypeCount; ++i) {
        choices += std::string(i ? ", " : "") + "\"" + kVegetationTypes[i] + "\"";
    }
    throw UsageError(name + " must be an index 0 to 6 or one of " + choices + " (got '" + *text +
                     "')");
}

// The height edits take whole numbers only.
std::string Height(const Args& args, const std::string& name, const std::string& current) {
    const auto text = args.Value(name);
    if (!text) {
        return current;
    }
    const auto n = ParseInteger(*text);
    if (!n || *n < 0 || *n > 100000 || text->find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError(name + " must be a whole number of metres from 0 to 100000 (got '" +
                         *text + "')");
    }
    return std::to_string(*n);
}

}  // namespace

void ApplyPlantingOptions(const Args& args, PlantingOptions& opts) {
    opts.Planting =
        args.IntInRange("--planting", kPlantingMin, kPlantingMax).value_or(opts.Planting);
    opts.Resolution =
        args.IntInRange("--resolution", kResolutionMin, kResolutionMax).value_or(opts.Resolution);
    if (const auto max = args.IntInRange("--max-trees", 100, 1000)) {
        if (*max % 100 != 0) {
            throw UsageError("--max-trees must be 100 to 1000 in steps of 100 (got '" +
                             *args.Value("--max-trees") + "')");
        }
        opts.MaxTrees = *max;
    }
    if (const auto band = args.Value("--water-band")) {
        if (*band == "normal") {
            opts.IgnoreWaterBoundaries = false;
            opts.WideWaterBoundaries = false;
        } else if (*band == "wide") {
            opts.IgnoreWaterBoundaries = false;
            opts.WideWaterBoundaries = true;
        } else if (*band == "none") {
            opts.IgnoreWaterBoundaries = true;
            opts.WideWaterBoundaries = false;
        } else {
            throw UsageError("--water-band must be normal, wide or none (got '" + *band + "')");
        }
    }
    if (const auto spacing = args.Value("--tree-spacing")) {
        if (*spacing == "start") {
            opts.Spacing = TreeSpacing::Start;
        } else if (*spacing == "narrow") {
            opts.Spacing = TreeSpacing::Narrow;
        } else if (*spacing == "wide") {
            opts.Spacing = TreeSpacing::Wide;
        } else {
            throw UsageError("--tree-spacing must be start, narrow or wide (got '" + *spacing +
                             "')");
        }
    }
    if (args.Has("--preserve") && args.Has("--no-preserve")) {
        throw UsageError("give either --preserve or --no-preserve, not both");
    }
    if (args.Has("--preserve")) {
        opts.PreserveOldTrees = true;
    }
    if (args.Has("--no-preserve")) {
        opts.PreserveOldTrees = false;
    }
}

void ApplyHeaderOptions(const Args& args, HeaderOptions& opts) {
    opts.TreeDensity = args.IntInRange("--density", 0, 100).value_or(opts.TreeDensity);
    opts.RelativeDensity =
        args.IntInRange("--relative-density", 0, 100).value_or(opts.RelativeDensity);
    opts.VegType1 = VegetationType(args, "--veg1", opts.VegType1);
    opts.VegType2 = VegetationType(args, "--veg2", opts.VegType2);
    opts.MinHeight1 = Height(args, "--min1", opts.MinHeight1);
    opts.MaxHeight1 = Height(args, "--max1", opts.MaxHeight1);
    opts.MinHeight2 = Height(args, "--min2", opts.MinHeight2);
    opts.MaxHeight2 = Height(args, "--max2", opts.MaxHeight2);
    opts.Floors1to2 = args.IntInRange("--floors-1-2", 0, 20).value_or(opts.Floors1to2);
    opts.Floors3to5 = args.IntInRange("--floors-3-5", 0, 20).value_or(opts.Floors3to5);
    opts.Floors6to8 = args.IntInRange("--floors-6-8", 0, 20).value_or(opts.Floors6to8);
    opts.Floors8to12 = args.IntInRange("--floors-8-12", 0, 20).value_or(opts.Floors8to12);
}

void ResolvePlantingAndHeader(const Args& args, PlantingOptions& planting, HeaderOptions& header,
                              CliIo& io) {
    planting = PlantingOptions{};
    header = HeaderOptions{};
    const auto given = args.Value("--settings");
    const std::string path = given.value_or(std::string(kSettingsFileName));
    if (given || FileExists(path)) {
        const SettingsLoad load = LoadSettingsFile(path);
        if (given && !load.FileFound) {
            throw SylvoraError("Settings file " + path + " does not exist");
        }
        if (load.Error) {
            // Half-applied settings would plant differently from what the user saved.
            throw SylvoraError(*load.Error);
        }
        ToOptions(load.Values, planting, header);
        if (!given) {
            io.err << "Using settings from " << path << '\n';
        }
    }
    ApplyPlantingOptions(args, planting);
    ApplyHeaderOptions(args, header);
}

const std::string_view kPlantingOptionsHelp =
    "Planting options:\n"
    "  --planting N          planting density 15..69 (default 39, \"normal\")\n"
    "  --resolution N        grey-level threshold 102..152 (default 127, 50%)\n"
    "  --max-trees N         most trees on a tile, 100..1000 in steps of 100 (default 500)\n"
    "  --water-band B        band kept free around water: normal (12 px), wide (24 px),\n"
    "                        none (default normal)\n"
    "  --tree-spacing S      clearance around each tree: start (1,1,4,4), narrow (2,2,4,4),\n"
    "                        wide (5,4,7,6) (default start)\n"
    "  --settings FILE       defaults of these and the header options from a settings file\n"
    "                        (default: Sylvora.ini in the current folder, when there is one);\n"
    "                        options given on the command line win\n"
    "  --preserve, --no-preserve\n"
    "                        keep or drop the vegetation of an existing annotation file\n"
    "                        (default: keep)\n";

const std::string_view kHeaderOptionsHelp =
    "Header options (written into the annotation file):\n"
    "  --density N           tree density 0..100 (default 100)\n"
    "  --relative-density N  relative density 0..100 (default 50)\n"
    "  --veg1 T, --veg2 T    vegetation types, an index 0..6 or its name: Default, Deciduous,\n"
    "                        Coniferous1, Coniferous2, \"Shrub wet\", \"Shrub dry\", \"Palm "
    "tree\"\n"
    "                        (defaults Deciduous and Coniferous1)\n"
    "  --min1 M, --max1 M    height range of type 1 in metres (default 15, 22)\n"
    "  --min2 M, --max2 M    height range of type 2 in metres (default 15, 28)\n"
    "  --floors-1-2 N, --floors-3-5 N, --floors-6-8 N, --floors-8-12 N\n"
    "                        house floor weights 0..20 (default 0)\n";

}  // namespace sylvora::cli
