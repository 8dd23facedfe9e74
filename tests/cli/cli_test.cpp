// What every command has in common: the program's options, the help, the suggestion for
// a mistyped command, JSON for every command that reports, the manual page and the
// bash completion made from the same definitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "cli_runner.h"
#include "core/test_util.h"

namespace sylvora::cli {
namespace {

using test::CliRun;
using test::RunCommand;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Command& command : Commands()) {
        names.emplace_back(command.name);
    }
    return names;
}

TEST(Program, VersionHelpAndMistypedCommands) {
    const CliRun version = RunCommand({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "sylvora-cli " + std::string(ProgramVersion()) + "\n");

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;  // nullptr: nothing on stderr
    };
    const Case cases[] = {
        {{"batc", "x"}, kExitUsage, "unknown command 'batc'; did you mean 'batch'?"},
        {{"anotate"}, kExitUsage, "did you mean 'annotate'?"},
        {{"delete-al"}, kExitUsage, "did you mean 'delete-all'?"},
        {{"tilename"}, kExitUsage, "did you mean 'tile-name'?"},
        {{"frobnicate"}, kExitUsage, "unknown command 'frobnicate'\n"},
        {{}, kExitUsage, "Commands:"},
        {{"--bogus"}, kExitUsage, "--bogus"},
        {{"--help"}, kExitOk, nullptr},
        {{"batch"}, kExitUsage, "FOLDER is required"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunCommand(c.args);
        SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0]);
        EXPECT_EQ(r.code, c.code);
        if (c.err) {
            EXPECT_THAT(r.err, HasSubstr(c.err));
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
    EXPECT_EQ(SuggestCommand("zzzzzzzz"), std::nullopt);
    EXPECT_EQ(SuggestCommand("render"), "render");
}

// Every command explains itself, in lines that fit a terminal of 80 columns, and names
// the exit codes.
TEST(Program, EveryCommandHasAHelpThatFitsEightyColumns) {
    std::vector<std::string> names = CommandNames();
    names.emplace_back();  // the program itself
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> args;
        if (!name.empty()) {
            args.push_back(name);
        }
        args.emplace_back("--help");
        const CliRun r = RunCommand(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_THAT(r.out, HasSubstr("Usage: sylvora-cli"));
        EXPECT_THAT(r.out, HasSubstr("130 stopped by Ctrl-C"));
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 79u) << line;
        }
    }
}

// Every command that reports something does so as JSON with --json: one document on
// stdout, nothing else there.
TEST(Program, EveryReportingCommandSpeaksJson) {
    test::TempDir dir;
    const std::string texture = dir.File("013001010101002Su.bmp");
    fs::copy_file(std::string(SYLVORA_SAMPLES_DIR) + "/013001010101002Su.bmp", texture);
    const std::string agn = dir.File("013001010101002an.agn");
    const std::vector<std::vector<std::string>> commands = {
        {"inspect", texture},
        {"plant", texture},
        {"annotate", texture},
        {"agn-info", agn},
        {"batch", dir.Str()},
        {"area", "45", "10", "44.99", "10.02", "--folder", dir.Str()},
        {"tile-name", "45", "10"},
        {"map", dir.Str(), "-o", dir.File("map.png")},
        {"delete", texture, "--yes"},
        {"delete-all", dir.Str(), "--yes"},
        {"train", "--wood", texture + ":0,0,64,64", "--not-wood", texture + ":128,128,64,64", "-o",
         dir.File("woods.det")},
    };
    std::set<std::string> covered;
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        args.emplace_back("--json");
        const CliRun r = RunCommand(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
        covered.insert(args[0]);
    }
    covered.insert("sim");     // in sim_cli_test.cpp, against the stand-in simulator
    covered.insert("render");  // writes a picture, reports nothing
    covered.insert("rules");   // prints a rules file, reports nothing
    const std::vector<std::string> names = CommandNames();
    EXPECT_EQ(covered, std::set<std::string>(names.begin(), names.end()));
}

// Strings in the JSON are escaped properly, also names beyond ASCII and bytes that are
// no UTF-8.
TEST(Program, JsonStringsAreEscapedOneWay) {
    const CliRun r = RunCommand({"inspect", "a \"quoted\"\\name\x01\xff.bmp", "--json"});
    EXPECT_EQ(r.code, kExitFailure);
    const auto list = nlohmann::json::parse(r.out);
    EXPECT_EQ(list[0]["file"], "a \"quoted\"\\name\x01\xEF\xBF\xBD.bmp");
#ifdef _WIN32
    // Windows names are UTF-16: a name that is no UTF-8 cannot stand for any file there.
    EXPECT_EQ(list[0]["error"].get<std::string>().rfind("Not a valid UTF-8 file name", 0), 0u);
#else
    EXPECT_EQ(list[0]["error"], "no such file");
#endif
}

// The manual page and the completion come from the same definitions as the help.
TEST(Program, ManualPageAndCompletionCoverEveryCommandAndOption) {
    const CliRun man = RunCommand({"--help-man"});
    EXPECT_EQ(man.code, 0);
    EXPECT_THAT(man.out, StartsWith(".TH SYLVORA\\-CLI 1"));
    const CliRun completion = RunCommand({"--bash-completion"});
    EXPECT_EQ(completion.code, 0);
    EXPECT_THAT(completion.out, HasSubstr("complete -o filenames -o bashdefault -F _sylvora_cli "
                                          "sylvora-cli"));
    for (const std::string& name : CommandNames()) {
        std::string troff;
        for (const char c : name) {
            troff += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        EXPECT_THAT(man.out, HasSubstr(".SS \"" + troff + "\"")) << name;
        EXPECT_THAT(completion.out, HasSubstr("        " + name + ") options=\"")) << name;
    }
    EXPECT_THAT(man.out, HasSubstr(".B \\-\\-water\\-band normal|wide|none"));
    EXPECT_THAT(completion.out,
                HasSubstr("--water-band) COMPREPLY=($(compgen -W \"normal wide none\""));
    EXPECT_THAT(completion.out, HasSubstr("--folder) COMPREPLY=($(compgen -d"));
    EXPECT_THAT(completion.out, HasSubstr("        batch) options=\"--help --limit"));
    EXPECT_THAT(completion.out, HasSubstr("--limit) COMPREPLY=($(compgen -W \"none\""));
    // Neither hidden option is offered.
    EXPECT_THAT(RunCommand({"--help"}).out, ::testing::Not(HasSubstr("--help-man")));
}

}  // namespace
}  // namespace sylvora::cli
