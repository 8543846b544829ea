/*
 * Checks how a codeword message becomes a QR module matrix and how its mask is chosen. The penalty
 * rules, mask conditions and mask choice are tested on hand-made input, while whole candidates are
 * compared module by module with symbols drawn by zint. Matrices are indexed by column first and
 * row second, whereas zint's dump and the places collected here go by row first. Modules that no
 * codeword bit reaches are found separately, left out of the comparison and then tested on their
 * own.
 */
#include "writer/QRWriterSymbol.h"

#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRModeTables.h"
#include "support/ZintDump.h"
#include "writer/QRWriterCodewords.h"
#include "writer/QRWriterSegments.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// The outer vector holds the columns and the inner one the rows; swapping the indices would go
// unnoticed in size, since the matrix is square.
QRModuleMatrix Light(int size) {
    return QRModuleMatrix(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size), false));
}

// Writes pattern ('1' dark) along a row or a column from a start.
void Put(QRModuleMatrix& matrix, bool alongRow, int line, int start, const std::string& pattern) {
    // Writes light modules as well as dark ones, so a pattern replaces what was there. There is no
    // bounds check: start plus the pattern's length must not exceed the matrix size.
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

// The expected penalties are 2 for each whole percent away from 50, with the dark share cut down
// to a whole percent first. So 47.5 % counts as 47 and costs 6, 52.5 % counts as 52 and costs 4,
// and 50.9 % costs nothing.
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
        // Fills column after column, as only the number of dark modules matters to this rule.
        for (int k = 0; k < c.dark; ++k)
            matrix[static_cast<std::size_t>(k / c.size)][static_cast<std::size_t>(k % c.size)] = true;
        EXPECT_EQ(QRPenaltyBalance(matrix), c.penalty);
    }
}

TEST(QRWriterSymbol, RunsAndBlocks) {
    // A 6 x 6 all-light matrix: runs of 6 in 12 lines, 25 blocks.
    const QRModuleMatrix light = Light(6);
    // A run of 5 costs 3 and each further module 1, so a run of 6 costs 4. The 6 rows and 6
    // columns give the 12 lines.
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
    // 18 of the 36 modules are dark, exactly half, so the balance rule adds nothing to the total
    // either.
    EXPECT_EQ(QRScoreMask(board), 0);
    // One row of 5 dark then 1 light in a checkerboard of otherwise alternating modules.
    QRModuleMatrix runs = Light(7);
    Put(runs, true, 0, 0, "1111101");
    Put(runs, true, 1, 0, "0101010");
    for (int r = 2; r < 7; ++r)
        Put(runs, true, r, 0, r % 2 == 0 ? "1010101" : "0101010");
    // Only the five dark modules of row 0 reach the length that costs; where rows 0 and 1 meet,
    // the columns have runs of no more than 2.
    EXPECT_EQ(QRPenaltyRuns(runs), 3);
}

// Arguments are mask, row, column. Row 0 of mask 1 shows the order: its condition depends on the
// row alone, so all seven modules are set, while swapped arguments would make them alternate.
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
    // A mask outside 0 to 7 inverts nothing.
    EXPECT_FALSE(QRMaskCondition(8, 0, 0));
    EXPECT_FALSE(QRMaskCondition(-1, 0, 0));
}

