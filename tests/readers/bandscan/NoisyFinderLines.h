#pragma once

#include "readers/bandscan/CodeAbstract.h"

#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace dravel::Test {

// What a finder search left open: per line its edge kind, pattern code and points, leading lines first.
struct OpenFinder {
    bool leading;
    int code;
    std::vector<std::array<int, 4>> points;

    bool operator==(const OpenFinder&) const = default;
};

inline std::vector<OpenFinder> OpenFinders(const CodeAbstract& decoder) {
    std::vector<OpenFinder> open;
    for (const bool leading : {true, false}) {
        for (const auto& [band, lines] : leading ? decoder.GetOpenLeading() : decoder.GetOpenTrailing()) {
            for (const EdgeLine* line : lines) {
                OpenFinder finder{leading, line->GetPatternCode(), {}};
                for (const Rect& point : line->GetPoints()) {
                    finder.points.push_back({point.x, point.y, point.width, point.height});
                }
                open.push_back(finder);
            }
        }
    }
    return open;
}

// A scan line of noise runs (empty ones among them) with finders of the given module widths put in at random
// scales, read forward or mirrored; it starts with an empty run on every other line.
template <std::size_t N>
std::vector<int> NoisyFinderLine(std::mt19937& random, int line, const std::array<std::array<int, 5>, N>& finders) {
    std::vector<int> runs = {line % 2 == 0 ? 0 : 3};
    while (runs.size() < 400) {
        if (random() % 25 == 0) {
            const auto& finder = finders[random() % N];
            const int scale = 1 + static_cast<int>(random() % 4);
            const bool mirrored = random() % 2 == 0;
            for (std::size_t k = 0; k < 5; ++k) {
                runs.push_back(scale * finder[mirrored ? 4 - k : k]);
            }
        } else {
            runs.push_back(static_cast<int>(random() % (random() % 2 == 0 ? 3 : 9)));
        }
    }
    return runs;
}

} // namespace dravel::Test
