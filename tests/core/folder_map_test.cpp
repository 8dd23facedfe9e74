#include "core/runs/folder_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/base/geo.h"
#include "core/files/agn.h"
#include "core/test_util.h"
#include "core/tile/texture.h"

namespace sylvora {
namespace {

using test::MakeTextureFile;
using test::TempDir;
using test::UniformBlocks;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint16_t kBlue565 = 0x001F;   // (0, 0, 248)
constexpr uint16_t kGreen565 = 0x07E0;  // (0, 252, 0)
constexpr uint32_t kBluePixel = MakePixel(0, 0, 248);
constexpr uint32_t kGreenPixel = MakePixel(0, 252, 0);

std::string Digits(const TileCell& cell) {
    return TileNameOfCell(cell).substr(0, 15);
}

void WriteSolidTexture(const TempDir& dir, const TileCell& cell, uint16_t colour) {
    WriteBytes(dir.File(TileNameOfCell(cell)), MakeTextureFile(UniformBlocks(colour, 0, 0)));
}

// An annotation file with the given trees (in tile units, -0.5 .. 0.5).
void WriteAgnFile(const TempDir& dir, const TileCell& cell, const std::vector<AgnVegRect>& trees) {
    WriteBytes(dir.File(Digits(cell) + "an.agn"), EncodeAgn(AgnHeader{}, {}, trees));
}

FolderMap Draw(const TempDir& dir, int width, unsigned jobs = 2) {
    NullProgress progress;
    std::atomic<bool> cancel{false};
    FolderMapOptions options;
    options.Width = width;
    options.Jobs = jobs;
    return MakeFolderMap(dir.Str(), options, progress, cancel);
}

uint32_t PixelAt(const FolderMap& map, int x, int y) {
    return map.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(map.Width) +
                      static_cast<std::size_t>(x)];
}

TEST(FolderMap, TileNamesGiveTheCellsOfTheNameMapping) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const TileCell cell{random() % 32768u, random() % 32768u};
        EXPECT_EQ(TileCellOfName("/some/folder/" + TileNameOfCell(cell)), cell);
    }
    const struct {
        const char* Name;
        bool IsTile;
    } cases[] = {
        {"013001010101000Su.bmp", true},
        {"013001010101000su.BMP", true},
        {"013001010101004Su.bmp", false},  // a digit beyond 3 has no place
        {"01300101010100Su.bmp", false},   // 14 digits
        {"lake.bmp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TileCellOfName(c.Name).has_value(), c.IsTile) << c.Name;
    }
}

// The fast block average against decoding every texel, on many generated blocks of
// both kinds (four colours, and three with transparent texels).
TEST(FolderMap, BlockAverageEqualsTheMeanOfItsDecodedTexels) {
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::array<uint8_t, 8> block{};
        for (uint8_t& b : block) {
            b = static_cast<uint8_t>(random());
        }
        std::array<uint32_t, 16> texels{};
        uint32_t transparent = 0;
        DecodeBlock(block.data(), texels, transparent);
        ColourSum plain;
        for (int t = 0; t < 16; ++t) {
            const uint32_t p =
                (transparent >> t) & 1u ? kMapWater : texels[static_cast<std::size_t>(t)];
            plain.Red += PixelRed(p);
            plain.Green += PixelGreen(p);
            plain.Blue += PixelBlue(p);
        }
        ASSERT_EQ(BlockColourSum(block.data()), plain) << "block " << i;
    }
}

