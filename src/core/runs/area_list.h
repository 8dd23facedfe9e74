// The area list: the texture names between two corners, for a list run over the area
// under the aircraft's two positions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sylvora {

// The area between two corners.
struct TbatchArea {
    double North = 0, South = 0, East = 0, West = 0;
    std::vector<std::string> Names;
    bool Corner1Set = false;
};

inline constexpr double kAreaStep = 0.0005;
inline constexpr std::size_t kAreaNameLimit = 1000;
inline constexpr std::string_view kProcessingFilesFormat = "Processing %d files";
std::string ProcessingFilesText(int count);

// Normalises the corners, then samples the area from north to south and west to east
// in steps of 0.0005 degrees (the southern and eastern edges not sampled), appending
// every texture name not yet listed; a new row starts only while fewer than 1000 names
// are listed. Returns how many names it appended.
int BuildAreaList(TbatchArea& area);

}  // namespace sylvora
