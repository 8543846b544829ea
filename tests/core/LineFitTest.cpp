/*
 * Exercises a least-squares line fit that collects points, picks an axis and yields either y =
 * slope * x + intercept or x = slope * y + intercept. Points go in first, Fit then computes the
 * line, and the getters and intersections read the stored result. Intersections come in a rounded
 * integer form and an exact double form, and both must cope with the two kinds of line in either
 * order. The remaining tests cover extreme input, lines set without points, and the point
 * arithmetic.
 */
#include "core/LineFit.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// Builds a fitted line for the tests below. The result of Fit is dropped, so pass at least four
// points; with fewer, the returned object holds no fitted line.
LineFit FitOf(const std::vector<DoublePoint>& points) {
    LineFit fit;
    for (const DoublePoint& p : points)
        fit.AddPoint(p);
    fit.Fit();
    return fit;
}

TEST(LineFit, Fits) {
    struct Row {
        std::string name;
        std::vector<DoublePoint> points;
        bool ok;
        bool xOnY;
        double slope;
        double intercept;
    };
    // The axis follows the first and last point: from (0, 0) to (1, 5) y changes more, so x is
    // fitted on y. There the sums are x 31, y 8, xy 55 and yy 30, giving slope (4 * 55 - 31 * 8) /
    // (4 * 30 - 64) = -0.5 and intercept (31 + 0.5 * 8) / 4 = 8.75. Identical points have no
    // direction, so the slope is the fixed 1e100 and the intercept follows from it.
    const std::vector<Row> rows = {
        {"y on x", {{0, 0}, {2, 1}, {4, 2}, {6, 3}}, true, false, 0.5, 0},
        {"x on y", {{1, 0}, {2, 2}, {3, 4}, {4, 6}}, true, true, 0.5, 1},
        {"equal extents fit y on x", {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, true, false, 1, 1},
        {"vertical points fit x on y", {{5, 0}, {5, 2}, {5, 1}, {5, 3}}, true, true, 0, 5},
        {"identical points give the vertical slope",
         {{2, 2}, {2, 2}, {2, 2}, {2, 2}},
         true,
         false,
         1e100,
         (8 - 1e100 * 8) / 4},
        // The spread lies along x, but the first and last point decide.
        {"first and last point choose the axis", {{0, 0}, {10, 1}, {20, 2}, {1, 5}}, true, true, -0.5, 8.75},
        {"3 points are too few", {{0, 0}, {1, 1}, {2, 2}}, false, false, 0, 0},
        {"no points", {}, false, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object per row, so a refused fit is seen with its initial values: slope and
        // intercept 0, y on x.
        LineFit fit;
        for (const DoublePoint& p : row.points)
            fit.AddPoint(p);
        EXPECT_EQ(fit.Fit(), row.ok);
        EXPECT_EQ(fit.IsXOnY(), row.xOnY);
        EXPECT_DOUBLE_EQ(fit.GetSlope(), row.slope);
        EXPECT_DOUBLE_EQ(fit.GetIntercept(), row.intercept);
    }
}

TEST(LineFit, RefittingResetsTheResults) {
    LineFit fit;
    for (const DoublePoint& p : std::vector<DoublePoint>{{1, 0}, {2, 2}, {3, 4}, {4, 6}})
        fit.AddPoint(p);
    ASSERT_TRUE(fit.Fit());
    ASSERT_TRUE(fit.Fit()); // the sums start again from 0
    EXPECT_TRUE(fit.IsXOnY());
    EXPECT_DOUBLE_EQ(fit.GetSlope(), 0.5);
    // 1 + 2 + 3 + 4 = 10; sums carried over from the first Fit would give 20 here and 24 for y.
    EXPECT_DOUBLE_EQ(fit.GetSumX(), 10);
    EXPECT_DOUBLE_EQ(fit.GetSumY(), 12);
}

TEST(LineFit, ResidualIsNotDividedByTheCount) {
    // The x values have mean 1.5, so the spread is 2.25 + 0.25 + 0.25 + 2.25 = 5 and the last
    // centred value is 3 - 1.5 = 1.5.
    const LineFit fit = FitOf({{0, 1}, {1, -1}, {2, 1}, {3, -1}});
    EXPECT_FALSE(fit.IsXOnY());
    EXPECT_DOUBLE_EQ(fit.GetSlope(), -0.4);
    EXPECT_DOUBLE_EQ(fit.GetIntercept(), 0.6);
    EXPECT_DOUBLE_EQ(fit.GetSpread(), 5);
    EXPECT_DOUBLE_EQ(fit.GetLastCentred(), 1.5);
    // Deviations -0.4, 1.2, -1.2, 0.4.
    EXPECT_NEAR(fit.GetResidual(), std::sqrt(3.2), 1e-12);
    // An object without points gives exactly 0, not the NaN that a division by a zero count could
    // produce.
    EXPECT_EQ(LineFit().GetResidual(), 0);
}

TEST(LineFit, Intersections) {
    const std::vector<DoublePoint> yEqualsX = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const std::vector<DoublePoint> xEqualsMinusYPlus4 = {{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}};
    const std::vector<DoublePoint> xHalfYPlus1 = {{1, 0}, {2, 2}, {3, 4}, {4, 6}};
    const std::vector<DoublePoint> xMinusHalfYPlus2 = {{2, 0}, {1, 2}, {0, 4}, {-1, 6}};
    // x = y + 0.5 fitted x on y (first and last point differ more in y).
    const std::vector<DoublePoint> xEqualsYPlusHalf = {{1, 0}, {0, 1}, {4, 2}, {3, 3}};
    const std::vector<DoublePoint> yEqualsXPlus1 = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    struct Row {
        std::string name;
        std::vector<DoublePoint> a;
        std::vector<DoublePoint> b;
        bool ok;
        IntPoint rounded;
        DoublePoint exact;
    };
    // The third row crosses at y = 1, x = 1.5, and x rounds up to 2. In the last row both slopes
    // are 1: y = x and x = y + 0.5 never meet, although they are stored as different kinds.
    const std::vector<Row> rows = {
        {"y on x meets x on y", yEqualsX, xEqualsMinusYPlus4, true, {2, 2}, {2, 2}},
        {"x on y meets y on x", xEqualsMinusYPlus4, yEqualsX, true, {2, 2}, {2, 2}},
        {"two x-on-y fits round t first", xHalfYPlus1, xMinusHalfYPlus2, true, {2, 1}, {1.5, 1}},
        {"parallel y-on-x fits", yEqualsX, yEqualsXPlus1, false, {-9, -9}, {-9, -9}},
        {"parallel x-on-y fits", xHalfYPlus1, xHalfYPlus1, false, {-9, -9}, {-9, -9}},
        {"mixed fits with slope product 1", yEqualsX, xEqualsYPlusHalf, false, {-9, -9}, {-9, -9}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LineFit a = FitOf(row.a);
        const LineFit b = FitOf(row.b);
        // The -9 markers show that a failed intersection leaves the caller's point untouched.
        IntPoint rounded(-9, -9);
        DoublePoint exact{-9, -9};
        EXPECT_EQ(a.IntersectInt(b, &rounded), row.ok);
        EXPECT_EQ(a.Intersect(b, &exact), row.ok);
        EXPECT_EQ(rounded, row.rounded);
        EXPECT_DOUBLE_EQ(exact.x, row.exact.x);
        EXPECT_DOUBLE_EQ(exact.y, row.exact.y);
    }
}

TEST(LineFit, RoundingAddsHalfAndTruncates) {
    // x = 0.5 y - 3 and x = -0.5 y - 4 meet at y = -1. Rounding moves -1 toward zero, to 0, and x is then
    // taken on the first line at y = 0: -3 rounds to -2.
    const LineFit a = FitOf({{-3, 0}, {-2, 2}, {-1, 4}, {0, 6}});
    const LineFit b = FitOf({{-4, 0}, {-5, 2}, {-6, 4}, {-7, 6}});
    IntPoint out;
    ASSERT_TRUE(a.IntersectInt(b, &out));
    // -1 + 0.5 truncates to 0, then -3 + 0.5 truncates to -2. The result lies more than one unit
    // from the exact crossing because x is computed from the already rounded y.
    EXPECT_EQ(out, IntPoint(-2, 0));
    DoublePoint exact;
    ASSERT_TRUE(a.Intersect(b, &exact));
    // Intersect does not round, so it gives the true crossing at y = -1.
    EXPECT_DOUBLE_EQ(exact.x, -3.5);
    EXPECT_DOUBLE_EQ(exact.y, -1);
}

// Points with NaN, infinite or huge coordinates may make an intersection fail, but a reported
// success must have at least one coordinate at an int limit. Ordinary-looking coordinates would
// hide that the fit is meaningless.
TEST(LineFit, HostilePointsSaturateTheIntersection) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::string name;
        std::vector<DoublePoint> points;
    };
    const std::vector<Row> rows = {
        {"NaN x", {{0, 0}, {nan, 1}, {2, 2}, {3, 3}}},
        {"NaN y", {{0, 0}, {1, nan}, {2, 2}, {3, 3}}},
        {"infinite x at the end", {{0, 0}, {1, 1}, {2, 2}, {inf, 3}}},
        {"infinite y", {{0, 0}, {1, -inf}, {2, 2}, {3, 3}}},
        {"both infinities", {{-inf, 0}, {1, 1}, {2, 2}, {inf, 3}}},
        {"huge values", {{0, 0}, {1e300, 1}, {-1e300, 2}, {3, 1e308}}},
    };
    const LineFit normal = FitOf({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    const LineFit steep = FitOf({{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LineFit hostile = FitOf(row.points);
        // The damaged line is tried as both receiver and argument, since the rounded coordinate is
        // computed on the receiver. It is also crossed with itself.
        for (const LineFit* other : {&normal, &steep, &hostile}) {
            // 7 is no int limit, so a first call that reports success without writing the point
            // fails the check.
            IntPoint out(7, 7);
            if (hostile.IntersectInt(*other, &out)) {
                const bool saturated = out.x == INT_MIN || out.x == INT_MAX || out.y == INT_MIN || out.y == INT_MAX;
                EXPECT_TRUE(saturated) << out.x << ", " << out.y;
            }
            if (other->IntersectInt(hostile, &out)) {
                const bool saturated = out.x == INT_MIN || out.x == INT_MAX || out.y == INT_MIN || out.y == INT_MAX;
                EXPECT_TRUE(saturated) << out.x << ", " << out.y;
            }
        }
    }
}

TEST(LineFit, VerticalSlopeIntersectsWithoutOverflow) {
    // Identical points fit y on x with slope 1e100; crossing y = x / 4 the dependent value is huge.
    const LineFit vertical = FitOf({{3, 3}, {3, 3}, {3, 3}, {3, 3}});
    // Exact comparison works because 1e100 is a set value, not a computed slope.
    ASSERT_EQ(vertical.GetSlope(), 1e100);
    const LineFit flat = FitOf({{0, 0}, {4, 1}, {8, 2}, {12, 3}});
    IntPoint out;
    ASSERT_TRUE(vertical.IntersectInt(flat, &out));
    // Only x is checked here. On a line this steep, a tiny error in x moves y by an enormous
    // amount; with the flat line as receiver, y is checked too.
    EXPECT_EQ(out.x, 3);
    ASSERT_TRUE(flat.IntersectInt(vertical, &out));
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 1); // 0.75 rounds to 1
}

TEST(LineFit, DoublePointArithmetic) {
    const DoublePoint a{3, 4};
    const DoublePoint b{1, -2};
    EXPECT_DOUBLE_EQ(a.Length(), 5);
    // The length of (3, 4) is 5, so the unit vector is (3 / 5, 4 / 5).
    const DoublePoint n = a.Normalized();
    EXPECT_DOUBLE_EQ(n.x, 0.6);
    EXPECT_DOUBLE_EQ(n.y, 0.8);
    const DoublePoint sum = a + b;
    const DoublePoint difference = a - b;
    const DoublePoint scaled = a * 2;
    const DoublePoint divided = a / 2;
    EXPECT_DOUBLE_EQ(sum.x, 4);
    EXPECT_DOUBLE_EQ(sum.y, 2);
    EXPECT_DOUBLE_EQ(difference.x, 2);
    EXPECT_DOUBLE_EQ(difference.y, 6);
    EXPECT_DOUBLE_EQ(scaled.y, 8);
    EXPECT_DOUBLE_EQ(divided.x, 1.5);
}

// Lines set directly (no points) intersect like fitted ones: y = 0.5 x + 1 meets x = -0.5 y + 10 at (7.6, 4.8).
TEST(LineFit, SetLineReplacesTheLineOnly) {
    LineFit yOnX = FitOf({{0, 0}, {4, 1}, {8, 2}, {12, 3}});
    yOnX.SetLine(0.5, 1, false);
    // The four points stay although the line no longer comes from them; code that reads both must
    // not assume they match.
    EXPECT_EQ(yOnX.GetPoints().size(), 4u);
    LineFit xOnY;
    xOnY.SetLine(-0.5, 10, true);
    EXPECT_TRUE(xOnY.IsXOnY());
    EXPECT_EQ(xOnY.GetSlope(), -0.5);
    EXPECT_EQ(xOnY.GetIntercept(), 10);
    DoublePoint out;
    ASSERT_TRUE(yOnX.Intersect(xOnY, &out));
    EXPECT_DOUBLE_EQ(out.x, 7.6);
    EXPECT_DOUBLE_EQ(out.y, 4.8);
    // Slopes whose product is 1 are parallel across the two kinds.
    xOnY.SetLine(2, 10, true);
    // y = 0.5 x + 1 is the same line as x = 2 y - 2, which runs beside x = 2 y + 10.
    EXPECT_FALSE(yOnX.Intersect(xOnY, &out));
}

}} // namespace
