/*
 * Tests the tile annotation file (.agn) end to end: the stamp sequence, writing new and existing
 * tiles byte for byte, the header built from the settings, the conversions between texel
 * rectangles and tile-unit records, and reading, including cut files and the trailer. HandFile
 * assembles expected files word by word, independently of the encoder, and OldTileFile gives a
 * tile with houses, records and a foreign trailer to read back or overwrite. Writer bundles one
 * workspace, stamp sequence, tile register and message sink, so several writes in one test share
 * the stamp draws and the register. Files are read back and compared at fixed byte offsets: a
 * 64-byte header when the description is empty, 24 bytes per house, 16 per vegetation record, then
 * the 40-byte trailer.
 */
#include "core/files/agn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

#include "core/base/file_io.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::ReadBytes;
using test::RecordingMessages;
using test::TempDir;
using test::WriteBytes;
using ::testing::HasSubstr;

// The two header stamp values a written file can carry; StampSequence chooses one of them for each
// file.
constexpr uint32_t kStamp0 = 0x92EB263Eu;
constexpr uint32_t kStamp1 = 0x3CA9B0E1u;

// Reads the 32-bit word that starts at byte at, with the same GetU32 the reader uses, so the
// offsets below are byte offsets into the file.
uint32_t U32At(const std::vector<uint8_t>& b, std::size_t at) {
    return GetU32(&b[at]);
}
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// An annotation file put together field by field, independent of the encoder.
struct HandFile {
    // The file built so far; each helper appends at the end, so calls must follow the order of the
    // fields in the file.
    std::vector<uint8_t> bytes;
    void I32(int32_t v) { PutU32(bytes, static_cast<uint32_t>(v)); }
    void F32(float v) { PutF32(bytes, v); }
    void Raw(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Header words in file order: four floor settings, the house and record counts, a stamp, the
// description length and its bytes, four vegetation settings, then four height floats. With an
// empty description this is 16 words, 64 bytes.
HandFile FileHeader(int32_t houses, int32_t veg, std::string_view description = "",
                    float minHeight1 = 15) {
    HandFile f;
    for (int32_t v : {1, 2, 3, 4, houses, veg}) {
        f.I32(v);
    }
    f.I32(static_cast<int32_t>(kStamp1));
    f.I32(static_cast<int32_t>(description.size()));
    f.Raw(description);
    for (int32_t v : {3, 5, 60, 70}) {
        f.I32(v);
    }
    for (float v : {minHeight1, 21.0f, 16.0f, 29.0f}) {
        f.F32(v);
    }
    return f;
}

// One house record: two position floats, a raw word kept as given, an angle and two sizes, 24
// bytes in all.
void AddHouse(HandFile& f, float x, float y, uint32_t extra, float angle, float sx, float sy) {
    f.F32(x);
    f.F32(y);
    PutU32(f.bytes, extra);
    f.F32(angle);
    f.F32(sx);
    f.F32(sy);
}

// One vegetation record in tile units, 16 bytes.
void AddVeg(HandFile& f, float x, float y, float w, float h) {
    for (float v : {x, y, w, h}) {
        f.F32(v);
    }
}

// An existing file with 3 houses and 10 vegetation records.
HandFile OldTileFile() {
    // Byte size: 64 header + 3 × 24 houses + 10 × 16 records + 3 trailer = 299; the records end at
    // byte 296.
    HandFile f = FileHeader(3, 10);
    AddHouse(f, 0.0f, 0.0f, 0xDEADBEEF, 0.0f, 0.02f, 0.02f);
    AddHouse(f, -0.25f, 0.1f, 7, 1.0f, 0.01f, 0.03f);
    AddHouse(f, 0.3f, -0.3f, 0, -0.5f, 0.015f, 0.015f);
    for (int i = 0; i < 10; ++i) {
        AddVeg(f, -0.4f + 0.05f * static_cast<float>(i), 0.1f, 0.012f, 0.02f);
    }
    f.bytes.insert(f.bytes.end(), {9, 9, 9});  // a foreign trailer
    return f;
}

// The trailer every written file ends with, compared byte for byte below.
std::vector<uint8_t> FixedTrailer() {
    std::vector<uint8_t> t(40, 0);
    t[0] = 0x10;
    t[1] = 0x32;
    t[2] = 0x54;
    t[3] = 0x76;
    return t;
}

// Members share one lifetime, so stamps keep counting and the register keeps its tiles across
// every Write call of a test.
struct Writer {
    TempDir dir;
    Workspace ws;
    StampSequence stamps;
    TileRegister reg;
    RecordingMessages messages;
    HeaderOptions settings;

    // Points the workspace at the temporary folder; the checks look for the register file
    // SYagn.adt in that same folder.
    Writer() { ws.AutoTex.Folder = dir.Str(); }
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Returns false for a refused name but throws SylvoraError when the file cannot be written;
    // the tests below rely on both.
    bool Write(const std::string& path, bool preserve = true) {
        return WriteAgn(ws, path, settings, preserve, stamps, reg, messages);
    }
};

TEST(StampSequence, FirstSixFilesAlternateAsTheGeneratorSays) {
    StampSequence stamps;
    std::vector<uint32_t> got;
    for (int i = 0; i < 6; ++i) {
        got.push_back(stamps.Next());
    }
    // The first three draws of the generator below are 1, 134775814 and a third value with its top
    // bit set, which gives the pattern 0, 0, 1.
    EXPECT_THAT(got, ::testing::ElementsAre(kStamp0, kStamp0, kStamp1, kStamp0, kStamp0, kStamp1));
    // The plain generator: s := s * 134775813 + 1 mod 2^32, index = s >> 31.
    StampSequence again;
    uint32_t s = 0;
    for (int i = 0; i < 1000; ++i) {
        s = s * 134775813u + 1u;
        ASSERT_EQ(again.Next(), (s >> 31) ? kStamp1 : kStamp0) << "draw " << i;
    }
}

TEST(AgnWriter, NewTileWith484TreesIsByteExact) {
    Writer w;
    // A 22 × 22 grid, 11 texels apart, of 3.5-texel squares; the last one, column and row 21, lies
    // at 8 + 231 = 239 and 1 + 231 = 232.
    for (int row = 0; row < 22; ++row) {
        for (int col = 0; col < 22; ++col) {
            const float x = 8.0f + 11.0f * static_cast<float>(col);
            const float y = 1.0f + 11.0f * static_cast<float>(row);
            w.ws.AutoTex.TreeRects.push_back({x, y, x + 3.5f, y + 3.5f});
        }
    }
    ASSERT_EQ(w.ws.AutoTex.TreeRects.back(), (TreeRect{239, 232, 242.5f, 235.5f}));
    const std::string path = w.Path("123456789012345an.agn");
    ASSERT_TRUE(w.Write(path));

    const std::vector<uint8_t> b = ReadBytes(path);
    // 64 header bytes + 484 × 16 records + 40 trailer bytes = 7848; no houses.
    ASSERT_EQ(b.size(), 7848u);
    const uint32_t header[] = {0, 0, 0, 0, 0, 484, kStamp0, 0, 1, 2, 50, 100};
    for (std::size_t i = 0; i < std::size(header); ++i) {
        EXPECT_EQ(U32At(b, 4 * i), header[i]) << "word at " << 4 * i;
    }
    EXPECT_EQ(U32At(b, 48), 0x41700000u);  // 15
    EXPECT_EQ(U32At(b, 52), 0x41B00000u);  // 22
    EXPECT_EQ(U32At(b, 56), 0x41700000u);  // 15
    EXPECT_EQ(U32At(b, 60), 0x41E00000u);  // 28
    for (std::size_t k = 0; k < 484; ++k) {
        const TreeRect& t = w.ws.AutoTex.TreeRects[k];
        // Records begin right after the 64-byte header; X and Y are Left / 255 − 0.5 and Top / 255
        // − 0.5, so texel 0 is −0.5 and texel 255 is 0.5.
        const std::size_t at = 64 + 16 * k;
        ASSERT_EQ(U32At(b, at), Bits(static_cast<float>(t.Left / 255.0 - 0.5))) << k;
        ASSERT_EQ(U32At(b, at + 4), Bits(static_cast<float>(t.Top / 255.0 - 0.5))) << k;
        ASSERT_EQ(U32At(b, at + 8), 0x3C449BA6u) << k;
        ASSERT_EQ(U32At(b, at + 12), 0x3C449BA6u) << k;
    }
    // The trailer is written the same whatever the tile holds.
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 40, b.end()), FixedTrailer());
    EXPECT_EQ(w.ws.AgnHeader.Stamp, kStamp0);
    EXPECT_EQ(w.ws.AgnHeader.VegCount, 484);
    EXPECT_THAT(w.reg.Record().Tiles, ::testing::ElementsAre(123456789012345));
}

