/*
 * Runs the GDI canvas, the DIB conversion helpers and the GDI font against real GDI handles. The
 * drawing tests ink a canvas and then read it back through GetPixel, through Exported, which takes
 * the exported DIB apart, or through both. The lifetime tests keep raw handle values and ask
 * GetObjectType about them once the owner has replaced or dropped them, where 0 means the object
 * is gone. The last test joins the pieces: bars drawn on a canvas are exported, copied into a
 * global memory block and decoded from there.
 */
#include "core/Dib.h"
#include "platform/ReaderClassFixtures.h"
#include "platform/windows/BarcodeCanvasWinGDI.h"
#include "platform/windows/BarcodeFontWinGDI.h"
#include "platform/windows/DibConversion.h"
#include "platform/windows/DibHandleInput.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Wine runs this GDI with three differences from Windows: it deletes a bitmap still selected into a device
// context (once it is deselected or its context goes), so the canvas's old leak cannot be seen; GetGuiResources
// gives 0; and fonts are substituted, so no glyph pixels are compared.
namespace Solvaren {
namespace {

// An exported DIB taken apart: header, colour table and rows.
struct Exported {
    DibInfoHeader header{};
    std::vector<RgbQuad> palette;
    std::vector<uint8_t> rows;

    // Copies everything out of the buffer, so a temporary from ExportImage() may die at the end of
    // the declaration. A null buffer records a failure without ending the test, and leaves the
    // header zeroed and both vectors empty. The ASSERT macros cannot be used in a constructor,
    // hence ADD_FAILURE and a plain return.
    explicit Exported(const DibBuffer& dib) {
        if (!dib) {
            ADD_FAILURE() << "nothing exported";
            return;
        }
        header = DibReadHeader(dib.get());
        const auto* bytes = reinterpret_cast<const uint8_t*>(dib.get());
        const auto* entries = reinterpret_cast<const RgbQuad*>(bytes + header.biSize);
        palette.assign(entries, entries + header.biClrUsed);
        // The rows follow the colour table directly, so with two entries they start at 40 + 4 * 2
        // = 48. This takes biClrUsed as the true entry count; a 0 is read as no table.
        const uint8_t* bits = bytes + header.biSize + 4 * header.biClrUsed;
        rows.assign(bits, bits + header.biSizeImage);
    }

    int Stride() const { return static_cast<int>(DibStride(header.biBitCount, header.biWidth)); }

