#include "core/base/geo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/report.h"

namespace sylvora {
namespace {

TEST(TileNameFromPosition, KnownPositions) {
    struct Case {
        double lat, lon;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "031000000000000Su.bmp"},        {45, 10, "013001010101010Su.bmp"},
        {45.0005, 10, "011223232323232Su.bmp"}, {-33.9, 151.2, "121320001012203Su.bmp"},
        {90, -180, "000000000000000Su.bmp"},  // the first cell of the grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
        EXPECT_EQ(TileNameFromPosition(c.lat, c.lon), c.name);
    }
}

TEST(TileNameFromPosition, DigitsAreTheBitsOfColumnAndRow) {
    // Latitude 45 is a row edge (row 4096 = 2^12); longitude 10 lies in column 12970.
    const TileCell cell = TileCellFromPosition(45, 10);
    EXPECT_EQ(cell.Column, 12970u);
    EXPECT_EQ(cell.Row, 4096u);
}

TEST(TileNameFromPosition, AnEdgeBelongsToTheCellEastAndSouthOfIt) {
    const double cellWidth = 120.0 / 8192;
    const double cellHeight = 90.0 / 8192;
    for (int column : {1, 2, 12971, 24575}) {
        const double edge = column * cellWidth - 180;  // exact in binary
        EXPECT_EQ(TileCellFromPosition(0, edge).Column, static_cast<unsigned>(column));
        EXPECT_EQ(TileCellFromPosition(0, std::nextafter(edge, -1000)).Column,
                  static_cast<unsigned>(column - 1));
    }
    for (int row : {1, 4096, 9999, 16383}) {
        const double edge = 90 - row * cellHeight;
        EXPECT_EQ(TileCellFromPosition(edge, 0).Row, static_cast<unsigned>(row));
        EXPECT_EQ(TileCellFromPosition(std::nextafter(edge, 1000), 0).Row,
                  static_cast<unsigned>(row - 1));
    }
}

// The listing rule of the area batch: rows north to south, each west to east, on a
// 0.0005-degree grid, new rows only while fewer than 1000 names are listed.
std::vector<std::string> AreaNames(double north, double west, double south, double east) {
    if (west > east) {
        std::swap(west, east);
    }
    if (south > north) {
        std::swap(south, north);
    }
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (double lat = north; lat > south && names.size() < 1000; lat -= 0.0005) {
        for (double lon = west; lon < east; lon += 0.0005) {
            std::string name = TileNameFromPosition(lat, lon);
            if (seen.insert(name).second) {
                names.push_back(std::move(name));
            }
        }
    }
    return names;
}

TEST(TileNameFromPosition, AreaListingsComeOutAsExpected) {
    const std::vector<std::string> two = {"013001010101010Su.bmp", "013001010101011Su.bmp"};
    EXPECT_EQ(AreaNames(45, 10, 44.99, 10.02), two);
    EXPECT_EQ(AreaNames(44.99, 10.02, 45, 10), two);
    // 138 textures a row; the eighth row is completed past the 1000-name limit.
    EXPECT_EQ(AreaNames(46, 10, 44, 12).size(), 1104u);
}

TEST(TileNameFromPosition, PositionsWithoutANameAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{
             {nan, 0}, {0, nan}, {inf, 0}, {0, -inf}, {0, 1e300}, {-2e15, 0}}) {
        EXPECT_THROW(TileNameFromPosition(lat, lon), SylvoraError);
    }
    // Far outside the globe but finite and bounded: a name, as the formula gives one.
    EXPECT_EQ(TileNameFromPosition(-100, 200).size(), 21u);
}

#if LDBL_MANT_DIG == 64
// The reference arithmetic, straight from the definition, in x87 extended precision.
std::string ExtendedReferenceName(double latitude, double longitude) {
    const long double u = static_cast<long double>(longitude) + 180.0L;
    const long double v = std::fabs(static_cast<long double>(latitude) - 90.0L);
    std::string name;
    for (int k = 14; k >= 0; --k) {
        const long double s = std::ldexp(1.0L, k);
        const auto column = static_cast<int64_t>(u / (s * 0.0146484375L));
        const auto row = static_cast<int64_t>(v / (s * 0.010986328125L));
        name.push_back(static_cast<char>('0' + (column % 2 != 0) + 2 * (row % 2 != 0)));
    }
    return name + "Su.bmp";
}

