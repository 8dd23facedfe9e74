// Hostile names and files, and folders shared with other programs, as the commands meet
// them: names that carry terminal commands or line breaks, names with more digits than a
// tile, FIFOs and links where files belong, folders that cannot be listed, a file size
// limit, and what delete-all reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/base/names.h"
#include "core/files/tile_register.h"
#include "core/test_util.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::ReadBytes;
using test::RegisterBytes;
using test::RunCommand;
using test::TempDir;
using test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string kSample = std::string(SYLVORA_SAMPLES_DIR) + "/013001010101002Su.bmp";

// The names in a folder, less the register's lock: Windows cannot lock a folder, and
// its lock is a hidden file that stays beside the register.
std::vector<std::string> FilesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        if (e.path().filename().string() != kRegisterLockFileName) {
            names.push_back(e.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// More than 15 digits, or anything else that is not 15 digits, a season and ".bmp", is
// "not a tile name" in every command, and nothing is written for it.
TEST(HostileNamesCli, NamesThatAreNoTileNameAreSaidToBeSoEverywhere) {
    for (const std::string name :
         {"lake2013001010000017Su.bmp", "0130010101010020Su.bmp", "013001010101002.bmp"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::copy_file(kSample, dir.File(name));
        const std::string path = dir.File(name);
        const CliRun annotate = RunCommand({"annotate", path});
        EXPECT_EQ(annotate.code, kExitFailure);
        EXPECT_THAT(annotate.err, HasSubstr(path + " is not a tile name"));
        const CliRun remove = RunCommand({"delete", path, "--yes"});
        EXPECT_EQ(remove.code, kExitFailure);
        EXPECT_THAT(remove.err, HasSubstr(path + " is not a tile name"));
        const CliRun batch = RunCommand({"batch", dir.Str()});
        EXPECT_EQ(batch.code, kExitFailure);
        EXPECT_THAT(batch.out, HasSubstr(name + ": not a tile name"));
        EXPECT_THAT(batch.out, Not(HasSubstr("missing")));
        const CliRun inspect = RunCommand({"inspect", path});
        EXPECT_EQ(inspect.code, kExitOk) << inspect.err;
        EXPECT_THAT(inspect.out, HasSubstr("tile number:        none: not a tile name"));
        EXPECT_THAT(inspect.out, Not(HasSubstr("name2num")));
        const nlohmann::json json =
            nlohmann::json::parse(RunCommand({"inspect", path, "--json"}).out)[0];
        EXPECT_EQ(json["tile_name"], false);
        EXPECT_TRUE(json["annotation_file"].is_null());
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{name});
    }
}

// A tile name is 15 digits of 0 to 3 (a digit holds a column bit and a row bit), a
// season and ".bmp": a name with a digit 4 to 9 has no place on the earth, so no command
// writes for it, and the map, which draws every texture the batch takes, leaves it out.
TEST(HostileNamesCli, ATileNameHasDigitsZeroToThreeInEveryCommand) {
    TempDir dir;
    fs::copy_file(kSample, dir.File("013001010101002Su.bmp"));
    fs::copy_file(kSample, dir.File("013001010101009Su.bmp"));
    const std::string other = dir.File("013001010101009Su.bmp");
    const CliRun batch = RunCommand({"batch", dir.Str()});
    EXPECT_EQ(batch.code, kExitFailure);
    EXPECT_THAT(batch.out, HasSubstr("013001010101009Su.bmp: not a tile name"));
    EXPECT_THAT(RunCommand({"annotate", other}).err, HasSubstr(other + " is not a tile name"));
    EXPECT_THAT(RunCommand({"delete", other, "--yes"}).err,
                HasSubstr(other + " is not a tile name"));
    const CliRun map = RunCommand({"map", dir.Str(), "-o", "-"});
    EXPECT_EQ(map.code, kExitOk) << map.err;
    const CliRun mapJson = RunCommand({"map", dir.Str(), "-o", dir.File("map.png"), "--json"});
    const nlohmann::json json = nlohmann::json::parse(mapJson.out);
    EXPECT_EQ(json["not_tile_names"], nlohmann::json::array({"013001010101009Su.bmp"}));
    EXPECT_EQ(json["counts"]["annotated"], 1);
    EXPECT_EQ(json["agn_gone"], nlohmann::json::array());
    EXPECT_EQ(FilesIn(dir),
              (std::vector<std::string>{"013001010101002Su.bmp", "013001010101002an.agn",
                                        "013001010101009Su.bmp", "SYagn.adt", "map.png"}));
}

// An exclusion file that is not what it should be is refused with a line a terminal can
// show: a bad line is quoted in part, a NUL byte is named as such, "+-1" is no number;
// lines may end in CR alone (a file from an old Mac) as in CR LF or LF.
TEST(HostileFilesCli, ABadExclusionFileIsToldInALine) {
    TempDir dir;
    const std::string texture = dir.File("013001010101002Su.bmp");
    fs::copy_file(kSample, texture);
    const struct {
        const char* what;
        std::string text;
        std::string told;  // in the error; empty: the file is good
    } cases[] = {
        {"a megabyte in one line", std::string(1 << 20, '7'), ":1: an area is four numbers"},
        {"a plus before a minus", "+-1 2 3 4\n", ":1: an area is four numbers"},
        {"a NUL byte", std::string("# areas\n1 2\0 3 4\n", 17), ":2: a NUL byte"},
        {"CR line ends, a bad third line", "1 2 3 4\r# x\r1 x 2 3\r",
         ":3: an area is four numbers"},
        {"CR line ends", "1 2 3 4\r# x\r5 6 7 8\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string areas = dir.File("areas.txt");
        std::ofstream(areas, std::ios::binary) << c.text;
        const CliRun r = RunCommand({"annotate", texture, "--exclude", areas, "--json"});
        if (c.told.empty()) {
            EXPECT_EQ(r.code, kExitOk) << r.err;
            continue;
        }
        EXPECT_EQ(r.code, kExitFailure);
        EXPECT_THAT(r.err, HasSubstr(areas + c.told));
        EXPECT_LT(r.err.size(), 400u) << "the bad line is quoted in part";
        EXPECT_FALSE(fs::exists(dir.File("013001010101002an.agn")));
    }
}

// A height in the settings file that is no whole number of metres from 0 to 100000 (the
// range the options take) costs that key alone: the batch runs, with the start value,
// and says which file, key and value, and what is used instead.
TEST(HostileFilesCli, ABadHeightInTheSettingsFileCostsThatKeyAlone) {
    const struct {
        const char* line;
        const char* told;
        double min1, max1;
    } cases[] = {
        {"Min1=abc",
         "the value \"abc\" of \"Min1\" is not a whole number of metres from 0 to "
         "100000; 15 is used instead",
         15, 22},
        {"Min1=-5", "the value \"-5\" of \"Min1\"", 15, 22},
        {"Max1=1e9", "the value \"1e9\" of \"Max1\"", 15, 22},
        {"Max1=40", "", 15, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        fs::copy_file(kSample, dir.File("013001010101002Su.bmp"));
        const std::string settings = dir.File("settings.ini");
        std::ofstream(settings, std::ios::binary) << c.line << "\r\n";
        const CliRun r = RunCommand({"batch", dir.Str(), "--settings", settings});
        EXPECT_EQ(r.code, kExitOk) << r.err;
        if (*c.told != '\0') {
            EXPECT_THAT(r.err, HasSubstr(settings + ": " + c.told));
        } else {
            EXPECT_EQ(r.err, "");
        }
        const nlohmann::json agn = nlohmann::json::parse(
            RunCommand({"agn-info", dir.File("013001010101002an.agn"), "--json"}).out);
        EXPECT_EQ(agn["header"]["MinHeight1"], c.min1);
        EXPECT_EQ(agn["header"]["MaxHeight1"], c.max1);
    }
}

// A register entry that is no tile number (more than 15 digits, or below zero) names no
// file this program writes: delete-all leaves any file of that name alone and says so.
TEST(DeleteAllCli, EntriesThatAreNoTileNumberDeleteNothing) {
    TempDir dir;
    WriteBytes(dir.File("SYagn.adt"),
               RegisterBytes({1234567890123456, 13001010101002, 1234567890123456789, -5}));
    for (const char* name : {"1234567890123456an.agn", "013001010101002an.agn",
                             "1234567890123456789an.agn", "-00000000000005an.agn"}) {
        WriteBytes(dir.File(name), {1});
    }
    const CliRun r = RunCommand({"delete-all", dir.Str(), "--yes", "--json"});
    EXPECT_EQ(r.code, kExitFailure);
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["deleted"], nlohmann::json::array({dir.File("013001010101002an.agn")}));
    EXPECT_EQ(json["not_tile_numbers"],
              nlohmann::json::array({"1234567890123456", "1234567890123456789", "-5"}));
    EXPECT_THAT(r.err, HasSubstr(dir.File("SYagn.adt") +
                                 ": lists 1234567890123456, which is no tile number; no file "
                                 "deleted for it"));
    EXPECT_EQ(FilesIn(dir),
              (std::vector<std::string>{"-00000000000005an.agn", "1234567890123456789an.agn",
                                        "1234567890123456an.agn"}));
}

#ifndef _WIN32

using test::ReadText;
using test::RunProgram;

// Every line printed holds no control byte: no terminal command, no forged line.
void ExpectNoControlBytes(const std::string& printed) {
    for (const char c : printed) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7f)
            << "a raw control byte " << static_cast<int>(byte) << " in:\n"
            << PrintableText(printed);
    }
}

// A texture named to retitle the terminal, and one named to forge a report line, in
// every command that prints texture names.
TEST(HostileNamesCli, ControlBytesInNamesArePrintedEscaped) {
    const std::string retitle =
        "\x1b]0;TITLE\x07"
        "013001010000016Su.bmp";
    const std::string forge = "x\nAGN files created         : 999\n013001010000017Su.bmp";
    for (const std::string& name : {retitle, forge}) {
        SCOPED_TRACE(PrintableText(name));
        TempDir dir;
        fs::copy_file(kSample, dir.File(name));
        const std::string path = dir.File(name);
        const std::string shown = PrintableText(path);
        const struct {
            std::vector<std::string> args;
            bool nameShown;
        } commands[] = {
            {{"batch", dir.Str()}, false},     {{"batch", dir.Str(), "--verbose"}, false},
            {{"inspect", path}, true},         {{"annotate", path}, true},
            {{"delete", path, "--yes"}, true}, {{"render", path, "-o", path + ".png"}, true},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.args[0]);
            const CliRun r = RunCommand(c.args);
            ExpectNoControlBytes(r.out);
            ExpectNoControlBytes(r.err);
            // The forged line stays inside the name's line.
            EXPECT_THAT("\n" + r.out + r.err, Not(HasSubstr("\nAGN files created         : 999")));
            if (c.nameShown) {
                EXPECT_THAT(r.out + r.err, HasSubstr(shown));
            }
        }
        // The batch lists it by its name, escaped.
        const CliRun batch = RunCommand({"batch", dir.Str()});
        EXPECT_THAT(batch.out, HasSubstr("  " + PrintableText(name) + ": not a tile name"));
        // JSON escapes it its own way and keeps it whole.
        const CliRun json = RunCommand({"inspect", path, "--json"});
        EXPECT_EQ(nlohmann::json::parse(json.out)[0]["file"], path);
    }
}

