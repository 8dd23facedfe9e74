/*
 * Carries out hand touch-ups on the open tile's trees and keeps their undo and redo history.
 * CheckPlantAt rebuilds the water plane from WaterBackupBitmap and widens it into the band with
 * WidenWater. It then tests the block's texels against water, band and the blocked layer, and
 * after that the tree's square against the trees shown. Each change first snapshots the planted
 * trees, old trees and old trees' records with Take and pushes that onto undo_; Undo and Redo move
 * snapshots between the two stacks through Put, and clean_ is the state Modified and Discard
 * compare with.
 */
#include "core/tile/touch_up.h"

#include <algorithm>
#include <utility>

#include "core/tile/blocked_layer.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace {

constexpr int kSize = 256;
constexpr int kBlock = 3;          // a tree's block is 3 x 3 texels
// The square is wider than the 3-texel block, so trees at x = 0 and x = 3 overlap (3 < 3.5) and
// the next free column is x = 4.
constexpr float kTreeSpan = 3.5f;  // and its square 3.5 texels wide

// A half-open rectangle in texels; doubles hold both the float TreeRect and the integer
// OldTreeRect corners exactly.
struct Square {
    double Left, Top, Right, Bottom;
};

// Strict comparisons: squares that only touch do not overlap, e.g. [0, 3.5) and [3.5, 7).
bool Overlap(const Square& a, const Square& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

Square SquareOf(const TreeRect& t) {
    return {t.Left, t.Top, t.Right, t.Bottom};
}
Square SquareOf(const OldTreeRect& t) {
    return {double(t.Left), double(t.Top), double(t.Right), double(t.Bottom)};
}

// Half-open like Overlap, so a point on the right or bottom edge is outside.
bool Holds(const Square& s, double x, double y) {
    return s.Left <= x && x < s.Right && s.Top <= y && y < s.Bottom;
}

}  // namespace

// A Vector refusal gets only the general text here; VectorRefusalText gives the one naming the
// feature.
std::string_view PlantRefusalText(PlantRefusal refusal) {
    switch (refusal) {
        case PlantRefusal::None:
            return {};
        case PlantRefusal::NoTile:
            return kMsgNotPlantedNoTile;
        case PlantRefusal::OffTile:
            return kMsgNotPlantedOffTile;
        case PlantRefusal::Water:
            return kMsgNotPlantedWater;
        case PlantRefusal::Band:
            return kMsgNotPlantedBand;
        case PlantRefusal::House:
            return kMsgNotPlantedHouse;
        case PlantRefusal::Excluded:
            return kMsgNotPlantedExcluded;
        case PlantRefusal::Vector:
            return kMsgNotPlantedVector;
        case PlantRefusal::Tree:
            return kMsgNotPlantedTree;
    }
    return {};
}

std::size_t ShownTreeCount(const Workspace& ws, bool preserveOldTrees) {
    return ws.AutoTex.TreeRects.size() + (preserveOldTrees ? ws.AutoTex.OldTrees.size() : 0);
}

