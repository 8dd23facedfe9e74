// The vector layer turned into a tile's blocked texels: the fast rasterising against a
// plain version that asks every texel of the tile and its surroundings every question
// on its own, on many generated features; and what a tile far from every feature gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/tile/blocked_layer.h"
#include "core/tile/vegetation_mask.h"
#include "core/vector/vector_layer.h"
#include "core/vector/vector_outlines.h"
#include "core/vector/vector_raster.h"
#include "vector_fixtures.h"

namespace sylvora {
namespace {

using test::TexelFeature;

constexpr int kExt = kGridMargin;      // texels around the tile the plain version asks
constexpr int kSpan = 256 + 2 * kExt;  // cells across
using Cells =
    std::vector<std::vector<uint8_t>>;  // [y][x], tile texel (x, y) at [y + kExt][x + kExt]

Cells NoCells() {
    return Cells(kSpan, std::vector<uint8_t>(kSpan, 0));
}

// Every cell's centre against a feature: inside its rings (even-odd, crossings at or
// west of the centre counted), or within its distance of an edge. A centre within a
// micrometre of the distance is a tie that floating point may decide either way.
struct Plain {
    const TileBounds& tile;
    TexelMetres metres = TexelMetresAt(tile);
    bool tie = false;

    std::vector<std::vector<std::pair<double, double>>> Grid(const TexelFeature& f) const {
        std::vector<std::vector<std::pair<double, double>>> rings;
        for (const auto& ring : f.Rings) {
            auto& out = rings.emplace_back();
            for (const auto& [x, y] : ring) {
                const GeoPoint p = test::TexelPosition(tile, x, y);
                out.emplace_back(GridX(tile, p.Lon), GridY(tile, p.Lat));
            }
        }
        return rings;
    }

    static bool Inside(const std::vector<std::vector<std::pair<double, double>>>& rings, double cx,
                       double cy) {
        int crossings = 0;
        for (const auto& ring : rings) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const auto [ax, ay] = ring[i];
                const auto [bx, by] = ring[(i + 1) % ring.size()];
                if (ay == by) {
                    continue;
                }
                if (cy >= std::min(ay, by) && cy < std::max(ay, by) &&
                    ax + (cy - ay) * ((bx - ax) / (by - ay)) <= cx) {
                    ++crossings;
                }
            }
        }
        return crossings % 2 == 1;
    }

    bool Near(const std::vector<std::vector<std::pair<double, double>>>& rings, bool closed,
              double limit, double cx, double cy) {
        if (!(limit > 0)) {
            return false;
        }
        double best = 1e300;
        for (const auto& ring : rings) {
            const std::size_t n = ring.size();
            const std::size_t segments = closed ? n : n - 1;
            for (std::size_t i = 0; i < std::max<std::size_t>(segments, 1); ++i) {
                const auto [ax, ay] = ring[i];
                const auto [bx, by] = ring[segments == 0 ? i : (i + 1) % n];
                const double dx = (bx - ax) * metres.X, dy = (by - ay) * metres.Y;
                const double px = (cx - ax) * metres.X, py = (cy - ay) * metres.Y;
                const double dd = dx * dx + dy * dy;
                const double t = dd > 0 ? std::clamp((px * dx + py * dy) / dd, 0.0, 1.0) : 0.0;
                best = std::min(best, std::hypot(px - t * dx, py - t * dy));
            }
        }
        tie = tie || std::fabs(best - limit) < 1e-6;
        return best <= limit;
    }
};

struct Expected {
    Cells Free = NoCells(), Water = NoCells(), Woods = NoCells(), House = NoCells();
};

