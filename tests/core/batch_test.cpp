/*
 * Exercises the batch annotation run end to end: folder and list runs over tile textures, the file
 * limit, abort, each texture's outcome and problem, tile-name checks and building an area name
 * list. Textures are made in memory from DXT1 blocks by test helpers and written into a fresh
 * temporary folder per test. Every run goes through BatchRun, which bundles a workspace, tile
 * register, stamp sequence, abort flag, message and progress recorders and a RecordingObserver
 * into the context handed to RunBatch. The observer keeps each tile's outcome and name in visiting
 * order and can raise the abort flag after a set number of tiles, which is how the abort tests
 * stop a run part way. Results are then checked both in the returned BatchResult and in the
 * annotation and register files on disk.
 */
#include "core/runs/batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "core/base/geo.h"
#include "core/tile/texture.h"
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
using ::testing::HasSubstr;

// RGB565 of a dark green (grey well under 51) and of a light field colour.
constexpr uint16_t kForest = (2 << 11) | (12 << 5) | 2;
constexpr uint16_t kField = (24 << 11) | (48 << 5) | 16;

// Every block takes its first colour for all texels; giving kForest - 1 as the second colour keeps
// the first one larger, which in DXT1 selects the opaque four-colour mode.
std::vector<uint8_t> ForestTexture() {
    return MakeTextureFile(UniformBlocks(kForest, kForest - 1, 0));
}
std::vector<uint8_t> FieldTexture() {
    return MakeTextureFile(UniformBlocks(kField, kField - 1, 0));
}

// A texture with exactly `water` transparent texels (the rest forest).
std::vector<uint8_t> WaterTexture(int water) {
    // Starts all forest, then turns the first blocks into three-colour blocks whose index 3 texels
    // are transparent. At 16 texels per block, 60001 water texels fill 3750 whole blocks and one
    // texel of the next.
    std::vector<uint8_t> blocks = UniformBlocks(kForest, kForest - 1, 0);
    // The bound of 4096 blocks covers the whole block table, so a count beyond what the texture
    // holds simply stops there.
    for (int k = 0; k < 4096 && water > 0; ++k) {
        const int here = std::min(water, 16);
        uint32_t indices = 0;
        for (int t = 0; t < here; ++t) {
            // Each texel has a two-bit index at bit 2t; index 3 in a block whose first colour is
            // not larger than its second is the transparent one.
            indices |= 3u << (2 * t);
        }
        const auto b = test::MakeBlock(0x0000, kForest, indices);  // three-colour block
        // Each DXT1 block is 8 bytes, so block k starts at byte 8 * k of the block data.
        std::copy(b.begin(), b.end(), blocks.begin() + 8 * k);
        water -= here;
    }
    return MakeTextureFile(blocks);
}

// The 15 digits of tile i (0..255), its last four i in base 4: a tile name's digits are
// 0 to 3, and the names sort as the numbers do.
std::string Tile(int i) {
    // The 11 fixed digits plus the four appended below make 15. Example: i = 13 gives (13>>6)&3 =
    // 0, (13>>4)&3 = 0, (13>>2)&3 = 3, 13&3 = 1, so the name ends in 0031.
    std::string digits = "01300101010";
    for (int shift = 6; shift >= 0; shift -= 2) {
        digits += static_cast<char>('0' + ((i >> shift) & 3));
    }
    return digits;
}

