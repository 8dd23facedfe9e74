/*
 * Tests the steps that turn a loaded texture into a planting mask, and the controls of the "Trees"
 * page that drive them. ScanImage turns every pixel into its grey level and makes pure black
 * white. ThresholdMask marks vegetation black and leaves its result in both the target and
 * PlantBitmap. FixBoundaries widens the white water by a square band, MergeWater ORs water into an
 * image, and PrepareMask runs these steps in the order its AutoTex flags call for. All of them
 * share a Workspace: its Images hold the bitmaps, and its AutoTex flags record which steps have
 * run, so ResetWaterBand and the sliders decide what the next preparation repeats.
 */
#include "core/tile/vegetation_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::Ground;
using test::LakeBlocks;
using test::OpenTexture;
using test::RecordingProgress;
using test::Square;
using test::TempDir;
using test::WhitePixels;

// Records the panel calls of the mask preparation.
class PanelLog final : public PreviewSink {
  public:
    // Counts each call, so the tests can check how many times the mask preparation showed its
    // panel.
    void ShowProcessPanel() override { ++shown; }
    int shown = 0;
};

// Builds a pixel with three equal channels, which is the form ScanImage gives every pixel that is
// not pure black.
uint32_t Grey(uint32_t g) {
    return MakePixel(g, g, g);
}

// ---- Scan and threshold ----

TEST(ScanImage, TurnsPixelsGreyAndPureBlackWhite) {
    Workspace ws;
    Image32 image;
    image.Fill(MakePixel(10, 20, 31));  // grey (10 + 20 + 31) div 3 = 20
    image.At(0, 0) = kBlack;
    image.At(1, 0) = 0xFF000000u;  // the fourth byte alone does not make it non-black
    image.At(2, 0) = MakePixel(1, 0, 0);
    image.At(3, 0) = MakePixel(255, 255, 254);
    RecordingProgress progress;
    // The scan reports one phase and 256 progress positions, running from 0 to 255.
    ScanImage(ws, image, progress);

    EXPECT_EQ(image.At(0, 0), kWhite);
    EXPECT_EQ(image.At(1, 0), kWhite);
    EXPECT_EQ(image.At(2, 0), kBlack) << "nearly black becomes grey 0";
    EXPECT_EQ(image.At(3, 0), Grey(254));
    EXPECT_EQ(image.At(200, 100), Grey(20));
    EXPECT_TRUE(ws.AutoTex.Scanned);
    EXPECT_EQ(progress.phases, std::vector<std::string>{"Scanning image"});
    ASSERT_EQ(progress.positions.size(), 256u);
    EXPECT_EQ(progress.positions.front(), 0);
    EXPECT_EQ(progress.positions.back(), 255);

    // A second scan changes only the pixels that are black now.
    Image32 again = image;
    // The first scan turned (2, 0) into grey 0, which is pure black, so this scan makes it white;
    // every other pixel is already grey and keeps its value.
    ScanImage(ws, again, progress);
    EXPECT_EQ(again.At(2, 0), kWhite);
    again.At(2, 0) = kBlack;
    EXPECT_EQ(again, image);
}

// Planting 69 gives amount 0 and offset 0, and lower plantings give larger amounts and offsets,
// for example 39 gives 30 and 76. Positions 70 and -100 lie outside the 15..69 slider, and both
// get the largest amount, 127, with offset 325.
TEST(PlantingAmount, OffsetsOfTheSliderPositions) {
    const struct {
        int planting, amount, offset;
    } cases[] = {{69, 0, 0},    {39, 30, 76},   {20, 49, 125},
                 {15, 54, 138}, {70, 127, 325}, {-100, 127, 325}};  // off the slider: 127
    for (const auto& c : cases) {
        EXPECT_EQ(PlantingAmount(c.planting), c.amount) << c.planting;
        EXPECT_EQ(PlantingOffset(PlantingAmount(c.planting)), c.offset) << c.planting;
    }
}