// Two tiles a column and a row apart: each at its own square, north-west first, the
// gap between them empty; the bounds are the outer edges of the corner tiles, which the
// name mapping gives back.
TEST(FolderMap, TilesStandAtTheirColumnAndRow) {
    TempDir dir;
    const TileCell a{17000, 5000}, b{17002, 5001};
    WriteSolidTexture(dir, a, kBlue565);
    WriteSolidTexture(dir, b, kGreen565);
    WriteAgnFile(dir, a, {});
    WriteAgnFile(dir, b, {});
    const FolderMap map = Draw(dir, 300);  // 3 columns: 100 pixels a tile
    ASSERT_EQ(map.TilePixels, 100);
    EXPECT_EQ(map.MapWidth, 300);
    EXPECT_EQ(map.MapHeight, 200);
    EXPECT_GT(map.Height, map.MapHeight) << "the legend below";
    EXPECT_EQ(PixelAt(map, 50, 50), kBluePixel);
    EXPECT_EQ(PixelAt(map, 250, 150), kGreenPixel);
    EXPECT_EQ(PixelAt(map, 150, 50), kMapBackground);
    EXPECT_EQ(PixelAt(map, 50, 150), kMapBackground);
    EXPECT_EQ(TileAtPixel(map, 250, 150), b);
    EXPECT_EQ(TileAtPixel(map, 99, 99), a);
    EXPECT_EQ(TileAtPixel(map, 150, 20), (TileCell{17001, 5000}));
    EXPECT_EQ(TileAtPixel(map, 10, map.MapHeight), std::nullopt);
    EXPECT_EQ(map.NorthWest, (TileCell{17000, 5000}));
    EXPECT_EQ(map.SouthEast, (TileCell{17002, 5001}));
    EXPECT_EQ(TileNameFromPosition(map.Bounds.North, map.Bounds.West),
              TileNameOfCell({17000, 5000}));
    EXPECT_EQ(TileCellFromPosition(map.Bounds.South, map.Bounds.East), (TileCell{17003, 5002}))
        << "the south-east edges belong to the tiles beyond";
    EXPECT_EQ(map.Counts.Tiles, 2u);
    EXPECT_EQ(map.Counts.Annotated, 2u);
}

TEST(FolderMap, NeverMoreThanOnePixelATexel) {
    TempDir dir;
    WriteSolidTexture(dir, {100, 100}, kBlue565);
    const FolderMap map = Draw(dir, 2048);
    EXPECT_EQ(map.TilePixels, 256);
    EXPECT_EQ(map.MapWidth, 256);
    EXPECT_GE(map.Width, map.MapWidth) << "the legend may be wider than the map";
}

// Trees show as dots at one pixel a texel and as a tint on a small map; a tile without
// annotation file is veiled.
TEST(FolderMap, TreesOverTheTileAndAVeilWithout) {
    TempDir dir;
    const TileCell wood{3000, 3000}, bare{3001, 3000};
    WriteSolidTexture(dir, wood, kBlue565);
    WriteSolidTexture(dir, bare, kBlue565);
    // One tree whose top-left corner is at texel (64, 128).
    WriteAgnFile(dir, wood, {{64.0f / 256 - 0.5f, 0.0f, 0.012f, 0.012f}});
    const FolderMap large = Draw(dir, 512);
    ASSERT_EQ(large.TilePixels, 256);
    EXPECT_EQ(PixelAt(large, 65, 129), kMapTrees);
    EXPECT_EQ(PixelAt(large, 10, 10), kBluePixel);
    const uint32_t veiled = PixelAt(large, 256 + 10, 10);
    EXPECT_NE(veiled, kBluePixel);
    EXPECT_GT(PixelRed(veiled), 100u) << "pale";
    EXPECT_EQ(large.Counts.Trees, 1);
    EXPECT_EQ(large.Counts.NotAnnotated, 1u);

    const FolderMap small = Draw(dir, 64);  // 32 pixels a tile: a tint
    ASSERT_EQ(small.TilePixels, 32);
    const uint32_t tinted = PixelAt(small, 8, 16);
    EXPECT_GT(PixelRed(tinted), 60u);
    EXPECT_LT(PixelBlue(tinted), 248u);
    EXPECT_EQ(PixelAt(small, 20, 20), kBluePixel);
}

