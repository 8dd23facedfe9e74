/*
 * Checks the 512 x 512 preview: the texture stretched two by two, planted and old trees drawn as
 * one-pixel frames whose texel edges are doubled and rounded half to even, houses drawn as red
 * polygons with a white front edge, and clipped Bresenham lines. Each drawing test starts from a
 * Canvas filled with a background colour that no drawing uses. Drawn collects every changed pixel,
 * and the result is compared with a map built by AddFrame and AddBox, so any stray pixel fails.
 * The last test checks that DrawPreview paints texture, then trees, then houses, and that the
 * PreviewPicture sink, called in the same order, gives the same pixels.
 */
#include "core/tile/preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace sylvora {
namespace {

// No tree or house colour equals this value, so Drawn can treat every other colour as painted.
constexpr uint32_t kBackground = 0x00123456u;
constexpr uint32_t kGreen = 0x0000F000u;   // red 0, green 240, blue 0
constexpr uint32_t kYellow = 0x00F0F000u;  // red 240, green 240, blue 0
constexpr uint32_t kRed = 0x00F00000u;     // red 240, green 0, blue 0

using Pixels = std::map<std::pair<int, int>, uint32_t>;

// Every pixel that is not the background, with its colour.
Pixels Drawn(const PreviewImage& image) {
    // Keyed by (x, y), so two maps compare equal only when they hold the same pixels with the same
    // colours.
    Pixels drawn;
    for (int y = 0; y < PreviewImage::kSize; ++y) {
        for (int x = 0; x < PreviewImage::kSize; ++x) {
            if (image.At(x, y) != kBackground) {
                drawn[{x, y}] = image.At(x, y);
            }
        }
    }
    return drawn;
}

// The one-pixel frame of columns x1 .. x2 - 1 and rows y1 .. y2 - 1.
void AddFrame(Pixels& pixels, int x1, int y1, int x2, int y2, uint32_t colour) {
    // Bounds are half-open. AddFrame(p, 20, 40, 27, 47, c) sets rows 40 and 46 across columns 20
    // .. 26, and columns 20 and 26 down rows 40 .. 46, a 7 x 7 outline. A later call overwrites
    // colours set earlier, which is how an expected picture lays one frame over another.
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x) {
            if (y == y1 || y == y2 - 1 || x == x1 || x == x2 - 1) {
                pixels[{x, y}] = colour;
            }
        }
    }
}

// Unlike AddFrame, both bounds are included and the whole rectangle is filled: AddBox(p, 255, 255,
// 265, 265, c) sets 11 x 11 pixels.
void AddBox(Pixels& pixels, int x1, int y1, int x2, int y2, uint32_t colour) {
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            pixels[{x, y}] = colour;
        }
    }
}

struct Canvas {
    PreviewImage image;
    Workspace ws;
    // The fill comes before any drawing, so Drawn sees only what the call under test painted.
    Canvas() { image.Fill(kBackground); }
};

TEST(Preview, ColoursAreTheToolkitValuesByChannel) {
    // Each colour holds 240 in the channels it uses, so the expected values are written as channel
    // bytes rather than taken from the constants under test.
    EXPECT_EQ(kPlantedTreeColour, kGreen);
    EXPECT_EQ(kOldTreeColour, kYellow);
    EXPECT_EQ(kHouseColour, kRed);
    EXPECT_EQ(kHouseFrontColour, 0x00FFFFFFu);
}

TEST(Preview, TextureIsStretchedTwoByTwo) {
    Image32 texture;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Multiplying the texel index by 37 and keeping 24 bits gives neighbouring texels
            // different colours, so reading from the wrong source texel shows up.
            texture.At(x, y) = static_cast<uint32_t>(x + 256 * y) * 37u & 0xFFFFFFu;
        }
    }
    PreviewImage image;
    PaintTexture(image, texture);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            // Preview pixel (x, y) must come from texel (x / 2, y / 2); for example, texel (3, 5)
            // fills pixels 6 .. 7 across and 10 .. 11 down.
            ASSERT_EQ(image.At(x, y), texture.At(x / 2, y / 2)) << x << "," << y;
        }
    }
}

TEST(Preview, RoundingHalvesToEven) {
    const struct {
        double value;
        int64_t rounded;
    } cases[] = {{0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {3.5, 4},
                 {-0.5, 0},
                 {-1.5, -2},
                 {2.4, 2},
                 {2.6, 3},
                 {27.0, 27},
                 {20.5, 20},
                 {21.5, 22},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {1e300, int64_t{1} << 40}};
    // Halves go to the even neighbour (2.5 -> 2, 21.5 -> 22) and other fractions to the nearest
    // whole number; NaN gives 0 and 1e300 gives 2^40.
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
    }
}

