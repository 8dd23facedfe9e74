/*
 * Tests the texture code: DecodeBlock's palettes, DecodeDXT1's placement of blocks, its water and
 * transparent count, ReadTexture's reset of the current tile, and the decode of the sample files.
 * ReferenceDecode works out one texel at a time straight from the block layout.
 * ExpectMatchesReference walks all 65,536 pixels of a Workspace after a decode and compares them
 * with it. The texture, water and water backup images and TransparentCount are checked, with water
 * texels showing black in a batch and the water tile outside one.
 */
#include "core/tile/texture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "test_util.h"

namespace sylvora {
namespace {

using test::MakeBlock;
using test::MakeTextureFile;
using test::RecordingMessages;
using test::TempDir;
using test::UniformBlocks;
using test::WriteBytes;

// Channels are kept as 32-bit values so the weighted sums of the blends below are taken as plain
// unsigned arithmetic.
struct Rgb {
    uint32_t r, g, b;
};

// Plain per-texel decode straight from the layout rules, to check the fast decoder.
struct ReferenceTexel {
    bool transparent;
    uint32_t pixel;
};

// Block rows run from the image's bottom up, 64 blocks to a row; e.g. x 5, y 250 gives fromBottom
// 5, block k = 64 + 1 = 65, texel row 1, column 1, whose index sits at bits 10 and 11.
ReferenceTexel ReferenceDecode(const std::vector<uint8_t>& blocks, int x, int y) {
    const int fromBottom = 255 - y;
    const int k = (fromBottom / 4) * 64 + x / 4;
    const int r = fromBottom % 4;
    const int c = x % 4;
    const uint8_t* b = &blocks[static_cast<std::size_t>(8 * k)];
    const unsigned c0 = b[0] | (b[1] << 8);
    const unsigned c1 = b[2] | (b[3] << 8);
    // b[7] is widened before the shift because a uint8_t promotes to int, and a value of 128 or
    // more shifted by 24 would not fit.
    const unsigned bits = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<unsigned>(b[7]) << 24);
    const unsigned index = (bits >> (2 * (4 * r + c))) & 3;
    // Channels are multiplied up, not bit-replicated, so 0xFFFF expands to (248, 252, 248).
    auto expand = [](unsigned v) { return Rgb{(v >> 11) * 8, ((v >> 5) & 63) * 4, (v & 31) * 8}; };
    const Rgb a = expand(c0), z = expand(c1);
    Rgb out{};
    if (index == 0) {
        out = a;
    } else if (index == 1) {
        out = z;
    } else if (c0 > c1) {
        out = index == 2 ? Rgb{(2 * a.r + z.r) / 3, (2 * a.g + z.g) / 3, (2 * a.b + z.b) / 3}
                         : Rgb{(a.r + 2 * z.r) / 3, (a.g + 2 * z.g) / 3, (a.b + 2 * z.b) / 3};
    } else if (index == 2) {
        out = Rgb{(a.r + z.r) / 2, (a.g + z.g) / 2, (a.b + z.b) / 2};
    } else {
        return {true, 0};
    }
    // Packed as 0xRRGGBB.
    return {false, (out.r << 16) | (out.g << 8) | out.b};
}

void ExpectMatchesReference(const std::vector<uint8_t>& blocks, const Workspace& ws,
                            RunMode mode = RunMode::Single) {
    uint32_t transparent = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const ReferenceTexel t = ReferenceDecode(blocks, x, y);
            const uint32_t water = ws.Images.WaterBitmap.At(x, y);
            ASSERT_EQ(water, t.transparent ? kWhite : kBlack) << x << "," << y;
            ASSERT_EQ(ws.Images.WaterBackupBitmap.At(x, y), water) << x << "," << y;
            if (t.transparent) {
                ++transparent;
                ASSERT_EQ(ws.Images.TextureBitmap.At(x, y),
                          mode == RunMode::Batch ? kBlack : WaterTilePixel(x % 64, y % 64));
            } else {
                ASSERT_EQ(ws.Images.TextureBitmap.At(x, y), t.pixel) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(ws.TransparentCount, transparent);
}

// Case one: 2 * 248 / 3 gives 165 and 2 * 252 / 3 gives 168. Case three: equal colours still count
// as a three-colour block.
TEST(DecodeBlock, Palettes) {
    struct Case {
        uint16_t c0, c1;
        std::array<uint32_t, 4> palette;  // index 3 of a three-colour block: transparent
        bool threeColour;
    };
    const Case cases[] = {
        {0xFFFF,
         0x0000,
         {MakePixel(248, 252, 248), 0, MakePixel(165, 168, 165), MakePixel(82, 84, 82)},
         false},
        {0x0000, 0xF800, {0, MakePixel(248, 0, 0), MakePixel(124, 0, 0), 0}, true},
        {0x07E0,
         0x07E0,
         {MakePixel(0, 252, 0), MakePixel(0, 252, 0), MakePixel(0, 252, 0), 0},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c0);
        // Indices 0, 1, 2, 3 in texels 0..3, then repeated.
        const auto block = MakeBlock(c.c0, c.c1, 0xE4E4E4E4u);
        std::array<uint32_t, 16> pixels{};
        uint32_t mask = 0;
        const int transparent = DecodeBlock(block.data(), pixels, mask);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pixels[i], c.palette[i]) << "index " << i;
        }
        if (c.threeColour) {
            // Index 3 falls on texels 3, 7, 11 and 15, so four are transparent and the mask has
            // bits 0x8888.
            EXPECT_EQ(transparent, 4);
            EXPECT_EQ(mask, 0x8888u);
        } else {
            EXPECT_EQ(pixels[3], c.palette[3]);
            EXPECT_EQ(transparent, 0);
            EXPECT_EQ(mask, 0u);
        }
    }
}

