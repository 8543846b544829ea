#include "core/ProcessClock.h"
#include "platform/windows/ZelOsWin32.h"

#include <ctime>

namespace Solvaren {

// User plus kernel time of the process: msvcrt's clock() is 32-bit wall time since start, which wraps after
// 24.8 days and counts time the process did not run.
std::int64_t ReadProcessClock() noexcept {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user) == FALSE) {
        return 0;
    }
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr std::int64_t kPerSecond = 10'000'000; // 100 ns units
    const std::int64_t total = ticks(kernel) + ticks(user);
    return total / kPerSecond * CLOCKS_PER_SEC + total % kPerSecond * CLOCKS_PER_SEC / kPerSecond;
}

} // namespace Solvaren
