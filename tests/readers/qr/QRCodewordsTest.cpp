#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"
#include "readers/qr/QRModeTables.h"
#include "support/ReedSolomonEncoder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::QRMatrix;
using Solvaren::QRModule;

// The module placement order of ISO/IEC 18004, walked here on its own: two-column strips from the right, upward
// first, the timing column skipped.
std::vector<std::pair<int, int>> PlacementOrder(int size) {
    std::vector<std::pair<int, int>> order;
    bool upward = true;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6) {
            right = 5;
        }
        for (int k = 0; k < size; ++k) {
            const int row = upward ? size - 1 - k : k;
            order.emplace_back(row, right);
            order.emplace_back(row, right - 1);
        }
        upward = !upward;
    }
    return order;
}

QRModule& Cell(QRMatrix& matrix, int row, int column) {
    return matrix.modules[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Every cell of the two grids alike: kind, codeword, bit and value.
void ExpectSameCells(QRMatrix& expected, QRMatrix& got) {
    for (int r = 0; r < expected.rows; ++r) {
        for (int c = 0; c < expected.columns; ++c) {
            const QRModule& a = Cell(expected, r, c);
            const QRModule& b = Cell(got, r, c);
            ASSERT_TRUE(a.kind == b.kind && a.index == b.index && a.bit == b.bit && a.value == b.value)
                << r << ", " << c;
        }
    }
}

// Version 5-H: 2 blocks of 11 and 2 of 12 data codewords, 22 check codewords each.
TEST(QRCodewords, FiveHStorageOrder) {
    auto matrix = std::make_unique<QRMatrix>();
    ASSERT_TRUE(matrix->SetVersion(5, 2));
    ASSERT_TRUE(matrix->AssignCodewords());
    std::vector<int> data;
    std::vector<int> check;
    int expectedBit = 7;
    int current = -1;
    for (const auto& [row, column] : PlacementOrder(matrix->rows)) {
        const QRModule& cell = Cell(*matrix, row, column);
        if (cell.kind != Solvaren::kQRData && cell.kind != Solvaren::kQRCheck) {
            continue;
        }
        // Each codeword's bits follow one another, most significant first.
        ASSERT_EQ(cell.bit, expectedBit) << row << ", " << column;
        if (cell.bit == 7) {
            current = cell.index;
            (cell.kind == Solvaren::kQRData ? data : check).push_back(cell.index);
        } else {
            ASSERT_EQ(cell.index, current);
        }
        expectedBit = cell.bit == 0 ? 7 : cell.bit - 1;
    }
    std::vector<int> expectedData;
    for (int i = 0; i < 11; ++i) {
        for (const int start : {0, 11, 22, 34}) {
            expectedData.push_back(start + i);
        }
    }
    expectedData.push_back(33);
    expectedData.push_back(45);
    EXPECT_EQ(data, expectedData);
    std::vector<int> expectedCheck;
    for (int i = 0; i < 22; ++i) {
        for (int b = 0; b < 4; ++b) {
            expectedCheck.push_back(b * 22 + i);
        }
    }
    EXPECT_EQ(check, expectedCheck);
}

// Every cell but the remainder bits gets a codeword bit, for every version and level.
TEST(QRCodewords, OnlyRemainderCellsStayFree) {
    for (int version = 1; version <= 40; ++version) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE("version " + std::to_string(version) + ", level " + std::to_string(level));
            auto matrix = std::make_unique<QRMatrix>();
            ASSERT_TRUE(matrix->SetVersion(version, level));
            ASSERT_TRUE(matrix->AssignCodewords());
            int free = 0;
            int dataBits = 0;
            int checkBits = 0;
            for (int r = 0; r < matrix->rows; ++r) {
                for (int c = 0; c < matrix->columns; ++c) {
                    const int kind = Cell(*matrix, r, c).kind;
                    free += kind == Solvaren::kQRFree ? 1 : 0;
                    dataBits += kind == Solvaren::kQRData ? 1 : 0;
                    checkBits += kind == Solvaren::kQRCheck ? 1 : 0;
                }
            }
            const auto& record = Solvaren::QRVersionRecords[static_cast<std::size_t>(version - 1)];
            const int checkCodewords = record[5 + 8 * static_cast<std::size_t>(level)];
            EXPECT_EQ(free, record[3]);
            EXPECT_EQ(checkBits, 8 * checkCodewords);
            EXPECT_EQ(dataBits, 8 * (record[2] - checkCodewords));
        }
    }
}

