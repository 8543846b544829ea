#include "readers/datamatrix/DataMatrixTimingSides.h"

#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A scan line with the given number of changes, one module of 10 px apart.
DataMatrixScanLine Line(int changes) {
    DataMatrixScanLine line;
    for (int i = 0; i < changes; ++i) {
        line.push_back(10.0 * i);
    }
    return line;
}

DataMatrixScanLines Lines(const std::vector<int>& counts) {
    DataMatrixScanLines lines;
    for (int count : counts) {
        lines.push_back(Line(count));
    }
    return lines;
}

TEST(DataMatrixTimingSides, ShouldAdoptModuleSize) {
    struct Row {
        double current;
        double estimate;
        bool adopt;
    };
    const std::vector<Row> rows{{0, 10, false}, {8, 7, false}, {8, 10, false},   {8, 10.1, true},
                                {10, 9, true},  {10, 8, true}, {10, 7.5, false}, {10, 10, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.current) + " -> " + std::to_string(row.estimate));
        EXPECT_EQ(ShouldAdoptModuleSize(row.current, row.estimate), row.adopt);
    }
}

TEST(DataMatrixTimingSides, PositionsFromCommonCount) {
    struct Row {
        std::string name;
        std::vector<int> counts;
        int chosen;
    };
    const std::vector<Row> rows{
        {"most common", {10, 10, 12}, 10},
        {"tie takes the larger", {10, 12, 12, 10}, 12},
        {"all differ: the largest", {9, 10, 11}, 11},
        {"6 and 145 never count", {6, 145}, 0},
        {"no lines", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> out{-1};
        EXPECT_EQ(PositionsFromCommonCount(Lines(row.counts), out), row.chosen);
        if (row.chosen == 0) {
            EXPECT_EQ(out, std::vector<double>{-1});
        } else {
            EXPECT_EQ(out, Line(row.chosen));
        }
    }
}

TEST(DataMatrixTimingSides, AverageTimingLinesLeavesOutTheOuterOfThree) {
    const DataMatrixScanLines lines{{0, 100}, {2, 10}, {4, 20}, {0, 1000}, {9, 9, 9}};
    std::vector<double> out;
    AverageTimingLines(2, lines, out);
    EXPECT_EQ(out, (std::vector<double>{3, 15}));
    AverageTimingLines(3, lines, out);
    EXPECT_EQ(out, (std::vector<double>{9, 9, 9}));
    AverageTimingLines(4, lines, out);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0}));
}

TEST(DataMatrixTimingSides, MeanInnerRunLength) {
    EXPECT_EQ(MeanInnerRunLength(Lines({20, 20, 20})), -1) << "three lines";
    EXPECT_DOUBLE_EQ(MeanInnerRunLength(Lines({20, 20, 20, 20})), 10);
    EXPECT_EQ(MeanInnerRunLength(Lines({20, 7, 20, 20})), -1) << "one inner line with 8 or more changes";
    DataMatrixScanLines outerWide = Lines({20, 20, 20, 20});
    for (double& v : outerWide.front()) {
        v *= 3;
    }
    EXPECT_DOUBLE_EQ(MeanInnerRunLength(outerWide), 10) << "the first line does not count";
}

TEST(DataMatrixTimingSides, ModalRunLength) {
    EXPECT_EQ(ModalRunLength({{0, 5, 10, 15, 19, 23, 27}}), 4) << "3 x 4 and 3 x 5: the smaller";
    EXPECT_EQ(ModalRunLength({{0, 5, 10}}), -1) << "fewer than 3";
    EXPECT_EQ(ModalRunLength({{0}, {0, 5, 10, 15}}), -1) << "stops at the first short line";
    EXPECT_EQ(ModalRunLength({}), -1);
}

TEST(DataMatrixTimingSides, PositionsFromSymbolSizesPicksAJointSize) {
    // The columns' mode is 14 and the rows' 20, but only 12 x 12 has a line on both sides.
    const DataMatrixScanLines columns = Lines({14, 14, 12});
    const DataMatrixScanLines rows = Lines({20, 20, 12});
    std::vector<double> columnsOut;
    std::vector<double> rowsOut;
    PositionsFromSymbolSizes(columns, columnsOut, rows, rowsOut);
    EXPECT_EQ(columnsOut, Line(12));
    EXPECT_EQ(rowsOut, Line(12));
    columnsOut.clear();
    rowsOut.clear();
    PositionsFromSymbolSizes(Lines({14, 14}), columnsOut, Lines({20, 20}), rowsOut);
    EXPECT_TRUE(columnsOut.empty() && rowsOut.empty()) << "no size has lines on both sides";
}

// An upright zint symbol with its corners on the ink: both alternating sides read as 10 modules of 4 px.
TEST(DataMatrixTimingSides, ReadsTheAlternatingSidesOfAZintSymbol) {
    for (const int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        auto symbol = Solvaren::Test::ZintImageView(
            {"-b", "71", "--vers=1", "--quietzones", "--scale=" + std::to_string(scale), "-d", "A01"},
            "dmtiming-10x10-s" + std::to_string(scale));
        const int module = 2 * scale;
        const int quiet = module;
        const int side = 10 * module - 1;
        IntPoint c0(quiet, quiet);
        IntPoint c1(quiet + side, quiet);
        IntPoint c2(quiet + side, quiet + side);
        IntPoint c3(quiet, quiet + side);
        ASSERT_TRUE(BitmapIsInkAt(symbol.view, c0));
        ASSERT_TRUE(BitmapIsInkAt(symbol.view, c2));
        double m = module;
        double h = module;
        ReaderDataMatrix reader(nullptr);
        DataMatrixCandidate candidate;
        EXPECT_TRUE(ReadTimingSides(reader, symbol.view, &candidate, c0, c1, c2, side, side, c3, m, h, 1,
                                    IntPoint(1, 0), IntPoint(0, 1), false));
        EXPECT_EQ(reader.columnPositions.size(), 10u);
        EXPECT_EQ(reader.rowPositions.size(), 10u);
        ASSERT_FALSE(reader.timingHypotheses.empty());
        EXPECT_NEAR(m, module, 0.1 * module);
        EXPECT_NEAR(h, module, 0.1 * module);
    }
}

TEST(DataMatrixTimingSides, SolidRectangleHasNoAlternatingSides) {
    OwnedBitmap solid = Solvaren::Test::BitmapFilled(80, 80, false);
    for (int y = 10; y < 50; ++y) {
        for (int x = 10; x < 50; ++x) {
            Solvaren::Test::SetInk(solid, x, y, true);
        }
    }
    IntPoint c0(10, 10);
    IntPoint c1(49, 10);
    IntPoint c2(49, 49);
    IntPoint c3(10, 49);
    double m = 4;
    double h = 4;
    ReaderDataMatrix reader(nullptr);
    DataMatrixCandidate candidate;
    EXPECT_FALSE(ReadTimingSides(reader, solid.view, &candidate, c0, c1, c2, 39, 39, c3, m, h, 1, IntPoint(1, 0),
                                 IntPoint(0, 1), false));
    EXPECT_TRUE(reader.timingHypotheses.empty());
}

} // namespace
