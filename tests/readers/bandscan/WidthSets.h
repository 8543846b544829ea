#pragma once

#include <algorithm>
#include <functional>
#include <vector>

namespace dravel::Test {

// Every set of `elements` widths 1..widest adding up to total, in increasing lexicographic order; with
// narrow only those holding a one-module element.
inline std::vector<std::vector<int>> WidthSets(int elements, int total, int widest, bool narrow) {
    std::vector<std::vector<int>> sets;
    std::vector<int> widths;
    std::function<void(int)> extend = [&](int left) {
        if (static_cast<int>(widths.size()) == elements) {
            if (left == 0 && (!narrow || std::find(widths.begin(), widths.end(), 1) != widths.end())) {
                sets.push_back(widths);
            }
            return;
        }
        for (int w = 1; w <= widest && w <= left; ++w) {
            widths.push_back(w);
            extend(left - w);
            widths.pop_back();
        }
    };
    extend(total);
    return sets;
}

} // namespace dravel::Test