// Writes over an existing file: with preserve the old records are kept and the planted ones
// follow; without it only the planted ones are written, while the three houses are copied either
// way.
TEST(AgnWriter, KeptRecordsComeFirstUnchangedAndHousesStay) {
    for (const bool preserve : {true, false}) {
        SCOPED_TRACE(preserve ? "preserving" : "not preserving");
        Writer w;
        const HandFile old = OldTileFile();
        const std::string path = w.Path("000000000000001an.agn");
        WriteBytes(path, old.bytes);
        std::optional<AgnData> data = ReadAgn(path);
        ASSERT_TRUE(data);
        ApplyAgn(w.ws, std::move(*data));
        // Turns the ten records read into old trees; their count is what decides how many records
        // are kept.
        OldTreesFromRecords(w.ws);
        ASSERT_EQ(w.ws.AutoTex.OldTrees.size(), 10u);
        for (int i = 0; i < 5; ++i) {
            const float x = 20.0f * static_cast<float>(i);
            w.ws.AutoTex.TreeRects.push_back({x, 30, x + 3.5f, 33.5f});
        }
        ASSERT_TRUE(w.Write(path, preserve));

        const std::vector<uint8_t> b = ReadBytes(path);
        const std::size_t kept = preserve ? 10 : 0;
        // 64 header + 72 for three houses + 16 per record + 40 trailer; with 10 kept and 5 planted
        // that is 416.
        ASSERT_EQ(b.size(), 64 + 72 + 16 * (kept + 5) + 40);
        if (preserve) {
            EXPECT_EQ(b.size(), 416u);
        }
        EXPECT_EQ(U32At(b, 16), 3u);
        EXPECT_EQ(U32At(b, 20), kept + 5);
        // Houses and kept records byte for byte as in the old file (header differs:
        // the settings are the window's now).
        EXPECT_TRUE(
            std::equal(b.begin() + 64, b.begin() + 64 + 72 + 16 * kept, old.bytes.begin() + 64));
        // The first planted tree, at Left 0, starts right after the houses and any kept records,
        // and 0 / 255 − 0.5 gives −0.5.
        const std::size_t planted = 64 + 72 + 16 * kept;
        EXPECT_EQ(U32At(b, planted), Bits(-0.5f));
        EXPECT_EQ(U32At(b, planted + 4), Bits(static_cast<float>(30 / 255.0 - 0.5)));
        EXPECT_EQ(std::vector<uint8_t>(b.end() - 40, b.end()), FixedTrailer());
        EXPECT_EQ(U32At(b, 32), 1u);  // VegType1 from the settings, not the old file's 3
    }
}

