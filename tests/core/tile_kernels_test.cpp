// The lean path against the work images it stands in for: every kernel against the
// plain step it replaces, and the whole tile against a batch build, on the sample
// textures and on generated ones, over the settings the trees depend on.
#include "core/tile/tile_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/files/agn.h"
#include "core/tile/blocked_layer.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/texture.h"
#include "core/tile/vegetation_mask.h"
#include "core/tile/wood_detector.h"
#include "planting_fixtures.h"
#include "test_util.h"
#include "vector_fixtures.h"

namespace sylvora {
namespace {

using test::MakeBlock;
using test::MakeTextureFile;
using test::TempDir;
using test::WriteBytes;

// Optimised builds run the generated cases by the thousand; unoptimised and sanitized
// builds, many times slower, run a slice of them.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr int kGeneratedTextures = 160;
constexpr int kSampleThresholds = 8;
constexpr std::size_t kSampleStride = 1;  // every sample
constexpr int kRounds = 300;
#else
constexpr int kGeneratedTextures = 4;
constexpr int kSampleThresholds = 1;
constexpr std::size_t kSampleStride = 5;
constexpr int kRounds = 30;
#endif

bool Bit(const BitPlane& plane, int x, int y) {
    return (plane[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 64)] >> (x % 64)) & 1u;
}

// The plane with a bit on every pixel of image that has the given value (or, with
// equal false, every pixel that has another value).
void PlaneOf(const Image32& image, uint32_t value, bool equal, BitPlane& plane) {
    for (int y = 0; y < 256; ++y) {
        const uint32_t* row = image.Row(y);
        for (int i = 0; i < 4; ++i) {
            uint64_t word = 0;
            for (int b = 0; b < 64; ++b) {
                word |= uint64_t{(row[64 * i + b] == value) == equal} << b;
            }
            plane[static_cast<std::size_t>(y)][static_cast<std::size_t>(i)] = word;
        }
    }
}

// "" when the planes are equal, else the first pixel where they differ.
std::string Difference(const BitPlane& got, const BitPlane& expected) {
    if (got == expected) {
        return "";
    }
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if (Bit(got, x, y) != Bit(expected, x, y)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": got " +
                       std::to_string(Bit(got, x, y));
            }
        }
    }
    return "";
}

// ---- Textures ----

uint16_t Rgb565(int r5, int g6, int b5) {
    return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

// Block data of one of several kinds of tile, from a seed: uniform noise, noise with
// three-colour blocks, and landscapes of dark and bright ground with lakes, black
// patches and ragged shores, some reaching the tile's edges.
std::vector<uint8_t> GeneratedBlocks(uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<uint8_t> blocks(32768);
    const int kind = static_cast<int>(seed % 4);
    if (kind < 2) {
        for (auto& b : blocks) {
            b = static_cast<uint8_t>(rng());
        }
        if (kind == 1) {  // equal colours make three-colour blocks, many with water
            for (std::size_t k = 0; k < blocks.size(); k += 8) {
                if (uniform(0, 2) == 0) {
                    blocks[k + 2] = blocks[k];
                    blocks[k + 3] = blocks[k + 1];
                }
            }
        }
        return blocks;
    }
    // A landscape: dark colours around the grey levels that the sliders reach (about
    // 0..150), bright ground, lakes as discs of blocks, black patches.
    struct Disc {
        int cx, cy, r;
    };
    std::vector<Disc> lakes;
    for (int i = uniform(0, 6); i > 0; --i) {
        lakes.push_back({uniform(-20, 84), uniform(-20, 84), uniform(1, 20)});
    }
    const int darkMax = uniform(4, 31);
    for (int k = 0; k < 4096; ++k) {
        const int bx = k % 64, by = k / 64;
        int inside = 0;
        for (const Disc& d : lakes) {
            const int dx = bx - d.cx, dy = by - d.cy;
            const int d2 = dx * dx + dy * dy;
            inside = std::max(inside, d2 < d.r * d.r ? 2 : d2 < (d.r + 1) * (d.r + 1) ? 1 : 0);
        }
        std::array<uint8_t, 8> b{};
        const int roll = uniform(0, 99);
        if (inside == 2) {
            b = MakeBlock(0, 0, 0xFFFFFFFFu);  // all water
        } else if (inside == 1) {              // shore: three-colour, some texels water
            const uint16_t c0 =
                Rgb565(uniform(0, darkMax), uniform(0, 2 * darkMax), uniform(0, darkMax));
            const uint16_t c1 = static_cast<uint16_t>(c0 + uniform(0, 40));
            b = MakeBlock(c0, c1, static_cast<uint32_t>(rng()));
        } else if (roll < 3) {
            b = MakeBlock(0, 0, static_cast<uint32_t>(rng()) & 0x55555555u);  // pure black
        } else if (roll < 25) {
            b = MakeBlock(0xFFFF, static_cast<uint16_t>(rng()), static_cast<uint32_t>(rng()));
        } else {
            const uint16_t c0 =
                Rgb565(uniform(0, darkMax), uniform(0, 2 * darkMax), uniform(0, darkMax));
            const uint16_t c1 =
                Rgb565(uniform(0, darkMax), uniform(0, 2 * darkMax), uniform(0, darkMax));
            b = MakeBlock(std::max(c0, c1), std::min(c0, c1), static_cast<uint32_t>(rng()));
            if (uniform(0, 9) == 0) {  // now and then a three-colour block on land
                b = MakeBlock(std::min(c0, c1), std::max(c0, c1), static_cast<uint32_t>(rng()));
            }
        }
        std::copy(b.begin(), b.end(), blocks.begin() + 8 * k);
    }
    return blocks;
}

// The blocks of the textures of a folder (every stride-th of them in name order).
std::vector<std::vector<uint8_t>> FolderBlocks(const char* folder, std::size_t stride) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".bmp") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> all;
    for (std::size_t i = 0; i < paths.size(); i += stride) {
        const std::vector<uint8_t> file = test::ReadBytes(paths[i].string());
        if (file.size() >= kMinTextureFileSize) {
            all.emplace_back(file.begin() + kTextureHeaderSize, file.begin() + kMinTextureFileSize);
        }
    }
    return all;
}

