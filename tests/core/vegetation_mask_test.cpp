#include "core/vegetation_mask.h"

#include <gtest/gtest.h>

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
    void ShowProcessPanel() override { ++shown; }
    int shown = 0;
};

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
    ScanImage(ws, again, progress);
    EXPECT_EQ(again.At(2, 0), kWhite);
    again.At(2, 0) = kBlack;
    EXPECT_EQ(again, image);
}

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
    Image32 ramp;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            ramp.At(x, y) = Grey(static_cast<uint32_t>(x));
        }
    }
    return ramp;
}

TEST(ThresholdMask, VegetationExactlyWhenGreyIsWithinThresholdMinusOffset) {
    const Image32 ramp = GreyRamp();
    std::vector<std::pair<int, int>> settings;  // planting, resolution
    for (int planting = 15; planting <= 69; ++planting) {
        for (const int resolution : {102, 127, 152}) {
            settings.push_back({planting, resolution});
        }
    }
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
        ASSERT_EQ(ws.Images.PlantBitmap, mask);
        ASSERT_TRUE(ws.AutoTex.MaskMade);
        ASSERT_TRUE(ws.AutoTex.Thresholded);
    }
}

TEST(ThresholdMask, PureBlackIsNeverVegetationAfterTheScan) {
    Workspace ws;
    Image32 image;
    image.Fill(MakePixel(1, 0, 0));  // grey 0
    image.At(7, 9) = kBlack;
    NullProgress progress;
    ScanImage(ws, image, progress);
    ThresholdMask(ws, image, ws.Images.MaskBitmap, PlantingAmount(69), 152);  // the loosest
    EXPECT_NE(ws.Images.PlantBitmap.At(7, 9), kBlack);
    EXPECT_EQ(ws.Images.PlantBitmap.At(8, 9), kBlack);

    // Twice with the same settings gives the same mask.
    const Image32 first = ws.Images.MaskBitmap;
    ThresholdMask(ws, image, ws.Images.MaskBitmap, PlantingAmount(69), 152);
    EXPECT_EQ(ws.Images.MaskBitmap, first);
}

// ---- Water boundary fixing ----

struct WaterMap {
    Workspace ws;
    Image32& water = ws.Images.WaterBitmap;
    WaterMap() { ws.TransparentCount = 1; }
};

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

TEST(FixBoundaries, OnlyPixelsInsideTheInnerSquareStartAWidening) {
    WaterMap m;
    m.water.At(5, 100) = kWhite;  // column 5 < 12
    NullProgress progress;
    FixBoundaries(m.ws, m.water, 12, progress);
    EXPECT_EQ(WhitePixels(m.water), Square(5, 100, 5, 100));
}

