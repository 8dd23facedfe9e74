/*
 * Tests the name helpers. TileDigitsOf takes the digits of the file name alone, and TileNumberOf
 * turns them into a number or reports one error and gives 0. JoinPath, DirectoryPart and
 * FileNamePart split and build paths with the platform separator. PrintableText makes any name
 * printable without control bytes. The file ends with the start values of a fresh Workspace and
 * PlantingOptions. SEP is the separator these helpers produce, so expected paths are built by
 * joining string literals.
 */
#include "core/base/names.h"
#include "core/tile/vegetation_mask.h"

#include <gtest/gtest.h>

#include "core/tile/workspace.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::RecordingMessages;

#ifdef _WIN32
#define SEP "\\"
#else
#define SEP "/"
#endif

TEST(Names, TextureNameGivesDigitsAnnotationFileAndNumber) {
    const std::string path = SEP "photo" SEP "tex" SEP "123456789012345Su.bmp";
    EXPECT_EQ(TileDigitsOf(path), "123456789012345");
    EXPECT_EQ(DirectoryPart(path), SEP "photo" SEP "tex");
    // The annotation file sits beside the texture, named by its digits plus kAgnSuffix: here
    // 123456789012345 gives 123456789012345an.agn.
    EXPECT_EQ(JoinPath(DirectoryPart(path), TileDigitsOf(path) + std::string(kAgnSuffix)),
              SEP "photo" SEP "tex" SEP "123456789012345an.agn");
    RecordingMessages messages;
    EXPECT_EQ(TileNumberOf(path, messages), 123456789012345);
    // A well-formed name gives its number without any message.
    EXPECT_TRUE(messages.texts.empty());
}

TEST(Names, DigitsInTheFolderAreIgnored) {
    // The folder 2004 holds digits too, but only the file name is read. Its leading zero drops
    // from the number, so the result is 12345678901234.
    const std::string path = SEP "2004" SEP "x" SEP "012345678901234Su.bmp";
    EXPECT_EQ(TileDigitsOf(path), "012345678901234");
    RecordingMessages messages;
    EXPECT_EQ(TileNumberOf(path, messages), 12345678901234);
}

TEST(Names, WrongDigitCountShowsErrorAndGivesZero) {
    struct Case {
        const char* name;
        const char* digits;
    };
    // With 16 digits TileDigitsOf still returns the first 15, yet TileNumberOf refuses the name
    // like the short one, so the count is checked on the whole name and not on the digits
    // returned.
    const Case cases[] = {
        {"1234567890123456Su.bmp", "123456789012345"},  // 16 digits: first 15 kept
        {"12345678901234Su.bmp", "12345678901234"},     // 14 digits
        {"noDigits.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileDigitsOf(c.name), c.digits);
        RecordingMessages messages;
        EXPECT_EQ(TileNumberOf(c.name, messages), 0);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], "error name2num");
    }
}

TEST(Names, NameWithoutDigitsGivesBareAnnotationName) {
    const std::string path = SEP "tiles" SEP "water.bmp";
    // With no digits the annotation name is the bare suffix in the same folder.
    EXPECT_EQ(JoinPath(DirectoryPart(path), TileDigitsOf(path) + std::string(kAgnSuffix)),
              SEP "tiles" SEP "an.agn");
}

TEST(Names, PadTileNumber) {
    EXPECT_EQ(PadTileNumber(12345678901234), "012345678901234");
    EXPECT_EQ(PadTileNumber(0), "000000000000000");
    EXPECT_EQ(PadTileNumber(123), "000000000000123");
    // A negative number keeps its minus sign inside the 15-character field, and a number of 16
    // digits is not cut.
    EXPECT_EQ(PadTileNumber(-5), "0000000000000-5");
    EXPECT_EQ(PadTileNumber(1234567890123456), "1234567890123456");
}

TEST(Names, NameDigitsKeepsOnlyDigitsInOrder) {
    // Unlike TileDigitsOf, NameDigits keeps every digit of the string, with no limit of 15 and no
    // folder split.
    EXPECT_EQ(NameDigits("a1b2c3.d4"), "1234");
    EXPECT_EQ(NameDigits(""), "");
}

