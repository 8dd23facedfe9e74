// Folders that several programs of ours write at once, registers at their size limit,
// writes that fail half way, temporary files of killed runs, and folders that cannot be
// written (also when the tests run as root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/engine.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"
#include "core/tile/texture.h"
#include "test_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sylvora {
namespace {

using test::AgnName;
using test::ReadBytes;
using test::RecordingMessages;
using test::RegisterBytes;
using test::TempDir;
using test::TemporaryFilesIn;
using test::WriteBytes;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::vector<uint8_t> SmallAgnFile() {
    AgnHeader header;
    MakeTrailer(header);
    return EncodeAgn(header, {}, {});
}

// Copies of the sample textures under the names of the tiles from first on
// (NthTileNumber).
std::vector<std::string> FillWithTextures(const TempDir& dir, int64_t first, int count) {
    std::vector<fs::path> samples;
    for (const auto& e : fs::directory_iterator(SYLVORA_SAMPLES_DIR)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with("Su.bmp")) {
            samples.push_back(e.path());
        }
    }
    std::sort(samples.begin(), samples.end());
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = PadTileNumber(test::NthTileNumber(first, i)) + "Su.bmp";
        fs::copy_file(samples[static_cast<std::size_t>(i) % samples.size()], dir.File(name));
        names.push_back(name);
    }
    return names;
}

// Every annotation file of the folder, and the register's tiles as a reader of ours sees
// them (with the messages of that read).
struct FolderState {
    std::set<int64_t> files;
    std::vector<int64_t> listed;
    std::vector<std::string> readMessages;
};

FolderState StateOf(const TempDir& dir, bool readRegister = true) {
    FolderState state;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 21 && name.ends_with("an.agn")) {
            NullMessages quiet;
            state.files.insert(TileNumberOf(name, quiet));
        }
    }
    if (!readRegister) {
        return state;
    }
    TileRegister reader;
    RecordingMessages messages;
    std::string folder;
    reader.LoadRegister(dir.Str(), folder, messages);
    state.listed = reader.Record().Tiles;
    for (const std::string& text : messages.texts) {
        if (!text.starts_with(kMsgCreatingRecord)) {
            state.readMessages.push_back(text);
        }
    }
    return state;
}

// A folder batch through the engine, as a front end runs it; throws what the run throws.
void RunEngineBatch(const std::string& folder, unsigned jobs = 0,
                    FileLimit limit = FileLimit::Choice(0)) {
    Engine engine;
    NullMessages messages;
    NullProgress progress;
    BatchObserver observer;
    std::atomic<bool> abort{false};
    BatchRunOptions options;
    options.Limit = limit;
    options.Jobs = jobs;
    engine.RunFolderBatch(folder, options, abort, messages, progress, observer);
    engine.Close();
}