// Texts that come from files (a settings file's values, the names in a folder the map
// lists) reach the terminal escaped: a value cannot retitle it, a NUL byte is shown.
TEST(HostileFilesCli, TextsFromFilesArePrintedEscaped) {
    TempDir dir;
    fs::copy_file(kSample, dir.File("013001010101002Su.bmp"));
    const std::string retitle = "\x1b]0;TITLE\x07";
    const std::string settings = dir.File("settings.ini");
    std::ofstream(settings, std::ios::binary)
        << "Density=1" << retitle << "0\r\nPlanting=4" << '\0' << "0\r\n";
    WriteBytes(dir.File(retitle + ".bmp"), {1});
    const std::vector<std::string> commands[] = {
        {"annotate", dir.File("013001010101002Su.bmp"), "--settings", settings},
        {"map", dir.Str(), "-o", dir.File("map.png")},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CliRun r = RunCommand(args);
        ExpectNoControlBytes(r.out);
        ExpectNoControlBytes(r.err);
        EXPECT_THAT(r.out + r.err, HasSubstr(PrintableText(retitle)));
    }
    EXPECT_THAT(RunCommand(commands[0]).err, HasSubstr("4\\x000"));
}

// What delete-all reports is what it did under the folder's lock: a name taken by a
// folder only "not deleted", a dangling link "deleted", a file not there "missing".
TEST(DeleteAllCli, ReportsWhatWasDone) {
    TempDir dir;
    WriteBytes(dir.File("SYagn.adt"), RegisterBytes({1, 2, 3, 4}));
    WriteBytes(dir.File("000000000000001an.agn"), {1});
    fs::create_directory(dir.File("000000000000002an.agn"));
    fs::create_symlink(dir.File("nowhere"), dir.File("000000000000003an.agn"));
    WriteBytes(dir.File("000000000000009an.agn.tmp77"), {1});  // a killed writer's
    const CliRun r = RunCommand({"delete-all", dir.Str(), "--yes", "--json"});
    EXPECT_EQ(r.code, kExitFailure);
    const nlohmann::json json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["deleted"], nlohmann::json::array({dir.File("000000000000001an.agn"),
                                                      dir.File("000000000000003an.agn")}));
    EXPECT_EQ(json["missing"], nlohmann::json::array({dir.File("000000000000004an.agn")}));
    EXPECT_EQ(json["not_deleted"], nlohmann::json::array({dir.File("000000000000002an.agn")}));
    EXPECT_EQ(json["temporary_files_deleted"], 1);
    EXPECT_THAT(r.err, HasSubstr(dir.File("000000000000004an.agn") + ": listed in the register, "
                                                                     "but gone already"));
    EXPECT_THAT(r.err, Not(HasSubstr(dir.File("000000000000002an.agn") + ": listed")));
    EXPECT_THAT(r.err, Not(HasSubstr(dir.File("000000000000003an.agn") + ": listed")));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"000000000000002an.agn", "SYagn.adt"}));
}

