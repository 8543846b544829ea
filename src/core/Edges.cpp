/*
 * Builds groups of outline segments, scores how well two groups would join, and merges them.
 * CollectEdgePairs turns a list of groups into scored pairs, MergeEdgePair folds one group into
 * another, and RescoreEdgePairs then refreshes costs that the merge has made stale. Pairs hold
 * pointers to the caller's groups, so the groups must outlive the pair list.
 */
#include "core/Edges.h"

#include "core/ObjectIds.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cstdlib>

namespace Solvaren {

namespace {

Int128 Abs(Int128 value) noexcept {
    return value < 0 ? -value : value;
}

// A segment as a vector, turned to point towards +x (or +y).
void AddTurned(const EdgeSegment& s, bool towardsX, Int128& sumX, Int128& sumY) noexcept {
    // Widened before subtracting, since the difference of two ints may not fit an int.
    Int128 dx = Int128{s.x1} - s.x0;
    Int128 dy = Int128{s.y1} - s.y0;
    if ((towardsX && dx < 0) || (!towardsX && dy < 0)) {
        dx = -dx;
        dy = -dy;
    }
    sumX += dx;
    sumY += dy;
}

// For dx = 10, dy = 8, Diagonal gives 8 + 4 * 2 = 16, AntiDiagonal 8 + 4 * 18 = 80 and Plain 18.
Int128 WeighedOffset(Int128 dx, Int128 dy, EdgeMetric metric) noexcept {
    const Int128 shorter = std::min(Abs(dx), Abs(dy));
    switch (metric) {
    case EdgeMetric::Horizontal:
        return Abs(dx) + 4 * Abs(dy);
    case EdgeMetric::Vertical:
        return Abs(dy) + 4 * Abs(dx);
    case EdgeMetric::Diagonal:
        return shorter + 4 * Abs(dx - dy);
    case EdgeMetric::AntiDiagonal:
        return shorter + 4 * Abs(dx + dy);
    case EdgeMetric::Plain:
        break;
    }
    return Abs(dx) + Abs(dy);
}

} // namespace

// Lengths are |dx| + |dy|, not Euclidean. lengthSum reads meanLength, so meanLength must stay
// declared before it in the class.
Edges::Edges(int x0, int y0, int x1, int y1)
    : segments{EdgeSegment{x0, y0, x1, y1}}, top(std::min(y0, y1)), bottom(std::max(y0, y1)), left(std::min(x0, x1)),
      right(std::max(x0, x1)), meanLength(ClampToInt64(Abs(Int128{x0} - x1) + Abs(Int128{y0} - y1))),
      lengthSum(meanLength), meanX((std::int64_t{x0} + x1) / 2), xSum(std::int64_t{x0} + x1),
      meanY((std::int64_t{y0} + y1) / 2), ySum(std::int64_t{y0} + y1), id(NextEdgeGroupId()) {}

void Edges::Merge(const Edges& other) {
    // Inserting a vector's own range into itself is undefined, and the sums would count twice.
    if (&other == this) {
        return;
    }
    top = std::min(top, other.top);
    bottom = std::max(bottom, other.bottom);
    left = std::min(left, other.left);
    right = std::max(right, other.right);
    lengthSum = ClampToInt64(Int128{lengthSum} + other.lengthSum);
    segmentCount = ClampToInt64(Int128{segmentCount} + other.segmentCount);
    xSum = ClampToInt64(Int128{xSum} + other.xSum);
    xEndCount = ClampToInt64(Int128{xEndCount} + other.xEndCount);
    ySum = ClampToInt64(Int128{ySum} + other.ySum);
    yEndCount = ClampToInt64(Int128{yEndCount} + other.yEndCount);
    // Means come from the sums, so larger groups weigh more: length sums 20 over two segments and
    // 40 over one give 60 / 3 = 20.
    meanLength = segmentCount > 0 ? lengthSum / segmentCount : 0;
    meanX = xEndCount > 0 ? xSum / xEndCount : 0;
    meanY = yEndCount > 0 ? ySum / yEndCount : 0;
    // The larger box side replaces an extent measured across the direction; the direction itself
    // is not updated, so SetDirection or EstimateDirection must run again to restore that measure.
    extent = ClampToInt64(std::max(Int128{right} - left, Int128{bottom} - top));
    segments.insert(segments.end(), other.segments.begin(), other.segments.end());
}

void Edges::SetDirection(std::int64_t dx, std::int64_t dy) {
    direction.SetDirection(dx, dy);
    extent = std::abs(std::int64_t{direction.y}) < std::abs(std::int64_t{direction.x})
                 ? ClampToInt64(Int128{bottom} - top)
                 : ClampToInt64(Int128{right} - left);
}

void Edges::EstimateDirection() {
    if (!direction.IsNonZero()) {
        // Flat segments turned towards +x, steep ones towards +y; the lesser sum is turned to agree with the
        // greater before the two are added.
        Int128 flatX = 0, flatY = 0, steepX = 0, steepY = 0;
        for (const EdgeSegment& s : segments) {
            // A segment at exactly 45 degrees counts as steep.
            const bool flat = Abs(Int128{s.x1} - s.x0) > Abs(Int128{s.y1} - s.y0);
            AddTurned(s, flat, flat ? flatX : steepX, flat ? flatY : steepY);
        }
        const bool flatIsLess = flatX < steepY;
        const Int128 dot = flatX * steepX + flatY * steepY;
        // Flat (10, -4) and steep (2, 6) have dot product -4; the steep sum is the lesser, so it
        // turns to (-2, -6) and the estimate is (8, -10).
        if (dot < 0) {
            if (flatIsLess) {
                flatX = -flatX;
                flatY = -flatY;
            } else {
                steepX = -steepX;
                steepY = -steepY;
            }
        }
        direction = IntPoint(ClampToInt(flatX + steepX), ClampToInt(flatY + steepY));
        // Reached when no segment has any length; direction stays zero and extent keeps its value.
        if (!direction.IsNonZero()) {
            return;
        }
    }
    // The second pass turns the segments by one common axis, so the estimate (8, -10) ends as a
    // sum pointing towards +y.
    const bool xMajor = std::abs(std::int64_t{direction.x}) > std::abs(std::int64_t{direction.y});
    Int128 sumX = 0, sumY = 0;
    for (const EdgeSegment& s : segments) {
        AddTurned(s, xMajor, sumX, sumY);
    }
    SetDirection(ClampToInt64(sumX), ClampToInt64(sumY));
}

std::int64_t EdgePairCost(const Edges& a, const Edges& b, EdgeMetric metric) noexcept {
    const Int128 lengthA = a.meanLength;
    const Int128 lengthB = b.meanLength;
    if (lengthA > 2 * lengthB || lengthB > 2 * lengthA) {
        return 0;
    }
    const Int128 offset = WeighedOffset(Int128{a.meanX} - b.meanX, Int128{a.meanY} - b.meanY, metric);
    const Int128 limit = std::max(lengthA, lengthB) + a.extent / 2 + b.extent / 2;
    // The added 1 keeps coinciding midpoints apart from 0, which means no join.
    return offset < limit ? ClampToInt64(offset + 1) : 0;
}

EdgePairList CollectEdgePairs(const std::vector<Edges*>& groups, EdgeMetric metric) {
    EdgePairList pairs;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            // Null entries are allowed and form no pair.
            if (groups[i] == nullptr || groups[j] == nullptr) {
                continue;
            }
            const std::int64_t cost = EdgePairCost(*groups[i], *groups[j], metric);
            if (cost > 0) {
                pairs.push_back(EdgePair{groups[i], groups[j], cost, NextEdgePairId()});
            }
        }
    }
    return pairs;
}

void RescoreEdgePairs(EdgePairList& pairs, EdgeMetric metric) {
    std::vector<EdgePair>& items = pairs.Items();
    for (EdgePair& pair : items) {
        // A pair that has lost a group gets cost 0, so the erase below drops it too.
        pair.cost =
            pair.first != nullptr && pair.second != nullptr ? EdgePairCost(*pair.first, *pair.second, metric) : 0;
    }
    std::erase_if(items, [](const EdgePair& pair) { return pair.cost <= 0; });
}

// The second group is left unchanged, and listed pairs naming the first keep their old cost until
// rescored.
void MergeEdgePair(const EdgePair& pair) {
    if (pair.first != nullptr && pair.second != nullptr) {
        pair.first->Merge(*pair.second);
    }
}

} // namespace Solvaren
