/*
 * Decodes the DXT1 blocks of a texture file into the workspace's work images and records which
 * tile the file names. ReadTexture loads only the header and the first block data into
 * ws.ReadBuffer and checks the BMP and DXT1 marks and the length. It then hands the block data to
 * DecodeDXT1, which fills the texture, water and backup images block by block through DecodeBlock.
 * Transparent texels of three-colour blocks keep the background (black in batch runs, the shared
 * ripple tile otherwise) and are marked white in both water images. A successful read sets Loaded
 * and Thresholded and resets the later-stage flags.
 */
#include "core/texture.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/file_io.h"

namespace sylvora {

namespace {

struct Rgb {
    uint32_t r, g, b;
};

// Widens a 5-6-5 colour to 8 bits a channel by shifting, without filling the low bits: 0xFFFF
// gives (248, 252, 248).
Rgb Expand565(uint16_t c) {
    return {((c >> 11) & 0x1Fu) * 8, ((c >> 5) & 0x3Fu) * 4, (c & 0x1Fu) * 8};
}

uint32_t ToPixel(Rgb c) {
    return MakePixel(c.r, c.g, c.b);
}

// The ripple table, built once. Two sine waves whose periods divide 64 keep it seamless.
struct WaterTile {
    std::array<uint32_t, kWaterTileSize * kWaterTileSize> pixels{};
    WaterTile() {
        constexpr double kTwoPi = 6.283185307179586;
        for (int y = 0; y < kWaterTileSize; ++y) {
            for (int x = 0; x < kWaterTileSize; ++x) {
                const double wave = 7.0 * std::sin(kTwoPi * (2 * x + y) / 64.0) +
                                    4.0 * std::sin(kTwoPi * (3 * y - x) / 64.0);
                const int d = static_cast<int>(std::lround(wave));  // -11 .. 11
                // Every channel is its base plus d, so with d in -11..11 red stays within
                // 112..134, green within 154..176 and blue within 162..184.
                pixels[static_cast<std::size_t>(y * kWaterTileSize + x)] =
                    MakePixel(static_cast<uint32_t>(123 + d), static_cast<uint32_t>(165 + d),
                              static_cast<uint32_t>(173 + d));
            }
        }
    }
};

const WaterTile& TheWaterTile() {
    // A function-local static is built on first use, and C++ makes that initialisation happen once
    // even when several threads call at once.
    static const WaterTile tile;
    return tile;
}

std::string IoError(std::string_view what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + ErrnoText(err);
}

}  // namespace

// x and y must lie in 0 .. kWaterTileSize - 1; nothing here checks them.
uint32_t WaterTilePixel(int x, int y) {
    return TheWaterTile().pixels[static_cast<std::size_t>(y * kWaterTileSize + x)];
}

// Decodes one 8-byte DXT1 block: two 5-6-5 end colours, then 32 bits of 2-bit palette indices,
// with texel i (row-major, four a row) at bits 2i. When c0 > c1 the palette gets two colours
// interpolated at thirds; otherwise it gets one midpoint colour, index 3 means transparent and
// palette[3] stays zero. Returns how many of the 16 texels are transparent and sets bit i of
// transparentMask for each one.
int DecodeBlock(const uint8_t* block, std::array<uint32_t, 16>& pixels, uint32_t& transparentMask) {
    const uint16_t c0 = GetU16(block);
    const uint16_t c1 = GetU16(block + 2);
    const uint32_t indices = GetU32(block + 4);
    const Rgb e0 = Expand565(c0);
    const Rgb e1 = Expand565(c1);
    std::array<uint32_t, 4> palette{};
    palette[0] = ToPixel(e0);
    palette[1] = ToPixel(e1);
    const bool fourColour = c0 > c1;
    if (fourColour) {
        // Integer thirds truncate: red 0xF800 (248, 0, 0) and blue 0x001F (0, 0, 248) give (165,
        // 0, 82) here and (82, 0, 165) on the next line.
        palette[2] = ToPixel({(2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3});
        palette[3] = ToPixel({(e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3});
    } else {
        palette[2] = ToPixel({(e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2});
    }
    transparentMask = 0;
    int transparent = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t index = (indices >> (2 * i)) & 3u;
        pixels[static_cast<std::size_t>(i)] = palette[index];
        if (index == 3 && !fourColour) {
            transparentMask |= 1u << i;
            ++transparent;
        }
    }
    return transparent;
}

// The loop reads 4096 blocks of 8 bytes (32,768 bytes) whatever the span holds beyond the check
// here, and it ignores any later bytes.
void DecodeDXT1(std::span<const uint8_t> blocks, Workspace& ws, RunMode mode) {
    if (blocks.size() < kBlockDataSize) {
        throw SylvoraError("DXT1 data too short: " + std::to_string(blocks.size()) + " bytes");
    }
    WorkImages& img = ws.Images;
    // Every image is reset first, since the loop below writes the water images only at transparent
    // texels and the texture only at opaque ones.
    ws.TransparentCount = 0;
    img.PlantBitmap.Fill(kWhite);
    img.ScanBitmap.Fill(kWhite);
    img.WaterBitmap.Fill(kBlack);
    img.WaterBackupBitmap.Fill(kBlack);
    if (mode == RunMode::Batch) {
        img.TextureBitmap.Fill(kBlack);
    } else {
        // The tile drawn 16 times: each image row is four copies of one tile row.
        const WaterTile& tile = TheWaterTile();
        for (int y = 0; y < Image32::kHeight; ++y) {
            const uint32_t* tileRow =
                &tile.pixels[static_cast<std::size_t>((y % kWaterTileSize) * kWaterTileSize)];
            uint32_t* row = img.TextureBitmap.Row(y);
            // Assumes Image32::kWidth is a multiple of kWaterTileSize, since each memcpy copies
            // one whole tile row.
            for (int x = 0; x < Image32::kWidth; x += kWaterTileSize) {
                std::memcpy(row + x, tileRow, kWaterTileSize * sizeof(uint32_t));
            }
        }
    }

    std::array<uint32_t, 16> pixels{};
    uint32_t transparentMask = 0;
    const uint8_t* data = blocks.data();
    // Blocks run left to right in rows of 64, with the first block row at the bottom of the image
    // and each block's first texel row lowest: block 65 covers columns 4..7 and rows 251 down to
    // 248.
    for (int k = 0; k < 4096; ++k) {
        const int transparent = DecodeBlock(data + 8 * k, pixels, transparentMask);
        const int x0 = 4 * (k % 64);
        const int rowBase = 255 - 4 * (k / 64);
        for (int r = 0; r < 4; ++r) {
            uint32_t* tex = img.TextureBitmap.Row(rowBase - r) + x0;
            // A block with no transparent texel is copied four texels at a time. Otherwise its
            // transparent texels keep the background and turn white in both water images.
            if (transparent == 0) {
                std::memcpy(tex, &pixels[static_cast<std::size_t>(4 * r)], 4 * sizeof(uint32_t));
                continue;
            }
            uint32_t* water = img.WaterBitmap.Row(rowBase - r) + x0;
            uint32_t* backup = img.WaterBackupBitmap.Row(rowBase - r) + x0;
            for (int c = 0; c < 4; ++c) {
                const int i = 4 * r + c;
                if (transparentMask & (1u << i)) {
                    water[c] = kWhite;
                    backup[c] = kWhite;
                } else {
                    tex[c] = pixels[static_cast<std::size_t>(i)];
                }
            }
        }
        ws.TransparentCount += static_cast<uint32_t>(transparent);
    }
}

std::string TooShortMessage(std::string_view path, std::uintmax_t size) {
    return "Texture file " + std::string(path) + " is too short: " + std::to_string(size) +
           " bytes, a DXT1 texture needs at least " + std::to_string(kMinTextureFileSize);
}

// Returns false with status Missing and no message when the file is absent; every other rejection
// shows a message first. Open and read failures throw with the errno text, or with EIO when the
// read left errno at zero. status may be null.
bool ReadTexture(Workspace& ws, const std::string& path, MessageSink& messages,
                 ProgressSink& progress, TextureStatus* status, RunMode mode) {
    TextureStatus ignored{};
    TextureStatus& result = status ? *status : ignored;
    if (!FileExists(path)) {
        result = TextureStatus::Missing;
        return false;
    }
    progress.SetPhase(kPhaseReadingFile);

    FilePtr file = OpenFile(path, "rb");
    if (!file) {
        throw SylvoraError(IoError("Cannot open texture", path, errno));
    }
    // Only the header and the first 32,768 bytes of blocks are ever used, so that is
    // all that is loaded, whatever the file's length (mipmaps may follow).
    std::vector<uint8_t>& buffer = ws.ReadBuffer;
    buffer.resize(kMinTextureFileSize);
    // A short read is no error by itself: at end of file the buffer shrinks to what arrived, and
    // the length check below decides.
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got < buffer.size() && std::ferror(file.get())) {
        throw SylvoraError(IoError("Cannot read texture", path, errno ? errno : EIO));
    }
    file.reset();
    buffer.resize(got);

    const std::size_t size = buffer.size();
    // Each mark is tested only where its bytes exist. So a short file with a wrong mark reports
    // that mark, and TooShort comes only for a short file with right marks or an empty one.
    if (size >= 2 && (buffer[0] != 'B' || buffer[1] != 'M')) {
        messages.ShowMessage(kMsgNotBmp);
        result = TextureStatus::NotBmp;
        return false;
    }
    if (size >= 34 && std::memcmp(&buffer[30], "DXT1", 4) != 0) {
        messages.ShowMessage(kMsgNotDxt1);
        result = TextureStatus::NotDxt1;
        return false;
    }
    if (size < kMinTextureFileSize) {
        messages.ShowMessage(TooShortMessage(path, size));
        result = TextureStatus::TooShort;
        return false;
    }

    // DecodeDXT1 throws if the span after the header is shorter than kBlockDataSize.
    DecodeDXT1(std::span<const uint8_t>(buffer).subspan(kTextureHeaderSize), ws, mode);

    // A new texture clears the flags of every later stage and drops the old tree rectangles.
    TAutoTex& tex = ws.AutoTex;
    tex.TileDigits = TileDigitsOf(path);
    tex.Folder = DirectoryPart(path);
    tex.Loaded = true;
    tex.Thresholded = true;
    tex.MaskReady = false;
    tex.Scanned = false;
    tex.BoundariesFixed = false;
    tex.MaskMade = false;
    tex.WaterMerged = false;
    tex.TreeRects.clear();
    result = TextureStatus::Ok;
    return true;
}

}  // namespace sylvora
