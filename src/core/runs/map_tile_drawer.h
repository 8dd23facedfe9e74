// Drawing the folder map's tiles: each texture into its square of the picture (or,
// where several tiles share a pixel, into sums that are averaged at the end), with the
// trees of its annotation file and the marks of what could not be used. A drawer holds
// one thread's buffers, allocated once; see folder_map.h for what is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/geo.h"
#include "core/runs/folder_map.h"
#include "core/tile/agn_records.h"

namespace sylvora {

// One tile of the map.
struct MapTile {
    TileCell Cell;
    std::string Texture;  // file name; empty for a registered tile without texture
    std::string Agn;      // file name of its annotation file; empty when none
    bool AgnGone = false;
};

// Where the map's tiles go: the first column and row, the pixels of a tile (or the
// tiles of a pixel), and the sizes of the map and of the whole picture.
struct MapLayout {
    unsigned long long FirstColumn = 0, FirstRow = 0;
    int TilePixels = 1, TilesPerPixel = 1;
    int MapWidth = 0, MapHeight = 0;
    int PictureWidth = 0;
};

// What one drawing thread found; merged when the drawing ends.
struct MapFindings {
    std::vector<MapProblem> UnreadableTextures;
    std::vector<MapProblem> DamagedAgnFiles;
    std::size_t Annotated = 0, NotAnnotated = 0;
    int64_t Trees = 0;
};

// The woods to tint, as FolderMapOptions asks for them.
struct MapWoods {
    bool On = false;
    int64_t GreyLimit = 0;
    const WoodDetector* Detector = nullptr;
};

// Where several tiles share a pixel: their colours summed, and whether a mark falls on it.
struct SharedPixels {
    std::vector<uint32_t> Sums;  // red, green, blue, count for each pixel
    std::vector<uint32_t> Marks;
    std::array<std::mutex, 64> Locks;
};

class TileDrawer {
  public:
    TileDrawer(const std::string& folder, const MapLayout& layout, const MapWoods& woods);

    // Draws tile into its square of the picture, or, where tiles share pixels, into
    // shared; what it finds goes to found.
    void Draw(const MapTile& tile, std::vector<uint32_t>& picture, SharedPixels* shared,
              MapFindings& found);

  private:
    static constexpr uint32_t kNoMark = UINT32_MAX;

    bool DrawTexture(const MapTile& tile, MapFindings& found);

    // Each pixel the mean of the block averages it covers (and the woods' share of them).
    void AverageBlocks(const uint8_t* data);

    // Every texel, then each pixel the mean of the texels it covers (and the woods' share).
    void DecodeTexels(const uint8_t* data);

    // Tints each pixel by the share of its texels that are woods (woods_: 0..1).
    void TintWoods();

    // Trees as dots where a pixel is small against a tree; otherwise counted under
    // each pixel, for the tint.
    void PlaceTrees(const std::vector<AgnVegRect>& trees, MapFindings& found);

    void DrawTrees();

    void DrawCross(uint32_t colour);

    void Place(const TileCell& cell, uint32_t mark, std::vector<uint32_t>& picture,
               SharedPixels* shared);

    const std::string& folder_;
    const MapLayout& layout_;
    const MapWoods& mapWoods_;
    int p_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> pixels_;
    std::vector<uint16_t> trees_;  // trees under each pixel; UINT16_MAX: a dot
    std::vector<ColourSum> blocks_;
    std::vector<uint32_t> texels_;
    std::vector<float> woods_;         // share of woods under each pixel
    std::vector<uint8_t> blockWoods_;  // woods texels of each block, 0..16
    std::vector<uint8_t> texelWoods_;  // 1 on a texel of woods
};

}  // namespace sylvora