TEST(Preview, PlantedTreesAreGreenFramesWithRoundedCorners) {
    const struct {
        TreeRect tree;
        int x1, y1, x2, y2;
    } cases[] = {
        {{10, 20, 13.5f, 23.5f}, 20, 40, 27, 47},            // 7 x 7 from (20, 40) to (26, 46)
        {{10.25f, 20.75f, 13.75f, 24.25f}, 20, 42, 28, 48},  // 20.5 -> 20, 41.5 -> 42, 27.5 -> 28
        {{0, 0, 3.5f, 3.5f}, 0, 0, 7, 7},
        {{254, 254, 257.5f, 257.5f}, 508, 508, 515, 515},  // clipped at the edge
    };
    for (const auto& c : cases) {
        Canvas canvas;
        // TreeRects is in texels and the preview doubles every edge, so Left 10 lands on column 20
        // and Right 13.5 on column 27, the first column past the frame.
        canvas.ws.AutoTex.TreeRects = {c.tree};
        // The caption puts two blanks before the count, which is the number of entries in
        // TreeRects.
        EXPECT_EQ(DrawTrees(canvas.image, canvas.ws, false), "Trees planted  1");
        Pixels expected;
        AddFrame(expected, c.x1, c.y1, c.x2, c.y2, kGreen);
        // The last case's frame would run to 514; pixels past 511 are dropped from the expectation
        // because the drawing clips them.
        std::erase_if(expected,
                      [](const auto& p) { return p.first.first > 511 || p.first.second > 511; });
        EXPECT_EQ(Drawn(canvas.image), expected) << c.tree.Left << "," << c.tree.Top;
    }
}

TEST(Preview, NoTreesGiveTheCaptionWithZeroAndNoFrame) {
    Canvas canvas;
    // Preserve is on, but there are no old trees either, so nothing is drawn and the count is 0.
    EXPECT_EQ(DrawTrees(canvas.image, canvas.ws, true), "Trees planted  0");
    EXPECT_TRUE(Drawn(canvas.image).empty());
    EXPECT_EQ(TreesPlantedCaption(484), "Trees planted  484");
}

TEST(Preview, OldTreesAreYellowOverThePlantedOnesOnlyWhenPreserved) {
    for (const bool preserve : {false, true}) {
        Canvas canvas;
        canvas.ws.AutoTex.TreeRects = {{10, 20, 13.5f, 23.5f}};
        // Old trees have whole-number edges. The second lies far beyond the 256-texel tile and
        // must leave no pixel in either mode.
        canvas.ws.AutoTex.OldTrees = {{10, 20, 13, 23}, {4000000000u, 0, 4000000003u, 3}};
        DrawTrees(canvas.image, canvas.ws, preserve);
        Pixels expected;
        AddFrame(expected, 20, 40, 27, 47, kGreen);
        // The map keeps the last colour set, so adding the yellow frame second stands for old
        // trees drawn over the planted one. Green is then left only on column 26 and row 46.
        if (preserve) {
            AddFrame(expected, 20, 40, 26, 46, kYellow);  // 3 x 3 texels: a 6 x 6 frame
        }
        EXPECT_EQ(Drawn(canvas.image), expected) << "preserve " << preserve;
    }
}

TEST(Preview, HouseIsARedPolygonWithAWhiteFrontEdge) {
    Canvas canvas;
    // House corners are given in preview pixels, not texels: four points, then two further values.
    // The white front edge runs from the first point to the second.
    const HouseOutline square{255, 255, 265, 255, 265, 265, 255, 265, 0, 0};
    DrawHouses(canvas.image, std::vector<HouseOutline>{square});
    Pixels expected;
    // Corners are inclusive: the outline from 255 to 265 fills 11 x 11 pixels, and the white edge
    // then replaces row 255.
    AddBox(expected, 255, 255, 265, 265, kRed);
    AddBox(expected, 255, 255, 265, 255, kWhite);
    EXPECT_EQ(Drawn(canvas.image), expected);

    // The same house turned by a quarter: the front edge now runs down column 255.
    Canvas turned;
    // The corners start with (255, 255) then (255, 265), so the front edge runs down column 255
    // and the filled box covers columns 245 .. 255.
    const HouseOutline quarter{255, 255, 255, 265, 245, 265, 245, 255, 0, 1.5707964f};
    DrawHouses(turned.image, std::vector<HouseOutline>{quarter});
    Pixels expectedTurned;
    AddBox(expectedTurned, 245, 255, 255, 265, kRed);
    AddBox(expectedTurned, 255, 255, 255, 265, kWhite);
    EXPECT_EQ(Drawn(turned.image), expectedTurned);
}