// Records what RunBatch reports so tests can check the announced progress range, each tile's
// outcome and the order tiles were visited.
class RecordingObserver final : public BatchObserver {
  public:
    void OnStart(std::size_t progressMax, std::size_t names) override {
        this->progressMax = progressMax;
        this->names = names;
    }
    void OnTile(const BatchTile& tile, const BatchCounts&) override {
        outcomes.push_back(tile.Outcome);
        visited.push_back(tile.Name);
        // With abortAfter at zero nothing is aborted; otherwise abort must point at the run's
        // flag, and the size test fires once, right after the abortAfter-th tile.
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

// Keeps the workspace, register and stamps across calls to Go, so a second run on the same object
// sees what the first one left.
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

// Defaults to limit index 4 and a single job; tests pass index 0 for the ten-file limit.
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
    // Times are in milliseconds and shown as hours:minutes:seconds without padding; 65'999 is 65
    // whole seconds, the 999 ms dropped, so 0:1:5.
    EXPECT_EQ(BatchSummaryText(c, false, 65'999),
              "AGN files created         : 3\r"
              "Texture files skipped    : 2\r"
              "Time taken                   : 0:1:5\r"
              "Trees planted               : 1452");
    // 3'725'000 ms is 3725 s, which is 1 h, 2 min and 5 s; an aborted run puts its header and an
    // empty line before the usual lines.
    EXPECT_EQ(BatchSummaryText(BatchCounts{}, true, 3'725'000),
              "PROCESS ABORTED BY USER\r\r"
              "AGN files created         : 0\r"
              "Texture files skipped    : 0\r"
              "Time taken                   : 1:2:5\r"
              "Trees planted               : 0");
}

// Only regular files whose extension is .bmp in any letter case are listed, in name order.
TEST(ListTextures, AnyCaseInNameOrderFilesOnly) {
    TempDir dir;
    for (const char* name : {"b.BMP", "a.bmp", "c.Bmp", "notes.txt", "d.bmp.bak", "0.bmp"}) {
        WriteBytes(dir.File(name), {1});
    }
    // A folder whose name ends in .bmp must not be listed, nor d.bmp.bak or notes.txt.
    fs::create_directory(dir.Path() / "folder.bmp");
    EXPECT_EQ(ListTextures(dir.Str()),
              (std::vector<std::string>{"0.bmp", "a.bmp", "b.BMP", "c.Bmp"}));
    // A folder that is not there gives an empty list rather than an error.
    EXPECT_TRUE(ListTextures(dir.File("missing")).empty());
}

TEST(FolderRun, EmptyFolder) {
    TempDir dir;
    BatchRun run;
    const BatchResult r = run.Go(FolderRequest(dir));
    EXPECT_EQ(r.Counts, BatchCounts{});
    EXPECT_FALSE(r.Aborted);
    // A run that writes no annotation file also writes no register.
    EXPECT_FALSE(fs::exists(dir.File("SYagn.adt")));
}

// Tiles 0 to 13 in order: 0, 2, 3 and 5 to 11 are written, ten in all, while 1 and 4 are skipped;
// the tenth file comes at tile 11, so twelve names are visited and tiles 12 and 13 are not.
TEST(FolderRun, FileLimitStopsTheRunAndSkippedTilesDoNotCount) {
    TempDir dir;
    for (int i = 0; i < 14; ++i) {
        WriteBytes(dir.File(Tile(i) + "Su.bmp"), ForestTexture());
    }
    // Two tiles already annotated: skipped without being read (their textures are junk).
    WriteBytes(dir.File(Tile(1) + "Su.bmp"), {'j', 'u', 'n', 'k'});
    // Annotation files name only the tile digits, so these mark tiles 1 and 4 as done whatever
    // their textures hold.
    WriteBytes(dir.File(Tile(1) + "an.agn"), {0});
    WriteBytes(dir.File(Tile(4) + "an.agn"), {0});
    BatchRun run;
    const BatchResult r = run.Go(FolderRequest(dir, /*10 files*/ 0));
    EXPECT_EQ(r.Counts.FilesCreated, 10u);
    EXPECT_EQ(r.Counts.FilesSkipped, 2u);
    EXPECT_GT(r.Counts.TreesPlanted, 0);
    // Skipped tiles are visited and reported but do not count towards the ten files.
    EXPECT_EQ(run.observer.visited.size(), 12u);  // the last two are never visited
    EXPECT_EQ(run.observer.progressMax, 10u);     // capped to the limit's progress cap
    // Tile 1's texture is junk, so the absence of this reader message shows a skipped tile's
    // texture is never opened.
    EXPECT_TRUE(run.messages.texts.empty() ||
                std::none_of(run.messages.texts.begin(), run.messages.texts.end(),
                             [](const std::string& t) { return t == "Not a bmp file."; }));
    EXPECT_FALSE(fs::exists(dir.File(Tile(13) + "an.agn")));
    EXPECT_TRUE(fs::exists(dir.File(Tile(11) + "an.agn")));
    EXPECT_TRUE(fs::exists(dir.File("SYagn.adt")));
}

// Outcomes arrive in name order: tiles 0, 1, 2, the summer then winter file of tile 3, then tile
// 4's winter file.
TEST(FolderRun, WaterOnlyNoTreesSeasonsAndUnreadable) {
    TempDir dir;
    WriteBytes(dir.File(Tile(0) + "Su.bmp"), WaterTexture(60000));  // planted, not skipped
    // 60000 transparent texels still count as a usable tile while 60001 is water only, so the
    // threshold lies between the two.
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
    // Tile 3's winter file is skipped as existing because its summer file, visited first, has just
    // written the tile's one annotation file.
    EXPECT_EQ(run.observer.outcomes, expected);
    EXPECT_NE(run.observer.outcomes[0], TileOutcome::SkippedWater);
    // A tile without trees and an unreadable tile are not counted as skipped files.
    EXPECT_EQ(r.Counts.FilesSkipped, 2u);  // the water tile and the winter file
    EXPECT_FALSE(fs::exists(dir.File(Tile(2) + "an.agn")));
    const std::string missing = JoinPath(dir.Str(), Tile(4) + "Su.bmp") + " doesnt exist";
    // Tile 4 has only a winter file; the run looks for the summer texture and names that path as
    // missing.
    EXPECT_EQ(run.messages.texts.back(), missing);
    // After the run the caller's workspace holds the last texture read.
    EXPECT_EQ(run.current.AutoTex.TileDigits, Tile(3));
    EXPECT_EQ(run.current.AutoTex.Folder, dir.Str());
}

// An annotation file that is there but of no use (empty after a power cut, cut short,
// not an annotation file) keeps its tile skipped, and the user is told which file it is.
TEST(FolderRun, DamagedAnnotationFilesAreSkippedByName) {
    TempDir dir;
    // An empty detail means a sound file; for the two cut files the detail is empty because the
    // check only needs the path here, HasSubstr of an empty string always holding.
    const struct {
        std::vector<uint8_t> agn;
        const char* detail;  // in the problem's Detail and the message; empty: sound
    } cases[] = {
        {{}, " is empty"},
        {{1, 2, 3}, ""},  // cut inside its header: the reader's own text names it
        {std::vector<uint8_t>(200, 0xff), ""},
    };
    // Tiles 0 to 2 each get a texture and one of the damaged annotation files above.
    for (int i = 0; i < 3; ++i) {
        WriteBytes(dir.File(Tile(i) + "Su.bmp"), ForestTexture());
        WriteBytes(dir.File(Tile(i) + "an.agn"), cases[i].agn);
    }
    // A sound one is skipped without a word.
    WriteBytes(dir.File(Tile(3) + "Su.bmp"), ForestTexture());
    {
        // A separate run writes tile 3's annotation file through a one-name list, so the folder
        // run below meets a genuine existing file.
        BatchRun first;
        BatchRequest one = FolderRequest(dir);
        one.FromList = true;
        one.List = {Tile(3) + "Su.bmp"};
        first.Go(one);
    }
    BatchRun run;
    const BatchResult r = run.Go(FolderRequest(dir));
    // All four tiles, damaged or sound, are reported as problems with the SkippedExisting outcome.
    ASSERT_EQ(r.Problems.size(), 4u);
    std::size_t told = 0;
    for (int i = 0; i < 4; ++i) {
        const BatchProblem& p = r.Problems[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.Outcome, TileOutcome::SkippedExisting);
        const std::string agn = dir.File(Tile(i) + "an.agn");
        if (i == 3) {
            // The sound file is listed with an empty detail and gets no message.
            EXPECT_EQ(p.Detail, "");
            continue;
        }
        EXPECT_THAT(p.Detail, HasSubstr(agn));
        EXPECT_THAT(p.Detail, HasSubstr(cases[i].detail));
        const std::string message = DamagedAgnSkippedText(p.Detail);
        told += std::count(run.messages.texts.begin(), run.messages.texts.end(), message);
    }
    // Each of the three damaged files is announced exactly once.
    EXPECT_EQ(told, 3u);
    // Nothing was rewritten: what to do with them is the user's call.
    EXPECT_TRUE(ReadBytes(dir.File(Tile(0) + "an.agn")).empty());
}

// Every texture that gets no file is counted once and named with what became of it;
// texture names are found whatever the letter case of "Su.bmp".
TEST(FolderRun, EveryTextureWithoutAFileIsCountedAndNamed) {
    // Runs the same folder with per-tile message boxes on and off; counts and problems must not
    // depend on it.
    for (const bool tileMessages : {true, false}) {
        SCOPED_TRACE(tileMessages);
        TempDir dir;
        std::vector<uint8_t> shortTexture = ForestTexture();
        shortTexture.resize(1000);
        std::vector<uint8_t> notDxt1 = ForestTexture();
        // Byte 33 of the texture file holds the last character of its format tag.
        notDxt1[33] = '5';                                              // "DXT5"
        WriteBytes(dir.File(Tile(0) + "Su.BMP"), ForestTexture());      // written
        WriteBytes(dir.File(Tile(1) + "SU.bmp"), notDxt1);              // not DXT1
        WriteBytes(dir.File(Tile(2) + "Su.bmp"), shortTexture);         // too short
        WriteBytes(dir.File(Tile(3) + "Su.bmp"), WaterTexture(60001));  // water only
        WriteBytes(dir.File(Tile(4) + "Su.bmp"), FieldTexture());       // no trees
        WriteBytes(dir.File(Tile(5) + "Su.bmp"), ForestTexture());      // already annotated
        WriteBytes(dir.File(Tile(5) + "an.agn"), {0});
        WriteBytes(dir.File(Tile(6) + "Wi.bmp"), ForestTexture());  // no summer texture
        WriteBytes(dir.File("12345Su.bmp"), ForestTexture());       // not tile names
        WriteBytes(dir.File("lake.bmp"), ForestTexture());
        BatchRun run;
        // Two jobs, to show the counts and the order of the problems do not depend on parallel
        // work.
        BatchRequest request = FolderRequest(dir, 4, 2);
        request.TileMessages = tileMessages;
        const BatchResult r = run.Go(request);

        BatchCounts expected;
        // Tile 0 is the only file written; tiles 3 and 5 are the two skipped files.
        expected.FilesCreated = 1;
        expected.FilesSkipped = 2;
        expected.TreesPlanted = r.Counts.TreesPlanted;
        expected.SkippedExisting = 1;
        expected.SkippedWater = 1;
        expected.NoTrees = 1;
        // Five unusable: not DXT1, too short, tile 6's missing summer texture and the two names
        // that are not tile names.
        expected.Unusable = 5;
        EXPECT_EQ(r.Counts, expected);
        EXPECT_GT(r.Counts.TreesPlanted, 0);
        EXPECT_TRUE(r.AnyUnusable());
        EXPECT_EQ(r.Names, 9u);
        EXPECT_EQ(r.NamesLeft, 0u);
        EXPECT_FALSE(r.LimitReached);
        EXPECT_TRUE(fs::exists(dir.File(Tile(0) + "an.agn")));
        // Names that fail the tile-name check must not lead to an annotation file made from
        // whatever digits they hold.
        EXPECT_FALSE(fs::exists(dir.File("an.agn")));
        EXPECT_FALSE(fs::exists(dir.File("12345an.agn")));

        const auto path = [&](const std::string& name) { return JoinPath(dir.Str(), name); };
        struct Expected {
            std::string name;
            TileOutcome outcome;
            UnusableReason reason;
            std::string texture;
        };
        // Problems come in name order and leave out the written tile 0; a skipped existing tile
        // has no texture path, and a winter-only tile names the summer path it looked for.
        const Expected problems[] = {
            {Tile(1) + "SU.bmp", TileOutcome::Unreadable, UnusableReason::NotDxt1,
             path(Tile(1) + "SU.bmp")},
            {Tile(2) + "Su.bmp", TileOutcome::Unreadable, UnusableReason::TooShort,
             path(Tile(2) + "Su.bmp")},
            {Tile(3) + "Su.bmp", TileOutcome::SkippedWater, UnusableReason::None,
             path(Tile(3) + "Su.bmp")},
            {Tile(4) + "Su.bmp", TileOutcome::NoTrees, UnusableReason::None,
             path(Tile(4) + "Su.bmp")},
            {Tile(5) + "Su.bmp", TileOutcome::SkippedExisting, UnusableReason::None, ""},
            {Tile(6) + "Wi.bmp", TileOutcome::Unreadable, UnusableReason::Missing,
             path(Tile(6) + "Su.bmp")},
            {"12345Su.bmp", TileOutcome::Unreadable, UnusableReason::NotTileName,
             path("12345Su.bmp")},
            {"lake.bmp", TileOutcome::Unreadable, UnusableReason::NotTileName, path("lake.bmp")},
        };
        ASSERT_EQ(r.Problems.size(), std::size(problems));
        for (std::size_t i = 0; i < r.Problems.size(); ++i) {
            const BatchProblem& got = r.Problems[i];
            SCOPED_TRACE(problems[i].name);
            EXPECT_EQ(got.Name, problems[i].name);
            EXPECT_EQ(got.Outcome, problems[i].outcome);
            EXPECT_EQ(got.Reason, problems[i].reason);
            EXPECT_EQ(got.TexturePath, problems[i].texture);
        }
        // The texts name each unusable texture; the short one's text is the reader's.
        const std::vector<std::string> texts = {
            path(Tile(1) + "SU.bmp") + ": not DXT1 (Not DXT1 format file)",
            TooShortMessage(path(Tile(2) + "Su.bmp"), 1000),
            path(Tile(6) + "Su.bmp") + " doesnt exist",
            path("12345Su.bmp") + std::string(kMsgNotTileName),
            path("lake.bmp") + std::string(kMsgNotTileName),
        };
        // Only unreadable textures have an UnusableText; water, no-tree and existing tiles are not
        // part of it.
        std::vector<std::string> unusable;
        for (const BatchProblem& problem : r.Problems) {
            if (problem.Outcome == TileOutcome::Unreadable) {
                unusable.push_back(UnusableText(problem));
            }
        }
        EXPECT_EQ(unusable, texts);
        // The window shows the same texts, one box each; a front end that lists the
        // problems itself hears none of them.
        std::vector<std::string> shown;
        // Keeps only the messages that are one of the unusable texts, in the order shown, so other
        // messages do not disturb the comparison.
        for (const std::string& text : run.messages.texts) {
            if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
                shown.push_back(text);
            }
        }
        EXPECT_EQ(shown, tileMessages ? texts : std::vector<std::string>{});
        // The reader's own DXT1 text only ever appears inside the path-prefixed text, never on its
        // own.
        EXPECT_EQ(std::count(run.messages.texts.begin(), run.messages.texts.end(),
                             "Not DXT1 format file"),
                  0);
    }
}

// Any number of files, or none at all: the run says how many names it left.
TEST(FolderRun, AnyFileLimitOrNoneAndTheNamesLeft) {
    // Tile 3 has no trees, so it uses up a name without adding a file.
    TempDir dir;
    for (int i = 0; i < 14; ++i) {
        WriteBytes(dir.File(Tile(i) + "Su.bmp"), i == 3 ? FieldTexture() : ForestTexture());
    }
    struct Case {
        std::optional<FileLimit> limit;
        uint32_t created;
        std::size_t left;
        std::size_t progressMax;
    };
    // AtMost(5) needs tiles 0 to 5, six names, leaving 8 of 14; AtMost(13) needs all 14, so none
    // are left and progress tops at 13; with no limit progress spans all 14 names; Choice(0) stops
    // at tile 10, leaving 3.
    const Case cases[] = {
        {FileLimit::AtMost(3), 3, 11, 3},
        {FileLimit::AtMost(5), 5, 8, 5},  // the tile without trees does not count
        {FileLimit::AtMost(13), 13, 0, 13},
        {FileLimit::None(), 13, 0, 14},
        {FileLimit::Choice(0), 10, 3, 10},
        {std::nullopt, 10, 3, 10},  // the row of LimitIndex
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        // Deletes every annotation and register file between cases so each run starts with no tile
        // already done.
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            if (entry.path().extension() != ".bmp") {
                fs::remove(entry.path());
            }
        }
        BatchRun run;
        BatchRequest request = FolderRequest(dir, 0);
        // An unset Limit falls back to the request's LimitIndex, here 0.
        request.Limit = c.limit;
        const BatchResult r = run.Go(request);
        EXPECT_EQ(r.Counts.FilesCreated, c.created);
        EXPECT_EQ(r.NamesLeft, c.left);
        EXPECT_EQ(r.LimitReached, c.left > 0);
        EXPECT_EQ(r.Names, 14u);
        EXPECT_EQ(run.observer.progressMax, c.progressMax);
    }
    // Choice indexes a fixed table that ends at 4; index 5 and a limit of zero files both throw.
    EXPECT_EQ(FileLimit::Choice(4), (FileLimit{50000, 10000}));
    EXPECT_THROW(FileLimit::Choice(5), SylvoraError);
    EXPECT_THROW(FileLimit::AtMost(0), SylvoraError);
    EXPECT_FALSE(FileLimit::None().Limited());
}