// The blocks of the sample textures (every kSampleStride-th of them in name order).
std::vector<std::vector<uint8_t>> SampleBlocks() {
    return FolderBlocks(SYLVORA_SAMPLES_DIR, kSampleStride);
}

// The blocks of the real tiles of the labelled set: forest, fields, a village in haze,
// snow, with the colours that the woods detectors are made for.
std::vector<std::vector<uint8_t>> RealTileBlocks() {
    return FolderBlocks(SYLVORA_LABELLED_DIR, 1);
}

// A trained detector with a boundary through the dark greens, the browns and the greys.
std::shared_ptr<const WoodDetector> TestTrainedDetector() {
    WoodModel m;
    m.Wood = {{40, 70, 30}, {300, 200, 100, 400, 150, 300}};
    m.Other = {{120, 115, 90}, {1500, 900, 700, 1200, 800, 1400}};
    return WoodDetector::Trained(m);
}

// ---- The batch build through the work images ----

// A texture as a batch reads it: written to a file and read back in RunMode::Batch.
void BatchRead(Workspace& ws, const TempDir& dir, const std::vector<uint8_t>& blocks) {
    const std::string path = dir.File("021013210321021Su.bmp");
    WriteBytes(path, MakeTextureFile(blocks));
    CollectMessages messages;
    NullProgress progress;
    ASSERT_TRUE(ReadTexture(ws, path, messages, progress, nullptr, RunMode::Batch));
}

struct BatchTrees {
    std::vector<TreeRect> trees;
    int passes = 0;
    std::vector<std::string> messages;
};

// What the batch does after reading: ResetAgn, then a batch build.
BatchTrees BatchBuild(Workspace& ws, TreePlanter& planter, const PlantingOptions& opts) {
    ResetAgn(ws, HeaderOptions{});
    NullProgress progress;
    CollectMessages messages;
    PreviewSink preview;
    const BuildResult result = planter.Build(ws, opts, progress, messages, preview, RunMode::Batch);
    return {ws.AutoTex.TreeRects, result.Passes, messages.texts};
}

// The settings the trees depend on, each tile under several of them: every spacing and
// water band, with Planting and Resolution positions from the slider ends, the middle
// and random ones, and positions off the sliders (a limit below 0 or above 254).
std::vector<PlantingOptions> OptionSets(std::mt19937& rng, int thresholds) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int maxima[] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 0, 1, -5, 5000};
    // The start position and the slider ends first where several are asked for.
    const std::pair<int, int> fixed[] = {{39, 127}, {15, 102}, {69, 152}};
    std::vector<std::pair<int, int>> positions;
    for (int i = 0; i < thresholds; ++i) {
        if (thresholds > 1 && i < 3) {
            positions.push_back(fixed[i]);
        } else if (uniform(0, 9) == 0) {
            positions.push_back({uniform(-200, 300), uniform(-100, 600)});
        } else {
            positions.push_back(
                {uniform(kPlantingMin, kPlantingMax), uniform(kResolutionMin, kResolutionMax)});
        }
    }
    std::vector<PlantingOptions> sets;
    for (const auto& [planting, resolution] : positions) {
        for (const TreeSpacing spacing :
             {TreeSpacing::Start, TreeSpacing::Narrow, TreeSpacing::Wide}) {
            for (int band = 0; band < 4; ++band) {
                PlantingOptions opts;
                opts.Planting = planting;
                opts.Resolution = resolution;
                opts.Spacing = spacing;
                opts.IgnoreWaterBoundaries = band == 0 || band == 3;
                opts.WideWaterBoundaries = band == 2 || band == 3;
                // A maximum of 0 or 1 runs a pass for nearly every row of the tile: now and then.
                opts.MaxTrees = maxima[uniform(0, 29) == 0 ? uniform(10, 13) : uniform(0, 9)];
                opts.PreserveOldTrees = uniform(0, 1) == 1;  // no old trees after ResetAgn
                sets.push_back(opts);
            }
        }
    }
    return sets;
}

std::string Describe(const PlantingOptions& o) {
    return "planting " + std::to_string(o.Planting) + ", resolution " +
           std::to_string(o.Resolution) + ", max " + std::to_string(o.MaxTrees) + ", spacing " +
           std::to_string(static_cast<int>(o.Spacing)) + ", ignore band " +
           std::to_string(o.IgnoreWaterBoundaries) + ", wide band " +
           std::to_string(o.WideWaterBoundaries);
}

TEST(LeanTile, SameTreesInTheSameOrderAsTheBatchBuild) {
    TempDir dir;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> textures;
    for (auto& blocks : SampleBlocks()) {
        textures.emplace_back("sample " + std::to_string(textures.size()), std::move(blocks));
    }
    ASSERT_GE(textures.size() * kSampleStride, 10u)
        << "the sample folder should hold the shipped textures";
    const std::size_t samples = textures.size();
    for (int i = 0; i < kGeneratedTextures; ++i) {
        textures.emplace_back("generated " + std::to_string(i),
                              GeneratedBlocks(static_cast<uint32_t>(i)));
    }
    // Edge cases: all water, no water, all free ground, water everywhere but one block.
    textures.emplace_back("all water", test::UniformBlocks(0, 0, 0xFFFFFFFFu));
    textures.emplace_back("all dark", test::UniformBlocks(Rgb565(2, 12, 2), Rgb565(2, 12, 2), 0));
    textures.emplace_back("all black", test::UniformBlocks(0, 0, 0));
    auto oneBlock = test::UniformBlocks(0, 0, 0xFFFFFFFFu);
    const auto dark = MakeBlock(Rgb565(2, 12, 2), Rgb565(1, 1, 1), 0);
    std::copy(dark.begin(), dark.end(), oneBlock.begin() + 8 * 2080);
    textures.emplace_back("one dark block in water", oneBlock);

    std::mt19937 rng(7);
    auto base = std::make_unique<Workspace>();
    auto ws = std::make_unique<Workspace>();
    TreePlanter planter;
    LeanTile lean;
    std::vector<TreeRect> leanTrees;
    int cases = 0;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        const auto& [name, blocks] = textures[t];
        SCOPED_TRACE(name);
        BatchRead(*base, dir, blocks);
        for (const PlantingOptions& opts : OptionSets(rng, t < samples ? kSampleThresholds : 1)) {
            SCOPED_TRACE(Describe(opts));
            *ws = *base;
            const BatchTrees expected = BatchBuild(*ws, planter, opts);
            ASSERT_TRUE(expected.messages.empty());
            ASSERT_EQ(lean.Decode(blocks, opts), base->TransparentCount);
            const int passes = lean.Plant(opts, leanTrees);
            ASSERT_EQ(leanTrees, expected.trees);
            ASSERT_EQ(passes, expected.passes);
            ++cases;
        }
    }
    RecordProperty("cases", cases);
}

