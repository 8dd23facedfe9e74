#include "cli/png_writer.h"

#ifdef SYLVORA_HAVE_PNG
#include <png.h>
#endif

#include <vector>

#include "core/file_io.h"
#include "core/image.h"
#include "core/report.h"

namespace sylvora::cli {

#ifndef SYLVORA_HAVE_PNG

void WritePng(const std::string&, std::span<const uint32_t>, int, int) {
    throw SylvoraError(std::string(kMsgNoPng));
}

#else

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

}  // namespace

void WritePng(const std::string& path, std::span<const uint32_t> pixels, int width, int height) {
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw SylvoraError(CannotWrite(path, "image size does not match its pixels"));
    }
    std::vector<uint8_t> encoded;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw SylvoraError(CannotWrite(path, "out of memory"));
    }
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw SylvoraError(CannotWrite(path, "PNG encoding failed"));
    }
    png_set_write_fn(png, &encoded, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(PixelRed(src[x]));
            row[3 * x + 1] = static_cast<uint8_t>(PixelGreen(src[x]));
            row[3 * x + 2] = static_cast<uint8_t>(PixelBlue(src[x]));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    WriteFileAtomically(path, encoded);
}

#endif

}  // namespace sylvora::cli