// Pixel (x, y) of the source has grey level x; every row is the same.
Image32 GreyRamp() {
    // Uses 256 x 256 pixels, so each grey level 0..255 appears once in every row.
    Image32 ramp;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            ramp.At(x, y) = Grey(static_cast<uint32_t>(x));
        }
    }
    return ramp;
}

// Checks each planting in 15..69 at three resolutions. A pixel is black when grey + offset <=
// resolution. It is all ones (0xFFFFFFFF) when the offset alone exceeds the resolution, and kWhite
// otherwise. For example, planting 39 has offset 76, so at resolution 127 grey 51 is black (51 +
// 76 = 127) and grey 52 is white.
TEST(ThresholdMask, VegetationExactlyWhenGreyIsWithinThresholdMinusOffset) {
    const Image32 ramp = GreyRamp();
    std::vector<std::pair<int, int>> settings;  // planting, resolution
    for (int planting = 15; planting <= 69; ++planting) {
        for (const int resolution : {102, 127, 152}) {
            settings.push_back({planting, resolution});
        }
    }
    // Also sweeps every resolution from 102 to 152 at planting 39, so each possible cut point is
    // hit.
    for (int resolution = 102; resolution <= 152; ++resolution) {
        settings.push_back({39, resolution});
    }
    Workspace ws;
    for (const auto& [planting, resolution] : settings) {
        Image32& mask = ws.Images.MaskBitmap;
        ThresholdMask(ws, ramp, mask, PlantingAmount(planting), resolution);
        const int offset = PlantingOffset(PlantingAmount(planting));
        for (int g = 0; g < 256; ++g) {
            const uint32_t expected = g + offset <= resolution ? kBlack
                                      : offset > resolution    ? 0xFFFFFFFFu
                                                               : kWhite;
            ASSERT_EQ(mask.At(g, 77), expected)
                << "planting " << planting << " resolution " << resolution << " grey " << g;
        }
        // The target here is MaskBitmap, yet PlantBitmap must hold the same mask afterwards.
        ASSERT_EQ(ws.Images.PlantBitmap, mask);
        ASSERT_TRUE(ws.AutoTex.MaskMade);
        ASSERT_TRUE(ws.AutoTex.Thresholded);
    }
}

// The scan turned pure black into white, so that pixel stays out of the mask even at the loosest
// settings. The grey 0 pixels around it pass, because 0 + 0 <= 152.
TEST(ThresholdMask, PureBlackIsNeverVegetationAfterTheScan) {
    Workspace ws;
    Image32 image;
    image.Fill(MakePixel(1, 0, 0));  // grey 0
    image.At(7, 9) = kBlack;
    NullProgress progress;
    ScanImage(ws, image, progress);
    // Planting 69 gives offset 0, and 152 is the top of the resolution range, so this is the
    // loosest setting.
    ThresholdMask(ws, image, ws.Images.MaskBitmap, PlantingAmount(69), 152);  // the loosest
    EXPECT_NE(ws.Images.PlantBitmap.At(7, 9), kBlack);
    EXPECT_EQ(ws.Images.PlantBitmap.At(8, 9), kBlack);

    // Twice with the same settings gives the same mask.
    const Image32 first = ws.Images.MaskBitmap;
    ThresholdMask(ws, image, ws.Images.MaskBitmap, PlantingAmount(69), 152);
    EXPECT_EQ(ws.Images.MaskBitmap, first);
}

// The plain byte threshold: 255 where byte > limit, else 0, every byte of every pixel.
Image32 PlainThreshold(const Image32& source, int64_t limit) {
    Image32 out;
    for (std::size_t i = 0; i < out.Pixels().size(); ++i) {
        uint32_t p = 0;
        for (int b = 0; b < 32; b += 8) {
            p |= (int64_t{(source.Pixels()[i] >> b) & 0xFFu} > limit ? 0xFFu : 0u) << b;
        }
        out.Pixels()[i] = p;
    }
    return out;
}

