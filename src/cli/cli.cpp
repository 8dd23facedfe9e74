#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ostream>

namespace sylvora::cli {

namespace {

// Set from a signal handler: it must be lock-free to be safe there.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
    gInterrupted.store(true);
}

std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

constexpr std::string_view kProgramHelp =
    "sylvora-cli: plants autogen trees on photographic scenery textures (256 x 256 DXT1)\n"
    "and writes each tile's annotation file.\n"
    "\n"
    "Usage: sylvora-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
    "       sylvora-cli COMMAND --help     shows the options of one command\n"
    "\n"
    "Commands:\n";

void PrintProgramHelp(std::ostream& out) {
    out << kProgramHelp;
    std::vector<Command> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const Command& c : sorted) {
        std::string name(c.name);
        name.resize(std::max<std::size_t>(name.size(), 12), ' ');
        out << "  " << name << "  " << c.summary << '\n';
    }
}

}  // namespace

RegisterCommand::RegisterCommand(const Command& command) {
    Registry().push_back(command);
}

const std::vector<Command>& Commands() {
    return Registry();
}

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintProgramHelp(args.empty() ? io.err : io.out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    const auto& commands = Registry();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const Command& c) { return c.name == args[0]; });
    if (it == commands.end()) {
        io.err << "sylvora-cli: unknown command '" << args[0]
               << "'; 'sylvora-cli --help' lists the commands\n";
        return kExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
        std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
        io.out << it->help;
        return kExitOk;
    }
    try {
        return it->run(rest, io);
    } catch (const UsageError& e) {
        io.err << "sylvora-cli " << it->name << ": " << e.what() << "\n"
               << "Try 'sylvora-cli " << it->name << " --help'.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        io.err << "sylvora-cli " << it->name << ": error: " << e.what() << '\n';
        return kExitFailure;
    }
}

Args::Args(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-' || ParseReal(a)) {
            positionals_.push_back(a);  // negative numbers are positionals too
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> inlineValue;
        if (const auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
        }
        if (valueOptions.count(name)) {
            if (inlineValue) {
                values_[name] = *inlineValue;
            } else if (i + 1 < args.size()) {
                values_[name] = args[++i];
            } else {
                throw UsageError("option " + name + " needs a value");
            }
        } else if (flags.count(name) && !inlineValue) {
            flags_.insert(name);
        } else {
            throw UsageError("unknown option " + a);
        }
    }
}

bool Args::Has(const std::string& name) const {
    return flags_.count(name) > 0 || values_.count(name) > 0;
}

std::optional<std::string> Args::Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<int> Args::IntInRange(const std::string& name, int lo, int hi) const {
    const auto text = Value(name);
    if (!text) {
        return std::nullopt;
    }
    const auto n = ParseInteger(*text);
    if (!n || *n < lo || *n > hi) {
        throw UsageError(name + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + " (got '" + *text + "')");
    }
    return static_cast<int>(*n);
}

std::optional<long long> ParseInteger(std::string_view text) {
    long long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, value);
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
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || s.find_first_of("xXpP") != std::string::npos ||
        s.find_first_not_of("+-.0123456789eE") != std::string::npos) {
        return std::nullopt;
    }
    return v;
}

InterruptScope::InterruptScope() {
    gInterrupted.store(false);
    previous_ = std::signal(SIGINT, OnInterrupt);
}

InterruptScope::~InterruptScope() {
    std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
}

const std::atomic<bool>& InterruptScope::Interrupted() const {
    return gInterrupted;
}

std::string WithLineEnds(std::string_view text) {
    std::string lines(text);
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    return lines;
}

void StreamMessages::ShowMessage(std::string_view text) {
    err_ << WithLineEnds(text) << '\n';
}

void PrintFileError(std::ostream& err, std::string_view path, std::string_view problem) {
    err << path << ": error: " << problem << '\n';
}

void PrintFileError(std::ostream& err, std::string_view path,
                    const std::vector<std::string>& problems) {
    std::string joined;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        joined += (i ? "; " : "") + problems[i];
    }
    PrintFileError(err, path, joined);
}

}  // namespace sylvora::cli
