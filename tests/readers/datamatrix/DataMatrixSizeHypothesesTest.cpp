#include "readers/datamatrix/DataMatrixSizeHypotheses.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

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
        double length;
        int expected;
        std::vector<double> repaired;
    };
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
        ASSERT_EQ(positions.size(), row.repaired.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_NEAR(positions[i], row.repaired[i], 1e-9) << "entry " << i;
        }
    }
}

TEST(DataMatrixSizeHypotheses, RegularisePositionsForLengthSetsTheSpacing) {
    std::vector<double> positions = Spaced(0, 10, 9);
    double spacing = 10;
    EXPECT_EQ(RegularisePositionsForLength(positions, spacing, 100), 10);
    EXPECT_DOUBLE_EQ(spacing, 10);
    EXPECT_EQ(positions.size(), 10u);
}

TEST(DataMatrixSizeHypotheses, MeanPositionSpacing) {
    EXPECT_EQ(MeanPositionSpacing({}), -1);
    EXPECT_EQ(MeanPositionSpacing({5}), -1);
    EXPECT_EQ(MeanPositionSpacing({0, 10}), -1);
    // Differences 2, 10, 10, 30: the middle half is 10 and 10.
    EXPECT_DOUBLE_EQ(MeanPositionSpacing({0, 10, 12, 22, 52}), 10);
}

TEST(DataMatrixSizeHypotheses, MakeTimingHypotheses) {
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
    EXPECT_TRUE(hypotheses.empty());

    // A lost last column: the direct reading fails, the repaired one is 10 x 10.
    columns = Spaced(0, 10, 9);
    rows = Spaced(0, 10, 10);
    MakeTimingHypotheses(hypotheses, columns, rows, 10, 10, 100, 100, &candidate);
    ASSERT_EQ(hypotheses.size(), 1u);
    EXPECT_EQ(hypotheses[0].columnPositions.size(), 10u);
}

}} // namespace
