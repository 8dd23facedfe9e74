// The engine's rules that keep a designer's work: what is hand work not saved yet, what
// a build does to it, what may be saved (a file without trees only with consent), when
// the open tile's file may be deleted, and an exclusion file that cannot be read, which
// stops saves and batches until it can be read or is cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/geo.h"
#include "core/engine.h"
#include "core/files/agn.h"
#include "core/tile/blocked_layer.h"
#include "planting_fixtures.h"
#include "test_util.h"

namespace sylvora {
namespace {

namespace fs = std::filesystem;
using test::Forest;
using test::ReadBytes;
using test::TempDir;
using Sinks = test::EngineSinks;

using test::kTileTexture;
// The annotation file of kTileTexture.
constexpr const char* kTileAgn = "013001010101010an.agn";

// An open tile whose annotation file has houses and ten trees (none built yet).
struct TileWithFile {
    TempDir dir;
    Engine engine;
    Sinks s;
    TileWithFile() {
        test::WriteBytes(dir.File(kTileTexture), Forest());
        fs::copy_file(SYLVORA_TEST_DATA_DIR "/agn/houses-veg.agn", dir.File(kTileAgn));
        const OpenedTexture opened = engine.Open(dir.File(kTileTexture), s.messages, s.progress);
        if (!opened.AgnRead || engine.Tile().AutoTex.OldTrees.size() != 10) {
            ADD_FAILURE() << "the fixture's file was not read";
        }
    }
    std::optional<AgnData> Written() const { return ReadAgn(dir.File(kTileAgn)); }
};

// Hand work is what differs from the tile as it was opened, built or last saved: a
// touch-up undone is none, a save is the new point of comparison, and an open, a build
// or a batch start afresh.
TEST(UnsavedWork, IsWhatDiffersFromTheLastOpenBuildOrSave) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    Engine engine;
    Sinks s;
    EXPECT_FALSE(engine.Modified());
    ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    EXPECT_FALSE(engine.Modified());
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_FALSE(engine.Modified());

    const TreeRect first = engine.Tile().AutoTex.TreeRects.front();
    const int x = static_cast<int>(first.Left) + 1;
    const int y = static_cast<int>(first.Top) + 1;
    ASSERT_TRUE(engine.CutAt(x, y));
    EXPECT_TRUE(engine.Modified());
    ASSERT_TRUE(engine.Undo());
    EXPECT_FALSE(engine.Modified()) << "undone: as built";
    ASSERT_TRUE(engine.Redo());
    EXPECT_TRUE(engine.Modified());
    ASSERT_TRUE(engine.Save(s.messages));
    EXPECT_FALSE(engine.Modified()) << "as saved";
    ASSERT_TRUE(engine.Undo());
    EXPECT_TRUE(engine.Modified()) << "the file has it cut";
    ASSERT_TRUE(engine.Redo());
    EXPECT_FALSE(engine.Modified());

    ASSERT_TRUE(engine.Undo());
    ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    EXPECT_FALSE(engine.Modified()) << "an open starts afresh";
    EXPECT_FALSE(engine.CanUndo());
}

// A build plants the tile as it was last opened, built or saved: old trees cut and not
// saved come back, old trees cut and saved stay cut, and the history is gone.
TEST(UnsavedWork, ABuildDropsWhatWasNotSaved) {
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "not saved");
        TileWithFile t;
        const auto old = t.engine.Tile().AutoTex.OldTrees;
        ASSERT_TRUE(
            t.engine.CutAt(static_cast<int>(old[3].Left) + 1, static_cast<int>(old[3].Top) + 1));
        ASSERT_EQ(t.engine.Tile().AutoTex.OldTrees.size(), old.size() - 1);
        if (saved) {
            ASSERT_TRUE(t.engine.Save(t.s.messages));
        }
        t.engine.Build(t.s.progress, t.s.messages, t.s.preview);
        EXPECT_EQ(t.engine.Tile().AutoTex.OldTrees.size(), saved ? old.size() - 1 : old.size());
        EXPECT_FALSE(t.engine.Modified());
        EXPECT_FALSE(t.engine.CanUndo());
        // The records went with the old trees: a save writes each tree shown once.
        ASSERT_TRUE(t.engine.Save(t.s.messages));
        const std::optional<AgnData> written = t.Written();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->VegRects.size(), t.engine.ShownTrees());
    }
}

