// The texture file reader and the DXT1 decoder.
//
// File layout (little-endian): a 74-byte header (BMP file header, BMP info header and
// 20 further bytes) whose bytes 0-1 are "BM" and bytes 30-33 "DXT1"; then, from offset
// 74, DXT1 blocks of which exactly the first 32,768 bytes (4,096 blocks) are decoded.
// Width, height, depth and the stored offsets are never looked at.
//
// Block k (0-based, file order) covers image columns 4(k mod 64) .. +3; its texel row r
// (0 = the block's lowest) lands on image row 255 - (4(k div 64) + r), rows counted
// from the top. A block is colour0, colour1 (RGB565) and sixteen 2-bit indices, the
// index of texel (c, r) in bits 2(4r + c) and 2(4r + c) + 1.
// Colours expand by shifting alone: red = R5 * 8, green = G6 * 4, blue = B5 * 8.
// colour0 > colour1: p2 = (2c0 + c1) div 3, p3 = (c0 + 2c1) div 3, per channel;
// otherwise p2 = (c0 + c1) div 2 and index 3 is a transparent texel (water).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/image.h"
#include "core/base/options.h"
#include "core/base/report.h"
#include "core/tile/workspace.h"

namespace sylvora {

inline constexpr std::size_t kTextureHeaderSize = 74;
inline constexpr std::size_t kBlockDataSize = 32768;
inline constexpr std::size_t kMinTextureFileSize = kTextureHeaderSize + kBlockDataSize;

inline constexpr std::string_view kPhaseReadingFile = "Reading file";
inline constexpr std::string_view kMsgNotBmp = "Not a bmp file.";
inline constexpr std::string_view kMsgNotDxt1 = "Not DXT1 format file";

inline constexpr int kWaterTileSize = 64;

// Colour of the 64 x 64 rippled water picture drawn behind transparent texels
// outside a batch. Mid blue-grey; the mean of red, green and blue stays within 134..172.
uint32_t WaterTilePixel(int x, int y);

// The palette of one 8-byte block: colour0, colour1 and the two colours between them,
// entry 3 black (0) in a three-colour block. Returns true for a four-colour block
// (colour0 > colour1), in which no texel is transparent.
inline bool DecodePalette(const uint8_t* block, std::array<uint32_t, 4>& palette) {
    const uint32_t c0 = uint32_t{block[0]} | (uint32_t{block[1]} << 8);
    const uint32_t c1 = uint32_t{block[2]} | (uint32_t{block[3]} << 8);
    const uint32_t r0 = ((c0 >> 11) & 0x1Fu) * 8, g0 = ((c0 >> 5) & 0x3Fu) * 4,
                   b0 = (c0 & 0x1Fu) * 8;
    const uint32_t r1 = ((c1 >> 11) & 0x1Fu) * 8, g1 = ((c1 >> 5) & 0x3Fu) * 4,
                   b1 = (c1 & 0x1Fu) * 8;
    palette[0] = MakePixel(r0, g0, b0);
    palette[1] = MakePixel(r1, g1, b1);
    if (c0 > c1) {
        palette[2] = MakePixel((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        palette[3] = MakePixel((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
        return true;
    }
    palette[2] = MakePixel((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
    palette[3] = kBlack;
    return false;
}

// Decodes one 8-byte block into 16 pixels (index 4r + c, r = 0 the block's lowest
// row) and a mask of transparent texels (bit 4r + c). Returns the transparent count.
int DecodeBlock(const uint8_t* block, std::array<uint32_t, 16>& pixels, uint32_t& transparentMask);

// Decodes the first 32,768 bytes of blocks into the work images: TextureBitmap (the
// colours, over black in a batch and over the water tile otherwise), WaterBitmap
// and WaterBackupBitmap (white at transparent texels), ScanBitmap and PlantBitmap
// (white), and TransparentCount; keeps the blocks in Blocks and the grey levels of
// TextureBitmap in GreyLevels. blocks must hold at least 32,768 bytes.
void DecodeDXT1(std::span<const uint8_t> blocks, Workspace& ws, RunMode mode = RunMode::Single);

// What ReadTexture reports besides true/false, for callers that explain a failure.
enum class TextureStatus { Ok, Missing, NotBmp, NotDxt1, TooShort };

// Reads and checks a texture file without decoding it: on true, buffer holds the header
// and the first 32,768 bytes of blocks (from offset kTextureHeaderSize), whatever the
// file's length. Returns false when there is no file (no message), when it is not a DXT1
// texture ("Not a bmp file.", "Not DXT1 format file") or when it is too short (a message
// naming the file). An input/output error, or a name taken by something that is not a
// regular file (a FIFO, a device, a folder), throws SylvoraError naming the file. status,
// when given, receives the reason; progress, when given, gets the reading caption once
// the file is known to exist.
bool LoadTextureBytes(const std::string& path, std::vector<uint8_t>& buffer, MessageSink& messages,
                      TextureStatus* status = nullptr, ProgressSink* progress = nullptr);

// Reads, checks and decodes a texture file and makes it the current texture.
// Returns false, with the workspace exactly as it was, when there is no file (no
// message), when it is not a DXT1 texture ("Not a bmp file.", "Not DXT1 format file")
// or when it is too short (a message naming the file). An input/output error throws
// SylvoraError naming the file. status, when given, receives the reason. A texture
// read starts with no planted trees.
bool ReadTexture(Workspace& ws, const std::string& path, MessageSink& messages,
                 ProgressSink& progress, TextureStatus* status = nullptr,
                 RunMode mode = RunMode::Single);

// The text shown for a texture that is too short to hold its header and blocks.
std::string TooShortMessage(std::string_view path, std::uintmax_t size);

}  // namespace sylvora
