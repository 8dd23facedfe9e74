/*
 * Reads a texture file's header and first block data, checks it, then decodes 4,096 DXT1 blocks
 * into the workspace's texture, water and grey images. LoadTextureBytes does the reading and
 * checking. ReadTexture calls it, then DecodeDXT1, then resets the AutoTex stage flags. The
 * rippled water picture is built once, on first use, and shared by WaterTilePixel and DecodeDXT1.
 */
#include "core/tile/texture.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/base/file_io.h"
#include "core/tile/vegetation_mask.h"

namespace sylvora {

namespace {

// The ripple table, built once. Two sine waves whose periods divide 64 keep it seamless.
struct WaterTile {
    // Row-major, so pixel (x, y) is at index y * 64 + x.
    std::array<uint32_t, kWaterTileSize * kWaterTileSize> pixels{};
    WaterTile() {
        constexpr double kTwoPi = 6.283185307179586;
        for (int y = 0; y < kWaterTileSize; ++y) {
            for (int x = 0; x < kWaterTileSize; ++x) {
                // Moving x or y by 64 changes each sine argument by a whole number of periods, so
                // the tile repeats without a seam. The amplitudes 7 and 4 bound the rounded offset
                // to 11 either way.
                const double wave = 7.0 * std::sin(kTwoPi * (2 * x + y) / 64.0) +
                                    4.0 * std::sin(kTwoPi * (3 * y - x) / 64.0);
                const int d = static_cast<int>(std::lround(wave));  // -11 .. 11
                // At x = y = 0 both sines are 0, so d = 0 and the pixel is (123, 165, 173).
                pixels[static_cast<std::size_t>(y * kWaterTileSize + x)] =
                    MakePixel(static_cast<uint32_t>(123 + d), static_cast<uint32_t>(165 + d),
                              static_cast<uint32_t>(173 + d));
            }
        }
    }
};

const WaterTile& TheWaterTile() {
    // A function-local static is built on the first call only, and that first build is
    // thread-safe.
    static const WaterTile tile;
    return tile;
}

std::string IoError(std::string_view what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + ErrnoText(err);
}

}  // namespace

// x and y must lie in 0..63; nothing wraps them here.
uint32_t WaterTilePixel(int x, int y) {
    return TheWaterTile().pixels[static_cast<std::size_t>(y * kWaterTileSize + x)];
}

int DecodeBlock(const uint8_t* block, std::array<uint32_t, 16>& pixels, uint32_t& transparentMask) {
    std::array<uint32_t, 4> palette{};
    const bool fourColour = DecodePalette(block, palette);
    const uint32_t indices = GetU32(block + 4);
    transparentMask = 0;
    int transparent = 0;
    for (int i = 0; i < 16; ++i) {
        // Texel i = 4r + c takes bits 2i and 2i + 1. Indices 0xE4 give texels 0..3 the indices 0,
        // 1, 2, 3.
        const uint32_t index = (indices >> (2 * i)) & 3u;
        pixels[static_cast<std::size_t>(i)] = palette[index];
        // Index 3 is transparent only in a three-colour block; in a four-colour block it is an
        // ordinary colour.
        if (index == 3 && !fourColour) {
            transparentMask |= 1u << i;
            ++transparent;
        }
    }
    return transparent;
}

void DecodeDXT1(std::span<const uint8_t> blocks, Workspace& ws, RunMode mode) {
    // Only the first 32,768 bytes are used; anything after them is ignored.
    if (blocks.size() < kBlockDataSize) {
        throw SylvoraError("DXT1 data too short: " + std::to_string(blocks.size()) + " bytes");
    }
    ws.Blocks.assign(blocks.begin(), blocks.begin() + kBlockDataSize);
    ws.GreyLevels.resize(static_cast<std::size_t>(Image32::kPixelCount));
    WorkImages& img = ws.Images;
    img.PlantBitmap.Fill(kWhite);
    img.ScanBitmap.Fill(kWhite);
    const bool batch = mode == RunMode::Batch;
    const WaterTile& tile = TheWaterTile();
    uint32_t transparentCount = 0;
    const uint8_t* data = blocks.data();
    // Every block writes its 4 x 4 pixels of the texture and of both water maps, so
    // nothing needs filling first: in a batch a transparent texel is palette entry 3,
    // black; outside a batch it shows the water picture.
    for (int k = 0; k < 4096; ++k) {
        // Blocks are 8 bytes each, in file order.
        const uint8_t* block = data + 8 * k;
        std::array<uint32_t, 4> palette{};
        const bool fourColour = DecodePalette(block, palette);
        // The grey level of each palette entry once, not of each texel.
        std::array<uint8_t, 4> greys{};
        for (std::size_t i = 0; i < 4; ++i) {
            greys[i] = static_cast<uint8_t>(GreyPixel(palette[i]));
        }
        const uint32_t indices = GetU32(block + 4);
        // For k = 65: x0 = 4 and rowBase = 251, so the block fills columns 4..7 of rows 251 down
        // to 248.
        const int x0 = 4 * (k % 64);
        const int rowBase = 255 - 4 * (k / 64);
        for (int r = 0; r < 4; ++r) {
            const int y = rowBase - r;
            uint32_t* tex = img.TextureBitmap.Row(y) + x0;
            uint32_t* water = img.WaterBitmap.Row(y) + x0;
            uint32_t* backup = img.WaterBackupBitmap.Row(y) + x0;
            uint8_t* grey = ws.GreyLevels.data() + static_cast<std::size_t>(y * 256 + x0);
            // Each texel row of the block takes one byte of the index word, its lowest byte being
            // row 0.
            const uint32_t rowIndices = indices >> (8 * r);
            for (int c = 0; c < 4; ++c) {
                const uint32_t index = (rowIndices >> (2 * c)) & 3u;
                const bool transparent = index == 3 && !fourColour;
                // The water maps are white at transparent texels and black everywhere else.
                const uint32_t w = transparent ? kWhite : kBlack;
                water[c] = w;
                backup[c] = w;
                tex[c] = palette[index];
                grey[c] = greys[index];
                if (transparent) {
                    ++transparentCount;
                    if (!batch) {
                        // Modulo 64 repeats the water picture four times across and down the
                        // 256-pixel image.
                        tex[c] = tile.pixels[static_cast<std::size_t>(
                            (y % kWaterTileSize) * kWaterTileSize + (x0 + c) % kWaterTileSize)];
                        grey[c] = static_cast<uint8_t>(GreyPixel(tex[c]));
                    }
                }
            }
        }
    }
    ws.TransparentCount = transparentCount;
}

std::string TooShortMessage(std::string_view path, std::uintmax_t size) {
    return "Texture file " + std::string(path) + " is too short: " + std::to_string(size) +
           " bytes, a DXT1 texture needs at least " + std::to_string(kMinTextureFileSize);
}

bool LoadTextureBytes(const std::string& path, std::vector<uint8_t>& buffer, MessageSink& messages,
                      TextureStatus* status, ProgressSink* progress) {
    TextureStatus ignored{};
    TextureStatus& result = status ? *status : ignored;
    // Only a regular file is read: a FIFO, a device or a folder of that name is an
    // error that says what it is (never a wait on a FIFO), not a missing texture.
    // Only the header and the first 32,768 bytes of blocks are ever used, so that is
    // all that is loaded, whatever the file's length (mipmaps may follow).
    buffer.resize(kMinTextureFileSize);
    const int readError = ReadFileStart(path, buffer, Links::Follow);
    // A missing file returns before the progress caption is set, so it shows no phase and no
    // message.
    if (readError == ENOENT) {
        result = TextureStatus::Missing;
        return false;
    }
    if (progress) {
        progress->SetPhase(kPhaseReadingFile);
    }
    if (readError != 0) {
        throw SylvoraError(IoError("Cannot read texture", path, readError));
    }

    // Size is read back after the read, and each later check tests only the bytes it needs. A
    // 20-byte file starting "BM" passes the first check, skips the DXT1 test (fewer than 34 bytes)
    // and is reported as too short.
    const std::size_t size = buffer.size();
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
    result = TextureStatus::Ok;
    return true;
}

bool ReadTexture(Workspace& ws, const std::string& path, MessageSink& messages,
                 ProgressSink& progress, TextureStatus* status, RunMode mode) {
    TextureStatus ignored{};
    TextureStatus& result = status ? *status : ignored;
    // The workspace's read buffer is reused from one read to the next.
    std::vector<uint8_t>& buffer = ws.ReadBuffer;
    if (!LoadTextureBytes(path, buffer, messages, &result, &progress)) {
        return false;
    }

    // Skips the 74-byte header; LoadTextureBytes guarantees the 32,768 block bytes that follow.
    DecodeDXT1(std::span<const uint8_t>(buffer).subspan(kTextureHeaderSize), ws, mode);

    TAutoTex& tex = ws.AutoTex;
    tex.TileDigits = TileDigitsOf(path);
    tex.Folder = DirectoryPart(path);
    tex.Loaded = true;
    tex.Thresholded = true;
    // The later stages are marked not done, so each one runs again for this texture.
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
