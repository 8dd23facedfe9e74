// plant: plants one texture as "Build Agn" does right after opening it, and shows the
// result as the window would (the trees-planted caption and the preview picture), and
// as a designer wants to check it (the mask and the overlay).
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/picture_output.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/runs/batch.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"
#include "core/tile/vegetation_mask.h"
#include "core/tile/workspace.h"

namespace sylvora::cli {

namespace {

// Registers the plant command, which reads one texture into a Workspace and plants it with
// PlantTile, filling a PreviewPicture and the workspace masks. For a tile name, the houses from
// the tile's annotation file are applied first. Before any reading, the three optional picture
// targets are checked so that at most one of them, or --json, uses standard output, and planting
// options are resolved from settings and flags. Collected messages go to stderr prefixed with the
// texture path, and a failed read or an unbuilt tile returns failure. This legend is printed under
// the overlay's "wrote" line.
constexpr std::string_view kOverlayLegend =
    "green: vegetation where trees may stand; orange: the water band; blue: water; "
    "magenta: kept clear around houses; white: excluded areas; yellow: kept free by "
    "vector features; cyan: vector water and its band; grey: outside a layer's woods; "
    "red: trees";

// An empty picture path means that picture was not requested.
struct PlantArgs {
    std::string texture;
    std::string preview, mask, overlay;
    bool json = false;
    PlantingArgs planting;
    SettingsArgs settings;
};

CommandRunner DefinePlant(CLI::App& command) {
    auto args = std::make_shared<PlantArgs>();
    command.add_option("TEXTURE", args->texture, "the texture file")->type_name("")->required();
    command
        .add_option("-o,--output", args->preview,
                    "write the preview (512 x 512 PNG): the texture\nwith the planted trees as "
                    "green frames")
        ->type_name("FILE.png");
    command
        .add_option("--overlay", args->overlay,
                    "write the overlay (512 x 512 PNG): vegetation\nfound green, water band "
                    "orange, water blue,\ntrees red")
        ->type_name("FILE.png");
    command
        .add_option("--mask", args->mask,
                    "write the planting mask as prepared (256 x 256\nPNG): black where a tree "
                    "may stand")
        ->type_name("FILE.png");
    AddJsonFlag(command, args->json);
    AddPlantingOptions(command, args->planting);
    AddSettingsOption(command, args->settings);
    return [args](CliIo& io) {
        // Pairs each target with its option name, so that CheckPictureTarget can name the
        // offending option.
        const std::pair<const std::string*, const char*> outputs[] = {
            {&args->preview, "-o"}, {&args->overlay, "--overlay"}, {&args->mask, "--mask"}};
        // The bool adds 0 or 1, so this counts the targets set to "-". For example, "-o - --json"
        // gives 1 together with json, which is rejected.
        int toStandardOutput = 0;
        for (const auto& [target, option] : outputs) {
            if (!target->empty()) {
                CheckPictureTarget(*target, option, io);
                toStandardOutput += *target == kStandardOutput;
            }
        }
        if (toStandardOutput > 1 || (toStandardOutput == 1 && args->json)) {
            throw UsageError("only one thing can go to standard output: one picture, or --json");
        }
        PlantingOptions opts;
        // The header options are required by ResolvePlantingAndHeader, but plant writes no
        // annotation file, so they are never read.
        HeaderOptions unusedHeader;
        ResolvePlantingAndHeader(args->settings, &args->planting, nullptr, opts, unusedHeader, io);

        const std::string& path = args->texture;
        Workspace ws;
        NullProgress progress;
        CollectMessages messages;
        TextureStatus status{};
        // status tells a missing file apart from other read failures; only a missing file gets the
        // kNoSuchFile message added to those ReadTexture collected.
        if (!ReadTexture(ws, path, messages, progress, &status)) {
            if (status == TextureStatus::Missing) {
                messages.texts.emplace_back(kNoSuchFile);
            }
            PrintFileError(io.err, path, messages.texts);
            return static_cast<int>(kExitFailure);
        }

        // The tile's houses are kept clear as the window keeps them; its vegetation is not
        // read (a fresh planting, as documented). A name that is no tile name has no
        // annotation file: the digits in it may be another tile's.
        std::optional<AgnData> agn;
        if (IsTileName(path)) {
            agn = ReadAgn(CurrentAgnPath(ws.AutoTex));
        }
        if (agn) {
            // The data is moved because agn is not used again after this call.
            ApplyAgn(ws, std::move(*agn));
            // Runs after ApplyAgn, so it outlines the houses just placed in the workspace.
            OutlinesFromHouses(ws);
        }

        TreePlanter planter;
        PreviewPicture picture;
        const BuildResult result = PlantTile(planter, ws, opts, progress, messages, picture);
        // The messages are printed even when planting fails, so the reason for a failure reaches
        // stderr before the exit code is returned.
        for (const std::string& text : messages.texts) {
            io.err << PrintableText(path) << ": " << PrintableText(text) << '\n';
        }
        if (result.Status != BuildStatus::Built) {
            return static_cast<int>(kExitFailure);
        }
        // Text goes to stdout unless a picture does.
        const bool report = toStandardOutput == 0;
        if (report && !args->json) {
            io.out << picture.Caption() << '\n';
            io.out << "passes: " << result.Passes << '\n';
        }
        // Confirms each written file, but only in plain-text mode, and never for "-", because then
        // the picture itself occupies stdout.
        const auto wrote = [&](const std::string& target) {
            if (report && !args->json && target != kStandardOutput) {
                io.out << "wrote " << PrintableText(target) << '\n';
            }
        };
        if (!args->preview.empty()) {
            WritePicture(args->preview, picture.Image().Pixels(), PreviewImage::kSize,
                         PreviewImage::kSize, io);
            wrote(args->preview);
        }
        if (!args->overlay.empty()) {
            Image32 overlay;
            DrawPlantingOverlay(ws, overlay);
            // The overlay is drawn at Image32 size and then doubled in both directions, so the
            // dimensions passed here are twice Image32's.
            WritePicture(args->overlay,
                         Doubled(overlay.Pixels(), Image32::kWidth, Image32::kHeight),
                         2 * Image32::kWidth, 2 * Image32::kHeight, io);
            wrote(args->overlay);
            if (report && !args->json) {
                io.out << "  " << kOverlayLegend << '\n';
            }
        }
        if (!args->mask.empty()) {
            // The mask is written at its native Image32 size, as it was prepared.
            WritePicture(args->mask, ws.Images.MaskBitmap.Pixels(), Image32::kWidth,
                         Image32::kHeight, io);
            wrote(args->mask);
        }
        if (args->json) {
            // A picture that was not requested appears as null, so every key is present in the
            // JSON whatever options were given.
            const auto file = [](const std::string& target) {
                return target.empty() ? Json(nullptr) : Json(target);
            };
            PrintJson(io.out, Json{{"texture", path},
                                   {"trees", ws.TreeCount()},
                                   {"passes", result.Passes},
                                   {"caption", picture.Caption()},
                                   {"transparent_texels", ws.TransparentCount},
                                   {"houses", ws.AutoTex.OldHouses.size()},
                                   {"excluded_areas", ws.Blocked.AreasTouching},
                                   {"vector_features", ws.Blocked.FeaturesTouching},
                                   {"preview", file(args->preview)},
                                   {"overlay", file(args->overlay)},
                                   {"mask", file(args->mask)}});
        }
        return static_cast<int>(kExitOk);
    };
}

const RegisterCommand kPlant(
    {"plant", "plant trees on one texture and draw what happened",
     "Reads the texture, prepares its planting mask (grey scan, threshold, water band)\n"
     "and plants trees exactly as \"Build Agn\" does after the texture was opened. Prints\n"
     "the \"Trees planted\" caption and the number of planting passes. Nothing is\n"
     "written but the pictures asked for. The houses of the tile's annotation file, when\n"
     "there is one, are kept clear; its vegetation is not read, so there are no old\n"
     "trees and --preserve changes nothing here.\n"
     "\n"
     "The overlay shows why the tile got the trees it got: where vegetation was found\n"
     "clear of the water (green), the band kept free along the water (orange), the\n"
     "water (blue), what is kept clear around the houses (magenta), the excluded\n"
     "areas (white), what the vector layers keep free (yellow: features, cyan: water\n"
     "and its band, grey: outside the woods of a woods layer) and the trees planted\n"
     "(red).\n",
     DefinePlant});

}  // namespace

}  // namespace sylvora::cli