    // Pixel (x, y) counted from the top; the rows are stored bottom-up.
    bool IsBlack(int x, int y) const {
        // With a height of 3, y 0 maps to stored row 2 and y 2 to stored row 0.
        const auto row = static_cast<std::size_t>(header.biHeight - 1 - y);
        // The leftmost pixel sits in the highest bit of its byte: x 9 is in byte 1, shifted right
        // by 7 - 1 = 6.
        const int index =
            (rows[row * static_cast<std::size_t>(Stride()) + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        // The colour is judged through the palette and not by the bit, so the answer holds
        // whichever entry is black. The at() throws if the table has no such entry.
        const RgbQuad& entry = palette.at(static_cast<std::size_t>(index));
        return entry.red == 0 && entry.green == 0 && entry.blue == 0;
    }
};

// Gives the tests that check whole images a known background, so they do not depend on what a new
// bitmap holds. A failed ASSERT here leaves only this helper; the calling test goes on.
void FillWhite(BarcodeCanvasWinGDI& canvas) {
    ASSERT_EQ(canvas.FillRectangle(0, 0, canvas.GetWidth(), canvas.GetHeight(), 255), 1);
}

TEST(GdiCanvas, StartsAt600By600And100Dpi) {
    BarcodeCanvasWinGDI canvas;
    EXPECT_EQ(canvas.GetWidth(), 600);
    EXPECT_EQ(canvas.GetHeight(), 600);
    EXPECT_EQ(canvas.GetResolution(), 100);
    EXPECT_EQ(GetObjectType(canvas.GetBitmap()), static_cast<DWORD>(OBJ_BITMAP));
    canvas.SetResolution(300);
    EXPECT_EQ(canvas.GetResolution(), 300);
}

TEST(GdiCanvas, NonPositiveSizesKeepTheBitmap) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{0, 5}, Case{5, 0}, Case{-3, 4}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        BarcodeCanvasWinGDI canvas;
        // A size unlike the 600 by 600 default, so a canvas that fell back to its default would be
        // noticed as well.
        canvas.SetSize(7, 9);
        HBITMAP bitmap = canvas.GetBitmap();
        canvas.SetSize(c.width, c.height);
        // The same handle shows that the refused size did not replace the bitmap, which a check of
        // width and height alone would miss.
        EXPECT_EQ(canvas.GetBitmap(), bitmap);
        EXPECT_EQ(canvas.GetWidth(), 7);
        EXPECT_EQ(canvas.GetHeight(), 9);
    }
}

TEST(GdiCanvas, PixelsReadBackBlackOrWhite) {
    struct Case {
        int value;
        int read;
    };
    // Only the low byte of the value decides: 0x1FF ends in 0xFF and reads white, 0x100 ends in
    // 0x00 and reads black.
    for (const Case c : {Case{255, 0xFFFFFF}, Case{0, 0}, Case{0x1FF, 0xFFFFFF}, Case{0x100, 0}}) {
        SCOPED_TRACE(c.value);
        BarcodeCanvasWinGDI canvas;
        canvas.SetSize(16, 16);
        EXPECT_EQ(canvas.SetPixel(5, 6, c.value), 1);
        // White is written as 255 but comes back as the full colour value 0xFFFFFF, so the two
        // scales must not be mixed when comparing.
        EXPECT_EQ(canvas.GetPixel(5, 6), c.read);
    }
}

TEST(GdiCanvas, FillRectangleInksItsRectangleOnly) {
    BarcodeCanvasWinGDI canvas;
    canvas.SetSize(12, 10);
    FillWhite(canvas);
    EXPECT_EQ(canvas.FillRectangle(2, 3, 4, 5, 0), 1);
    const Exported dib(canvas.ExportImage());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // The arguments are x, y, width and height: 4 columns from 2 are 2 to 5, and 5 rows
            // from 3 are 3 to 7. Every other pixel must stay white, which catches an edge that is
            // one too far.
            const bool inside = x >= 2 && x <= 5 && y >= 3 && y <= 7;
            // The same pixel is checked in the export and on the canvas, so a flipped or shifted
            // export cannot hide behind correct drawing.
            EXPECT_EQ(dib.IsBlack(x, y), inside);
            EXPECT_EQ(canvas.GetPixel(x, y), inside ? 0 : 0xFFFFFF);
        }
    }
}

TEST(GdiCanvas, DrawLineInksEveryPointOfTheLine) {
    BarcodeCanvasWinGDI canvas;
    canvas.SetSize(8, 8);
    FillWhite(canvas);
    // Both end points count, so this line inks six pixels, x 1 to 6. GDI's own LineTo leaves out
    // the last point, so a bare LineTo would fail here.
    EXPECT_EQ(canvas.DrawLine(1, 1, 6, 1, 0), 1);
    // The colour 0x100 has a zero low byte and so draws black, as it does in SetPixel.
    EXPECT_EQ(canvas.DrawLine(3, 2, 3, 6, 0x100), 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool ink = (y == 1 && x >= 1 && x <= 6) || (x == 3 && y >= 2 && y <= 6);
            EXPECT_EQ(canvas.GetPixel(x, y), ink ? 0 : 0xFFFFFF) << x << "," << y;
        }
    }
}

