#include "core/runs/folder_map.h"

#include "core/base/geo.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/tile/texture.h"

namespace sylvora {

namespace fs = std::filesystem;

namespace {

constexpr int kTileLevels = 15;
constexpr int kBlocksAcross = 64;  // DXT1 blocks across one tile
constexpr int kTexels = 256;
// At this many pixels a tile and more each texel is decoded and trees are drawn as dots;
// below it a pixel covers whole blocks and trees are a tint.
constexpr int kTexelDetailPixels = 64;
constexpr int kLeastDot = 2;  // pixels across a tree's dot
// Map pixels a tile from which the register's cross is drawn as lines; below, the
// whole square takes its colour so that it stays visible.
constexpr int kCrossMinPixels = 16;
constexpr double kVeilStrength = 0.6;
constexpr double kTintLeast = 0.35;  // the tint of a lone tree, so that it shows
constexpr uint32_t kNoTexture = UINT32_MAX;

constexpr std::string_view kTextBounds = "Bounds:";
constexpr std::string_view kTextKilometres = " km";
constexpr std::string_view kTextTilesDrawn = " tiles, ";
constexpr std::string_view kTextAnnotated = " annotated, ";
constexpr std::string_view kTextTrees = " trees";
constexpr std::string_view kTextPixelsPerTile = " pixels a tile";
constexpr std::string_view kTextTilesPerPixel = " tiles a pixel";
constexpr std::string_view kReasonRegisterNotOurs =
    ": not a register of this program (it does not start with SY01)";
constexpr std::string_view kCannotList = "Cannot list the folder ";
constexpr std::string_view kMsgNoSuchFolder = ": no such folder";

// Kilometres in one degree of latitude, and in one of longitude at the equator.
constexpr double kKmPerDegree = 111.32;
constexpr double kPi = 3.14159265358979323846;

uint32_t Mix(uint32_t from, uint32_t to, double amount) {
    const auto channel = [&](int shift) {
        const double a = (from >> shift) & 0xFFu;
        const double b = (to >> shift) & 0xFFu;
        return static_cast<uint32_t>(std::lround(a + (b - a) * amount)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// ---- A 5 x 7 font for the legend: capitals, digits and the marks the texts use ----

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

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one blank column between letters
constexpr int kLineAdvance = 11;  // of a text line, in font pixels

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

// The picture being drawn: bounds-checked pixel writes for the legend.
struct Canvas {
    int Width = 0, Height = 0;
    std::vector<uint32_t>& Pixels;

    void Fill(int x0, int y0, int x1, int y1, uint32_t colour) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, Width);
        y1 = std::min(y1, Height);
        for (int y = y0; y < y1; ++y) {
            std::fill(Pixels.begin() + static_cast<std::ptrdiff_t>(y) * Width + x0,
                      Pixels.begin() + static_cast<std::ptrdiff_t>(y) * Width + x1, colour);
        }
    }

    // Text in the font, scale pixels a font pixel; the degree sign (UTF-8) is known.
    // Returns the x after the text.
    int Text(int x, int y, std::string_view text, int scale, uint32_t colour) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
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
};

int TextWidth(std::string_view text, int scale) {
    std::size_t letters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with(kDegreeSign)) {
            i += kDegreeSign.size() - 1;
        }
        ++letters;
    }
    return static_cast<int>(letters) * kGlyphAdvance * scale;
}

// ---- The folder's tiles ----

struct MapTile {
    TileCell Cell;
    std::string Texture;  // file name; empty for a registered tile without texture
    std::string Agn;      // file name of its annotation file; empty when none
    bool AgnGone = false;
};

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

// ---- Drawing one tile ----

struct Layout {
    unsigned long long FirstColumn = 0, FirstRow = 0;
    int TilePixels = 1, TilesPerPixel = 1;
    int MapWidth = 0, MapHeight = 0;
    int PictureWidth = 0;
};

// What one drawing thread found; merged when the drawing ends.
struct ThreadFindings {
    std::vector<MapProblem> UnreadableTextures;
    std::vector<MapProblem> DamagedAgnFiles;
    std::size_t Annotated = 0, NotAnnotated = 0;
    int64_t Trees = 0;
};

// Where several tiles share a pixel: their colours summed, and whether a mark falls on it.
struct SharedPixels {
    std::vector<uint32_t> Sums;  // red, green, blue, count for each pixel
    std::vector<uint32_t> Marks;
    std::array<std::mutex, 64> Locks;
};

std::string_view StatusText(TextureStatus status) {
    switch (status) {
        case TextureStatus::Missing:
            return UnusableReasonText(UnusableReason::Missing);
        case TextureStatus::NotBmp:
            return UnusableReasonText(UnusableReason::NotBmp);
        case TextureStatus::NotDxt1:
            return UnusableReasonText(UnusableReason::NotDxt1);
        case TextureStatus::TooShort:
            return UnusableReasonText(UnusableReason::TooShort);
        case TextureStatus::Ok:
            break;
    }
    return {};
}

// One thread's buffers, allocated once: a tile's bytes, its square of pixels and tree
// counts, and its blocks' colours or texels.
class TileDrawer {
  public:
    TileDrawer(const std::string& folder, const Layout& layout)
        : folder_(folder), layout_(layout), p_(layout.TilePixels) {
        const auto square = static_cast<std::size_t>(p_) * static_cast<std::size_t>(p_);
        pixels_.resize(square);
        trees_.resize(square);
        if (p_ >= kTexelDetailPixels) {
            texels_.resize(static_cast<std::size_t>(kTexels) * kTexels);
        } else {
            blocks_.resize(static_cast<std::size_t>(kBlocksAcross) * kBlocksAcross);
        }
    }

