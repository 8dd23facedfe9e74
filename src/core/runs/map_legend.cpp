/*
 * Draws the legend panel below the folder map in a small bitmap font of its own, and builds the
 * legend's texts so a window can show the same words. Canvas::Fill clips every rectangle to the
 * picture, and Canvas::Text turns each lit font pixel into a scale-sized square. LegendHeight must
 * reserve exactly the rows DrawLegend uses. For that reason LegendItemLines repeats DrawLegend's
 * wrapping of the colour items step for step. All sizes are counted in font pixels and multiplied
 * by the scale LegendScale chooses.
 */
#include "core/runs/map_legend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "core/base/geo.h"

namespace sylvora {

namespace {

// The fixed words of the texts; the numbers go between them when the text is built, so "16" + "
// tiles, " + "10" + " annotated, " and so on.
constexpr std::string_view kTextBounds = "Bounds:";
constexpr std::string_view kTextKilometres = " km";
constexpr std::string_view kTextTilesDrawn = " tiles, ";
constexpr std::string_view kTextAnnotated = " annotated, ";
constexpr std::string_view kTextTrees = " trees";
constexpr std::string_view kTextPixelsPerTile = " pixels a tile";
constexpr std::string_view kTextTilesPerPixel = " tiles a pixel";

// One character of the font: Rows holds kGlyphHeight strings of kGlyphWidth characters, top row
// first, and Canvas::Text reads '#' as lit and anything else as blank.
struct Glyph {
    char Code;
    std::array<const char*, 7> Rows;
};

// Row strings: '#' a lit pixel. The degree sign stands as '\x01'.
constexpr Glyph kFont[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'\x01', {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", "....."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
};

// These are font pixels; every use multiplies them by the scale.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one blank column between letters
constexpr int kLineAdvance = 11;  // of a text line, in font pixels

// Looks a character up by a linear search. Lowercase letters are drawn as capitals. Any character
// not in kFont gets the last entry, so the '?' glyph must stay last in the table.
const Glyph& GlyphOf(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (const Glyph& g : kFont) {
        if (g.Code == c) {
            return g;
        }
    }
    return kFont[std::size(kFont) - 1];  // '?'
}

// Counts letters the way Canvas::Text draws them: the multi-byte degree sign counts once, and
// every other byte counts once. The width includes the blank column after the last letter. For
// example, "45.0" plus the sign is 5 letters, 5 * 6 * 2 = 60 pixels at scale 2.
int TextWidth(std::string_view text, int scale) {
    std::size_t letters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with(kDegreeSign)) {
            // This skips all but the sign's last byte; the loop's ++i steps past that one.
            i += kDegreeSign.size() - 1;
        }
        ++letters;
    }
    return static_cast<int>(letters) * kGlyphAdvance * scale;
}

// Six decimals, then the UTF-8 degree sign, so 45 becomes "45.000000" followed by the sign.
std::string Degrees(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::string(text) + std::string(kDegreeSign);
}

// A colour of the map and the word drawn beside its swatch.
struct LegendItem {
    std::string_view Text;
    uint32_t Colour;
};
// This order is the drawing order, and the woods entry must stay last, because LegendItems drops
// the last entry when the woods are not drawn.
constexpr LegendItem kLegendItems[] = {{kLegendTrees, kMapTrees},
                                       {kLegendNoAgn, kMapVeil},
                                       {kLegendAgnGone, kMapAgnGone},
                                       {kLegendUnreadable, kMapUnreadable},
                                       {kLegendWoods, kMapWoods}};

// The colours a map shows: the woods' only where they were drawn.
std::span<const LegendItem> LegendItems(bool woods) {
    // Without woods the span is one item shorter, so kLegendWoods is neither drawn nor counted in
    // the legend's height.
    return std::span<const LegendItem>(kLegendItems)
        .first(std::size(kLegendItems) - (woods ? 0 : 1));
}

// A swatch as wide as a glyph is high, one glyph advance of gap, then the text. For a 10-letter
// text at scale 1 that is (7 + 6) + 60 = 73 pixels.
int LegendItemWidth(const LegendItem& item, int scale) {
    return (kGlyphHeight + kGlyphAdvance) * scale + TextWidth(item.Text, scale);
}

// The lines the legend's colours take in a picture of the given width.
int LegendItemLines(int width, int scale, bool woods) {
    // Repeats the wrapping of DrawLegend's colour loop so that LegendHeight counts the lines
    // actually drawn; a change to one must go into the other. An item moves to a new line only
    // when it is not already first on its line, so an item wider than the picture still takes a
    // single line.
    const int pad = 4 * scale;
    int x = pad, lines = 1;
    for (const LegendItem& item : LegendItems(woods)) {
        if (x > pad && x + LegendItemWidth(item, scale) > width - pad) {
            x = pad;
            ++lines;
        }
        // Three glyph advances of space follow each item, the last one included; this only moves x
        // past the item and never adds a line.
        x += LegendItemWidth(item, scale) + 3 * kGlyphAdvance * scale;
    }
    return lines;
}

// LegendHeight adds these to the colour lines; DrawLegend draws them as its last three lines.
constexpr int kLegendTextLines = 3;  // the scale, the bounds, the counts

}  // namespace

