#include "readers/linear/BarWidthMeasure.h"

#include "core/ImageFactory.h"
#include "readers/linear/Reader1D.h"
#include "support/BarWidthSamples.h"
#include "support/Code128Corpus.h"
#include "support/Code128Pages.h"
#include "support/ZintRunner.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Code128Page;
using Solvaren::Test::PaintInk;
using Solvaren::Test::PlaceCode128;

std::unique_ptr<BarWidthRecord> RecordOver(const RegionCorners& corners) {
    auto record = std::make_unique<BarWidthRecord>();
    record->corners = corners;
    return record;
}

TEST(MeasureBarWidths, ThreeBarsGiveFiveElementsWithTheValleysOnTheSpaces) {
    // Bars [3, 6), [9, 11) and [14, 18) over rows 0..9; the first space carries ink in rows 1 and 2, the
    // second in row 1, so their valleys are 2 and 1 of the 9 rows the profile counts.
    Code128Page page = PlaceCode128({}, 24, 10);
    PaintInk(page.bitmap, {3, 0, 5, 9});
    PaintInk(page.bitmap, {9, 0, 10, 9});
    PaintInk(page.bitmap, {14, 0, 17, 9});
    PaintInk(page.bitmap, {6, 1, 8, 2});
    PaintInk(page.bitmap, {11, 1, 13, 1});
    Reader1D reader(nullptr);
    auto record = RecordOver({IntPoint(0, 0), IntPoint(20, 0), IntPoint(20, 9), IntPoint(0, 9)});
    record->lines.push_back({1, 2, 3});
    ASSERT_TRUE(MeasureBarWidths(reader, page.bitmap.view, record.get()));
    ASSERT_EQ(record->count, 5);
    const float widths[5] = {3, 3, 2, 3, 4};
    const int levels[5] = {9, 2, 9, 1, 9};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(record->widths[static_cast<std::size_t>(i)], widths[i]);
        EXPECT_EQ(record->levels[static_cast<std::size_t>(i)], levels[i]);
    }
    EXPECT_EQ(record->maxLevel, 9);
    EXPECT_TRUE(record->lines.empty());
}

TEST(MeasureBarWidths, EdgesOfPartlyCoveredColumnsLieBetweenPixels) {
    // A bar whose outer columns hold ink in a third and two thirds of the rows: its edges lie inside them.
    Code128Page page = PlaceCode128({}, 16, 10);
    PaintInk(page.bitmap, {5, 1, 7, 9});
    PaintInk(page.bitmap, {4, 1, 4, 3});
    PaintInk(page.bitmap, {8, 1, 8, 6});
    Reader1D reader(nullptr);
    auto record = RecordOver({IntPoint(0, 0), IntPoint(14, 0), IntPoint(14, 9), IntPoint(0, 9)});
    ASSERT_TRUE(MeasureBarWidths(reader, page.bitmap.view, record.get()));
    ASSERT_EQ(record->count, 1);
    // Left edge 5 - 3/9, right edge 8 + 6/9.
    EXPECT_NEAR(record->widths[0], 3.0 + 1.0 / 3 + 2.0 / 3, 1e-5);
}

struct Resampled {
    const char* text;
    double pixelsPerModule;
};

// Decodes measured elements with the Code 128 decoder; the value, empty when nothing decoded.
std::string DecodeCode128(BarWidthRecord& record) {
    Solvaren::Decoder1D decoder;
    decoder.SetSymbologies(Solvaren::Test::kCode128, DecodeOptions{});
    Solvaren::BarcodeResult result;
    EXPECT_EQ(decoder.DecodeBarWidths(&record, &result), 0);
    if (result.GetType() != Solvaren::Test::kCode128 || result.GetValue() == nullptr) {
        return "";
    }
    return reinterpret_cast<const char*>(result.GetValue());
}

