#include "core/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

namespace fs = std::filesystem;
using test::Forest;
using test::Ground;
using test::ReadBytes;
using test::RecordingMessages;
using test::TempDir;

std::vector<uint8_t> Field() {
    return test::MakeTextureFile(test::BlocksOf([](int, int) { return Ground::Bright; }));
}

using Sinks = test::EngineSinks;

// "Save agn" follows the builds alone (without touch-ups); "Delete current agn file"
// follows the open tile's file.
TEST(Engine, CommandRulesFollowTheirCommands) {
    TempDir dir;
    test::WriteBytes(dir.File("013001010101010Su.bmp"), Forest());
    test::WriteBytes(dir.File("013001010101011Su.bmp"), Field());
    Engine engine;
    Sinks s;
    EXPECT_FALSE(engine.SaveAllowed());
    EXPECT_FALSE(engine.DeleteCurrentAllowed());

    EXPECT_EQ(engine.Build(s.progress, s.messages, s.preview).Status, BuildStatus::NotLoaded);
    EXPECT_EQ(s.messages.texts, std::vector<std::string>{"not loaded"});
    EXPECT_FALSE(engine.SaveAllowed());

    EXPECT_FALSE(engine.Open(dir.File("missing.bmp"), s.messages, s.progress).Read);
    EXPECT_FALSE(engine.DeleteCurrentAllowed()) << "a failed open enables nothing";

    ASSERT_TRUE(engine.Open(dir.File("013001010101010Su.bmp"), s.messages, s.progress).Read);
    EXPECT_FALSE(engine.DeleteCurrentAllowed()) << "the tile has no file";
    EXPECT_FALSE(engine.SaveAllowed());
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_GT(engine.Tile().TreeCount(), 0);
    EXPECT_TRUE(engine.SaveAllowed());
    ASSERT_TRUE(engine.Save(s.messages));
    EXPECT_TRUE(engine.DeleteCurrentAllowed());

    ASSERT_TRUE(engine.Open(dir.File("013001010101011Su.bmp"), s.messages, s.progress).Read);
    EXPECT_TRUE(engine.SaveAllowed()) << "opening does not change it";
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_EQ(engine.Tile().TreeCount(), 0);
    EXPECT_FALSE(engine.SaveAllowed()) << "a build that planted nothing";
}

// What an open of a tile with an annotation file does to the options, and that a save
// writes with them: the file's header settings, "Preserve old trees" ticked.
TEST(Engine, OpenTakesTheSettingsOfAnExistingFile) {
    TempDir dir;
    const std::string texture = dir.File("013001010101010Su.bmp");
    test::WriteBytes(texture, Forest());
    Sinks s;
    {
        Engine writer;
        HeaderOptions header;
        header.VegType1 = 4;
        header.TreeDensity = 60;
        header.MinHeight2 = "9";
        writer.SetHeaderOptions(header);
        ASSERT_TRUE(writer.Open(texture, s.messages, s.progress).Read);
        writer.Build(s.progress, s.messages, s.preview);
        ASSERT_TRUE(writer.Save(s.messages));
        writer.Close();
    }
    const std::vector<uint8_t> first = ReadBytes(dir.File("013001010101010an.agn"));

    Engine engine;
    PlantingOptions planting;
    planting.PreserveOldTrees = false;
    engine.SetPlantingOptions(planting);
    const OpenedTexture opened = engine.Open(texture, s.messages, s.progress);
    ASSERT_TRUE(opened.AgnRead);
    EXPECT_EQ(engine.Header().VegType1, 4);
    EXPECT_EQ(engine.Header().TreeDensity, 60);
    EXPECT_EQ(engine.Header().MinHeight2, "9");
    EXPECT_TRUE(engine.Planting().PreserveOldTrees);
    EXPECT_FALSE(engine.Tile().AutoTex.OldTrees.empty());
}

