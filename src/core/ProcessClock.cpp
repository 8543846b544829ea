#include "core/ProcessClock.h"

#include "core/SaturatingCast.h"

#include <ctime>

namespace Solvaren {

namespace {

std::int64_t Read(ProcessClock* clock) noexcept {
    return clock != nullptr ? clock->Now() : ReadProcessClock();
}

} // namespace

Deadline Deadline::InSeconds(double seconds, ProcessClock* clock) noexcept {
    const double at = static_cast<double>(Read(clock)) + seconds * static_cast<double>(CLOCKS_PER_SEC);
    return Deadline(TruncToInt64(at), clock);
}

bool Deadline::HasPassed() const noexcept {
    return m_at != kNone && Read(m_clock) > m_at;
}

} // namespace Solvaren
