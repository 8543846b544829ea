#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

// Conversions that never overflow. A double that is NaN, infinite or outside the target range becomes the
// type's minimum or maximum (NaN the minimum), which lies outside any image, so a failed computation such as
// the intersection of parallel lines cannot turn into undefined behaviour or a plausible pixel.
namespace Solvaren {

// 128-bit integers for sums of products of 64-bit coordinate differences.
__extension__ typedef __int128 Int128;

template <class Int> constexpr Int SaturatingTrunc(double value) noexcept {
    static_assert(std::numeric_limits<Int>::is_signed && std::numeric_limits<Int>::is_integer);
    // 2^(bits-1) is exact in a double; every double below it and above its negation truncates into range.
    constexpr double limit = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (value != value) {
        return std::numeric_limits<Int>::min();
    }
    if (value >= limit) {
        return std::numeric_limits<Int>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<Int>::min();
    }
    return static_cast<Int>(value);
}

// Truncates toward zero.
constexpr int TruncToInt(double value) noexcept {
    return SaturatingTrunc<int>(value);
}
constexpr std::int64_t TruncToInt64(double value) noexcept {
    return SaturatingTrunc<std::int64_t>(value);
}

// The engine's rounding: add 0.5, then truncate toward zero (-2.7 becomes -2).
constexpr int RoundToInt(double value) noexcept {
    return TruncToInt(value + 0.5);
}

// To the nearest integer, halves away from zero (-2.5 becomes -3), saturating as TruncToInt does.
inline int RoundHalfAwayToInt(double value) noexcept {
    return TruncToInt(std::round(value));
}

constexpr int ClampToInt(Int128 value) noexcept {
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

constexpr std::int64_t ClampToInt64(Int128 value) noexcept {
    return value > INT64_MAX ? INT64_MAX : value < INT64_MIN ? INT64_MIN : static_cast<std::int64_t>(value);
}

// -INT_MIN does not fit an int; it becomes INT_MAX.
constexpr int NegateSaturated(int value) noexcept {
    return value == INT_MIN ? INT_MAX : -value;
}

} // namespace Solvaren
