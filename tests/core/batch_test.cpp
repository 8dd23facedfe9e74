#include "core/batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/geo.h"
#include "test_util.h"

namespace sylvora {
namespace {

namespace fs = std::filesystem;
using test::MakeTextureFile;
using test::ReadBytes;
using test::RecordingMessages;
using test::TempDir;
using test::UniformBlocks;
using test::WriteBytes;

// RGB565 of a dark green (grey well under 51) and of a light field colour.
constexpr uint16_t kForest = (2 << 11) | (12 << 5) | 2;
constexpr uint16_t kField = (24 << 11) | (48 << 5) | 16;

std::vector<uint8_t> ForestTexture() {
    return MakeTextureFile(UniformBlocks(kForest, kForest - 1, 0));
}
std::vector<uint8_t> FieldTexture() {
    return MakeTextureFile(UniformBlocks(kField, kField - 1, 0));
}

// A texture with exactly `water` transparent texels (the rest forest).
std::vector<uint8_t> WaterTexture(int water) {
    std::vector<uint8_t> blocks = UniformBlocks(kForest, kForest - 1, 0);
    for (int k = 0; k < 4096 && water > 0; ++k) {
        const int here = std::min(water, 16);
        uint32_t indices = 0;
        for (int t = 0; t < here; ++t) {
            indices |= 3u << (2 * t);
        }
        const auto b = test::MakeBlock(0x0000, kForest, indices);  // three-colour block
        std::copy(b.begin(), b.end(), blocks.begin() + 8 * k);
        water -= here;
    }
    return MakeTextureFile(blocks);
}

std::string Tile(int i) {
    std::string digits = "01300101010" + std::to_string(10000 + i).substr(1);  // 15 digits
    return digits;
}

class RecordingObserver final : public BatchObserver {
  public:
    void OnStart(std::size_t progressMax, std::size_t names) override {
        this->progressMax = progressMax;
        this->names = names;
    }
    void OnTile(const BatchTile& tile, const BatchCounts&) override {
        outcomes.push_back(tile.Outcome);
        visited.push_back(tile.Name);
        if (abortAfter && visited.size() == abortAfter) {
            abort->store(true);
        }
    }
    std::size_t progressMax = 0, names = 0;
    std::vector<TileOutcome> outcomes;
    std::vector<std::string> visited;
    std::size_t abortAfter = 0;
    std::atomic<bool>* abort = nullptr;
};

struct BatchRun {
    Workspace current;
    TileRegister tileRegister;
    StampSequence stamps;
    std::atomic<bool> abort{false};
    RecordingMessages messages;
    test::RecordingProgress progress;
    RecordingObserver observer;

