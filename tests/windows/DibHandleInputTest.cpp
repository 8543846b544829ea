#include "platform/windows/DibHandleInput.h"

#include "core/Dib.h"
#include "core/PackedDib.h"
#include "platform/windows/ZelOsWin32.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The DIB of a BMP file made on the host (the 14-byte file header dropped).
Bytes LoadDib(const char* name) {
    std::ifstream file(std::string(SOLVAREN_WINDOWS_FIXTURE_DIR) + "/" + name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() <= 14) {
        ADD_FAILURE() << "no BMP " << name;
        return {};
    }
    return Bytes(bytes.begin() + 14, bytes.end());
}

DibInfoHeader HeaderOf(const Bytes& dib) {
    DibInfoHeader header{};
    std::memcpy(&header, dib.data(), sizeof header);
    return header;
}

void PutHeader(Bytes& dib, const DibInfoHeader& header) {
    std::memcpy(dib.data(), &header, sizeof header);
}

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
    const Bytes dib = LoadDib("c.bmp");
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"one row short", Bytes(dib.begin(), dib.end() - static_cast<long>(DibStride(1, HeaderOf(dib).biWidth)))});
    cases.push_back({"header only", Bytes(dib.begin(), dib.begin() + 40)});
    cases.push_back({"half a header", Bytes(dib.begin(), dib.begin() + 20)});
    auto make = [](int32_t width, int32_t height, uint16_t bits, unsigned char fill) {
        DibInfoHeader header{40, width, height, 1, bits, 0, 0, 0, 0, 0, 0};
        const uint32_t colours = bits <= 8 ? 1u << bits : 0u;
        Bytes bytes(40 + 4 * colours +
                        static_cast<std::size_t>(DibStride(bits, width)) * static_cast<std::size_t>(height),
                    fill);
        std::memcpy(bytes.data(), &header, sizeof header);
        for (uint32_t i = 0; i < colours; ++i) {
            const unsigned char level = static_cast<unsigned char>(colours == 1 ? 0 : i * 255 / (colours - 1));
            const unsigned char entry[4] = {level, level, level, 0};
            std::memcpy(bytes.data() + 40 + 4 * i, entry, 4);
        }
        return bytes;
    };
    cases.push_back({"empty", make(64, 64, 1, 0xFF)});
    cases.push_back({"all ink", make(64, 64, 1, 0x00)});
    cases.push_back({"1 x N", make(1, 500, 8, 0x80)});
    cases.push_back({"N x 1", make(500, 1, 8, 0x80)});
    cases.push_back({"65535 x 3", make(65535, 3, 1, 0x55)});
    Bytes noise = make(300, 200, 8, 0);
    uint32_t seed = 12345;
    for (std::size_t i = 40 + 1024; i < noise.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        noise[i] = static_cast<unsigned char>(seed >> 16);
    }
    cases.push_back({"noise", noise});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = ReadDib(c.bytes, GMEM_MOVEABLE).status;
        EXPECT_TRUE(status == 0 || status == 9003) << status;
    }
}

} // namespace
