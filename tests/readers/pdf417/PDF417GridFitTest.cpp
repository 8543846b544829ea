#include "readers/pdf417/PDF417GridFit.h"

#include "support/BitmapGrid.h"
#include "support/PDF417Frames.h"
#include "support/PDF417Rows.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::FlippedTopToBottom;
using Test::ImageView;
using Test::PDF417CompactFrameArgs;
using Test::PDF417FrameArgs;
using Test::PDF417FrameFixture;
using Test::PDF417IndicatorRowWidths;
using Test::PDF417IndicatorSymbol;
using Test::PDF417MiddleStartCandidate;
using Test::RenderPDF417Rows;
using Test::ZintImageView;

std::vector<int32_t> RowOrder(const PDF417SymbolFrame& frame, int count) {
    return {frame.rowOrder.begin(), frame.rowOrder.begin() + count};
}

std::vector<int32_t> Ascending(int count) {
    std::vector<int32_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

std::vector<int32_t> Descending(int count) {
    std::vector<int32_t> order = Ascending(count);
    std::reverse(order.begin(), order.end());
    return order;
}

// The frame the start-pattern locator gives from the scan line through the middle.
bool LocatedFrame(const tagBITMAP& image, bool vertical, PDF417SymbolFrame* frame) {
    PDF417PatternCandidate c;
    return PDF417MiddleStartCandidate(image, vertical, &c) &&
           LocatePDF417FromStartPattern(image, c.start, c.end, c.direction, c.kind, c.moduleWidth, frame, false) == 1;
}

// A hand-made frame around a symbol drawn by RenderPDF417Rows (module 3 px, rows 9 px, quiet zone 6 px).
PDF417SymbolFrame RenderedFrame(const tagBITMAP& image, int rows, int columns) {
    PDF417SymbolFrame frame;
    const IntPoint tl{6, 6};
    const IntPoint tr{image.bmWidth - 7, 6};
    const IntPoint br{image.bmWidth - 7, image.bmHeight - 7};
    const IntPoint bl{6, image.bmHeight - 7};
    frame.Set(columns, rows, 2, tl, tr, br, bl, 9, 3, tl, tr, br, bl, {1, 0}, {0, 1}, 0);
    frame.rowOrder.fill(-1);
    return frame;
}

TEST(PDF417GridFit, TransformMapsTheCornersAndRoundsHalvesAwayFromZero) {
    // A sheared parallelogram of one row: x0 = (2 x -3 + 1) / 2 = -2.5 becomes -3, where adding 0.5 and truncating
    // would give -2.
    PDF417SymbolFrame frame;
    frame.columns = 1;
    frame.rows = 1;
    frame.topLeft = {-3, 0};
    frame.topRight = {97, 0};
    frame.bottomRight = {98, 10};
    frame.bottomLeft = {-2, 10};
    PDF417GridTransform t;
    ASSERT_TRUE(ComputePDF417GridTransform(frame, &t));
    EXPECT_EQ(t.x0, -3);
    EXPECT_EQ(t.y0, 5);
    EXPECT_EQ(t.wColumn, 0);
    EXPECT_EQ(t.wRow, 0);
    EXPECT_DOUBLE_EQ(t.axRow, 1);
    EXPECT_DOUBLE_EQ(t.ayRow, 10);
    EXPECT_DOUBLE_EQ(t.axColumn, 100 / (1 + 69.0 / 17));
    EXPECT_EQ(t.Map(0, 0), (IntPoint{-3, 5}));
    // (-3 + 0.5, 5 + 5) = (-2.5, 10).
    EXPECT_EQ(t.Map(0, 0.5), (IntPoint{-3, 10}));

    // A rectangle of 10 rows and 5 columns: the grid runs from the middle of the first row, and the columns of 17
    // modules, start pattern and row indicators included, span the width.
    frame.columns = 5;
    frame.rows = 10;
    frame.topLeft = {6, 6};
    frame.topRight = {467, 6};
    frame.bottomRight = {467, 96};
    frame.bottomLeft = {6, 96};
    ASSERT_TRUE(ComputePDF417GridTransform(frame, &t));
    EXPECT_EQ(t.Map(0, 0), (IntPoint{6, 11}));
    EXPECT_EQ(t.Map(0, 9), (IntPoint{6, 92}));
    // y0 = 6 + 4.5 rounds to 11, half a row above which lies 6.5, rounded to 7.
    EXPECT_EQ(t.Map(5 + 69.0 / 17, -0.5), (IntPoint{467, 7}));
    EXPECT_EQ(t.Map(1, 0), (IntPoint{57, 11}));
    // A compact symbol is 35 modules wider than its data columns.
    frame.compact = 1;
    ASSERT_TRUE(ComputePDF417GridTransform(frame, &t));
    EXPECT_EQ(t.Map(5 + 35.0 / 17, -0.5), (IntPoint{467, 7}));

    // A trapezoid: the map is projective, so its far columns shrink.
    frame.compact = 0;
    frame.topRight = {467, 20};
    frame.bottomRight = {467, 82};
    ASSERT_TRUE(ComputePDF417GridTransform(frame, &t));
    EXPECT_NE(t.wColumn, 0);
    const IntPoint right = t.Map(5 + 69.0 / 17, -0.5);
    EXPECT_LE(std::abs(right.x - 467), 2);
    EXPECT_LE(std::abs(right.y - 20), 2);
}

TEST(PDF417GridFit, DegenerateFramesGiveNoTransformAndNoFault) {
    const ImageView image = ZintImageView(PDF417FrameArgs({"--scale=1.5"}), PDF417FrameFixture({"--scale=1.5"}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::array<IntPoint, 4> corners;
        double moduleWidth;
        int columns;
        int rows;
        bool transform;
    };
    const Row rows[] = {
        // Top right, bottom right and bottom left on one line.
        {"three corners on a line", {{{6, 6}, {467, 6}, {300, 50}, {133, 94}}}, 3, 5, 10, false},
        {"all corners equal", {{{50, 50}, {50, 50}, {50, 50}, {50, 50}}}, 3, 5, 10, false},
        {"corners at INT_MAX and INT_MIN",
         {{{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}},
         3,
         5,
         10,
         true},
        {"corners at INT_MAX, a zero denominator",
         {{{INT_MAX, INT_MAX}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}}},
         3,
         5,
         10,
         true},
        {"module width NaN", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, nan, 5, 10, true},
        {"module width 0", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, 0, 5, 10, true},
        {"module width NaN, left outside", {{{-30, 6}, {467, 6}, {467, 95}, {-30, 95}}}, nan, 5, 10, true},
        {"module width 0, left outside", {{{-30, 6}, {467, 6}, {467, 95}, {-30, 95}}}, 0, 5, 10, true},
        {"no rows", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, 3, 5, 0, false},
        {"columns -2", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, 3, -2, 10, false},
        // A partial frame of the stop locator: two boundaries.
        {"columns -1", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, 3, -1, 10, true},
        {"91 rows", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, 3, 5, 91, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDF417SymbolFrame frame;
        frame.Set(row.columns, row.rows, 2, row.corners[0], row.corners[1], row.corners[2], row.corners[3], 9,
                  row.moduleWidth, row.corners[0], row.corners[1], row.corners[2], row.corners[3], {1, 0}, {0, 1}, 0);
        PDF417GridTransform t;
        EXPECT_EQ(ComputePDF417GridTransform(frame, &t), row.transform);
        int rowsFound = -1;
        std::vector<int32_t> offsets;
        EXPECT_EQ(FitPDF417Grid(image.view, frame, &rowsFound, &offsets, &t), row.transform);
        if (row.transform) {
            EXPECT_EQ(offsets.size(), static_cast<std::size_t>(frame.columns + 3));
        }
    }
}

TEST(PDF417GridFit, BoundariesAndRowCountOnZintSymbolsOfEveryQuarterTurn) {
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        bool vertical;
        bool flipped;
    };
    const Row rows[] = {
        {"upright", {"--scale=1.5"}, false, false},
        {"turned 90", {"--scale=1.5", "--rotate=90"}, true, false},
        {"turned 180", {"--scale=1.5", "--rotate=180"}, false, false},
        {"turned 270", {"--scale=1.5", "--rotate=270"}, true, false},
        {"scale 1", {"--scale=1"}, false, false},
        {"scale 2", {"--scale=2"}, false, false},
        // Mirrored top to bottom, the last row comes first.
        {"flipped top to bottom", {"--scale=1.5"}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageView zint = ZintImageView(PDF417FrameArgs(row.extra), PDF417FrameFixture(row.extra));
        const OwnedBitmap flipped = FlippedTopToBottom(zint.view);
        const tagBITMAP& image = row.flipped ? flipped.view : zint.view;
        PDF417SymbolFrame frame;
        ASSERT_TRUE(LocatedFrame(image, row.vertical, &frame));
        frame.rowOrder.fill(-1);

        PDF417GridTransform t;
        ASSERT_TRUE(ComputePDF417GridTransform(frame, &t));
        IntPoint d;
        d.SetDirectionBetween(frame.topLeft, frame.topRight);
        std::vector<int32_t> offsets;
        // One pass: every boundary has a clear bar edge on most rows.
        EXPECT_EQ(LocatePDF417ColumnBoundaries(image, frame, d, &offsets, t), 1);
        ASSERT_EQ(offsets.size(), 8u);
        for (int32_t offset : offsets) {
            EXPECT_LE(std::abs(offset), 2);
        }
        EXPECT_EQ(CountPDF417Rows(image, frame, d, offsets, t), 10);
        EXPECT_EQ(RowOrder(frame, 10), row.flipped ? Descending(10) : Ascending(10));
        EXPECT_EQ(frame.rowsAscending, row.flipped ? 0 : 1);

        int rowsFound = 0;
        PDF417SymbolFrame fitted = frame;
        ASSERT_TRUE(FitPDF417Grid(image, fitted, &rowsFound, &offsets, &t));
        EXPECT_EQ(rowsFound, 10);
        EXPECT_EQ(fitted.rows, 10);
        EXPECT_EQ(fitted.topLeft, frame.topLeft);
    }
}

TEST(PDF417GridFit, CompactSymbolReadsTheLeftIndicatorOnly) {
    const ImageView image = ZintImageView(PDF417CompactFrameArgs(), "pdf417-frame-compact");
    PDF417SymbolFrame frame;
    ASSERT_TRUE(LocatedFrame(image.view, false, &frame));
    ASSERT_EQ(frame.compact, 1);
    frame.rowOrder.fill(-1);
    int rowsFound = 0;
    std::vector<int32_t> offsets;
    PDF417GridTransform t;
    ASSERT_TRUE(FitPDF417Grid(image.view, frame, &rowsFound, &offsets, &t));
    EXPECT_EQ(rowsFound, 8);
    EXPECT_EQ(offsets.size(), 6u);
    EXPECT_EQ(RowOrder(frame, 8), Ascending(8));
    EXPECT_EQ(frame.rowsAscending, 1);
}

TEST(PDF417GridFit, RowCountsFromDrawnRowIndicators) {
    struct Row {
        const char* name;
        std::vector<int> rowNumbers;
        int frameRows;
        int rightColumns;
        int count;
        std::vector<int32_t> rowOrder;
    };
    std::vector<int> upTo92(93);
    std::iota(upTo92.begin(), upTo92.end(), 0);
    const Row rows[] = {
        {"ten rows in order", Ascending(10), 10, -1, 10, Ascending(10)},
        {"ten rows bottom up", Descending(10), 10, -1, 10, Descending(10)},
        // The right indicator names 6 columns where the left names 5.
        {"right indicator disagrees", Ascending(10), 10, 6, 0, {}},
        {"a row missing", {0, 1, 2, 4, 5, 6, 7, 8, 9}, 9, -1, 10, {}},
        // Row 3 seen again after row 4: more reads than rows.
        {"rows out of order", {0, 1, 2, 3, 4, 3, 5, 6, 7, 8, 9}, 11, -1, 10, {}},
        // Row indicator values of 900 and more name rows 90 to 92.
        {"rows 90 to 92", {90, 91, 92}, 3, -1, 0, {}},
        {"rows 0 to 92", upTo92, 90, -1, 0, {}},
        {"rows 80 to 89",
         {80, 81, 82, 83, 84, 85, 86, 87, 88, 89},
         10,
         -1,
         10,
         {80, 81, 82, 83, 84, 85, 86, 87, 88, 89}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PDF417IndicatorSymbol symbol;
        // 85 rows: the rows information (28) stays a codeword on row indicators of rows 90 to 92 (928).
        symbol.rows = 85;
        symbol.rowNumbers = row.rowNumbers;
        symbol.rightColumns = row.rightColumns;
        const OwnedBitmap image = RenderPDF417Rows(PDF417IndicatorRowWidths(symbol), 3, 9, 6);
        PDF417SymbolFrame frame = RenderedFrame(image.view, row.frameRows, 5);
        PDF417GridTransform t;
        ASSERT_TRUE(ComputePDF417GridTransform(frame, &t));
        std::vector<int32_t> offsets;
        LocatePDF417ColumnBoundaries(image.view, frame, frame.rowDirection, &offsets, t);
        EXPECT_EQ(CountPDF417Rows(image.view, frame, frame.rowDirection, offsets, t), row.count);
        if (row.rowOrder.empty()) {
            // Left alone.
            EXPECT_EQ(RowOrder(frame, 90), std::vector<int32_t>(90, -1));
        } else {
            EXPECT_EQ(RowOrder(frame, static_cast<int>(row.rowOrder.size())), row.rowOrder);
        }
    }
}

TEST(PDF417GridFit, AFrameReachingLeftOfTheImageTakesItsLeftEdgeFromTheRowIndicator) {
    // The scale 1.5 symbol with its left 30 px cut off: the start pattern runs from x -24, the left row indicator
    // from x 27, and the rows from y 6 to 95.
    const ImageView whole = ZintImageView(PDF417FrameArgs({"--scale=1.5"}), PDF417FrameFixture({"--scale=1.5"}));
    OwnedBitmap cut;
    ASSERT_EQ(BitmapCrop(whole.view, {30, 0}, {whole.view.bmWidth, whole.view.bmHeight}, &cut), 0);
    // The left corners 6 px too high.
    PDF417SymbolFrame frame;
    frame.Set(5, 10, 2, {-24, 0}, {437, 6}, {437, 95}, {-24, 89}, 9, 3, {-24, 0}, {437, 6}, {437, 95}, {-24, 89},
              {1, 0}, {0, 1}, 0);
    int rowsFound = 0;
    std::vector<int32_t> offsets;
    PDF417GridTransform t;
    ASSERT_TRUE(FitPDF417Grid(cut.view, frame, &rowsFound, &offsets, &t));
    // The rows along the frame's sloped top edge read no fewer rows than the frame has, so it keeps them.
    EXPECT_GE(rowsFound, 10);
    EXPECT_EQ(frame.rows, 10);
    // Shifted by the difference between the measured and the projected left edge of the row indicator column at the
    // middle of the first row.
    EXPECT_LE(std::abs(frame.topLeft.x + 24), 2);
    EXPECT_LE(std::abs(frame.topLeft.y - 6), 2);
    EXPECT_EQ(frame.bottomLeft - frame.topLeft, (IntPoint{0, 89}));
    EXPECT_EQ(frame.outerUpperLeft, frame.topLeft);
    EXPECT_EQ(frame.compact, 0);
    EXPECT_EQ(frame.columnDirection, (IntPoint{0, 1}));
    // The refitted grid puts the row indicator's edge at x 27 on the first row's middle.
    const IntPoint edge = t.Map(1, 0) + IntPoint(offsets[1], 0);
    EXPECT_LE(std::abs(edge.x - 27), 2);
    EXPECT_LE(std::abs(edge.y - 10), 2);
}

}} // namespace
} // namespace Solvaren
