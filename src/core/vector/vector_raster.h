// Turning features into texels: a bit grid over a tile and a margin of kGridMargin
// texels around it (so that water bands, clearances and the trees' reach carry across a
// tile's edges), and the few operations the vector layer needs on it.
//
// Grid coordinates: x to the east, y to the south, in texels; the tile's texel (tx, ty)
// is the grid cell (tx + kGridMargin, ty + kGridMargin), whose centre is at
// (tx + kGridMargin + 0.5, ty + kGridMargin + 0.5).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/geo.h"
#include "core/base/options.h"
#include "core/tile/blocked_layer.h"

namespace sylvora {

inline constexpr double kEarthRadiusMetres = 6371008.8;
inline constexpr int kTilePixels = 256;
inline constexpr int kGridMargin = 24;  // the widest water band
inline constexpr int kGridSize = kTilePixels + 2 * kGridMargin;
inline constexpr int kGridWords = (kGridSize + 63) / 64;

using RasterRow = std::array<uint64_t, kGridWords>;
using RasterGrid = std::array<RasterRow, kGridSize>;

inline bool GridBit(const RasterGrid& g, int x, int y) {
    return ((g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x >> 6)] >> (x & 63)) & 1u) !=
           0;
}

// A position's grid coordinates on tile.
inline constexpr double kTexelWidthDegrees = kTileWidthDegrees / kTilePixels;
inline constexpr double kTexelHeightDegrees = kTileHeightDegrees / kTilePixels;
inline double GridX(const TileBounds& tile, double lon) {
    return (lon - tile.West) / kTexelWidthDegrees + kGridMargin;
}
inline double GridY(const TileBounds& tile, double lat) {
    return (tile.North - lat) / kTexelHeightDegrees + kGridMargin;
}

// Metres of one texel of the tile: across (at its middle latitude) and down.
struct TexelMetres {
    double X = 1, Y = 1;
};
TexelMetres TexelMetresAt(const TileBounds& tile);

// The points of a feature's rings in grid coordinates, one flat list.
struct RasterRings {
    std::vector<double> X, Y;
    std::vector<std::size_t> Start;  // first point of each ring; Start.back() ends the last
    void Clear() {
        X.clear();
        Y.clear();
        Start.assign(1, 0);
    }
    void BeginRing() { Start.push_back(X.size()); }
    void Add(double x, double y) {
        X.push_back(x);
        Y.push_back(y);
        Start.back() = X.size();
    }
    std::size_t RingCount() const { return Start.size() - 1; }
};

// Buffers of one thread, made once; a user clears a grid before it uses it.
struct RasterScratch {
    RasterGrid Free{}, Water{}, Woods{}, Covered{}, House{}, One{};
    RasterRings Rings;
    // A ring's crossings of the rows, row after row, and where each row's begin.
    std::vector<double> CrossingX;
    std::array<int, kGridSize + 1> RowStart{}, RowNext{};
};
RasterScratch& ThreadRasterScratch();

// The part of a grid that a caller needs, rows [FirstRow, EndRow) and columns
// [FirstColumn, EndColumn): the cells outside it are left alone.
struct GridPart {
    int FirstRow = 0, EndRow = kGridSize;
    int FirstColumn = 0, EndColumn = kGridSize;
};

// Sets every cell of the part whose centre lies inside the rings (even-odd; a ring is
// closed from its last point back to its first). Returns true when it set any.
bool FillRings(const RasterRings& rings, RasterGrid& grid, GridPart part = {},
               RasterScratch* scratch = nullptr);
// Sets every cell of the part whose centre lies within metres of the rings' edges
// (closed rings) or of the lines (open: each ring a line).
void StrokeRings(const RasterRings& rings, bool closed, double metres, const TexelMetres& m,
                 RasterGrid& grid, GridPart part = {});
// Sets every cell whose centre lies in [x0, x1) x [y0, y1).
void FillBox(double x0, double y0, double x1, double y1, RasterGrid& grid);

// A cell set where any cell of the (2w + 1)-square around it was.
void DilateSquare(RasterGrid& grid, int w);
// A cell set where a house texel keeps trees away: c.Left columns west of a set one,
// c.Right east, c.Top rows north and c.Bottom south (a tree's square must not meet it).
void DilateHouse(RasterGrid& grid, const Clearances& c);
// A cell set where it, or one of the two east of it, or south of it, was (where a tree's
// 3 x 3 block may not start).
void DilateReach(RasterGrid& grid);

void OrInto(RasterGrid& target, const RasterGrid& source);
void AndNot(RasterGrid& target, const RasterGrid& source);
// ORs the tile's part of grid into plane; true when that part held any cell.
bool ClipInto(const RasterGrid& grid, BitPlane& plane);

}  // namespace sylvora
