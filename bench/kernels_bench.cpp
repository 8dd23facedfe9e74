// The lean tile path against a yardstick measured in the same run: each goal case times
// its subject and copying 256 KB (one Image32 into another) alternately, in thread CPU
// time, and reports the medians, their ratio, the ratio allowed and whether it is met.
//
//   goal 1  per-tile compute of the samples at the start settings (decode, band, planter,
//           file bytes; no file input or output): median over the tiles <= 12 x copy
//   goal 2  the planter on a free mask at maximum 100 (19 passes) <= 60 x copy
//   goal 3  the water band at w = 24 on a mask with 15-30 % water <= cv::dilate with a
//           49 x 49 rectangle on the same mask / 4 ("not measured" without OpenCV)
//   goal 4  a slider move on an open tile < 50 us; the 1104-name area list < 50 ms
//
// Counters are in microseconds unless named otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/base/file_io.h"
#include "core/files/agn.h"
#include "core/runs/batch.h"
#include "core/tile/planter.h"
#include "core/tile/texture.h"
#include "core/tile/tile_kernels.h"
#include "core/tile/vegetation_mask.h"
#include "core/tile/workspace.h"

#include "bench_common.h"

#ifdef SYLVORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace sylvora {
namespace {

using bench::CopyYardstick;
using bench::LeanWorker;
using bench::Median;
using bench::ReportRatio;
using bench::SampleBlocks;
using bench::TimeUs;

// ---- Goal 1: per-tile compute on the samples ----

void BM_Goal1_TileCompute(benchmark::State& state) {
    const auto& samples = SampleBlocks();
    if (samples.empty()) {
        state.SkipWithError("no sample textures in " SYLVORA_SAMPLES_DIR);
        return;
    }
    auto worker = std::make_unique<LeanWorker>();
    const PlantingOptions opts;
    CopyYardstick copy;
    std::vector<std::vector<double>> perTile(samples.size());
    std::vector<double> decode, plant;
    for (auto _ : state) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            copy.Sample();
            perTile[i].push_back(TimeUs([&] { worker->Run(samples[i], opts); }));
            benchmark::ClobberMemory();
        }
    }
    // The steps alone on every sample, for the figures behind the total.
    for (const auto& blocks : samples) {
        decode.push_back(TimeUs([&] { worker->tile.Decode(blocks, opts); }));
        plant.push_back(TimeUs([&] { worker->tile.Plant(opts, worker->trees); }));
    }
    std::vector<double> tileMedians;
    for (const auto& t : perTile) {
        tileMedians.push_back(Median(t));
    }
    const double tileUs = Median(tileMedians);
    const double copyUs = copy.MedianUs();
    state.counters["tile_us"] = tileUs;
    state.counters["tile_max_us"] = *std::max_element(tileMedians.begin(), tileMedians.end());
    state.counters["decode_us"] = Median(decode);
    state.counters["plant_us"] = Median(plant);
    state.counters["copy_us"] = copyUs;
    state.counters["tiles"] = static_cast<double>(samples.size());
    ReportRatio(state, tileUs, copyUs, 12);
}

// The same tiles through the work images, as the batch did before the lean path: the
// figure the lean path is measured against in docs/performance.md.
void BM_TileComputeWorkImages(benchmark::State& state) {
    const auto& samples = SampleBlocks();
    if (samples.empty()) {
        state.SkipWithError("no sample textures in " SYLVORA_SAMPLES_DIR);
        return;
    }
    auto ws = std::make_unique<Workspace>();
    TreePlanter planter;
    const PlantingOptions opts;
    const HeaderOptions header;
    NullProgress progress;
    NullMessages messages;
    PreviewSink preview;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& blocks = samples[next];
        next = (next + 1) % samples.size();
        DecodeDXT1(blocks, *ws, RunMode::Batch);
        ws->AutoTex.Loaded = true;
        ws->AutoTex.Thresholded = true;
        ws->AutoTex.Scanned = ws->AutoTex.BoundariesFixed = ws->AutoTex.MaskReady = false;
        ws->AutoTex.MaskMade = ws->AutoTex.WaterMerged = false;
        ResetAgn(*ws, header);
        if (ws->TransparentCount <= kWaterOnlyTexels) {
            planter.Build(*ws, opts, progress, messages, preview, RunMode::Batch);
            if (ws->TreeCount() > 0) {
                benchmark::DoNotOptimize(BuildAgnFile(*ws, header, false));
            }
        }
        benchmark::ClobberMemory();
    }
}

// ---- Goal 2: the planter's worst case ----

void BM_Goal2_FreeMaskMax100(benchmark::State& state) {
    // Dark vegetation everywhere, no water: every pixel free at the start settings.
    std::vector<uint8_t> blocks;
    for (int k = 0; k < 4096; ++k) {
        const uint16_t dark = (2u << 11) | (12u << 5) | 2u;
        const uint8_t b[8] = {static_cast<uint8_t>(dark),
                              static_cast<uint8_t>(dark >> 8),
                              static_cast<uint8_t>(dark),
                              static_cast<uint8_t>(dark >> 8),
                              0,
                              0,
                              0,
                              0};
        blocks.insert(blocks.end(), b, b + 8);
    }
    auto tile = std::make_unique<LeanTile>();
    PlantingOptions opts;
    opts.MaxTrees = 100;
    tile->Decode(blocks, opts);
    std::vector<TreeRect> trees;
    CopyYardstick copy;
    std::vector<double> plant;
    int passes = 0;
    for (auto _ : state) {
        copy.Sample();
        plant.push_back(TimeUs([&] { passes = tile->Plant(opts, trees); }));
        benchmark::ClobberMemory();
    }
    const double plantUs = Median(plant);
    state.counters["plant_us"] = plantUs;
    state.counters["copy_us"] = copy.MedianUs();
    state.counters["passes"] = passes;
    state.counters["trees"] = static_cast<double>(trees.size());
    ReportRatio(state, plantUs, copy.MedianUs(), 60);
}

