/*
 * Tests deadlines measured in process clock ticks, first against a clock with a fixed reading and
 * then against the real one. A deadline stores the tick it falls on and compares it with the clock
 * when asked.
 */
#include "core/ProcessClock.h"

#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Deadline;

// Returns the same time on every call and counts the calls, so a test can tell whether a deadline
// consulted it.
class FixedClock : public Solvaren::ProcessClock {
public:
    explicit FixedClock(std::int64_t now) : m_now(now) {}
    std::int64_t Now() noexcept override {
        ++reads;
        return m_now;
    }
    int reads = 0;

private:
    std::int64_t m_now;
};

TEST(ProcessClock, Deadlines) {
    struct Row {
        std::string name;
        std::int64_t now;
        std::int64_t at;
        bool passed;
    };
    // The comparison is strict: at 100 a deadline of 100 has not passed, at 101 it has.
    const std::vector<Row> rows = {
        {"before", 99, 100, false},
        {"at the deadline", 100, 100, false},
        {"after", 101, 100, true},
        {"no deadline never passes", INT64_MAX, Deadline::kNone, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FixedClock clock(row.now);
        EXPECT_EQ(Deadline(row.at, &clock).HasPassed(), row.passed);
    }
}

TEST(ProcessClock, WithoutADeadlineTheClockIsNotRead) {
    FixedClock clock(5);
    const Deadline none;
    EXPECT_FALSE(none.HasPassed());
    EXPECT_EQ(none.At(), Deadline::kNone);
    EXPECT_FALSE(Deadline(Deadline::kNone, &clock).HasPassed());
    EXPECT_EQ(clock.reads, 0);
}

TEST(ProcessClock, InSecondsCountsClockTicks) {
    FixedClock clock(1000);
    EXPECT_EQ(Deadline::InSeconds(2, &clock).At(), 1000 + 2 * static_cast<std::int64_t>(CLOCKS_PER_SEC));
    // This budget does not fit in 64 bits, so the tick is capped; converting such a double
    // directly would be undefined behaviour.
    EXPECT_EQ(Deadline::InSeconds(1e300, &clock).At(), INT64_MAX);
    EXPECT_TRUE(Deadline::InSeconds(-1, &clock).HasPassed());
    // The real clock: a budget of an hour has not passed yet.
    EXPECT_FALSE(Deadline::InSeconds(3600).HasPassed());
    EXPECT_GE(Solvaren::ReadProcessClock(), 0);
}

// Readings of the real clock are reused between deadline checks; a deadline must still be seen soon after it
// passes, and one set in the past at once.
TEST(ProcessClock, RealClockDeadlinesAreSeen) {
    EXPECT_TRUE(Deadline::InSeconds(-0.001).HasPassed());
    const Deadline soon = Deadline::InSeconds(0.005);
    // Bounds the loop: if the deadline is never seen, the test gives up one clock second after it.
    const std::int64_t giveUp = soon.At() + static_cast<std::int64_t>(CLOCKS_PER_SEC);
    // Volatile keeps the busy work from being optimised away. Sleeping would not do, as a
    // processor-time clock such as POSIX clock() barely advances meanwhile.
    volatile std::uint64_t work = 0;
    while (!soon.HasPassed() && Solvaren::ReadProcessClock() <= giveUp) {
        for (int i = 0; i < 10000; ++i) {
            work = work + static_cast<std::uint64_t>(i);
        }
    }
    EXPECT_TRUE(soon.HasPassed());
}

}} // namespace