// A tile whose annotation file is there but cannot be read: the texture is current,
// the engine says which file and why, and a save replaces that file only with the
// user's consent. Whatever opens next starts clean.
TEST(Engine, AnUnreadableAnnotationFileIsReplacedOnlyWithConsent) {
    TempDir dir;
    const std::string texture = dir.File("013001010101010Su.bmp");
    const std::string agn = dir.File("013001010101010an.agn");
    test::WriteBytes(texture, Forest());
    std::vector<uint8_t> cut = ReadBytes(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn");
    cut.resize(100);
    test::WriteBytes(agn, cut);
    Engine engine;
    Sinks s;
    const OpenedTexture opened = engine.Open(texture, s.messages, s.progress);
    ASSERT_TRUE(opened.Read);
    ASSERT_TRUE(opened.AgnError);
    EXPECT_EQ(engine.Tile().AutoTex.TileDigits, "013001010101010");
    EXPECT_EQ(engine.CurrentAgnFile(), agn);
    ASSERT_TRUE(engine.UnreadableAgnFile());
    EXPECT_EQ(engine.UnreadableAgnFile()->File, agn);
    EXPECT_EQ(engine.UnreadableAgnFile()->Problem, *opened.AgnError);
    const std::string question = engine.ReplaceUnreadableQuestion();
    EXPECT_NE(question.find(agn), std::string::npos) << question;
    EXPECT_NE(question.find("cannot be kept"), std::string::npos) << question;

    engine.Build(s.progress, s.messages, s.preview);
    ASSERT_TRUE(engine.SaveAllowed());
    s.messages.texts.clear();
    EXPECT_FALSE(engine.Save(s.messages));
    EXPECT_EQ(s.messages.texts, std::vector<std::string>{engine.UnreadableAgnRefusal()});
    EXPECT_NE(s.messages.texts.front().find(agn), std::string::npos);
    EXPECT_NE(s.messages.texts.front().find("cannot be kept"), std::string::npos);
    EXPECT_EQ(ReadBytes(agn), cut);
    EXPECT_TRUE(engine.Register().Record().Tiles.empty()) << "nothing listed either";

    SaveConsent consent;
    consent.ReplaceUnreadable = true;
    EXPECT_TRUE(engine.Save(s.messages, consent));
    EXPECT_NE(ReadBytes(agn), cut);
    EXPECT_FALSE(engine.UnreadableAgnFile());
    ASSERT_TRUE(engine.Open(texture, s.messages, s.progress).AgnRead);
    EXPECT_FALSE(engine.UnreadableAgnFile());
}

TEST(Engine, ControlsChangeTheOptionsTheNextBuildUses) {
    Engine engine;
    EXPECT_EQ(engine.SetPlanting(62), "Planting (yikes!)");
    EXPECT_EQ(engine.SetResolution(103), "Resolution (2%)");
    engine.SetWideTreeSpacing(true);
    engine.SetWaterBoundaries(false, true);
    engine.SetPreserveOldTrees(false);
    const PlantingOptions& p = engine.Planting();
    EXPECT_EQ(p.Planting, 62);
    EXPECT_EQ(p.Resolution, 103);
    EXPECT_EQ(p.Spacing, TreeSpacing::Wide);
    EXPECT_TRUE(p.WideWaterBoundaries);
    EXPECT_FALSE(p.IgnoreWaterBoundaries);
    EXPECT_FALSE(p.PreserveOldTrees);
}

// A texture whose name does not hold a tile's 15 digits can be opened and planted, but
// its file is refused, naming the texture, and nothing is written.
TEST(Engine, SaveRefusesATextureThatIsNoTile) {
    for (const char* name : {"lake.bmp", "12345Su.bmp", "01300101010101Su.bmp"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string texture = dir.File(name);
        test::WriteBytes(texture, Forest());
        Engine engine;
        Sinks s;
        ASSERT_TRUE(engine.Open(texture, s.messages, s.progress).Read);
        engine.Build(s.progress, s.messages, s.preview);
        ASSERT_TRUE(engine.SaveAllowed());
        s.messages.texts.clear();
        EXPECT_FALSE(engine.Save(s.messages));
        engine.Close();
        EXPECT_EQ(s.messages.texts, std::vector<std::string>{NotTileNameText(texture)});
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) {
            ++files;
        }
        EXPECT_EQ(files, 1) << "only the texture";
    }
}

// With the default band no planted tree comes near the water, also where the water
// crosses the tile's edges and corners.
TEST(Engine, NoTreeStandsOnTheShoreAtTheTileEdges) {
    // A river along the left edge, a lake in the top-right corner, a river crossing the
    // bottom edge: blocks of 4 x 4 texels.
    const auto ground = [](int bx, int by) {
        const bool river = bx <= 2;
        const bool corner = bx >= 60 && by <= 3;
        const bool crossing = bx >= 30 && bx <= 32 && by >= 50;
        return river || corner || crossing ? Ground::Water : Ground::Vegetation;
    };
    TempDir dir;
    const std::string texture = dir.File("013001010101010Su.bmp");
    test::WriteBytes(texture, test::MakeTextureFile(test::BlocksOf(ground)));
    for (const bool wide : {false, true}) {
        Engine engine;
        engine.SetWaterBoundaries(false, wide);
        Sinks s;
        ASSERT_TRUE(engine.Open(texture, s.messages, s.progress).Read);
        engine.Build(s.progress, s.messages, s.preview);
        ASSERT_GT(engine.Tile().TreeCount(), 0);
        const int band = wide ? 24 : 12;
        const Image32& water = engine.Tile().Images.WaterBackupBitmap;
        for (const TreeRect& tree : engine.Tile().AutoTex.TreeRects) {
            // The tree's square reaches from (Left, Top) to (Right, Bottom); no water
            // texel lies within the band of any texel it covers.
            const int x1 = static_cast<int>(tree.Left) - band;
            const int y1 = static_cast<int>(tree.Top) - band;
            const int x2 = static_cast<int>(tree.Right) + band;
            const int y2 = static_cast<int>(tree.Bottom) + band;
            for (int y = std::max(0, y1); y <= std::min(255, y2); ++y) {
                for (int x = std::max(0, x1); x <= std::min(255, x2); ++x) {
                    ASSERT_NE(water.At(x, y), kWhite)
                        << "tree at " << tree.Left << "," << tree.Top << ", water at " << x << ","
                        << y << ", band " << band;
                }
            }
        }
    }
}

// A texture that is refused leaves the open tile as it was, and so what the next
// "Build Agn" plants: the build decodes the open tile's own blocks, whatever the refused
// file put into the read buffer.
TEST(Engine, ARefusedOpenLeavesTheNextBuildToTheOpenTile) {
    TempDir dir;
    const std::string texture = dir.File("013001010101010Su.bmp");
    test::WriteBytes(texture, Forest());
    std::vector<uint8_t> notBmp = Field();  // long enough, but no "BM"
    notBmp[0] = 'X';
    std::vector<uint8_t> notDxt1 = Field();
    notDxt1[30] = 'X';
    std::vector<uint8_t> tooShort = Field();
    tooShort.resize(5000);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } refused[] = {{"013001010101011Su.bmp", notBmp},
                   {"013001010101012Su.bmp", notDxt1},
                   {"013001010101013Su.bmp", tooShort}};

    Engine reference;
    Sinks s;
    ASSERT_TRUE(reference.Open(texture, s.messages, s.progress).Read);
    reference.Build(s.progress, s.messages, s.preview);
    ASSERT_GT(reference.Tile().TreeCount(), 0);
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        test::WriteBytes(dir.File(r.name), r.bytes);
        Engine engine;
        ASSERT_TRUE(engine.Open(texture, s.messages, s.progress).Read);
        EXPECT_FALSE(engine.Open(dir.File(r.name), s.messages, s.progress).Read);
        engine.Build(s.progress, s.messages, s.preview);
        EXPECT_EQ(engine.Tile().AutoTex.TreeRects, reference.Tile().AutoTex.TreeRects);
        EXPECT_TRUE(engine.Tile().Images.ScanBitmap == reference.Tile().Images.ScanBitmap);
    }
}