// Random houses as an annotation file holds them, and areas in and around the tile of
// the test texture (021013210321021): the lean path with the layer of the tile against
// the work images' build, which makes the layer itself.
TEST(LeanTile, SameTreesWithHousesAndExcludedAreas) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> textures = SampleBlocks();
    for (int i = 0; i < kGeneratedTextures / 4 + 1; ++i) {
        textures.push_back(GeneratedBlocks(static_cast<uint32_t>(1000 + i)));
    }
    textures.push_back(test::UniformBlocks(Rgb565(2, 12, 2), Rgb565(2, 12, 2), 0));
    const TileBounds tile = *TileBoundsOfDigits("021013210321021");
    const double w = tile.East - tile.West;
    const double h = tile.North - tile.South;

    std::mt19937 rng(23);
    std::uniform_real_distribution<float> where(-0.6f, 0.5f);
    std::uniform_real_distribution<float> size(0.0f, 0.2f);
    std::uniform_real_distribution<float> angle(-4.0f, 4.0f);
    std::uniform_real_distribution<double> around(-0.3, 1.3);
    auto base = std::make_unique<Workspace>();
    auto ws = std::make_unique<Workspace>();
    TreePlanter planter;
    LeanTile lean;
    BlockedLayer layer;
    std::vector<TreeRect> leanTrees;
    int withHouses = 0;
    int withAreas = 0;
    int withVector = 0;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        SCOPED_TRACE("texture " + std::to_string(t));
        BatchRead(*base, dir, textures[t]);
        for (PlantingOptions opts : OptionSets(rng, 1)) {
            SCOPED_TRACE(Describe(opts));
            std::vector<AgnHouse> houses;
            for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i) {
                houses.push_back(
                    AgnHouse{where(rng), where(rng), 0, angle(rng), size(rng), size(rng)});
            }
            for (int i = std::uniform_int_distribution<int>(-2, 3)(rng); i > 0; --i) {
                const double x1 = tile.West + around(rng) * w;
                const double x2 = tile.West + around(rng) * w;
                const double y1 = tile.South + around(rng) * h;
                const double y2 = tile.South + around(rng) * h;
                opts.ExcludedAreas.push_back(GeoArea{std::min(y1, y2), std::min(x1, x2),
                                                     std::max(y1, y2), std::max(x1, x2)});
            }
            if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                opts.Vector = test::LayerOf(tile, test::RandomFeatures(rng, 3));
            }
            *ws = *base;
            ResetAgn(*ws, HeaderOptions{});
            ws->AgnHouses = houses;
            OutlinesFromHouses(*ws);
            NullProgress progress;
            CollectMessages messages;
            PreviewSink preview;
            const BuildResult built =
                planter.Build(*ws, opts, progress, messages, preview, RunMode::Batch);
            withHouses += ws->Blocked.AnyHouses ? 1 : 0;
            withAreas += ws->Blocked.AnyExcluded ? 1 : 0;
            withVector += ws->Blocked.AnyVector ? 1 : 0;

            lean.Decode(textures[t], opts);
            MakeBlockedLayer("021013210321021", ws->AutoTex.OldHouses, opts, layer);
            const int passes = lean.Plant(opts, leanTrees, &layer);
            ASSERT_EQ(leanTrees, ws->AutoTex.TreeRects);
            ASSERT_EQ(passes, built.Passes);
        }
    }
    EXPECT_GT(withHouses, 10);
    EXPECT_GT(withAreas, 10);
    EXPECT_GT(withVector, 10);
}

// The work images under a woods detector (the mask thresholded, then every texel whose
// colour is not wood blocked) against the lean path's verdict per palette entry.
TEST(LeanTile, SameTreesUnderAWoodsDetectorAsTheBatchBuild) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> textures = RealTileBlocks();
    for (auto& blocks : SampleBlocks()) {
        textures.push_back(std::move(blocks));
    }
    for (int i = 0; i < kGeneratedTextures / 4 + 2; ++i) {
        textures.push_back(GeneratedBlocks(4000u + static_cast<uint32_t>(i)));
    }
    const std::shared_ptr<const WoodDetector> detectors[] = {WoodDetector::BuiltIn(),
                                                             TestTrainedDetector()};
    std::mt19937 rng(31);
    auto base = std::make_unique<Workspace>();
    auto ws = std::make_unique<Workspace>();
    TreePlanter planter;
    LeanTile lean;
    std::vector<TreeRect> leanTrees;
    int planted = 0;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        SCOPED_TRACE("texture " + std::to_string(t));
        BatchRead(*base, dir, textures[t]);
        std::vector<PlantingOptions> sets = OptionSets(rng, 1);
        std::shuffle(sets.begin(), sets.end(), rng);
        sets.resize(3);
        for (const auto& detector : detectors) {
            for (PlantingOptions opts : sets) {
                opts.Detector = detector;
                SCOPED_TRACE(Describe(opts) +
                             (detector->UsesGreyLimit() ? ", colour" : ", trained"));
                *ws = *base;
                const BatchTrees expected = BatchBuild(*ws, planter, opts);
                lean.Decode(textures[t], opts);
                const int passes = lean.Plant(opts, leanTrees);
                ASSERT_EQ(leanTrees, expected.trees);
                ASSERT_EQ(passes, expected.passes);
                planted += static_cast<int>(leanTrees.size());
            }
        }
    }
    EXPECT_GT(planted, 1000);  // the detectors leave trees to compare
}