// Source and target may be the same image, and either may be PlantBitmap itself. In every case the
// result must equal the plain byte threshold of the noise, and PlantBitmap must end up holding it.
TEST(ThresholdMask, EverySourceAndTargetIncludingPlantBitmapItself) {
    enum class Which { Outside, Mask, Plant };
    struct Case {
        Which source, target;
    };
    const Case cases[] = {{Which::Outside, Which::Mask}, {Which::Outside, Which::Plant},
                          {Which::Plant, Which::Mask},   {Which::Plant, Which::Plant},
                          {Which::Mask, Which::Mask},    {Which::Mask, Which::Plant}};
    // A fixed seed makes the noise, and so any failure, repeat from run to run.
    std::mt19937 rng(3);
    Image32 noise;
    for (uint32_t& p : noise.Pixels()) {
        p = static_cast<uint32_t>(rng());
    }
    auto ws = std::make_unique<Workspace>();
    Image32 outside;
    // Returns a reference, so that the same image can be passed as both source and target.
    auto image = [&](Which w) -> Image32& {
        return w == Which::Outside ? outside
               : w == Which::Mask  ? ws->Images.MaskBitmap
                                   : ws->Images.PlantBitmap;
    };
    for (const Case& c : cases) {
        for (const int resolution : {-5, 0, 77, 254, 255, 400}) {  // amount 0: limit = resolution
            // Refills the source on each pass, because the previous case may have written its
            // result over it.
            image(c.source) = noise;
            const Image32 expected = PlainThreshold(noise, resolution);
            ThresholdMask(*ws, image(c.source), image(c.target), 0, resolution);
            ASSERT_EQ(image(c.target), expected)
                << static_cast<int>(c.source) << " -> " << static_cast<int>(c.target) << " at "
                << resolution;
            ASSERT_EQ(ws->Images.PlantBitmap, expected);
        }
    }
}

// ---- Water boundary fixing ----

struct WaterMap {
    Workspace ws;
    // This reference depends on being declared after ws, so that it binds to an image that already
    // exists.
    Image32& water = ws.Images.WaterBitmap;
    // Sets a non-zero TransparentCount, because with a count of zero FixBoundaries paints nothing.
    WaterMap() { ws.TransparentCount = 1; }
};

// A negative width acts like its size: both 12 and -12 grow the pixel at (100, 100) into the
// square 88..112.
TEST(FixBoundaries, LonePixelGrowsIntoASquare) {
    for (const int width : {12, -12}) {
        WaterMap m;
        m.water.At(100, 100) = kWhite;
        NullProgress progress;
        FixBoundaries(m.ws, m.water, width, progress);
        EXPECT_EQ(WhitePixels(m.water), Square(88, 88, 112, 112)) << "width " << width;
        EXPECT_TRUE(m.ws.AutoTex.BoundariesFixed);
    }
}

// The plain reference: the square of 2w + 1 pixels around every white pixel, clipped at
// the edges of the image, painted white. The squares of a horizontal run of white
// pixels together make one rectangle, which is painted at once.
Image32 DilatedBySquare(const Image32& image, int w) {
    // Reads from the input and writes to the copy, so newly painted pixels do not spread any
    // further.
    Image32 out = image;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (image.At(x, y) != kWhite) {
                continue;
            }
            int last = x;
            // Extends the run to its last white pixel, so one rectangle covers the whole run.
            while (last < 255 && image.At(last + 1, y) == kWhite) {
                ++last;
            }
            for (int v = std::max(0, y - w); v <= std::min(255, y + w); ++v) {
                for (int u = std::max(0, x - w); u <= std::min(255, last + w); ++u) {
                    out.At(u, v) = kWhite;
                }
            }
            // Skips to the end of the run; the loop's ++x then moves to the first pixel after it.
            x = last;
        }
    }
    return out;
}

