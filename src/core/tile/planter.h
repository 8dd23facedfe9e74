// The tree planter: packs 3 x 3 tree blocks into the free (black, 0) pixels of
// PlantBitmap in reading order, painting a white clearance rectangle around each tree so
// that later trees keep their distance, and repeats with wider clearances while a pass
// plants more than the maximum tree count.
//
// Before pass 1 the blocked layer of the tile (its houses widened by the clearances, the
// excluded areas: see blocked_layer.h) is made into ws.Blocked and painted into the
// prepared mask, so no pass plants on it.
//
// Pass p (1, 2, ...) starts from the mask as prepared (PreparedMask), paints the old
// trees' rectangles (l - p SpaceLeft, t - p SpaceTop, r + p SpaceRight, b + p SpaceBottom)
// when old trees are preserved, then tries every candidate block with its top-left pixel
// in rows 1 .. 256 - (p + SpaceBottom + 3) and columns SpaceLeft + p .. 256 - (p +
// SpaceRight + 2). A block of nine free pixels becomes a tree (x, y, x + 3.5, y + 3.5)
// and paints columns x - p - SpaceLeft .. x + p + SpaceRight - 1 and rows
// y - p - SpaceTop .. y + p + SpaceBottom - 1 (clipped to the image), which the very next
// candidate already sees. On a free mask the trees of a pass stand on a grid with a pitch
// of p + SpaceRight columns and p + SpaceBottom rows.
//
// After the last pass the closing steps run once for every pass (the trees shown are
// always the last pass's). Everything the planter shows goes through the sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/base/options.h"
#include "core/base/report.h"
#include "core/tile/preview.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kPhasePlantingTrees = "Planting trees      ";
inline constexpr std::string_view kMsgNotLoaded = "not loaded";
inline constexpr int64_t kBatchPauseMs = 800;

enum class BuildStatus {
    Built,      // the passes ran; TreeRects and TreeCount hold the last pass's trees
    NotLoaded,  // no texture: "not loaded" was shown and nothing changed
    Busy,       // a build of this planter is already running; nothing changed
};

struct BuildResult {
    BuildStatus Status = BuildStatus::Built;
    int Passes = 0;                       // passes run
    std::vector<int32_t> PassTreeCounts;  // trees planted by each pass, in order
};

// One pass over ws.Images.PlantBitmap with the extra clearance pass: empties TreeRects,
// paints the old trees' rectangles when preserveOldTrees is set, and plants. Returns
// the trees planted. Reports each row as progress.
int32_t PlantPass(Workspace& ws, int pass, bool preserveOldTrees, const Clearances& clearances,
                  ProgressSink& progress);

// Owns the copy of the prepared mask that every pass starts from (allocated once, with
// the planter) and refuses a build that starts while one of its builds runs, such as a
// "Build Agn" click handled while a pass lets pending events through. A window or a
// batch worker keeps one planter for as long as it keeps its workspace.
class TreePlanter {
  public:
    // Plants into ws from pass 1 on, as "Build Agn" and the batch do: prepares the mask
    // when MaskReady is false (PrepareMask with opts), plants with the clearances of
    // opts.Spacing, and starts the next pass while the count exceeds opts.MaxTrees. A
    // pass that plants nothing is always the last one. In a batch the preview shows a
    // result only when opts.PreviewImages asks for it.
    BuildResult Build(Workspace& ws, const PlantingOptions& opts, ProgressSink& progress,
                      MessageSink& messages, PreviewSink& preview, RunMode mode = RunMode::Single);

    // "Build Agn" on bit planes, what the window runs: the tile's blocks (ws.Blocks)
    // decoded to planes with the settings of opts, the band widened and the passes run
    // on the planes (tile_kernels.h), then ScanBitmap made for the sliders; the sinks
    // get exactly the calls of PlantTile, in the same order, and the trees, the blocked
    // layer, the flags and ScanBitmap are what PlantTile leaves. WaterBitmap, MaskBitmap
    // and PlantBitmap are not drawn (the window shows none of them; the next slider move
    // makes the mask and the next build starts afresh); PreparedMask is not touched. A
    // tile without blocks, or none loaded, goes through PlantTile.
    BuildResult BuildOnPlanes(Workspace& ws, const PlantingOptions& opts, ProgressSink& progress,
                              MessageSink& messages, PreviewSink& preview);

    bool Running() const { return running_; }
    const Image32& PreparedMask() const { return preparedMask_; }

  private:
    Image32 preparedMask_;
    std::unique_ptr<LeanTile> lean_;  // made at the first build on planes
    bool running_ = false;
};

// "Build Agn" on an open texture: ResetWaterBand, then Build.
BuildResult PlantTile(TreePlanter& planter, Workspace& ws, const PlantingOptions& opts,
                      ProgressSink& progress, MessageSink& messages, PreviewSink& preview);

}  // namespace sylvora
