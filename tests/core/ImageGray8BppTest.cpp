/*
 * Tests 8-bit grey images in two ways. A subclass that copies the DIB directly supplies a small
 * ramp image, on which reading, filling and inverting are checked against values worked out from
 * the coordinates. The plain class is then run against a runtime that refuses to initialise, to
 * show which status or null pointer reaches the caller.
 */
#include "core/ImageGray8Bpp.h"

#include "core/ImageBitonal.h"
#include "core/ImageFactory.h"
#include "core/Status.h"
#include "support/RecordingModuleRuntime.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageGray8Bpp;

// Grey images come from the binarise request, which the imaging runtime serves; this one takes an 8-bit DIB
// as it is, so the pixel operations can be tested on their own.
class DirectGray : public ImageGray8Bpp {
public:
    int CreateFromDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels) override {
        // The header is dereferenced for the copy, so null has to be turned away first.
        return header ? CopyDib(*header, palette, pixels) : Solvaren::kStatusInvalidImage;
    }
};

DirectGray Ramp() {
    // 5 x 3, stride 8, pixel (x, y) = 10 y + x; padding bytes 0xEE.
    std::vector<uint8_t> rows(24, 0xEE);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            rows[y * 8 + x] = static_cast<uint8_t>(10 * y + x);
        }
    }
    DirectGray image;
    // An ASSERT macro returns without a value and cannot be used in a function that returns an
    // image; a failed creation is caught by the callers' own checks.
    EXPECT_EQ(image.CreateFromPixels(3, 5, 8, 8, 1, rows.data(), 0, nullptr), 0);
    return image;
}

TEST(ImageGray8Bpp, PixelOperations) {
    DirectGray image = Ramp();
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(image.BitsPerPixel(), 8);
    EXPECT_EQ(image.BytesPerPixel(), 1);
    EXPECT_EQ(image.Stride(), 8);
    EXPECT_EQ(image.GetPixel(3, 2), 23);
    // Column 5 is the first padding byte of the row; the checked read gives 0, not the 0xEE stored
    // there.
    EXPECT_EQ(image.GetPixelChecked(5, 0), 0);
    uint8_t out[8] = {};
    // Ten pixels are asked for, but from x = 2 a row of 5 has only three left: 12, 13 and 14.
    EXPECT_EQ(image.ReadRow(2, 1, out, 10), 3);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[2], 14);
    EXPECT_EQ(image.ReadColumn(4, 1, out, 10), 2);
    EXPECT_EQ(out[0], 14);
    EXPECT_EQ(out[1], 24);
    EXPECT_EQ(image.ReadLine(0, 0, IntPoint(1, 1), out, 10), 3);
    EXPECT_EQ(out[2], 22);
    // The rectangle starts at x = -1 and is 3 wide, so after clipping it covers columns 0 and 1
    // and leaves column 2 as it was.
    image.FillRect(-1, 1, 3, 9, 99);
    EXPECT_EQ(image.GetPixel(1, 2), 99);
    EXPECT_EQ(image.GetPixel(2, 2), 22);
}

TEST(ImageGray8Bpp, InvertComplementsThePixelsOnly) {
    DirectGray image = Ramp();
    // The palette is copied before the call, 256 entries of 4 bytes, because Palette() points into
    // the image under test.
    std::vector<uint8_t> palette(reinterpret_cast<const uint8_t*>(image.Palette()),
                                 reinterpret_cast<const uint8_t*>(image.Palette()) + 1024);
    ASSERT_TRUE(image.Invert());
    EXPECT_EQ(image.GetPixel(3, 2), 255 - 23);
    EXPECT_EQ(image.Pixels()[5], 0xEE); // padding untouched
    EXPECT_EQ(std::memcmp(image.Palette(), palette.data(), palette.size()), 0);
    ASSERT_TRUE(image.Invert());
    EXPECT_EQ(image.GetPixel(3, 2), 23);
    EXPECT_EQ(image.ZoomImage(true, false, 0.5), nullptr);
    EXPECT_FALSE(ImageGray8Bpp().Invert());
}

TEST(ImageGray8Bpp, EveryDepthGoesToTheBinariseRequest) {
    // 1 bit included; a refused request leaves the image empty.
    const Solvaren::Test::RecordingModuleRuntime runtime(Solvaren::Test::RefuseInitialisation(-1201));
    const uint8_t rows[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    ImageGray8Bpp image;
    EXPECT_EQ(image.CreateFromPixels(2, 8, 4, 1, 1, rows, 0, nullptr), Solvaren::kStatusBinarizeFailed);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(Solvaren::ImageFactory::CreateGrayFromPixels(2, 8, 4, 1, rows, 0, nullptr), nullptr);
    Solvaren::ImageBitonal bitonal;
    // The same bytes load as a bitonal image despite the refusing runtime, so the null result
    // below comes from the grey conversion and not from a bad source.
    ASSERT_EQ(bitonal.CreateFromPixels(2, 8, 4, 1, 1, rows, 0, nullptr), 0);
    EXPECT_EQ(Solvaren::ImageFactory::CreateGrayFromImage(bitonal), nullptr);
    EXPECT_EQ(image.CreateFromDib(nullptr, nullptr, nullptr), Solvaren::kStatusInvalidImage);
}

}} // namespace
