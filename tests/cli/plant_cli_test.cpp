/*
 * Tests the plant and render commands end to end on generated lake textures and the sample BMPs.
 * Each test runs a command through RunCommand, or through RunCli with string streams, and reads
 * the PNGs it wrote back with ReadPng. It then checks their pixels: no trees on the water or its
 * band, the decoded texture reproduced exactly, and the overlay's colour areas matching the lake,
 * the band and the reported tree count. Further tests check that bad options exit with kExitUsage,
 * name the option and print nothing on stdout. Unreadable input and unwritable output exit with
 * kExitFailure, and "-" sends the PNG bytes to stdout unless stdout is a terminal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/base/file_io.h"
#include "core/planting_fixtures.h"
#include "core/test_util.h"
#include "core/tile/texture.h"
#include "core/tile/vegetation_mask.h"
#include "png_read.h"

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::Picture;
using test::ReadPng;
using test::RunCommand;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The preview of a lake texture: trees stand around the lake, none on it or its band.
TEST(PlantCommand, WritesThePreviewAndTheMaskAndPrintsTheCaption) {
    const struct {
        const char* band;
        int width;
    } cases[] = {{"normal", 12}, {"wide", 24}, {"none", 0}};
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string texture = dir.File("021013210321021Su.bmp");
        test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks(96, 159)));
        const std::string preview = dir.File("preview.png");
        const std::string mask = dir.File("mask.png");
        const CliRun r =
            RunCommand({"plant", texture, "-o", preview, "--mask", mask, "--water-band", c.band,
                        "--planting", "69", "--resolution", "152"});
        SCOPED_TRACE(c.band);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("Trees planted  "));
        EXPECT_THAT(r.out, HasSubstr("passes: "));
        EXPECT_THAT(r.out, HasSubstr("wrote " + preview));

        const Picture picture = ReadPng(preview);
        // The preview is drawn at two display pixels a texel, so the 256-texel texture gives 512.
        ASSERT_EQ(picture.width, 512);
        ASSERT_EQ(picture.height, 512);
        // A frame of a tree at texel x reaches display pixel 2x + 6, one texel past its
        // block, so the band is checked one texel in from its edge.
        const int lo = 2 * (96 - c.width) + 2;
        // For the normal band, lo = 2 * 84 + 2 = 170 and hi = 2 * 171 + 1 = 343, so no green pixel
        // may lie in the square from 170 to 343 on both axes; with no band that square is 194 to
        // 319.
        const int hi = 2 * (159 + c.width) + 1;
        int green = 0;
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                if (picture.IsGreen(x, y)) {
                    ++green;
                    ASSERT_FALSE(x >= lo && x <= hi && y >= lo && y <= hi)
                        << "tree frame on the water or its band at " << x << "," << y;
                }
            }
        }
        // At least one tree must be drawn, so an empty preview cannot pass the check above.
        EXPECT_GT(green, 0);

        const Picture plantMask = ReadPng(mask);
        // The mask is at texel resolution, half the size of the preview.
        EXPECT_EQ(plantMask.width, 256);
        EXPECT_EQ(plantMask.height, 256);
    }
}

// The picture holds the decoded texture exactly, red, green and blue in their places.
TEST(RenderCommand, WritesTheDecodedTexturePixelForPixel) {
    test::TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks(40, 90)));
    const std::string picture = dir.File("tile.png");
    const CliRun r = RunCommand({"render", texture, "-o", picture});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + picture + "\n");

    Workspace ws;
    test::RecordingMessages messages;
    NullProgress progress;
    // The same file is decoded in the process to get the reference bitmap the PNG must match.
    ASSERT_TRUE(ReadTexture(ws, texture, messages, progress));
    const Picture png = ReadPng(picture);
    ASSERT_EQ(png.width, Image32::kWidth);
    ASSERT_EQ(png.height, Image32::kHeight);
    int differing = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            const uint32_t want = ws.Images.TextureBitmap.At(x, y);
            const uint8_t* got = png.At(x, y);
            // Mismatches are counted rather than asserted one by one, so a failure reports how
            // many pixels differ instead of thousands of lines.
            differing +=
                got[0] != PixelRed(want) || got[1] != PixelGreen(want) || got[2] != PixelBlue(want);
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(PlantCommand, PlantsTheSampleTextures) {
    const fs::path samples(SYLVORA_SAMPLES_DIR);
    std::error_code ec;
    std::vector<std::string> textures;
    // A folder that cannot be read leaves the error in ec and the list empty, which skips the test
    // instead of failing it.
    for (const auto& entry : fs::directory_iterator(samples, ec)) {
        if (entry.path().extension() == ".bmp") {
            textures.push_back(entry.path().string());
        }
    }
    if (textures.empty()) {
        GTEST_SKIP() << "no sample textures in " << samples;
    }
    test::TempDir dir;
    // At most three samples are planted, to keep the test short.
    for (std::size_t i = 0; i < textures.size() && i < 3; ++i) {
        const std::string preview = dir.File("preview" + std::to_string(i) + ".png");
        const CliRun r = RunCommand({"plant", textures[i], "-o", preview});
        ASSERT_EQ(r.code, 0) << textures[i] << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr("Trees planted  "));
        EXPECT_EQ(ReadPng(preview).width, 512);
    }
}

TEST(PlantCommand, RefusesBadOptionsNamingThem) {
    test::TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks()));
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--planting", "70"}, "--planting: must be a whole number from 15 to 69"},
        {{"--resolution", "101"}, "--resolution: must be a whole number from 102 to 152"},
        {{"--max-trees", "150"}, "--max-trees: must be 100 to 1000 in steps of 100"},
        {{"--water-band", "broad"}, "--water-band: must be normal, wide or none"},
        {{"--tree-spacing", "tight"}, "--tree-spacing: must be start, narrow or wide"},
        {{"--shade", "3"}, "--shade"},
        {{"-o", "tile.bmp"}, "-o tile.bmp: pictures are written as PNG"},
        {{"--overlay", "x.PNG.txt"}, "--overlay x.PNG.txt: pictures are written as PNG"},
        {{"-o", "-", "--mask", "-"}, "only one thing can go to standard output"},
        {{"-o", "-", "--json"}, "only one thing can go to standard output"},
    };
    // Each case adds its options after the texture; all must fail as usage errors, naming the
    // option on stderr with nothing on stdout.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"plant", texture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = RunCommand(args);
        EXPECT_EQ(r.code, kExitUsage) << c.says;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_TRUE(r.out.empty());
    }
    // A plant command without a texture is also a usage error.
    EXPECT_EQ(RunCommand({"plant"}).code, kExitUsage);
}

TEST(PlantCommand, ReportsTexturesItCannotReadWithTheirPath) {
    test::TempDir dir;
    const std::string missing = dir.File("nothere.bmp");
    const std::string notBmp = dir.File("text.bmp");
    test::WriteBytes(notBmp, {'h', 'e', 'l', 'l', 'o'});
    const struct {
        std::string path;
        const char* says;
    } cases[] = {{missing, "no such file"}, {notBmp, "Not a bmp file."}};
    for (const auto& c : cases) {
        const std::string preview = dir.File("p.png");
        const CliRun r = RunCommand({"plant", c.path, "-o", preview});
        EXPECT_EQ(r.code, kExitFailure);
        // The error is prefixed with the path that could not be read.
        EXPECT_THAT(r.err, HasSubstr(c.path + ": error: " + c.says));
        // No preview may be created when the input fails.
        EXPECT_FALSE(fs::exists(preview));
    }
}

TEST(PlantCommand, UnwritablePreviewIsAnErrorNamingTheFile) {
    test::TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks()));
    // The parent folder does not exist, so the preview cannot be written.
    const std::string preview = dir.File("no-such-folder/preview.png");
    const CliRun r = RunCommand({"plant", texture, "-o", preview});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_THAT(r.err, HasSubstr(preview));
}

TEST(PlantCommand, HelpListsThePlantingOptions) {
    const CliRun r = RunCommand({"plant", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("Usage: sylvora-cli plant [OPTIONS] TEXTURE"));
    EXPECT_THAT(r.out, HasSubstr("--overlay"));
    EXPECT_THAT(r.out, HasSubstr("--max-trees"));
    EXPECT_THAT(r.out, HasSubstr("--tree-spacing"));
}

uint32_t PixelOf(const Picture& picture, int x, int y) {
    // The rows are packed 3 bytes a pixel; for example, (2, 1) in a 512-wide picture is at 3 *
    // (512 + 2) = 1542.
    const uint8_t* p = &picture.rgb[3 * (static_cast<std::size_t>(y) * picture.width + x)];
    return MakePixel(p[0], p[1], p[2]);
}

// The overlay of a lake texture: every display pixel is water, band, vegetation or tree,
// each in its own colour, and the areas are exactly the lake and its band.
TEST(PlantCommand, OverlayShowsWaterBandVegetationAndTrees) {
    test::TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks(96, 159)));
    const std::string overlay = dir.File("overlay.png");
    const CliRun r = RunCommand({"plant", texture, "--overlay", overlay, "--planting", "69",
                                 "--resolution", "152", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const int trees = nlohmann::json::parse(r.out)["trees"].get<int>();
    ASSERT_GT(trees, 0);

    const Picture picture = ReadPng(overlay);
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 512);
    const uint32_t vegetation = MakePixel(16, 48, 16);  // the texture's colour
    // This is a channel-wise average with integer division, the same blend the overlay is expected
    // to use.
    const auto half = [](uint32_t a, uint32_t b) {
        return MakePixel((PixelRed(a) + PixelRed(b)) / 2, (PixelGreen(a) + PixelGreen(b)) / 2,
                         (PixelBlue(a) + PixelBlue(b)) / 2);
    };
    std::map<uint32_t, int> counts;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            ++counts[PixelOf(picture, x, y)];
        }
    }
    // Only four colours may appear: water, blended band, tree and blended vegetation.
    EXPECT_EQ(counts.size(), 4u);
    // The lake covers texels 96 to 159, that is 64 a side, and each texel covers 2 x 2 display
    // pixels.
    EXPECT_EQ(counts[kOverlayWater], 64 * 64 * 4);
    // The 12-texel band on each side makes a square of 64 + 24 = 88 texels, and the band is that
    // square less the lake.
    EXPECT_EQ(counts[half(vegetation, kOverlayBand)], (88 * 88 - 64 * 64) * 4);
    // Each tree covers nine texels.
    EXPECT_EQ(counts[kOverlayTree], trees * 9 * 4);
    // Everything outside the band square and the trees is vegetation, which only adds up if no
    // tree square overlaps another tree or the band.
    EXPECT_EQ(counts[half(vegetation, kOverlayVegetation)],
              512 * 512 - 88 * 88 * 4 - trees * 9 * 4);
    EXPECT_EQ(PixelOf(picture, 2 * 128, 2 * 128), kOverlayWater);
    // Display x 180 is texel 90, six texels west of the lake edge at 96, so it falls inside the
    // 12-texel band.
    EXPECT_EQ(PixelOf(picture, 2 * 90, 2 * 128), half(vegetation, kOverlayBand));
}

// "-" sends the picture to standard output, byte for byte what the file would hold.
TEST(PlantCommand, PicturesGoToStandardOutput) {
    test::TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks()));
    const std::string file = dir.File("tile.png");
    ASSERT_EQ(RunCommand({"render", texture, "-o", file}).code, 0);
    const CliRun rendered = RunCommand({"render", texture, "-o", "-"});
    ASSERT_EQ(rendered.code, 0) << rendered.err;
    const std::vector<uint8_t> bytes = test::ReadBytes(file);
    // The bytes on stdout must equal the file written by the same command with -o.
    EXPECT_EQ(rendered.out, std::string(bytes.begin(), bytes.end()));

    const CliRun overlay = RunCommand({"plant", texture, "--overlay", "-"});
    ASSERT_EQ(overlay.code, 0) << overlay.err;
    // The overlay sent to stdout must begin with the 8-byte PNG signature.
    EXPECT_EQ(overlay.out.substr(0, 8), "\x89PNG\r\n\x1A\n");

    // Not onto a terminal.
    std::ostringstream out, err;
    std::istringstream in;
    // With stdout marked as a terminal, writing a picture there is refused as a usage error and
    // stdout stays empty.
    CliIo io{out, err, &in, /*outIsTerminal=*/true};
    EXPECT_EQ(RunCli({"render", texture, "-o", "-"}, io), kExitUsage);
    EXPECT_THAT(err.str(), HasSubstr("standard output is a terminal"));
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace sylvora::cli