    void Draw(const MapTile& tile, std::vector<uint32_t>& picture, SharedPixels* shared,
              ThreadFindings& found) {
        const bool textureOk = !tile.Texture.empty() && DrawTexture(tile, found);
        bool agnOk = false;
        bool agnDamaged = false;
        std::fill(trees_.begin(), trees_.end(), uint16_t{0});
        if (!tile.Agn.empty()) {
            try {
                if (std::optional<AgnData> agn = ReadAgn(JoinPath(folder_, tile.Agn))) {
                    PlaceTrees(agn->VegRects, found);
                    agnOk = true;
                }
            } catch (const SylvoraError& e) {
                found.DamagedAgnFiles.push_back({tile.Agn, e.what()});
                agnDamaged = true;
            }
        }
        if (!tile.Texture.empty()) {
            ++(agnOk ? found.Annotated : found.NotAnnotated);
        }
        if (!textureOk) {
            std::fill(pixels_.begin(), pixels_.end(),
                      tile.Texture.empty() ? kMapBackground : kMapUnreadable);
        } else if (!agnOk) {
            for (uint32_t& p : pixels_) {
                p = Mix(p, kMapVeil, kVeilStrength);
            }
        }
        if (agnOk) {
            DrawTrees();
        }
        uint32_t mark = kNoMark;
        if (tile.AgnGone) {
            mark = kMapAgnGone;
        } else if (agnDamaged) {
            mark = kMapUnreadable;
        } else if (!textureOk && !tile.Texture.empty()) {
            mark = kMapUnreadable;
        }
        if (mark != kNoMark) {
            DrawCross(mark);
        }
        Place(tile.Cell, mark, picture, shared);
    }

  private:
    static constexpr uint32_t kNoMark = UINT32_MAX;

    bool DrawTexture(const MapTile& tile, ThreadFindings& found) {
        CollectMessages messages;
        TextureStatus status = TextureStatus::Ok;
        bool ok = false;
        try {
            ok = LoadTextureBytes(JoinPath(folder_, tile.Texture), bytes_, messages, &status);
        } catch (const SylvoraError& e) {
            found.UnreadableTextures.push_back({tile.Texture, e.what()});
            return false;
        }
        if (!ok) {
            found.UnreadableTextures.push_back({tile.Texture, std::string(StatusText(status))});
            return false;
        }
        const uint8_t* data = bytes_.data() + kTextureHeaderSize;
        if (p_ >= kTexelDetailPixels) {
            DecodeTexels(data);
        } else {
            AverageBlocks(data);
        }
        return true;
    }

