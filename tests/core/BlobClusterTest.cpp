/*
 * Checks clusters of blobs: how a cluster gets its width and centre line, what joining two
 * clusters costs, and how a merge moves blobs from one to the other. A cluster made from a blob
 * starts as a point at its centre, gains a line through a direction or a merge, and can have that
 * line fitted again to its blobs. A merge empties its source, and some tests go on to use such
 * emptied clusters. The mutual cost, ratio and quotient tests hold 64-bit arithmetic against
 * 128-bit arithmetic at the edges of its range.
 */
#include "core/BlobCluster.h"

#include <array>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Blob;

// Takes the edges as left, top, right, bottom and passes them to Blob as top, bottom, left, right.
// All four have one type, so a mix-up of the two orders would still compile.
std::unique_ptr<BlobCluster> ClusterOf(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    return std::make_unique<BlobCluster>(std::make_unique<Blob>(top, bottom, left, right));
}

// A cluster of several blobs: each merged in by bounds, the lines of the points joining up.
std::unique_ptr<BlobCluster> ClusterOfBlobs(const std::vector<std::array<std::int64_t, 4>>& boxes) {
    // The list must hold at least one box. Each part below dies at the end of its loop pass, but
    // its blob lives on, because the merge has moved it into the cluster.
    auto cluster = ClusterOf(boxes[0][0], boxes[0][1], boxes[0][2], boxes[0][3]);
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        const auto part = ClusterOf(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
        cluster->MergeByBounds(part.get());
    }
    return cluster;
}

TEST(BlobCluster, MadeFromABlob) {
    const auto cluster = ClusterOf(10, 20, 13, 29);
    // Without a line the width is the mean of both sides, (3 + 9) / 2 = 6, and both line ends sit
    // on the truncated centre, (10 + 13) / 2 = 11 and (20 + 29) / 2 = 24.
    EXPECT_EQ(cluster->width, 6);
    EXPECT_EQ(cluster->lineStart, IntPoint(11, 24));
    EXPECT_EQ(cluster->lineEnd, IntPoint(11, 24));
    EXPECT_EQ(cluster->deviation, 0);
    EXPECT_EQ(cluster->GetBlobCount(), 1);
    EXPECT_FALSE(cluster->HasLine());
    const auto next = ClusterOf(0, 0, 1, 1);
    EXPECT_LT(cluster->id, next->id);
}