// ---- The kernels one by one ----

// The decoded bits against the batch's work images: the water plane is WaterBitmap, the
// count TransparentCount, and a pixel is blocked exactly where the threshold of the
// grey image with the (unwidened) water merged in is not black.
TEST(DecodeBits, MatchesTheThresholdOfTheMergedGreyImage) {
    const int64_t limits[] = {-1000, -1, 0, 1, 2, 40, 85, 86, 120, 152, 253, 254, 255, 256, 5000};
    auto ws = std::make_unique<Workspace>();
    auto blocked = std::make_unique<BitPlane>();
    auto water = std::make_unique<BitPlane>();
    auto expectedBlocked = std::make_unique<BitPlane>();
    auto expectedWater = std::make_unique<BitPlane>();
    std::vector<std::vector<uint8_t>> textures = SampleBlocks();
    for (int i = 0; i < kGeneratedTextures / 4; ++i) {
        textures.push_back(GeneratedBlocks(1000u + static_cast<uint32_t>(i)));
    }
    NullProgress progress;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        SCOPED_TRACE("texture " + std::to_string(t));
        DecodeDXT1(textures[t], *ws, RunMode::Batch);
        Image32& scan = ws->Images.ScanBitmap;
        scan = ws->Images.TextureBitmap;
        ScanImage(*ws, scan, progress);
        MergeWater(*ws, scan, ws->Images.WaterBitmap);
        PlaneOf(ws->Images.WaterBitmap, kWhite, true, *expectedWater);
        for (const int64_t limit : limits) {
            // ThresholdMask takes the Resolution position and an amount; amount 0 has offset 0.
            ThresholdMask(*ws, scan, ws->Images.MaskBitmap, 0, static_cast<int>(limit));
            PlaneOf(ws->Images.MaskBitmap, kBlack, false, *expectedBlocked);
            for (const KernelCode code : {KernelCode::Best, KernelCode::Portable}) {
                SCOPED_TRACE("limit " + std::to_string(limit) +
                             (code == KernelCode::Best ? " best" : " portable"));
                ASSERT_EQ(DecodeBits(textures[t], limit, *blocked, *water, code),
                          ws->TransparentCount);
                ASSERT_EQ(Difference(*blocked, *expectedBlocked), "");
                ASSERT_EQ(Difference(*water, *expectedWater), "");
            }
        }
    }
}

TEST(DecodeBits, TooLittleDataIsAnErrorNotARead) {
    auto blocked = std::make_unique<BitPlane>();
    auto water = std::make_unique<BitPlane>();
    const std::vector<uint8_t> blocks(32767);
    EXPECT_THROW(DecodeBits(blocks, 100, *blocked, *water), SylvoraError);
    Image32 texture;
    EXPECT_THROW(DecodeColours(blocks, texture), SylvoraError);
}

// Under a woods detector a pixel is blocked exactly where the plain verdict on its
// decoded colour (IsVegetation: not black, dark enough, wood) says no; water is black.
TEST(DecodeBits, UnderAWoodsDetectorMatchesThePlainVerdictOfEveryTexel) {
    auto blocked = std::make_unique<BitPlane>();
    auto water = std::make_unique<BitPlane>();
    auto expectedBlocked = std::make_unique<BitPlane>();
    auto expectedWater = std::make_unique<BitPlane>();
    auto ws = std::make_unique<Workspace>();
    Image32 colours;
    std::vector<std::vector<uint8_t>> textures = RealTileBlocks();
    for (auto& blocks : SampleBlocks()) {
        textures.push_back(std::move(blocks));
    }
    for (int i = 0; i < kGeneratedTextures / 4 + 2; ++i) {
        textures.push_back(GeneratedBlocks(3000u + static_cast<uint32_t>(i)));
    }
    const std::pair<const char*, std::shared_ptr<const WoodDetector>> detectors[] = {
        {"colour", WoodDetector::BuiltIn()}, {"trained", TestTrainedDetector()}};
    for (std::size_t t = 0; t < textures.size(); ++t) {
        SCOPED_TRACE("texture " + std::to_string(t));
        DecodeColours(textures[t], colours);
        DecodeDXT1(textures[t], *ws, RunMode::Batch);
        PlaneOf(ws->Images.WaterBitmap, kWhite, true, *expectedWater);
        for (const auto& [name, detector] : detectors) {
            for (const int64_t limit : {int64_t{-1}, int64_t{0}, int64_t{51}, int64_t{100},
                                        int64_t{152}, kNoDarknessLimit}) {
                for (int y = 0; y < 256; ++y) {
                    for (int i = 0; i < 4; ++i) {
                        uint64_t word = 0;
                        for (int b = 0; b < 64; ++b) {
                            const uint32_t pixel = colours.At(64 * i + b, y);
                            word |= uint64_t{!IsVegetation(pixel, limit, detector.get())} << b;
                        }
                        (*expectedBlocked)[static_cast<std::size_t>(y)]
                                          [static_cast<std::size_t>(i)] = word;
                    }
                }
                for (const KernelCode code : {KernelCode::Best, KernelCode::Portable}) {
                    SCOPED_TRACE(std::string(name) + ", limit " + std::to_string(limit) +
                                 (code == KernelCode::Best ? " best" : " portable"));
                    ASSERT_EQ(
                        DecodeBits(textures[t], limit, detector.get(), *blocked, *water, code),
                        ws->TransparentCount);
                    ASSERT_EQ(Difference(*blocked, *expectedBlocked), "");
                    ASSERT_EQ(Difference(*water, *expectedWater), "");
                }
            }
        }
    }
}

