// The state that one open tile has: the working texture record TAutoTex, the six
// work images, the counters that travel with them, and the tile's annotation records.
//
// The window owns one Workspace; a batch gives each worker its own. Nothing here is
// global: every operation takes the workspace it works on by reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/names.h"

namespace sylvora {

// One planted tree, texture pixels: Left/Top are the column and row of its 3 x 3 block,
// Right = Left + 3.5 and Bottom = Top + 3.5.
struct TreeRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TreeRect&, const TreeRect&) = default;
};

// One vegetation record of an existing annotation file, in texture pixels.
struct OldTreeRect {
    uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const OldTreeRect&, const OldTreeRect&) = default;
};

// One house of an existing annotation file: its four corners in drawing order, in
// display pixels (twice texture pixels), and the record's two words copied unchanged.
struct HouseOutline {
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
    uint32_t Extra = 0;
    float Angle = 0;
    friend bool operator==(const HouseOutline&, const HouseOutline&) = default;
};

// The working texture record.
struct TAutoTex {
    std::string Folder;      // folder of the current texture, no trailing separator
    std::string TileDigits;  // at most 15 digits of the texture's file name
    std::string AgnSuffix{kAgnSuffix};
    std::string BmpSuffix{kBmpSuffix};
    // Step flags of the mask preparation.
    bool Loaded = false;
    bool MaskReady = false;
    bool Scanned = false;
    bool BoundariesFixed = false;
    bool Thresholded = false;
    bool MaskMade = false;
    bool WaterMerged = false;
    int32_t WaterBorder = 12;  // width of the band around water: 0, 12 or 24
    // Clearances a planted tree keeps free around it.
    int32_t SpaceLeft = 1;
    int32_t SpaceTop = 1;
    int32_t SpaceRight = 4;
    int32_t SpaceBottom = 4;
    std::string FilePath;
    std::vector<TreeRect> TreeRects;
    std::vector<OldTreeRect> OldTrees;
    std::vector<HouseOutline> OldHouses;
};

// The six work images.
struct WorkImages {
    Image32 TextureBitmap;      // decoded texture in colour
    Image32 ScanBitmap;         // grey image with the water merged in
    Image32 PlantBitmap;        // planting mask: 0 = a tree may stand here
    Image32 WaterBitmap;        // working water map: white on water and its band
    Image32 WaterBackupBitmap;  // the water map as decoded
    Image32 MaskBitmap;         // black-and-white result of the last threshold
};

// Creates the six images, 256 x 256 at 32 bits each, in the order of the fields above.
WorkImages CreateWorkBitmaps();

// Header of a tile's annotation data, in file order.
struct agnHeader2002 {
    int32_t Floors1to2 = 0;
    int32_t Floors3to5 = 0;
    int32_t Floors6to8 = 0;
    int32_t Floors8to12 = 0;
    int32_t HouseCount = 0;
    int32_t VegCount = 0;
    uint32_t Stamp = 0;
    int32_t DescriptionLength = 0;
    std::string Description;  // one byte per character
    int32_t VegType1 = 1;
    int32_t VegType2 = 2;
    int32_t RelativeDensity = 50;
    int32_t TreeDensity = 100;
    float MinHeight1 = 15;
    float MaxHeight1 = 22;
    float MinHeight2 = 15;
    float MaxHeight2 = 28;
    std::vector<uint8_t> Trailer;  // bytes after the records
    friend bool operator==(const agnHeader2002&, const agnHeader2002&) = default;
};

// A house record, tile units (the tile spans -0.5 .. +0.5).
struct AgnHouse {
    float X = 0;
    float Y = 0;
    uint32_t Extra = 0;  // carried unchanged, never interpreted
    float Angle = 0;     // radians, about the reference corner
    float SizeX = 0;
    float SizeY = 0;
    friend bool operator==(const AgnHouse&, const AgnHouse&) = default;
};

// A vegetation record, tile units: top-left corner and size.
struct AgnVegRect {
    float X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const AgnVegRect&, const AgnVegRect&) = default;
};

// Sets a running flag (BatchRunning, the planter's own) for as long as it lives and
// clears it however the work ends.
class RunningScope {
  public:
    explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningScope() { flag_ = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

  private:
    bool& flag_;
};

struct Workspace {
    TAutoTex AutoTex;
    WorkImages Images = CreateWorkBitmaps();
    int32_t TreeCount = 0;          // entries in AutoTex.TreeRects
    uint32_t TransparentCount = 0;  // transparent texels of the last decode
    int32_t ResolutionThreshold = 127;
    bool BatchRunning = false;
    std::string SimFolder;
    // The open tile's annotation records.
    agnHeader2002 AgnHeader;
    std::vector<AgnHouse> AgnHouses;
    std::vector<AgnVegRect> AgnVegRects;
    // Reused file buffer of the texture reader, so reading allocates only once.
    std::vector<uint8_t> ReadBuffer;
};

}  // namespace sylvora