TEST(RegisterSizeLimit, TheWriterStopsWhereTheReaderStops) {
    // A limit of five tiles: header 8 bytes + 5 x 8.
    constexpr std::uintmax_t kLimit = 8 + 5 * 8;
    TempDir dir;
    const std::string registerPath = dir.File("SYagn.adt");
    WriteBytes(registerPath, RegisterBytes({1, 2, 3, 4}));
    TileRegister reg(kLimit);
    RecordingMessages messages;
    std::string folder;
    ASSERT_TRUE(reg.LoadRegister(dir.Str(), folder, messages));
    auto write = [&](int64_t tile) {
        const std::string path = dir.File(AgnName(tile));
        reg.RegisterTile(path, folder, messages,
                         [&] { WriteFileAtomically(path, std::vector<uint8_t>(16, 1)); });
    };
    write(5);  // exactly at the limit
    EXPECT_EQ(fs::file_size(registerPath), kLimit);
    const std::vector<uint8_t> full = ReadBytes(registerPath);
    try {
        write(6);
        FAIL() << "the register grew past its limit";
    } catch (const SylvoraError& e) {
        EXPECT_THAT(e.what(), HasSubstr(registerPath));
        EXPECT_THAT(e.what(), HasSubstr("the register of " + dir.Str() + " is full"));
    }
    EXPECT_EQ(ReadBytes(registerPath), full);
    EXPECT_FALSE(fs::exists(dir.File(AgnName(6))));
    // A tile already listed still takes a new file: the register does not grow.
    EXPECT_NO_THROW(write(3));

    // What the writer left, a reader with the same limit reads.
    TileRegister reader(kLimit);
    std::string readerFolder;
    RecordingMessages readerMessages;
    EXPECT_TRUE(reader.LoadRegister(dir.Str(), readerFolder, readerMessages));
    EXPECT_EQ(reader.Record().Tiles, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(StaleTemporaryFiles, ARunRemovesOnlyOurOwnOldOnes) {
    TempDir dir;
    FillWithTextures(dir, 100, 1);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::vector<std::string> ours = {AgnName(7) + ".tmp123456", "SYagn.adt.tmp42"};
    const std::vector<std::string> kept = {
        AgnName(8) + ".tmp99",    // ours, but written a moment ago: a writer may be at it
        "notes.txt.tmp1",         // not a name we write
        AgnName(9) + ".tmpcopy",  // not our pattern
        "012345an.agn.tmp5",      // no tile name
        "000000000000100Su.bmp.tmp7",
    };
    for (const std::string& name : ours) {
        WriteBytes(dir.File(name), {1});
        fs::last_write_time(dir.File(name), old);
    }
    for (const std::string& name : kept) {
        WriteBytes(dir.File(name), {1});
        if (name != kept[0]) {
            fs::last_write_time(dir.File(name), old);
        }
    }
    RunEngineBatch(dir.Str());
    std::vector<std::string> left = TemporaryFilesIn(dir);
    std::vector<std::string> expected = kept;
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

#ifndef _WIN32

// Runs body in a child process and expects it to end without a failed expectation.
void InChild(const std::function<void()>& body, bool unprivileged = false) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unprivileged && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "child: " << e.what();
        }
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed (its output is above)";
}

// Permission bits do not stop root: as root, body runs as the user "nobody", for whom a
// folder of root's is read-only; otherwise it runs here after the folder's write
// permission is taken away.
void InReadOnlyFolder(const TempDir& dir, const std::function<void()>& body) {
    if (::geteuid() == 0) {
        // Everyone may read the folder and its files, only root may write them.
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        InChild(body, /*unprivileged=*/true);
        return;
    }
    fs::permissions(dir.Path(), fs::perms::owner_write, fs::perm_options::remove);
    body();
    fs::permissions(dir.Path(), fs::perms::owner_write, fs::perm_options::add);
}

// A batch and several annotating programs write one folder at once: every annotation
// file on disk ends up listed once, and the register is whole.
TEST(SharedFolder, ABatchAndAnnotatesAtOnceLoseNoEntry) {
    TempDir dir;
    const std::vector<std::string> textures = FillWithTextures(dir, 1000, 48);
    constexpr int kAnnotators = 3;
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    // The batch: every texture of the folder, two jobs.
    children.push_back(::fork());
    if (children.back() == 0) {
        int code = 0;
        try {
            RunEngineBatch(dir.Str(), 2, FileLimit::None());
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    // Annotating programs: each saves its own tiles one by one, the way `annotate` and
    // the window's Save do, and ends by saving its register.
    for (int a = 0; a < kAnnotators; ++a) {
        children.push_back(::fork());
        if (children.back() == 0) {
            int code = 0;
            try {
                TileRegister reg;
                StampSequence stamps;
                NullMessages messages;
                std::string folder;
                reg.LoadRegister(dir.Str(), folder, messages);
                const std::vector<uint8_t> file = SmallAgnFile();
                for (int i = 0; i < kEach; ++i) {
                    std::vector<uint8_t> bytes = file;
                    CommitAgnFile(dir.File(AgnName(5000 + 100 * a + i)), bytes, stamps, reg, folder,
                                  messages, Flush::Later);
                }
                reg.SaveRegister();
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
    }
    for (const pid_t child : children) {
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    const FolderState state = StateOf(dir);
    EXPECT_TRUE(state.readMessages.empty()) << state.readMessages.front();
    // The batch wrote most of its 48 tiles (a few samples are water only).
    EXPECT_GE(state.files.size(), static_cast<std::size_t>(kAnnotators * kEach) + 40);
    const std::set<int64_t> listed(state.listed.begin(), state.listed.end());
    EXPECT_EQ(listed.size(), state.listed.size()) << "a tile is listed twice";
    for (const int64_t tile : state.files) {
        EXPECT_TRUE(listed.count(tile)) << AgnName(tile) << " is not listed";
    }
    EXPECT_EQ(listed, state.files);
    // And delete-all, from yet another program, leaves the folder without a file of ours.
    TileRegister deleter;
    RecordingMessages messages;
    deleter.DeleteAllGenerated(dir.File("SYagn.adt"), messages);
    EXPECT_TRUE(StateOf(dir).files.empty());
    EXPECT_FALSE(fs::exists(dir.File("SYagn.adt")));
    EXPECT_FALSE(fs::exists(dir.File(std::string(kRegisterLockFileName))));
}

// A program that still holds an old picture of the register must not write it back.
TEST(SharedFolder, SavingARegisterKeepsWhatAnotherProgramAdded) {
    TempDir dir;
    TileRegister first;
    TileRegister second;
    NullMessages messages;
    std::string folder1;
    std::string folder2;
    const std::vector<uint8_t> file = SmallAgnFile();
    auto commit = [&](TileRegister& reg, std::string& folder, int64_t tile) {
        std::vector<uint8_t> bytes = file;
        StampSequence stamps;
        CommitAgnFile(dir.File(AgnName(tile)), bytes, stamps, reg, folder, messages);
    };
    first.LoadRegister(dir.Str(), folder1, messages);
    second.LoadRegister(dir.Str(), folder2, messages);
    commit(first, folder1, 1);
    commit(second, folder2, 2);
    commit(first, folder1, 3);
    // The second program's register was spoilt meanwhile (a partial last tile from a
    // killed writer), so its save writes the file whole.
    std::vector<uint8_t> bytes = ReadBytes(dir.File("SYagn.adt"));
    bytes.push_back(0);
    WriteBytes(dir.File("SYagn.adt"), bytes);
    second.SaveRegister();
    first.SaveRegister();
    const FolderState state = StateOf(dir);
    EXPECT_EQ(std::set<int64_t>(state.listed.begin(), state.listed.end()),
              (std::set<int64_t>{1, 2, 3, 0}));
    EXPECT_TRUE(state.readMessages.empty());
    // The program that registers a tile another one listed meanwhile does not list it twice.
    commit(second, folder2, 3);
    EXPECT_EQ(StateOf(dir).listed.size(), 4u);
}

// Writes that fail half way (the file size limit stands for a full disk or a failing
// device): the file named, the old file whole, the register listing exactly what is on
// disk, no temporary file left.
TEST(ShortWrites, FailedWritesLeaveOldFilesWholeAndNameTheFile) {
    const std::vector<uint8_t> oldAgn(3000, 7);
    const struct Case {
        const char* what;
        int registered;        // tiles in the register before (tile 1 .. n, files present)
        std::uintmax_t limit;  // the file size limit during the write
        const char* failingFile;
    } cases[] = {
        // The new annotation file is cut at 100 bytes; its register entry goes again.
        {"annotation file", 1, 100, "000000000000009an.agn"},
        // The register's append of tile 9 is cut half way (after 4 of its 8 bytes).
        {"register append", 3, 8 + 3 * 8 + 4, "SYagn.adt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<int64_t> tiles;
        for (int t = 1; t <= c.registered; ++t) {
            tiles.push_back(t);
            WriteBytes(dir.File(AgnName(t)), oldAgn);
        }
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes(tiles));
        WriteBytes(dir.File(AgnName(9)), oldAgn);  // an old file of another program
        const std::vector<uint8_t> oldRegister = ReadBytes(dir.File("SYagn.adt"));

        TileRegister reg;
        StampSequence stamps;
        NullMessages messages;
        std::string folder;
        reg.LoadRegister(dir.Str(), folder, messages);
        std::vector<uint8_t> bytes = SmallAgnFile();
        bytes.resize(2000, 0);  // larger than the limit

        const std::string error = test::ErrorUnderFileSizeLimit(c.limit, [&] {
            CommitAgnFile(dir.File(AgnName(9)), bytes, stamps, reg, folder, messages);
        });

        EXPECT_THAT(error, HasSubstr(dir.File(c.failingFile)));
        EXPECT_EQ(ReadBytes(dir.File(AgnName(9))), oldAgn);
        EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), oldRegister);
        EXPECT_EQ(reg.Record().Tiles, tiles);
        EXPECT_TRUE(TemporaryFilesIn(dir).empty());
    }
}

// A batch ended by a failing write: the error names the file, and every file the run
// wrote is listed, the failed one is not.
TEST(ShortWrites, ABatchEndedByAWriteErrorKeepsItsRegister) {
    TempDir dir;
    FillWithTextures(dir, 200, 6);
    // Enough for the register and the texture copies, too little for a file with trees
    // after the first few: the limit is set from the largest file of a normal run.
    TempDir probe;
    FillWithTextures(probe, 200, 6);
    RunEngineBatch(probe.Str());
    std::vector<std::uintmax_t> sizes;
    for (int i = 0; i < 6; ++i) {
        std::error_code ec;
        const std::uintmax_t size =
            fs::file_size(probe.File(AgnName(test::NthTileNumber(200, static_cast<int>(i)))), ec);
        if (!ec) {
            sizes.push_back(size);
        }
    }
    ASSERT_GE(sizes.size(), 2u);
    const std::uintmax_t limit = *std::max_element(sizes.begin(), sizes.end()) - 1;

    const std::string error =
        test::ErrorUnderFileSizeLimit(limit, [&] { RunEngineBatch(dir.Str(), 2); });

    EXPECT_THAT(error, HasSubstr("Cannot write " + dir.Str()));
    EXPECT_THAT(error, HasSubstr("an.agn"));
    const FolderState state = StateOf(dir);
    EXPECT_EQ(std::set<int64_t>(state.listed.begin(), state.listed.end()), state.files);
    EXPECT_LT(state.files.size(), sizes.size());
    EXPECT_TRUE(TemporaryFilesIn(dir).empty());
}

TEST(ReadOnlyFolder, NothingIsWrittenAndTheErrorNamesTheFile) {
    TempDir dir;
    FillWithTextures(dir, 300, 2);
    WriteBytes(dir.File(AgnName(1)), {1});
    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
    InReadOnlyFolder(dir, [&] {
        // Deleting: the listed file stays, and stays listed.
        TileRegister reg;
        RecordingMessages messages;
        reg.DeleteAllGenerated(dir.File("SYagn.adt"), messages);
        ASSERT_FALSE(messages.texts.empty());
        EXPECT_THAT(messages.texts.front(), HasSubstr(dir.File(AgnName(1))));
        EXPECT_TRUE(fs::exists(dir.File(AgnName(1))));
        EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), RegisterBytes({1}));

        // A batch: the first file it would write is named.
        try {
            RunEngineBatch(dir.Str());
            ADD_FAILURE() << "a batch wrote into a read-only folder";
        } catch (const SylvoraError& e) {
            EXPECT_THAT(e.what(), HasSubstr(dir.Str()));
        }
    });
    EXPECT_EQ(StateOf(dir).files, (std::set<int64_t>{1}));
    EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), RegisterBytes({1}));
    EXPECT_TRUE(TemporaryFilesIn(dir).empty());
}

