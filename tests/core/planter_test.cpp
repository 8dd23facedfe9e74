/*
 * Tests TreePlanter on 256 × 256 plant masks. PlantPass scans rows top to bottom and each row left
 * to right for a free 3 × 3 block. It records a tree there and paints the block's clearance
 * rectangle white, so later candidates see it. Build repeats the pass with a growing pass number.
 * It stops at the first pass whose count is at most MaxTrees, or that plants nothing, and keeps
 * only that pass's trees. A plain pixel-by-pixel reference planter checks the pass on generated
 * masks. Other tests cover what Build shows in the preview and progress sinks, a refused nested
 * build and the water band.
 */
#include "core/tile/planter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/tile/vegetation_mask.h"
#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::Ground;
using test::OpenTexture;
using test::RecordingMessages;
using test::RecordingProgress;
using test::Square;
using test::TempDir;
using test::WhitePixels;

// A pixel that is blocked but not white, so that the white pixels after a pass are
// exactly the painted ones.
constexpr uint32_t kBlockedGrey = 0x007F7F7Fu;

// The planter straight from its description: nine pixel reads per candidate, every
// rectangle painted pixel by pixel. The fast pass must give the same trees and mask.
void PlainPaint(Image32& mask, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // The rectangle is half-open and clipped to the tile: x1 to x2 - 1. A tree at column 100 in
    // pass 1 with clearances 1, 1, 4, 4 paints 100 - 1 - 1 = 98 through 100 + 1 + 4 - 1 = 104.
    for (int64_t y = std::max<int64_t>(y1, 0); y < std::min<int64_t>(y2, 256); ++y) {
        for (int64_t x = std::max<int64_t>(x1, 0); x < std::min<int64_t>(x2, 256); ++x) {
            mask.At(static_cast<int>(x), static_cast<int>(y)) = kWhite;
        }
    }
}

// Old trees are painted first, each side grown by pass times its clearance. Candidates are then
// tried in scan order, and a candidate is free only when all nine pixels of its block are zero.
// Painting at once makes each later candidate see earlier trees. With start clearances in pass 1 a
// tree at x blocks through x + 4, so the next tree stands at x + 5.
std::vector<TreeRect> PlainPlantPass(Image32& mask, const TAutoTex& tex, const Clearances& c,
                                     int pass, bool preserveOldTrees) {
    const int64_t p = pass;
    std::vector<TreeRect> trees;
    if (preserveOldTrees) {
        for (const OldTreeRect& o : tex.OldTrees) {
            PlainPaint(mask, o.Left - p * c.Left, o.Top - p * c.Top, o.Right + p * c.Right,
                       o.Bottom + p * c.Bottom);
        }
    }
    // The last row leaves room for the block and its bottom clearance. In pass 3 with bottom 4
    // that is row 256 - 10 = 246, which ReportsEachRowAsProgress expects.
    for (int64_t y = 1; y <= 256 - (p + c.Bottom + 3); ++y) {
        for (int64_t x = c.Left + p; x <= 256 - (p + c.Right + 2); ++x) {
            bool free = true;
            for (int dy = 0; dy < 3; ++dy) {
                for (int dx = 0; dx < 3; ++dx) {
                    free = free && mask.At(static_cast<int>(x + dx), static_cast<int>(y + dy)) == 0;
                }
            }
            if (free) {
                PlainPaint(mask, x - p - c.Left, y - p - c.Top, x + p + c.Right, y + p + c.Bottom);
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                // A tree's rectangle starts at the block's corner and reaches 3.5 pixels right and
                // down, as floats.
                trees.push_back({fx, fy, fx + 3.5f, fy + 3.5f});
            }
        }
    }
    return trees;
}

// A workspace whose mask is prepared and entirely free.
Workspace FreeMask() {
    // The flags mark the texture as loaded with its mask prepared, and kBlack makes every pixel
    // free.
    Workspace ws;
    ws.AutoTex.Loaded = true;
    ws.AutoTex.MaskReady = true;
    ws.Images.PlantBitmap.Fill(kBlack);
    return ws;
}

// Left, top, right and bottom are 1, 1, 4, 4, as the painted squares below show.
const Clearances kStartClearances = TreeClearances(TreeSpacing::Start);

