#include "readers/datamatrix/DataMatrixDataDecoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A byte of a Base 256 segment at its 1-based position, randomised as the encoder writes it.
uint8_t Randomised255(int value, int position) {
    return static_cast<uint8_t>((value + (149 * position) % 255 + 1) % 256);
}

TEST(DataMatrixDataDecoder, CodewordTable) {
    struct Row {
        std::string name;
        Bytes codewords;
        bool decoded;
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
        {"X12", {238, 89, 233}, true, {'A', 'B', 'C'}},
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
        sample.value = {1, 2, 3};
        EXPECT_EQ(DecodeDataMatrixData(row.codewords.data(), static_cast<int>(row.codewords.size()), &sample),
                  row.decoded);
        EXPECT_EQ(sample.value, row.value);
    }
}

// Base 256 lengths of 250 and more take a second codeword.
TEST(DataMatrixDataDecoder, LongBase256Segment) {
    Bytes codewords{231, Randomised255(250, 2), Randomised255(50, 3)};
    Bytes expected;
    for (int k = 0; k < 300; ++k) {
        expected.push_back(static_cast<uint8_t>(k * 7));
        codewords.push_back(Randomised255(k * 7 % 256, static_cast<int>(codewords.size()) + 1));
    }
    DataMatrixSampleResult sample;
    EXPECT_TRUE(DecodeDataMatrixData(codewords.data(), static_cast<int>(codewords.size()), &sample));
    EXPECT_EQ(sample.value, expected);
}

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

} // namespace
