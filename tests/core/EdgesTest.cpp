/*
 * Covers groups of line segments and the pairing of groups that may belong together. A group
 * starts as one segment and grows through Merge, which updates its box, sums, means and extent;
 * those values decide what EdgePairCost returns. The last test follows the whole course: collect
 * pairs, merge one, move the remaining pairs to the surviving group, score them again, and join
 * two ordered lists. Coordinates are whole numbers, so means are cut by integer division.
 */
#include "core/Edges.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::EdgeMetric;
using Solvaren::EdgePair;
using Solvaren::EdgePairCost;
using Solvaren::EdgePairList;
using Solvaren::Edges;
using Solvaren::EdgeSegment;

TEST(Edges, MadeFromASegment) {
    const Edges edges(10, 4, 2, 7);
    EXPECT_EQ(edges.left, 2);
    EXPECT_EQ(edges.right, 10);
    EXPECT_EQ(edges.top, 4);
    EXPECT_EQ(edges.bottom, 7);
    // Length is |dx| + |dy|, here 8 + 3, not the straight-line distance.
    EXPECT_EQ(edges.meanLength, 11);
    EXPECT_EQ(edges.lengthSum, 11);
    EXPECT_EQ(edges.meanX, 6);
    EXPECT_EQ(edges.meanY, 5);
    // A lone segment has extent 1 and no direction, whatever the size of its box.
    EXPECT_EQ(edges.extent, 1);
    EXPECT_EQ(edges.direction, IntPoint(0, 0));
    EXPECT_EQ(edges.segments, (std::vector<EdgeSegment>{{10, 4, 2, 7}}));
    const Edges next(0, 0, 1, 1);
    // Ids are compared with each other, not with fixed numbers, as groups made by other tests may
    // have used some up.
    EXPECT_LT(edges.id, next.id);
}

TEST(Edges, MergeUpdatesTheBoxMeansAndExtent) {
    Edges a(0, 0, 10, 0);
    const Edges b(0, 4, 10, 6);
    a.Merge(b);
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.right, 10);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.bottom, 6);
    EXPECT_EQ(a.lengthSum, 22);
    EXPECT_EQ(a.segmentCount, 2);
    EXPECT_EQ(a.meanLength, 11);
    // Means come from sums over segment ends: x ends 0, 10, 0, 10 give 20 / 4 = 5, and y ends 0,
    // 0, 4, 6 give 10 / 4, cut to 2.
    EXPECT_EQ(a.xSum, 20);
    EXPECT_EQ(a.xEndCount, 4);
    EXPECT_EQ(a.meanX, 5);
    EXPECT_EQ(a.ySum, 10);
    EXPECT_EQ(a.meanY, 2);
    // With no direction set, the extent of the merged group is the longer side of its box: 10 by 6
    // here, 10 by 40 after the next merge.
    EXPECT_EQ(a.extent, 10);
    EXPECT_EQ(a.segments.size(), 2u);
    // The other group keeps its segments.
    EXPECT_EQ(b.segments.size(), 1u);

    Edges c(3, 30, 4, 40);
    a.Merge(c);
    EXPECT_EQ(a.meanLength, 11);
    EXPECT_EQ(a.meanY, 80 / 6);
    EXPECT_EQ(a.extent, 40);
    // The direction is reduced to lowest terms, and the extent becomes the box side across it: the
    // height 40 for a level direction, the width 10 for an upright one.
    a.SetDirection(20, 0);
    EXPECT_EQ(a.direction, IntPoint(1, 0));
    EXPECT_EQ(a.extent, 40);
    a.SetDirection(0, -3);
    EXPECT_EQ(a.extent, 10);
}

TEST(Edges, PairCost) {
    struct Row {
        std::string name;
        EdgeSegment a, b;
        EdgeMetric metric;
        // 0 means the two do not pair; otherwise the cost is 1 plus the weighted offset between
        // midpoints. Horizontally, an offset of (2, 1) costs 1 + 2 + 4 x 1 = 7. A shift of (3, 0)
        // off the diagonal costs 1 + 4 x 3 = 13.
        std::int64_t cost;
    };
    // a: length 10, midpoint (5, 0).
    const std::vector<Row> rows = {
        {"near", {0, 0, 10, 0}, {0, 3, 10, 3}, EdgeMetric::Plain, 4},
        {"lengths twice apart still pair", {0, 0, 10, 0}, {-5, 2, 15, 2}, EdgeMetric::Plain, 3},
        {"lengths more than twice apart", {0, 0, 10, 0}, {-6, 2, 15, 2}, EdgeMetric::Plain, 0},
        {"the other way round", {0, 0, 10, 0}, {4, 2, 8, 2}, EdgeMetric::Plain, 0},
        {"too far: the offset reaches the limit", {0, 0, 10, 0}, {0, 10, 10, 10}, EdgeMetric::Plain, 0},
        {"horizontal: across counts four times", {0, 0, 10, 0}, {2, 1, 12, 1}, EdgeMetric::Horizontal, 7},
        {"horizontal: too far across", {0, 0, 10, 0}, {0, 3, 10, 3}, EdgeMetric::Horizontal, 0},
        {"vertical: along y is cheap", {0, 0, 0, 10}, {1, 2, 1, 12}, EdgeMetric::Vertical, 7},
        {"vertical: across", {0, 0, 10, 0}, {1, 0, 11, 0}, EdgeMetric::Vertical, 5},
        {"diagonal: along the diagonal", {0, 0, 10, 10}, {3, 3, 13, 13}, EdgeMetric::Diagonal, 4},
        {"diagonal: across it", {0, 0, 10, 10}, {3, 0, 13, 10}, EdgeMetric::Diagonal, 13},
        {"anti-diagonal: along it", {0, 10, 10, 0}, {3, 7, 13, -3}, EdgeMetric::AntiDiagonal, 4},
        {"anti-diagonal: across it", {0, 10, 10, 0}, {3, 10, 13, 0}, EdgeMetric::AntiDiagonal, 13},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Edges a(row.a.x0, row.a.y0, row.a.x1, row.a.y1);
        const Edges b(row.b.x0, row.b.y0, row.b.x1, row.b.y1);
        EXPECT_EQ(EdgePairCost(a, b, row.metric), row.cost);
        // The cost must not depend on which group comes first.
        EXPECT_EQ(EdgePairCost(b, a, row.metric), row.cost);
    }
}