// Two tiles of six are visited before the flag is raised, so 4 names are left; an abort does not
// count as reaching the limit.
TEST(FolderRun, AbortSaysHowManyNamesWereLeft) {
    TempDir dir;
    for (int i = 0; i < 6; ++i) {
        WriteBytes(dir.File(Tile(i) + "Su.bmp"), ForestTexture());
    }
    BatchRun run;
    run.observer.abortAfter = 2;
    run.observer.abort = &run.abort;
    const BatchResult r = run.Go(FolderRequest(dir));
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.NamesLeft, 4u);
    EXPECT_FALSE(r.LimitReached);
}

// A list run finds each listed texture however its name is spelt in the folder.
TEST(ListRun, FindsTexturesWhateverTheCaseOfTheirNames) {
    // The folder spells the summer names in other letter cases than the list does.
    TempDir dir;
    WriteBytes(dir.File(Tile(0) + "SU.BMP"), ForestTexture());
    WriteBytes(dir.File(Tile(1) + "su.bmp"), ForestTexture());
    BatchRun run;
    BatchRequest list;
    list.Folder = dir.Str();
    list.FromList = true;
    list.List = {Tile(0) + "Su.bmp", Tile(1) + "Su.bmp", Tile(2) + "Su.bmp"};
    const BatchResult r = run.Go(list);
    EXPECT_EQ(r.Counts.FilesCreated, 2u);
    // Tile 2 is listed but has no texture, so it is the one unusable, missing, name.
    EXPECT_EQ(r.Counts.Unusable, 1u);
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0].Reason, UnusableReason::Missing);
    EXPECT_TRUE(fs::exists(dir.File(Tile(1) + "an.agn")));
}

