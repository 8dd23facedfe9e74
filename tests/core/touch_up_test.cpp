// Touch-ups by hand through the engine, without a window: what "Plant New" refuses and
// why, what "Cut Down" removes, undo and redo, what is allowed when, and that a save
// writes exactly the trees shown.
#include "core/tile/touch_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/files/agn.h"
#include "core/tile/blocked_layer.h"
#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::Ground;
using test::RecordingMessages;
using test::TempDir;

constexpr const char* kTexture = "013001010101010Su.bmp";
constexpr const char* kAgn = "013001010101010an.agn";

// Vegetation in the left half, bright ground in the right half with a lake of texels
// 176 .. 207 in both directions (its band of 12 reaches 164 .. 219).
std::vector<uint8_t> HalfForest() {
    return test::MakeTextureFile(test::BlocksOf([](int bx, int by) {
        if (bx >= 44 && bx <= 51 && by >= 44 && by <= 51) {
            return Ground::Water;
        }
        return bx < 32 ? Ground::Vegetation : Ground::Bright;
    }));
}

// A record whose old tree is texels left .. left + 3, top .. top + 3.
AgnVegRect OldRecord(int left, int top) {
    return {static_cast<float>(left / 256.0 - 0.5), static_cast<float>(top / 256.0 - 0.5),
            3.0f / 256, 3.0f / 256};
}

// The house of texels 200 .. 209, 20 .. 29 (its outline is X 0.78125 .. of the tile).
AgnHouse House() {
    return {static_cast<float>(200 / 255.0 - 0.5),
            static_cast<float>(20 / 255.0 - 0.5),
            0,
            0.0f,
            10 / 255.0f,
            10 / 255.0f};
}

void WriteAgn(const std::string& path, const std::vector<AgnVegRect>& old) {
    AgnHeader header;
    MakeTrailer(header);
    test::WriteBytes(path, EncodeAgn(header, std::vector<AgnHouse>{House()}, old));
}

using Sinks = test::EngineSinks;

TEST(TouchUps, PlantNewRefusesWithAReasonAndPlantsOneTreeOtherwise) {
    TempDir dir;
    test::WriteBytes(dir.File(kTexture), HalfForest());
    WriteAgn(dir.File(kAgn), {OldRecord(140, 100)});
    Engine engine;
    Sinks s;
    PlantingOptions opts;
    const TileBounds tile = *TileBoundsOfDigits("013001010101010");
    const double dx = (tile.East - tile.West) / 256;
    const double dy = (tile.North - tile.South) / 256;
    // Texels 230 .. 239, 100 .. 109 excluded.
    opts.ExcludedAreas.push_back(
        {tile.North - 110 * dy, tile.West + 230 * dx, tile.North - 100 * dy, tile.West + 240 * dx});
    engine.SetPlantingOptions(opts);
    ASSERT_TRUE(engine.Open(dir.File(kTexture), s.messages, s.progress).AgnRead);
    ASSERT_TRUE(engine.TouchUpAllowed()) << "the file has trees";
    engine.Build(s.progress, s.messages, s.preview);
    const std::vector<TreeRect> planted = engine.Tile().AutoTex.TreeRects;
    ASSERT_FALSE(planted.empty());
    const TreeRect first = planted.front();

    const struct {
        const char* name;
        int x, y;
        PlantRefusal refusal;
    } cases[] = {
        {"in the lake", 190, 190, PlantRefusal::Water},
        {"block reaching into the lake", 174, 190, PlantRefusal::Water},
        {"on the band west of the lake", 165, 190, PlantRefusal::Band},
        {"on the band south of the lake", 190, 215, PlantRefusal::Band},
        {"on the house", 204, 24, PlantRefusal::House},
        {"within the clearance east of the house", 212, 24, PlantRefusal::House},
        {"in the excluded area", 234, 104, PlantRefusal::Excluded},
        {"just west of the area: the square would reach it", 228, 104, PlantRefusal::Excluded},
        {"on a planted tree", static_cast<int>(first.Left), static_cast<int>(first.Top),
         PlantRefusal::Tree},
        {"overlapping an old tree", 138, 98, PlantRefusal::Tree},
        {"off the tile", 254, 10, PlantRefusal::OffTile},
        {"off the tile above", 10, -1, PlantRefusal::OffTile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.PlantAt(c.x, c.y), c.refusal);
        EXPECT_FALSE(PlantRefusalText(c.refusal).empty());
    }
    EXPECT_EQ(engine.Tile().AutoTex.TreeRects, planted) << "nothing planted by a refusal";
    EXPECT_FALSE(engine.CanUndo());

    EXPECT_EQ(engine.PlantAt(150, 10), PlantRefusal::None) << "bright ground away from all";
    ASSERT_EQ(engine.Tile().AutoTex.TreeRects.size(), planted.size() + 1);
    EXPECT_EQ(engine.Tile().AutoTex.TreeRects.back(), (TreeRect{150, 10, 153.5f, 13.5f}));
    EXPECT_EQ(engine.PlantAt(153, 10), PlantRefusal::Tree) << "half a texel of overlap";
    EXPECT_EQ(engine.PlantAt(154, 10), PlantRefusal::None) << "square to square";
    EXPECT_TRUE(engine.CanUndo());
}