TEST(GreyLimit, ResolutionMinusThePlantingOffset) {
    struct Case {
        int planting, resolution;
        int64_t limit;
    };
    const Case cases[] = {
        {39, 127, 127 - 76},    // amount 30: offset 76
        {69, 152, 152},         // amount 0
        {15, 102, 102 - 138},   // amount 54: offset 138, below 0
        {70, 127, 127 - 325},   // off the slider: amount 127
        {-60, 127, 127 - 325},  // amount above 127: 127
    };
    for (const Case& c : cases) {
        PlantingOptions opts;
        opts.Planting = c.planting;
        opts.Resolution = c.resolution;
        EXPECT_EQ(GreyLimit(opts), c.limit) << c.planting << " " << c.resolution;
        // The built-in colour detector keeps the darkness of the sliders; a trained one
        // sets none.
        opts.Detector = WoodDetector::BuiltIn();
        EXPECT_EQ(GreyLimit(opts), c.limit) << c.planting << " " << c.resolution;
        opts.Detector = TestTrainedDetector();
        EXPECT_EQ(GreyLimit(opts), kNoDarknessLimit) << c.planting << " " << c.resolution;
    }
}

TEST(DecodeColours, MatchesTheTextureOfABatchDecode) {
    auto ws = std::make_unique<Workspace>();
    Image32 texture;
    std::vector<std::vector<uint8_t>> textures = SampleBlocks();
    for (int i = 0; i < 8; ++i) {
        textures.push_back(GeneratedBlocks(2000u + static_cast<uint32_t>(i)));
    }
    for (std::size_t t = 0; t < textures.size(); ++t) {
        DecodeDXT1(textures[t], *ws, RunMode::Batch);
        texture.Fill(0x12345678u);
        DecodeColours(textures[t], texture);
        ASSERT_EQ(texture, ws->Images.TextureBitmap) << "texture " << t;
    }
}

// Water images for the band: noise of several densities, discs and lines, some at the
// tile's edges and corners.
void RandomWater(std::mt19937& rng, Image32& image) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    image.Fill(kBlack);
    switch (uniform(0, 3)) {
        case 0: {
            std::bernoulli_distribution on(std::array{0.0, 0.0005, 0.01, 0.2}[uniform(0, 3)]);
            for (uint32_t& p : image.Pixels()) {
                p = on(rng) ? kWhite : kBlack;
            }
            break;
        }
        case 1:
            for (int i = uniform(1, 8); i > 0; --i) {
                const int cx = uniform(-30, 285), cy = uniform(-30, 285), r = uniform(0, 50);
                for (int y = std::max(0, cy - r); y <= std::min(255, cy + r); ++y) {
                    for (int x = std::max(0, cx - r); x <= std::min(255, cx + r); ++x) {
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                            image.At(x, y) = kWhite;
                        }
                    }
                }
            }
            break;
        case 2:
            for (int i = uniform(1, 6); i > 0; --i) {
                const int at = uniform(0, 255);
                for (int k = 0; k < 256; ++k) {
                    (uniform(0, 1) ? image.At(at, k) : image.At(k, at)) = kWhite;
                }
            }
            break;
        default: {  // single pixels at the corners, edges and word seams
            const int spots[] = {0, 1, 62, 63, 64, 65, 127, 128, 191, 192, 254, 255};
            for (int i = uniform(1, 5); i > 0; --i) {
                image.At(spots[uniform(0, 11)], spots[uniform(0, 11)]) = kWhite;
            }
        }
    }
}

TEST(WidenWater, MatchesFixBoundaries) {
    const int widths[] = {0,  1,   2,   3,   5,   12,  24,  31,  32,   33,  63, 64,
                          65, 100, 127, 128, 200, 254, 255, 256, 1000, -12, -24};
    std::mt19937 rng(99);
    auto ws = std::make_unique<Workspace>();
    auto water = std::make_unique<BitPlane>();
    auto band = std::make_unique<BitPlane>();
    auto expected = std::make_unique<BitPlane>();
    NullProgress progress;
    for (int round = 0; round < kRounds; ++round) {
        Image32& image = ws->Images.WaterBitmap;
        RandomWater(rng, image);
        PlaneOf(image, kWhite, true, *water);
        const Image32 decoded = image;
        const int width = widths[static_cast<std::size_t>(round) % std::size(widths)];
        SCOPED_TRACE("round " + std::to_string(round) + ", width " + std::to_string(width));
        ws->TransparentCount = 1;  // FixBoundaries widens only when there is water
        FixBoundaries(*ws, image, width, progress);
        WidenWater(*water, width, *band);
        PlaneOf(image, kWhite, true, *expected);
        ASSERT_EQ(Difference(*band, *expected), "");
        WidenWater(*water, width, *water);  // in place
        ASSERT_EQ(*water, *band);
        image = decoded;
    }
}

// Masks for the planter: noise, blocked rectangles, free discs, thin lines.
void RandomMask(std::mt19937& rng, Image32& mask) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    mask.Fill(kBlack);
    switch (uniform(0, 3)) {
        case 0: {
            std::bernoulli_distribution on(std::array{0.0, 0.002, 0.02, 0.1, 0.4}[uniform(0, 4)]);
            for (uint32_t& p : mask.Pixels()) {
                p = on(rng) ? kWhite : kBlack;
            }
            break;
        }
        case 1:
            for (int i = uniform(0, 30); i > 0; --i) {
                const int x = uniform(0, 255), y = uniform(0, 255), w = uniform(1, 40),
                          h = uniform(1, 40);
                for (int yy = y; yy < std::min(256, y + h); ++yy) {
                    for (int xx = x; xx < std::min(256, x + w); ++xx) {
                        mask.At(xx, yy) = kWhite;
                    }
                }
            }
            break;
        case 2:
            mask.Fill(kWhite);
            for (int i = uniform(1, 12); i > 0; --i) {
                const int cx = uniform(0, 255), cy = uniform(0, 255), r = uniform(2, 60);
                for (int y = std::max(0, cy - r); y <= std::min(255, cy + r); ++y) {
                    for (int x = std::max(0, cx - r); x <= std::min(255, cx + r); ++x) {
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
                            mask.At(x, y) = kBlack;
                        }
                    }
                }
            }
            break;
        default:
            for (int i = uniform(0, 40); i > 0; --i) {
                const int at = uniform(0, 255);
                const bool row = uniform(0, 1) == 1;
                for (int k = 0; k < 256; ++k) {
                    (row ? mask.At(k, at) : mask.At(at, k)) = kWhite;
                }
            }
    }
}

