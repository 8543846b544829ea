/*
 * Tests the integer point and direction arithmetic, together with the saturating conversions from
 * double. Small wrappers turn calls that write through a pointer or into the object into functions
 * that return a value, so that tables of named lambdas can pass through CheckCases with one
 * expected result each. Randomised tests then compare results with 128-bit reference versions,
 * with points known by construction, or with a plain loop over computed angles. Their seeds are
 * constants, so a failing trial comes back on the same standard library.
 */
#include "core/IntPoint.h"

#include "core/IntRect.h"
#include "core/SaturatingCast.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

// GoogleTest finds this through argument-dependent lookup, so it has to stay outside the anonymous
// namespace below, next to the type it prints.
void PrintTo(const IntPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {
namespace SOLVAREN_UNITY_ID {

using Value = std::variant<IntPoint, bool, double, std::int64_t>;

// One table row. The call is stored as a lambda and runs inside the trace scope in CheckCases, so
// a failure is reported under the row's name.
struct Case {
    std::string name;
    std::function<Value()> run;
    Value expected;
};

void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value actual = c.run();
        // The alternatives must match before std::get is used below, which would throw on another
        // type. It also keeps a bool false from passing for an integer 0. A mismatch returns from
        // the function, so later rows do not run.
        ASSERT_EQ(actual.index(), c.expected.index());
        // Doubles get a tolerance of four units in the last place, which variant equality would
        // not give. That is still tight: the expected 1.570796326795 of the VectorAngle rows is
        // about 1e-13 away from pi / 2, so a more exact pi / 2 would fail there.
        if (const double* d = std::get_if<double>(&actual)) {
            EXPECT_DOUBLE_EQ(*d, std::get<double>(c.expected));
        } else {
            EXPECT_EQ(actual, c.expected);
        }
    }
}

// The start value (99, 99) shows up if nothing is written; the wrappers below use it in the same
// way. SetDirection divides by the greatest common divisor and keeps the signs: (6, -4) becomes
// (3, -2). For (0, 0) the expected result is (0, 0), so the old value is overwritten there too.
IntPoint Direction(std::int64_t dx, std::int64_t dy) {
    IntPoint p(99, 99);
    p.SetDirection(dx, dy);
    return p;
}

IntPoint DirectionBetween(IntPoint from, IntPoint to) {
    IntPoint p(99, 99);
    p.SetDirectionBetween(from, to);
    return p;
}

// The expected values follow from the sums about the mean. For (0,0), (10,5), (20,10) the mean is
// (10, 5), Sxx is 200 and Sxy is 100, which reduces to (2, 1). The sign follows the run from the
// first point to the last, hence (-1, 0) for the leftward pair. An empty list gives (0, 0).
IntPoint Fit(const std::vector<IntPoint>& points) {
    IntPoint p(99, 99);
    p.FitDirection(points);
    return p;
}

// The slope is y over x, so 0.5 gives (2, 1). The tolerance bounds the error of the fraction: 17 /
// 12 is 1.41667, within 0.005 of 1.4142.
IntPoint FromSlope(double slope, double tolerance) {
    IntPoint p(99, 99);
    p.SetFromSlope(slope, tolerance);
    return p;
}

IntPoint Combined(IntPoint a, IntPoint b) {
    IntPoint out(99, 99);
    CombineDirections(&out, a, b);
    return out;
}

// The lengths of the inputs must not matter: (-4, 0) and (0, -9) are expected to give the plain
// diagonal (-1, -1).
IntPoint Bisector(IntPoint a, IntPoint b) {
    IntPoint out(99, 99);
    BisectorDirection(&out, a, b);
    return out;
}

// Each line is a point followed by a direction, not two points; swapping the middle arguments
// would still compile.
IntPoint Intersect(IntPoint p1, IntPoint d1, IntPoint p2, IntPoint d2) {
    IntPoint out(99, 99);
    IntersectLines(&out, p1, d1, p2, d2);
    return out;
}

IntPoint Projected(IntPoint p, IntPoint linePoint, IntPoint direction) {
    IntPoint out(99, 99);
    ProjectPointOnLine(&out, p, linePoint, direction);
    return out;
}

IntPoint Along(IntPoint from, IntPoint direction, double distance) {
    IntPoint out(99, 99);
    PointAlongVector(&out, from, direction, distance);
    return out;
}

constexpr int k30 = 1 << 30;

TEST(IntPointTest, EdgeCases) {
    CheckCases({
        {"SetDirection (6,-4)", [] { return Direction(6, -4); }, IntPoint(3, -2)},
        {"SetDirection (0,5)", [] { return Direction(0, 5); }, IntPoint(0, 1)},
        {"SetDirection (-7,0)", [] { return Direction(-7, 0); }, IntPoint(-1, 0)},
        {"SetDirection (0,0) stays", [] { return Direction(0, 0); }, IntPoint(0, 0)},
        {"SetFromAngle 30 leaves the point",
         [] {
             IntPoint p(4, 7);
             p.SetFromAngle(30);
             return p;
         },
         IntPoint(4, 7)},
        {"SetFromAngle 225",
         [] {
             // 225 degrees becomes the unit diagonal (-1, -1), while the row above shows that 30
             // degrees leaves the point as it was. A caller cannot count on every angle being
             // written.
             IntPoint p(4, 7);
             p.SetFromAngle(225);
             return p;
         },
         IntPoint(-1, -1)},
        {"OffsetAlong (1,2) by 10",
         [] {
             // The distance counts steps along both axes together, not Euclidean length: the move
             // (3, 7) has 3 + 7 = 10 steps.
             return IntPoint(0, 0).OffsetAlong({1, 2}, 10);
         },
         IntPoint(3, 7)},
        {"OffsetAlong (1,2) by -10",
         [] {
             return IntPoint(0, 0).OffsetAlong({1, 2}, -10);
         },
         IntPoint(-3, -7)},
        {"OffsetAlong (0,-1) by 4",
         [] {
             return IntPoint(5, 5).OffsetAlong({0, -1}, 4);
         },
         IntPoint(5, 1)},
        {"OffsetAlong (-1,0) by 4",
         [] {
             return IntPoint(5, 5).OffsetAlong({-1, 0}, 4);
         },
         IntPoint(1, 5)},
        {"OffsetAlong (0,0) stays",
         [] {
             // With no direction there is nothing to divide the distance by, so the point comes
             // back unmoved.
             return IntPoint(5, 5).OffsetAlong({0, 0}, 4);
         },
         IntPoint(5, 5)},
        {"FitDirection on a line",
         [] {
             return Fit({{0, 0}, {10, 5}, {20, 10}});
         },
         IntPoint(2, 1)},
        {"FitDirection vertical",
         [] {
             return Fit({{5, 0}, {5, 9}});
         },
         IntPoint(0, 1)},
        {"FitDirection leftward",
         [] {
             return Fit({{10, 0}, {0, 0}});
         },
         IntPoint(-1, 0)},
        // A negative Sxy rounds toward zero: -100 + 0.5 truncates to -99.
        {"FitDirection falling slope",
         [] {
             return Fit({{0, 10}, {10, 5}, {20, 0}});
         },
         IntPoint(200, -99)},
        {"FitDirection no point", [] { return Fit({}); }, IntPoint(0, 0)},
        {"SetFromSlope 0.5", [] { return FromSlope(0.5, 0.005); }, IntPoint(2, 1)},
        {"SetFromSlope 2.0", [] { return FromSlope(2.0, 0.005); }, IntPoint(1, 2)},
        {"SetFromSlope 0.3333", [] { return FromSlope(0.3333, 0.005); }, IntPoint(3, 1)},
        {"SetFromSlope 1.4142", [] { return FromSlope(1.4142, 0.005); }, IntPoint(12, 17)},
        {"IsNearlyParallel (100,0) (100,9)",
         [] {
             // The limit is not exact in degrees: atan(9 / 100) is 5.14 and still passes at 5,
             // while atan(10 / 100) in the next row is 5.71 and fails. At 0 degrees an angle of
             // 0.57 is already refused.
             return IntPoint(100, 0).IsNearlyParallel({100, 9}, 5);
         },
         true},
        {"IsNearlyParallel (100,0) (100,10)",
         [] {
             return IntPoint(100, 0).IsNearlyParallel({100, 10}, 5);
         },
         false},
        {"IsNearlyParallel anti-parallel",
         [] {
             // Only the line counts, not the sense: (-6, -8) points exactly the other way from (3,
             // 4) and passes even at tolerance 0.
             return IntPoint(3, 4).IsNearlyParallel({-6, -8}, 0);
         },
         true},
        {"IsNearlyParallel 0 degrees",
         [] {
             return IntPoint(100, 0).IsNearlyParallel({100, 1}, 0);
         },
         false},
        {"VectorAngle (0,-3)", [] { return VectorAngle(0, -3); }, -1.570796326795},
        {"VectorAngle (0,0)", [] { return VectorAngle(0, 0); }, 1.570796326795},
        {"PtInRect swapped left/right contains (5,5)",
         [] {
             // The left edge 10 lies beyond the right edge 2, and the point must still be found
             // between them.
             const IntRect r{10, 0, 2, 10};
             return PtInRect(&r, {5, 5});
         },
         true},
        {"PtInRect swapped left/right contains (10,10)",
         [] {
             // The corner itself counts as inside, unlike in the Win32 function of the same name,
             // which leaves out the right and bottom edges.
             const IntRect r{10, 0, 2, 10};
             return PtInRect(&r, {10, 10});
         },
         true},
        {"IsRectEmpty {0,0,0,1}",
         [] {
             // A width of 0 alone does not make the rectangle empty when the height is 1; the
             // Win32 function would call it empty.
             const IntRect r{0, 0, 0, 1};
             return IsRectEmpty(&r);
         },
         false},
        {"CombineDirections (1,0) (0,0)",
         [] {
             return Combined({1, 0}, {0, 0});
         },
         IntPoint(0, 0)},
        {"CombineDirections adds angles",
         [] {
             return Combined({1, 1}, {1, 1});
         },
         IntPoint(0, 1)},
        {"Gcd (12,-18)", [] { return Gcd(12, -18); }, std::int64_t{6}},
        {"Gcd (-7,0)", [] { return Gcd(-7, 0); }, std::int64_t{7}},
        {"AngleAtVertex right angle",
         [] {
             return IntPoint(0, 0).AngleAtVertex({5, 0}, {0, 7});
         },
         90.0},
        {"AngleAtVertex coincident",
         [] {
             // A leg of length 0 has no angle, and the agreed answer here is 90. AngleBetween
             // answers 0 for a zero vector instead, so the two cannot be swapped for such input.
             return IntPoint(0, 0).AngleAtVertex({0, 0}, {0, 7});
         },
         90.0},
        {"AngleBetween zero vector",
         [] {
             return IntPoint(0, 0).AngleBetween({3, 4});
         },
         0.0},
        {"AngleBetween opposite",
         [] {
             return IntPoint(1, 0).AngleBetween({-2, 0});
         },
         180.0},
        {"AngleDegrees (0,1)", [] { return IntPoint(0, 1).AngleDegrees(); }, 90.0},
        {"StepsForDistance diagonal", [] { return std::int64_t{IntPoint(1, 1).StepsForDistance(-10.0)}; },
         std::int64_t{7}},
        {"DivideBy truncates toward zero", [] { return IntPoint(-7, 7).DivideBy(2.0); }, IntPoint(-3, 3)},
        {"Rotate by a quarter turn",
         [] {
             // The cosine of pi / 2 is not exactly 0 in a double, so the x result is a tiny value
             // that rounding has to bring to 0.
             IntPoint p(10, 0);
             p.Rotate(std::numbers::pi / 2);
             return p;
         },
         IntPoint(0, 10)},
        {"Rotate90",
         [] {
             // This turns the other way from Rotate with pi / 2: (x, y) becomes (y, -x), so (3, 4)
             // gives (4, -3), where a positive quarter turn would give (-4, 3).
             IntPoint p(3, 4);
             p.Rotate90();
             return p;
         },
         IntPoint(4, -3)},
        {"Manhattan",
         [] {
             return IntPoint(1, 2).ManhattanDistance({-2, 6});
         },
         std::int64_t{7}},
        {"Chebyshev",
         [] {
             return IntPoint(1, 2).ChebyshevDistance({-2, 6});
         },
         std::int64_t{4}},
        {"PointAlongVector rounds",
         [] {
             // The direction has length 5, so the exact end point is (1.2, 1.6), which rounds to
             // (1, 2).
             return Along({0, 0}, {3, 4}, 2.0);
         },
         IntPoint(1, 2)},
        {"PointAlongVector negative rounds toward zero",
         [] {
             // The exact point is (-2.7, -3.6). Adding 0.5 and truncating gives -2 and -3, not the
             // nearest integers -3 and -4.
             return Along({0, 0}, {-3, -4}, 4.5);
         },
         IntPoint(-2, -3)},
        {"PointAlongVector zero direction",
         [] {
             return Along({5, 5}, {0, 0}, 3.0);
         },
         IntPoint(5, 5)},
        {"ProjectPointOnLine",
         [] {
             return Projected({3, 7}, {0, 1}, {1, 0});
         },
         IntPoint(3, 1)},
        {"IntersectLines crossing",
         [] {
             return Intersect({0, 0}, {1, 0}, {5, -3}, {0, 1});
         },
         IntPoint(5, 0)},
        {"IntersectLines diagonals",
         [] {
             return Intersect({0, 0}, {1, 1}, {10, 0}, {-1, 1});
         },
         IntPoint(5, 5)},
        {"BisectorDirection of the axes",
         [] {
             return Bisector({1, 0}, {0, 1});
         },
         IntPoint(1, 1)},
        {"BisectorDirection mirrored",
         [] {
             return Bisector({-4, 0}, {0, -9});
         },
         IntPoint(-1, -1)},
        {"BisectorDirection vertical",
         [] {
             return Bisector({1, 1}, {-1, 1});
         },
         IntPoint(0, 1)},
        {"QuadrilateralArea of a 3x4 rectangle",
         [] {
             return QuadrilateralArea({0, 0}, {3, 0}, {3, 4}, {0, 4});
         },
         12.0},
        {"PointInQuad on an edge",
         [] {
             // The edges belong to the quadrilateral, so a point on the side x = 0 is inside.
             return PointInQuad({0, 2}, {0, 0}, {4, 0}, {4, 4}, {0, 4});
         },
         true},
        {"PointInQuad outside",
         [] {
             return PointInQuad({5, 2}, {0, 0}, {4, 0}, {4, 4}, {0, 4});
         },
         false},
    });
}

// Inputs near the int limits: corners at +-2^30 make differences of 2^31 and products near 2^62, beyond
// what 32-bit arithmetic holds.
TEST(IntPointTest, LargeCoordinatesAndFaults) {
    // Gcd answers in 64 bits, so the magnitude of INT_MIN, 2^31, still fits. INT64_MIN has no
    // positive counterpart in its own type and is clamped to INT64_MAX.
    CheckCases({
        {"Gcd (INT_MIN,0)", [] { return Gcd(INT_MIN, 0); }, std::int64_t{1} << 31},
        {"Gcd (INT_MIN,INT_MIN)", [] { return Gcd(INT_MIN, INT_MIN); }, std::int64_t{1} << 31},
        {"Gcd (INT64_MIN,0) saturates", [] { return Gcd(INT64_MIN, 0); }, std::int64_t{INT64_MAX}},
        {"SetDirection (INT_MIN,INT_MIN)", [] { return Direction(INT_MIN, INT_MIN); }, IntPoint(-1, -1)},
        {"SetDirection (INT_MIN,0)", [] { return Direction(INT_MIN, 0); }, IntPoint(-1, 0)},
        {"SetDirectionBetween span 2^31",
         [] {
             // The differences are 2^31 and 2^31 - 2. Neither fits an int, but their common
             // divisor 2 brings both back into range, so no precision is lost.
             return DirectionBetween({-k30, -k30}, {k30, k30 - 2});
         },
         IntPoint(k30, k30 - 1)},
        {"SetDirectionBetween span 2^32-1 halved",
         [] {
             // The differences 2^32 - 1 and 1 have no common divisor. Halving gives 2^31 - 1 and
             // 0, which then reduces to (1, 0): the small component is lost.
             return DirectionBetween({INT_MIN, 0}, {INT_MAX, 1});
         },
         IntPoint(1, 0)},
        {"CombineDirections products 2^60",
         [] {
             return Combined({k30, k30}, {k30, -k30});
         },
         IntPoint(1, 0)},
        {"CombineDirections sum 2^63",
         [] {
             // The x terms cancel, 2^62 - 2^62, while y is 2^62 + 2^62 = 2^63, one more than a
             // 64-bit integer holds.
             return Combined({INT_MIN, INT_MIN}, {INT_MIN, INT_MIN});
         },
         IntPoint(0, 1)},
        {"DotProduct 2^62",
         [] {
             // The first point is the common origin: the legs are (2^31, 0) and (2^31, 2^31),
             // whose product is 2^62.
             return DotProduct({-k30, -k30}, {k30, -k30}, {k30, k30});
         },
         std::int64_t{1} << 62},
        {"DotProduct 2^63 saturates",
         [] {
             return DotProduct({-k30, -k30}, {k30, k30}, {k30, k30});
         },
         std::int64_t{INT64_MAX}},
        {"CrossProduct 2^61",
         [] {
             return CrossProduct({k30, -k30}, {k30, k30});
         },
         std::int64_t{1} << 61},
        {"CrossProduct extremes",
         [] {
             // The two products nearly cancel: 2^62 less (2^31 - 1)^2 leaves 2^32 - 1.
             return CrossProduct({INT_MIN, INT_MAX}, {INT_MAX, INT_MIN});
         },
         std::int64_t{INT_MIN} * INT_MIN - std::int64_t{INT_MAX} * INT_MAX},
        {"Manhattan across the int range",
         [] {
             return IntPoint(INT_MIN, INT_MIN).ManhattanDistance({INT_MAX, INT_MAX});
         },
         (std::int64_t{UINT32_MAX}) * 2},
        {"Chebyshev across the int range",
         [] {
             return IntPoint(INT_MIN, 0).ChebyshevDistance({INT_MAX, 0});
         },
         std::int64_t{UINT32_MAX}},
        {"PointDistance corners at 2^30",
         [] {
             return PointDistance({-k30, -k30}, {k30, k30});
         },
         std::sqrt(2.0) * 2147483648.0},
        {"PointInQuad centre",
         [] {
             return PointInQuad({0, 0}, {-k30, -k30}, {k30, -k30}, {k30, k30}, {-k30, k30});
         },
         true},
        {"PointInQuad on the right edge",
         [] {
             return PointInQuad({k30, 0}, {-k30, -k30}, {k30, -k30}, {k30, k30}, {-k30, k30});
         },
         true},
        {"PointInQuad just right of it",
         [] {
             return PointInQuad({k30 + 1, 0}, {-k30, -k30}, {k30, -k30}, {k30, k30}, {-k30, k30});
         },
         false},
        {"PointInQuad full int range inside",
         [] {
             // Edge vectors here reach 2^32 - 1, so their products come near 2^64 and go past a
             // 64-bit integer; the answer must still be right one pixel inside the corner.
             return PointInQuad({INT_MAX - 1, INT_MAX - 1}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX},
                                {INT_MIN, INT_MAX});
         },
         true},
        {"PointInQuad full int range outside",
         [] {
             return PointInQuad({INT_MAX, 0}, {INT_MIN, INT_MIN}, {INT_MAX - 2, INT_MIN}, {INT_MAX - 2, INT_MAX},
                                {INT_MIN, INT_MAX});
         },
         false},
        {"IsNearlyParallel within 5 degrees at 2^30",
         [] {
             return IntPoint(k30, 0).IsNearlyParallel({k30, 1 << 26}, 5);
         },
         true},
        {"IsNearlyParallel beyond 5 degrees at 2^30",
         [] {
             return IntPoint(k30, 0).IsNearlyParallel({k30, 1 << 27}, 5);
         },
         false},
        {"IsNearlyParallel dot 2^63",
         [] {
             // The dot product is 2^63 - 2^31, just within 64 bits, but the squared length of the
             // first vector is exactly 2^63 and is not.
             return IntPoint(INT_MIN, INT_MIN).IsNearlyParallel({INT_MIN, INT_MIN + 1}, 5);
         },
         true},
        {"ProjectPointOnLine numerators 2^91",
         [] {
             return Projected({k30, -k30}, {-k30, -k30}, {k30, k30});
         },
         IntPoint(0, 0)},
        {"IntersectLines numerators 2^91",
         [] {
             return Intersect({-k30, -k30}, {k30, k30}, {-k30, k30}, {k30, -k30});
         },
         IntPoint(0, 0)},
        {"IntersectLines parallel saturates",
         [] {
             // The divisor is 0 for parallel lines. The x numerator is 10, so the quotient is
             // infinite and clamps to INT_MAX; the y numerator is 0, and 0 / 0 is NaN, which
             // converts to INT_MIN. Two lines that coincide give NaN on both axes.
             return Intersect({0, 0}, {1, 0}, {0, 5}, {2, 0});
         },
         IntPoint(INT_MAX, INT_MIN)},
        {"IntersectLines same line saturates",
         [] {
             return Intersect({0, 0}, {1, 1}, {3, 3}, {2, 2});
         },
         IntPoint(INT_MIN, INT_MIN)},
        {"LineIntersection parallel saturates",
         [] {
             IntPoint out(99, 99);
             LineIntersection(&out, {0, 0}, {1, 0}, {0, 5}, {2, 0});
             return out;
         },
         IntPoint(INT_MAX, INT_MIN)},
        {"IntersectLinesChecked parallel",
         [] {
             // The expression is false only if the call reports failure and also leaves the output
             // alone, so one expected value covers both rules.
             IntPoint out(99, 99);
             return IntersectLinesChecked(&out, {0, 0}, {1, 0}, {0, 5}, {-3, 0}) || out != IntPoint(99, 99);
         },
         false},
        {"IntersectLinesChecked crossing",
         [] {
             IntPoint out(99, 99);
             return IntersectLinesChecked(&out, {0, 0}, {1, 1}, {10, 0}, {-1, 1}) && out == IntPoint(5, 5);
         },
         true},
        {"AngleAtVertex straight angle stays 180 (cosine rounds below -1)",
         [] {
             // Without a clamp, a cosine a little below -1 would make acos return NaN, which no
             // comparison with 180 accepts.
             return IntPoint(0, 0).AngleAtVertex({-12, -12}, {1, 1});
         },
         180.0},
        {"AngleBetween equal directions stays 0 (cosine rounds above 1)",
         [] {
             return IntPoint(-20, -14).AngleBetween({-40, -28});
         },
         0.0},
        {"StepsForDistance zero direction", [] { return std::int64_t{IntPoint(0, 0).StepsForDistance(5.0)}; },
         std::int64_t{0}},
        {"StepsForDistance beyond int saturates", [] { return std::int64_t{IntPoint(1, 0).StepsForDistance(1e12)}; },
         std::int64_t{INT_MAX}},
        {"OffsetAlong saturates at INT_MAX",
         [] {
             return IntPoint(INT_MAX - 1, 0).OffsetAlong({1, 0}, 10);
         },
         IntPoint(INT_MAX, 0)},
        {"OffsetAlong huge diagonal saturates",
         [] {
             return IntPoint(0, 0).OffsetAlong({1, -1}, INT64_MAX);
         },
         IntPoint(INT_MAX, INT_MIN)},
        {"OffsetAlong huge negative distance",
         [] {
             // Both the distance and its magnitude are critical: INT64_MIN cannot be negated in 64
             // bits, and the end point is far below INT_MIN.
             return IntPoint(0, 0).OffsetAlong({0, 1}, INT64_MIN);
         },
         IntPoint(0, INT_MIN)},
        {"Negate INT_MIN",
         [] {
             // The negative of INT_MIN is 2^31, one above INT_MAX, so it is clamped rather than
             // wrapped back to INT_MIN.
             IntPoint p(INT_MIN, 5);
             p.Negate();
             return p;
         },
         IntPoint(INT_MAX, -5)},
        {"SetRotated90 of INT_MIN",
         [] {
             IntPoint p;
             p.SetRotated90({INT_MIN, 5});
             return p;
         },
         IntPoint(5, INT_MAX)},
        {"DivideBy 0 saturates", [] { return IntPoint(5, -5).DivideBy(0.0); }, IntPoint(INT_MAX, INT_MIN)},
        {"DivideBy 0 of the origin", [] { return IntPoint(0, 0).DivideBy(0.0); }, IntPoint(INT_MIN, INT_MIN)},
        {"Rotate beyond the int range saturates",
         [] {
             // At 45 degrees the x terms cancel to nearly 0, while y grows to INT_MAX times the
             // root of 2 and must be clamped.
             IntPoint p(INT_MAX, INT_MAX);
             p.Rotate(std::numbers::pi / 4);
             return p;
         },
         IntPoint(0, INT_MAX)},
        {"PointAlongVector beyond the int range",
         [] {
             return Along({0, 0}, {1, -1}, 1e12);
         },
         IntPoint(INT_MAX, INT_MIN)},
        {"FitDirection corners at 2^30",
         [] {
             return Fit({{-k30, -k30}, {k30, k30}});
         },
         IntPoint(1, 1)},
        {"SetFromSlope huge slope", [] { return FromSlope(1e20, 0.005); }, IntPoint(0, 1)},
        {"SetFromSlope infinite slope", [] { return FromSlope(INFINITY, 0.005); }, IntPoint(0, 1)},
        {"BisectorDirection at 2^30",
         [] {
             return Bisector({k30, 0}, {0, k30});
         },
         IntPoint(1, 1)},
    });
}

