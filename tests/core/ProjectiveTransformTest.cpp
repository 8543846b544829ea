/*
 * Checks projective maps stored as nine row-major coefficients, where (u, v) goes to (x / w, y /
 * w). Cases with known numbers come first: corner pairs, affine and degenerate quads, inverse,
 * adjugate and product. Seeded random quads then test that mapping there and back returns the
 * starting point, and that stepping along a row or column agrees with evaluating point by point.
 * The tests share no state; each fills its transforms through the Set calls, or by writing m
 * directly, before applying them.
 */
#include "core/ProjectiveTransform.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

// The tolerance is absolute and applies to each coordinate separately; 0 demands exact equality.
void ExpectPoint(const DoublePoint& got, const DoublePoint& want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

TEST(PerspectiveTransform, Maps) {
    struct Row {
        std::string name;
        PerspectiveTransform transform;
        DoublePoint in;
        DoublePoint out;
    };
    PerspectiveTransform square;
    // The square calls take the corners going round: (0, 0), (1, 0), (1, 1), (0, 1). The grid and
    // rectangle calls below take them in reading order, so there the fourth point, not the third,
    // lies opposite the first. Mixing up the two orders would cross the quad's sides.
    square.SetSquareToQuad({0, 0}, {10, 0}, {10, 10}, {0, 10});
    PerspectiveTransform trapezoid;
    trapezoid.SetSquareToQuad({0, 0}, {10, 0}, {8, 6}, {2, 6});
    PerspectiveTransform toSquare;
    toSquare.SetQuadToSquare({0, 0}, {10, 0}, {8, 6}, {2, 6});
    PerspectiveTransform grid;
    grid.SetGridToQuad({10, 12}, {110, 5}, {3, 97}, {120, 130}, 20);
    PerspectiveTransform gridReal;
    gridReal.SetGridToQuadReal({10.5, 12}, {110, 5.25}, {3, 97}, {120, 130}, 21);
    PerspectiveTransform rect;
    rect.SetRectToQuad({0, 0}, {50, 10}, {-5, 40}, {60, 45}, {10, 20}, {30, 60});
    PerspectiveTransform atInfinity;
    // With a bottom row of zeros w is 0 for this input, so there is nothing to divide by and Apply
    // answers 1e30 in both coordinates.
    atInfinity.m = {1, 2, 3, 4, 5, 6, 0, 0, 0};
    const std::vector<Row> rows = {
        {"square scaled by 10: centre", square, {0.5, 0.5}, {5, 5}},
        {"square scaled by 10: corner", square, {1, 0}, {10, 0}},
        {"trapezoid: (1, 1) to p2", trapezoid, {1, 1}, {8, 6}},
        {"trapezoid: (0, 1) to p3", trapezoid, {0, 1}, {2, 6}},
        {"adjugate as inverse: p2 to (1, 1)", toSquare, {8, 6}, {1, 1}},
        {"adjugate as inverse: p1 to (1, 0)", toSquare, {10, 0}, {1, 0}},
        {"grid n = 20: (0, 0) to p0", grid, {0, 0}, {10, 12}},
        {"grid n = 20: (20, 0) to p1", grid, {20, 0}, {110, 5}},
        {"grid n = 20: (0, 20) to p2", grid, {0, 20}, {3, 97}},
        {"grid n = 20: (20, 20) to p3", grid, {20, 20}, {120, 130}},
        {"real grid n = 21: (21, 0) to p1", gridReal, {21, 0}, {110, 5.25}},
        {"rectangle: a to p0", rect, {10, 20}, {0, 0}},
        {"rectangle: (b.x, a.y) to p1", rect, {30, 20}, {50, 10}},
        {"rectangle: (a.x, b.y) to p2", rect, {10, 60}, {-5, 40}},
        {"rectangle: b to p3", rect, {30, 60}, {60, 45}},
        {"w = 0 is a point at infinity", atInfinity, {3, 4}, {1e30, 1e30}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectPoint(row.transform.Apply(row.in.x, row.in.y), row.out, 1e-9);
    }
}

TEST(PerspectiveTransform, ParallelogramIsAffine) {
    PerspectiveTransform t;
    // Opposite corners have equal sums, (1, 2) + (6, 7) = (5, 3) + (2, 6) = (7, 9), so no
    // perspective part remains. The columns of the result are p1 - p0 = (4, 1), p3 - p0 = (1, 4)
    // and p0 itself.
    t.SetSquareToQuad({1, 2}, {5, 3}, {6, 7}, {2, 6});
    const std::array<double, 9> want = {4, 1, 1, 1, 4, 2, 0, 0, 1};
    EXPECT_EQ(t.m, want);
}

TEST(PerspectiveTransform, DegenerateQuadGivesFarEntries) {
    // p1, p2 and p3 on one line: den = 0.
    PerspectiveTransform t;
    // Both perspective entries become 1e30 in place of a quotient, and the others agree with that:
    // m[0] is 1 + 1e30 * 1, where the 1 is lost to rounding, and m[1] is 3 + 1e30 * 3, which may
    // miss the literal 3e30 by a last bit and so gets the looser comparison.
    t.SetSquareToQuad({0, 0}, {1, 0}, {2, 0}, {3, 0});
    EXPECT_EQ(t.m[6], 1e30);
    EXPECT_EQ(t.m[7], 1e30);
    EXPECT_EQ(t.m[0], 1e30);
    EXPECT_DOUBLE_EQ(t.m[1], 3e30);
    EXPECT_EQ(t.m[2], 0);
    EXPECT_EQ(t.m[8], 1);
}

TEST(PerspectiveTransform, InverseOfSingularMatrixIsTheAdjugate) {
    PerspectiveTransform singular;
    // The second row is twice the first, so the determinant is 0 and SetInverse has to leave the
    // adjugate undivided.
    singular.m = {1, 2, 3, 2, 4, 6, 1, 0, 1};
    PerspectiveTransform inverse;
    inverse.SetInverse(singular);
    PerspectiveTransform adjoint;
    adjoint.SetAdjoint(singular);
    EXPECT_EQ(inverse.m, adjoint.m);

    PerspectiveTransform scale;
    scale.m = {2, 0, 0, 0, 4, 0, 0, 0, 1};
    inverse.SetInverse(scale);
    const std::array<double, 9> want = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 1};
    EXPECT_EQ(inverse.m, want);
    // Source and target are the same object, so entries must be read before they are overwritten.
    // For diag(0.5, 0.25, 1) the cofactors are 0.25 * 1, 0.5 * 1 and 0.5 * 0.25 = 0.125.
    inverse.SetAdjoint(inverse); // in place
    const std::array<double, 9> adjugate = {0.25, 0, 0, 0, 0.5, 0, 0, 0, 0.125};
    EXPECT_EQ(inverse.m, adjugate);
}

TEST(PerspectiveTransform, ProductAppliesTheRightFactorFirst) {
    PerspectiveTransform translate;
    translate.m = {1, 0, 5, 0, 1, 0, 0, 0, 1};
    PerspectiveTransform scale;
    scale.m = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    PerspectiveTransform product;
    product.SetProduct(translate, scale);
    // Scaling first gives (2, 2), then the shift gives (7, 2); the opposite order would give (12,
    // 2). Squared below, the map goes on from (7, 2) to (14, 4) and (19, 4).
    ExpectPoint(product.Apply(1, 1), {7, 2}, 0);
    product.SetProduct(product, product); // in place: scale, translate, scale, translate
    ExpectPoint(product.Apply(1, 1), {19, 4}, 0);
}

// Convex quads around a rectangle, corners in reading order.
std::array<DoublePoint, 4> RandomQuad(std::mt19937& random) {
    std::uniform_real_distribution<double> origin(-500, 500);
    std::uniform_real_distribution<double> size(50, 1500);
    // A corner moves by at most a fifth of each side, so left and right corners stay at least 0.6
    // * w apart, 30 units for the smallest width, and the quad cannot fold over.
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    const double x = origin(random);
    const double y = origin(random);
    const double w = size(random);
    const double h = size(random);
    return {DoublePoint{x + jitter(random) * w, y + jitter(random) * h},
            DoublePoint{x + w + jitter(random) * w, y + jitter(random) * h},
            DoublePoint{x + jitter(random) * w, y + h + jitter(random) * h},
            DoublePoint{x + w + jitter(random) * w, y + h + jitter(random) * h}};
}

TEST(PerspectiveTransform, RandomQuadsMapCornersAndInvert) {
    std::mt19937 random(7001);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const auto p = RandomQuad(random);
        const int n = std::uniform_int_distribution<int>(1, 177)(random);
        PerspectiveTransform grid;
        grid.SetGridToQuadReal(p[0], p[1], p[2], p[3], n);
        const std::array<DoublePoint, 4> corners = {DoublePoint{0, 0}, DoublePoint{static_cast<double>(n), 0},
                                                    DoublePoint{0, static_cast<double>(n)},
                                                    DoublePoint{static_cast<double>(n), static_cast<double>(n)}};
        for (size_t i = 0; i < 4; ++i)
            ExpectPoint(grid.Apply(corners[i].x, corners[i].y), p[i], 1e-9);

        const auto q = RandomQuad(random);
        PerspectiveTransform forward;
        forward.SetQuadToQuad(q[0], q[1], q[2], q[3], p[0], p[1], p[2], p[3]);
        PerspectiveTransform backward;
        backward.SetInverse(forward);
        PerspectiveTransform adjoint;
        // The adjugate is the inverse times the determinant. That factor scales x, y and w alike
        // and cancels in the division, so both matrices must lead back to the same point.
        adjoint.SetAdjoint(forward);
        for (size_t i = 0; i < 4; ++i)
            ExpectPoint(forward.Apply(q[i].x, q[i].y), p[i], 1e-9);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int k = 0; k < 8; ++k) {
            // A point inside q, between its corners.
            const double s = unit(random);
            const double t = unit(random);
            const DoublePoint top = q[0] * (1 - s) + q[1] * s;
            const DoublePoint bottom = q[2] * (1 - s) + q[3] * s;
            const DoublePoint in = top * (1 - t) + bottom * t;
            const DoublePoint there = forward.Apply(in.x, in.y);
            ExpectPoint(backward.Apply(there.x, there.y), in, 1e-9);
            ExpectPoint(adjoint.Apply(there.x, there.y), in, 1e-9);
        }
    }
}

