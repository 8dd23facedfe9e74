// inspect and render: look at textures without planting anything.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "cli/options.h"
#include "cli/picture_output.h"
#include "core/base/names.h"
#include "core/runs/batch.h"
#include "core/tile/texture.h"
#include "core/tile/workspace.h"

namespace sylvora::cli {

namespace {

// Registers two commands that read textures into a fresh Workspace and plant nothing. inspect
// reads each given file in turn, counts the failures and prints either indented text blocks or one
// JSON array at the end. render reads one texture, in single or batch mode, and writes its decoded
// bitmap as a PNG. Both add the no-such-file text when the read reports a Missing status, and both
// send read failures through PrintFileError to the error stream. Each Define function binds its
// options to shared arguments that the returned runner captures, so the parsed values outlive the
// definition.
constexpr std::string_view kNotATileName = "none: not a tile name";

struct InspectArgs {
    std::vector<std::string> textures;
    bool json = false;
};

// TEXTURE takes one or more paths and is required, so the runner always has at least one file to
// read.
CommandRunner DefineInspect(CLI::App& command) {
    auto args = std::make_shared<InspectArgs>();
    command
        .add_option("TEXTURE", args->textures, "texture files")

        ->type_name("")
        ->required();
    AddJsonFlag(command, args->json);
    return [args](CliIo& io) {
        // One Workspace serves every file: its AutoTex fields and TransparentCount are read right
        // after each successful read, before the next read replaces them.
        Workspace ws;
        NullProgress progress;
        int failures = 0;
        Json list = Json::array();
        for (const std::string& path : args->textures) {
            // Messages are fresh for each file, so an error report carries only that file's
            // reasons.
            CollectMessages messages;
            TextureStatus status{};
            bool ok = false;
            // A SylvoraError thrown by the read becomes one more message instead of ending the
            // command, so the remaining files are still inspected.
            try {
                ok = ReadTexture(ws, path, messages, progress, &status);
            } catch (const SylvoraError& e) {
                messages.texts.emplace_back(e.what());
            }
            if (!ok) {
                ++failures;
                // A Missing status gets the no-such-file text appended, which makes it the last
                // message and so the one kept in the JSON entry.
                if (status == TextureStatus::Missing) {
                    messages.texts.emplace_back(kNoSuchFile);
                }
                PrintFileError(io.err, path, messages.texts);
                if (args->json) {
                    // A failed file's JSON entry holds only the last message, while the error
                    // stream shows all of them.
                    list.push_back(Json{{"file", path}, {"error", messages.texts.back()}});
                }
                continue;
            }
            // Only a tile's name has a tile: a name with more digits would point at another.
            const bool tile = IsTileName(path);
            NullMessages quiet;
            // TileNumberOf is only asked for a tile name, and its messages are dropped; any other
            // name gets 0, which is never shown.
            const int64_t number = tile ? TileNumberOf(path, quiet) : 0;
            // Built even for a name that is not a tile, but used only when it is one.
            const std::string agnName = ws.AutoTex.TileDigits + ws.AutoTex.AgnSuffix;
            if (args->json) {
                list.push_back(Json{{"file", path},
                                    {"tile_name", tile},
                                    {"tile_digits", tile ? Json(ws.AutoTex.TileDigits) : Json()},
                                    {"tile_number", tile ? Json(number) : Json(nullptr)},
                                    {"annotation_file", tile ? Json(agnName) : Json(nullptr)},
                                    {"transparent_texels", ws.TransparentCount}});
                continue;
            }
            // Text output: each field of a name that is not a tile shows kNotATileName instead.
            const std::string notTile(kNotATileName);
            io.out << PrintableText(path) << '\n';
            io.out << "  tile digits:        " << (tile ? ws.AutoTex.TileDigits : notTile) << '\n';
            io.out << "  tile number:        " << (tile ? std::to_string(number) : notTile) << '\n';
            io.out << "  annotation file:    " << (tile ? agnName : notTile) << '\n';
            io.out << "  transparent texels: " << ws.TransparentCount << '\n';
        }
        if (args->json) {
            PrintJson(io.out, list);
        }
        // One failed file is enough for the failure exit code, even though the other files were
        // printed and the JSON array was still written.
        return failures ? static_cast<int>(kExitFailure) : static_cast<int>(kExitOk);
    };
}

struct RenderArgs {
    std::string texture;
    std::string output;
    bool batchBackground = false;
};

CommandRunner DefineRender(CLI::App& command) {
    auto args = std::make_shared<RenderArgs>();
    command.add_option("TEXTURE", args->texture, "the texture file")->type_name("")->required();
    command.add_option("-o,--output", args->output, "the PNG file to write, - for standard output")
        ->type_name("FILE.png")
        ->required();
    command.add_flag("--batch-background", args->batchBackground,
                     "water black, as during a batch run");
    return [args](CliIo& io) {
        // The picture target is checked first, before any texture is read or decoded.
        CheckPictureTarget(args->output, "-o", io);
        Workspace ws;
        // --batch-background reads the texture in batch mode, which the help says paints water
        // black instead of the water picture.
        const RunMode mode = args->batchBackground ? RunMode::Batch : RunMode::Single;
        CollectMessages messages;
        NullProgress progress;
        TextureStatus status{};
        if (!ReadTexture(ws, args->texture, messages, progress, &status, mode)) {
            if (status == TextureStatus::Missing) {
                messages.texts.emplace_back(kNoSuchFile);
            }
            PrintFileError(io.err, args->texture, messages.texts);
            return static_cast<int>(kExitFailure);
        }
        // The picture always has the fixed Image32 size, whatever the texture held.
        WritePicture(args->output, ws.Images.TextureBitmap.Pixels(), Image32::kWidth,
                     Image32::kHeight, io);
        // With "-" the PNG bytes go to standard output, so the "wrote" line is left out to keep
        // text from mixing into them.
        if (args->output != kStandardOutput) {
            io.out << "wrote " << PrintableText(args->output) << '\n';
        }
        return static_cast<int>(kExitOk);
    };
}

const RegisterCommand kInspect(
    {"inspect", "show tile digits, tile number and water of textures",
     "Reads each texture and prints its tile digits, its tile number\n"
     "and its annotation file name (\"none: not a tile name\" when\n"
     "the name is not 15 digits, a season suffix and .bmp), and its\n"
     "count of transparent (water) texels. A file that cannot be read is reported with its\n"
     "reason; the exit code is 1 when any file failed.\n",
     DefineInspect});

const RegisterCommand kRender({"render", "decode a texture into a PNG picture",
                               "Decodes the texture and writes it as a 256 x 256 PNG. Water\n"
                               "(transparent texels) shows the rippled water picture, or black\n"
                               "with --batch-background, as during a batch run.\n",
                               DefineRender});

}  // namespace

}  // namespace sylvora::cli