// A NaN slope has no meaningful direction; it must only come back without undefined behaviour.
TEST(IntPointTest, NanSlopeIsHandled) {
    IntPoint p;
    // The result for NaN is not checked, and the next call overwrites it; coming back from the
    // call is the whole test.
    p.SetFromSlope(NAN, 0.005);
    // No absolute error can meet a negative tolerance, so the search has to end without a match.
    // It still gives 37 / 10, which is 3.7 in lowest terms.
    p.SetFromSlope(3.7, -1.0);
    EXPECT_EQ(p, IntPoint(10, 37));
}

// Sums of squares near 2^63 leave a reduced direction too long for an int; it is halved, keeping its slope.
TEST(IntPointTest, FitDirectionOverTheFullIntRange) {
    IntPoint dir;
    dir.FitDirection({{INT_MAX, INT_MAX}, {INT_MIN, 0}});
    // The points run from the largest x to the smallest with y falling, so both components must be
    // negative. The asserts also keep the division below away from 0.
    ASSERT_LT(dir.x, 0);
    ASSERT_LT(dir.y, 0);
    // The run is 2^32 - 1 and the rise 2^31 - 1, a ratio just above 2. Halving drops low bits,
    // hence a tolerance instead of an exact pair.
    EXPECT_NEAR(static_cast<double>(dir.x) / dir.y, 2.0, 1e-6);
}

