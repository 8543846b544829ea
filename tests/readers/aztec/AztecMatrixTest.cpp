/*
 * Tests the cell layout that the Aztec matrix classes build for compact, full-range and rune
 * symbols. SetupLayers lays out the cells, and the tests read them back in bulk through cells or
 * one at a time through CellAt, next to the counts that describe the layout. MatrixOfVersion turns
 * a running version number into a compact or full-range matrix, so that loops from 1 to 36 reach
 * both kinds. The last test reads modules drawn by zint through the same layout and checks them
 * with Reed-Solomon arithmetic.
 */
#include "readers/aztec/AztecMatrix.h"

#include "core/ReedSolomon.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::AztecCell;
using Solvaren::AztecMatrix;
using Solvaren::AztecMatrixCompact;
using Solvaren::AztecMatrixFull;
using Solvaren::AztecMatrixRune;

// zint's --vers: 1 to 4 compact, 5 to 36 full range with 1 to 32 layers.
std::unique_ptr<AztecMatrix> MatrixOfVersion(int version) {
    std::unique_ptr<AztecMatrix> matrix;
    // Version 4 is compact with four layers and version 5 is full range with one, hence the
    // subtraction of 4. A failed setup is reported but does not stop the calling test, which still
    // gets a matrix that is not null.
    if (version <= 4) {
        matrix = std::make_unique<AztecMatrixCompact>();
        EXPECT_TRUE(matrix->SetupLayers(version));
    } else {
        matrix = std::make_unique<AztecMatrixFull>();
        EXPECT_TRUE(matrix->SetupLayers(version - 4));
    }
    return matrix;
}

int CountCells(const AztecMatrix& matrix, int type) {
    int count = 0;
    for (const AztecCell& cell : matrix.cells) {
        count += cell.type == type ? 1 : 0;
    }
    return count;
}

// The sizes are compared first because std::equal with three iterators reads as many cells of b as
// a holds.
bool SameCells(const AztecMatrix& a, const AztecMatrix& b) {
    return a.cells.size() == b.cells.size() &&
           std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(), [](const AztecCell& x, const AztecCell& y) {
               return x.type == y.type && x.codeword == y.codeword && x.bit == y.bit && x.value == y.value;
           });
}

// A matrix set up again for the layers it holds keeps its cells; set up for others, and back, it matches a fresh
// matrix every time.
TEST(AztecMatrix, SettingUpTheSameLayersAgainKeepsTheLayout) {
    // The first number picks the matrix, 1 for compact and 2 for full range, and the second is the
    // layer count. The steps 9, 1, 32, 9 shrink and grow the same full-range matrix, which would
    // show cells left over from another size.
    const std::pair<int, int> steps[] = {{1, 3}, {1, 3}, {1, 4}, {1, 3}, {2, 9}, {2, 9}, {2, 1}, {2, 32}, {2, 9}};
    AztecMatrixCompact compact;
    AztecMatrixFull full;
    for (const auto& [kind, layers] : steps) {
        SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(layers));
        AztecMatrix& kept = kind == 1 ? static_cast<AztecMatrix&>(compact) : full;
        ASSERT_TRUE(kept.SetupLayers(layers));
        const auto fresh = MatrixOfVersion(kind == 1 ? layers : layers + 4);
        EXPECT_TRUE(SameCells(kept, *fresh));
        EXPECT_EQ(kept.rows, fresh->rows);
        EXPECT_EQ(kept.layers, fresh->layers);
        EXPECT_EQ(kept.codewords, fresh->codewords);
        EXPECT_EQ(kept.totalBits, fresh->totalBits);
        EXPECT_EQ(kept.gridCells, fresh->gridCells);
        EXPECT_EQ(kept.fieldSize, fresh->fieldSize);
    }
}

