// The outlines of a vector layer's features drawn into a picture of 32-bit pixels (the
// folder map): areas and lines one pixel wide, in a colour for each action.
#pragma once

#include <cstdint>

#include "core/tile/blocked_layer.h"
#include "core/vector/vector_layer.h"

namespace sylvora {

// Colours (0x00RRGGBB) of features kept free, of water and of woods.
inline constexpr uint32_t kOutlineFree = 0x00FFDC00u;
inline constexpr uint32_t kOutlineWater = 0x0000C8FFu;
inline constexpr uint32_t kOutlineWoods = 0x0000A000u;

uint32_t OutlineColour(FeatureAction action);

// Draws the outlines of the features that meet box into the width x height pixels at
// the start of pixels (rows of stride pixels), which show box north up.
void DrawVectorOutlines(const VectorLayer& layer, const TileBounds& box, uint32_t* pixels,
                        int stride, int width, int height);

}  // namespace sylvora
