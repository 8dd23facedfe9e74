// The vector layers of a run: every feature of the vector files that a rule gave an
// action, held once, indexed by an R-tree (and, for tiles, a grid keyed by tile), and
// turned into one tile's blocked texels on demand by that tile's worker (BlockTile is
// const and may run on many threads at once).
//
// A texel is kept free when its centre lies inside an area, or within the rule's
// distance of an area's outline or of a line. Metres become texels at the tile's middle
// latitude (a sphere of radius 6,371,008.8 m). Areas are filled by the even-odd rule, so
// holes stay free of the area and a self-intersecting ring counts a part it crosses
// twice as outside. A water feature's texels are widened by the water band of the
// options (a square of 2w + 1 texels, as the texture's own water) also where the water
// lies on a neighbouring tile. A file that holds woods marks, inside its bounds (or the
// extent of its woods when it states none), every texel that no woods area holds.
// Buildings kept free "as a house" widen by the tree clearances as the houses of an
// annotation file do and land in the houses' plane. What is kept free, the band and the
// outside of the woods keep trees away as excluded areas do: a tree's block stays off
// them and off the two texels west and north of them.
//
// Who owns what: the front end (or the run) owns the layer through a shared pointer in
// PlantingOptions::Vector; a layer never changes after Finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/options.h"
#include "core/tile/blocked_layer.h"
#include "core/vector/vector_rules.h"

namespace sylvora {

struct GeoPoint {
    double Lon = 0, Lat = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// What one vector file brought.
struct VectorFileSummary {
    std::string Path;
    std::size_t KeptFree = 0, Water = 0, Woods = 0;  // features by action
    std::size_t Ignored = 0;  // features no rule gave an action (or an ignore rule)
    std::size_t Points = 0;   // GeoJSON points, which plant nothing
    std::size_t Broken = 0;   // areas that could not be assembled and were left out
    // What a woods file covers: its own bounds (HasBounds), else the extent of its woods.
    GeoArea Bounds;
    bool HasBounds = false;
};

class VectorLayer final : public TileBlocker {
  public:
    VectorLayer();
    ~VectorLayer() override;
    VectorLayer(const VectorLayer&) = delete;
    VectorLayer& operator=(const VectorLayer&) = delete;

    // ---- Building, by the readers ----

    // Starts the features of a file; returns its summary to fill.
    VectorFileSummary& BeginFile(const std::string& path);
    // One feature of the current file: an area (rings, even-odd) or a line (one ring
    // holding the line's points). Points outside the earth are refused by the readers.
    void AddFeature(const VectorRule& rule, double metres, bool area,
                    std::span<const std::vector<GeoPoint>> rings, std::string label);
    // The file's own statement of what it covers (an OpenStreetMap bounds element, a
    // GeoJSON bbox); else the bounds of its features count.
    void SetFileBounds(const GeoArea& bounds);
    // Builds the index. No feature may be added afterwards.
    void Finish();

    // ---- Reading ----

    std::span<const VectorFileSummary> Files() const { return files_; }
    std::size_t FeatureCount() const;
    std::size_t PointCount() const;

    // Whether any feature (or a woods file's bounds) lies within reach of the tile.
    bool TouchesTile(const TileBounds& tile, const PlantingOptions& opts) const;

    void BlockTile(const TileBounds& tile, const PlantingOptions& opts,
                   BlockedLayer& layer) const override;
    std::string FeatureAt(const TileBounds& tile, const PlantingOptions& opts, int x,
                          int y) const override;

    // The outlines of the features that meet box, for drawing in a picture of width x
    // height pixels that shows box (x to the east, y to the south): areas' rings closed
    // (last point = first), lines as they are.
    struct Outline {
        FeatureAction Action = FeatureAction::KeepFree;
        bool Area = false;
        std::vector<std::vector<std::pair<float, float>>> Rings;
    };
    std::vector<Outline> OutlinesIn(const TileBounds& box, int width, int height) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::vector<VectorFileSummary> files_;
};

}  // namespace sylvora
