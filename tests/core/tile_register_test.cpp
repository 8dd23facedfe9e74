/*
 * Checks TileRegister, which keeps in a register file the tile numbers whose annotation files were
 * written into a folder, and the delete helpers that read that list. Each test builds a Fixture: a
 * temporary folder, a register, and the working-folder text that both LoadRegister and
 * RegisterTile update. Tests load a folder, register tiles through a writer callback, then compare
 * the register in memory and its bytes on disk with RegisterBytes. The delete tests go through
 * DeleteAllGenerated and DeleteCurrentAgn, and the last test kills a forked writer to see what
 * stays on disk.
 */
#include "core/files/tile_register.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "test_util.h"

#ifndef _WIN32
#include <signal.h>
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
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A folder with a register object and a working folder text, as a front end has them.
struct Fixture {
    TempDir dir;
    TileRegister reg;
    // The folder starts as a marker text, so a test can see whether a load overwrote it or kept
    // it.
    std::string folder = "(unset)";
    RecordingMessages messages;

    // This is the register file's name as the writer creates it; the letter-case test writes it
    // under another case.
    std::string Reg() const { return dir.File("SYagn.adt"); }
    bool Load(const std::string& path) { return reg.LoadRegister(path, folder, messages); }
    // Writes an annotation file the way the writer does and lists it.
    void Write(int64_t tile, const std::string& in = "") {
        // An empty folder argument means the fixture's folder; otherwise the tile file goes into
        // the given folder, and RegisterTile follows it there.
        const std::string path =
            ((in.empty() ? dir.Path() : fs::path(in)) / AgnName(tile)).string();
        // The callback writes 104 bytes of 1, and RegisterTile runs it even for a tile already
        // listed, as the duplicate test checks.
        reg.RegisterTile(path, folder, messages,
                         [&] { WriteFileAtomically(path, std::vector<uint8_t>(104, 1)); });
    }
};

TEST(TileRegister, MissingFolderChangesNothing) {
    Fixture f;
    ASSERT_TRUE(f.Load(f.dir.Str()));
    f.messages.texts.clear();
    // The path's folder does not exist, so the load fails and reports it, leaving the working
    // folder and the loaded register as they were.
    EXPECT_FALSE(f.Load(f.dir.File("nowhere/123456789012345Su.bmp")));
    EXPECT_THAT(f.messages.texts, ElementsAre("in setup - dat dir doesnt exist"));
    EXPECT_EQ(f.folder, f.dir.Str());
    EXPECT_EQ(f.reg.RegisterFolder(), f.dir.Str());
}

TEST(TileRegister, NewFolderStartsEmptyAndWritesNothingUntilATileIsAdded) {
    Fixture f;
    // Given a texture file, LoadRegister takes its folder; with no register file there, it starts
    // an empty record.
    ASSERT_TRUE(f.Load(f.dir.File("123456789012345Su.BMP")));  // a texture: its folder
    EXPECT_THAT(f.messages.texts, ElementsAre("Creating new data record for " + f.dir.Str()));
    EXPECT_EQ(f.folder, f.dir.Str());
    EXPECT_EQ(f.reg.RegisterFolder(), f.dir.Str());
    EXPECT_TRUE(f.reg.Record().Tiles.empty());
    // An empty register that never changed is not written, so no file appears before the first
    // tile.
    f.reg.SaveRegister();
    EXPECT_FALSE(fs::exists(f.Reg()));

    f.Write(42);
    EXPECT_EQ(ReadBytes(f.Reg()), RegisterBytes({42}));
    EXPECT_TRUE(f.reg.Record().Changed);
}

