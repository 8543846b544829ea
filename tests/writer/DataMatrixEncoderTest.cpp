#include "writer/DataMatrixEncoder.h"

#include "readers/datamatrix/DataMatrixDataDecoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::DataMatrixEncodation;
using Solvaren::EncodeDataMatrixText;
using Solvaren::kDataMatrixBase256;
using Bytes = std::vector<uint8_t>;

DataMatrixEncodation Encode(const Bytes& text) {
    return EncodeDataMatrixText(text.data(), static_cast<int32_t>(text.size()));
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Repeat(const std::string& piece, int times) {
    Bytes out;
    for (int k = 0; k < times; ++k) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

Bytes Concat(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The symbol carries Base 256 runs randomised by position; the reader undoes that, so the round trip does it
// here the way the standard defines it, independently of the writer.
std::vector<uint8_t> AsSymbolCodewords(const DataMatrixEncodation& e) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < e.codewords.size(); ++i) {
        int value = e.codewords[i];
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 255);
        const bool insideRun = i > 0 && e.modes[i] == kDataMatrixBase256 && e.modes[i - 1] == kDataMatrixBase256;
        if (insideRun) {
            value = (value + (149 * static_cast<int>(i + 1)) % 255 + 1) % 256;
        }
        out.push_back(static_cast<uint8_t>(value));
    }
    // A few pads, as in a symbol with room to spare: the first 129, the others 253-state by position.
    out.push_back(129);
    for (int k = 0; k < 2; ++k) {
        const int r = 149 * static_cast<int>(out.size() + 1) % 253;
        out.push_back(static_cast<uint8_t>(r <= 124 ? r + 130 : r - 124));
    }
    return out;
}

// The reader's own data decoder must give the text back.
void ExpectRoundTrip(const Bytes& text) {
    const DataMatrixEncodation e = Encode(text);
    SCOPED_TRACE(::testing::PrintToString(e.codewords));
    ASSERT_EQ(e.codewords.size(), e.modes.size());
    const std::vector<uint8_t> symbol = AsSymbolCodewords(e);
    DataMatrixSampleResult sample;
    EXPECT_TRUE(DecodeDataMatrixData(symbol.data(), static_cast<int>(symbol.size()), &sample));
    EXPECT_EQ(sample.value, text);
}

