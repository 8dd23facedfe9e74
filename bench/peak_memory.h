// Peak resident memory of the benchmark programs (Linux; 0 elsewhere).
#pragma once

#include <fstream>
#include <string>

namespace sylvora::bench {

// Peak resident memory since the last ResetPeakRss, in KiB.
inline long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

inline void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace sylvora::bench
