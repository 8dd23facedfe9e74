#include "core/runs/area_list.h"

#include <cstdio>
#include <optional>
#include <unordered_set>

#include "core/base/geo.h"

namespace sylvora {

std::string ProcessingFilesText(int count) {
    char text[64];
    std::snprintf(text, sizeof text, kProcessingFilesFormat.data(), count);
    return text;
}

int BuildAreaList(TbatchArea& area) {
    if (area.West > area.East) {
        std::swap(area.West, area.East);
    }
    if (area.South > area.North) {
        std::swap(area.South, area.North);
    }
    // A hash set answers "already listed" without searching the list for every sample.
    std::unordered_set<std::string> listed(area.Names.begin(), area.Names.end());
    int count = 0;
    // A column depends on the longitude only and a row on the latitude only, and every
    // row samples the same longitudes: the columns of a row (each run of samples in one
    // column once) are worked out with the first row and used for every row.
    std::vector<unsigned long long> columns;
    bool columnsMade = false;
    std::optional<unsigned long long> previousRow;
    for (double lat = area.North; lat > area.South && area.Names.size() < kAreaNameLimit;
         lat -= kAreaStep) {
        if (!columnsMade) {
            for (double lon = area.West; lon < area.East; lon += kAreaStep) {
                const unsigned long long column = TileCellFromPosition(lat, lon).Column;
                if (columns.empty() || columns.back() != column) {
                    columns.push_back(column);
                }
            }
            columnsMade = true;
        }
        if (columns.empty()) {
            break;
        }
        const unsigned long long row = TileCellFromPosition(lat, area.West).Row;
        if (row == previousRow) {
            continue;  // this row's names are listed already
        }
        previousRow = row;
        for (const unsigned long long column : columns) {
            std::string name = TileNameOfCell({column, row});
            if (listed.insert(name).second) {
                area.Names.push_back(std::move(name));
                ++count;
            }
        }
    }
    return count;
}

}  // namespace sylvora
