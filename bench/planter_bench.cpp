// Each step from a texture's blocks to the planted trees, one tile per iteration (so the
// reported time is per tile), cycling through the sample textures; and the planter on
// a fully free mask at the three usual maximum tree counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_io.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"
#include "core/tile/vegetation_mask.h"
#include "core/tile/workspace.h"

namespace sylvora {
namespace {

// One sample tile: its block data, and its workspace decoded and, where a step needs
// it, prepared up to that step.
struct Tile {
    std::vector<uint8_t> blocks;
    Workspace ws;
    Image32 preparedMask;  // PlantBitmap as the mask preparation leaves it
};

std::vector<std::unique_ptr<Tile>>& Samples() {
    static std::vector<std::unique_ptr<Tile>> tiles = [] {
        std::vector<std::unique_ptr<Tile>> loaded;
        std::error_code ec;
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(SYLVORA_SAMPLES_DIR, ec)) {
            if (entry.path().extension() == ".bmp") {
                paths.push_back(entry.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            auto tile = std::make_unique<Tile>();
            std::vector<uint8_t> file;
            try {
                file = ReadWholeFile(path.string(), 1 << 20);
            } catch (const SylvoraError&) {
                continue;  // an unreadable sample is left out, not a reason to stop
            }
            if (file.size() < kMinTextureFileSize) {
                continue;
            }
            tile->blocks.assign(file.begin() + kTextureHeaderSize, file.end());
            tile->ws.AutoTex.Loaded = true;
            DecodeDXT1(tile->blocks, tile->ws);
            NullProgress progress;
            PreviewSink preview;
            PrepareMask(tile->ws, PlantingOptions{}, progress, preview);
            tile->preparedMask = tile->ws.Images.PlantBitmap;
            loaded.push_back(std::move(tile));
        }
        return loaded;
    }();
    return tiles;
}

// Runs step on one sample tile per iteration; skips when there are no samples.
template <typename Step>
void PerTile(benchmark::State& state, Step step) {
    auto& tiles = Samples();
    if (tiles.empty()) {
        state.SkipWithError("no sample textures in " SYLVORA_SAMPLES_DIR);
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        Tile& tile = *tiles[next];
        next = (next + 1) % tiles.size();
        step(tile);
        benchmark::ClobberMemory();
    }
    state.counters["tiles"] = static_cast<double>(tiles.size());
}

void BM_DecodeDXT1(benchmark::State& state) {
    PerTile(state, [](Tile& t) { DecodeDXT1(t.blocks, t.ws); });
}

void BM_ScanImage(benchmark::State& state) {
    NullProgress progress;
    // Scanning the grey image again costs what the first scan costs: every pixel is read,
    // tested and rewritten.
    PerTile(state, [&](Tile& t) { ScanImage(t.ws, t.ws.Images.ScanBitmap, progress); });
}

void BM_ThresholdMask(benchmark::State& state) {
    PerTile(state, [](Tile& t) {
        ThresholdMask(t.ws, t.ws.Images.ScanBitmap, t.ws.Images.MaskBitmap, PlantingAmount(39),
                      PlantingOptions{}.Resolution);
    });
}

void BM_FixBoundaries(benchmark::State& state) {
    NullProgress progress;
    // Includes restoring the decoded water map (one 256 KB copy), as every build does.
    PerTile(state, [&](Tile& t) {
        t.ws.Images.WaterBitmap = t.ws.Images.WaterBackupBitmap;
        FixBoundaries(t.ws, t.ws.Images.WaterBitmap, kWaterBorderNormal, progress);
    });
}

void BM_MergeWater(benchmark::State& state) {
    PerTile(state,
            [](Tile& t) { MergeWater(t.ws, t.ws.Images.ScanBitmap, t.ws.Images.WaterBitmap); });
}

void BM_PrepareMask(benchmark::State& state) {
    NullProgress progress;
    PreviewSink preview;
    PerTile(state, [&](Tile& t) {
        ResetWaterBand(t.ws);
        PrepareMask(t.ws, PlantingOptions{}, progress, preview);
    });
}

// The passes alone, from the prepared mask.
void BM_Build(benchmark::State& state) {
    NullProgress progress;
    NullMessages messages;
    PreviewSink preview;
    TreePlanter planter;
    PerTile(state, [&](Tile& t) {
        t.ws.Images.PlantBitmap = t.preparedMask;
        t.ws.AutoTex.MaskReady = true;
        planter.Build(t.ws, PlantingOptions{}, progress, messages, preview);
    });
}

// "Build Agn" whole: the mask prepared again, then the passes.
void BM_BuildAgn(benchmark::State& state) {
    NullProgress progress;
    NullMessages messages;
    PreviewSink preview;
    TreePlanter planter;
    PerTile(state, [&](Tile& t) {
        PlantTile(planter, t.ws, PlantingOptions{}, progress, messages, preview);
    });
}

void BM_Preview(benchmark::State& state) {
    PreviewImage image;
    PerTile(state, [&](Tile& t) { DrawPreview(image, t.ws, true); });
}

// A fully free mask with the start clearances: 19 passes at 100, 7 at 500, 4 at 1000.
void BM_PlanterFreeMask(benchmark::State& state) {
    Workspace ws;
    ws.AutoTex.Loaded = true;
    PlantingOptions opts;
    opts.MaxTrees = static_cast<int>(state.range(0));
    NullProgress progress;
    NullMessages messages;
    PreviewSink preview;
    TreePlanter planter;
    BuildResult result;
    for (auto _ : state) {
        ws.Images.PlantBitmap.Fill(kBlack);
        ws.AutoTex.MaskReady = true;
        result = planter.Build(ws, opts, progress, messages, preview);
        benchmark::ClobberMemory();
    }
    state.counters["passes"] = result.Passes;
    state.counters["trees"] = ws.TreeCount();
}

BENCHMARK(BM_DecodeDXT1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThresholdMask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixBoundaries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeWater)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareMask)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Build)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAgn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Preview)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanterFreeMask)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sylvora