// The same in plain double arithmetic, which the grid edges below tell apart.
std::string DoubleName(double latitude, double longitude) {
    const double u = longitude + 180;
    const double v = std::fabs(latitude - 90);
    std::string name;
    for (int k = 14; k >= 0; --k) {
        const double s = std::ldexp(1.0, k);
        const auto column = static_cast<int64_t>(u / (s * 0.0146484375));
        const auto row = static_cast<int64_t>(v / (s * 0.010986328125));
        name.push_back(static_cast<char>('0' + (column % 2 != 0) + 2 * (row % 2 != 0)));
    }
    return name + "Su.bmp";
}

// Random positions, positions a few units in the last place from cell edges, and tiny
// offsets from 0 and from the 180th meridian, where the rounding of the sums matters.
std::vector<std::pair<double, double>> TrickyPositions() {
    std::mt19937_64 random(20240607);
    std::uniform_real_distribution<double> anyLat(-90, 90), anyLon(-180, 180);
    std::uniform_int_distribution<int> anyColumn(0, 24576), anyRow(0, 16384), ulps(-3, 3);
    std::uniform_int_distribution<int> tinyExponent(-75, -40), jSmall(-40, 40);
    const auto nudge = [&](double x) {
        for (int n = ulps(random); n != 0; n += n > 0 ? -1 : 1) {
            x = std::nextafter(x, n > 0 ? 1e9 : -1e9);
        }
        return x;
    };
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < 20000; ++i) {
        positions.emplace_back(anyLat(random), anyLon(random));
        positions.emplace_back(nudge(90 - anyRow(random) * (90.0 / 8192)),
                               nudge(anyColumn(random) * (120.0 / 8192) - 180));
        const double tiny = std::ldexp(1.0, tinyExponent(random)) * (i % 2 ? 1 : -1);
        positions.emplace_back(jSmall(random) / 4096.0 + nudge(tiny),
                               jSmall(random) / 1024.0 + nudge(tiny));
        positions.emplace_back(nudge(90 - tiny), nudge(-180 + tiny));
    }
    return positions;
}

TEST(TileNameFromPosition, AgreesWithExtendedPrecisionArithmetic) {
    int doubleDisagrees = 0;
    for (const auto& [lat, lon] : TrickyPositions()) {
        const std::string expected = ExtendedReferenceName(lat, lon);
        ASSERT_EQ(TileNameFromPosition(lat, lon), expected) << std::hexfloat << lat << ", " << lon;
        doubleDisagrees += DoubleName(lat, lon) != expected;
    }
    // Proof that the positions reach the cases where the precision decides.
    EXPECT_GT(doubleDisagrees, 100);
}
#endif

TEST(FormatDegMin, DegreesAndMinutes) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {51.5, "51°30.000000'"},
        {-1.25, "-1°15.000000'"},
        {0, "0°0.000000'"},
        {-0.0, "0°0.000000'"},  // not below zero: no sign
        {-0.5, "-0°30.000000'"},
        {-1.5, "-1°30.000000'"},
        {45.0005, "45°0.030000'"},
        {-33.9, "-33°54.000000'"},
        {179.999999, "179°59.999940'"},
        {1.99999999999, "1°60.000000'"},  // minutes rounded up to 60, as printf does
        {1e-300, "0°0.000000'"},
        {-1e20, "-100000000000000000000°0.000000'"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatDegMin(c.value), c.text);
    }
}

TEST(FormatDegMin, ExactHalvesRoundToEven) {
    // 1 + 3/512 degrees is exactly 0.3515625 minutes; 1 + 1/512 is 0.1171875.
    EXPECT_EQ(FormatDegMin(1 + 3.0 / 512), "1°0.351562'");
    EXPECT_EQ(FormatDegMin(1 + 1.0 / 512), "1°0.117188'");
    EXPECT_EQ(FormatDegMin(-(2 + 3.0 / 512)), "-2°0.351562'");
}

#if LDBL_MANT_DIG == 64 && !defined(_WIN32)
TEST(FormatDegMin, AgreesWithExtendedPrecisionPrintf) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> anyAngle(-180, 180);
    std::uniform_int_distribution<int> dyadic(0, 1 << 20);
    for (int i = 0; i < 50000; ++i) {
        // Every other value a multiple of 2^-20, where exact halves of a millionth occur.
        const double value = i % 2 ? anyAngle(random) : std::ldexp(dyadic(random), -20) - 0.5;
        const long double whole = std::trunc(static_cast<long double>(value));
        const long double minutes = std::fabs(value - whole) * 60;  // exact in 64 bits
        char expected[64];
        std::snprintf(expected, sizeof expected, "%s%.0Lf\xC2\xB0%.6Lf'",
                      value < 0 && whole == 0 ? "-" : "", whole == 0 ? 0.0L : whole, minutes);
        ASSERT_EQ(FormatDegMin(value), expected) << std::hexfloat << value;
    }
}
#endif

}  // namespace
}  // namespace sylvora
