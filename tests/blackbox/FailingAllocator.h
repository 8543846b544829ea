#pragma once

#include <cstdint>

// The test executable's own global operator new and delete (every form): they count the live heap bytes, and
// when armed count the allocations of every thread and fail one of them. Linked only into test_alloc_failure.
namespace Solvaren::Test::FailingAllocator {

// From now on every allocation is counted (from 0); the failAt-th one fails (throwing forms throw
// std::bad_alloc, nothrow forms return nullptr). 0 fails none: the allocations are only counted.
void Arm(uint64_t failAt) noexcept;

// Whether Arm counts and fails the C heap's calls (malloc, calloc, realloc, made by the engine and the libraries
// it calls) rather than operator new's; operator new takes its memory past them. Only a build without sanitizers replaces malloc; there
// this returns false and nothing changes.
bool CountMalloc(bool on) noexcept;

// Stops counting and failing; returns how many allocations were counted since Arm (the failed one included).
uint64_t Disarm() noexcept;

// Between Pause and Resume (nested) allocations are neither counted nor failed: for a test double standing in for
// the caller's side (a JVM), whose own allocations fail in ways of their own.
void Pause() noexcept;
void Resume() noexcept;

// Whether an allocation has been failed since Arm.
bool Failed() noexcept;

// The bytes of every allocation made through operator new and not yet deleted, as malloc_usable_size counts
// them.
int64_t LiveBytes() noexcept;

} // namespace Solvaren::Test::FailingAllocator