// No houses and no records: only the 64-byte header and the 40-byte trailer remain, 104 bytes.
TEST(AgnWriter, EmptyTileIs104BytesAndReadsBack) {
    Writer w;
    const std::string path = w.Path("000000000000002an.agn");
    ASSERT_TRUE(w.Write(path));
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_EQ(b.size(), 104u);
    const std::optional<AgnData> data = ReadAgn(path);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Header.HouseCount, 0);
    EXPECT_EQ(data->Header.VegCount, 0);
    EXPECT_EQ(data->Header.Trailer, FixedTrailer());
    EXPECT_EQ(HousesCaption(data->Header.HouseCount), "Houses 0");
    EXPECT_EQ(VegCountCaption(data->Header.VegCount), "( 0 )");
}

// Rewriting the same tile draws a new stamp each time; with the stamp word at byte 24 blanked, the
// three files must be identical.
TEST(AgnWriter, SuccessiveFilesTakeTheStampSequenceAndTwoSavesDifferOnlyThere) {
    Writer w;
    w.ws.AutoTex.TreeRects.push_back({10, 20, 13.5f, 23.5f});
    const std::string path = w.Path("000000000000003an.agn");
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(w.Write(path));
        files.push_back(ReadBytes(path));
    }
    EXPECT_EQ(U32At(files[0], 24), kStamp0);
    EXPECT_EQ(U32At(files[1], 24), kStamp0);
    EXPECT_EQ(U32At(files[2], 24), kStamp1);
    for (auto& f : files) {
        // Zeroes the stamp word, bytes 24 to 27, so that only the rest of the file is compared.
        std::fill(f.begin() + 24, f.begin() + 28, 0);
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0], files[2]);
}