// A session of touch-ups, undone and redone; the save writes the old trees not cut, the
// planted ones not cut, then the hand-planted ones in the order planted.
TEST(TouchUps, SaveWritesExactlyTheTreesShown) {
    TempDir dir;
    test::WriteBytes(dir.File(kTexture), HalfForest());
    const std::vector<AgnVegRect> old = {OldRecord(140, 100), OldRecord(150, 100),
                                         OldRecord(140, 120), OldRecord(240, 240)};
    WriteAgn(dir.File(kAgn), old);
    Engine engine;
    Sinks s;
    ASSERT_TRUE(engine.Open(dir.File(kTexture), s.messages, s.progress).AgnRead);
    ASSERT_TRUE(engine.Planting().PreserveOldTrees);
    engine.Build(s.progress, s.messages, s.preview);
    std::vector<TreeRect> planted = engine.Tile().AutoTex.TreeRects;
    ASSERT_GT(planted.size(), 10u);
    EXPECT_EQ(engine.ShownTrees(), planted.size() + old.size());

    EXPECT_TRUE(engine.CutAt(151, 101)) << "the old tree at 150, 100";
    EXPECT_FALSE(engine.CutAt(146, 110)) << "no tree there";
    const std::size_t middle = planted.size() / 2;
    const TreeRect& cutTree = planted[middle];
    EXPECT_TRUE(
        engine.CutAt(static_cast<int>(cutTree.Left) + 2, static_cast<int>(cutTree.Top) + 2));
    ASSERT_EQ(engine.PlantAt(150, 10), PlantRefusal::None);
    ASSERT_EQ(engine.PlantAt(160, 10), PlantRefusal::None);
    ASSERT_EQ(engine.PlantAt(150, 40), PlantRefusal::None);
    // A drag over the top-left corner of the forest and the tree at 160, 10.
    const std::size_t inCorner = engine.CutIn(0, 0, 12, 12);
    EXPECT_GT(inCorner, 0u);
    EXPECT_EQ(engine.CutIn(158, 8, 162, 12), 1u);
    EXPECT_EQ(engine.CutIn(130, 150, 140, 160), 0u) << "bright ground: no tree, no step";

    // Undo the last two cuts, redo one: the corner stays cut, the tree at 160, 10 back.
    EXPECT_TRUE(engine.Undo());
    EXPECT_TRUE(engine.Undo());
    EXPECT_TRUE(engine.Redo());
    EXPECT_TRUE(engine.CanRedo());
    ASSERT_EQ(engine.PlantAt(240, 100), PlantRefusal::None) << "a new touch-up";
    EXPECT_FALSE(engine.CanRedo()) << "a touch-up drops what was undone";

    // What the engine should hold, worked out from the steps alone.
    std::vector<AgnVegRect> expected = {old[0], old[2], old[3]};
    std::vector<TreeRect> keptPlanted;
    for (std::size_t i = 0; i < planted.size(); ++i) {
        const TreeRect& t = planted[i];
        const bool inDrag = t.Left < 13 && t.Top < 13;
        if (i != middle && !inDrag) {
            keptPlanted.push_back(t);
        }
    }
    EXPECT_EQ(keptPlanted.size(), planted.size() - 1 - inCorner);
    for (const TreeRect& t :
         {TreeRect{150, 10, 153.5f, 13.5f}, TreeRect{160, 10, 163.5f, 13.5f},
          TreeRect{150, 40, 153.5f, 43.5f}, TreeRect{240, 100, 243.5f, 103.5f}}) {
        keptPlanted.push_back(t);
    }
    EXPECT_EQ(engine.Tile().AutoTex.TreeRects, keptPlanted);
    EXPECT_EQ(engine.ShownTrees(), keptPlanted.size() + 3);
    for (const TreeRect& t : keptPlanted) {
        expected.push_back({static_cast<float>(t.Left / 255.0 - 0.5),
                            static_cast<float>(t.Top / 255.0 - 0.5), kPlantedTreeSize,
                            kPlantedTreeSize});
    }

    ASSERT_TRUE(engine.SaveAllowed());
    ASSERT_TRUE(engine.Save(s.messages));
    const std::optional<AgnData> written = ReadAgn(dir.File(kAgn));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->VegRects, expected);
    EXPECT_EQ(written->Houses, std::vector<AgnHouse>{House()}) << "the house is kept";
}

