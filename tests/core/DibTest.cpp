/*
 * Checks how a packed DIB header is measured and judged: bytes per row, palette size, the offsets
 * of palette and pixels, and the refusal of headers or lengths that do not fit. Most tests walk a
 * table whose rows are named through SCOPED_TRACE, so a failure tells which row broke. Two tests
 * share one barcode DIB made by zint; the one that alters it works on copies, so the order of the
 * tests does not matter.
 */
#include "core/Dib.h"

#include "core/ImageFactory.h"
#include "core/Status.h"
#include "support/DibTools.h"
#include "support/ZintRunner.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::ImageFactory;
using Solvaren::Test::HeaderOf;
using Solvaren::Test::SetHeader;

// Built on the first call and kept for the rest of the run. Callers get a const reference to
// shared bytes and must copy them before changing anything.
const std::vector<uint8_t>& HelloDib() {
    static const std::vector<uint8_t> dib =
        Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO"}, "dib_hello");
    return dib;
}

TEST(DibStride, Table) {
    struct Row {
        const char* name;
        int bits;
        int64_t width;
        int64_t stride;
    };
    // A stride is width times depth rounded up to whole 32-bit words, in bytes: 9 pixels of 4 bits
    // are 36 bits, so two words or 8 bytes. The refused depths and the negative width give 0.
    const Row rows[] = {
        {"1 bit, width 1", 1, 1, 4},
        {"1 bit, width 8", 1, 8, 4},
        {"1 bit, width 9", 1, 9, 4},
        {"1 bit, width 32", 1, 32, 4},
        {"1 bit, width 33", 1, 33, 8},
        {"2 bits", 2, 8, 0},
        {"3 bits", 3, 8, 0},
        {"4 bits, width 9", 4, 9, 8},
        {"8 bits, width 5", 8, 5, 8},
        {"16 bits, width 3", 16, 3, 8},
        {"24 bits, width 3", 24, 3, 12},
        {"32 bits, width 1", 32, 1, 4},
        {"negative width", 1, -1, 0},
        {"width 65535 at 32 bits", 32, 65535, 262140},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DibStride(row.bits, row.width), row.stride);
    }
}

