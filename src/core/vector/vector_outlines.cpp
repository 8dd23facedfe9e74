/*
 * Draws the outlines that OutlinesIn returns for box into a 32-bit picture as one-pixel lines.
 * Each pair of consecutive ring points is joined by a Bresenham line in the colour OutlineColour
 * picks from the outline's action, and only pixels inside the picture are written.
 */
#include "core/vector/vector_outlines.h"

#include <cmath>
#include <cstdlib>

namespace sylvora {

uint32_t OutlineColour(FeatureAction action) {
    switch (action) {
        case FeatureAction::Water:
            return kOutlineWater;
        case FeatureAction::Woods:
            return kOutlineWoods;
        default:
            // Any other action falls back to the free colour.
            return kOutlineFree;
    }
}

void DrawVectorOutlines(const VectorLayer& layer, const TileBounds& box, uint32_t* pixels,
                        int stride, int width, int height) {
    const auto plot = [&](int x, int y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                   static_cast<std::size_t>(x)] = colour;
        }
    };
    // Points far off the picture are pulled in, so that a line's steps stay few.
    const auto clampTo = [](float v, int size) {
        // With width 256, x = 1000 becomes 512 and x = -900 becomes -256; rounding to the nearest
        // pixel happens after the clamp.
        return static_cast<int>(std::lround(std::fmax(-size, std::fmin(2.0f * size, v))));
    };
    for (const VectorLayer::Outline& o : layer.OutlinesIn(box, width, height)) {
        const uint32_t colour = OutlineColour(o.Action);
        for (const auto& ring : o.Rings) {
            // Only consecutive points are joined, so a ring with fewer than two points draws
            // nothing.
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
                int x0 = clampTo(ring[i].first, width), y0 = clampTo(ring[i].second, height);
                const int x1 = clampTo(ring[i + 1].first, width);
                const int y1 = clampTo(ring[i + 1].second, height);
                // Bresenham's line.
                const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
                const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
                int err = dx + dy;
                while (true) {
                    plot(x0, y0, colour);
                    if (x0 == x1 && y0 == y1) {
                        break;
                    }
                    // When e2 passes both tests, the step is diagonal, moving x and y together.
                    const int e2 = 2 * err;
                    if (e2 >= dy) {
                        err += dy;
                        x0 += sx;
                    }
                    if (e2 <= dx) {
                        err += dx;
                        y0 += sy;
                    }
                }
            }
        }
    }
}

}  // namespace sylvora
