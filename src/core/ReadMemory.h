#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>

// Where a page-sized read takes its memory. glibc keeps what a thread freed in that thread's arena and cache,
// where trimming does not reach all of it: sixteen threads reading a grey page each held several MB after their
// reads. A page-sized read therefore takes its image buffers and its many small blocks from mapped pages
// (core/SystemPages.h), which all go back to the system when the read ends. Smaller images keep the ordinary
// allocator: a mapping costs far more than a malloc, and most reads are of small images.
namespace Solvaren {

// 1 Mpx: a scanned page or a camera frame, not a cropped symbol.
inline constexpr int64_t kPageSizedPixels = 1'000'000;

bool IsPageSized(int64_t width, int64_t height) noexcept;

// Bytes of mapped pages owned for their lifetime; moves only. Throws std::bad_alloc when the pages cannot be had.
class PageBuffer {
public:
    PageBuffer() noexcept = default;
    explicit PageBuffer(std::size_t bytes);
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    uint8_t* Data() noexcept { return m_pages; }
    const uint8_t* Data() const noexcept { return m_pages; }

private:
    uint8_t* m_pages = nullptr;
    std::size_t m_bytes = 0;
};

// The upstream of a page-sized read's pool: small requests (the pool's first chunks) are carved from 64 KiB runs
// of mapped pages, kept until the resource ends (the pool above reuses what is freed); a larger one gets pages of
// its own, given back as soon as it is freed. Failure throws std::bad_alloc. One read, one thread.
class PageRunResource final : public std::pmr::memory_resource {
public:
    static constexpr std::size_t kRunBytes = 64 * 1024;

    PageRunResource() noexcept = default;
    PageRunResource(const PageRunResource&) = delete;
    PageRunResource& operator=(const PageRunResource&) = delete;
    ~PageRunResource() override;

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // Each run starts with the address of the run made before it, so the runs need no list of their own.
    void* m_run = nullptr;
    std::size_t m_used = 0;
};

// The working memory of one read over one image: for a page-sized image a pool over page runs, released whole
// when it ends; otherwise the ordinary allocator. Made by the code that reads, lives on its stack; one thread.
class ReadMemory {
public:
    explicit ReadMemory(bool pageSized);
    ReadMemory(const ReadMemory&) = delete;
    ReadMemory& operator=(const ReadMemory&) = delete;

    std::pmr::memory_resource* Resource() noexcept;

private:
    std::optional<PageRunResource> m_runs;
    std::optional<std::pmr::unsynchronized_pool_resource> m_pool;
};

} // namespace Solvaren
