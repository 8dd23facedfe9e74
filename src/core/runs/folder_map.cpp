#include "core/runs/folder_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_map>

#include "core/base/file_io.h"
#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/files/tile_register.h"
#include "core/runs/map_legend.h"
#include "core/runs/map_tile_drawer.h"
#include "core/vector/vector_outlines.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

constexpr int kTileLevels = 15;
constexpr int kTexels = 256;  // the most pixels a tile takes: one a texel
constexpr std::string_view kReasonRegisterNotOurs =
    ": not a register of this program (it does not start with SY01)";
constexpr std::string_view kCannotList = "Cannot list the folder ";
constexpr std::string_view kMsgNoSuchFolder = ": no such folder";

// Kilometres in one degree of latitude, and in one of longitude at the equator.
constexpr double kKmPerDegree = 111.32;
constexpr double kPi = 3.14159265358979323846;

uint64_t CellKey(const TileCell& cell) {
    return (cell.Column << 32) | cell.Row;
}

// A summer texture is the one a tile is drawn from when it has several seasons.
bool IsSummerTexture(std::string_view name) {
    return EndsWithIgnoringCase(name, kBmpSuffix);
}

struct FolderListing {
    std::vector<std::string> Textures;
    std::unordered_map<std::string, std::string> AgnByDigits;
};

// A tile's annotation file name: its 15 digits and "an.agn" (letter case aside).
bool IsAgnNameOfTile(std::string_view name) {
    if (name.size() != kTileDigitCount + kAgnSuffix.size() ||
        !EndsWithIgnoringCase(name, kAgnSuffix)) {
        return false;
    }
    return std::all_of(name.begin(), name.begin() + kTileDigitCount,
                       [](char c) { return c >= '0' && c <= '3'; });
}

FolderListing ListFolder(const std::string& folder) {
    FolderListing listing;
    std::error_code ec;
    fs::directory_iterator it(PathFromUtf8(folder), ec);
    if (ec) {
        throw SylvoraError(std::string(kCannotList) + folder + ": " + ec.message());
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        std::string name = Utf8FromPath(it->path().filename());
        if (EndsWithIgnoringCase(name, ".bmp")) {
            listing.Textures.push_back(std::move(name));
        } else if (IsAgnNameOfTile(name)) {
            listing.AgnByDigits.emplace(TileDigitsOf(name), std::move(name));
        }
    }
    if (ec) {
        throw SylvoraError(std::string(kCannotList) + folder + ": " + ec.message());
    }
    std::sort(listing.Textures.begin(), listing.Textures.end());
    return listing;
}

// The tiles of a folder: one entry a tile, and where each cell's entry is; and the
// cells whose annotation file the register lists, gone, where no texture is (kept as
// cells alone, in row order: a register may list millions).
struct MapTiles {
    std::vector<MapTile> Tiles;
    std::unordered_map<uint64_t, std::size_t> ByCell;
    std::vector<TileCell> GoneOnly;
};

bool RowByRow(const TileCell& a, const TileCell& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
}

// One entry a tile, from its summer texture when it has several; names that are no
// tile's go to the map's list of them.
MapTiles TilesOfTextures(FolderListing& listing, FolderMap& map) {
    MapTiles found;
    for (std::string& name : listing.Textures) {
        const std::optional<TileCell> cell = TileCellOfName(name);
        if (!cell) {
            map.NotTileNames.push_back(std::move(name));
            continue;
        }
        const auto [it, added] = found.ByCell.emplace(CellKey(*cell), found.Tiles.size());
        if (!added) {
            ++map.Counts.OtherSeasons;
            MapTile& tile = found.Tiles[it->second];
            if (!IsSummerTexture(tile.Texture) && IsSummerTexture(name)) {
                tile.Texture = std::move(name);
            }
            continue;
        }
        MapTile tile;
        tile.Cell = *cell;
        if (const auto agn = listing.AgnByDigits.find(TileDigitsOf(name));
            agn != listing.AgnByDigits.end()) {
            tile.Agn = agn->second;
        }
        tile.Texture = std::move(name);
        found.Tiles.push_back(std::move(tile));
    }
    map.Counts.Tiles = found.Tiles.size();
    return found;
}

