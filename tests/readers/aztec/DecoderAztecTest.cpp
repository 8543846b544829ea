/*
 * Checks the Aztec bit decoder by itself, with hand-written bit strings in place of a sampled
 * symbol. A table of rows is turned into streams by the helpers; a fresh decoder runs over each
 * one, and its status, then its bytes, are compared with the row. A second test leaves decoding
 * out and fills the output buffer directly, to pin down its limit.
 */
#include "readers/aztec/DecoderAztec.h"

#include "core/BitStream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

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
    // The eight extra bits are capacity only; the rows about padding and cut-off data count on the
    // data ending at the last bit written. EXPECT is used because gtest's ASSERT macros need a
    // function returning void.
    EXPECT_TRUE(stream.SetSizeInBits(static_cast<int>(clean.size()) + 8));
    for (const char c : clean) {
        EXPECT_TRUE(stream.WriteBit(c == '1'));
    }
    return stream;
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Worked count for the long binary shift: 11111 starts it, five zero bits defer to an eleven-bit
// field, and that field's 0 stands for 31 bytes. Short shifts hold the count in the five bits, so
// 00010 means two. For padding, eleven ones after A are dropped, while twelve are taken as a shift
// without its data and give status 4.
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
        // Up to eleven ones pad the last 12-bit codeword.
        {"eleven padding ones after A", "00010 11111 11111 1", 0, "A"},
        {"ten padding ones after A", "00010 11111 11111", 0, "A"},
        {"B/S 31 with a 0 after it", "00010 11111 11111 0", 4, ""},
        {"B/S 31 with two ones after it", "00010 11111 11111 11", 4, ""},
        {"M/L, P/L, U/L back to Upper", "11101 11110 11111 00010", 0, "A"},
        // Structured append: M/L U/L first, the ID between spaces, position and count letters; then the message.
        {"structured append: ' Z1 ', D, G, then 34",
         "11101 11101 00001 11011 11110 0011 1110 00001 00101 01000 11110 0101 0110", 0, "34"},
        {"structured append without an ID: B, C, then A", "11101 11101 00011 00100 00010", 0, "A"},
        {"structured append: FLG(0) after the header is in first position",
         "11101 11101 00011 00100 00000 00000 000 00010 00011", 0, "AB"},
        {"structured append: an unfinished header stays", "11101 11101 00001 11011", 0, " Z"},
        {"M/L U/L after a character opens no header", "00010 11101 11101 00011", 0, "AB"},
        // A binary shift ends in the mode whose codeword it was.
        {"D/L, U/S, B/S: Upper after the bytes", "11110 0101 1111 11111 00001 01101000 01010", 0, "3hI"},
        {"L/L, U/S, B/S: Upper after the bytes", "11100 11100 11111 00001 01101000 00010", 0, "hA"},
        {"L/L, B/S: Lower after the bytes", "11100 11111 00001 01101000 00010", 0, "ha"},
        {"M/L, B/S: Mixed after the bytes", "11101 11111 00001 01101000 10100", 0, "h@"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream = Bits(row.bits);
        // The decoder is given a pointer, so the stream is declared first and outlives it.
        DecoderAztec decoder(&stream);
        EXPECT_EQ(decoder.Decode(), row.status);
        // Rows with a nonzero status leave their value empty as a filler; the output is not
        // compared for them.
        if (row.status == 0) {
            // The explicit length keeps bytes after a NUL in the comparison.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder.GetData()), decoder.GetLength()), row.value);
        }
    }
}

// The limit follows the stream's size, not its content: no bit is written here, yet 16 bits, or 2
// bytes, give room for 2 * 4 = 8 characters.
TEST(DecoderAztec, OutputBufferOfFourTimesTheStream) {
    BitStream stream;
    ASSERT_TRUE(stream.SetSizeInBits(16));
    DecoderAztec decoder(&stream);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(decoder.Append('x'));
    }
    // The ninth character is refused and must leave the length at 8.
    EXPECT_FALSE(decoder.Append('x'));
    EXPECT_EQ(decoder.GetLength(), 8);
    // With the buffer full, even a request for zero is expected to fail.
    EXPECT_FALSE(decoder.Reserve(0));
}

}} // namespace