// A tile the register lists whose annotation file is gone is crossed (also where its
// texture is gone too); a damaged texture and a damaged annotation file are named and
// drawn, and the rest of the folder still is.
TEST(FolderMap, GoneAndDamagedFilesAreMarkedAndNamed) {
    TempDir dir;
    const TileCell listed{40, 40}, damaged{41, 40}, badAgn{42, 40}, nothing{43, 40};
    WriteSolidTexture(dir, listed, kBlue565);
    WriteBytes(dir.File(TileNameOfCell(damaged)),
               MakeTextureFile(UniformBlocks(1, 0, 0), "BM", "DXT5"));
    WriteSolidTexture(dir, badAgn, kBlue565);
    WriteBytes(dir.File(Digits(badAgn) + "an.agn"), {1, 2, 3});
    WriteBytes(dir.File("SYagn.adt"),
               test::RegisterBytes({std::stoll(Digits(listed)), std::stoll(Digits(nothing))}));
    WriteBytes(dir.File("lake.bmp"), MakeTextureFile(UniformBlocks(kBlue565, 0, 0)));

    const FolderMap map = Draw(dir, 400);  // 4 columns: 100 pixels a tile
    ASSERT_EQ(map.TilePixels, 100);
    EXPECT_THAT(map.AgnGone, ElementsAre(Digits(listed) + "an.agn", Digits(nothing) + "an.agn"));
    EXPECT_EQ(PixelAt(map, 50, 50), kMapAgnGone) << "the cross's middle";
    EXPECT_EQ(PixelAt(map, 350, 50), kMapAgnGone);
    ASSERT_EQ(map.UnreadableTextures.size(), 1u);
    EXPECT_EQ(map.UnreadableTextures[0].Name, TileNameOfCell(damaged));
    EXPECT_EQ(map.UnreadableTextures[0].Reason, "not DXT1");
    EXPECT_EQ(PixelAt(map, 110, 50), kMapUnreadable);
    ASSERT_EQ(map.DamagedAgnFiles.size(), 1u);
    EXPECT_EQ(map.DamagedAgnFiles[0].Name, Digits(badAgn) + "an.agn");
    EXPECT_THAT(map.DamagedAgnFiles[0].Reason, HasSubstr(Digits(badAgn) + "an.agn"));
    EXPECT_EQ(PixelAt(map, 250, 50), kMapUnreadable);
    EXPECT_THAT(map.NotTileNames, ElementsAre("lake.bmp"));
    EXPECT_EQ(map.Counts.Textures, 4u);
    EXPECT_EQ(map.Counts.Tiles, 3u);
    EXPECT_FALSE(map.RegisterProblem);
}

// What a folder or its register can make outsized stays bounded: a picture that would
// hold more pixels than the most allowed is drawn narrower, and of a register listing
// more gone files than are named, all are counted and drawn.
TEST(FolderMap, OutsizedMapsAndRegistersStayBounded) {
    TempDir dir;
    const TileCell a{5000, 3000}, b{5063, 3063};  // 64 tiles apart: 16384 pixels at one a texel
    WriteSolidTexture(dir, a, kBlue565);
    WriteSolidTexture(dir, b, kGreen565);
    std::vector<int64_t> gone;
    for (unsigned long long k = 0; k < kMapNamesKept + 5; ++k) {
        gone.push_back(std::stoll(Digits({5000 + k % 64, 3001 + k / 64})));
    }
    gone.push_back(1234567890123456);  // no tile number: names no file, not counted
    WriteBytes(dir.File("SYagn.adt"), test::RegisterBytes(gone));
    NullProgress progress;
    std::atomic<bool> cancel{false};
    FolderMapOptions options;
    options.Width = 16384;
    options.MaxPixels = 600 * 600;
    const FolderMap map = MakeFolderMap(dir.Str(), options, progress, cancel);
    EXPECT_LE(static_cast<std::size_t>(map.Width) * map.Height, options.MaxPixels);
    EXPECT_GT(map.WidthUsed, 400);
    EXPECT_EQ(map.MapWidth, 64 * map.TilePixels);
    EXPECT_EQ(map.Counts.AgnGone, kMapNamesKept + 5);
    EXPECT_EQ(map.AgnGone.size(), kMapNamesKept);
    EXPECT_TRUE(std::is_sorted(map.AgnGone.begin(), map.AgnGone.end()));
    EXPECT_EQ(Draw(dir, 1024).WidthUsed, 0) << "a picture within bounds is drawn as asked";
}

