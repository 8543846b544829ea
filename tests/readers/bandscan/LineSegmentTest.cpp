/*
 * Checks the geometry of real-valued points and segments: distances, projection onto a segment's
 * line, growing a segment, and its whole-number bounding box. Most expected values are simple
 * enough to verify by hand. Extreme inputs are covered as well, where a plain int subtraction or a
 * cast from double would leave the int range.
 */
#include "readers/bandscan/LineSegment.h"

#include "readers/bandscan/Point.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
namespace SOLVAREN_UNITY_ID {

void ExpectPoint(const RealPoint& p, double x, double y) {
    EXPECT_DOUBLE_EQ(p.GetX(), x);
    EXPECT_DOUBLE_EQ(p.GetY(), y);
}

TEST(RealPoint, Distances) {
    RealPoint a;
    a.SetPoint(1, 2);
    const RealPoint b{4, 6};
    // The points differ by 3 and 4, which gives 9 + 16 = 25 and a distance of 5.
    EXPECT_DOUBLE_EQ(a.SquaredDistance(b), 25.0);
    EXPECT_DOUBLE_EQ(a.Distance(b), 5.0);
    EXPECT_DOUBLE_EQ(a.DistanceTo(1, 5), 3.0);
    EXPECT_DOUBLE_EQ(dravel::Point(0, 0).DistanceTo(dravel::Point(3, -4)), 5.0);
    // The difference INT_MAX - INT_MIN is 4294967295, too large for int, so it has to be taken in
    // a wider type.
    EXPECT_DOUBLE_EQ(dravel::Point(INT_MIN, 0).DistanceTo(dravel::Point(INT_MAX, 0)), 4294967295.0);
}

// The foot lies on the endless line through the segment and is not clamped to its ends. In the
// last row (6, 4) projects to (5, 5), although the segment stops at (2, 2), and the distance is
// measured to that foot.
TEST(LineSegment, ProjectPoint) {
    struct Row {
        const char* name;
        LineSegment segment;
        RealPoint p;
        RealPoint foot;
    };
    const Row rows[] = {
        {"vertical", {5, 0, 5, 10}, {9, 3}, {5, 3}},
        {"horizontal", {0, 2, 10, 2}, {4, 8}, {4, 2}},
        {"diagonal", {0, 0, 10, 10}, {10, 0}, {5, 5}},
        {"diagonal beyond the end", {0, 0, 2, 2}, {6, 4}, {5, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectPoint(row.segment.ProjectPoint(row.p), row.foot.x, row.foot.y);
        EXPECT_DOUBLE_EQ(row.segment.DistanceToPoint(row.p), row.p.Distance(row.foot));
    }
}

// The end that falls short moves to the projection of the point, not to the point itself. (15, 3)
// therefore moves the end to (15, 0), and the segment keeps its direction.
TEST(LineSegment, ExtendToCover) {
    struct Row {
        const char* name;
        RealPoint p;
        RealPoint start;
        RealPoint end;
    };
    const Row rows[] = {
        {"projection inside changes nothing", {4, 7}, {0, 0}, {10, 0}},
        {"beyond the end moves the end only", {15, 3}, {0, 0}, {15, 0}},
        {"before the start moves the start only", {-6, -3}, {-6, 0}, {10, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LineSegment segment(0, 0, 10, 0);
        segment.ExtendToCover(row.p);
        ExpectPoint(segment.GetStart(), row.start.x, row.start.y);
        ExpectPoint(segment.GetEnd(), row.end.x, row.end.y);
    }
    LineSegment segment(0, 0, 10, 0);
    // Both ends of the other segment are covered, so one call can move the start and the end.
    segment.ExtendTo(LineSegment(-3, 1, 14, 1));
    ExpectPoint(segment.GetStart(), -3, 0);
    ExpectPoint(segment.GetEnd(), 14, 0);
}

TEST(LineSegment, BoundingRectTranslateAndAccessors) {
    LineSegment segment(7.9, 3.2, 2.5, 9.8);
    // The segment runs from right to left, so the box takes its x from the end point. Fractions
    // are cut off: 2.5 gives 2 and 3.2 gives 3.
    const dravel::Rect box = segment.BoundingRect();
    EXPECT_EQ(box.x, 2);
    EXPECT_EQ(box.y, 3);
    EXPECT_EQ(box.width, 5);
    EXPECT_EQ(box.height, 6);

    segment.Translate(10, -3);
    EXPECT_DOUBLE_EQ(segment.GetStartX(), 17.9);
    // Subtracting 3 from 3.2 leaves a rounding error too large for EXPECT_DOUBLE_EQ at 0.2, hence
    // the explicit tolerance.
    EXPECT_NEAR(segment.GetStartY(), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(segment.GetEndX(), 12.5);
    EXPECT_DOUBLE_EQ(segment.GetEndY(), 6.8);
    segment.SetStartX(1);
    segment.SetStartY(2);
    segment.SetEndX(3);
    segment.SetEndY(4);
    ExpectPoint(segment.GetStart(), 1, 2);
    ExpectPoint(segment.GetEnd(), 3, 4);
    EXPECT_TRUE(segment.IsFinite());

    // Coordinates outside the int range saturate instead of overflowing.
    const LineSegment far(-1e300, 0, 1e300, std::numeric_limits<double>::quiet_NaN());
    const dravel::Rect farBox = far.BoundingRect();
    EXPECT_EQ(farBox.x, INT_MIN);
    EXPECT_EQ(farBox.width, INT_MAX);
    // The start's y is 0, so this value comes from the NaN at the other end.
    EXPECT_EQ(farBox.y, INT_MIN);
    EXPECT_FALSE(far.IsFinite());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
