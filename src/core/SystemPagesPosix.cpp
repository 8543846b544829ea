#include "core/SystemPages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace Solvaren {

namespace {

// A page-sized image buffer faulted in 4 KiB at a time pays one fault per page, and on a virtual machine a fault
// costs tens of microseconds: a 4 MB image copy took 25 ms that way. Mappings from 1 MiB on are therefore whole
// 2 MiB units on a 2 MiB boundary, advised for huge pages, so that the kernel can back them with a few large
// pages where it has them (a few hundred microseconds); where it has none they fault as before.
constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;
constexpr std::size_t kHugeFrom = std::size_t{1} * 1024 * 1024;

// The length mapped for a request of bytes; the same on both sides, so that the unmap gives back all of it.
// 0 when it cannot be represented.
std::size_t MappedLength(std::size_t bytes) noexcept {
    const std::size_t unit = bytes >= kHugeFrom ? kHugePage : SystemPageSize();
    if (bytes > SIZE_MAX - (unit - 1) - kHugePage) {
        return 0;
    }
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

std::size_t SystemPageSize() noexcept {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

void* MapSystemPages(std::size_t bytes) noexcept {
    const std::size_t length = MappedLength(bytes);
    if (length == 0) {
        return nullptr;
    }
    if (length < kHugeFrom) {
        void* pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return pages == MAP_FAILED ? nullptr : pages;
    }
    // Over-map by one unit, then give back what lies before the boundary and after the length.
    void* reserved = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) {
        munmap(reserved, aligned - start);
    }
    const std::uintptr_t end = start + length + kHugePage;
    if (end > aligned + length) {
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    }
    auto* pages = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the mapping works as any other.
    madvise(pages, length, MADV_HUGEPAGE);
#endif
    return pages;
}

void UnmapSystemPages(void* pages, std::size_t bytes) noexcept {
    if (pages != nullptr) {
        munmap(pages, MappedLength(bytes));
    }
}

} // namespace Solvaren
