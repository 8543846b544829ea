#include "core/ReadMemory.h"

#include "core/Dib.h"
#include "core/SystemPages.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory_resource>
#include <vector>
#ifndef _WIN32
#include <cerrno>
#include <sys/mman.h>
#endif

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ReadMemory;

TEST(ReadMemory, PageSizedFromOneMegapixel) {
    struct Row {
        const char* name;
        int64_t width;
        int64_t height;
        bool pageSized;
    };
    const Row rows[] = {
        {"1000 x 1000", 1000, 1000, true}, {"999 x 1001", 999, 1001, false}, {"2480 x 3508", 2480, 3508, true},
        {"65535 x 1", 65535, 1, false},    {"65535 x 16", 65535, 16, true},  {"0 x 2000000", 0, 2000000, false},
        {"negative", -2000, 2000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Solvaren::IsPageSized(row.width, row.height), row.pageSized);
    }
}

// Every block a page-sized read's memory hands out is aligned as asked, its own, and writable to its end; the
// pool's chunks are carved from runs, larger blocks mapped one by one and given back when freed.
TEST(ReadMemory, PageSizedBlocksAreAlignedAndApart) {
    struct Row {
        const char* name;
        std::size_t bytes;
        std::size_t alignment;
    };
    const Row rows[] = {
        {"tiny", 1, 1},
        {"track", 64, 16},
        {"pooled page", 4096, 4096},
        {"largest pooled", 32 * 1024, 8},
        {"past the pool", 40000, 16},
        {"a run", Solvaren::PageRunResource::kRunBytes, 64},
        {"aligned past a page", 20000, 32768},
        {"rows of a page", 4 * 1000 * 1000, 16},
    };
    ReadMemory memory(true);
    std::pmr::memory_resource* resource = memory.Resource();
    ASSERT_NE(resource, std::pmr::new_delete_resource());
    struct Taken {
        uint8_t* block;
        std::size_t bytes;
        std::size_t alignment;
    };
    std::vector<Taken> taken;
    for (int round = 0; round < 3; ++round) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            auto* block = static_cast<uint8_t*>(resource->allocate(row.bytes, row.alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % row.alignment, 0u);
            std::memset(block, round + 1, row.bytes);
            for (const Taken& other : taken) {
                EXPECT_TRUE(block + row.bytes <= other.block || other.block + other.bytes <= block);
            }
            taken.push_back({block, row.bytes, row.alignment});
        }
        // The first round's blocks go back; the others stay until the memory ends.
        if (round == 0) {
            for (const Taken& t : taken) {
                resource->deallocate(t.block, t.bytes, t.alignment);
            }
            taken.clear();
        }
    }
    for (const Taken& t : taken) {
        EXPECT_EQ(t.block[0], t.block[t.bytes - 1]);
    }
}

TEST(ReadMemory, SmallImagesUseTheHeap) {
    ReadMemory memory(false);
    EXPECT_EQ(memory.Resource(), std::pmr::new_delete_resource());
}

TEST(ReadMemory, PageBufferOwnsZeroedPagesAndMoves) {
    Solvaren::PageBuffer buffer(3 * Solvaren::SystemPageSize() + 5);
    ASSERT_NE(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Data()[0], 0);
    buffer.Data()[3 * Solvaren::SystemPageSize() + 4] = 7;
    Solvaren::PageBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(moved.Data()[3 * Solvaren::SystemPageSize() + 4], 7);
}

// A page-sized image's own DIB is mapped and freed by unmapping; a smaller one's is malloc'ed as before.
TEST(ReadMemory, ImageDibsOfPagesAreMapped) {
    struct Row {
        const char* name;
        int32_t width;
        int32_t height;
        bool mapped;
    };
    const Row rows[] = {
        {"symbol", 300, 200, false},
        {"page", 1200, 900, true},
        {"bottom-up page", 1200, -900, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DibInfoHeader header{};
        header.biSize = sizeof header;
        header.biWidth = row.width;
        header.biHeight = row.height;
        header.biPlanes = 1;
        header.biBitCount = 8;
        const std::size_t size = sizeof header + 1024 + std::size_t{1200} * 900;
        DibBuffer dib = AllocateImageDib(size, header);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib.get_deleter().mappedBytes, row.mapped ? size : 0u);
        std::memset(dib.get(), 1, size);
    }
}

#ifndef _WIN32
// From 1 MiB on, mappings are whole 2 MiB units on a 2 MiB boundary (for huge pages); below, whole pages. Either
// way every byte asked for is there and zeroed, and the unmap gives back the whole length that was mapped.
TEST(SystemPages, MappedWholeAndGivenBackWhole) {
    constexpr std::size_t kMiB = 1024 * 1024;
    struct Row {
        const char* name;
        std::size_t bytes;
        std::size_t alignment;
        std::size_t mapped;
    };
    const std::size_t page = Solvaren::SystemPageSize();
    const Row rows[] = {
        {"one byte", 1, page, page},
        {"below the huge size", kMiB - 1, page, kMiB},
        {"the huge size", kMiB, 2 * kMiB, 2 * kMiB},
        {"two units", 2 * kMiB, 2 * kMiB, 2 * kMiB},
        {"just past two units", 2 * kMiB + 1, 2 * kMiB, 4 * kMiB},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* pages = static_cast<uint8_t*>(Solvaren::MapSystemPages(row.bytes));
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages) % row.alignment, 0u);
        EXPECT_EQ(pages[0], 0);
        EXPECT_EQ(pages[row.bytes - 1], 0);
        pages[row.bytes - 1] = 1;
        std::vector<unsigned char> resident((row.mapped + page - 1) / page);
        EXPECT_EQ(mincore(pages, row.mapped, resident.data()), 0);
        Solvaren::UnmapSystemPages(pages, row.bytes);
        // Nothing of the mapped length is left: each page of it is reported unmapped.
        for (std::size_t at = 0; at < row.mapped; at += page) {
            unsigned char state = 0;
            errno = 0;
            EXPECT_EQ(mincore(pages + at, page, &state), -1) << "page " << at / page;
            EXPECT_EQ(errno, ENOMEM);
        }
    }
    EXPECT_EQ(Solvaren::MapSystemPages(0), nullptr);
    EXPECT_EQ(Solvaren::MapSystemPages(SIZE_MAX), nullptr);
}
#endif

}} // namespace
