/*
 * Tests reading single PDF417 characters from an image, from the measuring of bar and space runs
 * to the decoding of eight widths into a table entry with a confidence. The first tests feed
 * widths straight to the decoder; the later ones draw rows or run zint and walk across them. The
 * point is both input and output of a read: success leaves it where the next character begins, so
 * the chain helpers read a whole row by calling again. The measuring is also compared with a
 * slower pixel-by-pixel walk written out here. The reads of zint symbols are compared with zint's
 * own dump.
 */
#include "readers/pdf417/PDF417Codewords.h"

#include "core/BitmapWalk.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "support/BitmapGrid.h"
#include "support/PDF417Rows.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::BitmapFilled;
using Test::ImageView;
using Test::PDF417DumpRow;
using Test::PDF417EntryWidths;
using Test::PDF417RowWidths;
using Test::ReadPDF417Dump;
using Test::RenderPDF417Rows;
using Test::SetInk;
using Test::ZintImageView;

constexpr int32_t kNone = kPDF417NoCodeword;
// Start and stop carry cluster 3 with the values 998 and 999: (3 << 10) | 998 = 0xFE6.
constexpr int32_t kStart = 0xFE6;
constexpr int32_t kStop = 0xFE7;

// One decoder case: eight widths in pixels, bar first, with the results expected for them. The
// eighth width is checked afterwards because decoding can fill it in.
struct DecodeRow {
    const char* name;
    std::array<int32_t, 8> widths;
    int32_t entry;
    int32_t confidence;
    int32_t eighthAfter; // the eighth width after decoding
};

// The eighth width changes only for the stop pattern, whose missing space is filled with two
// modules: 15 px of seven elements get 2 px, 45 px get 6 px. A start pattern with a zero last
// space keeps its zero. Confidence is 100 for an exact or refined key and lower where only
// rounding or a doubtful key led to the entry.
const DecodeRow kDecodeRows[] = {
    {"cluster 0 value 0", {3, 1, 1, 1, 1, 1, 3, 6}, 0x000, 100, 6},
    {"cluster 0 value 0 at 3 px", {9, 3, 3, 3, 3, 3, 9, 18}, 0x000, 100, 18},
    {"start pattern", {8, 1, 1, 1, 1, 1, 1, 3}, kStart, 100, 3},
    {"stop pattern without its last space", {7, 1, 1, 3, 1, 1, 1, 0}, kStop, 100, 2},
    {"stop pattern at 3 px without its last space", {21, 3, 3, 9, 3, 3, 3, 0}, kStop, 100, 6},
    // The edge key 0x446434 is unknown; pushing its worst distance (e6) across its band gives 0x446433.
    {"key refined", {10, 2, 9, 9, 2, 6, 4, 6}, 0x227, 100, 6},
    // Exact widths, but the last edge distance (10 modules) is counted as 9, which puts the odd distances at 16.
    {"last two elements wider than 9 modules", {2, 1, 1, 1, 1, 1, 5, 5}, 0x800, 50, 5},
    // The odd distances add up to 15 modules before and after the push: the key stays as it is.
    {"odd distances off, a zero width alone", {8, 1, 1, 1, 1, 1, 1, 0}, kStart, 50, 0},
    {"both roundings agree", {2, 6, 6, 9, 5, 6, 2, 7}, 0x23B, 66, 7},
    {"forward rounding only, backward another", {10, 4, 7, 6, 2, 4, 4, 6}, 0x2C8, 33, 6},
    {"forward rounding only, backward none", {10, 3, 5, 4, 10, 5, 5, 8}, 0x537, 33, 8},
    {"backward rounding only", {12, 5, 8, 1, 8, 2, 1, 7}, 0x63C, 33, 7},
    // Widths built from profile edges: nothing may divide by zero or convert an infinity.
    {"a negative width", {3, 1, 1, -1, 1, 1, 3, 6}, kNone, 0, 6},
    {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 0},
    {"rounding runs out of width", {5, 5, 5, 0, 0, 0, 0, 0}, kNone, 0, 0},
    // Both roundings give a first edge of 13 and 11 modules, which no character has.
    {"rounding with an edge above 9", {10, 10, 1, 1, 1, 1, 1, 1}, kNone, 0, 1},
    {"negative only in the eighth", {7, 1, 1, 3, 1, 1, 1, -2}, kNone, 0, -2},
};

TEST(PDF417ElementWidths, DecodeCodeword) {
    for (const DecodeRow& row : kDecodeRows) {
        SCOPED_TRACE(row.name);
        PDF417ElementWidths widths{row.widths};
        // No row expects -1, so a confidence left unwritten is noticed, also where nothing is
        // found and 0 is expected.
        int32_t confidence = -1;
        EXPECT_EQ(widths.DecodeCodeword(&confidence, nullptr), row.entry);
        EXPECT_EQ(confidence, row.confidence);
        EXPECT_EQ(widths.widths[7], row.eighthAfter);
    }
}

