// A run's files written in groups: placing a new file without replacing one, the steps
// of a new file, one register write for a group of tiles, and a batch whose groups meet
// a name taken meanwhile or span many groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::AgnName;
using test::ReadBytes;
using test::RecordingMessages;
using test::RegisterBytes;
using test::TempDir;
using test::TemporaryFilesIn;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Both ways of placing a file: the one call, and the hard link the one call falls back
// to. A free name takes the file; a name another file has is left as it was, and so is
// the file that was to go there.
TEST(PlaceNewFile, TakesAFreeNameAndNeverReplaces) {
    using Place = bool (*)(const std::string&, const std::string&);
    const struct Way {
        const char* name;
        Place place;
    } ways[] = {
        {"one call", &PlaceNewFile},
#ifndef _WIN32
        {"hard link", &PlaceNewFileByLink},
#endif
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        const std::string temp = dir.File("a.tmp1");
        const std::string target = dir.File("a.agn");
        WriteBytes(temp, {1, 2, 3});
        EXPECT_TRUE(way.place(temp, target));
        EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_FALSE(fs::exists(temp));

        WriteBytes(temp, {9});
        EXPECT_FALSE(way.place(temp, target));
        EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(ReadBytes(temp), (std::vector<uint8_t>{9}));

        // A folder in the file's place is an error naming it (a batch cannot write
        // around it), and stays as it was, as does the file that was to go there.
        fs::create_directory(dir.File("folder.agn"));
        try {
            way.place(temp, dir.File("folder.agn"));
            ADD_FAILURE() << "a folder in the way was taken for a file";
        } catch (const SylvoraError& e) {
            EXPECT_THAT(e.what(), HasSubstr(dir.File("folder.agn")));
        }
        EXPECT_TRUE(fs::is_directory(dir.File("folder.agn")));
        EXPECT_EQ(ReadBytes(temp), (std::vector<uint8_t>{9}));

        // Anything else is an error naming the target.
        try {
            way.place(dir.File("missing.tmp1"), dir.File("b.agn"));
            ADD_FAILURE() << "placed a file that is not there";
        } catch (const SylvoraError& e) {
            EXPECT_THAT(e.what(), HasSubstr(dir.File("b.agn")));
        }
    }
}

// Every way through a new file's steps leaves either the whole file under its name or
// nothing at all, and never a temporary file.
TEST(NewFile, EveryWayEndsWithTheWholeFileOrNothing) {
    const std::vector<uint8_t> bytes(5000, 7);
    const struct Case {
        const char* what;
        bool whole;    // FinishFlush(whole)
        bool taken;    // the name is taken before Publish
        bool publish;  // Publish is called at all
        bool expectPlaced;
    } cases[] = {
        {"data flushed, placed", false, false, true, true},
        {"flushed whole, placed", true, false, true, true},
        {"name taken meanwhile", false, true, true, false},
        {"given up before placing", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.File("000000000000001an.agn");
        {
            NewFile file;
            file.Write(target, bytes);
            EXPECT_EQ(TemporaryFilesIn(dir).size(), 1u);
            file.StartFlush();
            file.FinishFlush(c.whole);
            if (c.taken) {
                WriteBytes(target, {1});
            }
            if (c.publish) {
                EXPECT_EQ(file.Publish(), c.expectPlaced);
            }
        }
        if (c.expectPlaced) {
            EXPECT_EQ(ReadBytes(target), bytes);
        } else if (c.taken) {
            EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{1}));
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_TRUE(TemporaryFilesIn(dir).empty());
    }
}

TEST(NewFile, AWriteThatCannotBeMadeNamesTheFileAndLeavesNothing) {
    TempDir dir;
    const std::string target = dir.File("missing/000000000000001an.agn");
    NewFile file;
    try {
        file.Write(target, std::vector<uint8_t>(10, 1));
        FAIL() << "wrote into a folder that is not there";
    } catch (const SylvoraError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot write " + target));
    }
    EXPECT_TRUE(TemporaryFilesIn(dir).empty());
}

// A register with tiles 1 and 2, loaded, for a group of files in its folder.
struct GroupFixture {
    TempDir dir;
    TileRegister reg;
    RecordingMessages messages;
    std::string folder;
    std::vector<NewFile> files;
    std::vector<bool> wholeSeen;

