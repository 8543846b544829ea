#pragma once

#include "readers/bandscan/CodeRSSExpanded.h"
#include "support/ZintDump.h"

#include <string>
#include <vector>

namespace dravel::test {

// One module row of a zint dump as a run list: entry 0 light (0 when the row starts dark), colours alternating.
inline std::vector<int> DumpRowRuns(const std::vector<std::string>& rows, int row) {
    std::vector<int> runs{0};
    bool dark = false;
    for (int column = 0; column < static_cast<int>(rows[static_cast<size_t>(row)].size()) * 4; ++column) {
        if (Solvaren::Test::DumpModuleIsDark(rows, row, column) != dark) {
            dark = !dark;
            runs.push_back(0);
        }
        ++runs.back();
    }
    return runs;
}

// Character i of a single row: left of finder i / 2 for even i (read left to right), right of it for odd i
// (read from the finder outward).
inline int RowCharacter(const std::vector<int>& runs, int i) {
    const size_t start = static_cast<size_t>(i % 2 == 0 ? 2 + 21 * (i / 2) : 15 + 21 * (i / 2));
    if (start + 8 > runs.size()) {
        return -1;
    }
    int widths[8];
    for (size_t j = 0; j < 8; ++j) {
        widths[i % 2 == 0 ? j : 7 - j] = runs[start + j];
    }
    return CodeRSSExpanded::DecodeCharacter(widths);
}

} // namespace dravel::test
