#include "core/vector/vector_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include "core/base/geo.h"
#include "core/base/report.h"
#include "core/tile/vegetation_mask.h"
#include "core/vector/vector_raster.h"

namespace sylvora {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexEntry = std::pair<IndexBox, uint32_t>;
using Index = bgi::rtree<IndexEntry, bgi::rstar<16>>;

// The most points a run holds (8 bytes each): a file near it is no extract of the
// scenery's area but a country or more.
constexpr std::size_t kMaxPoints = std::size_t{48} << 20;
constexpr std::string_view kTooManyPoints =
    ": the vector files hold more than 50 million points; cut them to the area of the "
    "scenery (an extract)";
constexpr std::string_view kOutsideWoods = "outside the woods of ";

// The part of the grid whose features kept free (and woods) the tile gets: its own, and
// the two rows south and columns east of it that a tree's block reaches over.
constexpr GridPart kReachedPart{kGridMargin, kGridMargin + kTilePixels + 2, kGridMargin,
                                kGridMargin + kTilePixels + 2};

int WaterBand(const PlantingOptions& opts) {
    return std::clamp(WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries), 0,
                      kGridMargin);
}

double MetresPerDegree() {
    return kEarthRadiusMetres * std::numbers::pi / 180.0;
}

// Degrees of latitude and longitude that metres span at latitude lat (the cosine kept
// from reaching 0 near the poles).
double LatDegrees(double metres) {
    return metres / MetresPerDegree();
}
double LonDegrees(double metres, double lat) {
    const double c = std::max(std::cos(lat * std::numbers::pi / 180.0), 0.01);
    return metres / (MetresPerDegree() * c);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// Positions are kept as OpenStreetMap keeps them, in 1e-7 degrees (about a centimetre):
// half the memory of two doubles, for files of millions of points.
struct StoredPoint {
    int32_t Lon, Lat;
};
constexpr double kStoredUnit = 1e-7;
StoredPoint Store(const GeoPoint& p) {
    return StoredPoint{static_cast<int32_t>(std::lround(p.Lon / kStoredUnit)),
                       static_cast<int32_t>(std::lround(p.Lat / kStoredUnit))};
}

}  // namespace

struct VectorLayer::Impl {
    struct Feature {
        FeatureAction Action = FeatureAction::KeepFree;
        bool Area = false;
        bool AsHouse = false;
        float Metres = 0;
        uint32_t FirstRing = 0;
        uint32_t RingCount = 0;
        uint32_t File = 0;
        uint32_t LabelStart = 0;  // in Labels
        uint32_t LabelLength = 0;
        // Only stroked: a tile needs just the segments near it.
        bool StrokedOnly() const { return !Area && !AsHouse; }
    };
    // A run of a ring's consecutive points, First..Last (a stretch shares its ends with its
    // neighbours), a few tiles' worth at most, and their box. A long line is indexed by
    // its stretches, so that a tile looks only at the segments near it; an area is
    // indexed whole (a tile inside it is filled by it), but a tile passes over its
    // stretches that lie wholly off to one side.
    struct Stretch {
        StoredPoint Min, Max;
        uint32_t First = 0, Last = 0;
        uint32_t Feature = 0;
    };
    // An index entry names a feature, or a stretch of a line when this bit is set.
    static constexpr uint32_t kStretchBit = uint32_t{1} << 31;
    // What a tile looks at of a feature: the whole of it, or one of its stretches.
    static constexpr uint32_t kWhole = ~uint32_t{0};
    struct Hit {
        uint32_t Feature = 0, Part = kWhole;
        bool Shows = true;
        friend auto operator<=>(const Hit&, const Hit&) = default;
    };
    static constexpr int kTreeReach = 2;  // texels east and south of a tree's block's corner

