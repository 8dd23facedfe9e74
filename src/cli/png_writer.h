// Writes 32-bit work images (0x00RRGGBB) as 8-bit RGB PNG files, through stb_image_write
// (header-only, so the Linux and the Windows builds encode with the very same code).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sylvora::cli {

// Throws SylvoraError naming the file when it cannot be written; the file appears
// whole or not at all.
void WritePng(const std::string& path, std::span<const uint32_t> pixels, int width, int height);

}  // namespace sylvora::cli