// One matrix laid out for every version and level in turn, each after a different size: every cell's layout is
// a fresh matrix's.
TEST(QRCodewords, ReusedMatrixAssignsAsAFreshOne) {
    auto used = std::make_unique<QRMatrix>();
    for (const int version : {40, 1, 2, 40, 7, 7, 39, 3}) {
        for (const int level : {2, 0, 3, 1}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", level " + std::to_string(level));
            auto fresh = std::make_unique<QRMatrix>();
            ASSERT_TRUE(fresh->SetVersion(version, level));
            ASSERT_TRUE(fresh->AssignCodewords());
            ASSERT_TRUE(used->SetVersion(version, level));
            ASSERT_TRUE(used->AssignCodewords());
            ExpectSameCells(*fresh, *used);
        }
    }
}

std::vector<int> StoredData(QRMatrix& matrix, int count) {
    std::vector<int> bytes;
    for (int k = 0; k < count; ++k) {
        uint8_t byte = 0;
        EXPECT_TRUE(matrix.codewords.ReadByteAt(k, &byte));
        bytes.push_back(byte);
    }
    return bytes;
}

// Data and check codewords as read, up to the level's counts.
std::pair<std::vector<int>, std::vector<int>> ReadBytes(QRMatrix& matrix, int version, int level) {
    const auto& record = Solvaren::QRVersionRecords[static_cast<std::size_t>(version - 1)];
    const int checkCount = record[5 + 8 * static_cast<std::size_t>(level)];
    std::vector<int> check;
    for (int k = 0; k < checkCount; ++k) {
        check.push_back(matrix.checkCodewords[static_cast<std::size_t>(k)]);
    }
    return {StoredData(matrix, record[2] - checkCount), check};
}

// The codewords read along the kept placement are the walk's and ReadCodewords': on the grid as laid out and on the
// transposed one (as a mirrored reading leaves it), with sampled values, under every mask and one outside 0 to 7;
// each version and level twice, so that kept placements are used and, past their budget, dropped and walked again.
TEST(QRCodewords, KeptPlacementIsTheWalks) {
    auto kept = std::make_unique<QRMatrix>();
    for (int round = 0; round < 2; ++round) {
        for (int n = 1; n <= 40; ++n) {
            const int version = round == 0 ? n : 41 - n;
            for (const int level : {0, 1, 2, 3}) {
                // The second round walks on transposed grids.
                for (const bool transposed : {round == 1, round == 0}) {
                    const int mask =
                        version % 9 == 0 && level == 1 ? 8 : (version + 2 * level + (transposed ? 1 : 0)) % 8;
                    SCOPED_TRACE("version " + std::to_string(version) + ", level " + std::to_string(level) +
                                 (transposed ? ", transposed" : "") + ", mask " + std::to_string(mask));
                    auto walked = std::make_unique<QRMatrix>();
                    for (QRMatrix* matrix : {walked.get(), kept.get()}) {
                        ASSERT_TRUE(matrix->SetVersion(version, level));
                        matrix->mask = mask;
                        for (int r = 0; r < matrix->rows; ++r) {
                            for (int c = 0; c < matrix->columns; ++c) {
                                Cell(*matrix, r, c).SetValue((r * 7 + c * 3 + version) % 5 < 2);
                            }
                        }
                        if (transposed) {
                            ASSERT_TRUE(matrix->TransposeModules());
                        }
                    }
                    ASSERT_TRUE(walked->AssignCodewords());
                    ASSERT_TRUE(walked->ReadCodewords());
                    ASSERT_TRUE(kept->ReadLaidOutCodewords());
                    EXPECT_EQ(ReadBytes(*kept, version, level), ReadBytes(*walked, version, level));
                }
            }
        }
    }
}

TEST(QRCodewords, AssignmentNeedsALayout) {
    auto matrix = std::make_unique<QRMatrix>();
    EXPECT_FALSE(matrix->AssignCodewords());
    EXPECT_FALSE(matrix->ReadCodewords());
    EXPECT_EQ(matrix->CorrectErrors(), -1);
    EXPECT_FALSE(matrix->ReadLaidOutCodewords());
    ASSERT_TRUE(matrix->ResetLayout(3));
    // The level is not known before the format information is read.
    EXPECT_FALSE(matrix->AssignCodewords());
    EXPECT_FALSE(matrix->ReadLaidOutCodewords());
}