// Every old tree of a tile that was not built, cut: the touch-ups stay allowed, the cut
// can be undone, and saved, though a file without trees only with consent (a batch
// skips a tile that has a file); the houses stay in it.
TEST(UnsavedWork, EveryOldTreeCutCanBeUndoneAndSavedWithConsent) {
    TileWithFile t;
    Engine& engine = t.engine;
    EXPECT_FALSE(engine.SaveAllowed());
    EXPECT_FALSE(engine.SaveWritesNoTrees());
    ASSERT_EQ(engine.CutIn(0, 0, 255, 255), std::size_t{10});
    EXPECT_EQ(engine.ShownTrees(), std::size_t{0});
    EXPECT_TRUE(engine.TouchUpAllowed());
    EXPECT_TRUE(engine.CanUndo());
    EXPECT_TRUE(engine.SaveAllowed());
    EXPECT_TRUE(engine.SaveWritesNoTrees());
    ASSERT_TRUE(engine.Undo());
    EXPECT_EQ(engine.ShownTrees(), std::size_t{10});
    ASSERT_TRUE(engine.Redo());

    const std::vector<uint8_t> before = ReadBytes(t.dir.File(kTileAgn));
    const std::string question = engine.NoTreesQuestion();
    EXPECT_NE(question.find(t.dir.File(kTileAgn)), std::string::npos) << question;
    EXPECT_NE(question.find("batch"), std::string::npos) << question;
    t.s.messages.texts.clear();
    EXPECT_FALSE(engine.Save(t.s.messages));
    ASSERT_EQ(t.s.messages.texts.size(), 1u);
    EXPECT_NE(t.s.messages.texts.front().find(t.dir.File(kTileAgn)), std::string::npos);
    EXPECT_EQ(ReadBytes(t.dir.File(kTileAgn)), before);
    EXPECT_TRUE(engine.Modified());

    SaveConsent consent;
    consent.WithoutTrees = true;
    ASSERT_TRUE(engine.Save(t.s.messages, consent));
    const std::optional<AgnData> written = t.Written();
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->VegRects.empty());
    EXPECT_EQ(written->Houses.size(), 3u);
    EXPECT_FALSE(engine.Modified());
}

// "Delete current agn file" and the status note follow the open tile's file on disk.
TEST(UnsavedWork, DeleteCurrentAndTheStatusFollowTheFile) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    Engine engine;
    Sinks s;
    EXPECT_FALSE(engine.DeleteCurrentAllowed());
    EXPECT_EQ(engine.AgnFileStatus(), "");
    ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    EXPECT_FALSE(engine.DeleteCurrentAllowed()) << "no file yet";
    EXPECT_EQ(engine.AgnFileStatus(), kStatusNoAgnFile);
    engine.Build(s.progress, s.messages, s.preview);
    ASSERT_TRUE(engine.Save(s.messages));
    EXPECT_TRUE(engine.DeleteCurrentAllowed());
    EXPECT_EQ(engine.AgnFileStatus(), kStatusAgnFileExists);
    ASSERT_TRUE(engine.DeleteCurrent());
    EXPECT_FALSE(engine.DeleteCurrentAllowed());
    EXPECT_EQ(engine.AgnFileStatus(), kStatusNoAgnFile);
    test::WriteBytes(dir.File(kTileAgn), {1, 2, 3});  // written meanwhile by another program
    EXPECT_TRUE(engine.DeleteCurrentAllowed());
    ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    EXPECT_EQ(engine.AgnFileStatus(), kStatusAgnFileUnreadable);
}

// A newly opened tile keeps nothing of the blocked layer of the tile built before it.
TEST(UnsavedWork, AnOpenDropsTheLayerOfTheTileBefore) {
    TileWithFile t;
    t.engine.Build(t.s.progress, t.s.messages, t.s.preview);
    ASSERT_TRUE(t.engine.Tile().Blocked.AnyHouses);
    test::WriteBytes(t.dir.File("013001010101011Su.bmp"), Forest());
    ASSERT_TRUE(
        t.engine.Open(t.dir.File("013001010101011Su.bmp"), t.s.messages, t.s.progress).Read);
    EXPECT_FALSE(t.engine.Tile().Blocked.Any());
}

