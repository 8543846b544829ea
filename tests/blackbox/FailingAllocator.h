#pragma once

#include <cstdint>

// The test executable's own global operator new and delete (every form): they count the live heap bytes, and
// when armed count the allocations of every thread and fail one of them. Linked only into the allocation-failure
// tests: test_alloc_failure, and test_windows_alloc in the Windows build.
namespace Solvaren::Test::FailingAllocator {

// From now on every allocation is counted (from 0); the failAt-th one fails (throwing forms throw
// std::bad_alloc, nothrow forms return nullptr). 0 fails none: the allocations are only counted.
void Arm(uint64_t failAt) noexcept;

// Whether Arm counts and fails the C heap's calls (malloc, calloc, realloc, made by the engine and the libraries
// it calls) rather than operator new's; operator new takes its memory past them. Only a Linux build without
// sanitizers replaces malloc; elsewhere this returns false and nothing changes.
bool CountMalloc(bool on) noexcept;

// Whether Arm counts and fails the mappings of whole pages (mmap, made by the engine for a page-sized read's
// buffers) rather than operator new's; like CountMalloc, only where malloc is replaced, else false.
bool CountPages(bool on) noexcept;

// Stops counting and failing; returns how many allocations were counted since Arm (the failed one included).
uint64_t Disarm() noexcept;

// Whether an allocation has been failed since Arm.
bool Failed() noexcept;

// The bytes of every allocation made through operator new and not yet deleted, as malloc_usable_size counts
// them.
int64_t LiveBytes() noexcept;

// While one lives on a thread, that thread's allocations are neither counted nor failed: the code standing in
// for a host (a JVM) around the library is not the library.
void EnterExempt() noexcept;
void LeaveExempt() noexcept;
class Exempt {
public:
    Exempt() noexcept { EnterExempt(); }
    Exempt(const Exempt&) = delete;
    Exempt& operator=(const Exempt&) = delete;
    ~Exempt() { LeaveExempt(); }
};

} // namespace Solvaren::Test::FailingAllocator
