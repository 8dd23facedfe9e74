// Reading vector files: the same features from OpenStreetMap XML, PBF and GeoJSON give
// the same texels and names; what is repaired; what is refused, naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/report.h"
#include "core/engine.h"
#include "core/tile/blocked_layer.h"
#include "core/vector/vector_files.h"
#include "planting_fixtures.h"
#include "test_util.h"
#include "vector_fixtures.h"

namespace sylvora {
namespace {

using test::TempDir;

std::string VectorFixture(const char* name) {
    return std::string(SYLVORA_TEST_DATA_DIR) + "/vector/" + name;
}

// The tiles of the fixtures: the runway, the road and the lake lie on 020; the road
// runs on into 002 and 022, the lake's band into 021.
constexpr const char* kTiles[] = {"013001010101020", "013001010101021", "013001010101002",
                                  "013001010101022", "013001010101033"};

// Rasterises the layer onto the tile named by its digits, into a fresh BlockedLayer, so each call
// starts from empty planes whatever was blocked before.
BlockedLayer BlockedOn(const VectorLayer& layer, const char* digits, const PlantingOptions& opts) {
    BlockedLayer blocked;
    layer.BlockTile(*TileBoundsOfDigits(digits), opts, blocked);
    return blocked;
}

// Only the five bit planes are compared; the Any flags and FeaturesTouching are left out, so
// layers that agree texel for texel count as the same.
bool SamePlanes(const BlockedLayer& a, const BlockedLayer& b) {
    return a.VectorFree == b.VectorFree && a.VectorWater == b.VectorWater &&
           a.OutsideWoods == b.OutsideWoods && a.VectorReach == b.VectorReach &&
           a.Houses == b.Houses;
}

TEST(VectorFiles, OpenStreetMapXmlPbfAndGeoJsonGiveTheSameTexels) {
    // The same area in three formats, read with the same default rules, so any difference below
    // comes from the reader alone.
    const auto xml = LoadVectorLayer({VectorFixture("sample-area.osm")}, DefaultRules());
    const auto pbf = LoadVectorLayer({VectorFixture("sample-area.osm.pbf")}, DefaultRules());
    const auto json = LoadVectorLayer({VectorFixture("sample-area.geojson")}, DefaultRules());
    // Each layer holds one file summary, and every format must count the features alike: two kept
    // free, one water, no woods and none broken.
    for (const auto& layer : {xml, pbf, json}) {
        ASSERT_EQ(layer->Files().size(), 1u);
        const VectorFileSummary& f = layer->Files()[0];
        SCOPED_TRACE(f.Path);
        EXPECT_EQ(f.KeptFree, 2u);  // the runway and the road
        EXPECT_EQ(f.Water, 1u);     // the lake, with its island
        EXPECT_EQ(f.Woods, 0u);
        EXPECT_EQ(f.Broken, 0u);
    }
    // Only the XML's Ignored count and the GeoJSON's Points count are asserted; the other formats'
    // values for these are not checked.
    EXPECT_EQ(xml->Files()[0].Ignored, 1u) << "the footway";
    EXPECT_EQ(json->Files()[0].Points, 1u) << "the tree";
    // Both settings of the water band, since the band decides which tiles the lake reaches.
    for (const bool ignoreWater : {false, true}) {
        PlantingOptions opts;
        opts.IgnoreWaterBoundaries = ignoreWater;
        for (const char* digits : kTiles) {
            SCOPED_TRACE(digits);
            const BlockedLayer fromXml = BlockedOn(*xml, digits, opts);
            EXPECT_TRUE(SamePlanes(fromXml, BlockedOn(*pbf, digits, opts)));
            EXPECT_TRUE(SamePlanes(fromXml, BlockedOn(*json, digits, opts)));
            const std::string tile = digits;
            // Every tile gets some vector texels except 033, which nothing reaches, and 021 when
            // water boundaries are ignored, because only the lake's band reaches it; for example,
            // ignoreWater true on 021 expects false.
            EXPECT_EQ(fromXml.AnyVector,
                      tile != "013001010101033" && !(tile == "013001010101021" && ignoreWater));
        }
        // The island is no water (without the band that covers it).
        const BlockedLayer lake = BlockedOn(*xml, kTiles[0], opts);
        // (240, 160) is lake under both settings, while (245, 180) lies on the island and is water
        // only through the band, so it is set exactly when the band is kept.
        EXPECT_TRUE(PlaneBit(lake.VectorWater, 240, 160));
        EXPECT_EQ(PlaneBit(lake.VectorWater, 245, 180), !ignoreWater);
    }
}

// A name is the matched rule's value, the ref or name, and the id; XML ids read "way 123" or
// "relation 77", and GeoJSON ids read "feature w123".
TEST(VectorFiles, AFeatureIsNamedByWhatTheRuleMatchedItsRefOrNameAndItsId) {
    const auto xml = LoadVectorLayer({VectorFixture("sample-area.osm")}, DefaultRules());
    const auto json = LoadVectorLayer({VectorFixture("sample-area.geojson")}, DefaultRules());
    const TileBounds tile = *TileBoundsOfDigits(kTiles[0]);
    PlantingOptions opts;
    EXPECT_EQ(xml->FeatureAt(tile, opts, 100, 98), "runway 09/27 (way 123)");
    EXPECT_EQ(json->FeatureAt(tile, opts, 100, 98), "runway 09/27 (feature w123)");
    EXPECT_EQ(xml->FeatureAt(tile, opts, 128, 200), "tertiary Strada della Selva (way 456)");
    EXPECT_EQ(xml->FeatureAt(tile, opts, 240, 160), "water Laghetto della Selva (relation 77)");
    EXPECT_EQ(json->FeatureAt(tile, opts, 240, 160), "water Laghetto della Selva (feature r77)");
    // A texel that no feature, band or reach covers names nothing: the empty string.
    EXPECT_EQ(xml->FeatureAt(tile, opts, 30, 30), "");
}

// GeoJSON that differs only in what is repaired gives the texels of the plain form: an
// unclosed ring, a Feature alone, a GeometryCollection.
TEST(VectorFiles, GeoJsonRepairsAndForms) {
    // The square is closed, ending where it begins; open is the same ring without that closing
    // position.
    const std::string square =
        "[[9.962,44.9775],[9.965,44.9775],[9.965,44.9745],[9.962,44.9745],[9.962,44.9775]]";
    const std::string open = "[[9.962,44.9775],[9.965,44.9775],[9.965,44.9745],[9.962,44.9745]]";
    // Each text goes into a fresh layer, and Finish is called before BlockTile; the layer is then
    // blocked on tile 020 with default options.
    const auto load = [](const std::string& text) {
        VectorLayer layer;
        ReadGeoJsonText(text, "t.geojson", DefaultRules(), layer);
        layer.Finish();
        return BlockedOn(layer, kTiles[0], PlantingOptions{});
    };
    // The default rules match building=yes as a house, which the plain form's AnyHouses assertion
    // confirms.
    const std::string props = R"("properties":{"building":"yes"})";
    const BlockedLayer plain =
        load(R"({"type":"FeatureCollection","features":[{"type":"Feature",)" + props +
             R"(,"geometry":{"type":"Polygon","coordinates":[)" + square + "]}}]}");
    ASSERT_TRUE(plain.AnyHouses);
    // An unclosed ring, a lone Feature, and a GeometryCollection holding a Point and a
    // MultiPolygon of the same square must all give the plain form's planes.
    const std::string forms[] = {
        R"({"type":"FeatureCollection","features":[{"type":"Feature",)" + props +
            R"(,"geometry":{"type":"Polygon","coordinates":[)" + open + "]}}]}",
        R"({"type":"Feature",)" + props + R"(,"geometry":{"type":"Polygon","coordinates":[)" +
            square + "]}}",
        R"({"type":"Feature",)" + props +
            R"(,"geometry":{"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},{"type":"MultiPolygon","coordinates":[[)" +
            square + "]]}]}}",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        EXPECT_TRUE(SamePlanes(load(form), plain));
    }
    // A bare geometry has no properties for a rule to match.
    EXPECT_FALSE(load(R"({"type":"Polygon","coordinates":[)" + square + "]}").Any());
}

// A ring that goes round twice: the even-odd rule leaves the middle of a pentagram free.
TEST(VectorFiles, ARingThatCrossesItselfIsFilledEvenOdd) {
    const TileBounds tile = *TileBoundsOfDigits(kTiles[0]);
    test::TexelFeature star;
    // Vertices at 90 + 144i degrees: five steps of 144 degrees make 720, so the ring goes round
    // the centre twice; i = 0 gives (128, 48), since texel y grows southward.
    for (int i = 0; i < 5; ++i) {
        const double a = (90 + 144 * i) * 3.14159265358979 / 180;
        star.Rings.resize(1);
        star.Rings[0].emplace_back(128 + 80 * std::cos(a), 128 - 80 * std::sin(a));
    }
    const auto layer = test::LayerOf(tile, {star});
    const BlockedLayer b = BlockedOn(*layer, kTiles[0], PlantingOptions{});
    // The centre is wound twice, so even-odd leaves it out; (128, 60) lies in the top point, below
    // the tip at y 48, and is wound once.
    EXPECT_FALSE(PlaneBit(b.VectorFree, 128, 128)) << "the middle, gone round twice";
    EXPECT_TRUE(PlaneBit(b.VectorFree, 128, 60)) << "a point of the star";
}

TEST(VectorFiles, BadGeoJsonIsRefusedNamingTheFileAndTheFeature) {
    // The first feature is a valid Point, so each error must name the bad geometry as feature 2.
    const auto collection = [](const std::string& geometry) {
        return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"highway":"primary"},"geometry":{"type":"Point","coordinates":[9.9,44.9]}},)"
               R"({"type":"Feature","properties":{"highway":"primary"},"geometry":)" +
               geometry + "}]}";
    };
    // Each case pairs a text with the start of the error it must raise, such as a latitude of 95
    // with a hint that GeoJSON puts longitude first.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {collection(R"({"type":"LineString","coordinates":[[44.97,9.96],[44.98,95.0]]})"),
         "t.geojson: feature 2: a position lies outside the earth (GeoJSON gives the longitude "
         "first, then the latitude): [44.98,95.0]"},
        {collection(R"({"type":"LineString","coordinates":[[181,0],[0,0]]})"),
         "t.geojson: feature 2: a position lies outside the earth"},
        {collection(R"({"type":"LineString","coordinates":[[9.9],[9.9,44.9]]})"),
         "t.geojson: feature 2: a position is two numbers"},
        {collection(R"({"type":"LineString","coordinates":[[9.9,"44"],[9.9,44.9]]})"),
         "t.geojson: feature 2: a position is two numbers"},
        {collection(R"({"type":"Polygon","coordinates":[[9.9,44.9],[9.8,44.9],[9.8,44.8]]})"),
         "t.geojson: feature 2: the coordinates do not have the shape of a Polygon"},
        {collection(R"({"type":"LineString","coordinates":7})"),
         "t.geojson: feature 2: the coordinates do not have the shape of a LineString"},
        {collection(R"({"type":"Circle","coordinates":[]})"),
         "t.geojson: feature 2: the coordinates do not have the shape of a Polygon, MultiPolygon"},
        {R"({"type":"FeatureCollection","features":[)", "t.geojson: not GeoJSON ("},
        {R"([1,2,3])", "t.geojson: not GeoJSON (no \"type\" at the top)"},
        {R"({"features":[]})", "t.geojson: not GeoJSON (no \"type\" at the top)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VectorLayer layer;
        try {
            ReadGeoJsonText(c.text, "t.geojson", DefaultRules(), layer);
            // Reaching this line means the text was read without a throw.
            ADD_FAILURE() << "accepted";
        } catch (const SylvoraError& e) {
            // rfind(prefix, 0) == 0 holds only when the message begins with the expected text, so
            // a case may give just a prefix, like "not GeoJSON (" for the text cut short.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

// Files that cannot be layers: each an error naming the file, nothing loaded.
TEST(VectorFiles, DamagedMissingAndOversizedFilesAreRefused) {
    TempDir dir;
    std::ifstream in(VectorFixture("sample-area.osm.pbf"), std::ios::binary);
    const std::string pbf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // At least 200 bytes are needed so that the half-length cut and the flips from offset 40 both
    // fall inside real data.
    ASSERT_GT(pbf.size(), 200u);
    std::string flipped = pbf;
    // Every seventh byte from offset 40 (40, 47, 54, …) is XORed with 0x5a; the first 40 bytes
    // stay as they were.
    for (std::size_t i = 40; i < flipped.size(); i += 7) {
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    }
    // A PBF cut in half, the flipped one, 5000 bytes of 0x7f, XML broken inside an attribute, and
    // an empty file.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated.osm.pbf", pbf.substr(0, pbf.size() / 2)},
        {"flipped.osm.pbf", flipped},
        {"garbage.osm.pbf", std::string(5000, '\x7f')},
        {"broken.osm", "<?xml version='1.0'?><osm><node id='1' lat='45' lon='9'><tag k="},
        {"empty.osm.pbf", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written under its own name in the temp dir, and the error must contain that
        // full path.
        test::WriteBytes(dir.File(c.name), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        try {
            LoadVectorLayer({dir.File(c.name)}, DefaultRules());
            ADD_FAILURE() << "accepted";
        } catch (const SylvoraError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.File(c.name)), std::string::npos) << e.what();
        }
    }
    // For a missing file only the exception type is checked, not its text.
    EXPECT_THROW(LoadVectorLayer({dir.File("missing.osm.pbf")}, DefaultRules()), SylvoraError);
    // A file of 300 MiB (sparse: it costs no disk) is refused by its size alone.
    const std::string big = dir.File("big.osm.pbf");
    { std::ofstream(big, std::ios::binary); }
    // 300 << 20 bytes is 300 MiB, which sets the length without writing data; the message must
    // match exactly, limit included.
    std::filesystem::resize_file(big, std::uintmax_t{300} << 20);
    try {
        LoadVectorLayer({big}, DefaultRules());
        ADD_FAILURE() << "accepted";
    } catch (const SylvoraError& e) {
        EXPECT_EQ(std::string(e.what()), big +
                                             ": 300 MiB is more than a vector file may have "
                                             "(256 MiB): cut an extract of the scenery's area");
    }
}

// OpenStreetMap areas that cannot be made: a multipolygon whose member way the file does
// not hold, and a way whose node it does not hold, are left out and counted as broken;
// the rest of the file is read.
TEST(VectorFiles, OpenStreetMapAreasThatCannotBeMadeAreCountedAsBroken) {
    // Way 10 is a closed ring 1-2-3-1 tagged building, which is kept. Way 11 uses node 4, which is
    // absent, and relation 5's only member is way 99, also absent, so both count as broken.
    TempDir dir;
    const std::string xml =
        "<?xml version='1.0'?><osm version='0.6'>"
        "<node id='1' lat='44.970' lon='9.965'/><node id='2' lat='44.970' lon='9.966'/>"
        "<node id='3' lat='44.971' lon='9.966'/>"
        "<way id='10'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='1'/>"
        "<tag k='building' v='yes'/></way>"
        "<way id='11'><nd ref='1'/><nd ref='4'/><tag k='highway' v='primary'/></way>"
        "<relation id='5'><member type='way' ref='99' role='outer'/>"
        "<tag k='type' v='multipolygon'/><tag k='natural' v='water'/></relation></osm>";
    test::WriteBytes(dir.File("broken.osm"), std::vector<uint8_t>(xml.begin(), xml.end()));
    const auto layer = LoadVectorLayer({dir.File("broken.osm")}, DefaultRules());
    const VectorFileSummary& f = layer->Files()[0];
    EXPECT_EQ(f.KeptFree, 1u) << "the building";
    EXPECT_EQ(f.Broken, 2u);
}

// A woods file: inside its bounds (a GeoJSON bbox here) texels outside the woods are
// kept free; without a bbox the woods' own extent counts; beyond it nothing changes.
TEST(VectorFiles, WoodsKeepTreesInsideWoodsWithinTheFilesBounds) {
    const TileBounds tile = *TileBoundsOfDigits(kTiles[0]);
    // The wood is the square from texel (50, 50) to (150, 150).
    const GeoPoint a = test::TexelPosition(tile, 50, 50), b = test::TexelPosition(tile, 150, 150);
    // The bbox covers the whole tile, from texel (0, 0) to (256, 256). std::to_string writes six
    // decimals, so the written corners are near those texels but not exactly on them.
    const auto wood = [&](bool bbox) {
        const GeoPoint nw = test::TexelPosition(tile, 0, 0),
                       se = test::TexelPosition(tile, 256, 256);
        std::string text = R"({"type":"FeatureCollection",)";
        if (bbox) {
            // GeoJSON's bbox order is west, south, east, north.
            text += "\"bbox\":[" + std::to_string(nw.Lon) + "," + std::to_string(se.Lat) + "," +
                    std::to_string(se.Lon) + "," + std::to_string(nw.Lat) + "],";
        }
        text +=
            R"("features":[{"type":"Feature","properties":{"landuse":"forest"},"geometry":{"type":"Polygon","coordinates":[[)";
        text += "[" + std::to_string(a.Lon) + "," + std::to_string(a.Lat) + "],[" +
                std::to_string(b.Lon) + "," + std::to_string(a.Lat) + "],[" +
                std::to_string(b.Lon) + "," + std::to_string(b.Lat) + "],[" +
                std::to_string(a.Lon) + "," + std::to_string(b.Lat) + "]]]}}]}";
        VectorLayer layer;
        ReadGeoJsonText(text, "woods.geojson", DefaultRules(), layer);
        layer.Finish();
        return BlockedOn(layer, kTiles[0], PlantingOptions{});
    };
    const BlockedLayer withBbox = wood(true);
    // With the bbox, texels inside it but outside the square, such as (10, 10) and (200, 250), are
    // marked; (100, 100) is inside the wood and is not.
    EXPECT_FALSE(PlaneBit(withBbox.OutsideWoods, 100, 100));
    EXPECT_TRUE(PlaneBit(withBbox.OutsideWoods, 10, 10));
    EXPECT_TRUE(PlaneBit(withBbox.OutsideWoods, 200, 250));
    // Without a bbox the extent is the square's own box, so nothing lies outside the woods within
    // it, and the tile gets no vector texels at all.
    const BlockedLayer without = wood(false);
    EXPECT_FALSE(PlaneBit(without.OutsideWoods, 100, 100));
    EXPECT_FALSE(PlaneBit(without.OutsideWoods, 10, 10));
    EXPECT_FALSE(without.AnyVector) << "the extent is the wood itself";
}

}  // namespace
}  // namespace sylvora