// Another program writes the register in the moment between this program's look at it
// and its record of what it saw: with a register there (the look holds the folder's
// lock, so the other program writes right after it) and without one (no lock: the
// other program writes in that very moment). Its entry is never lost.
TEST(SharedFolder, AWriteBetweenTheLookAndTheRecordIsKept) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "a register there" : "no register yet");
        TempDir dir;
        if (existing) {
            WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
            WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
        }
        NullMessages quiet;
        TileRegister other;
        std::string otherFolder;
        other.LoadRegister(dir.Str(), otherFolder, quiet);
        auto otherWrites = [&] {
            std::vector<uint8_t> bytes = SmallAgnFile();
            StampSequence stamps;
            CommitAgnFile(dir.File(AgnName(7)), bytes, stamps, other, otherFolder, quiet);
            other.SaveRegister();  // and the other program ends
        };
        std::thread late;
        bool inTheMoment = false;
        TileRegister reg;
        reg.SetStepHook([&](TileRegister::Step step) {
            if (step != TileRegister::Step::Read) {
                return;
            }
            FolderLock probe(dir.Str(), kRegisterLockFileName);
            if (probe.TryLock()) {
                probe.Unlock();
                inTheMoment = true;
                otherWrites();
            } else {
                late = std::thread(otherWrites);  // it waits for the lock to be let go
            }
        });
        std::string folder;
        ASSERT_TRUE(reg.LoadRegister(dir.Str(), folder, quiet));
        if (late.joinable()) {
            late.join();
        }
        EXPECT_EQ(inTheMoment, !existing);
        std::vector<uint8_t> bytes = SmallAgnFile();
        StampSequence stamps;
        CommitAgnFile(dir.File(AgnName(9)), bytes, stamps, reg, folder, quiet);
        reg.SaveRegister();
        const FolderState state = StateOf(dir);
        EXPECT_EQ(std::set<int64_t>(state.listed.begin(), state.listed.end()), state.files);
        EXPECT_EQ(state.listed.size(), state.files.size()) << "a tile is listed twice";
        EXPECT_TRUE(state.files.count(7));
    }
}