TEST(DataMatrixEncoder, CodewordTable) {
    struct Row {
        std::string name;
        Bytes text;
        std::vector<int32_t> codewords;
    };
    std::vector<int32_t> thirtyA{230};
    for (int k = 0; k < 10; ++k) {
        thirtyA.insert(thirtyA.end(), {89, 191});
    }
    thirtyA.push_back(254);
    const std::vector<Row> rows{
        {"digit pairs", ToBytes("123456"), {142, 164, 186}},
        {"odd digit count", ToBytes("12345"), {142, 164, 54}},
        {"byte 200 through the upper shift", {200}, {235, 73}},
        {"thirty capitals in C40", Repeat("A", 30), thirtyA},
        // The last byte alone in ASCII after a clean C40 end.
        {"C40 and one whole byte left", Repeat("A", 13), {230, 89, 191, 89, 191, 89, 191, 89, 191, 254, 66}},
        // '!' is two values and the second would be left alone: the two capitals before it close the run with
        // Shift 1 and '!' goes to ASCII, so no shift dangles at the unlatch.
        {"C40 end split over a shifted byte",
         Concat(Repeat("A", 14), ToBytes("!")),
         {230, 89, 191, 89, 191, 89, 191, 89, 191, 89, 177, 254, 34}},
        {"Text end split over a shifted capital",
         Concat(Repeat("a", 14), ToBytes("A")),
         {239, 89, 191, 89, 191, 89, 191, 89, 191, 89, 177, 254, 66}},
        {"empty", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DataMatrixEncodation e = Encode(row.text);
        EXPECT_EQ(e.codewords, row.codewords);
        if (!row.text.empty()) {
            ExpectRoundTrip(row.text);
        }
    }
}

// Each mode is entered where it is the cheapest, with its latch first.
TEST(DataMatrixEncoder, EachModeWinsItsText) {
    struct Row {
        std::string name;
        Bytes text;
        int32_t latch;
    };
    const std::vector<Row> rows{
        {"C40", ToBytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 230},
        {"Text", ToBytes("abcdefghijklmnopqrstuvwxyz"), 239},
        {"X12", ToBytes("A*B>C\rD*E>F\rG*H>I\rJ*K>L\r"), 238},
        {"EDIFACT", ToBytes("A.B.C.D.E.F.G.H.I.J.K.L"), 240},
        {"Base 256", Bytes(12, 0xC8), 231},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DataMatrixEncodation e = Encode(row.text);
        ASSERT_FALSE(e.codewords.empty());
        EXPECT_EQ(e.codewords.front(), row.latch);
        ExpectRoundTrip(row.text);
    }
}

TEST(DataMatrixEncoder, LongBase256RunTakesTwoLengthCodewords) {
    struct Row {
        int32_t bytes;
        std::vector<int32_t> head;
    };
    const Row rows[] = {{249, {231, 249}}, {250, {231, 250, 0}}, {300, {231, 250, 50}}, {1000, {231, 253, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        // High bytes below 232: each costs one codeword in Base 256 and two in ASCII, so the run never breaks.
        Bytes text(static_cast<size_t>(row.bytes));
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<uint8_t>(128 + i % 100);
        }
        const DataMatrixEncodation e = Encode(text);
        ASSERT_GE(e.codewords.size(), row.head.size());
        EXPECT_EQ(std::vector<int32_t>(e.codewords.begin(), e.codewords.begin() + row.head.size()), row.head);
        EXPECT_EQ(e.codewords.size(), row.head.size() + text.size());
        ExpectRoundTrip(text);
    }
}

// Texts where the look-ahead picks X12 or EDIFACT at a byte that mode cannot hold. Latching there would
// unlatch at once and pick the same again, without end and without bound on the codewords.
TEST(DataMatrixEncoder, ModeThatCannotHoldTheNextByteIsNotLatched) {
    const std::vector<Bytes> texts{
        ToBytes("\xB2XZ \rX X*1B>*A"),
        ToBytes("F\rH0 J[ :?I??JF<?A="),
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectRoundTrip(texts[i]);
    }
}

// Mixed texts cross every pair of modes; the reader gives each back.
TEST(DataMatrixEncoder, MixedTextsRoundTrip) {
    const std::vector<Bytes> texts{
        ToBytes("Hello, World! 1234567890"),
        ToBytes("ABCDEFGHIJKL0123456789abcdefghijkl\r*>ABC"),
        ToBytes("A*B>C\rD*E>F\rG*H>I\rJ*K>L\rM"),
        ToBytes("A*B>C\rD*E>F\rG*H>I\rJ*K>L\rMN"),
        ToBytes("A.B.C.D.E.F.G.H.I.J.K.L.M"),
        ToBytes("A.B.C.D.E.F.G.H.I.J.K.L.Mab"),
        ToBytes("A.B.C.D.E.F.G.H.I.J.K.L1234"),
        Concat(Bytes(8, 0xE8), ToBytes("ABCDEFGHIJKLMNOP")),
        Concat(ToBytes("ABCDEFGHIJKLMNOP"), Bytes{0xC8, 0xE9, 0xEA, 0xF1, 0x80, 0xFF}),
        Concat(Repeat("A", 20), Bytes{0xC1, 'B', 'C', 0xE1}),
        Concat(Repeat("a", 20), Bytes{0xE1, 'b', 0xC1, '~', 0x7F}),
        Concat(Repeat("A", 15), Bytes{0x00, 0x1F}),
        Concat(Repeat("A", 14), Bytes{0xC1}),
        Concat(Repeat("A", 14), Bytes{0xA1}),
        Concat(Repeat("a", 13), Bytes{0xE1, 0xA1, 0xA1}),
        ToBytes("`{|}~abcdefghijklmnop[\\]^_"),
        Repeat("1234567890", 40),
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectRoundTrip(texts[i]);
    }
}

// Pseudo-random texts over alphabets that favour one mode or mix them; every one must come back.
TEST(DataMatrixEncoder, GeneratedTextsRoundTrip) {
    const std::vector<std::string> alphabets{
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !",
        "abcdefghijklmnopqrstuvwxyz0123456789 A.",
        "ABCXYZ0189 \r*>a",
        "ABCDEFGHIJ.,:;<=>?@[]^_ 0123",
        "0123456789",
    };
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (size_t a = 0; a < alphabets.size() + 1; ++a) {
        for (int trial = 0; trial < 200; ++trial) {
            const int length = static_cast<int>(next() % 40);
            Bytes text;
            for (int k = 0; k < length; ++k) {
                if (a == alphabets.size()) {
                    text.push_back(static_cast<uint8_t>(next() % 256));
                } else {
                    const std::string& alphabet = alphabets[a];
                    const uint32_t pick = next() % (alphabet.size() + 1);
                    text.push_back(pick == alphabet.size() ? static_cast<uint8_t>(128 + next() % 128)
                                                           : static_cast<uint8_t>(alphabet[pick]));
                }
            }
            SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(trial));
            ExpectRoundTrip(text);
        }
    }
}

}} // namespace
