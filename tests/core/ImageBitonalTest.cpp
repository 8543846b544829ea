/*
 * Checks a 1-bit image class that keeps header, palette and rows in one contiguous block, by
 * feeding it bitmaps and comparing the stored bytes. Input is either a DIB rendered by zint, which
 * goes through CreateFromPackedDib, or short hand-written rows, which go through CreateFromPixels.
 * Many tests then compare whole images with OwnBytes, so header, palette, row order and padding
 * must all agree. Others read or change single pixels, lines and rectangles and check the result
 * against bits worked out by hand. Status 0 means the image was created, and 9003 is the answer to
 * arguments it refuses. The only state the tests share is the cached zint DIB, which they copy
 * before patching.
 */
#include "core/ImageBitonal.h"

#include "core/ImageFactory.h"
#include "core/Status.h"
#include "support/DibTools.h"
#include "support/RecordingModuleRuntime.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::ImageFactory;
using Solvaren::Test::HeaderOf;
using Solvaren::Test::SetHeader;

// Duplicating pixels has to be spelled out through Copy(), while moves stay cheap and cannot
// throw.
static_assert(!std::is_copy_constructible_v<ImageBitonal>);
static_assert(std::is_nothrow_move_constructible_v<ImageBitonal>);

// The function-local static runs zint once, on first use. Callers get a const reference to the
// shared bytes, so a test that wants a variant must copy the vector first.
const std::vector<uint8_t>& HelloDib() {
    static const std::vector<uint8_t> dib =
        Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO"}, "image_hello");
    return dib;
}

// The result only borrows the vector's storage, so it is valid while the vector lives and is not
// resized.
const PackedDib* AsDib(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const PackedDib*>(bytes.data());
}

// The image's own DIB, header to last row.
std::vector<uint8_t> OwnBytes(const ImageBitonal& image) {
    const auto* begin = reinterpret_cast<const uint8_t*>(image.Dib());
    // The size is worked out from the header rather than read from biSizeImage. With two palette
    // entries the rows start at 40 + 4 * 2 = 48, the offset several tests use directly.
    const std::size_t size =
        40 + 4 * std::size_t{image.Header()->biClrUsed} + std::size_t(image.Stride()) * std::size_t(image.Height());
    return {begin, begin + size};
}

ImageBitonal FromDib(const std::vector<uint8_t>& dib) {
    ImageBitonal image;
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT needs a function returning void.
    // After a failure the caller still receives the image and carries on.
    EXPECT_EQ(image.CreateFromPackedDib(AsDib(dib), dib.size()), 0);
    return image;
}

// A small image from raw top-down rows, stride 4.
ImageBitonal Small(int width, int height, const std::vector<uint8_t>& rows) {
    ImageBitonal image;
    // CreateFromPixels takes the height before the width. A palette count of 0 with a null palette
    // keeps the bits as given, so the tests can reason about the bytes they wrote. The rows must
    // supply 4 * height bytes.
    EXPECT_EQ(image.CreateFromPixels(height, width, 4, 1, 1, rows.data(), 0, nullptr), 0);
    return image;
}

TEST(ImageBitonal, ZintDibBottomUpAndTopDownTwinAreIdentical) {
    const std::vector<uint8_t>& dib = HelloDib();
    const DibInfoHeader source = HeaderOf(dib);
    // A positive height means the source rows are bottom-up, which the flipped row index further
    // down depends on.
    ASSERT_GT(source.biHeight, 0);
    const ImageBitonal bottomUp = FromDib(dib);
    const ImageBitonal topDown = FromDib(Solvaren::Test::TopDownTwin(dib));
    ASSERT_FALSE(bottomUp.IsEmpty());
    EXPECT_EQ(OwnBytes(bottomUp), OwnBytes(topDown));

    // zint's palette is {white, black}: stored swapped with the bits complemented, so bit 1 is white.
    const RgbQuad* palette = bottomUp.Palette();
    EXPECT_EQ(palette[0].red + palette[0].green + palette[0].blue, 0);
    EXPECT_EQ(palette[1].red + palette[1].green + palette[1].blue, 3 * 255);
    const int stride = bottomUp.Stride();
    const std::size_t pixelOffset = 40 + 8;
    for (int y = 0; y < bottomUp.Height(); ++y) {
        // Row y of the image is row Height - 1 - y of the source, so y = 0 reads the last stored
        // row.
        const uint8_t* sourceRow = dib.data() + pixelOffset + std::size_t(bottomUp.Height() - 1 - y) * stride;
        for (int i = 0; i < stride; ++i) {
            // Whole stride bytes are compared, so the padding bits must be complemented along with
            // the pixels.
            ASSERT_EQ(bottomUp.Pixels()[y * stride + i], static_cast<uint8_t>(~sourceRow[i])) << y << "," << i;
        }
    }
    // The own header: 40 bytes, top-down rows under a positive height, rows sized height x stride.
    const DibInfoHeader* own = bottomUp.Header();
    EXPECT_EQ(own->biSize, 40u);
    EXPECT_EQ(own->biHeight, source.biHeight);
    EXPECT_EQ(own->biSizeImage, uint32_t(stride) * uint32_t(own->biHeight));
}

