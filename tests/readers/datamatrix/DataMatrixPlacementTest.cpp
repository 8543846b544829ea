/*
 * Checks the map that tells, for each interior module of a Data Matrix symbol, which codeword bit
 * it carries. A cell holds 256 * codeword + bit mask, or 0 where the module belongs to no
 * codeword. The first tests look at the map alone: completeness for the table's sizes, cells known
 * in advance, an unknown size, and copy against move. The last test closes the loop with zint,
 * whose symbols are read back into codewords and checked by Reed-Solomon syndromes over the field
 * built here.
 */
#include "readers/datamatrix/DataMatrixPlacement.h"

#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "support/DataMatrixZint.h"
#include "support/FixtureTable.h"
#include "support/ZintDump.h"

#include <array>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// The map leaves out the one-module border, so its rows are columns - 2 long and r and c count
// from the first interior module. at() throws past the end of the map, but a c that is too large
// lands in the next row unnoticed.
int Cell(const DataMatrixCandidate& record, int r, int c) {
    return record.placementMap.at(static_cast<std::size_t>(r) * (record.columns - 2) + c);
}

// Copying a candidate drops its map, so callers depend on the return being a move or elided.
DataMatrixCandidate Placed(int rows, int columns) {
    DataMatrixCandidate record;
    record.rows = rows;
    record.columns = columns;
    EXPECT_TRUE(PlaceDataMatrixModules(&record, rows, columns));
    return record;
}

std::string Label(const DataMatrixSymbolTableRow& row) {
    return std::to_string(row[kSymbolRows]) + " x " + std::to_string(row[kSymbolColumns]);
}

TEST(DataMatrixPlacement, EveryCodewordBitOnceInEverySize) {
    for (std::size_t i = 1; i < DataMatrixSymbolTable.size(); ++i) {
        const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[i];
        SCOPED_TRACE(Label(row));
        const DataMatrixCandidate record = Placed(row[kSymbolRows], row[kSymbolColumns]);
        // Compares addresses: the record must point at the table's own row.
        EXPECT_EQ(record.symbolTableRow, &row);
        ASSERT_EQ(record.placementMap.size(),
                  static_cast<std::size_t>(row[kSymbolRows] - 2) * (row[kSymbolColumns] - 2));
        const int codewords = DataMatrixDataCodewords(row) + row[kCheckCodewords];
        std::set<int> seen;
        for (const int32_t cell : record.placementMap) {
            // 0 is free to mean "no codeword" because the smallest real value is 1, codeword 0
            // with mask 1.
            if (cell != 0) {
                EXPECT_TRUE(seen.insert(cell).second) << "cell " << cell << " twice";
            }
        }
        // The count and the loop below work together: every expected value is present and there is
        // no room for a stray one.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(codewords) * 8);
        for (int k = 0; k < codewords; ++k) {
            for (int mask = 1; mask <= 128; mask <<= 1) {
                EXPECT_EQ(seen.count(256 * k + mask), 1u) << "codeword " << k << " mask " << mask;
            }
        }
    }
}

// codeword.bit, codewords from 0 and bits from 1 (the most significant).
int Bit(int codeword, int bit) {
    // Bit(1, 1) is 256 + 128 = 384 and Bit(2, 8) is 512 + 1 = 513.
    return 256 * codeword + (1 << (8 - bit));
}

TEST(DataMatrixPlacement, KnownCells) {
    const DataMatrixCandidate ten = Placed(10, 10);
    const std::vector<int> firstRow{Bit(1, 1), Bit(1, 2), Bit(2, 6), Bit(2, 7),
                                    Bit(2, 8), Bit(3, 3), Bit(3, 4), Bit(3, 5)};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(Cell(ten, 0, c), firstRow[c]) << "column " << c;
    }
    // The 8 x 8 interior is exactly 8 codewords of 8 bits, so no module is left over.
    for (const int32_t cell : ten.placementMap) {
        EXPECT_NE(cell, 0);
    }

    // The 10 x 10 interior has 100 modules but 12 codewords fill only 96; the four left over are
    // the bottom right 2 x 2.
    const DataMatrixCandidate twelve = Placed(12, 12);
    for (int r : {8, 9}) {
        for (int c : {8, 9}) {
            EXPECT_EQ(Cell(twelve, r, c), 0) << r << "," << c;
        }
    }
    EXPECT_NE(Cell(twelve, 7, 9), 0);

    // Corner 3 places codeword 0 with bits 5 to 8 down the last column; the vertical alignment pattern is
    // interior columns 14 and 15.
    const DataMatrixCandidate small = Placed(8, 32);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(small, r, 29), Bit(0, 5 + r));
    }
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(Cell(small, r, 14), 0);
        EXPECT_EQ(Cell(small, r, 15), 0);
    }

    // Four regions of 14 x 14 modules with a two-module cross between them: 14 + 2 + 14 = 30
    // interior lines.
    const DataMatrixCandidate four = Placed(32, 32);
    for (int i = 0; i < 30; ++i) {
        for (int line : {14, 15}) {
            EXPECT_EQ(Cell(four, line, i), 0);
            EXPECT_EQ(Cell(four, i, line), 0);
        }
    }
}

