#include "readers/aztec/AztecGeometry.h"

#include "core/BitmapView.h"
#include "core/SaturatingCast.h"

#include <cmath>

using Solvaren::TruncToInt;

DoublePoint StepAlongSideLine(bool xOnY, const DoublePoint& from, const DoublePoint& p, const DoublePoint& q,
                              double distance, double slope) {
    const double t = std::atan(std::fabs(slope));
    DoublePoint u = xOnY ? DoublePoint{std::sin(t), std::cos(t)} : DoublePoint{std::cos(t), std::sin(t)};
    if (slope < 0) {
        u.y = -u.y;
    }
    // u never points left; the larger extent of p -> q decides which way is forward.
    const double dx = std::fabs(q.x - p.x);
    const double dy = std::fabs(q.y - p.y);
    const bool backwards = dx >= dy ? p.x >= q.x : (slope >= 0 ? p.y >= q.y : p.y < q.y);
    if (backwards) {
        u = u * -1.0;
    }
    return from + u * distance;
}

double SampleBackgroundFraction(const DoublePoint& point, const tagBITMAP& image) {
    const double x = point.x;
    const double y = point.y;
    if (x > 0.5 && y > 0.5 && TruncToInt(x + 0.5) > image.bmWidth && TruncToInt(y + 0.5) > image.bmHeight) {
        return 0;
    }
    const int left = TruncToInt(x);
    const int right = TruncToInt(x + 1);
    const int top = TruncToInt(y);
    const int bottom = TruncToInt(y + 1);
    const double fx = x - std::floor(x);
    const double fy = y - std::floor(y);
    // A point on a pixel centre weighs both neighbours fully rather than one alone.
    const double wLeft = fx == 0 ? 1 : 1 - fx;
    const double wRight = fx == 0 ? 1 : fx;
    const double wTop = fy == 0 ? 1 : 1 - fy;
    const double wBottom = fy == 0 ? 1 : fy;
    const double weights[4] = {wLeft * wTop, wRight * wTop, wLeft * wBottom, wRight * wBottom};
    const bool ink[4] = {BitmapIsInk(image, left, top), BitmapIsInk(image, right, top),
                         BitmapIsInk(image, left, bottom), BitmapIsInk(image, right, bottom)};
    double background = 0;
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        total += weights[i];
        if (!ink[i]) {
            background += weights[i];
        }
    }
    return total == 0 ? 0 : background / total;
}
