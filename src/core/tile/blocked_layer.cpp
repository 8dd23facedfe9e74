/*
 * Builds the per-tile bit planes of texels where no tree may stand, and parses the text file of
 * excluded areas. MakeBlockedLayer clears the layer and ORs in each house outline, widened by the
 * clearances, with a separating-axis test per texel. It then turns the tile's name digits into
 * geographic bounds, ORs in the areas that touch them and lets the optional vector blocker add its
 * planes. PaintBlockedLayer whitens every blocked texel of a planting mask. The Any flags are
 * shared state: Clear wipes a plane only when its flag is set, so whatever writes a plane must
 * also set its flag.
 */
#include "core/tile/blocked_layer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/report.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace {

constexpr int kSize = 256;
constexpr int kTileLevels = 15;
constexpr double kTexelWidth = kTileWidthDegrees / kSize;    // 15 / 2^18: exact
constexpr double kTexelHeight = kTileHeightDegrees / kSize;  // 45 / 2^20: exact
// An exclusion file of real areas is a few kilobytes; anything near this is no such file.
constexpr std::uintmax_t kMaxExclusionFileSize = 64u << 20;

constexpr std::string_view kNotFourNumbers =
    "an area is four numbers LAT1 LON1 LAT2 LON2 in decimal degrees (got '";
constexpr std::string_view kNulByte = "a NUL byte at column ";
constexpr std::string_view kNoTextFile = ": this is no text file of areas";
// A bad line is quoted up to this many characters: enough to find it, never a flood.
constexpr std::size_t kQuotedLineLength = 80;
constexpr std::string_view kCutShort = "...";
constexpr std::string_view kLatitudeOutside = "a latitude lies between -90 and 90 (got ";
constexpr std::string_view kLongitudeOutside = "a longitude lies between -180 and 180 (got ";

// Negative clearances count as 0 and large ones stop at the tile width; the result is widened to
// 64 bits for the texel arithmetic.
int64_t ClampClearance(int32_t value) {
    return std::clamp<int64_t>(value, 0, kSize);
}

// Projection of points onto the axis (ax, ay).
struct Span {
    double Low, High;
};
// Returns the least and greatest dot product of the first count points (x, y pairs) with the axis.
// count must be at least 1, as point 0 seeds the span. The axis needs no unit length, since only
// order is compared.
Span Project(const std::array<double, 8>& xy, std::size_t count, double ax, double ay) {
    Span s{ax * xy[0] + ay * xy[1], ax * xy[0] + ay * xy[1]};
    for (std::size_t i = 1; i < count; ++i) {
        const double d = ax * xy[2 * i] + ay * xy[2 * i + 1];
        s.Low = std::min(s.Low, d);
        s.High = std::max(s.High, d);
    }
    return s;
}

// The box's corners in display pixels (twice texture pixels), so that every value is a
// whole number.
struct Box {
    double Left, Top, Right, Bottom;
};

// True when the open box meets the convex hull of the four corners. The hull's edges are
// among the six lines through two corners, so their normals and the two axes hold a
// separating axis whenever there is one.
bool BoxMeetsHull(const Box& box, const std::array<double, 8>& corners,
                  const std::array<std::array<double, 2>, 8>& axes, std::size_t axisCount) {
    const std::array<double, 8> boxCorners = {box.Left,  box.Top,    box.Right, box.Top,
                                              box.Right, box.Bottom, box.Left,  box.Bottom};
    for (std::size_t a = 0; a < axisCount; ++a) {
        const Span hull = Project(corners, 4, axes[a][0], axes[a][1]);
        const Span open = Project(boxCorners, 4, axes[a][0], axes[a][1]);
        // Spans that merely touch separate too, so a box that only shares an edge or a corner with
        // the hull does not meet it.
        if (open.High <= hull.Low || hull.High <= open.Low) {
            return false;
        }
    }
    return true;
}