TEST(QRCodewords, MaskConditions) {
    struct Case {
        int mask, row, column;
        bool masked;
    };
    const std::vector<Case> cases = {
        // Mask 4 divides before the sum: (3 / 2 + 5 / 3) mod 2 = 0. A mask number outside 0 to 7 masks nothing.
        {0, 0, 0, true},  {0, 1, 2, false}, {0, 3, 5, true},  {1, 2, 7, true},  {1, 3, 0, false}, {2, 5, 9, true},
        {2, 9, 5, false}, {3, 1, 2, true},  {3, 2, 2, false}, {4, 3, 5, true},  {4, 2, 0, false}, {4, 2, 3, true},
        {5, 2, 3, true},  {5, 1, 1, false}, {6, 1, 1, true},  {6, 2, 2, false}, {6, 1, 4, false}, {7, 1, 1, false},
        {7, 1, 2, false}, {7, 0, 0, true},  {8, 0, 0, false},
    };
    auto matrix = std::make_unique<QRMatrix>();
    for (const Case& row : cases) {
        SCOPED_TRACE("mask " + std::to_string(row.mask) + " at " + std::to_string(row.row) + ", " +
                     std::to_string(row.column));
        matrix->mask = row.mask;
        EXPECT_EQ(matrix->IsMasked(row.row, row.column), row.masked);
    }
}

// The codeword reading takes each row's mask from its first six columns, and the reading along a kept placement
// each cell's from the first 12 rows and 6 columns: every condition repeats every 6 columns and every 12 rows, up
// to the largest size and for mask numbers outside 0 to 7.
TEST(QRCodewords, MaskConditionsRepeatEverySixColumns) {
    for (int mask = -1; mask <= 8; ++mask) {
        for (int i = 0; i < QRMatrix::kMaximumSize; ++i) {
            for (int j = 0; j < QRMatrix::kMaximumSize; ++j) {
                ASSERT_EQ(Solvaren::QRMaskCondition(mask, i, j), Solvaren::QRMaskCondition(mask, i, j % 6))
                    << mask << " at " << i << ", " << j;
                ASSERT_EQ(Solvaren::QRMaskCondition(mask, i, j), Solvaren::QRMaskCondition(mask, i % 12, j % 6))
                    << mask << " at " << i << ", " << j;
            }
        }
    }
}

// A symbol's cells drawn from data codewords given in storage order, with check codewords from the test
// encoder (generator roots from alpha^firstRoot on: 0 is QR Code's own), masked; then the listed codewords of
// the store flipped.
void Draw(QRMatrix& matrix, int version, int level, int mask, const std::vector<int>& data,
          const std::vector<int>& flippedData, int firstRoot = 0) {
    ASSERT_TRUE(matrix.SetVersion(version, level));
    matrix.mask = mask;
    ASSERT_TRUE(matrix.AssignCodewords());
    const auto& record = Solvaren::QRVersionRecords[static_cast<std::size_t>(version - 1)];
    const auto at = [&](int field) { return record[static_cast<std::size_t>(4 + 8 * level + field)]; };
    const int e = at(3), d1 = at(4), g1 = at(5), blocks = at(5) + at(6);
    Solvaren::ReedSolomon8Bit field(256, 0x11D);
    std::vector<int> check;
    int cursor = 0;
    for (int b = 0; b < blocks; ++b) {
        const int n = b < g1 ? d1 : d1 + 1;
        const std::vector<int> block(data.begin() + cursor, data.begin() + cursor + n);
        const std::vector<int> symbols = Solvaren::Test::ReedSolomonCheckSymbols(field, block, e, firstRoot);
        check.insert(check.end(), symbols.begin(), symbols.end());
        cursor += n;
    }
    std::vector<int> stored = data;
    for (const int index : flippedData) {
        stored[static_cast<std::size_t>(index)] ^= 0x5A;
    }
    for (int r = 0; r < matrix.rows; ++r) {
        for (int c = 0; c < matrix.columns; ++c) {
            QRModule& cell = Cell(matrix, r, c);
            if (cell.kind != Solvaren::kQRData && cell.kind != Solvaren::kQRCheck) {
                continue;
            }
            const std::vector<int>& from = cell.kind == Solvaren::kQRData ? stored : check;
            const bool bit = ((from[static_cast<std::size_t>(cell.index)] >> cell.bit) & 1) != 0;
            cell.SetValue(bit != matrix.IsMasked(r, c));
        }
    }
}