TEST(FolderMap, ASummerTextureIsDrawnForItsTileOnce) {
    TempDir dir;
    const TileCell cell{7, 9};
    const std::string digits = Digits(cell);
    WriteBytes(dir.File(digits + "Wi.bmp"), MakeTextureFile(UniformBlocks(kGreen565, 0, 0)));
    WriteBytes(dir.File(digits + "Su.bmp"), MakeTextureFile(UniformBlocks(kBlue565, 0, 0)));
    WriteAgnFile(dir, cell, {});
    const FolderMap map = Draw(dir, 256);
    EXPECT_EQ(PixelAt(map, 5, 5), kBluePixel);
    EXPECT_EQ(map.Counts.Tiles, 1u);
    EXPECT_EQ(map.Counts.OtherSeasons, 1u);
}

// The texture a picked tile opens: the one its square is drawn from.
TEST(FolderMap, ATileOpensTheTextureItIsDrawnFrom) {
    const TileCell cell{7, 9};
    const std::string digits = Digits(cell);
    const std::string neighbour = Digits({8, 9});
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string opened;
    };
    const Case cases[] = {
        {"summer among seasons",
         {digits + "Wi.bmp", digits + "Su.bmp", digits + "Fa.bmp"},
         digits + "Su.bmp"},
        {"summer in other letter case", {digits + "Wi.bmp", digits + "SU.BMP"}, digits + "SU.BMP"},
        {"no summer: the first by name", {digits + "Wi.bmp", digits + "Fa.bmp"}, digits + "Fa.bmp"},
        {"only a neighbour", {neighbour + "Su.bmp", digits + "an.agn"}, ""},
        {"a longer name with the digits", {digits + "Su.bmp.bak", "x" + digits + "Su.bmp"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& name : c.files) {
            WriteBytes(dir.File(name), MakeTextureFile(UniformBlocks(kGreen565, 0, 0)));
        }
        EXPECT_EQ(TileTextureName(dir.Str(), cell), c.opened);
    }
    TempDir gone;
    EXPECT_THROW(TileTextureName(gone.File("missing"), cell), SylvoraError);
}

// More tiles across than pixels: tiles share a pixel, and a mark still shows there.
TEST(FolderMap, ManyTilesToAPixel) {
    TempDir dir;
    WriteSolidTexture(dir, {0, 0}, kBlue565);
    WriteAgnFile(dir, {0, 0}, {});
    WriteSolidTexture(dir, {199, 0}, kGreen565);
    WriteAgnFile(dir, {199, 0}, {});
    WriteBytes(dir.File("SYagn.adt"), test::RegisterBytes({std::stoll(Digits({100, 0}))}));
    const FolderMap map = Draw(dir, 64);
    EXPECT_EQ(map.TilesPerPixel, 4);
    EXPECT_EQ(map.MapWidth, 50);
    EXPECT_EQ(PixelAt(map, 49, 0), kGreenPixel);
    EXPECT_EQ(PixelAt(map, 25, 0), kMapAgnGone);
    EXPECT_EQ(TileAtPixel(map, 49, 0), (TileCell{196, 0}));
}

