#include "core/ProcessClock.h"
#include "platform/windows/ZelOsWin32.h"

#include <gtest/gtest.h>

namespace {

// Processor time in 64 bits: never the -1 of an unavailable clock, never going back, and moving while the
// process computes.
TEST(ProcessClockWin32Test, ReadsGrowWithWorkAndNeverFail) {
    const std::int64_t first = Solvaren::ReadProcessClock();
    ASSERT_GE(first, 0);
    std::int64_t last = first;
    volatile std::uint64_t sink = 0;
    const DWORD start = GetTickCount();
    while (last == first || GetTickCount() - start < 50) {
        for (int i = 0; i < 100000; ++i) {
            sink = sink + static_cast<std::uint64_t>(i) * 2654435761u;
        }
        const std::int64_t now = Solvaren::ReadProcessClock();
        ASSERT_GE(now, last);
        last = now;
        if (GetTickCount() - start > 10000) {
            break;
        }
    }
    EXPECT_GT(last, first);
}

} // namespace