TEST(QRCodewords, ConfidenceFromTheCorrections) {
    struct Case {
        const char* name;
        int version, level, mask;
        std::vector<int> flipped;
        int confidence;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"clean", 2, 0, 3, {}, 100, true},
        // 4 of 16 check codewords' worth: half the capacity left.
        {"p = 50", 2, 0, 5, {0, 7, 19, 27}, 80, true},
        {"one error", 7, 3, 1, {40}, 99, true},
        // Blocks of 11 and 12 data codewords with 22 check codewords; the codec corrects 10 per block.
        {"block 3 beyond repair", 5, 2, 4, {2, 13, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}, 30, false},
        {"10 errors in one block", 5, 2, 6, {34, 35, 36, 37, 38, 39, 40, 41, 42, 43}, 93, true},
    };
    std::mt19937 random(38);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto matrix = std::make_unique<QRMatrix>();
        const auto& record = Solvaren::QRVersionRecords[static_cast<std::size_t>(row.version - 1)];
        const int dataCount = record[2] - record[5 + 8 * static_cast<std::size_t>(row.level)];
        std::vector<int> data;
        for (int k = 0; k < dataCount; ++k) {
            data.push_back(static_cast<int>(random() % 256));
        }
        Draw(*matrix, row.version, row.level, row.mask, data, row.flipped);
        ASSERT_TRUE(matrix->ReadCodewords());
        EXPECT_EQ(matrix->CorrectErrors(), row.confidence);
        std::vector<int> read = StoredData(*matrix, dataCount);
        if (row.restored) {
            EXPECT_EQ(read, data);
        } else {
            // Blocks before the broken one are corrected in place, later ones are not looked at.
            EXPECT_EQ(std::vector<int>(read.begin(), read.begin() + 11),
                      std::vector<int>(data.begin(), data.begin() + 11));
            EXPECT_EQ(std::vector<int>(read.begin() + 11, read.begin() + 22),
                      std::vector<int>(data.begin() + 11, data.begin() + 22));
            EXPECT_EQ(read[34], data[34] ^ 0x5A);
        }
    }
}

std::vector<int> RandomData(int version, int level, std::mt19937& random) {
    const auto& record = Solvaren::QRVersionRecords[static_cast<std::size_t>(version - 1)];
    const int dataCount = record[2] - record[5 + 8 * static_cast<std::size_t>(level)];
    std::vector<int> data;
    for (int k = 0; k < dataCount; ++k) {
        data.push_back(static_cast<int>(random() % 256));
    }
    return data;
}

// The first run corrects with all check codewords but one, the second with all of them; both accept only a block
// that every check codeword confirms.
TEST(QRCodewords, CorrectionWithAllCheckCodewords) {
    struct Case {
        const char* name;
        int version, level;
        std::vector<int> flipped;
        int firstRoot;
        bool firstRun, secondRun;
    };
    const std::vector<Case> cases = {
        // 1-M: one block of 16 data and 10 check codewords.
        {"1-M, 4 errors", 1, 0, {0, 3, 6, 9}, 0, true, true},
        {"1-M, 5 errors: the tenth check codeword is needed", 1, 0, {0, 3, 6, 9, 12}, 0, false, true},
        {"1-M, 6 errors", 1, 0, {0, 3, 6, 9, 12, 15}, 0, false, false},
        // 5-H: 22 check codewords per block; block 3 holds data codewords 34 to 45.
        {"5-H, 11 errors in block 3", 5, 2, {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}, 0, false, true},
        // 1-L: 7 check codewords, odd: the seventh adds no capacity.
        {"1-L, 3 errors", 1, 1, {1, 5, 9}, 0, true, true},
        {"1-L, 4 errors", 1, 1, {1, 5, 9, 13}, 0, false, false},
        // Check codewords from roots alpha^1 .. alpha^10: every syndrome the codec evaluates is zero, the one at
        // alpha^0 is not. No correction makes that a QR codeword.
        {"1-M, unsatisfied at alpha^0", 1, 0, {}, 1, false, false},
    };
    std::mt19937 random(66);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<int> data = RandomData(row.version, row.level, random);
        for (const bool all : {false, true}) {
            SCOPED_TRACE(all ? "all check codewords" : "all but one");
            auto matrix = std::make_unique<QRMatrix>();
            Draw(*matrix, row.version, row.level, 2, data, row.flipped, row.firstRoot);
            ASSERT_TRUE(matrix->ReadCodewords());
            matrix->allCheckCodewords = all;
            const int confidence = matrix->CorrectErrors();
            const bool expected = all ? row.secondRun : row.firstRun;
            EXPECT_EQ(confidence > 30, expected) << confidence;
            EXPECT_EQ(matrix->correctionFailed, !expected);
            if (expected) {
                EXPECT_EQ(StoredData(*matrix, static_cast<int>(data.size())), data);
            }
        }
    }
}

