#include "core/tile/planter.h"

#include <algorithm>

#include "core/tile/blocked_layer.h"
#include "core/tile/texture.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace {

constexpr int64_t kSize = Image32::kWidth;  // the mask is square
// The program only ever sets clearances of 1 to 7; anything outside 0..kSize is taken
// as the nearer end, which keeps every pass inside the image and the passes finite.
constexpr int64_t kClearanceLimit = kSize;

int64_t Clearance(int32_t value) {
    return std::clamp<int64_t>(value, 0, kClearanceLimit);
}

// Paints columns x1 .. x2 - 1 of rows y1 .. y2 - 1 white, skipping what lies off the mask.
void PaintRect(Image32& mask, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    x1 = std::max<int64_t>(x1, 0);
    y1 = std::max<int64_t>(y1, 0);
    x2 = std::min<int64_t>(x2, kSize);
    y2 = std::min<int64_t>(y2, kSize);
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    for (int64_t y = y1; y < y2; ++y) {
        uint32_t* row = mask.Row(static_cast<int>(y));
        std::fill(row + x1, row + x2, kWhite);
    }
}

// The last row whose candidates a pass tries: a block lies wholly inside the mask.
int64_t LastCandidateRow(int64_t pass, int64_t bottom) {
    return std::min(kSize - (pass + bottom + 3), kSize - 3);
}

// What the window sees after the passes: the closing steps run once for every pass, as
// they would after a chain of nested passes, each showing the last pass's trees.
void ClosingSteps(const Workspace& ws, const PlantingOptions& opts, PreviewSink& preview,
                  RunMode mode, int passes) {
    for (int i = 0; i < passes; ++i) {
        if (mode == RunMode::Batch) {
            if (opts.PreviewImages && ws.TreeCount() > 0) {
                preview.DrawTrees(ws, opts.PreserveOldTrees);
                preview.DrawHouses(ws);
                if (opts.PauseImages) {
                    preview.Delay(kBatchPauseMs);
                }
            }
        } else {
            preview.HideProcessPanel();
            preview.DrawTrees(ws, opts.PreserveOldTrees);
            preview.DrawHouses(ws);
        }
    }
}

}  // namespace

int32_t PlantPass(Workspace& ws, int pass, bool preserveOldTrees, const Clearances& clearances,
                  ProgressSink& progress) {
    TAutoTex& tex = ws.AutoTex;
    Image32& mask = ws.Images.PlantBitmap;
    tex.TreeRects.clear();

    const int64_t p = pass;
    const int64_t left = Clearance(clearances.Left);
    const int64_t top = Clearance(clearances.Top);
    const int64_t right = Clearance(clearances.Right);
    const int64_t bottom = Clearance(clearances.Bottom);

    if (preserveOldTrees) {
        for (const OldTreeRect& old : tex.OldTrees) {
            PaintRect(mask, int64_t{old.Left} - p * left, int64_t{old.Top} - p * top,
                      int64_t{old.Right} + p * right, int64_t{old.Bottom} + p * bottom);
        }
    }

    // A candidate block must lie wholly inside the mask whatever the clearances are.
    const int64_t rowLast = LastCandidateRow(p, bottom);
    const int64_t colFirst = std::max<int64_t>(left + p, 0);
    const int64_t colLast = std::min(kSize - (p + right + 2), kSize - 3);
    for (int64_t y = 1; y <= rowLast; ++y) {
        // Views of the block's three rows. They point into the mask itself, so a
        // rectangle painted for one tree is seen by the very next candidate.
        const uint32_t* r0 = mask.Row(static_cast<int>(y));
        const uint32_t* r1 = mask.Row(static_cast<int>(y + 1));
        const uint32_t* r2 = mask.Row(static_cast<int>(y + 2));
        int64_t x = colFirst;
        while (x <= colLast) {
            // A blocked column of the block blocks every candidate that contains it, so
            // the next candidate worth testing starts right of the rightmost one.
            if ((r0[x + 2] | r1[x + 2] | r2[x + 2]) != 0) {
                x += 3;
                continue;
            }
            if ((r0[x + 1] | r1[x + 1] | r2[x + 1]) != 0) {
                x += 2;
                continue;
            }
            if ((r0[x] | r1[x] | r2[x]) != 0) {
                x += 1;
                continue;
            }
            PaintRect(mask, x - p - left, y - p - top, x + p + right, y + p + bottom);
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            tex.TreeRects.push_back(TreeRect{fx, fy, fx + 3.5f, fy + 3.5f});
            ++x;
        }
        progress.SetProgress(static_cast<int>(y));
    }
    return ws.TreeCount();
}

