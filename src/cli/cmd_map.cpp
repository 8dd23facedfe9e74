// map: the picture of a whole scenery folder.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/picture_output.h"
#include "cli/progress.h"
#include "core/base/file_io.h"
#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/files/detector_file.h"
#include "core/runs/folder_map.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora::cli {

namespace {

// Registers the map command, which hands a scenery folder to MakeFolderMap, writes the resulting
// pixel buffer as a PNG and then reports on it. The runner first rejects conflicting outputs and a
// missing folder. It then fills FolderMapOptions from the parsed MapArgs, adding detector settings
// only when --detector is given, and builds the map under a progress display and an interrupt
// scope. The same FolderMap then feeds either JsonMap or PrintText, and the text constants here
// are the fragments those two assemble. A cancelled run writes no picture and exits with the
// interrupt's code.
constexpr std::string_view kTextWritten = "Map written: ";
constexpr std::string_view kTextBounds = "Bounds: ";
constexpr std::string_view kTextNotTileNames = "Not tile names, not drawn";
constexpr std::string_view kTextUnreadable = "Textures that could not be read";
constexpr std::string_view kTextDamagedAgn = "Annotation files that could not be read";
constexpr std::string_view kTextAgnGone = "Listed in SYagn.adt, file gone";
constexpr std::string_view kTextRegister = "The register could not be read: ";
constexpr std::string_view kTextMore = " more (--verbose or --json names all)";
constexpr std::string_view kTextNarrowed1 = "Drawn narrower than --width ";
constexpr std::string_view kTextNarrowed2 = ": at most ";
// Completes the sentence that PrintText prints only when the map reports a nonzero WidthUsed,
// meaning it was drawn narrower than --width asked for.
constexpr std::string_view kTextNarrowed3 =
    " pixels wide, so that the picture holds at most 8192 x 8192 pixels (and stays "
    "within a gigabyte of memory).";
constexpr std::string_view kTextInterrupted = "no map written.";
constexpr std::string_view kTextPixelsOpen = " pixels; ";
constexpr std::string_view kTextTilesPerPixel = " tiles a pixel)";
constexpr std::string_view kTextPixelsPerTile = " pixels a tile)";
constexpr std::string_view kTextNorth = "north ";
constexpr std::string_view kTextSouth = ", south ";
constexpr std::string_view kTextWest = ", west ";
constexpr std::string_view kTextEast = ", east ";
constexpr std::string_view kTextDegrees = " (degrees)";
constexpr std::string_view kTextTextures = "Textures: ";
constexpr std::string_view kTextTilesDrawn = "; tiles drawn: ";
constexpr std::string_view kTextAnnotated = " annotated, ";
constexpr std::string_view kTextWithoutAgn = " without annotation file); trees: ";
constexpr std::string_view kTextOtherSeasons = "Further seasons of a tile drawn once: ";
constexpr std::string_view kTextAndMore = "  ... and ";
// Thrown as a usage error because the JSON report and the PNG bytes would be interleaved on the
// same stream.
constexpr std::string_view kTextJsonAndStdout =
    "--json and -o - both want standard output; write the picture to a file";

// Filled by the option bindings in DefineMap and read only by its runner, through a shared_ptr
// that keeps it alive after parsing.
struct MapArgs {
    std::string folder;
    std::string output;
    std::string detector;
    int width = kDefaultMapWidth;
    // Stays 0 when --jobs is absent, since the check accepts only 1..64; the value is handed to
    // MakeFolderMap unchanged.
    unsigned jobs = 0;
    bool json = false, quiet = false, verbose = false;
    VectorArgs vector;
};

// Formats with six fixed decimals, so 45.5 becomes "45.500000"; snprintf truncates rather than
// overruns the buffer, and degree values fit in it with room to spare.
std::string Degrees(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Builds the machine-readable report. Each problem list is serialised both as a count and as
// name/reason objects, and absent values become JSON null rather than 0 or an empty string.
Json JsonMap(const MapArgs& args, const FolderMap& map) {
    Json json;
    json["folder"] = args.folder;
    json["picture"] = args.output;
    json["width"] = map.Width;
    json["height"] = map.Height;
    json["map_width"] = map.MapWidth;
    json["map_height"] = map.MapHeight;
    json["tile_pixels"] = map.TilePixels;
    json["tiles_per_pixel"] = map.TilesPerPixel;
    // Both corner cells are inclusive, so corner columns 10 and 13 give 4 columns; rows are
    // counted the same way.
    json["columns"] = map.SouthEast.Column - map.NorthWest.Column + 1;
    json["rows"] = map.SouthEast.Row - map.NorthWest.Row + 1;
    json["bounds"] = {{"north", map.Bounds.North},
                      {"south", map.Bounds.South},
                      {"west", map.Bounds.West},
                      {"east", map.Bounds.East}};
    json["north_west_tile"] = TileNameOfCell(map.NorthWest);
    json["south_east_tile"] = TileNameOfCell(map.SouthEast);
    const MapCounts& c = map.Counts;
    json["counts"] = {{"textures", c.Textures},
                      {"tiles", c.Tiles},
                      {"annotated", c.Annotated},
                      {"not_annotated", c.NotAnnotated},
                      {"trees", c.Trees},
                      {"other_seasons", c.OtherSeasons},
                      {"not_tile_names", map.NotTileNames.size()},
                      {"unreadable_textures", map.UnreadableTextures.size()},
                      {"damaged_agn_files", map.DamagedAgnFiles.size()},
                      {"agn_gone", map.Counts.AgnGone}};
    json["not_tile_names"] = map.NotTileNames;
    const auto problems = [](const std::vector<MapProblem>& list) {
        Json out = Json::array();
        for (const MapProblem& p : list) {
            out.push_back(Json{{"name", p.Name}, {"reason", p.Reason}});
        }
        return out;
    };
    json["unreadable_textures"] = problems(map.UnreadableTextures);
    json["damaged_agn_files"] = problems(map.DamagedAgnFiles);
    json["agn_gone"] = map.AgnGone;  // the first kMapNamesKept
    // A WidthUsed of 0 means the width was not narrowed, so it is reported as null instead of as a
    // width.
    json["width_used"] = map.WidthUsed == 0 ? Json(nullptr) : Json(map.WidthUsed);
    json["register_problem"] = map.RegisterProblem ? Json(*map.RegisterProblem) : Json(nullptr);
    return json;
}

// total: how many there are, when names holds only the first of them.
void PrintNames(std::ostream& out, std::string_view title, const std::vector<std::string>& names,
                bool verbose, std::size_t total = 0) {
    // Taking the maximum lets callers pass the full count when names holds only the first entries;
    // with the default of 0, the list's own size is the total.
    total = std::max(total, names.size());
    if (total == 0) {
        return;
    }
    out << title << ": " << total << '\n';
    // Without --verbose the list is cut at kNamesShown. With 100 names kept and a total of 500,
    // verbose shows all 100 and then prints "... and 400 more".
    const std::size_t shown = verbose ? names.size() : std::min(names.size(), kNamesShown);
    for (std::size_t i = 0; i < shown; ++i) {
        out << "  " << PrintableText(names[i]) << '\n';
    }
    if (shown < total) {
        out << kTextAndMore << total - shown << kTextMore << '\n';
    }
}

// Flattens each problem into "name: reason", so that PrintNames can print and truncate problems
// like plain names.
std::vector<std::string> ProblemLines(const std::vector<MapProblem>& problems) {
    std::vector<std::string> lines;
    for (const MapProblem& p : problems) {
        lines.push_back(p.Name + ": " + p.Reason);
    }
    return lines;
}

// Writes the human-readable report. It names the scale as tiles per pixel when the map is reduced
// below one pixel per tile, and otherwise as pixels per tile.
void PrintText(std::ostream& out, const MapArgs& args, const FolderMap& map) {
    out << kTextWritten << PrintableText(args.output) << " (" << map.Width << " x " << map.Height
        << kTextPixelsOpen;
    if (map.TilesPerPixel > 1) {
        out << map.TilesPerPixel << kTextTilesPerPixel << '\n';
    } else {
        out << map.TilePixels << kTextPixelsPerTile << '\n';
    }
    if (map.WidthUsed != 0) {
        out << kTextNarrowed1 << args.width << kTextNarrowed2 << map.WidthUsed << kTextNarrowed3
            << '\n';
    }
    out << kTextBounds << kTextNorth << Degrees(map.Bounds.North) << kTextSouth
        << Degrees(map.Bounds.South) << kTextWest << Degrees(map.Bounds.West) << kTextEast
        << Degrees(map.Bounds.East) << kTextDegrees << '\n';
    const MapCounts& c = map.Counts;
    out << kTextTextures << c.Textures << kTextTilesDrawn << c.Tiles << " (" << c.Annotated
        << kTextAnnotated << c.NotAnnotated << kTextWithoutAgn << c.Trees << '\n';
    if (c.OtherSeasons > 0) {
        out << kTextOtherSeasons << c.OtherSeasons << '\n';
    }
    PrintNames(out, kTextNotTileNames, map.NotTileNames, args.verbose);
    PrintNames(out, kTextUnreadable, ProblemLines(map.UnreadableTextures), args.verbose);
    PrintNames(out, kTextDamagedAgn, ProblemLines(map.DamagedAgnFiles), args.verbose);
    // The AgnGone list keeps only the first names, so the full count from Counts is passed as the
    // total for the "... and N more" line.
    PrintNames(out, kTextAgnGone, map.AgnGone, args.verbose, map.Counts.AgnGone);
}

CommandRunner DefineMap(CLI::App& command) {
    auto args = std::make_shared<MapArgs>();
    command.add_option("FOLDER", args->folder, "the folder of the textures")
        ->type_name("")
        ->required();
    command
        .add_option("-o,--output", args->output,
                    "the picture to write (.png), or - for standard\noutput")
        ->type_name("FILE")
        ->required();
    command
        .add_option("--width", args->width,
                    "the most pixels the map is wide and high\n(default 2048; never more than "
                    "one pixel a\ntexel, nor 8192 x 8192 pixels in all)")
        ->type_name("N")
        ->check(WholeNumber(kMinMapWidth, kMaxMapWidth));
    command.add_option("--jobs", args->jobs, "threads 1..64 (default: one per core)")
        ->type_name("N")
        ->check(WholeNumber(1, 64));
    command
        .add_option("--detector", args->detector,
                    "tint green where this detector finds woods, at\nthe start settings: grey "
                    "(dark enough), colour\n(dark enough and green) or a detector file")
        ->type_name("FILE|colour|grey");
    AddJsonFlag(command, args->json);
    command.add_flag("--verbose,-v", args->verbose,
                     "name every file of each kind (not only the first\nten)");
    command.add_flag("--quiet,-q", args->quiet, "no progress on stderr");
    AddVectorOptions(command, args->vector);
    // The checks run in order from cheapest to most costly: the picture target, the stdout
    // conflict, then the folder's existence. All of them run before any texture is read.
    return [args](CliIo& io) {
        CheckPictureTarget(args->output, "-o", io);
        if (args->json && args->output == kStandardOutput) {
            throw UsageError(std::string(kTextJsonAndStdout));
        }
        if (!FolderExists(args->folder)) {
            PrintFileError(io.err, args->folder, kNoSuchFolder);
            return static_cast<int>(kExitFailure);
        }
        FolderMapOptions options;
        options.Width = args->width;
        options.Jobs = args->jobs;
        // The detector settings are built on default PlantingOptions, so the grey limit matches
        // the start settings the help text promises.
        if (!args->detector.empty()) {
            PlantingOptions start;
            start.Detector = DetectorFromChoice(args->detector);
            options.Woods = true;
            options.GreyLimit = GreyLimit(start);
            options.Detector = start.Detector;
        }
        options.Vector = LoadVectorArgs(args->vector.files, args->vector.rules, io);
        // Progress is drawn only when stderr is a terminal and --quiet is absent.
        PercentProgress progress(io.err, io.errIsTerminal && !args->quiet);
        const InterruptScope interrupt;
        FolderMap map;
        // Progress is finished before the exception is rethrown, so the progress line is closed
        // before any error text appears after it.
        try {
            map = MakeFolderMap(args->folder, options, progress, interrupt.Interrupted());
        } catch (...) {
            progress.Finish();
            throw;
        }
        progress.Finish();
        // When cancelled, the picture is not written at all.
        if (map.Cancelled) {
            io.err << InterruptedText(interrupt, kTextInterrupted) << '\n';
            return interrupt.ExitCode();
        }
        // The picture is written before any problem is reported, so unreadable files still produce
        // a map, as the help text states.
        WritePicture(args->output, map.Pixels, map.Width, map.Height, io);
        // A problem, told as batch tells it, also when the picture goes to stdout.
        if (map.RegisterProblem) {
            io.err << kTextRegister << PrintableText(*map.RegisterProblem) << '\n';
        }
        if (args->json) {
            PrintJson(io.out, JsonMap(*args, map));
        } else if (args->output != kStandardOutput) {
            PrintText(io.out, *args, map);
        }
        // A register problem counts as failure just as unreadable textures or damaged annotation
        // files do, even though the map was written.
        const bool unreadable =
            !map.UnreadableTextures.empty() || !map.DamagedAgnFiles.empty() || map.RegisterProblem;
        return static_cast<int>(unreadable ? kExitFailure : kExitOk);
    };
}

const RegisterCommand kMap(
    {"map", "draw the folder's map: where trees are, what is left",
     "Draws every texture of FOLDER at its tile's place (column and row from the 15\n"
     "digits of its name, north up) into one PNG picture, reduced so that the area fits\n"
     "--width pixels across and down (never more than one pixel a texel). Over each\n"
     "tile go the trees of its annotation file: red dots where a tile is drawn large,\n"
     "else a red tint as strong as the wood is dense. Tiles without an annotation file\n"
     "are veiled pale; a tile that SYagn.adt lists but whose annotation file is gone is\n"
     "crossed in magenta; a texture or annotation file that cannot be read is drawn in\n"
     "amber and named. Below the map: a legend, a scale bar in kilometres and the\n"
     "bounds in degrees (the outer edges of the corner tiles). With --detector the\n"
     "woods that detector finds are tinted green, as strong as their share of a\n"
     "pixel's texels: where a batch with that detector would plant. With --vector\n"
     "the outlines of the layers' features are drawn over the map: yellow what is\n"
     "kept free, cyan water, green woods.\n"
     "\n"
     "Textures whose names hold no tile number are counted and named, not drawn; of a\n"
     "tile with several seasons the summer texture is drawn. --json prints the bounds,\n"
     "the corner tiles and the counts as one JSON object. The exit code is 1 when some\n"
     "texture or annotation file could not be read (the map is written all the same).\n"
     "\n"
     "  sylvora-cli map scenery -o map.png\n"
     "  sylvora-cli map scenery -o map.png --width 4096 --json\n"
     "  sylvora-cli map scenery -o woods.png --detector woods.det\n",
     DefineMap});

}  // namespace

}  // namespace sylvora::cli
