#pragma once

#include <cstddef>

// Memory taken from the operating system in whole pages and given straight back to it: a freed mapping leaves the
// process at once, where a freed malloc block stays in the C heap's arena of the thread that used it. One
// implementation per platform (SystemPagesPosix.cpp; platform/windows/SystemPagesWin32.cpp).
namespace Solvaren {

// The granule mappings are made in.
std::size_t SystemPageSize() noexcept;

// Zeroed, readable and writable pages holding at least bytes; null when they cannot be had (or bytes is 0).
void* MapSystemPages(std::size_t bytes) noexcept;

// Gives back a mapping of MapSystemPages with the size it was asked for; null does nothing.
void UnmapSystemPages(void* pages, std::size_t bytes) noexcept;

} // namespace Solvaren