    BatchResult Go(const BatchRequest& request) {
        BatchContext context{current, tileRegister, stamps, abort, messages, progress, observer};
        return RunBatch(request, context);
    }
};

BatchRequest FolderRequest(const TempDir& dir, int limitIndex = 4, unsigned jobs = 1) {
    BatchRequest r;
    r.Folder = dir.Str();
    r.LimitIndex = limitIndex;
    r.Jobs = jobs;
    return r;
}

TEST(BatchSummary, TextAndTimeFormat) {
    BatchCounts c;
    c.FilesCreated = 3;
    c.FilesSkipped = 2;
    c.TreesPlanted = 1452;
    EXPECT_EQ(BatchSummaryText(c, false, 65'999),
              "AGN files created         : 3\r"
              "Texture files skipped    : 2\r"
              "Time taken                   : 0:1:5\r"
              "Trees planted               : 1452");
    EXPECT_EQ(BatchSummaryText(BatchCounts{}, true, 3'725'000),
              "PROCESS ABORTED BY USER\r\r"
              "AGN files created         : 0\r"
              "Texture files skipped    : 0\r"
              "Time taken                   : 1:2:5\r"
              "Trees planted               : 0");
}

TEST(ListTextures, AnyCaseInNameOrderFilesOnly) {
    TempDir dir;
    for (const char* name : {"b.BMP", "a.bmp", "c.Bmp", "notes.txt", "d.bmp.bak", "0.bmp"}) {
        WriteBytes(dir.File(name), {1});
    }
    fs::create_directory(dir.Path() / "folder.bmp");
    EXPECT_EQ(ListTextures(dir.Str()),
              (std::vector<std::string>{"0.bmp", "a.bmp", "b.BMP", "c.Bmp"}));
    EXPECT_TRUE(ListTextures(dir.File("missing")).empty());
}

TEST(FolderRun, EmptyFolder) {
    TempDir dir;
    BatchRun run;
    const BatchResult r = run.Go(FolderRequest(dir));
    EXPECT_EQ(r.Counts, BatchCounts{});
    EXPECT_FALSE(r.Aborted);
    EXPECT_FALSE(fs::exists(dir.File("SYagn.adt")));
}

TEST(FolderRun, FileLimitStopsTheRunAndSkippedTilesDoNotCount) {
    TempDir dir;
    for (int i = 0; i < 14; ++i) {
        WriteBytes(dir.File(Tile(i) + "Su.bmp"), ForestTexture());
    }
    // Two tiles already annotated: skipped without being read (their textures are junk).
    WriteBytes(dir.File(Tile(1) + "Su.bmp"), {'j', 'u', 'n', 'k'});
    WriteBytes(dir.File(Tile(1) + "an.agn"), {0});
    WriteBytes(dir.File(Tile(4) + "an.agn"), {0});
    BatchRun run;
    const BatchResult r = run.Go(FolderRequest(dir, /*10 files*/ 0));
    EXPECT_EQ(r.Counts.FilesCreated, 10u);
    EXPECT_EQ(r.Counts.FilesSkipped, 2u);
    EXPECT_GT(r.Counts.TreesPlanted, 0);
    EXPECT_EQ(run.observer.visited.size(), 12u);  // the last two are never visited
    EXPECT_EQ(run.observer.progressMax, 10u);     // capped to the limit's progress cap
    EXPECT_TRUE(run.messages.texts.empty() ||
                std::none_of(run.messages.texts.begin(), run.messages.texts.end(),
                             [](const std::string& t) { return t == "Not a bmp file."; }));
    EXPECT_FALSE(fs::exists(dir.File(Tile(13) + "an.agn")));
    EXPECT_TRUE(fs::exists(dir.File(Tile(11) + "an.agn")));
    EXPECT_TRUE(fs::exists(dir.File("SYagn.adt")));
}

TEST(FolderRun, WaterOnlyNoTreesSeasonsAndUnreadable) {
    TempDir dir;
    WriteBytes(dir.File(Tile(0) + "Su.bmp"), WaterTexture(60000));  // planted, not skipped
    WriteBytes(dir.File(Tile(1) + "Su.bmp"), WaterTexture(60001));  // water only: skipped
    WriteBytes(dir.File(Tile(2) + "Su.bmp"), FieldTexture());       // no tree fits
    WriteBytes(dir.File(Tile(3) + "Su.bmp"), ForestTexture());      // season files:
    WriteBytes(dir.File(Tile(3) + "Wi.bmp"), FieldTexture());       // Su written, Wi skipped
    WriteBytes(dir.File(Tile(4) + "Wi.bmp"), ForestTexture());      // no summer texture
    BatchRun run;
    const BatchResult r = run.Go(FolderRequest(dir));
    const std::vector<TileOutcome> expected = {
        run.observer.outcomes[0], TileOutcome::SkippedWater,    TileOutcome::NoTrees,
        TileOutcome::Written,     TileOutcome::SkippedExisting, TileOutcome::Unreadable};
    EXPECT_EQ(run.observer.outcomes, expected);
    EXPECT_NE(run.observer.outcomes[0], TileOutcome::SkippedWater);
    EXPECT_EQ(r.Counts.FilesSkipped, 2u);  // the water tile and the winter file
    EXPECT_FALSE(fs::exists(dir.File(Tile(2) + "an.agn")));
    const std::string missing = JoinPath(dir.Str(), Tile(4) + "Su.bmp") + " doesnt exist";
    EXPECT_EQ(run.messages.texts.back(), missing);
    // After the run the caller's workspace holds the last texture read.
    EXPECT_EQ(run.current.AutoTex.TileDigits, Tile(3));
    EXPECT_EQ(run.current.AutoTex.Folder, dir.Str());
}

TEST(FolderRun, OneAndTwoJobsWriteIdenticalFiles) {
    std::map<std::string, std::vector<uint8_t>> results[2];
    for (unsigned jobs : {1u, 2u}) {
        TempDir dir;
        for (const auto& entry : fs::directory_iterator(SYLVORA_SAMPLES_DIR)) {
            if (entry.path().extension() == ".bmp") {
                fs::copy_file(entry.path(), dir.Path() / entry.path().filename());
            }
        }
        // Different settings per tile would not show ordering faults; the stamps do.
        BatchRun run;
        const BatchResult r = run.Go(FolderRequest(dir, 4, jobs));
        EXPECT_GT(r.Counts.FilesCreated, 5u);
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".agn" || ext == ".adt") {
                results[jobs - 1][entry.path().filename().string()] =
                    ReadBytes(entry.path().string());
            }
        }
    }
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
}

TEST(FolderRun, AbortFinishesTheCurrentTextureAndKeepsTheRegister) {
    for (unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        for (int i = 0; i < 6; ++i) {
            WriteBytes(dir.File(Tile(i) + "Su.bmp"), ForestTexture());
        }
        BatchRun run;
        run.observer.abortAfter = 2;
        run.observer.abort = &run.abort;
        const BatchResult r = run.Go(FolderRequest(dir, 4, jobs));
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(r.Summary.rfind("PROCESS ABORTED BY USER\r\r", 0), 0u);
        EXPECT_EQ(run.observer.visited.size(), 2u);
        // Both finished textures are written and listed; nothing after the abort is.
        const auto reg = ReadBytes(dir.File("SYagn.adt"));
        EXPECT_EQ(reg.size(), 8u + 8u * 2u);
        EXPECT_TRUE(fs::exists(dir.File(Tile(1) + "an.agn")));
        EXPECT_FALSE(fs::exists(dir.File(Tile(2) + "an.agn")));
    }
}

TEST(ListRun, EmptyListStillWritesTheRegister) {
    TempDir dir;
    WriteBytes(dir.File(Tile(0) + "Su.bmp"), ForestTexture());
    BatchRun run;
    BatchResult first = run.Go(FolderRequest(dir));
    ASSERT_EQ(first.Counts.FilesCreated, 1u);
    BatchRequest list;
    list.Folder = dir.Str();
    list.FromList = true;
    const BatchResult r = run.Go(list);
    EXPECT_EQ(r.Counts, BatchCounts{});
    EXPECT_EQ(run.observer.progressMax, 0u);
    EXPECT_TRUE(fs::exists(dir.File("SYagn.adt")));
}

TEST(ListRun, ProcessesNamesInListOrderWithoutTheLimit) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 11; i >= 0; --i) {
        WriteBytes(dir.File(Tile(i) + "Su.bmp"), ForestTexture());
        names.push_back(Tile(i) + "Su.bmp");
    }
    BatchRun run;
    BatchRequest list;
    list.Folder = dir.Str();
    list.FromList = true;
    list.List = names;
    list.LimitIndex = 0;  // ten files: not applied to a list run
    const BatchResult r = run.Go(list);
    EXPECT_EQ(r.Counts.FilesCreated, 12u);
    EXPECT_EQ(run.observer.visited, names);
    EXPECT_EQ(run.progress.eventsProcessed >= 12, true);
}

