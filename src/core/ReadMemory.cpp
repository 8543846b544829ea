#include "core/ReadMemory.h"

#include "core/SystemPages.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace Solvaren {

namespace {

std::size_t RoundToPages(std::size_t bytes) {
    const std::size_t page = SystemPageSize();
    if (bytes > SIZE_MAX - (page - 1)) {
        throw std::bad_alloc();
    }
    return (bytes + page - 1) / page * page;
}

void* MapOrThrow(std::size_t bytes) {
    void* pages = MapSystemPages(bytes);
    if (pages == nullptr) {
        throw std::bad_alloc();
    }
    return pages;
}

// A run's first bytes hold the previous run's address; blocks start after them.
constexpr std::size_t kRunHeader = alignof(std::max_align_t);

} // namespace

bool IsPageSized(int64_t width, int64_t height) noexcept {
    if (width <= 0 || height <= 0) {
        return false;
    }
    // Sides are at most 65,535 (the DIB check), so the product fits.
    return width * height >= kPageSizedPixels;
}

PageBuffer::PageBuffer(std::size_t bytes)
    : m_pages(static_cast<uint8_t*>(MapOrThrow(RoundToPages(bytes == 0 ? 1 : bytes)))),
      m_bytes(RoundToPages(bytes == 0 ? 1 : bytes)) {}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_pages(std::exchange(other.m_pages, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        UnmapSystemPages(m_pages, m_bytes);
        m_pages = std::exchange(other.m_pages, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer() {
    UnmapSystemPages(m_pages, m_bytes);
}

PageRunResource::~PageRunResource() {
    while (m_run != nullptr) {
        void* previous = *static_cast<void**>(m_run);
        UnmapSystemPages(m_run, kRunBytes);
        m_run = previous;
    }
}

namespace {

// Requests up to this size and alignment are carved from runs; the pool asks for small chunks at first and
// doubles them, so a run holds many.
constexpr std::size_t kLargestCarved = 16 * 1024;
constexpr std::size_t kLargestCarvedAlignment = 4096;

bool IsCarved(std::size_t bytes, std::size_t alignment) noexcept {
    return bytes <= kLargestCarved && alignment <= kLargestCarvedAlignment;
}

// A block mapped on its own has, just before it, the mapping's start and length: the pool asks for alignments
// beyond a page (a chunk aligned to its size), so the block need not start the mapping.
struct MappedHead {
    void* base;
    std::size_t bytes;
};
constexpr std::size_t kHeadRoom =
    (sizeof(MappedHead) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

} // namespace

void* PageRunResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    alignment = std::max(alignment, alignof(std::max_align_t));
    if (!IsCarved(bytes, alignment)) {
        if (bytes > SIZE_MAX / 2 || alignment > SIZE_MAX / 4) {
            throw std::bad_alloc();
        }
        const std::size_t total = RoundToPages(bytes + kHeadRoom + alignment);
        auto* base = static_cast<uint8_t*>(MapOrThrow(total));
        const auto first = reinterpret_cast<std::uintptr_t>(base) + kHeadRoom;
        auto* block = reinterpret_cast<uint8_t*>((first + alignment - 1) / alignment * alignment);
        *reinterpret_cast<MappedHead*>(block - kHeadRoom) = MappedHead{base, total};
        return block;
    }
    std::size_t at = (m_used + alignment - 1) / alignment * alignment;
    if (m_run == nullptr || at + bytes > kRunBytes) {
        void* run = MapOrThrow(kRunBytes);
        *static_cast<void**>(run) = m_run;
        m_run = run;
        at = (kRunHeader + alignment - 1) / alignment * alignment;
    }
    m_used = at + bytes;
    return static_cast<uint8_t*>(m_run) + at;
}

void PageRunResource::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
    // Carved blocks stay until the runs go: the pool above frees its chunks only when it ends.
    if (!IsCarved(bytes, std::max(alignment, alignof(std::max_align_t)))) {
        const MappedHead head = *reinterpret_cast<const MappedHead*>(static_cast<uint8_t*>(block) - kHeadRoom);
        UnmapSystemPages(head.base, head.bytes);
    }
}

ReadMemory::ReadMemory(bool pageSized) {
    if (pageSized) {
        m_runs.emplace();
        // Blocks up to a run are pooled, so that what the read frees is reused rather than carved again; larger
        // ones are mapped one by one.
        std::pmr::pool_options options;
        options.largest_required_pool_block = PageRunResource::kRunBytes / 2;
        m_pool.emplace(options, &*m_runs);
    }
}

std::pmr::memory_resource* ReadMemory::Resource() noexcept {
    return m_pool ? static_cast<std::pmr::memory_resource*>(&*m_pool) : std::pmr::new_delete_resource();
}

} // namespace Solvaren
