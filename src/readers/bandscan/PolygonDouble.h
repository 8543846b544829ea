#pragma once

#include "readers/bandscan/LineSegment.h"
#include "readers/bandscan/Rect.h"

#include <cstdint>
#include <vector>

namespace dravel {

// Abstract base of the outlines.
class Polygon {
public:
    virtual ~Polygon() = default;

protected:
    Polygon() = default;
    Polygon(const Polygon&) = default;
    Polygon& operator=(const Polygon&) = default;
};

// The integer corner outline of a decoded symbol, with the overlap tests that merge results. Owned by its
// record.
class PolygonDouble : public Polygon {
public:
    PolygonDouble() = default;
    PolygonDouble(const PolygonDouble&) = default;
    PolygonDouble& operator=(const PolygonDouble&) = default;
    // The first count entries of each array; a negative count gives no corners.
    PolygonDouble(const int32_t* xArray, const int32_t* yArray, int cornerCount);

    virtual bool HasVertexAt(const RealPoint& p) const;
    virtual bool TouchesRect(const Rect& r) const;
    virtual bool TouchesPolygon(const PolygonDouble& other) const;
    virtual bool Overlaps(const PolygonDouble& other) const;
    virtual bool Equals(const PolygonDouble* other) const;
    // xs[0] * ys[0], clamped to the int range; 0 without corners.
    virtual int CornerProduct() const;

    bool HasVertex(int x, int y) const;
    // (0, 0, 0, 0) without corners.
    Rect BoundingRect() const;

    int Count() const { return count; }
    int X(int corner) const { return xs[corner]; }
    int Y(int corner) const { return ys[corner]; }

private:
    int count = 0;
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;
};

} // namespace dravel
