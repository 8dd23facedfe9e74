// The folder map's legend below the map: the colours, a scale bar in kilometres, the
// bounds in degrees and the counts, in a 5 x 7 font of its own (capitals, digits and the
// marks the texts use).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/runs/folder_map.h"

namespace sylvora {

// The picture being drawn: bounds-checked pixel writes.
struct Canvas {
    int Width = 0, Height = 0;
    std::vector<uint32_t>& Pixels;

    void Fill(int x0, int y0, int x1, int y1, uint32_t colour);
    // Text in the font, scale pixels a font pixel; the degree sign (UTF-8) is known.
    // Returns the x after the text.
    int Text(int x, int y, std::string_view text, int scale, uint32_t colour);
};

// The legend's scale (font pixels a pixel) for a map of this width.
int LegendScale(int mapWidth);
// The legend's height in a picture of the given width, with or without the woods' colour.
int LegendHeight(int width, int scale, bool woods);
// The narrowest picture that holds the bounds line.
int LegendMinWidth(int scale);
// Draws the legend of map from the row top down.
void DrawLegend(Canvas& canvas, const FolderMap& map, int top);

// The legend's texts, as the picture shows them and a window may show them in its own
// font: a scale bar's length ("2 km", "0.5 km"), the bounds in degrees ("Bounds: N
// 45.000000° S ... W ... E ...") and the counts ("16 tiles, 10 annotated, 2499 trees").
std::string KilometresText(double km);
std::string MapBoundsText(const FolderMap& map);
std::string MapCountsText(const FolderMap& map);

}  // namespace sylvora
