// rules: the built-in rules of the vector layers, to start a user's copy.
#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/cli.h"
#include "core/vector/vector_rules.h"

namespace sylvora::cli {

namespace {

CommandRunner DefineRules(CLI::App&) {
    return [](CliIo& io) {
        io.out << DefaultRulesText();
        return static_cast<int>(kExitOk);
    };
}

const RegisterCommand kRules(
    {"rules", "print the built-in rules of the vector layers",
     "Prints the rules that decide what each feature of a vector layer (--vector) does:\n"
     "runways, roads, railways and buildings kept free, water with its band, woods.\n"
     "Save them to a file, change any line and give it with --rules FILE (or RulesFile=\n"
     "in the settings file). One rule a line; see docs/vector-layers.md.\n",
     DefineRules});

}  // namespace

}  // namespace sylvora::cli
