#include "readers/aztec/AztecCodewords.h"

#include "core/BitStream.h"
#include "core/ReedSolomon.h"
#include "readers/aztec/AztecMatrix.h"
#include "support/ReedSolomonEncoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::AztecMatrixCompact;

// A compact one-layer matrix with a clean codeword of the given data ("A" then padding ones).
std::vector<uint32_t> CleanCodewords(AztecMatrixCompact& matrix, int dataCodewords) {
    EXPECT_TRUE(matrix.SetupLayers(1));
    matrix.dataCodewords = dataCodewords;
    std::vector<int> data(static_cast<std::size_t>(dataCodewords), 0x3F);
    data[0] = 0b000100; // Upper 'A' starts 00010...
    Solvaren::ReedSolomon field(matrix.fieldSize, matrix.polynomial);
    const std::vector<int> all = Solvaren::Test::ReedSolomonEncode(field, data, matrix.codewords - dataCodewords);
    return std::vector<uint32_t>(all.begin(), all.end());
}

// Zero check codewords are not erasures; together with the erasures they may not pass half the check codewords.
TEST(AztecCodewords, ZeroCodewordLimits) {
    struct Row {
        std::string name;
        int dataCodewords;
        int zeroChecks;
        bool corrected;
        int confidence;
    };
    const std::vector<Row> rows{
        {"K 15, 7 zero check codewords", 2, 7, true, 52},
        {"K 15, 8 zero check codewords", 2, 8, false, 0},
        {"K 2, one zero", 15, 1, false, 0},
        {"K 3, one zero", 14, 1, true, 66},
        {"K 15, clean", 2, 0, true, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecMatrixCompact matrix;
        std::vector<uint32_t> values = CleanCodewords(matrix, row.dataCodewords);
        const std::vector<uint32_t> clean = values;
        for (int k = 0; k < row.zeroChecks; ++k) {
            values[static_cast<std::size_t>(matrix.codewords - 1 - k)] = 0;
        }
        EXPECT_EQ(matrix.CorrectCodewords(values.data()), row.corrected);
        EXPECT_EQ(matrix.confidence, row.confidence);
        if (row.corrected) {
            EXPECT_EQ(values, clean);
        }
    }
}

// Two check codewords confirm nothing an error has spent: a correction must leave at least one check codeword
// spare (2 x errors + erasures below the check codeword count), else it fails like one beyond capacity.
TEST(AztecCodewords, CorrectionMustLeaveACheckCodewordSpare) {
    struct Row {
        std::string name;
        int dataCodewords;
        int errors;   // in the last check codewords
        int erasures; // the first data codewords read as light
        bool corrected;
        int confidence;
    };
    const std::vector<Row> rows{
        {"K 14, clean", 3, 0, 0, true, 100},
        {"K 14, 5 errors: 4 spare", 3, 5, 0, true, 62},
        {"K 14, 6 errors: 2 spare", 3, 6, 0, true, 55},
        {"K 14, 6 errors and 1 erasure: 1 spare", 3, 6, 1, true, 52},
        {"K 14, 7 errors: none spare", 3, 7, 0, false, 0},
        {"K 14, 6 errors and 2 erasures: none spare", 3, 6, 2, false, 0},
        {"K 14, 8 errors: beyond", 3, 8, 0, false, 0},
        {"K 15, 7 errors: 1 spare", 2, 7, 0, true, 52},
        {"K 15, 7 errors and 1 erasure: none spare", 2, 7, 1, false, 0},
        {"K 3, 1 error: 1 spare", 14, 1, 0, true, 66},
        {"K 2, 1 error: none spare", 15, 1, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecMatrixCompact matrix;
        std::vector<uint32_t> values = CleanCodewords(matrix, row.dataCodewords);
        const std::vector<uint32_t> clean = values;
        for (int k = 0; k < row.errors; ++k) {
            uint32_t& value = values[static_cast<std::size_t>(matrix.codewords - 1 - k)];
            value ^= (value ^ 0x2A) != 0 ? 0x2A : 0x15;
        }
        for (int k = 0; k < row.erasures; ++k) {
            values[static_cast<std::size_t>(k)] = 0;
        }
        EXPECT_EQ(matrix.CorrectCodewords(values.data()), row.corrected);
        EXPECT_EQ(matrix.confidence, row.confidence);
        if (row.corrected) {
            EXPECT_EQ(values, clean);
        }
    }
}

// A data codeword of all light modules is an erasure: replaced by its index, then corrected at half the cost.
TEST(AztecCodewords, LightDataCodewordsAreErasures) {
    AztecMatrixCompact matrix;
    std::vector<uint32_t> values = CleanCodewords(matrix, 2);
    const std::vector<uint32_t> clean = values;
    values[1] = 0;
    EXPECT_TRUE(matrix.CorrectCodewords(values.data()));
    EXPECT_EQ(values, clean);
    // One erasure among 15 check codewords: (15 - 1) * 100 / 15 = 93 percent, a score of 98.
    EXPECT_EQ(matrix.confidence, 98);

    std::vector<uint32_t> marked{0, 0, 5, 0, 7};
    std::vector<int> positions(3);
    int erasures = 0;
    EXPECT_EQ(Solvaren::MarkAztecErasures(marked, 3, 6, positions, &erasures), 3);
    EXPECT_EQ(erasures, 2);
    EXPECT_EQ(marked, (std::vector<uint32_t>{0, 1, 5, 0, 7}));
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], 1);
}

// A symbol whose codewords are all data has no check codeword and never decodes.
TEST(AztecCodewords, NoCheckCodewordsNeverDecode) {
    AztecMatrixCompact matrix;
    ASSERT_TRUE(matrix.SetupLayers(1));
    matrix.dataCodewords = matrix.codewords;
    std::vector<uint32_t> values(static_cast<std::size_t>(matrix.codewords), 5);
    EXPECT_FALSE(matrix.CorrectCodewords(values.data()));
    EXPECT_EQ(matrix.confidence, 0);
}

std::string StreamBits(Solvaren::BitStream& stream) {
    std::string bits;
    int bit = 0;
    while (stream.GetBitsLeft() > 0 && stream.ReadBits(1, &bit)) {
        bits.push_back(bit != 0 ? '1' : '0');
    }
    int last = 0;
    if (stream.ReadBits(1, &last)) {
        bits.push_back(last != 0 ? '1' : '0');
    }
    return bits;
}

// Only 1 and 2^n - 2 carry a stuffed bit.
TEST(AztecCodewords, StuffedBits) {
    struct Row {
        uint32_t value;
        std::string bits;
    };
    for (const Row& row : {Row{1, "00000"}, Row{62, "11111"}, Row{63, "111111"}, Row{2, "000010"}, Row{61, "111101"}}) {
        SCOPED_TRACE(row.value);
        Solvaren::BitStream stream;
        ASSERT_TRUE(stream.SetSizeInBits(6));
        const std::vector<uint32_t> data{row.value};
        ASSERT_TRUE(Solvaren::WriteAztecDataBits(data, 6, stream));
        EXPECT_EQ(StreamBits(stream), row.bits);
    }
}

}} // namespace
