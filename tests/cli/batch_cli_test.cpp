/*
 * Tests the batch and area commands and the progress line they draw. RunCommand returns the exit
 * code with the captured output and error text. CopySamples fills a scratch folder with the 17
 * sample textures. The batch tests check the text summary, the JSON report, the rejection of bad
 * options and how a settings file combines with flags. The ProgressLine tests call the line
 * builder directly at every width. The last test drives RunCli with string streams that act as a
 * terminal, to watch the bar being redrawn.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/progress.h"
#include "cli_runner.h"
#include "core/files/settings.h"
#include "core/test_util.h"

namespace sylvora::cli {
namespace {

using test::CopySamples;
using test::RunCommand;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Counts the entries whose extension is exactly ".agn" in the top level of the folder. The
// comparison gives 0 or 1, which is added to the count.
int CountAgn(const sylvora::test::TempDir& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        n += e.path().extension() == ".agn";
    }
    return n;
}

// Full path of a sample texture, taken from the build's sample folder by tile digits.
std::string Sample(const std::string& digits) {
    return (fs::path(SYLVORA_SAMPLES_DIR) / (digits + "Su.bmp")).string();
}

// A first batch run annotates every usable sample and prints a plain summary. A second run must
// write nothing and report every tile as already done.
TEST(BatchCli, SummaryWithLineEndsAndJson) {
    sylvora::test::TempDir dir;
    CopySamples(dir.Path());
    const auto r = RunCommand({"batch", dir.Str(), "--jobs", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("AGN files created         : "));
    EXPECT_THAT(r.out, HasSubstr("\nTexture files skipped    : 2\n"));  // water and winter
    // Without a terminal no carriage returns are printed, so no line is redrawn.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_THAT(r.err, Not(HasSubstr("progress")));  // no progress without a terminal
    const int written = CountAgn(dir);
    EXPECT_GT(written, 10) << "every texture without a limit";
    EXPECT_THAT(r.out, HasSubstr("AGN files created         : " + std::to_string(written) + "\n"));

    // A second run skips every annotated tile and says so as JSON.
    const auto again = RunCommand({"batch", dir.Str(), "--json"});
    ASSERT_EQ(again.code, 0) << again.err;
    const Json json = Json::parse(again.out);
    EXPECT_EQ(json["files_created"], 0);
    EXPECT_EQ(json["aborted"], false);
    EXPECT_EQ(json["counts"]["annotated_already"], written + 1);  // and the winter file
    EXPECT_EQ(json["textures_left"], 0);
    // Without --limit the JSON report gives the file limit as null.
    EXPECT_EQ(json["file_limit"], nullptr);
    EXPECT_EQ(again.err, "");
}

// The five textures a designer stumbles over: one named in upper case (used), one not
// DXT1, one too short, one water only and one without trees. Each is counted and named
// after the summary and in the JSON, and the exit code says that some could not be used.
TEST(BatchCli, ProblemTexturesAreCountedNamedAndFailTheRun) {
    sylvora::test::TempDir dir;
    // The upper-case name is still found as a texture. The file it gives is named with a
    // lower-case "an.agn".
    fs::copy_file(Sample("013001010101010"), dir.Path() / "013001010101010SU.BMP");
    std::vector<uint8_t> notDxt1 = sylvora::test::ReadBytes(Sample("013001010101011"));
    // Changes one byte of a copied sample so batch reports it as not DXT1.
    notDxt1[33] = '5';
    sylvora::test::WriteBytes(dir.File("013001010101011Su.bmp"), notDxt1);
    std::vector<uint8_t> cut = sylvora::test::ReadBytes(Sample("013001010101002"));
    // Cutting the file to 5000 bytes makes batch report it as too short.
    cut.resize(5000);
    sylvora::test::WriteBytes(dir.File("013001010101002Su.bmp"), cut);
    fs::copy_file(Sample("013001010101033"), dir.Path() / "013001010101033Su.bmp");  // water
    sylvora::test::WriteBytes(
        dir.File("013001010101023Su.bmp"),  // bright fields: no trees
        sylvora::test::MakeTextureFile(sylvora::test::UniformBlocks(0xFFFF, 0xFFFE, 0)));

    const auto text = RunCommand({"batch", dir.Str()});
    EXPECT_EQ(text.code, kExitFailure) << text.err;
    EXPECT_TRUE(fs::exists(dir.File("013001010101010an.agn")));
    EXPECT_EQ(CountAgn(dir), 1);
    EXPECT_THAT(text.out, HasSubstr("AGN files created         : 1\n"));
    // Each group is printed with its count followed by its names. Within a group, names come in
    // ascending order.
    EXPECT_THAT(text.out, HasSubstr("\n\nCould not be used: 2\n"
                                    "  013001010101002Su.bmp: too short\n"
                                    "  013001010101011Su.bmp: not DXT1\n"
                                    "Water only, skipped: 1\n"
                                    "  013001010101033Su.bmp\n"
                                    "No tree fitted, no file written: 1\n"
                                    "  013001010101023Su.bmp\n"));
    EXPECT_THAT(text.err, Not(HasSubstr("doesnt exist")));

    // The same facts as JSON, with every name. The tile written is now annotated already.
    fs::remove(dir.File("013001010101010an.agn"));
    const auto json = RunCommand({"batch", dir.Str(), "--json"});
    EXPECT_EQ(json.code, kExitFailure);
    const Json report = Json::parse(json.out);
    // "failed" counts only the two unusable textures. Water-only and no-tree textures are counted
    // but are not failures.
    EXPECT_EQ(report["counts"],
              Json::parse(R"({"written": 1, "annotated_already": 0, "water_only": 1,
                              "no_trees": 1, "unusable": 2, "failed": 2})"));
    std::vector<std::string> problems;
    // Flattens each problem to name, outcome and reason. A null reason becomes "-" so all four
    // entries compare as one list.
    for (const Json& p : report["problems"]) {
        problems.push_back(p["name"].get<std::string>() + " " + p["outcome"].get<std::string>() +
                           " " + (p["reason"].is_null() ? "-" : p["reason"].get<std::string>()));
    }
    EXPECT_EQ(problems, (std::vector<std::string>{"013001010101002Su.bmp unusable too short",
                                                  "013001010101011Su.bmp unusable not DXT1",
                                                  "013001010101023Su.bmp no_trees -",
                                                  "013001010101033Su.bmp water_only -"}));

    // A third run: the annotated tile is counted, and named only when asked.
    const auto quiet = RunCommand({"batch", dir.Str()});
    // Already-annotated tiles are counted in every run but named only with --verbose. The name is
    // printed as found, in upper case.
    EXPECT_THAT(quiet.out, HasSubstr("Annotated already, skipped: 1 (--verbose names them)\n"));
    const auto verbose = RunCommand({"batch", dir.Str(), "--verbose"});
    EXPECT_THAT(verbose.out, HasSubstr("Annotated already, skipped: 1\n  013001010101010SU.BMP\n"));
}

// --limit stops the run after that many files are written and reports how many textures were never
// looked at. A later run goes on where the earlier one stopped.
TEST(BatchCli, LimitSaysHowManyTexturesWereLeft) {
    sylvora::test::TempDir dir;
    CopySamples(dir.Path());
    const std::size_t textures = 17;
    const auto r = RunCommand({"batch", dir.Str(), "--limit", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CountAgn(dir), 3);
    // 013001010101000 to 013001010101002 gave three files: 14 of the 17 names are left.
    EXPECT_THAT(r.out, HasSubstr("\nThe file limit of 3 stopped the run: 14 textures not looked "
                                 "at.\nRun again to go on"));
    const auto json = RunCommand({"batch", dir.Str(), "--limit", "2", "--json"});
    const Json report = Json::parse(json.out);
    EXPECT_EQ(report["file_limit"], 2);
    EXPECT_EQ(report["limit_reached"], true);
    EXPECT_EQ(report["textures"], textures);
    EXPECT_GT(report["textures_left"].get<int>(), 0);
    // Three files from the first run plus two from this one.
    EXPECT_EQ(CountAgn(dir), 5);
    // "none", like no --limit, goes through every texture.
    const auto rest = RunCommand({"batch", dir.Str(), "--limit", "none", "--json"});
    EXPECT_EQ(Json::parse(rest.out)["textures_left"], 0);
    EXPECT_EQ(Json::parse(rest.out)["limit_reached"], false);
}

// Each bad option must fail with the usage exit code. The message names the option and points to
// the command's help. No file may be written.
TEST(BatchCli, BadOptionsAreRefusedNamingTheOptionAndChangeNothing) {
    sylvora::test::TempDir dir;
    CopySamples(dir.Path());
    struct Case {
        std::vector<std::string> extra;
        const char* message;
    };
    // Bad values are out of range, not a number, not a multiple of 100, an unknown word, or a
    // vegetation name where an index is needed. Two options that contradict each other and an
    // unknown option also fail.
    const Case cases[] = {
        {{"--limit", "0"}, "--limit: must be a number of files from 1 up, or none (got '0')"},
        {{"--limit", "ten"}, "--limit: must be a number of files from 1 up, or none"},
        {{"--jobs", "0"}, "--jobs: must be a whole number from 1 to 64"},
        {{"--planting", "70"}, "--planting: must be a whole number from 15 to 69"},
        {{"--max-trees", "550"}, "--max-trees: must be 100 to 1000 in steps of 100"},
        {{"--water-band", "huge"}, "--water-band: must be normal, wide or none (got 'huge')"},
        {{"--veg1", "Oak"}, "--veg1: must be an index 0 to 6"},
        {{"--preserve", "--no-preserve"}, "give either --preserve or --no-preserve"},
        {{"--bogus"}, "--bogus"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"batch", dir.Str()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = RunCommand(args);
        EXPECT_EQ(r.code, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_THAT(r.err, HasSubstr("Try 'sylvora-cli batch --help'."));
    }
    // A missing settings file is a plain failure, not a usage error, as is a folder that does not
    // exist.
    const auto missingSettings = RunCommand({"batch", dir.Str(), "--settings", dir.File("x.ini")});
    EXPECT_EQ(missingSettings.code, kExitFailure);
    EXPECT_THAT(missingSettings.err, HasSubstr("does not exist"));
    EXPECT_EQ(CountAgn(dir), 0);
    EXPECT_EQ(RunCommand({"batch", dir.File("nowhere")}).code, kExitFailure);
}

// The settings file supplies the defaults; flags win over it. A file written by hand
// with one key changes that key only.
TEST(BatchCli, SettingsFileGivesTheDefaults) {
    // Runs batch on a fresh folder holding one sample and returns the trees planted, so each
    // option set can be compared by that one number.
    auto treesWith = [](const std::vector<std::string>& extra) {
        sylvora::test::TempDir dir;
        fs::copy_file(Sample("013001010101010"), dir.Path() / "013001010101010Su.bmp");
        std::vector<std::string> args = {"batch", dir.Str(), "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunCommand(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return Json::parse(r.out)["trees_planted"].get<int>();
    };
    sylvora::test::TempDir settingsDir;
    Settings sparse;
    sparse.Planting = 20;  // very sparse: a pixel must be nearly black to count
    sparse.WideTrees = true;
    SaveSettings(settingsDir.File("Sylvora.ini"), sparse, settingsDir.Str());
    const std::string handWritten = settingsDir.File("planting.ini");
    // A one-line ini with no line end and only the Planting key.
    sylvora::test::WriteBytes(handWritten, {'P', 'l', 'a', 'n', 't', 'i', 'n', 'g', '=', '2', '0'});

    const int byDefault = treesWith({});
    const int fromSettings = treesWith({"--settings", settingsDir.File("Sylvora.ini")});
    const int flagWins = treesWith({"--settings", settingsDir.File("Sylvora.ini"), "--planting",
                                    "39", "--tree-spacing", "start"});
    const int partial = treesWith({"--settings", handWritten});
    const int partialAsFlag = treesWith({"--planting", "20"});
    EXPECT_GT(byDefault, 0);
    EXPECT_LT(fromSettings, byDefault);
    // Overriding both keys the settings file changed is expected to bring the count back to the
    // plain run's.
    EXPECT_EQ(flagWins, byDefault);
    // A file with only Planting=20 must act exactly like the flag --planting 20.
    EXPECT_EQ(partial, partialAsFlag);
    EXPECT_LT(partial, byDefault);
}

// A bad number in the settings file costs that key alone, as in the window: the
// warning names the file, the key, the value and the value used instead, and every
// other key of the file still counts.
TEST(BatchCli, ABadSettingCostsItsKeyAloneNamingFileKeyAndValue) {
    auto run = [](const std::vector<std::string>& extra) {
        sylvora::test::TempDir dir;
        fs::copy_file(Sample("013001010101010"), dir.Path() / "013001010101010Su.bmp");
        std::vector<std::string> args = {"batch", dir.Str(), "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCommand(args);
    };
    sylvora::test::TempDir settingsDir;
    const std::string bad = settingsDir.File("bad.ini");
    // Windows line ends, a density that is not a number and a valid planting value.
    const std::string text = "Density=x\r\nPlanting=20\r\n";
    sylvora::test::WriteBytes(bad, std::vector<uint8_t>(text.begin(), text.end()));
    const auto r = run({"--settings", bad});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(bad + ": the value \"x\" of \"Density\" is not a whole "
                                       "number; 100 is used instead\n"));
    const auto asFlag = run({"--planting", "20"});
    ASSERT_EQ(asFlag.code, 0) << asFlag.err;
    // The planting key still counts: the tree total equals that of --planting 20.
    EXPECT_EQ(Json::parse(r.out)["trees_planted"], Json::parse(asFlag.out)["trees_planted"]);
}

TEST(AreaCli, ListsTheAreaAndRunsItInTheFolder) {
    sylvora::test::TempDir dir;
    CopySamples(dir.Path());
    // The corners take in two tiles, 010 and 011, which both exist among the copied samples. Both
    // get annotated and no other file is written.
    const auto r = RunCommand({"area", "45", "10", "44.99", "10.02", "--folder", dir.Str()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("Processing 2 files\n"));
    EXPECT_TRUE(fs::exists(dir.Path() / "013001010101010an.agn"));
    EXPECT_TRUE(fs::exists(dir.Path() / "013001010101011an.agn"));
    EXPECT_EQ(CountAgn(dir), 2);
}

// An area larger than the scenery at hand: the textures that are not in the folder are
// one line, and named only when asked; they are no failure.
TEST(AreaCli, TexturesNotInTheFolderAreOneLine) {
    sylvora::test::TempDir dir;
    // The folder is empty, so all 1104 tiles of this area are missing. The run still exits 0 and
    // the summary stays under 12 lines.
    const auto r = RunCommand({"area", "46", "10", "44", "12", "--folder", dir.Str()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("Processing 1104 files\n"));
    EXPECT_THAT(r.out, HasSubstr("\nNot in the folder: 1104 (--verbose names them)\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 12);

    // With --verbose each missing texture is named with the reason "missing".
    const auto verbose =
        RunCommand({"area", "45", "10", "44.99", "10.02", "--folder", dir.Str(), "--verbose"});
    EXPECT_THAT(verbose.out, HasSubstr("Not in the folder: 2\n"
                                       "  013001010101010Su.bmp: missing\n"
                                       "  013001010101011Su.bmp: missing\n"));
    const auto json =
        RunCommand({"area", "45", "10", "44.99", "10.02", "--folder", dir.Str(), "--json"});
    const Json report = Json::parse(json.out);
    EXPECT_EQ(report["listed"], 2);
    EXPECT_EQ(report["counts"]["failed"], 0);
    EXPECT_EQ(report["problems"][0]["reason"], "missing");
}

TEST(AreaCli, PositionsOffTheGlobeAreRefused) {
    // A latitude of 95, a longitude of -181 and "nan" must each be refused as a usage error.
    for (const auto& corners : std::vector<std::vector<std::string>>{
             {"95", "10", "44", "11"}, {"45", "-181", "44", "11"}, {"45", "10", "nan", "11"}}) {
        std::vector<std::string> args = {"area"};
        args.insert(args.end(), corners.begin(), corners.end());
        const auto r = RunCommand(args);
        EXPECT_EQ(r.code, kExitUsage) << corners[0];
        EXPECT_THAT(r.err, HasSubstr("must be a number from"));
    }
}

// The progress line fits every terminal from 40 columns up, and is cut but never wider
// below that.
TEST(ProgressLine, NeverWiderThanTheTerminal) {
    // Covers an empty state, a first step, a middle step, a run of three days of seconds near the
    // end of three million items, and a finished run.
    const ProgressState states[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 3000, 1, 0, 0, 0.01},
        {1234, 3000, 1100, 120, 14, 5.5},
        {2999999, 3000000, 2999990, 1, 8, 86400.0 * 3},
        {3000, 3000, 3000, 0, 0, 12},
    };
    for (const ProgressState& s : states) {
        for (int columns = 1; columns <= 220; ++columns) {
            const std::string line = ProgressLine(s, columns);
            // At each width the line must stay at least one column short, so at width 1 it must be
            // empty.
            ASSERT_LE(static_cast<int>(line.size()), std::max(columns - 1, 0))
                << columns << ": " << line;
            // From 40 columns the line must start with the bar and show the done/total count.
            if (columns >= 40) {
                EXPECT_EQ(line.front(), '[') << columns << ": " << line;
                EXPECT_NE(line.find(std::to_string(s.Done) + "/" + std::to_string(s.Total)),
                          std::string::npos)
                    << line;
            }
        }
    }
    // At 80 columns every figure is there; at 40 the bar and the count at least.
    const std::string wide = ProgressLine({1500, 3000, 1400, 50, 2, 10}, 80);
    for (const char* figure : {"] 1500/3000", " 50%", "0:00:10 left", "150/s"}) {
        EXPECT_THAT(wide, HasSubstr(figure));
    }
    EXPECT_THAT(ProgressLine({1500, 3000, 1400, 50, 2, 10}, 120),
                HasSubstr("1400 written, 50 skipped, 2 failed"));
}

// A run on a terminal of 80 columns: the bar is redrawn in place, on one line, and taken
// away before the summary.
TEST(ProgressLine, RedrawnInPlaceOnATerminal) {
    sylvora::test::TempDir dir;
    CopySamples(dir.Path());
    for (const int columns : {80, 40, 30}) {
        // Removes the annotation files of the previous width, so every width runs over all 17
        // textures again.
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            if (entry.path().extension() != ".bmp") {
                fs::remove(entry.path());
            }
        }
        std::ostringstream out, err;
        std::istringstream in;
        // String streams stand in for the console so the drawn frames can be read back afterwards.
        CliIo io{out, err, &in, false, false, true, columns};
        EXPECT_EQ(RunCli({"batch", dir.Str(), "--jobs", "1"}, io), 0);
        const std::string drawn = err.str();
        // No newline may appear: frames are separated by carriage returns only, and the bar is
        // cleared before the summary is written to the output stream.
        EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
        ASSERT_FALSE(drawn.empty());
        std::size_t longest = 0;
        std::istringstream frames(drawn);
        // Splits the error text at each carriage return to measure every frame drawn.
        for (std::string frame; std::getline(frames, frame, '\r');) {
            longest = std::max(longest, frame.size());
        }
        EXPECT_LE(longest, static_cast<std::size_t>(columns - 1));
        // The final frame must show all 17 textures as done.
        EXPECT_THAT(drawn, HasSubstr("17/17"));
        EXPECT_THAT(out.str(), StartsWith("AGN files created"));
    }
}

}  // namespace
}  // namespace sylvora::cli
