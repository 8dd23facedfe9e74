// From the decoded texture to the planting mask, and the rules of the "Trees" page.
//
// Grey level g = (red + green + blue) div 3. A pixel is vegetation (black, 0, in
// MaskBitmap and PlantBitmap) exactly when g + offset <= the Resolution position, where the
// offset is (amount * 256) div 100 and the amount is 69 - Planting position (127 when
// that is negative or above 127). Pure black texels (red, green and blue 0) are made
// white by the scan, so they are never vegetation. Under a woods detector a pixel is
// vegetation only when its colour is wood as well (wood_detector.h), and a trained
// detector replaces the grey limit by 254.
//
// Water is WaterBitmap: white on transparent texels. FixBoundaries widens it by a band of
// 12 pixels (24 with the wide band, 0 when water boundaries are ignored): the water map
// dilated by a square of 2w + 1 pixels over the whole tile, clipped at its edges, so
// that the band also lies along water that crosses the edge of a tile.
//
// PrepareMask prepares the mask, running only the steps whose flags in TAutoTex say they are
// out of date: copy + scan while Scanned or Thresholded is false, the boundary fixing
// while BoundariesFixed is false, and every time the merge of the widened water map into
// the grey image. The threshold is taken from the merged grey image, so the mask it
// leaves in PlantBitmap never holds water or its band: a tree never stands on the shore.
//
// All functions work on the workspace they are given; progress captions and positions
// go through the ProgressSink, the processing panel through the PreviewSink.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/image.h"
#include "core/base/options.h"
#include "core/base/report.h"
#include "core/tile/preview.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kPhaseScanningImage = "Scanning image";
inline constexpr std::string_view kPhaseFixingBoundaries = "Fixing boundaries";

// Water band widths.
inline constexpr int32_t kWaterBorderNormal = 12;
inline constexpr int32_t kWaterBorderWide = 24;
inline constexpr int32_t kWaterBorderNone = 0;

// Turns image grey in place (pure black first becomes white), reporting the row as
// progress after each row, and sets Scanned.
void ScanImage(Workspace& ws, Image32& image, ProgressSink& progress);

// Thresholds source into target byte by byte (255 where byte + offset exceeds threshold,
// the Resolution position, else 0), copies target into PlantBitmap, and sets MaskMade
// and Thresholded. target may be PlantBitmap itself.
void ThresholdMask(Workspace& ws, const Image32& source, Image32& target, int amount,
                   int threshold);

// The mask of opts from ScanBitmap into MaskBitmap and PlantBitmap: ThresholdMask with
// the grey limit of opts (GreyLimit), and under a woods detector every texel whose
// colour (in TextureBitmap) is not wood made white as well.
void ThresholdForPlanting(Workspace& ws, const PlantingOptions& opts);

// Widens the white areas of image by w = |width| pixels on every side, clipped at the
// image's edges: afterwards a pixel is white when a white pixel lies within w columns
// and w rows of it (a lone white pixel at (5, 100) with w = 12 becomes the block of
// columns 0..17, rows 88..112). Four passes, leftward, rightward, downward, upward,
// each on the result of the one before, report progress 0..63, 63..126, 127..190 and
// 191..254. Does nothing (and shows no caption) while TransparentCount is 0. Sets
// BoundariesFixed.
void FixBoundaries(Workspace& ws, Image32& image, int width, ProgressSink& progress);

// The scan's grey pixel of a texture pixel: pure black becomes white, then red = green =
// blue = (red + green + blue) div 3, fourth byte 0.
constexpr uint32_t GreyPixel(uint32_t pixel) {
    const uint32_t p = (pixel & kWhite) == 0 ? kWhite : pixel;
    return (PixelRed(p) + PixelGreen(p) + PixelBlue(p)) / 3 * 0x010101u;
}

// ScanBitmap as the preparation leaves it, made from the grey levels of the texture
// (GreyPixel of each pixel, 65,536 bytes row by row, as DecodeDXT1 keeps them) and the
// widened water map as a bit plane (a bit where WaterBitmap is white): white on the
// band, elsewhere the grey pixel.
void ScanAndMerge(std::span<const uint8_t> greyLevels, const BitPlane& band, Image32& scan);

// The captions and positions that ScanImage and FixBoundaries report (FixBoundaries'
// only while TransparentCount is not 0), for a preparation that does not run them.
void ReportScanProgress(ProgressSink& progress);
void ReportBoundaryProgress(const Workspace& ws, ProgressSink& progress);

// target |= source, byte by byte; sets WaterMerged.
void MergeWater(Workspace& ws, Image32& target, const Image32& source);

