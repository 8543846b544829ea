#pragma once

#include "core/IntPoint.h"
#include "core/LineFit.h"

#include <vector>

namespace Solvaren {

// Integer line walks over the pixel grid. Stateless: every operation is static, and each clears its output
// list first. The minor coordinate steps when twice the accumulated error reaches the major extent, so at
// exactly half a pixel the walk steps.
class BresenhamLine {
public:
    virtual ~BresenhamLine() = default;

    // Every pixel from `from` to `to`, both included; max(|dx|, |dy|) + 1 points. A line with more points
    // than an int counts raises std::length_error.
    static int GetLinePoints(const IntPoint& from, const IntPoint& to, std::vector<IntPoint>* out);
    // count pixels from `from` along the direction (at least `from` itself); a zero direction walks +x.
    // A negative count raises std::length_error. Coordinates beyond the int range saturate.
    static int GetPointsAlong(const IntPoint& from, const IntPoint& direction, int count, std::vector<IntPoint>* out);
    // `from` moved steps pixels along the direction (backwards for negative steps); saturates.
    static int MovePoint(const IntPoint& from, const IntPoint& direction, int steps, IntPoint* out);
    // About density points per pixel of the distance, evenly spaced from `from` towards `to`.
    // A negative or NaN count raises std::length_error.
    static int GetEvenlySpacedPoints(const DoublePoint& from, const DoublePoint& to, std::vector<DoublePoint>* out,
                                     int density);
};

} // namespace Solvaren
