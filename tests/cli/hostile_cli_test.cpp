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

std::vector<std::string> FilesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        names.push_back(e.path().filename().string());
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

#ifndef _WIN32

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
         "013001010101005Su.bmp",
         [](const TempDir& d, const TempDir&) {
             fs::create_directory(d.File("013001010101005Su.bmp"));
         },
         {"annotate", "FOLDER/013001010101005Su.bmp"},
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
        EXPECT_EQ(FilesIn(dir), before);
        EXPECT_EQ(FilesIn(elsewhere), elsewhereBefore);
        if (fs::exists(elsewhere.File("SYagn.adt"))) {
            EXPECT_EQ(ReadBytes(elsewhere.File("SYagn.adt")), RegisterBytes({5}));
        }
    }
}

// Runs the real program with args in a child process, its stderr to errFile; setUp runs
// in the child first. Returns the exit status, or -signal when a signal ended it.
int RunProgram(const std::vector<std::string>& args, const std::string& errFile,
               const std::function<void()>& setUp,
               const std::string& program = std::string(SYLVORA_BIN_DIR) + "/sylvora-cli") {
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        setUp();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
