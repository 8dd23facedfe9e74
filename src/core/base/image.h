// Image32: one 256 x 256 work image of 32-bit pixels, row 0 on top.
//
// A pixel is one uint32_t whose bytes in memory are blue, green, red and a fourth
// byte (0x00RRGGBB on a little-endian machine). Pixels are compared and written as
// whole values: black is 0, white is 0x00FFFFFF. The pixel buffer is allocated once
// by the constructor; copying one image into another reuses the target's buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace sylvora {

inline constexpr uint32_t kBlack = 0x00000000u;
inline constexpr uint32_t kWhite = 0x00FFFFFFu;

constexpr uint32_t MakePixel(uint32_t red, uint32_t green, uint32_t blue) {
    return blue | (green << 8) | (red << 16);
}
constexpr uint32_t PixelRed(uint32_t p) {
    return (p >> 16) & 0xFFu;
}
constexpr uint32_t PixelGreen(uint32_t p) {
    return (p >> 8) & 0xFFu;
}
constexpr uint32_t PixelBlue(uint32_t p) {
    return p & 0xFFu;
}

class Image32 {
  public:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 256;
    static constexpr int kPixelCount = kWidth * kHeight;

    Image32() : pixels_(kPixelCount, kBlack) {}
    Image32(const Image32&) = default;
    Image32(Image32&&) noexcept = default;
    // Assignment copies into the existing buffer: no allocation once both exist.
    Image32& operator=(const Image32& other) {
        if (this != &other) {
            std::copy(other.pixels_.begin(), other.pixels_.end(), pixels_.begin());
        }
        return *this;
    }
    Image32& operator=(Image32&&) noexcept = default;

    uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * kWidth; }
    const uint32_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * kWidth;
    }
    uint32_t& At(int x, int y) { return Row(y)[x]; }
    uint32_t At(int x, int y) const { return Row(y)[x]; }

    std::span<uint32_t> Pixels() { return pixels_; }
    std::span<const uint32_t> Pixels() const { return pixels_; }

    void Fill(uint32_t value) { std::fill(pixels_.begin(), pixels_.end(), value); }

    friend bool operator==(const Image32& a, const Image32& b) { return a.pixels_ == b.pixels_; }

  private:
    std::vector<uint32_t> pixels_;
};

}  // namespace sylvora