TEST(PlantPassBits, MatchesPlantPass) {
    std::mt19937 rng(20240612);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto ws = std::make_unique<Workspace>();
    auto freeMask = std::make_unique<BitPlane>();
    auto work = std::make_unique<BitPlane>();
    std::vector<TreeRect> trees;
    NullProgress progress;
    for (int round = 0; round < kRounds; ++round) {
        Image32& mask = ws->Images.PlantBitmap;
        RandomMask(rng, mask);
        PlaneOf(mask, kBlack, true, *freeMask);
        Clearances clearances;
        switch (round % 4) {
            case 0:
                clearances = TreeClearances(std::array{TreeSpacing::Start, TreeSpacing::Narrow,
                                                       TreeSpacing::Wide}[uniform(0, 2)]);
                break;
            case 1:
                clearances = {uniform(0, 8), uniform(0, 8), uniform(0, 8), uniform(0, 8)};
                break;
            case 2:  // zero clearances: trees side by side
                clearances = {0, 0, 0, 0};
                break;
            default:  // off the usual range, some past the tile
                clearances = {uniform(-3, 300), uniform(-3, 300), uniform(-3, 300),
                              uniform(-3, 300)};
        }
        const int pass = round % 5 == 0 ? uniform(20, 260) : uniform(1, 20);
        SCOPED_TRACE("round " + std::to_string(round) + ", pass " + std::to_string(pass));
        const int32_t expected = PlantPass(*ws, pass, false, clearances, progress);
        ASSERT_EQ(PlantPassBits(*freeMask, pass, clearances, trees, *work), expected);
        ASSERT_EQ(trees, ws->AutoTex.TreeRects);
    }
}

// Old trees as annotation files give them: 3 x 3 squares on the tile, some across its
// edges, some far off it (the conversion can give any 32-bit value).
std::vector<OldTreeRect> RandomOldTrees(std::mt19937& rng, int most) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<OldTreeRect> trees;
    for (int i = uniform(0, most); i > 0; --i) {
        if (uniform(0, 15) == 0) {
            const uint32_t far = 4000000000u + static_cast<uint32_t>(uniform(0, 1000));
            trees.push_back({far, static_cast<uint32_t>(uniform(0, 255)), far + 3,
                             static_cast<uint32_t>(uniform(0, 255)) + 3});
            continue;
        }
        const auto x = static_cast<uint32_t>(uniform(0, 258));
        const auto y = static_cast<uint32_t>(uniform(0, 258));
        const auto size = static_cast<uint32_t>(uniform(0, 5));
        trees.push_back({x, y, x + size, y + size});
    }
    return trees;
}

// The old trees' rectangles, painted before the candidates of every pass, on both paths.
TEST(PlantPassBits, MatchesPlantPassWithOldTrees) {
    std::mt19937 rng(20251217);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto ws = std::make_unique<Workspace>();
    auto freeMask = std::make_unique<BitPlane>();
    auto work = std::make_unique<BitPlane>();
    std::vector<TreeRect> trees;
    NullProgress progress;
    int oldTreesPainted = 0;
    for (int round = 0; round < kRounds; ++round) {
        RandomMask(rng, ws->Images.PlantBitmap);
        PlaneOf(ws->Images.PlantBitmap, kBlack, true, *freeMask);
        const Clearances clearances =
            round % 3 == 0 ? Clearances{uniform(0, 8), uniform(0, 8), uniform(0, 8), uniform(0, 8)}
                           : TreeClearances(std::array{TreeSpacing::Start, TreeSpacing::Narrow,
                                                       TreeSpacing::Wide}[uniform(0, 2)]);
        ws->AutoTex.OldTrees = RandomOldTrees(rng, round % 4 == 0 ? 400 : 40);
        oldTreesPainted += static_cast<int>(ws->AutoTex.OldTrees.size());
        const int pass = round % 7 == 0 ? uniform(20, 120) : uniform(1, 8);
        SCOPED_TRACE("round " + std::to_string(round) + ", pass " + std::to_string(pass));
        const int32_t expected = PlantPass(*ws, pass, true, clearances, progress);
        ASSERT_EQ(PlantPassBits(*freeMask, pass, clearances, trees, *work, ws->AutoTex.OldTrees),
                  expected);
        ASSERT_EQ(trees, ws->AutoTex.TreeRects);
    }
    EXPECT_GT(oldTreesPainted, kRounds);
}

// ---- The window's build on planes against the build on the work images ----

// The grey levels a decode keeps for the build are those of the texture it decoded, in
// both modes (water shows the water picture outside a batch, black in one).
TEST(DecodeDXT1, KeepsTheGreyLevelOfEveryPixel) {
    std::vector<std::vector<uint8_t>> textures = SampleBlocks();
    for (int i = 0; i < kGeneratedTextures / 8 + 4; ++i) {
        textures.push_back(GeneratedBlocks(static_cast<uint32_t>(3000 + i)));
    }
    auto ws = std::make_unique<Workspace>();
    for (std::size_t t = 0; t < textures.size(); ++t) {
        for (const RunMode mode : {RunMode::Single, RunMode::Batch}) {
            SCOPED_TRACE("texture " + std::to_string(t) + ", batch " +
                         std::to_string(mode == RunMode::Batch));
            DecodeDXT1(textures[t], *ws, mode);
            ASSERT_EQ(ws->GreyLevels.size(), 65536u);
            ASSERT_TRUE(std::equal(ws->Blocks.begin(), ws->Blocks.end(), textures[t].begin(),
                                   textures[t].begin() + 32768));
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    ASSERT_EQ(ws->GreyLevels[static_cast<std::size_t>(256 * y + x)],
                              GreyPixel(ws->Images.TextureBitmap.At(x, y)) & 0xFFu)
                        << x << "," << y;
                }
            }
        }
    }
}

