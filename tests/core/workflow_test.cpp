/*
 * Tests of opening a tile's texture and saving its annotation file. Each test builds a Session
 * that holds a scratch folder, a workspace, a register, stamps and recorded messages, and writes a
 * texture and, where needed, an annotation file made by AgnFile. It then calls OpenTexture through
 * Session::Open and checks the returned OpenedTexture, the workspace and the register. Several
 * tests open one tile and then another, so they can check what the workspace still holds from the
 * first. In these tests SaveAgn always follows an open and takes the settings and preserve flag
 * that the open returned.
 */
#include "core/runs/workflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/file_io.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::MakeTextureFile;
using test::ReadBytes;
using test::RecordingMessages;
using test::TempDir;
using test::UniformBlocks;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// An annotation file with `houses` houses and `veg` vegetation records.
std::vector<uint8_t> AgnFile(int houses, int veg, float minHeight1 = 14.5f) {
    // These header fields are the ones the first open test reads back through opened.Settings;
    // MinHeight1 of 14.5 comes back as the text "14".
    AgnHeader h;
    h.VegType1 = 4;
    h.TreeDensity = 80;
    h.Floors3to5 = 7;
    h.MinHeight1 = minHeight1;
    MakeTrailer(h);
    // Every house and every vegetation record is the same. The open test expects each vegetation
    // rect to become OldTreeRect{0, 0, 3, 3} and the first house to get X1 265.
    std::vector<AgnHouse> hs(static_cast<std::size_t>(houses), AgnHouse{0, 0, 1, 0, 0.02f, 0.02f});
    std::vector<AgnVegRect> vs(static_cast<std::size_t>(veg),
                               AgnVegRect{-0.5f, -0.5f, 0.012f, 0.012f});
    return EncodeAgn(h, hs, vs);
}

// dir is declared first, so the scratch folder outlives every other member when a Session is
// destroyed.
struct Session {
    TempDir dir;
    Workspace ws;
    TileRegister reg;
    StampSequence stamps;
    RecordingMessages messages;
    NullProgress progress;
    HeaderOptions settings;

    // A texture is written only when the file is missing, so asking twice for the same digits
    // reuses the file that is already there.
    std::string Texture(const std::string& digits) {
        const std::string path = dir.File(digits + "Su.bmp");
        if (!fs::exists(path)) {
            WriteBytes(path, MakeTextureFile(UniformBlocks(0x2222, 0x1111, 0)));
        }
        return path;
    }
    // This only builds the name digits + "an.agn"; it neither writes nor checks the file.
    std::string Agn(const std::string& digits) const { return dir.File(digits + "an.agn"); }
    // The session's current settings go in as they stand, so a change made before the call
    // (VegType2 = 5 in the fresh-start test) reaches the new tile's header.
    OpenedTexture Open(const std::string& path) {
        return OpenTexture(ws, reg, path, settings, messages, progress);
    }
};

TEST(OpenTexture, ExistingFileWithVegetationIsLoadedAndPreserved) {
    Session s;
    const std::string texture = s.Texture("123456789012345");
    WriteBytes(s.Agn("123456789012345"), AgnFile(2, 3));
    const OpenedTexture opened = s.Open(texture);
    ASSERT_TRUE(opened.Read);
    EXPECT_EQ(opened.AgnPath, s.Agn("123456789012345"));
    EXPECT_TRUE(opened.AgnRead);
    EXPECT_EQ(opened.PreserveOldTrees, true);
    ASSERT_TRUE(opened.Settings);
    EXPECT_EQ(opened.Settings->VegType1, 4);
    EXPECT_EQ(opened.Settings->TreeDensity, 80);
    EXPECT_EQ(opened.Settings->Floors3to5, 7);
    EXPECT_EQ(opened.Settings->MinHeight1, "14");
    EXPECT_EQ(s.ws.AutoTex.OldTrees, std::vector<OldTreeRect>(3, OldTreeRect{0, 0, 3, 3}));
    ASSERT_EQ(s.ws.AutoTex.OldHouses.size(), 2u);
    EXPECT_EQ(s.ws.AutoTex.OldHouses[0].X1, 265);
    EXPECT_EQ(s.ws.AgnHeader.HouseCount, 2);
    EXPECT_EQ(s.reg.RegisterFolder(), s.dir.Str());
    EXPECT_EQ(s.ws.AutoTex.Folder, s.dir.Str());
    // The first open of a folder records exactly one message, the creation of its data record.
    EXPECT_THAT(s.messages.texts, ElementsAre("Creating new data record for " + s.dir.Str()));
}

TEST(OpenTexture, NoFileStartsAfreshAndUnchecksPreserve) {
    Session s;
    // Leftovers of a previous tile must not survive.
    WriteBytes(s.Agn("100000000000001"), AgnFile(1, 4));
    // This open loads one house and four vegetation records, so the next open has leftovers it
    // must clear.
    ASSERT_TRUE(s.Open(s.Texture("100000000000001")).AgnRead);
    s.settings.VegType2 = 5;
    const OpenedTexture opened = s.Open(s.Texture("100000000000002"));
    ASSERT_TRUE(opened.Read);
    EXPECT_FALSE(opened.AgnRead);
    EXPECT_EQ(opened.PreserveOldTrees, false);
    EXPECT_FALSE(opened.Settings);
    EXPECT_TRUE(s.ws.AgnHouses.empty());
    EXPECT_TRUE(s.ws.AgnVegRects.empty());
    EXPECT_TRUE(s.ws.AutoTex.OldTrees.empty());
    EXPECT_TRUE(s.ws.AutoTex.OldHouses.empty());
    EXPECT_EQ(s.ws.AgnHeader.VegType2, 5);
}

