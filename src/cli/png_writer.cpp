#include "cli/png_writer.h"

#include <vector>

#include "core/base/file_io.h"
#include "core/base/image.h"
#include "core/base/report.h"

// The encoder lives in this file only (static functions), and writes to memory: the
// file itself is written by WriteFileAtomically, like every other file of ours.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace sylvora::cli {

namespace {

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

void WritePng(const std::string& path, std::span<const uint32_t> pixels, int width, int height) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw SylvoraError(CannotWrite(path, "image size does not match its pixels"));
    }
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(PixelRed(pixels[i]));
        rgb[3 * i + 1] = static_cast<uint8_t>(PixelGreen(pixels[i]));
        rgb[3 * i + 2] = static_cast<uint8_t>(PixelBlue(pixels[i]));
    }
    std::vector<uint8_t> encoded;
    if (stbi_write_png_to_func(AppendBytes, &encoded, width, height, 3, rgb.data(), width * 3) ==
        0) {
        throw SylvoraError(CannotWrite(path, "PNG encoding failed"));
    }
    WriteFileAtomically(path, encoded);
}

}  // namespace sylvora::cli
