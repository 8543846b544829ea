#include "readers/qr/QRMatrix.h"
#include "support/SanitizerBuild.h"
#include "support/ZintDump.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Solvaren::QRMatrix;

// Module (row, column) of a zint dump: one hex digit per four modules, the leftmost in the top bit.
bool DumpIsDark(const std::vector<std::string>& rows, int row, int column) {
    const char digit = rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column / 4));
    const int nibble = digit <= '9' ? digit - '0' : digit - 'A' + 10;
    return ((nibble >> (3 - column % 4)) & 1) != 0;
}

// Every function-pattern cell of the layout has the colour zint gives it; the information areas hold 15 format
// bits per copy and, from version 7, 18 version bits per copy; the whole set is symmetric under transposition.
TEST(QRLayout, FunctionPatternsMatchZint) {
    const std::vector<int> versions = Solvaren::Test::kSanitizerBuild ? std::vector<int>{1, 7, 40} : [] {
        std::vector<int> all;
        for (int v = 1; v <= 40; ++v) {
            all.push_back(v);
        }
        return all;
    }();
    auto matrix = std::make_unique<QRMatrix>();
    for (const int version : versions) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::vector<std::string> dump =
            Solvaren::Test::ZintDumpRows({"-b", "58", "--vers=" + std::to_string(version), "-d", "X"});
        ASSERT_TRUE(matrix->ResetLayout(version));
        const int size = 4 * version + 17;
        ASSERT_EQ(matrix->rows, size);
        ASSERT_EQ(static_cast<int>(dump.size()), size);
        int format = 0, information = 0;
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                const Solvaren::QRModule& cell =
                    matrix->modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (cell.kind == Solvaren::kQRFunction) {
                    EXPECT_EQ(cell.value == 1, DumpIsDark(dump, r, c)) << "(" << r << ", " << c << ")";
                }
                format += cell.kind == Solvaren::kQRFormat;
                information += cell.kind == Solvaren::kQRVersion;
                const auto reserved = [](const Solvaren::QRModule& m) { return m.kind >= Solvaren::kQRFunction; };
                EXPECT_EQ(reserved(cell),
                          reserved(matrix->modules[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]));
            }
        }
        EXPECT_EQ(format, 30);
        EXPECT_EQ(information, version >= 7 ? 36 : 0);
        for (std::size_t k = 0; k < 15; ++k) {
            ASSERT_NE(matrix->formatCellsA[k], nullptr);
            EXPECT_EQ(matrix->formatCellsA[k]->bit, k);
            EXPECT_EQ(matrix->formatCellsA[k]->index, 0);
            ASSERT_NE(matrix->formatCellsB[k], nullptr);
            EXPECT_EQ(matrix->formatCellsB[k]->index, 1);
        }
        EXPECT_EQ(matrix->versionCellsA[17] != nullptr, version >= 7);
        EXPECT_TRUE(matrix->PlaceAlignmentPatterns());
    }
}

TEST(QRLayout, SetVersionRefusesWhatNoSymbolHas) {
    auto matrix = std::make_unique<QRMatrix>();
    struct Row {
        int version;
        int level;
        bool accepted;
    };
    for (const Row& row : {Row{0, 100, false}, Row{41, 100, false}, Row{1, 4, false}, Row{1, -1, false},
                           Row{1, 3, true}, Row{40, 0, true}, Row{7, 100, true}}) {
        SCOPED_TRACE(std::to_string(row.version) + " " + std::to_string(row.level));
        QRMatrix& m = *matrix;
        const int before = m.version;
        EXPECT_EQ(m.SetVersion(row.version, row.level), row.accepted);
        EXPECT_EQ(m.version, row.accepted ? row.version : before);
    }
    // The dark module beside the bottom-left finder.
    ASSERT_TRUE(matrix->ResetLayout(2));
    EXPECT_EQ(matrix->modules[25 - 8][8].kind, Solvaren::kQRFunction);
    EXPECT_EQ(matrix->modules[25 - 8][8].value, 1);
    EXPECT_FALSE(matrix->PlaceFinderPattern(25, 0));
}

} // namespace