TEST(Names, DirectoryAndFileNameParts) {
    struct Case {
        const char* path;
        const char* dir;
        const char* file;
    };
    // On Windows a drive root keeps its backslash, a drive without a separator keeps only the
    // drive, forward slashes are accepted, and a network path keeps server and share as its
    // folder.
    const Case cases[] = {
#ifdef _WIN32
        {"C:\\tiles\\a.bmp", "C:\\tiles", "a.bmp"},
        {"C:\\a.bmp", "C:\\", "a.bmp"},
        {"C:a.bmp", "C:", "a.bmp"},
        {"C:/tiles/a.bmp", "C:/tiles", "a.bmp"},
        {"\\\\server\\share\\a.bmp", "\\\\server\\share", "a.bmp"},
#endif
        {"/tiles/a.bmp", "/tiles", "a.bmp"},
        {"/a.bmp", "/", "a.bmp"},
        {"a.bmp", "", "a.bmp"},
        {"rel/dir/a.bmp", "rel/dir", "a.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryPart(c.path), c.dir);
        EXPECT_EQ(FileNamePart(c.path), c.file);
    }
}

TEST(Names, JoinPathAddsOneSeparator) {
    EXPECT_EQ(JoinPath("tiles", "a.bmp"), "tiles" SEP "a.bmp");
    // A trailing separator is not doubled, and an empty folder gives the bare name.
    EXPECT_EQ(JoinPath("tiles" SEP, "a.bmp"), "tiles" SEP "a.bmp");
    EXPECT_EQ(JoinPath("", "a.bmp"), "a.bmp");
}

// Names as they are printed: nothing in a name reaches the terminal as a command or
// starts a line of its own; names in any language print as they are.
TEST(Names, PrintableTextEscapesControlsAndKeepsCharacters) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"/tiles/013001010101010Su.bmp", "/tiles/013001010101010Su.bmp"},
        {"C:\\tiles\\a.bmp", "C:\\tiles\\a.bmp"},  // Windows paths stay readable
        {"\x1b]0;TITLE\x07"
         "013001010000016Su.bmp",
         "\\x1b]0;TITLE\\x07013001010000016Su.bmp"},
        {"a\nAGN files created: 99\r", "a\\x0aAGN files created: 99\\x0d"},
        {std::string("a\0b\t\x7f", 5), "a\\x00b\\x09\\x7f"},
        {"K\xc3\xa4"
         "chel \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\xb2",
         "K\xc3\xa4"
         "chel \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\xb2"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b"
         "31m"},                   // a C1 control (CSI) in UTF-8
        {"\xc2\xa0", "\xc2\xa0"},  // the first character after the C1 controls
        {"\x9b"
         "31m",
         "\\x9b"
         "31m"},  // a stray byte: no UTF-8
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc3", "\\xc3"},  // a cut sequence
        {"\xe6\x97", "\\xe6\\x97"},
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.shown) << c.shown;
        // Whatever the name, what is printed holds no control byte.
        for (const char ch : PrintableText(c.text)) {
            // Any byte below 0x20, and 0x7f, must have been turned into its \xNN text.
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << c.shown;
        }
    }
}

TEST(Workspace, StartValues) {
    Workspace ws;
    EXPECT_FALSE(ws.AutoTex.Loaded);
    EXPECT_EQ(ws.TreeCount(), 0);
    EXPECT_EQ(ws.AutoTex.AgnSuffix, "an.agn");
    EXPECT_EQ(ws.AutoTex.BmpSuffix, "Su.bmp");
    const PlantingOptions opts;
    EXPECT_EQ(opts.Resolution, 127);
    // The default spacing gives clearances 1, 1, 4, 4, and neither water flag set gives a band 12
    // pixels wide.
    EXPECT_EQ(TreeClearances(opts.Spacing), (Clearances{1, 1, 4, 4}));
    EXPECT_EQ(WaterBorderWidth(opts.IgnoreWaterBoundaries, opts.WideWaterBoundaries), 12);
    // The texture bitmap holds 256 × 256 = 65536 pixels.
    EXPECT_EQ(ws.Images.TextureBitmap.Pixels().size(), 65536u);
}

}  // namespace
}  // namespace sylvora