// An exclusion file of the settings that cannot be read is named as the exclusion file;
// saves and batches are refused with that text (nothing written) until it can be read,
// when its areas count again, or until it is cleared. A bad file chosen by the user
// changes nothing.
TEST(UnsavedWork, AnUnreadableExclusionFileStopsSavesAndBatches) {
    TempDir dir;
    test::WriteBytes(dir.File(kTileTexture), Forest());
    const std::string file = dir.File("free.txt");
    Engine engine;
    Sinks s;
    const std::optional<std::string> problem = engine.SetExclusionFile(file);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->rfind("The exclusion file " + file + " cannot be read: ", 0), 0u)
        << *problem;
    EXPECT_EQ(engine.ExclusionProblem(), problem);
    EXPECT_EQ(engine.ExclusionFile(), file);
    ASSERT_TRUE(engine.WorkRefusal());
    EXPECT_EQ(engine.WorkRefusal()->rfind(*problem, 0), 0u);

    ASSERT_TRUE(engine.Open(dir.File(kTileTexture), s.messages, s.progress).Read);
    engine.Build(s.progress, s.messages, s.preview);
    ASSERT_GT(engine.Tile().TreeCount(), 0) << "a build goes on without the areas";
    s.messages.texts.clear();
    EXPECT_FALSE(engine.Save(s.messages));
    EXPECT_EQ(s.messages.texts, std::vector<std::string>{*engine.WorkRefusal()});
    const std::atomic<bool> noAbort{false};
    BatchObserver quiet;
    EXPECT_THROW(engine.RunFolderBatch(dir.Str(), {FileLimit::Choice(4), 1}, noAbort, s.messages,
                                       s.progress, quiet),
                 SylvoraError);
    EXPECT_FALSE(engine.BatchRunning());
    EXPECT_FALSE(fs::exists(dir.File(kTileAgn)));
    EXPECT_FALSE(fs::exists(dir.File("SYagn.adt")));

    // A bad file chosen now changes nothing.
    test::WriteBytes(dir.File("bad.txt"), {'1', ' ', '2', '\n'});
    const std::optional<std::string> bad = engine.ChooseExclusionFile(dir.File("bad.txt"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->rfind("The exclusion file " + dir.File("bad.txt") + " cannot be read: ", 0), 0u);
    EXPECT_EQ(engine.ExclusionFile(), file);
    EXPECT_EQ(engine.ExclusionProblem(), problem);

    // Readable now: its area over the whole tile is taken, and the next build plants none.
    const std::optional<TileBounds> tile = TileBoundsOfDigits("013001010101010");
    ASSERT_TRUE(tile);
    const std::string area =
        std::to_string(tile->North + 0.01) + " " + std::to_string(tile->West - 0.01) + " " +
        std::to_string(tile->South - 0.01) + " " + std::to_string(tile->East + 0.01) + "\n";
    test::WriteBytes(file, std::vector<uint8_t>(area.begin(), area.end()));
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_FALSE(engine.ExclusionProblem());
    EXPECT_FALSE(engine.WorkRefusal());
    EXPECT_EQ(engine.Planting().ExcludedAreas.size(), 1u);
    EXPECT_EQ(engine.AreasTouchingTile(), 1);
    EXPECT_EQ(engine.Tile().TreeCount(), 0);

    // Unreadable again, then cleared: saves go on, with no areas.
    fs::remove(file);
    EXPECT_FALSE(engine.SetExclusionFile(file) == std::nullopt);
    EXPECT_TRUE(engine.Planting().ExcludedAreas.empty());
    engine.ClearExclusionFile();
    EXPECT_EQ(engine.ExclusionFile(), "");
    EXPECT_FALSE(engine.WorkRefusal());
    engine.Build(s.progress, s.messages, s.preview);
    EXPECT_TRUE(engine.Save(s.messages));
}

}  // namespace
}  // namespace sylvora
