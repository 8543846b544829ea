#pragma once

#include "core/ProcessClock.h"

#include <cstdint>

namespace Solvaren::Test {

// A processor clock that reads 0 for the given number of readings, then far beyond any budget: a deadline set
// from the first reading passes after that many readings.
class ExpiringClock : public ProcessClock {
public:
    explicit ExpiringClock(int readings) : m_left(readings) {}
    std::int64_t Now() noexcept override { return m_left-- > 0 ? 0 : INT64_MAX / 2; }

private:
    int m_left;
};

} // namespace Solvaren::Test