TEST(AreaList, TwoNamesWhicheverCornerComesFirst) {
    for (bool swapped : {false, true}) {
        TbatchArea area;
        area.North = swapped ? 44.99 : 45;
        area.West = swapped ? 10.02 : 10;
        area.South = swapped ? 45 : 44.99;
        area.East = swapped ? 10 : 10.02;
        EXPECT_EQ(BuildAreaList(area), 2);
        EXPECT_EQ(area.Names,
                  (std::vector<std::string>{"013001010101010Su.bmp", "013001010101011Su.bmp"}));
        EXPECT_EQ(ProcessingFilesText(2), "Processing 2 files");
    }
}

TEST(AreaList, RowLimitCompletesTheRowThatReachesAThousand) {
    TbatchArea area;
    area.North = 46;
    area.West = 10;
    area.South = 44;
    area.East = 12;
    EXPECT_EQ(BuildAreaList(area), 1104);
    EXPECT_EQ(std::set<std::string>(area.Names.begin(), area.Names.end()).size(), 1104u);
    // A second build of the same area adds nothing.
    EXPECT_EQ(BuildAreaList(area), 0);
    EXPECT_EQ(area.Names.size(), 1104u);
}

TEST(AreaList, SameLatitudeGivesNothing) {
    TbatchArea area;
    area.North = area.South = 45;
    area.West = 10;
    area.East = 11;
    EXPECT_EQ(BuildAreaList(area), 0);
}

}  // namespace
}  // namespace sylvora
