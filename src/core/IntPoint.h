#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

struct tagBITMAP;

// Integer 2-D point, used both as a pixel position and as a step or direction vector (directions are
// usually kept reduced by the greatest common divisor). A plain value: copy it freely, share it read-only.
// Coordinate arithmetic widens to 64 bits (128 where products are summed), so no input overflows; results
// that do not fit an int saturate to INT_MIN/INT_MAX.
struct IntPoint {
    int x;
    int y;

    constexpr IntPoint() noexcept : x(0), y(0) {}
    constexpr IntPoint(int px, int py) noexcept : x(px), y(py) {}

    friend constexpr bool operator==(const IntPoint&, const IntPoint&) noexcept = default;

    void Reset() noexcept { x = y = 0; }
    void CopyFrom(const IntPoint& other) noexcept { *this = other; }
    bool IsNonZero() const noexcept { return x != 0 || y != 0; }

    // (-x, -y); INT_MIN becomes INT_MAX.
    void Negate() noexcept;
    void SetNegated(const IntPoint& src) noexcept;
    // (x, y) := (y, -x).
    void Rotate90() noexcept;
    void SetRotated90(const IntPoint& src) noexcept;

    // (dx, dy) reduced by their Gcd: (6, -4) -> (3, -2), (0, 5) -> (0, 1); (0, 0) stays. A reduced direction
    // that still does not fit an int is halved until it does.
    void SetDirection(std::int64_t dx, std::int64_t dy) noexcept;
    void SetDirectionBetween(IntPoint from, IntPoint to) noexcept;
    // The eight multiples of 45 degrees; any other value leaves the point unchanged.
    void SetFromAngle(unsigned degrees) noexcept;
    // (q, p) with p / q a continued-fraction approximation of the slope within the tolerance.
    void SetFromSlope(double slope, double tolerance) noexcept;
    // Least-squares direction of the points, pointing from the first towards the last.
    void FitDirection(const std::vector<IntPoint>& points) noexcept;
    bool IsNearlyParallel(const IntPoint& other, unsigned degrees) const noexcept;

    // This point moved about |distance| walk steps along the direction.
    IntPoint OffsetAlong(const IntPoint& direction, std::int64_t distance) const noexcept;
    IntPoint DivideBy(double factor) const noexcept;
    // Inline: trackers take it for every pair of hit and column they test.
    std::int64_t ManhattanDistance(const IntPoint& other) const noexcept {
        return std::llabs(std::int64_t{other.x} - x) + std::llabs(std::int64_t{other.y} - y);
    }
    std::int64_t ChebyshevDistance(const IntPoint& other) const noexcept;

    // Angle a-this-b in degrees; 90 when a or b coincides with this point.
    double AngleAtVertex(const IntPoint& a, const IntPoint& b) const noexcept;
    void Rotate(double radians) noexcept;
    // Radians, as VectorAngle.
    double AngleFrom(const IntPoint& origin) const noexcept;
    double AngleDegrees() const noexcept;
    // Degrees between the two vectors; 0 when either is zero.
    double AngleBetween(const IntPoint& other) const noexcept;
    // Walk steps along this direction that cover the Euclidean distance; 0 for a zero direction.
    int StepsForDistance(double distance) const noexcept;

    // From this point along the direction while the view shows ink, crossing background gaps of up to maxGap
    // steps where ink lies ahead or within maxGap pixels beside the walk; returns the first background pixel
    // where the ink ends (BitmapWalk.cpp).
    IntPoint FollowInk(const IntPoint& direction, const tagBITMAP& bitmap, long maxGap) const;
};

// Of the points offered in turn, the one a loop keeps that takes each point whose vertex.AngleAtVertex(a, point)
// exceeds the largest angle kept so far (from 0): the same answers, with the angles computed only where the
// points' exact cosines lie too close for the computed angles' rounding to be ruled out. A plain value.
class WidestAngleAtVertex {
public:
    WidestAngleAtVertex(IntPoint vertex, IntPoint a) noexcept;
    // Whether the loop keeps the point: its angle is above every one kept before.
    bool Offer(IntPoint point) noexcept;

private:
    // The cosine at the vertex as an exact-integer quotient, when the point lies where that orders the computed
    // angles (see Offer).
    bool Cosine(IntPoint point, double* cosine) const noexcept;
    double BestAngle() noexcept;

