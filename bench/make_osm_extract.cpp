// Writes a generated OpenStreetMap extract (.osm.pbf) with the mix of a real regional
// extract of the countryside, for the vector layer benchmarks: villages of buildings on
// streets, roads between them, tracks, woods (some as multipolygons with clearings),
// lakes, rivers with widths, airfields with runways and taxiways, and tagged points.
// The same arguments give the same file.
//
// Usage: make_osm_extract OUT.osm.pbf [--villages N] [--west W --south S --east E
//                                      --north N]
// The default (7,800 villages over 9.0..11.1 E, 44.3..45.85 N, the area of a 20,000-tile
// batch around the sample tiles) writes about 50 MB: 11 million nodes, 1.3 million ways.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <osmium/builder/attr.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/box.hpp>

namespace {

using namespace osmium::builder::attr;  // NOLINT: the attribute helpers read as a list

// Builds a synthetic countryside map in memory and writes it as a PBF file through libosmium.
// Extract owns the writer and a single 64-bit Mersenne Twister seed, so every random draw, and the
// order of those draws, fixes the output. Nodes stream to the writer as soon as they are added,
// while ways and multipolygon relations are kept as small records and written in Finish, which
// puts all nodes first, then ways, then relations. Village and main place features in metres and
// convert them to degrees with Extract::Move; Finish must be the last call on an Extract.
constexpr double kMetresPerDegree = 6371008.8 * std::numbers::pi / 180.0;

struct Area {
    double West = 9.0, South = 44.3, East = 11.1, North = 45.85;
};

struct Point {
    double Lon, Lat;
};

class Extract {
  public:
    Extract(const std::string& path, const Area& area)
        : area_(area),
          writer_(osmium::io::File{path, "pbf"}, Header(area), osmium::io::overwrite::allow) {
        // One cosine at the area's middle latitude serves the whole map; for the default area that
        // is cos 45.075° ≈ 0.706, so one degree of longitude is taken as about 78.5 km everywhere.
        cosLat_ = std::cos((area.South + area.North) / 2 * std::numbers::pi / 180.0);
    }