// Water at the edges and corners of the tile gets its band on the tile's side, clipped
// at the edges, at every width the window offers.
TEST(FixBoundaries, WaterAtTheEdgesAndCornersGetsAClippedBand) {
    struct Case {
        const char* what;
        int x1, y1, x2, y2;  // the water
        int w;
        int bx1, by1, bx2, by2;  // the white area afterwards
    };
    // For example, the top-right corner pixel at width 12 grows to columns 243..255 and rows
    // 0..12, with the band clipped on the two outer sides. Width 0 leaves the water as it was.
    const Case cases[] = {
        {"lone pixel near the left edge", 5, 100, 5, 100, 12, 0, 88, 17, 112},
        {"run from the left edge", 0, 100, 20, 100, 12, 0, 88, 32, 112},
        {"top-left corner", 0, 0, 0, 0, 12, 0, 0, 12, 12},
        {"top-right corner", 255, 0, 255, 0, 12, 243, 0, 255, 12},
        {"bottom-left corner", 0, 255, 0, 255, 24, 0, 231, 24, 255},
        {"bottom-right corner", 255, 255, 255, 255, 24, 231, 231, 255, 255},
        {"river along the bottom edge", 0, 250, 255, 255, 24, 0, 226, 255, 255},
        {"river across the right edge", 200, 60, 255, 70, 12, 188, 48, 255, 82},
        {"lone pixel next to the top edge", 128, 1, 128, 1, 24, 104, 0, 152, 25},
        {"corner block, no band", 0, 0, 9, 9, 0, 0, 0, 9, 9},
        {"edge pixel, no band", 255, 100, 255, 100, 0, 255, 100, 255, 100},
    };
    for (const Case& c : cases) {
        WaterMap m;
        for (int y = c.y1; y <= c.y2; ++y) {
            for (int x = c.x1; x <= c.x2; ++x) {
                m.water.At(x, y) = kWhite;
            }
        }
        NullProgress progress;
        FixBoundaries(m.ws, m.water, c.w, progress);
        EXPECT_EQ(WhitePixels(m.water), Square(c.bx1, c.by1, c.bx2, c.by2)) << c.what;
    }
}

TEST(FixBoundaries, AreasTwentyApartMergeAtTwelveAndStayApartAtZero) {
    for (const int width : {12, 0}) {
        WaterMap m;
        for (int y = 100; y <= 120; ++y) {
            for (int x = 60; x <= 80; ++x) {
                m.water.At(x, y) = kWhite;
                m.water.At(x + 41, y) = kWhite;  // columns 101..121: 20 pixels between
            }
        }
        const Image32 before = m.water;
        NullProgress progress;
        FixBoundaries(m.ws, m.water, width, progress);
        if (width == 0) {
            EXPECT_EQ(m.water, before);
        } else {
            EXPECT_EQ(WhitePixels(m.water), Square(48, 88, 133, 132));
        }
    }
}

// With no transparent texels, the water stays as it was and no phase is reported, yet
// BoundariesFixed is still set.
TEST(FixBoundaries, NoTransparentTexelsNothingPaintedAndNoCaption) {
    WaterMap m;
    m.ws.TransparentCount = 0;
    m.water.At(100, 100) = kWhite;
    const Image32 before = m.water;
    RecordingProgress progress;
    FixBoundaries(m.ws, m.water, 12, progress);
    EXPECT_EQ(m.water, before);
    EXPECT_TRUE(progress.phases.empty());
    EXPECT_TRUE(m.ws.AutoTex.BoundariesFixed);
}

TEST(FixBoundaries, BandsAsWideAsTheTileReachEveryPixel) {
    // From (127, 127), a width of 128 already reaches both 0 and 255. Larger widths of either
    // sign, up to the int extremes, must also just fill the tile.
    for (const int width : {128, 255, 256, -1000, 2147483647, -2147483647 - 1}) {
        WaterMap m;
        m.water.At(127, 127) = kWhite;
        NullProgress progress;
        FixBoundaries(m.ws, m.water, width, progress);
        Image32 white;
        white.Fill(kWhite);
        EXPECT_EQ(m.water, white) << width;
    }
}