// A program starts while another one's delete-all holds the folder: the register it
// saw is gone once it has the lock. A batch or a save then starts a new register; a
// second delete-all finds nothing left to delete, and says so, not "corrupt".
TEST(SharedFolder, ARegisterDeletedWhileWaitingForTheLock) {
    const auto deleteRegister = [](const TempDir& dir) {
        return [&dir](TileRegister::Step step) {
            if (step == TileRegister::Step::Locking) {
                TileRegister winner;
                NullMessages quiet;
                winner.DeleteAllGenerated(dir.File("SYagn.adt"), quiet);
            }
        };
    };
    {
        SCOPED_TRACE("a batch or an annotate starts");
        TempDir dir;
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
        WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
        TileRegister reg;
        reg.SetStepHook(deleteRegister(dir));
        RecordingMessages messages;
        std::string folder;
        ASSERT_TRUE(reg.LoadRegister(dir.Str(), folder, messages));
        EXPECT_THAT(messages.texts,
                    ::testing::ElementsAre(std::string(kMsgCreatingRecord) + dir.Str()));
        reg.SetStepHook({});
        std::vector<uint8_t> bytes = SmallAgnFile();
        StampSequence stamps;
        CommitAgnFile(dir.File(AgnName(5)), bytes, stamps, reg, folder, messages);
        EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), RegisterBytes({5}));
    }
    {
        SCOPED_TRACE("a second delete-all");
        TempDir dir;
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
        WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
        TileRegister loser;
        loser.SetStepHook(deleteRegister(dir));
        RecordingMessages messages;
        const DeleteSummary summary = loser.DeleteAllGenerated(dir.File("SYagn.adt"), messages);
        EXPECT_FALSE(summary.RegisterFound);
        EXPECT_FALSE(summary.RegisterRead);
        EXPECT_EQ(summary.Deleted, 0);
        EXPECT_FALSE(fs::exists(dir.File(AgnName(1))));
    }
}

