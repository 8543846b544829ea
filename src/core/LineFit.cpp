/*
 * Fits a least-squares line through the stored points and intersects two such lines. Fit picks the
 * independent axis, x or y, and records it in m_xOnY; the residual and both intersections read
 * that flag with the slope and intercept, so they depend on an earlier successful Fit.
 */
#include "core/LineFit.h"

#include "core/SaturatingCast.h"

#include <cmath>

double DoublePoint::Length() const {
    return std::sqrt(x * x + y * y);
}

bool LineFit::Fit() {
    m_sumX = m_sumY = m_spread = m_lastCentred = m_intercept = m_slope = 0;
    m_xOnY = false;
    if (m_points.size() <= 3)
        return false;
    for (const DoublePoint& p : m_points) {
        m_sumX += p.x;
        m_sumY += p.y;
    }
    const auto n = static_cast<double>(m_points.size());
    const DoublePoint& first = m_points.front();
    const DoublePoint& last = m_points.back();
    // The axis with the larger first-to-last extent is independent, x on a tie: from (0, 0) to (2,
    // 10), x is fitted as a function of y, keeping steep slopes small.
    m_xOnY = !(std::fabs(first.x - last.x) >= std::fabs(first.y - last.y));
    const double sumIndependent = m_xOnY ? m_sumY : m_sumX;
    const double sumDependent = m_xOnY ? m_sumX : m_sumY;
    double s = 0;
    for (const DoublePoint& p : m_points) {
        const double d = (m_xOnY ? p.y : p.x) - sumIndependent / n;
        m_spread += d * d;
        // The dependent value needs no centring, because the deviations d sum to zero apart from
        // rounding.
        s += (m_xOnY ? p.x : p.y) * d;
        m_lastCentred = d;
    }
    m_slope = m_spread == 0 ? kVerticalSlope : s / m_spread;
    m_intercept = (sumDependent - m_slope * sumIndependent) / n;
    return true;
}

// Root of the summed squares, not a mean, so it grows with the point count; deviations run along
// the dependent axis, not perpendicular to the line.
double LineFit::GetResidual() const {
    double sum = 0;
    for (const DoublePoint& p : m_points) {
        const double independent = m_xOnY ? p.y : p.x;
        const double dependent = m_xOnY ? p.x : p.y;
        const double deviation = m_slope * independent + m_intercept - dependent;
        sum += deviation * deviation;
    }
    return std::sqrt(sum);
}

bool LineFit::IntersectInt(const LineFit& other, IntPoint* out) const {
    if (out == nullptr)
        return false;
    if (m_xOnY == other.m_xOnY) {
        if (m_slope == other.m_slope)
            return false;
        // Both lines share an independent axis; t is the position on it, rounded before d is
        // computed from it.
        const int t = Solvaren::RoundToInt((other.m_intercept - m_intercept) / (m_slope - other.m_slope));
        const int d = Solvaren::RoundToInt(t * m_slope + m_intercept);
        *out = m_xOnY ? IntPoint(d, t) : IntPoint(t, d);
        return true;
    }
    const LineFit& yOnX = m_xOnY ? other : *this;
    const LineFit& xOnY = m_xOnY ? *this : other;
    // With different axes, a slope product of 1 means parallel: y = 2x and x = 0.5y.
    if (yOnX.m_slope * xOnY.m_slope == 1)
        return false;
    const int x =
        Solvaren::RoundToInt((xOnY.m_slope * yOnX.m_intercept + xOnY.m_intercept) / (1 - yOnX.m_slope * xOnY.m_slope));
    // y follows from the rounded x, so the point lies on the y-on-x line's pixel column.
    const int y = Solvaren::RoundToInt(yOnX.m_slope * x + yOnX.m_intercept);
    *out = IntPoint(x, y);
    return true;
}

bool LineFit::Intersect(const LineFit& other, DoublePoint* out) const {
    if (out == nullptr)
        return false;
    if (m_xOnY == other.m_xOnY) {
        if (m_slope == other.m_slope)
            return false;
        const double t = (other.m_intercept - m_intercept) / (m_slope - other.m_slope);
        const double d = t * m_slope + m_intercept;
        *out = m_xOnY ? DoublePoint{d, t} : DoublePoint{t, d};
        return true;
    }
    const LineFit& yOnX = m_xOnY ? other : *this;
    const LineFit& xOnY = m_xOnY ? *this : other;
    if (yOnX.m_slope * xOnY.m_slope == 1)
        return false;
    // Substituting y = ax + b into x = cy + d gives x = (cb + d) / (1 - ac).
    const double x = (xOnY.m_slope * yOnX.m_intercept + xOnY.m_intercept) / (1 - yOnX.m_slope * xOnY.m_slope);
    *out = DoublePoint{x, yOnX.m_slope * x + yOnX.m_intercept};
    return true;
}
