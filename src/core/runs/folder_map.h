// The map of a scenery folder: every texture drawn at its tile's place, north up, with
// the trees of its annotation file over it, as one picture of 32-bit pixels (the CLI
// writes it as PNG, the window shows it).
//
// Placement: a tile name's 15 digits give the tile's level-0 column and row (digit k,
// counted from the right, holds bit k of the column plus twice bit k of the row; see
// geo.h), columns growing east and rows south. The map covers the columns and rows from
// the north-west to the south-east tile of the folder (and of the register's tiles
// whose annotation file is gone). Every tile gets the same square of TilePixels pixels,
// at most 256 (one pixel a texel); when the folder spans more tiles than the width
// allows, TilesPerPixel x TilesPerPixel tiles share one pixel, their colours averaged.
//
// Speed: below 64 pixels a tile the texture is never decoded texel by texel: each
// DXT1 block's average colour is worked out from its palette and the number of texels
// of each index, and a pixel is the mean of the blocks it covers.
//
// What is drawn: the texture's colours, transparent texels in water blue, where asked
// the woods that a detector finds as a green tint of the share of texels; the trees of
// the tile's annotation file as dots (64 pixels a tile and more) or as a tint whose
// strength is the density of trees under the pixel, so that a wood looks alike at any
// scale; a pale veil over a tile without annotation file; a cross over a tile whose
// annotation file the register lists but which is gone; the "could not be read" colour
// for a texture that cannot be used and a cross of it for a damaged annotation file.
// Below the map: a legend, a scale bar in kilometres and the bounds in degrees.
//
// Threads: the tiles are drawn by Jobs threads (the calling one among them), each tile
// into its own square of the picture, with buffers allocated once per thread; memory
// holds the picture (at most kMaxMapPixels) and one small entry per tile, whatever the
// folder's size. Progress and "let pending events through" are reported on the calling
// thread only; Cancel may be set from any thread and is read between two tiles.
//
// Failures: a missing folder, or one without any texture with a tile name, throws
// SylvoraError naming it. A texture or annotation file that cannot be used is named in
// the result and drawn as such; it never ends the drawing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/geo.h"
#include "core/base/report.h"
#include "core/runs/batch.h"
#include "core/tile/wood_detector.h"
#include "core/vector/vector_layer.h"