// The register's tiles whose annotation file is gone, marked on their tiles (a tile
// without texture is a cell of GoneOnly). A register that cannot be read, or is no
// file (a FIFO, a folder, a link), is said in the map's RegisterProblem, as a batch
// would refuse it; entries that are no tile number name no file and are passed over.
void MarkFilesGone(const std::string& folder, const FolderListing& listing, MapTiles& tiles,
                   FolderMap& map) {
    if (!PathExists(FindRegisterFile(folder))) {
        return;
    }
    TileRegister reg;
    CollectMessages quiet;
    try {
        if (!reg.ReadRegister(folder, quiet)) {
            map.RegisterProblem = FindRegisterFile(folder) + std::string(kReasonRegisterNotOurs);
            return;
        }
        for (const int64_t number : reg.Record().Tiles) {
            if (!IsTileNumber(number)) {
                continue;
            }
            const std::string digits = PadTileNumber(number);
            if (listing.AgnByDigits.count(digits) != 0) {
                continue;
            }
            if (map.Counts.AgnGone++ < kMapNamesKept) {
                map.AgnGone.push_back(digits + std::string(kAgnSuffix));
            }
            const std::optional<TileCell> cell = TileCellOfDigits(digits);
            if (!cell) {
                continue;
            }
            if (const auto it = tiles.ByCell.find(CellKey(*cell)); it != tiles.ByCell.end()) {
                tiles.Tiles[it->second].AgnGone = true;
            } else {
                tiles.GoneOnly.push_back(*cell);
            }
        }
        std::sort(tiles.GoneOnly.begin(), tiles.GoneOnly.end(), RowByRow);
        tiles.GoneOnly.erase(std::unique(tiles.GoneOnly.begin(), tiles.GoneOnly.end()),
                             tiles.GoneOnly.end());
    } catch (const SylvoraError& e) {
        map.RegisterProblem = e.what();
    }
}

// Where the tiles from nw to se go in a picture at most width pixels wide and high (the
// legend below aside): every tile the same square, at most one pixel a texel. height
// becomes the picture's height, with the legend (which names the woods' tint when woods).
MapLayout LayoutAt(const TileCell& nw, const TileCell& se, int width, bool woods, int& height) {
    MapLayout layout;
    layout.FirstColumn = nw.Column;
    layout.FirstRow = nw.Row;
    const unsigned long long columns = se.Column - nw.Column + 1;
    const unsigned long long rows = se.Row - nw.Row + 1;
    const unsigned long long span = std::max(columns, rows);
    const auto pixels = static_cast<unsigned long long>(width);
    if (span <= pixels) {
        layout.TilePixels = static_cast<int>(std::min<unsigned long long>(kTexels, pixels / span));
    } else {
        layout.TilesPerPixel = static_cast<int>((span + pixels - 1) / pixels);
    }
    const auto k = static_cast<unsigned long long>(layout.TilesPerPixel);
    layout.MapWidth = static_cast<int>((columns + k - 1) / k) * layout.TilePixels;
    layout.MapHeight = static_cast<int>((rows + k - 1) / k) * layout.TilePixels;
    const int legendScale = LegendScale(layout.MapWidth);
    layout.PictureWidth = std::max(layout.MapWidth, LegendMinWidth(legendScale));
    height = layout.MapHeight + LegendHeight(layout.PictureWidth, legendScale, woods);
    return layout;
}

// The map's bounds, from the north-west to the south-east tile, and where the tiles go
// at the width asked for, or narrower where the picture would hold more than
// options.MaxPixels; the picture is made, in the background colour.
MapLayout LayOut(const MapTiles& tiles, const FolderMapOptions& options, FolderMap& map) {
    TileCell nw = tiles.Tiles.front().Cell, se = nw;
    const auto extend = [&](const TileCell& cell) {
        nw.Column = std::min(nw.Column, cell.Column);
        nw.Row = std::min(nw.Row, cell.Row);
        se.Column = std::max(se.Column, cell.Column);
        se.Row = std::max(se.Row, cell.Row);
    };
    for (const MapTile& t : tiles.Tiles) {
        extend(t.Cell);
    }
    for (const TileCell& cell : tiles.GoneOnly) {
        extend(cell);
    }
    map.NorthWest = nw;
    map.SouthEast = se;
    map.Bounds = BoundsOfCells(nw, se);

    const auto pixels = [&](int width) {
        int height = 0;
        const MapLayout at = LayoutAt(nw, se, width, map.Woods, height);
        return static_cast<std::size_t>(at.PictureWidth) * static_cast<std::size_t>(height);
    };
    int width = std::clamp(options.Width, kMinMapWidth, kMaxMapWidth);
    if (pixels(width) > options.MaxPixels) {
        int fits = kMinMapWidth;  // the widest that fits, found by halving the range
        for (int wide = width; fits + 1 < wide;) {
            const int middle = fits + (wide - fits) / 2;
            (pixels(middle) <= options.MaxPixels ? fits : wide) = middle;
        }
        width = fits;
        map.WidthUsed = fits;
    }
    int height = 0;
    const MapLayout layout = LayoutAt(nw, se, width, map.Woods, height);
    map.Width = layout.PictureWidth;
    map.Height = height;
    map.MapWidth = layout.MapWidth;
    map.MapHeight = layout.MapHeight;
    map.TilePixels = layout.TilePixels;
    map.TilesPerPixel = layout.TilesPerPixel;
    map.Pixels.assign(static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height),
                      kMapBackground);
    return layout;
}