// "Build Agn" as a single texture or as a batch tile: the water band anew, then the passes.
BuildResult PlantIn(RunMode mode, TreePlanter& planter, Workspace& ws, const PlantingOptions& opts,
                    ProgressSink& progress, MessageSink& messages, PreviewSink& preview) {
    ResetWaterBand(ws);
    return planter.Build(ws, opts, progress, messages, preview, mode);
}

// PreviewLog records each preview call as a text, so a test can compare the whole order at once.
class PreviewLog final : public PreviewSink {
  public:
    void ShowProcessPanel() override { events.push_back("show panel"); }
    void HideProcessPanel() override { events.push_back("hide panel"); }
    void PaintTexture(const Workspace&) override { events.push_back("paint"); }
    void DrawTrees(const Workspace& ws, bool preserve) override {
        events.push_back("trees " + std::to_string(ws.TreeCount()) + (preserve ? " old" : ""));
    }
    void DrawHouses(const Workspace&) override { events.push_back("houses"); }
    void UncheckAutoUpdate() override { events.push_back("auto update off"); }
    void Delay(int64_t ms) override { events.push_back("delay " + std::to_string(ms)); }
    std::vector<std::string> events;
};

// Builds with the run mode Build uses by default, no progress output, the plain base PreviewSink
// and messages that are discarded.
BuildResult BuildOnce(TreePlanter& planter, Workspace& ws, const PlantingOptions& opts) {
    NullProgress progress;
    RecordingMessages messages;
    PreviewSink preview;
    return planter.Build(ws, opts, progress, messages, preview);
}

// ---- Free masks: the pass sequences ----

TEST(Build, PassSequencesOnAFreeMask) {
    // Each pass p starts at column 1 + p and spaces trees p + 4 apart both ways. Pass 1 therefore
    // plants 50 columns (2 to 247) by 50 rows (1 to 246), 2500 trees. With maximum 500 the passes
    // run until the count is at most 500 (484 at pass 7), and that pass's first tree stands at
    // column 1 + 7 = 8.
    const struct {
        TreeSpacing spacing;
        int maxTrees;
        std::vector<int32_t> counts;
        TreeRect first, last;
    } cases[] = {
        {TreeSpacing::Start,
         500,
         {2500, 1722, 1260, 961, 756, 600, 484},
         {8, 1, 11.5f, 4.5f},
         {239, 232, 242.5f, 235.5f}},
        {TreeSpacing::Start,
         1000,
         {2500, 1722, 1260, 961},
         {5, 1, 8.5f, 4.5f},
         {245, 241, 248.5f, 244.5f}},
        {TreeSpacing::Start, 2500, {2500}, {2, 1, 5.5f, 4.5f}, {247, 246, 250.5f, 249.5f}},
        {TreeSpacing::Wide,
         500,
         {1116, 837, 672, 550, 440},
         {10, 1, 13.5f, 4.5f},
         {238, 232, 241.5f, 235.5f}},
    };
    for (const auto& c : cases) {
        Workspace ws = FreeMask();
        PlantingOptions opts;
        opts.Spacing = c.spacing;
        opts.MaxTrees = c.maxTrees;
        TreePlanter planter;
        const BuildResult result = BuildOnce(planter, ws, opts);
        SCOPED_TRACE("max " + std::to_string(c.maxTrees));
        EXPECT_EQ(result.Status, BuildStatus::Built);
        EXPECT_EQ(result.PassTreeCounts, c.counts);
        EXPECT_EQ(result.Passes, static_cast<int>(c.counts.size()));
        ASSERT_EQ(ws.TreeCount(), c.counts.back());
        // Only the last pass's trees remain; earlier passes' trees are replaced.
        ASSERT_EQ(ws.AutoTex.TreeRects.size(), static_cast<std::size_t>(c.counts.back()));
        EXPECT_EQ(ws.AutoTex.TreeRects.front(), c.first);
        EXPECT_EQ(ws.AutoTex.TreeRects.back(), c.last);
    }
}