    std::vector<StoredPoint> Points;
    std::vector<uint32_t> RingStart{0};
    std::vector<Stretch> Stretches;
    std::vector<uint32_t> RingStretches{0};  // first stretch of each ring, and one past the last
    std::vector<Feature> Features;
    std::string Labels;  // every feature's label, one after the other
    std::vector<IndexEntry> Entries;  // in the order of their features (and stretches)
    Index Tree;
    // Beside the tree, a grid keyed by tile, for the tiles' own queries: for each tile,
    // the entries whose boxes meet its widest query box (the grid's margin and the widest
    // water band round it), in the order of Entries, which is the order a tile looks at
    // them in. An entry too wide for it is looked at by every tile.
    struct BinKey {
        int64_t Column = 0, Row = 0;
        friend bool operator==(const BinKey&, const BinKey&) = default;
    };
    struct BinKeyHash {
        std::size_t operator()(const BinKey& k) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(k.Column) * 0x9E3779B97F4A7C15u ^
                                         static_cast<uint64_t>(k.Row));
        }
    };
    std::unordered_map<BinKey, uint32_t, BinKeyHash> Bins;  // a tile's bin number
    std::vector<uint32_t> BinStart;    // where each bin's entries start, and one past the last
    std::vector<uint32_t> BinEntries;  // the bins' entries, bin after bin
    std::vector<uint32_t> WideEntries;
    static constexpr int64_t kMostBinsOfEntry = 4096;

    std::string Label(const Feature& f) const { return Labels.substr(f.LabelStart, f.LabelLength); }

    // Cuts the points [begin, end) of a ring into stretches.
    void AddStretches(uint32_t begin, uint32_t end, uint32_t feature) {
        // At most this many points, and a quarter of a tile across and down (1e-7 degrees).
        constexpr uint32_t kStretchPoints = 32;
        constexpr int32_t kStretchLon = 36621;
        constexpr int32_t kStretchLat = 27465;
        uint32_t first = begin;
        do {
            Stretch s{Points[first], Points[first], first, first, feature};
            while (s.Last + 1 < end && s.Last - first < kStretchPoints) {
                const StoredPoint& p = Points[s.Last + 1];
                const StoredPoint low{std::min(s.Min.Lon, p.Lon), std::min(s.Min.Lat, p.Lat)};
                const StoredPoint high{std::max(s.Max.Lon, p.Lon), std::max(s.Max.Lat, p.Lat)};
                if (s.Last > first && (int64_t{high.Lon} - low.Lon > kStretchLon ||
                                       int64_t{high.Lat} - low.Lat > kStretchLat)) {
                    break;  // a stretch holds at least one segment, however long
                }
                s.Min = low;
                s.Max = high;
                ++s.Last;
            }
            Stretches.push_back(s);
            first = s.Last;
        } while (first + 1 < end);
        RingStretches.push_back(static_cast<uint32_t>(Stretches.size()));
    }

    // The feature's rings in texel coordinates of the grid over tile, as far as the tile
    // needs them: of a line, the stretches hits name, each a line of its own; of an area,
    // every ring, where a stretch that lies wholly beyond its stroke's reach off one side
    // of the grid gives only its last point. Such a stretch strokes no cell, and
    // filling sees the same: its crossings of a row fall all west (or all east) of the
    // grid, or none in it, and the one edge that stands for it crosses each row an odd
    // number of times just where its edges did.
    void Rings(const Feature& f, std::span<const Hit> hits, const TileBounds& tile,
               const TexelMetres& m, RasterRings& out) const {
        out.Clear();
        // As far as a stroke reaches (StrokeRings' own figures), or nothing where none is.
        const bool stroked = !f.AsHouse && f.Action != FeatureAction::Woods && f.Metres > 0;
        const double rx = stroked ? f.Metres / m.X : 0;
        const double ry = stroked ? f.Metres / m.Y : 0;
        const auto add = [&](uint32_t i) {
            out.Add(GridX(tile, Points[i].Lon * kStoredUnit),
                    GridY(tile, Points[i].Lat * kStoredUnit));
        };
        if (f.StrokedOnly()) {
            for (const Hit& h : hits) {
                if (!h.Shows) {
                    continue;
                }
                const Stretch& s = Stretches[h.Part];
                out.BeginRing();
                for (uint32_t i = s.First; i <= s.Last; ++i) {
                    add(i);
                }
            }
            return;
        }
        const double low = -1, high = kGridSize + 1;
        for (uint32_t r = f.FirstRing; r < f.FirstRing + f.RingCount; ++r) {
            out.BeginRing();
            add(RingStart[r]);
            for (uint32_t k = RingStretches[r]; k < RingStretches[r + 1]; ++k) {
                const Stretch& s = Stretches[k];
                const bool aside = GridX(tile, s.Max.Lon * kStoredUnit) + rx <= low ||
                                   GridX(tile, s.Min.Lon * kStoredUnit) - rx >= high ||
                                   GridY(tile, s.Min.Lat * kStoredUnit) + ry <= low ||
                                   GridY(tile, s.Max.Lat * kStoredUnit) - ry >= high;
                for (uint32_t i = aside ? std::max(s.Last, s.First + 1) : s.First + 1; i <= s.Last;
                     ++i) {
                    add(i);
                }
            }
        }
    }

    // The parts of features whose index boxes meet the grid over tile and the water band
    // round it. Shows tells those that can change what the tile gets: water within its
    // band; anything else within the two texels east and south of the tile that a tree's
    // block reaches over (a box holds the feature's own reach already, its distance or a
    // house's clearances), a texel wider for the rounding of degrees. A part that does
    // not show is only counted.
    std::vector<Hit> Near(const TileBounds& tile, int band) const {
        const auto box = [&tile](int texels) {
            const double x = texels * kTileWidthDegrees / kTilePixels;
            const double y = texels * kTileHeightDegrees / kTilePixels;
            return IndexBox(IndexPoint(tile.West - x, tile.South - y),
                            IndexPoint(tile.East + x, tile.North + y));
        };
        const IndexBox query = box(kGridMargin + band);
        const IndexBox shown = box(kTreeReach + 1);
        std::vector<Hit> hits;
        const auto consider = [&](const IndexEntry& e) {
            if (!bg::intersects(e.first, query)) {
                return;
            }
            const uint32_t v = e.second;
            Hit h = (v & kStretchBit) != 0
                        ? Hit{Stretches[v & ~kStretchBit].Feature, v & ~kStretchBit}
                        : Hit{v, kWhole};
            h.Shows = Features[h.Feature].Action == FeatureAction::Water ||
                      bg::intersects(e.first, shown);
            hits.push_back(h);
        };
        const std::optional<BinKey> key = BinOfTile(tile);
        const auto bin = key ? Bins.find(*key) : Bins.end();
        if (key && bin == Bins.end() && WideEntries.empty()) {
            return hits;
        }
        if (!key) {  // not a tile of the grid: the tree
            Tree.query(bgi::intersects(query), boost::make_function_output_iterator(consider));
        } else {
            if (bin != Bins.end()) {
                for (uint32_t k = BinStart[bin->second]; k < BinStart[bin->second + 1]; ++k) {
                    consider(Entries[BinEntries[k]]);
                }
            }
            const std::size_t binned = hits.size();
            for (const uint32_t k : WideEntries) {
                consider(Entries[k]);
            }
            if (hits.size() == binned) {
                return hits;  // in order already
            }
        }
        std::sort(hits.begin(), hits.end());  // the same order whatever the tree's
        return hits;
    }

    // The bin of a tile of the grid (as TileBoundsOfDigits gives them); none for other
    // bounds.
    static std::optional<BinKey> BinOfTile(const TileBounds& tile) {
        const double column = std::round((tile.West + 180.0) / kTileWidthDegrees);
        const double row = std::round((90.0 - tile.North) / kTileHeightDegrees);
        if (!(std::fabs(column) < 1e9 && std::fabs(row) < 1e9) ||
            tile.West != column * kTileWidthDegrees - 180.0 ||
            tile.East != (column + 1) * kTileWidthDegrees - 180.0 ||
            tile.North != 90.0 - row * kTileHeightDegrees ||
            tile.South != 90.0 - (row + 1) * kTileHeightDegrees) {
            return std::nullopt;
        }
        return BinKey{static_cast<int64_t>(column), static_cast<int64_t>(row)};
    }

    // Calls f(key) for each tile whose widest query box may meet the entry's box; false
    // (calling nothing) when they are more than kMostBinsOfEntry.
    template <typename F>
    static bool ForBinsOf(const IndexBox& b, F&& f) {
        // The widest query box: kGridMargin texels and a water band of as many round the
        // tile; a hair more for the rounding of the tiles' bounds.
        constexpr double kReachX = 2 * kGridMargin * kTileWidthDegrees / kTilePixels;
        constexpr double kReachY = 2 * kGridMargin * kTileHeightDegrees / kTilePixels;
        constexpr double kHair = 1e-9;
        const double c0 = std::floor((b.min_corner().get<0>() + 180.0 - kReachX - kHair) /
                                     kTileWidthDegrees);
        const double c1 = std::floor((b.max_corner().get<0>() + 180.0 + kReachX + kHair) /
                                     kTileWidthDegrees);
        const double r0 = std::floor((90.0 - b.max_corner().get<1>() - kReachY - kHair) /
                                     kTileHeightDegrees);
        const double r1 = std::floor((90.0 - b.min_corner().get<1>() + kReachY + kHair) /
                                     kTileHeightDegrees);
        if (!((c1 - c0 + 1) * (r1 - r0 + 1) <= kMostBinsOfEntry)) {
            return false;
        }
        for (auto r = static_cast<int64_t>(r0); r <= static_cast<int64_t>(r1); ++r) {
            for (auto c = static_cast<int64_t>(c0); c <= static_cast<int64_t>(c1); ++c) {
                f(BinKey{c, r});
            }
        }
        return true;
    }

    void MakeBins() {
        // Counted first, then placed, entry after entry.
        std::vector<uint32_t> counts;
        for (uint32_t k = 0; k < Entries.size(); ++k) {
            if (!ForBinsOf(Entries[k].first, [&](const BinKey& key) {
                    const auto [it, added] =
                        Bins.try_emplace(key, static_cast<uint32_t>(counts.size()));
                    if (added) {
                        counts.push_back(0);
                    }
                    ++counts[it->second];
                })) {
                WideEntries.push_back(k);
            }
        }
        BinStart.assign(counts.size() + 1, 0);
        for (std::size_t b = 0; b < counts.size(); ++b) {
            BinStart[b + 1] = BinStart[b] + counts[b];
        }
        BinEntries.resize(BinStart.back());
        std::vector<uint32_t> next(BinStart.begin(), BinStart.end() - 1);
        for (uint32_t k = 0; k < Entries.size(); ++k) {
            ForBinsOf(Entries[k].first,
                      [&](const BinKey& key) { BinEntries[next[Bins.find(key)->second]++] = k; });
        }
    }

    static bool Shows(std::span<const Hit> hits) {
        return std::any_of(hits.begin(), hits.end(), [](const Hit& h) { return h.Shows; });
    }

    // Calls f(feature, its hits) for each feature that hits name, in the order of the files.
    template <typename F>
    static void ForFeatures(std::span<const Hit> hits, F&& f) {
        for (std::size_t i = 0; i < hits.size();) {
            std::size_t j = i + 1;
            while (j < hits.size() && hits[j].Feature == hits[i].Feature) {
                ++j;
            }
            f(hits[i].Feature, hits.subspan(i, j - i));
            i = j;
        }
    }
};