// Clips the rectangle, whose right and bottom edges are exclusive, to the canvas, so a swatch or
// glyph partly off the picture draws only its visible part.
void Canvas::Fill(int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, Width);
    y1 = std::min(y1, Height);
    for (int y = y0; y < y1; ++y) {
        // Pixels holds the rows one after another, Width pixels each, so row y starts at y *
        // Width.
        std::fill(Pixels.begin() + static_cast<std::ptrdiff_t>(y) * Width + x0,
                  Pixels.begin() + static_cast<std::ptrdiff_t>(y) * Width + x1, colour);
    }
}

// Each lit font pixel becomes a scale x scale square at (x + col*scale, y + row*scale). x advances
// kGlyphAdvance * scale for each letter, spaces and unknown characters included, so the returned x
// agrees with TextWidth.
int Canvas::Text(int x, int y, std::string_view text, int scale, uint32_t colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The sign's bytes become the single '\x01' glyph; without this each byte would draw as a
        // '?'.
        if (text.substr(i).starts_with(kDegreeSign)) {
            c = '\x01';
            i += kDegreeSign.size() - 1;
        }
        const Glyph& g = GlyphOf(c);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (g.Rows[static_cast<std::size_t>(row)][col] == '#') {
                    Fill(x + col * scale, y + row * scale, x + (col + 1) * scale,
                         y + (row + 1) * scale, colour);
                }
            }
        }
        x += kGlyphAdvance * scale;
    }
    return x;
}

// Maps 760 pixels wide or wider get the legend at double size; narrower maps get scale 1.
int LegendScale(int mapWidth) {
    return mapWidth >= 760 ? 2 : 1;
}

// The colour lines plus the three text lines, each kLineAdvance high, plus 8 font pixels of
// padding. For one colour line at scale 1: (11 * (1 + 3) + 8) * 1 = 52 pixels.
int LegendHeight(int width, int scale, bool woods) {
    return (kLineAdvance * (LegendItemLines(width, scale, woods) + kLegendTextLines) + 8) * scale;
}

// Room for 68 glyph advances plus 8 font pixels of padding; at scale 2 that is (68 * 6 + 8) * 2 =
// 832 pixels.
int LegendMinWidth(int scale) {
    return (68 * kGlyphAdvance + 8) * scale;
}

