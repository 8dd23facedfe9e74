// train: a woods detector from rectangles of the designer's own textures, marked wood or
// not wood, written as a detector file for --detector and DetectorFile=.
#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "core/base/names.h"
#include "core/base/report.h"
#include "core/files/detector_file.h"
#include "core/tile/wood_detector.h"

namespace sylvora::cli {

namespace {

// Registers the train command. It parses every --wood and --not-wood argument into a WoodPatch,
// fits a WoodModel from all of them, builds a detector from that model and judges the same patches
// with it. It then writes the model to the output file and reports how many texels of each kind
// were judged wood. The text constants below are pieced together into that report, for example
// "Trained on 3 wood and 2 not-wood rectangles" and "Judged wood: 92.5 % of the wood texels, 4.0 %
// of the not-wood texels". Both lists must be non-empty before any rectangle is parsed.
constexpr std::string_view kTextTrained = "Trained on ";
constexpr std::string_view kTextWoodPatches = " wood and ";
constexpr std::string_view kTextOtherPatches = " not-wood rectangles";
constexpr std::string_view kTextJudged = "Judged wood: ";
constexpr std::string_view kTextOfWood = " of the wood texels, ";
constexpr std::string_view kTextOfOther = " of the not-wood texels";
constexpr std::string_view kTextWrote = "wrote ";
constexpr std::string_view kTextNeedBoth = "give at least one --wood and one --not-wood rectangle";

struct TrainArgs {
    std::vector<std::string> wood, notWood;
    std::string output;
    bool json = false;
};

// Gives part as a share of whole, with one decimal and a percent sign. For example, 37 of 40 gives
// 92.5, printed "92.5 %". A whole of 0 gives "0.0 %" instead of dividing by zero.
std::string Percent(uint64_t part, uint64_t whole) {
    const double p =
        whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", p);
    return text;
}

CommandRunner DefineTrain(CLI::App& command) {
    auto args = std::make_shared<TrainArgs>();
    command
        .add_option("--wood", args->wood,
                    "a rectangle of wood: TEXTURE:X,Y,W,H in texels\nfrom the picture's top "
                    "left corner (repeat it)")
        ->type_name("TEXTURE:X,Y,W,H");
    command
        .add_option("--not-wood", args->notWood,
                    "a rectangle of anything else: fields, grass,\nroads, roofs, shadows "
                    "(repeat it)")
        ->type_name("TEXTURE:X,Y,W,H");
    command.add_option("-o,--output", args->output, "the detector file to write")
        ->type_name("FILE")
        ->required();
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        // This check runs before any rectangle is parsed, so a missing kind is reported as a usage
        // error even when the rectangles that were given are malformed.
        if (args->wood.empty() || args->notWood.empty()) {
            throw UsageError(std::string(kTextNeedBoth));
        }
        std::vector<WoodPatch> patches;
        // A rectangle that cannot be parsed becomes a usage error prefixed with the option it came
        // from, so the user sees which list held it; the first bad rectangle ends the command.
        const auto add = [&](const std::vector<std::string>& texts, bool wood) {
            for (const std::string& text : texts) {
                try {
                    patches.push_back(ParseWoodPatch(text, wood));
                } catch (const SylvoraError& e) {
                    throw UsageError(std::string(wood ? "--wood " : "--not-wood ") + e.what());
                }
            }
        };
        // Wood rectangles go in first, then the others, so the patch list keeps the order in which
        // they were given within each kind.
        add(args->wood, true);
        add(args->notWood, false);
        // The patches are moved into training; the judging below uses model.Patches, the
        // rectangles as the model holds them.
        const WoodModel model = TrainWoodModel(std::move(patches));
        const auto detector = WoodDetector::Trained(model);
        // The detector is judged on the same rectangles it learnt from, so the figures show how
        // well it fits its training marks, not how it does on other textures.
        const WoodJudgement judged = JudgePatches(*detector, model.Patches);
        // The file is written before anything is printed, so a write that throws leaves no report
        // behind.
        WriteWoodModelFile(args->output, model);
        if (args->json) {
            // The rectangle counts are those given on the command line; the texel counts are the
            // judgement's totals and hits for each kind.
            PrintJson(io.out, Json{{"detector", args->output},
                                   {"wood_rectangles", args->wood.size()},
                                   {"not_wood_rectangles", args->notWood.size()},
                                   {"wood_texels", judged.Wood},
                                   {"wood_texels_judged_wood", judged.WoodAsWood},
                                   {"not_wood_texels", judged.Other},
                                   {"not_wood_texels_judged_wood", judged.OtherAsWood}});
            return static_cast<int>(kExitOk);
        }
        io.out << kTextTrained << args->wood.size() << kTextWoodPatches << args->notWood.size()
               << kTextOtherPatches << '\n';
        // Each percentage is taken of its own kind's texel total, so the two figures need not add
        // up to anything.
        io.out << kTextJudged << Percent(judged.WoodAsWood, judged.Wood) << kTextOfWood
               << Percent(judged.OtherAsWood, judged.Other) << kTextOfOther << '\n';
        io.out << kTextWrote << PrintableText(args->output) << '\n';
        return static_cast<int>(kExitOk);
    };
}

const RegisterCommand kTrain(
    {"train", "make a woods detector from marked rectangles",
     "Reads the rectangles of the textures given, fits the colours of the wood\n"
     "rectangles and of the others, and writes a small text file: the\n"
     "detector's numbers and the rectangles it learnt from. Give it to the\n"
     "planting commands with --detector FILE (or DetectorFile= in the settings\n"
     "file): a texel then gets trees only where its colour is wood, whatever\n"
     "the Planting and Resolution settings say. Mark a few rectangles of each\n"
     "kind of ground the scenery has (forest, fields, meadows, roads, roofs,\n"
     "shadows), on several tiles. Prints how much of the rectangles' texels\n"
     "the detector calls wood.\n",
     DefineTrain});

}  // namespace

}  // namespace sylvora::cli