// Draws the tiles on Jobs threads, the calling one among them (which alone reports
// progress); each thread's findings in findings. The first error of a thread is
// rethrown once all have ended.
void DrawTiles(const std::string& folder, const MapLayout& layout, const MapWoods& woods,
               const MapTiles& tiles, unsigned jobs, FolderMap& map, SharedPixels* shared,
               std::vector<MapFindings>& findings, ProgressSink& progress,
               const std::atomic<bool>& cancel) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    const std::size_t count = tiles.Tiles.size() + tiles.GoneOnly.size();
    findings.assign(jobs, {});
    std::vector<std::exception_ptr> errors(jobs);
    const auto work = [&](unsigned job, bool reports) {
        try {
            TileDrawer drawer(folder, layout, woods);
            auto lastReport = std::chrono::steady_clock::now();
            while (!cancel.load()) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count) {
                    return;
                }
                if (i < tiles.Tiles.size()) {
                    drawer.Draw(tiles.Tiles[i], map.Pixels, shared, findings[job]);
                } else {
                    drawer.Draw(MapTile{tiles.GoneOnly[i - tiles.Tiles.size()], {}, {}, true},
                                map.Pixels, shared, findings[job]);
                }
                const std::size_t n = done.fetch_add(1) + 1;
                const auto now = std::chrono::steady_clock::now();
                if (reports && now - lastReport >= std::chrono::milliseconds(50)) {
                    lastReport = now;
                    progress.SetProgress(static_cast<int>(n * 256 / count));
                    progress.ProcessEvents();
                }
            }
        } catch (...) {
            errors[job] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned job = 1; job < jobs; ++job) {
            threads.emplace_back(work, job, false);
        }
        work(0, true);
    }
    for (const std::exception_ptr& e : errors) {
        if (e) {
            std::rethrow_exception(e);
        }
    }
    map.Cancelled = cancel.load() && done.load() < count;
}

// Where tiles share pixels: each pixel the mean of its tiles' colours, or its mark.
void BlendSharedPixels(const MapLayout& layout, const SharedPixels& shared, FolderMap& map) {
    const auto mapWidth = static_cast<std::size_t>(layout.MapWidth);
    for (std::size_t y = 0; y < static_cast<std::size_t>(layout.MapHeight); ++y) {
        for (std::size_t x = 0; x < mapWidth; ++x) {
            const std::size_t at = y * mapWidth + x;
            const uint32_t* sum = &shared.Sums[4 * at];
            uint32_t& pixel = map.Pixels[y * static_cast<std::size_t>(map.Width) + x];
            if (shared.Marks[at] != 0) {
                pixel = shared.Marks[at];
            } else if (sum[3] != 0) {
                const uint32_t n = sum[3];
                pixel = MakePixel((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n);
            }
        }
    }
}

// The threads' findings merged into the map, its lists in name order.
void GatherFindings(std::vector<MapFindings>& findings, FolderMap& map) {
    for (MapFindings& f : findings) {
        map.Counts.Annotated += f.Annotated;
        map.Counts.NotAnnotated += f.NotAnnotated;
        map.Counts.Trees += f.Trees;
        std::move(f.UnreadableTextures.begin(), f.UnreadableTextures.end(),
                  std::back_inserter(map.UnreadableTextures));
        std::move(f.DamagedAgnFiles.begin(), f.DamagedAgnFiles.end(),
                  std::back_inserter(map.DamagedAgnFiles));
    }
    const auto byName = [](const MapProblem& a, const MapProblem& b) { return a.Name < b.Name; };
    std::sort(map.UnreadableTextures.begin(), map.UnreadableTextures.end(), byName);
    std::sort(map.DamagedAgnFiles.begin(), map.DamagedAgnFiles.end(), byName);
    std::sort(map.AgnGone.begin(), map.AgnGone.end());
}

}  // namespace

