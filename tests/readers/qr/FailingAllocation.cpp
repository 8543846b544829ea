#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

#if defined(SOLVAREN_FAILING_ALLOCATION)
namespace {

// Allocations of this thread fail from the given count on while it is positive: 1 fails the next one.
thread_local int t_failAllocation = 0;

} // namespace

namespace Solvaren::Test {

void FailAllocation(int n) {
    t_failAllocation = n;
}

} // namespace Solvaren::Test

// GCC takes the replacements' free for a mismatch once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (t_failAllocation > 0 && --t_failAllocation == 0) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
#endif
