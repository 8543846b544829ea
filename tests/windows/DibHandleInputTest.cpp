#include "platform/windows/DibHandleInput.h"

#include "DibFixtures.h"
#include "core/Dib.h"
#include "platform/windows/ZelOsWin32.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace DibFixtures;

// A global block of exactly the DIB's length.
class GlobalDib {
public:
    GlobalDib(const Bytes& dib, UINT flags) : m_handle(GlobalAlloc(flags, dib.size())) {
        void* data = GlobalLock(m_handle);
        if (data != nullptr) {
            std::memcpy(data, dib.data(), dib.size());
            GlobalUnlock(m_handle);
        }
    }
    GlobalDib(const GlobalDib&) = delete;
    GlobalDib& operator=(const GlobalDib&) = delete;
    ~GlobalDib() { GlobalFree(m_handle); }
    HGLOBAL Handle() const { return m_handle; }

private:
    HGLOBAL m_handle;
};

struct Read {
    int status = -1;
    std::vector<std::string> values;
    std::vector<uint64_t> types;
    std::vector<std::vector<int64_t>> corners;
};

Read ReadHandle(HGLOBAL handle) {
    ReaderParameters parameters = DefaultReaderParameters;
    ReadResultBlock block{};
    Read read;
    read.status = ReadBarcodes(&parameters, handle, &block);
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        read.values.emplace_back(reinterpret_cast<const char*>(r.value)); // the length counts a final NUL
        read.types.push_back(r.type);
        read.corners.push_back(
            {r.point1x, r.point1y, r.point2x, r.point2y, r.point3x, r.point3y, r.point4x, r.point4y});
    }
    FreeReadResults(&block);
    if (handle != nullptr) {
        // The entry unlocks what it locked on every path.
        EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 0u);
    }
    return read;
}

Read ReadDib(const Bytes& dib, UINT flags) {
    const GlobalDib global(dib, flags);
    return ReadHandle(global.Handle());
}

constexpr uint64_t kCode128 = 0x800;

TEST(DibHandleInputTest, MovableAndFixedBlocksOfEveryDepthRead) {
    for (const char* name : {"c.bmp", "c8.bmp", "c24.bmp"}) {
        for (const UINT flags : {UINT{GMEM_MOVEABLE}, UINT{GMEM_FIXED}}) {
            SCOPED_TRACE(std::string(name) + (flags == GMEM_MOVEABLE ? " movable" : " fixed"));
            const Read read = ReadDib(LoadDib(name), flags);
            EXPECT_EQ(read.status, 0);
            EXPECT_EQ(read.values, std::vector<std::string>{"HELLO-123"});
            EXPECT_EQ(read.types, std::vector<uint64_t>{kCode128});
        }
    }
}

TEST(DibHandleInputTest, TopDownReadsAsBottomUp) {
    for (const char* name : {"c.bmp", "c8.bmp", "c24.bmp"}) {
        SCOPED_TRACE(name);
        const Bytes bottomUp = LoadDib(name);
        DibLayout layout;
        ASSERT_EQ(DibCheck(bottomUp.data(), bottomUp.size(), &layout), 0);
        ASSERT_FALSE(layout.topDown);
        Bytes topDown = bottomUp;
        const auto stride = static_cast<std::size_t>(layout.stride);
        for (int y = 0; y < layout.height; ++y) {
            std::memcpy(topDown.data() + layout.pixelOffset + y * stride,
                        bottomUp.data() + layout.pixelOffset + (layout.height - 1 - y) * stride, stride);
        }
        DibInfoHeader header = HeaderOf(topDown);
        header.biHeight = -header.biHeight;
        PutHeader(topDown, header);
        const Read expected = ReadDib(bottomUp, GMEM_MOVEABLE);
        const Read read = ReadDib(topDown, GMEM_MOVEABLE);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.values, expected.values);
        EXPECT_EQ(read.corners, expected.corners);
    }
}

// biClrUsed 0: 256 entries at 8 bits, none at 24 bits.
TEST(DibHandleInputTest, ColourCountZeroPlacesTheRows) {
    Bytes grey = LoadDib("c8.bmp");
    DibInfoHeader header = HeaderOf(grey);
    const uint32_t used = header.biClrUsed == 0 ? 256 : header.biClrUsed;
    Bytes full(grey.begin(), grey.begin() + 40 + 4 * used);
    full.resize(40 + 4 * 256); // the missing entries black, never indexed
    full.insert(full.end(), grey.begin() + 40 + 4 * used, grey.end());
    header.biClrUsed = 0;
    PutHeader(full, header);
    EXPECT_EQ(ReadDib(full, GMEM_MOVEABLE).values, std::vector<std::string>{"HELLO-123"});

    const Bytes colour = LoadDib("c24.bmp");
    ASSERT_EQ(HeaderOf(colour).biClrUsed, 0u);
    EXPECT_EQ(ReadDib(colour, GMEM_MOVEABLE).values, std::vector<std::string>{"HELLO-123"});
}

TEST(DibHandleInputTest, RefusedDepthsAndMissingHandlesGive9003) {
    const Bytes dib = LoadDib("c8.bmp");
    for (const uint16_t bits : {2, 3, 5, 6, 7}) {
        SCOPED_TRACE(bits);
        Bytes odd = dib;
        DibInfoHeader header = HeaderOf(odd);
        header.biBitCount = bits;
        header.biClrUsed = 0;
        PutHeader(odd, header);
        EXPECT_EQ(ReadDib(odd, GMEM_MOVEABLE).status, 9003);
    }
    EXPECT_EQ(ReadHandle(nullptr).status, 9003);
    // A DIB in plain memory is no handle: nothing bounds it, so nothing is read.
    Bytes plain = dib;
    EXPECT_EQ(ReadHandle(static_cast<HGLOBAL>(plain.data())).status, 9003);
}

TEST(DibHandleInputTest, ParametersAreCheckedBeforeTheImage) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.ScanDistance = 0;
    ReadResultBlock block{};
    EXPECT_EQ(ReadBarcodes(&parameters, static_cast<void*>(nullptr), &block), 9001);
    FreeReadResults(&block);
}

// Exact-length blocks of damaged and hostile DIBs: a status, never a fault, and no lock left.
TEST(DibHandleInputTest, HostileBlocksOfTheirExactLength) {
    for (const NamedDib& c : HostileDibs()) {
        SCOPED_TRACE(c.name);
        const int status = ReadDib(c.bytes, GMEM_MOVEABLE).status;
        EXPECT_TRUE(status == 0 || status == 9003) << status;
    }
}

} // namespace