    IntPoint m_vertex;
    IntPoint m_a;
    bool m_kept = false;
    IntPoint m_best;
    bool m_bestAngleKnown = true;
    double m_bestAngle = 0;
    bool m_bestCosineKnown = false;
    double m_bestCosine = 0;
};

double PointDistance(IntPoint a, IntPoint b) noexcept;
// (a - origin) . (b - origin); saturates to the int64 range.
std::int64_t DotProduct(const IntPoint& origin, const IntPoint& a, const IntPoint& b) noexcept;
std::int64_t CrossProduct(const IntPoint& a, const IntPoint& b) noexcept;
// Radians; a vertical vector gives exactly +-1.570796326795.
double VectorAngle(std::int64_t dx, std::int64_t dy) noexcept;
// Bretschneider's formula; NaN when the corners do not form a quadrilateral.
double QuadrilateralArea(IntPoint p1, IntPoint p2, IntPoint p3, IntPoint p4) noexcept;
// True when p lies on the non-negative side of every edge q1->q2->q3->q4->q1 (edges count as inside).
bool PointInQuad(IntPoint p, IntPoint q1, IntPoint q2, IntPoint q3, IntPoint q4) noexcept;
// from + direction * distance / |direction|, rounded; a zero direction counts as length 1.
void PointAlongVector(IntPoint* out, IntPoint from, const IntPoint& direction, double distance) noexcept;
// Value forms of SetDirectionBetween and PointAlongVector, for use in expressions.
inline IntPoint DirectionBetween(IntPoint from, IntPoint to) noexcept {
    IntPoint d;
    d.SetDirectionBetween(from, to);
    return d;
}
inline IntPoint PointAlong(IntPoint from, const IntPoint& direction, double distance) noexcept {
    IntPoint out;
    PointAlongVector(&out, from, direction, distance);
    return out;
}
// Foot of the perpendicular from p onto the line; a zero direction gives (INT_MIN, INT_MIN).
void ProjectPointOnLine(IntPoint* out, IntPoint p, IntPoint linePoint, const IntPoint& direction) noexcept;
// Where p1 + t d1 meets p2 + s d2, rounded. Parallel lines give a saturated point outside any image.
void IntersectLines(IntPoint* out, IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) noexcept;
void LineIntersection(IntPoint* out, IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) noexcept;
// As IntersectLines, but false (out untouched) for parallel lines.
bool IntersectLinesChecked(IntPoint* out, IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) noexcept;
// The direction of the angle sum of a and b, reduced by its Gcd; (0, 0) stays (0, 0).
void CombineDirections(IntPoint* out, const IntPoint& a, const IntPoint& b) noexcept;
// Reduced direction halfway between a and b.
void BisectorDirection(IntPoint* out, const IntPoint& a, const IntPoint& b) noexcept;
// Greatest common divisor of |a| and |b|; |a| when b is 0. 2^63 saturates to INT64_MAX.
std::int64_t Gcd(std::int64_t a, std::int64_t b) noexcept;

// Component-wise sum and difference (a detector's start plus an offset, a point minus a start); components
// that leave the int range saturate. Inline: pixel walks add a step per pixel.
namespace IntPointDetail {
constexpr int Clamp(std::int64_t value) noexcept {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int>(value);
}
} // namespace IntPointDetail

inline IntPoint operator+(const IntPoint& a, const IntPoint& b) noexcept {
    return IntPoint(IntPointDetail::Clamp(std::int64_t{a.x} + b.x), IntPointDetail::Clamp(std::int64_t{a.y} + b.y));
}
inline IntPoint operator-(const IntPoint& a, const IntPoint& b) noexcept {
    return IntPoint(IntPointDetail::Clamp(std::int64_t{a.x} - b.x), IntPointDetail::Clamp(std::int64_t{a.y} - b.y));
}
inline IntPoint& operator+=(IntPoint& accumulator, const IntPoint& p) noexcept {
    accumulator = accumulator + p;
    return accumulator;
}