    // Each pixel the mean of the block averages it covers.
    void AverageBlocks(const uint8_t* data) {
        for (int k = 0; k < kBlocksAcross * kBlocksAcross; ++k) {
            // Blocks are stored from the bottom row of blocks up.
            const int row = kBlocksAcross - 1 - k / kBlocksAcross;
            blocks_[static_cast<std::size_t>(row * kBlocksAcross + k % kBlocksAcross)] =
                BlockColourSum(data + 8 * static_cast<std::size_t>(k));
        }
        for (int py = 0; py < p_; ++py) {
            const int y0 = py * kBlocksAcross / p_, y1 = (py + 1) * kBlocksAcross / p_;
            for (int px = 0; px < p_; ++px) {
                const int x0 = px * kBlocksAcross / p_, x1 = (px + 1) * kBlocksAcross / p_;
                uint64_t r = 0, g = 0, b = 0;
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const ColourSum& s =
                            blocks_[static_cast<std::size_t>(y * kBlocksAcross + x)];
                        r += s.Red;
                        g += s.Green;
                        b += s.Blue;
                    }
                }
                const uint64_t n = 16u * static_cast<uint64_t>((y1 - y0) * (x1 - x0));
                pixels_[static_cast<std::size_t>(py * p_ + px)] = MakePixel(
                    static_cast<uint32_t>((r + n / 2) / n), static_cast<uint32_t>((g + n / 2) / n),
                    static_cast<uint32_t>((b + n / 2) / n));
            }
        }
    }

    // Every texel, then each pixel the mean of the texels it covers.
    void DecodeTexels(const uint8_t* data) {
        std::array<uint32_t, 16> block{};
        for (int k = 0; k < kBlocksAcross * kBlocksAcross; ++k) {
            uint32_t transparent = 0;
            DecodeBlock(data + 8 * static_cast<std::size_t>(k), block, transparent);
            const int x0 = 4 * (k % kBlocksAcross);
            for (int r = 0; r < 4; ++r) {
                const int y = kTexels - 1 - (4 * (k / kBlocksAcross) + r);
                for (int c = 0; c < 4; ++c) {
                    const int i = 4 * r + c;
                    texels_[static_cast<std::size_t>(y * kTexels + x0 + c)] =
                        (transparent >> i) & 1u ? kMapWater : block[static_cast<std::size_t>(i)];
                }
            }
        }
        for (int py = 0; py < p_; ++py) {
            const int y0 = py * kTexels / p_, y1 = (py + 1) * kTexels / p_;
            for (int px = 0; px < p_; ++px) {
                const int x0 = px * kTexels / p_, x1 = (px + 1) * kTexels / p_;
                uint32_t r = 0, g = 0, b = 0;
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const uint32_t t = texels_[static_cast<std::size_t>(y * kTexels + x)];
                        r += PixelRed(t);
                        g += PixelGreen(t);
                        b += PixelBlue(t);
                    }
                }
                const auto n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
                pixels_[static_cast<std::size_t>(py * p_ + px)] =
                    MakePixel((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
            }
        }
    }

    // Trees as dots where a pixel is small against a tree; otherwise counted under
    // each pixel, for the tint.
    void PlaceTrees(const std::vector<AgnVegRect>& trees, ThreadFindings& found) {
        const double p = p_;
        for (const AgnVegRect& t : trees) {
            const double left = static_cast<double>(t.X) + 0.5;
            const double top = static_cast<double>(t.Y) + 0.5;
            const double width = std::isfinite(t.Width) ? std::max(0.0, double{t.Width}) : 0;
            const double height = std::isfinite(t.Height) ? std::max(0.0, double{t.Height}) : 0;
            const double cx = left + width / 2, cy = top + height / 2;
            if (!(cx >= 0 && cx < 1 && cy >= 0 && cy < 1)) {
                continue;  // off the tile (or not a number)
            }
            ++found.Trees;
            if (p_ >= kTexelDetailPixels) {
                const int x0 = std::clamp(static_cast<int>(left * p), 0, p_ - 1);
                const int y0 = std::clamp(static_cast<int>(top * p), 0, p_ - 1);
                // Rounded down, so that neighbouring trees keep a gap between them, but
                // never below two pixels, so that a dot shows on a reduced map.
                const int x1 = std::min(x0 + std::max(kLeastDot, static_cast<int>(width * p)), p_);
                const int y1 = std::min(y0 + std::max(kLeastDot, static_cast<int>(height * p)), p_);
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        trees_[static_cast<std::size_t>(y * p_ + x)] = UINT16_MAX;
                    }
                }
            } else {
                uint16_t& n = trees_[static_cast<std::size_t>(static_cast<int>(cy * p) * p_ +
                                                              static_cast<int>(cx * p))];
                n = static_cast<uint16_t>(std::min<int>(n + 1, UINT16_MAX - 1));
            }
        }
    }

    void DrawTrees() {
        // Trees in one pixel where the wood is as dense as planting makes it.
        const double texelsPerPixel =
            static_cast<double>(kTexels) * kTexels / (static_cast<double>(p_) * p_);
        const double fullWood = texelsPerPixel / kTexelsPerTreeInWood;
        for (std::size_t i = 0; i < pixels_.size(); ++i) {
            const uint16_t n = trees_[i];
            if (n == 0) {
                continue;
            }
            if (n == UINT16_MAX) {
                pixels_[i] = kMapTrees;
                continue;
            }
            const double density = std::min(1.0, n / fullWood);
            pixels_[i] = Mix(pixels_[i], kMapTrees, kTintLeast + (1 - kTintLeast) * density);
        }
    }

    void DrawCross(uint32_t colour) {
        if (p_ < kCrossMinPixels) {
            std::fill(pixels_.begin(), pixels_.end(), colour);
            return;
        }
        const int thickness = std::max(1, p_ / 32);
        for (int y = 0; y < p_; ++y) {
            for (int t = 0; t < thickness; ++t) {
                const int a = std::min(p_ - 1, y + t);
                const int b = std::max(0, p_ - 1 - y - t);
                pixels_[static_cast<std::size_t>(y * p_ + a)] = colour;
                pixels_[static_cast<std::size_t>(y * p_ + b)] = colour;
            }
        }
        for (int i = 0; i < p_; ++i) {  // and a frame, so the tile's square shows
            for (int t = 0; t < thickness; ++t) {
                pixels_[static_cast<std::size_t>(t * p_ + i)] = colour;
                pixels_[static_cast<std::size_t>((p_ - 1 - t) * p_ + i)] = colour;
                pixels_[static_cast<std::size_t>(i * p_ + t)] = colour;
                pixels_[static_cast<std::size_t>(i * p_ + p_ - 1 - t)] = colour;
            }
        }
    }

    void Place(const TileCell& cell, uint32_t mark, std::vector<uint32_t>& picture,
               SharedPixels* shared) {
        const auto k = static_cast<unsigned long long>(layout_.TilesPerPixel);
        const auto col = static_cast<std::size_t>((cell.Column - layout_.FirstColumn) / k);
        const auto row = static_cast<std::size_t>((cell.Row - layout_.FirstRow) / k);
        const auto width = static_cast<std::size_t>(layout_.PictureWidth);
        if (!shared) {
            // Every tile has a square of its own: no other thread writes these pixels.
            const auto p = static_cast<std::size_t>(p_);
            for (std::size_t y = 0; y < p; ++y) {
                std::copy_n(
                    pixels_.begin() + static_cast<std::ptrdiff_t>(y * p), p,
                    picture.begin() + static_cast<std::ptrdiff_t>((row * p + y) * width + col * p));
            }
            return;
        }
        const std::size_t at = row * static_cast<std::size_t>(layout_.MapWidth) + col;
        std::lock_guard lock(shared->Locks[row % shared->Locks.size()]);
        uint32_t* sum = &shared->Sums[4 * at];
        sum[0] += PixelRed(pixels_[0]);
        sum[1] += PixelGreen(pixels_[0]);
        sum[2] += PixelBlue(pixels_[0]);
        sum[3] += 1;
        if (mark == kMapAgnGone || (mark != kNoMark && shared->Marks[at] == 0)) {
            shared->Marks[at] = mark;
        }
    }

    const std::string& folder_;
    const Layout& layout_;
    int p_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> pixels_;
    std::vector<uint16_t> trees_;  // trees under each pixel; UINT16_MAX: a dot
    std::vector<ColourSum> blocks_;
    std::vector<uint32_t> texels_;
};

