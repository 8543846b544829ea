#pragma once

#include <array>

namespace dravel {

// Running least-squares fit of the parabola y = c0 + c1 * x + c2 * x^2. Like LMSQ it does not guard its
// denominator.
class LMSQQ {
public:
    LMSQQ() = default;
    virtual ~LMSQQ() = default;

    virtual void Add(double x, double y);
    // c0, c1, c2 by Cramer's rule.
    virtual std::array<double, 3> Solve() const;

    void Reset();

private:
    int count = 0;
    double sumX = 0;
    double sumX2 = 0;
    double sumX3 = 0;
    double sumX4 = 0;
    double sumY = 0;
    double sumXY = 0;
    double sumX2Y = 0;
};

} // namespace dravel