    // A point moved by metres east and north.
    Point Move(Point p, double east, double north) const {
        // A flat approximation with kMetresPerDegree ≈ 111,195 m: moving 1,000 m north adds about
        // 0.009° of latitude, and moving 1,000 m east adds about 0.0127° of longitude at cosLat_
        // 0.706.
        return Point{p.Lon + east / (kMetresPerDegree * cosLat_), p.Lat + north / kMetresPerDegree};
    }
    Point RandomPoint() {
        std::uniform_real_distribution<double> lon(area_.West, area_.East),
            lat(area_.South, area_.North);
        // Uniform in degrees, not in area, and the draws follow libstdc++ or libc++ distribution
        // code, so only the engine's own sequence is fixed by the seed.
        return Point{lon(rng_), lat(rng_)};
    }
    double Uniform(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng_);
    }
    int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }

    // Nodes come first in the file: a way's points are noted and written as nodes at once.
    struct Way {
        // A way's nodes are stored only as a first id and a count, which works because AddWay
        // gives its points consecutive ids with nothing added in between.
        int64_t FirstNode;
        int Count;
        bool Closed;
        std::vector<std::pair<std::string, std::string>> Tags;
        int64_t Id;
    };
    int64_t AddWay(const std::vector<Point>& points, bool closed,
                   std::vector<std::pair<std::string, std::string>> tags) {
        // Node ids count up from 1 across ways and points of interest alike, and way ids count up
        // from 1 on their own.
        const int64_t first = nextNode_;
        for (const Point& p : points) {
            osmium::builder::add_node(nodes_, _id(nextNode_++), _version(1),
                                      _timestamp(osmium::Timestamp{"2024-01-01T00:00:00Z"}),
                                      _location(osmium::Location{p.Lon, p.Lat}));
            // Once more than 8 MiB has been committed, the node buffer goes to the writer, which
            // keeps memory bounded for the millions of nodes a default run produces.
            FlushNodes();
        }
        ways_.push_back(
            Way{first, static_cast<int>(points.size()), closed, std::move(tags), nextWay_});
        // The returned id is what AddMultipolygon needs for its outer and inner members.
        return nextWay_++;
    }
    void AddPointOfInterest(Point p, const char* key, const char* value) {
        osmium::builder::add_node(nodes_, _id(nextNode_++), _version(1),
                                  _timestamp(osmium::Timestamp{"2024-01-01T00:00:00Z"}),
                                  _location(osmium::Location{p.Lon, p.Lat}), _tag(key, value));
        FlushNodes();
    }
    void AddMultipolygon(int64_t outer, const std::vector<int64_t>& inner,
                         std::vector<std::pair<std::string, std::string>> tags) {
        // Relations get their ids only in Finish, numbered from 1 in the order they were added.
        relations_.push_back({outer, inner, std::move(tags)});
    }

    // A ring of n points around c, its radius varying by up to a third.
    std::vector<Point> Blob(Point c, double radius, int n) {
        std::vector<Point> ring;
        // Both wave amplitudes and the phase are drawn once per ring, giving three-lobed and
        // seven-lobed bulges; the per-point noise of ±3 % roughens the edge. With n = 40, the
        // points sit 9° apart.
        const double phase = Uniform(0, 6.28);
        const double a1 = Uniform(0, 0.2), a2 = Uniform(0, 0.12);
        for (int i = 0; i < n; ++i) {
            // The ring is left open. Callers pass closed = true, and Finish repeats the first node
            // to close it.
            const double t = 2 * std::numbers::pi * i / n;
            const double r = radius * (1 + a1 * std::sin(3 * t + phase) + a2 * std::sin(7 * t) +
                                       Uniform(-0.03, 0.03));
            ring.push_back(Move(c, r * std::cos(t), r * std::sin(t)));
        }
        return ring;
    }
    // A wandering line of n points step metres apart.
    std::vector<Point> Walk(Point start, double heading, double step, int n, double wander) {
        std::vector<Point> line{start};
        for (int i = 1; i < n; ++i) {
            heading += Uniform(-wander, wander);
            line.push_back(Move(line.back(), step * std::cos(heading), step * std::sin(heading)));
        }
        return line;
    }
    std::vector<Point> Rectangle(Point c, double w, double h, double angle) {
        std::vector<Point> r;
        const double ca = std::cos(angle), sa = std::sin(angle);
        for (const auto& [dx, dy] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}}) {
            // w and h are full side lengths, so the corners lie at half of each, rotated by angle
            // about c; the four corners are returned in ring order.
            r.push_back(Move(c, (dx * ca - dy * sa) / 2, (dx * sa + dy * ca) / 2));
        }
        return r;
    }

    void Finish() {
        // Nodes go first so that the written file lists every node before the ways that refer to
        // them. After this move, nodes_ is empty and no more nodes can be added.
        writer_(std::move(nodes_));
        osmium::memory::Buffer ways{1 << 20, osmium::memory::Buffer::auto_grow::yes};
        for (const Way& w : ways_) {
            {
                osmium::builder::WayBuilder builder{ways};
                builder.set_id(w.Id).set_version(1).set_timestamp(
                    osmium::Timestamp{"2024-01-01T00:00:00Z"});
                {
                    osmium::builder::WayNodeListBuilder refs{builder};
                    for (int i = 0; i < w.Count; ++i) {
                        refs.add_node_ref(w.FirstNode + i);
                    }
                    if (w.Closed) {
                        // Closed rings end on their first node again, so a closed way of n points
                        // has n + 1 references.
                        refs.add_node_ref(w.FirstNode);
                    }
                }
                osmium::builder::TagListBuilder tags{builder};
                for (const auto& [k, v] : w.Tags) {
                    tags.add_tag(k, v);
                }
            }
            ways.commit();
            // The same 8 MiB threshold as for nodes splits the ways into several buffers handed to
            // the writer in order.
            if (ways.committed() > (8u << 20)) {
                writer_(std::move(ways));
                ways = osmium::memory::Buffer{1 << 20, osmium::memory::Buffer::auto_grow::yes};
            }
        }
        writer_(std::move(ways));
        osmium::memory::Buffer relations{1 << 20, osmium::memory::Buffer::auto_grow::yes};
        int64_t id = 1;
        for (const Relation& r : relations_) {
            {
                osmium::builder::RelationBuilder builder{relations};
                builder.set_id(id++).set_version(1).set_timestamp(
                    osmium::Timestamp{"2024-01-01T00:00:00Z"});
                {
                    osmium::builder::RelationMemberListBuilder members{builder};
                    members.add_member(osmium::item_type::way, r.Outer, "outer");
                    for (const int64_t inner : r.Inner) {
                        members.add_member(osmium::item_type::way, inner, "inner");
                    }
                }
                osmium::builder::TagListBuilder tags{builder};
                // "type" is added before the caller's tags, so each relation carries
                // type=multipolygon in addition to what was given.
                tags.add_tag("type", "multipolygon");
                for (const auto& [k, v] : r.Tags) {
                    tags.add_tag(k, v);
                }
            }
            relations.commit();
        }
        writer_(std::move(relations));
        // Closing flushes and finishes the file; without it, the last buffers may never reach the
        // output.
        writer_.close();
    }

  private:
    struct Relation {
        int64_t Outer;
        std::vector<int64_t> Inner;
        std::vector<std::pair<std::string, std::string>> Tags;
    };
    static osmium::io::Header Header(const Area& a) {
        osmium::io::Header h;
        h.set("generator", "sylvora make_osm_extract");
        // The header's bounding box is the requested area, while features placed near its edge,
        // such as blobs and walks, can extend past it.
        h.add_box(osmium::Box{a.West, a.South, a.East, a.North});
        return h;
    }
    // The buffer is handed over whole and replaced with a fresh 1 MiB buffer that grows on demand.
    void FlushNodes() {
        if (nodes_.committed() > (8u << 20)) {
            writer_(std::move(nodes_));
            nodes_ = osmium::memory::Buffer{1 << 20, osmium::memory::Buffer::auto_grow::yes};
        }
    }

    Area area_;
    // The default of 1 is always replaced in the constructor body.
    double cosLat_ = 1;
    std::mt19937_64 rng_{20240101};
    osmium::io::Writer writer_;
    osmium::memory::Buffer nodes_{1 << 20, osmium::memory::Buffer::auto_grow::yes};
    std::vector<Way> ways_;
    std::vector<Relation> relations_;
    int64_t nextNode_ = 1;
    int64_t nextWay_ = 1;
};

