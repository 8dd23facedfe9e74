// The part of the stand-in that differs per system: it owns the endpoint, answers
// until it is interrupted, and returns the program's exit code.
#pragma once

#include <string>

#include "sim_module.h"

namespace sylvora::simstub {

// Prints the "ready" line once it answers. socketPath: the local endpoint to own
// (empty for the default); not used on Windows, where the endpoint is a window.
int RunStub(const ModuleSettings& settings, const std::string& socketPath,
            const std::string& versionText);

}  // namespace sylvora::simstub