// Where the register, a texture or an annotation file belongs, something that is not a
// regular file of its own: every command ends at once with an error naming it and what
// it is, changes nothing, and never waits on a FIFO.
TEST(HostileFilesCli, FifosAndLinksWhereFilesBelongAreNamedNeverWaitedOn) {
    const struct Case {
        const char* what;
        std::string file;  // in the folder
        std::function<void(const TempDir& dir, const TempDir& elsewhere)> make;
        std::vector<std::string> command;  // FOLDER and TEXTURE stand for the paths
        const char* cause;
    } cases[] = {
        {"FIFO register, annotate",
         "SYagn.adt",
         [](const TempDir& d, const TempDir&) { ::mkfifo(d.File("SYagn.adt").c_str(), 0644); },
         {"annotate", "TEXTURE"},
         "not a regular file (a FIFO)"},
        {"FIFO register, batch",
         "SYagn.adt",
         [](const TempDir& d, const TempDir&) { ::mkfifo(d.File("SYagn.adt").c_str(), 0644); },
         {"batch", "FOLDER"},
         "not a regular file (a FIFO)"},
        {"FIFO register, delete-all",
         "SYagn.adt",
         [](const TempDir& d, const TempDir&) { ::mkfifo(d.File("SYagn.adt").c_str(), 0644); },
         {"delete-all", "FOLDER", "--yes"},
         "not a regular file (a FIFO)"},
        {"linked register, annotate",
         "SYagn.adt",
         [](const TempDir& d, const TempDir& e) {
             WriteBytes(e.File("SYagn.adt"), RegisterBytes({5}));
             fs::create_symlink(e.File("SYagn.adt"), d.File("SYagn.adt"));
         },
         {"annotate", "TEXTURE"},
         "a symbolic link"},
        {"linked register, delete-all",
         "SYagn.adt",
         [](const TempDir& d, const TempDir& e) {
             WriteBytes(e.File("SYagn.adt"), RegisterBytes({5}));
             fs::create_symlink(e.File("SYagn.adt"), d.File("SYagn.adt"));
         },
         {"delete-all", "FOLDER", "--yes"},
         "a symbolic link"},
        {"FIFO annotation file, annotate",
         "013001010101002an.agn",
         [](const TempDir& d, const TempDir&) {
             ::mkfifo(d.File("013001010101002an.agn").c_str(), 0644);
         },
         {"annotate", "TEXTURE"},
         "not a regular file (a FIFO)"},
        {"FIFO annotation file, agn-info",
         "013001010101002an.agn",
         [](const TempDir& d, const TempDir&) {
             ::mkfifo(d.File("013001010101002an.agn").c_str(), 0644);
         },
         {"agn-info", "FOLDER/013001010101002an.agn"},
         "not a regular file (a FIFO)"},
        {"FIFO texture, inspect",
         "013001010101005Su.bmp",
         [](const TempDir& d, const TempDir&) {
             ::mkfifo(d.File("013001010101005Su.bmp").c_str(), 0644);
         },
         {"inspect", "FOLDER/013001010101005Su.bmp"},
         "not a regular file (a FIFO)"},
        {"folder texture, annotate",
         "013001010101033Su.bmp",
         [](const TempDir& d, const TempDir&) {
             fs::create_directory(d.File("013001010101033Su.bmp"));
         },
         {"annotate", "FOLDER/013001010101033Su.bmp"},
         "not a regular file (a folder)"},
        // The map reports the register's problem as batch does, and draws all the same.
        {"FIFO register, map",
         "SYagn.adt",
         [](const TempDir& d, const TempDir&) { ::mkfifo(d.File("SYagn.adt").c_str(), 0644); },
         {"map", "FOLDER", "-o", "-"},
         "not a regular file (a FIFO)"},
        {"folder register, map",
         "SYagn.adt",
         [](const TempDir& d, const TempDir&) { fs::create_directory(d.File("SYagn.adt")); },
         {"map", "FOLDER", "-o", "-"},
         "not a regular file (a folder)"},
        {"dangling register link, map",
         "SYagn.adt",
         [](const TempDir& d, const TempDir& e) {
             fs::create_symlink(e.File("nowhere"), d.File("SYagn.adt"));
         },
         {"map", "FOLDER", "-o", "-"},
         "a symbolic link"},
        // delete names what stands where the annotation file belongs, and leaves it.
        {"FIFO annotation file, delete",
         "013001010101002an.agn",
         [](const TempDir& d, const TempDir&) {
             ::mkfifo(d.File("013001010101002an.agn").c_str(), 0644);
         },
         {"delete", "TEXTURE", "--yes"},
         "not a regular file (a FIFO)"},
        {"folder annotation file, delete",
         "013001010101002an.agn",
         [](const TempDir& d, const TempDir&) {
             fs::create_directory(d.File("013001010101002an.agn"));
         },
         {"delete", "TEXTURE", "--yes"},
         "not a regular file (a folder)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir elsewhere;
        fs::copy_file(kSample, dir.File("013001010101002Su.bmp"));
        c.make(dir, elsewhere);
        const std::vector<std::string> before = FilesIn(dir);
        const std::vector<std::string> elsewhereBefore = FilesIn(elsewhere);
        std::vector<std::string> args;
        for (std::string arg : c.command) {
            if (arg == "TEXTURE") {
                arg = dir.File("013001010101002Su.bmp");
            } else if (arg.starts_with("FOLDER")) {
                arg = dir.Str() + arg.substr(6);
            }
            args.push_back(arg);
        }
        const CliRun r = RunCommand(args);
        EXPECT_EQ(r.code, kExitFailure);
        EXPECT_THAT(r.err, HasSubstr(dir.File(c.file) + ": " + c.cause)) << r.err;
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("no such file")));
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("nothing to delete")));
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("does not exist")));
        EXPECT_EQ(FilesIn(dir), before);
        EXPECT_EQ(FilesIn(elsewhere), elsewhereBefore);
        if (fs::exists(elsewhere.File("SYagn.adt"))) {
            EXPECT_EQ(ReadBytes(elsewhere.File("SYagn.adt")), RegisterBytes({5}));
        }
    }
}

