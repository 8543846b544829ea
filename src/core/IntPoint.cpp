#include "core/IntPoint.h"

#include "core/AngleConstants.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <climits>
#include <cmath>

using Solvaren::ClampToInt;
using Solvaren::ClampToInt64;
using Solvaren::Int128;
using Solvaren::kDegreesPerRadian;
using Solvaren::kHalfPiTo11Places;
using Solvaren::kPi;
using Solvaren::NegateSaturated;
using Solvaren::RoundToInt;
using Solvaren::TruncToInt;
using Solvaren::TruncToInt64;

namespace {

// The largest distance whose split along a direction is done in 64 bits.
constexpr std::int64_t kSplitIn64Bits = std::int64_t{1} << 31;

constexpr Int128 Abs128(Int128 v) {
    return v < 0 ? -v : v;
}

constexpr bool FitsInt(Int128 v) {
    return v >= INT_MIN && v <= INT_MAX;
}
constexpr bool FitsInt64(Int128 v) {
    return v >= INT64_MIN && v <= INT64_MAX;
}

double Length(std::int64_t dx, std::int64_t dy) {
    return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

// Divides (dx, dy) by its Gcd. Spans of 2^32 px and sums of products need more than an int; such a
// direction is halved until it fits, keeping its angle to within the lost low bit.
IntPoint ReducedDirection(Int128 dx, Int128 dy) {
    while (!FitsInt64(dx) || !FitsInt64(dy)) {
        dx /= 2;
        dy /= 2;
    }
    auto x = static_cast<std::int64_t>(dx);
    auto y = static_cast<std::int64_t>(dy);
    for (;;) {
        if (x != 0 || y != 0) {
            const std::int64_t g = Gcd(x, y);
            x /= g;
            y /= g;
        }
        if (FitsInt(x) && FitsInt(y)) {
            return IntPoint(static_cast<int>(x), static_cast<int>(y));
        }
        x /= 2;
        y /= 2;
    }
}

// The smallest |dot| / |cross| of vectors within the angle: cot(degrees), 11 for 5 degrees.
std::int64_t ParallelFactor(unsigned degrees) {
    if (degrees >= 90) {
        return 0;
    }
    return static_cast<std::int64_t>(1.0 / std::tan(degrees / kDegreesPerRadian));
}

double ClampedAcosDegrees(double cosine) {
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegreesPerRadian;
}

// Points and directions within 2^19 keep each product of the numerators below 2^58 and their sums below 2^60.
constexpr std::uint32_t kSmallCoordinate = std::uint32_t{1} << 19;

// A coordinate in [-2^19, 2^19) moved to [0, 2^20): the bitwise or of such values stays below 2^20 too.
constexpr std::uint32_t SmallOffset(int v) {
    return static_cast<std::uint32_t>(v) + kSmallCoordinate;
}

constexpr bool AreSmall(const IntPoint& p1, const IntPoint& d1, const IntPoint& p2, const IntPoint& d2) {
    return (SmallOffset(p1.x) | SmallOffset(p1.y) | SmallOffset(d1.x) | SmallOffset(d1.y) | SmallOffset(p2.x) |
            SmallOffset(p2.y) | SmallOffset(d2.x) | SmallOffset(d2.y)) < 2 * kSmallCoordinate;
}

IntPoint IntersectUnchecked(IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) {
    double numX = 0;
    double numY = 0;
    if (AreSmall(p1, d1, p2, d2)) {
        // The image's own coordinates: the same sums in 64 bits, which convert to double as the 128-bit ones do.
        numX = static_cast<double>(std::int64_t{d1.x} * d2.x * (std::int64_t{p2.y} - p1.y) +
                                   std::int64_t{p1.x} * d1.y * d2.x - std::int64_t{p2.x} * d1.x * d2.y);
        numY = static_cast<double>(std::int64_t{d1.y} * d2.y * (std::int64_t{p1.x} - p2.x) +
                                   std::int64_t{p2.y} * d1.y * d2.x - std::int64_t{p1.y} * d1.x * d2.y);
    } else {
        numX = static_cast<double>(Int128{d1.x} * d2.x * (std::int64_t{p2.y} - p1.y) + Int128{p1.x} * d1.y * d2.x -
                                   Int128{p2.x} * d1.x * d2.y);
        numY = static_cast<double>(Int128{d1.y} * d2.y * (std::int64_t{p1.x} - p2.x) + Int128{p2.y} * d1.y * d2.x -
                                   Int128{p1.y} * d1.x * d2.y);
    }
    const std::int64_t den = std::int64_t{d1.y} * d2.x - std::int64_t{d1.x} * d2.y;
    // A zero denominator (parallel lines) divides to +-inf or NaN, which saturate outside any image.
    return IntPoint(RoundToInt(numX / static_cast<double>(den)), RoundToInt(numY / static_cast<double>(den)));
}

} // namespace

void IntPoint::Negate() noexcept {
    SetNegated(*this);
}

void IntPoint::SetNegated(const IntPoint& src) noexcept {
    x = NegateSaturated(src.x);
    y = NegateSaturated(src.y);
}

void IntPoint::Rotate90() noexcept {
    SetRotated90(*this);
}

void IntPoint::SetRotated90(const IntPoint& src) noexcept {
    const int srcX = src.x;
    x = src.y;
    y = NegateSaturated(srcX);
}

void IntPoint::SetDirection(std::int64_t dx, std::int64_t dy) noexcept {
    *this = ReducedDirection(dx, dy);
}

void IntPoint::SetDirectionBetween(IntPoint from, IntPoint to) noexcept {
    SetDirection(std::int64_t{to.x} - from.x, std::int64_t{to.y} - from.y);
}

void IntPoint::SetFromAngle(unsigned degrees) noexcept {
    switch (degrees) {
    case 0:
        *this = IntPoint(1, 0);
        break;
    case 45:
        *this = IntPoint(1, 1);
        break;
    case 90:
        *this = IntPoint(0, 1);
        break;
    case 135:
        *this = IntPoint(-1, 1);
        break;
    case 180:
        *this = IntPoint(-1, 0);
        break;
    case 225:
        *this = IntPoint(-1, -1);
        break;
    case 270:
        *this = IntPoint(0, -1);
        break;
    case 315:
        *this = IntPoint(1, -1);
        break;
    default:
        break;
    }
}

void IntPoint::SetFromSlope(double slope, double tolerance) noexcept {
    int k = TruncToInt(slope);
    if (std::fabs(k - slope) <= tolerance || slope <= k) {
        *this = IntPoint(1, k);
        return;
    }
    // Convergents p/q of the continued fraction of the slope. One that no longer fits an int ends the
    // expansion with the previous one, which is then as close as an int direction can follow.
    std::int64_t pPrev = 1;
    std::int64_t qPrev = 0;
    std::int64_t p = k;
    std::int64_t q = 1;
    double t = slope;
    for (int term = 0; term < 20; ++term) {
        t = 1.0 / (t - k);
        k = TruncToInt(t);
        const std::int64_t pNext = k * p + pPrev;
        const std::int64_t qNext = k * q + qPrev;
        if (!FitsInt(pNext) || !FitsInt(qNext)) {
            break;
        }
        pPrev = p;
        qPrev = q;
        p = pNext;
        q = qNext;
        if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - slope) <= tolerance || !(t > k)) {
            break;
        }
    }
    *this = IntPoint(static_cast<int>(q), static_cast<int>(p));
}

