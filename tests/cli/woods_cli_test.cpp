// The woods detectors through the commands: train, --detector for plant, annotate,
// batch, area and map, the settings key, and bad detector files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "core/files/agn.h"
#include "core/files/detector_file.h"
#include "core/test_util.h"
#include "png_read.h"

namespace sylvora::cli {
namespace {

using test::RunCommand;
using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kWoodsDigits = "013001010101010";

uint16_t Colour565(int r5, int g6, int b5) {
    return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

// Dark green wood on the left half, dark brown soil on the right: both dark enough for
// the grey rule at the start settings.
std::vector<uint8_t> WoodAndSoilTexture() {
    std::vector<uint8_t> blocks = test::UniformBlocks(Colour565(2, 10, 2), Colour565(2, 10, 2), 0);
    const auto soil = test::MakeBlock(Colour565(7, 11, 5), Colour565(7, 11, 5), 0);
    for (int k = 0; k < 4096; ++k) {
        if (k % 64 >= 32) {
            std::copy(soil.begin(), soil.end(), blocks.begin() + 8 * k);
        }
    }
    return test::MakeTextureFile(blocks);
}

// Green minus red over a square of a picture: above 0 where green tints it.
double GreenOverRed(const test::Picture& p, int x0, int y0, int side) {
    double sum = 0;
    for (int y = y0; y < y0 + side; ++y) {
        for (int x = x0; x < x0 + side; ++x) {
            sum += static_cast<double>(p.At(x, y)[1]) - p.At(x, y)[0];
        }
    }
    return sum / (side * side);
}

// Vegetation records (tile units, x from -0.5 at the west edge) east of x.
int RecordsEastOf(const std::vector<AgnVegRect>& records, double x) {
    int n = 0;
    for (const AgnVegRect& r : records) {
        n += r.X >= x ? 1 : 0;
    }
    return n;
}

struct WoodsFolder {
    test::TempDir dir;
    std::string texture = dir.File(std::string(kWoodsDigits) + "Su.bmp");
    std::string agn = dir.File(std::string(kWoodsDigits) + "an.agn");
    std::string detector = dir.File("woods.det");
    WoodsFolder() { test::WriteBytes(texture, WoodAndSoilTexture()); }
};

TEST(TrainCli, WritesADetectorThatTellsTheTwoGroundsApart) {
    WoodsFolder f;
    const auto r = RunCommand({"train", "--wood", f.texture + ":10,10,40,200", "--not-wood",
                               f.texture + ":200,10,40,200", "-o", f.detector});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Trained on 1 wood and 1 not-wood rectangles"));
    EXPECT_THAT(r.out, HasSubstr("Judged wood: 100.0 % of the wood texels, 0.0 % of the not-wood"));
    const WoodModel model = ReadWoodModelFile(f.detector);
    ASSERT_EQ(model.Patches.size(), 2u);
    EXPECT_EQ(model.Patches[1], (WoodPatch{f.texture, 200, 10, 40, 200, false}));
    EXPECT_EQ(model.Wood.Mean, (std::array<double, 3>{16, 40, 16}));
}

TEST(TrainCli, BadRectanglesAndTexturesAreToldAndWriteNothing) {
    WoodsFolder f;
    const std::string gone = f.dir.File("gone.bmp");
    const struct {
        std::vector<std::string> args;
        int code;
        std::string error;
    } cases[] = {
        {{"--wood", f.texture + ":0,0,10,10"}, 2, "give at least one --wood and one --not-wood"},
        {{"--wood", f.texture + ":0,0,10", "--not-wood", f.texture + ":200,0,10,10"},
         2,
         "--wood should be TEXTURE:X,Y,W,H with whole numbers"},
        {{"--wood", f.texture + ":0,0,10,10", "--not-wood", f.texture + ":250,0,10,10"},
         2,
         "--not-wood " + f.texture + ":250,0,10,10 reaches off the 256 x 256 texture"},
        {{"--wood", gone + ":0,0,10,10", "--not-wood", f.texture + ":200,0,10,10"},
         1,
         gone + ": no such file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"train"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", f.detector});
        const auto r = RunCommand(args);
        EXPECT_EQ(r.code, c.code) << c.error;
        EXPECT_THAT(r.err, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(f.detector));
    }
}

// The grey rule plants the dark soil; the colour detector and a detector trained on
// the two grounds keep it free, in plant and annotate alike.
TEST(DetectorCli, ColourAndTrainedDetectorsKeepTreesOffDarkSoil) {
    WoodsFolder f;
    ASSERT_EQ(RunCommand({"train", "--wood", f.texture + ":10,10,40,200", "--not-wood",
                          f.texture + ":200,10,40,200", "-o", f.detector})
                  .code,
              0);
    for (const std::string& detector : {std::string("grey"), std::string("colour"), f.detector}) {
        SCOPED_TRACE(detector);
        fs::remove(f.agn);
        const auto plant = RunCommand({"plant", f.texture, "--json", "--detector", detector,
                                       "--overlay", f.dir.File("o.png")});
        ASSERT_EQ(plant.code, 0) << plant.err;
        const auto annotate = RunCommand({"annotate", f.texture, "--json", "--detector", detector});
        ASSERT_EQ(annotate.code, 0) << annotate.err;
        EXPECT_EQ(Json::parse(annotate.out)["trees_planted"], Json::parse(plant.out)["trees"]);
        const std::vector<AgnVegRect> records = ReadAgn(f.agn)->VegRects;
        EXPECT_GT(records.size(), 200u);
        // The overlay shows the verdict: green over the soil under the grey rule only.
        const double soil = GreenOverRed(test::ReadPng(f.dir.File("o.png")), 360, 200, 100);
        if (detector == "grey") {
            EXPECT_GT(RecordsEastOf(records, 0.0), 100);
            EXPECT_GT(soil, 20);
        } else {
            EXPECT_EQ(RecordsEastOf(records, 0.0), 0);
            EXPECT_LT(soil, 0);
        }
    }
}

// DetectorFile= of the settings file (relative to its folder) chooses the detector for
// a batch; --detector grey wins over it and gives the grey rule's very bytes.
TEST(DetectorCli, TheSettingsKeyChoosesAndTheOptionWins) {
    WoodsFolder f;
    const std::string settings = "[Batch]\r\nDetectorFile=colour\r\n";
    test::WriteBytes(f.dir.File("my.ini"), std::vector<uint8_t>(settings.begin(), settings.end()));
    const auto coloured = RunCommand({"batch", f.dir.Str(), "--settings", f.dir.File("my.ini")});
    ASSERT_EQ(coloured.code, 0) << coloured.err;
    EXPECT_EQ(RecordsEastOf(ReadAgn(f.agn)->VegRects, 0.0), 0);
    const std::vector<uint8_t> colourBytes = test::ReadBytes(f.agn);

    ASSERT_EQ(RunCommand({"delete-all", f.dir.Str(), "--yes"}).code, 0);
    const auto grey = RunCommand(
        {"batch", f.dir.Str(), "--settings", f.dir.File("my.ini"), "--detector", "grey"});
    ASSERT_EQ(grey.code, 0) << grey.err;
    const std::vector<uint8_t> greyBytes = test::ReadBytes(f.agn);
    EXPECT_NE(greyBytes, colourBytes);
    ASSERT_EQ(RunCommand({"delete-all", f.dir.Str(), "--yes"}).code, 0);
    ASSERT_EQ(RunCommand({"batch", f.dir.Str()}).code, 0);
    EXPECT_EQ(test::ReadBytes(f.agn), greyBytes);
}

TEST(DetectorCli, ABadDetectorFileStopsEveryCommandBeforeAnyWork) {
    WoodsFolder f;
    const std::string bad = "Sylvora wood detector 1\nmargin 2\nwood-mean 1 2\n";
    test::WriteBytes(f.detector, std::vector<uint8_t>(bad.begin(), bad.end()));
    const std::string foreign = f.dir.File("areas.txt");
    test::WriteBytes(foreign, std::vector<uint8_t>{'1', '0', ' ', '1', '0', '\n'});
    const struct {
        std::string file;
        std::string expected;
    } files[] = {{f.detector, f.detector + ":3: 'wood-mean' takes 3 numbers (got '1 2')"},
                 {foreign, foreign + ":1: not a wood detector file"},
                 {f.dir.File("gone.det"), f.dir.File("gone.det")}};
    for (const auto& file : files) {
        const std::vector<std::vector<std::string>> commands = {
            {"batch", f.dir.Str(), "--detector", file.file},
            {"area", "52", "4", "51", "5", "--folder", f.dir.Str(), "--detector", file.file},
            {"annotate", f.texture, "--detector", file.file},
            {"plant", f.texture, "--detector", file.file},
            {"map", f.dir.Str(), "-o", f.dir.File("map.png"), "--detector", file.file}};
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + file.file);
            const auto r = RunCommand(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_THAT(r.err, HasSubstr(file.expected));
            EXPECT_FALSE(fs::exists(f.agn));
            EXPECT_FALSE(fs::exists(f.dir.File("SYagn.adt")));
            EXPECT_FALSE(fs::exists(f.dir.File("map.png")));
        }
    }
}

// The map tints the woods a detector finds: the wood half of the tile turns greener, the
// soil half stays as it was under the colour detector.
TEST(DetectorCli, TheMapTintsTheWoodsTheDetectorFinds) {
    WoodsFolder f;
    ASSERT_EQ(RunCommand({"map", f.dir.Str(), "-o", f.dir.File("plain.png"), "-q"}).code, 0);
    ASSERT_EQ(RunCommand(
                  {"map", f.dir.Str(), "-o", f.dir.File("woods.png"), "-q", "--detector", "colour"})
                  .code,
              0);
    const test::Picture plain = test::ReadPng(f.dir.File("plain.png"));
    const test::Picture woods = test::ReadPng(f.dir.File("woods.png"));
    EXPECT_GT(woods.At(60, 128)[1], plain.At(60, 128)[1] + 30);
    EXPECT_EQ(woods.At(200, 128)[1], plain.At(200, 128)[1]);
}

}  // namespace
}  // namespace sylvora::cli
