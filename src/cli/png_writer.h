// Writes 32-bit work images (0x00RRGGBB) as RGB PNG files through libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sylvora::cli {

inline constexpr std::string_view kMsgNoPng = "PNG output is not available in this build";

// Throws SylvoraError naming the file when it cannot be written; the file appears
// whole or not at all. In a build without libpng it throws kMsgNoPng.
void WritePng(const std::string& path, std::span<const uint32_t> pixels, int width, int height);

}  // namespace sylvora::cli
