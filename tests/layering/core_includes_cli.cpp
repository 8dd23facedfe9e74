// Compiled as if it were a core file: the CLI's headers must not be reachable from here.
#include "cli/cli.h"
