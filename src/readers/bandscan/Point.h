/*
 * Holds an integer coordinate pair that starts at (0, 0), with an Euclidean distance that a
 * subclass may override.
 */
#pragma once

namespace dravel {

// An integer point.
class Point {
public:
    Point() = default;
    Point(int px, int py) : x(px), y(py) {}
    virtual ~Point() = default;
    Point(const Point&) = default;
    Point& operator=(const Point&) = default;

    // Euclidean distance.
    virtual double DistanceTo(const Point& other) const;

    int x = 0;
    int y = 0;
};

} // namespace dravel
