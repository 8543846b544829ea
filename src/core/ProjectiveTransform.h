#pragma once

#include "core/IntPoint.h"
#include "core/LineFit.h"

#include <array>
#include <cstddef>

// 3 x 3 projective map, row-major: (u, v) -> ((m0 u + m1 v + m2) / w, (m3 u + m4 v + m5) / w) with
// w = m6 u + m7 v + m8. A plain value; every setter writes all nine entries.
struct PerspectiveTransform {
    std::array<double, 9> m{};

    // A point at infinity (w == 0) gives (kFar, kFar).
    DoublePoint Apply(double u, double v) const;

    // Maps (0, 0), (1, 0), (1, 1), (0, 1) to p0, p1, p2, p3.
    void SetSquareToQuad(const DoublePoint& p0, const DoublePoint& p1, const DoublePoint& p2, const DoublePoint& p3);
    void SetQuadToSquare(const DoublePoint& p0, const DoublePoint& p1, const DoublePoint& p2, const DoublePoint& p3);
    // The adjugate; a projective map is defined up to a factor, so it serves as the inverse.
    void SetAdjoint(const PerspectiveTransform& source);
    void SetInverse(const PerspectiveTransform& source);
    // a x b: applying the product applies b first, then a.
    void SetProduct(const PerspectiveTransform& a, const PerspectiveTransform& b);
    // Maps each q_i to p_i.
    void SetQuadToQuad(const DoublePoint& q0, const DoublePoint& q1, const DoublePoint& q2, const DoublePoint& q3,
                       const DoublePoint& p0, const DoublePoint& p1, const DoublePoint& p2, const DoublePoint& p3);
    // The corners of an n x n grid in reading order (top-left, top-right, bottom-left, bottom-right) to
    // p0 .. p3, which come in the same order.
    void SetGridToQuad(IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n);
    void SetGridToQuadReal(DoublePoint p0, DoublePoint p1, DoublePoint p2, DoublePoint p3, int n);
    // The corners of the rectangle a..b in reading order to p0 .. p3.
    void SetRectToQuad(IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, const IntPoint& a, const IntPoint& b);

    // Stands for infinity in degenerate maps and in points at infinity.
    static constexpr double kFar = 1e30;
};

// Apply along a line on which one coordinate stays fixed: the fixed coordinate's products are formed once and
// the sums take the products in Apply's order (a + b is b + a), so every point is Apply's. A plain value.
class TransformAlongLine {
public:
    // The points (varying, fixed) when fixedIsV, else (fixed, varying).
    TransformAlongLine(const PerspectiveTransform& transform, bool fixedIsV, double fixed) {
        const std::array<double, 9>& m = transform.m;
        const std::size_t f = fixedIsV ? 1 : 0;
        const std::size_t g = 1 - f;
        m_x = {m[g], m[f] * fixed, m[2]};
        m_y = {m[3 + g], m[3 + f] * fixed, m[5]};
        m_w = {m[6 + g], m[6 + f] * fixed, m[8]};
    }
    DoublePoint At(double varying) const {
        const double w = m_w[0] * varying + m_w[1] + m_w[2];
        if (w == 0) {
            return {PerspectiveTransform::kFar, PerspectiveTransform::kFar};
        }
        return {(m_x[0] * varying + m_x[1] + m_x[2]) / w, (m_y[0] * varying + m_y[1] + m_y[2]) / w};
    }

private:
    // Per output: the varying coordinate's factor, the fixed one's product, the constant.
    std::array<double, 3> m_x;
    std::array<double, 3> m_y;
    std::array<double, 3> m_w;
};