TEST(Edges, EstimateDirection) {
    struct Row {
        std::string name;
        std::vector<EdgeSegment> segments;
        IntPoint direction;
        std::int64_t extent;
    };
    // Segments are turned to point the same way before they are added: (10, 1), (-10, -1) reversed
    // and (10, 1) give (30, 3), reduced to (10, 1). In the third row (10, 0), (10, 1) and (1, 2)
    // give (21, 3), so (7, 1).
    const std::vector<Row> rows = {
        {"near-parallel flat segments, some reversed", {{0, 0, 10, 1}, {20, 5, 10, 4}, {0, 10, 10, 11}}, {10, 1}, 11},
        {"near-parallel steep segments", {{0, 0, 1, 10}, {5, 10, 4, 0}, {9, 0, 10, 10}}, {1, 10}, 10},
        {"a steep one among flat ones turns the flat way", {{0, 0, 10, 0}, {0, 5, 10, 6}, {3, 0, 4, 2}}, {7, 1}, 6},
        {"diagonals", {{0, 0, 5, 5}, {10, 5, 5, 0}}, {1, 1}, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Edges edges(row.segments[0].x0, row.segments[0].y0, row.segments[0].x1, row.segments[0].y1);
        for (std::size_t i = 1; i < row.segments.size(); ++i) {
            const Edges part(row.segments[i].x0, row.segments[i].y0, row.segments[i].x1, row.segments[i].y1);
            edges.Merge(part);
        }
        edges.EstimateDirection();
        EXPECT_EQ(edges.direction, row.direction);
        EXPECT_EQ(edges.extent, row.extent);
    }
}

TEST(Edges, PairLists) {
    // The pair lists hold bare pointers to these objects, so the owners must outlive them.
    std::vector<std::unique_ptr<Edges>> owners;
    owners.push_back(std::make_unique<Edges>(0, 0, 10, 0));
    owners.push_back(std::make_unique<Edges>(0, 3, 10, 3));
    owners.push_back(std::make_unique<Edges>(0, 5, 10, 5));
    owners.push_back(std::make_unique<Edges>(0, 100, 10, 100));
    const std::vector<Edges*> groups{owners[0].get(), owners[1].get(), owners[2].get(), owners[3].get()};
    EdgePairList pairs = Solvaren::CollectEdgePairs(groups);
    // The groups at y 0, 3 and 5 all pair with one another; the one at y 100 is out of reach. The
    // list follows the order of the groups, not the cost.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_TRUE(pairs.HasPair(groups[1], groups[0]));
    EXPECT_TRUE(pairs.HasPair(groups[0], groups[2]));
    EXPECT_FALSE(pairs.HasPair(groups[0], groups[3]));
    EXPECT_EQ(pairs[0].cost, 4);
    EXPECT_LT(pairs[0].id, pairs[1].id);

    Solvaren::MergeEdgePair(pairs[0]);
    EXPECT_EQ(groups[0]->segmentCount, 2);
    EdgePairList moved;
    // Group 1 has gone into group 0. Their own pair falls away, and the pair of groups 1 and 2
    // becomes the one that groups 0 and 2 already have, so a single pair is left.
    EdgePairList::MovePairsAfterMerge(pairs, moved, groups[0], groups[1]);
    EXPECT_EQ(pairs.size(), 0u);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved.HasPair(groups[0], groups[2]));
    // The merged group's midpoint moved to (5, 1) and its extent grew to 10.
    Solvaren::RescoreEdgePairs(moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].cost, 5);
    // Weighed as a horizontal pair, the offset across (4 x 4) reaches the limit 10 + 10 / 2.
    moved.push_back(EdgePair{groups[0], groups[3], 0, 99});
    // Rescoring removes pairs that no longer fit instead of keeping them with cost 0.
    Solvaren::RescoreEdgePairs(moved, EdgeMetric::Horizontal);
    EXPECT_EQ(moved.size(), 0u);

    EdgePairList cheap;
    cheap.push_back(EdgePair{groups[0], groups[2], 2, 8});
    EdgePairList dear;
    dear.push_back(EdgePair{groups[0], groups[2], 2, 3});
    dear.push_back(EdgePair{groups[0], groups[2], 9, 1});
    // The lower cost goes first and, at equal cost, the lower id: 2 with id 3, 2 with id 8, then 9
    // with id 1. Both inputs are already in that order.
    const EdgePairList merged = EdgePairList::MergeOrdered(cheap, dear);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].id, 3);
    EXPECT_EQ(merged[1].id, 8);
    EXPECT_EQ(merged[2].id, 1);
}

}} // namespace
