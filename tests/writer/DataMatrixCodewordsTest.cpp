/*
 * Checks the complete codeword sequence of a Data Matrix symbol: data, pads and Reed-Solomon check
 * codewords. EncodeDataMatrixText turns bytes into codewords, and BuildDataMatrixCodewords fits
 * them to a row of the symbol size table. Apart from one fixed sequence and one refusal, the
 * results are judged by the reader's own corrector and data decoder, so writer and reader must
 * agree on the layout.
 */
#include "writer/DataMatrixCodewords.h"

#include "core/ReedSolomon.h"
#include "core/Status.h"
#include "readers/datamatrix/DataMatrixDataDecoder.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "writer/DataMatrixEncoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BuildDataMatrixCodewords;
using Solvaren::DataMatrixCheckPosition;
using Solvaren::DataMatrixEncodation;
using Solvaren::EncodeDataMatrixText;
using Bytes = std::vector<uint8_t>;

DataMatrixEncodation Encode(const Bytes& text) {
    return EncodeDataMatrixText(text.data(), static_cast<int32_t>(text.size()));
}

// Digit pairs become 130 plus their value: 12 gives 142, 34 gives 164, 56 gives 186. These three
// fill the 10 x 10 symbol without a pad, and the remaining five are check codewords.
TEST(DataMatrixCodewords, SixDigitsInTheSmallestSquare) {
    const DataMatrixSymbolTableRow& size = *FindDataMatrixSymbolSize(10, 10);
    const Bytes text{'1', '2', '3', '4', '5', '6'};
    std::vector<uint8_t> symbol;
    ASSERT_EQ(BuildDataMatrixCodewords(Encode(text), size, &symbol), 0);
    EXPECT_EQ(symbol, (std::vector<uint8_t>{142, 164, 186, 114, 25, 5, 88, 102}));
}

// Eight digits make four codewords, one more than the three that 10 x 10 holds.
TEST(DataMatrixCodewords, DataBeyondTheCapacityIsRefused) {
    const DataMatrixSymbolTableRow& size = *FindDataMatrixSymbolSize(10, 10);
    const Bytes text{'1', '2', '3', '4', '5', '6', '7', '8'};
    std::vector<uint8_t> symbol;
    EXPECT_EQ(BuildDataMatrixCodewords(Encode(text), size, &symbol), Solvaren::kStatusDataTooLarge);
}

// Every block checks clean with the reader's corrector and the reader's decoder gives the text back, through
// pads, Base 256 randomising and the interleaving of several blocks (144 x 144 with blocks of 156 and 155).
TEST(DataMatrixCodewords, BlocksCorrectCleanAndDecodeToTheText) {
    struct Row {
        std::string name;
        Bytes text;
        int rows;
        int columns;
    };
    std::string digits;
    for (int k = 0; k < 312; ++k) {
        digits += "1234567890";
    }
    // 3116 digits pack into 1558 codewords, exactly the capacity of 144 x 144: eight blocks of 156
    // and two of 155.
    digits.resize(3116);
    Bytes high(300);
    for (size_t i = 0; i < high.size(); ++i) {
        // Values 128 to 227 cost two codewords each in ASCII and one in Base 256, which keeps the
        // text in a single long run.
        high[i] = static_cast<uint8_t>(128 + i % 100);
    }
    const std::vector<Row> rows{
        {"pads", Bytes{'A'}, 12, 12},
        {"C40 with pads", Bytes(30, 'A'), 22, 22},
        {"Base 256 then ASCII", Bytes{0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 'a', 'b'}, 16, 16},
        {"long Base 256 run, four blocks", high, 72, 72},
        {"two blocks", Bytes(300, '5'), 52, 52},
        {"rectangle", Bytes{'A', 'B', 'C'}, 12, 26},
        {"four blocks", Bytes(700, '7'), 72, 72},
        {"144 x 144 full", Bytes(digits.begin(), digits.end()), 144, 144},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DataMatrixSymbolTableRow& size = *FindDataMatrixSymbolSize(row.rows, row.columns);
        std::vector<uint8_t> symbol;
        ASSERT_EQ(BuildDataMatrixCodewords(Encode(row.text), size, &symbol), 0);
        const int capacity = DataMatrixDataCodewords(size);
        const int blocks = size[kBlocks];
        // The table holds the check codewords of the whole symbol, shared evenly among the blocks.
        const int check = size[kCheckCodewords] / blocks;
        ASSERT_EQ(static_cast<int>(symbol.size()), capacity + size[kCheckCodewords]);
        // 256 is the field size and 0x12D the polynomial that Data Matrix uses for its field; with
        // another one, correct blocks would look damaged.
        Solvaren::ReedSolomon8Bit corrector(256, 0x12D);
        for (int b = 0; b < blocks; ++b) {
            SCOPED_TRACE(b);
            std::vector<uint8_t> block;
            // Data codewords are dealt to the blocks in turn, so block b owns positions b, b +
            // blocks and so on. With 1558 codewords and ten blocks, blocks 8 and 9 come out one
            // shorter.
            for (int i = b; i < capacity; i += blocks) {
                block.push_back(symbol[static_cast<size_t>(i)]);
            }
            for (int j = 0; j < check; ++j) {
                block.push_back(symbol[static_cast<size_t>(DataMatrixCheckPosition(size, b, j))]);
            }
            EXPECT_EQ(corrector.Correct(block.data(), static_cast<int>(block.size()), check), 0);
            // A count of 0 demands that nothing was repaired: the check codewords must match the
            // data exactly, not just closely enough to correct.
            EXPECT_EQ(corrector.GetCorrected(), 0);
        }
        DataMatrixSampleResult sample;
        // The data part comes first in the symbol, so passing the capacity as length shows the
        // decoder data and pads but no check codewords.
        EXPECT_TRUE(DecodeDataMatrixData(symbol.data(), capacity, &sample));
        EXPECT_EQ(sample.value, row.text);
    }
}

}} // namespace
