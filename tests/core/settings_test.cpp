/*
 * Checks reading and writing of the settings file. Bytes are split into lines at CR LF, CR CR LF,
 * a lone CR or a lone LF, and cut at Ctrl-Z. Keys are matched without case at the start of a line,
 * and each matching line is blanked once taken. Numbers are clamped, or replaced by their start
 * values with an error naming the file, key and value. The written layout is CR LF lines with a
 * lone CR before each section header. LoadSettings reads bytes plus a file name used in messages,
 * LoadSettingsFile reads a path, FormatSettings builds the bytes that SaveSettings writes, and
 * ToOptions and FromOptions carry values to and from the planting and header options.
 */
#include "core/files/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
// Only where this is defined does the failed-write test run, because it depends on a per-process
// file size limit.
#define SYLVORA_HAVE_RLIMIT 1
#endif

#include "core/base/names.h"
#include "core/base/report.h"
#include "test_util.h"

namespace sylvora {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::HasSubstr;

std::vector<uint8_t> Bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Each byte becomes one char with no decoding, so written files can be compared as exact text.
std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

SettingsLoad LoadText(std::string_view text) {
    // "test.ini" is the name that the expected error messages below begin with.
    return LoadSettings(Bytes(text), "test.ini");
}

// Every value away from its start value, so that a value that is not read shows.
Settings Unusual() {
    Settings s;
    s.SimFolder = "C:\\Program Files\\FS9";
    s.Folder = "/scenery/last";
    // Two entries differ only in case, so both the order and the case of the folders must survive
    // as written.
    s.TextureFolders = {"/scenery/b", "/scenery/a", "/Scenery/b"};
    s.Density = 7;
    s.RDensity = 0;
    // Planting 69 and Veg1 -1 are values the reader clamps to, so they must also be read back as
    // they stand.
    s.Planting = 69;
    s.Veg1 = -1;
    s.Min1 = "3";
    s.Max1 = "40";
    s.Veg2 = 6;
    s.Min2 = "0";
    s.Max2 = "99";
    s.IgnoreMargins = true;
    s.WideMargins = true;
    s.WideTrees = true;
    s.Preview = true;
    s.Overwrite = true;
    s.Water = true;
    s.Sound = true;
    s.Pause = true;
    // Preserve starts ticked, so false is the unusual value here.
    s.Preserve = false;
    return s;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    // A missing target text fails the test instead of leaving the text unchanged and letting the
    // case pass.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Settings, MissingFileKeepsTheWindowsStartValues) {
    TempDir dir;
    // For a path that does not exist: no error, FileFound false, and all start values.
    const SettingsLoad load = LoadSettingsFile(dir.File(std::string(kSettingsFileName)));
    EXPECT_FALSE(load.FileFound);
    EXPECT_FALSE(load.Error);
    const Settings& s = load.Values;
    EXPECT_EQ(s.SimFolder, "");
    EXPECT_EQ(s.Folder, "");
    EXPECT_TRUE(s.TextureFolders.empty());
    EXPECT_EQ(s.Density, 100);
    EXPECT_EQ(s.RDensity, 50);
    EXPECT_EQ(s.Planting, 39);
    EXPECT_EQ(s.Veg1, 1);  // "Deciduous"
    EXPECT_EQ(s.Veg2, 2);  // "Coniferous1"
    EXPECT_EQ(s.Min1, "15");
    EXPECT_EQ(s.Max1, "22");
    EXPECT_EQ(s.Min2, "15");
    EXPECT_EQ(s.Max2, "28");
    // Preserve is the only box whose start value is ticked.
    EXPECT_TRUE(s.Preserve);
    for (bool box : {s.IgnoreMargins, s.WideMargins, s.WideTrees, s.Preview, s.Overwrite, s.Water,
                     s.Sound, s.Pause}) {
        EXPECT_FALSE(box);
    }
}

TEST(Settings, WrittenFileReadsBackToTheSameValues) {
    TempDir dir;
    const std::string path = SettingsFilePath(dir.Str());
    EXPECT_EQ(path, dir.File("Sylvora.ini"));
    // Settings{} has an empty Folder, which the writer replaces with the current folder passed to
    // SaveSettings, so the expected value takes "/cwd".
    for (const Settings& written : {Unusual(), Settings{}}) {
        Settings expected = written;
        if (expected.Folder.empty()) {
            expected.Folder = "/cwd";
        }
        SaveSettings(path, written, "/cwd");
        const SettingsLoad load = LoadSettingsFile(path);
        EXPECT_TRUE(load.FileFound);
        EXPECT_FALSE(load.Error) << *load.Error;
        EXPECT_EQ(load.Values, expected);
        // Every line written is either a section header or was taken by the reader.
        for (const std::string& line : load.Lines) {
            // The reader blanks every line it takes, so a written line that was never read would
            // still show its text here.
            EXPECT_TRUE(line.empty() || line.front() == '[') << line;
        }
    }
}

TEST(Settings, WrittenFileHasTheExactLayout) {
    // Each line ends with CR LF. The lone CR before each header ends an empty line, because the
    // reader treats CR CR LF as two line ends. [Houses] and [Objects] are written with no keys,
    // and empty optional file names produce no line at all.
    EXPECT_EQ(Text(FormatSettings(Unusual(), "/cwd", "x")),
              "[FS Folder]\r\n"
              "Exe=C:\\Program Files\\FS9\r\n"
              "\r[Texture Folders]\r\n"
              "Last used=/scenery/last\r\n"
              "Folder=/scenery/b\r\n"
              "Folder=/scenery/a\r\n"
              "Folder=/Scenery/b\r\n"
              "\r[Vegetation]\r\n"
              "Density=7\r\n"
              "RDensity=0\r\n"
              "Planting=69\r\n"
              "Veg1=-1\r\n"
              "Min1=3\r\n"
              "Max1=40\r\n"
              "Veg2=6\r\n"
              "Min2=0\r\n"
              "Max2=99\r\n"
              "IgnoreMargins=True\r\n"
              "WideMargins=True\r\n"
              "WideTrees=True\r\n"
              "\r[Houses]\r\n"
              "\r[Objects]\r\n"
              "\r[Batch]\r\n"
              "Preview=True\r\n"
              "Overwrite=True\r\n"
              "Water=True\r\n"
              "Sound=True\r\n"
              "Pause=True\r\n"
              "Preserve=False\r\n");

    // Start values, no texture folder and no known folder: "Last used" gets the
    // current folder.
    EXPECT_EQ(Text(FormatSettings(Settings{}, "/home/me", "x")),
              "[FS Folder]\r\n"
              "Exe=\r\n"
              "\r[Texture Folders]\r\n"
              "Last used=/home/me\r\n"
              "\r[Vegetation]\r\n"
              "Density=100\r\n"
              "RDensity=50\r\n"
              "Planting=39\r\n"
              "Veg1=1\r\n"
              "Min1=15\r\n"
              "Max1=22\r\n"
              "Veg2=2\r\n"
              "Min2=15\r\n"
              "Max2=28\r\n"
              "IgnoreMargins=False\r\n"
              "WideMargins=False\r\n"
              "WideTrees=False\r\n"
              "\r[Houses]\r\n"
              "\r[Objects]\r\n"
              "\r[Batch]\r\n"
              "Preview=False\r\n"
              "Overwrite=False\r\n"
              "Water=False\r\n"
              "Sound=False\r\n"
              "Pause=False\r\n"
              "Preserve=True\r\n");
}

TEST(Settings, SettingValueMatchesKeyAndEqualsAtLineStartInAnyCase) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;  // nullptr: the line does not match
    };
    // 300 characters, longer than the 255 the reader takes.
    const std::string longValue(300, 'a');
    const std::string longLine = "Exe=" + longValue;
    const std::string paddedLongLine = "Exe=" + std::string(10, ' ') + longValue;
    const Case cases[] = {
        {"Density=40", "Density", "40"},
        {"dEnSiTy=40", "Density", "40"},
        {"Density=40", "DENSITY", "40"},
        {"Density = 40", "Density", nullptr},  // blanks before "=" are part of the key
        {" Density=40", "Density", nullptr},   // only at the start of the line
        {"RDensity=40", "Density", nullptr},
        {"DensityX=40", "Density", nullptr},
        {"Density=", "Density", ""},
        {"Min1=  12  ", "Min1", "12"},
        {"Exe=\t C:\\FS9 \x01\x1F", "Exe", "C:\\FS9"},
        {"Exe=\xE9t\xE9", "Exe", "\xE9t\xE9"},  // bytes above 127 are text, not blanks
        {"Exe=a=b", "Exe", "a=b"},
        {"Last used=/x", "LAST USED", "/x"},
        {longLine.c_str(), "Exe", nullptr},
        {paddedLongLine.c_str(), "Exe", nullptr},
    };
    // A matched line comes back blank in Lines(); an unmatched line stays as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SettingLines lines({"x", c.line, "y"});
        // The key must stand at column 0 and be followed directly by "=", compared without case.
        // The value is everything after that first "=", with blanks, tabs and control bytes such
        // as 0x01 and 0x1F cut from both ends; bytes above 127 are kept.
        const std::string value = lines.SettingValue(c.key);
        if (c.value) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"x", "", "y"}));
        } else if (c.line == longLine) {
            // The value is cut to 255 characters, so 300 'a' give 255.
            EXPECT_EQ(value, longValue.substr(0, 255));
        } else if (c.line == paddedLongLine) {
            // 255 characters are taken first, then the blanks are cut.
            EXPECT_EQ(value, longValue.substr(0, 245));
        } else {
            EXPECT_EQ(value, "");
            EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"x", c.line, "y"}));
        }
    }
}