// ---- Goal 3: the water band against a general dilation ----

// Water discs over about a fifth of the tile, some across its edges.
struct WaterMask {
    Image32 image;
    BitPlane bits{};
    double fraction = 0;
    WaterMask() {
        std::mt19937 rng(5);
        auto uniform = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(rng);
        };
        int white = 0;
        while (white < 65536 / 5) {
            const int cx = uniform(-10, 265), cy = uniform(-10, 265), r = uniform(4, 24);
            for (int y = std::max(0, cy - r); y <= std::min(255, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x <= std::min(255, cx + r); ++x) {
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r &&
                        image.At(x, y) != kWhite) {
                        image.At(x, y) = kWhite;
                        bits[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 64)] |=
                            1ull << (x % 64);
                        ++white;
                    }
                }
            }
        }
        fraction = white / 65536.0;
    }
};

void BM_Goal3_WaterBand24(benchmark::State& state) {
    const WaterMask mask;
    auto band = std::make_unique<BitPlane>();
    auto ws = std::make_unique<Workspace>();
    ws->TransparentCount = 1;
    NullProgress progress;
    std::vector<double> widen, fix, dilate;
#ifdef SYLVORA_HAVE_OPENCV
    cv::setNumThreads(1);  // one thread, as every other figure here
    cv::Mat src(256, 256, CV_8UC1);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            src.at<uint8_t>(y, x) = mask.image.At(x, y) == kWhite ? 255 : 0;
        }
    }
    cv::Mat dst;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(49, 49));
#endif
    for (auto _ : state) {
        widen.push_back(TimeUs([&] { WidenWater(mask.bits, kWaterBorderWide, *band); }, 4));
        benchmark::ClobberMemory();
        fix.push_back(TimeUs([&] {
            ws->Images.WaterBitmap = mask.image;
            FixBoundaries(*ws, ws->Images.WaterBitmap, kWaterBorderWide, progress);
        }));
        benchmark::ClobberMemory();
#ifdef SYLVORA_HAVE_OPENCV
        dilate.push_back(TimeUs([&] { cv::dilate(src, dst, kernel); }));
        benchmark::ClobberMemory();
#endif
    }
    state.counters["water_pct"] = 100 * mask.fraction;
    state.counters["widen_us"] = Median(widen);
    state.counters["fix_boundaries_us"] = Median(fix);  // the window's, copy included
#ifdef SYLVORA_HAVE_OPENCV
    state.counters["cv_dilate_us"] = Median(dilate);
    ReportRatio(state, Median(widen), Median(dilate), 0.25);
    state.counters["fix_ratio"] = Median(fix) / Median(dilate);
#else
    state.SetLabel("cv::dilate not measured: OpenCV was not found");
#endif
}

// ---- Goal 4: the window's slider and the area list ----

void BM_Goal4_SliderMove(benchmark::State& state) {
    const auto& samples = SampleBlocks();
    if (samples.empty()) {
        state.SkipWithError("no sample textures in " SYLVORA_SAMPLES_DIR);
        return;
    }
    auto ws = std::make_unique<Workspace>();
    DecodeDXT1(samples.front(), *ws);
    ws->AutoTex.Loaded = true;
    PlantingOptions opts;
    NullProgress progress;
    PreviewSink preview;
    PrepareMask(*ws, opts, progress, preview);
    std::vector<double> move;
    int position = kPlantingMin;
    for (auto _ : state) {
        move.push_back(TimeUs([&] { benchmark::DoNotOptimize(SetPlanting(*ws, opts, position)); }));
        position = position == kPlantingMax ? kPlantingMin : position + 1;
        benchmark::ClobberMemory();
    }
    const double us = Median(move);
    state.counters["slider_us"] = us;
    state.counters["allowed_us"] = 50;
    state.counters["met"] = us < 50 ? 1 : 0;
}

void BM_Goal4_AreaList(benchmark::State& state) {
    std::vector<double> build;
    std::size_t names = 0;
    for (auto _ : state) {
        TbatchArea area;
        area.North = 46;
        area.West = 10;
        area.South = 44;
        area.East = 12;
        build.push_back(TimeUs([&] { BuildAreaList(area); }));
        names = area.Names.size();
    }
    const double ms = Median(build) / 1000;
    state.counters["area_ms"] = ms;
    state.counters["names"] = static_cast<double>(names);
    state.counters["allowed_ms"] = 50;
    state.counters["met"] = ms < 50 ? 1 : 0;
}

// ---- The lean kernels one by one, on the samples ----

void BM_LeanDecode(benchmark::State& state) {
    const auto& samples = SampleBlocks();
    auto tile = std::make_unique<LeanTile>();
    std::size_t next = 0;
    for (auto _ : state) {
        if (samples.empty()) {
            break;
        }
        benchmark::DoNotOptimize(tile->Decode(samples[next], PlantingOptions{}));
        next = (next + 1) % samples.size();
    }
}

void BM_DecodeColours(benchmark::State& state) {
    const auto& samples = SampleBlocks();
    Image32 texture;
    std::size_t next = 0;
    for (auto _ : state) {
        if (samples.empty()) {
            break;
        }
        DecodeColours(samples[next], texture);
        benchmark::ClobberMemory();
        next = (next + 1) % samples.size();
    }
}

BENCHMARK(BM_Goal1_TileCompute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileComputeWorkImages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Goal2_FreeMaskMax100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Goal3_WaterBand24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Goal4_SliderMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Goal4_AreaList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeanDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeColours)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sylvora
