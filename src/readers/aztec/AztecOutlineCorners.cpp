/*
 * Finds the four corners of a closed outline by measuring how sharply it bends at each point.
 * FindOutlineCorners takes a chord length from OutlineChordLength, computes a turning value for
 * each point and scans the smoothed values once for dips. A dip becomes a corner when the values
 * climb out of it again. Since the outline has no real start, the points at its end are used to
 * judge dips at its beginning, and MergeCloseCornerIndices reduces a surplus of corners.
 */
#include "readers/aztec/AztecOutlineCorners.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

int MakeOdd(int k) {
    return k % 2 == 0 ? k + 1 : k;
}

struct Corner {
    std::int64_t value;
    int index;
};

} // namespace

// An odd length: 400 points give 100 / 10 = 10, made 11. Below 240 points that result is under 7
// and an eighth of the outline is used instead, so 200 points give 25.
int OutlineChordLength(int pointCount) {
    int k = MakeOdd((pointCount / 4) / 10);
    if (k <= 6) {
        k = pointCount > 13 ? MakeOdd(pointCount / 8) : 7;
    }
    return k;
}

std::vector<int> MergeCloseCornerIndices(const std::vector<int>& indices, int k) {
    std::vector<int> merged;
    for (const int index : indices) {
        // The running mean is what gets compared: with k = 7 the indices 10, 14, 18 become 12, 18
        // and then 15.
        if (!merged.empty() && std::abs(merged.back() - index) < k) {
            const int mean = (merged.back() + index) / 2;
            merged.back() = mean;
        } else {
            merged.push_back(index);
        }
    }
    return merged;
}

bool FindOutlineCorners(const std::vector<IntPoint>& outline, std::array<IntPoint, 4>* out) {
    // The size limit keeps the wrapped index sums within an int.
    if (out == nullptr || outline.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
        return false;
    }
    const int n = static_cast<int>(outline.size());
    const int k = OutlineChordLength(n);
    // Both chord ends must be distinct points. This also turns away an empty outline before the
    // remainder by n is taken.
    if (n < 2 * k + 2) {
        return false;
    }
    const auto at = [n](int i) { return static_cast<std::size_t>(((i % n) + n) % n); };
    // Turning: minus the dot product of the two chords; about +k^2 on a straight stretch, near 0 at a right angle.
    std::vector<std::int64_t> turning(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        turning[at(i)] = -DotProduct(outline[at(i)], outline[at(i - k)], outline[at(i + k)]);
    }
    const auto smoothed = [&](int j) { return (turning[at(j - 1)] + 2 * turning[at(j)] + turning[at(j + 1)]) / 4; };

    // The last k points lie just before index 0 on the closed outline. Their maximum seeds the
    // peak, and their minimum is what a dip among the first k points must undercut, or it counts
    // as part of the dip at the end.
    std::int64_t lowTail = 99999;
    std::int64_t highTail = 0;
    for (int i = n - k; i < n; ++i) {
        lowTail = std::min(lowTail, turning[at(i)]);
        highTail = std::max(highTail, turning[at(i)]);
    }
    std::int64_t peak = highTail;
    std::int64_t half = Solvaren::TruncToInt64(static_cast<double>(peak) * 0.5);
    const int settle = n > 79 ? 2 : 1;
    int countdown = 0;
    bool blocked = false;
    int candidateIndex = -1;
    std::int64_t candidateValue = 999999;
    std::int64_t releaseLevel = 999999;
    std::vector<Corner> corners;

    for (int j = 0; j < n; ++j) {
        const std::int64_t d = smoothed(j);
        if (d > releaseLevel) {
            // Climbing above the release level completes the dip. The search then stays blocked
            // until another point above that level, so one corner is not recorded twice.
            if (candidateIndex >= 0) {
                corners.push_back({candidateValue, candidateIndex});
                peak = d;
                half = Solvaren::TruncToInt64(static_cast<double>(d) * 0.5);
                blocked = true;
                candidateIndex = -1;
                candidateValue = 999999;
                continue;
            }
            if (d > peak) {
                peak = d;
                half = Solvaren::TruncToInt64(static_cast<double>(d) * 0.5);
                countdown = settle;
            }
            blocked = false;
        }
        if (d < half && !blocked) {
            --countdown;
            // After a new peak the first low point is passed over when settle is 2; the deepest
            // point from then on is kept.
            if (d < candidateValue && countdown <= 0 && (d < lowTail || j >= k)) {
                candidateIndex = j;
                candidateValue = d;
                const auto depth = static_cast<std::int64_t>(std::llabs(d));
                // A dip of 40 with a turning of 300 one chord ahead needs max(10, 60, 150) = 150
                // to be released.
                releaseLevel = std::max({std::int64_t{10}, Solvaren::TruncToInt64(1.5 * static_cast<double>(depth)),
                                         static_cast<std::int64_t>(std::llabs(turning[at(j + k)]) / 2)});
            }
        }
    }

    const std::int64_t lastValue = smoothed(n - 1);
    // With settle 2, a dip whose first low point is the last one leaves countdown at 1 and was not
    // considered in the scan.
    if (countdown == 1 && lastValue < candidateValue && corners.size() > 1 && corners.front().index > 7 &&
        (lastValue < lowTail || n - 1 >= k)) {
        candidateIndex = n - 1;
        candidateValue = lastValue;
    }
    if (corners.size() <= 3 && candidateIndex >= 0) {
        const int first = corners.empty() ? 999999 : corners.front().index;
        // A dip still open at the end must not be the first corner seen across the seam: with 100
        // points, a first corner at 3 and a candidate at 98, the result is 6 and it is dropped.
        if (static_cast<std::int64_t>(n) + first - candidateIndex + 1 > 7) {
            corners.push_back({candidateValue, candidateIndex});
        }
    }

    if (corners.size() <= 3) {
        return false;
    }
    std::vector<int> indices;
    for (const Corner& corner : corners) {
        indices.push_back(corner.index);
    }
    // Exactly four corners are kept as they are, even when two lie close together.
    if (indices.size() > 4) {
        indices = MergeCloseCornerIndices(indices, k);
    }
    if (indices.size() != 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        (*out)[i] = outline[static_cast<std::size_t>(indices[i])];
    }
    return true;
}
