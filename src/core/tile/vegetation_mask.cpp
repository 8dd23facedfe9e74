#include "core/tile/vegetation_mask.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <span>

#include "core/tile/wood_detector.h"

namespace sylvora {

namespace {

constexpr int kLastPixel = 255;

inline constexpr std::string_view kPlantingCaptionStart = "Planting (";
inline constexpr std::string_view kPlantingCaptionEnd = ")";
inline constexpr std::string_view kResolutionCaptionStart = "Resolution (";
inline constexpr std::string_view kResolutionCaptionEnd = "%)";
inline constexpr std::string_view kCaptionGreenOnly = ", green only";
inline constexpr std::string_view kPlantingByDetector = "Planting (set by the detector)";
inline constexpr std::string_view kResolutionByDetector = "Resolution (set by the detector)";

inline constexpr std::array<std::string_view, 7> kDensityWords = {
    "very sparse", "sparse", "low", "normal", "dense", "very dense", "yikes!"};

constexpr int kAmountLimit = 127;

// True when some i in 0 .. count - 1 has water[i] white and land[i] black. Written to be
// vectorised: most rows of a tile hold no shore at all, and those are skipped with it.
bool AnyShore(const uint32_t* water, const uint32_t* land, int count) {
    unsigned any = 0;
    for (int i = 0; i < count; ++i) {
        any |= static_cast<unsigned>(water[i] == kWhite) & static_cast<unsigned>(land[i] == kBlack);
    }
    return any != 0;
}

// A slider moved: the mask shows the new threshold at once, and the threshold and the
// merge are out of date, so that the next preparation does them again in order.
void ThresholdAfterSlider(Workspace& ws, const PlantingOptions& opts) {
    if (ws.AutoTex.Loaded) {
        ThresholdForPlanting(ws, opts);
        ws.AutoTex.Thresholded = false;
        ws.AutoTex.WaterMerged = false;
    }
}

}  // namespace

void ScanImage(Workspace& ws, Image32& image, ProgressSink& progress) {
    progress.SetPhase(kPhaseScanningImage);
    for (int y = 0; y < Image32::kHeight; ++y) {
        uint32_t* row = image.Row(y);
        for (int x = 0; x < Image32::kWidth; ++x) {
            // Pure black is the batch's water background: it becomes white, never vegetation.
            row[x] = GreyPixel(row[x]);
        }
        progress.SetProgress(y);
    }
    ws.AutoTex.Scanned = true;
}

void ScanAndMerge(std::span<const uint8_t> greyLevels, const BitPlane& band, Image32& scan) {
    for (int y = 0; y < Image32::kHeight; ++y) {
        const uint8_t* in = greyLevels.data() + static_cast<std::size_t>(y) * Image32::kWidth;
        uint32_t* out = scan.Row(y);
        for (int x = 0; x < Image32::kWidth; ++x) {
            const uint32_t g = in[x];
            out[x] = g | (g << 8) | (g << 16);
        }
        // The band lies along the shores only: most words of a row are empty.
        const BitRow& bits = band[static_cast<std::size_t>(y)];
        for (int i = 0; i < 4; ++i) {
            uint64_t word = bits[static_cast<std::size_t>(i)];
            if (word == ~uint64_t{0}) {
                std::fill(out + 64 * i, out + 64 * i + 64, kWhite);
                continue;
            }
            for (; word != 0; word &= word - 1) {
                out[64 * i + std::countr_zero(word)] = kWhite;
            }
        }
    }
}

void ReportScanProgress(ProgressSink& progress) {
    progress.SetPhase(kPhaseScanningImage);
    for (int y = 0; y < Image32::kHeight; ++y) {
        progress.SetProgress(y);
    }
}

void ReportBoundaryProgress(const Workspace& ws, ProgressSink& progress) {
    if (ws.TransparentCount == 0) {
        return;
    }
    progress.SetPhase(kPhaseFixingBoundaries);
    for (const int offset : {0, 63}) {  // the two row passes: one position a row
        for (int y = 0; y <= kLastPixel; ++y) {
            progress.SetProgress(y / 4 + offset);
        }
    }
    for (const int offset : {127, 191}) {  // the two column passes: one a column
        for (int x = 0; x <= kLastPixel; ++x) {
            progress.SetProgress(x / 4 + offset);
        }
    }
}

void ThresholdMask(Workspace& ws, const Image32& source, Image32& target, int amount,
                   int threshold) {
    // A byte becomes 255 when byte + offset > threshold, that is when byte > limit. Every
    // byte of a pixel, the fourth included, is thresholded alike, so the pixels are
    // walked as bytes; the byte order does not matter.
    // The mask goes to target and to PlantBitmap in the same pass: a slider move then
    // reads the grey image once and writes each image once.
    const int64_t limit = int64_t{threshold} - PlantingOffset(amount);
    const auto src = std::as_bytes(source.Pixels());
    const auto dst = std::as_writable_bytes(target.Pixels());
    Image32& plant = ws.Images.PlantBitmap;
    const bool copy = &plant != &target;
    const auto plantBytes = std::as_writable_bytes(plant.Pixels());
    if (limit < 0 || limit > 254) {
        const std::byte value{limit < 0 ? uint8_t{0xFF} : uint8_t{0}};
        std::fill(dst.begin(), dst.end(), value);
        if (copy) {
            std::fill(plantBytes.begin(), plantBytes.end(), value);
        }
    } else {
        const auto bound = static_cast<uint8_t>(limit);
        const auto* in = reinterpret_cast<const uint8_t*>(src.data());
        auto* out = reinterpret_cast<uint8_t*>(dst.data());
        auto* also = reinterpret_cast<uint8_t*>(plantBytes.data());
        if (copy) {
            for (std::size_t i = 0; i < dst.size(); ++i) {
                const uint8_t v = in[i] > bound ? uint8_t{0xFF} : uint8_t{0};
                out[i] = v;
                also[i] = v;
            }
        } else {
            for (std::size_t i = 0; i < dst.size(); ++i) {
                out[i] = in[i] > bound ? uint8_t{0xFF} : uint8_t{0};
            }
        }
    }
    ws.AutoTex.MaskMade = true;
    ws.AutoTex.Thresholded = true;
}

void ThresholdForPlanting(Workspace& ws, const PlantingOptions& opts) {
    WorkImages& img = ws.Images;
    if (!opts.Detector) {
        ThresholdMask(ws, img.ScanBitmap, img.MaskBitmap, PlantingAmount(opts.Planting),
                      opts.Resolution);
        return;
    }
    // Amount 0 has offset 0: the threshold is the limit itself.
    ThresholdMask(ws, img.ScanBitmap, img.MaskBitmap, 0, static_cast<int>(GreyLimit(opts)));
    const WoodDetector& detector = *opts.Detector;
    for (int y = 0; y < Image32::kHeight; ++y) {
        const uint32_t* colour = img.TextureBitmap.Row(y);
        uint32_t* mask = img.MaskBitmap.Row(y);
        uint32_t* plant = img.PlantBitmap.Row(y);
        for (int x = 0; x < Image32::kWidth; ++x) {
            if (!detector.IsWoodPixel(colour[x])) {
                mask[x] = kWhite;
                plant[x] = kWhite;
            }
        }
    }
}

void FixBoundaries(Workspace& ws, Image32& image, int width, ProgressSink& progress) {
    if (ws.TransparentCount != 0) {
        progress.SetPhase(kPhaseFixingBoundaries);
        const int64_t wide = width < 0 ? -static_cast<int64_t>(width) : width;
        // A band of 255 already reaches every pixel of the tile from any water pixel.
        const int w = static_cast<int>(std::min<int64_t>(wide, kLastPixel));
        // Every shore pixel of the whole tile starts a widening, and what it paints is
        // clipped at the tile's edges: water that crosses a tile seam gets its band on
        // this side of the seam as well. A pass paints behind its scanning direction
        // only, so nothing it paints starts a further widening in the same pass; the
        // two row passes then the two column passes give the dilation by a square of
        // 2w + 1 pixels. With w = 0 nothing is painted at all.
        for (int y = 0; y <= kLastPixel; ++y) {  // leftward
            uint32_t* row = image.Row(y);
            const bool shore = w > 0 && AnyShore(row + 1, row, kLastPixel);
            for (int x = 1; shore && x <= kLastPixel; ++x) {
                if (row[x] == kWhite && row[x - 1] == kBlack) {
                    std::fill(row + std::max(0, x - w), row + x, kWhite);
                }
            }
            progress.SetProgress(y / 4);
        }
        for (int y = 0; y <= kLastPixel; ++y) {  // rightward
            uint32_t* row = image.Row(y);
            const bool shore = w > 0 && AnyShore(row, row + 1, kLastPixel);
            for (int x = kLastPixel - 1; shore && x >= 0; --x) {
                if (row[x] == kWhite && row[x + 1] == kBlack) {
                    std::fill(row + x + 1, row + std::min(kLastPixel, x + w) + 1, kWhite);
                }
            }
            progress.SetProgress(y / 4 + 63);
        }
        // In the two column passes every column is widened on its own, so the rows are
        // walked in the pass's direction across all columns at once (the same result,
        // read row by row); the progress of each column follows the pass.
        for (int y = kLastPixel - 1; w > 0 && y >= 0; --y) {  // downward
            const uint32_t* row = image.Row(y);
            const uint32_t* below = image.Row(y + 1);
            if (!AnyShore(row, below, Image32::kWidth)) {
                continue;
            }
            const int last = std::min(kLastPixel, y + w);
            for (int x = 0; x <= kLastPixel; ++x) {
                if (row[x] == kWhite && below[x] == kBlack) {
                    for (int k = y + 1; k <= last; ++k) {
                        image.At(x, k) = kWhite;
                    }
                }
            }
        }
        for (int x = 0; x <= kLastPixel; ++x) {
            progress.SetProgress(x / 4 + 127);
        }
        for (int y = 1; w > 0 && y <= kLastPixel; ++y) {  // upward
            const uint32_t* row = image.Row(y);
            const uint32_t* above = image.Row(y - 1);
            if (!AnyShore(row, above, Image32::kWidth)) {
                continue;
            }
            const int first = std::max(0, y - w);
            for (int x = 0; x <= kLastPixel; ++x) {
                if (row[x] == kWhite && above[x] == kBlack) {
                    for (int k = first; k < y; ++k) {
                        image.At(x, k) = kWhite;
                    }
                }
            }
        }
        for (int x = 0; x <= kLastPixel; ++x) {
            progress.SetProgress(x / 4 + 191);
        }
    }
    ws.AutoTex.BoundariesFixed = true;
}

void MergeWater(Workspace& ws, Image32& target, const Image32& source) {
    const auto src = source.Pixels();
    const auto dst = target.Pixels();
    for (std::size_t i = 0; i < dst.size(); ++i) {
        dst[i] |= src[i];
    }
    ws.AutoTex.WaterMerged = true;
}

void PrepareMask(Workspace& ws, const PlantingOptions& opts, ProgressSink& progress,
                 PreviewSink& preview, RunMode mode) {
    TAutoTex& tex = ws.AutoTex;
    WorkImages& img = ws.Images;
    if (mode == RunMode::Single) {
        preview.ShowProcessPanel();
    }
    const bool thresholdDue = !tex.Scanned || !tex.Thresholded;
    if (thresholdDue) {
        img.ScanBitmap = img.TextureBitmap;
        ScanImage(ws, img.ScanBitmap, progress);
    }
    if (!tex.BoundariesFixed) {
        FixBoundaries(ws, img.WaterBitmap,
                      WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries),
                      progress);
    }
    MergeWater(ws, img.ScanBitmap, img.WaterBitmap);
    // Thresholding after the merge is what keeps the planted trees off the water and
    // its band; a threshold of the unmerged grey image would let them stand on the shore.
    if (thresholdDue) {
        ThresholdForPlanting(ws, opts);
    }
    if (tex.Scanned && tex.Thresholded && tex.BoundariesFixed && tex.WaterMerged && tex.MaskMade) {
        tex.MaskReady = true;
    }
}

