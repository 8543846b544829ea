/*
 * Checks how a ScanPath sets up its buffers and turns measured bars into text. PrepareScan
 * allocates the bar lists and text buffers and places the cursor; BuildWidthText then writes one
 * class digit per element, either by comparing widths with thresholds or, for Code 128 with
 * per-line widths, through an edge-to-edge reading that is independent of them. The other cases
 * cover building text from symbol values, ordering corners, reversing direction codes and marking
 * wide bars. Code 128 test data is drawn by Zint, so the expected widths come from an encoder and
 * not from the code under test.
 */
#include "readers/linear/ScanPath.h"

#include "TracePaths.h"
#include "core/BarcodeTypes.h"
#include "readers/linear/ScanParameters.h"
#include "support/BitmapGrid.h"
#include "support/ZintDump.h"
#include "symbologies/Code128Barcode.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

constexpr uint64_t kCode128 = *Solvaren::TypeMaskOf("CODE128");
constexpr uint64_t kCode39 = *Solvaren::TypeMaskOf("CODE39");

// A path prepared over a small blank image with the default parameters.
ScanPath PreparedPath(const ScanParameters& params = ScanParameters()) {
    // Static because the returned path keeps a pointer into these bits as its cursor, so the
    // bitmap has to outlive this function.
    static const OwnedBitmap image = Solvaren::Test::BitmapFilled(16, 16, false);
    ScanPath path;
    path.PrepareScan(image.view, params);
    return path;
}

BarList ListOf(const std::vector<uint16_t>& widths) {
    BarList list;
    list.Widths = widths;
    // The count is stored apart from the widths, and the code under test works with both; some
    // tests overwrite it to make the two disagree.
    list.ElementCount = static_cast<uint16_t>(widths.size());
    return list;
}

std::string WidthTextOf(const ScanPath& path) {
    // Stops at the first zero byte, as the buffer is longer than the text it holds.
    return std::string(path.WidthText.data());
}

// The element widths of a width string, scaled to pixels.
std::vector<uint16_t> PixelWidths(const std::string& widths, int scale) {
    std::vector<uint16_t> pixels;
    for (const char c : widths) {
        pixels.push_back(static_cast<uint16_t>((c - '0') * scale));
    }
    return pixels;
}

TEST(ScanPath, PrepareScan) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(64, 20, false);
    ScanParameters params;
    params.Left = 9;
    params.Top = 3;
    params.Right = 60;
    params.Bottom = 17;
    ScanPath path;
    path.Init();
    path.PrepareScan(image.view, params);
    // Column 9 is bit 1 of byte 1, and bits run from the highest down, so the mask is 0x80 >> 1 =
    // 0x40; row 3 adds three row strides.
    EXPECT_EQ(path.ScanByte, image.view.bmBits + 3 * image.view.bmWidthBytes + 1);
    EXPECT_EQ(path.ScanBit, 0x40);
    EXPECT_EQ(path.ScanPosition, IntPoint(9, 3));
    // The default capacity of 1000 digits plus the terminator.
    EXPECT_EQ(path.WidthText.size(), 1001u);
    EXPECT_EQ(path.PatchText.size(), 500u);
    ASSERT_EQ(path.BarLists.size(), 10u);
    for (const auto& list : path.BarLists) {
        EXPECT_EQ(list->Widths.size(), 1000u);
        EXPECT_EQ(list->MinBar, 0xFFFF);
    }
    // No 16-bit width can exceed 0xFFFF, so a threshold left at this value never separates two
    // classes.
    EXPECT_EQ(path.BarThresholds[2], 0xFFFF);
    EXPECT_EQ(path.SpaceThresholds[0], 0xFFFF);
    EXPECT_EQ(path.ConfidenceFactor, 100);
    EXPECT_EQ(path.BarBitValue, 0);
    // Release drops the buffers themselves, not just their contents, so the path would have to be
    // prepared again before it can build text.
    path.Release();
    EXPECT_TRUE(path.BarLists.empty());
    EXPECT_TRUE(path.WidthText.empty());
    EXPECT_TRUE(path.PatchText.empty());
    // A released path builds nothing into its missing buffers.
    path.BuildWidthText(ListOf({3, 3, 3}), kCode39);
    path.SetWidthText("121");
    EXPECT_EQ(path.WidthTextLength(), 0);
    EXPECT_EQ(path.PatchBarPattern(), 0);
}