    GroupFixture() {
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1, 2}));
        reg.LoadRegister(dir.Str(), folder, messages);
    }

    // Runs a group of tiles: the first `ready` files written, those in `taken` find
    // their name taken by another file when they are placed.
    void Run(const std::vector<int64_t>& tiles, std::size_t ready, const std::set<int64_t>& taken,
             bool inOrder = true) {
        files.clear();
        files.resize(tiles.size());
        TileRegister::Group group(reg, tiles);
        const bool whole = group.WholeFiles(inOrder);
        wholeSeen.push_back(whole);
        for (std::size_t k = 0; k < ready; ++k) {
            files[k].Write(dir.File(AgnName(tiles[k])), std::vector<uint8_t>(100, 5));
            files[k].FinishFlush(whole);
        }
        group.List(ready);
        std::vector<bool> placed;
        for (std::size_t k = 0; k < ready; ++k) {
            if (taken.count(tiles[k]) != 0) {
                WriteBytes(dir.File(AgnName(tiles[k])), {1});
            }
            placed.push_back(files[k].Publish());
        }
        group.Settle(placed);
    }
};

// One register write for many tiles: what ends up listed, on disk and in memory, is
// exactly the tiles listed before and the group's tiles whose files appeared.
TEST(RegisterGroup, ListsExactlyTheTilesWhoseFilesAppeared) {
    const struct Case {
        const char* what;
        std::vector<int64_t> tiles;
        std::size_t ready;
        std::set<int64_t> taken;
        std::vector<int64_t> listed;
        std::set<int64_t> files;  // our files, with 100 bytes
    } cases[] = {
        {"all new", {3, 4, 5}, 3, {}, {1, 2, 3, 4, 5}, {3, 4, 5}},
        {"one listed already", {4, 2, 5}, 3, {}, {1, 2, 4, 5}, {2, 4, 5}},
        {"a name taken in the middle", {3, 4, 5}, 3, {4}, {1, 2, 3, 5}, {3, 5}},
        {"every name taken", {3, 4}, 2, {3, 4}, {1, 2}, {}},
        {"a listed tile's name taken stays listed", {2, 3}, 2, {2}, {1, 2, 3}, {3}},
        {"only the first two ready", {3, 4, 5}, 2, {}, {1, 2, 3, 4}, {3, 4}},
        {"none ready", {3, 4}, 0, {}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupFixture f;
        f.Run(c.tiles, c.ready, c.taken);
        EXPECT_EQ(f.reg.Record().Tiles, c.listed);
        EXPECT_EQ(ReadBytes(f.dir.File("SYagn.adt")), RegisterBytes(c.listed));
        for (const int64_t tile : c.tiles) {
            const std::string path = f.dir.File(AgnName(tile));
            if (c.files.count(tile) != 0) {
                EXPECT_EQ(ReadBytes(path).size(), 100u) << tile;
            } else if (c.taken.count(tile) != 0) {
                EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1})) << tile;
            } else {
                EXPECT_FALSE(fs::exists(path)) << tile;
            }
        }
        EXPECT_TRUE(TemporaryFilesIn(f.dir).empty());
        // A reader of the register sees the same.
        TileRegister reader;
        RecordingMessages readerMessages;
        std::string readerFolder;
        reader.LoadRegister(f.dir.Str(), readerFolder, readerMessages);
        EXPECT_EQ(reader.Record().Tiles, c.listed);
        EXPECT_TRUE(readerMessages.texts.empty());
    }
}

