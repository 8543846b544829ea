#pragma once

#include "core/CostPairList.h"
#include "core/IntPoint.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// One straight piece of an outline, from (x0, y0) to (x1, y1).
struct EdgeSegment {
    int x0;
    int y0;
    int x1;
    int y1;

    friend constexpr bool operator==(const EdgeSegment&, const EdgeSegment&) = default;
};

// Outline segments that share a direction: their box, mean length, mean midpoint, extent across the direction
// and an identity number from the process-wide edge-group counter. Belongs to one call.
class Edges {
public:
    Edges(int x0, int y0, int x1, int y1);
    Edges(const Edges&) = delete;
    Edges& operator=(const Edges&) = delete;
    virtual ~Edges() = default;

    // Takes in other's box, sums and a copy of its segments; the means follow by integer division.
    virtual void Merge(const Edges& other);
    // The direction reduced by its divisor; the extent becomes the box size across it.
    void SetDirection(std::int64_t dx, std::int64_t dy);
    // Sets the direction from the segments: each segment turned towards +x for an x-major direction, towards
    // +y otherwise, and summed. Without a direction yet, a first estimate decides which of the two it is.
    void EstimateDirection();

    std::vector<EdgeSegment> segments;
    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    std::int64_t extent = 1;
    std::int64_t meanLength;
    std::int64_t lengthSum;
    std::int64_t segmentCount = 1;
    std::int64_t meanX;
    std::int64_t xSum;
    std::int64_t xEndCount = 2;
    std::int64_t meanY;
    std::int64_t ySum;
    std::int64_t yEndCount = 2;
    std::int64_t id;
    IntPoint direction;
};

// How the midpoint offset of two groups is weighed: plain |dx| + |dy|, or across one of four directions
// (the offset across counts four times).
enum class EdgeMetric { Plain, Horizontal, Vertical, Diagonal, AntiDiagonal };

// The cost of joining two groups: 0 (no join) when one mean length is more than twice the other or the
// weighted midpoint offset d reaches the larger mean length plus half of each extent; else d + 1.
std::int64_t EdgePairCost(const Edges& a, const Edges& b, EdgeMetric metric = EdgeMetric::Plain) noexcept;

using EdgePair = CostPair<Edges>;
using EdgePairList = CostPairList<Edges>;

// A pair for every two groups, in list order, with a positive cost.
EdgePairList CollectEdgePairs(const std::vector<Edges*>& groups, EdgeMetric metric = EdgeMetric::Plain);
// Recomputes every cost and drops the pairs without a positive one.
void RescoreEdgePairs(EdgePairList& pairs, EdgeMetric metric = EdgeMetric::Plain);
// Merges the second group of the pair into the first.
void MergeEdgePair(const EdgePair& pair);

} // namespace Solvaren
