// The woods detectors: the built-in verdict on colours of real ground, what training
// fits, the patches it takes, and how planting changes under each detector.
#include "core/tile/wood_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/tile/planter.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"
#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::MakeTextureFile;
using test::TempDir;
using test::UniformBlocks;
using test::WriteBytes;

uint16_t Key565(int r5, int g6, int b5) {
    return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

// Colours of the real tiles (means of hand-marked patches), and what each detector makes
// of them at the start settings (grey limit 51).
TEST(WoodDetector, BuiltInTakesDarkGreenAndRefusesDarkSoilRoofsAndAsphalt) {
    struct Case {
        const char* what;
        uint32_t r, g, b;
        bool grey, colour;
    };
    const Case cases[] = {
        {"broadleaf canopy", 21, 43, 13, true, true},
        {"conifer canopy", 23, 38, 22, true, true},
        {"hedge in shadow", 16, 27, 5, true, true},
        {"dark green crop", 46, 80, 16, true,
         true},  // dark and green: the colour alone cannot tell
        {"dark ploughed soil", 64, 48, 40, true, false},
        {"red roof", 65, 36, 38, true, false},
        {"asphalt in shadow", 40, 40, 44, true, false},
        {"bright meadow", 82, 119, 53, false, false},
        {"pure black", 0, 0, 0, false, false},
    };
    const auto colour = WoodDetector::BuiltIn();
    for (const Case& c : cases) {
        const uint32_t pixel = CellPixel(ColourCell(c.r, c.g, c.b));
        EXPECT_EQ(IsVegetation(pixel, 51, nullptr), c.grey) << c.what;
        EXPECT_EQ(IsVegetation(pixel, 51, colour.get()), c.colour) << c.what;
    }
    EXPECT_TRUE(colour->UsesGreyLimit());
}

// A colour is judged by its 5-6-5 cell: the low bits of a colour between two key colours
// change nothing.
TEST(WoodDetector, JudgesAColourByItsCell) {
    EXPECT_EQ(ColourCell(0x27, 0x2B, 0x17), ColourCell(0x20, 0x28, 0x10));
    EXPECT_EQ(CellPixel(ColourCell(0x27, 0x2B, 0x17)), MakePixel(0x20, 0x28, 0x10));
    for (const uint16_t key : {Key565(3, 10, 2), Key565(31, 63, 31), Key565(0, 1, 0)}) {
        EXPECT_EQ(PixelCell(CellPixel(key)), key);  // a key colour is its own cell
    }
}

WoodModel TwoColourModel(double margin) {
    WoodModel m;
    m.Wood = {{30, 60, 20}, {100, 0, 0, 100, 0, 100}};
    m.Other = {{110, 110, 80}, {100, 0, 0, 100, 0, 100}};
    m.Margin = margin;
    return m;
}

// With equal spreads the boundary is the plane halfway between the means, moved toward
// the wood mean by the margin; black is never wood, whatever the model.
TEST(WoodDetector, TrainedModelSplitsBetweenItsMeansAndTheMarginMovesTheSplit) {
    const auto even = WoodDetector::Trained(TwoColourModel(0));
    EXPECT_TRUE(even->IsWoodPixel(MakePixel(32, 60, 24)));
    EXPECT_FALSE(even->IsWoodPixel(MakePixel(112, 112, 80)));
    EXPECT_TRUE(even->IsWoodPixel(MakePixel(64, 80, 48)));   // nearer the wood mean
    EXPECT_FALSE(even->IsWoodPixel(MakePixel(80, 92, 56)));  // nearer the other
    EXPECT_FALSE(even->UsesGreyLimit());
    // Margin 9: the squared distances (in units of the spread) must differ by more than
    // 18; for the colour nearer the wood mean above they differ by 17.
    const auto wary = WoodDetector::Trained(TwoColourModel(9));
    EXPECT_TRUE(wary->IsWoodPixel(MakePixel(32, 60, 24)));
    EXPECT_FALSE(wary->IsWoodPixel(MakePixel(64, 80, 48)));

    WoodModel dark = TwoColourModel(0);
    dark.Wood.Mean = {0, 0, 0};
    EXPECT_FALSE(WoodDetector::Trained(dark)->IsWoodCell(0));
    EXPECT_TRUE(WoodDetector::Trained(dark)->IsWoodCell(ColourCell(8, 8, 8)));
    EXPECT_FALSE(ModelSaysWood(dark, 0, 0, 0));
}

TEST(WoodDetector, AModelThatCannotBeUsedIsRefused) {
    WoodModel flat = TwoColourModel(2);
    flat.Other.Covariance = {100, 100, 0, 100, 0, 100};  // red and green in lockstep: singular
    EXPECT_THROW(WoodDetector::Trained(flat), SylvoraError);
    WoodModel wild = TwoColourModel(2);
    wild.Wood.Mean[1] = std::nan("");
    EXPECT_THROW(WoodDetector::Trained(wild), SylvoraError);
    wild = TwoColourModel(std::numeric_limits<double>::infinity());
    EXPECT_THROW(WoodDetector::Trained(wild), SylvoraError);
    EXPECT_FALSE(PositiveDefinite({1, 2, 0, 1, 0, 1}));
    EXPECT_TRUE(PositiveDefinite({1, 0.5, 0, 1, 0, 1}));
}

TEST(PortableLog, AgreesWithTheLibraryLogarithm) {
    for (const double x :
         {1e-300, 1e-12, 0.1, 0.5, 0.70710678, 1.0, 1.5, 2.0, 3.0, 1e6, 6e15, 1.7e308}) {
        EXPECT_NEAR(PortableLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x))))
            << x;
    }
    EXPECT_EQ(PortableLog(1.0), 0.0);
}