TEST(OpenTexture, FileWithoutVegetationLeavesPreserveAlone) {
    Session s;
    // With one house and no vegetation the file is read, but preserve stays unchecked.
    WriteBytes(s.Agn("100000000000003"), AgnFile(1, 0));
    const OpenedTexture opened = s.Open(s.Texture("100000000000003"));
    EXPECT_TRUE(opened.AgnRead);
    EXPECT_FALSE(opened.PreserveOldTrees);
}

// The texture of a tile whose annotation file cannot be read is current all the same,
// with its folder's register and empty annotation data; why the file could not be read
// comes back, naming it.
TEST(OpenTexture, BrokenFileIsReportedAndNothingOfThePreviousTileRemains) {
    Session s;
    WriteBytes(s.Agn("100000000000001"), AgnFile(1, 4));
    ASSERT_TRUE(s.Open(s.Texture("100000000000001")).AgnRead);
    std::vector<uint8_t> broken = AgnFile(0, 2);
    broken.resize(64 + 16);  // one of the two records is missing
    WriteBytes(s.Agn("100000000000004"), broken);
    const std::string texture = s.Texture("100000000000004");
    const OpenedTexture opened = s.Open(texture);
    EXPECT_TRUE(opened.Read);
    EXPECT_FALSE(opened.AgnRead);
    ASSERT_TRUE(opened.AgnError);
    EXPECT_THAT(*opened.AgnError, HasSubstr(s.Agn("100000000000004")));
    EXPECT_EQ(opened.AgnPath, s.Agn("100000000000004"));
    EXPECT_FALSE(opened.PreserveOldTrees);
    EXPECT_FALSE(opened.Settings);
    EXPECT_EQ(s.ws.AutoTex.Folder, s.dir.Str());
    EXPECT_EQ(s.reg.RegisterFolder(), s.dir.Str());
    EXPECT_TRUE(s.ws.AutoTex.Loaded);
    EXPECT_EQ(s.ws.AutoTex.TileDigits, "100000000000004");
    EXPECT_TRUE(s.ws.AgnHouses.empty());
    EXPECT_TRUE(s.ws.AgnVegRects.empty());
    EXPECT_EQ(s.ws.AgnHeader.VegCount, 0);
    EXPECT_TRUE(s.ws.AutoTex.OldTrees.empty());
    EXPECT_TRUE(s.ws.AutoTex.OldHouses.empty());
    // Opening leaves the broken file on disk byte for byte as it was written.
    EXPECT_EQ(ReadBytes(s.Agn("100000000000004")), broken);
}

TEST(OpenTexture, UnreadableTextureChangesNothing) {
    Session s;
    WriteBytes(s.Agn("100000000000001"), AgnFile(1, 4));
    ASSERT_TRUE(s.Open(s.Texture("100000000000001")).AgnRead);
    const std::string notBmp = s.dir.File("100000000000005Su.bmp");
    // 40000 'x' bytes give status NotBmp; the first tile's digits and its four vegetation records
    // stay in the workspace.
    WriteBytes(notBmp, std::vector<uint8_t>(40000, 'x'));
    WriteBytes(s.Agn("100000000000005"), AgnFile(0, 0));
    const OpenedTexture opened = s.Open(notBmp);
    EXPECT_FALSE(opened.Read);
    EXPECT_EQ(opened.Status, TextureStatus::NotBmp);
    EXPECT_EQ(s.ws.AutoTex.TileDigits, "100000000000001");
    EXPECT_EQ(s.ws.AgnVegRects.size(), 4u);
}

TEST(SaveAgn, WritesTheOpenTilesFileAndListsIt) {
    Session s;
    WriteBytes(s.Agn("123456789012345"), AgnFile(3, 10));
    const OpenedTexture opened = s.Open(s.Texture("123456789012345"));
    for (int i = 0; i < 5; ++i) {
        s.ws.AutoTex.TreeRects.push_back({10.0f * static_cast<float>(i), 5, 0, 0});
    }
    ASSERT_TRUE(
        SaveAgn(s.ws, *opened.Settings, *opened.PreserveOldTrees, s.stamps, s.reg, s.messages));
    const std::vector<uint8_t> b = ReadBytes(s.Agn("123456789012345"));
    // The saved file is compared by its size and by the word at offset 24 against fixed expected
    // values.
    EXPECT_EQ(b.size(), 416u);
    EXPECT_EQ(GetU32(&b[24]), 0x92EB263Eu);
    EXPECT_THAT(s.reg.Record().Tiles, ElementsAre(123456789012345));
    // Saving also leaves SYagn.adt in the tile's folder.
    EXPECT_TRUE(fs::exists(s.dir.File("SYagn.adt")));

    // A second texture opened after the build: its own (empty) planting, its own file.
    const OpenedTexture second = s.Open(s.Texture("123456789012346"));
    ASSERT_TRUE(SaveAgn(s.ws, s.settings, *second.PreserveOldTrees, s.stamps, s.reg, s.messages));
    // The second tile has no planting of its own, so its file is only 104 bytes; the register
    // lists both tiles in the order they were saved.
    EXPECT_EQ(ReadBytes(s.Agn("123456789012346")).size(), 104u);
    EXPECT_THAT(s.reg.Record().Tiles, ElementsAre(123456789012345, 123456789012346));
}

}  // namespace
}  // namespace sylvora