TEST(ScanPath, BuildWidthTextByThresholds) {
    struct Row {
        std::string name;
        uint16_t classes;
        std::array<uint16_t, 3> bars;
        std::array<uint16_t, 3> spaces;
        std::vector<uint16_t> widths;
        std::string text;
    };
    // Elements alternate, bar first, and are compared with the bar or the space thresholds
    // accordingly; a width equal to a threshold stays in the lower class. With bar thresholds 8,
    // 4, 12 a bar of 9 passes the first two and fails the third, giving 3, while a bar of 8 fails
    // at once and gives 1. With three equal thresholds of 5 a bar of 6 passes them all and gives
    // 4.
    const std::vector<Row> rows{
        {"two classes: 3, 6, 3", 2, {5, 0xFFFF, 0xFFFF}, {5, 0xFFFF, 0xFFFF}, {3, 6, 3}, "121"},
        {"two classes use the first limit only", 1, {5, 6, 7}, {2, 6, 7}, {5, 3, 6, 2, 90}, "12212"},
        {"three classes without a fourth", 3, {4, 8, 0xFFFF}, {4, 8, 0xFFFF}, {3, 6, 9, 12, 400}, "12333"},
        {"four classes", 4, {4, 8, 12}, {2, 5, 7}, {4, 2, 8, 5, 12, 7, 13, 8}, "11223344"},
        // Each class is the first test a width fails: out of order, later thresholds only count above earlier ones.
        {"four classes, thresholds out of order", 4, {8, 4, 12}, {6, 9, 3}, {5, 5, 9, 7, 13, 10, 8, 6}, "11324411"},
        {"four classes, equal thresholds", 4, {5, 5, 5}, {3, 3, 9}, {5, 3, 6, 4, 9, 10}, "114344"},
        {"more classes than digits: '0' keeps the positions", 5, {4, 8, 12}, {4, 8, 12}, {3, 6, 9}, "000"},
        {"no elements", 2, {5, 0xFFFF, 0xFFFF}, {5, 0xFFFF, 0xFFFF}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = PreparedPath();
        path.BarTypeCount = row.classes;
        path.BarThresholds = row.bars;
        path.SpaceThresholds = row.spaces;
        // The Code 39 mask keeps the edge-to-edge reading out, so the thresholds alone decide the
        // text.
        path.BuildWidthText(ListOf(row.widths), kCode39);
        EXPECT_EQ(WidthTextOf(path), row.text);
    }
}

TEST(ScanPath, BuildWidthTextStaysInsideItsBuffer) {
    struct Row {
        std::string name;
        int64_t capacity;
        uint16_t elementCount;
        std::size_t widths;
        std::size_t length;
    };
    // The text is as long as the smallest of capacity, element count and number of widths: 1200
    // counted elements over 1000 widths give 1000 digits, and 30 elements in a text of 10 give 10.
    const std::vector<Row> rows{
        {"as many elements as the capacity", 1000, 1000, 1000, 1000},
        {"a count beyond the widths", 1000, 1200, 1000, 1000},
        {"a list longer than the text", 10, 30, 30, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanParameters params;
        params.BarListCapacity = row.capacity;
        ScanPath path = PreparedPath(params);
        path.BarTypeCount = 2;
        path.BarThresholds = {4, 0xFFFF, 0xFFFF};
        path.SpaceThresholds = {4, 0xFFFF, 0xFFFF};
        // All widths are 6, above the threshold of 4, so the whole text is the digit 2 and a wrong
        // length or a stray byte shows up at once.
        BarList list = ListOf(std::vector<uint16_t>(row.widths, 6));
        list.ElementCount = row.elementCount;
        path.BuildWidthText(list, kCode39);
        EXPECT_EQ(static_cast<std::size_t>(path.WidthTextLength()), row.length);
        EXPECT_EQ(WidthTextOf(path), std::string(row.length, '2'));
    }
}

TEST(ScanPath, BuildWidthTextReadsCode128EdgeToEdge) {
    // Ink spread: bars 2 px wider and spaces 2 px narrower than 4 px per module.
    const std::string modules =
        Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "20", "-d", "Trace-128"})[0]);
    std::vector<uint16_t> widths = PixelWidths(modules, 4);
    // A one-module bar becomes 6 px and a one-module space 2 px. A bar plus the space next to it
    // keeps its total, (4a + 2) + (4b - 2) = 4(a + b), and this is why distances between like
    // edges still reveal the modules when single widths do not.
    for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = static_cast<uint16_t>(i % 2 == 0 ? widths[i] + 2 : widths[i] - 2);
    }
    struct Row {
        std::string name;
        uint64_t mask;
        bool withLines;
        std::string text;
        uint16_t classes;
    };
    // The thresholds alone cannot see through the spread: every element is class 2.
    const std::vector<Row> rows{
        {"Code 128 with per-line widths", kCode128, true, modules, 4},
        {"EAN 128 with per-line widths", *Solvaren::TypeMaskOf("EAN128"), true, modules, 4},
        {"no per-line widths", kCode128, false, std::string(widths.size(), '2'), 2},
        {"Code 128 not asked for", kCode39, true, std::string(widths.size(), '2'), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = PreparedPath();
        path.BarTypeCount = 2;
        // The narrowest element is 2 px, so a threshold of 1 puts everything in class 2. A text
        // equal to the drawn modules can therefore have come from the edge-to-edge reading alone.
        path.BarThresholds = {1, 0xFFFF, 0xFFFF};
        path.SpaceThresholds = {1, 0xFFFF, 0xFFFF};
        BarList list = ListOf(widths);
        // The widths as measured on single scan lines. Without them the reading is not used, even
        // if the mask asks for Code 128.
        if (row.withLines) {
            list.EdgeVectors = {widths, widths};
        }
        path.BuildWidthText(list, row.mask);
        EXPECT_EQ(WidthTextOf(path), row.text);
        // A successful reading raises the class count to 4, as Code 128 elements are 1 to 4
        // modules wide; the threshold route leaves it at 2.
        EXPECT_EQ(path.BarTypeCount, row.classes);
    }
}

