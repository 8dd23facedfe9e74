// Position to texture name, and coordinates as degrees-and-minutes text.
//
// Texture grid: a texture covers one cell 120/8192 degrees wide (longitude) and
// 90/8192 degrees high (latitude). Its name has 15 digits, for the levels k = 14 down
// to 0, where level-k cells are 2^k times as wide and as high; each digit is 0..3:
// plus 1 for an odd column, plus 2 for an odd row. Columns count east from the 180th
// meridian (u = longitude + 180), rows south from the North Pole (v = |latitude - 90|);
// column = trunc(u / (2^k * 120/8192)), row = trunc(v / (2^k * 90/8192)).
//
// The reference arithmetic is x87 80-bit extended precision (64-bit mantissa). The
// sums u and v are rounded to that precision; every later step is done exactly here,
// with integers, so the names are the same whatever long double is on a compiler.
// A position exactly on a cell edge belongs to the cell east and south of it.
#pragma once

#include <string>
#include <string_view>

namespace sylvora {

inline constexpr std::string_view kDegreeSign = "\xC2\xB0";  // UTF-8 for U+00B0

// Degrees of one level-0 cell, the area of one texture.
inline constexpr double kTileWidthDegrees = 120.0 / 8192.0;
inline constexpr double kTileHeightDegrees = 90.0 / 8192.0;

// Largest |latitude| or |longitude| for which a texture name is made; beyond it (and
// for NaN or infinity) TileNameFromPosition throws SylvoraError.
inline constexpr double kMaxPositionMagnitude = 1e15;

// The texture file name of a position, for example 013001010101010Su.bmp.
std::string TileNameFromPosition(double latitude, double longitude);

// The level-0 column and row of a position: the texture name's digit k is
// bit k of column plus twice bit k of row. Throws like TileNameFromPosition.
struct TileCell {
    unsigned long long Column = 0;
    unsigned long long Row = 0;
    friend bool operator==(const TileCell&, const TileCell&) = default;
};
TileCell TileCellFromPosition(double latitude, double longitude);
// The texture file name of a cell (TileNameFromPosition of a position in it).
std::string TileNameOfCell(const TileCell& cell);

// A coordinate as whole degrees (sign kept, "-0" for a negative value above -1), the
// degree sign, and minutes with six decimals rounded half to even from the exact
// value: 51.5 gives 51°30.000000', -0.5 gives -0°30.000000'. NaN and infinity give
// "nan", "inf" and "-inf", with no degree sign.
std::string FormatDegMin(double value);

}  // namespace sylvora