TEST(TileRegister, EveryRegistrationIsOnDiskAtOnceWithItsCount) {
    Fixture f;
    WriteBytes(f.Reg(), RegisterBytes({5, 6}));
    ASSERT_TRUE(f.Load(f.dir.Str()));
    for (int64_t t = 10; t < 20; ++t) {
        f.Write(t);
        // The file on disk is complete and consistent after every single write.
        TileRegister fresh;
        RecordingMessages messages;
        std::string folder;
        ASSERT_TRUE(fresh.LoadRegister(f.dir.Str(), folder, messages));
        EXPECT_EQ(fresh.Record().Tiles, f.reg.Record().Tiles);
        EXPECT_THAT(messages.texts, ElementsAre()) << "after tile " << t;
    }
    // Each registration already wrote the file, so the following save must leave its bytes
    // identical and only clear Changed.
    const std::vector<uint8_t> appended = ReadBytes(f.Reg());
    f.reg.SaveRegister();
    EXPECT_EQ(ReadBytes(f.Reg()), appended);
    EXPECT_FALSE(f.reg.Record().Changed);
}

TEST(TileRegister, RegisteringAListedTileChangesNothing) {
    Fixture f;
    WriteBytes(f.Reg(), RegisterBytes({7, 8}));
    ASSERT_TRUE(f.Load(f.dir.Str()));
    // Tile 8 is already listed, so neither the list in memory nor the file changes.
    f.Write(8);
    EXPECT_FALSE(f.reg.Record().Changed);
    EXPECT_THAT(f.reg.Record().Tiles, ElementsAre(7, 8));
    EXPECT_EQ(ReadBytes(f.Reg()), RegisterBytes({7, 8}));
    EXPECT_TRUE(fs::exists(f.dir.File(AgnName(8))));  // the file itself is still written
}

TEST(TileRegister, BadNameRegistersTileZero) {
    Fixture f;
    ASSERT_TRUE(f.Load(f.dir.Str()));
    f.messages.texts.clear();
    // Neither name parses to a number: each is reported and each becomes tile 0, which is listed
    // once because the second is a duplicate.
    f.reg.RegisterTile(f.dir.File("an.agn"), f.folder, f.messages);
    f.reg.RegisterTile(f.dir.File("1234an.agn"), f.folder, f.messages);
    EXPECT_THAT(f.messages.texts, ElementsAre("error name2num", "error name2num"));
    EXPECT_THAT(f.reg.Record().Tiles, ElementsAre(0));
    // Tile 0's name is fifteen zeros and the suffix, the same 21-character form the crash test
    // filters on.
    EXPECT_EQ(AgnName(0), "000000000000000an.agn");
}

TEST(TileRegister, SwitchingFoldersSavesTheUnsavedRegisterFirst) {
    Fixture f;
    ASSERT_TRUE(fs::create_directory(f.dir.File("a")));
    ASSERT_TRUE(fs::create_directory(f.dir.File("b")));
    WriteBytes(f.dir.File("b/SYagn.adt"), RegisterBytes({900}));
    ASSERT_TRUE(f.Load(f.dir.File("a/100000000000000Su.bmp")));
    f.Write(1, f.dir.File("a"));
    f.Write(2, f.dir.File("a"));
    ASSERT_TRUE(f.reg.Record().Changed);
    // Someone spoils the file behind our back; the register in memory is what counts.
    WriteBytes(f.dir.File("a/SYagn.adt"), RegisterBytes({}, 0));

    // Loading folder b first writes a's unsaved register over the spoiled file, then reads b's
    // {900} and clears Changed.
    ASSERT_TRUE(f.Load(f.dir.File("b/100000000000000Su.bmp")));
    EXPECT_EQ(ReadBytes(f.dir.File("a/SYagn.adt")), RegisterBytes({1, 2}));
    EXPECT_EQ(f.reg.RegisterFolder(), f.dir.File("b"));
    EXPECT_EQ(f.folder, f.dir.File("b"));
    EXPECT_THAT(f.reg.Record().Tiles, ElementsAre(900));
    EXPECT_FALSE(f.reg.Record().Changed);

    // Writing into a folder registers it there, moving the register along.
    f.Write(3, f.dir.File("a"));
    // Writing into a reloads a's register from disk, {1, 2}, and appends 3; the 900 of b does not
    // come along.
    EXPECT_EQ(f.reg.RegisterFolder(), f.dir.File("a"));
    EXPECT_EQ(ReadBytes(f.dir.File("a/SYagn.adt")), RegisterBytes({1, 2, 3}));
}