bool BlockHouse(const HouseOutline& h, int64_t left, int64_t top, int64_t right, int64_t bottom,
                BitPlane& plane) {
    const std::array<double, 8> c = {double(h.X0), double(h.Y0), double(h.X1), double(h.Y1),
                                     double(h.X2), double(h.Y2), double(h.X3), double(h.Y3)};
    std::array<std::array<double, 2>, 8> axes{};
    axes[0] = {1, 0};
    axes[1] = {0, 1};
    std::size_t axisCount = 2;
    // An edge along an axis gives a normal parallel to an axis already listed, and a repeated
    // corner gives dx = dy = 0, so only slanted pairs add an axis. The six pairs at most fill the
    // eight slots exactly.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            const double dx = c[2 * j] - c[2 * i];
            const double dy = c[2 * j + 1] - c[2 * i + 1];
            if ((dx != 0 && dy != 0) && axisCount < axes.size()) {
                axes[axisCount++] = {-dy, dx};  // the axes themselves are there already
            }
        }
    }
    double minX = c[0], maxX = c[0], minY = c[1], maxY = c[1];
    for (std::size_t i = 1; i < 4; ++i) {
        minX = std::min(minX, c[2 * i]);
        maxX = std::max(maxX, c[2 * i]);
        minY = std::min(minY, c[2 * i + 1]);
        maxY = std::max(maxY, c[2 * i + 1]);
    }
    // Texels whose widened square can reach the hull's bounding box, clipped to the tile.
    const auto first = [](double v) {
        return static_cast<int>(std::clamp(std::floor(v), -1.0, double{kSize}));
    };
    const auto last = [](double v) {
        return static_cast<int>(std::clamp(std::ceil(v), -1.0, double{kSize}));
    };
    // A texel's display box runs from 2(x - right) to 2(x + 1 + left), so it can reach minX only
    // when x > minX / 2 - 1 - left and maxX only when x < maxX / 2 + right. With minX = 100 and
    // left = 1 the scan starts at texel 48. Clamping to -1 .. 256 before the cast keeps far-off
    // houses within int, and a house wholly off the tile leaves x0 > x1 and scans nothing.
    const int x0 = std::max(first(minX / 2 - 1 - static_cast<double>(left)), 0);
    const int x1 = std::min(last(maxX / 2 + static_cast<double>(right)), kSize - 1);
    const int y0 = std::max(first(minY / 2 - 1 - static_cast<double>(top)), 0);
    const int y1 = std::min(last(maxY / 2 + static_cast<double>(bottom)), kSize - 1);
    bool any = false;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const Box box{
                2.0 * static_cast<double>(x - right), 2.0 * static_cast<double>(y - bottom),
                2.0 * static_cast<double>(x + 1 + left), 2.0 * static_cast<double>(y + 1 + top)};
            if (BoxMeetsHull(box, c, axes, axisCount)) {
                SetPlaneBit(plane, x, y);
                any = true;
            }
        }
    }
    return any;
}

void ClearPlane(BitPlane& plane) {
    for (BitRow& row : plane) {
        row = BitRow{};
    }
}

// A line longer than 80 characters is cut to its first 80 and marked with three dots.
std::string QuotedLine(std::string_view line) {
    if (line.size() <= kQuotedLineLength) {
        return std::string(line);
    }
    return std::string(line.substr(0, kQuotedLineLength)) + std::string(kCutShort);
}

std::string LineError(const std::string& fileName, std::size_t line, std::string_view what) {
    return fileName + ":" + std::to_string(line) + ": " + std::string(what);
}

// Gives the shortest text that reads back as the same double, or "?" if to_chars fails.
std::string NumberText(double v) {
    std::array<char, 64> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() ? std::string(text.data(), end) : std::string("?");
}

}  // namespace

// Each digit gives one bit to the column (its low bit) and one to the row (its high bit), first
// digit most significant. So "000000000000003" is column 1, row 1, giving West = kTileWidthDegrees
// - 180 and North = 90 - kTileHeightDegrees.
std::optional<TileBounds> TileBoundsOfDigits(std::string_view digits) {
    if (digits.size() != static_cast<std::size_t>(kTileLevels)) {
        return std::nullopt;
    }
    uint64_t column = 0;
    uint64_t row = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '3') {
            return std::nullopt;
        }
        const auto d = static_cast<uint64_t>(ch - '0');
        column = (column << 1) | (d & 1u);
        row = (row << 1) | (d >> 1);
    }
    TileBounds b;
    b.West = static_cast<double>(column) * kTileWidthDegrees - 180.0;
    b.East = static_cast<double>(column + 1) * kTileWidthDegrees - 180.0;
    b.North = 90.0 - static_cast<double>(row) * kTileHeightDegrees;
    b.South = 90.0 - static_cast<double>(row + 1) * kTileHeightDegrees;
    return b;
}

