// The command-line front end: one CLI11 subcommand per verb, each defined in its
// cmd_*.cpp and run against injected streams, so tests run commands in-process and read
// what they print. The program's help, each command's help, the manual page and the
// bash completion are all made from the same option definitions.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/report.h"

namespace CLI {
class App;
}

namespace sylvora::cli {

// Exit codes, the same for every command.
enum ExitCode : int {
    kExitOk = 0,             // everything done
    kExitFailure = 1,        // a file could not be used or written, some texture failed
    kExitUsage = 2,          // a mistake in the command line
    kExitSimNotRunning = 3,  // the simulator is not running or stopped answering
    kExitHangUp = 129,       // stopped because its terminal was closed (SIGHUP)
    kExitInterrupted = 130,  // stopped by Ctrl-C (after the current texture)
    kExitTerminated = 143,   // stopped by SIGTERM
};

struct CliIo {
    std::ostream& out;
    std::ostream& err;
    std::istream* in = nullptr;  // answers to confirmations; null when there is none
    bool outIsTerminal = false;  // stdout is a terminal
    bool inIsTerminal = false;   // stdin is a terminal (confirmations may be asked)
    bool errIsTerminal = false;  // stderr is a terminal (live progress bar)
    // Width of the terminal on stderr; 0: ask the terminal each time it is drawn on.
    int errColumns = 0;
};

// A mistake in the command line found after parsing: the text says what is wrong and
// how to mend it.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs a parsed command and returns its exit code.
using CommandRunner = std::function<int(CliIo&)>;

struct Command {
    std::string_view name;
    std::string_view summary;  // one line, for the program's --help and the manual
    std::string_view details;  // paragraphs shown after the command's options
    // Adds the command's arguments and options to its subcommand; the runner returned
    // reads the values they were parsed into.
    CommandRunner (*define)(CLI::App& command);
};

// Each command source registers itself with one static object of this type.
struct RegisterCommand {
    explicit RegisterCommand(const Command& command);
};

const std::vector<Command>& Commands();

// Runs one command line (without the program name) and returns the exit code.
int RunCli(const std::vector<std::string>& args, CliIo& io);

// The program's version, as --version prints it.
std::string_view ProgramVersion();

// Parses a whole decimal number; nullopt for anything else.
std::optional<long long> ParseInteger(std::string_view text);
std::optional<double> ParseReal(std::string_view text);

inline constexpr std::string_view kNoSuchFile = "no such file";
inline constexpr std::string_view kNoSuchFolder = "no such folder";

// The engine breaks the lines of its texts with carriage returns, as the window's
// message boxes want them; a terminal wants line feeds.
std::string WithLineEnds(std::string_view text);

// A text of the engine whose lines are separated by carriage returns (a summary, a
// question), with each line made printable (PrintableText) and ended by a line feed
// instead. Names that it holds cannot start a line of their own.
std::string PrintableLines(std::string_view text);

// Messages of the engine go to stderr, each on its own line (PrintableText: a name in
// one cannot start a line or reach the terminal as a command).
class StreamMessages final : public MessageSink {
  public:
    explicit StreamMessages(std::ostream& err) : err_(err) {}
    void ShowMessage(std::string_view text) override;

  private:
    std::ostream& err_;
};

// While one lives, Ctrl-C, SIGTERM and SIGHUP (a closed terminal) do not end the
// program but set Interrupted(), so that a command stops at its next safe point
// (between two textures, between two files deleted, before a file is written, between
// two looks at the simulator): no temporary file is left and the register stays true
// to the folder. The command says what it did and ends with ExitCode(). On Windows,
// Ctrl-C and Ctrl-Break do the same, and so does closing the console window, which
// the system follows with the end of the process within seconds: until then, the
// command is given the time to reach its safe point. The previous handlers come back
// when the scope ends.
class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    const std::atomic<bool>& Interrupted() const;
    // The exit code of what came: kExitInterrupted (Ctrl-C), kExitTerminated (SIGTERM),
    // kExitHangUp (SIGHUP, a closed console window); kExitInterrupted before anything came.
    int ExitCode() const;
    // How it is told: "Ctrl-C", "SIGTERM", "SIGHUP (the terminal was closed)".
    std::string_view What() const;

    struct Previous;  // the handlers that were there before

  private:
    std::unique_ptr<Previous> previous_;
};

// While one lives inside an InterruptScope, the signals do what they did before it: a
// question that waits for its answer, before anything is done, ends at Ctrl-C.
class InterruptPause {
  public:
    InterruptPause();
    ~InterruptPause();
    InterruptPause(const InterruptPause&) = delete;
    InterruptPause& operator=(const InterruptPause&) = delete;
};

// "Interrupted by WHAT: " + what the command did, for a command stopped by a signal.
std::string InterruptedText(const InterruptScope& scope, std::string_view done);

// After a command: what it printed on stdout and stderr reached them. When one of them
// could not be written (a full disk, a closed pipe), a command that succeeded fails:
// the message goes to err when err can still take it, and code becomes kExitFailure.
int CheckOutputWritten(int code, std::string_view who, CliIo& io);

// A file the command cannot use: "PATH: error: PROBLEM" on its own line, both printable
// (PrintableText); several problems are separated by "; ".
void PrintFileError(std::ostream& err, std::string_view path, std::string_view problem);
void PrintFileError(std::ostream& err, std::string_view path,
                    const std::vector<std::string>& problems);

// The closest command name to a mistyped one, when one is close enough to suggest.
std::optional<std::string> SuggestCommand(std::string_view typed);

// The manual page (troff, man(7)) and the bash completion script, made from the
// commands' definitions; the build writes them with the hidden options --help-man and
// --bash-completion.
std::string ManualPage();
std::string BashCompletion();

// Whole-number option values lo..hi: "must be a whole number from lo to hi (got 'x')".
// For CLI::Option::check.
std::function<std::string(const std::string&)> WholeNumber(long long lo, long long hi);
// Real values lo..hi (degrees and such).
std::function<std::string(const std::string&)> RealNumber(double lo, double hi,
                                                          std::string_view what);

}  // namespace sylvora::cli