TEST(GdiCanvas, ExportIsABottomUpOneBitDib) {
    BarcodeCanvasWinGDI canvas;
    // Ten one-bit pixels need 2 bytes, padded to a 4-byte row; three rows make the 12 bytes
    // expected in biSizeImage. A width that is no multiple of 8 also brings the padding into play.
    canvas.SetSize(10, 3);
    FillWhite(canvas);
    canvas.SetPixel(0, 0, 0);
    canvas.SetPixel(9, 2, 0);
    const Exported dib(canvas.ExportImage());
    EXPECT_EQ(dib.header.biSize, 40u);
    EXPECT_EQ(dib.header.biWidth, 10);
    EXPECT_EQ(dib.header.biHeight, 3);
    EXPECT_EQ(dib.header.biPlanes, 1);
    EXPECT_EQ(dib.header.biBitCount, 1);
    EXPECT_EQ(dib.header.biCompression, 0u);
    EXPECT_EQ(dib.header.biClrUsed, 2u);
    EXPECT_EQ(dib.header.biSizeImage, 12u);
    ASSERT_EQ(dib.palette.size(), 2u);
    // All four bytes of each entry are compared, the reserved one included. Entry 0 is black and
    // entry 1 white, so a cleared bit is ink.
    EXPECT_EQ(std::memcmp(&dib.palette[0], "\0\0\0\0", 4), 0);
    EXPECT_EQ(std::memcmp(&dib.palette[1], "\xFF\xFF\xFF\0", 4), 0);
    EXPECT_EQ(dib.Stride(), 4);
    // The top row (y 0) is stored last.
    EXPECT_EQ(dib.rows[8] & 0x80, 0);
    // Row y 2 is stored first, and x 9 falls in byte 9 / 8 = 1 under the mask 0x80 >> 1 = 0x40.
    EXPECT_EQ(dib.rows[1] & 0x40, 0) << "pixel (9, 2) lies in the first stored row";
    EXPECT_TRUE(dib.IsBlack(0, 0));
    EXPECT_TRUE(dib.IsBlack(9, 2));
    // The mirrored positions of the two inked pixels must be white; an export stored top-down
    // would ink these instead.
    EXPECT_FALSE(dib.IsBlack(9, 0));
    EXPECT_FALSE(dib.IsBlack(0, 2));
    // The canvas keeps its bitmap selected and drawable after the export.
    EXPECT_EQ(canvas.SetPixel(4, 1, 0), 1);
    EXPECT_EQ(canvas.GetPixel(4, 1), 0);
}

// The cast to HBITMAP silences the type system, so the conversion has to find out at run time that
// a handle is null or of another kind.
TEST(GdiCanvas, DdbToPackedDibRefusesWhatIsNoBitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(0);
    struct Case {
        const char* name;
        HGDIOBJ handle;
    };
    for (const Case c : {Case{"null", nullptr}, Case{"brush", brush}, Case{"device context", dc},
                         Case{"font", DefaultGdiFont()}, Case{"stock pen", GetStockObject(BLACK_PEN)}}) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = DdbToPackedDib(static_cast<HBITMAP>(c.handle));
        EXPECT_EQ(block, nullptr);
        // Reached only when the expectation above has failed; it keeps a failing case from leaking
        // the block.
        if (block != nullptr) {
            GlobalFree(block);
        }
    }
    // Only the brush and the device context were created here. Stock objects need no deletion.
    DeleteObject(brush);
    DeleteDC(dc);
}

TEST(GdiCanvas, FailedSetSizeLeavesNoBitmapAndNoSize) {
    BarcodeCanvasWinGDI canvas;
    canvas.SetSize(10, 3);
    HBITMAP old = canvas.GetBitmap();
    // 2^20 by 2^20 pixels are 2^40 bits, or 128 GiB even at one bit per pixel, so creating the
    // bitmap fails. Unlike a non-positive size, which is ignored, this gives up the old bitmap
    // too.
    canvas.SetSize(1 << 20, 1 << 20);
    EXPECT_EQ(canvas.GetWidth(), 0);
    EXPECT_EQ(canvas.GetHeight(), 0);
    EXPECT_EQ(canvas.GetBitmap(), nullptr);
    // With no bitmap the export gives null instead of an empty DIB, so callers must test the
    // result.
    EXPECT_EQ(canvas.ExportImage(), nullptr);
    EXPECT_EQ(GetObjectType(old), 0u) << "the old bitmap is deleted, not lost";
    // A later size that fits makes the canvas whole again.
    canvas.SetSize(10, 3);
    EXPECT_EQ(canvas.GetWidth(), 10);
    EXPECT_NE(canvas.ExportImage(), nullptr);
}