namespace {

uint32_t HalfWay(uint32_t a, uint32_t b) {
    return MakePixel((PixelRed(a) + PixelRed(b)) / 2, (PixelGreen(a) + PixelGreen(b)) / 2,
                     (PixelBlue(a) + PixelBlue(b)) / 2);
}

}  // namespace

void DrawPlantingOverlay(const Workspace& ws, Image32& picture) {
    const WorkImages& img = ws.Images;
    for (int y = 0; y < Image32::kHeight; ++y) {
        const uint32_t* texture = img.TextureBitmap.Row(y);
        const uint32_t* water = img.WaterBackupBitmap.Row(y);
        const uint32_t* band = img.WaterBitmap.Row(y);
        const uint32_t* mask = img.MaskBitmap.Row(y);
        uint32_t* out = picture.Row(y);
        for (int x = 0; x < Image32::kWidth; ++x) {
            const uint32_t colour = texture[x] & kWhite;
            if (water[x] == kWhite) {
                out[x] = kOverlayWater;
            } else if (ws.Blocked.AnyExcluded && PlaneBit(ws.Blocked.Excluded, x, y)) {
                out[x] = HalfWay(colour, kOverlayExcluded);
            } else if (ws.Blocked.AnyVector && PlaneBit(ws.Blocked.VectorWater, x, y)) {
                out[x] = HalfWay(colour, kOverlayVectorWater);
            } else if (ws.Blocked.AnyVector && PlaneBit(ws.Blocked.VectorFree, x, y)) {
                out[x] = HalfWay(colour, kOverlayVectorFree);
            } else if (ws.Blocked.AnyHouses && PlaneBit(ws.Blocked.Houses, x, y)) {
                out[x] = HalfWay(colour, kOverlayHouse);
            } else if (band[x] == kWhite) {
                out[x] = HalfWay(colour, kOverlayBand);
            } else if (ws.Blocked.AnyVector && PlaneBit(ws.Blocked.OutsideWoods, x, y)) {
                out[x] = HalfWay(colour, kOverlayOutsideWoods);
            } else if (mask[x] == kBlack) {
                out[x] = HalfWay(colour, kOverlayVegetation);
            } else {
                out[x] = colour;
            }
        }
    }
    for (const TreeRect& tree : ws.AutoTex.TreeRects) {
        const int left = static_cast<int>(tree.Left);
        const int top = static_cast<int>(tree.Top);
        for (int y = std::max(top, 0); y <= std::min(top + 2, kLastPixel); ++y) {
            for (int x = std::max(left, 0); x <= std::min(left + 2, kLastPixel); ++x) {
                picture.At(x, y) = kOverlayTree;
            }
        }
    }
}