TEST(ImageBitonal, ColoursUsedZeroGetsTwoPaletteEntries) {
    std::vector<uint8_t> dib = HelloDib();
    DibInfoHeader header = HeaderOf(dib);
    ASSERT_EQ(header.biClrUsed, 2u);
    // In a 1-bit DIB a colour count of 0 stands for the full two entries. The image must write the
    // 2 out, since OwnBytes and other size sums read the count as it stands.
    header.biClrUsed = 0;
    SetHeader(dib, header);
    const ImageBitonal patched = FromDib(dib);
    EXPECT_EQ(patched.Header()->biClrUsed, 2u);
    EXPECT_EQ(OwnBytes(patched), OwnBytes(FromDib(HelloDib())));
}

TEST(ImageBitonal, PaletteNormalisationTable) {
    struct Row {
        const char* name;
        std::vector<RgbQuad> palette;
        bool complemented;
    };
    // Bits are complemented only when entry 0 is the lighter one, so that bit 1 ends up as the
    // lighter colour. The two equally light entries both sum to 10 + 20 + 30 = 60, and such a tie
    // must leave the order alone.
    const Row rows[] = {
        {"white, black", {{255, 255, 255, 0}, {0, 0, 0, 0}}, true},
        {"black, white", {{0, 0, 0, 0}, {255, 255, 255, 0}}, false},
        {"equally light", {{10, 20, 30, 0}, {30, 20, 10, 0}}, false},
        {"light blue, dark red", {{200, 100, 100, 0}, {0, 0, 120, 0}}, true},
        {"no palette", {}, false},
    };
    // Three rows: twelve bytes, so a complement taken in 8-byte words leaves a tail.
    const std::vector<uint8_t> rows8{0x5A, 0x00, 0xFF, 0x12, 0xC3, 0x0F, 0xF0, 0x34, 0x80, 0x01, 0x7E, 0x99};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageBitonal image;
        ASSERT_EQ(image.CreateFromPixels(3, 16, 4, 1, 1, rows8.data(), row.palette.empty() ? 0 : 2,
                                         row.palette.empty() ? nullptr : row.palette.data()),
                  0);
        for (std::size_t i = 0; i < rows8.size(); ++i) {
            EXPECT_EQ(image.Pixels()[i], row.complemented ? static_cast<uint8_t>(~rows8[i]) : rows8[i]);
        }
        if (!row.palette.empty()) {
            const RgbQuad* own = image.Palette();
            // Swapping the entries and complementing the bits cancel out, so each pixel keeps its
            // colour. When complemented, the image's entry 0 must be the given entry 1 and the
            // other way round.
            const std::size_t first = row.complemented ? 1 : 0;
            EXPECT_EQ(std::memcmp(&own[0], &row.palette[first], 4), 0);
            EXPECT_EQ(std::memcmp(&own[1], &row.palette[1 - first], 4), 0);
        }
    }
}

