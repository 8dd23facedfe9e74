/*
 * Exercises the agn-info, delete-all, delete and annotate commands end to end. RunCommand returns
 * the exit code and the captured output and error text, and each test works in its own scratch
 * Folder. SampleAgn builds an annotation file in memory with EncodeAgn. Generated and SampleTile
 * prepare folders that hold a register SYagn.adt, listed tiles or a copied sample texture. A
 * tile's annotation file is its 15 digits plus "an.agn" and its texture is the same digits plus
 * "Su.bmp", so tests derive one name from the other. Many tests run several commands on one
 * folder, so each later step depends on the files the earlier steps left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/files/settings.h"
#include "core/test_util.h"

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::RegisterBytes;
using test::RunCommand;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

using Folder = test::TempDir;

// Builds a complete annotation file with one house and two vegetation rectangles. Its stamp,
// description and counts are the values the agn-info assertions below look for.
std::vector<uint8_t> SampleAgn() {
    AgnHeader h;
    h.Stamp = 0x3CA9B0E1u;
    h.Description = "Oak";
    // MakeTrailer fills the header's trailer. agn-info later reports it as 40 bytes starting with
    // the listed values.
    MakeTrailer(h);
    const std::vector<AgnHouse> houses = {{0.0f, 0.0f, 0xAB, 0.5f, 0.02f, 0.03f}};
    // The two rectangles sit at the lower-left corner and near the middle. This gives agn-info two
    // distinct pixel conversions to check.
    const std::vector<AgnVegRect> veg = {{-0.5f, -0.5f, 0.012f, 0.012f},
                                         {0.0f, 0.25f, 0.012f, 0.012f}};
    return EncodeAgn(h, houses, veg);
}

// Checks the text report and the JSON report of agn-info against SampleAgn, field by field.
TEST(AgnInfoCli, ShowsHeaderCountsAndRecordsInBothUnits) {
    Folder dir;
    const std::string file = dir.File("123456789012345an.agn");
    WriteBytes(file, SampleAgn());
    const CliRun text = RunCommand({"agn-info", file});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("house count:        1"));
    EXPECT_THAT(text.out, HasSubstr("vegetation count:   2"));
    // The stamp is shown in hex in the text report. The JSON report carries the same value as a
    // plain decimal number.
    EXPECT_THAT(text.out, HasSubstr("stamp:              0x3CA9B0E1"));
    EXPECT_THAT(text.out, HasSubstr("3 bytes \"Oak\""));
    EXPECT_THAT(text.out, HasSubstr("vegetation type 1:  1 (Deciduous)"));
    EXPECT_THAT(text.out, HasSubstr("trailer:            40 bytes: 10 32 54 76 00"));
    EXPECT_THAT(text.out, HasSubstr("extra 0x000000AB"));
    // Pixel values expected for the rectangle at (-0.5, -0.5) with size 0.012. They are consistent
    // with (v + 0.5) × 256 cut to a whole number: -0.5 gives 0, and -0.488 gives 3.
    EXPECT_THAT(text.out, HasSubstr("-> 0, 0, 3, 3"));
    // The second rectangle follows the same rule: x 0.0 gives 128, y 0.25 gives 192, and 0.25 +
    // 0.012 gives 195.
    EXPECT_THAT(text.out, HasSubstr("-> 128, 192, 131, 195"));

    const CliRun json = RunCommand({"agn-info", file, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const nlohmann::json info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info["header"]["VegCount"], 2);
    EXPECT_EQ(info["header"]["Stamp"], 1017753825u);
    EXPECT_EQ(info["header"]["Description"], "Oak");
    EXPECT_EQ(info["counts"],
              nlohmann::json::parse(R"({"houses": 1, "vegetation": 2, "trailerBytes": 40})"));
    // The JSON report gives rectangles in pixels too, matching the text line above.
    EXPECT_EQ(info["vegetation"][1]["Left"], 128);
    EXPECT_EQ(info["vegetation"][1]["Bottom"], 195);
    EXPECT_EQ(info["houses"][0]["Angle"], 0.5);
}

// A truncated file and a missing file must both fail with code 1. The file is named on the error
// stream and nothing is printed as a report.
TEST(AgnInfoCli, BrokenOrMissingFileIsAnErrorNamingIt) {
    Folder dir;
    const std::string file = dir.File("123456789012345an.agn");
    std::vector<uint8_t> broken = SampleAgn();
    broken.resize(70);  // inside the house record
    WriteBytes(file, broken);
    const CliRun r = RunCommand({"agn-info", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr(file));
    // The message tells how many house records the header promised, here 1.
    EXPECT_THAT(r.err, HasSubstr("1 house records"));
    EXPECT_EQ(r.out, "");

    const CliRun missing = RunCommand({"agn-info", dir.File("nothing.agn")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_THAT(missing.err, HasSubstr("no such file"));
}

// A folder with a register listing three tiles, of which the second is missing.
struct Generated {
    Folder dir;
    Generated() {
        WriteBytes(dir.File("000000000000001an.agn"), {1});
        WriteBytes(dir.File("000000000000003an.agn"), {1});
        WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1, 2, 3}));
    }
    // True when all three files are still present, that is, when delete-all touched nothing.
    bool Untouched() const {
        return fs::exists(dir.File("000000000000001an.agn")) &&
               fs::exists(dir.File("000000000000003an.agn")) && fs::exists(dir.File("SYagn.adt"));
    }
};

// Confirmation is accepted only on a terminal and only with a yes answer. Piped input saying "y"
// is refused, as are "n" and an empty answer. Each case gets a fresh folder and must leave every
// file in place.
TEST(DeleteAllCli, RefusesWithoutConfirmation) {
    const struct {
        const char* what;
        bool terminal;
        std::string answer;
    } cases[] = {
        {"no terminal", false, "y\n"}, {"answered no", true, "n\n"}, {"no answer", true, ""}};
    for (const auto& c : cases) {
        Generated g;
        const CliRun r = RunCommand({"delete-all", g.dir.Str()}, c.answer, c.terminal);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_TRUE(g.Untouched()) << c.what;
        EXPECT_THAT(r.out, Not(HasSubstr("files deleted"))) << c.what;
    }
}

// Runs once with an interactive "Y" answer and once with --yes. Both must delete the two existing
// tiles and the register.
TEST(DeleteAllCli, DeletesAfterYesOnATerminalOrWithTheFlag) {
    for (const bool flag : {false, true}) {
        Generated g;
        const CliRun r = flag ? RunCommand({"delete-all", g.dir.Str(), "--yes"})
                              : RunCommand({"delete-all", g.dir.Str()}, "Y\n", true);
        EXPECT_EQ(r.code, 0) << r.err;
        // Two files: tiles 1 and 3. Tile 2 is reported on the error stream, not counted.
        EXPECT_EQ(r.out, "2 files deleted\n");
        // The listed file that was gone already is named.
        EXPECT_THAT(r.err, HasSubstr(g.dir.File("000000000000002an.agn") +
                                     ": listed in the register, but gone already\n"));
        // The gone file is reported only with the wording above, not with this other text.
        EXPECT_THAT(r.err, Not(HasSubstr("file doesnt exist")));
        if (!flag) {
            // The question names the folder and the number of files.
            EXPECT_THAT(r.err, HasSubstr("This will delete all files created by Sylvora\n"
                                         "in this folder.   Note that any file originally\n"
                                         "created with Sylvora that has subsequently\n"
                                         "been edited by any other means will also be\n"
                                         "deleted.\n\nFolder: " +
                                         g.dir.Str() +
                                         "\n3 annotation files listed in SYagn.adt (1 of them "
                                         "gone already), and SYagn.adt itself\n\n"
                                         "Continue with action?\n"));
        }
        EXPECT_FALSE(fs::exists(g.dir.File("000000000000001an.agn")));
        EXPECT_FALSE(fs::exists(g.dir.File("SYagn.adt")));
    }
}

// Two failure paths. The first is a register whose content cannot be read. The second is a listed
// file that cannot be removed. In both the register must survive, so a later run can still find
// what is left.
TEST(DeleteAllCli, CorruptRegisterAndUndeletableFileFail) {
    Folder dir;
    // These eight bytes are not a register RegisterBytes would produce, and the command reports
    // the data as corrupt.
    WriteBytes(dir.File("SYagn.adt"), {'X', 'Y', '0', '1', 0, 0, 0, 0});
    const CliRun corrupt = RunCommand({"delete-all", dir.Str(), "--yes"});
    EXPECT_EQ(corrupt.code, 1);
    EXPECT_EQ(corrupt.err, dir.File("SYagn.adt") + ": error: Data file corrupt\n");
    EXPECT_TRUE(fs::exists(dir.File("SYagn.adt")));

    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1}));
    // A directory under the listed file's name makes that deletion fail. The run then reports 0
    // deleted and keeps the register.
    fs::create_directory(dir.File("000000000000001an.agn"));
    const CliRun stuck = RunCommand({"delete-all", dir.Str(), "--yes"});
    EXPECT_EQ(stuck.code, 1);
    EXPECT_THAT(stuck.err, HasSubstr("Cannot delete " + dir.File("000000000000001an.agn")));
    EXPECT_EQ(stuck.out, "0 files deleted\n");
    EXPECT_TRUE(fs::exists(dir.File("SYagn.adt")));
}

// delete takes a texture path and removes the annotation file named from the same digits. The
// register keeps listing the tile afterwards.
TEST(DeleteCli, DeletesTheTexturesFileOnlyWhenConfirmedAndKeepsItListed) {
    Folder dir;
    const std::string texture = dir.File("123012301230123Su.bmp");
    // The texture content comes from the test helpers. delete only needs the name to derive the
    // annotation file.
    WriteBytes(texture, test::MakeTextureFile(test::UniformBlocks(0x2222, 0x1111, 0)));
    const std::string agn = dir.File("123012301230123an.agn");
    WriteBytes(agn, SampleAgn());
    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({123012301230123}));

    // Without a terminal or --yes the request is refused and the annotation file stays.
    const CliRun refused = RunCommand({"delete", texture});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(fs::exists(agn));

    const CliRun asked = RunCommand({"delete", texture}, "yes\n", true);
    EXPECT_EQ(asked.code, 0) << asked.err;
    EXPECT_THAT(asked.err, HasSubstr("This will delete file 123012301230123an.agn\n\n"
                                     "Continue with action?\n"));
    EXPECT_FALSE(fs::exists(agn));
    // The register bytes are unchanged after the deletion.
    EXPECT_EQ(test::ReadBytes(dir.File("SYagn.adt")), RegisterBytes({123012301230123}));

    // Deleting again finds no annotation file. This is not an error: the exit code is 0.
    const CliRun again = RunCommand({"delete", texture, "--yes"});
    EXPECT_EQ(again.code, 0);
    EXPECT_THAT(again.out, HasSubstr("nothing deleted"));

    // The register file is not a texture name, so delete fails.
    const CliRun notTexture = RunCommand({"delete", dir.File("SYagn.adt"), "--yes"});
    EXPECT_EQ(notTexture.code, 1);
}

// A sample texture copied into a scratch folder.
struct SampleTile {
    Folder dir;
    std::string digits = "013001010101002";
    std::string texture = dir.File(digits + "Su.bmp");
    std::string agn = dir.File(digits + "an.agn");
    SampleTile() {
        fs::copy_file(std::string(SYLVORA_SAMPLES_DIR) + "/" + digits + "Su.bmp", texture);
    }
    // Decodes the annotation file from disk on every call, so each read sees the latest run's
    // result.
    AgnData Read() const { return DecodeAgn(test::ReadBytes(agn), agn); }
};

// Reads the number after "trees:" in annotate's text output. Six is the length of "trees:", and
// std::stoi skips the space before the number. Returns -1 when the word is absent.
int PlantedCount(const std::string& out) {
    const std::size_t at = out.find("trees:");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 6));
}

// annotate must write the annotation file, print its path and the planted count, and list the tile
// in a new register. delete-all must then remove both files but not the texture.
TEST(AnnotateCli, WritesRegistersAndDeleteAllRemovesBoth) {
    SampleTile t;
    const CliRun r = RunCommand({"annotate", t.texture});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Agn file saved\n"));
    EXPECT_THAT(r.out, HasSubstr(t.agn));
    const int planted = PlantedCount(r.out);
    ASSERT_GT(planted, 0);

    const CliRun info = RunCommand({"agn-info", t.agn, "--json"});
    ASSERT_EQ(info.code, 0) << info.err;
    // The header's vegetation count must equal the trees annotate said it planted. A fresh file
    // has no houses.
    EXPECT_EQ(nlohmann::json::parse(info.out)["header"]["VegCount"], planted);
    EXPECT_EQ(nlohmann::json::parse(info.out)["header"]["HouseCount"], 0);
    // The tile is stored as a number, so the leading zero of 013001010101002 is gone:
    // 13001010101002.
    EXPECT_EQ(test::ReadBytes(t.dir.File("SYagn.adt")), RegisterBytes({13001010101002}));

    const CliRun gone = RunCommand({"delete-all", t.dir.Str(), "--yes"});
    EXPECT_EQ(gone.code, 0) << gone.err;
    EXPECT_EQ(gone.out, "1 files deleted\n");
    EXPECT_FALSE(fs::exists(t.agn));
    EXPECT_FALSE(fs::exists(t.dir.File("SYagn.adt")));
    EXPECT_TRUE(fs::exists(t.texture));
}

// Header settings written by an earlier run hold on later runs even with --no-preserve. Only an
// option given on the command line replaces its own field. Here the density of 30 survives the
// --max1 run and gives way only to --density 70.
TEST(AnnotateCli, ExistingFileSettingsHoldUnlessOverridden) {
    SampleTile t;
    ASSERT_EQ(RunCommand({"annotate", t.texture, "--density", "30", "--veg1", "Palm tree"}).code,
              0);
    EXPECT_EQ(t.Read().Header.TreeDensity, 30);
    // "Palm tree" given by name is stored as vegetation type 6.
    EXPECT_EQ(t.Read().Header.VegType1, 6);
    ASSERT_EQ(RunCommand({"annotate", t.texture, "--no-preserve", "--max1", "40"}).code, 0);
    EXPECT_EQ(t.Read().Header.TreeDensity, 30);
    EXPECT_EQ(t.Read().Header.VegType1, 6);
    EXPECT_EQ(t.Read().Header.MaxHeight1, 40.0f);
    ASSERT_EQ(RunCommand({"annotate", t.texture, "--no-preserve", "--density", "70"}).code, 0);
    EXPECT_EQ(t.Read().Header.TreeDensity, 70);
}

// The settings file supplies values only where no annotation file exists yet. Once the file holds
// a value, it wins over the settings file. A command-line option wins over both.
TEST(AnnotateCli, SettingsFileGivesWayToTheExistingFileAndOptionsToNeither) {
    SampleTile t;
    const std::string ini = t.dir.File("Sylvora.ini");
    Settings stored;
    PlantingOptions planting;
    HeaderOptions header;
    header.TreeDensity = 40;
    header.VegType2 = 5;
    // Fills the stored settings from the chosen options, so the ini holds density 40 and
    // vegetation type 2 = 5.
    FromOptions(planting, header, stored);
    SaveSettings(ini, stored, t.dir.Str());

    ASSERT_EQ(RunCommand({"annotate", t.texture, "--settings", ini}).code, 0);
    EXPECT_EQ(t.Read().Header.TreeDensity, 40);
    EXPECT_EQ(t.Read().Header.VegType2, 5);
    // Writes density 30 into the file, which the next run with the settings file must keep.
    ASSERT_EQ(RunCommand({"annotate", t.texture, "--no-preserve", "--density", "30"}).code, 0);
    ASSERT_EQ(RunCommand({"annotate", t.texture, "--no-preserve", "--settings", ini}).code, 0);
    EXPECT_EQ(t.Read().Header.TreeDensity, 30);
    ASSERT_EQ(
        RunCommand({"annotate", t.texture, "--no-preserve", "--settings", ini, "--veg2", "0"}).code,
        0);
    EXPECT_EQ(t.Read().Header.VegType2, 0);
}

// Runs with and without preservation over an existing file with one house and two rectangles.
// Houses are kept either way. The old rectangles are kept, in front of the new ones, only when
// preserving.
TEST(AnnotateCli, OldVegetationAndHousesAreKeptWhilePreserving) {
    for (const bool preserve : {true, false}) {
        SampleTile t;
        AgnHeader h;
        MakeTrailer(h);
        const std::vector<AgnHouse> houses = {{0.1f, 0.1f, 3, 0.0f, 0.01f, 0.01f}};
        const std::vector<AgnVegRect> old = {{-0.49f, -0.49f, 0.012f, 0.012f},
                                             {0.45f, 0.45f, 0.012f, 0.012f}};
        WriteBytes(t.agn, EncodeAgn(h, houses, old));
        std::vector<std::string> args = {"annotate", t.texture};
        if (!preserve) {
            args.push_back("--no-preserve");
        }
        const CliRun r = RunCommand(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const AgnData data = t.Read();
        // Preserving keeps both old rectangles. --no-preserve keeps none. The output reports that
        // number as "old kept".
        const std::size_t kept = preserve ? 2 : 0;
        EXPECT_THAT(r.out, HasSubstr(std::to_string(kept) + " old kept"));
        EXPECT_EQ(data.Houses, houses);
        // The file must hold exactly the kept rectangles plus the ones reported as planted.
        ASSERT_EQ(data.VegRects.size(), kept + static_cast<std::size_t>(PlantedCount(r.out)));
        if (preserve) {
            EXPECT_EQ(data.VegRects[0], old[0]);
            EXPECT_EQ(data.VegRects[1], old[1]);
        }
    }
}

// A folder where this program wrote nothing has nothing to delete: no error.
TEST(DeleteAllCli, FolderWithoutRegisterHasNothingToDelete) {
    // The unlisted file must survive, and the run exits 0 with an explanation.
    Folder dir;
    WriteBytes(dir.File("000000000000001an.agn"), {1});  // not ours: not listed anywhere
    const CliRun r = RunCommand({"delete-all", dir.Str()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, dir.Str() +
                         ": nothing to delete: there is no register SYagn.adt, so this "
                         "program wrote no file here\n");
    EXPECT_TRUE(fs::exists(dir.File("000000000000001an.agn")));

    // The JSON report of a Generated folder lists the two deleted files. It lists the
    // listed-but-gone tile 2 under "missing".
    Generated g;
    const CliRun json = RunCommand({"delete-all", g.dir.Str(), "--yes", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["deleted"].size(), 2u);
    EXPECT_EQ(report["missing"], nlohmann::json::array({g.dir.File("000000000000002an.agn")}));
}

// A texture whose name does not hold a tile's 15 digits would give "an.agn" or
// "12345an.agn", which nothing can use or delete again: refused, naming the file, with
// nothing written.
TEST(AnnotateCli, NamesThatAreNoTileNamesAreRefused) {
    // One name has no digits, one has five and one has 14. Each is one short of the 15 a tile name
    // needs.
    for (const char* name : {"lake.bmp", "12345Su.bmp", "01300101010100Su.bmp"}) {
        Folder dir;
        const std::string texture = dir.File(name);
        fs::copy_file(std::string(SYLVORA_SAMPLES_DIR) + "/013001010101002Su.bmp", texture);
        const CliRun r = RunCommand({"annotate", texture});
        EXPECT_EQ(r.code, kExitFailure) << name;
        EXPECT_THAT(r.err, HasSubstr(texture + " is not a tile name"));
        EXPECT_THAT(r.err, HasSubstr("nothing written"));
        int files = 0;
        // Counts every entry in the folder. Only the copied texture may be there: no annotation
        // file and no register.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) {
            ++files;
        }
        EXPECT_EQ(files, 1) << name;
    }
}

// The JSON report of annotate names the file written and its size on disk. It also gives the
// planted count, which must equal the header's vegetation count, and the number of tiles in the
// register. delete --json then reports the deletion.
TEST(AnnotateCli, JsonTellsTheFileWritten) {
    SampleTile t;
    const CliRun r = RunCommand({"annotate", t.texture, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["written"], true);
    EXPECT_EQ(report["file"], t.agn);
    EXPECT_EQ(report["bytes"], fs::file_size(t.agn));
    EXPECT_EQ(report["trees_planted"], t.Read().Header.VegCount);
    EXPECT_EQ(report["register_tiles"], 1);

    const CliRun deleted = RunCommand({"delete", t.texture, "--yes", "--json"});
    EXPECT_EQ(nlohmann::json::parse(deleted.out)["deleted"], true);
}

// An annotation file that is there but cannot be read is never replaced unasked: the
// command names it, says its content cannot be kept and writes nothing; with
// --replace-unreadable it is replaced.
TEST(AnnotateCli, AnUnreadableAnnotationFileIsReplacedOnlyWhenAsked) {
    // The cut file must be reported on the error stream and left byte for byte as it was. No
    // output is printed.
    SampleTile t;
    std::vector<uint8_t> cut = SampleAgn();
    cut.resize(70);  // inside the house record
    WriteBytes(t.agn, cut);
    const CliRun refused = RunCommand({"annotate", t.texture});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, HasSubstr(t.agn));
    EXPECT_THAT(refused.err, HasSubstr("cannot be kept"));
    EXPECT_THAT(refused.err, HasSubstr("--replace-unreadable"));
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(test::ReadBytes(t.agn), cut);

    // With the flag the file is rewritten, agn-info can read it again, and the tile is listed in
    // the register.
    const CliRun replaced = RunCommand({"annotate", t.texture, "--replace-unreadable"});
    ASSERT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_THAT(replaced.out, HasSubstr("Agn file saved\n"));
    EXPECT_EQ(RunCommand({"agn-info", t.agn}).code, 0);
    EXPECT_EQ(test::ReadBytes(t.dir.File("SYagn.adt")), RegisterBytes({13001010101002}));
}

// A missing texture fails, and no register is created for it.
TEST(AnnotateCli, MissingTextureFails) {
    Folder dir;
    const CliRun r = RunCommand({"annotate", dir.File("123012301230123Su.bmp")});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("no such file"));
    EXPECT_FALSE(fs::exists(dir.File("SYagn.adt")));
}

}  // namespace
}  // namespace sylvora::cli
