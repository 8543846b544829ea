/*
 * Reads back symbols that zint draws, as an end-to-end check of the scan and both decoders. Each
 * row is drawn at several scales, turns and polarities, loaded as a bitmap and put through
 * ReadFirstPass, which has to give a single record with the expected name and text. Where the
 * symbol lies is worked out separately from the pixels, by BarsBox, and ExpectOutline holds the
 * record's rectangle against it.
 */
#include "BandScanDriver.h"
#include "core/BitmapView.h"
#include "support/BitmapGrid.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::DibImageView;
using Solvaren::Test::kSanitizerBuild;
using Solvaren::Test::ReadFileBytes;
using Solvaren::Test::ZbarRaw;
using Solvaren::Test::ZintBmp;
using Test::PassRecord;
using Test::ReadFirstPass;

// What to draw, and the symbology name and text that the read has to report for it.
struct ZintRow {
    std::string barcode; // zint's -b
    std::string data;
    std::string name;
    std::string text;
};

// "01", the 13 digits padded with zeros and their check digit.
std::string GtinText(uint64_t value) {
    std::string digits = std::to_string(value);
    // The value may have 13 digits at most, since the padding width is an unsigned difference.
    digits.insert(0, 13 - digits.size(), '0');
    int sum = 0;
    for (int j = 0; j < 13; ++j) {
        // Weights run 3, 1, 3, ... from the left. For 0950110153000 the sum is 3 * 11 + 14 = 47,
        // so the check digit is 10 - 7 = 3.
        sum += (digits[static_cast<size_t>(j)] - '0') * (j % 2 == 0 ? 3 : 1);
    }
    // The outer % 10 turns the 10 of a sum that ends in 0 back into the digit 0.
    return "01" + digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::vector<ZintRow> ZintRows() {
    std::vector<ZintRow> rows = {
        {"29", "0950110153000", "GS1 DataBar", "0109501101530003"},
        {"29", "0", "GS1 DataBar", "0100000000000000"},
        {"29", "9999999999999", "GS1 DataBar", "0199999999999997"},
        {"30", "1501234567890", "GS1 DataBar Limited", "0115012345678907"},
        {"30", "0", "GS1 DataBar Limited", "0100000000000000"},
        {"30", "1999999999999", "GS1 DataBar Limited", "0119999999999991"},
    };
    std::mt19937_64 random(20121213);
    for (int k = 0; k < 4; ++k) {
        // The moduli bound the values to 13 digits, and for type 30 to below 2000000000000; the
        // fixed row 1999999999999 is the largest under that limit.
        const uint64_t omni = random() % 10000000000000ULL;
        rows.push_back({"29", std::to_string(omni), "GS1 DataBar", GtinText(omni)});
        const uint64_t limited = random() % 2000000000000ULL;
        rows.push_back({"30", std::to_string(limited), "GS1 DataBar Limited", GtinText(limited)});
    }
    return rows;
}

struct Box {
    int left;
    int top;
    int right; // inclusive
    int bottom;
};

// The bars of the symbol: the lines along the bars whose ink spans the whole symbol across them, within a
// module (the human-readable text is narrower).
Box BarsBox(const tagBITMAP& view, bool acrossX, int module) {
    const IntRect ink = Solvaren::Test::InkBoundingBox(view);
    const int lines = acrossX ? view.bmHeight : view.bmWidth;
    const int from = acrossX ? ink.left : ink.top;
    const int to = acrossX ? ink.right : ink.bottom;
    int first = -1;
    int last = -1;
    for (int line = 0; line < lines; ++line) {
        int low = -1;
        int high = -1;
        for (int a = from; a <= to; ++a) {
            const bool isInk = acrossX ? BitmapIsInk(view, a, line) : BitmapIsInk(view, line, a);
            if (isInk) {
                low = low < 0 ? a : low;
                high = a;
            }
        }
        // A line counts when its outermost ink lies within one module of both ends of the ink box.
        // Only the first and last such lines are kept, so a gap between them doesn't matter.
        if (low >= 0 && low - from <= module && to - high <= module) {
            first = first < 0 ? line : first;
            last = line;
        }
    }
    // The loop ran along the bars, so for a turned symbol the line numbers are columns and go into
    // left and right.
    return acrossX ? Box{from, first, to, last} : Box{first, from, last, to};
}

void ExpectOutline(const PassRecord& record, const Box& bars, bool acrossX, int module) {
    ASSERT_TRUE(record.rect.has_value());
    const Rect& r = *record.rect;
    const long long cx = (static_cast<long long>(bars.left) + bars.right) / 2;
    const long long cy = (static_cast<long long>(bars.top) + bars.bottom) / 2;
    EXPECT_TRUE(r.x <= cx && cx <= static_cast<long long>(r.x) + r.width) << r.x << " " << r.width;
    EXPECT_TRUE(r.y <= cy && cy <= static_cast<long long>(r.y) + r.height) << r.y << " " << r.height;
    const int low = acrossX ? r.x : r.y;
    const long long high = static_cast<long long>(low) + (acrossX ? r.width : r.height);
    const int barsLow = acrossX ? bars.left : bars.top;
    // Box edges are inclusive while x + width is one past the end, hence the + 1.
    const int barsHigh = (acrossX ? bars.right : bars.bottom) + 1;
    EXPECT_LE(std::abs(low - barsLow), 3 * module) << low << " vs " << barsLow;
    EXPECT_LE(std::llabs(high - barsHigh), 3 * module) << high << " vs " << barsHigh;
    // Along the bars the extended edge lines reach the bars' ends.
    const int alongLow = acrossX ? r.y : r.x;
    const long long alongHigh = static_cast<long long>(alongLow) + (acrossX ? r.height : r.width);
    const int barsAlongLow = acrossX ? bars.top : bars.left;
    const int barsAlongHigh = (acrossX ? bars.bottom : bars.right) + 1;
    EXPECT_LE(std::abs(alongLow - barsAlongLow), 3 * module) << alongLow << " vs " << barsAlongLow;
    EXPECT_LE(std::llabs(alongHigh - barsAlongHigh), 3 * module) << alongHigh << " vs " << barsAlongHigh;
}

// Each symbol gives exactly one record, upright and turned, at several scales, and its light-on-dark twin read
// with the polarity clear gives the same.
TEST(BandScanZint, EveryRowAtEveryScaleAndTurn) {
    const std::vector<int> scales = kSanitizerBuild ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
    for (const ZintRow& row : ZintRows()) {
        for (const int scale : scales) {
            for (const int turn : {0, 90, 180, 270}) {
                for (const bool reverse : {false, true}) {
                    // The name carries what varies, so each combination gets a name of its own.
                    const std::string name = "bandscan-" + row.barcode + "-" + row.data + "-s" + std::to_string(scale) +
                                             "-r" + std::to_string(turn) + (reverse ? "-rev" : "");
                    SCOPED_TRACE(name);
                    std::vector<std::string> args = {
                        "-b", row.barcode, "--scale=" + std::to_string(scale), "--rotate=" + std::to_string(turn),
                        "-d", row.data};
                    if (reverse) {
                        args.push_back("--reverse");
                    }
                    const std::string path = ZintBmp(args, name);
                    const std::vector<uint8_t> file = ReadFileBytes(path);
                    // The 14 bytes of the BMP file header are dropped, as the view is built from
                    // the DIB that follows it.
                    const auto image = DibImageView(std::vector<uint8_t>(file.begin() + 14, file.end()), !reverse);
                    const std::vector<PassRecord> records = ReadFirstPass(image.view);
                    ASSERT_EQ(records.size(), 1U);
                    EXPECT_EQ(records[0].name, row.name);
                    EXPECT_EQ(records[0].text, row.text);
                    // At 0 and 180 degrees the bars stand upright, so the symbol's width runs
                    // along x.
                    const bool acrossX = turn == 0 || turn == 180;
                    const int module = 2 * scale;
                    ExpectOutline(records[0], BarsBox(image.view, acrossX, module), acrossX, module);
                    // zbar gives a second opinion on the drawn file, asked only for type 29 dark
                    // on light.
                    if (row.barcode == "29" && !reverse) {
                        EXPECT_EQ(ZbarRaw(path), row.text);
                    }
                }
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