TEST(IntPointTest, OffsetAlongStaysCloseToTheDistance) {
    const IntPoint directions[] = {{1, 2}, {3, -1}, {-5, 7}, {-2, -9}, {13, 4}};
    for (const IntPoint& d : directions) {
        for (std::int64_t distance = -40; distance <= 40; ++distance) {
            SCOPED_TRACE(std::to_string(d.x) + "," + std::to_string(d.y) + " by " + std::to_string(distance));
            const IntPoint moved = IntPoint(100, 100).OffsetAlong(d, distance);
            const std::int64_t steps = IntPoint(100, 100).ManhattanDistance(moved);
            // One step of difference is real, not slack: (3, -1) by 3 first splits into 2 and 0,
            // one step short; the corrected split is (3, -1), which is 4 steps.
            EXPECT_LE(std::llabs(steps - std::llabs(distance)), 1);
            // The move keeps the direction's quadrant.
            EXPECT_GE((moved.x - 100) * d.x * distance, 0);
            // The product may be 0, because a short move can leave the smaller component still:
            // (13, 4) by 1 gives (1, 0).
            EXPECT_GE((moved.y - 100) * d.y * distance, 0);
        }
    }
}

// The split of a diagonal move, as 128-bit arithmetic gives it for any distance.
IntPoint OffsetBy128(const IntPoint& p, const IntPoint& direction, std::int64_t distance) {
    using Solvaren::Int128;
    const auto abs = [](Int128 v) { return v < 0 ? -v : v; };
    const Int128 d = distance;
    // This is the divisor below, so the direction must not be (0, 0). The caller replaces zero
    // components before it gets here.
    const Int128 f = abs(direction.x) + abs(direction.y);
    Int128 g = d * direction.x / f;
    Int128 h = d * direction.y / f;
    // Both divisions truncate toward zero, so together they can fall one step short of the
    // distance; r is that step, with the sign of d, or 0. For (1, 2) by 10 the parts are 3 and 6,
    // and r is 1.
    const Int128 r = d >= 0 ? d - abs(g) - abs(h) : abs(g) + d + abs(h);
    if (r != 0) {
        // The split is worked out afresh for the longer distance instead of adding r to one axis:
        // 11 / 3 = 3 and 22 / 3 = 7, which gives the (3, 7) of the edge case table.
        g = direction.x * (d + r) / f;
        h = direction.y * (d + r) / f;
    }
    // The sum is formed in 128 bits and clamped once at the end, so a part beyond the int range
    // can still be brought back by the point's own coordinate.
    return IntPoint(Solvaren::ClampToInt(p.x + g), Solvaren::ClampToInt(p.y + h));
}

