// The woods detectors' cost, in thread CPU time, medians:
//
//   per-tile compute of the samples and of the real tiles (decode, band, planter, file
//   bytes) with the colour detector and with a trained one, each timed alternately with
//   the grey rule: the ratio to the grey rule (the batch's goal is <= 1.1 x wall time,
//   measured by batch_throughput; this is the compute alone)
//   training on the first 20 rectangles of the labelled set: the textures read and
//   decoded, the model fitted and its table made (goal < 1 s)
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "core/base/file_io.h"
#include "core/tile/texture.h"
#include "core/tile/wood_detector.h"

namespace sylvora {
namespace {

using bench::LeanWorker;
using bench::Median;
using bench::SampleBlocks;
using bench::TimeUs;

// The first count rectangles of the labelled set, texture paths made whole.
std::vector<WoodPatch> LabelledPatches(std::size_t count) {
    std::vector<WoodPatch> out;
    std::ifstream in(SYLVORA_LABELLED_DIR "/patches.txt");
    std::string line;
    while (out.size() < count && std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string where, what;
        if (words >> where >> what) {
            WoodPatch p = ParseWoodPatch(where, what == "wood");
            p.Texture = std::string(SYLVORA_LABELLED_DIR "/") + p.Texture;
            out.push_back(p);
        }
    }
    return out;
}

const std::vector<std::vector<uint8_t>>& RealTiles() {
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> loaded;
        std::vector<std::string> paths;
        for (const WoodPatch& p : LabelledPatches(1000)) {
            if (std::find(paths.begin(), paths.end(), p.Texture) == paths.end()) {
                paths.push_back(p.Texture);
            }
        }
        for (const std::string& path : paths) {
            const std::vector<uint8_t> file = ReadWholeFile(path, 1 << 20);
            loaded.emplace_back(file.begin() + kTextureHeaderSize,
                                file.begin() + kMinTextureFileSize);
        }
        return loaded;
    }();
    return all;
}

// Per-tile compute under a detector against the grey rule, tile by tile alternately.
void TileComputeAgainstGrey(benchmark::State& state, const std::vector<std::vector<uint8_t>>& tiles,
                            std::shared_ptr<const WoodDetector> detector) {
    if (tiles.empty()) {
        state.SkipWithError("no textures");
        return;
    }
    auto worker = std::make_unique<LeanWorker>();
    PlantingOptions grey;
    PlantingOptions coloured;
    coloured.Detector = std::move(detector);
    std::vector<double> greyUs, detectorUs;
    for (auto _ : state) {
        for (const auto& blocks : tiles) {
            greyUs.push_back(TimeUs([&] { worker->Run(blocks, grey); }));
            detectorUs.push_back(TimeUs([&] { worker->Run(blocks, coloured); }));
            benchmark::ClobberMemory();
        }
    }
    const double g = Median(greyUs);
    const double d = Median(detectorUs);
    state.counters["grey_us"] = g;
    state.counters["detector_us"] = d;
    state.counters["ratio"] = g > 0 ? d / g : 0;
}

std::shared_ptr<const WoodDetector> TrainedOnTheLabelledSet() {
    static const auto detector = WoodDetector::Trained(TrainWoodModel(LabelledPatches(1000)));
    return detector;
}

void BM_TileCompute_Colour_Samples(benchmark::State& state) {
    TileComputeAgainstGrey(state, SampleBlocks(), WoodDetector::BuiltIn());
}
void BM_TileCompute_Trained_Samples(benchmark::State& state) {
    TileComputeAgainstGrey(state, SampleBlocks(), TrainedOnTheLabelledSet());
}
void BM_TileCompute_Colour_RealTiles(benchmark::State& state) {
    TileComputeAgainstGrey(state, RealTiles(), WoodDetector::BuiltIn());
}
void BM_TileCompute_Trained_RealTiles(benchmark::State& state) {
    TileComputeAgainstGrey(state, RealTiles(), TrainedOnTheLabelledSet());
}

void BM_TrainTwentyRectangles(benchmark::State& state) {
    const std::vector<WoodPatch> patches = LabelledPatches(20);
    std::vector<double> us;
    for (auto _ : state) {
        us.push_back(TimeUs([&] {
            const auto detector = WoodDetector::Trained(TrainWoodModel(patches));
            benchmark::DoNotOptimize(detector.get());
        }));
    }
    const double median = Median(us);
    state.counters["rectangles"] = static_cast<double>(patches.size());
    state.counters["train_ms"] = median / 1000;
    state.counters["met"] = median < 1e6 ? 1 : 0;
}

BENCHMARK(BM_TileCompute_Colour_Samples)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileCompute_Trained_Samples)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileCompute_Colour_RealTiles)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileCompute_Trained_RealTiles)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrainTwentyRectangles)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sylvora