// The checks run in a fixed order: no tile, off the tile, the worst texel of the block, then
// overlap with a tree shown.
PlantRefusal CheckPlantAt(const Workspace& ws, const PlantingOptions& opts, int x, int y) {
    if (!ws.AutoTex.Loaded) {
        return PlantRefusal::NoTile;
    }
    // The 3 x 3 block must fit: x and y run 0 .. 253, so x = 254 is refused because its block
    // would reach column 256.
    if (x < 0 || y < 0 || x > kSize - kBlock || y > kSize - kBlock) {
        return PlantRefusal::OffTile;
    }
    // Water is the texels that are exactly kWhite in the backup bitmap; the plane is rebuilt from
    // it on every call.
    const Image32& water = ws.Images.WaterBackupBitmap;
    BitPlane waterPlane{};
    bool anyWater = false;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            if (water.At(col, row) == kWhite) {
                SetPlaneBit(waterPlane, col, row);
                anyWater = true;
            }
        }
    }
    // Left empty when the tile has no water, so a Band refusal cannot happen then.
    BitPlane band{};
    const int width = WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries);
    if (anyWater) {
        WidenWater(waterPlane, width, band);
    }
    PlantRefusal found = PlantRefusal::None;
    // The worst of the block's texels decides the reason: water before its band, the
    // band before a house, a house before an excluded area, that before a vector feature.
    for (int row = y; row < y + kBlock; ++row) {
        for (int col = x; col < x + kBlock; ++col) {
            PlantRefusal here = PlantRefusal::None;
            if (PlaneBit(waterPlane, col, row)) {
                here = PlantRefusal::Water;
            } else if (PlaneBit(band, col, row)) {
                here = PlantRefusal::Band;
            } else if (ws.Blocked.AnyHouses && PlaneBit(ws.Blocked.Houses, col, row)) {
                here = PlantRefusal::House;
            } else if (ws.Blocked.AnyExcluded && PlaneBit(ws.Blocked.ExcludedReach, col, row)) {
                here = PlantRefusal::Excluded;
            } else if (ws.Blocked.AnyVector && PlaneBit(ws.Blocked.VectorReach, col, row)) {
                here = PlantRefusal::Vector;
            }
            // A lower enum value wins, and the enum lists Water, Band, House, Excluded, Vector in
            // that order: a block with one band texel and one water texel returns Water.
            if (here != PlantRefusal::None &&
                (found == PlantRefusal::None || static_cast<int>(here) < static_cast<int>(found))) {
                found = here;
            }
        }
    }
    if (found != PlantRefusal::None) {
        return found;
    }
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    // The same square PlantAt appends, so a tree accepted here is the one planted.
    const Square mine = SquareOf(TreeRect{fx, fy, fx + kTreeSpan, fy + kTreeSpan});
    for (const TreeRect& t : ws.AutoTex.TreeRects) {
        if (Overlap(mine, SquareOf(t))) {
            return PlantRefusal::Tree;
        }
    }
    // Old trees block planting only while they are shown.
    if (opts.PreserveOldTrees) {
        for (const OldTreeRect& t : ws.AutoTex.OldTrees) {
            if (Overlap(mine, SquareOf(t))) {
                return PlantRefusal::Tree;
            }
        }
    }
    return PlantRefusal::None;
}

// Falls back to the general text when the options carry no vector layer, the tile digits give no
// bounds, or the layer names no feature there.
std::string VectorRefusalText(const Workspace& ws, const PlantingOptions& opts, int x, int y) {
    const std::optional<TileBounds> tile = TileBoundsOfDigits(ws.AutoTex.TileDigits);
    if (opts.Vector && tile) {
        const std::string name = opts.Vector->FeatureAt(*tile, opts, x, y);
        if (!name.empty()) {
            return std::string(kMsgNotPlantedPrefix) + name;
        }
    }
    return std::string(kMsgNotPlantedVector);
}

// The blocked layer is rebuilt with these options on every call, as CheckPlantAt requires. Record
// runs only after the check passes, so a refusal leaves the history and redo stack untouched.
PlantRefusal TouchUps::PlantAt(Workspace& ws, const PlantingOptions& opts, int x, int y) {
    MakeBlockedLayer(ws.AutoTex.TileDigits, ws.AutoTex.OldHouses, opts, ws.Blocked);
    const PlantRefusal refusal = CheckPlantAt(ws, opts, x, y);
    if (refusal != PlantRefusal::None) {
        return refusal;
    }
    Record(ws);
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    ws.AutoTex.TreeRects.push_back(TreeRect{fx, fy, fx + kTreeSpan, fy + kTreeSpan});
    return PlantRefusal::None;
}