// Short moves split in 64 bits: the same point as the 128-bit split, for directions and distances up to the full
// ranges, on both sides of the 2^31 boundary where the split changes form.
TEST(IntPointTest, OffsetAlongMatchesTheWideSplit) {
    const struct {
        const char* name;
        int maxComponent;
        std::int64_t maxDistance;
    } rows[] = {
        {"module steps", 20, 200},
        {"page steps", 5000, 100000},
        {"full int directions", INT_MAX, 100000},
        {"distances near 2^31", INT_MAX, (std::int64_t{1} << 31) + 3},
        {"distances beyond 2^32", INT_MAX, std::int64_t{1} << 40},
    };
    std::mt19937_64 rng(67);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::uniform_int_distribution<int> component(-row.maxComponent, row.maxComponent);
        std::uniform_int_distribution<std::int64_t> distance(-row.maxDistance, row.maxDistance);
        std::uniform_int_distribution<int> coordinate(INT_MIN, INT_MAX);
        for (int trial = 0; trial < 20000; ++trial) {
            IntPoint direction(component(rng), component(rng));
            // Zero components are replaced so that each trial is a true diagonal move and the
            // reference has a divisor other than 0. Axis-parallel directions are tested further
            // down.
            direction.x = direction.x == 0 ? 1 : direction.x;
            direction.y = direction.y == 0 ? -1 : direction.y;
            // The far end of the range every fourth trial, the boundary itself among them.
            const std::int64_t d =
                trial % 4 == 0 ? (trial % 8 == 0 ? row.maxDistance : -row.maxDistance - trial % 3) : distance(rng);
            // Random points over the whole int range exercise the clamping. The fixed point near
            // the origin in odd trials keeps short moves clear of the limits, where clamping could
            // hide a wrong split.
            const IntPoint p = trial % 2 == 0 ? IntPoint(coordinate(rng), coordinate(rng)) : IntPoint(100, -100);
            ASSERT_EQ(p.OffsetAlong(direction, d), OffsetBy128(p, direction, d))
                << "trial " << trial << " direction " << direction.x << "," << direction.y << " by " << d;
        }
    }
}

