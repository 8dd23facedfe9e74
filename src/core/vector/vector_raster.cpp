#include "core/vector/vector_raster.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/base/geo.h"

namespace sylvora {

namespace {

// Cells whose distance from a segment is a tie are decided on pieces of the segment of at
// most this many texels, each measured against the cells of its own box.
constexpr double kStrokePiece = 16.0;

// Sets bits [c0, c1) of a row (clipped to the grid).
void SetSpan(RasterRow& row, int c0, int c1) {
    c0 = std::max(c0, 0);
    c1 = std::min(c1, kGridSize);
    if (c0 >= c1) {
        return;
    }
    const int w0 = c0 >> 6;
    const int w1 = (c1 - 1) >> 6;
    const uint64_t head = ~uint64_t{0} << (c0 & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - ((c1 - 1) & 63));
    if (w0 == w1) {
        row[static_cast<std::size_t>(w0)] |= head & tail;
        return;
    }
    row[static_cast<std::size_t>(w0)] |= head;
    for (int w = w0 + 1; w < w1; ++w) {
        row[static_cast<std::size_t>(w)] = ~uint64_t{0};
    }
    row[static_cast<std::size_t>(w1)] |= tail;
}

// ceil(v) and floor(v) clamped to [lo, hi]: clamped first, which gives the same for
// whole bounds, and then rounded by a truncation, quicker than the library's.
int CeilIn(double v, int lo, int hi) {
    const double x = std::clamp(v, double(lo), double(hi));
    const int i = static_cast<int>(x);
    return i + (static_cast<double>(i) < x ? 1 : 0);
}
int FloorIn(double v, int lo, int hi) {
    const double x = std::clamp(v, double(lo), double(hi));
    const int i = static_cast<int>(x);
    return i - (x < static_cast<double>(i) ? 1 : 0);
}

void SetCell(RasterGrid& g, int x, int y) {
    g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x >> 6)] |= uint64_t{1} << (x & 63);
}

void OrRow(RasterRow& target, const RasterRow& source) {
    for (int i = 0; i < kGridWords; ++i) {
        target[static_cast<std::size_t>(i)] |= source[static_cast<std::size_t>(i)];
    }
}

// Each cell ORed with the cells from low to high away along the rows (toward higher x for
// a positive distance): in steps that double the width covered, so that a band of 24
// texels takes 10 shifts, not 48. Cells that fall off the grid on the way would only have
// come back to cells that a shorter way reaches too.
void DilateRows(RasterGrid& grid, int low, int high) {
    constexpr int kTail = kGridSize & 63;          // cells in the last word
    const auto widen = [&grid](int n, int sign) {  // shifts 0 .. n - 1 toward sign
        for (RasterRow& row : grid) {
            uint64_t anySet = 0;
            for (const uint64_t w : row) {
                anySet |= w;
            }
            for (int covered = 1; anySet != 0 && covered < n;) {
                const int step = std::min(covered, n - covered);  // at most kGridMargin
                // In place: each word reads a neighbour that this step has not changed yet.
                if (sign > 0) {
                    for (int i = kGridWords - 1; i >= 0; --i) {
                        const auto u = static_cast<std::size_t>(i);
                        row[u] |= (row[u] << step) | (i > 0 ? row[u - 1] >> (64 - step) : 0);
                    }
                    if (kTail != 0) {
                        row[kGridWords - 1] &= (uint64_t{1} << kTail) - 1;
                    }
                } else {
                    for (int i = 0; i < kGridWords; ++i) {
                        const auto u = static_cast<std::size_t>(i);
                        row[u] |=
                            (row[u] >> step) | (i + 1 < kGridWords ? row[u + 1] << (64 - step) : 0);
                    }
                }
                covered += step;
            }
        }
    };
    widen(high + 1, 1);
    widen(1 - low, -1);
}

