/*
 * Checks a one-bit canvas through its pixels: a clear bit is ink, a set bit is white. A new image
 * is all ink, so tests that count drawn pixels first fill it with 255 and then draw with 0.
 * CountInk scans the whole image through IsInk, which shows both missing pixels and stray ones
 * inside it. The last tests cover a canvas without an image and the exported bitmap, whose header,
 * palette and rows are read as raw bytes.
 */
#include "writer/BarcodeCanvasPortable.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeCanvasPortable;

// Whether the pixel is ink, read from the canvas's own byte.
bool IsInk(const BarcodeCanvasPortable& canvas, int x, int y) {
    // GetPixel returns the whole byte that holds the pixel, leftmost pixel in the highest bit. For
    // x = 9 the mask is 0x80 >> 1 = 0x40. Outside the image it returns 255, which reads as white.
    return (canvas.GetPixel(x, y) & (0x80 >> (x & 7))) == 0;
}

int CountInk(const BarcodeCanvasPortable& canvas) {
    int count = 0;
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            count += IsInk(canvas, x, y) ? 1 : 0;
        }
    }
    return count;
}

TEST(BarcodeCanvasPortable, NewCanvasIs600By600BlackAt100Dpi) {
    BarcodeCanvasPortable canvas;
    EXPECT_EQ(canvas.GetWidth(), 600);
    EXPECT_EQ(canvas.GetHeight(), 600);
    EXPECT_EQ(canvas.GetResolution(), 100);
    EXPECT_EQ(CountInk(canvas), 600 * 600);
}

