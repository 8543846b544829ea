#pragma once

#include "core/RunProfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Solvaren {

// False only where IsSimilarRunLength(a / aParts, b / bParts) is false: similar lengths satisfy
// 0.85 max <= min + 1.5 (whatever its offset), tested here in integers with a hair to spare for rounding.
inline bool MayBeSimilar(std::int64_t a, std::int64_t aParts, std::int64_t b, std::int64_t bParts) {
    const std::int64_t slack = 151 * aParts * bParts;
    return 85 * a * bParts <= 100 * b * aParts + slack && 85 * b * aParts <= 100 * a * bParts + slack;
}

// Joins a module of the colour that a speck split into three runs, where the runs around show the 1:1:3:1:1
// proportions of a finder pattern, among the count runs of the array: lengthOf(run) is a run's length (positive),
// colourOf(index, run) its colour, merge(into, a, b) adds runs a and b to into. Returns the new count.
// kAlternating tells that colourOf alternates from run to run, so that only every second run needs a look.
template <bool kAlternating, typename Run, typename LengthOf, typename ColourOf, typename Merge>
int JoinBrokenRunsIn(Run* runs, int count, int colour, LengthOf lengthOf, ColourOf colourOf, Merge merge) {
    // Runs before i are final and stay at the front; run j >= i sits gap places further on. A join widens the
    // gap instead of moving every run after it, which made a noisy row quadratic.
    std::size_t gap = 0;
    const auto run = [&](int j) -> Run& { return runs[static_cast<std::size_t>(j) + gap]; };
    const auto length = [&](int j) { return static_cast<double>(lengthOf(run(j))); };
    // Runs at + 1 and at + 2 into run at, which must be the first not final.
    const auto join = [&](int at) {
        Run joined = run(at);
        merge(joined, run(at + 1), run(at + 2));
        gap += 2;
        run(at) = joined;
        count -= 2;
    };
    int i = 0;
    const auto next = [&]() {
        if (gap != 0) {
            runs[static_cast<std::size_t>(i)] = run(i);
        }
        ++i;
    };
    // Runs i .. i + 2 would be one module split by a speck; run i + 4 the centre of three modules.
    const auto parts = [&](const Run* at) { return std::int64_t{lengthOf(at[0])} + lengthOf(at[1]) + lengthOf(at[2]); };
    while (i < count - 6) {
        {
            // Noise offers a start at nearly every run and almost none passes the integer test: those runs are
            // passed in a tight loop, and moved down over the gap in one go. Three runs make a module of at least
            // 3 pixels, which no centre run under 4 is similar to a third of.
            const Run* from = runs + gap;
            const auto mayStart = [&](int at) {
                return lengthOf(from[at + 4]) >= 4 && MayBeSimilar(parts(from + at), 1, lengthOf(from[at + 4]), 3);
            };
            int j = i;
            while (j < count - 6) {
                if (colourOf(j, from[j]) != colour) {
                    ++j;
                } else if (kAlternating) {
                    // From here on every second run has the colour.
                    while (j < count - 6 && !mayStart(j)) {
                        j += 2;
                    }
                    break;
                } else if (mayStart(j)) {
                    break;
                } else {
                    ++j;
                }
            }
            if (gap != 0) {
                std::copy(from + i, from + j, runs + i);
            }
            i = j;
            if (i >= count - 6) {
                break;
            }
        }
        const double module = length(i) + length(i + 1) + length(i + 2);
        if (!IsSimilarRunLength(module, length(i + 4) / 3)) {
            next();
            continue;
        }
        if (IsSimilarRunLength(module, length(i + 6))) {
            join(i);
            continue; // the same i again
        }
        // The opposite outer module may be split as well.
        if (i + 8 < count && IsSimilarRunLength(module, length(i + 6) + length(i + 7) + length(i + 8))) {
            join(i);
            for (int k = 0; k < 4; ++k) {
                next();
            }
            join(i);
            next();
            continue;
        }
        next();
    }
    if (gap != 0) {
        for (int j = i; j < count; ++j) {
            runs[static_cast<std::size_t>(j)] = run(j);
        }
    }
    return count;
}

} // namespace Solvaren
