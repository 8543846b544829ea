#pragma once

#include "readers/bandscan/Rect.h"

// A point with real coordinates.
struct RealPoint {
    double x = 0;
    double y = 0;

    void SetPoint(double newX, double newY) {
        x = newX;
        y = newY;
    }
    double GetX() const { return x; }
    double GetY() const { return y; }
    double SquaredDistance(const RealPoint& other) const;
    double Distance(const RealPoint& other) const;
    double DistanceTo(double px, double py) const;
};

// The two-point segment that carries an edge line's fitted extent; held by value by its edge line.
class LineSegment {
public:
    LineSegment() = default;
    LineSegment(double x1, double y1, double x2, double y2) : start{x1, y1}, end{x2, y2} {}

    RealPoint& GetStart() { return start; }
    RealPoint& GetEnd() { return end; }
    const RealPoint& GetStart() const { return start; }
    const RealPoint& GetEnd() const { return end; }
    double GetStartX() const { return start.x; }
    double GetStartY() const { return start.y; }
    double GetEndX() const { return end.x; }
    double GetEndY() const { return end.y; }
    void SetStartX(double value) { start.x = value; }
    void SetStartY(double value) { start.y = value; }
    void SetEndX(double value) { end.x = value; }
    void SetEndY(double value) { end.y = value; }

    // Coordinates truncated through the saturating conversion.
    dravel::Rect BoundingRect() const;
    // The foot of the perpendicular from p to the segment's line.
    RealPoint ProjectPoint(const RealPoint& p) const;
    double DistanceToPoint(const RealPoint& p) const;
    void Translate(int dx, int dy);
    // Grows the segment along its own line to reach p's projection when that falls outside it.
    void ExtendToCover(const RealPoint& p);
    void ExtendTo(const LineSegment& other);
    // Both points have finite coordinates.
    bool IsFinite() const;

private:
    RealPoint start;
    RealPoint end;
};
