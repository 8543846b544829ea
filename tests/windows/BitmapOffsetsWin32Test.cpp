// Byte offsets of pixels in 64 bits where long has 32: the last row of a grey view of more than 4 GB.
#include "core/BitmapView.h"

#include <gtest/gtest.h>
// Without GDI, whose BITMAP shares the engine's view's name.
#define NOGDI
#include <windows.h>

namespace {

TEST(BitmapOffsetsWin32, LastRowOfAFourGigabyteGreyView) {
    constexpr int32_t kSide = 65535;
    constexpr int32_t kStride = 65536;
    const size_t total = size_t{kSide} * kStride;
    // Only the last row is backed by memory: a wrapped offset lands on a page that faults.
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    uint8_t* last = base + size_t{kSide - 1} * kStride;
    ASSERT_NE(VirtualAlloc(last, kStride, MEM_COMMIT, PAGE_READWRITE), nullptr);
    last[0] = 0xFF;
    last[kSide - 1] = 0x00;
    const tagBITMAP view{kBitmapPolarity, kSide, kSide, kStride, 1, 8, base};
    EXPECT_EQ(BitmapGreyLevel(view, kSide - 1, kSide - 1), 0.0f);
    EXPECT_EQ(BitmapGreyLevel(view, 0, kSide - 1), 1.0f);
    EXPECT_EQ(*BitmapGetByteAddress(view, 0, kSide - 1), 0xFF);
    // Read as 1-bit rows, the set bit of the last row's first byte is background under the polarity.
    EXPECT_FALSE(UncheckedInk(view)(0, kSide - 1));
    VirtualFree(base, 0, MEM_RELEASE);
}

} // namespace