TEST(Build, MaximumOfOneHundredEndsAtPassNineteenOnAGridOf23) {
    Workspace ws = FreeMask();
    PlantingOptions opts;
    opts.MaxTrees = 100;
    TreePlanter planter;
    const BuildResult result = BuildOnce(planter, ws, opts);
    // Pass 19 spaces trees 23 apart from column 20 and row 1. That gives 10 columns (20 to 227) by
    // 10 rows (1 to 208), the first count not above 100.
    EXPECT_EQ(result.Passes, 19);
    ASSERT_EQ(ws.TreeCount(), 100);
    for (const TreeRect& t : ws.AutoTex.TreeRects) {
        EXPECT_EQ((static_cast<int>(t.Left) - 20) % 23, 0);
        EXPECT_EQ((static_cast<int>(t.Top) - 1) % 23, 0);
    }
    // Each pass plants fewer trees than the one before it.
    EXPECT_TRUE(std::is_sorted(result.PassTreeCounts.rbegin(), result.PassTreeCounts.rend()));
}

TEST(Build, FullyBlockedMaskRunsOnePassAndPlantsNothing) {
    Workspace ws = FreeMask();
    // A white mask leaves no free block, so pass 1 counts zero and the build ends there.
    ws.Images.PlantBitmap.Fill(kWhite);
    TreePlanter planter;
    const BuildResult result = BuildOnce(planter, ws, PlantingOptions{});
    EXPECT_EQ(result.Passes, 1);
    EXPECT_EQ(ws.TreeCount(), 0);
    EXPECT_TRUE(ws.AutoTex.TreeRects.empty());
}

// A maximum below zero can never be met; the passes still end with the first empty one.
TEST(Build, NegativeMaximumStillEnds) {
    Workspace ws = FreeMask();
    PlantingOptions opts;
    opts.MaxTrees = -1;
    TreePlanter planter;
    const BuildResult result = BuildOnce(planter, ws, opts);
    EXPECT_EQ(result.Passes, 125);  // column range 1 + p .. 250 - p is empty from p = 125
    EXPECT_EQ(result.PassTreeCounts.back(), 0);
    EXPECT_EQ(ws.TreeCount(), 0);
}

// ---- One pass: what a tree and an old tree block ----

TEST(PlantPass, ATreeBlocksItsClearancesAndTheNextStandsFiveFurther) {
    // Only the given rectangle is free on a grey mask. In the strip, trees stand at 100, 105, 110
    // and 115; a tree at 120 would need columns 120 to 122. The last tree paints through 115 + 4 =
    // 119.
    const struct {
        int freeX1, freeY1, freeX2, freeY2;
        std::vector<int> treeColumns;
        std::set<std::pair<int, int>> white;
    } cases[] = {
        // One free block at (100, 100): columns and rows x - 2 .. x + 4.
        {100, 100, 102, 102, {100}, Square(98, 98, 104, 104)},
        // A tree in row 1 paints from row 1 - 1 - 1, clipped at 0.
        {2, 1, 4, 3, {2}, Square(0, 0, 6, 5)},
        // A free strip: every fifth column.
        {100, 100, 120, 102, {100, 105, 110, 115}, Square(98, 98, 119, 104)},
    };
    for (const auto& c : cases) {
        Workspace ws = FreeMask();
        // Grey blocks but is not white, so the white set afterwards is exactly what the pass
        // painted.
        ws.Images.PlantBitmap.Fill(kBlockedGrey);
        for (int y = c.freeY1; y <= c.freeY2; ++y) {
            for (int x = c.freeX1; x <= c.freeX2; ++x) {
                ws.Images.PlantBitmap.At(x, y) = kBlack;
            }
        }
        NullProgress progress;
        EXPECT_EQ(PlantPass(ws, 1, false, kStartClearances, progress),
                  static_cast<int32_t>(c.treeColumns.size()));
        std::vector<int> columns;
        for (const TreeRect& t : ws.AutoTex.TreeRects) {
            columns.push_back(static_cast<int>(t.Left));
            EXPECT_EQ(t.Top, static_cast<float>(c.freeY1));
        }
        EXPECT_EQ(columns, c.treeColumns);
        EXPECT_EQ(WhitePixels(ws.Images.PlantBitmap), c.white);
    }
}

