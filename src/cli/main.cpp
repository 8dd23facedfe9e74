#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include <io.h>
#define SYLVORA_ISATTY _isatty
#define SYLVORA_FILENO _fileno
#else
#include <unistd.h>
#define SYLVORA_ISATTY isatty
#define SYLVORA_FILENO fileno
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    sylvora::cli::CliIo io{std::cout, std::cerr, &std::cin,
                           SYLVORA_ISATTY(SYLVORA_FILENO(stdout)) != 0,
                           SYLVORA_ISATTY(SYLVORA_FILENO(stdin)) != 0,
                           SYLVORA_ISATTY(SYLVORA_FILENO(stderr)) != 0};
    const int code = sylvora::cli::RunCli(args, io);
    std::cout.flush();
    return code;
}