TEST(ScanPath, BuildWidthTextFallsBackWhenEdgeToEdgeFails) {
    ScanPath path = PreparedPath();
    path.BarTypeCount = 2;
    path.BarThresholds = {4, 0xFFFF, 0xFFFF};
    path.SpaceThresholds = {4, 0xFFFF, 0xFFFF};
    BarList list = ListOf({3, 6, 3, 6, 3, 6, 3});
    // Mask and per-line widths are both present, so the reading is tried, but these seven elements
    // are no Code 128 symbol. The thresholds then give 3 as 1 and 6 as 2.
    list.EdgeVectors = {list.Widths};
    path.BuildWidthText(list, kCode128);
    EXPECT_EQ(WidthTextOf(path), "1212121");
}

// Texts built through an edge-to-edge reading are those built without: for a list it decodes and one it does not,
// under changing thresholds and class counts, the buffer and the class count after each build are the same
// whether the reading decodes anew or is taken from the first build.
TEST(ScanPath, BuildWidthTextThroughAReadingBuildsTheSame) {
    const std::string modules =
        Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "20", "-d", "Trace-128"})[0]);
    const std::vector<uint16_t> decodable = PixelWidths(modules, 4);
    const std::vector<uint16_t> undecodable{3, 6, 3, 6, 3, 6, 3, 9, 3};
    struct Step {
        uint16_t classes;
        uint16_t bar;
        uint16_t space;
    };
    // Thresholds and class count both change between steps, so a reused reading that also brought
    // back the earlier text would not match the fresh path.
    const std::vector<Step> steps{{2, 4, 4}, {2, 5, 7}, {4, 4, 4}, {3, 7, 5}, {2, 1, 1}};
    for (const auto& [name, widths] : {std::pair{"decodable", decodable}, std::pair{"undecodable", undecodable}}) {
        SCOPED_TRACE(name);
        BarList list = ListOf(widths);
        list.EdgeVectors = {widths, widths};
        ScanPath fresh = PreparedPath();
        ScanPath reused = PreparedPath();
        // Declared inside the loop over the lists, since a reading belongs to the one list it was
        // made from.
        ScanPath::EdgeToEdgeReading reading;
        for (const Step& step : steps) {
            for (ScanPath* path : {&fresh, &reused}) {
                // Set again before every build, because a decoded reading changes the class count
                // to 4.
                path->BarTypeCount = step.classes;
                path->BarThresholds = {step.bar, static_cast<uint16_t>(step.bar + 4), 0xFFFF};
                path->SpaceThresholds = {step.space, static_cast<uint16_t>(step.space + 4), 0xFFFF};
            }
            fresh.BuildWidthText(list, kCode128);
            reused.BuildWidthText(list, kCode128, &reading);
            // Becomes true once the list has been tried, whether or not it decoded; the decoded
            // flag holds the outcome.
            EXPECT_TRUE(reading.read);
            // Compares the whole buffers, including whatever follows the terminator.
            EXPECT_EQ(reused.WidthText, fresh.WidthText);
            EXPECT_EQ(reused.BarTypeCount, fresh.BarTypeCount);
        }
        EXPECT_EQ(reading.decoded, name == std::string("decodable"));
    }
}