// Before "Delete all agn files in folder" asks, the engine tells what it would delete;
// looking changes nothing.
TEST(Engine, PlanDeleteAllNamesTheFilesAndChangesNothing) {
    TempDir dir;
    Engine engine;
    DeleteAllPlan plan = engine.PlanDeleteAll(dir.Str());
    EXPECT_EQ(plan.RegisterFile, "") << "no register: nothing to delete";
    EXPECT_FALSE(plan.RegisterRead);

    test::WriteBytes(dir.File("000000000000001an.agn"), {1});
    test::WriteBytes(dir.File("000000000000003an.agn"), {1});
    const std::vector<uint8_t> listed = test::RegisterBytes({1, 2, 3});
    test::WriteBytes(dir.File("SYagn.adt"), listed);
    plan = engine.PlanDeleteAll(dir.Str());
    EXPECT_EQ(plan.RegisterFile, dir.File("SYagn.adt"));
    EXPECT_TRUE(plan.RegisterRead);
    EXPECT_EQ(plan.Present, (std::vector<std::string>{dir.File("000000000000001an.agn"),
                                                      dir.File("000000000000003an.agn")}));
    EXPECT_EQ(plan.Missing, std::vector<std::string>{dir.File("000000000000002an.agn")});
    EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), listed);
    EXPECT_TRUE(fs::exists(dir.File("000000000000001an.agn")));
    EXPECT_EQ(DeleteAllConfirmation(plan),
              "This will delete all files created by Sylvora\r"
              "in this folder.   Note that any file originally\r"
              "created with Sylvora that has subsequently\r"
              "been edited by any other means will also be\r"
              "deleted.\r\r"
              "Folder: " +
                  dir.Str() +
                  "\r3 annotation files listed in SYagn.adt (1 of them gone already), and "
                  "SYagn.adt itself\r\rContinue with action?");

    test::WriteBytes(dir.File("SYagn.adt"), {'X', 'Y', '0', '1', 0, 0, 0, 0});
    plan = engine.PlanDeleteAll(dir.Str());
    EXPECT_EQ(plan.RegisterFile, dir.File("SYagn.adt"));
    EXPECT_FALSE(plan.RegisterRead) << "corrupt";
}