// ---- The legend ----

std::string Degrees(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::string(text) + std::string(kDegreeSign);
}

std::string KilometresText(double km) {
    char text[32];
    std::snprintf(text, sizeof text, km >= 1 ? "%.0f" : "%g", km);
    return text + std::string(kTextKilometres);
}

struct LegendItem {
    std::string_view Text;
    uint32_t Colour;
};
constexpr LegendItem kLegendItems[] = {{kLegendTrees, kMapTrees},
                                       {kLegendNoAgn, kMapVeil},
                                       {kLegendAgnGone, kMapAgnGone},
                                       {kLegendUnreadable, kMapUnreadable}};

int LegendItemWidth(const LegendItem& item, int scale) {
    return (kGlyphHeight + kGlyphAdvance) * scale + TextWidth(item.Text, scale);
}

// The lines the legend's colours take in a picture of the given width.
int LegendItemLines(int width, int scale) {
    const int pad = 4 * scale;
    int x = pad, lines = 1;
    for (const LegendItem& item : kLegendItems) {
        if (x > pad && x + LegendItemWidth(item, scale) > width - pad) {
            x = pad;
            ++lines;
        }
        x += LegendItemWidth(item, scale) + 3 * kGlyphAdvance * scale;
    }
    return lines;
}

constexpr int kLegendTextLines = 3;  // the scale, the bounds, the counts

