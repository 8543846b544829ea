#pragma once

#include "core/IntPoint.h"

#include <cstdint>
#include <cstdlib>

namespace Solvaren {

// Two corners summed: twice the midpoint of the edge between them, in 64 bits so that no coordinate overflows.
// The result model's merge and the trace reader's fragment tests compare regions by these.
struct DoubledPoint {
    std::int64_t x;
    std::int64_t y;
};

inline DoubledPoint Doubled(const IntPoint& a, const IntPoint& b) noexcept {
    return {std::int64_t{a.x} + b.x, std::int64_t{a.y} + b.y};
}

inline std::int64_t ManhattanDistance(const DoubledPoint& a, const DoubledPoint& b) noexcept {
    return std::llabs(a.x - b.x) + std::llabs(a.y - b.y);
}

} // namespace Solvaren