void IntPoint::FitDirection(const std::vector<IntPoint>& points) noexcept {
    if (points.empty()) {
        Reset();
        return;
    }
    double sumX = 0;
    double sumY = 0;
    double sumXX = 0;
    double sumXY = 0;
    for (const IntPoint& pt : points) {
        sumX += pt.x;
        sumY += pt.y;
        sumXX += static_cast<double>(pt.x) * pt.x;
        sumXY += static_cast<double>(pt.x) * pt.y;
    }
    const auto n = static_cast<double>(points.size());
    const double sxx = sumXX - sumX * sumX / n;
    const double sxy = sumXY - sumX * sumY / n;
    IntPoint dir(0, 1);
    if (sxx != 0) {
        if (std::fabs(sxy / sxx) < 0.001) {
            dir = IntPoint(1, 0);
        } else {
            dir = ReducedDirection(Abs128(TruncToInt64(sxx + 0.5)), Abs128(TruncToInt64(sxy + 0.5)));
        }
    } else if (sxy != 0) {
        dir = IntPoint(1, 0);
    }
    if (points.back().x < points.front().x) {
        dir.x = NegateSaturated(dir.x);
    }
    if (points.back().y < points.front().y) {
        dir.y = NegateSaturated(dir.y);
    }
    *this = dir;
}