// The crossing of two lines, as 128-bit arithmetic gives it for any points and directions.
IntPoint IntersectBy128(const IntPoint& p1, const IntPoint& d1, const IntPoint& p2, const IntPoint& d2) {
    using Solvaren::Int128;
    // The first factor of each product is widened before multiplying, and the coordinate
    // difference is taken in 64 bits. For the lines (0,0) + (1,1) and (10,0) + (-1,1), numX is
    // -10, numY is -10 and den is -2, which gives (5, 5).
    const Int128 numX =
        Int128{d1.x} * d2.x * (std::int64_t{p2.y} - p1.y) + Int128{p1.x} * d1.y * d2.x - Int128{p2.x} * d1.x * d2.y;
    const Int128 numY =
        Int128{d1.y} * d2.y * (std::int64_t{p1.x} - p2.x) + Int128{p2.y} * d1.y * d2.x - Int128{p1.y} * d1.x * d2.y;
    // The divisor is a double on purpose: a value of 0 then gives infinity or NaN, which
    // RoundToInt turns into int limits, where an integer division would be undefined.
    const auto den = static_cast<double>(std::int64_t{d1.y} * d2.x - std::int64_t{d1.x} * d2.y);
    return IntPoint(Solvaren::RoundToInt(static_cast<double>(numX) / den),
                    Solvaren::RoundToInt(static_cast<double>(numY) / den));
}