// Another program's delete-all comes between this program's read of the register and
// its next file: the tiles it remembers are gone from the disk, so a file it writes
// again is listed again, on disk, by a save as by a batch; and a tile whose file is still
// there when the register was spoilt behind our back is listed again too.
TEST(SharedFolder, AFileWrittenAfterAnotherProgramsDeleteAllIsListed) {
    const auto deleteAll = [](const TempDir& dir) {
        TileRegister other;
        NullMessages quiet;
        other.DeleteAllGenerated(dir.File("SYagn.adt"), quiet);
    };
    {
        SCOPED_TRACE("a save");
        TempDir dir;
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
        WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
        TileRegister reg;
        NullMessages messages;
        std::string folder;
        ASSERT_TRUE(reg.LoadRegister(dir.Str(), folder, messages));
        deleteAll(dir);
        std::vector<uint8_t> bytes = SmallAgnFile();
        StampSequence stamps;
        CommitAgnFile(dir.File(AgnName(1)), bytes, stamps, reg, folder, messages);
        const FolderState state = StateOf(dir);
        EXPECT_EQ(state.files, (std::set<int64_t>{1}));
        EXPECT_EQ(state.listed, (std::vector<int64_t>{1}));
    }
    {
        SCOPED_TRACE("a batch after an open");
        TempDir dir;
        FillWithTextures(dir, 1, 3);
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1, 2}));
        WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
        WriteBytes(dir.File(AgnName(2)), SmallAgnFile());
        Engine engine;
        test::EngineSinks sinks;
        ASSERT_TRUE(
            engine.Open(dir.File(PadTileNumber(1) + "Su.bmp"), sinks.messages, sinks.progress)
                .Read);
        deleteAll(dir);
        std::atomic<bool> abort{false};
        BatchObserver observer;
        engine.RunFolderBatch(dir.Str(), BatchRunOptions{}, abort, sinks.messages, sinks.progress,
                              observer);
        const FolderState state = StateOf(dir);
        EXPECT_EQ(state.files, (std::set<int64_t>{1, 2, 3}));
        EXPECT_EQ(std::set<int64_t>(state.listed.begin(), state.listed.end()), state.files);
    }
    {
        SCOPED_TRACE("a register spoilt behind our back");
        TempDir dir;
        TileRegister reg;
        NullMessages messages;
        std::string folder;
        ASSERT_TRUE(reg.LoadRegister(dir.Str(), folder, messages));
        std::vector<uint8_t> bytes = SmallAgnFile();
        StampSequence stamps;
        CommitAgnFile(dir.File(AgnName(1)), bytes, stamps, reg, folder, messages);
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({}));
        bytes = SmallAgnFile();
        CommitAgnFile(dir.File(AgnName(2)), bytes, stamps, reg, folder, messages);
        EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), RegisterBytes({1, 2}));
    }
}

