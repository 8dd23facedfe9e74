#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "core/settings.h"
#include "core/test_util.h"

namespace sylvora::cli {
namespace {

using test::RunCommand;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

void CopySamples(const sylvora::test::TempDir& dir) {
    for (const auto& e : fs::directory_iterator(SYLVORA_SAMPLES_DIR)) {
        if (e.path().extension() == ".bmp") {
            fs::copy_file(e.path(), dir.Path() / e.path().filename());
        }
    }
}

int CountAgn(const sylvora::test::TempDir& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        n += e.path().extension() == ".agn";
    }
    return n;
}

TEST(BatchCli, SummaryWithLineEndsAndJson) {
    sylvora::test::TempDir dir;
    CopySamples(dir);
    const auto r = RunCommand({"batch", dir.Str(), "--limit", "none", "--jobs", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("AGN files created         : "));
    EXPECT_THAT(r.out, HasSubstr("\nTexture files skipped    : 2\n"));  // water and winter
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_THAT(r.err, HasSubstr("progress: "));
    const int written = CountAgn(dir);
    EXPECT_GT(written, 10);
    EXPECT_THAT(r.out, HasSubstr("AGN files created         : " + std::to_string(written) + "\n"));

    // A second run skips every annotated tile and says so as JSON.
    const auto again =
        RunCommand({"batch", dir.Str(), "--limit", "none", "--json", "--no-progress"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("\"files_created\": 0"));
    EXPECT_THAT(again.out, HasSubstr("\"aborted\": false"));
    EXPECT_EQ(again.err, "");
}

TEST(BatchCli, DefaultLimitIsTenFiles) {
    sylvora::test::TempDir dir;
    CopySamples(dir);
    const auto r = RunCommand({"batch", dir.Str(), "--no-progress"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(CountAgn(dir), 10);
}

TEST(BatchCli, BadOptionsAreRefusedNamingTheOptionAndChangeNothing) {
    sylvora::test::TempDir dir;
    CopySamples(dir);
    struct Case {
        std::vector<std::string> extra;
        const char* message;
    };
    const Case cases[] = {
        {{"--limit", "20"}, "--limit must be 10, 50, 100, 250 or none"},
        {{"--jobs", "0"}, "--jobs must be a whole number from 1 to 64"},
        {{"--planting", "70"}, "--planting must be a whole number from 15 to 69"},
        {{"--max-trees", "550"}, "--max-trees must be 100 to 1000 in steps of 100"},
        {{"--water-band", "huge"}, "--water-band must be normal, wide or none"},
        {{"--veg1", "Oak"}, "--veg1 must be an index 0 to 6"},
        {{"--settings", dir.File("missing.ini")}, "does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"batch", dir.Str()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = RunCommand(args);
        EXPECT_NE(r.code, 0);
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
    EXPECT_EQ(CountAgn(dir), 0);
    EXPECT_NE(RunCommand({"batch", dir.File("nowhere")}).code, 0);
}

// The settings file supplies the defaults; flags win over it.
TEST(BatchCli, SettingsFileGivesTheDefaults) {
    auto treesWith = [](const std::vector<std::string>& extra) {
        sylvora::test::TempDir dir;
        fs::copy_file(fs::path(SYLVORA_SAMPLES_DIR) / "013001010101010Su.bmp",
                      dir.Path() / "013001010101010Su.bmp");
        std::vector<std::string> args = {"batch", dir.Str(), "--json", "--no-progress"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunCommand(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const auto at = r.out.find("\"trees_planted\": ");
        return std::stoi(r.out.substr(at + 17));
    };
    sylvora::test::TempDir settingsDir;
    Settings sparse;
    sparse.Planting = 20;  // very sparse: a pixel must be nearly black to count
    sparse.WideTrees = true;
    SaveSettings(settingsDir.File("Sylvora.ini"), sparse, settingsDir.Str());

    const int byDefault = treesWith({});
    const int fromSettings = treesWith({"--settings", settingsDir.File("Sylvora.ini")});
    const int flagWins = treesWith({"--settings", settingsDir.File("Sylvora.ini"), "--planting",
                                    "39", "--tree-spacing", "start"});
    EXPECT_GT(byDefault, 0);
    EXPECT_LT(fromSettings, byDefault);
    EXPECT_EQ(flagWins, byDefault);
}

TEST(BatchCli, BrokenSettingsFileIsRefused) {
    sylvora::test::TempDir dir;
    sylvora::test::WriteBytes(dir.File("bad.ini"),
                              {'D', 'e', 'n', 's', 'i', 't', 'y', '=', 'x', '\r', '\n'});
    const auto r = RunCommand({"batch", dir.Str(), "--settings", dir.File("bad.ini")});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("Density"));
}

TEST(AreaCli, ListsTheAreaAndRunsItInTheFolder) {
    sylvora::test::TempDir dir;
    CopySamples(dir);
    const auto r =
        RunCommand({"area", "45", "10", "44.99", "10.02", "--folder", dir.Str(), "--no-progress"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("Processing 2 files\n"));
    EXPECT_TRUE(fs::exists(dir.Path() / "013001010101010an.agn"));
    EXPECT_TRUE(fs::exists(dir.Path() / "013001010101011an.agn"));
    EXPECT_EQ(CountAgn(dir), 2);
    EXPECT_NE(RunCommand({"area", "95", "10", "44", "11"}).code, 0);
}

}  // namespace
}  // namespace sylvora::cli
