#include "writer/QRWriterSymbol.h"

#include "readers/qr/QRModeTables.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace {

QRModuleMatrix Light(int size) {
    return QRModuleMatrix(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size), false));
}

// Writes pattern ('1' dark) along a row or a column from a start.
void Put(QRModuleMatrix& matrix, bool alongRow, int line, int start, const std::string& pattern) {
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        const int at = start + static_cast<int>(k);
        const bool dark = pattern[k] == '1';
        if (alongRow)
            matrix[static_cast<std::size_t>(at)][static_cast<std::size_t>(line)] = dark;
        else
            matrix[static_cast<std::size_t>(line)][static_cast<std::size_t>(at)] = dark;
    }
}

TEST(QRWriterSymbol, FinderLikeWindows) {
    struct Case {
        const char* name;
        bool alongRow;
        int start;
        std::string pattern;
        int penalty;
    };
    const std::vector<Case> cases = {
        {"light first, ending on a row's last column", true, 10, "00001011101", 40},
        {"light first, ending on a column's last row", false, 10, "00001011101", 0},
        {"light first, one up from the bottom row", false, 9, "00001011101", 40},
        {"dark first inside a row", true, 3, "10111010000", 40},
        {"light both sides in a row", true, 2, "000010111010000", 120},
        {"light both sides in a column", false, 2, "000010111010000", 120},
        {"a row with one dark module before", true, 2, "100010111010000", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRModuleMatrix matrix = Light(21);
        Put(matrix, c.alongRow, 7, c.start, c.pattern);
        EXPECT_EQ(QRPenaltyFinderLike(matrix), c.penalty);
    }
}

TEST(QRWriterSymbol, Balance) {
    struct Case {
        const char* name;
        int size;
        int dark;
        int penalty;
    };
    const std::vector<Case> cases = {
        {"47.5 %", 20, 190, 6}, {"52.5 %", 20, 210, 4},    {"50.9 %", 100, 5090, 0},
        {"50 %", 20, 200, 0},   {"all light", 21, 0, 100}, {"all dark", 21, 441, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRModuleMatrix matrix = Light(c.size);
        for (int k = 0; k < c.dark; ++k)
            matrix[static_cast<std::size_t>(k / c.size)][static_cast<std::size_t>(k % c.size)] = true;
        EXPECT_EQ(QRPenaltyBalance(matrix), c.penalty);
    }
}

TEST(QRWriterSymbol, RunsAndBlocks) {
    // A 6 x 6 all-light matrix: runs of 6 in 12 lines, 25 blocks.
    const QRModuleMatrix light = Light(6);
    EXPECT_EQ(QRPenaltyRuns(light), 12 * 4);
    EXPECT_EQ(QRPenaltyBlocks(light), 25 * 3);
    // A checkerboard has neither.
    QRModuleMatrix board = Light(6);
    for (int c = 0; c < 6; ++c) {
        for (int r = 0; r < 6; ++r)
            board[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] = (r + c) % 2 == 0;
    }
    EXPECT_EQ(QRPenaltyRuns(board), 0);
    EXPECT_EQ(QRPenaltyBlocks(board), 0);
    EXPECT_EQ(QRScoreMask(board), 0);
    // One row of 5 dark then 1 light in a checkerboard of otherwise alternating modules.
    QRModuleMatrix runs = Light(7);
    Put(runs, true, 0, 0, "1111101");
    Put(runs, true, 1, 0, "0101010");
    for (int r = 2; r < 7; ++r)
        Put(runs, true, r, 0, r % 2 == 0 ? "1010101" : "0101010");
    EXPECT_EQ(QRPenaltyRuns(runs), 3);
}

TEST(QRWriterSymbol, MaskConditions) {
    // Row 0 of each mask, one point of mask 7 and masks out of range.
    const std::vector<std::string> firstRow = {"1010101", "1111111", "1001001", "1001001",
                                               "1110001", "1111111", "1111111", "1010101"};
    for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE(mask);
        std::string row;
        for (int j = 0; j < 7; ++j)
            row += QRMaskCondition(mask, 0, j) ? '1' : '0';
        EXPECT_EQ(row, firstRow[static_cast<std::size_t>(mask)]);
    }
    EXPECT_FALSE(QRMaskCondition(7, 1, 2)); // (3 % 2 + 2 % 3) % 2 = 1
    EXPECT_FALSE(QRMaskCondition(8, 0, 0));
    EXPECT_FALSE(QRMaskCondition(-1, 0, 0));
}

} // namespace
} // namespace Solvaren