TEST(TileRegister, LoadingTheLoadedFolderAgainReadsNothing) {
    Fixture f;
    WriteBytes(f.Reg(), RegisterBytes({1}));
    ASSERT_TRUE(f.Load(f.dir.Str()));
    // The file now lists more tiles than memory, so a second load that still shows only 1 proves
    // nothing was read.
    WriteBytes(f.Reg(), RegisterBytes({1, 2, 3}));
    f.folder = "elsewhere";
    // The folder of this path matches the loaded one, even though its extension is in upper case.
    ASSERT_TRUE(f.Load(f.dir.File("000000000000001an.AGN")));
    EXPECT_THAT(f.reg.Record().Tiles, ElementsAre(1));
    EXPECT_EQ(f.folder, f.dir.Str());  // the working folder still follows
}

TEST(TileRegister, RegisterFileIsFoundWhateverTheCaseOfItsName) {
    Fixture f;
    const std::string odd = f.dir.File("syAGN.ADT");
    WriteBytes(odd, RegisterBytes({11}));
    // If the writer's name already exists, the file system maps both names to one file and the
    // test cannot tell them apart.
    if (fs::exists(f.Reg())) {
        GTEST_SKIP() << "this file system ignores letter case";
    }
    ASSERT_TRUE(f.Load(f.dir.Str()));
    EXPECT_THAT(f.reg.Record().Tiles, ElementsAre(11));
    EXPECT_THAT(f.messages.texts, ElementsAre());
    f.Write(12);
    // The new tile is appended to the file that was found, not to a second file under the writer's
    // name.
    EXPECT_EQ(ReadBytes(odd), RegisterBytes({11, 12}));
    EXPECT_FALSE(fs::exists(f.Reg()));  // one register, not two

    // The chosen file's name does not matter; DeleteAllGenerated uses the register of its folder,
    // which here has the odd-case name.
    const DeleteSummary summary = f.reg.DeleteAllGenerated(f.dir.File("any.adt"), f.messages);
    EXPECT_TRUE(summary.RegisterRead);
    EXPECT_FALSE(fs::exists(odd));
}

TEST(DeleteAllGenerated, DeletesListedFilesAndTheRegister) {
    Fixture f;
    for (int64_t t : {1, 2, 3}) {
        WriteBytes(f.dir.File(AgnName(t)), {1});
    }
    WriteBytes(f.dir.File("foreign.agn"), {1});
    WriteBytes(f.Reg(), RegisterBytes({1, 2, 3}));
    // Tile 2 is still listed but its file is gone, so it is counted as missing, not as deleted.
    fs::remove(f.dir.File(AgnName(2)));  // removed by hand

    // Any .adt chosen in the dialog means the register of its folder.
    const DeleteSummary summary = f.reg.DeleteAllGenerated(f.dir.File("whatever.adt"), f.messages);
    // Only files named in the register are touched, so foreign.agn stays; the register file is
    // removed as well, and the register in memory is emptied but stays on this folder.
    EXPECT_THAT(f.messages.texts, ElementsAre("file doesnt exist", "2 files deleted"));
    EXPECT_EQ(summary.Deleted, 2);
    EXPECT_EQ(summary.Missing, 1);
    EXPECT_FALSE(fs::exists(f.dir.File(AgnName(1))));
    EXPECT_FALSE(fs::exists(f.dir.File(AgnName(3))));
    EXPECT_FALSE(fs::exists(f.Reg()));
    EXPECT_TRUE(fs::exists(f.dir.File("foreign.agn")));
    EXPECT_TRUE(f.reg.Record().Tiles.empty());
    EXPECT_FALSE(f.reg.Record().Changed);
    EXPECT_EQ(f.reg.RegisterFolder(), f.dir.Str());

    // The next file written there starts a new register.
    f.Write(4);
    EXPECT_EQ(ReadBytes(f.Reg()), RegisterBytes({4}));
}