int LegendScale(int mapWidth) {
    return mapWidth >= 760 ? 2 : 1;
}

int LegendHeight(int width, int scale) {
    return (kLineAdvance * (LegendItemLines(width, scale) + kLegendTextLines) + 8) * scale;
}

// The narrowest picture that holds the bounds line.
int LegendMinWidth(int scale) {
    return (68 * kGlyphAdvance + 8) * scale;
}

void DrawLegend(Canvas& canvas, const FolderMap& map, int top) {
    const int s = LegendScale(map.MapWidth);
    canvas.Fill(0, top, canvas.Width, canvas.Height, kMapPanel);
    const int pad = 4 * s;
    const int line = kLineAdvance * s;
    int x = pad;
    int y = top + pad;

    // Line 1: the colours.
    const int swatch = kGlyphHeight * s;
    for (const LegendItem& item : kLegendItems) {
        const int width = LegendItemWidth(item, s);
        if (x > pad && x + width > canvas.Width - pad) {
            x = pad;
            y += line;
        }
        canvas.Fill(x, y, x + swatch, y + swatch, kMapInk);
        canvas.Fill(x + 1, y + 1, x + swatch - 1, y + swatch - 1, item.Colour);
        x = canvas.Text(x + swatch + kGlyphAdvance * s, y, item.Text, s, kMapInk) +
            3 * kGlyphAdvance * s;
    }

    // Line 2: the scale bar, measured east-west at the map's middle latitude.
    y += line;
    const double middle = (map.Bounds.North + map.Bounds.South) / 2;
    const double kmPerPixel =
        TileWidthKilometres(middle) * map.TilesPerPixel / static_cast<double>(map.TilePixels);
    const double km = ScaleBarKilometres(kmPerPixel * canvas.Width / 4);
    const int bar = std::max(1, static_cast<int>(std::lround(km / kmPerPixel)));
    canvas.Fill(pad, y + 2 * s, pad + bar, y + 5 * s, kMapInk);
    canvas.Fill(pad, y, pad + s, y + kGlyphHeight * s, kMapInk);
    canvas.Fill(pad + bar - s, y, pad + bar, y + kGlyphHeight * s, kMapInk);
    x = canvas.Text(pad + bar + kGlyphAdvance * s, y, KilometresText(km), s, kMapInk);
    const std::string scale =
        map.TilesPerPixel > 1 ? std::to_string(map.TilesPerPixel) + std::string(kTextTilesPerPixel)
                              : std::to_string(map.TilePixels) + std::string(kTextPixelsPerTile);
    canvas.Text(x + 3 * kGlyphAdvance * s, y, "(" + scale + ")", s, kMapInk);

    // Line 3: the bounds.
    y += line;
    canvas.Text(pad, y,
                std::string(kTextBounds) + " N " + Degrees(map.Bounds.North) + " S " +
                    Degrees(map.Bounds.South) + " W " + Degrees(map.Bounds.West) + " E " +
                    Degrees(map.Bounds.East),
                s, kMapInk);

    // Line 4: the counts.
    y += line;
    canvas.Text(pad, y,
                std::to_string(map.Counts.Tiles) + std::string(kTextTilesDrawn) +
                    std::to_string(map.Counts.Annotated) + std::string(kTextAnnotated) +
                    std::to_string(map.Counts.Trees) + std::string(kTextTrees),
                s, kMapInk);
}

