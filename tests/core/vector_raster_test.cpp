// Stroking lines into a grid: each row's interval of cells at once, against the plain
// version that measures every cell of a box round each piece of 16 texels of a segment,
// on many generated lines; among them lines on the cells' centres at distances that
// make ties, which floating point must decide the same way in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "core/vector/vector_raster.h"

namespace sylvora {
namespace {

// Reference stroke: each segment is cut into pieces of at most 16 texels, and every cell in an
// inclusive box around a piece is set when its centre lies within metres of that piece, measured
// in metres on both axes. Bits are only ORed in, so the caller clears the grid first.
void PlainStroke(const RasterRings& rings, bool closed, double metres, const TexelMetres& m,
                 RasterGrid& grid) {
    // Written as a negation so that NaN, zero and negative distances all return with the grid
    // untouched.
    if (!(metres > 0)) {
        return;
    }
    // Reach in texels on each axis, used only to widen the box of cells to test.
    const double rx = metres / m.X;
    const double ry = metres / m.Y;
    for (std::size_t r = 0; r < rings.RingCount(); ++r) {
        const std::size_t begin = rings.Start[r];
        const std::size_t end = rings.Start[r + 1];
        if (begin == end) {
            continue;
        }
        // An open ring has one segment fewer than points. A one-point ring gives 0 segments when
        // open and 1 when closed; both reach the loop below once with j equal to i, which strokes
        // a single point.
        const std::size_t segments = closed ? end - begin : end - begin - 1;
        for (std::size_t s = 0; s < std::max<std::size_t>(segments, 1); ++s) {
            const std::size_t i = begin + s;
            // In a closed ring, the last segment wraps from the final point back to the ring's
            // first point.
            const std::size_t j = segments == 0 ? i : (i + 1 < end ? i + 1 : begin);
            const double ax = rings.X[i], ay = rings.Y[i];
            const double bx = rings.X[j], by = rings.Y[j];
            const double length = std::hypot(bx - ax, by - ay);
            // For example, a length of 40 gives ceil(2.5) = 3 pieces, and a zero-length segment
            // still gives 1.
            const int pieces = std::max(1, static_cast<int>(std::ceil(length / 16.0)));
            for (int p = 0; p < pieces; ++p) {
                const double t0 = static_cast<double>(p) / pieces;
                const double t1 = static_cast<double>(p + 1) / pieces;
                const double px = ax + (bx - ax) * t0, py = ay + (by - ay) * t0;
                const double qx = ax + (bx - ax) * t1, qy = ay + (by - ay) * t1;
                // Cell x has its centre at x + 0.5, so the box covers every centre within the
                // reach plus slack. It is clamped to the grid; when the piece is wholly off the
                // grid, c0 > c1 and no cell is tested.
                const int c0 =
                    std::max(0, static_cast<int>(std::floor(std::min(px, qx) - rx - 0.5)));
                const int c1 = std::min(kGridSize - 1,
                                        static_cast<int>(std::ceil(std::max(px, qx) + rx - 0.5)));
                const int w0 =
                    std::max(0, static_cast<int>(std::floor(std::min(py, qy) - ry - 0.5)));
                const int w1 = std::min(kGridSize - 1,
                                        static_cast<int>(std::ceil(std::max(py, qy) + ry - 0.5)));
                // The piece and the offsets are converted to metres so that non-square texels
                // measure true distances.
                const double dx = (qx - px) * m.X, dy = (qy - py) * m.Y;
                const double dd = dx * dx + dy * dy;
                for (int y = w0; y <= w1; ++y) {
                    const double cy = (y + 0.5 - py) * m.Y;
                    for (int x = c0; x <= c1; ++x) {
                        const double cx = (x + 0.5 - px) * m.X;
                        // The projection onto the piece is clamped to [0, 1] to give its nearest
                        // point. A zero-length piece (dd == 0) measures from p.
                        const double t =
                            std::clamp(dd > 0 ? (cx * dx + cy * dy) / dd : 0.0, 0.0, 1.0);
                        const double ex = cx - t * dx, ey = cy - t * dy;
                        // The test uses <=, so a centre at exactly the distance is set. The tie
                        // cases depend on this.
                        if (ex * ex + ey * ey <= metres * metres) {
                            // Each row holds 64 cells per word; for example, x = 130 is bit 2 of
                            // word 2.
                            grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x >> 6)] |=
                                uint64_t{1} << (x & 63);
                        }
                    }
                }
            }
        }
    }
}