TEST(FixBoundaries, ProgressOverTheFourPasses) {
    WaterMap m;
    m.water.At(100, 100) = kWhite;
    RecordingProgress progress;
    FixBoundaries(m.ws, m.water, 12, progress);
    std::vector<int> expected;
    // Each of the four passes reports 256 positions at i / 4 plus its base, so each pass covers
    // one quarter of 0..255. For example, the second pass ends at 63 + 63 = 126.
    for (const int base : {0, 63, 127, 191}) {
        for (int i = 0; i <= 255; ++i) {
            expected.push_back(i / 4 + base);
        }
    }
    EXPECT_EQ(progress.positions, expected);
    EXPECT_EQ(progress.phases, std::vector<std::string>{"Fixing boundaries"});
}

// The four passes against the plain reference, on generated water maps: scattered
// pixels, blocks and rivers, many of them at the edges and in the corners.
TEST(FixBoundaries, TheResultIsTheSquareDilationOverTheWholeTile) {
    // A fixed seed, so the generated water maps repeat from run to run.
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> anywhere(0, 255);
    std::uniform_int_distribution<int> nearEdge(0, 30);
    const auto coordinate = [&] {
        // Half the shapes start within 30 pixels of an edge.
        const int roll = std::uniform_int_distribution<int>(0, 3)(rng);
        // Rolls 0 and 1, two of the four outcomes, place the coordinate within 30 pixels of the
        // low or high edge.
        return roll == 0 ? nearEdge(rng) : roll == 1 ? 255 - nearEdge(rng) : anywhere(rng);
    };
    const int widths[] = {0, 12, 24, 1, 5, 40};
    for (int round = 0; round < 120; ++round) {
        // The width cycles through the six values with the round, so each width meets many
        // different maps.
        const int w = widths[round % 6];
        WaterMap m;
        const int shapes = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < shapes; ++i) {
            const int x = coordinate();
            const int y = coordinate();
            // Single pixels, thin rivers and blocks.
            const int sx = std::uniform_int_distribution<int>(0, round % 3 == 0 ? 0 : 60)(rng);
            const int sy = std::uniform_int_distribution<int>(0, round % 3 == 1 ? 2 : 60)(rng);
            // Shapes are clipped at 255, so those starting near the high edge stop at the tile's
            // border.
            for (int v = y; v <= std::min(255, y + sy); ++v) {
                for (int u = x; u <= std::min(255, x + sx); ++u) {
                    m.water.At(u, v) = kWhite;
                }
            }
        }
        const Image32 expected = DilatedBySquare(m.water, w);
        NullProgress progress;
        FixBoundaries(m.ws, m.water, w, progress);
        ASSERT_EQ(m.water, expected) << "round " << round << " w " << w;
    }
}

TEST(MergeWater, OrsEveryByte) {
    Workspace ws;
    Image32 target;
    Image32 source;
    target.Fill(Grey(40));
    source.At(3, 4) = kWhite;
    source.At(5, 6) = 0x01000001u;
    // Every byte is ORed, fourth byte included: grey 40 merged with 0x01000001 keeps the grey and
    // gains those bits.
    MergeWater(ws, target, source);
    EXPECT_EQ(target.At(3, 4), kWhite);
    EXPECT_EQ(target.At(5, 6), Grey(40) | 0x01000001u);
    EXPECT_EQ(target.At(0, 0), Grey(40));
    EXPECT_TRUE(ws.AutoTex.WaterMerged);
}

// ---- Mask preparation ----