// TransformAlongLine gives Apply's points bit for bit, along rows and columns: perspective and affine maps,
// negative, large and half-unit coordinates, and points at infinity (w exactly 0).
TEST(PerspectiveTransform, AlongALineIsApply) {
    std::mt19937 random(20261216);
    std::vector<PerspectiveTransform> transforms;
    for (int k = 0; k < 200; ++k) {
        const auto p = RandomQuad(random);
        const auto q = RandomQuad(random);
        PerspectiveTransform t;
        if (k % 2 == 0) {
            t.SetQuadToQuad(q[0], q[1], q[2], q[3], p[0], p[1], p[2], p[3]);
        } else {
            // Taking p1 + p2 - p0 as the fourth corner completes a parallelogram, which makes the
            // maps for odd k affine.
            t.SetGridToQuadReal(p[0], p[1], p[2], {p[1].x + p[2].x - p[0].x, p[1].y + p[2].y - p[0].y}, 1 + k % 177);
        }
        transforms.push_back(t);
    }
    // w = u + v - 5 vanishes along a line through the grid.
    transforms.push_back(PerspectiveTransform{{3, 1, 2, 1, 4, -7, 1, 1, -5}});
    // Here w = 0.25u - 0.5v is 0 wherever u = 2v; both factors are exact in binary, so w comes out
    // as exactly 0.
    transforms.push_back(PerspectiveTransform{{3, 1, 2, 1, 4, -7, 0.25, -0.5, 0}});
    // NaN compares unequal to itself, so two NaN results need a test of their own to count as
    // agreement.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    std::uniform_int_distribution<int> coordinate(-3000, 3000);
    for (std::size_t n = 0; n < transforms.size(); ++n) {
        SCOPED_TRACE(n);
        const PerspectiveTransform& t = transforms[n];
        for (int k = 0; k < 60; ++k) {
            // The first ten lines lie at -5 to 4, near enough for the last two maps to meet w = 0:
            // with w = u + v - 5, fixed 4 meets it at varying 1.
            const double fixed = k < 10 ? k - 5 : coordinate(random) + (k % 3 == 0 ? 0.5 : 0);
            for (const bool fixedIsV : {false, true}) {
                const TransformAlongLine along(t, fixedIsV, fixed);
                for (int j = -8; j <= 8; ++j) {
                    const double varying = j < 8 ? j : coordinate(random) + 0.5;
                    const DoublePoint want = fixedIsV ? t.Apply(varying, fixed) : t.Apply(fixed, varying);
                    const DoublePoint got = along.At(varying);
                    ASSERT_TRUE(same(got.x, want.x) && same(got.y, want.y))
                        << fixed << (fixedIsV ? " fixed v, u " : " fixed u, v ") << varying;
                }
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