// The tests are strict, so an area that only shares an edge with the tile does not count.
bool AreaTouchesTile(const GeoArea& area, const TileBounds& tile) {
    return tile.West < area.East && area.West < tile.East && tile.South < area.North &&
           area.South < tile.North;
}

bool BlockHouses(std::span<const HouseOutline> houses, const Clearances& clearances,
                 BitPlane& plane) {
    const int64_t left = ClampClearance(clearances.Left);
    const int64_t top = ClampClearance(clearances.Top);
    const int64_t right = ClampClearance(clearances.Right);
    const int64_t bottom = ClampClearance(clearances.Bottom);
    bool any = false;
    for (const HouseOutline& house : houses) {
        // BlockHouse comes first so that the || never skips a house once any is true.
        any = BlockHouse(house, left, top, right, bottom, plane) || any;
    }
    return any;
}

// Columns are tested once per area. A column goes into columns when its open span meets the area,
// and into reachColumns when the area lies within that texel or the two east of it; rows likewise
// reach two texels south. An area on texel (10, 20) alone excludes that texel and sets the reach
// plane on columns 8..10 of rows 18..20, corner included. Areas that miss the tile add nothing and
// are not counted.
int BlockAreas(const TileBounds& tile, std::span<const GeoArea> areas, BitPlane& excluded,
               BitPlane& reach) {
    constexpr int kReach = 2;  // texels west and north of an excluded one kept from trees
    int touching = 0;
    for (const GeoArea& area : areas) {
        if (!AreaTouchesTile(area, tile)) {
            continue;
        }
        ++touching;
        BitRow columns{};
        BitRow reachColumns{};
        for (int x = 0; x < kSize; ++x) {
            const double west = tile.West + x * kTexelWidth;
            const double east = tile.West + (x + 1) * kTexelWidth;
            const double reachEast = tile.West + (x + 1 + kReach) * kTexelWidth;
            // Texel x is bit x % 64 of word x / 64, as PlaneBit reads it.
            const uint64_t bit = uint64_t{1} << (x & 63);
            if (west < area.East && area.West < east) {
                columns[static_cast<std::size_t>(x >> 6)] |= bit;
            }
            if (west < area.East && area.West < reachEast) {
                reachColumns[static_cast<std::size_t>(x >> 6)] |= bit;
            }
        }
        for (int y = 0; y < kSize; ++y) {
            const double north = tile.North - y * kTexelHeight;
            const double south = tile.North - (y + 1) * kTexelHeight;
            const double reachSouth = tile.North - (y + 1 + kReach) * kTexelHeight;
            // The row must first reach the area at all. south < area.North then tells whether the
            // row's own texels meet the area, rather than the row only lying within two rows north
            // of it.
            if (!(reachSouth < area.North && area.South < north)) {
                continue;
            }
            const std::size_t r = static_cast<std::size_t>(y);
            for (std::size_t i = 0; i < 4; ++i) {
                reach[r][i] |= reachColumns[i];
            }
            if (south < area.North) {
                for (std::size_t i = 0; i < 4; ++i) {
                    excluded[r][i] |= columns[i];
                }
            }
        }
    }
    return touching;
}

// The counts are reset along with the flags. The planes of an unset flag are left as they are, on
// the rule that they are already empty.
void BlockedLayer::Clear() {
    if (AnyHouses) {
        ClearPlane(Houses);
    }
    if (AnyExcluded) {
        ClearPlane(Excluded);
        ClearPlane(ExcludedReach);
    }
    if (AnyVector) {
        ClearPlane(VectorFree);
        ClearPlane(VectorWater);
        ClearPlane(OutsideWoods);
        ClearPlane(VectorReach);
    }
    AnyHouses = false;
    AnyExcluded = false;
    AnyVector = false;
    AreasTouching = 0;
    FeaturesTouching = 0;
}

// Houses block even when the digits name no tile, while the areas and the vector blocker need the
// tile's bounds and are skipped without them. AnyExcluded is set only when some area touches the
// tile.
void MakeBlockedLayer(std::string_view tileDigits, std::span<const HouseOutline> houses,
                      const PlantingOptions& opts, BlockedLayer& layer) {
    layer.Clear();
    if (!houses.empty()) {
        layer.AnyHouses = BlockHouses(houses, TreeClearances(opts.Spacing), layer.Houses);
    }
    if (!opts.ExcludedAreas.empty() || opts.Vector) {
        if (const std::optional<TileBounds> tile = TileBoundsOfDigits(tileDigits)) {
            if (!opts.ExcludedAreas.empty()) {
                layer.AreasTouching =
                    BlockAreas(*tile, opts.ExcludedAreas, layer.Excluded, layer.ExcludedReach);
                layer.AnyExcluded = layer.AreasTouching > 0;
            }
            if (opts.Vector) {
                opts.Vector->BlockTile(*tile, opts, layer);
            }
        }
    }
}