TEST(GdiCanvas, BitmapsAndDeviceContextAreDeleted) {
    struct Case {
        const char* name;
        void (*use)(BarcodeCanvasWinGDI&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {"as made", [](BarcodeCanvasWinGDI&) {}},
        {"resized", [](BarcodeCanvasWinGDI& c) { c.SetSize(10, 3); }},
        {"exported", [](BarcodeCanvasWinGDI& c) { (void)c.ExportImage(); }},
        {"failed resize", [](BarcodeCanvasWinGDI& c) { c.SetSize(1 << 20, 1 << 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canvas = std::make_unique<BarcodeCanvasWinGDI>();
        // Taken before the use, since a resize may delete this bitmap and the canvas then no
        // longer knows its handle.
        HBITMAP first = canvas->GetBitmap();
        c.use(*canvas);
        HBITMAP bitmap = canvas->GetBitmap();
        HDC dc = canvas->GetDeviceContext();
        // The handle differs only if the use replaced the bitmap; otherwise the first one is still
        // in use and must not be gone yet.
        if (bitmap != first) {
            EXPECT_EQ(GetObjectType(first), 0u) << "a replaced bitmap is deleted";
        }
        // The context must be alive here, or the 0 expected after the reset would prove nothing
        // about the destructor.
        EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
        canvas.reset();
        // After the failed resize this handle is null, for which GetObjectType gives 0 as well.
        EXPECT_EQ(GetObjectType(bitmap), 0u);
        EXPECT_EQ(GetObjectType(dc), 0u);
    }
}

TEST(DibConversion, ColorTableSize) {
    struct Case {
        DWORD headerSize;
        WORD bits;
        DWORD colorsUsed;
        DWORD bytes;
    };
    // A 40-byte header has 4-byte entries, a 12-byte one 3-byte entries: 8 bits give 256 * 4 =
    // 1024 or 256 * 3 = 768. A count of 0 means the full table up to 8 bits and none above. Only
    // the low 16 bits of the count matter: 0x10003 gives 3 * 4 = 12, and 0x10000 counts as 0, so 1
    // bit gives 2 * 4 = 8.
    const Case cases[] = {
        {40, 1, 0, 8},  {40, 4, 0, 64}, {40, 8, 0, 1024},     {40, 24, 0, 0},  {40, 16, 0, 0},
        {40, 32, 0, 0}, {40, 8, 3, 12}, {40, 8, 0x10003, 12}, {40, 24, 3, 12}, {40, 1, 0x10000, 8},
        {12, 1, 0, 6},  {12, 4, 0, 48}, {12, 8, 0, 768},      {12, 24, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.headerSize) + "-byte header, " + std::to_string(c.bits) + " bits, " +
                     std::to_string(c.colorsUsed) + " colours used");
        BITMAPINFOHEADER header{};
        header.biSize = c.headerSize;
        header.biPlanes = 1;
        header.biBitCount = c.bits;
        header.biClrUsed = c.colorsUsed;
        if (c.headerSize == sizeof(BITMAPCOREHEADER)) {
            BITMAPCOREHEADER core{};
            core.bcSize = sizeof core;
            core.bcPlanes = 1;
            core.bcBitCount = c.bits;
            // The core header keeps its bit count at offset 10, the info header at offset 14.
            // Filling the rest with 0xEE makes code that reads a core header through the wrong
            // layout get garbage instead of a harmless zero.
            std::memset(&header, 0xEE, sizeof header);
            std::memcpy(&header, &core, sizeof core);
        }
        EXPECT_EQ(DibGetColorTableSize(&header), c.bytes);
    }
    EXPECT_EQ(DibGetColorTableSize(nullptr), 0u);
}

// A canvas of another class: the GDI font must not draw on it.
class CountingCanvas final : public BarcodeCanvas {
public:
    int GetWidth() const override { return 100; }
    int GetHeight() const override { return 100; }
    void SetSize(int, int) override { ++calls; }
    int GetResolution() const override { return 100; }
    void SetResolution(int) override { ++calls; }
    int GetPixel(int, int) const override { return 255; }
    // The drawing methods and setters add to one counter; the const getters do not, so asking for
    // the size or resolution is not held against the font.
    int SetPixel(int, int, int) override { return ++calls; }
    int DrawLine(int, int, int, int, int) override { return ++calls; }
    int FillRectangle(int, int, int, int, int) override { return ++calls; }
    DibBuffer ExportImage() const override { return nullptr; }
    int calls = 0;
};

TEST(GdiFont, DefaultFontIsSixteenUnitArial) {
    ASSERT_NE(DefaultGdiFont(), nullptr);
    LOGFONTA logFont{};
    // GetObjectA returns the number of bytes it stored, so a full structure shows that the handle
    // really is a font.
    ASSERT_EQ(GetObjectA(DefaultGdiFont(), sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
    EXPECT_STREQ(logFont.lfFaceName, "Arial");
    // A positive height is the cell height; a negative one would ask for a character height of
    // that size, so the sign is part of the check.
    EXPECT_EQ(logFont.lfHeight, 16);
    EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(logFont.lfPitchAndFamily, FF_SWISS);
}

TEST(GdiFont, NameAndSizeOfTheHandle) {
    struct Case {
        const char* name;
        HFONT font;
        const char* face;
        int size;
    };
    // The size is the logical height with its sign kept, so -20 stays -20. A null handle, or one
    // that is no font, gives an empty name and size 0.
    const Case cases[] = {
        {"Arial 16", CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Arial"), "Arial",
         16},
        {"Courier -20", CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Courier New"),
         "Courier New", -20},
        {"null", nullptr, "", 0},
        {"a brush", reinterpret_cast<HFONT>(CreateSolidBrush(0)), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarcodeFontWinGDI font(c.font);
        EXPECT_EQ(font.GetHandle(), c.font);
        EXPECT_EQ(font.GetFontName(), c.face);
        EXPECT_EQ(font.GetSize(), c.size);
    }
    // Built from a wide name, the font still reports its name as a narrow string.
    const BarcodeFontWinGDI built(L"Arial", 16);
    EXPECT_EQ(built.GetFontName(), "Arial");
    EXPECT_EQ(built.GetSize(), 16);
}

TEST(GdiFont, DeletesItsHandle) {
    // Declared outside the block so that the value can still be queried once the font object is
    // destroyed.
    HFONT handle;
    {
        const BarcodeFontWinGDI font(L"Arial", 12);
        handle = font.GetHandle();
        EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_FONT));
    }
    EXPECT_EQ(GetObjectType(handle), 0u);
    BarcodeFontWinGDI released(L"Arial", 12);
    handle = released.GetHandle();
    // Releasing must also clear the stored handle, since the destructor still runs on this object
    // at the end of the test.
    released.ReleaseFont();
    EXPECT_EQ(released.GetHandle(), nullptr);
    EXPECT_EQ(GetObjectType(handle), 0u);
}

TEST(GdiFont, OtherCanvasesGetNothing) {
    BarcodeFontWinGDI font(L"Arial", 16);
    CountingCanvas canvas;
    // Starting from -1 shows that MeasureText writes zeros itself and does not leave the outputs
    // untouched.
    int width = -1;
    int height = -1;
    font.MeasureText("12345", &canvas, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    font.DrawText("12345", &canvas, 10, 10, 0);
    EXPECT_EQ(canvas.calls, 0);
    width = height = -1;
    font.MeasureText("12345", nullptr, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    // Nothing can be counted without a canvas; the call passes by returning.
    font.DrawText("12345", nullptr, 10, 10, 0);
}

TEST(GdiFont, TextInksOnlyInsideItsMeasuredBox) {
    BarcodeFontWinGDI font(L"Arial", 16);
    BarcodeCanvasWinGDI canvas;
    canvas.SetSize(200, 60);
    FillWhite(canvas);
    int width = 0;
    int height = 0;
    font.MeasureText("12345", &canvas, &width, &height);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    font.DrawText("12345", &canvas, 10, 10, 0);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < canvas.GetHeight(); ++y) {
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            if (canvas.GetPixel(x, y) == 0) {
                // The drawing origin is the top left corner of the box, and the right and bottom
                // edges are outside it.
                const bool inBox = x >= 10 && x < 10 + width && y >= 10 && y < 10 + height;
                ++(inBox ? inside : outside);
            }
        }
    }
    // Without this check, text that draws nothing would pass the one below.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    // The canvas's own text colour and font come back.
    EXPECT_EQ(GetTextColor(canvas.GetDeviceContext()), static_cast<COLORREF>(0));
    // The font must not stay selected: the canvas outlives the call, and GDI objects are to be
    // deselected before they are deleted.
    EXPECT_NE(GetCurrentObject(canvas.GetDeviceContext(), OBJ_FONT), font.GetHandle());
}

TEST(GdiCanvasEndToEnd, Ean13DrawnThroughGdiReadsFromAGlobalBlock) {
    const std::vector<std::string> rows = ReaderClassFixtures::DumpRows("ean13.txt");
    ASSERT_EQ(rows.size(), 1u);
    // Each character of the dumped row stands for four modules.
    const int modules = static_cast<int>(rows[0].size()) * 4;
    constexpr int kModule = 3;
    constexpr int kBar = 60;
    constexpr int kQuiet = 40;
    BarcodeCanvasWinGDI canvas;
    canvas.SetSize(2 * kQuiet + kModule * modules, 2 * kQuiet + kBar);
    FillWhite(canvas);
    int bars = 0;
    // There is no step in the loop header: a light module advances by one, a dark run jumps to its
    // end. Modules 5 to 7 become one rectangle at x 40 + 3 * 5 = 55, 9 pixels wide.
    for (int start = 0; start < modules;) {
        if (!ReaderClassFixtures::ModuleIsDark(rows[0], start)) {
            ++start;
            continue;
        }
        int end = start;
        while (end < modules && ReaderClassFixtures::ModuleIsDark(rows[0], end)) {
            ++end;
        }
        EXPECT_EQ(canvas.FillRectangle(kQuiet + kModule * start, kQuiet, kModule * (end - start), kBar, 0), 1);
        ++bars;
        start = end;
    }
    // An EAN-13 has 2 + 2 + 2 guard bars and 12 digits of 2 bars each, 30 in all; another count
    // means the fixture or the run merging is wrong, not the reader.
    EXPECT_EQ(bars, 30);

    const DibBuffer dib = canvas.ExportImage();
    ASSERT_NE(dib, nullptr);
    const DibInfoHeader header = DibReadHeader(dib.get());
    const std::size_t size = 40 + 4 * header.biClrUsed + header.biSizeImage;
    // A moveable block is a handle and not an address, so it has to be locked before the copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, nullptr);
    void* data = GlobalLock(block);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, dib.get(), size);
    // Unlocked before the read, so that the lock count checked at the end shows whether the reader
    // released its own lock.
    GlobalUnlock(block);

    ReadResultBlock results{};
    const ReaderParameters parameters = DefaultReaderParameters;
    EXPECT_EQ(ReadBarcodes(&parameters, block, &results), 0);
    ASSERT_EQ(results.resultCount, 1);
    EXPECT_STREQ(results.results[0].name, "EAN 13");
    EXPECT_STREQ(reinterpret_cast<const char*>(results.results[0].value), "5901234123457");
    // The name and value are compared before this call, as they belong to the result block.
    FreeReadResults(&results);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    // GlobalFree returns null on success, which shows that the reader left the block to its
    // caller.
    EXPECT_EQ(GlobalFree(block), nullptr);
}

} // namespace
} // namespace Solvaren