// Each row ORed with the rows from low to high away (low <= 0 <= high), in place and in
// doubling steps as along the rows.
void DilateColumns(RasterGrid& grid, int low, int high) {
    for (int covered = 1; covered < high + 1;) {
        const int step = std::min(covered, high + 1 - covered);
        for (int y = 0; y + step < kGridSize; ++y) {  // reads rows not yet widened
            OrRow(grid[static_cast<std::size_t>(y)], grid[static_cast<std::size_t>(y + step)]);
        }
        covered += step;
    }
    for (int covered = 1; covered < 1 - low;) {
        const int step = std::min(covered, 1 - low - covered);
        for (int y = kGridSize - 1; y - step >= 0; --y) {
            OrRow(grid[static_cast<std::size_t>(y)], grid[static_cast<std::size_t>(y - step)]);
        }
        covered += step;
    }
}

// Each row ORed with its shifts from lowShift to highShift (cells toward higher x for a
// positive shift), then each row ORed with the rows from lowRow to highRow away.
void DilateBox(RasterGrid& grid, int lowShift, int highShift, int lowRow, int highRow) {
    DilateRows(grid, lowShift, highShift);
    DilateColumns(grid, lowRow, highRow);
}

// A segment A..B in grid coordinates, measured in metres (m.X across, m.Y down), and
// the distance it keeps.
struct Segment {
    double AX, AY, BX, BY;
    const TexelMetres& M;
    double DX, DY, LL, L;  // B - A in metres, its length squared, its length
    double R, R2, RL;      // the distance, its square, it times L
    double InvDX, InvDY, InvMX;
    bool Steep;  // the band's edges cross the rows at a good angle

    Segment(double ax, double ay, double bx, double by, const TexelMetres& m, double metres)
        : AX(ax),
          AY(ay),
          BX(bx),
          BY(by),
          M(m),
          DX((bx - ax) * m.X),
          DY((by - ay) * m.Y),
          LL(DX * DX + DY * DY),
          L(std::sqrt(LL)),
          R(metres),
          R2(metres * metres),
          RL(metres * L),
          InvDX(DX != 0 ? 1 / DX : 0),
          InvDY(DY != 0 ? 1 / DY : 0),
          InvMX(1 / m.X),
          Steep(std::fabs(DY) >= 1e-3 * L) {}

    enum class Fit { Miss, Span, Close };
    // Row at the distance itself, where the interval's ends move little with it: a disc
    // not met near its top or bottom, the band's edges crossing the row at a good angle.
    // Close where they do not, for the slow way.
    Fit FitRow(double yc, double& lo, double& hi) const {
        const double v = (yc - AY) * M.Y;
        const double near = 1e-4 * R2;
        double low = 1e300, high = -1e300;
        for (const auto& [cx, w] : {std::pair{0.0, v}, std::pair{DX, v - DY}}) {
            const double h2 = R2 - w * w;
            if (h2 > near) {
                const double h = std::sqrt(h2);
                low = std::min(low, cx - h);
                high = std::max(high, cx + h);
            } else if (h2 > -near) {
                return Fit::Close;
            }
        }
        if (LL > 0) {
            if (!Steep) {
                return Fit::Close;
            }
            // The band (see Row), the ends across it given by the discs' more exactly.
            double a = -1e300, b = 1e300;
            if (DX != 0) {
                const double p = -v * DY * InvDX, q = (LL - v * DY) * InvDX;
                a = std::min(p, q);
                b = std::max(p, q);
            } else if (v * DY < 0 || v * DY > LL) {
                b = -1e300;
            }
            const double p = (v * DX - RL) * InvDY, q = (v * DX + RL) * InvDY;
            a = std::max(a, std::min(p, q));
            b = std::min(b, std::max(p, q));
            if (a <= b) {
                low = std::min(low, a);
                high = std::max(high, b);
            }
        }
        if (!(low <= high)) {
            return Fit::Miss;
        }
        lo = AX + low * InvMX;
        hi = AX + high * InvMX;
        return Fit::Span;
    }