// ---- Training ----

TEST(FitGaussian, MeanAndSpreadOfTheColoursWidenedByOneCell) {
    ColourSums one;
    for (int i = 0; i < 10; ++i) {
        one.Add(MakePixel(40, 80, 16));
    }
    const ColourGaussian g = FitGaussian(one);
    EXPECT_EQ(g.Mean, (std::array<double, 3>{40, 80, 16}));
    // A patch of one colour still spreads over its cell: 8 steps of red and blue, 4 of green.
    EXPECT_DOUBLE_EQ(g.Covariance[0], 64.0 / 12);
    EXPECT_DOUBLE_EQ(g.Covariance[1], 0);
    EXPECT_DOUBLE_EQ(g.Covariance[3], 16.0 / 12);
    EXPECT_DOUBLE_EQ(g.Covariance[5], 64.0 / 12);

    ColourSums two;
    two.Add(MakePixel(0, 10, 100));
    two.Add(MakePixel(20, 30, 100));
    const ColourGaussian h = FitGaussian(two);
    EXPECT_EQ(h.Mean, (std::array<double, 3>{10, 20, 100}));
    EXPECT_DOUBLE_EQ(h.Covariance[0], 100 + 64.0 / 12);  // red varies by +-10
    EXPECT_DOUBLE_EQ(h.Covariance[1], 100);              // red and green together
    EXPECT_DOUBLE_EQ(h.Covariance[2], 0);                // blue stays
}

// A texture of two grounds: the left half dark green, the right half brown, a lake of
// water blocks in the top left corner.
std::vector<uint8_t> TwoGrounds() {
    std::vector<uint8_t> blocks = UniformBlocks(Key565(3, 11, 2), Key565(3, 11, 2), 0);
    const auto brown = test::MakeBlock(Key565(14, 24, 8), Key565(14, 24, 8), 0);
    const auto water = test::MakeBlock(0, 0, 0xFFFFFFFFu);
    for (int k = 0; k < 4096; ++k) {
        const int bx = k % 64, by = k / 64;  // block row 63 is the top of the picture
        if (bx >= 32) {
            std::copy(brown.begin(), brown.end(), blocks.begin() + 8 * k);
        } else if (bx < 8 && by >= 56) {
            std::copy(water.begin(), water.end(), blocks.begin() + 8 * k);
        }
    }
    return blocks;
}

