// What the goal benchmarks share: thread CPU time, medians, the 256 KB copy yardstick
// timed alongside each subject, the goal counters, the sample textures, and a batch
// worker's compute of one tile.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/file_io.h"
#include "core/base/image.h"
#include "core/base/report.h"
#include "core/files/agn.h"
#include "core/runs/batch.h"
#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/workspace.h"

namespace sylvora::bench {

// Thread CPU time in nanoseconds: what other programs on the machine do is left out.
inline int64_t ThreadNs() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

inline double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Microseconds that one call of f takes, timed over `calls` calls.
template <typename F>
double TimeUs(F&& f, int calls = 1) {
    const int64_t start = ThreadNs();
    for (int i = 0; i < calls; ++i) {
        f();
    }
    return static_cast<double>(ThreadNs() - start) / 1000.0 / calls;
}

// The yardstick: one 256 KB image copied into another, timed over 8 copies.
class CopyYardstick {
  public:
    CopyYardstick() {
        for (std::size_t i = 0; i < from_.Pixels().size(); ++i) {
            from_.Pixels()[i] = static_cast<uint32_t>(i * 2654435761u);
        }
    }
    void Sample() {
        samples_.push_back(TimeUs(
            [&] {
                to_ = from_;
                benchmark::ClobberMemory();
            },
            8));
    }
    double MedianUs() const { return Median(samples_); }

  private:
    Image32 from_, to_;
    std::vector<double> samples_;
};

inline void ReportRatio(benchmark::State& state, double subjectUs, double yardstickUs,
                        double allowed) {
    const double ratio = yardstickUs > 0 ? subjectUs / yardstickUs : 0;
    state.counters["ratio"] = ratio;
    state.counters["allowed"] = allowed;
    state.counters["met"] = ratio <= allowed ? 1 : 0;
}

// The sample textures of SYLVORA_SAMPLES_DIR that can be read, in name order.
inline const std::vector<std::string>& SamplePaths() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(SYLVORA_SAMPLES_DIR, ec)) {
            if (entry.path().extension() != ".bmp") {
                continue;
            }
            try {
                if (ReadWholeFile(entry.path().string(), 1 << 20).size() >= kMinTextureFileSize) {
                    found.push_back(entry.path().string());
                }
            } catch (const SylvoraError&) {
                // an unreadable sample is left out
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }();
    return all;
}

// The block data (32,768 bytes) of every sample of SamplePaths, in the same order.
inline const std::vector<std::vector<uint8_t>>& SampleBlocks() {
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> loaded;
        for (const std::string& path : SamplePaths()) {
            const std::vector<uint8_t> file = ReadWholeFile(path, 1 << 20);
            loaded.emplace_back(file.begin() + kTextureHeaderSize,
                                file.begin() + kMinTextureFileSize);
        }
        return loaded;
    }();
    return all;
}

// One batch tile from its blocks to its file bytes, as a worker does it: decode, the
// water-only check, ResetAgn, band and planter, the file's bytes.
struct LeanWorker {
    LeanTile tile;
    Workspace ws;
    std::vector<TreeRect> trees;
    HeaderOptions header;
    std::size_t bytes = 0;

    void Run(std::span<const uint8_t> blocks, const PlantingOptions& opts) {
        const uint32_t transparent = tile.Decode(blocks, opts);
        ResetAgn(ws, header);
        if (transparent > kWaterOnlyTexels) {
            return;
        }
        tile.Plant(opts, trees);
        if (!trees.empty()) {
            ws.AutoTex.TreeRects.swap(trees);
            bytes = BuildAgnFile(ws, header, false).size();
        }
    }
};

}  // namespace sylvora::bench