// The files are flushed whole when the register's flush cannot carry them: on a file
// system that does not write its metadata in order, or when the group lists nothing new.
TEST(RegisterGroup, FilesAreFlushedWholeWhenTheRegistersFlushCarriesNothing) {
    const struct Case {
        const char* what;
        std::vector<int64_t> tiles;
        bool inOrder;
        bool whole;
    } cases[] = {
        {"new tiles, metadata in order", {3}, true, false},
        {"new tiles, metadata in any order", {3}, false, true},
        {"listed tiles only", {1, 2}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupFixture f;
        f.Run(c.tiles, c.tiles.size(), {}, c.inOrder);
        EXPECT_THAT(f.wholeSeen, ElementsAre(c.whole));
    }
}

// A failure while writing ends the group with nothing of it listed and the register
// as it was; the caller's temporary files go with its NewFiles.
TEST(RegisterGroup, AWriteFailureListsNothing) {
    GroupFixture f;
    const std::vector<uint8_t> before = ReadBytes(f.dir.File("SYagn.adt"));
    EXPECT_THROW(
        {
            TileRegister::Group group(f.reg, {3, 4});
            throw SylvoraError("Cannot write something");
        },
        SylvoraError);
    EXPECT_EQ(ReadBytes(f.dir.File("SYagn.adt")), before);
    EXPECT_EQ(f.reg.Record().Tiles, (std::vector<int64_t>{1, 2}));
    // The folder's lock went with the group: another group can list.
    f.Run({3}, 1, {});
    EXPECT_EQ(f.reg.Record().Tiles, (std::vector<int64_t>{1, 2, 3}));
}

// Copies of the sample textures under the names of the tiles from first on
// (NthTileNumber).
void FillWithTextures(const TempDir& dir, int64_t first, int count) {
    std::vector<fs::path> samples;
    for (const auto& e : fs::directory_iterator(SYLVORA_SAMPLES_DIR)) {
        if (e.path().filename().string().ends_with("Su.bmp")) {
            samples.push_back(e.path());
        }
    }
    std::sort(samples.begin(), samples.end());
    ASSERT_FALSE(samples.empty());
    for (int i = 0; i < count; ++i) {
        const fs::path copy =
            dir.Path() / (PadTileNumber(test::NthTileNumber(first, i)) + "Su.bmp");
        std::error_code ec;
        fs::create_hard_link(samples[static_cast<std::size_t>(i) % samples.size()], copy, ec);
        if (ec) {
            fs::copy_file(samples[static_cast<std::size_t>(i) % samples.size()], copy);
        }
    }
}

// Puts another program's file in place of a tile's annotation file at the moment the
// run reports the tile as written (before its group is placed).
class TakingObserver final : public BatchObserver {
  public:
    void OnTile(const BatchTile& tile, const BatchCounts&) override {
        if (tile.Outcome == TileOutcome::Written && takeAt.count(tile.Index) != 0) {
            WriteBytes(tile.AgnPath, {4, 2});
        }
    }
    std::set<std::size_t> takeAt;
};

struct GroupRun {
    Workspace current;
    TileRegister tileRegister;
    StampSequence stamps;
    std::atomic<bool> abort{false};
    RecordingMessages messages;
    NullProgress progress;

    BatchResult Go(const std::string& folder, unsigned jobs, BatchObserver& observer) {
        BatchRequest request;
        request.Folder = folder;
        request.Limit = FileLimit::None();
        request.Jobs = jobs;
        return Run(request, observer);
    }
    BatchResult Run(const BatchRequest& request, BatchObserver& observer) {
        BatchContext context{current, tileRegister, stamps, abort, messages, progress, observer};
        return RunBatch(request, context);
    }
};

// Another program writes a tile's file after the worker looked for it: the run keeps
// that file, does not list the tile, and counts it as skipped for its existing file.
TEST(BatchGroups, ANameTakenMeanwhileIsSkippedAndKept) {
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        FillWithTextures(dir, 100, 12);
        TakingObserver observer;
        BatchObserver plain;
        TempDir reference;
        FillWithTextures(reference, 100, 12);
        const BatchResult normal = GroupRun().Go(reference.Str(), jobs, plain);
        ASSERT_GE(normal.Counts.FilesCreated, 4u);
        // Two tiles that a normal run writes.
        std::vector<std::size_t> written;
        for (std::size_t i = 0; i < 12; ++i) {
            if (fs::exists(
                    reference.File(AgnName(test::NthTileNumber(100, static_cast<int>(i)))))) {
                written.push_back(i);
            }
        }
        observer.takeAt = {written[1], written[3]};

        const BatchResult r = GroupRun().Go(dir.Str(), jobs, observer);

        EXPECT_EQ(r.Counts.FilesCreated, normal.Counts.FilesCreated - 2);
        EXPECT_EQ(r.Counts.SkippedExisting, normal.Counts.SkippedExisting + 2);
        EXPECT_EQ(r.Counts.FilesSkipped, normal.Counts.FilesSkipped + 2);
        std::vector<std::size_t> skipped;
        for (const BatchProblem& p : r.Problems) {
            if (p.Outcome == TileOutcome::SkippedExisting) {
                skipped.push_back(p.Index);
            }
        }
        EXPECT_THAT(skipped, ElementsAre(written[1], written[3]));
        EXPECT_TRUE(std::is_sorted(
            r.Problems.begin(), r.Problems.end(),
            [](const BatchProblem& a, const BatchProblem& b) { return a.Index < b.Index; }));
        std::set<int64_t> listed;
        TileRegister reader;
        RecordingMessages messages;
        std::string folder;
        reader.LoadRegister(dir.Str(), folder, messages);
        listed.insert(reader.Record().Tiles.begin(), reader.Record().Tiles.end());
        for (const std::size_t i : written) {
            const int64_t tile = test::NthTileNumber(100, static_cast<int>(i));
            const std::vector<uint8_t> bytes = ReadBytes(dir.File(AgnName(tile)));
            if (i == written[1] || i == written[3]) {
                EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 2})) << "another program's file";
                EXPECT_EQ(listed.count(tile), 0u) << tile << " is listed";
            } else {
                EXPECT_EQ(listed.count(tile), 1u) << tile << " is not listed";
            }
        }
        EXPECT_TRUE(TemporaryFilesIn(dir).empty());
    }
}

