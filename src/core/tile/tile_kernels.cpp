#include "core/tile/tile_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core/base/report.h"
#include "core/tile/texture.h"
#include "core/tile/wood_detector.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define SYLVORA_KERNELS_SSE2 1
#endif

namespace sylvora {

namespace {

constexpr int kSize = 256;
constexpr int kBlocksPerRow = 64;
constexpr int kBlockCount = 4096;

// Verdict bits of one block: bit v set when palette entry v is blocked, kThreeColour when
// the block has a transparent index 3.
constexpr uint32_t kThreeColour = 16;
constexpr uint32_t kWaterEntry = 8;  // index 3 alone: the transparent texels

// Nibble n of NibbleOf(verdicts, byte): bit c = verdict bit of the index of texel c in
// one block row, whose four 2-bit indices are byte.
struct NibbleTable {
    std::array<std::array<uint8_t, 256>, 16> nibbles{};
    constexpr NibbleTable() {
        for (unsigned v = 0; v < 16; ++v) {
            for (unsigned byte = 0; byte < 256; ++byte) {
                unsigned n = 0;
                for (unsigned c = 0; c < 4; ++c) {
                    n |= ((v >> ((byte >> (2 * c)) & 3u)) & 1u) << c;
                }
                nibbles[v][byte] = static_cast<uint8_t>(n);
            }
        }
    }
};
constexpr NibbleTable kNibbles;

uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int Popcount64(uint64_t x) {
    // Portable: the baseline x86-64 instruction set has no population count.
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// The verdict thresholds of a grey limit. A palette entry with channel sum s (red, green
// and blue, expanded) is blocked when s > sumLimit, or when s is 0 (pure black and the
// transparent entry count as grey 255) and blackBlocks is set.
struct SumLimit {
    int32_t sumLimit;
    bool blackBlocks;
};

SumLimit SumLimitOf(int64_t limit) {
    if (limit < 0) {
        return {-1, true};  // every sum exceeds it
    }
    if (limit > 254) {
        return {765, false};  // no sum does, and grey 255 is within the limit
    }
    // (s div 3) > limit exactly when s > 3 limit + 2.
    return {static_cast<int32_t>(3 * limit + 2), true};
}

uint32_t BlockedIf(int32_t sum, const SumLimit& t, uint32_t bit) {
    return (sum > t.sumLimit || (sum == 0 && t.blackBlocks)) ? bit : 0u;
}

// The verdicts of one block, computed as the decoder expands its palette.
uint32_t VerdictsOf(uint32_t c0, uint32_t c1, const SumLimit& t) {
    const int32_t r0 = static_cast<int32_t>((c0 >> 11) & 0x1Fu) * 8;
    const int32_t g0 = static_cast<int32_t>((c0 >> 5) & 0x3Fu) * 4;
    const int32_t b0 = static_cast<int32_t>(c0 & 0x1Fu) * 8;
    const int32_t r1 = static_cast<int32_t>((c1 >> 11) & 0x1Fu) * 8;
    const int32_t g1 = static_cast<int32_t>((c1 >> 5) & 0x3Fu) * 4;
    const int32_t b1 = static_cast<int32_t>(c1 & 0x1Fu) * 8;
    uint32_t v = BlockedIf(r0 + g0 + b0, t, 1) | BlockedIf(r1 + g1 + b1, t, 2);
    if (c0 > c1) {
        v |= BlockedIf((2 * r0 + r1) / 3 + (2 * g0 + g1) / 3 + (2 * b0 + b1) / 3, t, 4);
        v |= BlockedIf((r0 + 2 * r1) / 3 + (g0 + 2 * g1) / 3 + (b0 + 2 * b1) / 3, t, 8);
    } else {
        v |= BlockedIf((r0 + r1) / 2 + (g0 + g1) / 2 + (b0 + b1) / 2, t, 4);
        v |= BlockedIf(0, t, 8) | kThreeColour;
    }
    return v;
}

// The 5-6-5 cells of the four palette entries of the 64 blocks of one block row:
// cells[4 bx + v] for entry v of block bx. The first two entries are 5-6-5 colours, their
// own cells; entry 3 of a three-colour block (transparent) gets cell 0, black.
void PortableCells(const uint8_t* row, uint16_t* cells) {
    for (int bx = 0; bx < kBlocksPerRow; ++bx) {
        const uint8_t* b = row + 8 * bx;
        const uint32_t c0 = uint32_t{b[0]} | (uint32_t{b[1]} << 8);
        const uint32_t c1 = uint32_t{b[2]} | (uint32_t{b[3]} << 8);
        const uint32_t r0 = ((c0 >> 11) & 0x1Fu) * 8, g0 = ((c0 >> 5) & 0x3Fu) * 4,
                       b0 = (c0 & 0x1Fu) * 8;
        const uint32_t r1 = ((c1 >> 11) & 0x1Fu) * 8, g1 = ((c1 >> 5) & 0x3Fu) * 4,
                       b1 = (c1 & 0x1Fu) * 8;
        uint16_t* out = cells + 4 * bx;
        out[0] = static_cast<uint16_t>(c0);
        out[1] = static_cast<uint16_t>(c1);
        if (c0 > c1) {
            out[2] = static_cast<uint16_t>(
                ColourCell((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3));
            out[3] = static_cast<uint16_t>(
                ColourCell((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3));
        } else {
            out[2] = static_cast<uint16_t>(ColourCell((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2));
            out[3] = 0;
        }
    }
}

#ifdef SYLVORA_KERNELS_SSE2
// The verdicts of the 8 blocks at p, eight at once in 16-bit lanes: every value stays
// below 2^10, and x div 3 is (x * 0xAAAB) >> 17 for every x below 2^17. kCells: the
// cells of their palette entries too, as PortableCells lists them.
template <bool kCells>
void Verdicts8(const uint8_t* p, const SumLimit& t, uint8_t* out, uint16_t* cells) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    // Gather the first and the second 16-bit word of every block (colour0, colour1).
    const __m128i t0 = _mm_unpacklo_epi16(v0, v1);
    const __m128i t1 = _mm_unpackhi_epi16(v0, v1);
    const __m128i t2 = _mm_unpacklo_epi16(v2, v3);
    const __m128i t3 = _mm_unpackhi_epi16(v2, v3);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3);
    const __m128i c0 = _mm_unpacklo_epi64(u0, u2);
    const __m128i c1 = _mm_unpackhi_epi64(u0, u2);
    // v0 holds blocks 0 and 1, v1 2 and 3 ...: u0 is colour0 of blocks 0..3 then their
    // colour1, u2 the same of blocks 4..7, so the lanes of c0 and c1 are in block order.
    const __m128i m5 = _mm_set1_epi16(0x1F);
    const __m128i m6 = _mm_set1_epi16(0x3F);
    const __m128i r0 = _mm_slli_epi16(_mm_srli_epi16(c0, 11), 3);
    const __m128i g0 = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(c0, 5), m6), 2);
    const __m128i b0 = _mm_slli_epi16(_mm_and_si128(c0, m5), 3);
    const __m128i r1 = _mm_slli_epi16(_mm_srli_epi16(c1, 11), 3);
    const __m128i g1 = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(c1, 5), m6), 2);
    const __m128i b1 = _mm_slli_epi16(_mm_and_si128(c1, m5), 3);

