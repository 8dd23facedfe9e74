/*
 * Builds the 512 x 512 preview picture from a workspace. The texture is painted first with each
 * texel doubled, then tree frames, hatched blocked texels and filled house outlines are drawn over
 * it. Every drawing routine clips to the picture through OnPicture, Plot or HorizontalRun, so
 * coordinates far off the picture are harmless. DrawPreview fixes the drawing order, and
 * PreviewPicture sends each sink call to the free function of the same name, keeping the picture
 * and the last caption between calls.
 */
#include "core/tile/preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define SYLVORA_PREVIEW_SSE2 1
#endif

namespace sylvora {

namespace {

// The highest valid row and column index, 511; every clip compares against it inclusively.
constexpr int64_t kLast = PreviewImage::kSize - 1;
// With every end point within 2^24 a line is at most 2^25 long, so the largest product in
// LineSteps, 2 * i * minorLen, stays near 2^51 and fits easily in int64_t.
constexpr int64_t kLineLimit = int64_t{1} << 24;
// Inside this bound a double still carries a fraction and converts to int64_t without overflow.
constexpr double kRoundLimit = 1099511627776.0;  // 2^40

bool OnPicture(int64_t x, int64_t y) {
    return x >= 0 && x <= kLast && y >= 0 && y <= kLast;
}

void Plot(PreviewImage& image, int64_t x, int64_t y, uint32_t colour) {
    if (OnPicture(x, y)) {
        image.At(static_cast<int>(x), static_cast<int>(y)) = colour;
    }
}

void HorizontalRun(PreviewImage& image, int64_t y, int64_t xFrom, int64_t xTo, uint32_t colour) {
    if (y < 0 || y > kLast) {
        return;
    }
    xFrom = std::max<int64_t>(xFrom, 0);
    xTo = std::min<int64_t>(xTo, kLast);
    if (xFrom > xTo) {
        return;
    }
    uint32_t* row = image.Row(static_cast<int>(y));
    std::fill(row + xFrom, row + xTo + 1, colour);
}

// Steps along the longer axis; the other coordinate of step i is the classic
// Bresenham choice, i * minor / major rounded with exact halves toward the start.
// Only the steps whose major coordinate lies on the picture are visited.
void LineSteps(PreviewImage& image, int64_t major0, int64_t majorDir, int64_t majorLen,
               int64_t minor0, int64_t minorDir, int64_t minorLen, bool majorIsX, uint32_t colour) {
    // Narrows i so the major coordinate stays on 0..kLast. Example: majorDir -1 and major0 600
    // give first 89, so the first visited step has major 511.
    int64_t first = 0;
    int64_t last = majorLen;
    if (majorDir > 0) {
        first = std::max(first, -major0);
        last = std::min(last, kLast - major0);
    } else {
        first = std::max(first, major0 - kLast);
        last = std::min(last, major0);
    }
    for (int64_t i = first; i <= last; ++i) {
        const int64_t major = major0 + majorDir * i;
        // Example with majorLen 4 and minorLen 1: step 2 gives (4 + 3) / 8 = 0, so the exact half
        // 0.5 stays at the start, and step 3 gives (6 + 3) / 8 = 1. A minor coordinate off the
        // picture is dropped by Plot.
        const int64_t minor =
            majorLen == 0
                ? minor0
                : minor0 + minorDir * ((2 * i * minorLen + majorLen - 1) / (2 * majorLen));
        if (majorIsX) {
            Plot(image, major, minor, colour);
        } else {
            Plot(image, minor, major, colour);
        }
    }
}

}  // namespace

int64_t RoundHalfEven(double value) {
    // Trees stand on whole pixels: most values drawn are whole already.
    if (value >= -kRoundLimit && value <= kRoundLimit) {
        // The cast truncates toward zero, so the equality below admits only values that are
        // already exact integers, negative ones included.
        const auto whole = static_cast<int64_t>(value);
        if (static_cast<double>(whole) == value) {
            return whole;
        }
    }
    if (std::isnan(value)) {
        return 0;
    }
    value = std::clamp(value, -kRoundLimit, kRoundLimit);
    double whole = std::floor(value);
    const double fraction = value - whole;
    // Only an odd floor is bumped on an exact half. For -2.5 the floor is -3 and fmod gives -1, so
    // the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    return static_cast<int64_t>(whole);
}

std::string TreesPlantedCaption(int32_t treeCount) {
    return std::string(kTreesPlantedCaption) + std::to_string(treeCount);
}

void PaintTexture(PreviewImage& image, const Image32& texture) {
    for (int y = 0; y < Image32::kHeight; ++y) {
        const uint32_t* src = texture.Row(y);
        uint32_t* top = image.Row(2 * y);
        uint32_t* bottom = image.Row(2 * y + 1);
        // A build paints the picture once a pass, so this is worth some care: the top
        // row four texels at a time on SSE2, then the bottom row as one block copy of it.
        int x = 0;
#ifdef SYLVORA_PREVIEW_SSE2
        for (; x + 4 <= Image32::kWidth; x += 4) {
            // unpacklo pairs the texels as a0 a0 a1 a1 and unpackhi as a2 a2 a3 a3, which gives
            // the eight doubled pixels of four texels.
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * x),
                             _mm_unpacklo_epi32(four, four));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(top + 2 * x + 4),
                             _mm_unpackhi_epi32(four, four));
        }