// Two delete-alls at once: whichever comes second, at any step, finds no register (and
// says there is nothing left to delete), never a corrupt one.
TEST(SharedFolder, TheSecondOfTwoDeleteAllsFindsNoRegister) {
    TempDir dir;
    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
    WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
    TileRegister planner;
    planner.SetStepHook([&](TileRegister::Step step) {
        if (step == TileRegister::Step::Locking) {
            TileRegister winner;
            NullMessages quiet;
            winner.DeleteAllGenerated(dir.File("SYagn.adt"), quiet);
        }
    });
    const DeleteAllPlan plan = planner.PlanDeleteAll(dir.Str());
    EXPECT_EQ(plan.RegisterFile, "");
    EXPECT_TRUE(plan.Present.empty());
    EXPECT_FALSE(fs::exists(dir.File(AgnName(1))));
}

// A delete-all asked to stop (Ctrl-C) stops between two files: the register then lists
// exactly the files that are left, and the summary says it was stopped.
TEST(SharedFolder, AStoppedDeleteAllLeavesARegisterOfWhatIsLeft) {
    TempDir dir;
    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1, 2, 3, 4, 5}));
    for (int64_t tile = 1; tile <= 5; ++tile) {
        WriteBytes(dir.File(AgnName(tile)), SmallAgnFile());
    }
    std::atomic<bool> stop{false};
    int deleted = 0;
    TileRegister reg;
    reg.SetStepHook([&](TileRegister::Step step) {
        if (step == TileRegister::Step::Deleted && ++deleted == 2) {
            stop = true;
        }
    });
    RecordingMessages messages;
    const DeleteSummary summary = reg.DeleteAllGenerated(dir.File("SYagn.adt"), messages, &stop);
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(summary.Deleted, 2);
    const FolderState state = StateOf(dir);
    EXPECT_EQ(state.files, (std::set<int64_t>{3, 4, 5}));
    EXPECT_EQ(state.listed, (std::vector<int64_t>{3, 4, 5}));
    EXPECT_TRUE(state.readMessages.empty());
}