// The old tree 100 to 103 grows by pass times each clearance. In pass 1 it paints from 99 to 103 +
// 4 - 1 = 106; in pass 2 from 98 to 103 + 8 - 1 = 110. Without preserving, nothing is painted.
TEST(PlantPass, OldTreeRectanglesGrowWithThePass) {
    const struct {
        int pass;
        bool preserve;
        std::set<std::pair<int, int>> white;
    } cases[] = {
        {1, true, Square(99, 99, 106, 106)},
        {2, true, Square(98, 98, 110, 110)},
        {1, false, {}},
    };
    for (const auto& c : cases) {
        Workspace ws = FreeMask();
        ws.Images.PlantBitmap.Fill(kBlockedGrey);
        ws.AutoTex.OldTrees = {{100, 100, 103, 103}};
        NullProgress progress;
        PlantPass(ws, c.pass, c.preserve, kStartClearances, progress);
        EXPECT_EQ(WhitePixels(ws.Images.PlantBitmap), c.white) << "pass " << c.pass;
    }
}

TEST(PlantPass, ReportsEachRowAsProgress) {
    Workspace ws = FreeMask();
    RecordingProgress progress;
    // In pass 3 with start clearances the rows run 1 to 246, one progress position each.
    PlantPass(ws, 3, false, kStartClearances, progress);
    std::vector<int> rows;
    for (int y = 1; y <= 256 - (3 + 4 + 3); ++y) {
        rows.push_back(y);
    }
    EXPECT_EQ(progress.positions, rows);
}

// The fast pass against the plain one on many generated masks, clearances, passes and
// old trees.
TEST(PlantPass, MatchesThePlainPlanterOnGeneratedMasks) {
    // A fixed seed makes every round repeat exactly.
    std::mt19937 rng(20240611);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // The plain planter treats every nonzero pixel as blocked, so these values include ones that
    // differ from zero only in the alpha byte or the lowest bit.
    const uint32_t blockedValues[] = {kWhite, kBlockedGrey, 1u, 0xFF000000u, 0xFFFFFFFFu};
    for (int round = 0; round < 200; ++round) {
        Workspace ws = FreeMask();
        Image32& mask = ws.Images.PlantBitmap;
        const uint32_t blocked = blockedValues[round % 5];
        switch (round % 4) {
            case 0: {  // noise
                const double density = std::array{0.0, 0.002, 0.02, 0.1, 0.4}[uniform(0, 4)];
                std::bernoulli_distribution on(density);
                for (uint32_t& p : mask.Pixels()) {
                    p = on(rng) ? blocked : kBlack;
                }
                break;
            }
            case 1:  // blocked rectangles on free ground
                for (int i = uniform(0, 30); i > 0; --i) {
                    const int x = uniform(0, 255), y = uniform(0, 255);
                    const int w = uniform(1, 40), h = uniform(1, 40);
                    for (int yy = y; yy < std::min(256, y + h); ++yy) {
                        for (int xx = x; xx < std::min(256, x + w); ++xx) {
                            mask.At(xx, yy) = blocked;
                        }
                    }
                }
                break;
            case 2:  // free discs on blocked ground
                mask.Fill(blocked);
                for (int i = uniform(1, 12); i > 0; --i) {
                    const int cx = uniform(0, 255), cy = uniform(0, 255), r = uniform(2, 60);
                    for (int y = std::max(0, cy - r); y <= std::min(255, cy + r); ++y) {
                        for (int x = std::max(0, cx - r); x <= std::min(255, cx + r); ++x) {
                            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                                mask.At(x, y) = kBlack;
                            }
                        }
                    }
                }
                break;
            default:  // a free mask with thin blocked lines
                for (int i = uniform(0, 40); i > 0; --i) {
                    if (uniform(0, 1)) {
                        const int y = uniform(0, 255);
                        for (int x = 0; x < 256; ++x) {
                            mask.At(x, y) = blocked;
                        }
                    } else {
                        const int x = uniform(0, 255);
                        for (int y = 0; y < 256; ++y) {
                            mask.At(x, y) = blocked;
                        }
                    }
                }
        }
        TAutoTex& tex = ws.AutoTex;
        Clearances clearances;
        // Every third round uses a named spacing; the others use random clearances from 0 to 8 on
        // each side.
        if (round % 3 == 0) {
            clearances = TreeClearances(std::array{TreeSpacing::Start, TreeSpacing::Narrow,
                                                   TreeSpacing::Wide}[uniform(0, 2)]);
        } else {
            clearances = {uniform(0, 8), uniform(0, 8), uniform(0, 8), uniform(0, 8)};
        }
        for (int i = uniform(0, 4); i > 0; --i) {
            // Corners up to 300 put some old trees partly or wholly beyond the 256-pixel tile,
            // where painting must clip.
            const uint32_t l = static_cast<uint32_t>(uniform(0, 300));
            const uint32_t t = static_cast<uint32_t>(uniform(0, 300));
            tex.OldTrees.push_back({l, t, l + static_cast<uint32_t>(uniform(0, 6)),
                                    t + static_cast<uint32_t>(uniform(0, 6))});
        }
        if (round % 10 == 0) {
            tex.OldTrees.push_back({4000000000u, 7, 4000000003u, 10});  // far off the tile
        }
        const int pass = uniform(1, 8);
        const bool preserve = uniform(0, 1) == 1;

        // The copy keeps the mask from before the pass, because PlantPass changes ws.
        Image32 plainMask = mask;
        const std::vector<TreeRect> plainTrees =
            PlainPlantPass(plainMask, tex, clearances, pass, preserve);
        NullProgress progress;
        const int32_t count = PlantPass(ws, pass, preserve, clearances, progress);
        ASSERT_EQ(count, static_cast<int32_t>(plainTrees.size())) << "round " << round;
        ASSERT_EQ(ws.TreeCount(), count);
        ASSERT_EQ(tex.TreeRects, plainTrees) << "round " << round;
        ASSERT_EQ(mask, plainMask) << "round " << round;
    }
}

