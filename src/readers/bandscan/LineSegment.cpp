/*
 * Measures distances between points and projects points onto the endless line through a segment,
 * which lets ExtendToCover lengthen the segment without turning it.
 */
#include "readers/bandscan/LineSegment.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>

double RealPoint::SquaredDistance(const RealPoint& other) const {
    const double dx = x - other.x;
    const double dy = y - other.y;
    return dx * dx + dy * dy;
}

double RealPoint::Distance(const RealPoint& other) const {
    return std::sqrt(SquaredDistance(other));
}

double RealPoint::DistanceTo(double px, double py) const {
    return Distance(RealPoint{px, py});
}

dravel::Rect LineSegment::BoundingRect() const {
    using Solvaren::TruncToInt;
    // The size comes from the untruncated difference: x from 1.9 to 4.1 gives left 1 and width 2.
    return {std::min(TruncToInt(start.x), TruncToInt(end.x)), std::min(TruncToInt(start.y), TruncToInt(end.y)),
            TruncToInt(std::fabs(start.x - end.x)), TruncToInt(std::fabs(start.y - end.y))};
}

RealPoint LineSegment::ProjectPoint(const RealPoint& p) const {
    const double dx = start.x - end.x;
    const double dy = start.y - end.y;
    // A segment of zero length also lands here and acts as a vertical line, which keeps the
    // division below from meeting zero.
    if (dx == 0) {
        return {start.x, p.y};
    }
    if (dy == 0) {
        return {p.x, start.y};
    }
    const double length = dx * dx + dy * dy;
    // For (0, 0) to (2, 2), the point (2, 0) projects to (1, 1).
    return {(start.x * dy * dy + p.x * dx * dx + (p.y - start.y) * dx * dy) / length,
            (start.y * dx * dx + p.y * dy * dy + (p.x - start.x) * dx * dy) / length};
}

double LineSegment::DistanceToPoint(const RealPoint& p) const {
    return p.Distance(ProjectPoint(p));
}

void LineSegment::Translate(int dx, int dy) {
    start.x += dx;
    start.y += dy;
    end.x += dx;
    end.y += dy;
}

void LineSegment::ExtendToCover(const RealPoint& p) {
    const RealPoint q = ProjectPoint(p);
    const double toStart = q.Distance(start);
    const double toEnd = q.Distance(end);
    const double length = start.Distance(end);
    // Only a projection beyond an end moves that end: 0 to 10 with a projection at 13 ends at 13,
    // one at 6 changes nothing.
    if (toStart > length && toStart > toEnd) {
        end = q;
    } else if (toEnd > length && toEnd > toStart) {
        start = q;
    }
}

void LineSegment::ExtendTo(const LineSegment& other) {
    ExtendToCover(other.start);
    ExtendToCover(other.end);
}

bool LineSegment::IsFinite() const {
    return std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(end.x) && std::isfinite(end.y);
}