VectorLayer::VectorLayer() : impl_(std::make_unique<Impl>()) {}
VectorLayer::~VectorLayer() = default;

VectorFileSummary& VectorLayer::BeginFile(const std::string& path) {
    files_.push_back(VectorFileSummary{});
    files_.back().Path = path;
    return files_.back();
}

void VectorLayer::SetFileBounds(const GeoArea& bounds) {
    files_.back().Bounds = bounds;
    files_.back().HasBounds = true;
}

void VectorLayer::AddFeature(const VectorRule& rule, double metres, bool area,
                             std::span<const std::vector<GeoPoint>> rings, std::string label) {
    Impl& d = *impl_;
    VectorFileSummary& file = files_.back();
    if (rule.Action == FeatureAction::Ignore || (rule.Action == FeatureAction::Woods && !area)) {
        ++file.Ignored;
        return;
    }
    Impl::Feature f;
    f.Action = rule.Action;
    f.Area = area;
    f.AsHouse = rule.AsHouse;
    f.Metres = static_cast<float>(metres);
    f.FirstRing = static_cast<uint32_t>(d.RingStart.size() - 1);
    f.File = static_cast<uint32_t>(files_.size() - 1);
    GeoArea box;  // of its points, without the distance
    bool first = true;
    for (const std::vector<GeoPoint>& ring : rings) {
        if (ring.empty()) {
            continue;
        }
        if (d.Points.size() + ring.size() > kMaxPoints) {
            throw SylvoraError(file.Path + std::string(kTooManyPoints));
        }
        const auto begin = static_cast<uint32_t>(d.Points.size());
        for (const GeoPoint& p : ring) {
            if (first) {
                box = GeoArea{p.Lat, p.Lon, p.Lat, p.Lon};
                first = false;
            }
            box.South = std::min(box.South, p.Lat);
            box.North = std::max(box.North, p.Lat);
            box.West = std::min(box.West, p.Lon);
            box.East = std::max(box.East, p.Lon);
            d.Points.push_back(Store(p));
        }
        d.RingStart.push_back(static_cast<uint32_t>(d.Points.size()));
        d.AddStretches(begin, d.RingStart.back(), static_cast<uint32_t>(d.Features.size()));
        ++f.RingCount;
    }
    if (f.RingCount == 0) {
        ++file.Ignored;
        return;
    }
    switch (f.Action) {
        case FeatureAction::KeepFree:
            ++file.KeptFree;
            break;
        case FeatureAction::Water:
            ++file.Water;
            break;
        case FeatureAction::Woods:
            ++file.Woods;
            break;
        case FeatureAction::Ignore:
            break;
    }
    if (f.Action == FeatureAction::Woods && !file.HasBounds) {
        GeoArea& b = file.Bounds;  // without bounds of its own, the woods' extent
        b = file.Woods == 1 ? box
                            : GeoArea{std::min(b.South, box.South), std::min(b.West, box.West),
                                      std::max(b.North, box.North), std::max(b.East, box.East)};
    }
    // Indexed with the distance it keeps (houses: the widest clearance, 8 texels).
    double reach = f.Metres;
    if (f.AsHouse) {
        reach = 8 * kTileHeightDegrees / kTilePixels * MetresPerDegree();
    }
    const double lat = std::max(std::fabs(box.South), std::fabs(box.North));
    const double dx = LonDegrees(reach, lat);
    const double dy = LatDegrees(reach);
    if (f.StrokedOnly()) {
        for (uint32_t k = d.RingStretches[f.FirstRing]; k < d.RingStretches.back(); ++k) {
            const Impl::Stretch& st = d.Stretches[k];
            d.Entries.emplace_back(
                IndexBox(IndexPoint(st.Min.Lon * kStoredUnit - dx, st.Min.Lat * kStoredUnit - dy),
                         IndexPoint(st.Max.Lon * kStoredUnit + dx, st.Max.Lat * kStoredUnit + dy)),
                k | Impl::kStretchBit);
        }
    } else {
        d.Entries.emplace_back(IndexBox(IndexPoint(box.West - dx, box.South - dy),
                                        IndexPoint(box.East + dx, box.North + dy)),
                               static_cast<uint32_t>(d.Features.size()));
    }
    f.LabelStart = static_cast<uint32_t>(d.Labels.size());
    f.LabelLength = static_cast<uint32_t>(label.size());
    d.Labels += label;
    d.Features.push_back(std::move(f));
}