// ---- The build around the passes ----

TEST(Build, WithoutATextureOnlyShowsNotLoaded) {
    // A fresh Workspace is not loaded, and the tree rectangle set beforehand must survive the
    // refused build.
    Workspace ws;
    ws.AutoTex.TreeRects = {{1, 2, 4.5f, 5.5f}};
    const Image32 mask = ws.Images.PlantBitmap;
    TreePlanter planter;
    RecordingProgress progress;
    RecordingMessages messages;
    PreviewLog preview;
    const BuildResult result = planter.Build(ws, PlantingOptions{}, progress, messages, preview);
    EXPECT_EQ(result.Status, BuildStatus::NotLoaded);
    EXPECT_EQ(result.Passes, 0);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"not loaded"});
    EXPECT_EQ(ws.AutoTex.TreeRects, (std::vector<TreeRect>{{1, 2, 4.5f, 5.5f}}));
    EXPECT_EQ(ws.TreeCount(), 1);
    EXPECT_EQ(ws.Images.PlantBitmap, mask);
    EXPECT_TRUE(preview.events.empty());
    EXPECT_TRUE(progress.phases.empty());
    // The refused build changes nothing and touches neither sink, and the planter is not left
    // running.
    EXPECT_FALSE(planter.Running());
}

// What the window sees of a two-pass build, in and out of a batch.
TEST(Build, ShowsTheTextureEachPassAndClosesOncePerPass) {
    const std::string trees = "trees 1722";
    // Only a single-texture build shows and hides the process panel. In a batch, texture paints
    // and tree drawing need PreviewImages, and the 800 ms delay also needs PauseImages; without
    // previews only "auto update off" remains.
    const struct {
        bool batch, previewImages, pause;
        std::vector<std::string> events;
    } cases[] = {
        {false,
         false,
         false,
         {"paint", "show panel", "auto update off", "paint", "hide panel", trees, "houses",
          "hide panel", trees, "houses"}},
        {true,
         true,
         true,
         {"paint", "auto update off", "paint", trees, "houses", "delay 800", trees, "houses",
          "delay 800"}},
        {true,
         true,
         false,
         {"paint", "auto update off", "paint", trees, "houses", trees, "houses"}},
        {true, false, true, {"auto update off"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Workspace ws;
        const RunMode mode = c.batch ? RunMode::Batch : RunMode::Single;
        OpenTexture(ws, dir, test::BlocksOf([](int, int) { return Ground::Vegetation; }),
                    "021013210321021Su.bmp", mode);
        PlantingOptions opts;
        // The 2500 trees of pass 1 exceed 2000, and the 1722 of pass 2 do not, so there are
        // exactly two passes.
        opts.MaxTrees = 2000;
        opts.PreviewImages = c.previewImages;
        opts.PauseImages = c.pause;
        opts.PreserveOldTrees = false;
        TreePlanter planter;
        RecordingProgress progress;
        RecordingMessages messages;
        PreviewLog preview;
        const BuildResult result = PlantIn(mode, planter, ws, opts, progress, messages, preview);
        SCOPED_TRACE("batch " + std::to_string(c.batch) + " preview " +
                     std::to_string(c.previewImages) + " pause " + std::to_string(c.pause));
        EXPECT_EQ(result.PassTreeCounts, (std::vector<int32_t>{2500, 1722}));
        EXPECT_EQ(preview.events, c.events);
        // Phases are one scan of the image, then one planting phase per pass; the trailing spaces
        // are part of the label.
        EXPECT_EQ(progress.phases,
                  (std::vector<std::string>{"Scanning image", "Planting trees      ",
                                            "Planting trees      "}));
        // ProcessEvents runs once per pass here, two passes.
        EXPECT_EQ(progress.eventsProcessed, 2);
        EXPECT_TRUE(messages.texts.empty());
    }
}

TEST(Build, BatchPreviewDrawsNothingWhenNoTreeWasPlanted) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, test::BlocksOf([](int, int) { return Ground::Bright; }),
                "021013210321021Su.bmp", RunMode::Batch);
    PlantingOptions opts;
    opts.PreviewImages = true;
    opts.PauseImages = true;
    TreePlanter planter;
    NullProgress progress;
    RecordingMessages messages;
    PreviewLog preview;
    PlantIn(RunMode::Batch, planter, ws, opts, progress, messages, preview);
    EXPECT_EQ(ws.TreeCount(), 0);
    EXPECT_EQ(preview.events, (std::vector<std::string>{"paint", "auto update off"}));
}

