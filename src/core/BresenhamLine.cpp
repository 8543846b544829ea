#include "core/BresenhamLine.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace Solvaren {

namespace {

IntPoint Saturated(int64_t x, int64_t y) {
    return {ClampToInt(x), ClampToInt(y)};
}

int64_t Abs64(int64_t value) {
    return value < 0 ? -value : value;
}

// count points (at least `from`) along (dx, dy). 64 bits: a component may be INT_MIN or the difference of two
// far-apart points, and the walk may run past the int range, where the points saturate. Each kind of line steps in
// a loop of its own; a walk that cannot leave the int range (each step moves a coordinate by one at most) stores
// its points as they are.
void Walk(const IntPoint& from, int64_t dx, int64_t dy, int count, std::vector<IntPoint>* out) {
    const auto n = static_cast<size_t>(std::max(count, 1));
    out->resize(n);
    IntPoint* const points = out->data();
    points[0] = from;
    const int64_t adx = Abs64(dx);
    const int64_t ady = Abs64(dy);
    const int64_t sx = dx < 0 ? -1 : 1; // a zero direction walks +x
    const int64_t sy = dy < 0 ? -1 : 1;
    const auto reach = static_cast<int64_t>(n - 1);
    const bool inRange = int64_t{from.x} - reach >= INT_MIN && int64_t{from.x} + reach <= INT_MAX &&
                         int64_t{from.y} - reach >= INT_MIN && int64_t{from.y} + reach <= INT_MAX;
    int64_t x = from.x;
    int64_t y = from.y;
    int64_t error = 0;
    const auto fill = [&](auto step) {
        if (inRange) {
            for (size_t i = 1; i < n; ++i) {
                step();
                points[i] = IntPoint(static_cast<int>(x), static_cast<int>(y));
            }
        } else {
            for (size_t i = 1; i < n; ++i) {
                step();
                points[i] = Saturated(x, y);
            }
        }
    };
    if (dy == 0) {
        fill([&] { x += sx; });
    } else if (dx == 0) {
        fill([&] { y += sy; });
    } else if (ady < adx) {
        fill([&] {
            x += sx;
            error += ady;
            if (2 * error >= adx) {
                y += sy;
                error -= adx;
            }
        });
    } else {
        // Exact diagonals walk y-major.
        fill([&] {
            y += sy;
            error += adx;
            if (2 * error >= ady) {
                x += sx;
                error -= ady;
            }
        });
    }
}

} // namespace

int BresenhamLine::GetLinePoints(const IntPoint& from, const IntPoint& to, std::vector<IntPoint>* out) {
    // Extrapolated corners can lie far apart: the extents need 64 bits.
    const int64_t dx = static_cast<int64_t>(to.x) - from.x;
    const int64_t dy = static_cast<int64_t>(to.y) - from.y;
    const int64_t n = std::max(Abs64(dx), Abs64(dy));
    // Point lists are counted in ints (the run profiles among others).
    if (n >= INT_MAX)
        throw std::length_error("BresenhamLine: line too long");
    // Walking the line's own extents for n + 1 points ends exactly on `to`.
    Walk(from, dx, dy, static_cast<int>(n) + 1, out);
    return 1;
}

int BresenhamLine::GetPointsAlong(const IntPoint& from, const IntPoint& direction, int count,
                                  std::vector<IntPoint>* out) {
    if (count < 0)
        throw std::length_error("BresenhamLine: negative point count");
    Walk(from, direction.x, direction.y, count, out);
    return 1;
}

int BresenhamLine::MovePoint(const IntPoint& from, const IntPoint& direction, int steps, IntPoint* out) {
    // 64 bits: negating INT_MIN and steps x |dy| overflow an int.
    int64_t dx = direction.x;
    int64_t dy = direction.y;
    int64_t n = steps;
    if (n < 0) {
        dx = -dx;
        dy = -dy;
        n = -n;
    }
    int64_t x = from.x;
    int64_t y = from.y;
    const int64_t adx = Abs64(dx);
    const int64_t ady = Abs64(dy);
    const int64_t sx = dx < 0 ? -1 : 1;
    const int64_t sy = dy < 0 ? -1 : 1;
    if (dy == 0) {
        x += sx * n;
    } else if (dx == 0) {
        y += sy * n;
    } else if (ady < adx) {
        x += sx * n;
        y += sy * (n * ady / adx);
    } else {
        y += sy * n;
        x += sx * (n * adx / ady);
    }
    *out = Saturated(x, y);
    return 1;
}

int BresenhamLine::GetEvenlySpacedPoints(const DoublePoint& from, const DoublePoint& to, std::vector<DoublePoint>* out,
                                         int density) {
    const double length = (to - from).Length();
    // NaN ends give INT_MIN here and are refused with the negative counts.
    const int count = TruncToInt(density * (length + 1) + 0.5);
    if (count < 0)
        throw std::length_error("BresenhamLine: negative point count");
    out->clear();
    out->reserve(static_cast<size_t>(std::max(count, 1)));
    const DoublePoint step = count < 2 ? DoublePoint{1, 1} : (to - from) / (count - 1);
    DoublePoint point = from;
    out->push_back(point);
    for (int i = 1; i < count; ++i) {
        point = point + step;
        out->push_back(point);
    }
    return 1;
}

} // namespace Solvaren