BuildResult TreePlanter::Build(Workspace& ws, const PlantingOptions& opts, ProgressSink& progress,
                               MessageSink& messages, PreviewSink& preview, RunMode mode) {
    BuildResult result;
    if (running_) {
        result.Status = BuildStatus::Busy;
        return result;
    }
    const RunningScope scope(running_);
    TAutoTex& tex = ws.AutoTex;
    const bool batch = mode == RunMode::Batch;
    const Clearances clearances = TreeClearances(opts.Spacing);
    // The passes run one after the other; the closing steps of every pass follow at the
    // end, as they would after a chain of nested passes.
    for (int pass = 1;; ++pass) {
        if (!tex.Loaded) {
            messages.ShowMessage(kMsgNotLoaded);
            if (pass == 1) {
                result.Status = BuildStatus::NotLoaded;
                return result;
            }
            break;
        }
        if (!batch || opts.PreviewImages) {
            preview.PaintTexture(ws);
        }
        if (!tex.MaskReady) {
            PrepareMask(ws, opts, progress, preview, mode);
            preview.UncheckAutoUpdate();
        }
        if (pass == 1) {
            // Houses and excluded areas block as water does, for every pass alike.
            MakeBlockedLayer(tex.TileDigits, tex.OldHouses, opts, ws.Blocked);
            PaintBlockedLayer(ws.Blocked, ws.Images.PlantBitmap);
            preparedMask_ = ws.Images.PlantBitmap;
        } else {
            ws.Images.PlantBitmap = preparedMask_;
        }
        progress.SetPhase(kPhasePlantingTrees);
        PlantPass(ws, pass, opts.PreserveOldTrees, clearances, progress);
        progress.ProcessEvents();
        ++result.Passes;
        result.PassTreeCounts.push_back(ws.TreeCount());
        // A pass that plants exactly the maximum is the last.
        if (!AnotherPass(opts, ws.TreeCount())) {
            break;
        }
    }
    ClosingSteps(ws, opts, preview, mode, result.Passes);
    return result;
}

BuildResult TreePlanter::BuildOnPlanes(Workspace& ws, const PlantingOptions& opts,
                                       ProgressSink& progress, MessageSink& messages,
                                       PreviewSink& preview) {
    TAutoTex& tex = ws.AutoTex;
    if (running_) {
        return BuildResult{BuildStatus::Busy, 0, {}};
    }
    if (!tex.Loaded || ws.Blocks.size() < kBlockDataSize ||
        ws.GreyLevels.size() < static_cast<std::size_t>(Image32::kPixelCount)) {
        return PlantTile(*this, ws, opts, progress, messages, preview);
    }
    const RunningScope scope(running_);
    if (!lean_) {
        lean_ = std::make_unique<LeanTile>();
    }
    LeanTile& lean = *lean_;
    BuildResult result;
    const Clearances clearances = TreeClearances(opts.Spacing);
    const int64_t bottom = std::clamp<int64_t>(clearances.Bottom, 0, kClearanceLimit);
    const std::span<const OldTreeRect> oldTrees = opts.PreserveOldTrees
                                                      ? std::span<const OldTreeRect>(tex.OldTrees)
                                                      : std::span<const OldTreeRect>();
    for (int pass = 1;; ++pass) {
        if (!tex.Loaded) {  // the events let through between passes closed the tile
            messages.ShowMessage(kMsgNotLoaded);
            break;
        }
        preview.PaintTexture(ws);
        if (pass == 1) {
            // Every step of the preparation runs, as after the water band's reset: the
            // captions and positions of the scan and the boundary fixing, then the
            // planes with the settings of the moment.
            preview.ShowProcessPanel();
            ReportScanProgress(progress);
            ReportBoundaryProgress(ws, progress);
            lean.Decode(ws.Blocks, opts);
            MakeBlockedLayer(tex.TileDigits, tex.OldHouses, opts, ws.Blocked);
            lean.Prepare(opts, &ws.Blocked);
            // The sliders threshold the merged grey image until the next build.
            ScanAndMerge(ws.GreyLevels, lean.Band(), ws.Images.ScanBitmap);
            tex.Scanned = tex.Thresholded = tex.MaskMade = true;
            tex.BoundariesFixed = tex.WaterMerged = tex.MaskReady = true;
            preview.UncheckAutoUpdate();
        }
        progress.SetPhase(kPhasePlantingTrees);
        const int32_t planted = lean.PlantPass(pass, clearances, tex.TreeRects, oldTrees);
        for (int64_t y = 1; y <= LastCandidateRow(pass, bottom); ++y) {
            progress.SetProgress(static_cast<int>(y));
        }
        progress.ProcessEvents();
        ++result.Passes;
        result.PassTreeCounts.push_back(planted);
        if (!AnotherPass(opts, planted)) {
            break;
        }
    }
    ClosingSteps(ws, opts, preview, RunMode::Single, result.Passes);
    return result;
}

BuildResult PlantTile(TreePlanter& planter, Workspace& ws, const PlantingOptions& opts,
                      ProgressSink& progress, MessageSink& messages, PreviewSink& preview) {
    if (planter.Running()) {
        // Resetting the mask state now would pull it from under the running build.
        return BuildResult{BuildStatus::Busy, 0, {}};
    }
    ResetWaterBand(ws);
    return planter.Build(ws, opts, progress, messages, preview);
}

}  // namespace sylvora
