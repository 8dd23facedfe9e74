#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/base/file_io.h"

#ifdef _WIN32
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define SYLVORA_ISATTY _isatty
#define SYLVORA_FILENO _fileno
#else
#include <unistd.h>
#define SYLVORA_ISATTY isatty
#define SYLVORA_FILENO fileno
#endif

namespace {

#ifdef _WIN32
// The program's text is UTF-8 (its manifest makes UTF-8 the ANSI code page, so the
// arguments and file names arrive that way); the console shows it as such while the
// program runs, and gets its own code page back afterwards.
class Utf8Console {
  public:
    Utf8Console() : previous_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
    ~Utf8Console() {
        if (previous_ != 0) {
            SetConsoleOutputCP(previous_);
        }
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

  private:
    UINT previous_;
};
#else
struct Utf8Console {};  // terminals take the bytes as they are
#endif

}  // namespace

int main(int argc, char** argv) {
    sylvora::IgnoreFileSizeSignal();
    [[maybe_unused]] const Utf8Console console;
    std::vector<std::string> args(argv + 1, argv + argc);
    sylvora::cli::CliIo io{std::cout,
                           std::cerr,
                           &std::cin,
                           SYLVORA_ISATTY(SYLVORA_FILENO(stdout)) != 0,
                           SYLVORA_ISATTY(SYLVORA_FILENO(stdin)) != 0,
                           SYLVORA_ISATTY(SYLVORA_FILENO(stderr)) != 0};
    const int code = sylvora::cli::RunCli(args, io);
    std::cout.flush();
    return code;
}