// Records what a build shows, in order, and draws it as the window's view would.
class RecordingPicture final : public PreviewPicture {
  public:
    void ShowProcessPanel() override { events.push_back("show panel"); }
    void HideProcessPanel() override { events.push_back("hide panel"); }
    void PaintTexture(const Workspace& ws) override {
        events.push_back("paint");
        PreviewPicture::PaintTexture(ws);
    }
    void DrawTrees(const Workspace& ws, bool preserve) override {
        events.push_back("trees " + std::to_string(ws.TreeCount()) + (preserve ? " old" : ""));
        PreviewPicture::DrawTrees(ws, preserve);
    }
    void DrawHouses(const Workspace& ws) override {
        events.push_back("houses");
        PreviewPicture::DrawHouses(ws);
    }
    void UncheckAutoUpdate() override { events.push_back("auto update off"); }
    std::vector<std::string> events;
};

struct BuildSeen {
    BuildResult result;
    test::RecordingProgress progress;
    CollectMessages messages;
    RecordingPicture picture;
};

std::string Flags(const TAutoTex& t) {
    return std::to_string(t.Loaded) + std::to_string(t.MaskReady) + std::to_string(t.Scanned) +
           std::to_string(t.BoundariesFixed) + std::to_string(t.Thresholded) +
           std::to_string(t.MaskMade) + std::to_string(t.WaterMerged);
}

// The two builds saw and left the same: result, sink calls, progress, messages, the
// picture, the trees, the blocked layer, the flags and the merged grey image.
void ExpectSameBuild(const BuildSeen& planes, const Workspace& planesWs, const BuildSeen& images,
                     const Workspace& imagesWs) {
    ASSERT_EQ(planes.result.Status, images.result.Status);
    ASSERT_EQ(planes.result.Passes, images.result.Passes);
    ASSERT_EQ(planes.result.PassTreeCounts, images.result.PassTreeCounts);
    ASSERT_EQ(planesWs.AutoTex.TreeRects, imagesWs.AutoTex.TreeRects);
    ASSERT_EQ(planes.picture.events, images.picture.events);
    ASSERT_EQ(planes.progress.phases, images.progress.phases);
    ASSERT_EQ(planes.progress.positions, images.progress.positions);
    ASSERT_EQ(planes.progress.eventsProcessed, images.progress.eventsProcessed);
    ASSERT_EQ(planes.messages.texts, images.messages.texts);
    ASSERT_EQ(planes.picture.Caption(), images.picture.Caption());
    ASSERT_TRUE(
        std::ranges::equal(planes.picture.Image().Pixels(), images.picture.Image().Pixels()))
        << "the picture";
    ASSERT_EQ(Flags(planesWs.AutoTex), Flags(imagesWs.AutoTex));
    const BlockedLayer& a = planesWs.Blocked;
    const BlockedLayer& b = imagesWs.Blocked;
    ASSERT_EQ(a.AnyHouses, b.AnyHouses);
    ASSERT_EQ(a.AnyExcluded, b.AnyExcluded);
    ASSERT_EQ(a.AreasTouching, b.AreasTouching);
    ASSERT_EQ(Difference(a.Houses, b.Houses), "");
    ASSERT_EQ(Difference(a.Excluded, b.Excluded), "");
    ASSERT_EQ(Difference(a.ExcludedReach, b.ExcludedReach), "");
    ASSERT_EQ(Difference(a.VectorReach, b.VectorReach), "");
    ASSERT_TRUE(planesWs.Images.ScanBitmap == imagesWs.Images.ScanBitmap) << "ScanBitmap";
}