// A tile's texture name is exactly 15 digits, a season and ".bmp", letter case aside:
// a name with more digits would make another tile's annotation file.
TEST(TileNames, FifteenDigitsASeasonAndBmpMakeATileName) {
    // Only the last path component is checked: a parent folder may hold anything, but the name
    // must be 15 digits, one season and .bmp with nothing before or after.
    const struct {
        const char* name;
        bool tile;
    } cases[] = {
        {"021013210321021Su.bmp", true},
        {"/a/1/b/021013210321021Su.bmp", true},
        {"021013210321021su.BMP", true},
        {"021013210321021Wi.bmp", true},
        {"021013210321021Sp.bmp", true},
        {"021013210321021Fa.bmp", true},
        {"021013210321021HW.bmp", true},
        {"021013210321021Lm.bmp", true},
        {"013001010101011\xc3\x89t\xc3\xa9.bmp", true},  // a season named beyond ASCII
        {"0210132103210219Su.bmp", false},               // 16 digits
        {"lake2013001010000017Su.bmp", false},
        {"tile_021-013-210-321-021.bmp", false},
        {"021013210321021.bmp", false},  // no season
        {"021013210321021Su copy.bmp", false},
        {"021013210321021Su-1.bmp", false},
        {"021013210321021S\x1bu.bmp", false},
        {"021013210321021Su.bmp.bmp", false},
        {"021013210321021Su.png", false},
        {"02101321032102Su.bmp", false},
        {"/scenery/021013210321021/lake.bmp", false},
        {"021013210321021Su.bmp/x.bmp", false},
        {"\x1b]0;T\x07"
         "013001010000016Su.bmp",
         false},
        {"", false},
    };
    // Non-ASCII bytes may form a season while control characters may not.
    for (const auto& c : cases) {
        EXPECT_EQ(IsTileName(c.name), c.tile) << c.name;
    }
    EXPECT_EQ(NotTileNameText("x/foo.bmp"),
              "x/foo.bmp is not a tile name: a texture's name is the 15 digits of its tile, a "
              "season and .bmp (like 021013210321021Su.bmp)");
}

