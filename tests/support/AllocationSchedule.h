#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Solvaren::Test {

// Which of a call's n allocations an allocation-failure sweep fails: every one up to dense, then a stride giving
// about spread more, and the last.
inline std::vector<uint64_t> FailureSchedule(uint64_t n, uint64_t dense, uint64_t spread) {
    spread = std::max<uint64_t>(1, spread);
    std::vector<uint64_t> ks;
    for (uint64_t k = 1; k <= std::min(n, dense); ++k) {
        ks.push_back(k);
    }
    if (n > dense) {
        const uint64_t stride = std::max<uint64_t>(1, (n - dense + spread - 1) / spread);
        for (uint64_t k = dense + stride; k < n; k += stride) {
            ks.push_back(k);
        }
        ks.push_back(n);
    }
    return ks;
}

} // namespace Solvaren::Test
