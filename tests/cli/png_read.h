// Reads back the PNG pictures that commands write, so that tests compare pixels, never
// encoded bytes (the encoder may change).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sylvora::test {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
    const uint8_t* At(int x, int y) const {
        return &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    }
    bool IsGreen(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] == 0 && p[1] == 240 && p[2] == 0;
    }
};

// An 8-bit RGB PNG (path in UTF-8); fails the test on anything else and gives an empty
// picture.
Picture ReadPng(const std::string& path);

}  // namespace sylvora::test