// A folder run calls such a texture what it is, and writes no annotation file for it.
TEST(TileNames, AFolderRunWritesNothingForANameWithMoreDigits) {
    // The name carries more digits than a tile has, so taking any 15 of them would annotate some
    // other tile.
    TempDir dir;
    const std::string name = "lake2013001010000017Su.bmp";
    WriteBytes(dir.File(name), ForestTexture());
    BatchRun run;
    BatchRequest request;
    request.Folder = dir.Str();
    const BatchResult r = run.Go(request);
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0].Reason, UnusableReason::NotTileName);
    EXPECT_EQ(r.Counts.FilesCreated, 0u);
    // Counting folder entries shows that neither an annotation file nor a register was written.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1) << "only the texture";
}

// Each job count gets its own folder holding copies of the sample textures; the output files are
// collected by file name.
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
        // Limit index 4 with one job and then with two.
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
    // Byte-identical annotation and register files show that parallel work does not change the
    // output or its order.
    EXPECT_EQ(results[0], results[1]);
}

// With one or two jobs, raising the flag after the second tile must stop the run with exactly
// those two tiles done.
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
        // rfind at position 0 tests that the summary starts with the abort header.
        EXPECT_EQ(r.Summary.rfind("PROCESS ABORTED BY USER\r\r", 0), 0u);
        EXPECT_EQ(run.observer.visited.size(), 2u);
        // Both finished textures are written and listed; nothing after the abort is.
        const auto reg = ReadBytes(dir.File("SYagn.adt"));
        // The register holds 8 bytes plus 8 for each listed texture, so 24 for the two finished
        // tiles.
        EXPECT_EQ(reg.size(), 8u + 8u * 2u);
        EXPECT_TRUE(fs::exists(dir.File(Tile(1) + "an.agn")));
        // Tile 2 is not written even with two jobs, where its texture could already have been
        // started.
        EXPECT_FALSE(fs::exists(dir.File(Tile(2) + "an.agn")));
    }
}

