/*
 * Tests the line walks with hand-worked tables, random lines and cross-checks: GetPointsAlong is
 * compared with GetLinePoints on short lines and with StepwiseWalk, a plain loop that serves as
 * reference up to the ends of the int range. The integer walks share one rule: the longer axis
 * moves one pixel per step, and the other is rounded to the nearest pixel, halves going away from
 * the start. Coordinates beyond the int range saturate, while the refused point counts (negative,
 * NaN or too large) raise std::length_error.
 */
#include "core/BresenhamLine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BresenhamLine;
using Points = std::vector<IntPoint>;

constexpr int kMax = INT_MAX;
// The magnitude of INT_MIN, 2^31, does not fit in an int, so negating it or taking its absolute
// value needs 64 bits. Many rows below are built on that.
constexpr int kMin = INT_MIN;

TEST(BresenhamLine, LinePoints) {
    struct Row {
        std::string name;
        IntPoint from;
        IntPoint to;
        Points want;
    };
    // From (0,0) to (4,2) y grows by 0.5 per step: 0.5 rounds to 1, 1 stays, 1.5 rounds to 2. The
    // same rule holds for negative directions, mirrored about the start.
    const std::vector<Row> rows = {
        {"a single point", {2, 3}, {2, 3}, {{2, 3}}},
        {"x-major", {0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"x-major, shallow", {0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"steps at exactly half a pixel", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {"diagonal walks y-major", {0, 0}, {-3, 3}, {{0, 0}, {-1, 1}, {-2, 2}, {-3, 3}}},
        {"y-major", {0, 0}, {1, -3}, {{0, 0}, {0, -1}, {1, -2}, {1, -3}}},
        {"horizontal backwards", {3, 1}, {0, 1}, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}},
        {"vertical upwards", {1, 0}, {1, -2}, {{1, 0}, {1, -1}, {1, -2}}},
        {"at the top of the int range",
         {kMax - 3, kMin},
         {kMax, kMin + 2},
         {{kMax - 3, kMin}, {kMax - 2, kMin + 1}, {kMax - 1, kMin + 1}, {kMax, kMin + 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The stale point shows that the call replaces the contents of the vector instead of
        // appending to them.
        Points out = {{99, 99}};
        EXPECT_EQ(BresenhamLine::GetLinePoints(row.from, row.to, &out), 1);
        EXPECT_EQ(out, row.want);
    }
}

// Lines between extrapolated corners can span more than an int; their extents are computed in 64 bits,
// and a list longer than an int can count is refused rather than walked.
TEST(BresenhamLine, LinesLongerThanAnIntCanCountAreRefused) {
    struct Row {
        std::string name;
        IntPoint from;
        IntPoint to;
    };
    // The last row takes 2^30 + 2^30 = 2^31 steps and so has 2^31 + 1 points, while INT_MAX is
    // 2^31 - 1. The others span 2^32 - 1 steps on their longer axis.
    const std::vector<Row> rows = {
        {"across the whole x range", {kMin, 0}, {kMax, 5}},
        {"across the whole y range", {3, kMax}, {-4, kMin}},
        {"diagonal across both", {kMin, kMin}, {kMax, kMax}},
        {"just past INT_MAX points", {-(1 << 30), 0}, {1 << 30, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Points out;
        EXPECT_THROW(BresenhamLine::GetLinePoints(row.from, row.to, &out), std::length_error);
    }
}

TEST(BresenhamLine, RandomLinesAreConnectedAndComplete) {
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> coordinate(-60, 60);
    for (int round = 0; round < 3000; ++round) {
        // The order in which the two arguments are drawn is unspecified in C++, so another
        // compiler may swap x and y for the same seed. The trace therefore prints the actual
        // points.
        const IntPoint from(coordinate(random), coordinate(random));
        const IntPoint to(coordinate(random), coordinate(random));
        SCOPED_TRACE(testing::Message() << "(" << from.x << ", " << from.y << ") -> (" << to.x << ", " << to.y << ")");
        Points out;
        BresenhamLine::GetLinePoints(from, to, &out);
        // One step per pixel of the longer extent, plus the start: (0,0) to (5,2) has 5 + 1 = 6
        // points.
        const size_t n = static_cast<size_t>(std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)));
        ASSERT_EQ(out.size(), n + 1);
        EXPECT_EQ(out.front(), from);
        EXPECT_EQ(out.back(), to);
        for (size_t i = 1; i < out.size(); ++i) {
            const int stepX = std::abs(out[i].x - out[i - 1].x);
            const int stepY = std::abs(out[i].y - out[i - 1].y);
            // Together the two checks demand that successive points are neighbours, diagonals
            // included, and that no point is repeated.
            ASSERT_LE(std::max(stepX, stepY), 1);
            ASSERT_GE(stepX + stepY, 1);
        }
    }
}

TEST(BresenhamLine, PointsAlong) {
    struct Row {
        std::string name;
        IntPoint from;
        IntPoint direction;
        int count;
        Points want;
    };
    // Only the ratio and signs of the direction matter, not its length, and count is the number of
    // points with the start included. A walk that reaches the end of the range keeps its length
    // and repeats the clamped coordinate, while the other axis goes on.
    const std::vector<Row> rows = {
        {"x-major", {0, 0}, {2, 1}, 4, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"y-major backwards", {0, 0}, {-1, -3}, 4, {{0, 0}, {0, -1}, {-1, -2}, {-1, -3}}},
        {"a zero direction walks +x", {5, 5}, {0, 0}, 3, {{5, 5}, {6, 5}, {7, 5}}},
        {"vertical", {0, 0}, {0, -3}, 3, {{0, 0}, {0, -1}, {0, -2}}},
        {"count 0 still yields the start", {4, 2}, {1, 1}, 0, {{4, 2}}},
        {"count 1", {4, 2}, {1, 1}, 1, {{4, 2}}},
        {"x component INT_MIN", {0, 0}, {kMin, 1}, 3, {{0, 0}, {-1, 0}, {-2, 0}}},
        {"y component INT_MIN", {0, 0}, {1, kMin}, 3, {{0, 0}, {0, -1}, {0, -2}}},
        {"both components INT_MIN", {0, 0}, {kMin, kMin}, 3, {{0, 0}, {-1, -1}, {-2, -2}}},
        {"INT_MAX against INT_MIN", {0, 0}, {kMax, kMin}, 3, {{0, 0}, {1, -1}, {2, -2}}},
        {"walking past INT_MAX saturates", {kMax - 1, 0}, {1, 0}, 4, {{kMax - 1, 0}, {kMax, 0}, {kMax, 0}, {kMax, 0}}},
        {"walking past INT_MIN saturates", {0, kMin + 1}, {1, -1}, 3, {{0, kMin + 1}, {1, kMin}, {2, kMin}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Points out = {{99, 99}};
        EXPECT_EQ(BresenhamLine::GetPointsAlong(row.from, row.direction, row.count, &out), 1);
        EXPECT_EQ(out, row.want);
    }
}

TEST(BresenhamLine, PointsAlongAgreesWithLinePoints) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> coordinate(-40, 40);
    for (int round = 0; round < 1000; ++round) {
        const IntPoint from(coordinate(random), coordinate(random));
        const IntPoint to(coordinate(random), coordinate(random));
        Points line;
        BresenhamLine::GetLinePoints(from, to, &line);
        Points along;
        // The size of the line already counts the start, so it serves as count unchanged. If both
        // ends coincide, the direction is zero but the count is 1, and the fallback along +x does
        // not show.
        BresenhamLine::GetPointsAlong(from, IntPoint(to.x - from.x, to.y - from.y), static_cast<int>(line.size()),
                                      &along);
        ASSERT_EQ(along, line) << "(" << from.x << ", " << from.y << ") -> (" << to.x << ", " << to.y << ")";
    }
}

// The walk one step at a time, each point saturated: the points GetPointsAlong gives, in a loop per kind of line and
// without the saturation where the walk cannot leave the int range.
Points StepwiseWalk(const IntPoint& from, const IntPoint& direction, int count) {
    // The start is stored before the loop, so counts of 0 and 1 both return it alone.
    Points out{from};
    const int64_t dx = direction.x;
    const int64_t dy = direction.y;
    // Taken in 64 bits, because the magnitude of INT_MIN overflows an int.
    const int64_t adx = std::llabs(dx);
    const int64_t ady = std::llabs(dy);
    int64_t x = from.x;
    int64_t y = from.y;
    // Holds how far the exact line is ahead of the pixel on the shorter axis, in units of 1 /
    // longer extent. For direction (5,2) it runs 2, 4, 1, 3, 0; at 4 and 3 its double reaches 5,
    // so y steps and 5 is subtracted, leaving -1 and -2. That gives y = 0, 1, 1, 2, 2.
    int64_t error = 0;
    // Clamps the stored copy only. x and y walk on unclamped in 64 bits, so saturation does not
    // disturb the error term.
    const auto saturated = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, kMin, kMax)); };
    const int64_t sx = dx < 0 ? -1 : 1;
    const int64_t sy = dy < 0 ? -1 : 1;
    for (int i = 1; i < count; ++i) {
        // This test must come first: a zero direction has sx = 1 and so walks along +x here,
        // whereas the last branch would move it along y.
        if (dy == 0) {
            x += sx;
        } else if (dx == 0) {
            y += sy;
        } else if (ady < adx) {
            x += sx;
            error += ady;
            if (2 * error >= adx) {
                y += sy;
                error -= adx;
            }
        } else {
            // Exact diagonals land here too, since ady < adx is false for them; x then steps along
            // with y each time.
            y += sy;
            error += adx;
            if (2 * error >= ady) {
                x += sx;
                error -= ady;
            }
        }
        out.emplace_back(saturated(x), saturated(y));
    }
    return out;
}

TEST(BresenhamLine, PointsAlongMatchesTheStepwiseWalk) {
    struct Row {
        std::string name;
        IntPoint from;
        int spread; // directions' components within +-spread
    };
    // The small spread makes zero components and diagonals likely. In the third row y starts 5
    // below INT_MAX, so counts of up to 69 often run into saturation; the fourth row does the same
    // at the lower end.
    const std::vector<Row> rows = {
        {"small", {3, -7}, 9},
        {"long components", {100, 200}, 1 << 30},
        {"by the top of the range", {kMax - 20, kMax - 5}, 40},
        {"by the bottom of the range", {kMin + 3, kMin + 30}, 40},
    };
    std::mt19937 random(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::uniform_int_distribution<int> component(-row.spread, row.spread);
        for (int round = 0; round < 400; ++round) {
            const IntPoint direction(component(random), component(random));
            const int count = static_cast<int>(random() % 70);
            Points along;
            BresenhamLine::GetPointsAlong(row.from, direction, count, &along);
            ASSERT_EQ(along, StepwiseWalk(row.from, direction, count))
                << direction.x << ", " << direction.y << " x" << count;
        }
    }
}

TEST(BresenhamLine, NegativeCountRaisesTheLengthError) {
    Points out;
    // Unlike a count of 0, which still yields the start, a negative count is an error.
    EXPECT_THROW(BresenhamLine::GetPointsAlong({0, 0}, {1, 0}, -1, &out), std::length_error);
    EXPECT_THROW(BresenhamLine::GetPointsAlong({0, 0}, {1, 0}, kMin, &out), std::length_error);
}

TEST(BresenhamLine, MovePoint) {
    struct Row {
        std::string name;
        IntPoint from;
        IntPoint direction;
        int steps;
        IntPoint want;
    };
    // The shorter axis is rounded as in the walks: 7 steps along (3,-1) move y by 7/3, rounded to
    // 2, so 10 becomes 8. In the 2^30 row the exact offset is a hair more than 0.5 short of 2^30,
    // so it must round to 2^30 - 1; the product behind it is near 2^61. Negative steps walk
    // backwards, except along a zero direction, where the sign is ignored.
    const std::vector<Row> rows = {
        {"x-major forwards", {10, 10}, {3, -1}, 7, {17, 8}},
        {"x-major backwards", {10, 10}, {3, -1}, -7, {3, 12}},
        {"y-major", {0, 0}, {1, 3}, 7, {2, 7}},
        {"zero direction moves along +x", {5, 6}, {0, 0}, 4, {9, 6}},
        {"zero direction backwards still moves along +x", {5, 6}, {0, 0}, -4, {9, 6}},
        {"horizontal leftwards", {0, 0}, {-2, 0}, 3, {-3, 0}},
        {"vertical upwards", {0, 0}, {0, -5}, 3, {0, -3}},
        {"2^30 steps: the product needs 64 bits", {0, 0}, {kMax, -(kMax - 1)}, 1 << 30, {1 << 30, -((1 << 30) - 1)}},
        {"-2^30 steps", {0, 0}, {kMax, -(kMax - 1)}, -(1 << 30), {-(1 << 30), (1 << 30) - 1}},
        {"2^30 steps past INT_MAX saturate", {kMax - 5, 0}, {1, 0}, 1 << 30, {kMax, 0}},
        {"2^30 steps past INT_MIN saturate", {0, kMin + 3}, {1, -1}, 1 << 30, {1 << 30, kMin}},
        {"INT_MIN steps along INT_MIN", {0, 0}, {kMin, 0}, kMin, {kMax, 0}},
        {"INT_MIN steps along a y-major INT_MIN", {0, 0}, {1, kMin}, kMin, {-1, kMax}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A start value that none of the rows expects, so a call that writes nothing fails.
        IntPoint out(99, 99);
        EXPECT_EQ(BresenhamLine::MovePoint(row.from, row.direction, row.steps, &out), 1);
        EXPECT_EQ(out, row.want);
    }
}

TEST(BresenhamLine, EvenlySpacedPoints) {
    using DPoints = std::vector<DoublePoint>;
    struct Row {
        std::string name;
        DoublePoint from;
        DoublePoint to;
        int density;
        DPoints want;
    };
    // The rows fit (length + 1) * density points: (5 + 1) * 1 = 6 for the first and (0 + 1) * 2 =
    // 2 for the last. Density 0 makes that 0, yet the start is still returned.
    const std::vector<Row> rows = {
        {"length 5, density 1: six points",
         {0, 0},
         {3, 4},
         1,
         {{0, 0}, {0.6, 0.8}, {1.2, 1.6}, {1.8, 2.4}, {2.4, 3.2}, {3, 4}}},
        {"density 0 keeps the start", {1, 1}, {9, 9}, 0, {{1, 1}}},
        {"one point", {2, 3}, {2, 3}, 1, {{2, 3}}},
        {"two points on one spot", {2, 3}, {2, 3}, 2, {{2, 3}, {2, 3}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DPoints out = {{99, 99}};
        EXPECT_EQ(BresenhamLine::GetEvenlySpacedPoints(row.from, row.to, &out, row.density), 1);
        ASSERT_EQ(out.size(), row.want.size());
        for (size_t i = 0; i < out.size(); ++i) {
            // The points in between are fractions computed in floating point, so they are compared
            // with a small tolerance.
            EXPECT_NEAR(out[i].x, row.want[i].x, 1e-12);
            EXPECT_NEAR(out[i].y, row.want[i].y, 1e-12);
        }
    }
}

TEST(BresenhamLine, EvenlySpacedPointsRefuseNegativeAndNaNCounts) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::string name;
        DoublePoint from;
        DoublePoint to;
        int density;
    };
    // A NaN coordinate makes the length NaN, and with it the count. Ordering comparisons with NaN
    // are false, so a bare test for count < 0 would let it through, and converting NaN to an
    // integer is undefined behaviour.
    const std::vector<Row> rows = {
        {"negative density", {0, 0}, {3, 4}, -1},
        {"NaN start", {nan, 0}, {3, 4}, 1},
        {"NaN end", {0, 0}, {3, nan}, 1},
        {"NaN both", {nan, nan}, {nan, nan}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<DoublePoint> out;
        EXPECT_THROW(BresenhamLine::GetEvenlySpacedPoints(row.from, row.to, &out, row.density), std::length_error);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