TEST(BarcodeCanvasPortable, SetSizeNeedsBothSidesAboveZero) {
    struct Row {
        const char* name;
        int width, height;
        int expectWidth, expectHeight;
    };
    const Row rows[] = {
        {"0 x 10", 0, 10, 600, 600}, {"10 x 0", 10, 0, 600, 600}, {"-5 x 10", -5, 10, 600, 600},
        {"10 x 3", 10, 3, 10, 3},    {"1 x 1", 1, 1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeCanvasPortable canvas;
        // White first, so that an image kept by a refused size can be told from a new one, which
        // is all ink.
        canvas.FillRectangle(0, 0, 600, 600, 255);
        canvas.SetSize(row.width, row.height);
        EXPECT_EQ(canvas.GetWidth(), row.expectWidth);
        EXPECT_EQ(canvas.GetHeight(), row.expectHeight);
        // A new image is black again; an unchanged one keeps its white.
        const bool replaced = row.expectWidth != 600;
        EXPECT_EQ(CountInk(canvas), replaced ? row.expectWidth * row.expectHeight : 0);
    }
}

// Only the overlap is painted: from -3 a width of 5 reaches columns 0 and 1, so the corner gets 2
// x 2 = 4 pixels. In the row near the int limits, x + width does not fit in an int, so the
// clipping must not depend on that sum. From the far left the right edge is -2147483648 +
// 2147483647 = -1, still outside. A rectangle that paints nothing returns 1 too.
TEST(BarcodeCanvasPortable, FillRectangleClipsToTheImage) {
    struct Row {
        const char* name;
        int x, y, width, height;
        int ink;
    };
    const Row rows[] = {
        {"inside", 2, 3, 4, 5, 20},
        {"over the top-left corner", -3, -3, 5, 5, 4},
        {"over the bottom-right corner", 18, 8, 10, 10, 4},
        {"covering everything", -100, -100, 1000, 1000, 200},
        {"left of the image", -10, 0, 10, 10, 0},
        {"zero width", 5, 5, 0, 3, 0},
        {"negative height", 5, 5, 3, -3, 0},
        {"near the int limits", 2147483600, 2147483600, 2147483647, 2147483647, 0},
        {"from far left across", -2147483647 - 1, 0, 2147483647, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeCanvasPortable canvas;
        canvas.SetSize(20, 10);
        canvas.FillRectangle(0, 0, 20, 10, 255);
        EXPECT_EQ(canvas.FillRectangle(row.x, row.y, row.width, row.height, 0), 1);
        EXPECT_EQ(CountInk(canvas), row.ink);
    }
}

// Both end points belong to the line, so equal ends give one pixel. The diagonal has 20 points and
// passes over the one already at (5, 5), so the total is 20, not 21. The horizontal line crosses
// the diagonal at (2, 2) and adds 19.
TEST(BarcodeCanvasPortable, DrawLineSetsEveryPointOnce) {
    BarcodeCanvasPortable canvas;
    canvas.SetSize(20, 20);
    canvas.FillRectangle(0, 0, 20, 20, 255);
    EXPECT_EQ(canvas.DrawLine(5, 5, 5, 5, 0), 1);
    EXPECT_EQ(CountInk(canvas), 1);
    EXPECT_TRUE(IsInk(canvas, 5, 5));

    canvas.DrawLine(0, 0, 19, 19, 0);
    EXPECT_EQ(CountInk(canvas), 20);
    // A line leaving the image draws its inside part only.
    canvas.DrawLine(-10, 2, 30, 2, 0);
    EXPECT_EQ(CountInk(canvas), 20 + 19);
}

TEST(BarcodeCanvasPortable, PixelsOutsideTheImageAreSkipped) {
    BarcodeCanvasPortable canvas;
    canvas.SetSize(9, 2);
    canvas.FillRectangle(0, 0, 9, 2, 255);
    // With a width of 9, column 9 falls in the same byte as the last valid column, 8, so the limit
    // has to be the width in pixels and not the bytes of a row.
    const int points[][2] = {{-1, 0}, {0, -1}, {9, 0}, {0, 2}, {16, 1}, {-2147483647 - 1, 0}, {0, 2147483647}};
    for (const auto& point : points) {
        SCOPED_TRACE(std::to_string(point[0]) + "," + std::to_string(point[1]));
        EXPECT_EQ(canvas.SetPixel(point[0], point[1], 0), 1);
        EXPECT_EQ(canvas.GetPixel(point[0], point[1]), 255);
    }
    EXPECT_EQ(CountInk(canvas), 0);
    canvas.SetPixel(8, 1, 0);
    EXPECT_TRUE(IsInk(canvas, 8, 1));
    EXPECT_EQ(CountInk(canvas), 1);
}

// Unlike a side of zero or less, which keeps the old image, this size leaves the canvas without
// one. Drawing still returns 1 and reads give white, so callers learn of the missing image from
// the zero sides or the null export.
TEST(BarcodeCanvasPortable, AbsentImageDrawsAndExportsNothing) {
    BarcodeCanvasPortable canvas;
    // Wider than any image the engine makes: the old image is gone and no new one comes.
    canvas.SetSize(65536, 1);
    EXPECT_EQ(canvas.GetWidth(), 0);
    EXPECT_EQ(canvas.GetHeight(), 0);
    EXPECT_EQ(canvas.SetPixel(0, 0, 0), 1);
    EXPECT_EQ(canvas.FillRectangle(0, 0, 10, 10, 0), 1);
    EXPECT_EQ(canvas.DrawLine(0, 0, 5, 5, 0), 1);
    EXPECT_EQ(canvas.GetPixel(0, 0), 255);
    EXPECT_EQ(canvas.ExportImage(), nullptr);
}

TEST(BarcodeCanvasPortable, ExportIsTopDownWithFixedPalette) {
    BarcodeCanvasPortable canvas;
    canvas.SetSize(10, 3);
    canvas.FillRectangle(0, 0, 10, 3, 255);
    canvas.SetPixel(0, 0, 0);
    canvas.SetPixel(9, 2, 0);
    const DibBuffer dib = canvas.ExportImage();
    ASSERT_NE(dib, nullptr);
    const DibInfoHeader& header = dib->header;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 10);
    // A negative height marks a top-down bitmap. Ten pixels need 2 bytes, padded to 4 for each
    // row, so three rows make the 12 bytes of biSizeImage.
    EXPECT_EQ(header.biHeight, -3);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 1);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biSizeImage, 12u);
    EXPECT_EQ(header.biClrUsed, 2u);
    EXPECT_EQ(header.biClrImportant, 2u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(dib.get());
    const uint8_t palette[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bytes + 40, palette, 8), 0);
    // Rows of 4 bytes, top row first, a set bit white: the first pixel of row 0 and the last of row 2 are ink.
    const uint8_t* rows = bytes + 48;
    EXPECT_EQ(rows[0], 0x7F);
    EXPECT_EQ(rows[1] & 0xC0, 0xC0);
    EXPECT_EQ(rows[4], 0xFF);
    EXPECT_EQ(rows[8], 0xFF);
    // Pixel 8 is white and pixel 9 ink, which gives binary 10 in the top two bits. The mask leaves
    // out the six padding bits after them.
    EXPECT_EQ(rows[9] & 0xC0, 0x80);
    // The copy is the caller's: drawing afterwards does not change it.
    canvas.SetPixel(1, 0, 0);
    EXPECT_EQ(rows[0], 0x7F);
}

}} // namespace