TEST(TrainWoodModel, FitsTheColoursOfEachKindAndKeepsThePatchesInOrder) {
    TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    WriteBytes(texture, MakeTextureFile(TwoGrounds()));
    const std::vector<WoodPatch> patches = {
        {texture, 200, 10, 20, 20, false},
        {texture, 0, 0, 100, 100, true},  // the lake's texels are left out
        {texture, 40, 200, 10, 10, true},
    };
    const WoodModel m = TrainWoodModel(patches);
    EXPECT_EQ(m.Patches, patches);
    EXPECT_EQ(m.Wood.Mean, (std::array<double, 3>{24, 44, 16}));
    EXPECT_EQ(m.Other.Mean, (std::array<double, 3>{112, 96, 64}));
    EXPECT_EQ(m.Margin, kDefaultWoodMargin);
    const auto detector = WoodDetector::Trained(m);
    EXPECT_TRUE(detector->IsWoodPixel(MakePixel(24, 44, 16)));
    EXPECT_FALSE(detector->IsWoodPixel(MakePixel(112, 96, 64)));
    const WoodJudgement judged = JudgePatches(*detector, patches);
    EXPECT_EQ(judged.Wood, 100u * 100 - 32u * 32 + 100u);
    EXPECT_EQ(judged.WoodAsWood, judged.Wood);
    EXPECT_EQ(judged.Other, 400u);
    EXPECT_EQ(judged.OtherAsWood, 0u);
}

