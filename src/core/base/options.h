// The values that the window's controls hold and the engine reads, as plain structs.
// The window fills them from its controls, the command line from its flags and the
// settings file; core never asks a control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sylvora {

class WoodDetector;  // core/tile/wood_detector.h

// The "Use wide tree spacing" choice. Start is the clearance set the program starts
// with (1, 1, 4, 4), which neither state of the check box gives; Narrow is the box
// unchecked (2, 2, 4, 4), Wide the box checked (5, 4, 7, 6).
enum class TreeSpacing { Start, Narrow, Wide };

// How a texture is worked on: one at a time in front of the user (the texture is drawn
// over the water picture, the processing panel and the preview are shown), or as one of
// many in a batch (water stays black, only what the batch options ask for is shown).
enum class RunMode { Single, Batch };

// The ranges of the Planting and Resolution sliders.
// Tree heights, whole metres, as the height edits and the options take them.
inline constexpr int kMinTreeHeight = 0;
inline constexpr int kMaxTreeHeight = 100000;

inline constexpr int kPlantingMin = 15;
inline constexpr int kPlantingMax = 69;
inline constexpr int kResolutionMin = 102;
inline constexpr int kResolutionMax = 152;

// Clearances a planted tree keeps free, in pixels.
struct Clearances {
    int32_t Left = 1, Top = 1, Right = 4, Bottom = 4;
    friend bool operator==(const Clearances&, const Clearances&) = default;
};

// An area kept free of trees, in degrees: South <= North, West <= East, all inside the
// earth (latitudes -90..90, longitudes -180..180).
struct GeoArea {
    double South = 0, West = 0, North = 0, East = 0;
    friend bool operator==(const GeoArea&, const GeoArea&) = default;
};

// Keeps texels of a tile free from outside the tile's own data (the vector layers);
// declared with the blocked layer (core/tile/blocked_layer.h).
class TileBlocker;

// The "Trees" page and the batch check boxes that planting reads.
struct PlantingOptions {
    int Planting = 39;                   // Planting slider, 15..69
    int Resolution = 127;                // Resolution slider, 102..152
    int MaxTrees = 500;                  // Maximum tree count, 100..1000 in steps of 100
    bool IgnoreWaterBoundaries = false;  // water band 0 (wins over the wide band)
    bool WideWaterBoundaries = false;    // water band 24 instead of 12
    TreeSpacing Spacing = TreeSpacing::Start;
    bool PreserveOldTrees = true;  // keep the existing file's vegetation
    bool PreviewImages = false;    // batch: show each result
    bool PauseImages = false;      // batch: 800 ms after each previewed result
    // Areas where no tree may stand (the exclusion file); a tile none of them touches
    // plants exactly as without them.
    std::vector<GeoArea> ExcludedAreas;
    // Which texels are vegetation: null for the grey rule (a texel dark enough by the
    // Planting and Resolution positions), else a detector that also asks whether the
    // texel's colour is wood (see wood_detector.h). Shared, never changed once made.
    std::shared_ptr<const WoodDetector> Detector;
    // The vector layers of the run (read once, shared by every worker), or null; a tile
    // that no feature reaches plants exactly as without them.
    std::shared_ptr<const TileBlocker> Vector;
};

// The planter starts another pass, each rectangle one pixel wider all round, while a
// pass plants more trees than the maximum; a pass that plants none is always the last
// (no later pass can plant more).
inline bool AnotherPass(const PlantingOptions& opts, int32_t planted) {
    return opts.MaxTrees < planted && planted > 0;
}

// The annotation header settings of the "Trees" and "Houses" pages. The heights are
// the texts of their edit boxes: converting them is part of filling the header.
struct HeaderOptions {
    int Floors1to2 = 0;  // 0..20
    int Floors3to5 = 0;
    int Floors6to8 = 0;
    int Floors8to12 = 0;
    int VegType1 = 1;  // item index 0..6, -1 for none
    int VegType2 = 2;
    int RelativeDensity = 50;  // 0..100
    int TreeDensity = 100;     // 0..100
    std::string MinHeight1 = "15";
    std::string MaxHeight1 = "22";
    std::string MinHeight2 = "15";
    std::string MaxHeight2 = "28";
};

}  // namespace sylvora

namespace sylvora {

// The vegetation type lists, item indexes 0..6.
inline constexpr const char* kVegetationTypes[] = {
    "Default", "Deciduous", "Coniferous1", "Coniferous2", "Shrub wet", "Shrub dry", "Palm tree"};
inline constexpr int kVegetationTypeCount = 7;

}  // namespace sylvora