// A name must end in "an.agn" in any letter case, after any folder; "n.agn" lacks the 'a' and a
// ".bak" ending fails.
TEST(AgnWriter, NameCheck) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"123456789012345an.agn", true},
        {"123456789012345AN.AGN", true},
        {"x/123aN.AgN", true},
        {"an.agn", true},
        {"123an.agn.bak", false},
        {"n.agn", false},
        {"", false},
        {"123an_agn", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgnNameOk(c.name), c.ok) << c.name;
    }

    Writer w;
    const std::string bad = w.Path("123456789012345an.agn.bak");
    // A refused name is reported through the messages, returns false, writes no file and leaves
    // the register and its file untouched.
    EXPECT_FALSE(w.Write(bad));
    EXPECT_THAT(w.messages.texts, ::testing::ElementsAre("Filename Error " + bad));
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_TRUE(w.reg.Record().Tiles.empty());
    EXPECT_FALSE(std::filesystem::exists(w.Path("SYagn.adt")));
    // No stamp was drawn for it.
    ASSERT_TRUE(w.Write(w.Path("000000000000004an.agn")));
    // The refused write drew no stamp, so this first successful write still gets the first draw.
    EXPECT_EQ(w.ws.AgnHeader.Stamp, kStamp0);
}

TEST(AgnWriter, FailedWriteLeavesOldFileWholeAndUnregistered) {
    // Two ways to make the write fail even as root: a name so long that the temporary
    // file beside it cannot be created, and a folder standing at the target's name.
    Writer w;
    const std::string longName = "123456789012345" + std::string(230, 'x') + "an.agn";
    const std::string longPath = w.Path(longName);
    const std::vector<uint8_t> oldBytes(77, 0xAB);
    WriteBytes(longPath, oldBytes);
    const std::string dirPath = w.Path("000000000000005an.agn");
    std::filesystem::create_directory(dirPath);
    std::vector<std::string> targets = {dirPath};
    // Where whole paths are limited to 260 characters the long name cannot exist at all.
    const bool longNameExists = ReadBytes(longPath) == oldBytes;
    if (longNameExists) {
        targets.push_back(longPath);
    }

    // One register already on disk (append path), one not yet (whole-file path).
    for (const bool registerExists : {false, true}) {
        SCOPED_TRACE(registerExists ? "register on disk" : "no register yet");
        if (registerExists) {
            // This successful write creates the register file and takes the first stamp, so the
            // failures that follow must leave that file's bytes as they were.
            ASSERT_TRUE(w.Write(w.Path("000000000000006an.agn")));
        }
        const std::vector<uint8_t> registerBefore =
            registerExists ? ReadBytes(w.Path("SYagn.adt")) : std::vector<uint8_t>{};
        const std::vector<int64_t> tilesBefore = w.reg.Record().Tiles;
        const bool changedBefore = w.reg.Record().Changed;
        for (const std::string& target : targets) {
            try {
                w.Write(target);
                ADD_FAILURE() << "write to " << target << " succeeded";
            } catch (const SylvoraError& e) {
                EXPECT_THAT(e.what(), HasSubstr(target));
            }
            EXPECT_EQ(w.reg.Record().Tiles, tilesBefore);
            EXPECT_EQ(w.reg.Record().Changed, changedBefore);
            EXPECT_EQ(std::filesystem::exists(w.Path("SYagn.adt")), registerExists);
            if (registerExists) {
                EXPECT_EQ(ReadBytes(w.Path("SYagn.adt")), registerBefore);
            }
        }
        if (longNameExists) {
            EXPECT_EQ(ReadBytes(longPath), oldBytes);
        }
        EXPECT_TRUE(std::filesystem::is_directory(dirPath));
    }
    // Failed writes gave their stamps back: the next file is the second one written.
    ASSERT_TRUE(w.Write(w.Path("000000000000007an.agn")));
    // The stamp draws so far are one, from file 6, because every failed write gave its draw back;
    // file 7 takes the second draw and file 8 the third, matching the 0, 0, 1 pattern.
    EXPECT_EQ(w.ws.AgnHeader.Stamp, kStamp0);
    ASSERT_TRUE(w.Write(w.Path("000000000000008an.agn")));
    EXPECT_EQ(w.ws.AgnHeader.Stamp, kStamp1);
}