Expected PlainLayer(const TileBounds& tile, const std::vector<TexelFeature>& features, bool& tie) {
    Plain plain{tile};
    Expected e;
    for (const TexelFeature& f : features) {
        if (f.Action == FeatureAction::Woods && !f.Area) {
            continue;  // woods are areas
        }
        const auto rings = plain.Grid(f);
        for (int y = 0; y < kSpan; ++y) {
            for (int x = 0; x < kSpan; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;  // grid and cells share their origin
                const bool inside = f.Area && Plain::Inside(rings, cx, cy);
                const bool hit =
                    f.AsHouse ? inside : (inside || plain.Near(rings, f.Area, f.Metres, cx, cy));
                if (!hit) {
                    continue;
                }
                Cells& target = f.AsHouse                          ? e.House
                                : f.Action == FeatureAction::Water ? e.Water
                                : f.Action == FeatureAction::Woods ? e.Woods
                                                                   : e.Free;
                target[y][x] = 1;
            }
        }
    }
    tie = plain.tie;
    return e;
}

// A cell set where any cell of the box [x + lowX, x + highX] x [y + lowY, y + highY] was:
// along the rows, then down the columns.
Cells Dilate(const Cells& in, int lowX, int highX, int lowY, int highY) {
    Cells across = NoCells();
    for (int y = 0; y < kSpan; ++y) {
        for (int x = 0; x < kSpan; ++x) {
            for (int dx = lowX; dx <= highX; ++dx) {
                if (x + dx >= 0 && x + dx < kSpan && in[y][x + dx]) {
                    across[y][x] = 1;
                }
            }
        }
    }
    Cells out = NoCells();
    for (int y = 0; y < kSpan; ++y) {
        for (int x = 0; x < kSpan; ++x) {
            for (int dy = lowY; dy <= highY; ++dy) {
                if (y + dy >= 0 && y + dy < kSpan && across[y + dy][x]) {
                    out[y][x] = 1;
                }
            }
        }
    }
    return out;
}

std::string Differences(const Cells& expected, const BitPlane& plane, const char* what) {
    std::string out;
    int count = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if ((expected[y + kExt][x + kExt] != 0) != PlaneBit(plane, x, y) && count++ < 5) {
                out += std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) +
                       (PlaneBit(plane, x, y) ? " set; " : " not set; ");
            }
        }
    }
    return out;
}

TEST(VectorLayer, BlockTileMatchesAPlainVersionOnGeneratedFeatures) {
    std::mt19937 rng(31);
    const TileBounds tile = *TileBoundsOfDigits("013001010101020");
    int compared = 0, withWater = 0, withHouses = 0, withWoods = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<TexelFeature> features =
            test::RandomFeatures(rng, std::uniform_int_distribution<int>(1, 5)(rng));
        PlantingOptions opts;
        opts.IgnoreWaterBoundaries = round % 3 == 0;
        opts.WideWaterBoundaries = round % 3 == 1;
        opts.Spacing = round % 2 ? TreeSpacing::Wide : TreeSpacing::Start;
        const auto layer = test::LayerOf(tile, features);
        BlockedLayer blocked;
        layer->BlockTile(tile, opts, blocked);

        bool tie = false;
        const Expected e = PlainLayer(tile, features, tie);
        if (tie) {
            continue;
        }
        ++compared;
        const int band = WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries);
        const Cells water = Dilate(e.Water, -band, band, -band, band);
        // What woods' extent covers and no woods hold.
        Cells outside = NoCells();
        double west = 1e300, east = -1e300, north = 1e300, south = -1e300;  // grid units
        bool anyWoods = false;
        for (const TexelFeature& f : features) {
            if (f.Action == FeatureAction::Woods && f.Area) {
                for (const auto& ring : Plain{tile}.Grid(f)) {
                    for (const auto& [x, y] : ring) {
                        west = std::min(west, x), east = std::max(east, x);
                        north = std::min(north, y), south = std::max(south, y);
                        anyWoods = true;
                    }
                }
            }
        }
        for (int y = 0; y < kSpan && anyWoods; ++y) {
            for (int x = 0; x < kSpan; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                outside[y][x] =
                    cx >= west && cx < east && cy >= north && cy < south && !e.Woods[y][x];
            }
        }
        const Clearances c = TreeClearances(opts.Spacing);
        const Cells houses = Dilate(e.House, -c.Right, c.Left, -c.Bottom, c.Top);
        Cells any = NoCells();
        for (int y = 0; y < kSpan; ++y) {
            for (int x = 0; x < kSpan; ++x) {
                any[y][x] = e.Free[y][x] | water[y][x] | outside[y][x];
            }
        }
        const Cells reach = Dilate(any, 0, 2, 0, 2);
        ASSERT_EQ(Differences(e.Free, blocked.VectorFree, "free"), "");
        ASSERT_EQ(Differences(water, blocked.VectorWater, "water"), "");
        ASSERT_EQ(Differences(outside, blocked.OutsideWoods, "outside the woods"), "");
        ASSERT_EQ(Differences(houses, blocked.Houses, "houses"), "");
        ASSERT_EQ(Differences(reach, blocked.VectorReach, "reach"), "");
        withWater += blocked.AnyVector && Differences(NoCells(), blocked.VectorWater, "") != "";
        withHouses += blocked.AnyHouses;
        withWoods += anyWoods;
    }
    EXPECT_GT(compared, 50);
    EXPECT_GT(withWater, 6);
    EXPECT_GT(withHouses, 6);
    EXPECT_GT(withWoods, 6);
}