TEST(Build, EveryBuildAgnPreparesTheMaskAgainAndReusesItsBuffer) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, test::BlocksOf([](int, int) { return Ground::Vegetation; }));
    TreePlanter planter;
    // The prepared mask's storage is captured so that each later build can be checked to reuse it
    // instead of reallocating.
    const uint32_t* buffer = planter.PreparedMask().Pixels().data();
    for (int build = 0; build < 2; ++build) {
        RecordingProgress progress;
        RecordingMessages messages;
        PreviewSink preview;
        const BuildResult result =
            PlantTile(planter, ws, PlantingOptions{}, progress, messages, preview);
        // A texture of vegetation everywhere gives the same pass sequence as the free mask with
        // start spacing and maximum 500.
        EXPECT_EQ(result.Passes, 7);
        EXPECT_EQ(ws.TreeCount(), 484);
        EXPECT_EQ(progress.phases.front(), "Scanning image") << "build " << build;
        EXPECT_EQ(planter.PreparedMask().Pixels().data(), buffer);
    }
    // The prepared mask is the unplanted one; PlantBitmap holds the last pass's rectangles.
    for (const uint32_t p : planter.PreparedMask().Pixels()) {
        ASSERT_EQ(p, kBlack);
    }
    // The first tree of pass 7 stands at (8, 1), so that pixel is white in PlantBitmap.
    EXPECT_EQ(ws.Images.PlantBitmap.At(8, 1), kWhite);
}

// A build started while one is running (a click handled between passes) is refused and
// leaves the running one undisturbed.
class ReenteringProgress final : public ProgressSink {
  public:
    ReenteringProgress(TreePlanter& planter, Workspace& ws) : planter_(planter), ws_(ws) {}
    // Each call tries both entry points while the outer build is between passes; both must answer
    // Busy, and Running must stay true throughout.
    void ProcessEvents() override {
        NullProgress progress;
        RecordingMessages messages;
        PreviewSink preview;
        nested.push_back(
            planter_.Build(ws_, PlantingOptions{}, progress, messages, preview).Status);
        nested.push_back(
            PlantTile(planter_, ws_, PlantingOptions{}, progress, messages, preview).Status);
        runningInside = runningInside && planter_.Running();
    }
    std::vector<BuildStatus> nested;
    bool runningInside = true;