void DrawVerdict(const Image32& texture, const Image32& colours, int64_t limit,
                 const WoodDetector* detector, Image32& picture) {
    for (int y = 0; y < Image32::kHeight; ++y) {
        const uint32_t* shown = texture.Row(y);
        const uint32_t* colour = colours.Row(y);
        uint32_t* out = picture.Row(y);
        for (int x = 0; x < Image32::kWidth; ++x) {
            const uint32_t p = shown[x] & kWhite;
            out[x] = IsVegetation(colour[x], limit, detector) ? HalfWay(p, kOverlayVegetation) : p;
        }
    }
}

int PlantingAmount(int planting) {
    const int64_t amount = int64_t{kPlantingMax} - planting;
    return amount < 0 || amount > kAmountLimit ? kAmountLimit : static_cast<int>(amount);
}

int PlantingOffset(int amount) {
    return static_cast<int>(int64_t{amount} * 256 / 100);
}

int64_t GreyLimit(const PlantingOptions& opts) {
    if (opts.Detector && !opts.Detector->UsesGreyLimit()) {
        return kNoDarknessLimit;
    }
    return int64_t{opts.Resolution} - PlantingOffset(PlantingAmount(opts.Planting));
}

std::string_view DensityWord(int planting) {
    const int position = std::clamp(planting, kPlantingMin, kPlantingMax);
    const int index = (position - 14) / 8;  // 0 .. 6 over the slider's range
    return kDensityWords[static_cast<std::size_t>(index)];
}

