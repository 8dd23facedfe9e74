// Vector layers made in a test: features given in texels of a tile (x to the east, y to
// the south, 0..256 across it), placed on the earth at exactly stored positions.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/tile/blocked_layer.h"
#include "core/vector/vector_layer.h"
#include "core/vector/vector_rules.h"

namespace sylvora::test {

struct TexelFeature {
    FeatureAction Action = FeatureAction::KeepFree;
    bool Area = true;
    bool AsHouse = false;
    double Metres = 0;
    std::vector<std::vector<std::pair<double, double>>> Rings;  // texels of the tile
    std::string Label = "feature";
};

// A position of the tile in 1e-7 degrees, as the layer stores it, so that a test's
// expectations see the very positions the layer holds.
inline GeoPoint TexelPosition(const TileBounds& tile, double x, double y) {
    const double lon = tile.West + x / 256 * (tile.East - tile.West);
    const double lat = tile.North - y / 256 * (tile.North - tile.South);
    return GeoPoint{static_cast<double>(std::lround(lon / 1e-7)) * 1e-7,
                    static_cast<double>(std::lround(lat / 1e-7)) * 1e-7};
}

inline void AddTexelFeature(VectorLayer& layer, const TileBounds& tile, const TexelFeature& f) {
    VectorRule rule;
    rule.Action = f.Action;
    rule.AsHouse = f.AsHouse;
    std::vector<std::vector<GeoPoint>> rings;
    for (const auto& ring : f.Rings) {
        std::vector<GeoPoint>& out = rings.emplace_back();
        for (const auto& [x, y] : ring) {
            out.push_back(TexelPosition(tile, x, y));
        }
    }
    layer.AddFeature(rule, f.Metres, f.Area, rings, f.Label);
}

inline std::shared_ptr<VectorLayer> LayerOf(const TileBounds& tile,
                                            const std::vector<TexelFeature>& features,
                                            const std::string& file = "test.geojson") {
    auto layer = std::make_shared<VectorLayer>();
    layer->BeginFile(file);
    for (const TexelFeature& f : features) {
        AddTexelFeature(*layer, tile, f);
    }
    layer->Finish();
    return layer;
}

// A few features of every kind in and around a tile: areas of 3 to 8 corners (often
// crossing themselves), lines of 2 to 6 points, distances up to 40 m.
inline std::vector<TexelFeature> RandomFeatures(std::mt19937& rng, int count) {
    std::uniform_real_distribution<double> where(-40, 296), offset(-60, 60), metres(0, 40);
    std::vector<TexelFeature> features;
    for (int i = 0; i < count; ++i) {
        TexelFeature f;
        const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
        f.Action = kind <= 1   ? FeatureAction::KeepFree
                   : kind == 2 ? FeatureAction::Water
                   : kind == 3 ? FeatureAction::Woods
                               : FeatureAction::KeepFree;
        f.AsHouse = kind == 4;
        f.Area = kind != 1 && kind != 5 ? true : false;
        f.Metres = f.AsHouse || f.Action == FeatureAction::Woods ? 0 : metres(rng);
        const double cx = where(rng), cy = where(rng);
        const int rings = f.Area && kind != 4 ? std::uniform_int_distribution<int>(1, 2)(rng) : 1;
        for (int r = 0; r < rings; ++r) {
            auto& ring = f.Rings.emplace_back();
            const int points = f.Area ? std::uniform_int_distribution<int>(3, 8)(rng)
                                      : std::uniform_int_distribution<int>(2, 6)(rng);
            for (int p = 0; p < points; ++p) {
                ring.emplace_back(cx + offset(rng), cy + offset(rng));
            }
        }
        f.Label = "feature " + std::to_string(i);
        features.push_back(std::move(f));
    }
    return features;
}

}  // namespace sylvora::test