TEST(DecodeDXT1, FirstAndLastBlockPlacement) {
    // Every texel of every block has its own index pattern: texel (c, r) gets index
    // (c + r) mod 3, so placement mistakes (row order, flipping) show up.
    uint32_t indices = 0;
    // Texel (c, r) takes index (c + r) mod 3 at bit 2 * (4r + c), the layout ReferenceDecode
    // reads.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            indices |= static_cast<uint32_t>((c + r) % 3) << (2 * (4 * r + c));
        }
    }
    std::vector<uint8_t> blocks = UniformBlocks(0x001F, 0x07E0, indices);  // blue / green
    const auto first = MakeBlock(0xF800, 0x0000, indices);                 // red / black
    const auto last = MakeBlock(0xFFFF, 0x001F, indices);
    std::copy(first.begin(), first.end(), blocks.begin());
    std::copy(last.begin(), last.end(), blocks.end() - 8);
    Workspace ws;
    DecodeDXT1(blocks, ws);
    // The first block's row 0 is image row 255, its row 3 image row 252, columns 0..3.
    EXPECT_EQ(ws.Images.TextureBitmap.At(0, 255), MakePixel(248, 0, 0));  // (0,0): index 0
    EXPECT_EQ(ws.Images.TextureBitmap.At(1, 255), 0u);                    // (1,0): index 1
    EXPECT_EQ(ws.Images.TextureBitmap.At(3, 252), MakePixel(248, 0, 0));  // (3,3): 6 mod 3 = 0
    // The last block fills columns 252..255 of rows 3 down to 0.
    EXPECT_EQ(ws.Images.TextureBitmap.At(252, 3), MakePixel(248, 252, 248));
    // Index 1 picks c1, 0x001F, which is pure blue at 248.
    EXPECT_EQ(ws.Images.TextureBitmap.At(253, 3), MakePixel(0, 0, 248));
    EXPECT_EQ(ws.Images.TextureBitmap.At(255, 0), MakePixel(248, 252, 248));
    ExpectMatchesReference(blocks, ws);
}

TEST(DecodeDXT1, TransparentTexelsMakeWaterAndShowTheBackground) {
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "during a batch" : "outside a batch");
        // Three-colour blocks whose texel 0 (lowest row, left column) is transparent.
        const std::vector<uint8_t> blocks = UniformBlocks(0x0000, 0x001F, 0x00000003u);
        Workspace ws;
        ws.Images.MaskBitmap.Fill(0x123456);
        const RunMode mode = batch ? RunMode::Batch : RunMode::Single;
        DecodeDXT1(blocks, ws, mode);
        EXPECT_EQ(ws.TransparentCount, 4096u);
        EXPECT_EQ(ws.Images.WaterBitmap.At(0, 255), kWhite);
        EXPECT_EQ(ws.Images.WaterBitmap.At(1, 255), kBlack);
        EXPECT_EQ(ws.Images.WaterBitmap.At(0, 254), kBlack);
        EXPECT_EQ(ws.Images.TextureBitmap.At(0, 255), batch ? kBlack : WaterTilePixel(0, 255 % 64));
        EXPECT_EQ(ws.Images.ScanBitmap.At(17, 3), kWhite);
        EXPECT_EQ(ws.Images.PlantBitmap.At(200, 100), kWhite);
        EXPECT_EQ(ws.Images.MaskBitmap.At(5, 5), 0x123456u);  // the decoder leaves it alone
        ExpectMatchesReference(blocks, ws, mode);
    }
}

TEST(DecodeDXT1, NoThreeColourBlockMeansNoWater) {
    const std::vector<uint8_t> blocks = UniformBlocks(0xFFFF, 0x0000, 0xFFFFFFFFu);
    Workspace ws;
    DecodeDXT1(blocks, ws);
    EXPECT_EQ(ws.TransparentCount, 0u);
    for (uint32_t p : ws.Images.WaterBitmap.Pixels()) {
        ASSERT_EQ(p, kBlack);
    }
}