TEST(PDF417ElementWidths, DecodingDoesNotDependOnTheScale) {
    for (const DecodeRow& row : kDecodeRows) {
        // This also keeps out the all-zero row, whose widest element of 0 would be a divisor
        // below.
        if (row.widths[7] <= 0) {
            continue; // the stop-pattern completion rounds a width of its own
        }
        const int32_t widest = *std::max_element(row.widths.begin(), row.widths.end());
        // The last factor is the largest whose products still fit 32 bits: a widest element of 10
        // allows 214748364. The sum of the scaled widths then exceeds 32 bits, so the decoder has
        // to add them in a wider type.
        for (int32_t factor : {2, 3, 7, 1000, 100000, INT_MAX / widest}) {
            SCOPED_TRACE(std::string(row.name) + " x" + std::to_string(factor));
            PDF417ElementWidths widths{};
            for (int i = 0; i < 8; ++i) {
                widths.widths[i] = row.widths[i] * factor;
            }
            int32_t confidence = -1;
            EXPECT_EQ(widths.DecodeCodeword(&confidence, nullptr), row.entry);
            EXPECT_EQ(confidence, row.confidence);
        }
    }
}

TEST(PDF417ElementWidths, WidthsAtTheIntegerLimitDecodeLikeTheirRatio) {
    // The eight widths add up to 17179869176, eight times the 32-bit limit. Only agreement with
    // eight ones is required, whatever entry that ratio gives.
    PDF417ElementWidths huge{{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}};
    PDF417ElementWidths ones{{1, 1, 1, 1, 1, 1, 1, 1}};
    int32_t hugeConfidence = -1;
    int32_t onesConfidence = -1;
    EXPECT_EQ(huge.DecodeCodeword(&hugeConfidence, nullptr), ones.DecodeCodeword(&onesConfidence, nullptr));
    EXPECT_EQ(hugeConfidence, onesConfidence);
}

// The edge digit is the first band, from 2 on, whose upper bound lies above the scaled distance, for every distance
// around all the bands (below zero too, as a corrected distance can be) and at the integer limit.
TEST(PDF417ElementWidths, EdgeDigitIsTheFirstBandAboveTheDistance) {
    // The bound of a band is the half module above its digit. With scaled as 34 times the
    // distance, 12 px in a total of 48 px gives 408; 7 * 48 = 336 is not above it and 9 * 48 = 432
    // is, so the digit is 4, rounded from 4.25 modules.
    const auto byBands = [](int64_t scaled, int64_t total) {
        for (int digit = 2; digit <= 8; ++digit) {
            if (scaled < (2 * digit + 1) * total) {
                return digit;
            }
        }
        // The last bound is 17 * total, and everything from there on counts as 9, however wide.
        return 9;
    };
    for (int64_t total = 1; total <= 300; ++total) {
        // The range crosses the lowest bound, 5 * total, and the highest, 17 * total, with room on
        // both sides, so each change of digit is met for every total.
        for (int64_t scaled = -3 * total - 2; scaled <= 20 * total + 2; ++scaled) {
            ASSERT_EQ(PDF417EdgeDigit(scaled, total), byBands(scaled, total)) << scaled << " of " << total;
        }
    }
    // This is the total of eight widths at the 32-bit limit. The values below include the last one
    // of band 8 and the first one that counts as 9; the final one is an edge of two such widths,
    // 8.5 times the total and so digit 4.
    const int64_t large = int64_t{8} * INT_MAX;
    for (const int64_t scaled : {int64_t{0}, large, 17 * large - 1, 17 * large, 34 * int64_t{2} * INT_MAX}) {
        ASSERT_EQ(PDF417EdgeDigit(scaled, large), byBands(scaled, large)) << scaled;
    }
}