    const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i four = _mm_cmpgt_epi16(_mm_xor_si128(c0, sign), _mm_xor_si128(c1, sign));

    const __m128i k3 = _mm_set1_epi16(static_cast<int16_t>(0xAAAB));
    auto div3 = [&](__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, k3), 1); };
    auto twoOne = [&](__m128i a, __m128i b) { return div3(_mm_add_epi16(_mm_add_epi16(a, a), b)); };
    auto half = [](__m128i a, __m128i b) { return _mm_srli_epi16(_mm_add_epi16(a, b), 1); };
    auto sum3 = [](__m128i a, __m128i b, __m128i c) {
        return _mm_add_epi16(_mm_add_epi16(a, b), c);
    };

    // The channels of entries 2 and 3 of a four-colour block, and of entry 2 of a
    // three-colour one.
    const __m128i r2 = twoOne(r0, r1), g2 = twoOne(g0, g1), b2 = twoOne(b0, b1);
    const __m128i r3 = twoOne(r1, r0), g3 = twoOne(g1, g0), b3 = twoOne(b1, b0);
    const __m128i rh = half(r0, r1), gh = half(g0, g1), bh = half(b0, b1);
    const __m128i s0 = sum3(r0, g0, b0);
    const __m128i s1 = sum3(r1, g1, b1);
    const __m128i s2four = sum3(r2, g2, b2);
    const __m128i s3four = sum3(r3, g3, b3);
    const __m128i s2three = sum3(rh, gh, bh);
    const __m128i s2 = _mm_or_si128(_mm_and_si128(four, s2four), _mm_andnot_si128(four, s2three));
    const __m128i s3 = _mm_and_si128(four, s3four);

    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(t.sumLimit));
    const __m128i black = t.blackBlocks ? _mm_set1_epi16(-1) : _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    auto blocked = [&](__m128i s, int16_t bit) {
        const __m128i over =
            _mm_or_si128(_mm_cmpgt_epi16(s, limit), _mm_and_si128(_mm_cmpeq_epi16(s, zero), black));
        return _mm_and_si128(over, _mm_set1_epi16(bit));
    };
    __m128i v = _mm_or_si128(blocked(s0, 1), blocked(s1, 2));
    v = _mm_or_si128(v, _mm_or_si128(blocked(s2, 4), blocked(s3, 8)));
    v = _mm_or_si128(v, _mm_andnot_si128(four, _mm_set1_epi16(kThreeColour)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    if constexpr (kCells) {
        auto cell = [](__m128i r, __m128i g, __m128i b) {
            return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11),
                                             _mm_slli_epi16(_mm_srli_epi16(g, 2), 5)),
                                _mm_srli_epi16(b, 3));
        };
        const __m128i e2 = _mm_or_si128(_mm_and_si128(four, cell(r2, g2, b2)),
                                        _mm_andnot_si128(four, cell(rh, gh, bh)));
        const __m128i e3 = _mm_and_si128(four, cell(r3, g3, b3));
        // In entry order within each block: c0 c1 e2 e3 of block 0, then of block 1 ...
        const __m128i lo01 = _mm_unpacklo_epi16(c0, c1);
        const __m128i hi01 = _mm_unpackhi_epi16(c0, c1);
        const __m128i lo23 = _mm_unpacklo_epi16(e2, e3);
        const __m128i hi23 = _mm_unpackhi_epi16(e2, e3);
        auto* to = reinterpret_cast<__m128i*>(cells);
        _mm_storeu_si128(to + 0, _mm_unpacklo_epi32(lo01, lo23));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(lo01, lo23));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi32(hi01, hi23));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi32(hi01, hi23));
    }
}
#endif

