// Textures drawn block by block for the planting tests: each 4 x 4 block is dark
// vegetation, water (transparent), bright ground or pure black; and the white pixels
// of a mask as a set, to compare with the squares expected.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/base/image.h"
#include "core/tile/texture.h"
#include "core/tile/workspace.h"
#include "test_util.h"

namespace sylvora::test {

enum class Ground { Vegetation, Water, Bright, Black };

// RGB565 of the dark vegetation: red 16, green 48, blue 16, grey level 26.
inline constexpr uint16_t kVegetation565 = (2u << 11) | (12u << 5) | 2u;
inline constexpr uint32_t kVegetationGrey = (16 + 48 + 16) / 3;

// 32,768 bytes of blocks; kind(bx, by) names the block in block column bx and block row
// by, both 0..63, by = 0 being the top of the image (texels 4 by .. 4 by + 3).
inline std::vector<uint8_t> BlocksOf(const std::function<Ground(int bx, int by)>& kind) {
    std::vector<uint8_t> blocks;
    blocks.reserve(32768);
    for (int k = 0; k < 4096; ++k) {
        const int bx = k % 64;
        const int by = 63 - k / 64;  // the file runs from the bottom of the image up
        std::array<uint8_t, 8> b{};
        switch (kind(bx, by)) {
            case Ground::Vegetation:
                b = MakeBlock(kVegetation565, kVegetation565, 0);
                break;
            case Ground::Water:
                b = MakeBlock(0, 0, 0xFFFFFFFFu);  // three-colour block, every index 3
                break;
            case Ground::Bright:
                b = MakeBlock(0xFFFF, 0xFFFF, 0);
                break;
            case Ground::Black:
                b = MakeBlock(0, 0, 0);
                break;
        }
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    return blocks;
}

// Vegetation everywhere except a square lake of texels lo .. hi in both directions
// (lo and hi + 1 multiples of 4).
inline std::vector<uint8_t> LakeBlocks(int lo = 96, int hi = 159) {
    return BlocksOf([=](int bx, int by) {
        const bool inX = 4 * bx >= lo && 4 * bx + 3 <= hi;
        const bool inY = 4 * by >= lo && 4 * by + 3 <= hi;
        return inX && inY ? Ground::Water : Ground::Vegetation;
    });
}

// Writes the texture into dir and opens it into ws; fails the test if it cannot.
inline void OpenTexture(Workspace& ws, const TempDir& dir, const std::vector<uint8_t>& blocks,
                        const std::string& name = "021013210321021Su.bmp",
                        RunMode mode = RunMode::Single) {
    const std::string path = dir.File(name);
    WriteBytes(path, MakeTextureFile(blocks));
    RecordingMessages messages;
    NullProgress progress;
    if (!ReadTexture(ws, path, messages, progress, nullptr, mode)) {
        throw std::runtime_error("test texture could not be read: " + path);
    }
}

// Every white pixel of an image, as (x, y).
inline std::set<std::pair<int, int>> WhitePixels(const Image32& image) {
    std::set<std::pair<int, int>> white;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (image.At(x, y) == kWhite) {
                white.insert({x, y});
            }
        }
    }
    return white;
}

// The pixels of the square x1 .. x2, y1 .. y2, edges included.
inline std::set<std::pair<int, int>> Square(int x1, int y1, int x2, int y2) {
    std::set<std::pair<int, int>> s;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            s.insert({x, y});
        }
    }
    return s;
}

// A texture file that is vegetation from edge to edge.
inline std::vector<uint8_t> Forest() {
    return MakeTextureFile(BlocksOf([](int, int) { return Ground::Vegetation; }));
}

}  // namespace sylvora::test