TEST(PrepareMask, RunsTheStepsThatItsFlagsCallFor) {
    TempDir dir;
    Workspace opened;
    test::OpenTexture(opened, dir, LakeBlocks());
    // Tries all 16 combinations of the four step flags on a copy of the same opened texture.
    for (int state = 0; state < 16; ++state) {
        const bool scanned = state & 1, thresholded = state & 2, fixed = state & 4,
                   made = state & 8;
        Workspace ws = opened;
        TAutoTex& tex = ws.AutoTex;
        tex.Scanned = scanned;
        tex.Thresholded = thresholded;
        tex.BoundariesFixed = fixed;
        tex.MaskMade = made;
        tex.WaterMerged = false;
        tex.MaskReady = false;
        RecordingProgress progress;
        PanelLog panel;
        PrepareMask(ws, PlantingOptions{}, progress, panel);

        // The scan and threshold run when either Scanned or Thresholded is false. Boundary fixing
        // runs only when BoundariesFixed is false. The merge runs every time.
        const bool scanRuns = !scanned || !thresholded;
        std::vector<std::string> phases;
        if (scanRuns) {
            phases.push_back("Scanning image");
        }
        if (!fixed) {
            phases.push_back("Fixing boundaries");
        }
        SCOPED_TRACE("state " + std::to_string(state));
        EXPECT_EQ(progress.phases, phases);
        EXPECT_TRUE(tex.WaterMerged);
        EXPECT_TRUE(tex.BoundariesFixed);
        EXPECT_EQ(tex.Scanned, scanned || scanRuns);
        EXPECT_EQ(tex.Thresholded, thresholded || scanRuns);
        EXPECT_EQ(tex.MaskMade, made || scanRuns);
        // MaskReady comes out as Scanned && Thresholded && MaskMade, read after the steps have
        // run.
        EXPECT_EQ(tex.MaskReady, tex.Scanned && tex.Thresholded && tex.MaskMade);
        // Outside a batch, the panel is shown exactly once per preparation.
        EXPECT_EQ(panel.shown, 1);
    }
}

TEST(PrepareMask, ShowsTheProcessPanelOnlyOutsideABatch) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, LakeBlocks());
    PanelLog panel;
    NullProgress progress;
    // In a batch run the preparation never shows the panel.
    PrepareMask(ws, PlantingOptions{}, progress, panel, RunMode::Batch);
    EXPECT_EQ(panel.shown, 0);
}

TEST(PrepareMask, WaterBandWidthFromTheTwoCheckBoxes) {
    const struct {
        bool ignore, wide;
        int32_t border;
    } cases[] = {{false, false, 12}, {false, true, 24}, {true, false, 0}, {true, true, 0}};
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(WaterBorderWidth(c.ignore, c.wide), c.border);
        Workspace ws;
        OpenTexture(ws, dir, LakeBlocks());
        PlantingOptions opts;
        opts.IgnoreWaterBoundaries = c.ignore;
        opts.WideWaterBoundaries = c.wide;
        NullProgress progress;
        PreviewSink panel;
        PrepareMask(ws, opts, progress, panel);
        // The lake 96..159 grows by the band on every side.
        EXPECT_EQ(WhitePixels(ws.Images.WaterBitmap),
                  Square(96 - c.border, 96 - c.border, 159 + c.border, 159 + c.border));
    }
}