// Polls what the run reports from the thread that started it, as a window does.
class CountingObserver final : public BatchObserver {
  public:
    void OnTile(const BatchTile& tile, const BatchCounts&) override {
        onRunThread = onRunThread && std::this_thread::get_id() == runThread;
        last = tile.Name;
    }
    std::thread::id runThread;
    bool onRunThread = true;
    std::string last;
};

// A batch on a thread of its own while the calling thread keeps polling its progress:
// the callbacks come on the run's thread, the progress only grows, and the files, the
// register and the open tile are what the same run on the calling thread gives.
TEST(Engine, BatchOnAnotherThreadWritesWhatARunHereWrites) {
    TempDir here;
    TempDir there;
    for (const TempDir* dir : {&here, &there}) {
        for (int i = 0; i < 24; ++i) {
            const std::string digits = "01300101010" + std::to_string(1000 + i);
            test::WriteBytes(dir->File(digits + "Su.bmp"), i % 5 == 2 ? Field() : Forest());
        }
    }
    const std::atomic<bool> noAbort{false};
    Sinks s;

    Engine reference;
    BatchObserver quiet;
    const BatchResult expected = reference.RunFolderBatch(here.Str(), {FileLimit::Choice(4), 1},
                                                          noAbort, s.messages, s.progress, quiet);
    reference.Close();

    Engine engine;
    CountingObserver observer;
    RecordingMessages messages;
    NullProgress progress;
    BatchResult result;
    std::thread run([&] {
        observer.runThread = std::this_thread::get_id();
        result = engine.RunFolderBatch(there.Str(), {FileLimit::Choice(4), 2}, noAbort, messages,
                                       progress, observer);
    });
    std::size_t seen = 0;
    bool sawRunning = false;
    while (!sawRunning || engine.BatchRunning()) {
        const Engine::Progress p = engine.BatchProgress();
        ASSERT_GE(p.Done, seen) << "progress never goes back";
        ASSERT_LE(p.Done, 24u);
        seen = p.Done;
        sawRunning = sawRunning || engine.BatchRunning() || p.Done == 24;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.join();
    engine.Close();

    EXPECT_TRUE(observer.onRunThread);
    EXPECT_EQ(engine.BatchProgress().Done, 24u);
    EXPECT_EQ(engine.BatchProgress().Total, 24u);
    EXPECT_EQ(result.Counts, expected.Counts);
    EXPECT_TRUE(engine.DeleteCurrentAllowed());
    for (const auto& entry : fs::directory_iterator(here.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(ReadBytes(there.File(name)), ReadBytes(entry.path().string())) << name;
    }
    // The open tile is the last texture read, whole: its trees and its picture.
    EXPECT_EQ(observer.last, "013001010101023Su.bmp");
    EXPECT_EQ(engine.Tile().AutoTex.TileDigits, "013001010101023");
    EXPECT_EQ(engine.Tile().AutoTex.TreeRects, reference.Tile().AutoTex.TreeRects);
    EXPECT_EQ(engine.Tile().Images.TextureBitmap, reference.Tile().Images.TextureBitmap);
    EXPECT_GT(engine.Tile().TreeCount(), 0);
}

}  // namespace
}  // namespace sylvora
