// The blocked layer: the texels where no tree may stand besides what the grey threshold
// and the water give, kept as bit planes that both tile paths (the work images and the
// lean bit planes) and the touch-up rules read.
//
// Houses: every house outline of the tile (its four corners, display pixels, halved to
// texture pixels) widened by the tree clearances, Left to the west, Top to the north,
// Right to the east and Bottom to the south, as a planted tree keeps the next one away.
// A texel is blocked when its open square meets the widened outline (the convex hull of
// the four corners): its square widened the other way round, [x - Right, x + 1 + Left]
// by [y - Bottom, y + 1 + Top], meets the outline. With Left and Top at least 1 a tree's
// square (x .. x + 3.5) then never overlaps a house.
//
// Areas: a tile of name digits d spans, in degrees, the level-0 cell whose column and
// row the digits spell (see geo.h): west = column * 120/8192 - 180, north = 90 - row *
// 90/8192; the texture's top row is the tile's north edge, its left column the west
// edge, each texel 1/256 of the tile. A texel is excluded when its open square meets a
// (closed) area. Every edge is an exact double, so the tests are exact. A tree planted
// at texel x reaches over texels x .. x + 3 as the engine keeps it (x .. x + 3.5) and up
// to x + 4 as the annotation file places it (x / 255 of the tile, 0.012 wide), so the
// planting is kept off the excluded texels and the two texels west and north of them:
// the tree's 3 x 3 block then covers a blocked texel whenever its square would reach an
// excluded one.
//
// Nothing here allocates except the area list a file is read into.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geo.h"
#include "core/base/image.h"
#include "core/base/options.h"
#include "core/tile/agn_records.h"

namespace sylvora {

// One bit per texel: row y (0 on top) is four 64-bit words, column x is bit x % 64 of
// word x / 64.
using BitRow = std::array<uint64_t, 4>;
using BitPlane = std::array<BitRow, 256>;

inline bool PlaneBit(const BitPlane& plane, int x, int y) {
    return ((plane[static_cast<std::size_t>(y)][static_cast<std::size_t>(x >> 6)] >> (x & 63)) &
            1u) != 0;
}
inline void SetPlaneBit(BitPlane& plane, int x, int y) {
    plane[static_cast<std::size_t>(y)][static_cast<std::size_t>(x >> 6)] |= uint64_t{1} << (x & 63);
}

struct TileBounds {
    double North = 0, South = 0, West = 0, East = 0;
    friend bool operator==(const TileBounds&, const TileBounds&) = default;
};

// The bounds of the tile whose name digits are digits: nullopt unless they are 15
// digits 0..3 (no other name lies on the earth's grid).
std::optional<TileBounds> TileBoundsOfDigits(std::string_view digits);

// True when the area and the tile share more than an edge.
bool AreaTouchesTile(const GeoArea& area, const TileBounds& tile);

// ORs into plane every texel of the houses widened by the clearances (see the top).
// Returns true when it blocked any texel.
bool BlockHouses(std::span<const HouseOutline> houses, const Clearances& clearances,
                 BitPlane& plane);

// ORs into excluded every texel of the tile that an area touches, and into reach those
// texels and the two west and north of them (see the top). Returns the number of areas
// that touch the tile.
int BlockAreas(const TileBounds& tile, std::span<const GeoArea> areas, BitPlane& excluded,
               BitPlane& reach);

// The layer of one tile. Planes are cleared only when they hold bits, so a tile without
// houses and areas costs next to nothing.
struct BlockedLayer {
    BitPlane Houses{};         // houses widened by the clearances
    BitPlane Excluded{};       // texels of the excluded areas (what the pictures show)
    BitPlane ExcludedReach{};  // where a tree's block may not stand for them
    bool AnyHouses = false;
    bool AnyExcluded = false;
    int AreasTouching = 0;  // excluded areas that touch the tile
    // The vector layers (PlantingOptions::Vector), what each kind keeps free: features kept
    // free, water with its band, and what a woods layer covers outside its woods; and,
    // as for the areas, where a tree's block may not stand for any of them.
    BitPlane VectorFree{};
    BitPlane VectorWater{};
    BitPlane OutsideWoods{};
    BitPlane VectorReach{};
    bool AnyVector = false;
    int FeaturesTouching = 0;  // features that reach into the tile

    bool Any() const { return AnyHouses || AnyExcluded || AnyVector; }
    // No tree's 3 x 3 block may cover this texel.
    bool Blocked(int x, int y) const {
        return (AnyHouses && PlaneBit(Houses, x, y)) ||
               (AnyExcluded && PlaneBit(ExcludedReach, x, y)) ||
               (AnyVector && PlaneBit(VectorReach, x, y));
    }
    void Clear();
};

// What keeps texels of a tile free from outside the tile's own data: the vector layers
// (core/vector). One object serves a whole run and every worker at once.
class TileBlocker {
  public:
    virtual ~TileBlocker() = default;
    // ORs into layer what it keeps free on the tile: its vector planes, and buildings
    // kept as houses into Houses (setting AnyVector, AnyHouses, FeaturesTouching).
    virtual void BlockTile(const TileBounds& tile, const PlantingOptions& opts,
                           BlockedLayer& layer) const = 0;
    // The name of what keeps a tree's 3 x 3 block at (x, y) off ("runway 09/27 (way
    // 123)"); empty when nothing of this blocker does.
    virtual std::string FeatureAt(const TileBounds& tile, const PlantingOptions& opts, int x,
                                  int y) const = 0;
};

// The layer of a tile: its houses widened by the clearances of opts.Spacing, and the
// areas of opts.ExcludedAreas on the tile that tileDigits names (none when they name no
// tile).
void MakeBlockedLayer(std::string_view tileDigits, std::span<const HouseOutline> houses,
                      const PlantingOptions& opts, BlockedLayer& layer);

// Paints every texel of the layer white in mask (a planting mask: 0 = a tree may stand).
void PaintBlockedLayer(const BlockedLayer& layer, Image32& mask);

// ---- The exclusion file ----
//
// One area a line: LAT1 LON1 LAT2 LON2, two opposite corners in decimal degrees in any
// order, separated by blanks or tabs; "#" starts a comment; blank lines are skipped. A
// line ends at LF, CR LF or a CR alone.

// Reads the exclusion file. Throws SylvoraError naming the file (and the line: "FILE:N:
// ...") when it cannot be read, a line holds a NUL byte (no text file), or a line is
// not four numbers inside the earth (the line quoted, its first 80 characters at most);
// nothing is returned then.
std::vector<GeoArea> ReadExclusionFile(const std::string& path);

// The same on text already read; fileName names it in errors.
std::vector<GeoArea> ParseExclusionText(std::string_view text, const std::string& fileName);

}  // namespace sylvora