// The mask left in PlantBitmap holds neither the water nor its band, at every width,
// in a batch (water black, scanned white) and outside one (water shows the water tile,
// grey 134..172, which the loosest settings would otherwise take as vegetation).
TEST(PrepareMask, PlantingMaskExcludesTheWaterAndItsBand) {
    TempDir dir;
    for (const bool batch : {false, true}) {
        for (const int border : {0, 12, 24}) {
            Workspace ws;
            const RunMode mode = batch ? RunMode::Batch : RunMode::Single;
            OpenTexture(ws, dir, LakeBlocks(), "021013210321021Su.bmp", mode);
            PlantingOptions opts;
            opts.Planting = 69;
            opts.Resolution = 152;
            // Border 0 comes from ignoring boundaries and 24 from the wide box; 12 is the default.
            opts.IgnoreWaterBoundaries = border == 0;
            opts.WideWaterBoundaries = border == 24;
            NullProgress progress;
            PreviewSink panel;
            PrepareMask(ws, opts, progress, panel, mode);
            SCOPED_TRACE("batch " + std::to_string(batch) + " border " + std::to_string(border));
            ASSERT_TRUE(ws.AutoTex.MaskReady);
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    const bool water = ws.Images.WaterBitmap.At(x, y) == kWhite;
                    const bool inBand = x >= 96 - border && x <= 159 + border && y >= 96 - border &&
                                        y <= 159 + border;
                    // The water after preparation is exactly the lake 96..159 grown by the border
                    // on every side.
                    ASSERT_EQ(water, inBand) << x << "," << y;
                    // Everything else is vegetation of grey 26, well within 152.
                    ASSERT_EQ(ws.Images.PlantBitmap.At(x, y) == kBlack, !water) << x << "," << y;
                }
            }
            EXPECT_EQ(ws.Images.PlantBitmap, ws.Images.MaskBitmap);
        }
    }
}

TEST(PrepareMask, EveryPreparationAfterResetWaterBandWidensTheDecodedWaterAlike) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, LakeBlocks());
    NullProgress progress;
    PreviewSink panel;
    // ResetWaterBand before each preparation makes each one start from the decoded water, so the
    // band is applied once rather than growing with every run.
    ResetWaterBand(ws);
    PrepareMask(ws, PlantingOptions{}, progress, panel);
    const Image32 first = ws.Images.WaterBitmap;
    const Image32 firstMask = ws.Images.PlantBitmap;
    RecordingProgress second;
    ResetWaterBand(ws);
    PrepareMask(ws, PlantingOptions{}, second, panel);
    EXPECT_EQ(ws.Images.WaterBitmap, first);
    EXPECT_EQ(ws.Images.PlantBitmap, firstMask);
    // The reset cleared Thresholded and BoundariesFixed, so the scan and the fixing run again and
    // report their phases.
    EXPECT_EQ(second.phases, (std::vector<std::string>{"Scanning image", "Fixing boundaries"}))
        << "copy, scan and threshold run again";
}

// ---- The "Trees" page ----

TEST(TreesPage, DensityWordsAndPlantingCaptions) {
    const struct {
        int position;
        const char* word;
    } cases[] = {{15, "very sparse"}, {21, "very sparse"}, {22, "sparse"},     {29, "sparse"},
                 {30, "low"},         {37, "low"},         {38, "normal"},     {45, "normal"},
                 {46, "dense"},       {54, "very dense"},  {61, "very dense"}, {62, "yikes!"},
                 {69, "yikes!"},      {0, "very sparse"},  {500, "yikes!"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DensityWord(c.position), c.word) << c.position;
        EXPECT_EQ(PlantingCaption(c.position), std::string("Planting (") + c.word + ")");
    }
}

TEST(TreesPage, ResolutionCaptions) {
    // The range 102..152 maps onto 0..100%, so each step adds 2%; for example, 127 is 25 steps up,
    // which gives 50%.
    EXPECT_EQ(ResolutionCaption(102), "Resolution (0%)");
    EXPECT_EQ(ResolutionCaption(103), "Resolution (2%)");
    EXPECT_EQ(ResolutionCaption(127), "Resolution (50%)");
    EXPECT_EQ(ResolutionCaption(152), "Resolution (100%)");
}

TEST(TreesPage, ClearanceSets) {
    // Each spacing has its own four clearance values.
    EXPECT_EQ(TreeClearances(TreeSpacing::Start), (Clearances{1, 1, 4, 4}));
    EXPECT_EQ(TreeClearances(TreeSpacing::Narrow), (Clearances{2, 2, 4, 4}));
    EXPECT_EQ(TreeClearances(TreeSpacing::Wide), (Clearances{5, 4, 7, 6}));

    PlantingOptions opts;
    EXPECT_EQ(opts.Spacing, TreeSpacing::Start) << "start values";
    SetWideTreeSpacing(opts, true);
    EXPECT_EQ(opts.Spacing, TreeSpacing::Wide);
    // Clearing the wide box gives Narrow rather than Start; Start is only the initial value.
    SetWideTreeSpacing(opts, false);
    EXPECT_EQ(opts.Spacing, TreeSpacing::Narrow);
}