TEST(ScanPath, BuildCode128TextDecodes) {
    for (const std::string text : {"HELLO123", "Trace-128", "0123456789", "a"}) {
        SCOPED_TRACE(text);
        const std::string modules =
            Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "20", "-d", text})[0]);
        // Start, data and check symbols have six elements each and the stop has seven, so 25
        // elements make three symbols and a stop.
        ASSERT_EQ((modules.size() - 7) % 6, 0u);
        // Symbol values from the drawn patterns: start, data, check, then the stop.
        std::vector<int> values;
        // The bound leaves out the stop: with 25 elements i takes 0, 6 and 12, and at 18 the sum
        // 18 + 7 is no longer below 25.
        for (std::size_t i = 0; i + 7 < modules.size(); i += 6) {
            const auto pattern = std::find(Solvaren::kCode128PatternStrings.begin(),
                                           Solvaren::kCode128PatternStrings.end(), modules.substr(i, 6));
            ASSERT_NE(pattern, Solvaren::kCode128PatternStrings.end());
            values.push_back(static_cast<int>(pattern - Solvaren::kCode128PatternStrings.begin()));
        }
        // The count passed on includes the stop, which is not among the values.
        const int symbolCount = static_cast<int>(values.size()) + 1;
        for (const int offset : {0, 1}) {
            SCOPED_TRACE(offset);
            // Two candidate bytes per position; the other byte holds a value that must not be read.
            std::vector<uint8_t> symbols(2 * values.size(), 250);
            // Starts at 1 because the start symbol is passed separately, as an index. With offset
            // 1 the first value goes to byte 1 and the second to byte 3.
            for (std::size_t k = 1; k < values.size(); ++k) {
                symbols[2 * (k - 1) + static_cast<std::size_t>(offset)] = static_cast<uint8_t>(values[k]);
            }
            ScanPath path = PreparedPath();
            // Start symbols A, B and C have consecutive values, so the difference is the start
            // index 0, 1 or 2.
            path.BuildCode128Text(values[0] - Solvaren::kCode128StartA, symbolCount, symbols, offset);
            EXPECT_EQ(WidthTextOf(path), modules);
            Solvaren::Code128Barcode decoder;
            // The decoder wants a writable string, so it gets a copy and the path's own text stays
            // as built.
            std::string widths = WidthTextOf(path);
            decoder.DecodeWidthString(widths.data());
            // Has to stop the test here: the reported length is one more than the text's, and
            // subtracting 1 from 0 would give an enormous size below.
            ASSERT_GT(decoder.GetTextLength(), 0);
            EXPECT_EQ(std::string(decoder.GetText(), static_cast<std::size_t>(decoder.GetTextLength() - 1)), text);
            EXPECT_TRUE(decoder.IsChecksumValid());
        }
    }
}

