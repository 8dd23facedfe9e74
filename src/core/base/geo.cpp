#include "core/base/geo.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/base/names.h"
#include "core/base/report.h"

namespace sylvora {

namespace {

// 128-bit integers hold every intermediate exactly; the extension keywords keep
// -Wpedantic quiet about a type the standard does not name.
__extension__ typedef unsigned __int128 U128;
__extension__ typedef __int128 I128;

constexpr int kExtendedMantissaBits = 64;
constexpr int kTileLevels = 15;

// x / 2^bits rounded to the nearest integer, ties to even; bits is 1 .. 127.
U128 ShiftRightHalfEven(U128 x, int bits) {
    U128 q = x >> bits;
    const U128 rest = x & ((U128{1} << bits) - 1);
    const U128 half = U128{1} << (bits - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) {
        ++q;
    }
    return q;
}

int BitLength(U128 x) {
    const auto high = static_cast<uint64_t>(x >> 64);
    return high != 0 ? 128 - std::countl_zero(high)
                     : 64 - std::countl_zero(static_cast<uint64_t>(x));
}

// floor(|x| * 2^shift), where x is a + c rounded (to nearest, ties to even) to a 64-bit
// mantissa, as the extended-precision sum is. a is finite with |a| <= 1e15; c is small.
U128 ScaledExtendedSum(double a, int c, int shift) {
    I128 sum = c;
    int scale = 0;  // the exact sum is sum / 2^scale
    if (a != 0) {
        int exponent = 0;
        const double mantissa = std::frexp(a, &exponent);
        const auto m = static_cast<int64_t>(std::ldexp(mantissa, 53));  // a = m * 2^e
        const int e = exponent - 53;
        if (e >= 0) {
            sum = static_cast<I128>(m) * (I128{1} << e) + c;
        } else if (-e <= 119) {
            scale = -e;
            sum = static_cast<I128>(m) + static_cast<I128>(c) * (I128{1} << scale);
        }
        // Otherwise |a| < 2^-66, far below half a unit of the last place of c (2^-58 or
        // more), so the rounded sum is c itself.
    }
    U128 magnitude = sum < 0 ? static_cast<U128>(-sum) : static_cast<U128>(sum);
    if (const int excess = BitLength(magnitude) - kExtendedMantissaBits; excess > 0) {
        magnitude = ShiftRightHalfEven(magnitude, excess);
        scale -= excess;
    }
    const int up = shift - scale;
    if (up >= 0) {
        return magnitude << up;
    }
    return -up >= 128 ? 0 : magnitude >> -up;
}

void CheckPosition(double latitude, double longitude) {
    if (!(std::fabs(latitude) <= kMaxPositionMagnitude) ||
        !(std::fabs(longitude) <= kMaxPositionMagnitude)) {
        char text[96];
        std::snprintf(text, sizeof text, "No texture name for the position %g, %g", latitude,
                      longitude);
        throw SylvoraError(text);
    }
}

}  // namespace

TileCell TileCellFromPosition(double latitude, double longitude) {
    CheckPosition(latitude, longitude);
    // Cells are 15/1024 and 45/4096 degrees, so the level-0 column is
    // floor(u * 1024) div 15 (floor(x / n) = floor(floor(x) / n) for a whole n), and a
    // level-k column is that shifted right by k. Trunc of a negative u has the parity
    // of |u|, so only |u| matters.
    const U128 u1024 = ScaledExtendedSum(longitude, 180, 10);
    const U128 v4096 = ScaledExtendedSum(latitude, -90, 12);
    return {static_cast<unsigned long long>(u1024 / 15),
            static_cast<unsigned long long>(v4096 / 45)};
}

std::string TileNameFromPosition(double latitude, double longitude) {
    return TileNameOfCell(TileCellFromPosition(latitude, longitude));
}

std::string TileNameOfCell(const TileCell& cell) {
    std::string name;
    name.reserve(kTileLevels + 6);
    for (int k = kTileLevels - 1; k >= 0; --k) {
        const auto digit = ((cell.Column >> k) & 1u) + 2 * ((cell.Row >> k) & 1u);
        name.push_back(static_cast<char>('0' + digit));
    }
    name += kBmpSuffix;
    return name;
}

std::string FormatDegMin(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);  // exact for every double

    // Minutes = 60 * fraction exactly; fraction = f / 2^e with f < 2^53 and e >= 53.
    // Rounded to millionths, half to even, so the text is the same on every library.
    uint64_t millionths = 0;
    if (fraction != 0) {
        int exponent = 0;
        const double mantissa = std::frexp(fraction, &exponent);
        const auto f = static_cast<uint64_t>(std::ldexp(mantissa, 53));
        const int e = 53 - exponent;
        if (e < 128) {
            const U128 scaled = static_cast<U128>(f) * 60u * 1000000u;
            millionths = static_cast<uint64_t>(ShiftRightHalfEven(scaled, e));
        }
    }

    std::string text;
    if (value < 0 && whole == 0) {
        text.push_back('-');
    }
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, whole == 0 ? 0.0 : whole,
                                         std::chars_format::fixed, 0);
    text.append(digits, ec == std::errc() ? end : digits);
    text += kDegreeSign;
    text += std::to_string(millionths / 1000000u);
    char decimals[8];
    std::snprintf(decimals, sizeof decimals, ".%06u", static_cast<unsigned>(millionths % 1000000u));
    text += decimals;
    text.push_back('\'');
    return text;
}

}  // namespace sylvora
