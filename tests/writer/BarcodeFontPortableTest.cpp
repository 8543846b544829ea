/*
 * Checks how BarcodeFontPortable measures and draws text at 16 points, using pixel positions on a
 * one-bit canvas. The font takes its resolution from the canvas handed to a call, so a test
 * prepares the canvas first, then measures or draws, then reads the pixels back. The expected
 * positions rest on two numbers at 100 dpi, an em of 22 pixels and a cap height of 16. WhiteCanvas
 * supplies the blank ground, while InkMap and InkBox turn pixels into values that can be compared
 * whole.
 */
#include "writer/BarcodeFontPortable.h"

#include "writer/BarcodeCanvasPortable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeCanvasPortable;
using Solvaren::BarcodeFontPortable;

// A white canvas of the given size.
BarcodeCanvasPortable WhiteCanvas(int width, int height) {
    BarcodeCanvasPortable canvas;
    canvas.SetSize(width, height);
    // SetSize alone leaves the canvas black, and black counts as ink, so without this fill InkMap
    // and InkBox would report the whole area.
    canvas.FillRectangle(0, 0, width, height, 255);
    return canvas;
}

// The ink pixels of a canvas, row by row.
std::vector<bool> InkMap(const BarcodeCanvasPortable& canvas) {
    std::vector<bool> ink;
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            // The mask picks the pixel's bit, with the leftmost pixel in the highest bit: x = 10
            // gives 0x80 >> 2 = 0x20. A clear bit is ink.
            ink.push_back((canvas.GetPixel(x, y) & (0x80 >> (x & 7))) == 0);
        }
    }
    return ink;
}

// Bounding box of the ink: left, top, right, bottom; -1s without ink.
std::vector<int> InkBox(const BarcodeCanvasPortable& canvas) {
    std::vector<int> box{-1, -1, -1, -1};
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            if ((canvas.GetPixel(x, y) & (0x80 >> (x & 7))) != 0) {
                continue;
            }
            // The first ink pixel seeds the four sides; starting from -1, the minimum for left and
            // top would never leave -1.
            if (box[0] < 0) {
                box = {x, y, x, y};
            }
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
        }
    }
    return box;
}

TEST(BarcodeFontPortable, FaceIsDejaVuSansAt16Points) {
    BarcodeFontPortable font(16);
    EXPECT_TRUE(font.IsLoaded());
    EXPECT_EQ(font.GetFontName(), "DejaVu Sans");
    EXPECT_EQ(font.GetSize(), 16);
}

// The height is the cap height whatever the text, so even empty text gives 16. The width at 200
// dpi is measured at the larger size: 33, not twice 17.
TEST(BarcodeFontPortable, MeasureTextTable) {
    struct Row {
        const char* name;
        std::string text;
        int dpi;
        int width, height;
    };
    // 16 points at 100 dpi: an em of 22 px, 'H' 17 px wide, caps 16 px high; at 200 dpi 33 and 32.
    const Row rows[] = {
        {"H at 100 dpi", "H", 100, 17, 16},
        {"H at 200 dpi", "H", 200, 33, 32},
        {"empty text", "", 100, 0, 16},
        {"two H", "HH", 100, 34, 16},
        {"high byte has no advance", "H\xE9H", 100, 34, 16},
        {"only high bytes", "\x80\xFF", 100, 0, 16},
    };
    BarcodeFontPortable font(16);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeCanvasPortable canvas;
        canvas.SetResolution(row.dpi);
        // Zero is an expected width, so a start of -1 reveals an output that was not written.
        int width = -1;
        int height = -1;
        font.MeasureText(row.text, &canvas, &width, &height);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
    }
}

TEST(BarcodeFontPortable, ResolutionChangeResizesBeforeTheNextCall) {
    BarcodeFontPortable font(16);
    BarcodeCanvasPortable canvas;
    int width = 0;
    int height = 0;
    font.MeasureText("H", &canvas, &width, &height);
    EXPECT_EQ(width, 17);
    // Nothing tells the font about the new resolution; the next MeasureText must pick it up from
    // the canvas, and again on the way back to 100.
    canvas.SetResolution(200);
    font.MeasureText("H", &canvas, &width, &height);
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 32);
    canvas.SetResolution(100);
    font.MeasureText("H", &canvas, &width, &height);
    EXPECT_EQ(width, 17);
    EXPECT_EQ(height, 16);
}

TEST(BarcodeFontPortable, TextTopIsAtYAndBaselineOneEmBelow) {
    BarcodeFontPortable font(16);
    BarcodeCanvasPortable canvas = WhiteCanvas(100, 60);
    font.DrawText("H", &canvas, 10, 5, 0);
    const std::vector<int> box = InkBox(canvas);
    // The baseline lies at 5 + 22; the cap height is 16, so 'H' covers rows 11 to 26.
    EXPECT_EQ(box[3], 5 + 22 - 1);
    EXPECT_EQ(box[1], 5 + 22 - 16);
    // The sides are checked only against the advance of 17, since a glyph may leave free columns
    // within it.
    EXPECT_GE(box[0], 10);
    EXPECT_LT(box[2], 10 + 17);
}

