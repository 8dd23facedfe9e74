// Touch-ups by hand on the open tile: plant one tree at a texel, cut the tree at a texel,
// cut every tree in a rectangle, and undo and redo them.
//
// The trees shown are the planted ones (TreeRects, hand-planted ones appended in the
// order planted) and, while old trees are preserved, the old ones (OldTrees, each with
// its record at the same index of AgnVegRects). A save writes exactly these: the old
// ones not cut, the planted ones, then the hand-planted ones (see AddPlantedTrees).
//
// A tree planted by hand is the size of a planted tree, its 3 x 3 block's top-left
// texel at the texel given (x, y, x + 3.5, y + 3.5). It is refused on water, on the
// water band (the width of the current options), on the blocked layer (houses widened
// by the clearances, excluded areas) and where its square overlaps a tree shown.
//
// Unsaved work: the tile as it was opened, built or last saved is the clean state.
// Modified compares the trees with it (a touch-up undone is no change), and Discard goes
// back to it.
//
// Who owns what: the engine owns one TouchUps for the open tile and starts it afresh on
// every open, build and batch; everything here works on the workspace it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/options.h"
#include "core/tile/agn_records.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::string_view kMsgNotPlantedOffTile =
    "Not planted: the tree would reach off the tile";
inline constexpr std::string_view kMsgNotPlantedWater = "Not planted: on water";
inline constexpr std::string_view kMsgNotPlantedBand = "Not planted: on the water band";
inline constexpr std::string_view kMsgNotPlantedHouse = "Not planted: on a house";
inline constexpr std::string_view kMsgNotPlantedExcluded = "Not planted: in an excluded area";
// Followed by the feature's name where the layer tells it (VectorRefusalText).
inline constexpr std::string_view kMsgNotPlantedPrefix = "Not planted: ";
inline constexpr std::string_view kMsgNotPlantedVector = "Not planted: kept free by a vector layer";
inline constexpr std::string_view kMsgNotPlantedTree = "Not planted: on another tree";
inline constexpr std::string_view kMsgNotPlantedNoTile = "Not planted: no texture is open";

enum class PlantRefusal { None, NoTile, OffTile, Water, Band, House, Excluded, Vector, Tree };

// The status-bar text of a refusal; empty for None.
std::string_view PlantRefusalText(PlantRefusal refusal);

// The text of a Vector refusal at (x, y): the feature's name ("Not planted: runway 09/27
// (way 123)") when the options' layer tells it, else kMsgNotPlantedVector.
std::string VectorRefusalText(const Workspace& ws, const PlantingOptions& opts, int x, int y);

// The trees shown: TreeRects, and OldTrees while preserveOldTrees.
std::size_t ShownTreeCount(const Workspace& ws, bool preserveOldTrees);

// Why a tree may not stand with its block at (x, y); None when it may. The layer in
// ws.Blocked must be the tile's (MakeBlockedLayer) with the same options.
PlantRefusal CheckPlantAt(const Workspace& ws, const PlantingOptions& opts, int x, int y);

class TouchUps {
  public:
    // Plants a tree at (x, y) unless CheckPlantAt refuses it (then nothing changes).
    // Makes the tile's blocked layer first.
    PlantRefusal PlantAt(Workspace& ws, const PlantingOptions& opts, int x, int y);
    // Cuts the tree shown under texel (x, y) (its square holds the texel's centre): an
    // old one first (drawn on top), else the planted one last added. False when none.
    bool CutAt(Workspace& ws, bool preserveOldTrees, int x, int y);
    // Cuts every tree shown whose square overlaps the texels x1 .. x2, y1 .. y2 (corners
    // in any order). Returns how many; cutting none is no touch-up.
    std::size_t CutIn(Workspace& ws, bool preserveOldTrees, int x1, int y1, int x2, int y2);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Each takes back (or does again) one touch-up; false when there is none.
    bool Undo(Workspace& ws);
    bool Redo(Workspace& ws);
    // Forgets every touch-up; the tile as it stands is the clean state (an open, a
    // build, a batch).
    void Start(const Workspace& ws);
    // The tile as it stands is the clean state (a save); the history stays.
    void MarkClean(const Workspace& ws);
    // The trees shown or kept differ from the clean state.
    bool Modified(const Workspace& ws) const;
    // Back to the clean state, the history forgotten.
    void Discard(Workspace& ws);

  private:
    struct State {
        std::vector<TreeRect> Trees;
        std::vector<OldTreeRect> OldTrees;
        std::vector<AgnVegRect> OldRecords;
    };
    static State Take(const Workspace& ws);
    static void Put(Workspace& ws, State state);
    void Record(const Workspace& ws);

    std::vector<State> undo_;
    std::vector<State> redo_;
    State clean_;
};

}  // namespace sylvora
