/*
 * Builds the CLI11 command line from every registered command, hands a parsed command to its
 * runner, and turns parse errors, help requests and runner exceptions into messages and exit
 * codes. Commands add themselves through RegisterCommand during static initialisation.
 * BuildProgram makes a fresh CLI::App from the registry, sorted by name, each time RunCli,
 * ManualPage or BashCompletion needs one, so all three read the same option definitions.
 * InterruptScope and InterruptPause install and restore handlers for Ctrl-C, SIGTERM and SIGHUP
 * (console events on Windows); the handlers only set two atomics, which a running command polls at
 * its safe points. The file also holds the number checks for option values and the helpers that
 * print file errors and engine texts.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include "core/base/file_io.h"
#include "core/base/names.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace sylvora::cli {

namespace {

#ifndef SYLVORA_VERSION
// A build that does not define the version still compiles; --version, the manual's title and
// ProgramVersion then show this text.
#define SYLVORA_VERSION "unknown"
#endif

// Set from a signal handler: they must be lock-free to be safe there.
std::atomic<bool> gInterrupted{false};
std::atomic<int> gInterruptExit{kExitInterrupted};  // the exit code of what came first
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// The first signal names the exit code; later ones change nothing.
void Interrupt(int exitCode) {
    // exchange sets the flag and returns its old value, so only the call that finds it false
    // stores its code: Ctrl-C followed by SIGTERM ends with 130, not 143.
    if (!gInterrupted.exchange(true)) {
        gInterruptExit.store(exitCode);
    }
}

#ifdef _WIN32
// True while a scope lives: a closed console waits for it (see InterruptScope).
std::atomic<bool> gScopeActive{false};
// The system ends the process some 5 seconds after a close; the command gets most of them.
constexpr int kCloseGraceMs = 4500;

// Runs on a thread the system starts for console events, not in a signal context; TRUE tells the
// system the event was handled, and FALSE passes it on to the next handler.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            Interrupt(kExitInterrupted);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            Interrupt(kExitHangUp);
            // Returning ends the process at once: wait here until the command is at its
            // safe point and its scope has ended.
            for (int waited = 0; gScopeActive.load() && waited < kCloseGraceMs; waited += 50) {
                Sleep(50);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
#else
// The signals a scope takes, in the order of Previous::actions: TakeSignals and GiveSignalsBack
// both index the array and the actions with the same i.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
    // Gives the exit code a shell reports for the signal, 128 plus its number: SIGTERM (15) gives
    // 143, SIGHUP (1) gives 129, and anything else, SIGINT (2) here, gives 130.
    Interrupt(signal == SIGTERM  ? kExitTerminated
              : signal == SIGHUP ? kExitHangUp
                                 : kExitInterrupted);
}
#endif

// A function-local static is built on its first call, so the RegisterCommand objects of other
// source files can push into it during static initialisation, whatever order those files are
// initialised in.
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

// Sorts a copy, so the registry keeps registration order, which Commands() returns; help, the
// manual, the completion and the suggestions use name order.
std::vector<Command> SortedCommands() {
    std::vector<Command> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    return sorted;
}

constexpr std::string_view kProgramName = "sylvora-cli";
constexpr std::string_view kProgramSummary =
    "Plants autogen trees on photographic scenery textures (256 x 256 DXT1)\n"
    "and writes each tile's annotation file.";
constexpr std::string_view kExitCodesText =
    "Exit codes: 0 all done; 1 a file could not be used or written, some texture of\n"
    "a batch failed, or the simulator refused a value; 2 a mistake in the command\n"
    "line; 3 the simulator is not running; 130 stopped by Ctrl-C, 143 by SIGTERM,\n"
    "129 by SIGHUP (its terminal was closed).";
constexpr std::string_view kSignalInterrupt = "Ctrl-C";
constexpr std::string_view kSignalTerminate = "SIGTERM";
constexpr std::string_view kSignalHangUp = "SIGHUP (the terminal was closed)";
constexpr std::string_view kInterruptedBy = "Interrupted by ";
constexpr std::string_view kCannotWriteOutput = "cannot write to standard output";
constexpr std::string_view kProgramFooter =
    "'sylvora-cli COMMAND --help' explains one command and its options.\n"
    "Options of the planting commands take their defaults from Sylvora.ini in the\n"
    "current folder when there is one (or --settings FILE); the command line wins.\n";
constexpr std::string_view kHelpManFlag = "--help-man";
// Help lines stay within this many characters, so they fit a terminal of 80 columns.
constexpr std::size_t kHelpWidth = 79;
constexpr std::string_view kCompletionFlag = "--bash-completion";

// Help paragraphs filled to at most width characters a line: the lines of a paragraph
// are joined and broken again at blanks. Blank lines and lines that start with a blank
// stay as they are.
std::string Reflow(std::string_view text, std::size_t width) {
    std::string out;
    std::string line;
    const auto flush = [&] {
        if (!line.empty()) {
            out += line + '\n';
            line.clear();
        }
    };
    std::istringstream lines{std::string(text)};
    std::string input;
    while (std::getline(lines, input)) {
        // An empty or blank-led line ends the paragraph gathered so far and is copied as it is, so
        // indented lists and examples in the details keep their layout.
        if (input.empty() || input.front() == ' ') {
            flush();
            out += input + '\n';
            continue;
        }
        std::istringstream words(input);
        std::string word;
        while (words >> word) {
            // A word that would push the line past width starts a new line; a single word longer
            // than width stands unbroken on a line of its own. With width 10, "aa bb cc dd" gives
            // "aa bb cc" (8 characters, 11 with " dd") and then "dd".
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                flush();
            }
            line += (line.empty() ? "" : " ") + word;
        }
    }
    // Flushes the last paragraph, which no blank line ended.
    flush();
    return out;
}

// The whole command line as CLI11 sees it: the program, its commands and their
// options, and the runner of each command.
struct Program {
    std::unique_ptr<CLI::App> app;
    // The runner of each subcommand, keyed by its name; RunCommandLine uses the map to reject an
    // unknown first word before parsing and to find the chosen command's runner. std::less<>
    // allows lookup without building a std::string.
    std::map<std::string, CommandRunner, std::less<>> runners;
    // Set by the hidden --help-man and --bash-completion flags; after parsing, RunCommandLine
    // prints the manual page or the script instead of running a command.
    bool manual = false;
    bool completion = false;
};

// Builds a new parser on each call: each shown define binds its options to a freshly made argument
// object, so a parse never sees the values of an earlier one.
Program BuildProgram() {
    Program program;
    program.app =
        std::make_unique<CLI::App>(std::string(kProgramSummary), std::string(kProgramName));
    CLI::App& app = *program.app;
    auto formatter = std::make_shared<CLI::Formatter>();
    // The options column is 26 characters wide, and the labels replace CLI11's own words in the
    // help headings.
    formatter->column_width(26);
    formatter->label("Positionals", "Arguments");
    formatter->label("Subcommands", "Commands");
    formatter->label("SUBCOMMAND", "COMMAND");
    app.formatter(formatter);
    app.set_version_flag("--version", std::string(kProgramName) + " " + SYLVORA_VERSION);
    app.footer(std::string(kProgramFooter) + std::string(kExitCodesText));
    // An empty group hides the flag from the help text.
    app.add_flag(std::string(kHelpManFlag), program.manual)->group("");
    app.add_flag(std::string(kCompletionFlag), program.completion)->group("");
    // Zero or one command: a bare --version or --help parses, and at most one command word is
    // taken.
    app.require_subcommand(0, 1);
    // A path such as /tiles/a.bmp is an argument on every system, never a Windows-style option.
    app.allow_windows_style_options(false);
    for (const Command& command : SortedCommands()) {
        CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.summary));
        sub->formatter(app.get_formatter());
        sub->group("Commands");
        // The details are reflowed to kHelpWidth and the exit-code text is appended verbatim at
        // the end; ManualPage relies on that when it cuts the text off the footer again.
        const std::string footer = Reflow(command.details, kHelpWidth);
        sub->footer(footer + (footer.empty() ? "" : "\n") + std::string(kExitCodesText));
        // define adds the command's arguments and options to sub and returns the runner that reads
        // their values after parsing.
        program.runners.emplace(std::string(command.name), command.define(*sub));
    }
    return program;
}

// Levenshtein distance kept in one row: row[j] is the cost of turning the first i characters of a
// into the first j of b, and diagonal holds the previous row's row[j-1]. "anno" against "annotate"
// gives 4, which is four insertions.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Takes the cheapest of a deletion, an insertion, or a substitution that costs 1 only
            // when the two characters differ.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string UnknownCommandText(std::string_view typed) {
    std::string text = std::string(kProgramName) + ": unknown command '" + std::string(typed) + "'";
    // The suggestion comes from SuggestCommand, so a word far from every command name gets no "did
    // you mean".
    if (const auto suggestion = SuggestCommand(typed)) {
        text += "; did you mean '" + *suggestion + "'?";
    }
    return text + "\n'sylvora-cli --help' lists the commands.\n";
}

// troff text: backslashes doubled, a leading dot or quote kept from being a request.
std::string Troff(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // troff would read a line that starts with a dot or a quote as a request; the zero-width
        // escape put before it makes the line text.
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            // The backslash escape prints a backslash, and the minus escape prints a minus sign
            // rather than a hyphen, so options such as --yes show as typed.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        // Only the character after a newline counts as a line start, or the first character of the
        // text.
        lineStart = c == '\n';
    }
    return out;
}

// Paragraphs of a help text as troff: a blank line starts a new paragraph, lines that
// start with blanks are kept as they stand.
std::string TroffParagraphs(std::string_view text) {
    std::ostringstream out;
    std::istringstream lines{std::string(text)};
    std::string line;
    bool literal = false;
    // The text opens with .PP, so it always starts a new paragraph whatever came before it in the
    // page.
    out << ".PP\n";
    while (std::getline(lines, line)) {
        const bool indented = !line.empty() && line.front() == ' ';
        if (line.empty()) {
            if (literal) {
                out << ".fi\n";
                literal = false;
            }
            out << ".PP\n";
            continue;
        }
        // Indented lines go in no-fill mode (.nf) so troff keeps their breaks and spacing; the
        // next blank or unindented line returns to fill mode (.fi).
        if (indented && !literal) {
            out << ".nf\n";
            literal = true;
        } else if (!indented && literal) {
            out << ".fi\n";
            literal = false;
        }
        out << Troff(line) << '\n';
    }
    // No-fill mode is closed at the end, so the next section of the page is filled again.
    if (literal) {
        out << ".fi\n";
    }
    return out.str();
}

std::string OptionLabel(const CLI::Option& option) {
    // Gives all the option's names, plus its type name when it takes a value; a flag, whose
    // expected maximum is 0, shows its names only.
    std::string label = option.get_name(false, true);
    const std::string type = option.get_type_name();
    if (option.get_expected_max() != 0 && !type.empty()) {
        label += " " + type;
    }
    return label;
}

}  // namespace

// Runs during static initialisation, before main, and keeps the commands in registration order.
RegisterCommand::RegisterCommand(const Command& command) {
    Registry().push_back(command);
}

const std::vector<Command>& Commands() {
    return Registry();
}

std::string_view ProgramVersion() {
    return SYLVORA_VERSION;
}

std::optional<std::string> SuggestCommand(std::string_view typed) {
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const Command& command : SortedCommands()) {
        std::size_t distance = EditDistance(typed, command.name);
        // A command that starts with what was typed ("anno") is as good as a typo.
        if (!typed.empty() && command.name.starts_with(typed)) {
            // The empty word is left out because every name starts with it; it would make every
            // command a distance-1 match.
            distance = std::min<std::size_t>(distance, 1);
        }
        // The test is strictly smaller, so among equal distances the first name in sorted order
        // wins.
        if (!best || distance < bestDistance) {
            best = std::string(command.name);
            bestDistance = distance;
        }
    }
    // Allows 2 edits, or a third of the typed length for longer words: a 12-letter word may be 4
    // away. "anno" is 4 edits from "annotate" but counts as 1 through the prefix rule, which is
    // within 2, so "annotate" is suggested.
    const std::size_t allowed = std::max<std::size_t>(2, typed.size() / 3);
    return best && bestDistance <= allowed ? best : std::nullopt;
}

namespace {

int RunCommandLine(const std::vector<std::string>& args, CliIo& io) {
    Program program = BuildProgram();
    CLI::App& app = *program.app;
    // With no words at all, the help goes to stderr with exit code 2, as a usage mistake.
    if (args.empty()) {
        io.err << app.help();
        return kExitUsage;
    }
    // An unknown command word is caught before CLI11 parses, so the message can offer a suggestion
    // instead of a CLI11 parse error.
    if (!args[0].starts_with("-") && program.runners.find(args[0]) == program.runners.end()) {
        io.err << UnknownCommandText(args[0]);
        return kExitUsage;
    }
    // Empty when the line starts with an option, so parse errors then name only the program.
    const std::string commandName = args[0].starts_with("-") ? std::string() : args[0];
    try {
        // CLI11's vector overload of parse takes the arguments in reverse order, last one first.
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForHelp&) {
        io.out << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        io.out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        io.out << e.what() << '\n';
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        const std::string who =
            std::string(kProgramName) + (commandName.empty() ? "" : " " + commandName);
        io.err << who << ": " << e.what() << "\nTry '" << who << " --help'.\n";
        return kExitUsage;
    }
    // The hidden flags win over any command given with them and need no command.
    if (program.manual) {
        io.out << ManualPage();
        return kExitOk;
    }
    if (program.completion) {
        io.out << BashCompletion();
        return kExitOk;
    }
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    // A line that parsed without a command, such as options only, gets the help and exit code 2.
    if (chosen.empty()) {
        io.err << app.help();
        return kExitUsage;
    }
    const std::string name = chosen.front()->get_name();
    const std::string who = std::string(kProgramName) + " " + name;
    try {
        // Every subcommand's runner was stored under the subcommand's name in BuildProgram, so the
        // name found here is in the map.
        return program.runners.at(name)(io);
    } catch (const UsageError& e) {
        io.err << who << ": " << e.what() << "\nTry '" << who << " --help'.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        // The message goes through PrintableText, as the engine's messages do in StreamMessages.
        io.err << who << ": error: " << PrintableText(e.what()) << '\n';
        return kExitFailure;
    }
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    // Output errors name the command only when the first word is exactly a registered name; an
    // unknown word or an option gives the program name alone.
    const bool command =
        !args.empty() && std::any_of(Registry().begin(), Registry().end(),
                                     [&](const Command& c) { return c.name == args[0]; });
    const std::string who = std::string(kProgramName) + (command ? " " + args[0] : "");
    // CheckOutputWritten runs after every outcome, help and errors included, so a failed write to
    // stdout turns exit 0 into 1.
    return CheckOutputWritten(RunCommandLine(args, io), who, io);
}

std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no plus sign, so one leading '+' is skipped here: "+7" gives 7.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // Rejects values out of range (such as 20 digits), trailing text ("12a" stops at 'a'), and an
    // empty text or a lone '+' (first == last). Leading blanks fail, since from_chars does not
    // skip them.
    if (ec != std::errc() || ptr != last || first == last) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseReal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string s(text);
    char* end = nullptr;
    // strtod works on a copy, because a string_view need not end in a NUL.
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be consumed and hold only digits, signs, a point and an exponent, so
    // strtod's other forms fail: hex such as "0x1p3", "inf", "nan" and leading blanks. "2.5e1"
    // gives 25.
    if (end != s.c_str() + s.size() || s.find_first_of("xXpP") != std::string::npos ||
        s.find_first_not_of("+-.0123456789eE") != std::string::npos) {
        return std::nullopt;
    }
    return v;
}

std::function<std::string(const std::string&)> WholeNumber(long long lo, long long hi) {
    // A CLI11 check treats an empty returned string as valid and any other as the error message:
    // WholeNumber(1, 10) on "11" returns "must be a whole number from 1 to 10 (got '11')".
    return [lo, hi](const std::string& text) -> std::string {
        const auto n = ParseInteger(text);
        if (n && *n >= lo && *n <= hi) {
            return {};
        }
        return "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
               " (got '" + text + "')";
    };
}

std::function<std::string(const std::string&)> RealNumber(double lo, double hi,
                                                          std::string_view what) {
    // what is copied into the lambda as a std::string, so the check does not depend on the
    // caller's view staying alive.
    return [lo, hi, what = std::string(what)](const std::string& text) -> std::string {
        const auto v = ParseReal(text);
        if (v && *v >= lo && *v <= hi) {
            return {};
        }
        // The bounds go through a stream at the default six significant digits, so -90.0 prints as
        // -90 rather than to_string's -90.000000.
        std::ostringstream message;
        message << what << " must be a number from " << lo << " to " << hi << " (got '" << text
                << "')";
        return message.str();
    };
}

#ifdef _WIN32
// Empty on Windows: GiveSignalsBack removes the one handler TakeSignals added, which leaves the
// earlier handlers in place.
struct InterruptScope::Previous {};
#else
// The action each signal had before the scope, at the same index as in kInterruptSignals.
struct InterruptScope::Previous {
    struct sigaction actions[std::size(kInterruptSignals)];
};
#endif

namespace {

// The handlers of the scope that lives, for a pause.
InterruptScope::Previous* gPrevious = nullptr;

void TakeSignals(InterruptScope::Previous* previous) {
#ifdef _WIN32
    (void)previous;
    // Adds OnConsoleEvent on top of the process's console handlers.
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarted: a worker's read or write in the middle of a file never fails for it.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
        // With previous null nothing is saved: the pause's destructor takes the signals again and
        // must not overwrite the handlers saved when the scope began.
        sigaction(kInterruptSignals[i], &action, previous ? &previous->actions[i] : nullptr);
    }
#endif
}

void GiveSignalsBack(const InterruptScope::Previous& previous) {
#ifdef _WIN32
    (void)previous;
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
        // Restores each saved action, which is the state from before the scope, even after pauses.
        sigaction(kInterruptSignals[i], &previous.actions[i], nullptr);
    }
#endif
}

}  // namespace

InterruptScope::InterruptScope() : previous_(std::make_unique<Previous>()) {
    // Both atomics are reset, so a signal of an earlier scope does not stop this command, and
    // ExitCode() reads kExitInterrupted until a signal comes.
    gInterrupted.store(false);
    gInterruptExit.store(kExitInterrupted);
#ifdef _WIN32
    // Set before the handler is installed, so a console closed at once already gets its grace
    // wait.
    gScopeActive.store(true);
#endif
    TakeSignals(previous_.get());
    // Published only after the signals are taken; InterruptPause reads it to find the handlers to
    // give back.
    gPrevious = previous_.get();
}

InterruptScope::~InterruptScope() {
    // Handlers are given back before gPrevious is cleared; on Windows the flag goes false last,
    // which lets a waiting close handler return and the process end.
    GiveSignalsBack(*previous_);
    gPrevious = nullptr;
#ifdef _WIN32
    gScopeActive.store(false);
#endif
}

InterruptPause::InterruptPause() {
    // Outside any scope there is nothing to pause; inside one, the handlers from before the scope
    // are back until the pause ends.
    if (gPrevious) {
        GiveSignalsBack(*gPrevious);
    }
}

InterruptPause::~InterruptPause() {
    if (gPrevious) {
        TakeSignals(nullptr);
    }
}

// Returns a reference to the global flag, so a worker can poll it; delete-all passes its address
// to DeleteAll.
const std::atomic<bool>& InterruptScope::Interrupted() const {
    return gInterrupted;
}

int InterruptScope::ExitCode() const {
    return gInterruptExit.load();
}

std::string_view InterruptScope::What() const {
    switch (ExitCode()) {
        case kExitTerminated:
            return kSignalTerminate;
        case kExitHangUp:
            return kSignalHangUp;
        default:
            return kSignalInterrupt;
    }
}

std::string InterruptedText(const InterruptScope& scope, std::string_view done) {
    // For example, "Interrupted by SIGTERM: nothing written.".
    return std::string(kInterruptedBy) + std::string(scope.What()) + ": " + std::string(done);
}

int CheckOutputWritten(int code, std::string_view who, CliIo& io) {
    // errno is cleared first so that after the flush it holds the cause of this failure only; 0
    // means the stream gave no cause and none is printed.
    errno = 0;
    io.out.flush();
    if (!io.out) {
        const int cause = errno;
        // The message still goes to err, which may work while stdout is a closed pipe.
        io.err << who << ": error: " << kCannotWriteOutput
               << (cause != 0 ? ": " + ErrnoText(cause) : std::string()) << '\n';
    }
    io.err.flush();
    if (!io.out || !io.err) {
        // Only success is turned into failure; another code, such as 2 or 130, already says the
        // command did not finish, and it is kept.
        return code == kExitOk ? kExitFailure : code;
    }
    return code;
}

std::string WithLineEnds(std::string_view text) {
    std::string lines(text);
    // Each carriage return becomes one line feed, so two carriage returns in a row leave an empty
    // line.
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    return lines;
}

std::string PrintableLines(std::string_view text) {
    std::string lines;
    // Splits at every carriage return; the last piece runs to the end, because substr clamps the
    // npos length, and gets no line feed of its own. An empty text gives an empty result.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\r', start);
        lines += PrintableText(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return lines;
        }
        lines += '\n';
        start = end + 1;
    }
}

void StreamMessages::ShowMessage(std::string_view text) {
    err_ << PrintableText(text) << '\n';
}

void PrintFileError(std::ostream& err, std::string_view path, std::string_view problem) {
    err << PrintableText(path) << ": error: " << PrintableText(problem) << '\n';
}

void PrintFileError(std::ostream& err, std::string_view path,
                    const std::vector<std::string>& problems) {
    std::string joined;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        // Joins the problems with "; " and no separator before the first: {"too short", "bad
        // stamp"} gives "too short; bad stamp".
        joined += (i ? "; " : "") + problems[i];
    }
    PrintFileError(err, path, joined);
}

std::string ManualPage() {
    Program program = BuildProgram();
    const CLI::App& app = *program.app;
    std::ostringstream man;
    // .TH with an empty date field, the program and its version as source, and the manual's
    // section title.
    man << ".TH SYLVORA\\-CLI 1 \"\" \"sylvora-cli " << SYLVORA_VERSION << "\" \"User Commands\"\n";
    man << ".SH NAME\nsylvora\\-cli \\- plant autogen trees on photographic flight-simulator "
           "scenery\n";
    man << ".SH SYNOPSIS\n.B sylvora\\-cli\n.I COMMAND\n[\\fIARGUMENTS\\fR] [\\fIOPTIONS\\fR]\n"
           ".br\n.B sylvora\\-cli\n\\-\\-help | \\-\\-version\n";
    man << ".SH DESCRIPTION\n" << TroffParagraphs(kProgramSummary);
    man << TroffParagraphs(kProgramFooter);
    man << ".SH COMMANDS\n";
    // An empty filter lists every subcommand, parsed or not, in the name order BuildProgram added
    // them in.
    for (const CLI::App* sub : app.get_subcommands({})) {
        man << ".SS \"" << Troff(sub->get_name()) << "\"\n";
        // "Usage: [OPTIONS] ARGS" without its label.
        std::string usage = CLI::Formatter().make_usage(sub, "");
        // Everything up to the first colon is the "Usage" label; without a colon, find gives npos,
        // npos + 1 wraps to 0, and the whole text is kept. Trailing newlines and blanks, then
        // leading blanks, are trimmed.
        usage = usage.substr(usage.find(':') + 1);
        while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' ')) {
            usage.pop_back();
        }
        while (!usage.empty() && usage.front() == ' ') {
            usage.erase(0, 1);
        }
        man << ".B sylvora\\-cli " << Troff(sub->get_name()) << "\n" << Troff(usage) << "\n";
        man << TroffParagraphs(sub->get_description());
        for (const CLI::Option* option : sub->get_options({})) {
            // Hidden options, whose group is empty, and the help flag are left out of the list.
            if (option->get_group().empty() || option == sub->get_help_ptr()) {
                continue;
            }
            man << ".TP\n.B " << Troff(OptionLabel(*option)) << "\n"
                << Troff(option->get_description()) << "\n";
        }
        std::string details = sub->get_footer();
        // The exit-code text that BuildProgram appended is cut here, since the EXIT STATUS section
        // prints it once for the whole page.
        if (const auto at = details.find(kExitCodesText); at != std::string::npos) {
            details.erase(at);
        }
        if (!details.empty()) {
            man << TroffParagraphs(details);
        }
    }
    man << ".SH EXIT STATUS\n" << TroffParagraphs(kExitCodesText);
    man << ".SH FILES\n.TP\n.I Sylvora.ini\nthe settings file of the desktop program, read "
           "from the current folder; its keys are in the guide (settings.md; in the window: Help, Help contents)\n.TP\n.I SYagn.adt\nthe "
           "register of the annotation files written in a texture folder\n";
    return man.str();
}

std::string BashCompletion() {
    Program program = BuildProgram();
    const CLI::App& app = *program.app;
    std::ostringstream out;
    // The script completes command names at the first word and then, per command, options after a
    // dash, the value after an option that takes one, and folders or files otherwise.
    out << "# bash completion for sylvora-cli, made by 'sylvora-cli --bash-completion'\n"
           "_sylvora_cli() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W \"";
    // Command names plus --help and --version are the candidates for the first word.
    for (const CLI::App* sub : app.get_subcommands({})) {
        out << sub->get_name() << ' ';
    }
    out << "--help --version\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local options= folders=\n"
           "    case \"${COMP_WORDS[1]}\" in\n";
    std::map<std::string, std::string> valueKinds;  // option name -> what its value is
    for (const CLI::App* sub : app.get_subcommands({})) {
        std::string options;
        bool folders = false;
        for (const CLI::Option* option : sub->get_options({})) {
            const std::string type = option->get_type_name();
            // A positional named FOLDER makes the command complete directories for its arguments;
            // positionals are never listed as options.
            if (option->get_positional()) {
                folders = folders || option->get_name(true) == "FOLDER";
                continue;
            }
            for (const std::string& name : option->get_lnames()) {
                options += (options.empty() ? "--" : " --") + name;
                // Only options that take a value get a value kind; nothing is completed after a
                // flag.
                if (option->get_expected_max() != 0) {
                    // The map is shared by all commands, so an option name two commands share
                    // keeps the type of the later command in name order.
                    valueKinds["--" + name] = type;
                }
            }
            for (const std::string& name : option->get_snames()) {
                if (option->get_expected_max() != 0) {
                    valueKinds["-" + name] = type;
                }
            }
        }
        out << "        " << sub->get_name() << ") options=\"" << options << "\""
            << (folders ? "; folders=1" : "") << " ;;\n";
    }
    out << "    esac\n"
           "    case \"$prev\" in\n";
    for (const auto& [name, type] : valueKinds) {
        // The choices are split at '|' and only words with a lowercase letter are kept, so "a|b|N"
        // offers "a b".
        if (type.find('|') != std::string::npos) {
            // The choices of the value, without placeholders such as N.
            std::string words;
            std::istringstream choices(type);
            for (std::string word; std::getline(choices, word, '|');) {
                if (std::any_of(word.begin(), word.end(),
                                [](char c) { return c >= 'a' && c <= 'z'; })) {
                    words += (words.empty() ? "" : " ") + word;
                }
            }
            out << "        " << name << ") COMPREPLY=($(compgen -W \"" << words
                << "\" -- \"$cur\")); return ;;\n";
        } else if (type == "FOLDER") {
            out << "        " << name << ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
        } else if (type.find("FILE") == std::string::npos) {
            out << "        " << name << ") return ;;\n";  // a number or a name
        }
    }
    out << "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "    elif [[ -n $folders ]]; then\n"
           "        COMPREPLY=($(compgen -d -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -o bashdefault -F _sylvora_cli sylvora-cli\n";
    return out.str();
}

}  // namespace sylvora::cli