TEST(Settings, RepeatedKeyGivesItsNextLineOnEachAsk) {
    // Each call takes the first matching line not yet taken and blanks it, so a repeated key
    // yields its values in file order and then "".
    SettingLines lines({"Folder=/a", "Exe=/fs", "folder=/b", "Folder=/c"});
    EXPECT_EQ(lines.SettingValue("Folder"), "/a");
    EXPECT_EQ(lines.SettingValue("Exe"), "/fs");
    EXPECT_EQ(lines.SettingValue("Folder"), "/b");
    EXPECT_EQ(lines.SettingValue("FOLDER"), "/c");
    EXPECT_EQ(lines.SettingValue("Folder"), "");
    EXPECT_EQ(lines.SettingValue("Exe"), "");
    // All four lines have been taken, so all four are blank.
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>(4, "")));
}

TEST(Settings, LinesEndAtCrCrLfOrLoneLf) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"no end after the last line", "a\r\nb", {"a", "b"}},
        {"empty lines kept", "\r\n\r\n", {"", ""}},
        {"Ctrl-Z ends the text",
         "a\r\nb\x1A"
         "c\r\nd\r\n",
         {"a", "b"}},
        {"Ctrl-Z after a line end", "a\r\n\x1A\r\n", {"a"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A line that has no end at the close of the text is still kept, but no empty line follows
        // a final line end. Byte 0x1A stops the text where it stands, even in mid-line.
        EXPECT_EQ(SettingLines::FromBytes(Bytes(c.bytes)).Lines(), c.lines);
    }
}