TEST(PDF417ElementWidths, ErrorIsWrittenOnlyWhenAskedAndFound) {
    struct Row {
        const char* name;
        std::array<int32_t, 8> widths;
        double error; // negative: left untouched
    };
    const Row rows[] = {
        {"exact", {3, 1, 1, 1, 1, 1, 3, 6}, 0.0},
        {"exact at 3 px", {9, 3, 3, 3, 3, 3, 9, 18}, 0.0},
        // Against the refined key 0x446433: module 48/17, edges 12 11 18 11 8 10 px.
        {"refined key", {10, 2, 9, 9, 2, 6, 4, 6}, 0.5460069},
        {"nothing found", {10, 10, 1, 1, 1, 1, 1, 1}, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDF417ElementWidths widths{row.widths};
        int32_t confidence = -1;
        double error = -1.0;
        widths.DecodeCodeword(&confidence, &error);
        // The error is the sum of the squared differences, in modules, between the six edges and
        // the digits of the key. For the refined row the edges are 4.25, 3.896, 6.375, 3.896,
        // 2.833 and 3.542 modules against 4 4 6 4 3 3, which adds up to 0.546.
        EXPECT_NEAR(error, row.error, 1e-6);
        PDF417ElementWidths again{row.widths};
        // A null error pointer has to be accepted for the same widths, including those that decode
        // to nothing.
        again.DecodeCodeword(&confidence, nullptr);
    }
}

// Module x of a row drawn by RenderPDF417Rows.
struct Drawn {
    OwnedBitmap bitmap;
    int module;
    int quiet;
    int rowHeight;
    // The x of the first pixel after that many modules, counted from the start pattern: at 3 px
    // with a quiet zone of 6 px, Left(17) is 57, where the first character after the start begins.
    int Left(int modules) const { return quiet + modules * module; }
    int Middle(int row) const { return quiet + row * rowHeight + rowHeight / 2; }
};

// The entries are the characters between start and stop, which are added to the row. The quiet
// zone is given in modules and turned into pixels here.
Drawn DrawRow(const std::vector<int32_t>& entries, int module, int quietModules = 2, int rowHeight = 12) {
    return Drawn{RenderPDF417Rows({PDF417RowWidths(entries)}, module, rowHeight, quietModules * module), module,
                 quietModules * module, rowHeight};
}

// The same pixels with x and y swapped.
OwnedBitmap Transposed(const tagBITMAP& source) {
    // Width and height change places along with the coordinates. Only ink is copied, as the new
    // bitmap starts as background.
    OwnedBitmap out = BitmapFilled(source.bmHeight, source.bmWidth, false);
    for (int y = 0; y < source.bmHeight; ++y) {
        for (int x = 0; x < source.bmWidth; ++x) {
            if (BitmapIsInk(source, x, y)) {
                SetInk(out, y, x, true);
            }
        }
    }
    return out;
}

struct Read {
    int32_t entry;
    int32_t confidence;
};

// count characters read one after another from point, forward or backward.
std::vector<Read> ReadChain(bool forward, const tagBITMAP& image, IntPoint point, const IntPoint& direction, int count,
                            int32_t maxLength, int32_t minLength) {
    // The point is a copy, so the caller's stays put while each read moves this one on to the next
    // character. A failed read does not end the chain, so the result has count elements in either
    // case.
    std::vector<Read> reads;
    for (int i = 0; i < count; ++i) {
        int32_t confidence = -1;
        const auto read = forward ? ReadPDF417CodewordForward : ReadPDF417CodewordBackward;
        const int32_t entry = read(image, point, direction, maxLength, &confidence, minLength, nullptr);
        reads.push_back({entry, confidence});
    }
    return reads;
}

std::vector<Read> ReadForwardChain(const tagBITMAP& image, IntPoint point, const IntPoint& direction, int count,
                                   int32_t maxLength, int32_t minLength) {
    return ReadChain(true, image, point, direction, count, maxLength, minLength);
}

std::vector<Read> ReadBackwardChain(const tagBITMAP& image, IntPoint point, const IntPoint& direction, int count,
                                    int32_t maxLength, int32_t minLength) {
    // The flag sets only the order in which the elements are taken, last space first. The
    // direction is not turned round, so the caller must pass one that points back towards the
    // start.
    return ReadChain(false, image, point, direction, count, maxLength, minLength);
}

// The confidence of a cleanly drawn character: 100, but 50 for the few whose last two elements span more than 9
// modules, since the edge digits stop at 9.
int32_t CleanConfidence(int32_t entry) {
    const std::string widths = PDF417EntryWidths(entry);
    // 0x800 has the widths 21111155, whose last two make 10 modules, so 50 is expected; 0x000 with
    // 31111136 makes exactly 9 and stays at 100.
    return widths[6] - '0' + widths[7] - '0' > 9 ? 50 : 100;
}

void ExpectReads(const std::vector<Read>& reads, const std::vector<int32_t>& expected) {
    // The loop indexes both lists by the same number, so a difference in length has to stop it
    // first.
    ASSERT_EQ(reads.size(), expected.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE("codeword " + std::to_string(i));
        EXPECT_EQ(reads[i].entry, expected[i]);
        EXPECT_EQ(reads[i].confidence, CleanConfidence(expected[i]));
    }
}

// The clusters are 0, 1, 0 and 2, a mix that no real row has, so these reads show that a character
// is found without regard to its neighbours' clusters.
const std::vector<int32_t> kRowEntries{0x000, 0x63C, 0x2C8, 0x928};

TEST(PDF417CodewordReading, RenderedRowReadsBothWaysAtEveryModuleWidth) {
    for (int module : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE("module " + std::to_string(module));
        const Drawn drawn = DrawRow(kRowEntries, module);
        const int y = drawn.Middle(0);
        std::vector<int32_t> expected{kStart};
        expected.insert(expected.end(), kRowEntries.begin(), kRowEntries.end());
        expected.push_back(kStop);
        // A character is 17 modules long, and the limits leave about one module on each side: 47
        // to 54 px around the 51 px of a 3 px module.
        const int32_t maxLength = 18 * module;
        const int32_t minLength = 16 * module - 1;
        ExpectReads(ReadForwardChain(drawn.bitmap.view, {drawn.Left(0), y}, {1, 0}, static_cast<int>(expected.size()),
                                     maxLength, minLength),
                    expected);
        std::reverse(expected.begin(), expected.end());
        // Start and four characters make five times 17 modules, and the stop with its final bar
        // has 18. The backward read begins on that bar, steps over it and takes the two-module
        // space before it as its first element.
        const int lastInk = drawn.Left(17 * 5 + 18) - 1;
        ExpectReads(ReadBackwardChain(drawn.bitmap.view, {lastInk, y}, {-1, 0}, static_cast<int>(expected.size()),
                                      maxLength, minLength),
                    expected);
    }
}

TEST(PDF417CodewordReading, SlantedAndVerticalWalks) {
    std::vector<int32_t> expected{kStart};
    expected.insert(expected.end(), kRowEntries.begin(), kRowEntries.end());
    expected.push_back(kStop);
    // Tall rows, so that a walk rising one pixel in 17 stays inside its row.
    const Drawn drawn = DrawRow(kRowEntries, 3, 2, 60);
    // Six characters span 306 px, so the walk sinks 18 rows, from 26 to 44 within a row that
    // covers 6 to 65. The slant stretches a character from 51 to only 51.1 px, still inside the
    // limits.
    ExpectReads(ReadForwardChain(drawn.bitmap.view, {drawn.Left(0), drawn.Middle(0) - 10}, {17, 1},
                                 static_cast<int>(expected.size()), 54, 47),
                expected);
    ExpectReads(ReadForwardChain(drawn.bitmap.view, {drawn.Left(0), drawn.Middle(0) + 10}, {17, -1},
                                 static_cast<int>(expected.size()), 54, 47),
                expected);
    const OwnedBitmap vertical = Transposed(drawn.bitmap.view);
    // After the swap the row's middle is the x and the module position the y, so the walk goes
    // straight down.
    ExpectReads(ReadForwardChain(vertical.view, {drawn.Middle(0), drawn.Left(0)}, {0, 1},
                                 static_cast<int>(expected.size()), 54, 47),
                expected);
    std::reverse(expected.begin(), expected.end());
    ExpectReads(ReadBackwardChain(vertical.view, {drawn.Middle(0), drawn.Left(17 * 5 + 18) - 1}, {0, -1},
                                  static_cast<int>(expected.size()), 54, 47),
                expected);
}

TEST(PDF417CodewordReading, SpeckInASpaceIsMergedBack) {
    // 882 of cluster 2 is 2 3 5 1 1 1 1 3: its first space is three modules, 12 px at 4 px per module.
    const int32_t entry = (2 << 10) | 882;
    ASSERT_EQ(PDF417EntryWidths(entry), "23511113");
    // Specks that leave both parts of the space at least a module (minLength / 16 px) wide; 0: no speck.
    for (int speck : {0, 4, 5, 6, 7}) {
        SCOPED_TRACE("speck at space pixel " + std::to_string(speck));
        Drawn drawn = DrawRow({entry, 0x000}, 4);
        const int y = drawn.Middle(0);
        if (speck > 0) {
            // The space starts after the 17 start modules and the two modules of the first bar. A
            // speck at pixel 5 splits its 12 px into 5, 1 and 6, and only the speck is narrower
            // than 64 / 16 = 4 px.
            SetInk(drawn.bitmap, drawn.Left(17 + 2) + speck, y, true);
        }
        IntPoint point{drawn.Left(17), y};
        int32_t confidence = -1;
        EXPECT_EQ(ReadPDF417CodewordForward(drawn.bitmap.view, point, {1, 0}, 72, &confidence, 64, nullptr), entry);
        EXPECT_EQ(confidence, 100);
    }
}

TEST(PDF417CodewordReading, SplitIsMeasuredWithTwoMoreRuns) {
    const int32_t entry = (2 << 10) | 882;
    Drawn drawn = DrawRow({entry, 0x000}, 4);
    const int y = drawn.Middle(0);
    SetInk(drawn.bitmap, drawn.Left(17 + 2) + 5, y, true);
    const IntPoint start{drawn.Left(17), y};
    IntPoint point = start;
    PDF417MeasuredWidths widths{};
    int32_t split = 0;
    EXPECT_FALSE(MeasurePDF417ElementsForward(drawn.bitmap.view, point, {1, 0}, 72, widths, 64, &split));
    EXPECT_EQ(split, 1);
    // The first eight runs cover 52 px, less than 64, and only one of them is under 4 px. That is
    // taken for a split element, so two more runs are measured, and all ten add up to the 68 px of
    // a full character.
    const PDF417MeasuredWidths expected{8, 5, 1, 6, 20, 4, 4, 4, 4, 12};
    EXPECT_EQ(widths, expected);
    // Too short: the point moves on by (minLength + maxLength) / 2 - 1 pixels.
    EXPECT_EQ(point, (IntPoint{start.x + 67, y}));
}

TEST(PDF417CodewordReading, LastSpaceRunningIntoTheQuietZone) {
    // The start pattern, then a group whose last space is the quiet zone up to the image border: the stop pattern
    // without its final bar, or another character cut the same way.
    struct Row {
        const char* name;
        const char* group;
        int quietModules;
        int32_t entry;
    };
    // The group of the stop pattern has 15 modules, 45 px. Quiet zones of 1, 2 and 3 modules make
    // 48, 51 and 54 px, all within 47 to 54, while 30 modules make 135 px and take the path for
    // lengths above the maximum.
    const Row rows[] = {
        {"stop, quiet zone of 1 module", "7113111", 1, kStop},
        {"stop, quiet zone of 2 modules", "7113111", 2, kStop},
        {"stop, quiet zone of 3 modules", "7113111", 3, kStop},
        {"stop, quiet zone of 30 modules", "7113111", 30, kStop},
        // Measured too long, and only the stop pattern comes back from that path.
        {"a character, quiet zone of 30 modules", "3111113", 30, kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int quiet = 3 * row.quietModules;
        const OwnedBitmap bitmap = RenderPDF417Rows({std::string("81111113") + row.group}, 3, 9, quiet);
        IntPoint point{quiet + 3 * 17, quiet + 4};
        int32_t confidence = -1;
        EXPECT_EQ(ReadPDF417CodewordForward(bitmap.view, point, {1, 0}, 54, &confidence, 47, nullptr), row.entry);
        EXPECT_EQ(confidence, row.entry == kNone ? 0 : 100);
    }
}

TEST(PDF417CodewordReading, LengthOutsideTheBoundsMovesThePoint) {
    const Drawn drawn = DrawRow({0x000, 0x63C}, 3);
    const int y = drawn.Middle(0);
    // Starting two pixels before the first bar shows that the shift is counted from the point
    // passed in and not from the bar where measuring begins.
    const IntPoint start{drawn.Left(17) - 2, y};
    struct Row {
        const char* name;
        int32_t maxLength;
        int32_t minLength;
        int moved; // pixels along the walk
    };
    // The character is 51 px long, over 45 in one row and under 60 in the other. Integer division
    // gives 45 * 17 / 18 = 42, so the point moves 41 px, and in the second row 69 px.
    const Row rows[] = {
        {"longer than maxLength", 45, 40, 45 * 17 / 18 - 1},
        {"shorter than minLength", 80, 60, (60 + 80) / 2 - 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IntPoint point = start;
        int32_t confidence = -1;
        EXPECT_EQ(ReadPDF417CodewordForward(drawn.bitmap.view, point, {1, 0}, row.maxLength, &confidence, row.minLength,
                                            nullptr),
                  kNone);
        EXPECT_EQ(confidence, 0);
        EXPECT_EQ(point, (IntPoint{start.x + row.moved, y}));
        point = start;
        PDF417MeasuredWidths widths{};
        int32_t split = 0;
        EXPECT_FALSE(MeasurePDF417ElementsForward(drawn.bitmap.view, point, {1, 0}, row.maxLength, widths,
                                                  row.minLength, &split));
        EXPECT_EQ(point, (IntPoint{start.x + row.moved, y}));
        // Being too short is not enough for a split: 60 / 16 = 3, and no element is narrower than
        // 3 px.
        EXPECT_EQ(split, 0);
        // A backward read that fails leaves the point where it was.
        point = {drawn.Left(34) - 1, y};
        EXPECT_EQ(ReadPDF417CodewordBackward(drawn.bitmap.view, point, {-1, 0}, row.maxLength, &confidence,
                                             row.minLength, nullptr),
                  kNone);
        EXPECT_EQ(point, (IntPoint{drawn.Left(34) - 1, y}));
    }
}

TEST(PDF417CodewordReading, NoWalkOutsideTheImageOrWithoutADirection) {
    const Drawn drawn = DrawRow({0x000}, 3);
    const int y = drawn.Middle(0);
    const tagBITMAP& image = drawn.bitmap.view;
    struct Row {
        const char* name;
        IntPoint point;
        IntPoint direction;
    };
    // A point outside the image or a zero direction is refused before any step. In the last row
    // the walk does start, but it reaches column 0 before it has its elements.
    const Row rows[] = {
        {"left of the image", {-1, y}, {1, 0}},           {"right of the image", {image.bmWidth, y}, {-1, 0}},
        {"above the image", {drawn.Left(0), -1}, {0, 1}}, {"below the image", {drawn.Left(0), image.bmHeight}, {0, -1}},
        {"far outside", {INT_MIN, INT_MAX}, {1, 0}},      {"zero direction on a bar", {drawn.Left(0), y}, {0, 0}},
        {"zero direction on background", {1, 1}, {0, 0}}, {"walk leaves the image before a bar", {1, 1}, {-1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool forward : {true, false}) {
            IntPoint point = row.point;
            int32_t confidence = -1;
            const int32_t entry =
                forward ? ReadPDF417CodewordForward(image, point, row.direction, 54, &confidence, 47, nullptr)
                        : ReadPDF417CodewordBackward(image, point, row.direction, 54, &confidence, 47, nullptr);
            EXPECT_EQ(entry, kNone);
            EXPECT_EQ(confidence, 0);
            // Unlike a wrong length, these failures leave the point untouched in both directions,
            // so a caller that retries from it makes no progress by itself.
            EXPECT_EQ(point, row.point);
            PDF417MeasuredWidths widths{};
            int32_t split = 0;
            EXPECT_FALSE(MeasurePDF417Elements(image, point, row.direction, 54, widths, 47, forward, &split));
            EXPECT_EQ(point, row.point);
        }
    }
}

// MeasurePDF417Elements walked as a plain DdaWalk that stops at the first step onto column 0 or row 0 or outside,
// each pixel read through BitmapIsInk.
bool WalkedElements(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                    PDF417MeasuredWidths& widths, int32_t minLength, bool forward, int32_t* split) {
    // The start has to lie inside the image, because its pixel is read before any step tests the
    // border.
    if (!direction.IsNonZero() || point.x < 0 || point.y < 0 || point.x >= image.bmWidth || point.y >= image.bmHeight) {
        return false;
    }
    const IntPoint start = point;
    DdaWalk walk(start, direction);
    IntPoint p = walk.Current();
    bool atBorder = false;
    const auto step = [&] {
        walk.Step();
        p = walk.Current();
        // Column 0 and row 0 already count as border, while the last column and row are still
        // read. Only steps are tested, so a walk may start on column 0 and move away from it.
        atBorder = !(p.x > 0 && p.x < image.bmWidth && p.y > 0 && p.y < image.bmHeight);
        return !atBorder;
    };
    // Counts the pixels of one colour from the current position and stops on the first pixel of
    // the other. It returns false once the border is reached, with the width counted so far;
    // called again at the border, it writes 0.
    const auto measure = [&](bool ink, int32_t* width) {
        int32_t count = 0;
        while (!atBorder && BitmapIsInk(image, p.x, p.y) == ink) {
            ++count;
            if (!step()) {
                *width = count;
                return false;
            }
        }
        *width = count;
        return !atBorder;
    };
    // A forward walk begins at a bar and a backward walk at a space, the last element of a
    // character, so pixels of the other colour are skipped first and left out of the length.
    while (BitmapIsInk(image, p.x, p.y) != forward) {
        if (!step()) {
            return false;
        }
    }
    const IntPoint first = p;
    for (int k = 0; k < 8; ++k) {
        if (!measure((k % 2 == 0) == forward, &widths[static_cast<std::size_t>(k)])) {
            // Meeting the border inside one of the first seven elements gives up with the point
            // unmoved. The eighth may run into it, as the last space does beside a quiet zone; its
            // width then becomes 0 and the length is still tested.
            if (k < 7) {
                return false;
            }
            widths[7] = 0;
        }
    }
    // This is the straight distance from the first pixel of the first element to the pixel after
    // the last, so on slanted walks it differs from the sum of the widths, which counts steps.
    const double length = PointDistance(first, p);
    if (length > maxLength) {
        // Moves on by slightly less than a character, so that the next read can look for its
        // beginning: a maximum of 54 gives 51 - 1 = 50. The 64-bit product cannot overflow for any
        // 32-bit limit.
        PointAlongVector(&point, start, direction, static_cast<double>(int64_t{maxLength} * 17 / 18 - 1));
        return false;
    }
    if (length < minLength) {
        // Exactly one element under a module's width points to a speck or gap that split an
        // element, which adds two runs. An eighth width set to 0 at the border counts as narrow
        // too, if minLength is at least 16.
        if (std::count_if(widths.begin(), widths.begin() + 8, [&](int32_t w) { return w < minLength / 16; }) == 1) {
            // The ninth run has the colour of the first and the tenth the other one. Their results
            // are ignored, since running into the border here still leaves usable counts.
            measure(forward, &widths[8]);
            measure(!forward, &widths[9]);
            *split = 1;
        }
        PointAlongVector(&point, start, direction, static_cast<double>((int64_t{minLength} + maxLength) / 2 - 1));
        return false;
    }
    point = p;
    return true;
}

// Walks from every side and corner of random striped images (either polarity) and from inside, in directions of
// every octant, forward and backward, with limits that take the characters, find them too long or find them too
// short (a split element among them): the widths, the result and the point are those of the plain walk.
TEST(PDF417CodewordReading, MeasuringMatchesThePlainWalk) {
    const IntPoint directions[] = {{1, 0},   {-1, 0}, {0, 1},   {0, -1},  {7, 2}, {-3, 5},  {2, -9},
                                   {-5, -5}, {1, 1},  {12, -1}, {-1, 12}, {9, 4}, {-4, -9}, {3, -2}};
    // The image diagonal is under 115 px, so {1000, 0} accepts all complete measurements and {200,
    // 150} finds them all too short, with 150 / 16 = 9 px as the width that counts as narrow.
    const std::pair<int32_t, int32_t> limits[] = {{54, 47}, {1000, 0}, {30, 24}, {200, 150}};
    // The fixed seed makes the same image on every run, so a failing trace can be repeated.
    std::mt19937 random(83);
    for (const bool inkIsZero : {true, false}) {
        constexpr int kWidth = 97;
        constexpr int kHeight = 61;
        OwnedBitmap bitmap = BitmapFilled(kWidth, kHeight, false, inkIsZero);
        // Stripes of 1 to 5 pixels across the columns, with one pixel in ten flipped.
        bool stripe = false;
        // The inner loop advances x itself, and so the outer one has no step of its own; the min
        // keeps the last stripe inside the image.
        for (int x = 0; x < kWidth;) {
            const int width = 1 + static_cast<int>(random() % 5);
            for (int end = std::min(kWidth, x + width); x < end; ++x) {
                for (int y = 0; y < kHeight; ++y) {
                    SetInk(bitmap, x, y, stripe != (random() % 10 == 0));
                }
            }
            stripe = !stripe;
        }
        const tagBITMAP& image = bitmap.view;
        for (const int x : {0, 1, 2, kWidth / 3, kWidth - 2, kWidth - 1}) {
            for (const int y : {0, 1, kHeight / 2, kHeight - 2, kHeight - 1}) {
                for (const IntPoint& direction : directions) {
                    for (const auto& [maxLength, minLength] : limits) {
                        for (const bool forward : {true, false}) {
                            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y) + " towards " +
                                         std::to_string(direction.x) + ", " + std::to_string(direction.y) +
                                         (forward ? " forward" : " backward") + (inkIsZero ? "" : ", ink set"));
                            // Widths the measuring leaves unwritten keep this.
                            PDF417MeasuredWidths widths;
                            widths.fill(-7);
                            PDF417MeasuredWidths walkedWidths = widths;
                            IntPoint point{x, y};
                            int32_t split = 0;
                            // Both walks get equal copies of point, widths and split, so a value
                            // that one of them writes and the other leaves alone shows up as a
                            // difference.
                            const bool measured = MeasurePDF417Elements(image, point, direction, maxLength, widths,
                                                                        minLength, forward, &split);
                            IntPoint walkedPoint{x, y};
                            int32_t walkedSplit = 0;
                            ASSERT_EQ(measured, WalkedElements(image, walkedPoint, direction, maxLength, walkedWidths,
                                                               minLength, forward, &walkedSplit));
                            ASSERT_EQ(point, walkedPoint);
                            ASSERT_EQ(widths, walkedWidths);
                            ASSERT_EQ(split, walkedSplit);
                        }
                    }
                }
            }
        }
    }
}

TEST(PDF417CodewordReading, StartOnTheFirstColumnIsRead) {
    // No quiet zone: the start pattern's first bar stands in column 0.
    const OwnedBitmap bitmap = RenderPDF417Rows({PDF417RowWidths({0x000})}, 3, 9, 0);
    IntPoint point{0, 4};
    int32_t confidence = -1;
    EXPECT_EQ(ReadPDF417CodewordForward(bitmap.view, point, {1, 0}, 54, &confidence, 47, nullptr), kStart);
    // The point lands after 17 modules of 3 px, on the first bar of the next character.
    EXPECT_EQ(point, (IntPoint{51, 4}));
}

// The module width and the polarity repeat what the arguments ask of zint and are not derived from
// them, so a change of --scale needs a matching module: 2 px * 1.5 = 3.
struct ZintRow {
    const char* name;
    std::vector<std::string> args;
    int module; // px per module
    bool reversed;
};

// zint draws 2 px per module at scale 1, a quiet zone of 2 modules with --quietzones and rows 3 modules high.
const ZintRow kZintRows[] = {
    {"ten rows at scale 1.5",
     {"-b", "55", "--quietzones", "--scale=1.5", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"},
     3,
     false},
    {"ten rows at scale 1",
     {"-b", "55", "--quietzones", "--scale=1", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"},
     2,
     false},
    {"ten rows at scale 2",
     {"-b", "55", "--quietzones", "--scale=2", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"},
     4,
     false},
    {"one column, level 0",
     {"-b", "55", "--quietzones", "--scale=1.5", "--cols=1", "--secure=0", "-d", "PDF417"},
     3,
     false},
    {"twelve columns, level 5",
     {"-b", "55", "--quietzones", "--scale=1.5", "--cols=12", "--secure=5", "-d",
      "Every data column of a wide PDF417 symbol, read along the rows"},
     3,
     false},
    {"bytes",
     {"-b", "55", "--quietzones", "--scale=1", "--cols=4", "--binary", "--esc", "-d", "\\xFF\\x00\\x80bytes\\x7F\\x01"},
     2,
     false},
    {"digits",
     {"-b", "55", "--quietzones", "--scale=2", "--cols=3", "--secure=3", "-d",
      "12345678901234567890123456789012345678"},
     4,
     false},
    {"white on black",
     {"-b", "55", "--quietzones", "--reverse", "--scale=1.5", "--cols=4", "-d", "PDF417 reversed"},
     3,
     true},
};

TEST(PDF417CodewordReading, ZintRowsReadForwardAndBackward) {
    for (const ZintRow& row : kZintRows) {
        SCOPED_TRACE(row.name);
        // The expected characters come from zint's dump for the same arguments that draw the
        // image, so both describe the same symbol.
        const std::vector<PDF417DumpRow> dump = ReadPDF417Dump(row.args);
        ASSERT_FALSE(dump.empty());
        const ImageView image = ZintImageView(row.args, std::string("pdf417-codewords-") + row.name, !row.reversed);
        const int quiet = 2 * row.module;
        const int rowHeight = 3 * row.module;
        // All characters but the stop have 17 modules and the stop has 18. Checking the image size
        // against this first makes a wrong scale or quiet zone fail here, before the reads fail in
        // less obvious ways.
        const int modules = 17 * static_cast<int>(dump.front().Entries().size() - 1) + 18;
        ASSERT_EQ(image.view.bmWidth, modules * row.module + 2 * quiet);
        ASSERT_EQ(image.view.bmHeight, static_cast<int>(dump.size()) * rowHeight + 2 * quiet);
        const int32_t maxLength = 18 * row.module;
        const int32_t minLength = 16 * row.module - 1;
        for (std::size_t r = 0; r < dump.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const std::vector<int32_t> expected = dump[r].Entries();
            // Rows take the clusters 0, 1 and 2 in turn, which ties each dumped character to its
            // row.
            for (int32_t entry : dump[r].data) {
                EXPECT_EQ(PDF417EntryCluster(entry), static_cast<int>(r % 3));
            }
            const int y = quiet + static_cast<int>(r) * rowHeight + rowHeight / 2;
            IntPoint point{quiet, y};
            const auto count = static_cast<int>(expected.size());
            ExpectReads(ReadForwardChain(image.view, point, {1, 0}, count, maxLength, minLength), expected);
            std::vector<int32_t> reversed(expected.rbegin(), expected.rend());
            ExpectReads(ReadBackwardChain(image.view, {quiet + modules * row.module - 1, y}, {-1, 0}, count, maxLength,
                                          minLength),
                        reversed);
        }
    }
}

TEST(PDF417CodewordReading, TenRowSymbolGeometryAndRowIndicators) {
    const std::vector<std::string> args{"-b",        "55",         "--quietzones", "--scale=1.5",    "--cols=5",
                                        "--rows=10", "--secure=2", "-d",           "PDF417 ten rows"};
    const ImageView image = ZintImageView(args, "pdf417-codewords-ten-rows");
    // Start, two row indicators and five data columns are eight characters of 17 modules; with the
    // 18 of the stop that is 154 modules, 462 px, plus twice 6 px of quiet zone. Ten rows of 9 px
    // plus 12 give the height of 102.
    EXPECT_EQ(image.view.bmWidth, 474);
    EXPECT_EQ(image.view.bmHeight, 102);
    // The four pixels pin the symbol to x from 6 to 467: the first corner and the opposite last
    // one are ink, their outer neighbours are not.
    EXPECT_TRUE(BitmapIsInk(image.view, 6, 6));
    EXPECT_TRUE(BitmapIsInk(image.view, 467, 95));
    EXPECT_FALSE(BitmapIsInk(image.view, 5, 6));
    EXPECT_FALSE(BitmapIsInk(image.view, 468, 95));
    const std::vector<PDF417DumpRow> dump = ReadPDF417Dump(args);
    // Each group of three rows adds 30. Within a group the values hold (10 - 1) / 3 = 3, then 3 *
    // 2 + (10 - 1) % 3 = 6 for level 2, then the five columns less one, 4.
    const int leftIndicators[] = {3, 6, 4, 33, 36, 34, 63, 66, 64, 93};
    ASSERT_EQ(dump.size(), std::size(leftIndicators));
    for (std::size_t r = 0; r < dump.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(PDF417EntryValue(dump[r].leftIndicator), leftIndicators[r]);
        EXPECT_EQ(dump[r].data.size(), 5u);
        const int y = 6 + 9 * static_cast<int>(r) + 4;
        IntPoint point{6, y};
        int32_t confidence = -1;
        EXPECT_EQ(ReadPDF417CodewordForward(image.view, point, {1, 0}, 54, &confidence, 47, nullptr), kStart);
        EXPECT_EQ(point, (IntPoint{57, y}));
        // No new point is set here: the read goes on from x = 57, where the start pattern left it.
        EXPECT_EQ(ReadPDF417CodewordForward(image.view, point, {1, 0}, 54, &confidence, 47, nullptr),
                  dump[r].leftIndicator);
        // Past the stop pattern only its final bar and the quiet zone are left.
        point = {414, y};
        // The stop begins after eight characters of 51 px: 6 + 8 * 51 = 414. The forward read ends
        // at 465, on the first pixel of its final 3 px bar.
        EXPECT_EQ(ReadPDF417CodewordForward(image.view, point, {1, 0}, 54, &confidence, 47, nullptr), kStop);
        EXPECT_EQ(point, (IntPoint{465, y}));
        EXPECT_EQ(ReadPDF417CodewordForward(image.view, point, {1, 0}, 54, &confidence, 47, nullptr), kNone);
        point = {467, y};
        EXPECT_EQ(ReadPDF417CodewordBackward(image.view, point, {-1, 0}, 54, &confidence, 47, nullptr), kStop);
        // The backward read ends one pixel before the stop, on the last space of the right row
        // indicator, where the next backward read would begin.
        EXPECT_EQ(point, (IntPoint{413, y}));
    }
}

TEST(PDF417DumpReader, CompactSymbolsEndInABar) {
    const std::vector<PDF417DumpRow> dump = ReadPDF417Dump({"-b", "56", "--cols=3", "-d", "compact"});
    ASSERT_EQ(dump.size(), 5u);
    for (std::size_t r = 0; r < dump.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_TRUE(dump[r].compact);
        EXPECT_EQ(dump[r].start, kStart);
        EXPECT_EQ(dump[r].data.size(), 3u);
        // A compact row has only the start, the left indicator and the data, so three columns make
        // five entries.
        EXPECT_EQ(dump[r].Entries().size(), 5u);
        EXPECT_EQ(PDF417EntryCluster(dump[r].leftIndicator), static_cast<int>(r % 3));
    }
    // The same text and columns as a full symbol, whose rows must carry a stop pattern and must
    // not be marked compact.
    const std::vector<PDF417DumpRow> full = ReadPDF417Dump({"-b", "55", "--cols=3", "-d", "compact"});
    for (const PDF417DumpRow& row : full) {
        EXPECT_FALSE(row.compact);
        EXPECT_EQ(row.stop, kStop);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
