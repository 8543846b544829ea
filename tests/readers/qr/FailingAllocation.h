#pragma once

// The test program's allocator can make an allocation of the calling thread fail. The sanitizer keeps its own
// allocator, so that build has no replacement and no test of it.
#if !defined(__SANITIZE_ADDRESS__)
#define SOLVAREN_FAILING_ALLOCATION 1

namespace Solvaren::Test {

// From now on the n-th allocation of this thread throws std::bad_alloc, and every one after it succeeds; 0 makes
// none fail.
void FailAllocation(int n);

} // namespace Solvaren::Test

#endif