TEST(Settings, SingleLineCasesOfAWrittenFile) {
    Settings base;
    base.SimFolder = "/fs";
    base.Folder = "/tex";
    // A complete written file; each case below swaps one piece of its text and expects only the
    // named field to change.
    const std::string text = Text(FormatSettings(base, "/cwd", "x"));
    struct Case {
        const char* from;
        const char* to;
        std::function<void(Settings&)> change;
    };
    // From these cases: a box reads true only for "true" in any case. Planting is held to 15 ..
    // 69, Density below 0 becomes 0, and RDensity above 100 becomes 100. Veg1 or Veg2 values such
    // as 7 or -2 become -1. Heights stay text, "040" included, and an empty height becomes "0".
    // When a key occurs twice the first line is taken, so a Density line after [Batch] is never
    // read, while one placed before [FS Folder] wins.
    const Case cases[] = {
        {"Preview=False", "preview=true", [](Settings& s) { s.Preview = true; }},
        {"Pause=False", "PAUSE=tRuE", [](Settings& s) { s.Pause = true; }},
        {"Preserve=True", "Preserve=yes", [](Settings& s) { s.Preserve = false; }},
        {"Preserve=True", "Preserve=1", [](Settings& s) { s.Preserve = false; }},
        {"Preserve=True\r\n", "", [](Settings&) {}},  // a missing key keeps its start value
        {"Preserve=True", " Preserve=True", [](Settings&) {}},  // not at the line start
        {"Preserve=True", "Preserve=True \t", [](Settings&) {}},
        {"WideTrees=False", "WideTrees=True", [](Settings& s) { s.WideTrees = true; }},
        {"Min1=15", "Min1=  12  ", [](Settings& s) { s.Min1 = "12"; }},
        {"Min1=15", "Min1=040", [](Settings& s) { s.Min1 = "040"; }},
        // The height edit turns an empty text into "0"; a missing key keeps its value.
        {"Max1=22", "Max1=", [](Settings& s) { s.Max1 = std::string("0"); }},
        {"Max2=28", "Max2 =30", [](Settings&) {}},
        {"Planting=39", "Planting=200", [](Settings& s) { s.Planting = 69; }},
        {"Planting=39", "Planting=3", [](Settings& s) { s.Planting = 15; }},
        {"Planting=39", "Planting=+045", [](Settings& s) { s.Planting = 45; }},
        {"Density=100", "Density=-5", [](Settings& s) { s.Density = 0; }},
        {"RDensity=50", "RDensity=101", [](Settings& s) { s.RDensity = 100; }},
        {"Veg1=1", "Veg1=7", [](Settings& s) { s.Veg1 = -1; }},
        {"Veg1=1", "Veg1=-1", [](Settings& s) { s.Veg1 = -1; }},
        {"Veg1=1", "Veg1=0", [](Settings& s) { s.Veg1 = 0; }},
        {"Veg2=2", "veg2=6", [](Settings& s) { s.Veg2 = 6; }},
        {"Veg2=2", "Veg2=-2", [](Settings& s) { s.Veg2 = -1; }},
        {"Exe=/fs", "EXE= \tC:\\FS9 ", [](Settings& s) { s.SimFolder = "C:\\FS9"; }},
        {"Last used=/tex", "Last used=", [](Settings& s) { s.Folder = ""; }},
        // A key is found wherever it stands, sections or not.
        {"[Batch]\r\n", "[Batch]\r\nDensity=1\r\n", [](Settings&) {}},
        {"[FS Folder]\r\n", "Density=1\r\n[FS Folder]\r\n", [](Settings& s) { s.Density = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        Settings expected = base;
        c.change(expected);
        // None of these swaps is an error, not even "Max1=" or "Planting=200".
        const SettingsLoad load = LoadText(Replace(text, c.from, c.to));
        EXPECT_FALSE(load.Error);
        EXPECT_EQ(load.Values, expected);
    }
}

TEST(Settings, EmptyFolderValueEndsTheList) {
    const SettingsLoad load = LoadText(
        "Folder=/a\r\nDensity=100\r\nfolder=  /b \r\nFolder=\r\nFolder=/c\r\n"
        "RDensity=50\r\nPlanting=39\r\nVeg1=1\r\nVeg2=2\r\nPreserve=True\r\n"
        "Min1=15\r\nMax1=22\r\nMin2=15\r\nMax2=28\r\n");
    EXPECT_FALSE(load.Error);
    // The empty "Folder=" value stops the list, so "/c" after it is never read; " /b " is trimmed
    // to "/b".
    EXPECT_EQ(load.Values.TextureFolders, (std::vector<std::string>{"/a", "/b"}));
    Settings expected;
    expected.TextureFolders = {"/a", "/b"};
    EXPECT_EQ(load.Values, expected);
    // The line after the ending one is never taken.
    EXPECT_EQ(load.Lines[4], "Folder=/c");
    // The empty Folder line was taken and blanked, and it is the one that ended the list.
    EXPECT_EQ(load.Lines[3], "");
}

// A file written by hand holds only the keys it changes; every other key keeps its
// start value. A key that is there with a value that is no number is an error naming
// the file, the key, the value and the value used instead, and costs that key alone.
TEST(Settings, HandWrittenFileNeedsOnlyTheKeysItChanges) {
    struct Case {
        const char* text;
        std::function<void(Settings&)> change;
        const char* error;  // nullptr: none
    };
    // An empty Density is an error, while an empty height gives "0". "Density = 40" is not that
    // key at all, so it raises no error. Veg2=9 becomes -1 without an error.
    const Case cases[] = {
        {"Planting=50\n", [](Settings& s) { s.Planting = 50; }, nullptr},
        {"[Batch]\r\npreview=TRUE\r\nWideMargins=true\r\n",
         [](Settings& s) { s.Preview = s.WideMargins = true; }, nullptr},
        {"Preserve=no\nVeg2=9\nMax1=\n",
         [](Settings& s) {
             s.Preserve = false;
             s.Veg2 = -1;
             s.Max1 = "0";
         },
         nullptr},
        {"Exe=/fs\nFolder=/a\nFolder=/b\n",
         [](Settings& s) {
             s.SimFolder = "/fs";
             s.TextureFolders = {"/a", "/b"};
         },
         nullptr},
        {"Density = 40\nPlanting=20\n", [](Settings& s) { s.Planting = 20; }, nullptr},
        {"Density=\nPlanting=20\n", [](Settings& s) { s.Planting = 20; },
         "test.ini: the value \"\" of \"Density\" is not a whole number; 100 is used instead"},
        {"Planting=20\nVeg1=oak\nMin2=3\n",
         [](Settings& s) {
             s.Planting = 20;
             s.Min2 = "3";
         },
         "test.ini: the value \"oak\" of \"Veg1\" is not a whole number; 1 is used instead"},
        // Each bad key is named on a line of its own; the keys between them are read.
        {"RDensity=x\nWideTrees=True\nVeg2=-\nSound=true\n",
         [](Settings& s) { s.WideTrees = s.Sound = true; },
         "test.ini: the value \"x\" of \"RDensity\" is not a whole number; 50 is used instead\r"
         "test.ini: the value \"-\" of \"Veg2\" is not a whole number; 2 is used instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Settings expected;
        c.change(expected);
        const SettingsLoad load = LoadText(c.text);
        // value_or turns an error that is missing or unexpected into a readable mismatch.
        EXPECT_EQ(load.Error.value_or("(none)"), c.error ? c.error : "(none)");
        EXPECT_EQ(load.Values, expected);
    }
}

// One bad number in a full file costs that key alone, whichever key it is: every
// other value is read, and the file written back from what was read keeps them all.
TEST(Settings, ABadNumberCostsItsKeyAloneAndTheRestIsWrittenBack) {
    struct Case {
        const char* key;
        std::function<void(Settings&)> startValue;
        const char* used;
        const char* bad = "abc";
        const char* expected = "a whole number";
    };
    // The heights take the range of the command line's options.
    constexpr const char* kHeight = "a whole number of metres from 0 to 100000";
    // Heights reject "abc", "1e9", "-5" and "100001" alike, with a message giving the range 0 ..
    // 100000.
    const Case cases[] = {
        {"Density", [](Settings& s) { s.Density = Settings{}.Density; }, "100"},
        {"RDensity", [](Settings& s) { s.RDensity = Settings{}.RDensity; }, "50"},
        {"Planting", [](Settings& s) { s.Planting = Settings{}.Planting; }, "39"},
        {"Veg1", [](Settings& s) { s.Veg1 = Settings{}.Veg1; }, "1"},
        {"Veg2", [](Settings& s) { s.Veg2 = Settings{}.Veg2; }, "2"},
        {"Min1", [](Settings& s) { s.Min1 = Settings{}.Min1; }, "15", "abc", kHeight},
        {"Max1", [](Settings& s) { s.Max1 = Settings{}.Max1; }, "22", "1e9", kHeight},
        {"Min2", [](Settings& s) { s.Min2 = Settings{}.Min2; }, "15", "-5", kHeight},
        {"Max2", [](Settings& s) { s.Max2 = Settings{}.Max2; }, "28", "100001", kHeight},
    };
    const std::string written = Text(FormatSettings(Unusual(), "/cwd", "x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The leading CR LF keeps "\r\nDensity=" from matching inside the "RDensity=" line.
        const std::string line = std::string("\r\n") + c.key + "=";
        const auto at = written.find(line);
        ASSERT_NE(at, std::string::npos);
        // The value runs up to the next CR; only the value is replaced, so the line end is kept.
        // For Density, "Density=7" becomes "Density=abc".
        const auto end = written.find('\r', at + line.size());
        std::string text = written;
        text.replace(at + line.size(), end - at - line.size(), c.bad);

        const SettingsLoad load = LoadText(text);
        ASSERT_TRUE(load.Error);
        EXPECT_EQ(*load.Error, std::string("test.ini: the value \"") + c.bad + "\" of \"" + c.key +
                                   "\" is not " + c.expected + "; " + c.used + " is used instead");
        Settings expected = Unusual();
        // The bad key takes its start value, and every other field keeps its value from Unusual.
        c.startValue(expected);
        EXPECT_EQ(load.Values, expected);

        // Writing back what was read and reading it again gives no error, because the start value
        // has replaced the bad text.
        const SettingsLoad again =
            LoadSettings(FormatSettings(load.Values, "/cwd", "x"), "test.ini");
        EXPECT_FALSE(again.Error);
        EXPECT_EQ(again.Values, expected);
    }
}

TEST(Settings, OversizedFileIsRefusedNamingIt) {
    TempDir dir;
    const std::string path = dir.File("Sylvora.ini");
    // One byte over the size limit.
    WriteBytes(path, std::vector<uint8_t>(kMaxSettingsFileBytes + 1, 'x'));
    try {
        LoadSettingsFile(path);
        FAIL() << "no error";
    } catch (const SylvoraError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
        EXPECT_THAT(e.what(), HasSubstr("too large"));
    }
}

TEST(Settings, SaveIntoMissingFolderFailsNamingTheFile) {
    TempDir dir;
    // The folder "missing" does not exist in the temporary directory, so the save must fail and
    // name the full path.
    const std::string path = dir.File("missing/Sylvora.ini");
    try {
        SaveSettings(path, Settings{}, "/cwd");
        FAIL() << "no error";
    } catch (const SylvoraError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
    }
}

TEST(Settings, FailedWriteLeavesTheOldFileAsItWas) {
#ifdef SYLVORA_HAVE_RLIMIT
    // Permission bits do not stop root, a file size limit does: the new file cannot
    // grow past a few bytes, so its write fails half way.
    TempDir dir;
    const std::string path = SettingsFilePath(dir.Str());
    // The first save runs without any limit and gives the bytes that must survive.
    SaveSettings(path, Unusual(), "/cwd");
    const std::vector<uint8_t> old = ReadBytes(path);

    // The second save runs under a 16-byte file size limit, far below the size of a settings file,
    // and the error's text is what comes back.
    const std::string error =
        test::ErrorUnderFileSizeLimit(16, [&] { SaveSettings(path, Settings{}, "/cwd"); });

    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_EQ(ReadBytes(path), old);
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    // The only entry left is the settings file itself.
    EXPECT_EQ(files, 1);
#else
    GTEST_SKIP() << "no file size limit on this system";
#endif
}

TEST(Settings, TextWithLineBreakIsRefusedAndTheOldFileKept) {
    TempDir dir;
    const std::string path = SettingsFilePath(dir.Str());
    SaveSettings(path, Unusual(), "/cwd");
    const std::vector<uint8_t> old = ReadBytes(path);
    // LF, CR and 0x1A each end a line or the text when the file is read back, so the first value
    // would come back as a separate Density line; the save must refuse all three.
    const std::function<void(Settings&)> breaks[] = {
        [](Settings& s) { s.TextureFolders.push_back("/a\nDensity=5"); },
        [](Settings& s) { s.SimFolder = "/fs\r"; },
        [](Settings& s) { s.Min1 = "1\x1A"; },
    };
    for (const auto& change : breaks) {
        Settings s = Unusual();
        change(s);
        try {
            SaveSettings(path, s, "/cwd");
            ADD_FAILURE() << "no error";
        } catch (const SylvoraError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path));
        }
        // Each refused save leaves the earlier bytes on disk.
        EXPECT_EQ(ReadBytes(path), old);
    }
    // The current folder stands in for an empty "Last used" and is checked the same way.
    EXPECT_THROW(FormatSettings(Settings{}, "/x\ny", "x"), SylvoraError);
}

TEST(Settings, AddTextureFolderKeepsOneEntryPerExactText) {
    std::vector<std::string> folders;
    // Only texts not already in the list are added, in first-seen order; the comparison is exact,
    // so "/Scenery/B" counts as new.
    AddTextureFolder(folders, "/scenery/b");
    AddTextureFolder(folders, "/scenery/a");
    AddTextureFolder(folders, "/scenery/b");
    AddTextureFolder(folders, "/Scenery/B");
    EXPECT_EQ(folders, (std::vector<std::string>{"/scenery/b", "/scenery/a", "/Scenery/B"}));
}

TEST(Settings, SimulatorFolderIsRecognisedByItsExecutable) {
    TempDir dir;
    EXPECT_FALSE(IsSimulatorFolder(dir.Str()));
    WriteBytes(dir.File("readme.txt"), {});
    EXPECT_FALSE(IsSimulatorFolder(dir.Str()));
    // A file named fs9.exe in the folder is what makes it a simulator folder; a path that does not
    // exist gives false.
    WriteBytes(dir.File("fs9.exe"), {});
    EXPECT_TRUE(IsSimulatorFolder(dir.Str()));
    EXPECT_FALSE(IsSimulatorFolder(dir.File("nothing-here")));
}

TEST(Settings, OptionsTakeTheStoredValues) {
    PlantingOptions planting;
    planting.Resolution = 140;
    planting.MaxTrees = 300;
    planting.Spacing = TreeSpacing::Narrow;
    HeaderOptions header;
    header.Floors3to5 = 9;
    const Settings s = Unusual();
    // IgnoreMargins and WideMargins map to the water-boundary options, WideTrees to Spacing, and
    // Preview, Pause and Preserve to the image and old-tree options; the Veg, density and height
    // fields map to the header options.
    ToOptions(s, planting, header);
    EXPECT_EQ(planting.Planting, 69);
    EXPECT_TRUE(planting.IgnoreWaterBoundaries);
    EXPECT_TRUE(planting.WideWaterBoundaries);
    EXPECT_EQ(planting.Spacing, TreeSpacing::Wide);
    EXPECT_FALSE(planting.PreserveOldTrees);
    EXPECT_TRUE(planting.PreviewImages);
    EXPECT_TRUE(planting.PauseImages);
    EXPECT_EQ(header.VegType1, -1);
    EXPECT_EQ(header.VegType2, 6);
    EXPECT_EQ(header.RelativeDensity, 0);
    EXPECT_EQ(header.TreeDensity, 7);
    EXPECT_EQ(header.MinHeight1, "3");
    EXPECT_EQ(header.MaxHeight1, "40");
    EXPECT_EQ(header.MinHeight2, "0");
    EXPECT_EQ(header.MaxHeight2, "99");
    // Not stored: left as they were.
    EXPECT_EQ(planting.Resolution, 140);
    EXPECT_EQ(planting.MaxTrees, 300);
    EXPECT_EQ(header.Floors3to5, 9);

    // The box read as clear was never changed from its start state: start clearances.
    ToOptions(Settings{}, planting, header);
    EXPECT_EQ(planting.Spacing, TreeSpacing::Start);

    // And back: only Wide is the ticked box.
    for (auto [spacing, wide] :
         {std::pair{TreeSpacing::Start, false}, std::pair{TreeSpacing::Narrow, false},
          std::pair{TreeSpacing::Wide, true}}) {
        planting.Spacing = spacing;
        Settings back = Unusual();
        // FromOptions sets WideTrees from Spacing, so Start and Narrow both give false.
        FromOptions(planting, header, back);
        EXPECT_EQ(back.WideTrees, wide);
    }
    Settings back = Settings{};
    back.SimFolder = "/fs";
    ToOptions(Unusual(), planting, header);
    // FromOptions writes only the fields carried by the options. SimFolder, Folder,
    // TextureFolders, Overwrite, Water and Sound keep what back held: the start values, with
    // SimFolder set to "/fs".
    FromOptions(planting, header, back);
    Settings expected = Unusual();
    expected.SimFolder = "/fs";
    expected.Folder = "";
    expected.TextureFolders.clear();
    expected.Overwrite = expected.Water = expected.Sound = false;  // not planting options
    EXPECT_EQ(back, expected);
}

// The exclusion file: read wherever its line stands, written only when chosen (files
// without it keep their bytes), and a relative name taken from the settings' folder.
TEST(Settings, ExcludeFileIsReadWrittenWhenChosenAndFoundBesideTheSettings) {
    // A lowercase key, with blanks around the value that are trimmed.
    const std::string text = "[Vegetation]\r\nPlanting=50\r\nexcludefile= areas.txt \r\n";
    const SettingsLoad load =
        LoadSettings(std::vector<uint8_t>(text.begin(), text.end()), "Sylvora.ini");
    EXPECT_FALSE(load.Error.has_value());
    EXPECT_EQ(load.Values.ExcludeFile, "areas.txt");
    EXPECT_EQ(load.Values.Planting, 50);

    Settings none;
    const std::vector<uint8_t> without = FormatSettings(none, "/t", "Sylvora.ini");
    EXPECT_EQ(std::string(without.begin(), without.end()).find("ExcludeFile"), std::string::npos);
    Settings chosen;
    // An absolute path is written as it stands and reads back unchanged.
    const std::string absolute = std::filesystem::absolute("areas.txt").string();
    chosen.ExcludeFile = absolute;
    const std::vector<uint8_t> with = FormatSettings(chosen, "/t", "Sylvora.ini");
    EXPECT_EQ(LoadSettings(with, "Sylvora.ini").Values, [&] {
        Settings expected = chosen;
        // The empty Folder of the chosen settings is written as the current folder "/t".
        expected.Folder = "/t";
        return expected;
    }());

    const std::string folder = JoinPath("settings", "Sylvora.ini");
    // A relative name is joined to the folder of the settings file; a bare settings name gives the
    // bare name, an absolute name is kept, and no name gives "".
    EXPECT_EQ(ExcludeFilePath(load.Values, folder), JoinPath("settings", "areas.txt"));
    EXPECT_EQ(ExcludeFilePath(load.Values, "Sylvora.ini"), "areas.txt");
    EXPECT_EQ(ExcludeFilePath(chosen, folder), absolute);
    EXPECT_EQ(ExcludeFilePath(none, folder), "");
}

// The woods detector likewise: written only when one is chosen, so that a settings file
// of the grey rule keeps its bytes; the last line when both files are chosen.
TEST(Settings, DetectorFileIsReadAndWrittenOnlyWhenChosen) {
    // An uppercase key is matched all the same.
    const std::string text = "DETECTORFILE=woods.det\r\nPlanting=50\r\n";
    EXPECT_EQ(LoadSettings(std::vector<uint8_t>(text.begin(), text.end()), "S.ini")
                  .Values.DetectorFile,
              "woods.det");
    Settings none;
    const std::vector<uint8_t> grey = FormatSettings(none, "/t", "S.ini");
    EXPECT_EQ(std::string(grey.begin(), grey.end()).find("DetectorFile"), std::string::npos);
    Settings chosen;
    // Folder is set to "/t" so that nothing is replaced on writing and the read-back compares
    // equal.
    chosen.Folder = "/t";
    chosen.ExcludeFile = "areas.txt";
    chosen.DetectorFile = "colour";
    const std::vector<uint8_t> bytes = FormatSettings(chosen, "/t", "S.ini");
    // The two optional file lines come last, ExcludeFile before DetectorFile.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end())
                    .ends_with("ExcludeFile=areas.txt\r\nDetectorFile=colour\r\n"));
    EXPECT_EQ(LoadSettings(bytes, "S.ini").Values, chosen);
}

// The vector layers: one VectorFiles line a file, in order, and RulesFile; written only
// when chosen; relative names taken from the settings' folder, as the exclusion file's.
TEST(Settings, VectorFilesAndRulesFileAreReadWrittenAndFoundBesideTheSettings) {
    const std::string text =
        "[Batch]\r\nVectorFiles=roads.osm.pbf\r\nPreview=True\r\nvectorfiles=/maps/"
        "lakes.geojson\r\n"
        "RulesFile=mine.rules\r\n";
    const SettingsLoad load =
        LoadSettings(std::vector<uint8_t>(text.begin(), text.end()), "Sylvora.ini");
    // Repeated VectorFiles lines are read in order whatever their case, even with other keys
    // between them.
    EXPECT_EQ(load.Values.VectorFiles,
              (std::vector<std::string>{"roads.osm.pbf", "/maps/lakes.geojson"}));
    EXPECT_EQ(load.Values.RulesFile, "mine.rules");
    EXPECT_TRUE(load.Values.Preview);
    // With nothing chosen, neither a vector line nor a rules line is written.
    const std::vector<uint8_t> without = FormatSettings(Settings{}, "/t", "Sylvora.ini");
    EXPECT_EQ(std::string(without.begin(), without.end()).find("Vector"), std::string::npos);
    EXPECT_EQ(std::string(without.begin(), without.end()).find("Rules"), std::string::npos);
    Settings expected = load.Values;
    // The empty Folder is written back as "/t".
    expected.Folder = "/t";
    EXPECT_EQ(LoadSettings(FormatSettings(load.Values, "/t", "Sylvora.ini"), "Sylvora.ini").Values,
              expected);
    const std::string settings = JoinPath("settings", "Sylvora.ini");
    const std::vector<std::string> paths = VectorFilePaths(load.Values, settings);
    ASSERT_EQ(paths.size(), 2u);
    // A relative vector file name is joined to the folder of the settings file.
    EXPECT_EQ(paths[0], JoinPath("settings", "roads.osm.pbf"));
    EXPECT_EQ(RulesFilePath(load.Values, settings), JoinPath("settings", "mine.rules"));
    // With no rules file chosen, the path is empty.
    EXPECT_EQ(RulesFilePath(Settings{}, settings), "");
}

}  // namespace
}  // namespace sylvora
