// inspect and render: look at textures without planting anything.
#include <ostream>

#include "cli/cli.h"
#include "cli/png_writer.h"
#include "core/names.h"
#include "core/texture.h"
#include "core/workspace.h"

namespace sylvora::cli {

namespace {

int RunInspect(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {}, {});
    if (args.Positionals().empty()) {
        throw UsageError("give at least one texture file");
    }
    Workspace ws;
    NullProgress progress;
    int failures = 0;
    for (const std::string& path : args.Positionals()) {
        CollectMessages messages;
        TextureStatus status{};
        bool ok = false;
        try {
            ok = ReadTexture(ws, path, messages, progress, &status);
        } catch (const SylvoraError& e) {
            messages.texts.emplace_back(e.what());
        }
        if (!ok) {
            ++failures;
            if (status == TextureStatus::Missing) {
                messages.texts.emplace_back(kNoSuchFile);
            }
            PrintFileError(io.err, path, messages.texts);
            continue;
        }
        CollectMessages nameMessages;
        const int64_t number = TileNumberOf(path, nameMessages);
        io.out << path << '\n';
        io.out << "  tile digits:        " << ws.AutoTex.TileDigits << '\n';
        io.out << "  tile number:        "
               << (nameMessages.texts.empty() ? std::to_string(number) : nameMessages.texts[0])
               << '\n';
        io.out << "  annotation file:    " << ws.AutoTex.TileDigits << ws.AutoTex.AgnSuffix << '\n';
        io.out << "  transparent texels: " << ws.TransparentCount << '\n';
    }
    return failures ? kExitFailure : kExitOk;
}

int RunRender(const std::vector<std::string>& argv, CliIo& io) {
    const Args args(argv, {"-o", "--output"}, {"--batch-background"});
    if (args.Positionals().size() != 1) {
        throw UsageError("give exactly one texture file");
    }
    const auto output = args.Value("-o") ? args.Value("-o") : args.Value("--output");
    if (!output) {
        throw UsageError("give the PNG file to write with -o OUT.png");
    }
    const std::string& path = args.Positionals()[0];
    Workspace ws;
    const RunMode mode = args.Has("--batch-background") ? RunMode::Batch : RunMode::Single;
    StreamMessages messages(io.err);
    NullProgress progress;
    TextureStatus status{};
    if (!ReadTexture(ws, path, messages, progress, &status, mode)) {
        if (status == TextureStatus::Missing) {
            PrintFileError(io.err, path, kNoSuchFile);
        }
        return kExitFailure;
    }
    WritePng(*output, ws.Images.TextureBitmap.Pixels(), Image32::kWidth, Image32::kHeight);
    io.out << "wrote " << *output << '\n';
    return kExitOk;
}

const RegisterCommand kInspect({"inspect", "show tile digits, tile number and water of textures",
                                "Usage: sylvora-cli inspect TEXTURE...\n"
                                "\n"
                                "Reads each texture and prints its tile digits, its tile number\n"
                                "(or \"error name2num\" when the name does not hold exactly 15\n"
                                "digits), its annotation file name and its count of transparent\n"
                                "(water) texels. A file that cannot be read is reported with its\n"
                                "reason; the exit code is 1 when any file failed.\n",
                                RunInspect});

const RegisterCommand kRender({"render", "decode a texture into a PNG picture",
                               "Usage: sylvora-cli render TEXTURE -o OUT.png [--batch-background]\n"
                               "\n"
                               "Decodes the texture and writes it as a 256 x 256 PNG. Water\n"
                               "(transparent texels) shows the rippled water picture, or black\n"
                               "with --batch-background, as during a batch run.\n",
                               RunRender});

}  // namespace

}  // namespace sylvora::cli