// Lines within 2^19 of the origin cross in 64-bit arithmetic: the same point as the 128-bit form, on both sides of
// the boundary where the form changes, parallel lines included.
TEST(IntPointTest, IntersectLinesMatchesTheWideForm) {
    // At 2^19 the largest product is 2^38 * 2^20 = 2^58, so the sum of the three terms fits 64
    // bits. The third row draws up to one past that bound, to reach both forms.
    const struct {
        const char* name;
        int maxPoint;
        int maxDirection;
    } rows[] = {
        {"module steps", 40, 3},
        {"page lines", 5000, 5000},
        {"the boundary", (1 << 19) + 1, (1 << 19) + 1},
        {"full int range", INT_MAX, INT_MAX},
    };
    std::mt19937_64 rng(67);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::uniform_int_distribution<int> point(-row.maxPoint, row.maxPoint);
        std::uniform_int_distribution<int> component(-row.maxDirection, row.maxDirection);
        for (int trial = 0; trial < 20000; ++trial) {
            const IntPoint p1(point(rng), point(rng));
            const IntPoint p2(point(rng), point(rng));
            // A drawn direction may also be (0, 0), about one in 49 in the first row. That makes
            // the divisor 0 as well, and both forms must still agree.
            const IntPoint d1(component(rng), component(rng));
            // Every eighth pair parallel.
            const IntPoint d2 = trial % 8 == 0 ? IntPoint(-d1.x, -d1.y) : IntPoint(component(rng), component(rng));
            ASSERT_EQ(Intersect(p1, d1, p2, d2), IntersectBy128(p1, d1, p2, d2)) << "trial " << trial;
        }
    }
}

