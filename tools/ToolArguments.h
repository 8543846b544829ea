#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

// Command-line values shared by the tools.

// A whole decimal number of the 64-bit range; false for anything else.
inline bool ParseLong(const char* text, int64_t& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

// The 32-bit fields take a value clamped to their range: one beyond it still fails validation rather than
// wrapping into an accepted value.
inline int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
