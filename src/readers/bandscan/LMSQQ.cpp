/*
 * Accumulates power sums up to x^4 and solves the 3 by 3 normal equations from them, without
 * keeping the points.
 */
#include "readers/bandscan/LMSQQ.h"

namespace dravel {

void LMSQQ::Add(double x, double y) {
    const double x2 = x * x;
    count += 1;
    sumX += x;
    sumX2 += x2;
    sumX3 += x2 * x;
    sumX4 += x2 * x2;
    sumY += y;
    sumXY += x * y;
    sumX2Y += x2 * y;
}

std::array<double, 3> LMSQQ::Solve() const {
    const double n = count;
    // The matrix is symmetric, so its cofactors e, f, g and h serve several coefficients. Fewer
    // than three distinct x make d vanish, apart from rounding.
    const double e = sumX4 * sumX2 - sumX3 * sumX3;
    const double f = sumX2 * sumX3 - sumX4 * sumX;
    const double g = sumX3 * sumX - sumX2 * sumX2;
    const double h = sumX2 * sumX - sumX3 * n;
    const double d = n * e + sumX * f + sumX2 * g;
    const double c0 = (e * sumY + f * sumXY + g * sumX2Y) / d;
    const double c1 = ((sumX4 * n - sumX2 * sumX2) * sumXY + f * sumY + h * sumX2Y) / d;
    const double c2 = ((sumX2 * n - sumX * sumX) * sumX2Y + h * sumXY + g * sumY) / d;
    return {c0, c1, c2};
}

void LMSQQ::Reset() {
    *this = LMSQQ();
}

} // namespace dravel
