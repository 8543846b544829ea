/*
 * Checks the steps that turn scan lines along the two alternating sides of a symbol into module
 * positions and sizes: choosing a common count of changes, averaging lines, estimating run lengths
 * and finding a size that fits both sides. The small tests work on hand-made lines; two more run
 * ReadTimingSides on a rendered symbol and on a solid square. The last two tests put the timing
 * memo and the trace memo beside ReadTimingSides and BitmapTraceEdge and require the same return
 * values and the same changes to the arguments. A memo is tied to one image, so these tests keep a
 * separate reader or memo for each image.
 */
#include "readers/datamatrix/DataMatrixTimingSides.h"

#include "core/BitmapWalk.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

// A scan line with the given number of changes, one module of 10 px apart.
DataMatrixScanLine Line(int changes) {
    DataMatrixScanLine line;
    for (int i = 0; i < changes; ++i) {
        line.push_back(10.0 * i);
    }
    return line;
}

// Keeps the order of the counts, which matters to MeanInnerRunLength, where the first line is
// treated differently from the inner ones.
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
    // A current size of 0 adopts nothing, and an equal estimate changes nothing. Going up from 8,
    // 10 is refused and 10.1 taken, which puts the limit between the ratios 1.25 and 1.2625. Going
    // down, 10 to 9 and 10 to 8 are taken but 8 to 7 is not, although its ratio of 0.875 lies
    // between theirs, so the ratio alone does not decide.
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
    // Three different counts are a tie of one line each, so the same rule that prefers 12 to 10
    // picks 11 there.
    const std::vector<Row> rows{
        {"most common", {10, 10, 12}, 10},
        {"tie takes the larger", {10, 12, 12, 10}, 12},
        {"all differ: the largest", {9, 10, 11}, 11},
        {"6 and 145 never count", {6, 145}, 0},
        {"no lines", {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The -1 is a marker: it must survive when no count is chosen and be gone when one is.
        std::vector<double> out{-1};
        EXPECT_EQ(PositionsFromCommonCount(Lines(row.counts), out), row.chosen);
        if (row.chosen == 0) {
            EXPECT_EQ(out, std::vector<double>{-1});
        } else {
            // Lines of equal count are identical here, so their average is the line itself.
            EXPECT_EQ(out, Line(row.chosen));
        }
    }
}

TEST(DataMatrixTimingSides, AverageTimingLinesLeavesOutTheOuterOfThree) {
    // Four lines have two entries. The first and the last of these are left out, and {2, 10} and
    // {4, 20} average to {3, 15}; with all four it would be {1.5, 282.5}. The last is chosen among
    // lines of the same count, so {9, 9, 9} at the end plays no part.
    const DataMatrixScanLines lines{{0, 100}, {2, 10}, {4, 20}, {0, 1000}, {9, 9, 9}};
    std::vector<double> out;
    AverageTimingLines(2, lines, out);
    EXPECT_EQ(out, (std::vector<double>{3, 15}));
    // A single line of that count has no outer ones to drop and is taken as it is; the two values
    // from the call before are replaced.
    AverageTimingLines(3, lines, out);
    EXPECT_EQ(out, (std::vector<double>{9, 9, 9}));
    // No line has four entries: the result is four zeros and not an empty list, so the output
    // alone does not tell that nothing matched.
    AverageTimingLines(4, lines, out);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0}));
}

TEST(DataMatrixTimingSides, MeanInnerRunLength) {
    EXPECT_EQ(MeanInnerRunLength(Lines({20, 20, 20})), -1) << "three lines";
    EXPECT_DOUBLE_EQ(MeanInnerRunLength(Lines({20, 20, 20, 20})), 10);
    // The inner lines are the second and third. The one with 7 changes is too short, and the
    // single line left is not enough for a mean.
    EXPECT_EQ(MeanInnerRunLength(Lines({20, 7, 20, 20})), -1) << "one inner line with 8 or more changes";
    // The first line gets runs of 30 px instead of 10, so a mean that included it would come out
    // above 10.
    DataMatrixScanLines outerWide = Lines({20, 20, 20, 20});
    for (double& v : outerWide.front()) {
        v *= 3;
    }
    EXPECT_DOUBLE_EQ(MeanInnerRunLength(outerWide), 10) << "the first line does not count";
}