#endif
        for (; x < Image32::kWidth; ++x) {
            // Multiplying by this constant copies the texel into both 32-bit halves, so the memcpy
            // writes the same pixel twice whatever the byte order.
            const uint64_t twice = uint64_t{src[x]} * 0x0000000100000001ull;
            std::memcpy(top + 2 * x, &twice, sizeof twice);
        }
        // Relies on the doubled texture row filling exactly one picture row.
        std::memcpy(bottom, top, PreviewImage::kSize * sizeof(uint32_t));
    }
}

void DrawFrame(PreviewImage& image, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
               uint32_t colour) {
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    // A zero width or height draws nothing. A width of one still draws a single column, because x1
    // and right then coincide.
    if (x1 == x2 || y1 == y2) {
        return;
    }
    // The frame is inclusive of right and bottom, so a tree rounded to 2x .. 2x + 7 covers columns
    // 2x .. 2x + 6.
    const int64_t right = x2 - 1;
    const int64_t bottom = y2 - 1;
    if (x1 >= 0 && y1 >= 0 && right <= kLast && bottom <= kLast) {
        // Wholly on the picture, as nearly every tree is: no pixel needs a check.
        uint32_t* first = image.Row(static_cast<int>(y1));
        uint32_t* last = image.Row(static_cast<int>(bottom));
        std::fill(first + x1, first + right + 1, colour);
        std::fill(last + x1, last + right + 1, colour);
        for (int64_t y = y1 + 1; y < bottom; ++y) {
            uint32_t* row = image.Row(static_cast<int>(y));
            row[x1] = colour;
            row[right] = colour;
        }
        return;
    }
    HorizontalRun(image, y1, x1, right, colour);
    HorizontalRun(image, bottom, x1, right, colour);
    // Only rows on the picture are visited. Plot then drops a side column that lies off it.
    for (int64_t y = std::max<int64_t>(y1, 0); y <= std::min(bottom, kLast); ++y) {
        Plot(image, x1, y, colour);
        Plot(image, right, y, colour);
    }
}

void DrawLine(PreviewImage& image, PreviewPoint from, PreviewPoint to, uint32_t colour) {
    for (const int64_t v : {from.X, from.Y, to.X, to.Y}) {
        if (v < -kLineLimit || v > kLineLimit) {
            return;
        }
    }
    const int64_t dx = to.X - from.X;
    const int64_t dy = to.Y - from.Y;
    // When dx is 0 the direction is taken as +1, which has no effect because the length is then 0.
    const int64_t sx = dx < 0 ? -1 : 1;
    const int64_t sy = dy < 0 ? -1 : 1;
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    // Ties go to x as the major axis, so a 45-degree line steps by columns.
    if (ax >= ay) {
        LineSteps(image, from.X, sx, ax, from.Y, sy, ay, true, colour);
    } else {
        LineSteps(image, from.Y, sy, ay, from.X, sx, ax, false, colour);
    }
}

