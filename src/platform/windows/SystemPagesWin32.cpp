#include "core/SystemPages.h"
#include "platform/windows/ZelOsWin32.h"

namespace Solvaren {

// VirtualAlloc hands out address space in allocation-granularity units (64 KiB), committed page by page.
std::size_t SystemPageSize() noexcept {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize != 0 ? info.dwPageSize : 4096;
}

void* MapSystemPages(std::size_t bytes) noexcept {
    if (bytes == 0) {
        return nullptr;
    }
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapSystemPages(void* pages, std::size_t) noexcept {
    if (pages != nullptr) {
        VirtualFree(pages, 0, MEM_RELEASE);
    }
}

} // namespace Solvaren
