// Areas kept free of trees: a tile's bounds from its name, the exclusion file, the
// texels an area excludes, and builds that keep every tree's square off them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/geo.h"
#include "core/base/report.h"
#include "core/engine.h"
#include "core/tile/blocked_layer.h"
#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::Forest;
using test::Ground;
using test::RecordingMessages;
using test::TempDir;

using test::kTileTexture;

using Sinks = test::EngineSinks;

// The bounds of a tile against the position-to-name rule at its corners: its north-west
// corner names it (an edge belongs to the cell east and south of it), points just
// inside the other corners name it too, and its south-east corner names the next cell.
TEST(TileBounds, InverseOfTheNameOfAPositionAtTheCornersOfManyTiles) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<unsigned long long> column(0, 24575);
    std::uniform_int_distribution<unsigned long long> row(0, 16383);
    std::vector<TileCell> cells = {{0, 0},        {24575, 16383}, {12288, 8192},
                                   {12287, 8191}, {0, 16383},     {24575, 0}};
    for (int i = 0; i < 3000; ++i) {
        cells.push_back({column(rng), row(rng)});
    }
    const double eps = 1e-9;  // far below a texel, far above the position's rounding
    for (const TileCell& cell : cells) {
        const std::string name = TileNameOfCell(cell);
        SCOPED_TRACE(name);
        const std::optional<TileBounds> b = TileBoundsOfDigits(name.substr(0, 15));
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(TileNameFromPosition(b->North, b->West), name);
        EXPECT_EQ(TileNameFromPosition(b->North - eps, b->East - eps), name);
        EXPECT_EQ(TileNameFromPosition(b->South + eps, b->West + eps), name);
        EXPECT_EQ(TileNameFromPosition(b->South + eps, b->East - eps), name);
        if (cell.Column < 24575 && cell.Row < 16383) {
            EXPECT_EQ(TileNameFromPosition(b->South, b->East),
                      TileNameOfCell({cell.Column + 1, cell.Row + 1}));
        }
    }
    for (const char* digits :
         {"", "01230123012301", "0123012301230123", "01230123012301x", "012301230123014"}) {
        EXPECT_FALSE(TileBoundsOfDigits(digits).has_value()) << digits;
    }
}

TEST(ExclusionFile, AreasOneALineCornersInAnyOrder) {
    const std::vector<GeoArea> areas = ParseExclusionText(
        "# airports\n"
        "\n"
        "51.5 -0.5 51.4 -0.4\r\n"
        "  -33.9\t151.2   -34 +151.1  # runway\n"
        "   \t\n"
        "90 -180 -90 180",
        "areas.txt");
    const std::vector<GeoArea> expected = {
        {51.4, -0.5, 51.5, -0.4}, {-34, 151.1, -33.9, 151.2}, {-90, -180, 90, 180}};
    EXPECT_EQ(areas, expected);
    EXPECT_TRUE(ParseExclusionText("", "empty.txt").empty());
}

TEST(ExclusionFile, ALineThatIsNotAnAreaNamesFileAndLine) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"1 2 3", "areas.txt:1: "},
        {"# x\n1 2 3 4 5", "areas.txt:2: "},
        {"\n\n1 2 3 four", "areas.txt:3: "},
        {"1 2 3 4\n1,2 3 4 5", "areas.txt:2: "},
        {"91 0 0 0", "areas.txt:1: a latitude"},
        {"0 0 -90.5 0", "areas.txt:1: a latitude"},
        {"0 180.001 0 0", "areas.txt:1: a longitude"},
        {"nan 0 0 0", "areas.txt:1: "},
        {"inf 0 0 0", "areas.txt:1: "},
        {"1e1 0 0 0", "areas.txt:1: "},
        {"1 2 3 4 # ok\n0x10 0 0 0", "areas.txt:2: "},
        {"+-1 2 3 4", "areas.txt:1: "},
        {"1 2 3 4\r# a CR alone ends a line\r1 x 2 3", "areas.txt:3: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseExclusionText(c.text, "areas.txt");
            ADD_FAILURE() << "accepted";
        } catch (const SylvoraError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
        }
    }
    TempDir dir;
    EXPECT_THROW(ReadExclusionFile(dir.File("missing.txt")), SylvoraError);
}

// An area whose edges lie on texel edges excludes exactly those texels; the reach adds
// the two columns west and the two rows north; an area inside one texel excludes it.
TEST(BlockAreas, TexelsWhoseSquareOverlapsAnArea) {
    const TileBounds tile = *TileBoundsOfDigits("021013210321021");
    const double dx = (tile.East - tile.West) / 256;
    const double dy = (tile.North - tile.South) / 256;
    const struct {
        const char* name;
        GeoArea area;
        int x0, x1, y0, y1;  // excluded texels, inclusive; x0 > x1 for none
        int touching;
    } cases[] = {
        {"on texel edges",
         {tile.North - 8 * dy, tile.West + 10 * dx, tile.North - 5 * dy, tile.West + 21 * dx},
         10,
         20,
         5,
         7,
         1},
        {"inside one texel",
         {tile.North - 99.7 * dy, tile.West + 40.2 * dx, tile.North - 99.3 * dy,
          tile.West + 40.4 * dx},
         40,
         40,
         99,
         99,
         1},
        {"over the whole tile",
         {tile.South - 1, tile.West - 1, tile.North + 1, tile.East + 1},
         0,
         255,
         0,
         255,
         1},
        {"touching the east edge only",
         {tile.South, tile.East, tile.North, tile.East + 1},
         1,
         0,
         0,
         0,
         0},
        {"north of the tile", {tile.North, tile.West, tile.North + 1, tile.East}, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitPlane excluded{};
        BitPlane reach{};
        EXPECT_EQ(BlockAreas(tile, {&c.area, 1}, excluded, reach), c.touching);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const bool in = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                const bool near =
                    c.x0 <= c.x1 && x >= c.x0 - 2 && x <= c.x1 && y >= c.y0 - 2 && y <= c.y1;
                ASSERT_EQ(PlaneBit(excluded, x, y), in) << x << ", " << y;
                ASSERT_EQ(PlaneBit(reach, x, y), near) << x << ", " << y;
            }
        }
    }
}

