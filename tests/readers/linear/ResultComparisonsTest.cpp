/*
 * Checks the geometric tests that decide whether two 1D barcode results overlap, continue each
 * other or may be merged. Each test runs a table of quadrilateral pairs with the expected answer,
 * turning every quadrilateral into a BarcodeResult just before the call. Small boxes put cases on
 * both sides of a tolerance; coordinates near 2^30 and at the int limits repeat the questions
 * where 32-bit products would overflow. The merge test adds the skews to the geometry.
 */
#include "readers/linear/ResultComparisons.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;

using Quad = std::array<IntPoint, 4>;

// Corners P1..P4 of the box [left, right] x [top, bottom].
Quad Box(int left, int top, int right, int bottom) {
    return {IntPoint(left, top), IntPoint(right, top), IntPoint(right, bottom), IntPoint(left, bottom)};
}

// The quadrilateral with corners above, right of, below and left of the centre.
Quad Diamond(int x, int y, int radius) {
    return {IntPoint(x, y - radius), IntPoint(x + radius, y), IntPoint(x, y + radius), IntPoint(x - radius, y)};
}

// Works on its own copy, so the original can be reused as the other half of a pair. The additions
// are plain int: the largest shift used here ends near 2^30 + 2^21, still within range.
Quad Shifted(Quad q, int dx, int dy) {
    for (IntPoint& p : q) {
        p = IntPoint(p.x + dx, p.y + dy);
    }
    return q;
}

// A negative skew means that none is set, leaving the result's own default. The purely geometric
// tests rely on this, and only the merge test passes skews.
BarcodeResult ResultAt(const Quad& q, int skew = -1) {
    BarcodeResult result;
    result.SetPoints(q[0], q[1], q[2], q[3]);
    if (skew >= 0) {
        result.SetSkew(skew);
    }
    return result;
}

struct PairCase {
    const char* name;
    Quad a;
    Quad b;
    bool expected;
};

constexpr int kFar = 1 << 30;
// Added to kFar this stays below the int maximum, so the diamond's corners can be represented
// while products of its edge lengths need 64 bits.
constexpr int kRadius = 270000002;

// The cases tie overlap to a centre lying in the other quadrilateral, edge included. Boxes 0 to 10
// and 8 to 30 cross, but their centres (5, 5) and (19, 19) are each outside the other, so the
// answer is false. In the diamond around (50, 50) with radius 50, the centre (25, 25) has offsets
// 25 + 25 = 50 and lies on the edge, while (10, 10) gives 80 and is outside.
TEST(Reader1DComparisons, ResultsOverlap) {
    const std::vector<PairCase> cases = {
        {"disjoint", Box(0, 0, 10, 10), Box(20, 0, 30, 10), false},
        {"touching edges", Box(0, 0, 10, 10), Box(10, 0, 20, 10), false},
        {"b inside a", Box(0, 0, 100, 20), Box(40, 5, 60, 15), true},
        {"a inside b", Box(40, 5, 60, 15), Box(0, 0, 100, 20), true},
        {"boxes cross, neither centre inside", Box(0, 0, 10, 10), Box(8, 8, 30, 30), false},
        {"centre in the box but outside the quadrilateral",
         {IntPoint(50, 0), IntPoint(100, 50), IntPoint(50, 100), IntPoint(0, 50)},
         Box(5, 5, 15, 15),
         false},
        {"centre on a quadrilateral's edge",
         {IntPoint(50, 0), IntPoint(100, 50), IntPoint(50, 100), IntPoint(0, 50)},
         Box(20, 20, 30, 30),
         true},
        // A far diamond of radius about 2^28: the edge tests multiply differences of that size.
        {"far diamond, b inside", Diamond(kFar, kFar, kRadius),
         Box(kFar + kRadius / 4 + 10, kFar + 10, kFar + kRadius / 4 + 30, kFar + 30), true},
        {"far diamond, b in its box's corner", Diamond(kFar, kFar, kRadius),
         Box(kFar - kRadius + 10, kFar - kRadius + 10, kFar - kRadius + 30, kFar - kRadius + 30), false},
        {"opposite ends of the int range", Box(-kFar - 100, -kFar - 100, -kFar, -kFar),
         Box(kFar, kFar, kFar + 100, kFar + 100), false},
        {"spanning the whole int range, small b inside", Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
         Box(-10, -10, 10, 10), true},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResultsOverlap(ResultAt(c.a), ResultAt(c.b)), c.expected);
    }
}