TEST(DataMatrixTimingSides, ModalRunLength) {
    // The differences are 5, 5, 5, 4, 4, 4.
    EXPECT_EQ(ModalRunLength({{0, 5, 10, 15, 19, 23, 27}}), 4) << "3 x 4 and 3 x 5: the smaller";
    EXPECT_EQ(ModalRunLength({{0, 5, 10}}), -1) << "fewer than 3";
    // The second line has three runs of 5 and would be enough by itself, but the line with a
    // single change before it ends the count.
    EXPECT_EQ(ModalRunLength({{0}, {0, 5, 10, 15}}), -1) << "stops at the first short line";
    EXPECT_EQ(ModalRunLength({}), -1);
}

// FrequentRunLength and FrequentRunLengthSorted must agree on any input, so each row and each
// random list goes through both.
TEST(DataMatrixTimingSides, FrequentRunLengthCountsAsTheSortDoes) {
    struct Row {
        std::string name;
        std::vector<int> runs;
        int expected;
    };
    // The span counts both ends: 0 to 255 is 256 values, -1 to 255 is 257 and 1 to 300 is 300, so
    // the rows lie on both sides of the limit. When the most frequent run is zero or negative the
    // answer is -1, even if a positive run is present.
    const std::vector<Row> rows{
        {"tie: the smaller", {5, 4, 5, 4, 5, 4}, 4},
        {"fewer than 3", {7, 7, 9}, -1},
        {"zero is no length", {0, 0, 0, 3}, -1},
        {"negative runs", {-2, -2, -2, 6}, -1},
        {"spread too wide to count", {1, 300, 300, 300, 1, 1, 1}, 1},
        {"span of exactly 256", {0, 255, 255, 255}, 255},
        {"span of 257", {-1, 255, 255, 255}, 255},
        {"none", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrequentRunLength(row.runs), row.expected);
        EXPECT_EQ(FrequentRunLengthSorted(row.runs), row.expected);
    }
    std::mt19937 random(67);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<int> runs(random() % 40);
        // Even trials draw from at most 12 values, which gives many ties; odd ones from up to 600,
        // which can pass a span of 256. The list has 0 to 39 runs, so empty and very short ones
        // occur as well.
        const int spread = 1 + static_cast<int>(random() % (trial % 2 == 0 ? 12 : 600));
        for (int& run : runs) {
            // Every fifth trial is shifted down by 3 to bring in zero and negative runs. Multiples
            // of 5 are both even and odd, so narrow and wide spreads both get them.
            run = static_cast<int>(random() % static_cast<unsigned>(spread)) - (trial % 5 == 0 ? 3 : 0);
        }
        EXPECT_EQ(FrequentRunLength(runs), FrequentRunLengthSorted(runs)) << "trial " << trial;
    }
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
    // Both lists still hold the 12 positions found above; without clearing them the check for
    // empty results would say nothing about the second call.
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
        // At scale 2 a module is 4 px and the quiet zone one module wide, which puts the corners
        // at 4 and 43, the numbers the memo test below writes out.
        const int module = 2 * scale;
        const int quiet = module;
        // Corners are pixel positions on the symbol's outermost pixels, hence the 1 less: 10
        // modules of 4 px span 40 pixels, and the last lies 39 after the first.
        const int side = 10 * module - 1;
        IntPoint c0(quiet, quiet);
        IntPoint c1(quiet + side, quiet);
        IntPoint c2(quiet + side, quiet + side);
        IntPoint c3(quiet, quiet + side);
        // Makes sure the rendered image has the layout assumed above before the reading is judged.
        // c1 is not asserted: the two alternating sides of an upright Data Matrix symbol meet
        // there, and with an even number of modules that corner is light.
        ASSERT_TRUE(BitmapIsInkAt(symbol.view, c0));
        ASSERT_TRUE(BitmapIsInkAt(symbol.view, c2));
        // m and h go in as starting values and are checked again after the call, which may move
        // them by no more than a tenth.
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
    // The ink covers pixels 10 to 49, which gives the same side of 39 and module of 4 as the
    // symbol at scale 2. What differs is that no side alternates, and that has to make the reading
    // fail.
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