void VectorLayer::Finish() {
    Impl& d = *impl_;
    d.Tree = Index(d.Entries.begin(), d.Entries.end());  // packed: built in one go
    d.Entries.shrink_to_fit();
    d.MakeBins();
    d.Points.shrink_to_fit();
    d.Stretches.shrink_to_fit();
}

std::size_t VectorLayer::FeatureCount() const {
    return impl_->Features.size();
}
std::size_t VectorLayer::PointCount() const {
    return impl_->Points.size();
}

namespace {

// Woods files whose bounds reach into the tile.
template <typename F>
void ForWoodsFiles(std::span<const VectorFileSummary> files, const TileBounds& tile, F&& f) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const VectorFileSummary& file = files[i];
        if (file.Woods > 0 && AreaTouchesTile(file.Bounds, tile)) {
            f(i, file);
        }
    }
}

}  // namespace

bool VectorLayer::TouchesTile(const TileBounds& tile, const PlantingOptions& opts) const {
    bool woods = false;
    ForWoodsFiles(files_, tile, [&](std::size_t, const VectorFileSummary&) { woods = true; });
    return woods || !impl_->Near(tile, WaterBand(opts)).empty();
}

void VectorLayer::BlockTile(const TileBounds& tile, const PlantingOptions& opts,
                            BlockedLayer& layer) const {
    const Impl& d = *impl_;
    const int band = WaterBand(opts);
    const std::vector<Impl::Hit> near = d.Near(tile, band);
    bool woodsFiles = false;
    ForWoodsFiles(files_, tile, [&](std::size_t, const VectorFileSummary&) { woodsFiles = true; });
    if (near.empty() && !woodsFiles) {
        return;
    }
    RasterScratch& s = ThreadRasterScratch();
    const TexelMetres metres = TexelMetresAt(tile);
    // A grid is cleared when first used: most tiles use one or two of them.
    bool freeUsed = false, waterUsed = false, houseUsed = false, woodsUsed = false;
    const auto use = [](RasterGrid& grid, bool& used) -> RasterGrid& {
        if (!used) {
            grid = RasterGrid{};
            used = true;
        }
        return grid;
    };
    bool anyHouse = false;
    Impl::ForFeatures(near, [&](uint32_t index, std::span<const Impl::Hit> hits) {
        ++layer.FeaturesTouching;
        if (!Impl::Shows(hits)) {
            return;
        }
        const Impl::Feature& f = d.Features[index];
        d.Rings(f, hits, tile, metres, s.Rings);
        switch (f.Action) {
            case FeatureAction::KeepFree:
                if (f.AsHouse) {
                    anyHouse = FillRings(s.Rings, use(s.House, houseUsed)) || anyHouse;
                } else {
                    RasterGrid& free = use(s.Free, freeUsed);
                    if (f.Area) {
                        FillRings(s.Rings, free, kReachedPart);
                    }
                    StrokeRings(s.Rings, f.Area, f.Metres, metres, free, kReachedPart);
                }
                break;
            case FeatureAction::Water: {
                RasterGrid& water = use(s.Water, waterUsed);
                if (f.Area) {
                    FillRings(s.Rings, water);
                }
                StrokeRings(s.Rings, f.Area, f.Metres, metres, water);
                break;
            }
            case FeatureAction::Woods:
                FillRings(s.Rings, use(s.Woods, woodsUsed), kReachedPart);
                break;
            case FeatureAction::Ignore:
                break;
        }
    });
    // What features keep free; then the outside of the woods and the water with its band
    // join it for the reach.
    bool any = freeUsed && ClipInto(s.Free, layer.VectorFree);
    if (woodsFiles) {
        // What the woods' files cover and no woods hold.
        s.Covered = RasterGrid{};
        ForWoodsFiles(files_, tile, [&](std::size_t, const VectorFileSummary& file) {
            FillBox(GridX(tile, file.Bounds.West), GridY(tile, file.Bounds.North),
                    GridX(tile, file.Bounds.East), GridY(tile, file.Bounds.South), s.Covered);
        });
        if (woodsUsed) {
            AndNot(s.Covered, s.Woods);
        }
        any = ClipInto(s.Covered, layer.OutsideWoods) || any;
        OrInto(use(s.Free, freeUsed), s.Covered);
    }
    if (waterUsed) {
        DilateSquare(s.Water, band);
        any = ClipInto(s.Water, layer.VectorWater) || any;
        OrInto(use(s.Free, freeUsed), s.Water);
    }
    if (anyHouse) {
        DilateHouse(s.House, TreeClearances(opts.Spacing));
        layer.AnyHouses = ClipInto(s.House, layer.Houses) || layer.AnyHouses;
    }
    if (any) {
        DilateReach(s.Free);
        ClipInto(s.Free, layer.VectorReach);
        layer.AnyVector = true;
    }
}

