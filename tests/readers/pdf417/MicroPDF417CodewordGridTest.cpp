/*
 * Tests the grid that collects codeword votes, and the steps before and after it. PlaceRowInGrid
 * files a sampled row's codewords under the grid row that its RAP and cluster imply;
 * ExtractCodewords then settles on at most one value per cell. A cell maps a codeword value to its
 * votes and summed confidence. At and Merge throw on a bad position or size, while Resize returns
 * false.
 */
#include "readers/pdf417/MicroPDF417CodewordGrid.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Compares the message too, because the standard containers' at() throws the same type with other
// words. An exception of a different type passes through to the test.
void ExpectRangeError(const std::function<void()>& access) {
    try {
        access();
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "row/column number out of range");
    }
}

TEST(MicroPDF417CodewordGrid, CellAccess) {
    MicroPDF417CodewordGrid grid;
    // Not resized yet: no cells at all.
    ExpectRangeError([&] { grid.At(1, 1); });
    EXPECT_FALSE(grid.Resize(0));
    EXPECT_FALSE(grid.Resize(5));
    ASSERT_TRUE(grid.Resize(2));
    // Two columns of 52 rows make 104 cells. Rows and columns count from 1, so (52, 2) is the last
    // cell, index 103.
    EXPECT_EQ(grid.Cells().size(), 104u);
    grid.At(52, 2)[7].votes = 1;
    EXPECT_EQ(grid.Cells()[103].at(7).votes, 1);
    struct Case {
        int row, column;
    };
    // Row and column are checked separately: (52, 3) and (1, 4) fail by the column alone, (0, 1)
    // and (53, 1) by the row alone.
    for (const Case& c : std::vector<Case>{{52, 3}, {1, 4}, {0, 1}, {53, 1}, {1, 0}, {-1, -1}}) {
        SCOPED_TRACE(std::to_string(c.row) + ", " + std::to_string(c.column));
        ExpectRangeError([&] { grid.At(c.row, c.column); });
    }
    MicroPDF417CodewordGrid other;
    other.Resize(2);
    other.At(52, 2)[7] = {2, 150};
    other.At(1, 1)[3] = {1, 100};
    // Votes and confidence add up per value: 1 + 2 votes make 3. A value that the target cell
    // lacks, such as 3 in (1, 1), is created.
    grid.Merge(other);
    EXPECT_EQ(grid.At(52, 2).at(7).votes, 3);
    EXPECT_EQ(grid.At(52, 2).at(7).confidenceSum, 150);
    EXPECT_EQ(grid.At(1, 1).at(3).votes, 1);
    MicroPDF417CodewordGrid three;
    three.Resize(3);
    // Column counts must match, and an unsized grid is a mismatch too, not an empty contribution.
    ExpectRangeError([&] { grid.Merge(three); });
    MicroPDF417CodewordGrid empty;
    ExpectRangeError([&] { grid.Merge(empty); });
}

TEST(MicroPDF417CodewordGrid, ExtractCodewords) {
    MicroPDF417CodewordGrid grid;
    grid.Resize(2);
    grid.At(3, 1)[10] = {2, 200};
    // Values 10 and 11 tie in votes and confidence, so the cell yields no codeword.
    grid.At(3, 1)[11] = {2, 200};
    grid.At(3, 2)[20] = {2, 150};
    // Votes are equal here, and the larger confidence sum makes 21 win over 20.
    grid.At(3, 2)[21] = {2, 200};
    grid.At(4, 2)[30] = {3, 250};
    const std::vector<MicroPDF417ExtractedCodeword> codewords = ExtractCodewords(grid, 3, 4);
    ASSERT_EQ(codewords.size(), 2u);
    EXPECT_EQ(codewords[0].value, 21);
    EXPECT_EQ(codewords[0].confidence, 100);
    EXPECT_EQ(codewords[0].position, 1);
    EXPECT_EQ(codewords[1].value, 30);
    // The average is cut to a whole number: 250 / 3 gives 83.
    EXPECT_EQ(codewords[1].confidence, 83);
    // Positions count from the first row asked for: (4 - 3) * 2 + 1 = 3.
    EXPECT_EQ(codewords[1].position, 3);
    EXPECT_TRUE(ExtractCodewords(grid, 4, 3).empty());
}

// In the rows below kind 1 is the left RAP, 2 the right RAP and 0 a codeword; a RAP value of -1 is
// one that was not decoded.
MicroPDF417Cell Cell(int kind, int value) {
    MicroPDF417Cell cell;
    cell.kind = kind;
    cell.value = value;
    return cell;
}

TEST(MicroPDF417CodewordGrid, PlaceRowByTheRapBeside) {
    // (1, 11): left addresses 1.., right 9..; RAP offset 8.
    const int key[2] = {1, 8};
    struct Case {
        const char* name;
        MicroPDF417Cell left, right;
        int cluster;
        int gridRow;
        bool loose;
    };
    // Clusters run 0, 3, 6 from row to row, so they can shift a codeword by one row from its RAP.
    // RAP 1 means row 1, whose cluster is 0; cluster 3 therefore belongs to row 2, and cluster 6
    // to row 0, which does not exist. On the right, 10 less the offset 8 is row 2.
    const std::vector<Case> cases = {
        {"cluster 0 beside left RAP 1: row 1", Cell(1, 1), Cell(2, -1), 0, 1, false},
        {"cluster 3 beside left RAP 1: row 2", Cell(1, 1), Cell(2, -1), 3, 2, false},
        {"cluster 6 beside left RAP 1: row 0, dropped", Cell(1, 1), Cell(2, -1), 6, 0, false},
        {"by the right RAP 10: row 2", Cell(1, -1), Cell(2, 10), 3, 2, false},
        {"no RAP decoded: loose", Cell(1, -1), Cell(2, -1), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417RowSample row;
        row.Init(MicroPDF417LayoutTable[0], true);
        row.CellAt(0) = c.left;
        // Packs confidence 100 from bit 24, the cluster from bit 16 and codeword 42 in the low
        // bits.
        row.CellAt(1) = Cell(0, 100 << 24 | c.cluster << 16 | 42);
        row.CellAt(2) = c.right;
        MicroPDF417CodewordGrid grid;
        grid.Resize(1);
        std::vector<MicroPDF417LooseSample> loose;
        ASSERT_TRUE(PlaceRowInGrid(grid, row, key, &loose));
        // Looks through all 52 rows, so a vote filed in a second row fails as well.
        for (int r = 1; r <= 52; ++r) {
            EXPECT_EQ(grid.At(r, 1).count(42), r == c.gridRow ? 1u : 0u) << "grid row " << r;
        }
        if (c.gridRow != 0) {
            EXPECT_EQ(grid.At(c.gridRow, 1).at(42).confidenceSum, 100);
        }
        // A codeword dropped for its row is not loose; that list takes the one whose row has no
        // decoded RAP.
        EXPECT_EQ(loose.size(), c.loose ? 1u : 0u);
    }
    MicroPDF417RowSample row;
    row.Init(MicroPDF417LayoutTable[0], true);
    MicroPDF417CodewordGrid grid;
    const int noKey[2] = {1, 3};
    // An offset that fits no one-column variant makes the call return false.
    EXPECT_FALSE(PlaceRowInGrid(grid, row, noKey, nullptr));
}

}} // namespace
} // namespace Solvaren