    // The grid x of the points of the row at height yc within radius metres of the
    // segment: an interval [lo, hi], as the set of such points (a capsule) is convex;
    // false when the row misses it. The capsule is the discs round both ends and the
    // band along the segment.
    bool Row(double yc, double radius, double& lo, double& hi) const {
        const double v = (yc - AY) * M.Y;  // the row below A, in metres
        double low = 1e300, high = -1e300;
        const auto disc = [&](double cx, double cy) {
            const double h2 = radius * radius - (v - cy) * (v - cy);
            if (h2 >= 0) {
                const double h = std::sqrt(h2);
                low = std::min(low, cx - h);
                high = std::max(high, cx + h);
            }
        };
        disc(0, 0);
        disc(DX, DY);
        if (LL > 0) {
            // The band: 0 <= u DX + v DY <= LL and |u DY - v DX| <= radius L, u across.
            double a = -1e300, b = 1e300;
            const auto within = [&](double k, double c, double from, double to) {
                if (k > 0) {
                    a = std::max(a, (from - c) / k);
                    b = std::min(b, (to - c) / k);
                } else if (k < 0) {
                    a = std::max(a, (to - c) / k);
                    b = std::min(b, (from - c) / k);
                } else if (c < from || c > to) {
                    b = -1e300;
                }
            };
            within(DX, v * DY, 0, LL);
            within(DY, -v * DX, -radius * L, radius * L);
            if (a <= b) {
                low = std::min(low, a);
                high = std::max(high, b);
            }
        }
        if (!(low <= high)) {
            return false;
        }
        lo = AX + low / M.X;
        hi = AX + high / M.X;
        return true;
    }