// Each row patches the zint DIB; every one is refused with 9003 and nothing outside the bytes is read (asan).
TEST(DibCheck, HostileHeadersAreRefused) {
    struct Row {
        const char* name;
        std::function<void(DibInfoHeader&)> patch;
        // Cuts the last byte off the DIB. The header stays valid, so this row can fail on the
        // length alone.
        bool oneByteShort;
    };
    // Many values sit just past a border: biSize 39 and 125 lie one outside the 40 and 124
    // accepted further down, and 65536 is one more than the largest side accepted there. INT_MIN
    // has no positive counterpart in an int. The zint DIB is 1 bit deep, so 3 used colours exceed
    // its 2 possible ones.
    const Row rows[] = {
        {"one byte short", [](DibInfoHeader&) {}, true},
        {"biSize 125", [](DibInfoHeader& h) { h.biSize = 125; }, false},
        {"biSize 0xfffffff0", [](DibInfoHeader& h) { h.biSize = 0xfffffff0u; }, false},
        {"biSize 39", [](DibInfoHeader& h) { h.biSize = 39; }, false},
        {"width 0x7fffffff", [](DibInfoHeader& h) { h.biWidth = 0x7fffffff; }, false},
        {"width -5", [](DibInfoHeader& h) { h.biWidth = -5; }, false},
        {"width 0", [](DibInfoHeader& h) { h.biWidth = 0; }, false},
        {"width 65536", [](DibInfoHeader& h) { h.biWidth = 65536; }, false},
        {"height INT_MIN", [](DibInfoHeader& h) { h.biHeight = INT_MIN; }, false},
        {"height 0", [](DibInfoHeader& h) { h.biHeight = 0; }, false},
        {"height -65536", [](DibInfoHeader& h) { h.biHeight = -65536; }, false},
        {"planes 2", [](DibInfoHeader& h) { h.biPlanes = 2; }, false},
        {"2 bits", [](DibInfoHeader& h) { h.biBitCount = 2; }, false},
        {"compression 1", [](DibInfoHeader& h) { h.biCompression = 1; }, false},
        {"compression 2", [](DibInfoHeader& h) { h.biCompression = 2; }, false},
        {"compression 3 at 8 bits",
         [](DibInfoHeader& h) {
             // Compression 3 stands for colour masks, accepted below at 16 and 32 bits. The depth
             // is set too because the shared DIB has 1 bit.
             h.biBitCount = 8;
             h.biCompression = 3;
         },
         false},
        {"biClrUsed 0xffffffff", [](DibInfoHeader& h) { h.biClrUsed = 0xffffffffu; }, false},
        {"1 bit with biClrUsed 3", [](DibInfoHeader& h) { h.biClrUsed = 3; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy per row keeps one patch from reaching the next row.
        std::vector<uint8_t> dib = HelloDib();
        DibInfoHeader header = HeaderOf(dib);
        row.patch(header);
        SetHeader(dib, header);
        if (row.oneByteShort) {
            dib.pop_back();
        }
        // A vector of exactly these bytes, so that any read beyond them is an asan report.
        const std::vector<uint8_t> exact(dib.begin(), dib.end());
        const auto* packed = reinterpret_cast<const PackedDib*>(exact.data());
        EXPECT_EQ(DibCheck(packed, exact.size(), nullptr), Solvaren::kStatusInvalidImage);
        // A refusal has to hold for each way in: the object stays empty and the factories return
        // null.
        ImageBitonal image;
        EXPECT_EQ(image.CreateFromPackedDib(packed, exact.size()), Solvaren::kStatusInvalidImage);
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(ImageFactory::CreateBitonalFromPackedDib(packed, exact.size()), nullptr);
        EXPECT_EQ(ImageFactory::CreateGrayFromPackedDib(packed, exact.size()), nullptr);
        // The shortened row is left out, since its header alone is valid.
        if (!row.oneByteShort) {
            // Without a length only the header can be judged: still refused.
            EXPECT_EQ(DibCheck(packed, std::nullopt, nullptr), Solvaren::kStatusInvalidImage);
            EXPECT_EQ(ImageFactory::CreateBitonalFromPackedDib(packed), nullptr);
        }
    }
}

TEST(DibCheck, AcceptsWellFormedLayouts) {
    struct Row {
        const char* name;
        DibInfoHeader header;
        uint64_t paletteOffset;
        uint64_t pixelOffset;
        uint64_t totalSize;
    };
    // Offsets add up as header, masks or palette, then pixels. For 1 bit, 40 + 2 colours x 4 = 48,
    // and 3 rows of 4 bytes end at 60. A negative height counts by its magnitude: 1064 + 2 x 8 =
    // 1080. Three 4-byte masks follow a 40-byte header, giving 52, but lie within a 124-byte one.
    const Row rows[] = {
        {"1 bit, palette of 2 by default", {40, 9, 3, 1, 1, 0, 0, 0, 0, 0, 0}, 40, 48, 60},
        {"top-down 8 bits, 256 colours", {40, 5, -2, 1, 8, 0, 0, 0, 0, 0, 0}, 40, 1064, 1080},
        {"8 bits, 3 colours used", {40, 5, 2, 1, 8, 0, 0, 0, 0, 3, 0}, 40, 52, 68},
        {"24 bits, no palette", {40, 3, 2, 1, 24, 0, 0, 0, 0, 0, 0}, 40, 40, 64},
        {"16 bits, masks after a 40-byte header", {40, 3, 2, 1, 16, 3, 0, 0, 0, 0, 0}, 52, 52, 68},
        {"32 bits, masks inside a 124-byte header", {124, 1, 1, 1, 32, 3, 0, 0, 0, 0, 0}, 124, 124, 128},
        {"65535 x 65535", {40, 65535, 65535, 1, 1, 0, 0, 0, 0, 0, 0}, 40, 48, 48 + uint64_t{65535} * 8192},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DibLayout layout;
        ASSERT_EQ(DibCheck(row.header, std::nullopt, &layout), 0);
        EXPECT_EQ(layout.paletteOffset, row.paletteOffset);
        EXPECT_EQ(layout.pixelOffset, row.pixelOffset);
        EXPECT_EQ(layout.totalSize, row.totalSize);
        // The computed total is the shortest length accepted; one byte less must fail.
        EXPECT_EQ(DibCheck(row.header, static_cast<std::size_t>(row.totalSize), nullptr), 0);
        EXPECT_EQ(DibCheck(row.header, static_cast<std::size_t>(row.totalSize - 1), nullptr), 9003);
    }
}

TEST(DibCheck, ZintDibPassesWithAndWithoutItsLength) {
    const std::vector<uint8_t>& dib = HelloDib();
    const auto* packed = reinterpret_cast<const PackedDib*>(dib.data());
    EXPECT_EQ(DibCheck(packed, dib.size(), nullptr), 0);
    EXPECT_EQ(DibCheck(packed, std::nullopt, nullptr), 0);
    EXPECT_TRUE(DibIsBitonal(packed));
    EXPECT_FALSE(DibIsBitonal(nullptr));
    // One byte less than the smallest header, so this is refused although the bytes behind the
    // pointer form a good DIB.
    EXPECT_EQ(DibCheck(packed, std::size_t{39}, nullptr), 9003);
}

TEST(DibGetColorCount, Table) {
    struct Row {
        const char* name;
        uint16_t bits;
        uint32_t used;
        uint32_t count;
    };
    // Without biClrUsed the count is 2 to the power of the depth up to 8 bits, and 0 at 24 bits.
    const Row rows[] = {
        {"1 bit", 1, 0, 2}, {"4 bits", 4, 0, 16}, {"8 bits", 8, 0, 256}, {"24 bits", 24, 0, 0}, {"used wins", 8, 7, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DibInfoHeader header{};
        header.biSize = 40;
        header.biBitCount = row.bits;
        header.biClrUsed = row.used;
        EXPECT_EQ(DibGetColorCount(header), row.count);
    }
}

}} // namespace
