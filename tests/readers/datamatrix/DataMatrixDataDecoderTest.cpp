/*
 * Checks how Data Matrix codewords become bytes at three levels: codeword lists given straight to
 * the decoder, whole symbols drawn as bitmaps and read back by the reader, and the rule for what
 * an FNC1 means at its position. The direct tests compare the bytes left in the sample as well as
 * the return value. The symbol test starts from data codewords, adds pads and check codewords, and
 * uses the placement map to turn bits into modules. Base 256 bytes depend on their position, so a
 * codeword inserted before them changes how they must be written.
 */
#include "readers/datamatrix/DataMatrixDataDecoder.h"

#include "core/BarcodeReader.h"
#include "core/ReaderSettings.h"
#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/ReedSolomonEncoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Bytes = std::vector<uint8_t>;

// A byte of a Base 256 segment at its 1-based position, randomised as the encoder writes it.
uint8_t Randomised255(int value, int position) {
    // At position 2 the offset is 149 * 2 % 255 + 1 = 44, so a length of 0 is written as 44 and a
    // length of 1 as 45. Larger sums wrap at 256.
    return static_cast<uint8_t>((value + (149 * position) % 255 + 1) % 256);
}

TEST(DataMatrixDataDecoder, CodewordTable) {
    struct Row {
        std::string name;
        // In ASCII mode a character is its code plus one, so 66 is A, and 130 to 229 are the digit
        // pairs 00 to 99.
        Bytes codewords;
        bool decoded;
        // Compared on failure too: what was decoded before the failing codeword stays, like the A
        // in the row that ends with codeword 0.
        Bytes value;
    };
    const std::vector<Row> rows{
        {"ASCII and a pad that ends it", {66, 67, 129, 66}, true, {'A', 'B'}},
        {"digit pairs", {130, 229}, true, {'0', '0', '9', '9'}},
        {"upper shift", {235, 66}, true, {193}},
        {"upper shift as the last codeword", {66, 235}, true, {'A'}},
        {"06 macro", {237, 66}, true, {91, 41, 62, 30, 48, 54, 29, 'A', 30, 4}},
        {"05 macro", {236, 66}, true, {91, 41, 62, 30, 48, 53, 29, 'A', 30, 4}},
        {"macro as the second codeword", {66, 237}, false, {'A'}},
        {"FNC1 first gives nothing", {232, 66}, true, {'A'}},
        {"FNC1 third gives GS", {66, 67, 232, 68}, true, {'A', 'B', 29, 'C'}},
        {"FNC1 second after FNC1 first gives GS", {232, 232, 66}, true, {29, 'A'}},
        {"FNC1 second alone gives nothing", {66, 232, 67}, true, {'A', 'B'}},
        {"structured append header", {233, 0x12, 1, 1, 66}, true, {'A'}},
        {"structured append with FNC1 at 5 and 6", {233, 0x12, 1, 1, 232, 232, 66}, true, {29, 'A'}},
        {"structured append too short", {233, 0x12, 1, 1}, false, {}},
        {"233 not first", {66, 233}, false, {'A'}},
        {"C40", {230, 91, 11}, true, {'A', 'I', 'M'}},
        {"Text", {239, 91, 11}, true, {'a', 'i', 'm'}},
        {"C40 unlatch, then ASCII", {230, 91, 11, 254, 66}, true, {'A', 'I', 'M', 'A'}},
        {"C40 latch as the last codeword", {66, 230}, true, {'A'}},
        {"C40 with one codeword left goes to ASCII", {230, 91, 11, 66}, true, {'A', 'I', 'M', 'A'}},
        {"C40 holding FNC1", {230, 10, 121}, false, {}},
        {"C40 pair above 63999", {230, 250, 1}, false, {}},
        {"C40 pair 250 0 gives 63999", {230, 250, 0}, true, {'Z', 'Z', 'Z'}},
        {"C40 pair 0 1 gives 0", {230, 0, 1}, true, {0}},
        {"C40 pair 0 0 gives -1", {230, 0, 0}, false, {}},
        {"Text pair 250 0 gives 63999", {239, 250, 0}, true, {'z', 'z', 'z'}},
        {"Text pair 0 0 gives -1", {239, 0, 0}, false, {}},
        {"X12", {238, 89, 233}, true, {'A', 'B', 'C'}},
        {"X12 pair above 63999", {238, 250, 1}, false, {}},
        {"X12 pair 250 0 gives 63999", {238, 250, 0}, true, {'Z', 'Z', 'Z'}},
        {"X12 pair 0 1 gives 0", {238, 0, 1}, true, {13, 13, 13}},
        {"X12 pair 0 0 gives -1", {66, 238, 0, 0, 254, 67}, false, {'A'}},
        // The unlatch's codeword ends with padding bits: 192 holds the unlatch's last two bits, not a digit pair.
        {"EDIFACT unlatch in the third value resumes after the third codeword", {240, 4, 39, 192}, true, {'A', 'B'}},
        {"EDIFACT unlatch in the third value, then ASCII", {240, 4, 39, 192, 68}, true, {'A', 'B', 'C'}},
        {"EDIFACT unlatch in the second value resumes at the third codeword", {240, 5, 240, 68}, true, {'A', 'C'}},
        {"EDIFACT unlatch in the first value resumes at the second codeword", {240, 124, 68, 69}, true, {'C', 'D'}},
        {"EDIFACT with fewer than three codewords left", {240, 66, 67}, true, {'A', 'B'}},
        {"Base 256 length 0 takes the rest",
         {231, Randomised255(0, 2), Randomised255('x', 3), Randomised255('y', 4)},
         true,
         {'x', 'y'}},
        {"Base 256 length 1", {231, Randomised255(1, 2), Randomised255('x', 3), 66}, true, {'x', 'A'}},
        {"Base 256 length beyond the data", {231, Randomised255(5, 2), Randomised255('x', 3)}, false, {}},
        {"Base 256 without its length", {66, 231}, false, {'A'}},
        {"254 at the end", {66, 254}, true, {'A'}},
        {"254 before a pad", {66, 254, 129, 77}, true, {'A'}},
        {"254 before data", {66, 254, 66}, false, {'A'}},
        {"ECI", {241, 27, 66}, false, {}},
        {"reader programming", {234, 66}, false, {}},
        {"codeword 0", {66, 0}, false, {'A'}},
        {"no codewords", {}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DataMatrixSampleResult sample;
        // Stale bytes show that the decoder replaces the old value, even when it fails or gets no
        // codewords.
        sample.value = {1, 2, 3};
        EXPECT_EQ(DecodeDataMatrixData(row.codewords.data(), static_cast<int>(row.codewords.size()), &sample),
                  row.decoded);
        EXPECT_EQ(sample.value, row.value);
    }
}

// Base 256 lengths of 250 and more take a second codeword.
TEST(DataMatrixDataDecoder, LongBase256Segment) {
    // The length is split as 249 + 300 / 250 = 250 and 300 % 250 = 50. These take positions 2 and
    // 3, so the data starts at position 4.
    Bytes codewords{231, Randomised255(250, 2), Randomised255(50, 3)};
    Bytes expected;
    for (int k = 0; k < 300; ++k) {
        expected.push_back(static_cast<uint8_t>(k * 7));
        // The size before the push, plus one, is the 1-based position of the byte being added.
        codewords.push_back(Randomised255(k * 7 % 256, static_cast<int>(codewords.size()) + 1));
    }
    DataMatrixSampleResult sample;
    EXPECT_TRUE(DecodeDataMatrixData(codewords.data(), static_cast<int>(codewords.size()), &sample));
    EXPECT_EQ(sample.value, expected);
}

// A 14 x 14 symbol (8 data and 10 check codewords) of the data codewords, padded, drawn with 4 px modules after
// a quiet zone of two modules.
OwnedBitmap Symbol14(Bytes data) {
    // The data must be exactly six codewords: the pads then take positions 7 and 8, and the fixed
    // value of the second is right only there.
    data.push_back(129);
    // The second pad is randomised at position 8: 129 + (149 * 8) mod 253 + 1 - 254.
    data.push_back(56);
    // The 8 + 10 codewords hold 144 bits, which fill the 12 x 12 modules inside the border.
    const std::vector<int> word = Solvaren::Test::ReedSolomonEncode(Solvaren::ReedSolomon(256, 0x12D),
                                                                    std::vector<int>(data.begin(), data.end()), 10);
    DataMatrixCandidate placed;
    // ASSERT_TRUE needs a function returning void, so the placement is checked with EXPECT_TRUE.
    EXPECT_TRUE(PlaceDataMatrixModules(&placed, 14, 14));
    // 14 modules plus two quiet ones on each side, at 4 px each, make 72.
    std::vector<std::string> rows(72, std::string(72, '.'));
    for (int r = 0; r < 14; ++r) {
        for (int c = 0; c < 14; ++c) {
            bool dark = false;
            // Where two border rules meet in a corner they agree: the top right module, for
            // example, is light by both alternating sides.
            if (c == 0 || r == 13) {
                dark = true;
            } else if (r == 0) {
                dark = c % 2 == 0;
            } else if (c == 13) {
                dark = r % 2 == 1;
            } else {
                // The map covers only the interior, hence the shift by one. An entry holds a
                // zero-based codeword index above a one-byte bit mask: 0x0204 tests mask 0x04 in
                // word[2]. An entry of 0 stays light.
                const int cell = placed.placementMap[static_cast<std::size_t>((r - 1) * 12 + c - 1)];
                dark = cell != 0 && (word[static_cast<std::size_t>(cell >> 8)] & (cell & 0xFF)) != 0;
            }
            for (int y = 0; dark && y < 4; ++y) {
                rows[static_cast<std::size_t>(8 + 4 * r + y)].replace(static_cast<std::size_t>(8 + 4 * c), 4, "####");
            }
        }
    }
    return Solvaren::Test::BitmapFromRows(rows);
}

// The X12 pair 0 0 read from a whole symbol: no value with a stray byte, and nothing outside the tables.
TEST(DataMatrixDataDecoder, X12PairsReadFromASymbol) {
    struct Row {
        std::string name;
        Bytes data;
        std::vector<std::string> values;
    };
    const std::vector<Row> rows{
        {"pair 0 1", {66, 238, 0, 1, 254, 67}, {"A\r\r\rB"}},
        {"pair 0 0", {66, 238, 0, 0, 254, 67}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap symbol = Symbol14(row.data);
        ReaderDataMatrix reader(nullptr);
        Solvaren::BarcodeResultList out;
        // Read returns 0 for both rows, so a symbol that cannot be decoded shows only in the list
        // of values.
        EXPECT_EQ(reader.Read(ReaderSettings{}, symbol.view, &out), 0);
        std::vector<std::string> values;
        for (const auto& result : out) {
            if (result->GetType() != 0) {
                // The explicit length keeps a zero byte from cutting the string short.
                values.emplace_back(reinterpret_cast<const char*>(result->GetValue()), result->GetValueLength());
            }
        }
        EXPECT_EQ(values, row.values);
    }
}

// In the terms of the codeword table, 0 and 1 write nothing and 2 gives GS. The first flag moves
// the special positions from 1 and 2 to 5 and 6, behind the four codewords of a structured append
// header. The second says that an FNC1 stood in the first position, which makes the next one a GS.
TEST(DataMatrixDataDecoder, Fnc1Meaning) {
    EXPECT_EQ(DataMatrixFnc1Meaning(1, false, false), 0);
    EXPECT_EQ(DataMatrixFnc1Meaning(2, false, false), 1);
    EXPECT_EQ(DataMatrixFnc1Meaning(2, false, true), 2);
    EXPECT_EQ(DataMatrixFnc1Meaning(5, false, false), 2);
    EXPECT_EQ(DataMatrixFnc1Meaning(5, true, false), 0);
    EXPECT_EQ(DataMatrixFnc1Meaning(6, true, true), 2);
    EXPECT_EQ(DataMatrixFnc1Meaning(6, true, false), 1);
    EXPECT_EQ(DataMatrixFnc1Meaning(3, true, true), 2);
}

}} // namespace
