// Where the pictures of render and plant go: a PNG file, or standard output for "-".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.h"

namespace sylvora::cli {

inline constexpr std::string_view kStandardOutput = "-";

// A picture is written as PNG: the name must end in ".png" (any letter case) or be "-"
// for standard output, which must then not be a terminal. Throws UsageError naming the
// option otherwise.
void CheckPictureTarget(const std::string& target, std::string_view option, const CliIo& io);

// Writes 32-bit pixels (0x00RRGGBB) as a PNG file, whole or not at all, or to standard
// output. Throws SylvoraError naming the file when it cannot be written.
void WritePicture(const std::string& target, std::span<const uint32_t> pixels, int width,
                  int height, CliIo& io);

// Each pixel of a 256 x 256 picture as a block of 2 x 2 (the size the texture view shows).
std::vector<uint32_t> Doubled(std::span<const uint32_t> pixels, int width, int height);

}  // namespace sylvora::cli