bool IntPoint::IsNearlyParallel(const IntPoint& other, unsigned degrees) const noexcept {
    const Int128 cross = Int128{x} * other.y - Int128{y} * other.x;
    if (cross == 0) {
        return true;
    }
    if (degrees == 0) {
        return false;
    }
    const Int128 dot = Int128{x} * other.x + Int128{y} * other.y;
    return Abs128(dot) >= ParallelFactor(degrees) * Abs128(cross);
}

IntPoint IntPoint::OffsetAlong(const IntPoint& direction, std::int64_t distance) const noexcept {
    const Int128 d = distance;
    Int128 nx = x;
    Int128 ny = y;
    if (direction.x == 0) {
        if (direction.y > 0) {
            ny += d;
        } else if (direction.y < 0) {
            ny -= d;
        }
    } else if (direction.y == 0) {
        nx += direction.x > 0 ? d : -d;
    } else if (distance >= -kSplitIn64Bits && distance <= kSplitIn64Bits) {
        // The split below in 64 bits: a distance within 2^31 (widened by at most one step) times a component
        // stays below 2^63, and 64-bit division truncates as the 128-bit one does.
        const std::int64_t dx = direction.x;
        const std::int64_t dy = direction.y;
        const std::int64_t f = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
        std::int64_t g = distance * dx / f;
        std::int64_t h = distance * dy / f;
        const std::int64_t ag = g < 0 ? -g : g;
        const std::int64_t ah = h < 0 ? -h : h;
        const std::int64_t r = distance >= 0 ? distance - ag - ah : ag + distance + ah;
        if (r != 0) {
            g = dx * (distance + r) / f;
            h = dy * (distance + r) / f;
        }
        return IntPoint(ClampToInt(Int128{x} + g), ClampToInt(Int128{y} + h));
    } else {
        // Split the distance over the components in proportion; when truncation loses a step, redo the
        // split with the distance widened by the lost remainder.
        const Int128 f = Abs128(direction.x) + Abs128(direction.y);
        Int128 g = d * direction.x / f;
        Int128 h = d * direction.y / f;
        const Int128 r = d >= 0 ? d - Abs128(g) - Abs128(h) : Abs128(g) + d + Abs128(h);
        if (r != 0) {
            g = direction.x * (d + r) / f;
            h = direction.y * (d + r) / f;
        }
        nx += g;
        ny += h;
    }
    return IntPoint(ClampToInt(nx), ClampToInt(ny));
}

IntPoint IntPoint::DivideBy(double factor) const noexcept {
    return IntPoint(TruncToInt(x / factor), TruncToInt(y / factor));
}

std::int64_t IntPoint::ChebyshevDistance(const IntPoint& other) const noexcept {
    return std::max(std::llabs(std::int64_t{other.x} - x), std::llabs(std::int64_t{other.y} - y));
}

double IntPoint::AngleAtVertex(const IntPoint& a, const IntPoint& b) const noexcept {
    const double p = PointDistance(*this, a);
    const double q = PointDistance(*this, b);
    const double r = PointDistance(a, b);
    const double den = -2.0 * p * q;
    if (den == 0) {
        return 90.0;
    }
    // Rounding can push the cosine of a straight angle just past -1, where acos has no value.
    return ClampedAcosDegrees((r * r - p * p - q * q) / den);
}

WidestAngleAtVertex::WidestAngleAtVertex(IntPoint vertex, IntPoint a) noexcept : m_vertex(vertex), m_a(a) {}

// The law-of-cosines angle that AngleAtVertex computes is off the true one by a few units in the last place of
// its cosine, magnified by at most (p + q)^2 / pq (p, q the legs) and by acos's slope. With the legs within a
// factor of 4 (the magnification at most 6.25), a cosine of magnitude at most 0.98 and coordinates below 2^25
// (the squares and dot product exact in doubles) both errors stay below 1e-13, far inside kCosineMargin: two
// points whose quotients differ by the margin have computed angles in the same order.
bool WidestAngleAtVertex::Cosine(IntPoint point, double* cosine) const noexcept {
    constexpr std::int64_t kLimit = std::int64_t{1} << 25;
    const std::int64_t ax = std::int64_t{m_a.x} - m_vertex.x;
    const std::int64_t ay = std::int64_t{m_a.y} - m_vertex.y;
    const std::int64_t bx = std::int64_t{point.x} - m_vertex.x;
    const std::int64_t by = std::int64_t{point.y} - m_vertex.y;
    if (std::llabs(ax) >= kLimit || std::llabs(ay) >= kLimit || std::llabs(bx) >= kLimit || std::llabs(by) >= kLimit) {
        return false;
    }
    const std::int64_t aa = ax * ax + ay * ay;
    const std::int64_t bb = bx * bx + by * by;
    if (aa == 0 || bb == 0 || 16 * aa < bb || 16 * bb < aa) {
        return false;
    }
    const double c =
        static_cast<double>(ax * bx + ay * by) / std::sqrt(static_cast<double>(aa) * static_cast<double>(bb));
    *cosine = c;
    return std::fabs(c) <= 0.98;
}