// Every row of the table: exactly totalBits data cells, each (codeword, bit) once, and the mode message.
TEST(AztecMatrix, EveryLayerCountNumbersEachBitOnce) {
    for (int version = 1; version <= 36; ++version) {
        SCOPED_TRACE(version);
        const auto matrix = MatrixOfVersion(version);
        EXPECT_EQ(matrix->rows, matrix->columns);
        EXPECT_EQ(static_cast<int>(matrix->cells.size()), matrix->rows * matrix->columns);
        std::set<std::pair<int, int>> seen;
        for (const AztecCell& cell : matrix->cells) {
            if (cell.type == Solvaren::kAztecData) {
                EXPECT_LT(cell.codeword, matrix->codewords);
                EXPECT_LT(cell.bit, matrix->bitsPerCodeword);
                // insert reports false for a pair already in the set, so two cells that claim the
                // same bit fail here.
                EXPECT_TRUE(seen.insert({cell.codeword, cell.bit}).second) << cell.codeword << "/" << cell.bit;
            }
        }
        EXPECT_EQ(static_cast<int>(seen.size()), matrix->totalBits);
        EXPECT_EQ(matrix->totalBits, matrix->codewords * matrix->bitsPerCodeword);
        // Seven codewords of four bits make 28 cells in compact symbols, ten make 40 in full-range
        // ones.
        EXPECT_EQ(CountCells(*matrix, Solvaren::kAztecModeMessage), version <= 4 ? 28 : 40);
    }
}

TEST(AztecMatrix, CornersOfTheLayout) {
    AztecMatrixCompact compact;
    ASSERT_TRUE(compact.SetupLayers(1));
    EXPECT_EQ(compact.rows, 15);
    // U = 2: the first row of the first side stays unassigned.
    EXPECT_EQ(compact.CellAt(0, 0)->type, Solvaren::kAztecUnassigned);
    EXPECT_EQ(compact.CellAt(0, 1)->type, Solvaren::kAztecUnassigned);
    // Bits count down from the top: the 6-bit codeword 0 begins with bit 5 in column 0 and goes on
    // with bit 4 in column 1.
    EXPECT_EQ(compact.CellAt(1, 0)->type, Solvaren::kAztecData);
    EXPECT_EQ(compact.CellAt(1, 0)->codeword, 0);
    EXPECT_EQ(compact.CellAt(1, 0)->bit, 5);
    EXPECT_EQ(compact.CellAt(1, 1)->codeword, 0);
    EXPECT_EQ(compact.CellAt(1, 1)->bit, 4);
    EXPECT_EQ(compact.gridCells, 0);
    EXPECT_EQ(compact.CellAt(-1, 0), nullptr);
    EXPECT_EQ(compact.CellAt(0, 15), nullptr);

    AztecMatrixFull full;
    ASSERT_TRUE(full.SetupLayers(12));
    EXPECT_EQ(full.rows, 67);
    // Of 67 x 67 = 4489 cells, data, core and grid leave 8 over: four rows of two cells. With the
    // grid row between them, codeword 0 starts at row 5, with bit 9 as the top of a 10-bit
    // codeword.
    EXPECT_EQ(full.rows * full.columns - full.totalBits - full.coreCells - full.gridCells, 8);
    // A grid row at row 1 lies inside the first four rows: five rows are skipped.
    for (int row = 0; row < 5; ++row) {
        EXPECT_NE(full.CellAt(row, 0)->type, Solvaren::kAztecData) << row;
    }
    EXPECT_EQ(full.CellAt(5, 0)->type, Solvaren::kAztecData);
    EXPECT_EQ(full.CellAt(5, 0)->codeword, 0);
    EXPECT_EQ(full.CellAt(5, 0)->bit, 9);
    EXPECT_EQ(CountCells(full, Solvaren::kAztecUnassigned), 8);

    struct Row {
        int layers;
        int gridCells;
    };
    // The same object goes from 12 layers to 1 and then to 5, so gridCells must be counted anew at
    // each setup.
    for (const Row& row : {Row{1, 8}, Row{5, 184}}) {
        SCOPED_TRACE(row.layers);
        ASSERT_TRUE(full.SetupLayers(row.layers));
        EXPECT_EQ(full.gridCells, row.gridCells);
    }

    // For a rune the number 7 is kept in layers but adds no cells for data: the symbol stays 11
    // cells wide.
    AztecMatrixRune rune;
    ASSERT_TRUE(rune.SetupLayers(7));
    EXPECT_EQ(rune.rows, 11);
    EXPECT_EQ(rune.layers, 7);
    EXPECT_EQ(CountCells(rune, Solvaren::kAztecModeMessage), 0);
    EXPECT_EQ(CountCells(rune, Solvaren::kAztecData), 0);
    EXPECT_FALSE(compact.SetupLayers(5));
    EXPECT_FALSE(compact.SetupLayers(0));
    EXPECT_FALSE(full.SetupLayers(33));
}