std::string VectorLayer::FeatureAt(const TileBounds& tile, const PlantingOptions& opts, int x,
                                   int y) const {
    const Impl& d = *impl_;
    const int band = WaterBand(opts);
    RasterScratch& s = ThreadRasterScratch();
    const TexelMetres metres = TexelMetresAt(tile);
    const auto hitsBlock = [&](const RasterGrid& grid) {
        for (int row = y; row < y + 3; ++row) {
            for (int col = x; col < x + 3; ++col) {
                if (GridBit(grid, col + kGridMargin, row + kGridMargin)) {
                    return true;
                }
            }
        }
        return false;
    };
    const std::vector<Impl::Hit> near = d.Near(tile, band);
    std::string name;
    Impl::ForFeatures(near, [&](uint32_t index, std::span<const Impl::Hit> hits) {
        const Impl::Feature& f = d.Features[index];
        if (!name.empty() || f.Action == FeatureAction::Woods || !Impl::Shows(hits)) {
            return;
        }
        d.Rings(f, hits, tile, metres, s.Rings);
        s.One = RasterGrid{};
        if (f.Area) {
            FillRings(s.Rings, s.One);
        }
        if (f.AsHouse) {
            DilateHouse(s.One, TreeClearances(opts.Spacing));
        } else {
            StrokeRings(s.Rings, f.Area, f.Metres, metres, s.One);
            if (f.Action == FeatureAction::Water) {
                DilateSquare(s.One, band);
            }
            DilateReach(s.One);
        }
        if (hitsBlock(s.One)) {
            name = d.Label(f);
        }
    });
    if (!name.empty()) {
        return name;
    }
    std::string outside;
    ForWoodsFiles(files_, tile, [&](std::size_t, const VectorFileSummary& file) {
        if (!outside.empty()) {
            return;
        }
        s.One = RasterGrid{};
        s.Woods = RasterGrid{};
        FillBox(GridX(tile, file.Bounds.West), GridY(tile, file.Bounds.North),
                GridX(tile, file.Bounds.East), GridY(tile, file.Bounds.South), s.One);
        Impl::ForFeatures(near, [&](uint32_t index, std::span<const Impl::Hit> hits) {
            const Impl::Feature& f = d.Features[index];
            if (f.Action == FeatureAction::Woods && Impl::Shows(hits)) {
                d.Rings(f, hits, tile, metres, s.Rings);
                FillRings(s.Rings, s.Woods);
            }
        });
        AndNot(s.One, s.Woods);
        DilateReach(s.One);
        if (hitsBlock(s.One)) {
            outside = std::string(kOutsideWoods) + FileNameOf(file.Path);
        }
    });
    return outside;
}