TEST(DecodeDXT1, MatchesPlainDecoderOnRandomBlocks) {
    std::mt19937 random(1234);
    for (int round = 0; round < 8; ++round) {
        std::vector<uint8_t> blocks(32768);
        for (auto& b : blocks) {
            b = static_cast<uint8_t>(random());
        }
        // Stepping 16 bytes copies c0 into c1 in every second block, so those blocks become
        // three-colour.
        if (round % 2) {  // many equal colours: three-colour blocks with water
            for (std::size_t k = 0; k < blocks.size(); k += 16) {
                blocks[k + 2] = blocks[k];
                blocks[k + 3] = blocks[k + 1];
            }
        }
        Workspace ws;
        // Only rounds 1 and 5 decode as a batch, so both renderings of water are covered.
        const RunMode mode = round % 4 == 1 ? RunMode::Batch : RunMode::Single;
        DecodeDXT1(blocks, ws, mode);
        ExpectMatchesReference(blocks, ws, mode);
    }
}

// Every pixel of the 64 x 64 water tile has a mean grey from 134 to 172 and less red than blue.
TEST(WaterTile, ColourRange) {
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = WaterTilePixel(x, y);
            const uint32_t mean = (PixelRed(p) + PixelGreen(p) + PixelBlue(p)) / 3;
            ASSERT_GE(mean, 134u);
            ASSERT_LE(mean, 172u);
            ASSERT_LT(PixelRed(p), PixelBlue(p));  // blue-grey, not grey
        }
    }
}

class ReadTextureTest : public ::testing::Test {
  protected:
    // Makes a first texture current, so that reading another can be seen to replace it.
    void SetUp() override {
        good_ = dir_.File("013001010101010Su.bmp");
        // Indices 0xF put index 3 on texels 0 and 1 of every block: a texture with water.
        goodBlocks_ = UniformBlocks(0x0000, 0x001F, 0x0000000Fu);
        WriteBytes(good_, MakeTextureFile(goodBlocks_));
        ASSERT_TRUE(ReadTexture(ws_, good_, messages_, progress_));
        // Seven trees are left in place so the next read can be seen to clear them.
        ws_.AutoTex.TreeRects.resize(7);
    }

    TempDir dir_;
    Workspace ws_;
    RecordingMessages messages_;
    test::RecordingProgress progress_;
    std::string good_;
    std::vector<uint8_t> goodBlocks_;
};

TEST_F(ReadTextureTest, SuccessMakesTheTextureCurrent) {
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_EQ(progress_.phases, std::vector<std::string>{"Reading file"});
    // The two literals join into one file name. The test expects the tile digits to be read from
    // it in spite of the leading "sub".
    const std::string other = dir_.File(
        "sub"
        "123456789012345Wi.bmp");
    // Stored width, height and depth are ignored; data after 32,768 bytes too.
    std::vector<uint8_t> file = MakeTextureFile(UniformBlocks(0xFFFF, 0x0000, 0));
    // Width, height and bit depth are overwritten with odd values, and 10,000 bytes are added
    // after the blocks. The read is expected to succeed and ignore them.
    file[18] = 7;
    file[22] = 9;
    file[28] = 99;
    file.resize(file.size() + 10000, 0xAB);
    WriteBytes(other, file);
    // The state flags are set the other way round from how a successful read is expected to leave
    // them.
    ws_.AutoTex.MaskReady = ws_.AutoTex.Scanned = ws_.AutoTex.BoundariesFixed = true;
    ws_.AutoTex.MaskMade = ws_.AutoTex.WaterMerged = true;
    ws_.AutoTex.Thresholded = false;
    ASSERT_TRUE(ReadTexture(ws_, other, messages_, progress_));
    const TAutoTex& t = ws_.AutoTex;
    EXPECT_EQ(t.Folder, dir_.Str());
    EXPECT_EQ(t.TileDigits, "123456789012345");
    EXPECT_TRUE(t.Loaded);
    EXPECT_TRUE(t.Thresholded);
    EXPECT_FALSE(t.MaskReady || t.Scanned || t.BoundariesFixed || t.MaskMade || t.WaterMerged);
    EXPECT_EQ(ws_.TreeCount(), 0);
    EXPECT_EQ(ws_.TransparentCount, 0u);
    // The new blocks have index 0 everywhere, so every pixel takes c0 (0xFFFF) expanded.
    EXPECT_EQ(ws_.Images.TextureBitmap.At(10, 10), MakePixel(248, 252, 248));
}

TEST(SampleTextures, DecodeLikeThePlainDecoder) {
    // SYLVORA_SAMPLES_DIR is supplied by the build as the folder of sample textures.
    const std::filesystem::path samples = SYLVORA_SAMPLES_DIR;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> file = test::ReadBytes(entry.path().string());
        ASSERT_GE(file.size(), kMinTextureFileSize);
        // The blocks are the 32,768 bytes after the 74-byte header. The size check above keeps
        // this slice within the file.
        const std::vector<uint8_t> blocks(file.begin() + 74, file.begin() + 74 + 32768);
        Workspace ws;
        RecordingMessages messages;
        NullProgress progress;
        ASSERT_TRUE(ReadTexture(ws, entry.path().string(), messages, progress));
        ExpectMatchesReference(blocks, ws);
        ++seen;
    }
    EXPECT_GE(seen, 10) << "the sample folder should hold the shipped textures";
}

}  // namespace
}  // namespace sylvora
