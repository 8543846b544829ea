#include "core/ProcessClock.h"

#include "core/SaturatingCast.h"

#include <chrono>
#include <ctime>

namespace Solvaren {

namespace {

std::int64_t Read(ProcessClock* clock) noexcept {
    return clock != nullptr ? clock->Now() : ReadProcessClock();
}

// The processor clock is a system call of some microseconds, and deadlines are asked in inner loops: between
// readings a cheap monotonic clock tells whether a millisecond has gone by, and until then the last reading of
// this thread stands. A deadline is thus seen at most a millisecond (per running thread) late.
std::int64_t ReadRecent(ProcessClock* clock) noexcept {
    if (clock != nullptr) {
        return clock->Now();
    }
    thread_local std::int64_t lastReading = 0;
    thread_local std::chrono::steady_clock::time_point lastTaken{};
    thread_local bool taken = false;
    const auto now = std::chrono::steady_clock::now();
    if (!taken || now - lastTaken >= std::chrono::milliseconds(1)) {
        lastReading = ReadProcessClock();
        lastTaken = now;
        taken = true;
    }
    return lastReading;
}

} // namespace

Deadline Deadline::InSeconds(double seconds, ProcessClock* clock) noexcept {
    const double at = static_cast<double>(Read(clock)) + seconds * static_cast<double>(CLOCKS_PER_SEC);
    return Deadline(TruncToInt64(at), clock);
}

bool Deadline::HasPassed() const noexcept {
    return m_at != kNone && ReadRecent(m_clock) > m_at;
}

} // namespace Solvaren
