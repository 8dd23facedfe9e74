// Vector layers through the commands: a batch over the sample folder with a runway, a
// road and a lake; the rules file and its errors; the settings keys; the overlay; the
// built-in rules printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "core/base/geo.h"
#include "core/files/agn.h"
#include "core/test_util.h"
#include "core/tile/blocked_layer.h"
#include "core/vector/vector_rules.h"

namespace sylvora::cli {
namespace {

using test::AgnFiles;
using test::CopySamples;
using test::RunCommand;
using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The fixtures' features, in texels of the big wood's tile (tests/data/vector).
constexpr const char* kWood = "013001010101020";
constexpr const char* kEastOfWood = "013001010101021";

std::string VectorFixture(const char* name) {
    return std::string(SYLVORA_TEST_DATA_DIR) + "/vector/" + name;
}

// The trees of a tile's file as texel squares: left, top, right, bottom.
struct Square {
    double Left, Top, Right, Bottom;
};
std::vector<Square> Trees(const std::vector<uint8_t>& agn) {
    std::vector<Square> out;
    for (const AgnVegRect& r : DecodeAgn(agn, "tile").VegRects) {
        const double l = (double{r.X} + 0.5) * 256, t = (double{r.Y} + 0.5) * 256;
        out.push_back({l, t, l + double{r.Width} * 256, t + double{r.Height} * 256});
    }
    return out;
}

// Whether a tree's square holds the centre of a texel for which at(x, y) holds.
template <typename F>
bool AnyTreeOn(const std::vector<Square>& trees, F&& at) {
    for (const Square& s : trees) {
        for (int y = static_cast<int>(std::floor(s.Top - 0.5)); y + 0.5 <= s.Bottom; ++y) {
            for (int x = static_cast<int>(std::floor(s.Left - 0.5)); x + 0.5 <= s.Right; ++x) {
                if (x + 0.5 >= s.Left && y + 0.5 >= s.Top && at(x, y)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Metres from texel (x, y)'s centre to the road of the fixtures (texels of kWood).
double MetresToRoad(int x, int y) {
    const TileBounds tile = *TileBoundsOfDigits(kWood);
    const double lat = (tile.North + tile.South) / 2 * 3.14159265358979 / 180;
    const double perDegree = 6371008.8 * 3.14159265358979 / 180;
    const double mx = kTileWidthDegrees / 256 * perDegree * std::cos(lat);
    const double my = kTileHeightDegrees / 256 * perDegree;
    const double road[][2] = {{128, -20}, {130, 128}, {126, 276}};
    double best = 1e30;
    for (int i = 0; i < 2; ++i) {
        const double ax = road[i][0], ay = road[i][1];
        const double dx = (road[i + 1][0] - ax) * mx, dy = (road[i + 1][1] - ay) * my;
        const double px = (x + 0.5 - ax) * mx, py = (y + 0.5 - ay) * my;
        const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(px - t * dx, py - t * dy));
    }
    return best;
}

// The sample folder with a runway, a road and a lake: no tree stands on the runway,
// within the road's clearance (8 m for a tertiary road) or on the lake and its band,
// also where the band crosses into the next tile; every tile no feature reaches gets
// the very bytes of a run without the layer.
TEST(VectorCli, BatchKeepsRunwayRoadAndLakeFreeAndOtherTilesByteIdentical) {
    test::TempDir dir;
    CopySamples(dir.Path() / "plain");
    CopySamples(dir.Path() / "vector");
    const auto plain = RunCommand({"batch", (dir.Path() / "plain").string(), "--jobs", "2"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const auto vector = RunCommand({"batch", (dir.Path() / "vector").string(), "--vector",
                                    VectorFixture("sample-area.geojson"), "--jobs", "2"});
    ASSERT_EQ(vector.code, 0) << vector.err;
    const auto before = AgnFiles(dir.Path() / "plain");
    const auto after = AgnFiles(dir.Path() / "vector");
    ASSERT_EQ(before.size(), after.size());
    // The runway, the road and the lake lie on the wood's tile; the road reaches the
    // tiles north and south of it, the lake's band the tile east of it.
    const std::vector<std::string> reached = {kWood, kEastOfWood, "013001010101002",
                                              "013001010101022"};
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        if (std::find(reached.begin(), reached.end(), name.substr(0, 15)) == reached.end()) {
            EXPECT_EQ(after.at(name), bytes);
        }
    }
    const std::string wood = std::string(kWood) + "an.agn";
    const std::string east = std::string(kEastOfWood) + "an.agn";
    const auto onRunway = [](int x, int y) { return x >= 40 && x < 216 && y >= 96 && y < 104; };
    const auto nearRoad = [](int x, int y) { return MetresToRoad(x, y) <= 8; };
    const auto onLake = [](int x, int y) { return x >= 236 - 12 && y >= 150 - 12 && y < 210 + 12; };
    // East of the seam: the lake ends at texel 253, its band (12) at 265 = texel 9.
    const auto onBandEast = [](int x, int y) { return x < 10 && y >= 150 - 12 && y < 210 + 12; };
    // Without the layer the wood is planted on all of them.
    EXPECT_TRUE(AnyTreeOn(Trees(before.at(wood)), onRunway));
    EXPECT_TRUE(AnyTreeOn(Trees(before.at(wood)), nearRoad));
    EXPECT_TRUE(AnyTreeOn(Trees(before.at(wood)), onLake));
    EXPECT_TRUE(AnyTreeOn(Trees(before.at(east)), onBandEast));
    EXPECT_FALSE(AnyTreeOn(Trees(after.at(wood)), onRunway));
    EXPECT_FALSE(AnyTreeOn(Trees(after.at(wood)), nearRoad));
    EXPECT_FALSE(AnyTreeOn(Trees(after.at(wood)), onLake));
    EXPECT_FALSE(AnyTreeOn(Trees(after.at(east)), onBandEast));
    // The OpenStreetMap forms of the same features plant the same files.
    for (const char* form : {"sample-area.osm", "sample-area.osm.pbf"}) {
        SCOPED_TRACE(form);
        const fs::path folder = dir.Path() / form;
        CopySamples(folder);
        const auto r = RunCommand({"batch", folder.string(), "--vector", VectorFixture(form)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(AgnFiles(folder), after);
    }
}

// A rules file changes what the features do; a bad one (or a bad layer) stops every
// command before any work, naming the file (and the line).
TEST(VectorCli, RulesFileAndErrorsBeforeAnyWork) {
    test::TempDir dir;
    CopySamples(dir.Path() / "tiles");
    const std::string folder = (dir.Path() / "tiles").string();
    const std::string texture = (dir.Path() / "tiles" / (std::string(kWood) + "Su.bmp")).string();
    const std::string wide = "highway=tertiary free 40\naeroway=runway free 0\n";
    test::WriteBytes(dir.File("wide.rules"), std::vector<uint8_t>(wide.begin(), wide.end()));
    // annotate writes the tile's file; the wider road keeps more of the wood free.
    const std::string agn = (dir.Path() / "tiles" / (std::string(kWood) + "an.agn")).string();
    const auto nearRoad = [](int x, int y) { return MetresToRoad(x, y) <= 40; };
    const auto defaults =
        RunCommand({"annotate", texture, "--vector", VectorFixture("sample-area.osm"), "--json"});
    ASSERT_EQ(defaults.code, 0) << defaults.err;
    EXPECT_EQ(Json::parse(defaults.out)["vector_features"], 3);
    EXPECT_TRUE(AnyTreeOn(Trees(test::ReadBytes(agn)), nearRoad));
    fs::remove(agn);
    const auto widened =
        RunCommand({"annotate", texture, "--vector", VectorFixture("sample-area.osm"), "--rules",
                    dir.File("wide.rules"), "--json"});
    ASSERT_EQ(widened.code, 0) << widened.err;
    EXPECT_EQ(Json::parse(widened.out)["vector_features"], 2) << "the lake has no rule now";
    EXPECT_FALSE(AnyTreeOn(Trees(test::ReadBytes(agn)), nearRoad));
    for (const auto& e : fs::directory_iterator(dir.Path() / "tiles")) {
        if (e.path().extension() != ".bmp") {
            fs::remove(e.path());
        }
    }

    const std::string bad = "# mine\nhighway=tertiary free ten\n";
    test::WriteBytes(dir.File("bad.rules"), std::vector<uint8_t>(bad.begin(), bad.end()));
    const std::string swapped =
        R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"highway":"primary"},"geometry":{"type":"LineString","coordinates":[[44.97,9.96],[44.98,95.0]]}}]})";
    test::WriteBytes(dir.File("swapped.geojson"),
                     std::vector<uint8_t>(swapped.begin(), swapped.end()));
    const struct {
        std::vector<std::string> extra;
        const char* expected;
    } inputs[] = {
        {{"--vector", VectorFixture("sample-area.osm"), "--rules", dir.File("bad.rules")},
         "bad.rules:2: a distance is a number of metres"},
        {{"--vector", dir.File("swapped.geojson")},
         "swapped.geojson: feature 1: a position lies outside the earth"},
        {{"--vector", dir.File("missing.osm.pbf")}, "missing.osm.pbf"},
    };
    for (const auto& input : inputs) {
        const std::vector<std::vector<std::string>> commands = {
            {"batch", folder},
            {"area", "45", "9.96", "44.96", "10.01", "--folder", folder},
            {"annotate", texture},
            {"plant", texture},
            {"map", folder, "--output", dir.File("map.png")}};
        for (std::vector<std::string> args : commands) {
            args.insert(args.end(), input.extra.begin(), input.extra.end());
            SCOPED_TRACE(args[0] + " " + input.expected);
            const auto r = RunCommand(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_THAT(r.err, HasSubstr(input.expected));
            EXPECT_TRUE(AgnFiles(folder).empty());
            EXPECT_FALSE(fs::exists(dir.File("map.png")));
        }
    }
}

// The settings file's keys give the layer and the rules (relative to the settings
// file's folder); --vector and --rules win over them.
TEST(VectorCli, SettingsKeysGiveTheLayerAndTheRules) {
    test::TempDir dir;
    CopySamples(dir.Path() / "tiles");
    const std::string texture = (dir.Path() / "tiles" / (std::string(kWood) + "Su.bmp")).string();
    fs::copy_file(VectorFixture("sample-area.osm"), dir.File("area.osm"));
    const std::string rules = "natural=water water\n";
    test::WriteBytes(dir.File("lakes.rules"), std::vector<uint8_t>(rules.begin(), rules.end()));
    const std::string ini = "[Batch]\r\nVectorFiles=area.osm\r\nRulesFile=lakes.rules\r\n";
    test::WriteBytes(dir.File("Sylvora.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    const auto fromSettings =
        RunCommand({"plant", texture, "--settings", dir.File("Sylvora.ini"), "--json"});
    ASSERT_EQ(fromSettings.code, 0) << fromSettings.err;
    EXPECT_EQ(Json::parse(fromSettings.out)["vector_features"], 1) << "only the lake";
    const auto given = RunCommand({"plant", texture, "--settings", dir.File("Sylvora.ini"),
                                   "--rules", dir.File("lakes.rules"), "--vector",
                                   VectorFixture("sample-area.geojson"), "--json"});
    ASSERT_EQ(given.code, 0) << given.err;
    EXPECT_EQ(Json::parse(given.out)["vector_features"], 1);
}

TEST(VectorCli, RulesPrintsTheBuiltInRules) {
    const auto r = RunCommand({"rules"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(DefaultRulesText()));
}

}  // namespace
}  // namespace sylvora::cli