// The verdicts of the 64 blocks of one block row, and the cells of their palette
// entries when cells is not null.
void RowVerdicts(const uint8_t* row, const SumLimit& t, uint8_t* out, uint16_t* cells,
                 KernelCode code) {
#ifdef SYLVORA_KERNELS_SSE2
    if (code == KernelCode::Best) {
        for (int bx = 0; bx < kBlocksPerRow; bx += 8) {
            if (cells != nullptr) {
                Verdicts8<true>(row + 8 * bx, t, out + bx, cells + 4 * bx);
            } else {
                Verdicts8<false>(row + 8 * bx, t, out + bx, nullptr);
            }
        }
        return;
    }
#endif
    for (int bx = 0; bx < kBlocksPerRow; ++bx) {
        const uint8_t* b = row + 8 * bx;
        out[bx] = static_cast<uint8_t>(VerdictsOf(uint32_t{b[0]} | (uint32_t{b[1]} << 8),
                                                  uint32_t{b[2]} | (uint32_t{b[3]} << 8), t));
    }
    if (cells != nullptr) {
        PortableCells(row, cells);
    }
}

bool Any(const BitRow& r) {
    return (r[0] | r[1] | r[2] | r[3]) != 0;
}

// Bit x of the result is bit x - s of row (0 < s < 256): the row moved toward higher columns.
BitRow ShiftUp(const BitRow& row, int s) {
    const int words = s >> 6;
    const int bits = s & 63;
    BitRow out{};
    for (int i = 3; i >= words; --i) {
        const int from = i - words;
        uint64_t v = row[static_cast<std::size_t>(from)] << bits;
        if (bits != 0 && from > 0) {
            v |= row[static_cast<std::size_t>(from - 1)] >> (64 - bits);
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

// Bit x of the result is bit x + s of row (0 < s < 256): the row moved toward lower columns.
BitRow ShiftDown(const BitRow& row, int s) {
    const int words = s >> 6;
    const int bits = s & 63;
    BitRow out{};
    for (int i = 0; i + words <= 3; ++i) {
        const int from = i + words;
        uint64_t v = row[static_cast<std::size_t>(from)] >> bits;
        if (bits != 0 && from < 3) {
            v |= row[static_cast<std::size_t>(from + 1)] << (64 - bits);
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

void OrInto(BitRow& a, const BitRow& b) {
    for (std::size_t i = 0; i < 4; ++i) {
        a[i] |= b[i];
    }
}

// Shifts by 1 .. 63 columns, word by word.
BitRow ShiftUpSmall(const BitRow& r, int s) {
    return {r[0] << s, (r[1] << s) | (r[0] >> (64 - s)), (r[2] << s) | (r[1] >> (64 - s)),
            (r[3] << s) | (r[2] >> (64 - s))};
}
BitRow ShiftDownSmall(const BitRow& r, int s) {
    return {(r[0] >> s) | (r[1] << (64 - s)), (r[1] >> s) | (r[2] << (64 - s)),
            (r[2] >> s) | (r[3] << (64 - s)), r[3] >> s};
}

// Every bit within w columns of a set bit of row, on either side (w 1..255), clipped at
// the row's ends. First toward higher columns: the row covers the shifts 0 .. c, and
// OR-ing it moved by s <= c + 1 covers 0 .. c + s without a gap (w = 24: c = 1, 3, 7,
// 15, 24); then toward lower ones alike. Moving one way at a time never needs a bit
// that the clipping dropped, which a symmetric step would.
BitRow DilateRow(BitRow row, int w) {
    for (int c = 0; c < w;) {
        const int s = std::min(c + 1, w - c);
        const BitRow up = s < 64 ? ShiftUpSmall(row, s) : ShiftUp(row, s);
        OrInto(row, up);
        c += s;
    }
    for (int c = 0; c < w;) {
        const int s = std::min(c + 1, w - c);
        const BitRow down = s < 64 ? ShiftDownSmall(row, s) : ShiftDown(row, s);
        OrInto(row, down);
        c += s;
    }
    return row;
}

// The bits lo .. hi - 1 (0 <= lo < hi <= 256).
BitRow RangeBits(int64_t lo, int64_t hi) {
    BitRow out{};
    for (int i = 0; i < 4; ++i) {
        const int64_t a = std::max<int64_t>(lo, 64 * i);
        const int64_t b = std::min<int64_t>(hi, 64 * i + 64);
        if (a < b) {
            const int n = static_cast<int>(b - a);
            const uint64_t bits = n == 64 ? ~0ull : ((1ull << n) - 1);
            out[static_cast<std::size_t>(i)] = bits << (a - 64 * i);
        }
    }
    return out;
}

// The lowest set bit of row at column from or right of it, or -1.
int FirstBitFrom(const BitRow& row, int64_t from) {
    if (from >= kSize) {
        return -1;
    }
    int i = static_cast<int>(from >> 6);
    uint64_t bits = row[static_cast<std::size_t>(i)] & (~0ull << (from & 63));
    for (;;) {
        if (bits != 0) {
            return 64 * i + std::countr_zero(bits);
        }
        if (++i == 4) {
            return -1;
        }
        bits = row[static_cast<std::size_t>(i)];
    }
}

constexpr int64_t kClearanceLimit = kSize;

int64_t ClampClearance(int32_t value) {
    return std::clamp<int64_t>(value, 0, kClearanceLimit);
}

}  // namespace

uint32_t DecodeBits(std::span<const uint8_t> blocks, int64_t limit, BitPlane& blocked,
                    BitPlane& water, KernelCode code) {
    return DecodeBits(blocks, limit, nullptr, blocked, water, code);
}

uint32_t DecodeBits(std::span<const uint8_t> blocks, int64_t limit, const WoodDetector* detector,
                    BitPlane& blocked, BitPlane& water, KernelCode code) {
    if (blocks.size() < static_cast<std::size_t>(8 * kBlockCount)) {
        throw SylvoraError("DXT1 data too short: " + std::to_string(blocks.size()) + " bytes");
    }
    const SumLimit t = SumLimitOf(limit);
    const uint8_t* data = blocks.data();
    uint64_t transparent = 0;
    alignas(16) uint8_t verdicts[kBlocksPerRow];
    alignas(16) uint16_t cells[4 * kBlocksPerRow];
    const uint8_t* notWood = detector != nullptr ? detector->NotWood().data() : nullptr;
    for (int by = 0; by < kBlocksPerRow; ++by) {
        const uint8_t* row = data + 8 * kBlocksPerRow * by;
        RowVerdicts(row, t, verdicts, detector != nullptr ? cells : nullptr, code);

        uint64_t bAcc[4][4] = {};
        uint64_t wAcc[4][4] = {};
        uint32_t threeColour = 0;
        for (int bx = 0; bx < kBlocksPerRow; ++bx) {
            uint32_t v = verdicts[bx];
            if (notWood != nullptr) {
                // The entries whose colour is not wood are blocked too.
                const uint16_t* c = cells + 4 * bx;
                v |= (notWood[c[0]] & 1u) | (notWood[c[1]] & 2u) | (notWood[c[2]] & 4u) |
                     (notWood[c[3]] & 8u);
            }
            const uint32_t idx = LoadU32(row + 8 * bx + 4);
            const auto& nib = kNibbles.nibbles[v & 15u];
            const int word = bx >> 4;
            const int shift = 4 * (bx & 15);
            for (int r = 0; r < 4; ++r) {
                bAcc[r][word] |= uint64_t{nib[(idx >> (8 * r)) & 0xFFu]} << shift;
            }
            if (v & kThreeColour) {
                threeColour = 1;
                const auto& wn = kNibbles.nibbles[kWaterEntry];
                for (int r = 0; r < 4; ++r) {
                    wAcc[r][word] |= uint64_t{wn[(idx >> (8 * r)) & 0xFFu]} << shift;
                }
            }
        }
        for (int r = 0; r < 4; ++r) {
            const std::size_t y = static_cast<std::size_t>(255 - 4 * by - r);
            for (std::size_t i = 0; i < 4; ++i) {
                blocked[y][i] = bAcc[r][i];
                water[y][i] = wAcc[r][i];
                if (threeColour) {
                    transparent += static_cast<uint64_t>(Popcount64(wAcc[r][i]));
                }
            }
        }
    }
    return static_cast<uint32_t>(transparent);
}

void WidenWater(const BitPlane& water, int width, BitPlane& band) {
    const int64_t wide = width < 0 ? -static_cast<int64_t>(width) : width;
    const int w = static_cast<int>(std::min<int64_t>(wide, kSize - 1));
    // The rows first, each on its own (band may be water itself).
    int first = -1;
    int last = -1;
    for (int y = 0; y < kSize; ++y) {
        const BitRow& row = water[static_cast<std::size_t>(y)];
        BitRow& out = band[static_cast<std::size_t>(y)];
        if (!Any(row)) {
            out = BitRow{};
            continue;
        }
        if (first < 0) {
            first = y;
        }
        last = y;
        out = w == 0 ? row : DilateRow(row, w);
    }
    if (first < 0 || w == 0) {
        return;
    }
    // Then the columns, with the OR over a window of 2w + 1 rows in three passes whatever
    // w is: in blocks of 2w + 1 rows, prefix[r] is the OR from the block's first row to
    // r and suffix[r] the OR from r to the block's last row; the window of rows
    // y - w .. y + w is suffix[y - w] | prefix[y + w]. Rows off the tile are empty.
    const int lo = std::max(0, first - w);
    const int hi = std::min(kSize - 1, last + w);
    const int a = lo - w;  // the window rows range over a .. b
    const int b = hi + w;
    const int span = 2 * w + 1;
    std::array<BitRow, 3 * kSize> prefix;  // rows a .. b, at most 256 + 2 * 255
    std::array<BitRow, 3 * kSize> suffix;
    auto rowAt = [&](int r) {
        return r >= first && r <= last ? band[static_cast<std::size_t>(r)] : BitRow{};
    };
    for (int r = a; r <= b; ++r) {
        const std::size_t i = static_cast<std::size_t>(r - a);
        prefix[i] = rowAt(r);
        if ((r - a) % span != 0) {
            OrInto(prefix[i], prefix[i - 1]);
        }
    }
    for (int r = b; r >= a; --r) {
        const std::size_t i = static_cast<std::size_t>(r - a);
        suffix[i] = rowAt(r);
        if (r != b && (r - a + 1) % span != 0) {
            OrInto(suffix[i], suffix[i + 1]);
        }
    }
    for (int y = lo; y <= hi; ++y) {
        BitRow& out = band[static_cast<std::size_t>(y)];
        out = suffix[static_cast<std::size_t>(y - w - a)];
        OrInto(out, prefix[static_cast<std::size_t>(y + w - a)]);
    }
}

int32_t PlantPassBits(const BitPlane& freeMask, int pass, const Clearances& clearances,
                      std::vector<TreeRect>& trees, BitPlane& work,
                      std::span<const OldTreeRect> oldTrees) {
    trees.clear();
    const int64_t p = pass;
    const int64_t left = ClampClearance(clearances.Left);
    const int64_t top = ClampClearance(clearances.Top);
    const int64_t right = ClampClearance(clearances.Right);
    const int64_t bottom = ClampClearance(clearances.Bottom);
    // The candidate range of PlantPass: a block lies wholly inside the mask.
    const int64_t rowLast = std::min<int64_t>(kSize - (p + bottom + 3), kSize - 3);
    const int64_t colFirst = std::max<int64_t>(left + p, 0);
    const int64_t colLast = std::min<int64_t>(kSize - (p + right + 2), kSize - 3);
    if (rowLast < 1 || colFirst > colLast) {
        return 0;
    }
    // A new tree's rectangle rows above it are never read again, so top is not needed
    // for the trees; the old trees' rectangles reach down from their tops.
    const BitRow columns = RangeBits(colFirst, colLast + 1);
    const std::size_t lastRead = static_cast<std::size_t>(rowLast + 2);
    std::copy(freeMask.begin() + 1, freeMask.begin() + static_cast<std::ptrdiff_t>(lastRead + 1),
              work.begin() + 1);
    // The old trees' rectangles block before any candidate is tried; only the rows that
    // candidates read matter.
    for (const OldTreeRect& old : oldTrees) {
        const int64_t y1 = std::max<int64_t>(int64_t{old.Top} - p * top, 1);
        const int64_t y2 =
            std::min<int64_t>(int64_t{old.Bottom} + p * bottom, static_cast<int64_t>(lastRead) + 1);
        const int64_t x1 = std::max<int64_t>(int64_t{old.Left} - p * left, 0);
        const int64_t x2 = std::min<int64_t>(int64_t{old.Right} + p * right, kSize);
        if (x1 >= x2 || y1 >= y2) {
            continue;
        }
        const BitRow blocked = RangeBits(x1, x2);
        for (int64_t r = y1; r < y2; ++r) {
            for (std::size_t i = 0; i < 4; ++i) {
                work[static_cast<std::size_t>(r)][i] &= ~blocked[i];
            }
        }
    }
    for (int64_t y = 1; y <= rowLast; ++y) {
        const BitRow& a = work[static_cast<std::size_t>(y)];
        const BitRow& b = work[static_cast<std::size_t>(y + 1)];
        const BitRow& c = work[static_cast<std::size_t>(y + 2)];
        BitRow rows{};
        for (std::size_t i = 0; i < 4; ++i) {
            rows[i] = a[i] & b[i] & c[i];
        }
        if (!Any(rows)) {
            continue;
        }
        // Bit x: columns x, x + 1 and x + 2 free in all three rows.
        const BitRow next1 = ShiftDown(rows, 1);
        const BitRow next2 = ShiftDown(rows, 2);
        BitRow candidates{};
        for (std::size_t i = 0; i < 4; ++i) {
            candidates[i] = rows[i] & next1[i] & next2[i] & columns[i];
        }
        BitRow painted{};
        const float fy = static_cast<float>(y);
        for (int x = FirstBitFrom(candidates, colFirst); x >= 0;
             x = FirstBitFrom(candidates, x + p + right)) {
            const float fx = static_cast<float>(x);
            trees.push_back(TreeRect{fx, fy, fx + 3.5f, fy + 3.5f});
            OrInto(painted, RangeBits(std::max<int64_t>(x - p - left, 0),
                                      std::min<int64_t>(x + p + right, kSize)));
        }
        if (!Any(painted)) {
            continue;
        }
        // Every later candidate of this row starts right of the painted columns; the rows
        // below get the rectangle's rows that they read.
        const std::size_t paintEnd = static_cast<std::size_t>(
            std::min<int64_t>(y + p + bottom, static_cast<int64_t>(lastRead) + 1));
        for (std::size_t r = static_cast<std::size_t>(y + 1); r < paintEnd; ++r) {
            for (std::size_t i = 0; i < 4; ++i) {
                work[r][i] &= ~painted[i];
            }
        }
    }
    return static_cast<int32_t>(trees.size());
}

void DecodeColours(std::span<const uint8_t> blocks, Image32& texture) {
    if (blocks.size() < static_cast<std::size_t>(8 * kBlockCount)) {
        throw SylvoraError("DXT1 data too short: " + std::to_string(blocks.size()) + " bytes");
    }
    const uint8_t* data = blocks.data();
    for (int k = 0; k < kBlockCount; ++k) {
        const uint8_t* block = data + 8 * k;
        std::array<uint32_t, 4> palette{};
        DecodePalette(block, palette);
        const uint32_t idx = LoadU32(block + 4);
        const int x0 = 4 * (k % kBlocksPerRow);
        const int rowBase = 255 - 4 * (k / kBlocksPerRow);
        for (int r = 0; r < 4; ++r) {
            uint32_t* out = texture.Row(rowBase - r) + x0;
            const uint32_t bits = idx >> (8 * r);
            out[0] = palette[bits & 3u];
            out[1] = palette[(bits >> 2) & 3u];
            out[2] = palette[(bits >> 4) & 3u];
            out[3] = palette[(bits >> 6) & 3u];
        }
    }
}

uint32_t LeanTile::Decode(std::span<const uint8_t> blocks, const PlantingOptions& opts) {
    limit_ = GreyLimit(opts);
    transparent_ = DecodeBits(blocks, limit_, opts.Detector.get(), blocked_, water_);
    return transparent_;
}

void LeanTile::Prepare(const PlantingOptions& opts, const BlockedLayer* blocked) {
    const int width = WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries);
    // The band is the water map as the boundary fixing leaves it: widened, the water
    // alone with no band, nothing on a tile without water.
    if (transparent_ == 0) {
        band_ = BitPlane{};
    } else if (width == 0) {
        band_ = water_;
    } else {
        WidenWater(water_, width, band_);
    }
    // The band blocks as water does: grey 255, free only under a limit above 254. The
    // water itself is blocked by the decode already.
    if (transparent_ != 0 && width != 0 && limit_ <= 254) {
        for (std::size_t y = 0; y < blocked_.size(); ++y) {
            OrInto(blocked_[y], band_[y]);
        }
    }
    const bool houses = blocked != nullptr && blocked->AnyHouses;
    const bool excluded = blocked != nullptr && blocked->AnyExcluded;
    const bool vector = blocked != nullptr && blocked->AnyVector;
    for (std::size_t y = 0; y < blocked_.size(); ++y) {
        BitRow row = blocked_[y];
        if (houses) {
            OrInto(row, blocked->Houses[y]);
        }
        if (excluded) {
            OrInto(row, blocked->ExcludedReach[y]);
        }
        if (vector) {
            OrInto(row, blocked->VectorReach[y]);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            free_[y][i] = ~row[i];
        }
    }
}

int32_t LeanTile::PlantPass(int pass, const Clearances& clearances, std::vector<TreeRect>& trees,
                            std::span<const OldTreeRect> oldTrees) {
    return PlantPassBits(free_, pass, clearances, trees, work_, oldTrees);
}

int LeanTile::Plant(const PlantingOptions& opts, std::vector<TreeRect>& trees,
                    const BlockedLayer* blocked, std::span<const OldTreeRect> oldTrees) {
    Prepare(opts, blocked);
    const Clearances clearances = TreeClearances(opts.Spacing);
    int passes = 0;
    for (int pass = 1;; ++pass) {
        const int32_t count = PlantPass(pass, clearances, trees, oldTrees);
        ++passes;
        if (!AnotherPass(opts, count)) {
            break;
        }
    }
    return passes;
}

}  // namespace sylvora
