/*
 * Pins down the integer rectangle used by the bar code readers: containment, intersection, union,
 * equality and Set. Most checks are tables run against one expected value per row, and they
 * concentrate on borders, negative widths and coordinates near the int limits.
 */
#include "readers/bandscan/Rect.h"

#include "ExpectRect.h"

#include <climits>
#include <gtest/gtest.h>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

// The rectangle spans x 10..40 and y 20..60 with the borders excluded, so (11, 21) and (39, 59)
// are the outermost points inside.
TEST(Rect, ContainsIsStrictOnEverySide) {
    const Rect r{10, 20, 30, 40};
    struct Row {
        const char* name;
        int px;
        int py;
        bool inside;
    };
    const Row rows[] = {
        {"inside", 11, 21, true},         {"left edge", 10, 30, false},   {"right edge", 40, 30, false},
        {"top edge", 20, 20, false},      {"bottom edge", 20, 60, false}, {"last inside", 39, 59, true},
        {"outside far", 100, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(r.Contains(row.px, row.py), row.inside);
    }
}

TEST(Rect, IntersectsAndIntersection) {
    struct Row {
        const char* name;
        Rect a;
        Rect b;
        bool intersects;
        Rect intersection;
    };
    // Touching edges do not intersect, and a miss yields the all-zero rectangle. In the last row
    // the right side would be INT_MAX + 5, so the sums need more than int; the width is (INT_MAX +
    // 5) - (INT_MAX - 2) = 7.
    const Row rows[] = {
        {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
        {"sharing only an edge", {0, 0, 10, 10}, {10, 0, 10, 10}, false, {0, 0, 0, 0}},
        {"sharing only a corner", {0, 0, 10, 10}, {10, 10, 5, 5}, false, {0, 0, 0, 0}},
        {"disjoint", {0, 0, 10, 10}, {50, 50, 3, 3}, false, {0, 0, 0, 0}},
        {"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        // Only this rectangle's range is normalised: a negative width still spans 5..15.
        {"negative width on this side", {15, 0, -10, 10}, {12, 2, 10, 2}, true, {15, 2, -10, 2}},
        {"negative width on the other side", {12, 2, 10, 2}, {15, 0, -10, 10}, false, {0, 0, 0, 0}},
        {"near the int limit", {INT_MAX - 5, 0, 10, 10}, {INT_MAX - 2, 0, 10, 10}, true, {INT_MAX - 2, 0, 7, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a.Intersects(row.b), row.intersects);
        ExpectRect(row.a.Intersection(row.b), row.intersection);
    }
}

TEST(Rect, UnionEqualsAndSet) {
    const Rect a{0, 0, 10, 10};
    // The union reaches from the smaller origin to the larger far side: 20 + 5 = 25 and 30 + 5 =
    // 35. Below, x runs from -5 to 10, giving a width of 15.
    ExpectRect(a.Union({20, 30, 5, 5}), {0, 0, 25, 35});
    ExpectRect(a.Union({-5, 2, 3, 3}), {-5, 0, 15, 10});
    // Sums past the int range are clamped rather than wrapped.
    ExpectRect(Rect{INT_MIN, 0, 1, 1}.Union({INT_MAX - 1, 0, 1, 1}), {INT_MIN, 0, INT_MAX, 1});

    Rect b;
    b.Set(0, 0, 10, 10);
    EXPECT_TRUE(a.Equals(b));
    b.Set(0, 0, 10, 11);
    EXPECT_FALSE(a.Equals(b));
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
