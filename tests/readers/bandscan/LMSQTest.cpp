/*
 * Checks the running least-squares fits: LMSQ for a straight line and LMSQQ for a parabola. Points
 * are added one at a time and the coefficients are asked for afterwards. Points that determine no
 * curve are covered too: the coefficients then come out non-finite, while RSquared throws.
 */
#include "readers/bandscan/LMSQ.h"

#include "readers/bandscan/LMSQQ.h"

#include <cmath>
#include <gtest/gtest.h>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

TEST(LMSQ, FitsAStraightLine) {
    LMSQ fit;
    fit.Add(0, 1);
    fit.Add(1, 3);
    fit.Add(2, 5);
    EXPECT_DOUBLE_EQ(fit.Slope(), 2.0);
    EXPECT_DOUBLE_EQ(fit.Intercept(), 1.0);
    EXPECT_DOUBLE_EQ(fit.RSquared(), 1.0);
}

// RSquared has no value when x or y does not vary. Callers have to catch an int here, since a
// handler for std::exception would not match it.
TEST(LMSQ, RSquaredThrowsTheIntZeroOnADegenerateFit) {
    struct Row {
        const char* name;
        double points[3][2];
    };
    const Row rows[] = {
        {"all points at one x", {{4, 1}, {4, 3}, {4, 7}}},
        {"all points at one y", {{1, 4}, {3, 4}, {7, 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LMSQ fit;
        for (const auto& p : row.points) {
            fit.AddReal(p[0], p[1]);
        }
        try {
            fit.RSquared();
            // Reached only if RSquared returned normally, which would otherwise let the test pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (int value) {
            EXPECT_EQ(value, 0);
        }
    }
}

// Slope does not throw in this case, unlike RSquared, so callers have to test the result
// themselves.
TEST(LMSQ, DegenerateSlopeIsNotFinite) {
    LMSQ fit;
    fit.Add(4, 1);
    fit.Add(4, 3);
    EXPECT_FALSE(std::isfinite(fit.Slope()));
}

TEST(LMSQ, RemoveWeightedRestoresEverySum) {
    LMSQ fit;
    fit.Add(0, 1);
    fit.Add(1, 3);
    fit.Add(2, 5);
    fit.Add(5, 2);
    LMSQ reference = fit;
    fit.AddWeighted(3, 7.5, -2.25);
    // Shows that the weighted point really moved the fit; otherwise the comparisons after its
    // removal would prove nothing.
    EXPECT_NE(fit.Slope(), reference.Slope());
    fit.RemoveWeighted(3, 7.5, -2.25);
    EXPECT_EQ(fit.Count(), reference.Count());
    EXPECT_DOUBLE_EQ(fit.Slope(), reference.Slope());
    EXPECT_DOUBLE_EQ(fit.Intercept(), reference.Intercept());
    EXPECT_DOUBLE_EQ(fit.RSquared(), reference.RSquared());

    fit.Reset();
    EXPECT_EQ(fit.Count(), 0);
    fit.Add(0, 1);
    fit.Add(1, 3);
    EXPECT_DOUBLE_EQ(fit.Slope(), 2.0);
}

// The points lie on y = x * x + 1, so the linear coefficient in the middle is 0 and the other two
// are 1.
TEST(LMSQQ, SolvesAParabola) {
    LMSQQ fit;
    for (const auto& p : {std::pair{0.0, 1.0}, {1.0, 2.0}, {2.0, 5.0}, {3.0, 10.0}}) {
        fit.Add(p.first, p.second);
    }
    const auto c = fit.Solve();
    EXPECT_NEAR(c[0], 1.0, 1e-12);
    EXPECT_NEAR(c[1], 0.0, 1e-12);
    EXPECT_NEAR(c[2], 1.0, 1e-12);

    fit.Reset();
    fit.Add(1, 1);
    EXPECT_FALSE(std::isfinite(fit.Solve()[0])); // one point: the determinant is 0
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
