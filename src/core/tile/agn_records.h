// The records of a tile's annotation data as the engine keeps them: the file's header,
// houses and vegetation (see agn.h for their byte layout), and the pixel shapes they
// become on the open tile (planted trees, old trees, house outlines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sylvora {

// One planted tree, texture pixels: Left/Top are the column and row of its 3 x 3 block,
// Right = Left + 3.5 and Bottom = Top + 3.5.
struct TreeRect {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TreeRect&, const TreeRect&) = default;
};

// One vegetation record of an existing annotation file, in texture pixels.
struct OldTreeRect {
    uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const OldTreeRect&, const OldTreeRect&) = default;
};

// One house of an existing annotation file: its four corners in drawing order, in
// display pixels (twice texture pixels), and the record's two words copied unchanged.
struct HouseOutline {
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
    uint32_t Extra = 0;
    float Angle = 0;
    friend bool operator==(const HouseOutline&, const HouseOutline&) = default;
};

// Header of a tile's annotation data, in file order.
struct AgnHeader {
    int32_t Floors1to2 = 0;
    int32_t Floors3to5 = 0;
    int32_t Floors6to8 = 0;
    int32_t Floors8to12 = 0;
    int32_t HouseCount = 0;
    int32_t VegCount = 0;
    uint32_t Stamp = 0;
    int32_t DescriptionLength = 0;
    std::string Description;  // one byte per character
    int32_t VegType1 = 1;
    int32_t VegType2 = 2;
    int32_t RelativeDensity = 50;
    int32_t TreeDensity = 100;
    float MinHeight1 = 15;
    float MaxHeight1 = 22;
    float MinHeight2 = 15;
    float MaxHeight2 = 28;
    std::vector<uint8_t> Trailer;  // bytes after the records
    friend bool operator==(const AgnHeader&, const AgnHeader&) = default;
};

// A house record, tile units (the tile spans -0.5 .. +0.5).
struct AgnHouse {
    float X = 0;
    float Y = 0;
    uint32_t Extra = 0;  // carried unchanged, never interpreted
    float Angle = 0;     // radians, about the reference corner
    float SizeX = 0;
    float SizeY = 0;
    friend bool operator==(const AgnHouse&, const AgnHouse&) = default;
};

// A vegetation record, tile units: top-left corner and size.
struct AgnVegRect {
    float X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const AgnVegRect&, const AgnVegRect&) = default;
};

}  // namespace sylvora