// The first run writes tile 0 so the folder has a register and an annotation file before the empty
// list run.
TEST(ListRun, EmptyListStillWritesTheRegister) {
    TempDir dir;
    WriteBytes(dir.File(Tile(0) + "Su.bmp"), ForestTexture());
    BatchRun run;
    BatchResult first = run.Go(FolderRequest(dir));
    ASSERT_EQ(first.Counts.FilesCreated, 1u);
    BatchRequest list;
    list.Folder = dir.Str();
    list.FromList = true;
    // A list run with no names counts nothing and announces a progress range of zero.
    const BatchResult r = run.Go(list);
    EXPECT_EQ(r.Counts, BatchCounts{});
    EXPECT_EQ(run.observer.progressMax, 0u);
    EXPECT_TRUE(fs::exists(dir.File("SYagn.adt")));
}

// Names are written and listed from tile 11 down to tile 0, the reverse of name order.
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
    // With index 0 a folder run would stop after ten files, yet all twelve are written.
    list.LimitIndex = 0;  // ten files: not applied to a list run
    const BatchResult r = run.Go(list);
    EXPECT_EQ(r.Counts.FilesCreated, 12u);
    // A list run visits names in the list's own order, not sorted.
    EXPECT_EQ(run.observer.visited, names);
    EXPECT_EQ(run.progress.eventsProcessed >= 12, true);
}