// A Sylvora.ini in the current folder that is a FIFO or a folder is no settings file to
// pass over in silence: the command ends naming it, before any work.
TEST(HostileFilesCli, ASettingsFileThatIsNoFileIsNamed) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        TempDir dir;
        TempDir logs;
        const std::string texture = dir.File("013001010101002Su.bmp");
        fs::copy_file(kSample, texture);
        if (fifo) {
            ::mkfifo(dir.File("Sylvora.ini").c_str(), 0644);
        } else {
            fs::create_directory(dir.File("Sylvora.ini"));
        }
        const std::string folder = dir.Str();
        const int code = RunProgram({"annotate", texture}, logs.File("err"), [&] {
            if (::chdir(folder.c_str()) != 0) {
                ::_exit(3);
            }
        });
        const std::string err = ReadText(logs.File("err"));
        EXPECT_EQ(code, kExitFailure) << err;
        EXPECT_THAT(err, HasSubstr(std::string("Sylvora.ini: not a regular file (a ") +
                                   (fifo ? "FIFO)" : "folder)")));
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"013001010101002Su.bmp", "Sylvora.ini"}));
    }
}

// A file size limit (ulimit -f) too small for the annotation file: the program is not
// killed by the limit's signal; the write fails, named, with exit code 1, and nothing of
// it is left behind.
TEST(HostileFilesCli, AFileSizeLimitIsAFailedWriteNotASilentDeath) {
    TempDir dir;
    TempDir logs;
    const std::string texture = dir.File("013001010101002Su.bmp");
    fs::copy_file(kSample, texture);
    const int code = RunProgram({"annotate", texture}, logs.File("err"), [] {
        ::signal(SIGXFSZ, SIG_DFL);  // as a shell starts it
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    const std::string err = ReadText(logs.File("err"));
    EXPECT_EQ(code, kExitFailure) << err;
    EXPECT_THAT(err, HasSubstr("Cannot write " + dir.File("013001010101002an.agn")));
    EXPECT_THAT(err, HasSubstr("File too large"));
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"013001010101002Su.bmp"});
}