TEST(ImageBitonal, PixelAccessEdgeCases) {
    // 20 x 2, rows 0xAB 0xCD 0x70 / 0x01 0x02 0x30.
    const ImageBitonal image = Small(20, 2, {0xAB, 0xCD, 0x70, 0, 0x01, 0x02, 0x30, 0});
    EXPECT_EQ(image.GetPixelChecked(-1, 0), 0);
    EXPECT_EQ(image.GetPixelChecked(20, 0), 0);
    EXPECT_EQ(image.GetPixelChecked(0, 2), 0);
    // GetPixel returns the whole byte that holds the pixel, not its bit: x = 9 lies in byte 9 / 8
    // = 1 of row 0, which is 0xCD.
    EXPECT_EQ(image.GetPixelChecked(9, 0), 0xCD);
    EXPECT_EQ(image.GetPixel(9, 0), 0xCD);
    EXPECT_EQ(image.GetPixel(15, 1), 0x02);
    // The real-coordinate overloads are 0 everywhere.
    EXPECT_EQ(image.GetPixelChecked(1.0, 0.0), 0);
    EXPECT_EQ(image.GetPixel(1.0, 0.0), 0);

    struct Row {
        const char* name;
        int x, y, count;
        std::vector<uint8_t> expected;
    };
    // ReadRow writes one byte per pixel, 0xFF for a set bit and 0 for a clear one, and returns how
    // many it wrote. From x = 17 only pixels 17 to 19 remain, the three set bits of 0x70, so a
    // count of 10 gives 3. From x = 6 the last two bits of 0xAB are followed by the first three of
    // 0xCD, 1 1 0.
    const Row rows[] = {
        {"width - 3 with count 10", 17, 0, 10, {0xFF, 0xFF, 0xFF}},
        {"across a byte boundary", 6, 0, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"aligned whole byte", 8, 1, 8, {0, 0, 0, 0, 0, 0, 0xFF, 0}},
        {"outside", 20, 0, 3, {}},
        {"negative y", 0, -1, 3, {}},
        {"count 0", 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 0x55 is neither 0 nor 0xFF, so an untouched byte can be told from a written one.
        std::vector<uint8_t> out(16, 0x55);
        EXPECT_EQ(image.ReadRow(row.x, row.y, out.data(), row.count), int(row.expected.size()));
        EXPECT_TRUE(std::equal(row.expected.begin(), row.expected.end(), out.begin()));
        // The byte just past the reported count must be untouched, which catches a read that
        // writes more than it returns.
        EXPECT_EQ(out[row.expected.size()], 0x55);
    }
    uint8_t column[4] = {0x55, 0x55, 0x55, 0x55};
    // Four pixels are asked for but the image has two rows, so two are written. Pixel 7 is the
    // lowest bit of 0xAB and of 0x01, both set.
    EXPECT_EQ(image.ReadColumn(7, 0, column, 4), 2);
    EXPECT_EQ(column[0], 0xFF);
    EXPECT_EQ(column[1], 0xFF);
    EXPECT_EQ(column[2], 0x55);
    EXPECT_EQ(image.ReadRow(0, 0, nullptr, 4), 0);
}

TEST(ImageBitonal, ReadLineTable) {
    // 8 x 8 with a diagonal of set bits from (0, 0) and column 5 set.
    std::vector<uint8_t> rows(32, 0);
    for (int i = 0; i < 8; ++i) {
        // 0x80 >> i is the diagonal pixel of row i, and 0x04 is 0x80 >> 5, which is column 5. In
        // row 5 the two coincide.
        rows[i * 4] = static_cast<uint8_t>((0x80 >> i) | 0x04);
    }
    const ImageBitonal image = Small(8, 8, rows);
    struct Row {
        const char* name;
        int x, y;
        IntPoint direction;
        int count;
        std::vector<uint8_t> expected;
    };
    // With a zero x or y the direction's sign is ignored: (0, -3) from row 2 still runs down
    // through rows 2 to 7, six pixels. For direction (2, 1) the second 0xFF shows that y already
    // steps to 1 at x = 1, because pixel (1, 0) is clear while (1, 1) is on the diagonal. The 0xFF
    // at x = 5 comes from the full column.
    const Row cases[] = {
        {"down a column whatever x's sign", 5, 2, IntPoint(0, -3), 10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"rightwards whatever y's sign", 3, 3, IntPoint(-2, 0), 10, {0xFF, 0, 0xFF, 0, 0}},
        {"diagonal to the border", 1, 1, IntPoint(1, 1), 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"diagonal capped", 0, 0, IntPoint(1, 1), 3, {0xFF, 0xFF, 0xFF}},
        {"shallow Bresenham", 0, 0, IntPoint(2, 1), 20, {0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0}},
        {"start outside", -1, 0, IntPoint(1, 1), 4, {}},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out(24, 0x55);
        EXPECT_EQ(image.ReadLine(row.x, row.y, row.direction, out.data(), row.count), int(row.expected.size()));
        EXPECT_TRUE(std::equal(row.expected.begin(), row.expected.end(), out.begin()));
    }
}

TEST(ImageBitonal, FillRectClipsToTheImage) {
    ImageBitonal image = Small(12, 3, std::vector<uint8_t>(12, 0));
    // The rectangle spans x from -5 to 16 and y from -5 to 7, so it overhangs all four sides.
    image.FillRect(-5, -5, 12 + 10, 3 + 10, 1);
    for (int y = 0; y < 3; ++y) {
        // Pixels 0 to 11 set; the padding bits and bytes untouched.
        EXPECT_EQ(image.Pixels()[y * 4], 0xFF);
        // Pixels 8 to 11 are the upper four bits of the second byte, and the lower four are
        // padding.
        EXPECT_EQ(image.Pixels()[y * 4 + 1], 0xF0);
        EXPECT_EQ(image.Pixels()[y * 4 + 2], 0x00);
        EXPECT_EQ(image.Pixels()[y * 4 + 3], 0x00);
    }
    image.FillRect(2, 1, 3, 1, 0);
    // Byte 4 starts row 1. Clearing pixels 2, 3 and 4 removes 0x20, 0x10 and 0x08 from 0xFF,
    // leaving 0xC7.
    EXPECT_EQ(image.Pixels()[4], 0xC7);
    // Here x + width does not fit in an int, so clipping must not depend on that sum. The start
    // lies outside the image and nothing may change.
    image.FillRect(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, 0);
    EXPECT_EQ(image.Pixels()[0], 0xFF);
}

// Whole-byte filling sets exactly the pixels that SetPixel would, for every start bit and length across byte
// boundaries, and leaves the padding alone.
TEST(ImageBitonal, FillRectMatchesPixelByPixel) {
    for (const uint8_t value : {uint8_t{0}, uint8_t{1}}) {
        // Starts run from left of the image to past its right edge at 37, and lengths from 0 to
        // 44, so empty, clipped and fully outside rectangles all occur.
        for (int x = -3; x < 40; x += 1) {
            for (int width = 0; width < 45; width += 2) {
                SCOPED_TRACE(std::to_string(value) + " from " + std::to_string(x) + " over " + std::to_string(width));
                // The background is the opposite of the value written, padding included, so a bit
                // changed by mistake shows up.
                const uint8_t fill = value != 0 ? 0x00 : 0xFF;
                const std::vector<uint8_t> rows(16, fill);
                ImageBitonal filled;
                ImageBitonal expected;
                ASSERT_EQ(filled.CreateFromPixels(2, 37, 8, 1, 1, rows.data(), 0, nullptr), 0);
                ASSERT_EQ(expected.CreateFromPixels(2, 37, 8, 1, 1, rows.data(), 0, nullptr), 0);
                filled.FillRect(x, 1, width, 5, value);
                // The loop does the clipping itself because SetPixel is called for valid columns
                // only. With x = -3 and width 4 just column 0 is set. The fill's height of 5 from
                // row 1 is likewise cut to that one row.
                for (int column = std::max(x, 0); column < std::min(x + width, 37); ++column) {
                    expected.SetPixel(column, 1, value);
                }
                ASSERT_EQ(std::vector<uint8_t>(filled.Pixels(), filled.Pixels() + 16),
                          std::vector<uint8_t>(expected.Pixels(), expected.Pixels() + 16));
            }
        }
    }
}

TEST(ImageBitonal, InvertTwiceRestores) {
    ImageBitonal image = FromDib(HelloDib());
    const std::vector<uint8_t> before = OwnBytes(image);
    ASSERT_TRUE(image.Invert());
    const std::vector<uint8_t> once = OwnBytes(image);
    // Palette entries start at bytes 40 and 44, so Invert must swap them as well as complement
    // everything from byte 48 on. The picture therefore looks the same while its bit values
    // change.
    EXPECT_EQ(once[40], before[44]);
    EXPECT_EQ(once[44], before[40]);
    for (std::size_t i = 48; i < before.size(); ++i) {
        ASSERT_EQ(once[i], static_cast<uint8_t>(~before[i])) << i;
    }
    ASSERT_TRUE(image.Invert());
    EXPECT_EQ(OwnBytes(image), before);
    EXPECT_FALSE(ImageBitonal().Invert());
}

TEST(ImageBitonal, DibCopyIsTopDownAndSizedByItsRows) {
    // zint writes biSizeImage 0; the copy still carries every row.
    ASSERT_EQ(HeaderOf(HelloDib()).biSizeImage, 0u);
    const ImageBitonal image = FromDib(HelloDib());
    const DibBuffer copy = image.GetDibCopy();
    ASSERT_TRUE(copy);
    // The negative height is how a DIB declares top-down rows. The image's own header keeps a
    // positive height over the same row order, so the copy's header has to differ from it.
    EXPECT_EQ(copy->header.biHeight, -image.Height());
    EXPECT_EQ(copy->header.biSize, 40u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(copy.get());
    const std::size_t rowBytes = std::size_t(image.Stride()) * std::size_t(image.Height());
    EXPECT_EQ(std::memcmp(bytes + 48, image.Pixels(), rowBytes), 0);
    // The copy is itself a valid DIB of the same image.
    ImageBitonal again;
    // The size passed is exactly header, palette and rows, so the copy must be readable without a
    // byte to spare.
    ASSERT_EQ(again.CreateFromPackedDib(copy.get(), 48 + rowBytes), 0);
    EXPECT_EQ(OwnBytes(again), OwnBytes(image));
    EXPECT_FALSE(ImageBitonal().GetDibCopy());
}

TEST(ImageBitonal, CopyOfAnImageFromALargerHeaderKeepsEveryRow) {
    // A 124-byte header: the image's own header is 40 bytes, so its copy is sized by its own layout.
    std::vector<uint8_t> dib = HelloDib();
    DibInfoHeader header = HeaderOf(dib);
    header.biSize = 124;
    SetHeader(dib, header);
    // 84 zero bytes after the first 40 make up the 124-byte header, moving the palette to offset
    // 124 and the rows to 132. The image has to find both through biSize.
    dib.insert(dib.begin() + 40, 84, 0);
    const ImageBitonal image = FromDib(dib);
    EXPECT_EQ(image.Header()->biSize, 40u);
    EXPECT_EQ(OwnBytes(image), OwnBytes(FromDib(HelloDib())));
    const ImageBitonal copy = image.Copy();
    EXPECT_EQ(OwnBytes(copy), OwnBytes(image));
    // Equal bytes at a different address show that the copy has its own pixel buffer.
    EXPECT_NE(copy.Pixels(), image.Pixels());
    EXPECT_TRUE(ImageBitonal().Copy().IsEmpty());
}

TEST(ImageBitonal, RawPixelsTable) {
    // 10 x 3, DIB stride 4; rows written with a given stride.
    const uint8_t row0[2] = {0x80, 0x40};
    const uint8_t row1[2] = {0x0F, 0xC0};
    const uint8_t row2[2] = {0xF0, 0x00};
    const uint8_t* rows[3] = {row0, row1, row2};
    // Lays the three rows out at the given stride, with the top row in the last slot when the
    // stride is negative. Bytes past the fourth in each slot stay 0xEE, so slack carried into the
    // image would break the comparison. Each slot needs at least 4 bytes.
    auto laidOut = [&](int stride) {
        const int magnitude = stride < 0 ? -stride : stride;
        std::vector<uint8_t> bytes(std::size_t(magnitude) * 3, 0xEE);
        for (int i = 0; i < 3; ++i) {
            const int slot = stride < 0 ? 2 - i : i;
            std::memcpy(bytes.data() + slot * magnitude, rows[i], 2);
            std::memset(bytes.data() + slot * magnitude + 2, 0, 2);
        }
        return bytes;
    };
    ImageBitonal reference;
    const std::vector<uint8_t> packed = laidOut(4);
    ASSERT_EQ(reference.CreateFromPixels(3, 10, 4, 1, 1, packed.data(), 0, nullptr), 0);

    struct Row {
        const char* name;
        long height, width, stride, bits;
        int status;
    };
    // Each refused row breaks one rule. Ten pixels need 2 bytes, so a stride of 1 is too small. A
    // stride of 8192 does hold 65536 pixels, so it is the width that is refused. The height
    // 0x100000003 would become a valid 3 if cut to 32 bits, so it must be checked before any
    // narrowing.
    const Row cases[] = {
        {"larger stride repacked", 3, 10, 7, 1, 0},
        {"negative stride is bottom-up", 3, 10, -4, 1, 0},
        {"larger negative stride", 3, 10, -9, 1, 0},
        {"smaller stride refused", 3, 10, 1, 1, 9003},
        {"width 0", 3, 0, 4, 1, 9003},
        {"height 0", 0, 10, 4, 1, 9003},
        {"width 65536", 3, 65536, 8192, 1, 9003},
        {"height above an int", 0x100000003L, 10, 4, 1, 9003},
        {"2 bits", 3, 10, 4, 2, 9003},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        // The stride of 1 cannot hold the 4 bytes laidOut writes per row, so the buffer is built
        // with 4 and only the call receives the 1.
        const std::vector<uint8_t> bytes = laidOut(row.stride > 0 && row.stride < 4 ? 4 : int(row.stride));
        // The pointer must address the top row, wherever it is stored. For stride -9 that is
        // offset 18, and each following row lies 9 bytes lower.
        const uint8_t* top = row.stride < 0 ? bytes.data() + std::size_t(-row.stride) * 2 : bytes.data();
        ImageBitonal image;
        EXPECT_EQ(image.CreateFromPixels(row.height, row.width, row.stride, row.bits, 1, top, 0, nullptr), row.status);
        if (row.status == 0) {
            EXPECT_EQ(OwnBytes(image), OwnBytes(reference));
        } else {
            EXPECT_TRUE(image.IsEmpty());
            EXPECT_EQ(
                ImageFactory::CreateBitonalFromPixels(row.height, row.width, row.stride, row.bits, top, 0, nullptr),
                nullptr);
        }
    }
    ImageBitonal twoPlanes;
    EXPECT_EQ(twoPlanes.CreateFromPixels(3, 10, 4, 1, 2, packed.data(), 0, nullptr), 9003);
    ImageBitonal paletteTooLarge;
    // A 1-bit pixel can index only two entries, so a count of 3 is refused.
    EXPECT_EQ(paletteTooLarge.CreateFromPixels(3, 10, 4, 1, 1, packed.data(), 3, nullptr), 9003);
}

TEST(ImageBitonal, DeeperDibsGoToTheBinariseRequest) {
    // A refused request leaves the image empty.
    const Solvaren::Test::RecordingModuleRuntime runtime(Solvaren::Test::RefuseInitialisation(-1201));
    std::vector<uint8_t> rows(8 * 2, 0x80);
    ImageBitonal image;
    // Eight bits per pixel are not turned down with 9003 as 2 bits are. The call gets as far as
    // binarising and reports that failure instead.
    EXPECT_EQ(image.CreateFromPixels(2, 8, 8, 8, 1, rows.data(), 0, nullptr), Solvaren::kStatusBinarizeFailed);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(ImageFactory::CreateBitonalFromPixels(2, 8, 8, 8, rows.data(), 0, nullptr), nullptr);
    EXPECT_EQ(image.CreateFromDib(nullptr, nullptr, nullptr), 9003);
    EXPECT_EQ(ImageFactory::CreateBitonalFromPackedDib(nullptr), nullptr);
}

TEST(ImageBitonal, ResetAndCreateFromItself) {
    ImageBitonal image = FromDib(HelloDib());
    const std::vector<uint8_t> before = OwnBytes(image);
    // Source and target are the same object, so the old pixels must not be released before they
    // have been read.
    EXPECT_EQ(image.CreateFromImage(image), 0);
    EXPECT_EQ(OwnBytes(image), before);
    ImageBitonal moved = std::move(image);
    // The language alone does not promise that a moved-from object is empty; the class has to, and
    // this line holds it to that.
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(OwnBytes(moved), before);
    moved.Reset();
    EXPECT_TRUE(moved.IsEmpty());
    // An empty image answers its accessors with null and zeros, and ReadRow returns 0, so callers
    // may query it without checking IsEmpty first.
    EXPECT_EQ(moved.Pixels(), nullptr);
    EXPECT_EQ(moved.Width(), 0);
    EXPECT_EQ(moved.Stride(), 0);
    std::vector<uint8_t> none(4);
    EXPECT_EQ(moved.ReadRow(0, 0, none.data(), 4), 0);
}

}} // namespace
