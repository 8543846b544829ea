#pragma once

#include "core/IntPoint.h"
#include "core/SaturatingCast.h"

#include <vector>

// Real-valued 2-D point of the line fits and perspective maps.
struct DoublePoint {
    double x = 0;
    double y = 0;

    DoublePoint operator-(const DoublePoint& other) const { return {x - other.x, y - other.y}; }
    DoublePoint operator+(const DoublePoint& other) const { return {x + other.x, y + other.y}; }
    DoublePoint operator*(double factor) const { return {x * factor, y * factor}; }
    DoublePoint operator/(double divisor) const { return {x / divisor, y / divisor}; }
    double Length() const;
    // The point divided by its length; a zero point gives NaN coordinates, so callers must not pass one.
    DoublePoint Normalized() const { return *this / Length(); }
};

// The pixel a point falls on by the engine's rounding (add 0.5, then truncate).
inline IntPoint RoundedPoint(const DoublePoint& p) {
    return IntPoint(Solvaren::RoundToInt(p.x), Solvaren::RoundToInt(p.y));
}

// Least-squares straight line through points. It picks its own independent axis from the first and the
// last point: y = slope x + intercept, or x = slope y + intercept when IsXOnY(). Owned by one reader.
class LineFit {
public:
    void AddPoint(const DoublePoint& point) { m_points.push_back(point); }
    // False for 3 points or fewer.
    bool Fit();
    // Root of the summed squared deviations along the dependent axis (not divided by the count).
    double GetResidual() const;
    // Where the two fitted lines meet, rounded (+ 0.5, then truncated); false for parallel lines.
    bool IntersectInt(const LineFit& other, IntPoint* out) const;
    bool Intersect(const LineFit& other, DoublePoint* out) const;

    double GetSlope() const { return m_slope; }
    double GetIntercept() const { return m_intercept; }
    bool IsXOnY() const { return m_xOnY; }
    // A line known from elsewhere rather than fitted: only the line changes, the points and sums stay.
    void SetLine(double slope, double intercept, bool xOnY) {
        m_slope = slope;
        m_intercept = intercept;
        m_xOnY = xOnY;
    }
    double GetSpread() const { return m_spread; }
    double GetLastCentred() const { return m_lastCentred; }
    double GetSumX() const { return m_sumX; }
    double GetSumY() const { return m_sumY; }
    const std::vector<DoublePoint>& GetPoints() const { return m_points; }

    // The slope given to a fit whose independent coordinates do not spread at all.
    static constexpr double kVerticalSlope = 1e100;

private:
    double m_sumX = 0;
    double m_sumY = 0;
    double m_spread = 0; // sum of squared centred independent coordinates
    double m_lastCentred = 0;
    double m_intercept = 0;
    double m_slope = 0;
    bool m_xOnY = false;
    std::vector<DoublePoint> m_points;
};