TEST(DeleteAllGenerated, CorruptOrMissingRegisterDeletesNothing) {
    // The test runs once with corrupt register bytes and once with no register file; both give the
    // same message, and tile 1's file survives.
    for (const bool present : {true, false}) {
        Fixture f;
        WriteBytes(f.dir.File(AgnName(1)), {1});
        const std::vector<uint8_t> corrupt = RegisterBytes({1}, 1, "SY10");
        if (present) {
            WriteBytes(f.Reg(), corrupt);
        }
        const DeleteSummary summary = f.reg.DeleteAllGenerated(f.Reg(), f.messages);
        EXPECT_FALSE(summary.RegisterRead);
        EXPECT_THAT(f.messages.texts, ElementsAre("Data file corrupt"));
        EXPECT_TRUE(fs::exists(f.dir.File(AgnName(1))));
        if (present) {
            // A register that cannot be read is left exactly as it was.
            EXPECT_EQ(ReadBytes(f.Reg()), corrupt);
        }
    }
}

TEST(DeleteAllGenerated, EmptyRegisterIsDeletedWithCountZero) {
    Fixture f;
    WriteBytes(f.Reg(), RegisterBytes({}));
    // With no listed files, the count is zero and the register file is still removed.
    f.reg.DeleteAllGenerated(f.Reg(), f.messages);
    EXPECT_THAT(f.messages.texts, ElementsAre("0 files deleted"));
    EXPECT_FALSE(fs::exists(f.Reg()));
}

TEST(DeleteAllGenerated, FileThatCannotBeDeletedIsReportedAndStaysListed) {
    // A folder standing at a listed name cannot be deleted as a file, even by root.
    Fixture f;
    WriteBytes(f.dir.File(AgnName(1)), {1});
    ASSERT_TRUE(fs::create_directory(f.dir.File(AgnName(2))));
    WriteBytes(f.dir.File(AgnName(3)), {1});
    WriteBytes(f.Reg(), RegisterBytes({1, 2, 3}));
    const DeleteSummary summary = f.reg.DeleteAllGenerated(f.Reg(), f.messages);
    ASSERT_EQ(f.messages.texts.size(), 2u);
    EXPECT_THAT(f.messages.texts[0], HasSubstr("Cannot delete " + f.dir.File(AgnName(2))));
    EXPECT_EQ(f.messages.texts[1], "2 files deleted");
    EXPECT_THAT(summary.NotDeleted, ElementsAre(f.dir.File(AgnName(2))));
    // The register is rewritten, in memory and on disk, to keep only tile 2, whose path could not
    // be removed.
    EXPECT_EQ(ReadBytes(f.Reg()), RegisterBytes({2}));
    EXPECT_THAT(f.reg.Record().Tiles, ElementsAre(2));
    EXPECT_TRUE(fs::is_directory(f.dir.File(AgnName(2))));
}

