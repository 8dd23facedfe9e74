/*
 * Reads a PNG file whole, checks with stb_image that it is 8-bit RGB, decodes it to 3-byte pixels
 * and copies them into a Picture. Any failure marks the current test failed and returns an empty
 * picture.
 */
#include "png_read.h"

#include <gtest/gtest.h>

#include "core/base/file_io.h"
#include "core/base/report.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace sylvora::test {

Picture ReadPng(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path, 16u << 20);
    } catch (const SylvoraError& e) {
        ADD_FAILURE() << e.what();
        return Picture{};
    }
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        ADD_FAILURE() << "not a PNG: " << path;
        return Picture{};
    }
    // EXPECT rather than ASSERT, so decoding still goes on; the forced 3 channels below give RGB
    // either way.
    EXPECT_EQ(channels, 3) << path << " is not RGB";
    EXPECT_FALSE(stbi_is_16_bit_from_memory(bytes.data(), size)) << path << " is not 8-bit";
    uint8_t* rgb = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 3);
    if (!rgb) {
        ADD_FAILURE() << "cannot decode " << path << ": " << stbi_failure_reason();
        return Picture{};
    }
    Picture picture{width, height,
                    std::vector<uint8_t>(rgb, rgb + static_cast<std::size_t>(width) * height * 3)};
    stbi_image_free(rgb);
    return picture;
}

}  // namespace sylvora::test
