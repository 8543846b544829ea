#include "FailingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SOLVAREN_REPLACES_MALLOC 1
// glibc's own allocator, under the replaced malloc below.
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* memory, std::size_t bytes);
void __libc_free(void* memory);
}
#define SOLVAREN_HEAP_MALLOC __libc_malloc
#else
#define SOLVAREN_REPLACES_MALLOC 0
#define SOLVAREN_HEAP_MALLOC std::malloc
#endif

namespace {

#if defined(_WIN32)
// The Windows runtime has no aligned_alloc, and its _aligned_malloc no size query in every version: an aligned
// block keeps its malloc block and its size just before it.
struct AlignedHead {
    void* base;
    std::size_t bytes;
};
std::size_t Usable(void* memory, std::size_t alignment) noexcept {
    return alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? _msize(memory)
                                                         : (static_cast<AlignedHead*>(memory) - 1)->bytes;
}
void* TakeAligned(std::size_t bytes, std::size_t alignment) noexcept {
    const std::size_t total = bytes + alignment + sizeof(AlignedHead);
    if (total < bytes) {
        return nullptr;
    }
    void* base = std::malloc(total);
    if (base == nullptr) {
        return nullptr;
    }
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(base) + sizeof(AlignedHead);
    void* memory = reinterpret_cast<void*>((first + alignment - 1) / alignment * alignment);
    *(static_cast<AlignedHead*>(memory) - 1) = {base, bytes};
    return memory;
}
void GiveBack(void* memory, std::size_t alignment) noexcept {
    std::free(alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? memory : (static_cast<AlignedHead*>(memory) - 1)->base);
}
#else
std::size_t Usable(void* memory, std::size_t) noexcept {
    return malloc_usable_size(memory);
}
void* TakeAligned(std::size_t bytes, std::size_t alignment) noexcept {
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    return rounded < bytes ? nullptr : std::aligned_alloc(alignment, rounded);
}
void GiveBack(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#endif

// The image runtime runs modules on a thread of its own that takes turns with the caller's thread, so the count
// is one for the whole process.
std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_failAt{0};
std::atomic<bool> g_failed{false};
std::atomic<int64_t> g_liveBytes{0};
std::atomic<bool> g_malloc{false};
std::atomic<bool> g_pages{false};
// Allocations made by code standing in for the host (a JVM's functions) are neither counted nor failed.
thread_local int t_exempt = 0;

// Where an allocation comes from; one source at a time is counted and failed.
enum class Source { New, Malloc, Pages };

Source Counted() noexcept {
    return g_pages.load(std::memory_order_relaxed)    ? Source::Pages
           : g_malloc.load(std::memory_order_relaxed) ? Source::Malloc
                                                      : Source::New;
}

// True when this allocation is the one to fail.
bool FailsNow(Source source = Source::New) noexcept {
    if (!g_armed.load(std::memory_order_relaxed) || t_exempt > 0 || Counted() != source) {
        return false;
    }
    const uint64_t index = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (index != g_failAt.load(std::memory_order_relaxed)) {
        return false;
    }
    g_failed.store(true, std::memory_order_relaxed);
    return true;
}

void* Take(std::size_t bytes, std::size_t alignment) noexcept {
    if (FailsNow()) {
        return nullptr;
    }
    if (bytes == 0) {
        bytes = 1;
    }
    void* memory = nullptr;
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        // Past the replaced malloc: operator new's memory is not a C heap call of the engine's.
        memory = SOLVAREN_HEAP_MALLOC(bytes);
    } else {
        memory = TakeAligned(bytes, alignment);
    }
    if (memory != nullptr) {
        g_liveBytes.fetch_add(static_cast<int64_t>(Usable(memory, alignment)), std::memory_order_relaxed);
    }
    return memory;
}

void Give(void* memory, std::size_t alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__) noexcept {
    if (memory == nullptr) {
        return;
    }
    g_liveBytes.fetch_sub(static_cast<int64_t>(Usable(memory, alignment)), std::memory_order_relaxed);
    GiveBack(memory, alignment);
}

void* TakeOrThrow(std::size_t bytes, std::size_t alignment) {
    void* memory = Take(bytes, alignment);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t Alignment(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

} // namespace

namespace Solvaren::Test::FailingAllocator {

void Arm(uint64_t failAt) noexcept {
    g_armed.store(false);
    g_count.store(0);
    g_failed.store(false);
    g_failAt.store(failAt);
    g_armed.store(true);
}

bool CountMalloc(bool on) noexcept {
    g_malloc.store(on && SOLVAREN_REPLACES_MALLOC);
    return g_malloc.load();
}

bool CountPages(bool on) noexcept {
    g_pages.store(on && SOLVAREN_REPLACES_MALLOC);
    return g_pages.load();
}

uint64_t Disarm() noexcept {
    g_armed.store(false);
    return g_count.load();
}

bool Failed() noexcept {
    return g_failed.load();
}

int64_t LiveBytes() noexcept {
    return g_liveBytes.load();
}

void EnterExempt() noexcept {
    ++t_exempt;
}

void LeaveExempt() noexcept {
    --t_exempt;
}

} // namespace Solvaren::Test::FailingAllocator

// The replaceable global allocation functions ([new.delete]): every form, so that nothing reaches the
// library's own allocator, which would not be counted.
void* operator new(std::size_t bytes) {
    return TakeOrThrow(bytes, kPlain);
}
void* operator new[](std::size_t bytes) {
    return TakeOrThrow(bytes, kPlain);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Take(bytes, kPlain);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return Take(bytes, kPlain);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return TakeOrThrow(bytes, Alignment(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    return TakeOrThrow(bytes, Alignment(alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Take(bytes, Alignment(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Take(bytes, Alignment(alignment));
}

void operator delete(void* memory) noexcept {
    Give(memory);
}
void operator delete[](void* memory) noexcept {
    Give(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    Give(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    Give(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    Give(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    Give(memory);
}
void operator delete(void* memory, std::align_val_t alignment) noexcept {
    Give(memory, Alignment(alignment));
}
void operator delete[](void* memory, std::align_val_t alignment) noexcept {
    Give(memory, Alignment(alignment));
}
void operator delete(void* memory, std::size_t, std::align_val_t alignment) noexcept {
    Give(memory, Alignment(alignment));
}
void operator delete[](void* memory, std::size_t, std::align_val_t alignment) noexcept {
    Give(memory, Alignment(alignment));
}
void operator delete(void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    Give(memory, Alignment(alignment));
}
void operator delete[](void* memory, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    Give(memory, Alignment(alignment));
}

#if SOLVAREN_REPLACES_MALLOC
// The C heap's entries, replaced as glibc allows: the four below, each passed on to glibc's own allocator, so
// that memory from memalign and the like is freed by the same heap.
extern "C" {
void* malloc(std::size_t bytes) {
    if (FailsNow(Source::Malloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) {
    if (FailsNow(Source::Malloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, bytes);
}

void* realloc(void* memory, std::size_t bytes) {
    // Freeing through realloc is no allocation.
    if ((memory == nullptr || bytes != 0) && FailsNow(Source::Malloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(memory, bytes);
}

void free(void* memory) {
    __libc_free(memory);
}

// Anonymous mappings are the engine's whole pages (core/SystemPages.h); the C library maps through its own
// internal entry, which this does not replace.
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    if ((flags & MAP_ANONYMOUS) != 0 && FailsNow(Source::Pages)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    // syscall gives -1 with errno set on failure, as mmap's MAP_FAILED.
    return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
}
#endif