std::vector<VectorLayer::Outline> VectorLayer::OutlinesIn(const TileBounds& box, int width,
                                                          int height) const {
    const Impl& d = *impl_;
    std::vector<Outline> out;
    if (width <= 0 || height <= 0 || !(box.East > box.West) || !(box.North > box.South)) {
        return out;
    }
    const IndexBox query(IndexPoint(box.West, box.South), IndexPoint(box.East, box.North));
    std::vector<uint32_t> hits;
    for (auto it = d.Tree.qbegin(bgi::intersects(query)); it != d.Tree.qend(); ++it) {
        const uint32_t v = it->second;
        hits.push_back((v & Impl::kStretchBit) != 0 ? d.Stretches[v & ~Impl::kStretchBit].Feature
                                                    : v);
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    const double sx = width / (box.East - box.West);
    const double sy = height / (box.North - box.South);
    for (const uint32_t index : hits) {
        const Impl::Feature& f = d.Features[index];
        Outline o;
        o.Action = f.Action;
        o.Area = f.Area;
        for (uint32_t r = f.FirstRing; r < f.FirstRing + f.RingCount; ++r) {
            std::vector<std::pair<float, float>>& ring = o.Rings.emplace_back();
            for (uint32_t i = d.RingStart[r]; i < d.RingStart[r + 1]; ++i) {
                ring.emplace_back(
                    static_cast<float>((d.Points[i].Lon * kStoredUnit - box.West) * sx),
                    static_cast<float>((box.North - d.Points[i].Lat * kStoredUnit) * sy));
            }
            if (f.Area && !ring.empty() && ring.front() != ring.back()) {
                ring.push_back(ring.front());
            }
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace sylvora
