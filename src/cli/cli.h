// The command-line front end: a table of verbs, each a function that writes to
// injected streams, so tests run commands in-process and read what they print.
#pragma once

#include <atomic>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/report.h"

namespace sylvora::cli {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct CliIo {
    std::ostream& out;
    std::ostream& err;
    std::istream* in = nullptr;  // answers to confirmations; null when there is none
    bool outIsTerminal = false;  // stdout is a terminal
    bool inIsTerminal = false;   // stdin is a terminal (confirmations may be asked)
    bool errIsTerminal = false;  // stderr is a terminal (live progress bar)
};

// A mistake in the command line: the text says what is wrong and how to mend it.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the program's --help
    std::string_view help;     // the command's own --help text
    int (*run)(const std::vector<std::string>& args, CliIo& io);
};

// Each command source registers itself with one static object of this type.
struct RegisterCommand {
    explicit RegisterCommand(const Command& command);
};

const std::vector<Command>& Commands();

// Runs one command line (without the program name) and returns the exit code.
int RunCli(const std::vector<std::string>& args, CliIo& io);

// Options of one command: --name VALUE, --name=VALUE, flags, and positionals.
// "--" ends the options. Unknown options are usage errors.
class Args {
  public:
    Args(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
         const std::set<std::string>& flags);

    bool Has(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Positionals() const { return positionals_; }

    // An integer option within lo..hi; throws a UsageError naming the option and range.
    std::optional<int> IntInRange(const std::string& name, int lo, int hi) const;

  private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positionals_;
};

// Parses a whole decimal number; nullopt for anything else.
std::optional<long long> ParseInteger(std::string_view text);
std::optional<double> ParseReal(std::string_view text);

inline constexpr std::string_view kNoSuchFile = "no such file";
inline constexpr std::string_view kNoSuchFolder = "no such folder";

// The engine breaks the lines of its texts with carriage returns, as the window's
// message boxes want them; a terminal wants line feeds.
std::string WithLineEnds(std::string_view text);

// Messages of the engine go to stderr, each on its own line.
class StreamMessages final : public MessageSink {
  public:
    explicit StreamMessages(std::ostream& err) : err_(err) {}
    void ShowMessage(std::string_view text) override;

  private:
    std::ostream& err_;
};

// While one lives, Ctrl-C does not end the program but sets Interrupted(), so that a
// long command stops at its next safe point (between two textures, between two
// looks at the simulator). The previous handler comes back when it ends.
class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    const std::atomic<bool>& Interrupted() const;

  private:
    void (*previous_)(int);
};

// A file the command cannot use: "PATH: error: PROBLEM" on its own line; several
// problems are separated by "; ".
void PrintFileError(std::ostream& err, std::string_view path, std::string_view problem);
void PrintFileError(std::ostream& err, std::string_view path,
                    const std::vector<std::string>& problems);

}  // namespace sylvora::cli