// What delete-all reports is what it did: a name taken by a folder is not deleted (and
// not "missing"), a dangling link is deleted (not "missing"), a listed file that is not
// there is missing; and the temporary files of our killed writers go too.
TEST(SharedFolder, DeleteAllReportsWhatItDidAndTakesOurTemporaryFiles) {
    TempDir dir;
    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1, 2, 3, 4}));
    WriteBytes(dir.File(AgnName(1)), SmallAgnFile());
    fs::create_directory(dir.File(AgnName(2)));
    fs::create_symlink(dir.File("nowhere"), dir.File(AgnName(3)));
    const std::vector<std::string> ours = {AgnName(8) + ".tmp123", "SYagn.adt.tmp4242"};
    const std::vector<std::string> kept = {"notes.txt.tmp1", AgnName(8) + ".tmpcopy"};
    for (const std::string& name : ours) {
        WriteBytes(dir.File(name), {1});  // new: no writer of ours is at work under the lock
    }
    for (const std::string& name : kept) {
        WriteBytes(dir.File(name), {1});
    }
    TileRegister reg;
    RecordingMessages messages;
    const DeleteSummary summary = reg.DeleteAllGenerated(dir.File("SYagn.adt"), messages);
    EXPECT_TRUE(summary.RegisterFound);
    EXPECT_EQ(summary.DeletedFiles,
              (std::vector<std::string>{dir.File(AgnName(1)), dir.File(AgnName(3))}));
    EXPECT_EQ(summary.MissingFiles, std::vector<std::string>{dir.File(AgnName(4))});
    EXPECT_EQ(summary.NotDeleted, std::vector<std::string>{dir.File(AgnName(2))});
    EXPECT_EQ(summary.Deleted, 2);
    EXPECT_EQ(summary.Missing, 1);
    EXPECT_EQ(summary.TemporaryFilesDeleted, 2);
    std::vector<std::string> left = TemporaryFilesIn(dir);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(ReadBytes(dir.File("SYagn.adt")), RegisterBytes({2}));
}

