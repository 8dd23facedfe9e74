// Compiled as if it were a core file: the platform layer must not be reachable from here.
#include "platform/sim_transport.h"