std::string PlantingCaption(int planting) {
    std::string caption(kPlantingCaptionStart);
    caption.append(DensityWord(planting)).append(kPlantingCaptionEnd);
    return caption;
}

std::string ResolutionCaption(int resolution) {
    std::string caption(kResolutionCaptionStart);
    caption.append(std::to_string((int64_t{resolution} - kResolutionMin) * 2))
        .append(kResolutionCaptionEnd);
    return caption;
}

int32_t WaterBorderWidth(bool ignoreWaterBoundaries, bool wideWaterBoundaries) {
    if (ignoreWaterBoundaries) {
        return kWaterBorderNone;
    }
    return wideWaterBoundaries ? kWaterBorderWide : kWaterBorderNormal;
}

Clearances TreeClearances(TreeSpacing spacing) {
    switch (spacing) {
        case TreeSpacing::Narrow:
            return {2, 2, 4, 4};
        case TreeSpacing::Wide:
            return {5, 4, 7, 6};
        case TreeSpacing::Start:
            break;
    }
    return {1, 1, 4, 4};
}

std::string PlantingCaption(int planting, const WoodDetector* detector) {
    if (detector == nullptr) {
        return PlantingCaption(planting);
    }
    if (!detector->UsesGreyLimit()) {
        return std::string(kPlantingByDetector);
    }
    return PlantingCaption(planting).append(kCaptionGreenOnly);
}

std::string ResolutionCaption(int resolution, const WoodDetector* detector) {
    if (detector != nullptr && !detector->UsesGreyLimit()) {
        return std::string(kResolutionByDetector);
    }
    return ResolutionCaption(resolution);
}

std::string SetPlanting(Workspace& ws, PlantingOptions& opts, int planting) {
    opts.Planting = planting;
    ThresholdAfterSlider(ws, opts);
    return PlantingCaption(planting, opts.Detector.get());
}

std::string SetResolution(Workspace& ws, PlantingOptions& opts, int resolution) {
    opts.Resolution = resolution;
    ThresholdAfterSlider(ws, opts);
    return ResolutionCaption(resolution, opts.Detector.get());
}

void ResetWaterBand(Workspace& ws) {
    ws.Images.WaterBitmap = ws.Images.WaterBackupBitmap;
    ws.AutoTex.BoundariesFixed = false;
    ws.AutoTex.WaterMerged = false;
    ws.AutoTex.Thresholded = false;
    ws.AutoTex.MaskReady = false;
}

void SetWideTreeSpacing(PlantingOptions& opts, bool checked) {
    opts.Spacing = checked ? TreeSpacing::Wide : TreeSpacing::Narrow;
}

}  // namespace sylvora
