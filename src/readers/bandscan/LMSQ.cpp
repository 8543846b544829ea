/*
 * Fits a line from running sums alone, so points can be added or removed without storing them.
 * Points (0, 1) and (1, 3) give slope 2 and intercept 1.
 */
#include "readers/bandscan/LMSQ.h"

namespace dravel {

void LMSQ::Add(int x, int y) {
    AddReal(x, y);
}

void LMSQ::AddReal(double x, double y) {
    count += 1;
    sumX += x;
    sumY += y;
    sumXX += x * x;
    sumXY += x * y;
    sumYY += y * y;
}

void LMSQ::AddWeighted(int weight, double x, double y) {
    count += weight;
    sumX += weight * x;
    sumY += weight * y;
    sumXX += weight * x * x;
    sumXY += weight * x * y;
    sumYY += weight * y * y;
}

void LMSQ::RemoveWeighted(int weight, double x, double y) {
    // Undoes AddWeighted only when given the same weight and point.
    count -= weight;
    sumX -= weight * x;
    sumY -= weight * y;
    sumXX -= weight * x * x;
    sumXY -= weight * x * y;
    sumYY -= weight * y * y;
}

double LMSQ::SpreadX() const {
    // This shared denominator is zero when all x are equal.
    return count * sumXX - sumX * sumX;
}

double LMSQ::Slope() const {
    return (count * sumXY - sumX * sumY) / SpreadX();
}

double LMSQ::Intercept() const {
    return (sumY * sumXX - sumXY * sumX) / SpreadX();
}

double LMSQ::RSquared() const {
    const double dx = SpreadX();
    const double dy = count * sumYY - sumY * sumY;
    // Tested before dividing, since a flat or vertical set has no meaningful correlation.
    if (dx < 1e-6 || dy < 1e-6) {
        throw 0;
    }
    const double covariance = count * sumXY - sumX * sumY;
    return covariance * covariance / dx / dy;
}

void LMSQ::Reset() {
    *this = LMSQ();
}

} // namespace dravel
