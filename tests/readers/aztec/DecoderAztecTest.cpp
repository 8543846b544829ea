#include "readers/aztec/DecoderAztec.h"

#include "core/BitStream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Solvaren::BitStream;
using Solvaren::DecoderAztec;

// A stream holding exactly the bits of the text ('0' and '1'; spaces are skipped).
BitStream Bits(const std::string& bits) {
    std::string clean;
    for (const char c : bits) {
        if (c != ' ') {
            clean.push_back(c);
        }
    }
    BitStream stream;
    EXPECT_TRUE(stream.SetSizeInBits(static_cast<int>(clean.size()) + 8));
    for (const char c : clean) {
        EXPECT_TRUE(stream.WriteBit(c == '1'));
    }
    return stream;
}

std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(DecoderAztec, BitStrings) {
    struct Row {
        std::string name;
        std::string bits;
        int status;
        std::string value;
    };
    // Upper: A 00010, B 00011, P/S 00000, L/L 11100, D/L 11110, B/S 11111; Punct FLG 00000; Digit 1 0011, 2 0100.
    const std::vector<Row> rows{
        {"A1: A, D/L, 1", "00010 11110 0011", 0, "A1"},
        {"Aa: L/L, U/S A, a", "11100 11100 00010 00010", 0, "Aa"},
        {"B/S of 31 bytes", "11111 00000 00000000000" + Repeat("01000001", 31), 0, std::string(31, 'A')},
        {"B/S of 2 bytes keeps NUL and 0xFF", "11111 00010 00000000 11111111 00011", 0,
         std::string("\x00\xFF"
                     "B",
                     3)},
        {"FLG(0) first: nothing", "00000 00000 000 00010", 0, "A"},
        {"FLG(0) after AB: GS", "00010 00011 00000 00000 000", 0, "AB\x1D"},
        {"FLG(0) after A: second position", "00010 00000 00000 000 00011", 0, "AB"},
        {"FLG(0) after 12 in Digit: second position", "11110 0011 0100 0000 00000 000 0011", 0, "121"},
        {"FLG(0) after 1 in Digit: GS", "11110 0011 0000 00000 000 0011", 0,
         "1\x1D"
         "1"},
        {"FLG(2) drops its two digits", "00010 00000 00000 010 0011 1000 00011", 0, "AB"},
        {"FLG(7) ends with status 6", "00010 00000 00000 111", 6, ""},
        {"three trailing bits", "00010 101", 0, "A"},
        {"Punct pairs: CR LF and '. '", "00000 00010 00000 00011", 0, "\r\n. "},
        {"Mixed, Punct latch, then back to Upper", "11101 10100 11110 00110 11111 00010", 0, "@!A"},
        {"B/S count past the data", "11111 00011 01000001", 4, ""},
        {"M/L, P/L, U/L back to Upper", "11101 11110 11111 00010", 0, "A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream = Bits(row.bits);
        DecoderAztec decoder(&stream);
        EXPECT_EQ(decoder.Decode(), row.status);
        if (row.status == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder.GetData()), decoder.GetLength()), row.value);
        }
    }
}

TEST(DecoderAztec, OutputBufferOfFourTimesTheStream) {
    BitStream stream;
    ASSERT_TRUE(stream.SetSizeInBits(16));
    DecoderAztec decoder(&stream);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(decoder.Append('x'));
    }
    EXPECT_FALSE(decoder.Append('x'));
    EXPECT_EQ(decoder.GetLength(), 8);
    EXPECT_FALSE(decoder.Reserve(0));
}

} // namespace
