#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/file_io.h"
#include "core/planting_fixtures.h"
#include "core/test_util.h"

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::RunCommand;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
    bool IsGreen(int x, int y) const {
        const uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
        return p[0] == 0 && p[1] == 240 && p[2] == 0;
    }
};

// Reads an 8-bit RGB PNG; fails the test on anything else.
Picture ReadPng(const std::string& path) {
    Picture picture;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return picture;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "not a PNG: " << path;
        return Picture{};
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        png_read_row(png, &picture.rgb[static_cast<std::size_t>(y) * picture.width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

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
        ASSERT_EQ(picture.width, 512);
        ASSERT_EQ(picture.height, 512);
        // A frame of a tree at texel x reaches display pixel 2x + 6, one texel past its
        // block, so the band is checked one texel in from its edge.
        const int lo = 2 * (96 - c.width) + 2;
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
        EXPECT_GT(green, 0);

        const Picture plantMask = ReadPng(mask);
        EXPECT_EQ(plantMask.width, 256);
        EXPECT_EQ(plantMask.height, 256);
    }
}

TEST(PlantCommand, PlantsTheSampleTextures) {
    const fs::path samples(SYLVORA_SAMPLES_DIR);
    std::error_code ec;
    std::vector<std::string> textures;
    for (const auto& entry : fs::directory_iterator(samples, ec)) {
        if (entry.path().extension() == ".bmp") {
            textures.push_back(entry.path().string());
        }
    }
    if (textures.empty()) {
        GTEST_SKIP() << "no sample textures in " << samples;
    }
    test::TempDir dir;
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
        {{"--planting", "70"}, "--planting must be a whole number from 15 to 69"},
        {{"--resolution", "101"}, "--resolution must be a whole number from 102 to 152"},
        {{"--max-trees", "150"}, "--max-trees must be 100 to 1000 in steps of 100"},
        {{"--water-band", "broad"}, "--water-band must be normal, wide or none"},
        {{"--tree-spacing", "tight"}, "--tree-spacing must be start, narrow or wide"},
        {{"--shade", "3"}, "unknown option --shade"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"plant", texture};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = RunCommand(args);
        EXPECT_EQ(r.code, kExitUsage) << c.says;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_TRUE(r.out.empty());
    }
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
        EXPECT_THAT(r.err, HasSubstr(c.path + ": error: " + c.says));
        EXPECT_FALSE(fs::exists(preview));
    }
}

TEST(PlantCommand, UnwritablePreviewIsAnErrorNamingTheFile) {
    test::TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::LakeBlocks()));
    const std::string preview = dir.File("no-such-folder/preview.png");
    const CliRun r = RunCommand({"plant", texture, "-o", preview});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_THAT(r.err, HasSubstr(preview));
}

TEST(PlantCommand, HelpListsThePlantingOptions) {
    const CliRun r = RunCommand({"plant", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("Usage: sylvora-cli plant TEXTURE"));
    EXPECT_THAT(r.out, HasSubstr("--max-trees"));
    EXPECT_THAT(r.out, HasSubstr("--tree-spacing"));
}

}  // namespace
}  // namespace sylvora::cli
