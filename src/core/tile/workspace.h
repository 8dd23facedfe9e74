// The state that one open tile has: the working texture record TAutoTex, the six
// work images, the counters that travel with them, and the tile's annotation records.
//
// The engine owns one Workspace for the open tile; a batch gives each worker its own. Nothing here
// is global: every operation takes the workspace it works on by reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/image.h"
#include "core/base/names.h"
#include "core/tile/agn_records.h"
#include "core/tile/blocked_layer.h"

namespace sylvora {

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

// Sets a running flag (a batch's, the planter's own) for as long as it lives and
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

// The settings that steer the work (slider positions, water band, clearances, the run
// mode) are not kept here: every step takes them from the options it is given, so there
// is one place that holds them.
struct Workspace {
    TAutoTex AutoTex;
    WorkImages Images = CreateWorkBitmaps();
    uint32_t TransparentCount = 0;  // transparent texels of the last decode
    // The open tile's annotation records.
    sylvora::AgnHeader AgnHeader;
    std::vector<AgnHouse> AgnHouses;
    std::vector<AgnVegRect> AgnVegRects;
    // Where no tree may stand besides the threshold and the water: the houses widened by
    // the clearances and the excluded areas, as the last build made it.
    BlockedLayer Blocked;
    // Reused file buffer of the texture reader, so reading allocates only once.
    std::vector<uint8_t> ReadBuffer;
    // The 32,768 bytes of blocks that the work images were last decoded from (empty
    // before the first decode): "Build Agn" decodes them again to bit planes with the
    // settings of the moment. Kept apart from ReadBuffer, which a refused read overwrites.
    std::vector<uint8_t> Blocks;
    // The scan's grey level of every pixel of TextureBitmap as the same decode left it
    // (GreyPixel; 65,536 bytes, row by row): a build makes ScanBitmap from it without
    // computing a grey level per pixel again.
    std::vector<uint8_t> GreyLevels;

    // Trees planted by the last pass.
    int32_t TreeCount() const { return static_cast<int32_t>(AutoTex.TreeRects.size()); }
};

}  // namespace sylvora