TEST(ScanPath, BuildCode128TextRefusesWhatIsNoSymbol) {
    struct Row {
        std::string name;
        int startIndex;
        int symbolCount;
        std::vector<uint8_t> symbols;
        int offset;
        int64_t capacity;
    };
    // Start index 1, count 4, offset 0 and bytes 33, 0, 34, 0 would build, and the refused rows
    // depart from that. A count of 6 needs four values but finds bytes for two; offset 1 needs a
    // byte at index 3, which three bytes do not have; and a capacity of 24 cannot hold the 25
    // digits. The huge count would overflow an int if multiplied by the digits per symbol.
    const std::vector<Row> rows{
        {"value 106", 1, 4, {33, 0, 106, 0}, 0, 1000},
        {"value 255", 1, 4, {33, 0, 255, 0}, 0, 1000},
        {"start index 3", 3, 4, {33, 0, 34, 0}, 0, 1000},
        {"start index -1", -1, 4, {33, 0, 34, 0}, 0, 1000},
        {"offset 2", 1, 4, {33, 0, 34, 0}, 2, 1000},
        {"bytes run short", 1, 6, {33, 0, 34, 0}, 0, 1000},
        {"bytes run short at offset 1", 1, 4, {33, 0, 34}, 1, 1000},
        {"text longer than the buffer", 1, 4, {33, 0, 34, 0}, 0, 24},
        {"a huge count", 1, 0x7FFFFFFF, {33, 0, 34, 0}, 0, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanParameters params;
        params.BarListCapacity = row.capacity;
        ScanPath path = PreparedPath(params);
        // Text from before the call: a refusal must clear it, so that old digits are not taken for
        // a new result.
        path.SetWidthText("1111");
        path.BuildCode128Text(row.startIndex, row.symbolCount, row.symbols, row.offset);
        EXPECT_EQ(WidthTextOf(path), "");
    }
    // A text that just fits: start, two values, stop and the terminator in 26 bytes.
    ScanParameters params;
    params.BarListCapacity = 25;
    ScanPath path = PreparedPath(params);
    path.BuildCode128Text(1, 4, std::vector<uint8_t>{33, 0, 34, 0}, 0);
    EXPECT_EQ(path.WidthTextLength(), 25);
}

TEST(ScanPath, NormaliseCorners) {
    using Corners = std::array<IntPoint, 4>;
    const IntPoint tl(0, 0), tr(10, 0), br(10, 5), bl(0, 5);
    // A tilted quadrilateral, clockwise from its upper left corner.
    const IntPoint a(0, 0), b(10, 5), c(7, 11), d(-3, 6);
    struct Row {
        std::string name;
        Corners corners;
        uint16_t edgeSide;
        Corners expected;
    };
    // The corners keep their cyclic order and are moved by at most one place, so the result need
    // not begin at the upper left: br, bl, tl, tr becomes tr, br, bl, tl. Sides 2 and 3 behave as
    // 0 and 1, so just the lowest bit of the side matters.
    const std::vector<Row> rows{
        {"axis-aligned rectangle is unchanged", {tl, tr, br, bl}, 0, {tl, tr, br, bl}},
        {"listed from the top right", {tr, br, bl, tl}, 0, {tl, tr, br, bl}},
        {"listed from the bottom left", {bl, tl, tr, br}, 0, {bl, tl, tr, br}},
        {"listed from the bottom right", {br, bl, tl, tr}, 0, {tr, br, bl, tl}},
        {"side 1, clockwise", {tl, tr, br, bl}, 1, {tl, tr, br, bl}},
        {"side 1, counter-clockwise from the top right", {tr, tl, bl, br}, 1, {tl, bl, br, tr}},
        {"side 3 counts as 1", {tr, tl, bl, br}, 3, {tl, bl, br, tr}},
        {"side 2 counts as 0", {tr, br, bl, tl}, 2, {tl, tr, br, bl}},
        {"tilted is unchanged", {a, b, c, d}, 0, {a, b, c, d}},
        {"tilted listed from its lowest corner", {c, d, a, b}, 0, {b, c, d, a}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const uint16_t barBit : {0, 1}) {
            SCOPED_TRACE(barBit);
            ScanPath path;
            // Must precede ActiveCorners(), which picks the corner set by this value. Whichever
            // set the corners came from, the result is expected in both.
            path.BarBitValue = barBit;
            path.EdgeSide = row.edgeSide;
            path.ActiveCorners() = row.corners;
            path.NormaliseCorners();
            EXPECT_EQ(path.Corners, row.expected);
            EXPECT_EQ(path.AltCorners, row.expected);
            // The lengths of the two sides that meet at the first corner, multiplied; for a
            // rectangle this is its area.
            EXPECT_DOUBLE_EQ(path.CornerProduct, PointDistance(row.expected[0], row.expected[1]) *
                                                     PointDistance(row.expected[0], row.expected[3]));
        }
    }
    ScanPath tilted;
    tilted.Corners = {a, b, c, d};
    tilted.NormaliseCorners();
    // The sides are (10, 5) and (-3, 6), with lengths sqrt(125) and sqrt(45); their product is
    // sqrt(5625) = 75.
    EXPECT_NEAR(tilted.CornerProduct, 75.0, 1e-9);
}

TEST(ScanPath, MirrorDirectionCodes) {
    ScanPath path;
    DirectionChain& forward = path.DirectionChains[ScanPath::kForwardChain];
    DirectionChain& reverse = path.DirectionChains[ScanPath::kReverseChain];
    // A marker that is no direction code, to reveal entries the mirroring skips.
    reverse.fill(42);
    for (std::size_t i = 0; i < forward.size(); ++i) {
        // Runs through 0..9, so 8 and 9, which are not directions, turn up as well; their places
        // in the reverse chain must keep the marker.
        forward[i] = static_cast<uint8_t>(i % 10);
    }
    path.MirrorDirectionCodes();
    for (std::size_t i = 0; i < forward.size(); ++i) {
        SCOPED_TRACE(i);
        const uint8_t code = forward[i];
        if (code <= 7) {
            // Half a turn on eight directions: 1 becomes 5, and 6 becomes 10 % 8 = 2. The steps of
            // the two codes cancel out, so the reverse chain walks the same line backwards.
            EXPECT_EQ(reverse[i], (code + 4) % 8);
            EXPECT_EQ(DirectionStep(reverse[i]).x, -DirectionStep(code).x);
            EXPECT_EQ(DirectionStep(reverse[i]).y, -DirectionStep(code).y);
        } else {
            EXPECT_EQ(reverse[i], 42);
        }
    }
}

TEST(ScanPath, PatchBarPattern) {
    struct Row {
        std::string name;
        std::string widthText;
        std::string pattern;
        int wide;
    };
    // Bars are the digits at even positions; a wide one adds 1 to the pattern and a narrow one 0.
    // In 2111211 the bars are 2, 1, 2, 1, giving 1010 and a count of 2. The pattern has room for
    // four bars but the return value counts them all, so five wide bars give 1111 and 5.
    const std::vector<Row> rows{
        {"empty text", "", "", 0},
        {"two wide bars", "2111211", "1010", 2},
        {"narrow bars", "1111111", "0000", 0},
        {"cut after four bars, all counted", "212121212", "1111", 5},
        {"three bars", "21211", "110", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = PreparedPath();
        path.SetWidthText(row.widthText.c_str());
        EXPECT_EQ(path.PatchBarPattern(), row.wide);
        // The terminator stands at index 4 even when fewer than four bars were written.
        EXPECT_EQ(path.PatchText[4], '\0');
        EXPECT_EQ(std::string(path.PatchText.data()), row.pattern);
    }
}

TEST(ScanPath, SetWidthText) {
    ScanParameters params;
    params.BarListCapacity = 8;
    ScanPath path = PreparedPath(params);
    path.SetWidthText("1234");
    EXPECT_EQ(WidthTextOf(path), "1234");
    EXPECT_EQ(path.WidthTextLength(), 4);
    // Source and destination are the same buffer here, so clearing the buffer before copying would
    // lose the text.
    path.SetWidthText(path.WidthText.data());
    EXPECT_EQ(WidthTextOf(path), "1234");
    // Thirteen digits for a capacity of 8: the text is cut, not refused.
    path.SetWidthText("1212121212121");
    EXPECT_EQ(WidthTextOf(path), "12121212");
    // A null pointer leaves the earlier text as it was; it does not clear it.
    path.SetWidthText(nullptr);
    EXPECT_EQ(WidthTextOf(path), "12121212");
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