TEST(FixBoundaries, RunFromTheLeftEdgeWidensRightUpAndDownButNotPastTheEdge) {
    WaterMap m;
    for (int x = 0; x <= 20; ++x) {
        m.water.At(x, 100) = kWhite;
    }
    NullProgress progress;
    FixBoundaries(m.ws, m.water, 12, progress);
    // Row 100 reaches column 32; only the columns of the inner square grow up and down.
    auto expected = Square(0, 100, 32, 100);
    const auto band = Square(12, 88, 32, 112);
    expected.insert(band.begin(), band.end());
    EXPECT_EQ(WhitePixels(m.water), expected);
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

TEST(FixBoundaries, WidthsAbove127ChangeNothing) {
    for (const int width : {128, 200, -1000, 2147483647, -2147483647 - 1}) {
        WaterMap m;
        m.water.At(127, 127) = kWhite;
        m.water.At(128, 128) = kWhite;
        const Image32 before = m.water;
        NullProgress progress;
        FixBoundaries(m.ws, m.water, width, progress);
        EXPECT_EQ(m.water, before) << width;
    }
}

TEST(FixBoundaries, ProgressOverTheFourPasses) {
    WaterMap m;
    m.water.At(100, 100) = kWhite;
    RecordingProgress progress;
    FixBoundaries(m.ws, m.water, 12, progress);
    std::vector<int> expected;
    for (const int base : {0, 63, 127, 191}) {
        for (int i = 12; i <= 243; ++i) {
            expected.push_back(i / 4 + base);
        }
    }
    EXPECT_EQ(progress.positions, expected);
    EXPECT_EQ(progress.phases, std::vector<std::string>{"Fixing boundaries"});
}

// Inside the inner square the four passes dilate the water by a (2w + 1)-pixel square.
TEST(FixBoundaries, InsideTheInnerSquareTheResultIsASquareDilation) {
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        const int w = std::uniform_int_distribution<int>(1, 30)(rng);
        WaterMap m;
        std::uniform_int_distribution<int> coordinate(w, 255 - w);
        const int count = std::uniform_int_distribution<int>(1, 60)(rng);
        std::vector<std::pair<int, int>> sources;
        for (int i = 0; i < count; ++i) {
            const int x = coordinate(rng);
            const int y = coordinate(rng);
            m.water.At(x, y) = kWhite;
            sources.push_back({x, y});
        }
        // The reference: a (2w + 1)-pixel square painted around every source pixel.
        std::vector<uint8_t> near(256 * 256, 0);
        for (const auto& [sx, sy] : sources) {
            for (int y = std::max(0, sy - w); y <= std::min(255, sy + w); ++y) {
                for (int x = std::max(0, sx - w); x <= std::min(255, sx + w); ++x) {
                    near[static_cast<std::size_t>(256 * y + x)] = 1;
                }
            }
        }
        NullProgress progress;
        FixBoundaries(m.ws, m.water, w, progress);
        for (int y = w; y <= 255 - w; ++y) {
            for (int x = w; x <= 255 - w; ++x) {
                ASSERT_EQ(m.water.At(x, y),
                          near[static_cast<std::size_t>(256 * y + x)] ? kWhite : kBlack)
                    << "round " << round << " w " << w << " at " << x << "," << y;
            }
        }
    }
}

TEST(MergeWater, OrsEveryByte) {
    Workspace ws;
    Image32 target;
    Image32 source;
    target.Fill(Grey(40));
    source.At(3, 4) = kWhite;
    source.At(5, 6) = 0x01000001u;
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
        EXPECT_EQ(tex.MaskReady, tex.Scanned && tex.Thresholded && tex.MaskMade);
        EXPECT_EQ(panel.shown, 1);
    }
}

TEST(PrepareMask, ShowsTheProcessPanelOnlyOutsideABatch) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, LakeBlocks());
    PanelLog panel;
    NullProgress progress;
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
    ResetWaterBand(ws);
    PrepareMask(ws, PlantingOptions{}, progress, panel);
    const Image32 first = ws.Images.WaterBitmap;
    const Image32 firstMask = ws.Images.PlantBitmap;
    RecordingProgress second;
    ResetWaterBand(ws);
    PrepareMask(ws, PlantingOptions{}, second, panel);
    EXPECT_EQ(ws.Images.WaterBitmap, first);
    EXPECT_EQ(ws.Images.PlantBitmap, firstMask);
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
    EXPECT_EQ(ResolutionCaption(102), "Resolution (0%)");
    EXPECT_EQ(ResolutionCaption(103), "Resolution (2%)");
    EXPECT_EQ(ResolutionCaption(127), "Resolution (50%)");
    EXPECT_EQ(ResolutionCaption(152), "Resolution (100%)");
}

TEST(TreesPage, ClearanceSets) {
    EXPECT_EQ(TreeClearances(TreeSpacing::Start), (Clearances{1, 1, 4, 4}));
    EXPECT_EQ(TreeClearances(TreeSpacing::Narrow), (Clearances{2, 2, 4, 4}));
    EXPECT_EQ(TreeClearances(TreeSpacing::Wide), (Clearances{5, 4, 7, 6}));

    PlantingOptions opts;
    EXPECT_EQ(opts.Spacing, TreeSpacing::Start) << "start values";
    SetWideTreeSpacing(opts, true);
    EXPECT_EQ(opts.Spacing, TreeSpacing::Wide);
    SetWideTreeSpacing(opts, false);
    EXPECT_EQ(opts.Spacing, TreeSpacing::Narrow);
}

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
    ASSERT_NE(ws.Images.WaterBitmap, ws.Images.WaterBackupBitmap);
    ResetWaterBand(ws);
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