// Only whitens: texels already white in mask stay white and nothing is cleared. Blocked reads the
// reach planes, not Excluded.
void PaintBlockedLayer(const BlockedLayer& layer, Image32& mask) {
    if (!layer.Any()) {
        return;
    }
    for (int y = 0; y < kSize; ++y) {
        uint32_t* row = mask.Row(y);
        for (int x = 0; x < kSize; ++x) {
            if (layer.Blocked(x, y)) {
                row[x] = kWhite;
            }
        }
    }
}

// Lines are counted from 1, blank and comment lines included, so errors give the file's own line
// numbers. The first bad line throws, and every area read so far is discarded.
std::vector<GeoArea> ParseExclusionText(std::string_view text, const std::string& fileName) {
    std::vector<GeoArea> areas;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // A line ends at LF, CR LF or a CR alone.
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        // A last line without a terminator takes the rest of the text. A final terminator adds no
        // empty line, since the loop ends on empty text.
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
            text[next] == '\n') {
            ++next;
        }
        text.remove_prefix(next);
        // The NUL test runs before the comment is cut off, so a NUL inside a comment is rejected
        // too; its column counts from 1.
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
            throw SylvoraError(LineError(
                fileName, lineNumber,
                std::string(kNulByte) + std::to_string(nul + 1) + std::string(kNoTextFile)));
        }
        const std::string_view whole = line;
        line = line.substr(0, line.find('#'));
        std::array<double, 4> values{};
        std::size_t count = 0;
        bool bad = false;
        std::size_t i = 0;
        // Words are split on blanks and tabs only, so any other character becomes part of a word
        // and makes it fail to parse.
        while (i < line.size()) {
            if (line[i] == ' ' || line[i] == '\t') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
                ++j;
            }
            const std::string_view word = line.substr(i, j - i);
            double v = 0;
            const char* begin = word.data();
            const char* stop = word.data() + word.size();
            // A leading '+' is a number too (from_chars takes none), but not "+-1".
            if (begin != stop && *begin == '+') {
                ++begin;
                bad = begin != stop && (*begin == '-' || *begin == '+');
            }
            // The fixed format takes no exponent, so "1e5" stops at the e and fails the ptr !=
            // stop test. Out-of-range values fail through ec, a fifth number through count and
            // non-finite results through isfinite.
            const auto [ptr, ec] = std::from_chars(begin, stop, v, std::chars_format::fixed);
            if (bad || ec != std::errc() || ptr != stop || count == values.size() ||
                !std::isfinite(v)) {
                bad = true;
                break;
            }
            values[count++] = v;
            i = j;
        }
        if (count == 0 && !bad) {
            continue;  // blank or a comment only
        }
        if (bad || count != values.size()) {
            throw SylvoraError(LineError(fileName, lineNumber,
                                         std::string(kNotFourNumbers) + QuotedLine(whole) + "')"));
        }
        // Even positions are latitudes and odd ones longitudes; the negated test also rejects a
        // NaN.
        for (std::size_t k = 0; k < 4; ++k) {
            const bool latitude = k % 2 == 0;
            const double limit = latitude ? 90.0 : 180.0;
            if (!(std::fabs(values[k]) <= limit)) {
                throw SylvoraError(
                    LineError(fileName, lineNumber,
                              std::string(latitude ? kLatitudeOutside : kLongitudeOutside) +
                                  NumberText(values[k]) + ")"));
            }
        }
        // Corners in either order give the same area: "10 20 5 15" is stored as 5, 15, 10, 20.
        areas.push_back(GeoArea{std::min(values[0], values[2]), std::min(values[1], values[3]),
                                std::max(values[0], values[2]), std::max(values[1], values[3])});
    }
    return areas;
}

// The bytes are read whole, up to kMaxExclusionFileSize, and parsed in place, with the path naming
// the file in errors.
std::vector<GeoArea> ReadExclusionFile(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path, kMaxExclusionFileSize);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ParseExclusionText(text, path);
}

}  // namespace sylvora