double WidestAngleAtVertex::BestAngle() noexcept {
    if (!m_bestAngleKnown) {
        m_bestAngle = m_vertex.AngleAtVertex(m_a, m_best);
        m_bestAngleKnown = true;
    }
    return m_bestAngle;
}

bool WidestAngleAtVertex::Offer(IntPoint point) noexcept {
    constexpr double kCosineMargin = 1e-9;
    double cosine = 0;
    const bool exact = Cosine(point, &cosine);
    if (exact && m_kept && m_bestCosineKnown) {
        // A larger cosine is a smaller angle.
        if (cosine >= m_bestCosine + kCosineMargin) {
            return false;
        }
        if (cosine <= m_bestCosine - kCosineMargin) {
            m_best = point;
            m_bestCosine = cosine;
            m_bestAngleKnown = false;
            return true;
        }
    }
    const double angle = m_vertex.AngleAtVertex(m_a, point);
    if (!(angle > BestAngle())) {
        return false;
    }
    m_kept = true;
    m_best = point;
    m_bestAngle = angle;
    m_bestAngleKnown = true;
    m_bestCosineKnown = exact;
    m_bestCosine = cosine;
    return true;
}

void IntPoint::Rotate(double radians) noexcept {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double rx = x * c - y * s;
    const double ry = x * s + y * c;
    x = TruncToInt(rx);
    y = TruncToInt(ry);
}

double IntPoint::AngleFrom(const IntPoint& origin) const noexcept {
    return VectorAngle(std::int64_t{x} - origin.x, std::int64_t{y} - origin.y);
}

double IntPoint::AngleDegrees() const noexcept {
    return std::atan2(y, x) * kDegreesPerRadian;
}

double IntPoint::AngleBetween(const IntPoint& other) const noexcept {
    const double lengthThis = Length(x, y);
    const double lengthOther = Length(other.x, other.y);
    if (lengthThis == 0 || lengthOther == 0) {
        return 0.0;
    }
    const Int128 dot = Int128{x} * other.x + Int128{y} * other.y;
    // As in AngleAtVertex, equal directions can give a cosine just above 1.
    return ClampedAcosDegrees(static_cast<double>(dot) / (lengthThis * lengthOther));
}

int IntPoint::StepsForDistance(double distance) const noexcept {
    if (!IsNonZero()) {
        return 0;
    }
    const double longer = static_cast<double>(std::max(std::llabs(x), std::llabs(y)));
    return TruncToInt(std::fabs(distance) * longer / Length(x, y));
}

double PointDistance(IntPoint a, IntPoint b) noexcept {
    return Length(std::int64_t{b.x} - a.x, std::int64_t{b.y} - a.y);
}

std::int64_t DotProduct(const IntPoint& origin, const IntPoint& a, const IntPoint& b) noexcept {
    const Int128 ax = std::int64_t{a.x} - origin.x;
    const Int128 ay = std::int64_t{a.y} - origin.y;
    const Int128 bx = std::int64_t{b.x} - origin.x;
    const Int128 by = std::int64_t{b.y} - origin.y;
    return ClampToInt64(ax * bx + ay * by);
}

std::int64_t CrossProduct(const IntPoint& a, const IntPoint& b) noexcept {
    // Each product of two ints lies within +-2^62, so the difference fits 64 bits.
    return std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
}

double VectorAngle(std::int64_t dx, std::int64_t dy) noexcept {
    if (dx == 0) {
        return dy < 0 ? -kHalfPiTo11Places : kHalfPiTo11Places;
    }
    return std::atan2(static_cast<double>(dy), static_cast<double>(dx));
}

