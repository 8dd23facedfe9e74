// The lean path of a batch tile: from the texture's blocks straight to bit planes, the
// water band widened on 256-bit rows and the trees planted on a bit mask, without the
// six work images the window shows.
//
// A BitPlane holds one bit per pixel: row y (0 on top) is four 64-bit words, column x
// is bit x % 64 of word x / 64. The lean path gives exactly the trees, in exactly the
// order, that the work images give after a batch read (ReadTexture in RunMode::Batch,
// ResetAgn, TreePlanter::Build in RunMode::Batch):
//
// - The merged grey level of a texel is 255 on water and its band and for pure black
//   texels, else (red + green + blue) div 3 of its colour. A pixel is free for a tree
//   exactly when that level is at most the limit, the Resolution position minus the
//   planting offset (so a limit below 0 frees nothing, one above 254 frees everything,
//   water included).
// - With a woods detector a pixel is free only when, besides, its colour's 5-6-5 cell is
//   wood (wood_detector.h); the limit of a detector that sets no darkness is 254.
// - Every texel of a palette entry has the same colour, so a block's four entries are
//   judged once and the verdicts spread through the sixteen 2-bit indices.
// - The band is the water plane dilated by a square of 2w + 1 pixels, clipped at the
//   tile's edges.
// - Candidates of a row are the bits where three rows AND-ed hold three free columns in
//   a row; the next tree is the lowest such bit at or right of the first column the
//   last tree left free. The clearance rectangle of the trees of one row is painted
//   into the rows below only: no later candidate reads a row above.
//
// Nothing here allocates after construction except the tree list the caller passes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/image.h"
#include "core/base/options.h"
#include "core/tile/agn_records.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

// Which code a kernel runs: the vector code where the machine has it (the default), or
// the portable code that every machine runs. Both give the same result; the tests run both.
enum class KernelCode { Best, Portable };

// Decodes the first 32,768 bytes of blocks into blocked (a bit where the texel's merged
// grey level, water counted as 255, exceeds limit) and water (a bit on every transparent
// texel). Returns the transparent texel count. blocks must hold at least 32,768 bytes.
uint32_t DecodeBits(std::span<const uint8_t> blocks, int64_t limit, BitPlane& blocked,
                    BitPlane& water, KernelCode code = KernelCode::Best);
// The same, with a bit also where detector (when not null) says the colour is not wood.
uint32_t DecodeBits(std::span<const uint8_t> blocks, int64_t limit, const WoodDetector* detector,
                    BitPlane& blocked, BitPlane& water, KernelCode code = KernelCode::Best);

// band = water dilated by a square of 2w + 1 pixels, clipped at the plane's edges (w is
// taken as |width|, at most 255). band may be water itself.
void WidenWater(const BitPlane& water, int width, BitPlane& band);

// One planter pass on a free mask (a bit on every pixel where a tree may stand) with the
// extra clearance pass: replaces trees with the trees planted, as PlantPass does on the
// same mask, with the rectangles of oldTrees painted first (give them only while old
// trees are preserved). work is scratch space.
int32_t PlantPassBits(const BitPlane& freeMask, int pass, const Clearances& clearances,
                      std::vector<TreeRect>& trees, BitPlane& work,
                      std::span<const OldTreeRect> oldTrees = {});

// Decodes the colours of the first 32,768 bytes of blocks into texture as a batch read
// leaves TextureBitmap: transparent texels black.
void DecodeColours(std::span<const uint8_t> blocks, Image32& texture);

// The per-worker state of the lean path: a tile's planes, allocated once with the
// object (about 40 KB). Decode a tile, then Plant it with the same options.
class LeanTile {
  public:
    // Decodes the first 32,768 bytes of blocks with the threshold of opts (Planting and
    // Resolution, and its detector). Returns the transparent texel count, as DecodeDXT1 leaves it
    // in TransparentCount. blocks must hold at least 32,768 bytes.
    uint32_t Decode(std::span<const uint8_t> blocks, const PlantingOptions& opts);

    // Widens the water band, merges it and the blocked layer (when given) and runs the
    // planter passes with the options given to Decode, painting the rectangles of
    // oldTrees in every pass (give them only while old trees are preserved): trees
    // receives the last pass's trees, exactly the TreeRects of a build of the same
    // texture with the same layer and old trees. Shows no message (a batch build shows
    // none once a texture has been read). Returns the passes run.
    int Plant(const PlantingOptions& opts, std::vector<TreeRect>& trees,
              const BlockedLayer* blocked = nullptr, std::span<const OldTreeRect> oldTrees = {});

    // Plant in steps, for a caller that shows something between the passes: Prepare
    // once, then PlantPass with pass 1, 2, ... while AnotherPass says so.
    void Prepare(const PlantingOptions& opts, const BlockedLayer* blocked = nullptr);
    int32_t PlantPass(int pass, const Clearances& clearances, std::vector<TreeRect>& trees,
                      std::span<const OldTreeRect> oldTrees = {});

    uint32_t TransparentCount() const { return transparent_; }
    // The grey limit of the options given to Decode.
    int64_t Limit() const { return limit_; }
    // After Decode: the blocked pixels by threshold; after Prepare: the mask that the
    // threshold of the merged grey image gives (threshold, water and band), without the
    // blocked layer.
    const BitPlane& Blocked() const { return blocked_; }
    const BitPlane& Water() const { return water_; }
    // After Prepare: the water map widened by the band, as FixBoundaries leaves it (the
    // water itself with no band; nothing when the tile has no water).
    const BitPlane& Band() const { return band_; }

  private:
    BitPlane blocked_{};
    BitPlane water_{};
    BitPlane band_{};
    BitPlane free_{};
    BitPlane work_{};
    uint32_t transparent_ = 0;
    int64_t limit_ = 0;
};

}  // namespace sylvora