TEST(FolderMap, AnyNumberOfThreadsDrawsTheSamePicture) {
    TempDir dir;
    std::mt19937 random(3);
    for (unsigned i = 0; i < 40; ++i) {
        std::vector<uint8_t> blocks(32768);
        for (uint8_t& b : blocks) {
            b = static_cast<uint8_t>(random());
        }
        const TileCell cell{i % 8, i / 8};
        WriteBytes(dir.File(TileNameOfCell(cell)), MakeTextureFile(blocks));
        if (i % 3 == 0) {
            WriteAgnFile(dir, cell, {{-0.2f, 0.1f, 0.012f, 0.012f}});
        }
    }
    WriteSolidTexture(dir, {100, 0}, kGreen565);  // far east: tiles share pixels below 101
    for (const int width : {2048, 100, 64}) {
        const FolderMap one = Draw(dir, width, 1);
        const FolderMap four = Draw(dir, width, 4);
        EXPECT_EQ(one.Pixels, four.Pixels) << width;
        EXPECT_EQ(one.Counts.Trees, 14);
    }
}

TEST(FolderMap, CancelStopsTheDrawing) {
    TempDir dir;
    WriteSolidTexture(dir, {1, 1}, kBlue565);
    NullProgress progress;
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(MakeFolderMap(dir.Str(), {}, progress, cancel).Cancelled);
}

TEST(FolderMap, AFolderWithoutTilesIsAnError) {
    TempDir dir;
    WriteBytes(dir.File("lake.bmp"), MakeTextureFile(UniformBlocks(kBlue565, 0, 0)));
    NullProgress progress;
    std::atomic<bool> cancel{false};
    try {
        MakeFolderMap(dir.Str(), {}, progress, cancel);
        FAIL() << "no error";
    } catch (const SylvoraError& e) {
        EXPECT_THAT(e.what(), HasSubstr(dir.Str()));
    }
    EXPECT_THROW(MakeFolderMap(dir.File("nope"), {}, progress, cancel), SylvoraError);
}

// Two tiles picked on the map give the area batch the list of two simulator corners at
// the rectangle's outer corners: every tile of it, row by row from the north, whichever
// corners were picked first.
TEST(FolderMap, AnAreaPickedOnTheMapListsItsRectangle) {
    const struct {
        TileCell A, B;
    } cases[] = {
        {{17000, 5000}, {17002, 5001}},
        {{17002, 5001}, {17000, 5000}},  // picked the other way round
        {{17002, 5000}, {17000, 5001}},  // north-east and south-west
        {{12345, 6789}, {12345, 6789}},  // one tile
        {{24575, 100}, {24570, 107}},    // the last column before the 180th meridian
    };
    for (const auto& c : cases) {
        TbatchArea area = AreaBetweenTiles(c.A, c.B);
        BuildAreaList(area);
        std::vector<std::string> expected;
        for (auto row = std::min(c.A.Row, c.B.Row); row <= std::max(c.A.Row, c.B.Row); ++row) {
            for (auto col = std::min(c.A.Column, c.B.Column);
                 col <= std::max(c.A.Column, c.B.Column); ++col) {
                expected.push_back(TileNameOfCell({col, row}));
            }
        }
        EXPECT_EQ(area.Names, expected) << c.A.Column << "," << c.A.Row;
        // The first corner lies in the north-west tile, as an aircraft's position would.
        const TbatchArea picked = AreaBetweenTiles(c.A, c.B);
        EXPECT_EQ(TileCellFromPosition(picked.North, picked.West),
                  (TileCell{std::min(c.A.Column, c.B.Column), std::min(c.A.Row, c.B.Row)}));
    }
}

TEST(FolderMap, ScaleBarLengths) {
    const struct {
        double Max, Bar;
    } cases[] = {{1, 1}, {1.9, 1}, {2.5, 2}, {7, 5}, {10, 10}, {0.3, 0.2}, {480, 200}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ScaleBarKilometres(c.Max), c.Bar) << c.Max;
    }
    EXPECT_NEAR(TileWidthKilometres(0), 1.6307, 0.001);
    EXPECT_NEAR(TileWidthKilometres(60), 0.8153, 0.001);
}

}  // namespace
}  // namespace sylvora
