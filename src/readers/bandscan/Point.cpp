/*
 * Measures point distances in double, converting before subtracting so extreme coordinates cannot
 * overflow int.
 */
#include "readers/bandscan/Point.h"

#include <cmath>

namespace dravel {

double Point::DistanceTo(const Point& other) const {
    return std::hypot(static_cast<double>(x) - other.x, static_cast<double>(y) - other.y);
}

} // namespace dravel