TEST(MeasureBarWidths, ResampledSymbolsKeepTheirWidthsAndDecode) {
    const Resampled rows[] = {{"HELLO123", 1.7},       {"HELLO123", 2.3},       {"HELLO123", 2.7},
                              {"Code 128 trace", 1.7}, {"Code 128 trace", 2.3}, {"Code 128 trace", 2.7},
                              {"0123456789", 1.7},     {"0123456789", 2.3},     {"0123456789", 2.7}};
    uint32_t seed = 11;
    for (const Resampled& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " at " + std::to_string(row.pixelsPerModule));
        // zint draws 2 px modules at scale 1.
        const auto zint = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", row.text},
                                                  Solvaren::Test::FixtureNameFor("measure_resampled", row.text));
        const auto dib = Solvaren::Test::ResampleDib(zint, row.pixelsPerModule / 2, seed++);
        const auto image = Solvaren::ImageFactory::CreateBitonalFromPackedDib(
            reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
        ASSERT_TRUE(image);
        const tagBITMAP view = {kBitmapPolarity, image->Width(), image->Height(), image->Stride(), 1, 1,
                                image->Pixels()};
        // The runs of a row through the bars are the widths the image holds.
        const int middle = static_cast<int>(40 * row.pixelsPerModule / 2);
        const auto runs = Solvaren::Test::MeasureDibRow(dib, middle, 1);
        ASSERT_FALSE(runs.widths.empty());
        int left = 0;
        while (!BitmapIsInk(view, left, middle)) {
            ++left;
        }
        int top = middle;
        while (top > 0 && BitmapIsInk(view, left, top - 1)) {
            --top;
        }
        int bottom = middle;
        while (BitmapIsInk(view, left, bottom + 1)) {
            ++bottom;
        }
        const int right = image->Width() - 1;
        Reader1D reader(nullptr);
        auto record = RecordOver({IntPoint(left - 2, top - 1), IntPoint(right, top - 1), IntPoint(right, bottom),
                                  IntPoint(left - 2, bottom)});
        ASSERT_TRUE(MeasureBarWidths(reader, view, record.get()));
        ASSERT_EQ(static_cast<std::size_t>(record->count), runs.widths.size());
        const std::string modules = Solvaren::Test::Code128WidthsOf(row.text);
        ASSERT_EQ(modules.size(), runs.widths.size());
        for (std::size_t i = 0; i < runs.widths.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(record->widths[i], runs.widths[i], 0.5);
            // A 1-bit image moves each edge to a pixel boundary, by up to half a pixel.
            EXPECT_NEAR(record->widths[i], (modules[i] - '0') * row.pixelsPerModule, 1.0);
        }
        // The runs as a record with the same corners and levels: the measurement decodes as they do.
        auto fromRuns = RecordOver(record->corners);
        fromRuns->count = record->count;
        fromRuns->maxLevel = record->maxLevel;
        for (std::size_t i = 0; i < runs.widths.size(); ++i) {
            fromRuns->widths[i] = runs.widths[i];
            fromRuns->levels[i] = record->levels[i];
        }
        const std::string measured = DecodeCode128(*record);
        EXPECT_EQ(measured, DecodeCode128(*fromRuns));
        // Below 2 px per module a 1-bit image makes one module 1 or 2 px and two modules 3 or 4 px, and whether
        // the width decoder tells them apart depends on the sampling phase; above, every symbol reads.
        if (row.pixelsPerModule > 2) {
            EXPECT_EQ(measured, row.text);
        }
    }
}

TEST(MeasureBarWidths, FailsPast999Elements) {
    struct Row {
        int bars;
        bool fits;
    };
    for (const Row row : {Row{500, true}, Row{501, false}}) {
        SCOPED_TRACE(row.bars);
        // 2 px bars with 2 px spaces.
        const int width = 4 * row.bars + 8;
        Code128Page page = PlaceCode128({}, width, 6);
        for (int k = 0; k < row.bars; ++k) {
            PaintInk(page.bitmap, {4 + 4 * k, 0, 5 + 4 * k, 5});
        }
        Reader1D reader(nullptr);
        auto record = RecordOver({IntPoint(0, 0), IntPoint(width, 0), IntPoint(width, 5), IntPoint(0, 5)});
        EXPECT_EQ(MeasureBarWidths(reader, page.bitmap.view, record.get()), row.fits);
        // What was written so far stays.
        EXPECT_EQ(record->count, 999);
        EXPECT_FLOAT_EQ(record->widths[998], 2.0f);
    }
}

TEST(MeasureBarWidths, RefusesRegionsWithoutAProfile) {
    Code128Page page = PlaceCode128("HELLO123");
    const IntRect bars = page.bars.at(0);
    const IntPoint inside((bars.left + bars.right) / 2, (bars.top + bars.bottom) / 2);
    constexpr int kFar = 1 << 30;
    struct Row {
        const char* name;
        RegionCorners corners;
    };
    const Row rows[] = {
        {"all corners equal", {inside, inside, inside, inside}},
        {"P3 = P4", {IntPoint(bars.left, bars.top), IntPoint(bars.right, bars.top), inside, inside}},
        {"P2 = P3", {IntPoint(bars.left, bars.top), inside, inside, IntPoint(bars.left, bars.bottom)}},
        {"corners at 2^30",
         {IntPoint(-kFar, -kFar), IntPoint(kFar, -kFar), IntPoint(kFar, kFar), IntPoint(-kFar, kFar)}},
        {"blank area", {IntPoint(0, 0), IntPoint(10, 0), IntPoint(10, 10), IntPoint(0, 10)}},
    };
    Reader1D reader(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = RecordOver(row.corners);
        record->count = 17;
        EXPECT_FALSE(MeasureBarWidths(reader, page.bitmap.view, record.get()));
        EXPECT_EQ(record->count, 0);
    }
}

}} // namespace