namespace sylvora {

inline constexpr int kDefaultMapWidth = 2048;
inline constexpr int kMinMapWidth = 64;
inline constexpr int kMaxMapWidth = 16384;
// The most pixels a picture holds (8192 x 8192): its memory, and that of writing it,
// stay below a gigabyte. A map that would hold more is drawn narrower (WidthUsed).
inline constexpr std::size_t kMaxMapPixels = std::size_t{8192} * 8192;
// Of a long list (the annotation files gone), the names kept; the count has them all.
inline constexpr std::size_t kMapNamesKept = 1000;

inline constexpr std::string_view kPhaseDrawingMap = "Drawing the folder map";
inline constexpr std::string_view kMsgNoTiles = ": no texture with a tile name in this folder";

// The legend's texts.
inline constexpr std::string_view kLegendTrees = "Trees";
inline constexpr std::string_view kLegendNoAgn = "No annotation file";
inline constexpr std::string_view kLegendAgnGone = "Listed in SYagn.adt, file gone";
inline constexpr std::string_view kLegendUnreadable = "Could not be read";
inline constexpr std::string_view kLegendWoods = "Woods found";

// Colours of the picture (0x00RRGGBB).
inline constexpr uint32_t kMapBackground = 0x00303438u;
inline constexpr uint32_t kMapWater = 0x002E5A8Cu;
inline constexpr uint32_t kMapTrees = 0x00FF2A1Au;
inline constexpr uint32_t kMapVeil = 0x00EEEEEAu;
inline constexpr uint32_t kMapAgnGone = 0x00FF00FFu;
inline constexpr uint32_t kMapUnreadable = 0x00FFB000u;
inline constexpr uint32_t kMapPanel = 0x00F4F4F0u;
inline constexpr uint32_t kMapInk = 0x00101010u;
inline constexpr uint32_t kMapWoods = 0x0030E060u;

// Texels of a tile per planted tree where trees stand as close as planting puts them:
// that density gives the full tint.
inline constexpr int kTexelsPerTreeInWood = 30;

struct FolderMapOptions {
    int Width = kDefaultMapWidth;           // the most pixels the map is wide (and high)
    unsigned Jobs = 0;                      // threads; 0 means one per core
    std::size_t MaxPixels = kMaxMapPixels;  // the most pixels of the picture (tests use fewer)
    // Woods: tint each texture where planting would find vegetation, by the share of its
    // texels: IsVegetation with GreyLimit and Detector (null: the grey rule).
    bool Woods = false;
    int64_t GreyLimit = 0;
    std::shared_ptr<const WoodDetector> Detector;
    // Vector layers whose outlines are drawn over the map (core/vector), or null.
    std::shared_ptr<const VectorLayer> Vector;
};

// The covered area in degrees: the outer edges of the corner tiles.
struct MapBounds {
    double North = 0, South = 0, West = 0, East = 0;
};

// A texture or annotation file that could not be used.
struct MapProblem {
    std::string Name;    // its file name
    std::string Reason;  // a short phrase, or the reader's own text naming the file
    friend bool operator==(const MapProblem&, const MapProblem&) = default;
};

struct MapCounts {
    std::size_t Textures = 0;      // *.bmp files of the folder
    std::size_t Tiles = 0;         // tiles with a texture, each drawn once
    std::size_t Annotated = 0;     // tiles drawn with a sound annotation file
    std::size_t NotAnnotated = 0;  // tiles drawn without one (veiled)
    std::size_t OtherSeasons = 0;  // further textures of a tile drawn already
    int64_t Trees = 0;             // trees of the annotation files drawn
    std::size_t AgnGone = 0;       // listed in the register, not in the folder
};

struct FolderMap {
    // The picture, row 0 on top: the map in its top-left corner, the legend below it.
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    int MapWidth = 0, MapHeight = 0;  // the map's part of the picture
    int TilePixels = 1;               // pixels across one tile
    int TilesPerPixel = 1;            // tiles across one pixel
    TileCell NorthWest;               // the corner tiles
    TileCell SouthEast;
    MapBounds Bounds;
    MapCounts Counts;
    std::vector<std::string> NotTileNames;  // textures without a tile position, not drawn
    std::vector<MapProblem> UnreadableTextures;
    std::vector<MapProblem> DamagedAgnFiles;
    // Listed in the register, not in the folder: the first kMapNamesKept, by name (all
    // of them are counted in Counts.AgnGone).
    std::vector<std::string> AgnGone;
    // The register itself could not be read (the reason), when there is one.
    std::optional<std::string> RegisterProblem;
    bool Cancelled = false;  // Cancel stopped the drawing: the picture is incomplete
    bool Woods = false;      // the woods were tinted (the legend names their colour)
    // The width the map was drawn at, when less than the width asked: at that width the
    // picture would have held more than MaxPixels. 0 when drawn as asked.
    int WidthUsed = 0;
};

// The level-0 cell of a tile name (a path's file name): nullopt unless IsTileName holds
// and its first 15 digits are all 0..3.
std::optional<TileCell> TileCellOfName(std::string_view path);
// The level-0 cell of 15 tile digits: nullopt unless they are 15 digits of 0 to 3.
std::optional<TileCell> TileCellOfDigits(std::string_view digits);

// The bounds of the area from the north-west corner tile to the south-east one.
MapBounds BoundsOfCells(const TileCell& northWest, const TileCell& southEast);

// The average colour of one DXT1 block's 16 texels (transparent ones in water blue),
// from its palette and the number of texels of each index; channels as sums of 16
// texels (0 .. 16 x 255), so that a mean of blocks loses nothing.
struct ColourSum {
    uint32_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const ColourSum&, const ColourSum&) = default;
};
ColourSum BlockColourSum(const uint8_t* block);

// Draws the map of folder. Throws SylvoraError for a missing folder or one without a
// texture with a tile name; the register and the annotation files are only read.
FolderMap MakeFolderMap(const std::string& folder, const FolderMapOptions& options,
                        ProgressSink& progress, const std::atomic<bool>& cancel);

// The tile under a pixel of the picture; nullopt off the map (below it, in the legend).
// With several tiles to a pixel, the north-west one of them.
std::optional<TileCell> TileAtPixel(const FolderMap& map, int x, int y);

// The texture a tile is drawn from on the map (its summer texture, else the first of its
// others by name): its file name in folder, empty when the folder has none for the cell.
// Throws SylvoraError naming the folder when it cannot be listed.
std::string TileTextureName(const std::string& folder, const TileCell& cell);

// The area between two tiles picked on the map, as two positions from the simulator
// would give it: the outer corners of the rectangle the tiles span (its bounds), so
// that BuildAreaList lists every tile of the rectangle, row by row from the north
// (within its name limit), and the area batch runs exactly as for those two corners.
TbatchArea AreaBetweenTiles(const TileCell& corner1, const TileCell& corner2);

// The length of the scale bar: the longest of 1, 2 and 5 times a power of ten
// kilometres that stays within maxKm (maxKm > 0).
double ScaleBarKilometres(double maxKm);

// Kilometres across one tile at the given latitude (east-west).
double TileWidthKilometres(double latitude);

}  // namespace sylvora