TEST(AztecMatrix, PlaceBitRefusesCountersOutOfRange) {
    AztecMatrixCompact matrix;
    ASSERT_TRUE(matrix.SetupLayers(1));
    struct Row {
        int codeword;
        int bit;
        bool placed;
        int nextCodeword;
        int nextBit;
    };
    // After bit 0 the counters move on to the next codeword at bit 5, so 3/0 becomes 4/5. A
    // refused pair leaves both counters as they were. The cell pointer is null in each call, so
    // the result here depends on the counters.
    const std::vector<Row> rows{
        {0, 5, true, 0, 4},    {3, 0, true, 4, 5},  {17, 0, true, 18, 5},  {18, 0, false, 18, 0},
        {-1, 0, false, -1, 0}, {0, 7, false, 0, 7}, {0, -1, false, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.codeword << "/" << row.bit);
        int codeword = row.codeword;
        int bit = row.bit;
        EXPECT_EQ(matrix.PlaceBit(nullptr, Solvaren::kAztecData, codeword, bit, 1), row.placed);
        EXPECT_EQ(codeword, row.nextCodeword);
        EXPECT_EQ(bit, row.nextBit);
    }
}

// zint's modules read through the layout give codewords whose syndromes vanish in the layer's field, and the mode
// message cells give zint's layer and data-codeword counts.
TEST(AztecMatrix, ZintSymbolsReadThroughTheLayout) {
    for (int version = 1; version <= 36; ++version) {
        SCOPED_TRACE(version);
        const std::vector<std::string> dump = Solvaren::Test::ZintDumpRows(
            {"-b", "92", "--vers=" + std::to_string(version), "-d", "AZ" + std::to_string(version)});
        const auto matrix = MatrixOfVersion(version);
        ASSERT_EQ(static_cast<int>(dump.size()), matrix->rows);
        std::vector<uint32_t> codewords(static_cast<std::size_t>(matrix->codewords), 0);
        std::vector<int> mode(10, 0);
        for (int i = 0; i < matrix->rows; ++i) {
            for (int j = 0; j < matrix->columns; ++j) {
                const AztecCell& cell = *matrix->CellAt(i, j);
                const bool dark = Solvaren::Test::DumpModuleIsDark(dump, i, j);
                // Light data and mode cells match no branch and leave their bit at 0. Finder and
                // grid cells carry no bits, but their colour is fixed, so a layout shifted against
                // the symbol shows up there.
                if (cell.type == Solvaren::kAztecData && dark) {
                    codewords[cell.codeword] |= 1u << cell.bit;
                } else if (cell.type == Solvaren::kAztecModeMessage && dark) {
                    mode[cell.codeword] |= 1 << cell.bit;
                } else if (cell.type == Solvaren::kAztecFinderDark || cell.type == Solvaren::kAztecGridDark) {
                    EXPECT_TRUE(dark) << i << "," << j;
                } else if (cell.type == Solvaren::kAztecFinderLight || cell.type == Solvaren::kAztecGridLight) {
                    EXPECT_FALSE(dark) << i << "," << j;
                }
            }
        }
        int layers = 0;
        int data = 0;
        if (version <= 4) {
            // Both counts are stored less one. Compact has 2 bits of layers and 6 of data: 3
            // layers and 3 data codewords give mode[0] = 8 and mode[1] = 2. Full range has 5 and
            // 11 bits, so the layer count runs over into the top bit of mode[1].
            layers = (mode[0] >> 2) + 1;
            data = ((mode[0] & 3) << 4 | mode[1]) + 1;
        } else {
            layers = (mode[0] << 1 | mode[1] >> 3) + 1;
            data = ((mode[1] & 7) << 8 | mode[2] << 4 | mode[3]) + 1;
        }
        EXPECT_EQ(layers, version <= 4 ? version : version - 4);
        // Codewords widen as layers are added, so nearly the same short text needs fewer of them:
        // four at 1 or 2 layers of either kind, two from 23 full-range layers (version 27) on,
        // three in between.
        const int expected = version <= 2 || version == 5 || version == 6 ? 4 : version >= 27 ? 2 : 3;
        EXPECT_EQ(data, expected);
        Solvaren::ReedSolomon field(matrix->fieldSize, matrix->polynomial);
        // A valid Reed-Solomon word evaluates to zero at one successive power of the field's
        // generator per check codeword, starting at the first power. A bit read into the wrong
        // place would leave some of these values nonzero.
        for (int k = 1; k <= matrix->codewords - data; ++k) {
            EXPECT_EQ(field.EvaluateInts(matrix->codewords - 1, codewords.data(), field.Exp(k)), 0) << "syndrome " << k;
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