// In the refused gap case the boxes lie 60 px apart in a joint span of 260, whose sixteenth is
// about 16. The accepted halves are 1 px apart. Across the line, 16 px of a 1024 px height passes
// and 512 px does not.
TEST(Reader1DComparisons, AreCollinear) {
    const std::vector<PairCase> cases = {
        {"halves end to end", Box(0, 0, 100, 40), Box(101, 0, 200, 40), true},
        {"b within a's span", Box(0, 0, 200, 40), Box(50, 0, 100, 40), true},
        {"a within b's span", Box(50, 0, 100, 40), Box(0, 0, 200, 40), true},
        {"gap beyond a sixteenth of the span", Box(0, 0, 100, 40), Box(160, 0, 260, 40), false},
        {"within the span, a line lower", Box(0, 0, 200, 40), Box(50, 40, 100, 80), false},
        {"heights differ", Box(0, 0, 100, 40), Box(101, 0, 200, 80), false},
        // Long far-off halves: the offsets are products of about 2^28 and 2^5, beyond 32 bits.
        {"far halves 16 px apart across", Box(0, kFar, 1 << 27, kFar + 1024),
         Box((1 << 27) + 1, kFar + 16, 1 << 28, kFar + 1040), true},
        {"far halves half a height apart", Box(0, kFar, 1 << 27, kFar + 1024),
         Box((1 << 27) + 1, kFar + 512, 1 << 28, kFar + 1536), false},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AreCollinear(ResultAt(c.a), ResultAt(c.b)), c.expected);
    }
}

TEST(Reader1DComparisons, AreAdjacent) {
    const Quad a = Box(0, 0, 100, 40);
    // b's start side leans by the given pixels over its height.
    const auto leaning = [](int lean) {
        // Both lower corners move by the same amount, so b keeps parallel sides and its upper edge
        // still starts 1 px after a. Only the slant of the meeting side changes.
        return Quad{IntPoint(101, 0), IntPoint(200, 0), IntPoint(200 + lean, 40), IntPoint(101 + lean, 40)};
    };
    const Quad farA = Shifted(Box(0, 0, 1 << 20, 1 << 20), kFar, kFar);
    const auto farLeaning = [&farA](int lean) {
        // Starts one pixel after farA's right side, as in the small cases, so the lean alone
        // decides.
        Quad b = Shifted(farA, (1 << 20) + 1, 0);
        b[2].x += lean;
        b[3].x += lean;
        return b;
    };
    // The leans bracket the limit as a share of the height: 4 in 40, or 0.1, passes, while 2^17 in
    // 2^20, or 0.125, fails.
    const std::vector<PairCase> cases = {
        {"b follows a", a, Box(101, 0, 200, 40), true},
        {"b precedes a", Box(101, 0, 200, 40), a, true},
        {"gap wider than the tolerance", a, Box(130, 0, 230, 40), false},
        {"heights 1 : 2", a, Box(101, 0, 200, 80), false},
        {"meeting side leaning 4 px", a, leaning(4), true},
        {"meeting side leaning 12 px", a, leaning(12), false},
        // Sides of 2^20: their cross product is about 2^40.
        {"far, side by side", farA, Shifted(farA, (1 << 20) + 1, 0), true},
        {"far, b lower by half", farA, Shifted(farA, (1 << 20) + 1, 1 << 19), false},
        {"far, meeting side leaning 2^12", farA, farLeaning(1 << 12), true},
        {"far, meeting side leaning 2^17", farA, farLeaning(1 << 17), false},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AreAdjacent(ResultAt(c.a), ResultAt(c.b)), c.expected);
    }
}

// The difference of the skews is brought into 0 to 179 and must be near either end, since a symbol
// read the other way round has the same line. 5 - 178 = -173 becomes 7 and passes; 350 - 2 = 348
// becomes 168, 12 short of half a turn, and fails. The cases 172 and 171 sit on the two sides of
// the upper limit.
TEST(Reader1DComparisons, AreMergeableFoldsSkewsByHalfATurn) {
    struct Case {
        const char* name;
        int skewA;
        int skewB;
        Quad b;
        bool expected;
    };
    const Quad a = Box(0, 0, 100, 40);
    // Lies 1 px after a with the same height, so in the cases that use it the geometry fits and
    // the skews decide.
    const Quad halfAfter = Box(101, 0, 200, 40);
    // Same skew but 160 px lower, so parallel lines alone are not enough for a merge.
    const Quad below = Box(0, 200, 100, 240);
    const std::vector<Case> cases = {
        {"0 and 0, collinear", 0, 0, halfAfter, true},
        {"5 and 178 fold to 7", 5, 178, halfAfter, true},
        {"178 and 5 fold to 173", 178, 5, halfAfter, true},
        {"10 and 60 fold to 130", 10, 60, halfAfter, false},
        {"0 and 9 fold to 171", 0, 9, halfAfter, false},
        {"0 and 8 fold to 172", 0, 8, halfAfter, true},
        {"9 and 0", 9, 0, halfAfter, false},
        {"350 and 2 fold to 168", 350, 2, halfAfter, false},
        {"parallel, neither collinear nor adjacent", 0, 0, below, false},
        {"taller neighbour: adjacent, not collinear", 0, 0, Box(101, -6, 200, 46), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AreMergeable(ResultAt(a, c.skewA), ResultAt(c.b, c.skewB)), c.expected);
    }
}

}} // namespace