// Features that reach far beyond the tile, as long roads, rivers and big woods do: lines
// of many points wandering across several tiles, and areas of hundreds of points whose
// rings cut through the tile's surroundings or go round them. A tile looks only at
// the parts of them near it, which must not change a texel.
TEST(VectorLayer, FeaturesReachingFarBeyondTheTileMatchThePlainVersion) {
    std::mt19937 rng(3131);
    const TileBounds tile = *TileBoundsOfDigits("013001010101020");
    std::uniform_real_distribution<double> unit(0, 1);
    int compared = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<TexelFeature> features;
        for (int i = 0; i < 3; ++i) {
            TexelFeature f;
            f.Action = i == 1 ? FeatureAction::Water : FeatureAction::KeepFree;
            f.Label = "feature " + std::to_string(i);
            auto& ring = f.Rings.emplace_back();
            if ((round + i) % 2 == 0) {
                // A line from far off, in steps of up to 300 texels, now and then through
                // the tile.
                f.Area = false;
                f.Metres = 5 + 30 * unit(rng);
                double x = -1500 + 600 * unit(rng), y = -600 + 1500 * unit(rng);
                const double heading = std::atan2(128 - y, 128 - x) + unit(rng) - 0.5;
                for (int p = 0; p < 40; ++p) {
                    const double step = p % 3 == 0 ? 3 + 60 * unit(rng) : 20 + 280 * unit(rng);
                    const double turn = heading + 1.2 * (unit(rng) - 0.5);
                    x += step * std::cos(turn), y += step * std::sin(turn);
                    ring.emplace_back(x, y);
                }
            } else {
                // A ring of many points round a point 150 to 700 texels away, that cuts
                // through the grid or now and then goes round it, its radius wavering.
                f.AsHouse = i == 2 && round % 3 == 0;
                f.Metres = f.AsHouse ? 0 : 20 * unit(rng);
                const double distance = 150 + 550 * unit(rng), a = 6.283 * unit(rng);
                const double cx = 128 + distance * std::cos(a), cy = 128 + distance * std::sin(a);
                const double radius = distance + (round % 5 == 2 ? 300 : 200 * (unit(rng) - 0.5));
                const int points = static_cast<int>(radius * 6.283 / (12 + 30 * unit(rng)));
                for (int p = 0; p < points; ++p) {
                    const double t = 6.283185307179586 * p / points;
                    const double r = radius * (0.97 + 0.06 * unit(rng));
                    ring.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
                }
            }
            features.push_back(std::move(f));
        }
        PlantingOptions opts;
        opts.IgnoreWaterBoundaries = round % 4 == 0;
        opts.WideWaterBoundaries = round % 4 == 1;
        const auto layer = test::LayerOf(tile, features);
        BlockedLayer blocked;
        layer->BlockTile(tile, opts, blocked);
        bool tie = false;
        const Expected e = PlainLayer(tile, features, tie);
        if (tie) {
            continue;
        }
        ++compared;
        const int band = WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries);
        const Cells water = Dilate(e.Water, -band, band, -band, band);
        const Clearances c = TreeClearances(opts.Spacing);
        const Cells houses = Dilate(e.House, -c.Right, c.Left, -c.Bottom, c.Top);
        Cells any = NoCells();
        for (int y = 0; y < kSpan; ++y) {
            for (int x = 0; x < kSpan; ++x) {
                any[y][x] = e.Free[y][x] | water[y][x];
            }
        }
        ASSERT_EQ(Differences(e.Free, blocked.VectorFree, "free"), "");
        ASSERT_EQ(Differences(water, blocked.VectorWater, "water"), "");
        ASSERT_EQ(Differences(houses, blocked.Houses, "houses"), "");
        ASSERT_EQ(Differences(Dilate(any, 0, 2, 0, 2), blocked.VectorReach, "reach"), "");
    }
    EXPECT_GT(compared, 7);
}