// A point of the image (no negative coordinate) that lies on both lines is their crossing: the MicroPDF417 RAP
// tracker takes a hit further along a straight column as its own crossing with the column's line. Rounding takes
// -0.5 up, so a negative whole crossing may come out one above; those points are not checked.
TEST(IntPointTest, IntersectLinesGivesAnImagePointOnBothLinesBack) {
    // The limits keep the start point within plain int arithmetic: in the last row k * direction
    // reaches 2^10 * 2^20 = 2^30, and adding INT_MAX / 4 stays below 2^31.
    const struct {
        const char* name;
        int maxPoint;
        int maxDirection;
        int maxSteps;
    } rows[] = {
        {"module steps", 40, 3, 20},
        {"page lines", 5000, 200, 40},
        {"past 2^19", 1 << 22, 1 << 12, 1 << 8},
        {"near the int range", INT_MAX / 4, 1 << 20, 1 << 10},
    };
    const IntPoint scans[] = {{1, 0}, {0, -1}, {1, 1}, {1, -1}, {-1, 0}, {0, 1}, {-1, -1}, {-1, 1}};
    std::mt19937_64 rng(6703);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::uniform_int_distribution<int> point(0, row.maxPoint);
        std::uniform_int_distribution<int> component(-row.maxDirection, row.maxDirection);
        std::uniform_int_distribution<int> steps(-row.maxSteps, row.maxSteps);
        for (int trial = 0; trial < 20000; ++trial) {
            // Drawing x and y in separate statements fixes their order; two calls within one
            // argument list may be evaluated either way round.
            const int x = point(rng);
            const int y = point(rng);
            const IntPoint on(x, y);
            const int dx = component(rng);
            const int dy = component(rng);
            const IntPoint direction(dx, dy);
            const int k = steps(rng);
            // Going back k whole steps from the chosen point puts that point on the second line
            // exactly, without rounding. k may be negative or 0, so it can lie on either side of
            // the start or be the start itself.
            const IntPoint from(on.x - k * direction.x, on.y - k * direction.y);
            const IntPoint& scan = scans[trial % 8];
            // Equal products mean parallel lines, which have no single crossing. A direction of
            // (0, 0) ends here too.
            if (std::int64_t{scan.y} * direction.x == std::int64_t{scan.x} * direction.y) {
                continue;
            }
            ASSERT_EQ(Intersect(on, scan, from, direction), on) << "trial " << trial;
        }
    }
}

// FollowInk works out the offsets across its walk once, from the origin, and adds them to each probe with
// clamping: that must give the moved point, for any point and direction, axis-parallel ones included.
TEST(IntPointTest, OffsetAlongIsTheOffsetFromTheOriginAdded) {
    std::mt19937_64 rng(6702);
    std::uniform_int_distribution<int> component(-3000, 3000);
    std::uniform_int_distribution<int> coordinate(INT_MIN, INT_MAX);
    std::uniform_int_distribution<std::int64_t> distance(-64, 64);
    for (int trial = 0; trial < 20000; ++trial) {
        IntPoint direction(component(rng), component(rng));
        // Two trials in five have a component set to 0, since random draws from 6001 values would
        // seldom give an axis-parallel direction.
        if (trial % 5 == 0) {
            direction.x = 0;
        } else if (trial % 5 == 1) {
            direction.y = 0;
        }
        const IntPoint p =
            trial % 2 == 0 ? IntPoint(coordinate(rng), coordinate(rng)) : IntPoint(component(rng), component(rng));
        const std::int64_t d = distance(rng);
        const IntPoint offset = IntPoint(0, 0).OffsetAlong(direction, d);
        // The sum is formed in 64 bits before clamping, as p may lie at an int limit. The two
        // results can agree because the rounding of the split depends on direction and distance,
        // not on the point.
        const IntPoint added(Solvaren::ClampToInt(std::int64_t{p.x} + offset.x),
                             Solvaren::ClampToInt(std::int64_t{p.y} + offset.y));
        ASSERT_EQ(p.OffsetAlong(direction, d), added)
            << "trial " << trial << " direction " << direction.x << "," << direction.y << " by " << d;
    }
}

// Six of the calls have nothing to compare: the test is that they return without writing through
// the null pointer. The checked form reports false although its lines cross at the origin, so a
// null output counts as failure.
TEST(IntPointTest, NullOutputsAreIgnored) {
    PointAlongVector(nullptr, {1, 1}, {1, 0}, 2.0);
    ProjectPointOnLine(nullptr, {1, 1}, {0, 0}, {1, 0});
    IntersectLines(nullptr, {0, 0}, {1, 0}, {0, 0}, {0, 1});
    LineIntersection(nullptr, {0, 0}, {1, 0}, {0, 0}, {0, 1});
    CombineDirections(nullptr, {1, 0}, {0, 1});
    BisectorDirection(nullptr, {1, 0}, {0, 1});
    EXPECT_FALSE(IntersectLinesChecked(nullptr, {0, 0}, {1, 0}, {0, 0}, {0, 1}));
}

