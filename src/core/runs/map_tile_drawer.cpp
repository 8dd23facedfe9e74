/*
 * Draws one tile of the folder map into a buffer of TilePixels x TilePixels and then puts it into
 * the map. Draw runs the steps in order. First the texture is decoded, texel by texel or as
 * averaged blocks when the tile is small, and tinted where its colours count as vegetation. Next
 * the tree file's rectangles go into trees_, which covers tiles with no texture or an unreadable
 * one. A tile without readable trees is veiled, trees are drawn as dots or a tint, and a cross
 * marks a problem. The buffers are kept from tile to tile, while MapFindings collects the counts
 * and the files that could not be read.
 */
#include "core/runs/map_tile_drawer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/files/agn.h"
#include "core/tile/texture.h"

namespace sylvora {

namespace {

// Together the two sizes give 64 blocks of 4 x 4 texels, 256 texels across a tile.
constexpr int kBlocksAcross = 64;  // DXT1 blocks across one tile
constexpr int kTexels = 256;
// At this many pixels a tile and more each texel is decoded and trees are drawn as dots;
// below it a pixel covers whole blocks and trees are a tint.
constexpr int kTexelDetailPixels = 64;
constexpr int kLeastDot = 2;  // pixels across a tree's dot
// Map pixels a tile from which the register's cross is drawn as lines; below, the
// whole square takes its colour so that it stays visible.
constexpr int kCrossMinPixels = 16;
// How far a tile with no readable trees is mixed towards kMapVeil.
constexpr double kVeilStrength = 0.6;
constexpr double kTintLeast = 0.35;     // the tint of a lone tree, so that it shows
constexpr double kWoodsStrength = 0.6;  // the tint of a tile of woods alone

// The texels of one block whose colour planting takes for vegetation.
int WoodTexels(const uint8_t* block, const MapWoods& woods) {
    // The block's four palette colours are tested once; its 16 texels then only look up their
    // colour's result.
    std::array<uint32_t, 4> palette{};
    DecodePalette(block, palette);
    std::array<bool, 4> wood{};
    for (std::size_t v = 0; v < 4; ++v) {
        wood[v] = IsVegetation(palette[v], woods.GreyLimit, woods.Detector);
    }
    // DXT1 keeps a 2-bit palette index for each texel in bytes 4 to 7, texel t at bits 2t and
    // 2t+1. The count returned runs from 0 to 16.
    const uint32_t indices = uint32_t{block[4]} | (uint32_t{block[5]} << 8) |
                             (uint32_t{block[6]} << 16) | (uint32_t{block[7]} << 24);
    int n = 0;
    for (int t = 0; t < 16; ++t) {
        n += wood[(indices >> (2 * t)) & 3u] ? 1 : 0;
    }
    return n;
}

// Mixes each of red, green and blue separately: amount 0 gives from, 1 gives to. A channel of 0
// towards 200 at 0.6 gives 120. The top byte of both colours is dropped.
uint32_t Mix(uint32_t from, uint32_t to, double amount) {
    const auto channel = [&](int shift) {
        const double a = (from >> shift) & 0xFFu;
        const double b = (to >> shift) & 0xFFu;
        return static_cast<uint32_t>(std::lround(a + (b - a) * amount)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// Gives the reason's text for a failed load; Ok has no reason and maps to an empty text.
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

}  // namespace

// Only the buffers of one decoding path are allocated, texels_ or blocks_, and the woods buffers
// only when woods are on. Every later use tests p_ and mapWoods_.On the same way, so the buffers a
// tile needs are there.
TileDrawer::TileDrawer(const std::string& folder, const MapLayout& layout, const MapWoods& woods)
    : folder_(folder), layout_(layout), mapWoods_(woods), p_(layout.TilePixels) {
    const auto square = static_cast<std::size_t>(p_) * static_cast<std::size_t>(p_);
    pixels_.resize(square);
    trees_.resize(square);
    if (p_ >= kTexelDetailPixels) {
        texels_.resize(static_cast<std::size_t>(kTexels) * kTexels);
    } else {
        blocks_.resize(static_cast<std::size_t>(kBlocksAcross) * kBlocksAcross);
    }
    if (woods.On) {
        woods_.resize(square);
        if (p_ >= kTexelDetailPixels) {
            texelWoods_.resize(static_cast<std::size_t>(kTexels) * kTexels);
        } else {
            blockWoods_.resize(static_cast<std::size_t>(kBlocksAcross) * kBlocksAcross);
        }
    }
}

void TileDrawer::Draw(const MapTile& tile, std::vector<uint32_t>& picture, SharedPixels* shared,
                      MapFindings& found) {
    // A tile without a texture skips decoding; pixels_ is then filled below, so whatever the last
    // tile left there never shows.
    const bool textureOk = !tile.Texture.empty() && DrawTexture(tile, found);
    bool agnOk = false;
    bool agnDamaged = false;
    // trees_ is cleared for every tile because PlaceTrees adds to it and DrawTrees reads it only
    // when the tree file was read.
    std::fill(trees_.begin(), trees_.end(), uint16_t{0});
    if (!tile.Agn.empty()) {
        try {
            // A file ReadAgn returns nothing for counts as having no trees (veiled, no cross). A
            // thrown SylvoraError is listed as damaged and gets the unreadable cross.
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
        // Only tiles with a texture are counted, as annotated or not.
        ++(agnOk ? found.Annotated : found.NotAnnotated);
    }
    if (!textureOk) {
        std::fill(pixels_.begin(), pixels_.end(),
                  tile.Texture.empty() ? kMapBackground : kMapUnreadable);
    } else if (!agnOk) {
        // A texture without readable trees is mixed 60% towards kMapVeil.
        for (uint32_t& p : pixels_) {
            p = Mix(p, kMapVeil, kVeilStrength);
        }
    }
    if (agnOk) {
        DrawTrees();
    }
    // A tree file that is gone outranks a damaged one, and either outranks an unreadable texture;
    // a tile gets one mark at most.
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

bool TileDrawer::DrawTexture(const MapTile& tile, MapFindings& found) {
    CollectMessages messages;
    TextureStatus status = TextureStatus::Ok;
    bool ok = false;
    try {
        // bytes_ is reused from tile to tile. A failure is listed with the exception's text, or
        // with the status's reason when the load just returns false.
        ok = LoadTextureBytes(JoinPath(folder_, tile.Texture), bytes_, messages, &status);
    } catch (const SylvoraError& e) {
        found.UnreadableTextures.push_back({tile.Texture, e.what()});
        return false;
    }
    if (!ok) {
        found.UnreadableTextures.push_back({tile.Texture, std::string(StatusText(status))});
        return false;
    }
    // The blocks start after the header, stored row by row, 8 bytes each.
    const uint8_t* data = bytes_.data() + kTextureHeaderSize;
    if (p_ >= kTexelDetailPixels) {
        DecodeTexels(data);
    } else {
        AverageBlocks(data);
    }
    if (mapWoods_.On) {
        TintWoods();
    }
    return true;
}

void TileDrawer::TintWoods() {
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        // woods_ holds the share of each pixel's texels that count as vegetation, 0 to 1, so a
        // pixel entirely of woods is mixed 60% towards kMapWoods.
        pixels_[i] = Mix(pixels_[i], kMapWoods, kWoodsStrength * woods_[i]);
    }
}

void TileDrawer::AverageBlocks(const uint8_t* data) {
    for (int k = 0; k < kBlocksAcross * kBlocksAcross; ++k) {
        // Blocks are stored from the bottom row of blocks up.
        const int row = kBlocksAcross - 1 - k / kBlocksAcross;
        const std::size_t at = static_cast<std::size_t>(row * kBlocksAcross + k % kBlocksAcross);
        blocks_[at] = BlockColourSum(data + 8 * static_cast<std::size_t>(k));
        if (mapWoods_.On) {
            blockWoods_[at] =
                static_cast<uint8_t>(WoodTexels(data + 8 * static_cast<std::size_t>(k), mapWoods_));
        }
    }
    for (int py = 0; py < p_; ++py) {
        // Each pixel covers blocks [y0, y1) x [x0, x1). With p_ = 16 that is 4 x 4 blocks; with p_
        // = 48 the spans are 1 or 2 blocks, so every block is used exactly once.
        const int y0 = py * kBlocksAcross / p_, y1 = (py + 1) * kBlocksAcross / p_;
        for (int px = 0; px < p_; ++px) {
            const int x0 = px * kBlocksAcross / p_, x1 = (px + 1) * kBlocksAcross / p_;
            uint64_t r = 0, g = 0, b = 0, w = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const auto at = static_cast<std::size_t>(y * kBlocksAcross + x);
                    const ColourSum& s = blocks_[at];
                    r += s.Red;
                    g += s.Green;
                    b += s.Blue;
                    w += mapWoods_.On ? blockWoods_[at] : 0u;
                }
            }
            // n counts 16 texels for each block covered, which matches the sums taken over a
            // block's texels; adding n / 2 before dividing rounds to the nearest value.
            const uint64_t n = 16u * static_cast<uint64_t>((y1 - y0) * (x1 - x0));
            if (mapWoods_.On) {
                woods_[static_cast<std::size_t>(py * p_ + px)] =
                    static_cast<float>(static_cast<double>(w) / static_cast<double>(n));
            }
            pixels_[static_cast<std::size_t>(py * p_ + px)] = MakePixel(
                static_cast<uint32_t>((r + n / 2) / n), static_cast<uint32_t>((g + n / 2) / n),
                static_cast<uint32_t>((b + n / 2) / n));
        }
    }
}

void TileDrawer::DecodeTexels(const uint8_t* data) {
    std::array<uint32_t, 16> block{};
    for (int k = 0; k < kBlocksAcross * kBlocksAcross; ++k) {
        uint32_t transparent = 0;
        // Texels DecodeBlock marks as transparent are drawn as water and never count as woods.
        DecodeBlock(data + 8 * static_cast<std::size_t>(k), block, transparent);
        const int x0 = 4 * (k % kBlocksAcross);
        for (int r = 0; r < 4; ++r) {
            // The blocks' rows go from the bottom up, so block row 0, texel row 0 lands on y =
            // 255.
            const int y = kTexels - 1 - (4 * (k / kBlocksAcross) + r);
            for (int c = 0; c < 4; ++c) {
                const int i = 4 * r + c;
                const auto at = static_cast<std::size_t>(y * kTexels + x0 + c);
                const bool water = ((transparent >> i) & 1u) != 0;
                texels_[at] = water ? kMapWater : block[static_cast<std::size_t>(i)];
                if (mapWoods_.On) {
                    texelWoods_[at] =
                        !water && IsVegetation(block[static_cast<std::size_t>(i)],
                                               mapWoods_.GreyLimit, mapWoods_.Detector);
                }
            }
        }
    }
    for (int py = 0; py < p_; ++py) {
        // With p_ of at least 64 each pixel covers 256 / p_ texels or fewer across, at most 4 x 4
        // = 16, so uint32_t sums cannot overflow.
        const int y0 = py * kTexels / p_, y1 = (py + 1) * kTexels / p_;
        for (int px = 0; px < p_; ++px) {
            const int x0 = px * kTexels / p_, x1 = (px + 1) * kTexels / p_;
            uint32_t r = 0, g = 0, b = 0, w = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const auto at = static_cast<std::size_t>(y * kTexels + x);
                    const uint32_t t = texels_[at];
                    r += PixelRed(t);
                    g += PixelGreen(t);
                    b += PixelBlue(t);
                    w += mapWoods_.On ? texelWoods_[at] : 0u;
                }
            }
            const auto n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            if (mapWoods_.On) {
                woods_[static_cast<std::size_t>(py * p_ + px)] =
                    static_cast<float>(static_cast<double>(w) / static_cast<double>(n));
            }
            pixels_[static_cast<std::size_t>(py * p_ + px)] =
                MakePixel((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        }
    }
}

void TileDrawer::PlaceTrees(const std::vector<AgnVegRect>& trees, MapFindings& found) {
    const double p = p_;
    for (const AgnVegRect& t : trees) {
        // X, Y, Width and Height are fractions of the tile; the 0.5 moves them to 0 at the tile's
        // middle. A tree counts only if its centre falls inside [0, 1) in both directions, and
        // infinite or negative sizes count as 0.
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
            // A dot is a rectangle at least kLeastDot pixels across, clipped to the tile, and
            // marked UINT16_MAX so that DrawTrees paints it in solid colour.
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
            // On small tiles the trees are counted in the pixel of their centre. The count stops
            // at UINT16_MAX - 1, so a count can never be mistaken for a dot's mark.
            uint16_t& n = trees_[static_cast<std::size_t>(static_cast<int>(cy * p) * p_ +
                                                          static_cast<int>(cx * p))];
            n = static_cast<uint16_t>(std::min<int>(n + 1, UINT16_MAX - 1));
        }
    }
}

void TileDrawer::DrawTrees() {
    // Trees in one pixel where the wood is as dense as planting makes it.
    const double texelsPerPixel =
        static_cast<double>(kTexels) * kTexels / (static_cast<double>(p_) * p_);
    // fullWood is the number of trees one pixel holds where the wood is at its densest; n /
    // fullWood is how full the pixel is. At p_ = 32 a pixel covers 256 * 256 / 1024 = 64 texels.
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
        // Even a single tree mixes 35% towards kMapTrees, and a pixel at full density or beyond is
        // mixed all the way.
        pixels_[i] = Mix(pixels_[i], kMapTrees, kTintLeast + (1 - kTintLeast) * density);
    }
}

void TileDrawer::DrawCross(uint32_t colour) {
    // Below 16 pixels, lines would hardly show, so the whole square takes the mark's colour.
    if (p_ < kCrossMinPixels) {
        std::fill(pixels_.begin(), pixels_.end(), colour);
        return;
    }
    // Lines are p_ / 32 pixels thick, at least 1, so 2 at p_ = 64. a draws the diagonal from top
    // left and b the one from top right, each clamped to the square.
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

void TileDrawer::Place(const TileCell& cell, uint32_t mark, std::vector<uint32_t>& picture,
                       SharedPixels* shared) {
    // A tile's map cell comes from its offset from the first cell divided by TilesPerPixel: with
    // 4, column offset 9 lands in column 2.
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
    // With a shared map several tiles fall in one map pixel, so each tile adds only its first
    // pixel's colour and a count to the sums. Threads exclude each other by the lock of the row's
    // number modulo the number of locks.
    const std::size_t at = row * static_cast<std::size_t>(layout_.MapWidth) + col;
    std::lock_guard lock(shared->Locks[row % shared->Locks.size()]);
    uint32_t* sum = &shared->Sums[4 * at];
    sum[0] += PixelRed(pixels_[0]);
    sum[1] += PixelGreen(pixels_[0]);
    sum[2] += PixelBlue(pixels_[0]);
    sum[3] += 1;
    // kMapAgnGone replaces any mark already there, and any other mark is set only when the pixel
    // has no mark yet, so the cell keeps one colour for its tiles.
    if (mark == kMapAgnGone || (mark != kNoMark && shared->Marks[at] == 0)) {
        shared->Marks[at] = mark;
    }
}

}  // namespace sylvora