  private:
    TreePlanter& planter_;
    Workspace& ws_;
};

TEST(Build, ASecondBuildInsideARunningOneIsRefused) {
    TempDir dir;
    Workspace ws;
    OpenTexture(ws, dir, test::BlocksOf([](int, int) { return Ground::Vegetation; }));
    // The copy is built undisturbed by a second planter, so equal results show that the nested
    // attempts changed nothing.
    Workspace reference = ws;
    TreePlanter planter;
    ReenteringProgress progress(planter, ws);
    RecordingMessages messages;
    PreviewSink preview;
    const BuildResult result =
        PlantTile(planter, ws, PlantingOptions{}, progress, messages, preview);
    EXPECT_EQ(result.Status, BuildStatus::Built);
    // Seven passes, each calling ProcessEvents once, with two refused builds per call, give 14
    // Busy results.
    EXPECT_EQ(progress.nested, std::vector<BuildStatus>(14, BuildStatus::Busy));
    EXPECT_TRUE(progress.runningInside);
    EXPECT_FALSE(planter.Running());

    TreePlanter plain;
    NullProgress quiet;
    PlantTile(plain, reference, PlantingOptions{}, quiet, messages, preview);
    EXPECT_EQ(ws.AutoTex.TreeRects, reference.AutoTex.TreeRects);
    EXPECT_EQ(ws.Images.PlantBitmap, reference.Images.PlantBitmap);
}

// Trees keep off the water and its band: no planted block touches a pixel of the widened
// water map, and the nearest trees stand just beyond the band.
TEST(Build, WaterBandKeepsTreesOffTheShore) {
    TempDir dir;
    for (const bool batch : {false, true}) {
        for (const int border : {0, 12, 24}) {
            Workspace ws;
            const RunMode mode = batch ? RunMode::Batch : RunMode::Single;
            // LakeBlocks puts water on rows and columns 96 to 159, and each combination of the two
            // flags selects a band of 0, 12 or 24 pixels.
            OpenTexture(ws, dir, test::LakeBlocks(96, 159), "021013210321021Su.bmp", mode);
            PlantingOptions opts;
            opts.IgnoreWaterBoundaries = border == 0;
            opts.WideWaterBoundaries = border == 24;
            opts.Planting = 69;  // the loosest threshold: the water tile would pass it
            opts.Resolution = 152;
            TreePlanter planter;
            NullProgress progress;
            RecordingMessages messages;
            PreviewSink preview;
            PlantIn(mode, planter, ws, opts, progress, messages, preview);
            SCOPED_TRACE("batch " + std::to_string(batch) + " border " + std::to_string(border));
            ASSERT_GT(ws.TreeCount(), 0);
            int nearest = 1000;
            for (const TreeRect& t : ws.AutoTex.TreeRects) {
                const int x = static_cast<int>(t.Left), y = static_cast<int>(t.Top);
                for (int dy = 0; dy < 3; ++dy) {
                    for (int dx = 0; dx < 3; ++dx) {
                        // Each pixel of the tree's 3 × 3 block must be clear of the widened water
                        // map.
                        ASSERT_EQ(ws.Images.WaterBitmap.At(x + dx, y + dy), kBlack)
                            << "tree at " << x << "," << y;
                    }
                }
                // Distance from the block to the lake 96..159, counted in pixels between.
                const int gapX = std::max({96 - (x + 2), x - 159, 0});
                const int gapY = std::max({96 - (y + 2), y - 159, 0});
                nearest = std::min(nearest, std::max(gapX, gapY));
            }
            // The nearest tree lies beyond the band but within 12 more pixels of it.
            EXPECT_GT(nearest, border);
            EXPECT_LE(nearest, border + 12);
        }
    }
}

}  // namespace
}  // namespace sylvora