// A height that cannot be parsed aborts the write before anything changes: the header, the records
// and the disk all stay as they were, and the error names the setting and quotes its text.
TEST(AgnWriter, HeightThatIsNotANumberNamesSettingAndChangesNothing) {
    Writer w;
    w.ws.AutoTex.TreeRects.push_back({1, 1, 4.5f, 4.5f});
    const AgnHeader before = w.ws.AgnHeader;
    w.settings.MaxHeight2 = "2x8";
    try {
        w.Write(w.Path("000000000000009an.agn"));
        FAIL() << "no error";
    } catch (const SylvoraError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Max Height of vegetation type 2"));
        EXPECT_THAT(e.what(), HasSubstr("'2x8'"));
    }
    EXPECT_EQ(w.ws.AgnHeader, before);
    EXPECT_TRUE(w.ws.AgnVegRects.empty());
    EXPECT_FALSE(std::filesystem::exists(w.Path("000000000000009an.agn")));
}

// Only plain decimal text that fits in a float is a height: "1e39" overflows a float, and "nan",
// "inf", hex, a decimal comma and a doubled sign are refused with SylvoraError.
TEST(HeightFromText, AcceptsDecimalNumbersOnly) {
    const struct {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"15", 15.0f},   {"15.5", 15.5f}, {" 22 ", 22.0f}, {"+3", 3.0f}, {"-4", -4.0f},
        {"1e2", 100.0f}, {"", {}},        {"abc", {}},     {"12a", {}},  {"nan", {}},
        {"inf", {}},     {"1e39", {}},    {"0x10", {}},    {"1,5", {}},  {"+-1", {}},
    };
    for (const auto& c : cases) {
        if (c.value) {
            EXPECT_EQ(HeightFromText(c.text, "H"), *c.value) << c.text;
        } else {
            EXPECT_THROW(HeightFromText(c.text, "H"), SylvoraError) << c.text;
        }
    }
}

// HeaderFromSettings takes the house and record counts from the workspace, copies the settings and
// clears the stamp and the description; ResetAgn then empties every record and tree list.
TEST(AgnRecords, HeaderFromSettingsAndResetAgn) {
    Workspace ws;
    ws.AgnHouses.resize(2);
    ws.AgnVegRects.resize(4);
    ws.AgnHeader.VegCount = 4;
    ws.AgnHeader.Description = "old";
    ws.AgnHeader.DescriptionLength = 3;
    ws.AgnHeader.Stamp = 99;
    HeaderOptions s;
    s.Floors1to2 = 1;
    s.Floors3to5 = 2;
    s.Floors6to8 = 3;
    s.Floors8to12 = 4;
    s.VegType1 = -1;
    s.VegType2 = 6;
    s.RelativeDensity = 7;
    s.TreeDensity = 8;
    s.MinHeight1 = "1.5";
    HeaderFromSettings(ws, s);
    const AgnHeader& h = ws.AgnHeader;
    // HouseCount 2 comes from the two houses in the workspace, VegCount stays 4 and
    // DescriptionLength drops to 0.
    EXPECT_EQ(std::vector<int32_t>({h.Floors1to2, h.Floors3to5, h.Floors6to8, h.Floors8to12,
                                    h.HouseCount, h.VegCount, h.DescriptionLength, h.VegType1,
                                    h.VegType2, h.RelativeDensity, h.TreeDensity}),
              std::vector<int32_t>({1, 2, 3, 4, 2, 4, 0, -1, 6, 7, 8}));
    EXPECT_EQ(h.Stamp, 0u);
    EXPECT_EQ(h.Description, "");
    EXPECT_EQ(h.MinHeight1, 1.5f);

    ws.AutoTex.OldTrees.resize(3);
    ws.AutoTex.TreeRects.resize(3);
    ws.AutoTex.OldHouses.resize(3);
    // Resetting with default options sets VegType1 to 1, the same value a new tile's header
    // carries in the word at byte 32.
    ResetAgn(ws, HeaderOptions{});
    EXPECT_EQ(ws.AgnHeader.HouseCount, 0);
    EXPECT_EQ(ws.AgnHeader.VegCount, 0);
    EXPECT_TRUE(ws.AgnHouses.empty());
    EXPECT_TRUE(ws.AgnVegRects.empty());
    EXPECT_TRUE(ws.AutoTex.OldTrees.empty());
    EXPECT_TRUE(ws.AutoTex.TreeRects.empty());
    EXPECT_TRUE(ws.AutoTex.OldHouses.empty());
    EXPECT_EQ(ws.AgnHeader.VegType1, 1);
}

