/*
 * Builds projective maps by going through the unit square. A quad-to-quad map takes the source
 * quad to the square by an adjugate, then the square to the target quad, and multiplies the two.
 * The grid and rectangle setters only supply source corners for that path. No step normalises the
 * result, since a common factor in the nine entries cancels when Apply divides by w.
 */
#include "core/ProjectiveTransform.h"

#include <cstddef>

namespace {

DoublePoint ToDouble(const IntPoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

} // namespace

DoublePoint PerspectiveTransform::Apply(double u, double v) const {
    // TransformAlongLine repeats these sums, so keep the constant last here and in the return
    // below; another order could round differently and its points would no longer equal these.
    const double w = m[6] * u + m[7] * v + m[8];
    if (w == 0)
        return {kFar, kFar};
    return {(m[0] * u + m[1] * v + m[2]) / w, (m[3] * u + m[4] * v + m[5]) / w};
}

void PerspectiveTransform::SetSquareToQuad(const DoublePoint& p0, const DoublePoint& p1, const DoublePoint& p2,
                                           const DoublePoint& p3) {
    const double sx = p0.x - p1.x + p2.x - p3.x;
    const double sy = p0.y - p1.y + p2.y - p3.y;
    // Both sums vanish when p0 + p2 equals p1 + p3, that is, when the diagonals share a midpoint.
    if (sx == 0 && sy == 0) {
        // A parallelogram: the map is affine.
        m = {p1.x - p0.x, p2.x - p1.x, p0.x, p1.y - p0.y, p2.y - p1.y, p0.y, 0, 0, 1};
        return;
    }
    const double den = (p1.x - p2.x) * (p3.y - p2.y) - (p3.x - p2.x) * (p1.y - p2.y);
    double m6 = kFar;
    double m7 = kFar;
    // den is the cross product of the edges from p2 to p1 and to p3. It is zero when these three
    // points are collinear; m6 and m7 then keep kFar, which avoids a division by zero.
    if (den != 0) {
        m6 = ((p3.y - p2.y) * sx - (p3.x - p2.x) * sy) / den;
        m7 = ((p1.x - p2.x) * sy - (p1.y - p2.y) * sx) / den;
    }
    m = {p1.x * (m6 + 1) - p0.x,
         p3.x * (m7 + 1) - p0.x,
         p0.x,
         p1.y * (m6 + 1) - p0.y,
         p3.y * (m7 + 1) - p0.y,
         p0.y,
         m6,
         m7,
         1};
}

void PerspectiveTransform::SetQuadToSquare(const DoublePoint& p0, const DoublePoint& p1, const DoublePoint& p2,
                                           const DoublePoint& p3) {
    PerspectiveTransform toQuad;
    toQuad.SetSquareToQuad(p0, p1, p2, p3);
    SetAdjoint(toQuad);
}

// Writes the transposed cofactors, so source times the result is the determinant times the
// identity. For the diagonal (2, 2, 1) it gives (2, 2, 4), which takes (2, 2) back to (4 / 4, 4 /
// 4) = (1, 1).
void PerspectiveTransform::SetAdjoint(const PerspectiveTransform& source) {
    const std::array<double, 9> s = source.m; // source may be this
    m = {s[4] * s[8] - s[7] * s[5], s[7] * s[2] - s[1] * s[8], s[1] * s[5] - s[4] * s[2],
         s[6] * s[5] - s[3] * s[8], s[8] * s[0] - s[6] * s[2], s[2] * s[3] - s[5] * s[0],
         s[3] * s[7] - s[4] * s[6], s[6] * s[1] - s[7] * s[0], s[0] * s[4] - s[1] * s[3]};
}

void PerspectiveTransform::SetInverse(const PerspectiveTransform& source) {
    const std::array<double, 9>& s = source.m;
    // Taken before SetAdjoint, because s refers to source's own entries and these are overwritten
    // when source is this object. With a zero determinant the adjugate stays undivided.
    const double det =
        s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) + s[2] * (s[3] * s[7] - s[4] * s[6]);
    SetAdjoint(source);
    if (det != 0) {
        for (double& entry : m)
            entry /= det;
    }
}

void PerspectiveTransform::SetProduct(const PerspectiveTransform& a, const PerspectiveTransform& b) {
    std::array<double, 9> product{}; // a or b may be this
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column) {
            double sum = 0;
            for (size_t k = 0; k < 3; ++k)
                sum += a.m[row * 3 + k] * b.m[k * 3 + column];
            product[row * 3 + column] = sum;
        }
    }
    m = product;
}

void PerspectiveTransform::SetQuadToQuad(const DoublePoint& q0, const DoublePoint& q1, const DoublePoint& q2,
                                         const DoublePoint& q3, const DoublePoint& p0, const DoublePoint& p1,
                                         const DoublePoint& p2, const DoublePoint& p3) {
    PerspectiveTransform toSquare;
    toSquare.SetQuadToSquare(q0, q1, q2, q3);
    PerspectiveTransform toQuad;
    toQuad.SetSquareToQuad(p0, p1, p2, p3);
    // toSquare stands on the right because it must act first.
    SetProduct(toQuad, toSquare);
}

void PerspectiveTransform::SetGridToQuad(IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n) {
    SetGridToQuadReal(ToDouble(p0), ToDouble(p1), ToDouble(p2), ToDouble(p3), n);
}

void PerspectiveTransform::SetGridToQuadReal(DoublePoint p0, DoublePoint p1, DoublePoint p2, DoublePoint p3, int n) {
    const auto size = static_cast<double>(n);
    // Reading order crosses the square's ring order, but both quads are crossed alike, so each
    // corner still meets its partner. Here the square's (1, 1) goes to (0, n): m6 = 0 and m7 = -2
    // give w = -1, and (0 / -1, -n / -1) is the third corner.
    SetQuadToQuad({0, 0}, {size, 0}, {0, size}, {size, size}, p0, p1, p2, p3);
}

void PerspectiveTransform::SetRectToQuad(IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, const IntPoint& a,
                                         const IntPoint& b) {
    const DoublePoint da = ToDouble(a);
    const DoublePoint db = ToDouble(b);
    SetQuadToQuad(da, {db.x, da.y}, {da.x, db.y}, db, ToDouble(p0), ToDouble(p1), ToDouble(p2), ToDouble(p3));
}