TEST(BlobCluster, SetDirection) {
    // The expected widths weigh the height 9 by |dx| and the width 3 by |dy|, over |dx| + |dy|:
    // (1, 1) gives 12 / 2 = 6 and (2, 1) gives (18 + 3) / 3 = 7. The line for (1, 1) ends on the
    // top and bottom edges and so leaves the box sideways, starting at x = 7 although the box
    // spans 10 to 13.
    struct Row {
        std::string name;
        IntPoint direction;
        std::int64_t width;
        IntPoint start, end;
    };
    // A blob 3 wide and 9 high, centre (11, 24).
    const std::vector<Row> rows = {
        {"(1, 0): width 9, a line across", {1, 0}, 9, {10, 24}, {13, 24}},
        {"(-3, 0) as (1, 0)", {-3, 0}, 9, {10, 24}, {13, 24}},
        {"(0, 1): width 3, the start at the bottom", {0, 1}, 3, {11, 29}, {11, 20}},
        {"(0, -1): the start at the top", {0, -1}, 3, {11, 20}, {11, 29}},
        {"(1, 1)", {1, 1}, 6, {7, 20}, {15, 29}},
        {"(2, 1): a flat slope cut at the left and right edges", {2, 1}, 7, {10, 23}, {13, 24}},
        {"(0, 0): a point at the centre", {0, 0}, 6, {11, 24}, {11, 24}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cluster = ClusterOf(10, 20, 13, 29);
        // Gives the cluster a line beforehand, so each row also shows that a new direction
        // replaces an old one. For (0, 0) the line has to shrink back to a point.
        cluster->SetDirection(IntPoint(5, 5));
        cluster->SetDirection(row.direction);
        EXPECT_EQ(cluster->width, row.width);
        EXPECT_EQ(cluster->lineStart, row.start);
        EXPECT_EQ(cluster->lineEnd, row.end);
    }
}

// The line goes through the given point, not the centre of the box, and is cut by the box: a flat
// one ends at x = 0 and x = 20, a steep one at y = 0 and y = 10. The sign of dy sets the order of
// a vertical line's ends, while a level line runs left to right even for dx = -4.
TEST(BlobCluster, SetCentreLine) {
    struct Row {
        std::string name;
        IntPoint point;
        std::int64_t dx, dy;
        IntPoint start, end;
    };
    // Box (0, 0) - (20, 10).
    const std::vector<Row> rows = {
        {"dx = 0, dy > 0: the start at the bottom", {5, 5}, 0, 7, {5, 10}, {5, 0}},
        {"dx = 0, dy < 0: the start at the top", {5, 5}, 0, -7, {5, 0}, {5, 10}},
        {"dx = 0, dy = 0 as dy < 0", {5, 5}, 0, 0, {5, 0}, {5, 10}},
        {"dy = 0: left to right", {5, 5}, -4, 0, {0, 5}, {20, 5}},
        {"a flat line through the point", {10, 5}, 4, 1, {0, 2}, {20, 6}},
        {"a steep line through the point", {10, 5}, 1, 2, {7, 0}, {11, 10}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cluster = ClusterOf(0, 0, 20, 10);
        cluster->SetCentreLine(row.point, row.dx, row.dy);
        EXPECT_EQ(cluster->lineStart, row.start);
        EXPECT_EQ(cluster->lineEnd, row.end);
    }
}

// A cost of 0 means that the pair does not join, so it must not be read as the cheapest. With the
// line y = 5, a box centred on y = 45 is 40 away and costs 40 + 1 = 41; one centred on y = 95 is
// 90 away, past the limit of 8 widths of 10, and gives 0.
TEST(BlobCluster, JoinCost) {
    struct Row {
        std::string name;
        std::array<std::int64_t, 4> a, b;
        bool aHorizontal;
        std::int64_t cost;
    };
    // A: 10 x 10 at the origin. With a horizontal line its centre line is y = 5 and its width 10; the boxes of
    // B are centred on that line, so the distance term is 1 and only the size ratio counts.
    const std::vector<Row> rows = {
        {"no line: sizes and gap", {0, 0, 10, 10}, {15, 0, 25, 10}, false, 6},
        {"no line: different sizes", {0, 0, 10, 10}, {12, 2, 16, 8}, false, 17},
        {"no line: too far for the width", {0, 0, 10, 10}, {100, 0, 110, 10}, false, 0},
        {"on the line, same size", {0, 0, 10, 10}, {20, 0, 30, 10}, true, 1},
        {"area per blob 32 times larger", {0, 0, 10, 10}, {20, -45, 52, 55}, true, 4},
        {"area per blob 33 times larger: never joins", {0, 0, 10, 10}, {20, -45, 53, 55}, true, 0},
        {"area per blob 25 times smaller", {0, 0, 10, 10}, {20, 3, 21, 7}, true, 4},
        {"area per blob 33.3 times smaller: never joins", {0, 0, 10, 10}, {20, 4, 21, 7}, true, 0},
        {"off the line by 4 widths", {0, 0, 10, 10}, {20, 40, 30, 50}, true, 41},
        {"off the line by more than 8 widths", {0, 0, 10, 10}, {20, 90, 30, 100}, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto a = ClusterOf(row.a[0], row.a[1], row.a[2], row.a[3]);
        const auto b = ClusterOf(row.b[0], row.b[1], row.b[2], row.b[3]);
        // Only A gets a line, since the cost is weighed from the side of the cluster it is called
        // on.
        if (row.aHorizontal) {
            a->SetDirection(IntPoint(1, 0));
        }
        EXPECT_EQ(a->JoinCost(*b), row.cost);
    }
}

// Clusters that would divide by zero: an emptied one, one of width 0 with a line, blobs without area.
TEST(BlobCluster, DegenerateJoinsCostNothing) {
    const auto whole = ClusterOf(0, 0, 10, 10);
    const auto emptied = ClusterOf(12, 0, 22, 10);
    const auto taker = ClusterOf(24, 0, 34, 10);
    taker->MergeByBounds(emptied.get());
    ASSERT_EQ(emptied->GetBlobCount(), 0);

    const auto thin = ClusterOf(12, 0, 22, 10);
    thin->SetDirection(IntPoint(1, 0));
    // Set by hand, because the direction has just given it a width of 10 from the box's height.
    thin->width = 0;
    // Top and bottom are equal, so the box has a length but no area; the size ratio of two such
    // boxes would be 0 / 0.
    const auto flat = std::make_unique<BlobCluster>(std::make_unique<Blob>(3, 3, 12, 22));
    const auto flatToo = std::make_unique<BlobCluster>(std::make_unique<Blob>(3, 3, 14, 20));
    const auto none = std::make_unique<BlobCluster>(nullptr);

    struct Row {
        std::string name;
        const BlobCluster* a;
        const BlobCluster* b;
    };
    const std::vector<Row> rows = {
        {"emptied by a merge, as the first", emptied.get(), whole.get()},
        {"emptied by a merge, as the second", whole.get(), emptied.get()},
        {"width 0 with a line", thin.get(), whole.get()},
        {"two blobs without area", flat.get(), flatToo.get()},
        {"a cluster made without a blob", none.get(), whole.get()},
        {"joined to a cluster without a blob", whole.get(), none.get()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a->JoinCost(*row.b), 0);
    }
}

// The product of both sides near the origin, in 64 bits with the size ratio formed once, against the plain
// product of the two one-sided costs in 128 bits: just inside and just outside the 2^28 bound of each field, a
// product past 64 bits, the size-ratio limit and clusters of several blobs.
TEST(BlobCluster, MutualJoinCostIsTheProductOfBothSides) {
    // Fields from -2^28 to 2^28 - 1 count as near the origin. A side is then at most 2^29 - 1
    // long, and even 32 times the largest area, 32 * (2^29 - 1)^2, stays just under 2^63.
    constexpr std::int64_t k28 = std::int64_t{1} << 28;
    struct Line {
        IntPoint start, end;
        std::int64_t width;
    };
    struct Side {
        std::array<std::int64_t, 4> box; // left, top, right, bottom
        int blobs = 1;
        std::optional<Line> line = std::nullopt;
    };
    struct Row {
        std::string name;
        Side a, b;
        bool nearOrigin;
        bool clamped = false;
    };
    const Line level{{0, 5}, {10, 5}, 10};
    // This line and the next serve the last row, where each box is centred about 2^28 from the
    // other's line. The boxes there are equally high and differ in area by 536870911 / 17825791,
    // about 30 times, so the pair stays within the limit of 32 and the costs grow large instead of
    // dropping to 0.
    const Line across{{-k28, -k28 + 1}, {k28 - 1, -k28 + 1}, k28 / 2};
    const Line down{{k28 - 1, -k28}, {k28 - 1, k28 - 1}, k28 / 2};
    const std::vector<Row> rows = {
        {"no lines", {{0, 0, 10, 10}}, {{15, 0, 25, 10}}, true},
        {"no lines, sizes differ", {{0, 0, 10, 10}}, {{12, 2, 16, 8}}, true},
        {"no lines, too far", {{0, 0, 10, 10}}, {{100, 0, 110, 10}}, true},
        {"no lines, within the narrow side's reach", {{0, 0, 20, 20}}, {{30, 0, 34, 8}}, true},
        {"no lines, within the wide side's reach only", {{0, 0, 20, 20}}, {{60, 0, 64, 8}}, true},
        {"one line", {{0, 0, 10, 10}, 1, level}, {{20, 40, 30, 50}}, true},
        {"both lines", {{0, 0, 10, 10}, 1, level}, {{20, 3, 30, 13}, 1, Line{{20, 8}, {30, 8}, 10}}, true},
        {"32 times the area per blob", {{0, 0, 10, 10}}, {{12, -45, 44, 55}}, true},
        {"past 32 times the area per blob", {{0, 0, 10, 10}}, {{12, -45, 45, 55}}, true},
        {"three blobs share the area", {{0, 0, 30, 10}, 3}, {{32, 0, 42, 10}}, true},
        {"boxes at -2^28", {{-k28, -k28, -k28 + 10, -k28 + 10}}, {{-k28 + 15, -k28, -k28 + 25, -k28 + 10}}, true},
        {"a box edge at 2^28 - 1", {{0, 0, 10, 10}}, {{15, 0, 25, k28 - 1}}, true},
        {"a box edge at 2^28", {{0, 0, 10, 10}}, {{15, 0, 25, k28}}, false},
        {"a box edge below -2^28", {{0, 0, 10, 10}}, {{-k28 - 1, 0, 25, 10}}, false},
        {"a line end at 2^28 - 1", {{0, 0, 10, 10}, 1, Line{{0, 5}, {int{k28 - 1}, 5}, 10}}, {{20, 0, 30, 10}}, true},
        {"a line end at 2^28", {{0, 0, 10, 10}, 1, Line{{0, 5}, {int{k28}, 5}, 10}}, {{20, 0, 30, 10}}, false},
        {"a width of 2^28 - 1", {{0, 0, 10, 10}, 1, Line{{0, 5}, {10, 5}, k28 - 1}}, {{20, 0, 30, 10}}, true},
        {"a width of 2^28", {{0, 0, 10, 10}, 1, Line{{0, 5}, {10, 5}, k28}}, {{20, 0, 30, 10}}, false},
        {"far boxes the width reaches",
         {{-k28, -k28, -k28 + (k28 >> 1), -k28 + (k28 >> 1)}},
         {{k28 - (k28 >> 1), k28 - (k28 >> 1), k28 - 1, k28 - 1}},
         true},
        {"each side past 2^31, the product past 64 bits",
         {{-k28, -k28, k28 - 1, -k28 + (1 << 24)}, 1, across},
         {{k28 - (1 << 24) - (1 << 20), -(1 << 23), k28 - 1, 1 << 23}, 1, down},
         true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto make = [](const Side& side) {
            auto cluster = ClusterOf(side.box[0], side.box[1], side.box[2], side.box[3]);
            // The extra blobs are one pixel at the box's own corner, so they raise the count and
            // leave the bounds alone: three blobs in 30 x 10 come to 100 each.
            for (int i = 1; i < side.blobs; ++i) {
                const auto part = ClusterOf(side.box[0], side.box[1], side.box[0] + 1, side.box[1] + 1);
                cluster->MergeByBounds(part.get());
            }
            // Comes after the merges, because each merge rewrites the line and the width.
            if (side.line) {
                cluster->lineStart = side.line->start;
                cluster->lineEnd = side.line->end;
                cluster->width = side.line->width;
            }
            return cluster;
        };
        const auto a = make(row.a);
        const auto b = make(row.b);
        ASSERT_EQ(NearOrigin(*a, *b), row.nearOrigin);
        const std::int64_t plain = MutualJoinCostIn128(*a, *b);
        EXPECT_EQ(MutualJoinCost(*a, *b), plain);
        EXPECT_EQ(MutualJoinCost(*b, *a), MutualJoinCostIn128(*b, *a));
        EXPECT_EQ(plain == INT64_MAX, row.clamped) << plain;
    }
}

// The size ratio in 64 bits against the same clusters moved far out, where it is weighed in 128 bits: the
// limit of 32 on either side, blob counts, and areas up to 2^58.
TEST(BlobCluster, ClusterSizeRatioNearTheOriginMatchesFarOut) {
    constexpr std::int64_t k28 = std::int64_t{1} << 28;
    struct Row {
        std::string name;
        std::array<std::int64_t, 4> a, b;
        int blobsA;
        std::int64_t ratio;
    };
    // The limit applies to the exact quotient, not the truncated one: 3210 / 100 truncates to 32
    // but exceeds it, hence 0. The large rows share a side that cancels out: (2^29 - 1) / (2^24 -
    // 1) is just over 32 and gives 0, while (2^29 - 1) / 2^24 is just under and truncates to 31.
    // Three blobs in an area of 100 against one of 30 give 100 / 90, so 1.
    const std::vector<Row> rows = {
        {"equal", {0, 0, 10, 10}, {20, 0, 30, 10}, 1, 1},
        {"exactly 32 times", {0, 0, 10, 10}, {0, 0, 32, 100}, 1, 32},
        {"one past 32 times", {0, 0, 10, 10}, {0, 0, 321, 10}, 1, 0},
        {"32 times, the smaller second", {0, 0, 320, 10}, {0, 0, 10, 10}, 1, 32},
        {"two blobs halve the area", {0, 0, 20, 10}, {0, 0, 10, 10}, 2, 1},
        {"three blobs truncate", {0, 0, 10, 10}, {0, 0, 3, 10}, 3, 1},
        {"no area", {0, 0, 10, 0}, {0, 0, 10, 10}, 1, 0},
        {"areas near 2^58, just past 32 times",
         {-k28, -k28, k28 - 1, k28 - 1},
         {-k28, -k28, k28 - 1, -k28 + (1 << 24) - 1},
         1,
         0},
        {"areas near 2^58, just within 32 times",
         {-k28, -k28, k28 - 1, k28 - 1},
         {-k28, -k28, k28 - 1, -k28 + (1 << 24)},
         1,
         31},
        {"the largest areas", {-k28, -k28, k28 - 1, k28 - 1}, {-k28, -k28, k28 - 1, k28 - 2}, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Moves both boxes by the same amount on both axes, which changes no side and no area. The
        // ratio must therefore be the same at 0 and at 2^40, far beyond the 2^28 bound.
        const auto build = [&row](std::int64_t shift) {
            auto a = ClusterOf(row.a[0] + shift, row.a[1] + shift, row.a[2] + shift, row.a[3] + shift);
            for (int i = 1; i < row.blobsA; ++i) {
                // A blob without extent at the box's corner adds to the count only.
                const auto part = ClusterOf(row.a[0] + shift, row.a[1] + shift, row.a[0] + shift, row.a[1] + shift);
                a->MergeByBounds(part.get());
            }
            auto b = ClusterOf(row.b[0] + shift, row.b[1] + shift, row.b[2] + shift, row.b[3] + shift);
            return std::make_pair(std::move(a), std::move(b));
        };
        const auto [a, b] = build(0);
        const auto [farA, farB] = build(std::int64_t{1} << 40);
        EXPECT_EQ(ClusterSizeRatio(*a, *b), row.ratio);
        EXPECT_EQ(ClusterSizeRatio(*farA, *farB), row.ratio);
        EXPECT_EQ(ClusterSizeRatioNearOrigin(*a, *b), row.ratio);
    }
}

TEST(BlobCluster, MergeByBounds) {
    struct Row {
        std::string name;
        std::array<std::int64_t, 4> a, b;
        IntPoint aDirection, bDirection;
        IntPoint start, end;
    };
    // The merged line starts at the first cluster's far end. In the third row A runs from (20, 7)
    // to (30, 7) and B from (0, 5) to (10, 5), so the line from (30, 7) to (0, 5) remains. In the
    // last row A is a point at (15, 5), and B's line from x = 0 to 40 is longer than any line from
    // that point to its ends.
    const std::vector<Row> rows = {
        {"two points: a line from the first to the second", {0, 0, 10, 10}, {20, 2, 30, 12}, {}, {}, {5, 5}, {25, 7}},
        {"two lines: from the far end of the first to the far end of the second",
         {0, 0, 10, 10},
         {20, 2, 30, 12},
         {1, 0},
         {1, 0},
         {0, 5},
         {30, 7}},
        {"the nearer end of the first is dropped", {20, 2, 30, 12}, {0, 0, 10, 10}, {1, 0}, {1, 0}, {30, 7}, {0, 5}},
        {"a point inside a longer line takes that line", {10, 0, 20, 10}, {0, 0, 40, 10}, {}, {1, 0}, {0, 5}, {40, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto a = ClusterOf(row.a[0], row.a[1], row.a[2], row.a[3]);
        const auto b = ClusterOf(row.b[0], row.b[1], row.b[2], row.b[3]);
        if (row.aDirection.IsNonZero()) {
            a->SetDirection(row.aDirection);
        }
        if (row.bDirection.IsNonZero()) {
            b->SetDirection(row.bDirection);
        }
        a->deviation = 3;
        b->deviation = 4;
        // Computed before the merge, which overwrites a->width, and after the directions, which
        // may have changed both widths.
        const std::int64_t expectedWidth = (a->width + b->width) / 2;
        a->MergeByBounds(b.get());
        EXPECT_EQ(a->lineStart, row.start);
        EXPECT_EQ(a->lineEnd, row.end);
        EXPECT_EQ(a->width, expectedWidth);
        EXPECT_EQ(a->deviation, 7);
        EXPECT_EQ(a->GetBlobCount(), 2);
        EXPECT_EQ(b->GetBlobCount(), 0);
        EXPECT_EQ(a->left, std::min(row.a[0], row.b[0]));
        EXPECT_EQ(a->top, std::min(row.a[1], row.b[1]));
        EXPECT_EQ(a->right, std::max(row.a[2], row.b[2]));
        EXPECT_EQ(a->bottom, std::max(row.a[3], row.b[3]));
    }
}

// The box a cluster had before it was emptied must not count: joined with the old one from 0 to
// 10, the result would have left and top at 0 instead of 20 and 30.
TEST(BlobCluster, MergeByBoundsIntoAnEmptiedClusterTakesTheOtherBox) {
    const auto a = ClusterOf(0, 0, 10, 10);
    const auto taker = ClusterOf(50, 50, 60, 60);
    taker->MergeByBounds(a.get());
    const auto b = ClusterOf(20, 30, 25, 40);
    a->MergeByBounds(b.get());
    EXPECT_EQ(a->left, 20);
    EXPECT_EQ(a->top, 30);
    EXPECT_EQ(a->right, 25);
    EXPECT_EQ(a->bottom, 40);
    EXPECT_EQ(a->GetBlobCount(), 1);
}

// Both bars are centred on y = 2, so nothing deviates, and the line runs from x = 0 to 22 with the
// gap of 2 included. The width stays at 4, the bars' extent across the direction.
TEST(BlobCluster, MergeAlongTwoBarsInLine) {
    const auto a = ClusterOf(0, 0, 10, 4);
    const auto b = ClusterOf(12, 0, 22, 4);
    a->SetDirection(IntPoint(1, 0));
    b->SetDirection(IntPoint(1, 0));
    a->MergeAlong(b.get(), IntPoint(1, 0));
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(a->deviation, 0);
    EXPECT_EQ(a->lineStart, IntPoint(0, 2));
    EXPECT_EQ(a->lineEnd, IntPoint(22, 2));
    EXPECT_EQ(a->right, 22);
    EXPECT_EQ(a->GetBlobCount(), 2);
    EXPECT_EQ(b->GetBlobCount(), 0);
}

TEST(BlobCluster, MergeAlongWithoutADirectionMergesByBounds) {
    const auto a = ClusterOf(0, 0, 10, 10);
    const auto b = ClusterOf(20, 2, 30, 12);
    a->MergeAlong(b.get(), IntPoint(0, 0));
    EXPECT_EQ(a->lineStart, IntPoint(5, 5));
    EXPECT_EQ(a->lineEnd, IntPoint(25, 7));
    EXPECT_EQ(a->GetBlobCount(), 2);
}

// Boxes without extent along the direction would weigh 0 / 0: they weigh equally instead.
TEST(BlobCluster, MergeAlongBoxesWithoutExtent) {
    const auto a = std::make_unique<BlobCluster>(std::make_unique<Blob>(4, 4, 2, 2));
    const auto b = std::make_unique<BlobCluster>(std::make_unique<Blob>(4, 4, 8, 8));
    // Widths that differ make the weights visible: equal ones give (2 + 6) / 2 = 4, while all
    // weight on one side would give 2 or 6.
    a->width = 2;
    b->width = 6;
    a->MergeAlong(b.get(), IntPoint(1, 0));
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(a->GetBlobCount(), 2);
    EXPECT_EQ(a->left, 2);
    EXPECT_EQ(a->right, 8);
    EXPECT_EQ(a->lineStart, IntPoint(2, 4));
    EXPECT_EQ(a->lineEnd, IntPoint(8, 4));
}

TEST(BlobCluster, MergeAlongRefitsALargeDeviationOnlyWithMoreThanFiveBlobs) {
    struct Row {
        std::string name;
        int blobsBefore;
        bool refitted;
    };
    // The count after the merge decides: with 5 blobs the line is only set, with 6 it is fitted.
    const std::vector<Row> rows = {{"4 + 1 blobs: the line is set", 4, false}, {"5 + 1 blobs: refitted", 5, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::array<std::int64_t, 4>> boxes;
        for (int i = 0; i < row.blobsBefore; ++i) {
            // The bars are 4 wide and 8 high and start 10 apart, so all centres lie on x = 2. A
            // fit through them leaves no deviation, and the line is x = 2 on either path.
            boxes.push_back({0, 10 * i, 4, 10 * i + 8});
        }
        const auto a = ClusterOfBlobs(boxes);
        const auto b = ClusterOf(0, 10 * row.blobsBefore, 4, 10 * row.blobsBefore + 8);
        a->deviation = 1000000;
        a->MergeAlong(b.get(), IntPoint(0, 1));
        EXPECT_EQ(a->GetBlobCount(), row.blobsBefore + 1);
        if (row.refitted) {
            EXPECT_EQ(a->deviation, 0);
        } else {
            EXPECT_GE(a->deviation, 1000000);
        }
        EXPECT_EQ(a->lineStart.x, 2);
        EXPECT_EQ(a->lineEnd.x, 2);
    }
}

TEST(BlobCluster, FitCentreLine) {
    struct Row {
        std::string name;
        std::vector<std::array<std::int64_t, 4>> boxes;
        IntPoint lineFrom, lineTo;
        std::int64_t px, py;
        IntPoint start, end;
    };
    // The line set beforehand picks the axis. With a flat one the ends lie on the left and right
    // edges: y = x / 2 + 5 gives 9 at x = 8 and 21 at x = 32. With a steep one they lie on the top
    // and bottom edges: x = 2y - 10 gives 6 at y = 8 and 34 at y = 22. A single blob takes its
    // slope from the prior: 512 / 1024 through the centre (7, 5.5) gives y = 3 at x = 2 and y = 8
    // at x = 12.
    const std::vector<Row> rows = {
        // One blob leaves the slope without data (q = 0): s = n = 0, a level line at the centre row.
        {"one blob, horizontal line", {{2, 3, 12, 8}}, {0, 0}, {9, 0}, 0, 0, {2, 5}, {12, 5}},
        {"one blob, no line", {{2, 3, 12, 8}}, {4, 4}, {4, 4}, 0, 0, {2, 5}, {12, 5}},
        {"one blob, vertical line", {{2, 3, 12, 8}}, {1, 0}, {1, 9}, 0, 0, {7, 3}, {7, 8}},
        {"one blob with a prior slope", {{2, 3, 12, 8}}, {0, 0}, {9, 0}, 1024, 512, {2, 3}, {12, 8}},
        {"three blobs on y = x / 2 + 5",
         {{8, 8, 12, 12}, {18, 13, 22, 17}, {28, 18, 32, 22}},
         {10, 10},
         {30, 20},
         0,
         0,
         {8, 9},
         {32, 21}},
        {"three blobs on x = 2y - 10",
         {{8, 8, 12, 12}, {18, 13, 22, 17}, {28, 18, 32, 22}},
         {10, 10},
         {11, 20},
         0,
         0,
         {6, 8},
         {34, 22}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cluster = ClusterOfBlobs(row.boxes);
        cluster->lineStart = row.lineFrom;
        cluster->lineEnd = row.lineTo;
        cluster->deviation = 12;
        cluster->FitCentreLine(row.px, row.py);
        EXPECT_EQ(cluster->lineStart, row.start);
        EXPECT_EQ(cluster->lineEnd, row.end);
        EXPECT_EQ(cluster->deviation, 0);
    }
}

// Without blobs, or with blobs of no width or height, the centre is 0 / 0: the line and deviation stay.
TEST(BlobCluster, FitCentreLineWithoutExtentKeepsTheLine) {
    const auto emptied = ClusterOf(0, 0, 10, 10);
    const auto taker = ClusterOf(20, 0, 30, 10);
    taker->MergeByBounds(emptied.get());
    const auto noWidth = std::make_unique<BlobCluster>(std::make_unique<Blob>(0, 10, 5, 5));
    const auto noHeight = std::make_unique<BlobCluster>(std::make_unique<Blob>(4, 4, 0, 10));
    for (BlobCluster* cluster : {emptied.get(), noWidth.get(), noHeight.get()}) {
        // Known values, so that a write to the line or the deviation shows. The return value is 0
        // when no fit can be made.
        cluster->lineStart = IntPoint(1, 2);
        cluster->lineEnd = IntPoint(3, 9);
        cluster->deviation = 7;
        EXPECT_EQ(cluster->FitCentreLine(0, 0), 0.0f);
        EXPECT_EQ(cluster->lineStart, IntPoint(1, 2));
        EXPECT_EQ(cluster->lineEnd, IntPoint(3, 9));
        EXPECT_EQ(cluster->deviation, 7);
    }
}

// The quotient through the 64-bit division where both sides fit, against the 128-bit division it stands for:
// signs, truncation toward zero, the 64-bit limits and values past them.
TEST(BlobClusterQuotient, IsThe128BitDivision) {
    using Solvaren::Int128;
    const Int128 big = Int128{1} << 80;
    struct Row {
        const char* name;
        Int128 a;
        Int128 b;
    };
    // INT64_MIN / -1 is 2^63, one past INT64_MAX: both operands fit 64 bits but the quotient does
    // not, and a 64-bit division would be undefined. In the rows one past either limit, the first
    // operand no longer survives a cast to 64 bits.
    const Row rows[] = {
        {"7 / 2", 7, 2},
        {"-7 / 2 truncates toward zero", -7, 2},
        {"7 / -2", 7, -2},
        {"-7 / -2", -7, -2},
        {"0 / 5", 0, 5},
        {"INT64_MIN / -1 leaves 64 bits", INT64_MIN, -1},
        {"INT64_MIN / 1", INT64_MIN, 1},
        {"INT64_MAX / -1", INT64_MAX, -1},
        {"INT64_MIN / INT64_MAX", INT64_MIN, INT64_MAX},
        {"one past INT64_MAX / 3", Int128{INT64_MAX} + 1, 3},
        {"one below INT64_MIN / 3", Int128{INT64_MIN} - 1, 3},
        {"2^80 / 3", big, 3},
        {"-2^80 / 2^70", -big, Int128{1} << 70},
        {"5 / 2^80", 5, big},
        {"-5 / -1", -5, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written as a plain comparison, so the test framework is not asked to print a 128-bit
        // value.
        EXPECT_TRUE(Solvaren::Quotient(row.a, row.b) == row.a / row.b);
    }
}

}} // namespace
