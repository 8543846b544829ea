/*
 * Reads the processor clock through standard clock(), widened to 64 bits.
 */
#include "core/ProcessClock.h"

#include <ctime>

namespace Solvaren {

std::int64_t ReadProcessClock() noexcept {
    return static_cast<std::int64_t>(std::clock());
}

} // namespace Solvaren