// A building just outside the tile: its clearances (up to 7 texels with wide spacing)
// reach into the tile, on every side, exactly as far as the plain version says.
TEST(VectorLayer, ABuildingJustOutsideTheTileKeepsItsEdgeFree) {
    const TileBounds tile = *TileBoundsOfDigits("013001010101020");
    for (const TreeSpacing spacing : {TreeSpacing::Start, TreeSpacing::Narrow, TreeSpacing::Wide}) {
        PlantingOptions opts;
        opts.Spacing = spacing;
        const Clearances c = TreeClearances(spacing);
        for (int side = 0; side < 4; ++side) {
            for (int gap = 0; gap < 10; ++gap) {
                SCOPED_TRACE("side " + std::to_string(side) + ", gap " + std::to_string(gap));
                // A 3 x 3 texel building gap texels beyond the west, east, north or south edge.
                const double near = -gap - 3, far = 256 + gap;
                const double x = side == 0 ? near : side == 1 ? far : 100;
                const double y = side == 2 ? near : side == 3 ? far : 100;
                TexelFeature house;
                house.AsHouse = true;
                house.Rings = {{{x, y}, {x + 3, y}, {x + 3, y + 3}, {x, y + 3}}};
                BlockedLayer blocked;
                test::LayerOf(tile, {house})->BlockTile(tile, opts, blocked);
                bool tie = false;
                const Expected e = PlainLayer(tile, {house}, tie);
                const Cells houses = Dilate(e.House, -c.Right, c.Left, -c.Bottom, c.Top);
                ASSERT_EQ(Differences(houses, blocked.Houses, "houses"), "");
            }
        }
    }
}

// Water ending 2 texels west of a tile's east edge: its band reaches 10 texels into the
// next tile (12 - 2), 22 with the wide band, none when water boundaries are ignored.
TEST(VectorLayer, TheWaterBandCrossesTheTilesEdge) {
    const TileBounds west = *TileBoundsOfDigits("013001010101020");
    const TileBounds east = *TileBoundsOfDigits("013001010101021");
    TexelFeature lake;
    lake.Action = FeatureAction::Water;
    lake.Rings = {{{236, 150}, {254, 150}, {254, 210}, {236, 210}}};
    const auto layer = test::LayerOf(west, {lake});
    const struct {
        bool ignore, wide;
        int reach;  // texel columns of the east tile in the band
    } cases[] = {{false, false, 10}, {false, true, 22}, {true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reach);
        PlantingOptions opts;
        opts.IgnoreWaterBoundaries = c.ignore;
        opts.WideWaterBoundaries = c.wide;
        BlockedLayer onWest, onEast;
        layer->BlockTile(west, opts, onWest);
        layer->BlockTile(east, opts, onEast);
        EXPECT_TRUE(PlaneBit(onWest.VectorWater, 253, 180));
        EXPECT_EQ(PlaneBit(onWest.VectorWater, 254, 180), c.reach > 0);  // water ends at 253
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(PlaneBit(onEast.VectorWater, x, 180), x < c.reach) << x;
        }
        EXPECT_EQ(onEast.AnyVector, c.reach > 0);
    }
}

