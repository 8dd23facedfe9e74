/*
 * Sends a picture either to a named PNG file or to standard output as "-". CheckPictureTarget runs
 * first and refuses a terminal or a name not ending in .png. WritePicture writes a named file
 * directly through WritePng. For standard output, it encodes into a temporary file, reads that
 * file back and copies the bytes to io.out. Doubled enlarges a picture to twice its width and
 * height before it is written.
 */
#include "cli/picture_output.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <vector>

#include "cli/png_writer.h"
#include "core/base/file_io.h"
#include "core/base/names.h"

#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define SYLVORA_GETPID _getpid
#else
#include <unistd.h>
#define SYLVORA_GETPID getpid
#endif

namespace sylvora::cli {

namespace {

// The system's folder for temporary files, as UTF-8 text.
std::string TemporaryFolder() {
    // The system's own temporary folder, so the picture's passage through a file needs no writable
    // current folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
#ifdef _WIN32
    // On Windows the native path is wide text; its UTF-8 form is copied byte for byte into a
    // std::string.
    const std::u8string text = folder.u8string();
    return std::string(text.begin(), text.end());
#else
    return folder.string();
#endif
}

// Removes the file when it goes out of scope.
class RemovedAtEnd {
  public:
    explicit RemovedAtEnd(std::string path) : path_(std::move(path)) {}
    // The result of std::remove is ignored: a file that cannot be removed does not turn a written
    // picture into an error.
    ~RemovedAtEnd() { std::remove(path_.c_str()); }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

  private:
    std::string path_;
};

}  // namespace

void CheckPictureTarget(const std::string& target, std::string_view option, const CliIo& io) {
    // "-" is tested before the extension, so standard output needs no ".png".
    if (target == kStandardOutput) {
        if (io.outIsTerminal) {
            throw UsageError(std::string(option) +
                             " -: standard output is a terminal; send it to a file or a "
                             "program (> tile.png, | display)");
        }
        return;
    }
    if (!EndsWithIgnoringCase(target, ".png")) {
        throw UsageError(std::string(option) + " " + target +
                         ": pictures are written as PNG; give a name ending in .png, or - for "
                         "standard output");
    }
}

void WritePicture(const std::string& target, std::span<const uint32_t> pixels, int width,
                  int height, CliIo& io) {
    if (target != kStandardOutput) {
        WritePng(target, pixels, width, height);
        return;
    }
    // The encoder writes files; the picture goes through a temporary one on its way out.
    static std::atomic<unsigned> serial{0};
    // The process id and a per-process counter keep names apart, e.g. sylvora-4242-0.png then
    // sylvora-4242-1.png, so two calls or two processes never share one.
    const std::string temporary =
        JoinPath(TemporaryFolder(), "sylvora-" + std::to_string(SYLVORA_GETPID()) + "-" +
                                        std::to_string(serial++) + ".png");
    // Made before WritePng, so the temporary file goes even when encoding or reading it throws.
    const RemovedAtEnd removed(temporary);
    WritePng(temporary, pixels, width, height);
    // Read back with a limit of 64 MiB (64 << 20 bytes); a larger file throws.
    const std::vector<uint8_t> bytes = ReadWholeFile(temporary, 64u << 20);
#ifdef _WIN32
    if (&io.out == &std::cout) {
        // The picture's bytes as they are: no line-end translation on their way out.
        std::cout.flush();
        _setmode(_fileno(stdout), _O_BINARY);
    }
#endif
    io.out.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    io.out.flush();
    // Checked after the flush, so a failed write and a failed flush both end here.
    if (!io.out) {
        throw SylvoraError(CannotWrite("standard output", "the picture could not be written"));
    }
}

// The result is 2 * width wide and four times as long as pixels. Pixel (x, y) fills columns 2x and
// 2x+1 of rows 2y and 2y+1. For width 256, pixel (1, 0) lands at 2, 3, 514 and 515.
std::vector<uint32_t> Doubled(std::span<const uint32_t> pixels, int width, int height) {
    std::vector<uint32_t> doubled(pixels.size() * 4);
    const std::size_t w = static_cast<std::size_t>(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const uint32_t p = pixels[y * w + x];
            const std::size_t at = (2 * y) * (2 * w) + 2 * x;
            doubled[at] = doubled[at + 1] = p;
            doubled[at + 2 * w] = doubled[at + 2 * w + 1] = p;
        }
    }
    return doubled;
}

}  // namespace sylvora::cli
