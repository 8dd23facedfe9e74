// The window's "Build Agn" against what a batch worker computes for the same tile, and
// the slider moves on a built tile, timed in thread CPU time in one run:
//
//   build    the window's build of a sample tile (Engine::Build drawing the picture the
//            view shows into a PreviewPicture) <= 3 x the batch's compute of the same tile
//            (decode, band, planter, file bytes); per-tile ratio, median over the samples
//            (ratio_max: the worst tile; images_ratio: the build through the work images)
//   slider   a slider move on a built tile < 50 us
//
// Counters are in microseconds unless named otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/base/options.h"
#include "core/base/report.h"
#include "core/engine.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/vegetation_mask.h"

#include "bench_common.h"

namespace sylvora {
namespace {

using bench::CopyYardstick;
using bench::LeanWorker;
using bench::Median;
using bench::SampleBlocks;
using bench::SamplePaths;
using bench::TimeUs;

constexpr double kWindowBuildAllowed = 3;
constexpr double kSliderAllowedUs = 50;

// Opens a sample in the engine as the window's open does (its folder holds no
// annotation file or register, and nothing here saves, so nothing is written).
void OpenSample(Engine& engine, const std::string& path) {
    NullMessages messages;
    NullProgress progress;
    if (!engine.Open(path, messages, progress).Read) {
        throw SylvoraError("cannot open sample " + path);
    }
}

void BM_GoalWindowBuild(benchmark::State& state) {
    const auto& paths = SamplePaths();
    const auto& blocks = SampleBlocks();
    if (paths.empty()) {
        state.SkipWithError("no sample textures in " SYLVORA_SAMPLES_DIR);
        return;
    }
    auto engine = std::make_unique<Engine>();
    auto picture = std::make_unique<PreviewPicture>();
    auto worker = std::make_unique<LeanWorker>();
    NullProgress progress;
    NullMessages messages;
    const PlantingOptions opts;
    engine->SetPlantingOptions(opts);
    CopyYardstick copy;
    // The same build through the six work images, as the window built before: the figure
    // the build on planes is measured against.
    TreePlanter planter;
    std::vector<std::vector<double>> window(paths.size()), batch(paths.size()),
        images(paths.size());
    std::vector<double> passes(paths.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            OpenSample(*engine, paths[i]);
            copy.Sample();
            window[i].push_back(
                TimeUs([&] { passes[i] = engine->Build(progress, messages, *picture).Passes; }));
            benchmark::ClobberMemory();
            batch[i].push_back(TimeUs([&] { worker->Run(blocks[i], opts); }));
            benchmark::ClobberMemory();
            images[i].push_back(TimeUs(
                [&] { PlantTile(planter, engine->Tile(), opts, progress, messages, *picture); }));
            benchmark::ClobberMemory();
        }
    }
    // The window's own steps, for the figures behind the ratio: the texture painted into
    // the picture (once a pass), the merged grey image the sliders threshold, the trees
    // and the layer drawn (once a pass).
    std::vector<double> paint, scan, draw;
    auto band = std::make_unique<BitPlane>();
    auto grey = std::make_unique<Image32>();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        OpenSample(*engine, paths[i]);
        engine->Build(progress, messages, *picture);
        const Workspace& ws = engine->Tile();
        for (int k = 0; k < 5; ++k) {
            paint.push_back(TimeUs([&] { picture->PaintTexture(ws); }));
            scan.push_back(TimeUs([&] { ScanAndMerge(ws.GreyLevels, *band, *grey); }));
            draw.push_back(TimeUs([&] {
                picture->DrawTrees(ws, false);
                picture->DrawHouses(ws);
            }));
        }
    }
    state.counters["paint_us"] = Median(paint);
    state.counters["scan_us"] = Median(scan);
    state.counters["draw_us"] = Median(draw);
    std::vector<double> windowUs, batchUs, ratios, imagesUs, imagesRatios;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        imagesUs.push_back(Median(images[i]));
        imagesRatios.push_back(Median(batch[i]) > 0 ? imagesUs.back() / Median(batch[i]) : 0);
        windowUs.push_back(Median(window[i]));
        batchUs.push_back(Median(batch[i]));
        ratios.push_back(batchUs.back() > 0 ? windowUs.back() / batchUs.back() : 0);
    }
    const double ratio = Median(ratios);
    state.counters["window_us"] = Median(windowUs);
    state.counters["window_max_us"] = *std::max_element(windowUs.begin(), windowUs.end());
    state.counters["batch_us"] = Median(batchUs);
    state.counters["images_us"] = Median(imagesUs);
    state.counters["images_ratio"] = Median(imagesRatios);
    state.counters["copy_us"] = copy.MedianUs();
    state.counters["ratio"] = ratio;
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["allowed"] = kWindowBuildAllowed;
    state.counters["met"] = ratio <= kWindowBuildAllowed ? 1 : 0;
    state.counters["tiles"] = static_cast<double>(paths.size());
    state.counters["passes_max"] = *std::max_element(passes.begin(), passes.end());
    state.counters["passes_median"] = Median(passes);
}

// Both sliders in turn, over their whole ranges, on a tile that was built.
void BM_GoalWindowSliderMove(benchmark::State& state) {
    const auto& paths = SamplePaths();
    if (paths.empty()) {
        state.SkipWithError("no sample textures in " SYLVORA_SAMPLES_DIR);
        return;
    }
    auto engine = std::make_unique<Engine>();
    auto picture = std::make_unique<PreviewPicture>();
    NullProgress progress;
    NullMessages messages;
    OpenSample(*engine, paths.front());
    engine->Build(progress, messages, *picture);
    std::vector<double> planting, resolution;
    int plantingAt = kPlantingMin;
    int resolutionAt = kResolutionMin;
    for (auto _ : state) {
        planting.push_back(
            TimeUs([&] { benchmark::DoNotOptimize(engine->SetPlanting(plantingAt)); }));
        benchmark::ClobberMemory();
        resolution.push_back(
            TimeUs([&] { benchmark::DoNotOptimize(engine->SetResolution(resolutionAt)); }));
        benchmark::ClobberMemory();
        plantingAt = plantingAt == kPlantingMax ? kPlantingMin : plantingAt + 1;
        resolutionAt = resolutionAt == kResolutionMax ? kResolutionMin : resolutionAt + 1;
    }
    const double us = std::max(Median(planting), Median(resolution));
    state.counters["planting_us"] = Median(planting);
    state.counters["resolution_us"] = Median(resolution);
    state.counters["allowed_us"] = kSliderAllowedUs;
    state.counters["met"] = us < kSliderAllowedUs ? 1 : 0;
}

BENCHMARK(BM_GoalWindowBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoalWindowSliderMove)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sylvora