// WidestAngleAtVertex keeps what the loop over computed angles keeps: on the corner search's own ground (a
// vertex at a grid corner, points in the band near the opposite corner), with points on one ray from the vertex
// (equal exact angles, computed ones that may differ in the last place), the vertex itself, points on the line
// through a, legs far apart in length and coordinates at the exact quotient's limit.
TEST(IntPointTest, WidestAngleAtVertexKeepsWhatTheComputedAnglesKeep) {
    std::mt19937 random(20261216);
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 3000; ++round) {
        // The kind cycles by 5 and the orientation by 2, so each kind is met in both orientations.
        // Kind 2 mixes in degenerate points, kind 3 moves a off the origin, and kind 4 takes s to
        // either side of 2^25.
        const int kind = round % 5;
        const int s = kind == 4 ? pick((1 << 25) - 40, (1 << 25) + 40) : pick(21, 2000);
        const bool right = round % 2 == 0;
        const IntPoint vertex = right ? IntPoint(s, 0) : IntPoint(0, s);
        // At most 5 away from the origin, while the vertex is at least 21 away, so a and the
        // vertex do not coincide.
        const IntPoint a = kind == 3 ? IntPoint(pick(-5, 5), pick(-5, 5)) : IntPoint(0, 0);
        std::vector<IntPoint> points;
        const int band = std::max(2, s / 2);
        for (int n = pick(1, 200); n > 0; --n) {
            // Both offsets count back from s, which puts the point near (s, s), opposite a, where
            // the angles are close to one another and hard to rank.
            const int u = s - pick(0, band);
            const int v = s - pick(0, band);
            IntPoint p = right ? IntPoint(u, v) : IntPoint(v, u);
            switch (pick(0, 5)) {
            case 0: {
                // On the ray from the vertex through an earlier point.
                if (!points.empty()) {
                    const IntPoint q = points[static_cast<std::size_t>(pick(0, static_cast<int>(points.size()) - 1))];
                    const int k = pick(1, 3);
                    p = IntPoint(static_cast<int>(vertex.x + (std::int64_t{q.x} - vertex.x) * k / pick(1, 3)),
                                 static_cast<int>(vertex.y + (std::int64_t{q.y} - vertex.y) * k / pick(1, 3)));
                }
                break;
            }
            case 1:
                // Equal to the vertex, the point leaves a leg of length 0, for which an angle has
                // to be settled by rule.
                p = kind == 2 ? vertex : p;
                break;
            case 2:
                // On the line through the vertex and a, on either side.
                p = kind == 2 ? IntPoint(right ? pick(-s, 2 * s) : 0, right ? 0 : pick(-s, 2 * s)) : p;
                break;
            case 3:
                // Near the vertex: the legs far apart.
                p = kind == 2 ? vertex + IntPoint(pick(-3, 3), pick(-3, 3)) : p;
                break;
            default:
                break;
            }
            points.push_back(p);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", s " + std::to_string(s));
        // The object remembers its best point between offers, so a new one is needed for each
        // round and the points must be offered in the order of the reference loop.
        WidestAngleAtVertex widest(vertex, a);
        double bestAngle = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double angle = vertex.AngleAtVertex(a, points[i]);
            // Strictly greater: on a tie the earlier point stays, and a point with angle 0 is not
            // kept even when it comes first.
            const bool kept = angle > bestAngle;
            if (kept) {
                bestAngle = angle;
            }
            // Each answer is compared, not just the final winner, because one wrong decision
            // changes what later points are measured against.
            ASSERT_EQ(widest.Offer(points[i]), kept)
                << "point " << i << " (" << points[i].x << ", " << points[i].y << ")";
        }
    }
}

TEST(IntPointTest, SumAndDifference) {
    CheckCases({
        {"start plus offset", [] { return IntPoint(10, 20) + IntPoint(-3, 4); }, IntPoint(7, 24)},
        {"point minus start", [] { return IntPoint(10, 20) - IntPoint(12, 5); }, IntPoint(-2, 15)},
        {"running sum",
         [] {
             // The default point has to be (0, 0) for this sum to come out as (-1, 4).
             IntPoint sum;
             for (const IntPoint p : {IntPoint(1, 2), IntPoint(3, -4), IntPoint(-5, 6)}) {
                 sum += p;
             }
             return sum;
         },
         IntPoint(-1, 4)},
        {"sum saturates", [] { return IntPoint(INT_MAX, INT_MIN) + IntPoint(1, -1); }, IntPoint(INT_MAX, INT_MIN)},
        {"difference saturates", [] { return IntPoint(INT_MIN, INT_MAX) - IntPoint(1, -1); },
         IntPoint(INT_MIN, INT_MAX)},
    });
}

TEST(SaturatingCastTest, ConversionTable) {
    // One input and its result under three conversions: truncation toward zero, adding 0.5 and
    // then truncating, and rounding halves away from zero. They differ mainly below 0: -2.7 gives
    // -2, -2 and -3.
    struct Row {
        const char* name;
        double value;
        int trunc;
        int round;
        int roundHalfAway;
    };
    // NaN is sent to INT_MIN by all three. INT_MIN itself goes up by one in the second form, since
    // -2147483648 + 0.5 truncates to -2147483647.
    const Row rows[] = {
        {"NaN", NAN, INT_MIN, INT_MIN, INT_MIN},
        {"+inf", INFINITY, INT_MAX, INT_MAX, INT_MAX},
        {"-inf", -INFINITY, INT_MIN, INT_MIN, INT_MIN},
        {"3e9", 3e9, INT_MAX, INT_MAX, INT_MAX},
        {"-3e9", -3e9, INT_MIN, INT_MIN, INT_MIN},
        {"INT_MAX", 2147483647.0, INT_MAX, INT_MAX, INT_MAX},
        {"just below 2^31", 2147483647.9, INT_MAX, INT_MAX, INT_MAX},
        {"2^31", 2147483648.0, INT_MAX, INT_MAX, INT_MAX},
        {"INT_MIN rounds up by one", -2147483648.0, INT_MIN, INT_MIN + 1, INT_MIN},
        {"just below INT_MIN", -2147483648.9, INT_MIN, INT_MIN, INT_MIN},
        {"2.7", 2.7, 2, 3, 3},
        {"2.5", 2.5, 2, 3, 3},
        {"-2.7 rounds toward zero", -2.7, -2, -2, -3},
        {"-0.5", -0.5, 0, 0, -1},
        {"-1.5", -1.5, -1, -1, -2},
        {"-2.5", -2.5, -2, -2, -3},
        {"-2.4", -2.4, -2, -1, -2},
        // Adding 0.5 to the largest double below 0.5 rounds up to 1.
        {"just below 0.5", 0.49999999999999994, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Solvaren::TruncToInt(row.value), row.trunc);
        EXPECT_EQ(Solvaren::RoundToInt(row.value), row.round);
        EXPECT_EQ(Solvaren::RoundHalfAwayToInt(row.value), row.roundHalfAway);
    }
    EXPECT_EQ(Solvaren::TruncToInt64(1e19), INT64_MAX);
    // -2^63 is exactly representable as a double, so this is the true value and not a clamped one.
    EXPECT_EQ(Solvaren::TruncToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(Solvaren::TruncToInt64(NAN), INT64_MIN);
    // Below 2^53 a double holds each integer exactly, so the value must come through unchanged.
    EXPECT_EQ(Solvaren::TruncToInt64(-4.5e15), -4500000000000000);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