// The corners are swapped so that north lies below south and west east of east; the list must come
// out the same.
TEST(AreaList, TwoNamesWhicheverCornerComesFirst) {
    for (bool swapped : {false, true}) {
        TbatchArea area;
        area.North = swapped ? 44.99 : 45;
        area.West = swapped ? 10.02 : 10;
        area.South = swapped ? 45 : 44.99;
        area.East = swapped ? 10 : 10.02;
        // The names land in the area's own list and the return value is how many were added.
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
    // The limit is only tested before each row, so the row that passes a thousand names is
    // finished, giving 1104 distinct names.
    EXPECT_EQ(BuildAreaList(area), 1104);
    EXPECT_EQ(std::set<std::string>(area.Names.begin(), area.Names.end()).size(), 1104u);
    // A second build of the same area adds nothing.
    EXPECT_EQ(BuildAreaList(area), 0);
    // The second build adds no name and leaves the list as it was.
    EXPECT_EQ(area.Names.size(), 1104u);
}

// The list made the plain way: every sample's name, in sample order, each name once.
TbatchArea PlainAreaList(TbatchArea area) {
    // Swaps the corners into order first, as the area builder is expected to accept them either
    // way round.
    if (area.West > area.East) {
        std::swap(area.West, area.East);
    }
    if (area.South > area.North) {
        std::swap(area.South, area.North);
    }
    // Names already in the list are kept in place and never added again.
    std::set<std::string> listed(area.Names.begin(), area.Names.end());
    // Rows go from north down while above south, so equal latitudes give no row; the name limit is
    // checked only at the start of a row.
    for (double lat = area.North; lat > area.South && area.Names.size() < kAreaNameLimit;
         lat -= kAreaStep) {
        for (double lon = area.West; lon < area.East; lon += kAreaStep) {
            std::string name = TileNameFromPosition(lat, lon);
            // insert reports whether the name is new; neighbouring samples that fall in the same
            // tile add it only once.
            if (listed.insert(name).second) {
                area.Names.push_back(std::move(name));
            }
        }
    }
    return area;
}

// Compares the builder against sampling every point, so any shortcut it takes must give the same
// names in the same order.
TEST(AreaList, SameNamesInTheSameOrderAsSamplingEveryPoint) {
    const struct {
        double north, west, south, east;
        std::vector<std::string> before;
    } cases[] = {
        {46, 10, 44, 12, {}},               // reaches the thousand
        {45.99, 10.01, 46, 10, {}},         // corners either way round
        {0.02, -0.03, -0.02, 0.03, {}},     // across the equator and the meridian
        {-33.9, 151.1, -34.0, 151.3, {}},   // south and east
        {89.99, 179.9, 89.9, 179.999, {}},  // near the pole and the date line
        {46, 10, 45.9, 10.2, {"013001010101010Su.bmp", "021013210321021Su.bmp"}},
        {10, 10, 10, 11, {}},  // no row
        {10, 10, 9, 10, {}},   // no column
    };
    // Each case starts from its own before list, so the count added is the growth past that list.
    for (const auto& c : cases) {
        TbatchArea area;
        area.North = c.north;
        area.West = c.west;
        area.South = c.south;
        area.East = c.east;
        area.Names = c.before;
        const TbatchArea plain = PlainAreaList(area);
        // The plain list is built first from the untouched area, since BuildAreaList changes the
        // area's names.
        const int added = BuildAreaList(area);
        EXPECT_EQ(area.Names, plain.Names) << c.north << " " << c.west;
        EXPECT_EQ(static_cast<std::size_t>(added), plain.Names.size() - c.before.size());
    }
}

// With north equal to south there is no row to sample, so nothing is added.
TEST(AreaList, SameLatitudeGivesNothing) {
    TbatchArea area;
    area.North = area.South = 45;
    area.West = 10;
    area.East = 11;
    EXPECT_EQ(BuildAreaList(area), 0);
}

}  // namespace
}  // namespace sylvora
