#include "FailingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// glibc's own allocator, under the replaced malloc below.
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* memory, std::size_t bytes);
void __libc_free(void* memory);
}
#define SOLVAREN_HEAP_MALLOC __libc_malloc
#else
#define SOLVAREN_HEAP_MALLOC std::malloc
#endif

namespace {

// The image runtime runs modules on a thread of its own that takes turns with the caller's thread, so the count
// is one for the whole process.
std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_failAt{0};
std::atomic<bool> g_failed{false};
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int> g_paused{0};
std::atomic<bool> g_malloc{false};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kReplacesMalloc = false;
#else
constexpr bool kReplacesMalloc = true;
#endif

// True when this allocation is the one to fail; fromMalloc tells the C heap's calls from operator new's.
bool FailsNow(bool fromMalloc = false) noexcept {
    if (!g_armed.load(std::memory_order_relaxed) || g_paused.load(std::memory_order_relaxed) != 0 ||
        g_malloc.load(std::memory_order_relaxed) != fromMalloc) {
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
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
        memory = rounded < bytes ? nullptr : std::aligned_alloc(alignment, rounded);
    }
    if (memory != nullptr) {
        g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(memory)), std::memory_order_relaxed);
    }
    return memory;
}

void Give(void* memory) noexcept {
    if (memory == nullptr) {
        return;
    }
    g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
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
    g_malloc.store(on && kReplacesMalloc);
    return g_malloc.load();
}

uint64_t Disarm() noexcept {
    g_armed.store(false);
    return g_count.load();
}

void Pause() noexcept {
    g_paused.fetch_add(1);
}

void Resume() noexcept {
    g_paused.fetch_sub(1);
}

bool Failed() noexcept {
    return g_failed.load();
}

int64_t LiveBytes() noexcept {
    return g_liveBytes.load();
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
void operator delete(void* memory, std::align_val_t) noexcept {
    Give(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    Give(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    Give(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    Give(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    Give(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    Give(memory);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The C heap's entries, replaced as glibc allows: the four below, each passed on to glibc's own allocator, so
// that memory from memalign and the like is freed by the same heap.
extern "C" {
void* malloc(std::size_t bytes) {
    if (FailsNow(true)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) {
    if (FailsNow(true)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, bytes);
}

void* realloc(void* memory, std::size_t bytes) {
    // Freeing through realloc is no allocation.
    if ((memory == nullptr || bytes != 0) && FailsNow(true)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(memory, bytes);
}

void free(void* memory) {
    __libc_free(memory);
}
}
#endif