// Paints the panel from top down to the canvas's bottom, then draws the colour lines, the scale,
// the bounds and the counts, each a line below the last. The rows below top should number
// LegendHeight for this width and scale; otherwise Fill and Text clip whatever falls off.
void DrawLegend(Canvas& canvas, const FolderMap& map, int top) {
    const int s = LegendScale(map.MapWidth);
    canvas.Fill(0, top, canvas.Width, canvas.Height, kMapPanel);
    const int pad = 4 * s;
    const int line = kLineAdvance * s;
    int x = pad;
    int y = top + pad;

    // Line 1: the colours.
    const int swatch = kGlyphHeight * s;
    for (const LegendItem& item : LegendItems(map.Woods)) {
        const int width = LegendItemWidth(item, s);
        // The same wrap rule as LegendItemLines, which LegendHeight relies on.
        if (x > pad && x + width > canvas.Width - pad) {
            x = pad;
            y += line;
        }
        // The swatch is ink with the colour drawn one pixel inside it, which leaves a one-pixel
        // border at any scale.
        canvas.Fill(x, y, x + swatch, y + swatch, kMapInk);
        canvas.Fill(x + 1, y + 1, x + swatch - 1, y + swatch - 1, item.Colour);
        x = canvas.Text(x + swatch + kGlyphAdvance * s, y, item.Text, s, kMapInk) +
            3 * kGlyphAdvance * s;
    }

    // Line 2: the scale bar, measured east-west at the map's middle latitude.
    y += line;
    // The plain mean of north and south; east-west distances shrink with latitude, so the bar is
    // right at the map's middle.
    const double middle = (map.Bounds.North + map.Bounds.South) / 2;
    // Kilometres per map pixel: a tile's east-west width times the tiles a pixel covers, divided
    // by the pixels a tile takes. For a tile 2 km wide, TilesPerPixel 1 and TilePixels 64, that is
    // 2 / 64 = 0.03125 km.
    const double kmPerPixel =
        TileWidthKilometres(middle) * map.TilesPerPixel / static_cast<double>(map.TilePixels);
    // ScaleBarKilometres is given the distance a quarter of the picture's width covers, and its
    // result is the length the bar shows and its label states.
    const double km = ScaleBarKilometres(kmPerPixel * canvas.Width / 4);
    // At least one pixel, so that a tiny scale still draws a bar.
    const int bar = std::max(1, static_cast<int>(std::lround(km / kmPerPixel)));
    // A bar three font pixels thick, with an end tick a glyph high at each end.
    canvas.Fill(pad, y + 2 * s, pad + bar, y + 5 * s, kMapInk);
    canvas.Fill(pad, y, pad + s, y + kGlyphHeight * s, kMapInk);
    canvas.Fill(pad + bar - s, y, pad + bar, y + kGlyphHeight * s, kMapInk);
    x = canvas.Text(pad + bar + kGlyphAdvance * s, y, KilometresText(km), s, kMapInk);
    // Past one tile a pixel the map is reduced, so the ratio is given as tiles a pixel; otherwise
    // as pixels a tile.
    const std::string scale =
        map.TilesPerPixel > 1 ? std::to_string(map.TilesPerPixel) + std::string(kTextTilesPerPixel)
                              : std::to_string(map.TilePixels) + std::string(kTextPixelsPerTile);
    canvas.Text(x + 3 * kGlyphAdvance * s, y, "(" + scale + ")", s, kMapInk);

    // Line 3: the bounds.
    y += line;
    canvas.Text(pad, y, MapBoundsText(map), s, kMapInk);

    // Line 4: the counts.
    y += line;
    canvas.Text(pad, y, MapCountsText(map), s, kMapInk);
}

// From 1 km up the length is printed with no decimals (2.4 gives "2 km"); below that %g prints it
// in short form (0.5 gives "0.5 km").
std::string KilometresText(double km) {
    char text[32];
    std::snprintf(text, sizeof text, km >= 1 ? "%.0f" : "%g", km);
    return text + std::string(kTextKilometres);
}

// Always in the order north, south, west, east, each with six decimals from Degrees.
std::string MapBoundsText(const FolderMap& map) {
    return std::string(kTextBounds) + " N " + Degrees(map.Bounds.North) + " S " +
           Degrees(map.Bounds.South) + " W " + Degrees(map.Bounds.West) + " E " +
           Degrees(map.Bounds.East);
}

// Tiles, annotated tiles and trees, in that order, as plain integers.
std::string MapCountsText(const FolderMap& map) {
    return std::to_string(map.Counts.Tiles) + std::string(kTextTilesDrawn) +
           std::to_string(map.Counts.Annotated) + std::string(kTextAnnotated) +
           std::to_string(map.Counts.Trees) + std::string(kTextTrees);
}

}  // namespace sylvora