// The timing memo answers every reading, first time or again, as ReadTimingSides does: the symbol's sides, a solid
// square without alternating sides, corners outside the image (which leave the last hypotheses), and noise.
TEST(DataMatrixTimingSides, RememberedReadingIsTheFreshOne) {
    auto symbol = Solvaren::Test::ZintImageView({"-b", "71", "--vers=1", "--quietzones", "--scale=2", "-d", "A01"},
                                                "dmtiming-memo-10x10");
    std::mt19937 random(6705);
    OwnedBitmap noise = Solvaren::Test::BitmapFilled(symbol.view.bmWidth, symbol.view.bmHeight, false);
    for (int y = 0; y < symbol.view.bmHeight; ++y) {
        for (int x = 0; x < symbol.view.bmWidth; ++x) {
            // A checkerboard of cells 3 px wide and 4 px high, with about one pixel in five forced
            // to ink, so that edges exist but are ragged.
            Solvaren::Test::SetInk(noise, x, y, (x / 3 + y / 4) % 2 == 0 || random() % 5 == 0);
        }
    }
    struct Row {
        const char* name;
        const tagBITMAP* image;
        std::array<IntPoint, 4> corners;
        double side;
        double module;
    };
    // The second row moves corner 1 by 2 px each way and keeps the rest, so a memo that compared
    // too little would answer it with the reading of the first row.
    const std::vector<Row> table{
        {"symbol", &symbol.view, {IntPoint(4, 4), IntPoint(43, 4), IntPoint(43, 43), IntPoint(4, 43)}, 39, 4},
        {"symbol, corner 1 off",
         &symbol.view,
         {IntPoint(4, 4), IntPoint(41, 6), IntPoint(43, 43), IntPoint(4, 43)},
         39,
         4},
        {"noise", &noise.view, {IntPoint(2, 3), IntPoint(40, 2), IntPoint(41, 40), IntPoint(3, 41)}, 38, 3},
        {"outside", &symbol.view, {IntPoint(-5, 4), IntPoint(43, 4), IntPoint(43, 43), IntPoint(4, 43)}, 39, 4},
    };
    // A reader's memo serves the one image of its Read: one reader for each image.
    ReaderDataMatrix rememberedSymbol(nullptr);
    ReaderDataMatrix rememberedNoise(nullptr);
    int found = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : table) {
            SCOPED_TRACE(std::string(row.name) + (round == 0 ? " (afresh)" : " (known)"));
            ReaderDataMatrix& remembered = row.image == &noise.view ? rememberedNoise : rememberedSymbol;
            ReaderDataMatrix fresh(nullptr);
            // Hypotheses left from before, which a reading that makes none keeps.
            fresh.timingHypotheses.assign(2, DataMatrixTimingHypothesis{{1, 2}, {3}, 5, 6});
            // Both readers get the same leftovers before each call, so that keeping them and
            // replacing them can be told apart and compared.
            remembered.timingHypotheses = fresh.timingHypotheses;
            // The reading may move the corners and module sizes. Each call therefore gets its own
            // copies, and the second round starts again from the values in the table, which the
            // memo has to recognise.
            auto freshCorners = row.corners;
            auto memoCorners = row.corners;
            double freshM = row.module;
            double freshH = row.module;
            double memoM = row.module;
            double memoH = row.module;
            DataMatrixCandidate freshCandidate;
            DataMatrixCandidate memoCandidate;
            // These names are references into the arrays, so whatever a call does to a corner
            // shows up in the comparison of the arrays below.
            auto& [f0, f1, f2, f3] = freshCorners;
            auto& [r0, r1, r2, r3] = memoCorners;
            const bool freshFound = ReadTimingSides(fresh, *row.image, &freshCandidate, f0, f1, f2, row.side, row.side,
                                                    f3, freshM, freshH, 1, IntPoint(1, 0), IntPoint(0, 1), false);
            const bool memoFound =
                remembered.timingSides.Read(remembered, *row.image, &memoCandidate, r0, r1, r2, row.side, row.side, r3,
                                            memoM, memoH, 1, IntPoint(1, 0), IntPoint(0, 1));
            EXPECT_EQ(memoFound, freshFound);
            // Counts successful fresh readings over both rounds. Without the check at the end the
            // test would also pass if every reading failed in the same way.
            found += freshFound ? 1 : 0;
            EXPECT_EQ(memoCorners, freshCorners);
            EXPECT_EQ(memoM, freshM);
            EXPECT_EQ(memoH, freshH);
            // The remembering reader carries its positions from row to row, while the fresh one is
            // new each time. Equal lists therefore show that nothing of an earlier row remains,
            // even after a reading that fails.
            EXPECT_EQ(remembered.columnPositions, fresh.columnPositions);
            EXPECT_EQ(remembered.rowPositions, fresh.rowPositions);
            EXPECT_EQ(memoCandidate.symbolTableRow, freshCandidate.symbolTableRow);
            // The loop below indexes both lists, so differing sizes have to end the test here.
            ASSERT_EQ(remembered.timingHypotheses.size(), fresh.timingHypotheses.size());
            for (std::size_t i = 0; i < fresh.timingHypotheses.size(); ++i) {
                EXPECT_EQ(remembered.timingHypotheses[i].columnPositions, fresh.timingHypotheses[i].columnPositions);
                EXPECT_EQ(remembered.timingHypotheses[i].rowPositions, fresh.timingHypotheses[i].rowPositions);
                EXPECT_EQ(remembered.timingHypotheses[i].moduleWidth, fresh.timingHypotheses[i].moduleWidth);
                EXPECT_EQ(remembered.timingHypotheses[i].moduleHeight, fresh.timingHypotheses[i].moduleHeight);
            }
        }
    }
    EXPECT_GE(found, 2) << "the symbol's sides read, afresh and again";
}