bool TouchUps::CutAt(Workspace& ws, bool preserveOldTrees, int x, int y) {
    // The texel's centre, so the tree whose square holds (x + 0.5, y + 0.5) is the one cut.
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    std::vector<OldTreeRect>& old = ws.AutoTex.OldTrees;
    if (preserveOldTrees) {
        // Searching from the end finds the last-added tree first; old trees are searched before
        // planted ones.
        for (std::size_t i = old.size(); i-- > 0;) {
            if (Holds(SquareOf(old[i]), cx, cy)) {
                Record(ws);
                old.erase(old.begin() + static_cast<std::ptrdiff_t>(i));
                // The record at the same index goes with its old tree, keeping the index-for-index
                // pairing.
                if (i < ws.AgnVegRects.size()) {
                    ws.AgnVegRects.erase(ws.AgnVegRects.begin() + static_cast<std::ptrdiff_t>(i));
                }
                return true;
            }
        }
    }
    std::vector<TreeRect>& trees = ws.AutoTex.TreeRects;
    for (std::size_t i = trees.size(); i-- > 0;) {
        if (Holds(SquareOf(trees[i]), cx, cy)) {
            Record(ws);
            trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

std::size_t TouchUps::CutIn(Workspace& ws, bool preserveOldTrees, int x1, int y1, int x2, int y2) {
    // The corners are inclusive texels, so the area is half-open one past the larger corner: x1 =
    // 5, x2 = 2 gives [2, 6).
    const Square area{double(std::min(x1, x2)), double(std::min(y1, y2)),
                      double(std::max(x1, x2)) + 1, double(std::max(y1, y2)) + 1};
    // Snapshot before any edit, pushed only if something was cut, so cutting nothing is no
    // touch-up.
    const State before = Take(ws);
    std::size_t cut = 0;
    std::vector<TreeRect>& trees = ws.AutoTex.TreeRects;
    // remove_if keeps the remaining planted trees in their order, which keeps the save order.
    const auto planted = std::remove_if(
        trees.begin(), trees.end(), [&](const TreeRect& t) { return Overlap(area, SquareOf(t)); });
    cut += static_cast<std::size_t>(trees.end() - planted);
    trees.erase(planted, trees.end());
    if (preserveOldTrees) {
        std::vector<OldTreeRect>& old = ws.AutoTex.OldTrees;
        std::vector<OldTreeRect> keptTrees;
        std::vector<AgnVegRect> keptRecords;
        // Old trees and their records are rebuilt together so the kept ones stay paired by index.
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (Overlap(area, SquareOf(old[i]))) {
                ++cut;
                continue;
            }
            keptTrees.push_back(old[i]);
            if (i < ws.AgnVegRects.size()) {
                keptRecords.push_back(ws.AgnVegRects[i]);
            }
        }
        if (keptTrees.size() != old.size()) {
            old = std::move(keptTrees);
            ws.AgnVegRects = std::move(keptRecords);
        }
    }
    if (cut > 0) {
        undo_.push_back(before);
        redo_.clear();
    }
    return cut;
}

bool TouchUps::Undo(Workspace& ws) {
    if (undo_.empty()) {
        return false;
    }
    // The current state goes onto the redo stack before the undone one replaces it; Redo mirrors
    // this.
    redo_.push_back(Take(ws));
    Put(ws, std::move(undo_.back()));
    undo_.pop_back();
    return true;
}

bool TouchUps::Redo(Workspace& ws) {
    if (redo_.empty()) {
        return false;
    }
    undo_.push_back(Take(ws));
    Put(ws, std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

// Forgets the history, then takes the tile as it stands as the clean state.
void TouchUps::Start(const Workspace& ws) {
    undo_.clear();
    redo_.clear();
    MarkClean(ws);
}

void TouchUps::MarkClean(const Workspace& ws) {
    clean_ = Take(ws);
}

bool TouchUps::Modified(const Workspace& ws) const {
    // The records go with the old trees, index for index: the trees tell every change.
    return ws.AutoTex.TreeRects != clean_.Trees || ws.AutoTex.OldTrees != clean_.OldTrees;
}

void TouchUps::Discard(Workspace& ws) {
    if (Modified(ws)) {
        // Put only when something differs; the history is dropped either way.
        Put(ws, clean_);
    }
    undo_.clear();
    redo_.clear();
}

TouchUps::State TouchUps::Take(const Workspace& ws) {
    State s;
    s.Trees = ws.AutoTex.TreeRects;
    s.OldTrees = ws.AutoTex.OldTrees;
    // Only the old trees' records: the planted ones are made again by every save.
    const std::size_t kept = std::min(ws.AutoTex.OldTrees.size(), ws.AgnVegRects.size());
    s.OldRecords.assign(ws.AgnVegRects.begin(),
                        ws.AgnVegRects.begin() + static_cast<std::ptrdiff_t>(kept));
    return s;
}

// All three lists are replaced wholesale by the snapshot's, moved out of it.
void TouchUps::Put(Workspace& ws, State state) {
    ws.AutoTex.TreeRects = std::move(state.Trees);
    ws.AutoTex.OldTrees = std::move(state.OldTrees);
    ws.AgnVegRects = std::move(state.OldRecords);
}

// Any new touch-up clears the redo stack, since its states no longer follow from the current one.
void TouchUps::Record(const Workspace& ws) {
    undo_.push_back(Take(ws));
    redo_.clear();
}

}  // namespace sylvora
