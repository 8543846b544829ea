#include "writer/Writer1D.h"

#include "WriterTesting.h"
#include "core/Status.h"
#include "support/ZintDump.h"
#include "writer/BarcodeCanvasPortable.h"
#include "writer/BarcodeWriter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeWriter;
using Solvaren::Test::RecordingFont;
using Solvaren::Test::Request;
using Solvaren::Test::RunsToWidths;
using Solvaren::Test::Write;
using Solvaren::Test::WrittenImage;

// With no text and no fitting, a pixel row through the bars in 3-pixel modules is zint's module row.
TEST(Writer1D, ModuleRowsMatchZint) {
    struct Row {
        const char* name;
        uint64_t type;
        std::string text;
        std::vector<std::string> zint;
    };
    const Row rows[] = {
        {"EAN-13", 0x1000, "590123412345", {"-b", "13", "-d", "590123412345"}},
        {"EAN-8", 0x1000 << 1, "5901234", {"-b", "13", "-d", "5901234"}},
        {"UPC-A", 0x4000, "01234567890", {"-b", "34", "-d", "01234567890"}},
        {"UPC-E", 0x8000, "123456", {"-b", "37", "-d", "123456"}},
        {"Code 128", 0x800, "HELLO-123", {"-b", "20", "-d", "HELLO-123"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterParameters p = Request(row.type, row.text);
        p.ShowText = 0;
        p.FitToWidth = false;
        p.MinimumBarWidth = 3;
        const WrittenImage image = Write(p);
        ASSERT_EQ(image.status, 0);
        const int y = image.FirstInkRow() + 5;
        const std::string expected = Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows(row.zint)[0]);
        EXPECT_EQ(RunsToWidths(image.RowRuns(y), 3), expected);
    }
}

// The settings a direct write uses, with a recording font in place of both fonts.
struct DirectWrite {
    BarcodeWriter writer;
    RecordingFont* text = nullptr;
    RecordingFont* outer = nullptr;
    int status = -1;
    WrittenImage image;

    DirectWrite(uint64_t type, const std::string& value) {
        writer.SetBarcodeType(type);
        writer.SetText(value);
        writer.SetVerticalTextGap(0);
        auto textFont = std::make_unique<RecordingFont>();
        auto outerFont = std::make_unique<RecordingFont>();
        text = textFont.get();
        outer = outerFont.get();
        writer.TextFont = std::move(textFont);
        writer.OuterDigitFont = std::move(outerFont);
    }

    void Run() {
        PackedDib* dib = nullptr;
        status = writer.Write(&dib);
        if (dib) {
            image.width = dib->header.biWidth;
            image.height = -dib->header.biHeight;
            image.stride = (static_cast<std::size_t>(image.width) + 31) / 32 * 4;
            const auto* bytes = reinterpret_cast<const uint8_t*>(dib);
            image.dib.assign(bytes, bytes + 48 + image.stride * static_cast<std::size_t>(image.height));
            FreeDib(&dib);
        }
    }

    std::string DrawnText(const RecordingFont& font) const {
        std::string all;
        for (const auto& call : font.calls) {
            all += call.text;
        }
        return all;
    }
};

TEST(Writer1D, ExactFitKeepsTheNarrowestModule) {
    DirectWrite probe(0x800, "ABC");
    probe.writer.SetFitToWidth(0);
    probe.Run();
    ASSERT_EQ(probe.status, 0);
    int64_t narrowest = 0;
    probe.writer.GetSymbolWidth(&narrowest);
    const int64_t modules = (narrowest - 100) / 3;
    struct Row {
        const char* name;
        int64_t width;
        int64_t moduleWidth;
    };
    // Modules widen only while the symbol stays narrower than Width.
    const Row rows[] = {
        {"exactly the symbol", narrowest, 3},
        {"one module short of 4", narrowest + modules, 3},
        {"one pixel more", narrowest + modules + 1, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectWrite write(0x800, "ABC");
        write.writer.SetWidth(row.width);
        write.Run();
        ASSERT_EQ(write.status, 0);
        int64_t moduleWidth = 0;
        write.writer.GetModuleWidth(&moduleWidth);
        EXPECT_EQ(moduleWidth, row.moduleWidth);
        EXPECT_EQ(write.image.width, row.width);
    }
}

TEST(Writer1D, Code39TakesTheWidestModuleUnder600) {
    DirectWrite write(0x100, "AB");
    write.Run();
    ASSERT_EQ(write.status, 0);
    int64_t moduleWidth = 0;
    int64_t symbolWidth = 0;
    write.writer.GetModuleWidth(&moduleWidth);
    write.writer.GetSymbolWidth(&symbolWidth);
    const int64_t modules = (symbolWidth - 100) / moduleWidth;
    EXPECT_EQ(modules * moduleWidth + 100, symbolWidth);
    EXPECT_LT(symbolWidth, 600);
    EXPECT_GE(modules * (moduleWidth + 1) + 100, 600);
    EXPECT_EQ(write.image.width, 600);
}

// The symbol width is the modules at the module width and both quiet zones; with ShowText 2 or 3 the outer digits
// and their gaps are added, once for EAN, twice for UPC. A request narrower than the symbol gets an image of exactly
// the symbol's width.
TEST(Writer1D, SymbolWidthHoldsTheOuterDigitsOnlyWhenShown) {
    struct Row {
        const char* name;
        uint64_t type;
        std::string text;
        int showText;
        int64_t width;
    };
    // 3 px modules, quiet zones of 50 px, an outer digit 17 px wide (the recording font) and a gap of 5 px.
    constexpr int64_t kOuter = 17 + 5;
    const Row rows[] = {
        {"EAN-13, no text", 0x1000, "590123412345", 0, 102 * 3 + 100},
        {"EAN-13, digits under the bars", 0x1000, "590123412345", 1, 102 * 3 + 100},
        {"EAN-13, outer digit", 0x1000, "590123412345", 2, 102 * 3 + 100 + kOuter},
        {"EAN-13, all text", 0x1000, "590123412345", 3, 102 * 3 + 100 + kOuter},
        {"EAN-8", 0x2000, "5901234", 3, 74 * 3 + 100 + kOuter},
        {"UPC-A, digits under the bars", 0x4000, "01234567890", 1, 102 * 3 + 100},
        {"UPC-A", 0x4000, "01234567890", 3, 102 * 3 + 100 + 2 * kOuter},
        {"UPC-E", 0x8000, "123456", 3, 51 * 3 + 100 + 2 * kOuter},
        // Start, A, B, C, the check character and the stop of 13 modules.
        {"Code 128 has no outer digits", 0x800, "ABC", 3, (5 * 11 + 13) * 3 + 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectWrite write(row.type, row.text);
        write.writer.SetShowText(row.showText);
        write.writer.SetWidth(1);
        write.Run();
        ASSERT_EQ(write.status, 0);
        int64_t symbolWidth = 0;
        write.writer.GetSymbolWidth(&symbolWidth);
        EXPECT_EQ(symbolWidth, row.width);
        EXPECT_EQ(write.image.width, row.width);
    }
}

TEST(Writer1D, TooWideWithoutAutoSize) {
    WriterParameters p = Request(0x800, "A LONG CODE 128 TEXT THAT DOES NOT FIT");
    p.Width = 100;
    p.AutoSize = false;
    EXPECT_EQ(Write(p).status, Solvaren::kStatusTooWide);
    p.AutoSize = true;
    const WrittenImage grown = Write(p);
    EXPECT_EQ(grown.status, 0);
    EXPECT_GT(grown.width, 100);
    WriterParameters tall = Request(0x800, "A");
    tall.Height = 100;
    tall.AutoSize = false;
    EXPECT_EQ(Write(tall).status, Solvaren::kStatusTooTall);
}

// Image sides above 65,535, asked for or needed, give 9003 before anything is drawn; too wide or too tall without
// AutoSize is reported first.
TEST(Writer1D, SidesAboveTheDibLimit) {
    constexpr int64_t kHuge = int64_t{1} << 62;
    struct Row {
        const char* name;
        uint64_t type;
        int64_t width, height, barWidth, barHeight, quietZone;
        bool autoSize;
        int status;
    };
    const Row rows[] = {
        {"width 65535", 0x800, 65535, 600, 3, 100, 50, true, 0},
        {"width 65536", 0x800, 65536, 600, 3, 100, 50, true, 9003},
        {"height 65536", 0x800, 600, 65536, 3, 100, 50, true, 9003},
        {"needed width", 0x800, 600, 600, 1000, 100, 50, true, 9003},
        {"needed width, no AutoSize", 0x800, 600, 600, 1000, 100, 50, false, 9008},
        {"bar width 2^62", 0x800, 600, 600, kHuge, 100, 50, true, 9003},
        {"bar height 2^62", 0x800, 600, 600, 3, kHuge, 50, true, 9003},
        {"bar height 2^62, no AutoSize", 0x800, 600, 600, 3, kHuge, 50, false, 9009},
        // The modules widen at once to the widest that fits, not one step at a time.
        {"quiet zone -2^62", 0x800, 600, 600, 3, 100, -kHuge, true, 0},
        {"patch bar height 2^62", 0x80000, 600, 600, 3, kHuge, 50, true, 9003},
        {"patch bar width 2^62", 0x80000, 600, 600, kHuge, 100, 50, true, 9003},
        {"patch width 65536", 0x80000, 65536, 600, 3, 100, 50, true, 9003},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterParameters p = Request(row.type, row.type == 0x80000 ? "3" : "HELLO");
        p.Width = row.width;
        p.Height = row.height;
        p.MinimumBarWidth = row.barWidth;
        p.MinimumBarHeight = row.barHeight;
        p.HorizontalWhiteSpace = row.quietZone;
        p.AutoSize = row.autoSize;
        const WrittenImage image = Write(p);
        EXPECT_EQ(image.status, row.status);
        if (row.status == 0) {
            EXPECT_EQ(image.width, row.width);
        }
    }
}

TEST(Writer1D, Ean13DigitPlaces) {
    for (const std::string text : {"590123412345", "5901234123450"}) {
        SCOPED_TRACE(text);
        DirectWrite write(0x1000, text);
        write.Run();
        ASSERT_EQ(write.status, 0);
        // d1..d12 under the bars, the computed check digit to the right of the stop guard only.
        EXPECT_EQ(write.DrawnText(*write.text), "590123412345");
        ASSERT_EQ(write.outer->calls.size(), 1u);
        EXPECT_EQ(write.outer->calls[0].text, "7");
        const auto& calls = write.text->calls;
        for (std::size_t i = 1; i < calls.size(); ++i) {
            EXPECT_GT(calls[i].x, calls[i - 1].x);
        }
        // The digit under a character is centred on its seven modules; the outer digit lies past the bars.
        const int y = write.image.FirstInkRow() + 5;
        const int firstBar = write.image.FirstInkColumn(y);
        int64_t moduleWidth = 0;
        write.writer.GetModuleWidth(&moduleWidth);
        const int m = static_cast<int>(moduleWidth);
        EXPECT_EQ(calls[0].x, firstBar + 3 * m + 7 * m / 2 - 17 / 2);
        EXPECT_EQ(calls[6].x, firstBar + 3 * m + 42 * m + 5 * m + 7 * m / 2 - 17 / 2);
        EXPECT_EQ(write.outer->calls[0].x, firstBar + 95 * m + 5);
        // Digits start below the notch, as does the outer digit (TextOffset 0).
        EXPECT_EQ(write.outer->calls[0].y, calls[0].y);
    }
}

TEST(Writer1D, UpcAShowText1MovesTheBarsWithoutOuterDigits) {
    int firstBar[2] = {};
    for (int showText = 0; showText <= 1; ++showText) {
        DirectWrite write(0x4000, "01234567890");
        write.writer.SetShowText(showText);
        write.writer.SetFitToWidth(0);
        write.Run();
        ASSERT_EQ(write.status, 0);
        EXPECT_TRUE(write.outer->calls.empty());
        EXPECT_EQ(write.DrawnText(*write.text), showText == 0 ? "" : "1234567890");
        firstBar[showText] = write.image.FirstInkColumn(write.image.FirstInkRow() + 5);
    }
    EXPECT_EQ(firstBar[1] - firstBar[0], 17 + 5);

    DirectWrite full(0x4000, "01234567890");
    full.Run();
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(full.outer->calls.size(), 2u);
    EXPECT_EQ(full.outer->calls[0].text, "0");
    EXPECT_EQ(full.outer->calls[1].text, "5");
}

TEST(Writer1D, Interleaved2of5OddTextWithAndWithoutCheckDigit) {
    struct Row {
        const char* name;
        bool check;
        std::string drawnText;
        std::string zintText;
    };
    // Without a check digit a leading zero makes the pairs; with one, 1 2 3 and the check digit 6.
    const Row rows[] = {
        {"no check digit", false, "0123", "0123"},
        {"check digit", true, "123", "1236"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectWrite write(0x2, "123");
        write.writer.SetAddCheckCharacter(row.check);
        write.writer.SetFitToWidth(0);
        write.Run();
        ASSERT_EQ(write.status, 0);
        EXPECT_EQ(write.DrawnText(*write.text), row.drawnText);
        const int y = write.image.FirstInkRow() + 5;
        // zint draws wide elements three modules wide, the writer two: the same sequence of narrow and wide.
        std::string expected =
            Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "3", "-d", row.zintText})[0]);
        std::replace(expected.begin(), expected.end(), '3', '2');
        EXPECT_EQ(RunsToWidths(write.image.RowRuns(y), 3), expected);
        const char* text = nullptr;
        write.writer.GetText(&text);
        EXPECT_STREQ(text, "123");
    }
}

TEST(Writer1D, PatchStripes) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<int> runs;
    };
    // At 3 px a module: wide stripes 9 px, narrow 4, each 2 px apart.
    const Row rows[] = {
        {"patch 1", "1", {9, 2, 9, 2, 4, 2, 4}}, {"patch 2", "2", {9, 2, 4, 2, 4, 2, 9}},
        {"patch 3", "3", {9, 2, 4, 2, 9, 2, 4}}, {"patch 4", "4", {4, 2, 9, 2, 9, 2, 4}},
        {"patch 5", "5", {4, 2, 4, 2, 9, 2, 9}}, {"patch 6", "6", {4, 2, 9, 2, 4, 2, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WrittenImage image = Write(Request(0x80000, row.text));
        ASSERT_EQ(image.status, 0);
        EXPECT_EQ(image.ColumnRuns(image.width / 2), row.runs);
        // Stripes are MinimumBarHeight + 1 pixels long, centred.
        EXPECT_EQ(image.RowRuns(image.FirstInkRow()), std::vector<int>{101});
    }
    for (const std::string bad : {"0", "7", "12", "A"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Write(Request(0x80000, bad)).status, Solvaren::kStatusNotEncodable);
    }
}

TEST(Writer1D, ShowText0StillReservesTheTextBand) {
    int64_t heights[2] = {};
    for (int showText : {0, 3}) {
        DirectWrite write(0x800, "ABC");
        write.writer.SetShowText(showText);
        write.writer.SetHeight(1);
        write.Run();
        ASSERT_EQ(write.status, 0);
        write.writer.GetSymbolHeight(&heights[showText == 0 ? 0 : 1]);
        EXPECT_EQ(write.image.height, 16 + 100 + 100);
    }
    EXPECT_EQ(heights[0], heights[1]);
}

TEST(Writer1D, CountModulesPerType) {
    struct Row {
        const char* name;
        uint64_t type;
        std::string text;
        bool check;
        int64_t modules;
    };
    const Row rows[] = {
        {"EAN-13", 0x1000, "590123412345", false, 102},
        {"UPC-A", 0x4000, "01234567890", false, 102},
        {"EAN-8", 0x2000, "5901234", false, 74},
        {"UPC-E", 0x8000, "123456", false, 51},
        {"I2of5", 0x2, "1234", false, 36},
        {"I2of5 check", 0x2, "123", true, 36},
        // Start and characters of 13 modules with their gap, the stop of 12.
        {"Code 39", 0x100, "AB", false, 13 + 13 + 13 + 12},
        {"Code 39 check", 0x100, "AB", true, 13 + 13 + 13 + 13 + 12},
        // Code 93 always draws its two check characters: start, 2, C and K, stop with its bar.
        {"Code 93", 0x400, "AB", false, 9 + 9 + 9 + 9 + 9 + 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeWriter settings;
        settings.SymbologyType = row.type;
        settings.Text = row.text;
        settings.AddCheckCharacter = row.check;
        Solvaren::Writer1D writer;
        ASSERT_EQ(writer.CreateSymbology(row.type), 0);
        EXPECT_EQ(writer.CountModules(settings), row.modules);
    }
    Solvaren::Writer1D writer;
    EXPECT_EQ(writer.CreateSymbology(0x80), Solvaren::kStatusTypeNotWritable);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