// Ties are not settled in one direction: mask 1 replaces mask 0 only when it is strictly lower,
// but among later masks the last of the lowest wins. With all penalties equal the result is
// therefore 7, while a tie of 0 and 1 alone gives 0.
TEST(QRWriterSymbol, MaskChoice) {
    struct Case {
        const char* name;
        std::array<int, 8> penalties;
        int mask;
    };
    const std::vector<Case> cases = {
        {"0 and 1 tie", {5, 5, 9, 9, 9, 9, 9, 9}, 0}, {"1 below 0", {6, 5, 9, 9, 9, 9, 9, 9}, 1},
        {"3 and 6 tie", {9, 9, 9, 4, 9, 9, 4, 9}, 6}, {"all equal", {7, 7, 7, 7, 7, 7, 7, 7}, 7},
        {"2 lowest", {9, 9, 1, 2, 2, 2, 2, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRChooseMask(c.penalties), c.mask);
    }
}

using Place = std::pair<int, int>; // row, column

// The modules the walk leaves over: those an all-ones and an all-zeros message both leave light.
std::set<Place> Remainder(int version, int level, int mask) {
    // Records start at version 1, hence the index version - 1. Entry 2 is the total of data and
    // check codewords, and entry 3 the number of modules left over.
    const auto& record = QRVersionRecords[static_cast<std::size_t>(version - 1)];
    const std::size_t codewords = static_cast<std::size_t>(record[2]);
    const QRModuleMatrix ones = QRBuildCandidate(std::vector<uint8_t>(codewords, 0xFF), version, level, mask);
    const QRModuleMatrix zeros = QRBuildCandidate(std::vector<uint8_t>(codewords, 0x00), version, level, mask);
    QRModuleMatrix modules;
    QRModuleMatrix function;
    // Only the function matrix is used here; it tells the fixed patterns apart, which are also
    // equal in both candidates and would otherwise be counted as remainder.
    EXPECT_TRUE(QRPlaceFunctionPatterns(version, level, mask, modules, function));
    std::set<Place> left;
    for (std::size_t c = 0; c < ones.size(); ++c) {
        for (std::size_t r = 0; r < ones.size(); ++r) {
            // A module that carries a codeword bit differs between the two messages whatever the
            // mask does, because masking inverts both alike. Equal modules outside the function
            // patterns therefore carry no data.
            if (!function[c][r] && ones[c][r] == zeros[c][r])
                left.emplace(static_cast<int>(r), static_cast<int>(c));
        }
    }
    EXPECT_EQ(static_cast<int>(left.size()), record[3]) << "version " << version;
    return left;
}

std::vector<uint8_t> HelloWorld(int version, int level) {
    const uint8_t text[] = "HELLO WORLD";
    return QREncodeMessage(QRSegmentText(text, 11), version, level);
}

// Each candidate is zint's symbol of the same mask, the remainder modules left out.
TEST(QRWriterSymbol, CandidatesMatchZint) {
    // The secure value is zint's error correction level, counted from 1, so it is always level + 1
    // in these cases.
    struct Case {
        const char* name;
        int secure;
        int version;
        int level;
    };
    const std::vector<Case> cases = {
        {"1-Q", 3, 1, 2},
        {"7-L: version information, six alignment patterns", 1, 7, 0},
        {"5-H: two block groups, seven remainder modules", 4, 5, 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> message = HelloWorld(c.version, c.level);
        ASSERT_FALSE(message.empty());
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE(std::string(c.name) + ", mask " + std::to_string(mask));
            const std::vector<std::string> dump = Solvaren::Test::ZintDumpRows(
                {"-b", "58", "--secure=" + std::to_string(c.secure), "--vers=" + std::to_string(c.version),
                 "--mask=" + std::to_string(mask), "-d", "HELLO WORLD"});
            const QRModuleMatrix candidate = QRBuildCandidate(message, c.version, c.level, mask);
            const int size = static_cast<int>(candidate.size());
            // The side is 17 + 4 * version, so version 5 gives 37. Both sizes are asserted before
            // the loops index into the candidate and the dump.
            ASSERT_EQ(size, 17 + 4 * c.version);
            ASSERT_EQ(static_cast<int>(dump.size()), size);
            const std::set<Place> remainder = Remainder(c.version, c.level, mask);
            // Collects the places of all differing modules, so that one failure shows the whole
            // pattern of the error instead of its first module.
            std::string differing;
            for (int r = 0; r < size; ++r) {
                for (int col = 0; col < size; ++col) {
                    if (remainder.count({r, col}) == 0 &&
                        candidate[static_cast<std::size_t>(col)][static_cast<std::size_t>(r)] !=
                            Solvaren::Test::DumpModuleIsDark(dump, r, col))
                        differing += " (" + std::to_string(r) + ", " + std::to_string(col) + ")";
                }
            }
            EXPECT_EQ(differing, "");
        }
    }
}

// In the QR standard these versions leave 7, 3 and 4 modules over, so each nonzero count is
// covered. The modules must stay light under all eight masks, which means that the mask is not
// applied to them.
TEST(QRWriterSymbol, RemainderModulesStayLight) {
    std::mt19937 random(2);
    for (const int version : {2, 14, 21}) {
        const auto& record = QRVersionRecords[static_cast<std::size_t>(version - 1)];
        // Sized to the version's full codeword count, so that the random bits fill all the modules
        // the walk has for data.
        std::vector<uint8_t> message(static_cast<std::size_t>(record[2]));
        for (uint8_t& byte : message)
            byte = static_cast<uint8_t>(random());
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE("version " + std::to_string(version) + ", mask " + std::to_string(mask));
            const QRModuleMatrix candidate = QRBuildCandidate(message, version, 1, mask);
            for (const auto& [row, column] : Remainder(version, 1, mask))
                EXPECT_FALSE(candidate[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)]);
        }
    }
}

// 26 codewords are the full message of version 1, so the version, level or mask is what makes each
// refused call fail. Mask 7, the last valid one, gives the 21 x 21 symbol.
TEST(QRWriterSymbol, OutOfRangeGivesNoSymbol) {
    const std::vector<uint8_t> message(26);
    EXPECT_TRUE(QRBuildCandidate(message, 0, 0, 0).empty());
    EXPECT_TRUE(QRBuildCandidate(message, 41, 0, 0).empty());
    EXPECT_TRUE(QRBuildCandidate(message, 1, 4, 0).empty());
    EXPECT_TRUE(QRBuildCandidate(message, 1, 0, 8).empty());
    EXPECT_EQ(QRBuildCandidate(message, 1, 0, 7).size(), 21u);
}

}} // namespace
} // namespace Solvaren
