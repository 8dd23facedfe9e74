// Writes 32-bit work images (0x00RRGGBB) as RGB PNG files through libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sylvora::cli {

// Throws SylvoraError naming the file when it cannot be written; the file appears
// whole or not at all.
void WritePng(const std::string& path, std::span<const uint32_t> pixels, int width, int height);

}  // namespace sylvora::cli