// Each planted square becomes a record at Left / 255 − 0.5, Top / 255 − 0.5 with the fixed width
// and height words seen in the written files.
TEST(AgnRecords, PlantedTreesBecomeRecordsInTileUnits) {
    Workspace ws;
    ws.AutoTex.TreeRects = {{0, 0, 3.5f, 3.5f}, {100, 255, 103.5f, 258.5f}};
    AddPlantedTrees(ws, false);
    ASSERT_EQ(ws.AgnVegRects.size(), 2u);
    EXPECT_EQ(ws.AgnVegRects[0], (AgnVegRect{-0.5f, -0.5f, 0.012f, 0.012f}));
    // 100 / 255 − 0.5 ≈ −0.10784; the 255 at Top gives 0.5.
    EXPECT_EQ(ws.AgnVegRects[1].X, static_cast<float>(100.0 / 255.0 - 0.5));
    EXPECT_NEAR(ws.AgnVegRects[1].X, -0.10784, 1e-5);
    EXPECT_EQ(ws.AgnVegRects[1].Y, 0.5f);
    EXPECT_EQ(Bits(ws.AgnVegRects[1].Width), 0x3C449BA6u);

    // Kept is the number of old trees, and never more than the records there are.
    ws.AgnVegRects = {{0.1f, 0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f, 0.3f}};
    ws.AutoTex.OldTrees.resize(2);
    // Keeps the first two of the three records, since there are two old trees, drops the third,
    // and appends the two planted squares still in TreeRects: 2 + 2 = 4, so record 2 is the square
    // at 0.
    AddPlantedTrees(ws, true);
    ASSERT_EQ(ws.AgnVegRects.size(), 4u);
    EXPECT_EQ(ws.AgnVegRects[1].X, 0.2f);
    EXPECT_EQ(ws.AgnVegRects[2].X, -0.5f);
    EXPECT_EQ(ws.AgnHeader.VegCount, 4);
    ws.AutoTex.OldTrees.resize(9);
    ws.AutoTex.TreeRects.clear();
    // Nine old trees but only four records: all four are kept, nothing is added, and VegCount
    // follows the records.
    AddPlantedTrees(ws, true);
    EXPECT_EQ(ws.AgnVegRects.size(), 4u);
    EXPECT_EQ(ws.AgnHeader.VegCount, 4);
}

// Each record becomes a texel square by (value + 0.5) × 256 with ties rounded to even; width and
// height are scaled by 256 and added, so 0.012 × 256 ≈ 3.07 rounds to 3 and 128 gives 131. Values
// off the tile, and NaN, end up at 0 or 65535.
TEST(AgnRecords, RecordsBecomeOldTreesWithScale256AndHalvesToEven) {
    const struct {
        AgnVegRect record;
        OldTreeRect expected;
    } cases[] = {
        {{-0.5f, -0.5f, 0.012f, 0.012f}, {0, 0, 3, 3}},
        {{0.0f, 0.0f, 0.012f, 0.012f}, {128, 128, 131, 131}},
        {{static_cast<float>(200 / 255.0 - 0.5), 0.0f, 0.012f, 0.0f}, {201, 128, 204, 128}},
        // (X + 0.5) x 256 = 2.5 and 3.5 exactly: to the even neighbours 2 and 4.
        {{2.5f / 256 - 0.5f, 3.5f / 256 - 0.5f, 0.5f / 256, 1.5f / 256}, {2, 4, 2, 6}},
        // Off the tile and not a number: held at the edges.
        {{-1.0f, 300.0f, 0.0f, 0.0f}, {0, 65535, 0, 65535}},
        {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1e30f}, {0, 128, 0, 65535}},
    };
    Workspace ws;
    for (const auto& c : cases) {
        ws.AgnVegRects.push_back(c.record);
    }
    ws.AgnHeader.VegCount = static_cast<int32_t>(ws.AgnVegRects.size());
    // Converts the first VegCount records, here all six.
    OldTreesFromRecords(ws);
    ASSERT_EQ(ws.AutoTex.OldTrees.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ws.AutoTex.OldTrees[i], cases[i].expected) << "case " << i;
    }
}

