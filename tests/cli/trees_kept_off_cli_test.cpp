// Trees kept off houses and excluded areas through the commands: annotate, plant, batch
// and area, the exclusion file and its errors, and the settings key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "core/files/agn.h"
#include "core/planting_fixtures.h"
#include "core/test_util.h"
#include "core/tile/blocked_layer.h"
#include "png_read.h"

namespace sylvora::cli {
namespace {

using test::AgnFiles;
using test::CopySamples;
using test::RunCommand;
using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kDigits = "013001010101010";

std::vector<uint8_t> Forest() {
    return test::MakeTextureFile(test::BlocksOf([](int, int) { return test::Ground::Vegetation; }));
}

void WriteHouses(const std::string& path, const std::vector<AgnHouse>& houses) {
    AgnHeader header;
    MakeTrailer(header);
    test::WriteBytes(path, EncodeAgn(header, houses, {}));
}

// Vegetation records (tile units) whose square overlaps the box x0 .. x1, y0 .. y1 (tile
// units, as the house records give them).
int RecordsOn(const std::vector<AgnVegRect>& records, double x0, double y0, double x1, double y1) {
    int n = 0;
    for (const AgnVegRect& r : records) {
        n += r.X < x1 && x0 < r.X + r.Width && r.Y < y1 && y0 < r.Y + r.Height;
    }
    return n;
}

// A house of 0.1 x 0.1 tile units in the middle of a wooded tile: annotate plants no tree
// on it and keeps it; plant shows the same trees and draws what is kept clear.
TEST(HousesCli, AnnotateAndPlantKeepTreesOffAHouse) {
    test::TempDir dir;
    const std::string texture = dir.File(std::string(kDigits) + "Su.bmp");
    const std::string agn = dir.File(std::string(kDigits) + "an.agn");
    test::WriteBytes(texture, Forest());
    const AgnHouse house{-0.05f, -0.05f, 7u, 0.0f, 0.1f, 0.1f};
    WriteHouses(agn, {house});

    const auto plant = RunCommand({"plant", texture, "--json", "--overlay", dir.File("o.png")});
    ASSERT_EQ(plant.code, 0) << plant.err;
    const Json planted = Json::parse(plant.out);
    EXPECT_EQ(planted["houses"], 1);

    const auto r = RunCommand({"annotate", texture, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::optional<AgnData> data = ReadAgn(agn);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->Houses, std::vector<AgnHouse>{house});
    EXPECT_EQ(RecordsOn(data->VegRects, -0.05, -0.05, 0.05, 0.05), 0);
    EXPECT_EQ(Json::parse(r.out)["trees_planted"], planted["trees"]) << "CLI paths agree";
    EXPECT_GT(data->VegRects.size(), 400u);

    // The overlay tints what is kept clear around the house half magenta over the
    // texture: red and blue above green.
    const test::Picture overlay = test::ReadPng(dir.File("o.png"));
    ASSERT_EQ(overlay.width, 512);
    const uint8_t* middle = overlay.At(256, 256);
    EXPECT_GT(middle[0], middle[1]);
    EXPECT_GT(middle[2], middle[1]);

    // Without the house, trees stand where it was.
    fs::remove(agn);
    const auto bare = RunCommand({"annotate", texture});
    ASSERT_EQ(bare.code, 0) << bare.err;
    EXPECT_GT(RecordsOn(ReadAgn(agn)->VegRects, -0.05, -0.05, 0.05, 0.05), 0);
}

std::string AreaLine(double south, double west, double north, double east) {
    char line[160];
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", north, west, south, east);
    return line;
}

// A batch with an exclusion file: the tile an area covers keeps the area free, every
// other tile gets the very bytes of a run without the file.
TEST(ExcludeCli, BatchKeepsAreasFreeAndOtherTilesByteIdentical) {
    test::TempDir dir;
    CopySamples(dir.Path() / "plain");
    CopySamples(dir.Path() / "excluded");
    const TileBounds tile = *TileBoundsOfDigits(kDigits);
    const double w = tile.East - tile.West;
    const double h = tile.North - tile.South;
    // A quarter of the tile in its middle; areas elsewhere on the earth.
    std::string areas = "# kept free\n" +
                        AreaLine(tile.South + 0.3 * h, tile.West + 0.3 * w, tile.South + 0.6 * h,
                                 tile.West + 0.7 * w) +
                        "\n10 10 10.5 10.5\n-40 -70 -41 -71.25  # far away\n";
    test::WriteBytes(dir.File("areas.txt"), std::vector<uint8_t>(areas.begin(), areas.end()));

    const auto plain = RunCommand({"batch", (dir.Path() / "plain").string(), "--jobs", "2"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const auto excluded = RunCommand({"batch", (dir.Path() / "excluded").string(), "--exclude",
                                      dir.File("areas.txt"), "--jobs", "2"});
    ASSERT_EQ(excluded.code, 0) << excluded.err;
    const auto before = AgnFiles(dir.Path() / "plain");
    const auto after = AgnFiles(dir.Path() / "excluded");
    ASSERT_EQ(before.size(), after.size());
    const std::string touched = std::string(kDigits) + "an.agn";
    ASSERT_EQ(before.count(touched), 1u);
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        if (name == touched) {
            EXPECT_NE(after.at(name), bytes);
        } else {
            EXPECT_EQ(after.at(name), bytes);
        }
    }
    // No tree's square in the area (tile units: x east from the west edge, y south from
    // the north edge, both from -0.5).
    const auto records = [&](const std::vector<uint8_t>& bytes) {
        return DecodeAgn(bytes, touched).VegRects;
    };
    EXPECT_GT(RecordsOn(records(before.at(touched)), -0.2, -0.1, 0.2, 0.2), 0);
    EXPECT_EQ(RecordsOn(records(after.at(touched)), -0.2, -0.1, 0.2, 0.2), 0);
}

TEST(ExcludeCli, ABadLineStopsEveryCommandBeforeAnyWork) {
    test::TempDir dir;
    CopySamples(dir.Path() / "tiles");
    const std::string folder = (dir.Path() / "tiles").string();
    const std::string texture = (dir.Path() / "tiles" / (std::string(kDigits) + "Su.bmp")).string();
    const std::string bad = "# areas\n10 10 11 11\n10 10 11\n";
    test::WriteBytes(dir.File("bad.txt"), std::vector<uint8_t>(bad.begin(), bad.end()));
    const std::string outside = "95 10 11 11\n";
    test::WriteBytes(dir.File("outside.txt"), std::vector<uint8_t>(outside.begin(), outside.end()));
    const struct {
        const char* file;
        const char* expected;
    } files[] = {{"bad.txt", "bad.txt:3: "},
                 {"outside.txt", "outside.txt:1: a latitude"},
                 {"missing.txt", "missing.txt"}};
    for (const auto& f : files) {
        const std::string areas = dir.File(f.file);
        const std::vector<std::vector<std::string>> commands = {
            {"batch", folder, "--exclude", areas},
            {"area", "52", "4", "51", "5", "--folder", folder, "--exclude", areas},
            {"annotate", texture, "--exclude", areas},
            {"plant", texture, "--exclude", areas}};
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + f.file);
            const auto r = RunCommand(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_THAT(r.err, HasSubstr(f.expected));
            EXPECT_TRUE(AgnFiles(folder).empty());
            EXPECT_FALSE(fs::exists(dir.Path() / "tiles" / "SYagn.adt"));
        }
    }
}

// The settings file's ExcludeFile= (relative to its folder) is used unless --exclude
// names another file.
TEST(ExcludeCli, TheSettingsKeyNamesTheFile) {
    test::TempDir dir;
    const std::string texture = dir.File(std::string(kDigits) + "Su.bmp");
    test::WriteBytes(texture, Forest());
    const TileBounds tile = *TileBoundsOfDigits(kDigits);
    const std::string two = AreaLine(tile.South, tile.West, tile.North, tile.East) +
                            AreaLine(tile.South - 1, tile.West - 1, tile.North + 1, tile.East);
    const std::string none = "0 0 1 1\n";
    test::WriteBytes(dir.File("two.txt"), std::vector<uint8_t>(two.begin(), two.end()));
    test::WriteBytes(dir.File("none.txt"), std::vector<uint8_t>(none.begin(), none.end()));
    const std::string settings = "[Vegetation]\r\nExcludeFile=two.txt\r\n";
    test::WriteBytes(dir.File("my.ini"), std::vector<uint8_t>(settings.begin(), settings.end()));

    const auto fromSettings =
        RunCommand({"plant", texture, "--json", "--settings", dir.File("my.ini")});
    ASSERT_EQ(fromSettings.code, 0) << fromSettings.err;
    EXPECT_EQ(Json::parse(fromSettings.out)["excluded_areas"], 2);
    EXPECT_EQ(Json::parse(fromSettings.out)["trees"], 0) << "the whole tile is excluded";

    const auto given = RunCommand({"plant", texture, "--json", "--settings", dir.File("my.ini"),
                                   "--exclude", dir.File("none.txt")});
    ASSERT_EQ(given.code, 0) << given.err;
    EXPECT_EQ(Json::parse(given.out)["excluded_areas"], 0);
    EXPECT_GT(Json::parse(given.out)["trees"], 400);
}

}  // namespace
}  // namespace sylvora::cli
