/*
 * Tests the search for the four corners of an ink region's outline. Shapes are painted into a
 * bitmap, split into regions and traced, and FindOutlineCorners gets the traced points. The
 * helpers it builds on, the chord length chosen from the point count and the merging of corner
 * indices that lie close together, are tested on their own with small tables.
 */
#include "readers/aztec/AztecOutlineCorners.h"

#include "AztecPaint.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using AztecTest::InkRegions;
using AztecTest::Paint;

// The outline of the one ink region of the drawing.
std::vector<IntPoint> OutlineOf(int width, int height, const std::function<bool(int, int)>& ink) {
    const OwnedBitmap bitmap = Paint(width, height, ink);
    AztecRegionList regions;
    InkRegions(bitmap.view, &regions);
    std::vector<IntPoint> outline;
    // A drawing with no region or with several gives an empty outline, which the shape test
    // rejects before it looks for corners.
    if (regions.size() == 1) {
        (*regions.begin())->TraceOutline(&outline);
    }
    return outline;
}

TEST(AztecOutlineCorners, ChordLengthFromThePointCount) {
    // The length does not simply grow with the outline: it drops from 7 to 1 between 13 and 14
    // points and from 29 to 7 between 239 and 240. The neighbouring counts pin down both changes.
    const std::vector<std::pair<int, int>> rows{{13, 7}, {14, 1}, {100, 13}, {239, 29}, {240, 7}, {1000, 25}};
    for (const auto& [n, k] : rows) {
        SCOPED_TRACE(n);
        EXPECT_EQ(OutlineChordLength(n), k);
    }
}

TEST(AztecOutlineCorners, ShapesWithAndWithoutFourCorners) {
    struct Row {
        std::string name;
        std::function<bool(int, int)> ink;
        std::vector<IntPoint> corners; // empty: no four corners
        int tolerance;
    };
    const std::vector<Row> rows{
        {"square ring of side 40", AztecTest::SquareRing(10, 10, 40, 5), {{10, 10}, {49, 10}, {49, 49}, {10, 49}}, 3},
        // Turned by 45 degrees the corners are the extreme points.
        {"diamond",
         [](int x, int y) { return std::abs(x - 50) + std::abs(y - 50) <= 30; },
         {{50, 20}, {80, 50}, {50, 80}, {20, 50}},
         3},
        {"disk", [](int x, int y) { return (x - 50) * (x - 50) + (y - 50) * (y - 50) <= 900; }, {}, 0},
        {"triangle", [](int x, int y) { return y >= 20 && y < 80 && x >= 20 && x - 20 <= y - 20; }, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<IntPoint> outline = OutlineOf(100, 100, row.ink);
        ASSERT_FALSE(outline.empty());
        std::array<IntPoint, 4> corners;
        const bool found = FindOutlineCorners(outline, &corners);
        ASSERT_EQ(found, !row.corners.empty());
        if (!found) {
            continue;
        }
        // Where the outline starts is left open, so an expected corner may match any found one
        // within the tolerance in x and in y.
        for (const IntPoint& expected : row.corners) {
            SCOPED_TRACE(::testing::PrintToString(expected));
            EXPECT_TRUE(std::any_of(corners.begin(), corners.end(), [&](const IntPoint& c) {
                return std::abs(c.x - expected.x) <= row.tolerance && std::abs(c.y - expected.y) <= row.tolerance;
            })) << ::testing::PrintToString(corners);
        }
        // The outline runs clockwise, so do the corners.
        const IntPoint a = corners[1] - corners[0];
        const IntPoint b = corners[2] - corners[1];
        EXPECT_GT(static_cast<long>(a.x) * b.y - static_cast<long>(a.y) * b.x, 0);
    }
}

TEST(AztecOutlineCorners, ShortOutlines) {
    // 13 points: k = 7 and 2k + 2 = 16, so it fails at once.
    std::vector<IntPoint> thirteen;
    for (int i = 0; i < 13; ++i) {
        thirteen.emplace_back(i, 0);
    }
    std::array<IntPoint, 4> corners;
    EXPECT_FALSE(FindOutlineCorners(thirteen, &corners));
    EXPECT_FALSE(FindOutlineCorners({}, &corners));
}

TEST(AztecOutlineCorners, CloseDipsMerge) {
    struct Row {
        std::string name;
        std::vector<int> indices;
        int k;
        std::vector<int> merged;
    };
    // Indices less than k apart become their average, and a gap of exactly 13 stays. In the chain
    // 10 and 20 give 15, and 15 is 10 away from 25, so they give 20; the next index, 60, is too
    // far away.
    const std::vector<Row> rows{
        {"two closer than k", {10, 20, 50, 90, 130}, 13, {15, 50, 90, 130}},
        {"all at least k apart", {10, 23, 50, 90, 130}, 13, {10, 23, 50, 90, 130}},
        // The averaged index goes on to meet the next one.
        {"a chain", {10, 20, 25, 60, 90, 130}, 13, {20, 60, 90, 130}},
        // The last is not compared with the first across the outline's start.
        {"last and first", {2, 40, 80, 120, 158}, 13, {2, 40, 80, 120, 158}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MergeCloseCornerIndices(row.indices, row.k), row.merged);
    }
}

}} // namespace
