/*
 * Tests the map command end to end: each test fills a temporary folder with sample or generated
 * textures and annotation files, runs the command through RunCommand, and checks its --json
 * report, its text report and the PNG it wrote, read back with ReadPng. The JSON bounds are
 * checked against the tile-name mapping, and tile pixels against the colours of the textures
 * placed there. Damaged inputs must be named and still give a picture with exit code 1, while
 * option mistakes give exit code 2 and no picture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "core/base/geo.h"
#include "core/files/agn.h"
#include "core/test_util.h"
#include "png_read.h"

namespace sylvora::cli {
namespace {

using test::CopySamples;
using test::MakeTextureFile;
using test::ReadPng;
using test::RunCommand;
using test::UniformBlocks;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The samples after a batch: a block of 4 x 4 tiles, drawn at one pixel a texel. The
// bounds are the edges of the corner tiles as the tile-name mapping has them: the
// north-west corner lies in the first tile, the south-east corner is the north-west
// corner of the tile diagonally beyond the last.
TEST(MapCli, SamplesAfterABatch) {
    test::TempDir dir, out;
    CopySamples(dir.Path());
    // The batch writes the annotation files first, so the map has annotated tiles to count below.
    ASSERT_EQ(RunCommand({"batch", dir.Str()}).code, 0);
    const std::string picture = out.File("map.png");
    const auto r = RunCommand({"map", dir.Str(), "-o", picture, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json json = Json::parse(r.out);
    EXPECT_EQ(json["north_west_tile"], "013001010101000Su.bmp");
    EXPECT_EQ(json["south_east_tile"], "013001010101033Su.bmp");
    const double north = json["bounds"]["north"], south = json["bounds"]["south"];
    const double west = json["bounds"]["west"], east = json["bounds"]["east"];
    EXPECT_EQ(TileNameFromPosition(north, west), "013001010101000Su.bmp");
    // The south-east bound is the north-west corner of the cell diagonally beyond the last tile,
    // so stepping back one column and one row must name tile 033.
    const TileCell se = TileCellFromPosition(south, east);
    EXPECT_EQ(TileNameOfCell({se.Column - 1, se.Row - 1}), "013001010101033Su.bmp");
    // Moving a billionth of a degree north and west of that corner must land inside tile 033, so
    // the bound is that tile's edge and not a point further out.
    EXPECT_EQ(TileNameFromPosition(south + 1e-9, east - 1e-9), "013001010101033Su.bmp");
    EXPECT_EQ(json["tile_pixels"], 256);
    // Four tiles across at 256 pixels each gives 1024.
    EXPECT_EQ(json["map_width"], 1024);
    // There are 17 textures but 16 tiles: the extra one is another season of a tile already drawn,
    // counted as other_seasons and not drawn twice.
    EXPECT_EQ(json["counts"]["textures"], 17);
    EXPECT_EQ(json["counts"]["tiles"], 16);
    EXPECT_EQ(json["counts"]["other_seasons"], 1);
    EXPECT_GT(json["counts"]["annotated"], 10);
    // Every drawn tile is either annotated or not, so the two counts must add up to the 16 tiles.
    EXPECT_EQ(json["counts"]["annotated"].get<int>() + json["counts"]["not_annotated"].get<int>(),
              16);
    EXPECT_GT(json["counts"]["trees"], 1000);
    const test::Picture png = ReadPng(picture);
    // The size in the report must be the size of the file actually written.
    EXPECT_EQ(png.width, json["width"]);
    EXPECT_EQ(png.height, json["height"]);

    // The same as text.
    const auto text = RunCommand({"map", dir.Str(), "-o", picture});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Map written: " + picture + " (1024 x "));
    EXPECT_THAT(text.out, HasSubstr("Textures: 17; tiles drawn: 16 ("));
}

// Tiles land at their column and row in the PNG; textures without a tile number are
// counted and named, not drawn.
TEST(MapCli, PlacementAndNamesThatAreNoTiles) {
    test::TempDir dir, out;
    // Cell b is one column and two rows from a, so the map spans 2 columns and 3 rows.
    const TileCell a{5000, 3000}, b{5001, 3002};
    WriteBytes(dir.File(TileNameOfCell(a)), MakeTextureFile(UniformBlocks(0x001F, 0, 0)));
    WriteBytes(dir.File(TileNameOfCell(b)), MakeTextureFile(UniformBlocks(0x07E0, 0, 0)));
    for (const TileCell& cell : {a, b}) {
        // The first 15 characters are the tile number, so each tile gets an empty annotation file
        // with the matching name.
        WriteBytes(dir.File(TileNameOfCell(cell).substr(0, 15) + "an.agn"),
                   EncodeAgn(AgnHeader{}, {}, {}));
    }
    WriteBytes(dir.File("lake.bmp"), MakeTextureFile(UniformBlocks(0xF800, 0, 0)));
    // This name is expected among the names that are not tiles, next to lake.bmp, so it neither is
    // drawn nor widens the map.
    WriteBytes(dir.File("013001010101009Su.bmp"), MakeTextureFile(UniformBlocks(0xF800, 0, 0)));
    const std::string picture = out.File("map.png");
    const auto r = RunCommand({"map", dir.Str(), "-o", picture, "--width", "300", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json json = Json::parse(r.out);
    // The 300 pixels are divided by the 3 rows, the larger of the two counts, giving 100 pixels a
    // tile; dividing by the 2 columns would have given 150.
    EXPECT_EQ(json["tile_pixels"], 100);  // 3 rows
    EXPECT_EQ(json["columns"], 2);
    EXPECT_EQ(json["rows"], 3);
    EXPECT_EQ(json["counts"]["not_tile_names"], 2);
    EXPECT_THAT(json["not_tile_names"], ElementsAre("013001010101009Su.bmp", "lake.bmp"));
    const test::Picture png = ReadPng(picture);
    ASSERT_GE(png.width, 200);
    const auto rgb = [&](int x, int y) {
        const uint8_t* p = png.At(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Pixel (50, 50) is inside column 0, row 0, which is tile a; its 5-bit blue of 31 is drawn as
    // 248.
    EXPECT_EQ(rgb(50, 50), (std::vector<int>{0, 0, 248}));
    // Pixel (150, 250) is inside column 1, row 2, which is tile b; its 6-bit green of 63 is drawn
    // as 252.
    EXPECT_EQ(rgb(150, 250), (std::vector<int>{0, 252, 0}));
    // The two other cells have no texture, so they must not show either tile's colour.
    EXPECT_NE(rgb(150, 50), (std::vector<int>{0, 252, 0}));
    EXPECT_NE(rgb(50, 250), (std::vector<int>{0, 0, 248}));

    const auto text = RunCommand({"map", dir.Str(), "-o", picture});
    // In the text report the names come one a line, two spaces in, in sorted order.
    EXPECT_THAT(text.out, HasSubstr("Not tile names, not drawn: 2\n  013001010101009Su.bmp\n  "
                                    "lake.bmp\n"));
}

// A damaged texture and a damaged annotation file are named with the reason; the map
// is written all the same, and the exit code says that something could not be read.
TEST(MapCli, DamagedFilesAreNamedNotFatal) {
    test::TempDir dir, out;
    CopySamples(dir.Path());
    std::vector<uint8_t> cut = test::ReadBytes(dir.File("013001010101002Su.bmp"));
    // Cutting the texture to 3000 bytes must be reported as too short.
    cut.resize(3000);
    WriteBytes(dir.File("013001010101002Su.bmp"), cut);
    WriteBytes(dir.File("013001010101010an.agn"), {7, 7});
    const std::string picture = out.File("map.png");
    const auto r = RunCommand({"map", dir.Str(), "-o", picture});
    // Exit code 1 reports unreadable files even though the map itself is written.
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("Textures that could not be read: 1\n  "
                                 "013001010101002Su.bmp: too short\n"));
    EXPECT_THAT(r.out, HasSubstr("Annotation files that could not be read: 1\n  "
                                 "013001010101010an.agn: "));
    EXPECT_TRUE(fs::exists(picture));
    // A second run with --json writes the picture again and must report the same damage as counts
    // and named entries.
    const auto json = Json::parse(RunCommand({"map", dir.Str(), "-o", picture, "--json"}).out);
    EXPECT_EQ(json["counts"]["unreadable_textures"], 1);
    EXPECT_EQ(json["damaged_agn_files"][0]["name"], "013001010101010an.agn");
}

TEST(MapCli, MistakesAreExplained) {
    test::TempDir dir;
    const struct {
        std::vector<std::string> Args;
        int Code;
        const char* Says;
    } cases[] = {
        {{"map", dir.Str()}, 2, "--output is required"},
        {{"map", dir.Str(), "-o", dir.File("map.jpg")}, 2, "pictures are written as PNG"},
        {{"map", dir.Str(), "-o", dir.File("m.png"), "--width", "10"}, 2, "from 64 to 16384"},
        {{"map", dir.File("nope"), "-o", dir.File("m.png")}, 1, "no such folder"},
        {{"map", dir.Str(), "-o", dir.File("m.png")}, 1, "no texture with a tile name"},
        {{"map", dir.Str(), "-o", "-", "--json"}, 2, "both want standard output"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(c.Args);
        EXPECT_EQ(r.code, c.Code) << c.Says;
        EXPECT_THAT(r.err, HasSubstr(c.Says));
    }
    // No case may leave a picture behind, not even the cases that got past the option checks.
    EXPECT_FALSE(fs::exists(dir.File("m.png")));
    const auto help = RunCommand({"map", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, HasSubstr("--width N"));
    EXPECT_THAT(help.out, HasSubstr("scale bar in kilometres"));
}

}  // namespace
}  // namespace sylvora::cli