// A folder where a tile's file is to go ends the run there, as if the files were
// written one by one: the files before it appear and are listed, none after it do, and
// no temporary file is left. Also deep into a run, where with two jobs a group may hold
// more files than are kept open at once.
TEST(BatchGroups, AFolderInAFilesPlaceEndsTheRunThere) {
    struct Case {
        int tiles;
        std::size_t at;  // among the written tiles
    };
    for (const Case c : {Case{12, 2}, Case{400, 300}}) {
        for (const unsigned jobs : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.tiles << " tiles, " << jobs << " jobs");
            TempDir reference;
            FillWithTextures(reference, 100, c.tiles);
            BatchObserver plain;
            GroupRun().Go(reference.Str(), jobs, plain);
            std::vector<int64_t> written;
            for (int i = 0; i < c.tiles; ++i) {
                const int64_t tile = test::NthTileNumber(100, i);
                if (fs::exists(reference.File(AgnName(tile)))) {
                    written.push_back(tile);
                }
            }
            ASSERT_GT(written.size(), c.at + 1);

            TempDir dir;
            FillWithTextures(dir, 100, c.tiles);
            fs::create_directories(fs::path(dir.File(AgnName(written[c.at]))) / "inside");
            try {
                GroupRun().Go(dir.Str(), jobs, plain);
                ADD_FAILURE() << "the run went past a folder in a file's place";
            } catch (const SylvoraError& e) {
                EXPECT_THAT(e.what(), HasSubstr(dir.File(AgnName(written[c.at]))));
            }
            TileRegister reader;
            RecordingMessages messages;
            std::string folder;
            reader.LoadRegister(dir.Str(), folder, messages);
            EXPECT_EQ(reader.Record().Tiles,
                      std::vector<int64_t>(written.begin(), written.begin() + c.at));
            for (std::size_t k = 0; k < written.size(); ++k) {
                EXPECT_EQ(fs::is_regular_file(dir.File(AgnName(written[k]))), k < c.at)
                    << written[k];
            }
            EXPECT_TRUE(TemporaryFilesIn(dir).empty());
        }
    }
}

// Runs over several groups write the same bytes and the same register, in the same
// order, whatever the number of jobs; every file is listed once.
TEST(BatchGroups, ManyGroupsSameBytesForAnyNumberOfJobs) {
    constexpr int kTiles = 400;  // some 350 written: three groups
    std::map<std::string, std::vector<uint8_t>> first;
    for (const unsigned jobs : {1u, 2u, 3u}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        FillWithTextures(dir, 1000, kTiles);
        BatchObserver observer;
        const BatchResult r = GroupRun().Go(dir.Str(), jobs, observer);
        ASSERT_GT(r.Counts.FilesCreated, 2 * 128u);
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : fs::directory_iterator(dir.Path())) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".agn") || name == "SYagn.adt") {
                files[name] = ReadBytes(e.path().string());
            }
        }
        EXPECT_EQ(files.size(), r.Counts.FilesCreated + 1);
        EXPECT_TRUE(TemporaryFilesIn(dir).empty());
        if (first.empty()) {
            first = files;
        } else {
            EXPECT_TRUE(files == first) << "the files differ from one job's";
        }
    }
}

// A list run meets the same tile again after other names (another season, listed
// later): it is skipped for the file the run wrote, as in a folder run.
TEST(BatchGroups, ATileWrittenEarlierInAListRunIsSkipped) {
    TempDir dir;
    FillWithTextures(dir, 100, 3);
    fs::copy_file(dir.File(PadTileNumber(100) + "Su.bmp"), dir.File(PadTileNumber(100) + "Wi.bmp"));
    BatchObserver observer;
    BatchRequest request;
    request.Folder = dir.Str();
    request.FromList = true;
    request.List = {PadTileNumber(100) + "Su.bmp", PadTileNumber(101) + "Su.bmp",
                    PadTileNumber(100) + "Wi.bmp"};
    const BatchResult r = GroupRun().Run(request, observer);
    ASSERT_TRUE(fs::exists(dir.File(AgnName(100))));
    ASSERT_FALSE(r.Problems.empty());
    EXPECT_EQ(r.Problems.back().Index, 2u);
    EXPECT_EQ(r.Problems.back().Outcome, TileOutcome::SkippedExisting);
}

}  // namespace
}  // namespace sylvora
