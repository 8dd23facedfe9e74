// The blocked layer: houses widened by the clearances, and the builds that plant around
// it (no tree's square on a house, houses kept as they were).
#include "core/tile/blocked_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/files/agn.h"
#include "core/tile/vegetation_mask.h"
#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::Forest;
using test::Ground;
using test::RecordingMessages;
using test::TempDir;

using test::kTileTexture;
constexpr const char* kAgn = "013001010101010an.agn";

// The outline of the texels x0 .. x1 - 1, y0 .. y1 - 1 (display pixels are twice texels).
HouseOutline TexelBox(int x0, int y0, int x1, int y1) {
    return HouseOutline{2 * x0, 2 * y0, 2 * x1, 2 * y0, 2 * x1, 2 * y1, 2 * x0, 2 * y1, 0, 0};
}

int Count(const BitPlane& plane) {
    int n = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            n += PlaneBit(plane, x, y) ? 1 : 0;
        }
    }
    return n;
}

TEST(BlockHouses, AHouseIsWidenedByEachClearanceOnItsOwnSide) {
    const struct {
        TreeSpacing spacing;
        int left, top, right, bottom;
    } cases[] = {{TreeSpacing::Start, 1, 1, 4, 4},
                 {TreeSpacing::Narrow, 2, 2, 4, 4},
                 {TreeSpacing::Wide, 5, 4, 7, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        BitPlane plane{};
        const HouseOutline house = TexelBox(100, 60, 110, 64);
        ASSERT_TRUE(BlockHouses({&house, 1}, TreeClearances(c.spacing), plane));
        // A texel is blocked when its square widened the other way meets the house.
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const bool expected = x >= 100 - c.left && x <= 109 + c.right && y >= 60 - c.top &&
                                      y <= 63 + c.bottom;
                ASSERT_EQ(PlaneBit(plane, x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(BlockHouses, HousesAtAndBeyondTheEdgesAreClippedToTheTile) {
    const Clearances clear = TreeClearances(TreeSpacing::Start);
    const struct {
        const char* name;
        HouseOutline house;
        int blocked;
    } cases[] = {
        {"covers the tile", TexelBox(-50, -50, 400, 400), 256 * 256},
        {"far off the tile", TexelBox(1000, 1000, 1010, 1010), 0},
        {"the whole int range",
         HouseOutline{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN,
                      INT32_MAX, 0, 0},
         256 * 256},
        // Texels 99 .. 103 reach the corner of texel 100 with their widened squares.
        {"a point on a texel's corner", HouseOutline{200, 200, 200, 200, 200, 200, 200, 200, 0, 0},
         5 * 5},
        // Columns and rows 253 .. 255: the rest of the widening lies off the tile.
        {"in the corner", TexelBox(254, 254, 256, 256), 3 * 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitPlane plane{};
        BlockHouses({&c.house, 1}, clear, plane);
        EXPECT_EQ(Count(plane), c.blocked);
    }
}

// The texel-space corners of an outline.
std::array<std::array<double, 2>, 4> Corners(const HouseOutline& h) {
    return {{{h.X0 / 2.0, h.Y0 / 2.0},
             {h.X1 / 2.0, h.Y1 / 2.0},
             {h.X2 / 2.0, h.Y2 / 2.0},
             {h.X3 / 2.0, h.Y3 / 2.0}}};
}

// Point strictly inside the convex quadrilateral (either winding): a plain check that
// shares nothing with the layer's code.
bool InsideHouse(const std::array<std::array<double, 2>, 4>& c, double x, double y) {
    int sign = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& a = c[i];
        const auto& b = c[(i + 1) % 4];
        const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        if (cross == 0) {
            return false;
        }
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) {
            return false;
        }
        sign = s;
    }
    return true;
}

// Some point of the tree's square (Left .. Right, Top .. Bottom) strictly inside a house,
// sampled every eighth of a texel.
bool TreeOnHouse(const TreeRect& t, const std::vector<HouseOutline>& houses) {
    for (const HouseOutline& h : houses) {
        const auto c = Corners(h);
        for (double y = t.Top + 0.0625; y < t.Bottom; y += 0.125) {
            for (double x = t.Left + 0.0625; x < t.Right; x += 0.125) {
                if (InsideHouse(c, x, y)) {
                    return true;
                }
            }
        }
    }
    return false;
}

void WriteAgnWithHouses(const std::string& path, const std::vector<AgnHouse>& houses) {
    AgnHeader header;
    MakeTrailer(header);
    test::WriteBytes(path, EncodeAgn(header, houses, {}));
}

using Sinks = test::EngineSinks;

// The trees a build plants on a wooded tile whose annotation file holds houses.
std::vector<TreeRect> BuildWithHouses(const TempDir& dir, const std::vector<AgnHouse>& houses,
                                      TreeSpacing spacing, std::vector<HouseOutline>* outlines,
                                      std::vector<AgnHouse>* kept) {
    WriteAgnWithHouses(dir.File(kAgn), houses);
    Engine engine;
    PlantingOptions opts;
    opts.Spacing = spacing;
    engine.SetPlantingOptions(opts);
    Sinks s;
    EXPECT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).AgnRead);
    engine.Build(s.progress, s.messages, s.preview);
    if (outlines) {
        *outlines = engine.Tile().AutoTex.OldHouses;
    }
    if (kept) {
        *kept = engine.Tile().AgnHouses;
    }
    return engine.Tile().AutoTex.TreeRects;
}

// A house of 0.1 x 0.1 tile units in the middle of a wooded tile: trees stood on it
// while houses were not looked at; now none does, and the house is written unchanged.
TEST(HousesKeptClear, NoTreeStandsOnAHouseInTheMiddleOfAForest) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    const AgnHouse house{-0.05f, -0.05f, 0x1234u, 0.0f, 0.1f, 0.1f};
    std::vector<HouseOutline> outlines;
    std::vector<AgnHouse> kept;
    const std::vector<TreeRect> trees =
        BuildWithHouses(dir, {house}, TreeSpacing::Start, &outlines, &kept);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(kept, std::vector<AgnHouse>{house});
    int on = 0;
    for (const TreeRect& t : trees) {
        on += TreeOnHouse(t, outlines) ? 1 : 0;
    }
    EXPECT_EQ(on, 0);
    EXPECT_GT(trees.size(), 400u) << "the rest of the forest is planted as before";

    // The same tile without the house: trees stand where the house is.
    WriteAgnWithHouses(dir.File(kAgn), {});
    Engine bare;
    Sinks s;
    ASSERT_TRUE(bare.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    bare.Build(s.progress, s.messages, s.preview);
    int before = 0;
    for (const TreeRect& t : bare.Tile().AutoTex.TreeRects) {
        before += TreeOnHouse(t, outlines) ? 1 : 0;
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(bare.Tile().AutoTex.TreeRects.size(), trees.size());
}

// Houses of every size and angle, each spacing: no tree's square reaches into a house,
// and every house is kept.
TEST(HousesKeptClear, NoTreeSquareOverlapsARotatedHouse) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> where(-0.55f, 0.45f);
    std::uniform_real_distribution<float> size(0.0f, 0.15f);
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::vector<AgnHouse> houses;
        for (int i = 0; i < 1 + round % 5; ++i) {
            houses.push_back(AgnHouse{where(rng), where(rng), 0, angle(rng), size(rng), size(rng)});
        }
        const TreeSpacing spacing =
            round % 3 == 0 ? TreeSpacing::Start
                           : (round % 3 == 1 ? TreeSpacing::Narrow : TreeSpacing::Wide);
        std::vector<HouseOutline> outlines;
        std::vector<AgnHouse> kept;
        const std::vector<TreeRect> trees = BuildWithHouses(dir, houses, spacing, &outlines, &kept);
        EXPECT_EQ(kept, houses);
        EXPECT_FALSE(trees.empty());
        for (const TreeRect& t : trees) {
            ASSERT_FALSE(TreeOnHouse(t, outlines)) << "tree at " << t.Left << ", " << t.Top;
        }
    }
}

}  // namespace
}  // namespace sylvora