// Scans in row order. The empty string means the grids agree; otherwise it names the first cell
// and whether the tested grid set it.
std::string FirstDifference(const RasterGrid& expected, const RasterGrid& got) {
    for (int y = 0; y < kGridSize; ++y) {
        for (int x = 0; x < kGridSize; ++x) {
            if (GridBit(expected, x, y) != GridBit(got, x, y)) {
                return "cell " + std::to_string(x) + "," + std::to_string(y) +
                       (GridBit(got, x, y) ? " set" : " not set");
            }
        }
    }
    return "";
}

TEST(StrokeRings, MatchesThePlainVersionOnGeneratedLinesAndTies) {
    // A fixed seed makes every round reproducible from its number.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto whole = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    // Texel sizes of tiles at 0, 45 and 70 degrees, and square texels.
    const TexelMetres sizes[] = {{4.66, 4.66}, {4.6387, 4.7708}, {3.2606, 4.7708}, {5, 5}};
    RasterGrid got{}, expected{};
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Since 4 and 5 share no factor, every pairing of texel size and kind occurs over the
        // rounds.
        const TexelMetres m = sizes[round % 4];
        const int kind = round % 5;
        // A point: anywhere near the grid; on a centre or a cell's corner; far off.
        const auto coordinate = [&]() {
            switch (kind) {
                case 0:
                    return -60 + 420 * unit(rng);
                case 1:
                case 2:
                    return whole(-20, 320) + (whole(0, 1) ? 0.5 : 0.0);
                case 3:
                    return whole(-20, 320) + 0.25 * whole(0, 3);
                default:
                    return (unit(rng) - 0.5) * 20000;
            }
        };
        RasterRings rings;
        rings.Clear();
        for (int r = whole(1, 2); r > 0; --r) {
            rings.BeginRing();
            for (int p = whole(1, 5); p > 0; --p) {
                const double x = coordinate();
                // In kind 2, even-numbered points reuse the previous Y and make horizontal
                // segments along a row. That Y may come from the previous ring, and it starts at
                // 100.5, a row of centres.
                rings.Add(x, kind == 2 && p % 2 == 0 ? rings.Y.empty() ? 100.5 : rings.Y.back()
                                                     : coordinate());
            }
        }
        // A distance: any, or one that a centre meets exactly (whole texels across, down
        // or both).
        const int a = whole(0, 6), b = whole(0, 6);
        // Kinds 0 and 4 take any distance up to 60 metres. The others take whole texels across,
        // down or diagonally. A or b can be 0, which gives 0 metres, and both strokes then draw
        // nothing.
        const double metres = kind == 0 || kind == 4 ? 60 * unit(rng)
                              : round % 3 == 0       ? a * m.X
                              : round % 3 == 1       ? b * m.Y
                                                     : std::hypot(a * m.X, b * m.Y);
        const bool closed = round % 2 == 0;
        // Both grids are reset because the strokes only set bits.
        got = RasterGrid{};
        expected = RasterGrid{};
        StrokeRings(rings, closed, metres, m, got);
        PlainStroke(rings, closed, metres, m, expected);
        // Stops at the first differing round. The trace gives the round and the message gives the
        // distance.
        ASSERT_EQ(FirstDifference(expected, got), "") << "metres " << metres;
    }
}

}  // namespace
}  // namespace sylvora
