#include "core/SystemPages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Solvaren {

std::size_t SystemPageSize() noexcept {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

void* MapSystemPages(std::size_t bytes) noexcept {
    if (bytes == 0) {
        return nullptr;
    }
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapSystemPages(void* pages, std::size_t bytes) noexcept {
    if (pages != nullptr) {
        munmap(pages, bytes);
    }
}

} // namespace Solvaren
