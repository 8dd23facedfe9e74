// The woods detector file: its exact text, numbers that come back bit for bit, bad and
// foreign files told by file and line, and the choice of detector by name.
#include "core/files/detector_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_util.h"

namespace sylvora {
namespace {

using test::TempDir;
using test::WriteBytes;

// True marks a wood patch and false a not-wood patch. The second path holds a backslash and a
// space, which the text must keep as they are.
WoodModel SmallModel() {
    WoodModel m;
    m.Wood = {{24.5, 44, 16.25}, {30, 12, 5, 40, 6, 20}};
    m.Other = {{112, 96.125, 64}, {900, 700, 650, 800, 600, 850}};
    m.Margin = 2;
    m.Patches = {{"forest.bmp", 0, 0, 10, 20, true}, {"C:\\a b\\field.bmp", 5, 6, 7, 8, false}};
    return m;
}

// The exact text expected for SmallModel. Whole numbers appear without a decimal point, and each
// patch line is its kind followed by TEXTURE:X,Y,W,H.
constexpr const char* kSmallModelText =
    "Sylvora wood detector 1\n"
    "# A colour (red, green, blue 0..255) is wood when ln p(colour | wood) - ln p(colour |\n"
    "# not wood) > margin, each a Gaussian; covariances list rr rg rb gg gb bb.\n"
    "margin 2\n"
    "wood-mean 24.5 44 16.25\n"
    "wood-covariance 30 12 5 40 6 20\n"
    "not-wood-mean 112 96.125 64\n"
    "not-wood-covariance 900 700 650 800 600 850\n"
    "# The patches it was trained on: TEXTURE:X,Y,W,H in texels from the top left.\n"
    "wood forest.bmp:0,0,10,20\n"
    "not-wood C:\\a b\\field.bmp:5,6,7,8\n";

TEST(DetectorFile, WritesTheModelAndItsPatchesAsText) {
    EXPECT_EQ(WoodModelText(SmallModel()), kSmallModelText);
}

// Numbers that need all 17 digits come back as the same doubles, so the file read and
// written again is the same file, and the detector the same table.
TEST(DetectorFile, ReadsBackExactlyWhatItWrote) {
    WoodModel m = SmallModel();
    // None of these values has an exact short decimal form, so only a full 17-digit write brings
    // them back unchanged.
    m.Wood.Mean = {1.0 / 3, 0.1 + 0.2, 1e-7};
    m.Other.Covariance[0] = 2.0 / 3 * 1000;
    m.Margin = -0.5;
    TempDir dir;
    const std::string path = dir.File("woods.det");
    WriteWoodModelFile(path, m);
    const WoodModel back = ReadWoodModelFile(path);
    EXPECT_EQ(back.Wood.Mean, m.Wood.Mean);
    EXPECT_EQ(back.Wood.Covariance, m.Wood.Covariance);
    EXPECT_EQ(back.Other.Mean, m.Other.Mean);
    EXPECT_EQ(back.Other.Covariance, m.Other.Covariance);
    EXPECT_EQ(back.Margin, m.Margin);
    EXPECT_EQ(back.Patches, m.Patches);
    EXPECT_EQ(WoodModelText(back), WoodModelText(m));
    const auto a = WoodDetector::Trained(m);
    const auto b = WoodDetector::Trained(back);
    // Detectors trained from the written model and from the read-back model must have
    // byte-for-byte equal NotWood tables.
    EXPECT_EQ(std::memcmp(a->NotWood().data(), b->NotWood().data(), a->NotWood().size()), 0);
}

TEST(DetectorFile, TakesLinesInAnyOrderWithCommentsBlanksAndCrLf) {
    // The parser accepts CRLF endings, blank lines, indented comments, runs of spaces, any line
    // order and a missing final newline.
    const std::string text =
        "Sylvora wood detector 1\r\n"
        "not-wood-covariance 900 700 650 800 600 850\r\n"
        "\r\n"
        "  # a note\r\n"
        "wood forest.bmp:0,0,10,20\r\n"
        "not-wood-mean 112 96.125 64\r\n"
        "wood-covariance   30 12 5 40 6 20\r\n"
        "wood-mean 24.5 44 16.25\r\n"
        "margin 2";
    const WoodModel m = ParseWoodModelText(text, "w.det");
    EXPECT_EQ(m.Wood.Mean, SmallModel().Wood.Mean);
    EXPECT_EQ(m.Other.Covariance, SmallModel().Other.Covariance);
    ASSERT_EQ(m.Patches.size(), 1u);
    EXPECT_EQ(m.Patches[0], SmallModel().Patches[0]);
}

TEST(DetectorFile, ABadOrForeignFileIsToldByFileAndLine) {
    const std::string head = "Sylvora wood detector 1\n";
    const std::string numbers =
        "margin 2\nwood-mean 1 2 3\nwood-covariance 1 0 0 1 0 1\n"
        "not-wood-mean 4 5 6\nnot-wood-covariance 1 0 0 1 0 1\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"",
         "w.det:1: not a wood detector file (it should start with \"Sylvora wood detector 1\")"},
        {"[FS Folder]\r\nExe=C:\\fs9\r\n",
         "w.det:1: not a wood detector file (it should start with \"Sylvora wood detector 1\")"},
        {"Sylvora wood detector 2\n" + numbers,
         "w.det:1: not a wood detector file (it should start with \"Sylvora wood detector 1\")"},
        {head + numbers + "margin 3\n", "w.det:7: a second 'margin' line (the first is line 2)"},
        {head + "wood-mean 1 2\n", "w.det:2: 'wood-mean' takes 3 numbers (got '1 2')"},
        {head + "wood-mean 1 2 3 4\n", "w.det:2: 'wood-mean' takes 3 numbers (got '1 2 3 4')"},
        {head + "\nwood-mean 1 2 nan\n", "w.det:3: 'wood-mean' takes 3 numbers (got '1 2 nan')"},
        {head + "margin inf\n", "w.det:2: 'margin' takes 1 number (got 'inf')"},
        {head + "margin 2,5\n", "w.det:2: 'margin' takes 1 number (got '2,5')"},
        {head + "wood-covariance 1 0 0 1 0\n",
         "w.det:2: 'wood-covariance' takes 6 numbers (got '1 0 0 1 0')"},
        {head + "wood-covariance 1 0 0 1 0 -1\n",
         "w.det:2: the covariance is not positive definite"},
        {head + "not-wood-covariance 1 2 0 1 0 1\n",
         "w.det:2: the covariance is not positive definite"},
        {head + "wood t.bmp:250,0,10,10\n",
         "w.det:2: t.bmp:250,0,10,10 reaches off the 256 x 256 texture"},
        {head + "not-wood t.bmp\n",
         "w.det:2: should be TEXTURE:X,Y,W,H with whole numbers (got 't.bmp')"},
        {head + "colour 1 2 3\n", "w.det:2: unknown line 'colour 1 2 3'"},
        {head + "margin 2\n", "w.det: no 'wood-mean' line"},
        {head + numbers.substr(0, numbers.rfind("not-wood-covariance")),
         "w.det: no 'not-wood-covariance' line"},
    };
    // Each text must throw a SylvoraError whose message matches exactly; any text that parses
    // without an error fails the test.
    for (const auto& c : cases) {
        try {
            ParseWoodModelText(c.text, "w.det");
            ADD_FAILURE() << "no error for:\n" << c.text;
        } catch (const SylvoraError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(DetectorFile, AFileThatIsNoDetectorIsRefusedBeforeItIsRead) {
    TempDir dir;
    const std::string missing = dir.File("gone.det");
    EXPECT_THROW(ReadWoodModelFile(missing), SylvoraError);
    try {
        ReadWoodModelFile(missing);
    } catch (const SylvoraError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    const std::string big = dir.File("big.det");
    // One byte over the size limit is enough for the file to be refused, and the error names the
    // file.
    WriteBytes(big, std::vector<uint8_t>(kMaxWoodDetectorFileBytes + 1, '#'));
    try {
        ReadWoodModelFile(big);
        ADD_FAILURE();
    } catch (const SylvoraError& e) {
        EXPECT_NE(std::string(e.what()).find(big), std::string::npos) << e.what();
    }
}

TEST(DetectorFile, TheChoiceByName) {
    // An empty choice and "grey" give no detector, and "colour" gives the built-in one. Any other
    // choice is a path to a trained model.
    EXPECT_EQ(DetectorFromChoice(""), nullptr);
    EXPECT_EQ(DetectorFromChoice("grey"), nullptr);
    EXPECT_EQ(DetectorFromChoice("colour"), WoodDetector::BuiltIn());
    TempDir dir;
    const std::string path = dir.File("woods.det");
    WriteWoodModelFile(path, SmallModel());
    const auto trained = DetectorFromChoice(path);
    ASSERT_NE(trained, nullptr);
    EXPECT_FALSE(trained->UsesGreyLimit());
    EXPECT_EQ(trained->Model().Wood.Mean, SmallModel().Wood.Mean);
    // A one-byte file fails the header check, so the same choice now throws.
    WriteBytes(path, std::vector<uint8_t>{'x'});
    EXPECT_THROW(DetectorFromChoice(path), SylvoraError);

    const std::string settings = dir.File("Sylvora.ini");
    // A bare file name is taken relative to the settings file's directory. A full path is kept as
    // it is, as are the three keywords.
    EXPECT_EQ(DetectorChoicePath("woods.det", settings), path);
    EXPECT_EQ(DetectorChoicePath(path, dir.File("elsewhere/Sylvora.ini")), path);
    EXPECT_EQ(DetectorChoicePath("colour", settings), "colour");
    EXPECT_EQ(DetectorChoicePath("grey", settings), "grey");
    EXPECT_EQ(DetectorChoicePath("", settings), "");
}

}  // namespace
}  // namespace sylvora
