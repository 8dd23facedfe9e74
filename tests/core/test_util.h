// Shared helpers of the core tests: a scratch folder, a message recorder,
// builders for texture files made block by block, and register file bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#endif

#include "core/base/file_io.h"
#include "core/base/names.h"
#include "core/base/report.h"
#include "core/tile/preview.h"

namespace sylvora::test {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("sylvora-test-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++));
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The i-th tile number from first on (i = 0: first itself when it is one): the numbers
// whose decimal digits are all 0 to 3, as a tile name's are.
inline int64_t NthTileNumber(int64_t first, int i) {
    const auto isTile = [](int64_t n) {
        for (; n > 0; n /= 10) {
            if (n % 10 > 3) {
                return false;
            }
        }
        return true;
    };
    int64_t n = first;
    while (!isTile(n)) {
        ++n;
    }
    for (int k = 0; k < i; ++k) {
        do {
            ++n;
        } while (!isTile(n));
    }
    return n;
}

// The annotation file's name of a tile number.
inline std::string AgnName(int64_t tile) {
    return PadTileNumber(tile) + "an.agn";
}

// The temporary files a writer left in dir (none, after any run that ended).
inline std::vector<std::string> TemporaryFilesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

using RecordingMessages = CollectMessages;

// What an Engine's calls report to: the messages kept, progress and pictures let go.
struct EngineSinks {
    RecordingMessages messages;
    NullProgress progress;
    PreviewSink preview;
};

// A texture name of a tile, for tests that need one tile.
inline constexpr const char* kTileTexture = "013001010101010Su.bmp";

class RecordingProgress final : public ProgressSink {
  public:
    void SetPhase(std::string_view caption) override { phases.emplace_back(caption); }
    void SetProgress(int position) override { positions.push_back(position); }
    void ProcessEvents() override { ++eventsProcessed; }
    std::vector<std::string> phases;
    std::vector<int> positions;
    int eventsProcessed = 0;
};

inline std::array<uint8_t, 8> MakeBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {static_cast<uint8_t>(c0),
            static_cast<uint8_t>(c0 >> 8),
            static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8),
            static_cast<uint8_t>(indices),
            static_cast<uint8_t>(indices >> 8),
            static_cast<uint8_t>(indices >> 16),
            static_cast<uint8_t>(indices >> 24)};
}

// 32,768 bytes of blocks, every block the same.
inline std::vector<uint8_t> UniformBlocks(uint16_t c0, uint16_t c1, uint32_t indices) {
    std::vector<uint8_t> blocks;
    blocks.reserve(32768);
    const auto b = MakeBlock(c0, c1, indices);
    for (int k = 0; k < 4096; ++k) {
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    return blocks;
}

// A texture file: the 74-byte header (signature and compression code as given)
// followed by the blocks.
inline std::vector<uint8_t> MakeTextureFile(const std::vector<uint8_t>& blocks,
                                            const char* signature = "BM",
                                            const char* compression = "DXT1") {
    std::vector<uint8_t> file(74 + blocks.size(), 0);
    file[0] = static_cast<uint8_t>(signature[0]);
    file[1] = static_cast<uint8_t>(signature[1]);
    const uint32_t size = static_cast<uint32_t>(74 + blocks.size());
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = static_cast<uint8_t>(size >> (8 * i));
        file[30 + i] = static_cast<uint8_t>(compression[i]);
    }
    file[10] = 74;
    file[14] = 40;
    file[18 + 1] = 1;  // width 256
    file[22 + 1] = 1;  // height 256
    file[26] = 1;
    file[28] = 24;
    std::copy(blocks.begin(), blocks.end(), file.begin() + 74);
    return file;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// A register file: the signature, the count as given, then the tiles.
inline std::vector<uint8_t> RegisterBytes(const std::vector<int64_t>& tiles, int32_t count,
                                          std::string_view signature = "SY01") {
    std::vector<uint8_t> b(signature.begin(), signature.end());
    PutU32(b, static_cast<uint32_t>(count));
    for (int64_t t : tiles) {
        PutU64(b, static_cast<uint64_t>(t));
    }
    return b;
}

inline std::vector<uint8_t> RegisterBytes(const std::vector<int64_t>& tiles) {
    return RegisterBytes(tiles, static_cast<int32_t>(tiles.size()));
}

#ifndef _WIN32
// Runs write with the process's file size limit at limitBytes (SIGXFSZ ignored, so a
// write past it fails half way, as on a full disk) and gives back the text of the
// SylvoraError it threw, or "" when it threw none. Permission bits do not stop root; a
// file size limit does.
inline std::string ErrorUnderFileSizeLimit(std::uintmax_t limitBytes,
                                           const std::function<void()>& write) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(limitBytes);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    try {
        write();
    } catch (const SylvoraError& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    return error;
}
#endif

}  // namespace sylvora::test