namespace sylvora {
namespace {

// A hand-planted tree on a feature is refused with the feature's name; one clear of
// every feature is planted.
TEST(VectorFiles, AHandPlantedTreeOnAFeatureIsRefusedByName) {
    TempDir dir;
    // The texture is named by tile 020's digits, the tile where the fixture's runway, road and
    // lake lie.
    const std::string texture = dir.File(std::string(kTiles[0]) + "Su.bmp");
    test::WriteBytes(texture, test::Forest());
    PlantingOptions opts;
    // The layer is set in the options before SetPlantingOptions, Open and Build, which then take
    // it into account.
    opts.Vector = LoadVectorLayer({VectorFixture("sample-area.osm")}, DefaultRules());
    Engine engine;
    engine.SetPlantingOptions(opts);
    test::EngineSinks s;
    ASSERT_TRUE(engine.Open(texture, s.messages, s.progress).Read);
    engine.Build(s.progress, s.messages, s.preview);
    // Each position lies on one of the three named features, near the texels FeatureAt is asked
    // about above.
    const struct {
        int x, y;
        PlantRefusal refusal;
        const char* text;
    } cases[] = {
        {100, 99, PlantRefusal::Vector, "Not planted: runway 09/27 (way 123)"},
        {127, 200, PlantRefusal::Vector, "Not planted: tertiary Strada della Selva (way 456)"},
        {244, 160, PlantRefusal::Vector, "Not planted: water Laghetto della Selva (relation 77)"},
    };
    for (const auto& c : cases) {
        // The refusal is checked first; its message is then built from the refusal and the same
        // texel, giving "Not planted: " and the feature's name.
        EXPECT_EQ(engine.PlantAt(c.x, c.y), c.refusal) << c.x << ", " << c.y;
        EXPECT_EQ(engine.PlantRefusalMessage(c.refusal, c.x, c.y), c.text);
    }
    // Cut a clear spot first: the build planted the wood full.
    engine.CutIn(20, 20, 40, 40);
    // (25, 25) lies inside the cut and clear of every feature, so planting there is not refused.
    EXPECT_EQ(engine.PlantAt(25, 25), PlantRefusal::None);
}

}  // namespace
}  // namespace sylvora