unsigned EffectiveJobs(unsigned jobs) {
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return std::min(jobs, 64u);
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
    FolderListing listing = ListFolder(folder);
    map.Counts.Textures = listing.Textures.size();

    // One entry a tile, from its summer texture when it has several.
    std::vector<MapTile> tiles;
    std::unordered_map<uint64_t, std::size_t> byCell;
    for (std::string& name : listing.Textures) {
        const std::optional<TileCell> cell = TileCellOfName(name);
        if (!cell) {
            map.NotTileNames.push_back(std::move(name));
            continue;
        }
        const auto [it, added] = byCell.emplace(CellKey(*cell), tiles.size());
        if (!added) {
            ++map.Counts.OtherSeasons;
            MapTile& tile = tiles[it->second];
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
        tiles.push_back(std::move(tile));
    }
    map.Counts.Tiles = tiles.size();

    // The register's tiles whose annotation file is gone.
    if (FileExists(FindRegisterFile(folder))) {
        TileRegister reg;
        CollectMessages quiet;
        try {
            if (reg.ReadRegister(folder, quiet)) {
                for (const int64_t number : reg.Record().Tiles) {
                    const std::string digits = PadTileNumber(number);
                    if (listing.AgnByDigits.count(digits) != 0) {
                        continue;
                    }
                    map.AgnGone.push_back(digits + std::string(kAgnSuffix));
                    const std::optional<TileCell> cell = TileCellOfDigits(digits);
                    if (!cell) {
                        continue;
                    }
                    const auto [it, added] = byCell.emplace(CellKey(*cell), tiles.size());
                    if (added) {
                        tiles.push_back({*cell, {}, {}, true});
                    } else {
                        tiles[it->second].AgnGone = true;
                    }
                }
            } else {
                map.RegisterProblem =
                    FindRegisterFile(folder) + std::string(kReasonRegisterNotOurs);
            }
        } catch (const SylvoraError& e) {
            map.RegisterProblem = e.what();
        }
    }
    if (map.Counts.Tiles == 0) {
        throw SylvoraError(folder + std::string(kMsgNoTiles));
    }

    // North-west to south-east.
    TileCell nw = tiles.front().Cell, se = nw;
    for (const MapTile& t : tiles) {
        nw.Column = std::min(nw.Column, t.Cell.Column);
        nw.Row = std::min(nw.Row, t.Cell.Row);
        se.Column = std::max(se.Column, t.Cell.Column);
        se.Row = std::max(se.Row, t.Cell.Row);
    }
    map.NorthWest = nw;
    map.SouthEast = se;
    map.Bounds = BoundsOfCells(nw, se);

    Layout layout;
    layout.FirstColumn = nw.Column;
    layout.FirstRow = nw.Row;
    const unsigned long long columns = se.Column - nw.Column + 1;
    const unsigned long long rows = se.Row - nw.Row + 1;
    const unsigned long long span = std::max(columns, rows);
    const auto width =
        static_cast<unsigned long long>(std::clamp(options.Width, kMinMapWidth, kMaxMapWidth));
    if (span <= width) {
        layout.TilePixels = static_cast<int>(std::min<unsigned long long>(kTexels, width / span));
    } else {
        layout.TilesPerPixel = static_cast<int>((span + width - 1) / width);
    }
    const auto k = static_cast<unsigned long long>(layout.TilesPerPixel);
    layout.MapWidth = static_cast<int>((columns + k - 1) / k) * layout.TilePixels;
    layout.MapHeight = static_cast<int>((rows + k - 1) / k) * layout.TilePixels;
    const int legendScale = LegendScale(layout.MapWidth);
    layout.PictureWidth = std::max(layout.MapWidth, LegendMinWidth(legendScale));
    map.Width = layout.PictureWidth;
    map.Height = layout.MapHeight + LegendHeight(layout.PictureWidth, legendScale);
    map.MapWidth = layout.MapWidth;
    map.MapHeight = layout.MapHeight;
    map.TilePixels = layout.TilePixels;
    map.TilesPerPixel = layout.TilesPerPixel;
    map.Pixels.assign(static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height),
                      kMapBackground);

    std::unique_ptr<SharedPixels> shared;
    if (layout.TilesPerPixel > 1) {
        shared = std::make_unique<SharedPixels>();
        const auto mapPixels =
            static_cast<std::size_t>(layout.MapWidth) * static_cast<std::size_t>(layout.MapHeight);
        shared->Sums.assign(4 * mapPixels, 0);
        shared->Marks.assign(mapPixels, 0);
    }

    // Row by row, so that neighbouring tiles are drawn close together in time.
    std::sort(tiles.begin(), tiles.end(), [](const MapTile& a, const MapTile& b) {
        return a.Cell.Row != b.Cell.Row ? a.Cell.Row < b.Cell.Row : a.Cell.Column < b.Cell.Column;
    });

    const unsigned jobs = EffectiveJobs(options.Jobs);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::vector<ThreadFindings> findings(jobs);
    std::vector<std::exception_ptr> errors(jobs);
    const auto work = [&](unsigned job, bool reports) {
        try {
            TileDrawer drawer(folder, layout);
            auto lastReport = std::chrono::steady_clock::now();
            for (;;) {
                if (cancel.load()) {
                    return;
                }
                const std::size_t i = next.fetch_add(1);
                if (i >= tiles.size()) {
                    return;
                }
                drawer.Draw(tiles[i], map.Pixels, shared.get(), findings[job]);
                const std::size_t n = done.fetch_add(1) + 1;
                const auto now = std::chrono::steady_clock::now();
                if (reports && now - lastReport >= std::chrono::milliseconds(50)) {
                    lastReport = now;
                    progress.SetProgress(static_cast<int>(n * 256 / tiles.size()));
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
    map.Cancelled = cancel.load() && done.load() < tiles.size();

    if (shared) {
        const auto mapWidth = static_cast<std::size_t>(layout.MapWidth);
        for (std::size_t y = 0; y < static_cast<std::size_t>(layout.MapHeight); ++y) {
            for (std::size_t x = 0; x < mapWidth; ++x) {
                const std::size_t at = y * mapWidth + x;
                const uint32_t* sum = &shared->Sums[4 * at];
                uint32_t& pixel = map.Pixels[y * static_cast<std::size_t>(map.Width) + x];
                if (shared->Marks[at] != 0) {
                    pixel = shared->Marks[at];
                } else if (sum[3] != 0) {
                    const uint32_t n = sum[3];
                    pixel =
                        MakePixel((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n);
                }
            }
        }
    }

    for (ThreadFindings& f : findings) {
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
