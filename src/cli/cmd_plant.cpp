// plant: plants one texture as "Build Agn" does right after opening it, and shows the
// result as the window would: the trees-planted caption and the preview picture.
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/png_writer.h"
#include "core/planter.h"
#include "core/preview.h"
#include "core/texture.h"
#include "core/workspace.h"

namespace sylvora::cli {

namespace {

constexpr std::string_view kPlantUsage =
    "Usage: sylvora-cli plant TEXTURE [planting options] [-o PREVIEW.png] [--mask MASK.png]\n"
    "\n"
    "Reads the texture, prepares its planting mask (grey scan, threshold, water band)\n"
    "and plants trees exactly as \"Build Agn\" does after the texture was opened. Prints\n"
    "the \"Trees planted\" caption and the number of planting passes.\n"
    "\n"
    "  -o, --output FILE     write the preview picture (512 x 512 PNG): the texture with\n"
    "                        the planted trees as green frames\n"
    "  --mask FILE           write the planting mask after planting (256 x 256 PNG):\n"
    "                        black where a tree could still stand, white elsewhere\n"
    "\n"
    "No annotation file is read, so there are no old trees or houses and --preserve\n"
    "changes nothing here.\n"
    "\n";

const std::string kPlantHelp = std::string(kPlantUsage) + std::string(kPlantingOptionsHelp);

int RunPlant(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(
        argv, Union(Union(PlantingValueOptions(), SettingsOptions()), {"-o", "--output", "--mask"}),
        PlantingFlags());
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one texture file");
    }
    if (args.Value("-o") && args.Value("--output")) {
        throw UsageError("give the preview file once, with -o or with --output");
    }
    PlantingOptions opts;
    HeaderOptions unusedHeader;
    ResolvePlantingAndHeader(args, opts, unusedHeader, io);
    const auto preview = args.Value("-o") ? args.Value("-o") : args.Value("--output");
    const auto mask = args.Value("--mask");

    const std::string& path = args.Positionals()[0];
    Workspace ws;
    NullProgress progress;
    CollectMessages messages;
    TextureStatus status{};
    if (!ReadTexture(ws, path, messages, progress, &status)) {
        if (status == TextureStatus::Missing) {
            messages.texts.emplace_back(kNoSuchFile);
        }
        PrintFileError(io.err, path, messages.texts);
        return kExitFailure;
    }

    TreePlanter planter;
    PreviewPicture picture;
    const BuildResult result = PlantTile(planter, ws, opts, progress, messages, picture);
    for (const std::string& text : messages.texts) {
        io.err << path << ": " << text << '\n';
    }
    if (result.Status != BuildStatus::Built) {
        return kExitFailure;
    }
    io.out << picture.Caption() << '\n';
    io.out << "passes: " << result.Passes << '\n';
    if (preview) {
        WritePng(*preview, picture.Image().Pixels(), PreviewImage::kSize, PreviewImage::kSize);
        io.out << "wrote " << *preview << '\n';
    }
    if (mask) {
        WritePng(*mask, ws.Images.PlantBitmap.Pixels(), Image32::kWidth, Image32::kHeight);
        io.out << "wrote " << *mask << '\n';
    }
    return kExitOk;
}

const RegisterCommand kPlant({"plant", "plant trees on one texture and draw the preview",
                              kPlantHelp, RunPlant});

}  // namespace

}  // namespace sylvora::cli