// A house at an angle: every pixel whose centre is inside is red (or the white edge),
// and nothing is drawn farther than a pixel from the outline.
TEST(Preview, SlantedHouseIsFilledByPixelCentres) {
    Canvas canvas;
    const std::vector<PreviewPoint> c = {{300, 100}, {340, 140}, {300, 180}, {260, 140}};
    DrawHouses(canvas.image,
               std::vector<HouseOutline>{{300, 100, 340, 140, 300, 180, 260, 140, 0, 0}});
    // Even-odd test: counts the outline edges crossed by a ray from the point towards larger x; an
    // odd count means inside.
    const auto inside = [&](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            const double xi = static_cast<double>(c[i].X), yi = static_cast<double>(c[i].Y);
            const double xj = static_cast<double>(c[j].X), yj = static_cast<double>(c[j].Y);
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
                in = !in;
            }
        }
        return in;
    };
    // |x - 300| + |y - 140| is the distance measure of this diamond of radius 40.
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const uint32_t p = canvas.image.At(x, y);
            // Pixels are judged by their centres, so pixel (300, 100) is tested at (300.5, 100.5).
            const double cx = x + 0.5, cy = y + 0.5;
            if (inside(cx, cy)) {
                ASSERT_TRUE(p == kRed || p == kWhite) << x << "," << y;
            }
            // The diamond has radius 40 in this measure; the bound of 41.5 leaves room for edge
            // pixels whose centres lie just outside.
            if (std::abs(cx - 300) + std::abs(cy - 140) > 41.5) {
                ASSERT_EQ(p, kBackground) << x << "," << y;
            }
        }
    }
    // The front edge is the Bresenham diagonal from (300, 100) to (340, 140).
    for (int i = 0; i <= 40; ++i) {
        // The slope is exactly 45 degrees, so each step moves one column and one row, giving
        // pixels (300 + i, 100 + i) for i = 0 .. 40.
        EXPECT_EQ(canvas.image.At(300 + i, 100 + i), kWhite);
    }
}

TEST(Preview, LinesAreBresenhamAndClipped) {
    Canvas canvas;
    // From (0, 0) to (5, 2), y rises one row every 2.5 columns, which gives two pixels on each
    // row.
    DrawLine(canvas.image, {0, 0}, {5, 2}, kGreen);
    Pixels expected;
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}) {
        expected[{x, y}] = kGreen;
    }
    EXPECT_EQ(Drawn(canvas.image), expected);

    Canvas diagonal;
    // Both ends lie outside the 512 x 512 image; only the part inside is drawn, the 512 pixels (i,
    // i).
    DrawLine(diagonal.image, {700, 700}, {-100, -100}, kGreen);
    Pixels expectedDiagonal;
    for (int i = 0; i < 512; ++i) {
        expectedDiagonal[{i, i}] = kGreen;
    }
    EXPECT_EQ(Drawn(diagonal.image), expectedDiagonal);
}

// Outlines from a damaged file may lie anywhere: drawing them must neither hang nor
// write outside the picture.
TEST(Preview, FarAwayHousesAreSafe) {
    Canvas canvas;
    // Coordinates near the int32 limit. The first outline covers the whole tile, the second
    // collapses to one point, and the third is a two-row strip across the tile.
    const int32_t big = 2000000000;
    DrawHouses(canvas.image,
               std::vector<HouseOutline>{{-big, -big, big, -big, big, big, -big, big, 0, 0},
                                         {big, big, big, big, big, big, big, big, 0, 0},
                                         {-big, 5, big, 5, big, 6, -big, 6, 0, 0}});
    EXPECT_EQ(canvas.image.At(0, 0), kRed);  // the first covers the whole tile
    EXPECT_EQ(canvas.image.At(511, 511), kRed);
}

TEST(Preview, WholePictureIsTextureThenTreesThenHouses) {
    Workspace ws;
    ws.Images.TextureBitmap.Fill(MakePixel(10, 20, 30));
    // Texels 127 .. 130.5 become a frame over columns and rows 254 .. 260, whose corner (254, 254)
    // is green.
    ws.AutoTex.TreeRects = {{127, 127, 130.5f, 130.5f}};
    ws.AutoTex.OldHouses = {{255, 255, 265, 255, 265, 265, 255, 265, 0, 0}};
    PreviewImage image;
    EXPECT_EQ(DrawPreview(image, ws, false), "Trees planted  1");
    EXPECT_EQ(image.At(0, 0), MakePixel(10, 20, 30));
    EXPECT_EQ(image.At(254, 254), kGreen);
    EXPECT_EQ(image.At(258, 258), kRed) << "houses are drawn over the trees";
    // (260, 255) lies both on the tree frame's right column and on the house's front edge; white
    // here shows that the house was drawn after the tree.
    EXPECT_EQ(image.At(260, 255), kWhite);

    // The sink draws the same picture as the build's closing steps call it.
    ws.AutoTex.Loaded = true;
    PreviewPicture picture;
    picture.PaintTexture(ws);
    picture.DrawTrees(ws, false);
    picture.DrawHouses(ws);
    EXPECT_EQ(picture.Caption(), "Trees planted  1");
    // Pixel by pixel, the sink's picture must equal the one DrawPreview made.
    EXPECT_TRUE(
        std::equal(image.Pixels().begin(), image.Pixels().end(), picture.Image().Pixels().begin()));
    // With Loaded cleared, repainting the texture turns the pixel that was red to black, since
    // trees and houses are not drawn again.
    ws.AutoTex.Loaded = false;
    picture.PaintTexture(ws);
    EXPECT_EQ(picture.Image().At(258, 258), kBlack) << "no texture: nothing to see";
}

}  // namespace
}  // namespace sylvora