// With no texture loaded, the sliders store their value and return the caption, but the bitmaps
// and mask flags stay as they were.
TEST(TreesPage, SlidersWithoutATextureChangeOnlyTheirCaption) {
    Workspace ws;
    PlantingOptions opts;
    const Workspace before = ws;
    EXPECT_EQ(SetPlanting(ws, opts, 22), "Planting (sparse)");
    EXPECT_EQ(opts.Planting, 22);
    EXPECT_EQ(ws.Images.PlantBitmap, before.Images.PlantBitmap);
    EXPECT_EQ(ws.Images.MaskBitmap, before.Images.MaskBitmap);
    EXPECT_FALSE(ws.AutoTex.MaskMade);
    EXPECT_EQ(SetResolution(ws, opts, 152), "Resolution (100%)");
    EXPECT_EQ(opts.Resolution, 152) << "the threshold value follows the slider";
    EXPECT_EQ(ws.Images.PlantBitmap, before.Images.PlantBitmap);
    EXPECT_FALSE(ws.AutoTex.MaskMade);
}

// After a preparation, moving either slider thresholds again. It clears Thresholded and
// WaterMerged but keeps MaskReady, and the new mask still leaves out every water pixel.
TEST(TreesPage, SlidersAfterAPreparationRethresholdTheMergedImage) {
    TempDir dir;
    for (const bool resolutionSlider : {false, true}) {
        Workspace ws;
        OpenTexture(ws, dir, LakeBlocks());
        NullProgress progress;
        PreviewSink panel;
        PrepareMask(ws, PlantingOptions{}, progress, panel);
        ASSERT_TRUE(ws.AutoTex.MaskReady);
        PlantingOptions opts;
        opts.Planting = 69;
        if (resolutionSlider) {
            SetResolution(ws, opts, 152);
        } else {
            SetPlanting(ws, opts, 69);
        }
        EXPECT_FALSE(ws.AutoTex.Thresholded);
        EXPECT_FALSE(ws.AutoTex.WaterMerged);
        EXPECT_TRUE(ws.AutoTex.MaskReady) << "MaskReady keeps its value";
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const bool water = ws.Images.WaterBitmap.At(x, y) == kWhite;
                ASSERT_EQ(ws.Images.PlantBitmap.At(x, y) == kBlack, !water) << x << "," << y;
            }
        }
    }
}

TEST(TreesPage, ResetWaterBandRestoresTheDecodedWaterAndResetsTheMaskState) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, LakeBlocks());
    NullProgress progress;
    PreviewSink panel;
    PrepareMask(ws, PlantingOptions{}, progress, panel);
    // The preparation widened the water, so it now differs from the decoded copy kept in
    // WaterBackupBitmap.
    ASSERT_NE(ws.Images.WaterBitmap, ws.Images.WaterBackupBitmap);
    ResetWaterBand(ws);
    // Resetting copies the decoded water back. It clears the four flags that depend on the band
    // and the threshold, while Scanned, MaskMade and Loaded stay set.
    EXPECT_EQ(ws.Images.WaterBitmap, ws.Images.WaterBackupBitmap);
    const TAutoTex& t = ws.AutoTex;
    EXPECT_FALSE(t.BoundariesFixed);
    EXPECT_FALSE(t.WaterMerged);
    EXPECT_FALSE(t.Thresholded);
    EXPECT_FALSE(t.MaskReady);
    EXPECT_TRUE(t.Scanned);
    EXPECT_TRUE(t.MaskMade);
    EXPECT_TRUE(t.Loaded);
}

}  // namespace
}  // namespace sylvora