// What is allowed when: touch-ups after a build or on a tile whose file has trees; the
// history starts again with every open and build; "Save agn" is allowed while touch-ups
// have changed the trees, and otherwise as the build or open left it.
TEST(TouchUps, WhatIsAllowedWhen) {
    TempDir dir;
    test::WriteBytes(dir.File(kTexture), HalfForest());
    const std::string bright = dir.File("013001010101011Su.bmp");
    test::WriteBytes(
        bright, test::MakeTextureFile(test::BlocksOf([](int, int) { return Ground::Bright; })));
    Engine engine;
    Sinks s;
    EXPECT_FALSE(engine.TouchUpAllowed()) << "nothing open";
    EXPECT_EQ(engine.PlantAt(10, 10), PlantRefusal::NoTile);

    ASSERT_TRUE(engine.Open(bright, s.messages, s.progress).Read);
    EXPECT_FALSE(engine.TouchUpAllowed()) << "no file, no build";
    EXPECT_EQ(engine.PlantAt(10, 10), PlantRefusal::NoTile);
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_EQ(engine.Tile().TreeCount(), 0);
    EXPECT_FALSE(engine.SaveAllowed());
    ASSERT_TRUE(engine.TouchUpAllowed()) << "after a build, even one that planted nothing";
    EXPECT_EQ(engine.PlantAt(10, 10), PlantRefusal::None);
    EXPECT_TRUE(engine.SaveAllowed()) << "a touch-up left a tree";
    EXPECT_TRUE(engine.Undo());
    EXPECT_FALSE(engine.SaveAllowed()) << "as the build left it";
    EXPECT_FALSE(engine.Undo()) << "nothing left to undo";
    EXPECT_TRUE(engine.Redo());
    EXPECT_TRUE(engine.SaveAllowed());
    EXPECT_TRUE(engine.CutAt(11, 11));
    EXPECT_FALSE(engine.SaveAllowed()) << "the tree planted by hand cut again: as built";
    EXPECT_TRUE(engine.CanUndo());
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_FALSE(engine.CanUndo()) << "a build starts the history again";

    ASSERT_EQ(engine.PlantAt(10, 10), PlantRefusal::None);
    ASSERT_TRUE(engine.Save(s.messages));
    const std::optional<AgnData> one = ReadAgn(dir.File("013001010101011an.agn"));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->VegRects.size(), 1u);

    ASSERT_TRUE(engine.Open(bright, s.messages, s.progress).AgnRead);
    EXPECT_TRUE(engine.TouchUpAllowed()) << "its file has a tree now";
    EXPECT_FALSE(engine.CanUndo()) << "an open starts the history again";
    EXPECT_TRUE(engine.CutAt(10, 10)) << "an old tree";
    EXPECT_TRUE(engine.SaveAllowed()) << "the cut can be saved, though no tree is left";
    EXPECT_TRUE(engine.TouchUpAllowed()) << "and undone";
}

}  // namespace
}  // namespace sylvora