// The record is filled with marker values first, so a failed placement that cleared or partly
// wrote it would show.
TEST(DataMatrixPlacement, UnknownSizeLeavesTheRecordAlone) {
    DataMatrixCandidate record;
    record.placementMap = {7, 8, 9};
    const DataMatrixSymbolTableRow* before = &DataMatrixSymbolTable[3];
    record.symbolTableRow = before;
    EXPECT_FALSE(PlaceDataMatrixModules(&record, 10, 12));
    EXPECT_EQ(record.symbolTableRow, before);
    EXPECT_EQ(record.placementMap, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(FindDataMatrixSymbolSize(0, 0), nullptr);
}

// The copy is taken and compared before the move, since the moved-from record can no longer be
// relied on.
TEST(DataMatrixPlacement, CandidateCopyStartsWithoutAMap) {
    DataMatrixCandidate record = Placed(10, 10);
    const DataMatrixCandidate copy = record;
    EXPECT_TRUE(copy.placementMap.empty());
    EXPECT_EQ(copy.symbolTableRow, record.symbolTableRow);
    const DataMatrixCandidate moved = std::move(record);
    EXPECT_EQ(moved.placementMap.size(), 64u);
}

// Every block's check codewords per block is a k of the published generator polynomials.
TEST(DataMatrixSymbolTable, CheckCodewordsPerBlockHaveAGenerator) {
    std::set<int> ks;
    for (const auto& fields : Solvaren::Test::ReadFixtureTable("datamatrix-rs-generators.tsv")) {
        ks.insert(std::stoi(fields.at(0)));
    }
    // Guards against a fixture that was cut short or misread.
    EXPECT_EQ(ks.size(), 16u);
    for (std::size_t i = 1; i < DataMatrixSymbolTable.size(); ++i) {
        const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[i];
        SCOPED_TRACE(Label(row));
        // Must divide evenly, or the quotient looked up next would be a truncated one.
        EXPECT_EQ(row[kCheckCodewords] % row[kBlocks], 0);
        EXPECT_EQ(ks.count(row[kCheckCodewords] / row[kBlocks]), 1u);
    }
}

// GF(256) with the DataMatrix field polynomial 0x12D.
struct Gf256 {
    // Twice the cycle of 255, so that Mul can index with a sum of two logs, at most 254 + 254 =
    // 508, without a modulo.
    std::array<int, 512> exp{};
    std::array<int, 256> log{};
    Gf256() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = x;
            log[x] = i;
            x <<= 1;
            if (x & 0x100) {
                // Brings x back under 256: after 128 comes 256 ^ 0x12D = 45.
                x ^= 0x12D;
            }
        }
        for (int i = 255; i < 512; ++i) {
            exp[i] = exp[i - 255];
        }
    }
    // Zero has no logarithm, so it is answered before the tables are used.
    int Mul(int a, int b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

// zint's symbols read back through the map: the data starts "A" and the two digits, then the pad, and
// every block's syndromes are zero. The 144 x 144 symbol's check codewords start each group of ten with those
// of blocks 8 and 9.
TEST(DataMatrixPlacement, ReadsZintSymbolsThroughTheMap) {
    const Gf256 gf;
    for (int version = 1; version <= 30; ++version) {
        const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[version];
        SCOPED_TRACE(Label(row));
        // Zero-padded so the number is always one digit pair, which ASCII encodation packs into a
        // single codeword.
        const std::string data = std::string("A") + (version < 10 ? "0" : "") + std::to_string(version);
        const std::vector<std::string> dump =
            Solvaren::Test::ZintDumpRows({"-b", "71", "--vers=" + std::to_string(version), "-d", data});
        ASSERT_EQ(dump.size(), static_cast<std::size_t>(row[kSymbolRows]));
        const int dataCount = DataMatrixDataCodewords(row);
        const std::vector<uint8_t> codewords =
            Solvaren::Test::DataMatrixCodewordsOfModules(row[kSymbolRows], row[kSymbolColumns], [&dump](int r, int c) {
                return Solvaren::Test::DumpModuleIsDark(dump, r, c);
            });
        ASSERT_EQ(codewords.size(), static_cast<std::size_t>(dataCount + row[kCheckCodewords]));
        EXPECT_EQ(codewords[0], 66);
        // Version 7 encodes "A07" as 66, 137, 129: 'A' + 1, 130 + the pair's value, then the first
        // pad.
        EXPECT_EQ(codewords[1], 130 + version);
        EXPECT_EQ(codewords[2], 129);
        const int blocks = row[kBlocks];
        const int k = row[kCheckCodewords] / blocks;
        auto blocksClean = [&](bool checkFromBlockEight) {
            for (int b = 0; b < blocks; ++b) {
                std::vector<int> block;
                // Codewords are interleaved: data codeword i belongs to block i % blocks.
                for (int i = b; i < dataCount; i += blocks) {
                    block.push_back(codewords[i]);
                }
                for (int j = 0; j < row[kCheckCodewords]; ++j) {
                    // With ten blocks the shifted order gives check codewords 0, 1, 2 to blocks 8,
                    // 9, 0.
                    const int owner = checkFromBlockEight ? (j % blocks + 8) % blocks : j % blocks;
                    if (owner == b) {
                        block.push_back(codewords[dataCount + j]);
                    }
                }
                for (int root = 1; root <= k; ++root) {
                    int syndrome = 0;
                    for (const int value : block) {
                        // Horner's rule, evaluating the block as a polynomial at 2 to the power
                        // root, first codeword as the highest coefficient. The data must therefore
                        // come before the check codewords in the block.
                        syndrome = gf.Mul(syndrome, gf.exp[root]) ^ value;
                    }
                    if (syndrome != 0) {
                        return false;
                    }
                }
            }
            return true;
        };
        const bool largest = row[kSymbolRows] == 144;
        EXPECT_TRUE(blocksClean(largest));
        if (largest) {
            // The plain order has to fail here, which shows that the check can tell the two orders
            // apart.
            EXPECT_FALSE(blocksClean(false));
        }
    }
}

}} // namespace