// A build with areas: no tree's square (as the engine keeps it, and as the file places
// it) overlaps an excluded texel, and the tiles beside are planted as without areas.
TEST(AreasKeptFree, NoTreeReachesAnExcludedTexel) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    const TileBounds tile = *TileBoundsOfDigits("013001010101010");
    const double dx = (tile.East - tile.West) / 256;
    const double dy = (tile.North - tile.South) / 256;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> at(-20, 276);
    int withAreas = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        PlantingOptions opts;
        opts.Spacing = round % 2 ? TreeSpacing::Wide : TreeSpacing::Start;
        for (int i = 0; i < 1 + round % 3; ++i) {
            const double x1 = at(rng), x2 = at(rng), y1 = at(rng), y2 = at(rng);
            opts.ExcludedAreas.push_back(
                GeoArea{tile.North - std::max(y1, y2) * dy, tile.West + std::min(x1, x2) * dx,
                        tile.North - std::min(y1, y2) * dy, tile.West + std::max(x1, x2) * dx});
        }
        Engine engine;
        engine.SetPlantingOptions(opts);
        Sinks s;
        ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
        engine.Build(s.progress, s.messages, s.preview);
        const BlockedLayer& layer = engine.Tile().Blocked;
        withAreas += layer.AnyExcluded ? 1 : 0;
        ASSERT_TRUE(engine.Save(s.messages));
        // The next round plants afresh, without this round's trees as old ones.
        std::filesystem::remove(dir.File("013001010101010an.agn"));
        const std::vector<AgnVegRect>& records = engine.Tile().AgnVegRects;
        ASSERT_EQ(records.size(), engine.Tile().AutoTex.TreeRects.size());
        const auto overlapsExcluded = [&](double l, double t, double r, double b) {
            for (int y = std::max(0, int(std::floor(t))); y < std::min(256, int(std::ceil(b)));
                 ++y) {
                for (int x = std::max(0, int(std::floor(l))); x < std::min(256, int(std::ceil(r)));
                     ++x) {
                    if (layer.AnyExcluded && PlaneBit(layer.Excluded, x, y)) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TreeRect& t = engine.Tile().AutoTex.TreeRects[i];
            ASSERT_FALSE(overlapsExcluded(t.Left, t.Top, t.Right, t.Bottom))
                << t.Left << ", " << t.Top;
            const AgnVegRect& v = records[i];
            const double l = (double{v.X} + 0.5) * 256, tp = (double{v.Y} + 0.5) * 256;
            ASSERT_FALSE(
                overlapsExcluded(l, tp, l + double{v.Width} * 256, tp + double{v.Height} * 256))
                << "file square " << l << ", " << tp;
        }
    }
    EXPECT_GE(withAreas, 8);
}

// The count the "Trees" page shows: areas that share more than an edge with the open
// tile, the same as a build finds; none without a tile open or with a name that holds
// no tile.
TEST(AreasKeptFree, TheEngineCountsTheAreasTouchingTheOpenTile) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    test::WriteBytes(dir.File("forest.bmp"), Forest());
    const TileBounds tile = *TileBoundsOfDigits("013001010101010");
    const double w = tile.East - tile.West;
    const double h = tile.North - tile.South;
    PlantingOptions opts;
    opts.ExcludedAreas = {
        {tile.South + h / 4, tile.West + w / 4, tile.North - h / 4, tile.East - w / 4},
        {tile.South, tile.West - w, tile.North, tile.West + w / 8},  // over the west edge
        {tile.South, tile.East, tile.North, tile.East + w},          // the east edge alone
        {tile.North, tile.West, tile.North + h, tile.East},          // the north edge alone
        {-40, 10, -41, 11},                                          // far away
    };
    Engine engine;
    engine.SetPlantingOptions(opts);
    Sinks s;
    EXPECT_EQ(engine.AreasTouchingTile(), 0) << "nothing open";
    ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    EXPECT_EQ(engine.AreasTouchingTile(), 2);
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_EQ(engine.Tile().Blocked.AreasTouching, 2) << "what the build found";
    ASSERT_TRUE(engine.Open(dir.File("forest.bmp"), s.messages, s.progress).Read);
    EXPECT_EQ(engine.AreasTouchingTile(), 0) << "no tile in the name";
}

}  // namespace
}  // namespace sylvora