    // Whether the centre of cell (x, y) lies within metres of the segment, measured on
    // the pieces of it (at most kStrokePiece texels long) whose box, widened by the
    // distance, holds the cell.
    bool NearPiece(int x, int y, double metres, double rx, double ry) const {
        const double length = std::hypot(BX - AX, BY - AY);
        const int pieces = std::max(1, static_cast<int>(std::ceil(length / kStrokePiece)));
        for (int p = 0; p < pieces; ++p) {
            const double t0 = static_cast<double>(p) / pieces;
            const double t1 = static_cast<double>(p + 1) / pieces;
            const double px = AX + (BX - AX) * t0, py = AY + (BY - AY) * t0;
            const double qx = AX + (BX - AX) * t1, qy = AY + (BY - AY) * t1;
            if (x < static_cast<int>(std::floor(std::min(px, qx) - rx - 0.5)) ||
                x > static_cast<int>(std::ceil(std::max(px, qx) + rx - 0.5)) ||
                y < static_cast<int>(std::floor(std::min(py, qy) - ry - 0.5)) ||
                y > static_cast<int>(std::ceil(std::max(py, qy) + ry - 0.5))) {
                continue;
            }
            const double dx = (qx - px) * M.X, dy = (qy - py) * M.Y;
            const double dd = dx * dx + dy * dy;
            const double cy = (y + 0.5 - py) * M.Y;
            const double cx = (x + 0.5 - px) * M.X;
            double t = dd > 0 ? (cx * dx + cy * dy) / dd : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = cx - t * dx, ey = cy - t * dy;
            if (ex * ex + ey * ey <= metres * metres) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

TexelMetres TexelMetresAt(const TileBounds& tile) {
    const double perDegree = kEarthRadiusMetres * std::numbers::pi / 180.0;
    const double middle = (tile.North + tile.South) / 2 * std::numbers::pi / 180.0;
    return TexelMetres{kTexelWidthDegrees * perDegree * std::cos(middle),
                       kTexelHeightDegrees * perDegree};
}

RasterScratch& ThreadRasterScratch() {
    thread_local std::unique_ptr<RasterScratch> scratch = std::make_unique<RasterScratch>();
    return *scratch;
}

namespace {

// Calls f(r0, r1, i, j) for each edge i -> j of the rings (a ring closed from its last
// point back to its first) that crosses the part's rows: the rows [r0, r1) whose centre
// lies in [low, high) of its ends' heights.
template <typename F>
void ForCrossingEdges(const RasterRings& rings, GridPart part, F&& f) {
    for (std::size_t r = 0; r < rings.RingCount(); ++r) {
        const std::size_t begin = rings.Start[r];
        const std::size_t end = rings.Start[r + 1];
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t j = i + 1 < end ? i + 1 : begin;
            const double ay = rings.Y[i], by = rings.Y[j];
            if (ay == by) {
                continue;
            }
            const int r0 = CeilIn(std::min(ay, by) - 0.5, part.FirstRow, part.EndRow);
            const int r1 = CeilIn(std::max(ay, by) - 0.5, part.FirstRow, part.EndRow);
            if (r0 < r1) {
                f(r0, r1, i, j);
            }
        }
    }
}

// Where edge i -> j crosses the centre line of row.
double CrossingX(const RasterRings& rings, std::size_t i, std::size_t j, int row) {
    const double ax = rings.X[i], ay = rings.Y[i];
    const double slope = (rings.X[j] - ax) / (rings.Y[j] - ay);
    return ax + (row + 0.5 - ay) * slope;
}

// Sets the cells of row, within the part's columns, whose centre lies between the 1st
// and 2nd, the 3rd and 4th ... of the crossings [first, last), which it sorts. True when
// it set any.
bool FillBetween(double* first, double* last, RasterRow& row, const GridPart& part) {
    const auto span = [&row, &part](double from, double to) {
        // Cells whose centre lies in [from, to).
        const int c0 = CeilIn(from - 0.5, part.FirstColumn, part.EndColumn);
        const int c1 = CeilIn(to - 0.5, part.FirstColumn, part.EndColumn);
        if (c0 < c1) {
            SetSpan(row, c0, c1);
            return true;
        }
        return false;
    };
    if (last - first == 2) {  // most rows of most rings
        return span(std::min(first[0], first[1]), std::max(first[0], first[1]));
    }
    if (last - first < 16) {
        for (double* k = first + 1; k < last; ++k) {
            const double v = *k;
            double* m = k;
            for (; m > first && v < m[-1]; --m) {
                *m = m[-1];
            }
            *m = v;
        }
    } else {
        std::sort(first, last);
    }
    bool any = false;
    for (const double* k = first; k + 1 < last; k += 2) {
        any = span(k[0], k[1]) || any;
    }
    return any;
}

// A ring of a few points (a building, most often): each row's crossings gathered from
// its edges directly.
constexpr std::size_t kFewPoints = 12;
bool FillFewPoints(const RasterRings& rings, RasterGrid& grid, GridPart part) {
    struct Edge {
        int R0, R1;
        std::size_t I, J;
    };
    std::array<Edge, kFewPoints> edges;
    std::size_t count = 0;
    int firstRow = kGridSize, endRow = 0;
    ForCrossingEdges(rings, part, [&](int r0, int r1, std::size_t i, std::size_t j) {
        edges[count++] = Edge{r0, r1, i, j};
        firstRow = std::min(firstRow, r0);
        endRow = std::max(endRow, r1);
    });
    bool any = false;
    std::array<double, kFewPoints> xs;
    for (int row = firstRow; row < endRow; ++row) {
        std::size_t n = 0;
        for (std::size_t e = 0; e < count; ++e) {
            if (edges[e].R0 <= row && row < edges[e].R1) {
                xs[n++] = CrossingX(rings, edges[e].I, edges[e].J, row);
            }
        }
        any = FillBetween(xs.data(), xs.data() + n, grid[static_cast<std::size_t>(row)], part) ||
              any;
    }
    return any;
}

}  // namespace

bool FillRings(const RasterRings& rings, RasterGrid& grid, GridPart part, RasterScratch* scratch) {
    if (rings.X.size() <= kFewPoints) {
        return FillFewPoints(rings, grid, part);
    }
    RasterScratch& s = scratch != nullptr ? *scratch : ThreadRasterScratch();
    // The crossings of each row are counted first (each edge adds one at its first row
    // and takes one away after its last), then written row after row into one array.
    std::array<int, kGridSize + 1>& rowStart = s.RowStart;
    int firstRow = kGridSize;
    int lastRow = -1;
    ForCrossingEdges(rings, part, [&](int r0, int r1, std::size_t, std::size_t) {
        if (firstRow > lastRow) {
            firstRow = r0, lastRow = r1 - 1;
            std::fill(rowStart.begin() + r0, rowStart.begin() + r1 + 1, 0);
        }
        // Rows firstRow .. lastRow + 1 hold counts, the others are cleared as they join.
        if (r0 < firstRow) {
            std::fill(rowStart.begin() + r0, rowStart.begin() + firstRow, 0);
            firstRow = r0;
        }
        if (r1 - 1 > lastRow) {
            std::fill(rowStart.begin() + lastRow + 2, rowStart.begin() + r1 + 1, 0);
            lastRow = r1 - 1;
        }
        ++rowStart[static_cast<std::size_t>(r0)];
        --rowStart[static_cast<std::size_t>(r1)];
    });
    if (firstRow > lastRow) {
        return false;
    }
    // Crossings of each row, then where each row's start in the array.
    int total = 0;
    for (int row = firstRow, running = 0; row <= lastRow; ++row) {
        running += rowStart[static_cast<std::size_t>(row)];
        rowStart[static_cast<std::size_t>(row)] = total;
        total += running;
    }
    rowStart[static_cast<std::size_t>(lastRow) + 1] = total;
    std::vector<double>& xs = s.CrossingX;
    xs.resize(static_cast<std::size_t>(total));
    std::array<int, kGridSize + 1>& next = s.RowNext;
    std::copy(rowStart.begin() + firstRow, rowStart.begin() + lastRow + 1, next.begin() + firstRow);
    ForCrossingEdges(rings, part, [&](int r0, int r1, std::size_t i, std::size_t j) {
        const double ax = rings.X[i], ay = rings.Y[i];
        const double slope = (rings.X[j] - ax) / (rings.Y[j] - ay);  // as CrossingX
        for (int row = r0; row < r1; ++row) {
            xs[static_cast<std::size_t>(next[static_cast<std::size_t>(row)]++)] =
                ax + (row + 0.5 - ay) * slope;
        }
    });
    bool any = false;
    for (int row = firstRow; row <= lastRow; ++row) {
        any = FillBetween(xs.data() + rowStart[static_cast<std::size_t>(row)],
                          xs.data() + rowStart[static_cast<std::size_t>(row) + 1],
                          grid[static_cast<std::size_t>(row)], part) ||
              any;
    }
    return any;
}

void StrokeRings(const RasterRings& rings, bool closed, double metres, const TexelMetres& m,
                 RasterGrid& grid, GridPart part) {
    if (!(metres > 0)) {
        return;
    }
    const double rx = metres / m.X;  // the distance in texels across and down
    const double ry = metres / m.Y;
    // Each row gets the interval of centres within the distance at once. Cells whose
    // centre lies within kEdgeTexels of an interval's end are left to NearPiece, and where
    // the ends move much with the distance, so are those within slack metres of it: the
    // intervals are far more exact than that, and floating point decides a tie as it did
    // before there were intervals.
    const double slack = metres * 1e-9 + 1e-9;
    constexpr double kEdgeTexels = 1e-3;
    for (std::size_t r = 0; r < rings.RingCount(); ++r) {
        const std::size_t begin = rings.Start[r];
        const std::size_t end = rings.Start[r + 1];
        if (begin == end) {
            continue;
        }
        const std::size_t segments = closed ? end - begin : end - begin - 1;
        for (std::size_t s = 0; s < std::max<std::size_t>(segments, 1); ++s) {
            const std::size_t i = begin + s;
            const std::size_t j = segments == 0 ? i : (i + 1 < end ? i + 1 : begin);
            const Segment seg(rings.X[i], rings.Y[i], rings.X[j], rings.Y[j], m, metres);
            if (std::max(seg.AX, seg.BX) + rx < part.FirstColumn - 1 ||
                std::min(seg.AX, seg.BX) - rx > part.EndColumn + 1 ||
                std::max(seg.AY, seg.BY) + ry < part.FirstRow - 1 ||
                std::min(seg.AY, seg.BY) - ry > part.EndRow + 1) {
                continue;  // far from the part
            }
            // The rows whose centre lies within ry of the segment's (no nearer cell can
            // lie further down), a hair more for rounding.
            const int y0 = std::max(
                part.FirstRow,
                static_cast<int>(std::ceil(std::min(seg.AY, seg.BY) - ry - 0.5 - kEdgeTexels)));
            const int y1 = std::min(
                part.EndRow - 1,
                static_cast<int>(std::floor(std::max(seg.AY, seg.BY) + ry - 0.5 + kEdgeTexels)));
            for (int y = y0; y <= y1; ++y) {
                double lo = 0, hi = 0;
                const Segment::Fit fit = seg.FitRow(y + 0.5, lo, hi);
                if (fit == Segment::Fit::Miss ||
                    (fit == Segment::Fit::Close && !seg.Row(y + 0.5, metres + slack, lo, hi))) {
                    continue;
                }
                // The cells whose centre x + 0.5 may lie within the distance, and among
                // them those whose centre surely does.
                // (Clamped to the part: a bound past its side stands for any value there.)
                const int c0 = CeilIn(lo - 0.5 - kEdgeTexels, part.FirstColumn, part.EndColumn);
                const int c1 =
                    FloorIn(hi - 0.5 + kEdgeTexels, part.FirstColumn - 1, part.EndColumn - 1);
                if (c0 > c1) {
                    continue;
                }
                int s0 = c1 + 1, s1 = c1;
                if (fit == Segment::Fit::Span ||
                    (metres > slack && seg.Row(y + 0.5, metres - slack, lo, hi))) {
                    s0 = CeilIn(lo - 0.5 + kEdgeTexels, c0, part.EndColumn);
                    s1 = FloorIn(hi - 0.5 - kEdgeTexels, -1, c1);
                }
                if (s0 <= s1) {
                    SetSpan(grid[static_cast<std::size_t>(y)], s0, s1 + 1);
                } else {
                    s0 = c1 + 1, s1 = c1;
                }
                // The few cells left at either end: c0 .. s0 - 1 and s1 + 1 .. c1.
                for (int x = c0 < s0 ? c0 : s1 + 1; x <= c1; x = x + 1 == s0 ? s1 + 1 : x + 1) {
                    if (seg.NearPiece(x, y, metres, rx, ry)) {
                        SetCell(grid, x, y);
                    }
                }
            }
        }
    }
}

void FillBox(double x0, double y0, double x1, double y1, RasterGrid& grid) {
    const double c0 = std::clamp(std::ceil(x0 - 0.5), 0.0, double{kGridSize});
    const double c1 = std::clamp(std::ceil(x1 - 0.5), 0.0, double{kGridSize});
    const double r0 = std::clamp(std::ceil(y0 - 0.5), 0.0, double{kGridSize});
    const double r1 = std::clamp(std::ceil(y1 - 0.5), 0.0, double{kGridSize});
    for (int row = static_cast<int>(r0); row < static_cast<int>(r1); ++row) {
        SetSpan(grid[static_cast<std::size_t>(row)], static_cast<int>(c0), static_cast<int>(c1));
    }
}

void DilateSquare(RasterGrid& grid, int w) {
    if (w <= 0) {
        return;
    }
    DilateBox(grid, -w, w, -w, w);
}

void DilateHouse(RasterGrid& grid, const Clearances& c) {
    const int left = std::clamp(c.Left, 0, kGridMargin);
    const int right = std::clamp(c.Right, 0, kGridMargin);
    const int top = std::clamp(c.Top, 0, kGridMargin);
    const int bottom = std::clamp(c.Bottom, 0, kGridMargin);
    // A house cell b keeps free the cells b - left .. b + right: cells toward lower x are
    // reached by shifting toward lower x.
    DilateBox(grid, -left, right, -bottom, top);
}

void DilateReach(RasterGrid& grid) {
    DilateBox(grid, -2, 0, 0, 2);
}

void OrInto(RasterGrid& target, const RasterGrid& source) {
    for (int y = 0; y < kGridSize; ++y) {
        OrRow(target[static_cast<std::size_t>(y)], source[static_cast<std::size_t>(y)]);
    }
}

void AndNot(RasterGrid& target, const RasterGrid& source) {
    for (int y = 0; y < kGridSize; ++y) {
        for (int i = 0; i < kGridWords; ++i) {
            target[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)] &=
                ~source[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)];
        }
    }
}

bool ClipInto(const RasterGrid& grid, BitPlane& plane) {
    static_assert(kGridMargin < 64 && kTilePixels == 4 * 64 && kGridWords == 5);
    uint64_t any = 0;
    for (int y = 0; y < kTilePixels; ++y) {
        const RasterRow& row = grid[static_cast<std::size_t>(y + kGridMargin)];
        auto& out = plane[static_cast<std::size_t>(y)];
        // The tile's cells start kGridMargin bits into the row's first word.
        for (std::size_t i = 0; i < 4; ++i) {
            const uint64_t v = (row[i] >> kGridMargin) | (row[i + 1] << (64 - kGridMargin));
            out[i] |= v;
            any |= v;
        }
    }
    return any != 0;
}

}  // namespace sylvora