void Village(Extract& x, Point centre) {
    // The first street is tertiary and the rest are residential. Each street starts within 150 m
    // of the centre and takes 30 m steps for 8–25 points.
    const int streets = x.Int(3, 9);
    for (int s = 0; s < streets; ++s) {
        const std::vector<Point> street =
            x.Walk(x.Move(centre, x.Uniform(-150, 150), x.Uniform(-150, 150)), x.Uniform(0, 6.28),
                   30, x.Int(8, 25), 0.15);
        x.AddWay(street, false,
                 {{"highway", s == 0 ? "tertiary" : "residential"},
                  {"name", "Via " + std::to_string(s)}});
        for (std::size_t i = 0; i + 1 < street.size(); ++i) {
            // Every point of the street except the last gets a chance of a building on each side,
            // with probability 0.8 per side. The offset is in plain east and north metres and does
            // not follow the street's direction.
            for (int side = -1; side <= 1; side += 2) {
                if (x.Uniform(0, 1) < 0.8) {
                    const Point p =
                        x.Move(street[i], side * x.Uniform(15, 30), side * x.Uniform(-10, 10));
                    x.AddWay(x.Rectangle(p, x.Uniform(8, 20), x.Uniform(8, 16), x.Uniform(0, 3.14)),
                             true, {{"building", x.Uniform(0, 1) < 0.7 ? "house" : "yes"}});
                }
            }
        }
    }
    // Twelve points per village lie within 300 m of the centre: i = 0, 3, 6 and 9 give 4 benches,
    // and the other 8 are waste baskets.
    for (int i = 0; i < 12; ++i) {
        x.AddPointOfInterest(x.Move(centre, x.Uniform(-300, 300), x.Uniform(-300, 300)), "amenity",
                             i % 3 == 0 ? "bench" : "waste_basket");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr,
                     "usage: make_osm_extract OUT.osm.pbf [--villages N] [--west W --south S "
                     "--east E --north N]\n");
        // Exit code 2 for a usage error, as for an unknown option below; in both cases no Extract
        // exists yet, so no file is opened.
        return 2;
    }
    const std::string out = argv[1];
    Area area;
    int villages = 7800;
    // Options are read in pairs. A trailing flag without a value is skipped, and atof turns a
    // non-numeric value into 0.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const double v = std::atof(argv[i + 1]);
        if (flag == "--villages") {
            villages = static_cast<int>(v);
        } else if (flag == "--west") {
            area.West = v;
        } else if (flag == "--south") {
            area.South = v;
        } else if (flag == "--east") {
            area.East = v;
        } else if (flag == "--north") {
            area.North = v;
        } else {
            std::fprintf(stderr, "make_osm_extract: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    // Each centre is drawn just before its village, so the village's draws fall between centre
    // draws, and reordering these calls would change every later feature.
    Extract x(out, area);
    std::vector<Point> centres;
    for (int i = 0; i < villages; ++i) {
        centres.push_back(x.RandomPoint());
        Village(x, centres.back());
    }
    // Roads between neighbouring villages: each to the nearest of those placed before it
    // (villages placed one after the other lie anywhere in the area, and a road between
    // them would cross it), and tracks through the fields.
    for (std::size_t i = 0; i + 1 < centres.size(); ++i) {
        const Point a = centres[i + 1];
        Point b = centres[0];
        double best = 1e300;
        for (std::size_t j = 0; j <= i; ++j) {
            // Squared distance in degrees, with longitude scaled at the newer village's latitude;
            // it is used only for comparison, so no conversion to metres is needed.
            const double east = (centres[j].Lon - a.Lon) * std::cos(a.Lat * std::numbers::pi / 180);
            const double north = centres[j].Lat - a.Lat;
            if (east * east + north * north < best) {
                best = east * east + north * north;
                b = centres[j];
            }
        }
        // Each road has 41 points on the straight line, each pushed up to 40 m in both axes, end
        // points included. Every fifth road (i % 5 == 0) is primary.
        const int n = 40;
        std::vector<Point> road;
        for (int k = 0; k <= n; ++k) {
            const double t = static_cast<double>(k) / n;
            road.push_back(x.Move(Point{a.Lon + (b.Lon - a.Lon) * t, a.Lat + (b.Lat - a.Lat) * t},
                                  x.Uniform(-40, 40), x.Uniform(-40, 40)));
        }
        x.AddWay(road, false,
                 {{"highway", i % 5 == 0 ? "primary" : "secondary"},
                  {"ref", "SP " + std::to_string(i)}});
    }
    // Four tracks per village, each with 10–40 points 40 m apart and turning up to 0.3 rad per
    // step.
    for (int i = 0; i < villages * 4; ++i) {
        x.AddWay(x.Walk(x.RandomPoint(), x.Uniform(0, 6.28), 40, x.Int(10, 40), 0.3), false,
                 {{"highway", "track"}, {"tracktype", "grade2"}});
    }
    // Woods, some with clearings; lakes; rivers.
    for (int i = 0; i < villages * 2; ++i) {
        const Point c = x.RandomPoint();
        const double r = x.Uniform(200, 1500);
        // Every fourth wood (i = 0, 4, 8, …) is a multipolygon. Its outer ring is an untagged
        // closed way carrying the tags on the relation, and its clearings have radius r/8 and
        // centres within r/3 of c.
        if (i % 4 == 0) {
            const int64_t outer = x.AddWay(x.Blob(c, r, x.Int(60, 400)), true, {});
            std::vector<int64_t> inner;
            for (int k = 0; k < x.Int(1, 3); ++k) {
                inner.push_back(
                    x.AddWay(x.Blob(x.Move(c, x.Uniform(-r / 3, r / 3), x.Uniform(-r / 3, r / 3)),
                                    r / 8, 20),
                             true, {}));
            }
            x.AddMultipolygon(outer, inner, {{"landuse", "forest"}, {"leaf_type", "broadleaved"}});
        } else {
            // Tagged on a closed way: the common case.
            x.AddWay(x.Blob(c, r, x.Int(60, 400)), true, {{"natural", "wood"}});
        }
    }
    for (int i = 0; i < villages / 2; ++i) {
        x.AddWay(x.Blob(x.RandomPoint(), x.Uniform(60, 600), x.Int(30, 150)), true,
                 {{"natural", "water"}, {"water", i % 3 == 0 ? "reservoir" : "lake"}});
    }
    // With 7,800 villages this gives 261 rivers, each 300–1,500 points at 60 m steps, which is
    // 18–90 km long.
    for (int i = 0; i < villages / 30 + 1; ++i) {
        x.AddWay(x.Walk(x.RandomPoint(), x.Uniform(0, 6.28), 60, x.Int(300, 1500), 0.12), false,
                 {{"waterway", "river"},
                  {"width", std::to_string(x.Int(8, 40))},
                  {"name", "Fiume " + std::to_string(i)}});
    }
    // Airfields.
    for (int i = 0; i < villages / 75 + 1; ++i) {
        const Point c = x.RandomPoint();
        const double heading = x.Uniform(0, 3.14);
        // Each runway is 1,200 m long with just two nodes through the centre; its heading lies
        // between 0 and π.
        const std::vector<Point> runway{
            x.Move(c, -600 * std::cos(heading), -600 * std::sin(heading)),
            x.Move(c, 600 * std::cos(heading), 600 * std::sin(heading))};
        x.AddWay(
            runway, false,
            {{"aeroway", "runway"}, {"ref", "09/27"}, {"width", "30"}, {"surface", "asphalt"}});
        // The taxiway starts 80 m north of the centre and runs along the runway's heading: 12
        // points 100 m apart make 1,100 m.
        x.AddWay(x.Walk(x.Move(c, 0, 80), heading, 100, 12, 0.02), false, {{"aeroway", "taxiway"}});
        x.AddWay(x.Blob(c, 900, 40), true,
                 {{"aeroway", "aerodrome"}, {"name", "Aviosuperficie " + std::to_string(i)}});
    }
    // This writes every way and relation and closes the file; until this call, only nodes have
    // been written.
    x.Finish();
    return 0;
}