// A block is accepted exactly when the codec corrects it and the corrected block vanishes at every root, alpha^0
// included, as VanishesAtFirstRoots evaluates them: version 1 at each level (one block), from no error to twice
// the capacity (miscorrections among them), check codewords from roots alpha^0 and alpha^1, either run.
TEST(QRCodewords, AcceptedBlocksVanishAtEveryRoot) {
    std::mt19937 random(29);
    int accepted = 0;
    int refused = 0;
    for (const int level : {0, 1, 2, 3}) {
        const auto& record = Solvaren::QRVersionRecords[0];
        const int e = record[5 + 8 * static_cast<std::size_t>(level)];
        const int dataCount = record[2] - e;
        for (int errors = 0; errors <= e && errors <= dataCount; ++errors) {
            for (int trial = 0; trial < 24; ++trial) {
                const int firstRoot = trial % 2;
                const bool all = trial % 4 >= 2;
                SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(errors) + " errors, trial " +
                             std::to_string(trial));
                const std::vector<int> data = RandomData(1, level, random);
                std::vector<int> positions(static_cast<std::size_t>(dataCount));
                for (int k = 0; k < dataCount; ++k) {
                    positions[static_cast<std::size_t>(k)] = k;
                }
                std::shuffle(positions.begin(), positions.end(), random);
                positions.resize(static_cast<std::size_t>(errors));
                auto matrix = std::make_unique<QRMatrix>();
                Draw(*matrix, 1, level, 1, data, positions, firstRoot);
                ASSERT_TRUE(matrix->ReadCodewords());
                const auto [stored, check] = ReadBytes(*matrix, 1, level);
                std::vector<uint8_t> block(stored.begin(), stored.end());
                block.insert(block.end(), check.begin(), check.end());
                const int length = static_cast<int>(block.size());
                // The second run's scaling, alpha^-i on the coefficient of x^i and back.
                Solvaren::ReedSolomon8Bit codec(256, 0x11D);
                const auto scale = [&](bool down) {
                    for (int p = 0; p < length; ++p) {
                        const int power = length - 1 - p;
                        block[static_cast<std::size_t>(p)] = static_cast<uint8_t>(codec.Multiply(
                            block[static_cast<std::size_t>(p)], codec.Exp(down ? 255 - power : power)));
                    }
                };
                if (all) {
                    scale(true);
                }
                const int status = codec.Correct(block.data(), length, all ? e : e - 1);
                if (all) {
                    scale(false);
                }
                const bool expected = status == 0 && codec.VanishesAtFirstRoots(block.data(), length, e);
                matrix->allCheckCodewords = all;
                const int confidence = matrix->CorrectErrors();
                EXPECT_EQ(confidence > 30, expected) << confidence;
                EXPECT_EQ(matrix->correctionFailed, !expected);
                if (expected) {
                    EXPECT_EQ(StoredData(*matrix, dataCount), std::vector<int>(block.begin(), block.begin() + dataCount));
                }
                (expected ? accepted : refused) += 1;
            }
        }
    }
    // Both verdicts occur often.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

// One matrix corrects block after block as fresh ones do: its corrector is kept, and past a few calls it reads
// products and remainders from rows it built. Every level and error count, either run, beyond repair included.
TEST(QRCodewords, ReusedMatrixCorrectsAsFreshOnes) {
    struct Case {
        int version, level;
        std::vector<int> flipped;
    };
    const std::vector<Case> cases = {
        {1, 0, {}},
        {1, 0, {0, 3, 6, 9}},
        {1, 0, {0, 3, 6, 9, 12}},
        {1, 1, {1, 5, 9}},
        {5, 2, {34, 35, 36, 37, 38, 39, 40, 41, 42, 43}},
        {5, 2, {2, 13, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44}},
        {7, 3, {40}},
        {2, 0, {0, 7, 19, 27}},
    };
    std::mt19937 random(71);
    auto used = std::make_unique<QRMatrix>();
    for (int round = 0; round < 4; ++round) {
        for (std::size_t n = 0; n < cases.size(); ++n) {
            const Case& row = cases[n];
            SCOPED_TRACE("round " + std::to_string(round) + ", case " + std::to_string(n));
            const std::vector<int> data = RandomData(row.version, row.level, random);
            const bool all = (round + static_cast<int>(n)) % 2 == 1;
            auto fresh = std::make_unique<QRMatrix>();
            for (QRMatrix* matrix : {fresh.get(), used.get()}) {
                Draw(*matrix, row.version, row.level, 3, data, row.flipped);
                ASSERT_TRUE(matrix->ReadCodewords());
                matrix->allCheckCodewords = all;
            }
            EXPECT_EQ(used->CorrectErrors(), fresh->CorrectErrors());
            EXPECT_EQ(StoredData(*used, static_cast<int>(data.size())),
                      StoredData(*fresh, static_cast<int>(data.size())));
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