TEST(BarcodeFontPortable, HighBytesDrawNothingAndLeaveNoGap) {
    BarcodeFontPortable font(16);
    BarcodeCanvasPortable plain = WhiteCanvas(120, 40);
    BarcodeCanvasPortable withByte = WhiteCanvas(120, 40);
    font.DrawText("AB", &plain, 5, 2, 0);
    // The literal is split because B is a hex digit and would otherwise become part of the \xE9
    // escape.
    font.DrawText("A\xE9"
                  "B",
                  &withByte, 5, 2, 0);
    EXPECT_EQ(InkMap(plain), InkMap(withByte));

    // B starts at A's advance: "A" alone and "B" drawn at 5 + advance(A) give the same picture.
    int advance = 0;
    int height = 0;
    // The advance depends on the resolution, so it is measured on a canvas with the same
    // resolution as the one drawn on below.
    font.MeasureText("A", &plain, &advance, &height);
    BarcodeCanvasPortable apart = WhiteCanvas(120, 40);
    font.DrawText("A", &apart, 5, 2, 0);
    font.DrawText("B", &apart, 5 + advance, 2, 0);
    EXPECT_EQ(InkMap(apart), InkMap(plain));
}

TEST(BarcodeFontPortable, GlyphBoxesPaintTheirBackgroundWhite) {
    BarcodeFontPortable font(16);
    BarcodeCanvasPortable canvas;
    // There is no white fill here: ink and untouched canvas are both clear bits, so a set bit can
    // only come from the glyph's box.
    canvas.SetSize(60, 40);
    font.DrawText("H", &canvas, 10, 5, 0);
    // Between the two stems of 'H', inside its box, the black canvas became white.
    int white = 0;
    // Columns 10 to 26 are the 17-pixel advance of 'H', and row 15 lies within its rows 11 to 26.
    for (int x = 10; x < 27; ++x) {
        white += (canvas.GetPixel(x, 15) & (0x80 >> (x & 7))) != 0 ? 1 : 0;
    }
    EXPECT_GT(white, 0);
}

// Besides partly clipped text, the rows use the limits of int, where adding an em or an advance to
// the largest value in plain int would overflow. The lowest value is written as a subtraction
// because 2147483648 does not fit an int.
TEST(BarcodeFontPortable, TextAcrossEveryEdgeStaysInsideTheCanvas) {
    struct Row {
        const char* name;
        int x, y;
    };
    // Descenders reach 11 rows below the baseline band; glyphs drawn over each edge are clipped there.
    const Row rows[] = {
        {"left edge", -8, 5},         {"top edge", 5, -20},
        {"right edge", 35, 5},        {"bottom edge", 5, 30},
        {"far left", -2147483647, 0}, {"far below", 0, 2147483647},
        {"far right", 2147483647, 0}, {"far above", 0, -2147483647 - 1},
    };
    BarcodeFontPortable font(16);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeCanvasPortable canvas = WhiteCanvas(40, 40);
        font.DrawText("gpyHW", &canvas, row.x, row.y, 0);
        EXPECT_EQ(canvas.GetWidth(), 40);
    }
}

// Without a canvas there is no resolution to measure by: both outputs must be set to 0 rather than
// left alone, and DrawText must simply return.
TEST(BarcodeFontPortable, NoCanvasMeasuresZero) {
    BarcodeFontPortable font(16);
    int width = -1;
    int height = -1;
    font.MeasureText("H", nullptr, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    font.DrawText("H", nullptr, 0, 0, 0);
}

TEST(BarcodeFontPortable, ReleasedFaceDrawsAndMeasuresNothing) {
    BarcodeFontPortable font(16);
    font.ReleaseFace();
    EXPECT_FALSE(font.IsLoaded());
    EXPECT_EQ(font.GetFontName(), "");
    BarcodeCanvasPortable canvas = WhiteCanvas(40, 40);
    int width = -1;
    int height = -1;
    font.MeasureText("H", &canvas, &width, &height);
    EXPECT_EQ(width, 0);
    // The height is 0 here, unlike empty text with a loaded face, which still gives 16.
    EXPECT_EQ(height, 0);
    font.DrawText("H", &canvas, 5, 5, 0);
    EXPECT_EQ(InkBox(canvas)[0], -1);
    // The face opens again.
    EXPECT_EQ(font.LoadFace(), 1);
    // LoadFace returns 1 when it opens the face and 0 when the face is already open, so 0 is no
    // failure here: the font stays loaded.
    EXPECT_EQ(font.LoadFace(), 0);
    EXPECT_TRUE(font.IsLoaded());
}

}} // namespace