// A tile that no feature reaches: the layer stays empty, so the tile plants as without
// the layer; its neighbour does not.
TEST(VectorLayer, ATileNoFeatureReachesGetsNothing) {
    const TileBounds here = *TileBoundsOfDigits("013001010101020");
    TexelFeature road;
    road.Area = false;
    road.Metres = 20;
    road.Rings = {{{10, 10}, {200, 240}}};
    const auto layer = test::LayerOf(here, {road});
    PlantingOptions opts;
    opts.WideWaterBoundaries = true;
    for (const char* far : {"013001010101033", "013001010101011", "021013210321021"}) {
        SCOPED_TRACE(far);
        EXPECT_FALSE(layer->TouchesTile(*TileBoundsOfDigits(far), opts));
        BlockedLayer blocked;
        layer->BlockTile(*TileBoundsOfDigits(far), opts, blocked);
        EXPECT_FALSE(blocked.Any());
        EXPECT_EQ(blocked.FeaturesTouching, 0);
    }
    BlockedLayer blocked;
    layer->BlockTile(here, opts, blocked);
    EXPECT_TRUE(blocked.AnyVector);
    EXPECT_EQ(blocked.FeaturesTouching, 1);
}

// A tile looks at the features whose boxes meet its surroundings (the grid's margin and
// the water band round it, edges included), whichever way the layer finds them: for a
// tile of the grid by the tiles' own index, for other bounds by the tree. A small area a
// stored unit or two either side of each edge of those surroundings, for each band.
TEST(VectorLayer, ATileSeesTheFeaturesUpToTheEdgeOfItsSurroundings) {
    const TileBounds gridTile = *TileBoundsOfDigits("013001010101020");
    TileBounds offGrid = gridTile;  // a third of a tile to the south-east
    offGrid.West += (gridTile.East - gridTile.West) / 3;
    offGrid.East += (gridTile.East - gridTile.West) / 3;
    offGrid.North -= (gridTile.North - gridTile.South) / 3;
    offGrid.South -= (gridTile.North - gridTile.South) / 3;
    constexpr double kUnit = 1e-7;  // as the layer stores positions
    const auto stored = [](double degrees) { return std::round(degrees / kUnit) * kUnit; };
    struct Band {
        bool Ignore, Wide;
    };
    for (const Band b : {Band{true, false}, Band{false, false}, Band{false, true}}) {
        PlantingOptions opts;
        opts.IgnoreWaterBoundaries = b.Ignore;
        opts.WideWaterBoundaries = b.Wide;
        const int texels =
            kGridMargin + std::clamp(WaterBorderWidth(b.Ignore, b.Wide), 0, kGridMargin);
        for (const bool onGrid : {true, false}) {
            const TileBounds& tile = onGrid ? gridTile : offGrid;
            const double dx = texels * kTileWidthDegrees / kTilePixels;
            const double dy = texels * kTileHeightDegrees / kTilePixels;
            const double west = tile.West - dx, east = tile.East + dx;
            const double south = tile.South - dy, north = tile.North + dy;
            const double midLon = stored((tile.West + tile.East) / 2);
            const double midLat = stored((tile.South + tile.North) / 2);
            for (int side = 0; side < 4; ++side) {
                for (int k = -2; k <= 2; ++k) {
                    // The area's side nearest the tile at p; the area lies beyond it.
                    double p = 0;
                    bool meets = false;
                    GeoArea a;
                    if (side == 0) {
                        p = stored(east) + k * kUnit;
                        meets = p <= east;
                        a = {midLat - 5 * kUnit, p, midLat + 5 * kUnit, p + 5 * kUnit};
                    } else if (side == 1) {
                        p = stored(west) + k * kUnit;
                        meets = p >= west;
                        a = {midLat - 5 * kUnit, p - 5 * kUnit, midLat + 5 * kUnit, p};
                    } else if (side == 2) {
                        p = stored(north) + k * kUnit;
                        meets = p <= north;
                        a = {p, midLon - 5 * kUnit, p + 5 * kUnit, midLon + 5 * kUnit};
                    } else {
                        p = stored(south) + k * kUnit;
                        meets = p >= south;
                        a = {p - 5 * kUnit, midLon - 5 * kUnit, p, midLon + 5 * kUnit};
                    }
                    SCOPED_TRACE(testing::Message() << "band " << texels - kGridMargin << ", "
                                                    << (onGrid ? "grid" : "off-grid")
                                                    << " tile, side " << side << ", " << k
                                                    << " units");
                    VectorLayer layer;
                    layer.BeginFile("edge.geojson");
                    VectorRule rule;
                    rule.Action = FeatureAction::KeepFree;
                    const std::vector<std::vector<GeoPoint>> rings = {
                        {{a.West, a.South}, {a.East, a.South}, {a.East, a.North}, {a.West, a.North}}};
                    layer.AddFeature(rule, 0, true, rings, "edge");
                    layer.Finish();
                    EXPECT_EQ(layer.TouchesTile(tile, opts), meets);
                    BlockedLayer blocked;
                    layer.BlockTile(tile, opts, blocked);
                    EXPECT_EQ(blocked.FeaturesTouching, meets ? 1 : 0);
                }
            }
        }
    }
}

