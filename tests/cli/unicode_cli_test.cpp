// Folder and file names beyond ASCII. The program holds every name as UTF-8 text, on
// Windows as on Linux (there through the programs' UTF-8 manifest and a file layer that
// converts names explicitly): each case here runs in a folder such a name, on
// textures, pictures and settings files named so, and checks what is printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/settings.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"
#include "core/test_util.h"
#include "platform/stub_process.h"
#include "png_read.h"

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::RunCommand;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Latin letters with accents, a letter outside every Western code page, and CJK: no
// single ANSI code page holds them all. (This source file is UTF-8.)
constexpr std::string_view kFolderName = "Scénery Ørsted Ωmega 日本";
constexpr std::string_view kSample = "013001010101010Su.bmp";
constexpr std::string_view kAccentedTexture = "013001010101011Été.bmp";

// A folder named kFolderName inside a fresh temporary folder.
class UnicodeFolder {
  public:
    UnicodeFolder() : path_(JoinPath(dir_.Str(), kFolderName)) {
        fs::create_directory(PathFromUtf8(path_));
    }
    const std::string& Str() const { return path_; }
    std::string File(std::string_view name) const { return JoinPath(path_, name); }

    // A sample texture copied in under the given name.
    std::string AddSample(std::string_view sample, std::string_view name) const {
        fs::copy_file(fs::path(SYLVORA_SAMPLES_DIR) / std::string(sample),
                      PathFromUtf8(File(name)));
        return File(name);
    }

    // The names in the folder, as UTF-8, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(PathFromUtf8(path_))) {
            names.push_back(Utf8FromPath(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    test::TempDir dir_;
    std::string path_;
};

TEST(UnicodeNames, TextureCommandsReadAndWriteThemAndPrintThemUnchanged) {
    const UnicodeFolder folder;
    const std::string texture = folder.AddSample(kSample, kAccentedTexture);
    const std::string tile = folder.File("Kachel ä.png");
    const std::string preview = folder.File("préview 日本.png");
    const std::string mask = folder.File("mäsk Ω.png");

    const CliRun inspect = RunCommand({"inspect", texture});
    ASSERT_EQ(inspect.code, 0) << inspect.err;
    EXPECT_THAT(inspect.out, ::testing::StartsWith(texture + "\n"));
    EXPECT_THAT(inspect.out, HasSubstr("013001010101011"));

    const CliRun render = RunCommand({"render", texture, "-o", tile});
    ASSERT_EQ(render.code, 0) << render.err;
    EXPECT_EQ(render.out, "wrote " + tile + "\n");
    EXPECT_EQ(test::ReadPng(tile).width, 256);

    const CliRun plant = RunCommand({"plant", texture, "-o", preview, "--mask", mask});
    ASSERT_EQ(plant.code, 0) << plant.err;
    EXPECT_THAT(plant.out, HasSubstr("wrote " + preview));
    EXPECT_EQ(test::ReadPng(preview).width, 512);
    EXPECT_EQ(test::ReadPng(mask).width, 256);

    // Failures name the file as given.
    const std::string missing = folder.File("fehlt ü.bmp");
    const CliRun absent = RunCommand({"render", missing, "-o", tile});
    EXPECT_EQ(absent.code, kExitFailure);
    EXPECT_THAT(absent.err, HasSubstr(missing));
}

// A batch lists the folder (a season file named beyond ASCII among the textures),
// reads each tile's texture, writes annotation files and the register through
// temporary files renamed into place; delete and delete-all remove them again. Nothing
// but the expected names may appear (a name decoded in the wrong code page would show
// up as a second, garbled file).
TEST(UnicodeNames, BatchAnnotateAndDeleteInAFolderNamedSo) {
    const UnicodeFolder folder;
    folder.AddSample(kSample, kSample);
    folder.AddSample("013001010101011Su.bmp", "013001010101011Su.bmp");
    const std::string accented = folder.AddSample("013001010101011Su.bmp", kAccentedTexture);

    const CliRun batch = RunCommand({"batch", folder.Str(), "--limit", "none", "--no-progress"});
    ASSERT_EQ(batch.code, 0) << batch.err;
    EXPECT_THAT(batch.out, HasSubstr(std::string(kSummaryCreated) + "2"));
    const std::vector<std::string> textures = {"013001010101010Su.bmp", "013001010101011Su.bmp",
                                               std::string(kAccentedTexture)};
    std::vector<std::string> expected = textures;
    expected.insert(expected.end(),
                    {"013001010101010an.agn", "013001010101011an.agn", "SYagn.adt"});
#ifdef _WIN32
    // Windows cannot lock a folder: the register's lock is a hidden file beside it.
    expected.emplace_back(kRegisterLockFileName);
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);

    const std::string agn = folder.File("013001010101011an.agn");
    const CliRun info = RunCommand({"agn-info", agn});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr(agn));

    const CliRun one = RunCommand({"delete", accented, "--yes"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_FALSE(FileExists(agn));

    const CliRun annotate = RunCommand({"annotate", accented});
    ASSERT_EQ(annotate.code, 0) << annotate.err;
    EXPECT_THAT(annotate.out, HasSubstr(agn));
    EXPECT_TRUE(FileExists(agn));

    const CliRun all = RunCommand({"delete-all", folder.Str(), "--yes"});
    ASSERT_EQ(all.code, 0) << all.err;
    std::vector<std::string> left = textures;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(folder.Names(), left);
}

// The settings file's folder lists keep such names byte for byte, and a settings file
// in such a folder is found by its name (a --settings file that is not found is an
// error).
TEST(UnicodeNames, SettingsFileKeepsThemInItsFolderLists) {
    const UnicodeFolder folder;
    const std::string file = folder.File(kSettingsFileName);
    Settings settings;
    settings.Folder = folder.Str();
    settings.SimFolder = JoinPath(folder.Str(), "Flight Simulator 9 — Über");
    settings.TextureFolders = {folder.Str(), JoinPath(folder.Str(), "Türkiye 土耳其")};
    settings.Planting = 20;
    SaveSettings(file, settings, folder.Str());

    const SettingsLoad load = LoadSettingsFile(file);
    ASSERT_TRUE(load.FileFound);
    EXPECT_FALSE(load.Error);
    EXPECT_EQ(load.Values.Folder, settings.Folder);
    EXPECT_EQ(load.Values.SimFolder, settings.SimFolder);
    EXPECT_EQ(load.Values.TextureFolders, settings.TextureFolders);

    const std::string texture = folder.AddSample(kSample, kAccentedTexture);
    const CliRun plant = RunCommand({"plant", texture, "--settings", file});
    ASSERT_EQ(plant.code, 0) << plant.err;
    const std::string missing = folder.File("nicht da ß.ini");
    const CliRun refused = RunCommand({"plant", texture, "--settings", missing});
    EXPECT_EQ(refused.code, kExitFailure);
    EXPECT_THAT(refused.err, HasSubstr("Settings file " + missing + " does not exist"));
}

// The real program, started with such a name on its command line.
TEST(UnicodeNames, TheProgramTakesThemAsArguments) {
    const UnicodeFolder folder;
    const std::string texture = folder.AddSample(kSample, kAccentedTexture);
    test::StubProcess cli;
    ASSERT_TRUE(cli.Start({"inspect", texture}, test::StubProcess::ProgramPath("sylvora-cli")))
        << cli.FirstLine();
    EXPECT_EQ(cli.FirstLine(), texture);
    EXPECT_EQ(cli.WaitForExit(std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace sylvora::cli
