#pragma once

#include <cstdint>

// Processor-time budgets. A deadline is a clock() value; work compares the clock with it through this seam so
// that a test can hand in a clock of its own and make a deadline pass at once or after a number of readings.
namespace Solvaren {

// A source of processor-clock readings in clock() ticks (CLOCKS_PER_SEC per second).
class ProcessClock {
public:
    virtual ~ProcessClock() = default;
    virtual std::int64_t Now() noexcept = 0;
};

// The process's processor time in CLOCKS_PER_SEC ticks: clock() on Linux ((clock_t)-1 when it is not
// available); on Windows, whose clock() is 32-bit wall time since start, the process times in 64 bits.
std::int64_t ReadProcessClock() noexcept;

// The processor-clock value after which long work stops. Without one (the default) it never passes. Copies
// share the clock they read, which must outlive them; without a clock of its own a deadline reads clock().
class Deadline {
public:
    static constexpr std::int64_t kNone = INT64_MAX;

    Deadline() noexcept = default;
    explicit Deadline(std::int64_t at, ProcessClock* clock = nullptr) noexcept : m_at(at), m_clock(clock) {}

    // The clock's reading now plus seconds x CLOCKS_PER_SEC, saturated.
    static Deadline InSeconds(double seconds, ProcessClock* clock = nullptr) noexcept;

    std::int64_t At() const noexcept { return m_at; }
    ProcessClock* Clock() const noexcept { return m_clock; }
    // True when the clock lies beyond the deadline (never without one). Without a clock of its own it reads
    // clock() at most once a millisecond of steady time: each thread keeps its last reading and when it took it
    // (a few bytes of thread-local state, kept until the thread ends; the one such state of the reading path), so
    // a deadline is seen up to a millisecond late.
    bool HasPassed() const noexcept;

private:
    std::int64_t m_at = kNone;
    ProcessClock* m_clock = nullptr;
};

} // namespace Solvaren