// A folder whose files cannot be listed (mode 711, the batch run by another user) is
// an error naming the folder, not "AGN files created: 0" and success.
TEST(HostileFilesCli, ABatchInAFolderThatCannotBeListedFails) {
    TempDir dir;
    TempDir logs;
    fs::copy_file(kSample, dir.File("013001010101002Su.bmp"));
    const bool root = ::geteuid() == 0;
    fs::permissions(dir.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);  // 711
    if (!root) {
        fs::permissions(dir.Path(), fs::perms::owner_read, fs::perm_options::remove);
    }
    fs::permissions(logs.Path(), fs::perms::all);
    // The other user runs a copy of the program: the build may be in a folder only its
    // owner may enter (a checkout in /root).
    const std::string program = logs.File("sylvora-cli");
    fs::copy_file(std::string(SYLVORA_BIN_DIR) + "/sylvora-cli", program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const int code = RunProgram(
        {"batch", dir.Str()}, logs.File("err"),
        [root] {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(3);
            }
        },
        program);
    fs::permissions(dir.Path(), fs::perms::owner_all, fs::perm_options::add);
    const std::string err = ReadText(logs.File("err"));
    EXPECT_EQ(code, kExitFailure) << err;
    EXPECT_THAT(err, HasSubstr("Cannot list the files of " + dir.Str()));
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"013001010101002Su.bmp"});
}

#endif

}  // namespace
}  // namespace sylvora::cli