// The name of what keeps a tree's block off: the first feature whose texels (with the
// band and the reach) the block covers, or the woods file's name outside its woods.
TEST(VectorLayer, FeatureAtNamesWhatKeepsTheBlockOff) {
    const TileBounds tile = *TileBoundsOfDigits("013001010101020");
    TexelFeature runway;
    runway.Rings = {{{40, 96}, {216, 96}, {216, 104}, {40, 104}}};
    runway.Label = "runway 09/27 (way 123)";
    TexelFeature pond;
    pond.Action = FeatureAction::Water;
    pond.Rings = {{{100, 200}, {110, 200}, {110, 210}, {100, 210}}};
    pond.Label = "water (way 7)";
    TexelFeature wood;
    wood.Action = FeatureAction::Woods;
    wood.Rings = {{{0, 0}, {256, 0}, {256, 150}, {128, 250}, {0, 150}}};
    const auto layer = test::LayerOf(tile, {runway, pond, wood}, "/data/woods.geojson");
    PlantingOptions opts;
    const struct {
        int x, y;
        const char* name;
    } cases[] = {
        {100, 100, "runway 09/27 (way 123)"},
        {100, 92, "runway 09/27 (way 123)"},  // the block covers row 94, two north of it
        {100, 91, ""},
        {120, 212, "water (way 7)"},                      // in the band
        {20, 223, "outside the woods of woods.geojson"},  // in the woods' extent
        {10, 10, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layer->FeatureAt(tile, opts, c.x, c.y), c.name) << c.x << ", " << c.y;
    }
}

// Outlines drawn into a picture of a tile: a line across it in the colour of what is kept
// free, an area's ring closed in the colour of water; nothing outside the picture.
TEST(VectorLayer, OutlinesAreDrawnIntoAPicture) {
    const TileBounds tile = *TileBoundsOfDigits("013001010101020");
    TexelFeature road;
    road.Area = false;
    road.Metres = 5;
    road.Rings = {{{-40, 100.5}, {300, 100.5}}};
    TexelFeature pond;
    pond.Action = FeatureAction::Water;
    pond.Rings = {{{10.5, 10.5}, {30.5, 10.5}, {30.5, 30.5}}};
    const auto layer = test::LayerOf(tile, {road, pond});
    std::vector<uint32_t> pixels(64 * 64, 0);
    // A 64 x 64 picture of the tile: four texels a pixel.
    DrawVectorOutlines(*layer, tile, pixels.data(), 64, 64, 64);
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 64 + x)]; };
    for (int x = 0; x < 64; ++x) {
        EXPECT_EQ(at(x, 25), kOutlineFree) << x;
    }
    EXPECT_EQ(at(5, 3), kOutlineWater);  // the ring's closing edge, from (30.5, 30.5) back
    EXPECT_EQ(at(3, 3), kOutlineWater);
    EXPECT_EQ(at(40, 40), 0u);
}

}  // namespace
}  // namespace sylvora