// Each house becomes four display corners plus its raw word and angle; the second house is the
// first turned a quarter about its first corner, so (265, 255) moves to (255, 265).
TEST(AgnRecords, HousesBecomeDisplayOutlines) {
    const float halfPi = static_cast<float>(std::numbers::pi / 2);
    Workspace ws;
    ws.AgnHouses = {{0.0f, 0.0f, 0x1234, 0.0f, 0.02f, 0.02f},
                    {0.0f, 0.0f, 0x5678, halfPi, 0.02f, 0.02f}};
    OutlinesFromHouses(ws);
    ASSERT_EQ(ws.AutoTex.OldHouses.size(), 2u);
    EXPECT_EQ(ws.AutoTex.OldHouses[0],
              (HouseOutline{255, 255, 265, 255, 265, 265, 255, 265, 0x1234, 0.0f}));
    EXPECT_EQ(ws.AutoTex.OldHouses[1],
              (HouseOutline{255, 255, 255, 265, 245, 265, 245, 255, 0x5678, halfPi}));

    // Rotation about a pivot, clockwise on screen.
    const FloatPoint p = RotateAbout({11, 5}, {10, 5}, std::numbers::pi / 2);
    EXPECT_NEAR(p.X, 10, 1e-6);
    EXPECT_NEAR(p.Y, 6, 1e-6);
}

TEST(AgnReader, SettingsReadRoundHalvesToEven) {
    const struct {
        float height;
        const char* text;
    } cases[] = {{15.5f, "16"},
                 {14.5f, "14"},
                 {15.0f, "15"},
                 {-0.4f, "0"},
                 {-2.5f, "-2"},
                 {1e10f, "10000000000"},
                 {std::numeric_limits<float>::quiet_NaN(), "0"}};
    for (const auto& c : cases) {
        const AgnData data = DecodeAgn(FileHeader(0, 0, "", c.height).bytes, "x");
        EXPECT_EQ(SettingsFromHeader(data.Header).MinHeight1, c.text) << c.height;
    }
    AgnHeader h;
    h.VegType1 = 7;
    h.VegType2 = -3;
    h.Floors8to12 = 20;
    h.RelativeDensity = 11;
    h.MaxHeight2 = 28.49f;
    const HeaderOptions s = SettingsFromHeader(h);
    // A vegetation type outside the list, here 7 and −3, becomes −1, while other integer settings
    // pass through unchanged.
    EXPECT_EQ(s.VegType1, -1);  // no item selected
    EXPECT_EQ(s.VegType2, -1);
    EXPECT_EQ(s.Floors8to12, 20);
    EXPECT_EQ(s.RelativeDensity, 11);
    EXPECT_EQ(s.MaxHeight2, "28");
}

// Every cut short of the end of the records must throw, and every size from there on reads, with
// the bytes beyond the records kept as the trailer.
TEST(AgnReader, EveryCutThroughTheRecordsIsRefused) {
    const std::vector<uint8_t> whole = OldTileFile().bytes;
    // 64 header + 3 houses × 24 + 10 records × 16 = 296.
    const std::size_t recordsEnd = 64 + 3 * 24 + 10 * 16;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::span<const uint8_t> cut(whole.data(), size);
        if (size < recordsEnd) {
            EXPECT_THROW(DecodeAgn(cut, "cut"), SylvoraError) << size;
        } else {
            EXPECT_EQ(DecodeAgn(cut, "cut").Header.Trailer.size(), size - recordsEnd);
        }
    }
}

// ApplyAgn moves the decoded file into the workspace and clears the planted, old-tree and
// old-house lists, so no trees from an earlier tile stay on the open one.
TEST(AgnReader, ApplyMakesTheFileTheOpenTile) {
    Workspace ws;
    ws.AutoTex.TreeRects.resize(4);
    ws.AutoTex.OldTrees.resize(4);
    ws.AutoTex.OldHouses.resize(4);
    AgnData data = DecodeAgn(OldTileFile().bytes, "x");
    const AgnData copy = data;
    ApplyAgn(ws, std::move(data));
    EXPECT_EQ(ws.AgnHeader, copy.Header);
    EXPECT_EQ(ws.AgnHouses, copy.Houses);
    EXPECT_EQ(ws.AgnVegRects, copy.VegRects);
    EXPECT_TRUE(ws.AutoTex.TreeRects.empty());
    EXPECT_TRUE(ws.AutoTex.OldTrees.empty());
    EXPECT_TRUE(ws.AutoTex.OldHouses.empty());
    EXPECT_EQ(ws.TreeCount(), 0);
}

}  // namespace
}  // namespace sylvora