double QuadrilateralArea(IntPoint p1, IntPoint p2, IntPoint p3, IntPoint p4) noexcept {
    const double s1 = PointDistance(p1, p2);
    const double s2 = PointDistance(p2, p3);
    const double s3 = PointDistance(p3, p4);
    const double s4 = PointDistance(p4, p1);
    const double h = (s1 + s2 + s3 + s4) / 2;
    const double angle2 = p2.AngleAtVertex(p1, p3);
    const double angle4 = p4.AngleAtVertex(p3, p1);
    const double v = std::cos((angle2 + angle4) / 2 * kPi / 180.0);
    return std::sqrt((h - s1) * (h - s2) * (h - s3) * (h - s4) - s1 * s2 * s3 * s4 * v * v);
}

bool PointInQuad(IntPoint p, IntPoint q1, IntPoint q2, IntPoint q3, IntPoint q4) noexcept {
    const IntPoint corners[5] = {q1, q2, q3, q4, q1};
    for (int i = 0; i < 4; ++i) {
        const IntPoint& start = corners[i];
        const IntPoint& end = corners[i + 1];
        const Int128 ex = std::int64_t{end.x} - start.x;
        const Int128 ey = std::int64_t{end.y} - start.y;
        const Int128 px = std::int64_t{p.x} - start.x;
        const Int128 py = std::int64_t{p.y} - start.y;
        if (ex * py - ey * px < 0) {
            return false;
        }
    }
    return true;
}

void PointAlongVector(IntPoint* out, IntPoint from, const IntPoint& direction, double distance) noexcept {
    if (out == nullptr) {
        return;
    }
    double length = Length(direction.x, direction.y);
    if (length == 0) {
        length = 1;
    }
    out->x = RoundToInt(from.x + direction.x * distance / length);
    out->y = RoundToInt(from.y + direction.y * distance / length);
}

void ProjectPointOnLine(IntPoint* out, IntPoint p, IntPoint linePoint, const IntPoint& direction) noexcept {
    if (out == nullptr) {
        return;
    }
    const Int128 dx = direction.x;
    const Int128 dy = direction.y;
    const Int128 numX = dx * dy * (std::int64_t{p.y} - linePoint.y) + p.x * dx * dx + linePoint.x * dy * dy;
    const Int128 numY = dx * dy * (std::int64_t{p.x} - linePoint.x) + linePoint.y * dx * dx + p.y * dy * dy;
    const auto den = static_cast<double>(dx * dx + dy * dy);
    out->x = RoundToInt(static_cast<double>(numX) / den);
    out->y = RoundToInt(static_cast<double>(numY) / den);
}

void IntersectLines(IntPoint* out, IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) noexcept {
    if (out != nullptr) {
        *out = IntersectUnchecked(p1, d1, p2, d2);
    }
}

void LineIntersection(IntPoint* out, IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) noexcept {
    IntersectLines(out, p1, d1, p2, d2);
}

bool IntersectLinesChecked(IntPoint* out, IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) noexcept {
    if (out == nullptr || std::int64_t{d1.y} * d2.x - std::int64_t{d1.x} * d2.y == 0) {
        return false;
    }
    *out = IntersectUnchecked(p1, d1, p2, d2);
    return true;
}

void CombineDirections(IntPoint* out, const IntPoint& a, const IntPoint& b) noexcept {
    if (out == nullptr) {
        return;
    }
    *out = ReducedDirection(Int128{a.x} * b.x - Int128{a.y} * b.y, Int128{a.x} * b.y + Int128{b.x} * a.y);
}

void BisectorDirection(IntPoint* out, const IntPoint& a, const IntPoint& b) noexcept {
    if (out == nullptr) {
        return;
    }
    const double la = Length(a.x, a.y);
    const double lb = Length(b.x, b.y);
    const double sx = a.x * lb + b.x * la;
    const double sy = a.y * lb + b.y * la;
    IntPoint dir;
    if (sx != 0) {
        dir.SetFromSlope(std::fabs(sy / sx), 0.005);
        if (sx < 0) {
            dir.x = NegateSaturated(dir.x);
        }
        if (sy < 0) {
            dir.y = NegateSaturated(dir.y);
        }
    } else {
        dir = IntPoint(0, sy > 0 ? 1 : sy < 0 ? -1 : 0);
    }
    *out = dir;
}

std::int64_t Gcd(std::int64_t a, std::int64_t b) noexcept {
    // Magnitudes in unsigned arithmetic: |INT64_MIN| has no signed 64-bit value.
    std::uint64_t ua = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
    std::uint64_t ub = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
    while (ub != 0) {
        const std::uint64_t rest = ua % ub;
        ua = ub;
        ub = rest;
    }
    return ua > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(ua);
}