// Every trace the memo answers, first time or again, must be the one BitmapTraceEdge gives. A memo serves one image
// (that of its Read): images of both polarities, each with a memo of its own.
TEST(DataMatrixTimingSides, RememberedTraceIsTheFreshOne) {
    std::mt19937 random(6704);
    std::vector<OwnedBitmap> images;
    for (const bool inkIsZero : {true, false, true}) {
        // Runs of a few pixels, so that the width threshold matters.
        OwnedBitmap image = Solvaren::Test::BitmapFilled(61, 47, false, inkIsZero);
        for (int y = 0; y < 47; ++y) {
            for (int x = 0; x < 61; ++x) {
                // The cell width changes from 1 to 4 px with the row, and one cell in three is
                // ink. In row 3 the cells are 4 px wide and, apart from the random pixels, the
                // first run of ink covers x from 8 to 11.
                Solvaren::Test::SetInk(image, x, y, (x / (1 + y % 4) + y / 3) % 3 == 0 || random() % 11 == 0);
            }
        }
        images.push_back(std::move(image));
    }
    struct Row {
        const char* name;
        IntPoint direction;
    };
    // The directions are not unit vectors, and the last one is zero, which leads nowhere: the memo
    // has to repeat that result as well.
    const std::vector<Row> table{
        {"right", {1, 0}}, {"down", {0, 1}},      {"left", {-1, 0}},
        {"steep", {2, 7}}, {"flat up", {-9, -2}}, {"none", {0, 0}},
    };
    // The ranges go past the 61 x 47 image on each side.
    std::uniform_int_distribution<int> x(-3, 63);
    std::uniform_int_distribution<int> y(-3, 49);
    // 0.0 and -0.0 compare equal but differ in their bits, so whichever way a memo compares its
    // keys, it has to give the right trace for both.
    const double lengths[] = {0.0, -0.0, 5.5, 30.0, 200.0};
    const double widths[] = {0.0, -0.0, 3.0, 8.0, 17.5};
    std::vector<DataMatrixTraceMemo> memos(images.size());
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        for (int n = 0; n < 600; ++n) {
            // Few starts, so that most traces come again, on another image now and then.
            const std::size_t image = n % 7 == 0 ? 1 + n % 2 : 0;
            // Every seventh trace leaves image 0 and takes images 1 and 2 in turn: n = 0 picks
            // image 1, n = 7 image 2, n = 14 image 1 again.
            const tagBITMAP& view = images[image].view;
            // Integer division rounds toward zero, so -3 to 7 all become 0 and 63 becomes 56. That
            // leaves 8 values for x and 7 for y, and a y of 48 lies below the last row, 46, so
            // starts outside the image are covered too.
            const IntPoint start(x(random) / 8 * 8, y(random) / 8 * 8);
            const double length = lengths[random() % 5];
            const double width = widths[random() % 5];
            IntPoint freshDirection = row.direction;
            // The two lists start with different leftovers, 1.0 here and 2.0 for the memo, so they
            // can be equal only if neither call keeps its old content.
            std::vector<double> fresh{1.0};
            const int expected = BitmapTraceEdge(view, start, freshDirection, true, &fresh, length, width);
            IntPoint direction = row.direction;
            std::vector<double> traced{2.0};
            // The direction is compared after the call as well, since a trace may change it and
            // the memo has to hand back the same change. ASSERT ends the test at the first
            // difference instead of reporting up to 3600 traces.
            ASSERT_EQ(memos[image].Trace(view, start, direction, &traced, length, width), expected) << n;
            ASSERT_EQ(traced, fresh) << n;
            ASSERT_EQ(direction, freshDirection) << n;
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