std::optional<TileCell> TileCellOfName(std::string_view path) {
    if (!IsTileName(path)) {
        return std::nullopt;
    }
    return TileCellOfDigits(TileDigitsOf(path));
}

std::optional<TileCell> TileCellOfDigits(std::string_view digits) {
    if (digits.size() != kTileLevels) {
        return std::nullopt;
    }
    TileCell cell;
    for (int i = 0; i < kTileLevels; ++i) {
        const int digit = digits[static_cast<std::size_t>(i)] - '0';
        if (digit < 0 || digit > 3) {
            return std::nullopt;
        }
        const int bit = kTileLevels - 1 - i;
        cell.Column |= static_cast<unsigned long long>(digit & 1) << bit;
        cell.Row |= static_cast<unsigned long long>(digit >> 1) << bit;
    }
    return cell;
}

MapBounds BoundsOfCells(const TileCell& northWest, const TileCell& southEast) {
    // Whole multiples of 120/8192 and 90/8192 degrees: exact in a double.
    MapBounds b;
    b.West = static_cast<double>(northWest.Column) * kTileWidthDegrees - 180;
    b.East = static_cast<double>(southEast.Column + 1) * kTileWidthDegrees - 180;
    b.North = 90 - static_cast<double>(northWest.Row) * kTileHeightDegrees;
    b.South = 90 - static_cast<double>(southEast.Row + 1) * kTileHeightDegrees;
    return b;
}

ColourSum BlockColourSum(const uint8_t* block) {
    // How many of a byte's four 2-bit indices are 0, 1, 2 and 3, one count a byte lane
    // (a block's 16 indices add up to at most 16 a lane, so lanes never carry).
    static constexpr std::array<uint32_t, 256> kIndexCounts = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t b = 0; b < 256; ++b) {
            for (uint32_t i = 0; i < 4; ++i) {
                table[b] += 1u << (8 * ((b >> (2 * i)) & 3u));
            }
        }
        return table;
    }();
    const uint32_t counts = kIndexCounts[block[4]] + kIndexCounts[block[5]] +
                            kIndexCounts[block[6]] + kIndexCounts[block[7]];
    const uint32_t n0 = counts & 0xFFu, n1 = (counts >> 8) & 0xFFu, n2 = (counts >> 16) & 0xFFu,
                   n3 = counts >> 24;
    const uint32_t c0 = GetU16(block), c1 = GetU16(block + 2);
    const uint32_t r0 = ((c0 >> 11) & 0x1Fu) * 8, g0 = ((c0 >> 5) & 0x3Fu) * 4,
                   b0 = (c0 & 0x1Fu) * 8;
    const uint32_t r1 = ((c1 >> 11) & 0x1Fu) * 8, g1 = ((c1 >> 5) & 0x3Fu) * 4,
                   b1 = (c1 & 0x1Fu) * 8;
    ColourSum sum;
    // The palette as DecodePalette makes it, weighted by how many texels use each entry.
    if (c0 > c1) {
        sum.Red = n0 * r0 + n1 * r1 + n2 * ((2 * r0 + r1) / 3) + n3 * ((r0 + 2 * r1) / 3);
        sum.Green = n0 * g0 + n1 * g1 + n2 * ((2 * g0 + g1) / 3) + n3 * ((g0 + 2 * g1) / 3);
        sum.Blue = n0 * b0 + n1 * b1 + n2 * ((2 * b0 + b1) / 3) + n3 * ((b0 + 2 * b1) / 3);
    } else {
        sum.Red = n0 * r0 + n1 * r1 + n2 * ((r0 + r1) / 2) + n3 * PixelRed(kMapWater);
        sum.Green = n0 * g0 + n1 * g1 + n2 * ((g0 + g1) / 2) + n3 * PixelGreen(kMapWater);
        sum.Blue = n0 * b0 + n1 * b1 + n2 * ((b0 + b1) / 2) + n3 * PixelBlue(kMapWater);
    }
    return sum;
}