// Textures opened as the window opens them, each with old trees, houses and areas now
// and then, built by both planters under many settings; then both sliders moved on
// each, which thresholds what the build left.
TEST(BuildOnPlanes, DoesWhatTheBuildOnTheWorkImagesDoes) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> textures = SampleBlocks();
    for (int i = 0; i < kGeneratedTextures / 4 + 1; ++i) {
        textures.push_back(GeneratedBlocks(static_cast<uint32_t>(2000 + i)));
    }
    textures.push_back(test::UniformBlocks(0, 0, 0xFFFFFFFFu));  // all water
    textures.push_back(test::UniformBlocks(Rgb565(2, 12, 2), Rgb565(2, 12, 2), 0));
    textures.push_back(test::UniformBlocks(0, 0, 0));  // all black
    const TileBounds tile = *TileBoundsOfDigits("021013210321021");
    std::mt19937 rng(1217);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::uniform_real_distribution<float> where(-0.6f, 0.5f);
    std::uniform_real_distribution<float> size(0.0f, 0.2f);
    std::uniform_real_distribution<double> around(-0.3, 1.3);
    auto base = std::make_unique<Workspace>();
    auto onPlanes = std::make_unique<Workspace>();
    auto onImages = std::make_unique<Workspace>();
    TreePlanter planesPlanter;  // each kept for every build, as the window keeps its own
    TreePlanter imagesPlanter;
    int withOldTrees = 0, withHouses = 0, withAreas = 0, withVector = 0, multiPass = 0;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        SCOPED_TRACE("texture " + std::to_string(t));
        test::OpenTexture(*base, dir, textures[t]);
        for (PlantingOptions opts : OptionSets(rng, 1)) {
            SCOPED_TRACE(Describe(opts) + ", preserve " + std::to_string(opts.PreserveOldTrees));
            *onImages = *base;
            ResetAgn(*onImages, HeaderOptions{});
            if (uniform(0, 2) == 0) {
                onImages->AutoTex.OldTrees = RandomOldTrees(rng, 60);
            }
            for (int i = uniform(-3, 3); i > 0; --i) {
                onImages->AgnHouses.push_back(
                    AgnHouse{where(rng), where(rng), 0, 0.3f * i, size(rng), size(rng)});
            }
            OutlinesFromHouses(*onImages);
            for (int i = uniform(-4, 2); i > 0; --i) {
                const double x1 = tile.West + around(rng) * (tile.East - tile.West);
                const double x2 = tile.West + around(rng) * (tile.East - tile.West);
                const double y1 = tile.South + around(rng) * (tile.North - tile.South);
                const double y2 = tile.South + around(rng) * (tile.North - tile.South);
                opts.ExcludedAreas.push_back(GeoArea{std::min(y1, y2), std::min(x1, x2),
                                                     std::max(y1, y2), std::max(x1, x2)});
            }
            if (uniform(0, 2) == 0) {
                opts.Vector = test::LayerOf(tile, test::RandomFeatures(rng, 3));
            }
            *onPlanes = *onImages;

            auto images = std::make_unique<BuildSeen>();
            auto planes = std::make_unique<BuildSeen>();
            images->result = PlantTile(imagesPlanter, *onImages, opts, images->progress,
                                       images->messages, images->picture);
            planes->result = planesPlanter.BuildOnPlanes(*onPlanes, opts, planes->progress,
                                                         planes->messages, planes->picture);
            ExpectSameBuild(*planes, *onPlanes, *images, *onImages);
            withOldTrees += opts.PreserveOldTrees && !onImages->AutoTex.OldTrees.empty();
            withHouses += onImages->Blocked.AnyHouses;
            withAreas += onImages->Blocked.AnyExcluded;
            withVector += onImages->Blocked.AnyVector;
            multiPass += images->result.Passes > 1;

            const int planting = uniform(kPlantingMin, kPlantingMax);
            const int resolution = uniform(kResolutionMin, kResolutionMax);
            PlantingOptions movedImages = opts;
            PlantingOptions movedPlanes = opts;
            SetPlanting(*onImages, movedImages, planting);
            SetPlanting(*onPlanes, movedPlanes, planting);
            SetResolution(*onImages, movedImages, resolution);
            SetResolution(*onPlanes, movedPlanes, resolution);
            ASSERT_TRUE(onPlanes->Images.MaskBitmap == onImages->Images.MaskBitmap)
                << "MaskBitmap after the sliders";
            ASSERT_TRUE(onPlanes->Images.PlantBitmap == onImages->Images.PlantBitmap)
                << "PlantBitmap after the sliders";
            ASSERT_EQ(Flags(onPlanes->AutoTex), Flags(onImages->AutoTex));
        }
    }
    EXPECT_GT(withOldTrees, 10);
    EXPECT_GT(withHouses, 10);
    EXPECT_GT(withAreas, 10);
    EXPECT_GT(withVector, 10);
    EXPECT_GT(multiPass, 10);
}

// A tile that holds no blocks (made by hand) or none loaded goes through the work
// images; a build inside a running one is refused either way.
TEST(BuildOnPlanes, WithoutBlocksOrTextureItIsTheWorkImagesBuild) {
    const auto byHand = [] {
        auto ws = std::make_unique<Workspace>();
        ws->AutoTex.Loaded = true;
        ws->Images.TextureBitmap.Fill(MakePixel(16, 48, 16));
        return ws;
    };
    const auto notLoaded = [] {
        auto ws = std::make_unique<Workspace>();
        ws->AutoTex.TreeRects = {{1, 2, 4.5f, 5.5f}};
        return ws;
    };
    for (const auto& make : {std::function<std::unique_ptr<Workspace>()>(byHand),
                             std::function<std::unique_ptr<Workspace>()>(notLoaded)}) {
        auto onPlanes = make();
        auto onImages = make();
        TreePlanter planesPlanter;
        TreePlanter imagesPlanter;
        auto planes = std::make_unique<BuildSeen>();
        auto images = std::make_unique<BuildSeen>();
        images->result = PlantTile(imagesPlanter, *onImages, PlantingOptions{}, images->progress,
                                   images->messages, images->picture);
        planes->result = planesPlanter.BuildOnPlanes(*onPlanes, PlantingOptions{}, planes->progress,
                                                     planes->messages, planes->picture);
        ExpectSameBuild(*planes, *onPlanes, *images, *onImages);
        EXPECT_TRUE(onPlanes->Images.PlantBitmap == onImages->Images.PlantBitmap);
    }
}

// Asks for a build on planes from inside the passes, as a click let through would.
class ReenteringProgress final : public ProgressSink {
  public:
    ReenteringProgress(TreePlanter& planter, Workspace& ws) : planter_(planter), ws_(ws) {}
    void ProcessEvents() override {
        NullProgress progress;
        CollectMessages messages;
        PreviewSink preview;
        nested.push_back(
            planter_.BuildOnPlanes(ws_, PlantingOptions{}, progress, messages, preview).Status);
        nested.push_back(
            PlantTile(planter_, ws_, PlantingOptions{}, progress, messages, preview).Status);
        running = running && planter_.Running();
    }
    std::vector<BuildStatus> nested;
    bool running = true;

  private:
    TreePlanter& planter_;
    Workspace& ws_;
};

TEST(BuildOnPlanes, ASecondBuildInsideARunningOneIsRefused) {
    TempDir dir;
    auto ws = std::make_unique<Workspace>();
    test::OpenTexture(*ws, dir, test::UniformBlocks(Rgb565(2, 12, 2), Rgb565(2, 12, 2), 0));
    auto reference = std::make_unique<Workspace>(*ws);
    TreePlanter planter;
    ReenteringProgress progress(planter, *ws);
    CollectMessages messages;
    PreviewSink preview;
    const BuildResult result =
        planter.BuildOnPlanes(*ws, PlantingOptions{}, progress, messages, preview);
    EXPECT_EQ(result.Status, BuildStatus::Built);
    EXPECT_EQ(result.Passes, 7);
    EXPECT_EQ(progress.nested, std::vector<BuildStatus>(14, BuildStatus::Busy));
    EXPECT_TRUE(progress.running);
    EXPECT_FALSE(planter.Running());
    TreePlanter plain;
    NullProgress quiet;
    PlantTile(plain, *reference, PlantingOptions{}, quiet, messages, preview);
    EXPECT_EQ(ws->AutoTex.TreeRects, reference->AutoTex.TreeRects);
}

}  // namespace
}  // namespace sylvora
