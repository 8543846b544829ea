/*
 * Checks how the edge positions read along the two sides of a symbol are repaired and turned into
 * hypotheses of its size and module spacing. Short tests give hand-written lists to the repair,
 * spacing and hypothesis functions and compare the results with known numbers. The last test
 * builds a table of clean, damaged and jittered readings and requires DataMatrixHypothesesMemo to
 * answer as MakeTimingHypotheses does, both on first sight and from memory. The functions that
 * repair lists change them in place, so the table-driven tests hand over a copy and keep the row
 * intact.
 */
#include "readers/datamatrix/DataMatrixSizeHypotheses.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

// Multiplies for each entry instead of adding up, so rounding errors do not pile up along the
// list. Spaced(0, 10, 3) gives {0, 10, 20}; a count of 0 gives an empty list.
std::vector<double> Spaced(double first, double step, int count) {
    std::vector<double> positions;
    for (int i = 0; i < count; ++i) {
        positions.push_back(first + i * step);
    }
    return positions;
}

TEST(DataMatrixSizeHypotheses, RegularisePositions) {
    struct Row {
        std::string name;
        std::vector<double> positions;
        // Length of the side in pixels. In each row it is the expected count times the spacing of
        // 10 passed below, for example 6 modules on 60 px.
        double length;
        int expected;
        std::vector<double> repaired;
    };
    // The gap from 10 to 40 gains 20 and 30. Of the close pair 10 and 12 the later one stays.
    // Before a first change at 21 the stretch from 0 is shared out evenly, which gives 10.5 and
    // not the nominal 10.
    const std::vector<Row> rows{
        {"last module lost in the quiet zone", Spaced(0, 10, 9), 100, 10, Spaced(0, 10, 10)},
        {"a gap of three modules is split", {0, 10, 40, 50}, 60, 6, Spaced(0, 10, 6)},
        {"two changes 2 px apart are merged", {0, 10, 12, 20, 30}, 40, 4, {0, 12, 20, 30}},
        {"modules before the first change", {21, 31, 41, 51}, 60, 6, {0, 10.5, 21, 31, 41, 51}},
        {"clean list", Spaced(0, 10, 10), 100, 10, Spaced(0, 10, 10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> positions = row.positions;
        RegularisePositions(positions, row.expected, 10, row.length);
        // Must stop the test on a mismatch, because the loop indexes both lists by the length of
        // the first.
        ASSERT_EQ(positions.size(), row.repaired.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_NEAR(positions[i], row.repaired[i], 1e-9) << "entry " << i;
        }
    }
}

TEST(DataMatrixSizeHypotheses, RegularisePositionsForLengthSetsTheSpacing) {
    std::vector<double> positions = Spaced(0, 10, 9);
    double spacing = 10;
    // Nine changes end at 80, but 100 px at a spacing of 10 hold ten modules: the call returns
    // that count and adds the missing entry to the list itself.
    EXPECT_EQ(RegularisePositionsForLength(positions, spacing, 100), 10);
    EXPECT_DOUBLE_EQ(spacing, 10);
    EXPECT_EQ(positions.size(), 10u);
}

TEST(DataMatrixSizeHypotheses, MeanPositionSpacing) {
    EXPECT_EQ(MeanPositionSpacing({}), -1);
    EXPECT_EQ(MeanPositionSpacing({5}), -1);
    // Two positions leave a single difference, which is still too few for a mean; -1 stands for no
    // answer.
    EXPECT_EQ(MeanPositionSpacing({0, 10}), -1);
    // Differences 2, 10, 10, 30: the middle half is 10 and 10.
    EXPECT_DOUBLE_EQ(MeanPositionSpacing({0, 10, 12, 22, 52}), 10);
}

TEST(DataMatrixSizeHypotheses, MakeTimingHypotheses) {
    // Starts with three entries, so a size of 1 after the call shows that old hypotheses are
    // replaced and not added to.
    std::vector<DataMatrixTimingHypothesis> hypotheses(3);
    DataMatrixCandidate candidate;
    std::vector<double> columns = Spaced(0, 10, 10);
    std::vector<double> rows = Spaced(0, 10, 10);
    MakeTimingHypotheses(hypotheses, columns, rows, 10, 10, 100, 100, &candidate);
    ASSERT_EQ(hypotheses.size(), 1u);
    EXPECT_EQ(hypotheses[0].columnPositions, Spaced(0, 10, 10));
    EXPECT_EQ(hypotheses[0].rowPositions.size(), 10u);
    EXPECT_DOUBLE_EQ(hypotheses[0].moduleWidth, 10);
    EXPECT_DOUBLE_EQ(hypotheses[0].moduleHeight, 10);
    EXPECT_TRUE(candidate.placementMap.empty());

    // 10 x 14 is no size, and neither is any repair of it at these spacings.
    columns = Spaced(0, 10, 14);
    rows = Spaced(0, 10, 10);
    MakeTimingHypotheses(hypotheses, columns, rows, 10, 10, 140, 100, &candidate);
    // The list still held the hypothesis of the call before, so a failed reading has to empty it.
    EXPECT_TRUE(hypotheses.empty());

    // A lost last column: the direct reading fails, the repaired one is 10 x 10.
    columns = Spaced(0, 10, 9);
    rows = Spaced(0, 10, 10);
    MakeTimingHypotheses(hypotheses, columns, rows, 10, 10, 100, 100, &candidate);
    ASSERT_EQ(hypotheses.size(), 1u);
    EXPECT_EQ(hypotheses[0].columnPositions.size(), 10u);
}

TEST(DataMatrixSizeHypotheses, MemoAnswersAsMakeTimingHypotheses) {
    struct Row {
        std::string name;
        std::vector<double> columns;
        std::vector<double> rows;
        double m;
        double h;
        // top is the length that goes with columns and m, right the one that goes with rows and h:
        // 14 columns of 10 px come with a top of 140.
        double top;
        double right;
    };
    std::vector<Row> table{
        {"clean 10 x 10", Spaced(0, 10, 10), Spaced(0, 10, 10), 10, 10, 100, 100},
        {"no size", Spaced(0, 10, 14), Spaced(0, 10, 10), 10, 10, 140, 100},
        {"lost last column", Spaced(0, 10, 9), Spaced(0, 10, 10), 10, 10, 100, 100},
        {"a tail past the side trimmed", Spaced(0, 10, 13), Spaced(0, 10, 12), 10, 10, 100, 100},
        {"no positions", {}, {}, 10, 10, 100, 100},
        {"one side only", Spaced(0, 8, 16), {}, 8, 8, 128, 128},
    };
    // Jittered readings of 8 x 18, 16 x 16 and 12 x 26 with lost and doubled changes.
    std::mt19937 random(67);
    // The generator has a fixed seed and its raw output is reduced with %, so each run builds the
    // same 40 rows.
    for (int trial = 0; trial < 40; ++trial) {
        const int columns = trial % 3 == 0 ? 18 : trial % 3 == 1 ? 16 : 26;
        const int rows = trial % 3 == 0 ? 8 : trial % 3 == 1 ? 16 : 12;
        Row row{"jittered " + std::to_string(trial), {}, {}, 6, 6, 6.0 * columns, 6.0 * rows};
        // The pairs hold pointers, so that one loop fills both lists of the row in place.
        for (auto [list, count] : {std::pair{&row.columns, columns}, std::pair{&row.rows, rows}}) {
            for (int i = 0; i < count; ++i) {
                if (random() % 9 != 0) {
                    // Moves the change by -2 to +2 px around its place on the 6 px grid, so two
                    // neighbours can come as close as 2 px and the first can lie at -2.
                    list->push_back(6.0 * i + static_cast<double>(random() % 5) - 2.0);
                }
            }
            std::sort(list->begin(), list->end());
        }
        table.push_back(row);
    }
    // Has to outlive both rounds, otherwise the second would find nothing remembered.
    DataMatrixHypothesesMemo memo;
    // Every row twice: first made afresh, then answered from the memo.
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : table) {
            SCOPED_TRACE(row.name + (round == 0 ? " (afresh)" : " (known)"));
            std::vector<double> columns = row.columns;
            std::vector<double> rows = row.rows;
            // The inner braces make one default entry. Both lists start with it, so a difference
            // shows if only one of the two calls clears it.
            std::vector<DataMatrixTimingHypothesis> direct{{}};
            // A map left from before: released when a size is found.
            DataMatrixCandidate directCandidate;
            directCandidate.placementMap.assign(5, 1);
            MakeTimingHypotheses(direct, columns, rows, row.m, row.h, row.top, row.right, &directCandidate);

            std::vector<double> memoColumns = row.columns;
            std::vector<double> memoRows = row.rows;
            std::vector<DataMatrixTimingHypothesis> answered{{}};
            DataMatrixCandidate memoCandidate;
            memoCandidate.placementMap.assign(5, 1);
            memo.Make(answered, memoColumns, memoRows, row.m, row.h, row.top, row.right, &memoCandidate);

            // The repaired lists and the candidate's fields are results too: an answer from memory
            // has to bring them back along with the hypotheses, and with equal values, not merely
            // near ones.
            EXPECT_EQ(memoColumns, columns);
            EXPECT_EQ(memoRows, rows);
            EXPECT_EQ(memoCandidate.symbolTableRow, directCandidate.symbolTableRow);
            EXPECT_EQ(memoCandidate.placementMap, directCandidate.placementMap);
            ASSERT_EQ(answered.size(), direct.size());
            for (std::size_t i = 0; i < direct.size(); ++i) {
                EXPECT_EQ(answered[i].columnPositions, direct[i].columnPositions);
                EXPECT_EQ(answered[i].rowPositions, direct[i].rowPositions);
                EXPECT_EQ(answered[i].moduleWidth, direct[i].moduleWidth);
                EXPECT_EQ(answered[i].moduleHeight, direct[i].moduleHeight);
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