TbatchArea AreaBetweenTiles(const TileCell& corner1, const TileCell& corner2) {
    // The southern and eastern edges are not sampled, so the rectangle's own bounds list
    // it exactly, a single tile or row included (two positions in one row list nothing).
    const MapBounds b = BoundsOfCells(
        {std::min(corner1.Column, corner2.Column), std::min(corner1.Row, corner2.Row)},
        {std::max(corner1.Column, corner2.Column), std::max(corner1.Row, corner2.Row)});
    TbatchArea area;
    area.North = b.North;
    area.West = b.West;
    area.South = b.South;
    area.East = b.East;
    area.Corner1Set = true;
    return area;
}

double ScaleBarKilometres(double maxKm) {
    double step = std::pow(10.0, std::floor(std::log10(maxKm)));
    for (const double f : {5.0, 2.0, 1.0}) {
        if (f * step <= maxKm) {
            return f * step;
        }
    }
    return step;
}

double TileWidthKilometres(double latitude) {
    return kTileWidthDegrees * kKmPerDegree * std::cos(latitude * kPi / 180);
}

FolderMap MakeFolderMap(const std::string& folder, const FolderMapOptions& options,
                        ProgressSink& progress, const std::atomic<bool>& cancel) {
    if (!FolderExists(folder)) {
        throw SylvoraError(folder + std::string(kMsgNoSuchFolder));
    }
    progress.SetPhase(kPhaseDrawingMap);
    progress.SetProgress(0);
    FolderMap map;
    map.Woods = options.Woods;
    FolderListing listing = ListFolder(folder);
    map.Counts.Textures = listing.Textures.size();
    MapTiles tiles = TilesOfTextures(listing, map);
    MarkFilesGone(folder, listing, tiles, map);
    if (map.Counts.Tiles == 0) {
        throw SylvoraError(folder + std::string(kMsgNoTiles));
    }
    const MapLayout layout = LayOut(tiles, options, map);
    std::unique_ptr<SharedPixels> shared;
    if (layout.TilesPerPixel > 1) {
        shared = std::make_unique<SharedPixels>();
        const auto mapPixels =
            static_cast<std::size_t>(layout.MapWidth) * static_cast<std::size_t>(layout.MapHeight);
        shared->Sums.assign(4 * mapPixels, 0);
        shared->Marks.assign(mapPixels, 0);
    }
    // Row by row, so that neighbouring tiles are drawn close together in time.
    std::sort(tiles.Tiles.begin(), tiles.Tiles.end(),
              [](const MapTile& a, const MapTile& b) { return RowByRow(a.Cell, b.Cell); });
    std::vector<MapFindings> findings;
    const MapWoods woods{options.Woods, options.GreyLimit, options.Detector.get()};
    DrawTiles(folder, layout, woods, tiles, EffectiveJobs(options.Jobs), map, shared.get(),
              findings, progress, cancel);
    if (shared) {
        BlendSharedPixels(layout, *shared, map);
    }
    GatherFindings(findings, map);
    if (options.Vector) {
        DrawVectorOutlines(
            *options.Vector,
            TileBounds{map.Bounds.North, map.Bounds.South, map.Bounds.West, map.Bounds.East},
            map.Pixels.data(), map.Width, layout.MapWidth, layout.MapHeight);
    }
    Canvas canvas{map.Width, map.Height, map.Pixels};
    DrawLegend(canvas, map, layout.MapHeight);
    progress.SetProgress(256);
    progress.ProcessEvents();
    return map;
}

std::string TileTextureName(const std::string& folder, const TileCell& cell) {
    std::string other;
    for (std::string& name : ListFolder(folder).Textures) {
        if (TileCellOfName(name) != cell) {
            continue;
        }
        if (IsSummerTexture(name)) {
            return name;
        }
        if (other.empty()) {
            other = std::move(name);
        }
    }
    return other;
}

std::optional<TileCell> TileAtPixel(const FolderMap& map, int x, int y) {
    if (x < 0 || y < 0 || x >= map.MapWidth || y >= map.MapHeight || map.TilePixels < 1) {
        return std::nullopt;
    }
    const auto k = static_cast<unsigned long long>(map.TilesPerPixel);
    TileCell cell{map.NorthWest.Column + static_cast<unsigned long long>(x / map.TilePixels) * k,
                  map.NorthWest.Row + static_cast<unsigned long long>(y / map.TilePixels) * k};
    if (cell.Column > map.SouthEast.Column || cell.Row > map.SouthEast.Row) {
        return std::nullopt;
    }
    return cell;
}

}  // namespace sylvora