void FillPolygon(PreviewImage& image, const std::array<PreviewPoint, 4>& corners, uint32_t colour) {
    int64_t minY = corners[0].Y;
    int64_t maxY = corners[0].Y;
    for (const PreviewPoint& p : corners) {
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    const int64_t rowFirst = std::max<int64_t>(minY, 0);
    const int64_t rowLast = std::min<int64_t>(maxY, kLast);
    for (int64_t y = rowFirst; y <= rowLast; ++y) {
        // Each row is sampled at its pixel centre, so crossings are found at y + 0.5.
        const double centre = static_cast<double>(y) + 0.5;
        std::array<double, 4> crossings{};
        std::size_t count = 0;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const PreviewPoint& a = corners[i];
            const PreviewPoint& b = corners[(i + 1) % corners.size()];
            const double ay = static_cast<double>(a.Y);
            const double by = static_cast<double>(b.Y);
            // The half-open test counts a shared corner once. It also never matches a horizontal
            // edge, so by - ay below is never zero.
            if ((ay <= centre && centre < by) || (by <= centre && centre < ay)) {
                const double ax = static_cast<double>(a.X);
                const double bx = static_cast<double>(b.X);
                crossings[count++] = ax + (centre - ay) * (bx - ax) / (by - ay);
            }
        }
        for (std::size_t i = 1; i < count; ++i) {  // at most four: insertion sort
            for (std::size_t j = i; j > 0 && crossings[j] < crossings[j - 1]; --j) {
                std::swap(crossings[j], crossings[j - 1]);
            }
        }
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            // Pixels whose centre x + 0.5 lies in [left, right).
            const double left = std::clamp(std::ceil(crossings[i] - 0.5), -1.0, kLast + 1.0);
            const double right =
                std::clamp(std::ceil(crossings[i + 1] - 0.5) - 1.0, -1.0, kLast + 1.0);
            HorizontalRun(image, y, static_cast<int64_t>(left), static_cast<int64_t>(right),
                          colour);
        }
    }
    // The outline adds the boundary pixels that the centre rule misses.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        DrawLine(image, corners[i], corners[(i + 1) % corners.size()], colour);
    }
}

std::string DrawTrees(PreviewImage& image, const Workspace& ws, bool preserveOldTrees) {
    for (const TreeRect& t : ws.AutoTex.TreeRects) {
        // Tree corners may end in .5 after doubling, which is why halves go to even here.
        DrawFrame(image, RoundHalfEven(2.0 * t.Left), RoundHalfEven(2.0 * t.Top),
                  RoundHalfEven(2.0 * t.Right), RoundHalfEven(2.0 * t.Bottom), kPlantedTreeColour);
    }
    if (preserveOldTrees) {
        // Old trees come after the planted ones, so where the two overlap the yellow frame is what
        // shows.
        for (const OldTreeRect& t : ws.AutoTex.OldTrees) {
            DrawFrame(image, 2 * int64_t{t.Left}, 2 * int64_t{t.Top}, 2 * int64_t{t.Right},
                      2 * int64_t{t.Bottom}, kOldTreeColour);
        }
    }
    return TreesPlantedCaption(ws.TreeCount());
}

void DrawHouses(PreviewImage& image, std::span<const HouseOutline> houses) {
    for (const HouseOutline& h : houses) {
        const std::array<PreviewPoint, 4> corners{
            PreviewPoint{h.X0, h.Y0}, PreviewPoint{h.X1, h.Y1}, PreviewPoint{h.X2, h.Y2},
            PreviewPoint{h.X3, h.Y3}};
        FillPolygon(image, corners, kHouseColour);
        // Drawn after the fill and its outline, so the front edge stays white.
        DrawLine(image, corners[0], corners[1], kHouseFrontColour);
    }
}