TEST(TrainWoodModel, SaysWhatIsMissing) {
    TempDir dir;
    const std::string texture = dir.File("021013210321021Su.bmp");
    WriteBytes(texture, MakeTextureFile(TwoGrounds()));
    const std::string notTexture = dir.File("notes.bmp");
    WriteBytes(notTexture, std::vector<uint8_t>(40000, 'x'));
    struct Case {
        std::vector<WoodPatch> patches;
        std::string error;
    };
    const Case cases[] = {
        {{{dir.File("gone.bmp"), 0, 0, 4, 4, true}, {texture, 200, 0, 4, 4, false}},
         dir.File("gone.bmp") + ": no such file"},
        {{{notTexture, 0, 0, 4, 4, true}, {texture, 200, 0, 4, 4, false}},
         notTexture + ": Not a bmp file."},
        {{{texture, 0, 0, 16, 16, true}, {texture, 200, 0, 4, 4, false}},  // all water
         "no texel of a wood patch to train on"},
        {{{texture, 0, 100, 4, 4, true}}, "no texel of a not-wood patch to train on"},
    };
    for (const Case& c : cases) {
        try {
            TrainWoodModel(c.patches);
            ADD_FAILURE() << "no error, expected " << c.error;
        } catch (const SylvoraError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// The window's training: patches come and go, the model follows at once.
TEST(WoodTraining, RefitsAsPatchesComeAndGo) {
    Image32 colours;
    DecodeColours(TwoGrounds(), colours);
    WoodTraining training;
    EXPECT_FALSE(training.Ready());
    training.Add({"a.bmp", 0, 200, 10, 10, true}, colours);
    EXPECT_FALSE(training.Ready());
    EXPECT_THROW(training.Model(), SylvoraError);
    training.Add({"a.bmp", 200, 200, 10, 10, false}, colours);
    ASSERT_TRUE(training.Ready());
    EXPECT_EQ(training.WoodPatches(), 1);
    EXPECT_EQ(training.OtherPatches(), 1);
    EXPECT_EQ(training.Model().Wood.Mean, (std::array<double, 3>{24, 44, 16}));
    training.Add({"a.bmp", 0, 0, 4, 4, true}, colours);  // water only: no texel
    EXPECT_EQ(training.Model().Wood.Mean, (std::array<double, 3>{24, 44, 16}));
    training.RemoveLast();
    training.RemoveLast();
    EXPECT_FALSE(training.Ready());
    EXPECT_EQ(training.Patches().size(), 1u);
    training.Clear();
    EXPECT_TRUE(training.Patches().empty());
}

TEST(ParseWoodPatch, TakesTheRectangleAfterTheLastColon) {
    const WoodPatch p = ParseWoodPatch("C:\\scenery\\021013210321021Su.bmp:10,20,30,40", false);
    EXPECT_EQ(p, (WoodPatch{"C:\\scenery\\021013210321021Su.bmp", 10, 20, 30, 40, false}));
    EXPECT_EQ(WoodPatchText(p), "C:\\scenery\\021013210321021Su.bmp:10,20,30,40");
    EXPECT_EQ(ParseWoodPatch("a.bmp:0,0,256,256", true),
              (WoodPatch{"a.bmp", 0, 0, 256, 256, true}));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"a.bmp", "should be TEXTURE:X,Y,W,H with whole numbers (got 'a.bmp')"},
        {":1,2,3,4", "should be TEXTURE:X,Y,W,H with whole numbers (got ':1,2,3,4')"},
        {"a.bmp:1,2,3", "should be TEXTURE:X,Y,W,H with whole numbers (got 'a.bmp:1,2,3')"},
        {"a.bmp:1,2,3,4,5", "should be TEXTURE:X,Y,W,H with whole numbers (got 'a.bmp:1,2,3,4,5')"},
        {"a.bmp:1,2,x,4", "should be TEXTURE:X,Y,W,H with whole numbers (got 'a.bmp:1,2,x,4')"},
        {"a.bmp:1, 2,3,4", "should be TEXTURE:X,Y,W,H with whole numbers (got 'a.bmp:1, 2,3,4')"},
        {"a.bmp:250,0,10,10", "a.bmp:250,0,10,10 reaches off the 256 x 256 texture"},
        {"a.bmp:0,0,0,5", "a.bmp:0,0,0,5 reaches off the 256 x 256 texture"},
        {"a.bmp:-1,0,5,5", "a.bmp:-1,0,5,5 reaches off the 256 x 256 texture"},
        {"a.bmp:0,2147483647,5,5", "a.bmp:0,2147483647,5,5 reaches off the 256 x 256 texture"},
    };
    for (const auto& c : bad) {
        try {
            ParseWoodPatch(c.text, true);
            ADD_FAILURE() << c.text;
        } catch (const SylvoraError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// ---- Planting under a detector ----

// A tile of dark green wood (left half) and dark brown soil (right half), both dark
// enough for the grey rule at the start settings.
std::vector<uint8_t> WoodAndSoil() {
    std::vector<uint8_t> blocks = UniformBlocks(Key565(2, 10, 2), Key565(2, 10, 2), 0);
    const auto soil = test::MakeBlock(Key565(7, 11, 5), Key565(7, 11, 5), 0);
    for (int k = 0; k < 4096; ++k) {
        if (k % 64 >= 32) {
            std::copy(soil.begin(), soil.end(), blocks.begin() + 8 * k);
        }
    }
    return blocks;
}

int TreesRightOf(const std::vector<TreeRect>& trees, float x) {
    int n = 0;
    for (const TreeRect& t : trees) {
        n += t.Left >= x ? 1 : 0;
    }
    return n;
}

TEST(Planting, TheColourDetectorKeepsTreesOffDarkSoilThatTheGreyRuleFills) {
    PlantingOptions opts;
    opts.MaxTrees = 1000;
    LeanTile lean;
    std::vector<TreeRect> trees;
    lean.Decode(WoodAndSoil(), opts);
    lean.Plant(opts, trees);
    EXPECT_GT(TreesRightOf(trees, 128), 400);  // the grey rule plants the soil as well
    opts.Detector = WoodDetector::BuiltIn();
    lean.Decode(WoodAndSoil(), opts);
    lean.Plant(opts, trees);
    EXPECT_GT(trees.size(), 400u);
    EXPECT_EQ(TreesRightOf(trees, 126), 0);
}

// Under a trained detector the Planting and Resolution positions change nothing: a
// slider move thresholds the same mask, and builds at both ends of the sliders plant
// the same trees.
TEST(Planting, SlidersChangeNothingUnderATrainedDetector) {
    TempDir dir;
    auto ws = std::make_unique<Workspace>();
    PlantingOptions opts;
    opts.Detector = WoodDetector::Trained(TwoColourModel(2));
    test::OpenTexture(*ws, dir, WoodAndSoil());
    TreePlanter planter;
    NullProgress progress;
    CollectMessages messages;
    PreviewSink preview;
    std::vector<std::vector<TreeRect>> results;
    for (const auto& [planting, resolution] : {std::pair{15, 102}, std::pair{69, 152}}) {
        opts.Planting = planting;
        opts.Resolution = resolution;
        ASSERT_EQ(PlantTile(planter, *ws, opts, progress, messages, preview).Status,
                  BuildStatus::Built);
        results.push_back(ws->AutoTex.TreeRects);
        const Image32 mask = ws->Images.MaskBitmap;
        SetPlanting(*ws, opts, planting == 15 ? 69 : 15);
        EXPECT_EQ(ws->Images.MaskBitmap, mask);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_FALSE(results[0].empty());
}

}  // namespace
}  // namespace sylvora
