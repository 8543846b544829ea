/*
 * Checks how bitonal images are made: a table drives sizes and colours through blank creation,
 * including sizes that must give a null pointer, and a second test shows that a copy has pixels of
 * its own.
 */
#include "core/ImageFactory.h"

#include <gtest/gtest.h>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::ImageFactory;

TEST(ImageFactory, BlankBitonalTable) {
    struct Row {
        const char* name;
        int height;
        long width;
        bool black;
        bool made;
        int stride;
    };
    // The strides follow from rows padded to 4 bytes: 10 pixels need 2 bytes and take 4, 33 pixels
    // need 5 bytes and take 8.
    const Row rows[] = {
        {"white 10 x 3", 3, 10, false, true, 4},   {"black 33 x 2", 2, 33, true, true, 8},
        {"width 0", 3, 0, false, false, 0},        {"height 0", 0, 10, false, false, 0},
        {"negative width", 3, -8, true, false, 0}, {"width 65536", 1, 65536, true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto image = ImageFactory::CreateBlankBitonal(row.height, row.width, row.black);
        ASSERT_EQ(image != nullptr, row.made);
        if (!image) {
            continue;
        }
        EXPECT_EQ(image->Stride(), row.stride);
        EXPECT_EQ(image->Header()->biClrUsed, 2u);
        EXPECT_EQ(image->Palette()[0].red, 0);
        EXPECT_EQ(image->Palette()[1].red, 255);
        EXPECT_EQ(image->Palette()[1].reserved, 255);
        // The range covers whole strides, so the padding must carry the fill value too.
        const std::vector<uint8_t> bytes(image->Pixels(), image->Pixels() + row.stride * row.height);
        for (uint8_t byte : bytes) {
            ASSERT_EQ(byte, row.black ? 0x00 : 0xFF);
        }
    }
}

TEST(ImageFactory, BitonalFromImageCopies) {
    const auto blank = ImageFactory::CreateBlankBitonal(4, 12, false);
    ASSERT_TRUE(blank);
    blank->SetPixel(3, 2, 0);
    const auto copy = ImageFactory::CreateBitonalFromImage(*blank);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->Pixels(), blank->Pixels());
    // The value is a whole byte, not 0 or 1: pixel 3 is bit 0x80 >> 3 = 0x10, and clearing it in a
    // white 0xFF byte leaves 0xEF.
    EXPECT_EQ(copy->GetPixel(3, 2), 0xEF);
    EXPECT_EQ(copy->Header()->biHeight, 4);
    // An empty source gives an empty image.
    const auto empty = ImageFactory::CreateBitonalFromImage(ImageBitonal());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsEmpty());
}

}} // namespace