void DrawBlockedLayer(PreviewImage& image, const BlockedLayer& layer) {
    constexpr int kTexels = Image32::kWidth;
    // Drawn again after every pass of a build, so nothing here blends with what is there:
    // a hatch (two of the texel's four pixels) shows the texture through.
    const auto texel = [&](int x, int y, uint32_t colour, bool hatch) {
        // A hatched texel sets only its main diagonal, leaving the other two pixels showing what
        // was there.
        image.At(2 * x, 2 * y) = colour;
        image.At(2 * x + 1, 2 * y + 1) = colour;
        if (!hatch) {
            image.At(2 * x + 1, 2 * y) = colour;
            image.At(2 * x, 2 * y + 1) = colour;
        }
    };
    const auto houseAt = [&](int x, int y) {
        // Neighbours off the tile count as free, so house texels on the tile's edge are always
        // drawn as edge.
        return x >= 0 && y >= 0 && x < kTexels && y < kTexels && PlaneBit(layer.Houses, x, y);
    };
    const auto anyIn = [](const BitRow& row) { return (row[0] | row[1] | row[2] | row[3]) != 0; };
    for (int y = 0; y < kTexels; ++y) {
        // Most rows of most tiles hold neither: they are passed over whole.
        const auto row = static_cast<std::size_t>(y);
        if (!(layer.AnyExcluded && anyIn(layer.Excluded[row])) &&
            !(layer.AnyHouses && anyIn(layer.Houses[row])) &&
            !(layer.AnyVector && (anyIn(layer.VectorFree[row]) || anyIn(layer.VectorWater[row])))) {
            continue;
        }
        for (int x = 0; x < kTexels; ++x) {
            if (layer.AnyExcluded && PlaneBit(layer.Excluded, x, y)) {
                texel(x, y, kExcludedColour, true);
            }
            // Vector water takes precedence over vector free, and both are drawn over an excluded
            // hatch on the same texel.
            if (layer.AnyVector && PlaneBit(layer.VectorWater, x, y)) {
                texel(x, y, kVectorWaterColour, true);
            } else if (layer.AnyVector && PlaneBit(layer.VectorFree, x, y)) {
                texel(x, y, kVectorFreeColour, true);
            }
            // A house texel whose four neighbours are all house is interior and left undrawn. The
            // clearance colour is solid, so it covers anything drawn earlier on that texel.
            if (layer.AnyHouses && houseAt(x, y) &&
                !(houseAt(x - 1, y) && houseAt(x + 1, y) && houseAt(x, y - 1) &&
                  houseAt(x, y + 1))) {
                texel(x, y, kHouseClearanceColour, false);
            }
        }
    }
}

std::string DrawPreview(PreviewImage& image, const Workspace& ws, bool preserveOldTrees) {
    PaintTexture(image, ws.Images.TextureBitmap);
    std::string caption = DrawTrees(image, ws, preserveOldTrees);
    // The blocked layer comes after the trees, so it covers any tree frame pixels on blocked
    // texels. The houses come last and cover both.
    DrawBlockedLayer(image, ws.Blocked);
    DrawHouses(image, ws.AutoTex.OldHouses);
    return caption;
}

void Delay(int64_t ms) {
    if (ms <= 0) {
        return;
    }
    ms = std::min<int64_t>(ms, 24 * 3600 * 1000);  // keeps the clock arithmetic in range
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The loop repeats in case sleep_until returns before the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
}

void PreviewPicture::PaintTexture(const Workspace& ws) {
    if (ws.AutoTex.Loaded) {
        sylvora::PaintTexture(image_, ws.Images.TextureBitmap);
    } else {
        // Filling with black also clears the trees and houses of the last texture.
        image_.Fill(kBlack);  // the window hides its view; nothing to see
    }
}

void PreviewPicture::DrawTrees(const Workspace& ws, bool preserveOldTrees) {
    caption_ = sylvora::DrawTrees(image_, ws, preserveOldTrees);
}

void PreviewPicture::DrawHouses(const Workspace& ws) {
    // The same order as the end of DrawPreview: the blocked layer first, then the houses over it.
    DrawBlockedLayer(image_, ws.Blocked);
    sylvora::DrawHouses(image_, ws.AutoTex.OldHouses);
}

}  // namespace sylvora