TEST(DeleteCurrentAgn, OffersOnlyAnExistingFileOfALoadedTextureAndKeepsItListed) {
    Fixture f;
    TAutoTex tex;
    tex.Folder = f.dir.Str();
    tex.TileDigits = "123456789012345";
    WriteBytes(f.dir.File("123456789012345an.agn"), {1});
    // DeletableCurrentAgn gives a path only when the texture is loaded and the file built from
    // Folder and TileDigits exists.
    EXPECT_FALSE(DeletableCurrentAgn(tex));  // nothing loaded
    tex.Loaded = true;
    ASSERT_EQ(DeletableCurrentAgn(tex), f.dir.File("123456789012345an.agn"));
    EXPECT_EQ(DeleteCurrentConfirmation(tex),
              "This will delete file 123456789012345an.agn\r\rContinue with action?");

    f.Write(123456789012345);
    const std::vector<uint8_t> registerBefore = ReadBytes(f.Reg());
    // Deleting the current file leaves the register alone, so its bytes match the copy taken
    // before; a second delete finds nothing to remove.
    EXPECT_TRUE(DeleteCurrentAgn(tex));
    EXPECT_FALSE(fs::exists(f.dir.File("123456789012345an.agn")));
    EXPECT_FALSE(DeletableCurrentAgn(tex));
    EXPECT_FALSE(DeleteCurrentAgn(tex));
    EXPECT_EQ(ReadBytes(f.Reg()), registerBefore);

    // Deleting all afterwards finds that tile missing.
    f.messages.texts.clear();
    f.reg.DeleteAllGenerated(f.Reg(), f.messages);
    // Tile 123456789012345 is still listed but its file is gone, so it is counted as missing and
    // nothing is deleted.
    EXPECT_THAT(f.messages.texts, ElementsAre("file doesnt exist", "0 files deleted"));
}

#ifndef _WIN32
// A writer killed at random moments: every annotation file on disk must be listed in
// the register on disk, and the register must stay readable.
TEST(TileRegisterCrash, KilledWriterLeavesEveryWrittenFileListed) {
    AgnHeader header;
    MakeTrailer(header);
    // The child writes a copy of this encoded file, with no houses and no vegetation, for every
    // tile.
    const std::vector<uint8_t> fileBytes = EncodeAgn(header, {}, {});
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string registerPath = dir.File("SYagn.adt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so atexit handlers and static destructors of the copied
        // test process do not run in it; status 2 marks an exception.
        if (child == 0) {
            try {
                TileRegister reg;
                StampSequence stamps;
                NullMessages messages;
                std::string folder;
                reg.LoadRegister(dir.Str(), folder, messages);
                // The bound is far beyond what can be written before the kill, so the child should
                // never stop on its own.
                for (int64_t tile = 1; tile < 1000000; ++tile) {
                    std::vector<uint8_t> bytes = fileBytes;
                    CommitAgnFile(JoinPath(dir.Str(), AgnName(tile)), bytes, stamps, reg, folder,
                                  messages, Flush::Later);
                }
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        // Let it write a different number of files each round, then kill it mid-stride.
        const std::uintmax_t target = 8 + 8 * (20 + 97 * static_cast<std::uintmax_t>(round));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        // While the file is missing, file_size sets ec and returns a value that is not below
        // target, so the check on ec keeps the wait going; the 60-second deadline ends a wait that
        // never reaches the size.
        while (fs::file_size(registerPath, ec) < target || ec) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // If the child exited before the kill, the crash point was never tested, so the round
        // fails.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        TileRegister check;
        RecordingMessages messages;
        std::string folder;
        ASSERT_TRUE(check.LoadRegister(dir.Str(), folder, messages));
        // Killed between a tile and its count, the count lags by one; nothing else.
        for (const std::string& text : messages.texts) {
            EXPECT_EQ(text, "file size error");
        }
        // A kill never leaves part of an entry: the size stays 8 more than a multiple of 8.
        EXPECT_EQ((fs::file_size(registerPath) - 8) % 8, 0u);
        const std::set<int64_t> listed(check.Record().Tiles.begin(), check.Record().Tiles.end());
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            // Only 21-character names ending in an.agn are tile files, as AgnName makes them;
            // anything else in the folder is skipped.
            if (name.size() == 21 && name.ends_with("an.agn")) {
                ++files;
                NullMessages quiet;
                EXPECT_TRUE(listed.count(TileNumberOf(name, quiet))) << name << " is not listed";
                // Every file has its full size, so no half-written file ever appears under its
                // final name.
                EXPECT_EQ(fs::file_size(entry.path()), fileBytes.size()) << name;
            }
        }
        // The other way round, only the file in flight may be listed but missing.
        EXPECT_GE(files, 20u - 1);
        EXPECT_LE(listed.size(), files + 1);
    }
}
#endif

}  // namespace
}  // namespace sylvora