// Prepares the planting mask (see the top of this file) with the Planting and
// Resolution positions, the woods detector and the two water check boxes of opts. Shows
// the processing panel only when one texture is worked on.
void PrepareMask(Workspace& ws, const PlantingOptions& opts, ProgressSink& progress,
                 PreviewSink& preview, RunMode mode = RunMode::Single);

// ---- The planting overlay ----

// Colours of the overlay (0x00RRGGBB).
inline constexpr uint32_t kOverlayVegetation = MakePixel(0, 230, 0);  // blended half over
inline constexpr uint32_t kOverlayBand = MakePixel(255, 150, 0);      // blended half over
inline constexpr uint32_t kOverlayWater = MakePixel(40, 110, 255);
inline constexpr uint32_t kOverlayTree = MakePixel(255, 0, 0);
inline constexpr uint32_t kOverlayHouse = MakePixel(255, 0, 255);       // blended half over
inline constexpr uint32_t kOverlayExcluded = MakePixel(255, 255, 255);  // blended half over
// The vector layers, blended half over: features kept free, water and its band, and
// what a woods layer covers outside its woods.
inline constexpr uint32_t kOverlayVectorFree = MakePixel(255, 220, 0);
inline constexpr uint32_t kOverlayVectorWater = MakePixel(0, 200, 255);
inline constexpr uint32_t kOverlayOutsideWoods = MakePixel(60, 60, 60);

// The picture that shows why a tile got the trees it got, drawn after a build (the mask
// prepared, the trees planted): the texture, with the vegetation found clear of the
// water and its band (where trees may stand) tinted green, the water band tinted
// orange, the water itself blue, the texels kept clear around the houses magenta, the
// excluded texels white, and the 3 x 3 block of every planted tree red.
void DrawPlantingOverlay(const Workspace& ws, Image32& picture);

// The picture of what a detector takes for vegetation: texture (as shown), tinted half
// green where IsVegetation holds for the texel's colour in colours (as a batch decodes
// them: water black) with limit and detector (null: the grey rule).
void DrawVerdict(const Image32& texture, const Image32& colours, int64_t limit,
                 const WoodDetector* detector, Image32& picture);

// ---- Rules of the "Trees" page ----

// The amount that ThresholdMask gets for a Planting position: 69 - position, or 127
// when that is negative or above 127.
int PlantingAmount(int planting);

// The grey-level offset of an amount: (amount * 256) div 100, truncated toward zero.
int PlantingOffset(int amount);

// The grey limit of the Planting and Resolution positions: a pixel whose merged grey
// level is at most this is free for a tree. A trained detector sets no darkness: its
// limit is 254, which keeps only water, its band and pure black blocked.
int64_t GreyLimit(const PlantingOptions& opts);

// The density word of a Planting position, "very sparse" (15..21) to "yikes!" (62..69).
// Positions off the slider give the word of the nearer end.
std::string_view DensityWord(int planting);

// "Planting (" + density word + ")".
std::string PlantingCaption(int planting);

// "Resolution (" + (position - 102) * 2 + "%)".
std::string ResolutionCaption(int resolution);

// The captions under a woods detector (null: the grey rule's above): the built-in one
// adds that wood must be green as well; under a trained one the sliders are not used.
std::string PlantingCaption(int planting, const WoodDetector* detector);
std::string ResolutionCaption(int resolution, const WoodDetector* detector);

// The water band: 0 when water boundaries are ignored (this wins), else 24 with the wide
// band, else 12.
int32_t WaterBorderWidth(bool ignoreWaterBoundaries, bool wideWaterBoundaries);

// Start 1, 1, 4, 4 (what the program starts with); Narrow 2, 2, 4, 4 ("Use wide tree
// spacing" unchecked); Wide 5, 4, 7, 6 (checked).
Clearances TreeClearances(TreeSpacing spacing);

// The Planting slider moved (to planting, stored in opts): re-thresholds ScanBitmap when
// a texture is loaded and marks the threshold and the merge as out of date (MaskReady
// keeps its value). Returns the caption of the planting label (under opts' detector).
std::string SetPlanting(Workspace& ws, PlantingOptions& opts, int planting);

// The Resolution slider moved (to resolution, stored in opts): as SetPlanting with the
// current Planting position. Returns the caption of the resolution label.
std::string SetResolution(Workspace& ws, PlantingOptions& opts, int resolution);

// A water check box was clicked, or a build is about to start: restores WaterBitmap
// from WaterBackupBitmap and clears BoundariesFixed, WaterMerged, Thresholded and
// MaskReady, so that the next preparation runs every step with the current settings.
void ResetWaterBand(Workspace& ws);

// "Use wide tree spacing" clicked: 5, 4, 7, 6 when checked, 2, 2, 4, 4 when not.
// Nothing is recomputed; the next build uses them.
void SetWideTreeSpacing(PlantingOptions& opts, bool checked);

}  // namespace sylvora