// Names in the register's place that are not a register file of its own: never waited
// on, never written through, never adopted; each is refused with an error naming it,
// and the file a link points to stays as it was.
TEST(HostileFolder, ARegisterThatIsNoFileOfItsOwnIsRefused) {
    const struct Case {
        const char* what;
        const char* cause;
        std::function<void(const TempDir& dir, const TempDir& elsewhere)> make;
    } cases[] = {
        {"a FIFO", "not a regular file (a FIFO)",
         [](const TempDir& dir, const TempDir&) {
             ASSERT_EQ(::mkfifo(dir.File("SYagn.adt").c_str(), 0644), 0);
         }},
        {"a link to a FIFO", "symbolic link",
         [](const TempDir& dir, const TempDir& elsewhere) {
             ASSERT_EQ(::mkfifo(elsewhere.File("fifo").c_str(), 0644), 0);
             fs::create_symlink(elsewhere.File("fifo"), dir.File("SYagn.adt"));
         }},
        {"a link to another folder's register", "symbolic link",
         [](const TempDir& dir, const TempDir& elsewhere) {
             WriteBytes(elsewhere.File("SYagn.adt"), RegisterBytes({3}));
             fs::create_symlink(elsewhere.File("SYagn.adt"), dir.File("SYagn.adt"));
         }},
        {"a link to a file that is no register", "symbolic link",
         [](const TempDir& dir, const TempDir& elsewhere) {
             WriteBytes(elsewhere.File("photo.jpg"), std::vector<uint8_t>(1200, 0x5a));
             fs::create_symlink(elsewhere.File("photo.jpg"), dir.File("SYagn.adt"));
         }},
        {"a folder", "not a regular file (a folder)",
         [](const TempDir& dir, const TempDir&) { fs::create_directory(dir.File("SYagn.adt")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir elsewhere;
        FillWithTextures(dir, 400, 2);
        c.make(dir, elsewhere);
        const auto before = [&] {
            std::map<std::string, std::vector<uint8_t>> files;
            for (const auto& e : fs::directory_iterator(elsewhere.Path())) {
                if (e.is_regular_file()) {
                    files[e.path().string()] = ReadBytes(e.path().string());
                }
            }
            return files;
        };
        const auto elsewhereBefore = before();
        const std::string registerPath = dir.File("SYagn.adt");
        const auto expectRefusal = [&](const char* who, const std::function<void()>& run) {
            SCOPED_TRACE(who);
            try {
                run();
                ADD_FAILURE() << "no error";
            } catch (const SylvoraError& e) {
                EXPECT_THAT(e.what(), HasSubstr(registerPath));
                EXPECT_THAT(e.what(), HasSubstr(c.cause));
            }
        };
        expectRefusal("a batch", [&] { RunEngineBatch(dir.Str()); });
        expectRefusal("a save", [&] {
            TileRegister reg;
            NullMessages quiet;
            std::string folder;
            std::vector<uint8_t> bytes = SmallAgnFile();
            StampSequence stamps;
            CommitAgnFile(dir.File(AgnName(9)), bytes, stamps, reg, folder, quiet);
        });
        expectRefusal("a delete-all", [&] {
            TileRegister reg;
            NullMessages quiet;
            reg.DeleteAllGenerated(registerPath, quiet);
        });
        EXPECT_TRUE(StateOf(dir, /*readRegister=*/false).files.empty());
        EXPECT_EQ(before(), elsewhereBefore);
    }
}

// A texture or an annotation file name taken by something that is not a regular file:
// an error that says what it is, never a wait and never "no such file".
TEST(HostileFolder, ATextureOrAnnotationThatIsNoFileIsNamedForWhatItIs) {
    TempDir dir;
    const std::string fifo = dir.File("013001010101000Su.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = dir.File("013001010101001Su.bmp");
    fs::create_directory(folder);
    const std::string agnFifo = dir.File(AgnName(5));
    ASSERT_EQ(::mkfifo(agnFifo.c_str(), 0644), 0);
    const struct Case {
        std::string path;
        const char* cause;
        std::function<void()> read;
    } cases[] = {
        {fifo, "not a regular file (a FIFO)",
         [&] {
             Workspace ws;
             NullMessages quiet;
             NullProgress progress;
             TextureStatus status{};
             ReadTexture(ws, fifo, quiet, progress, &status);
             ADD_FAILURE() << "read, status " << static_cast<int>(status);
         }},
        {folder, "not a regular file (a folder)",
         [&] {
             Workspace ws;
             NullMessages quiet;
             NullProgress progress;
             ReadTexture(ws, folder, quiet, progress);
         }},
        {agnFifo, "not a regular file (a FIFO)", [&] { ReadAgn(agnFifo); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const SylvoraError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.path + ": " + c.cause));
        }
    }
}

// A folder whose files cannot be listed (execute permission only, for another user) is
// an error naming it, not a run that finds nothing and reports success.
TEST(HostileFolder, AFolderThatCannotBeListedIsAnError) {
    TempDir dir;
    FillWithTextures(dir, 500, 2);
    const auto body = [&] {
        try {
            RunEngineBatch(dir.Str());
            ADD_FAILURE() << "a batch looked at nothing and reported success";
        } catch (const SylvoraError& e) {
            EXPECT_THAT(e.what(), HasSubstr(CannotListText(dir.Str(), "")));
        }
    };
    if (::geteuid() == 0) {
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec |
                                        fs::perms::others_exec);  // 711
        InChild(body, /*unprivileged=*/true);
    } else {
        fs::permissions(dir.Path(), fs::perms::owner_read, fs::perm_options::remove);
        body();
        fs::permissions(dir.Path(), fs::perms::owner_read, fs::perm_options::add);
    }
    EXPECT_TRUE(StateOf(dir).files.empty());
}
#endif

}  // namespace
}  // namespace sylvora
