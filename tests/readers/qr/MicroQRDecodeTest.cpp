/*
 * Checks the stages of Micro QR decoding one at a time: matching the format word, reading
 * codewords from the grid, correcting them and turning data bits into output bytes. Each test
 * fills in just the MicroQRSymbol fields its stage needs, so a failure points to one stage. The
 * version and symbol number set by hand stand in for what earlier stages would have found, and
 * they must belong together, since the tables and bit layouts depend on them.
 */
#include "readers/qr/MicroQRSymbol.h"
#include "support/FixtureTable.h"

#include <bit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::ReadFixtureTable;

// Bytes of a bit string ('0'/'1', spaces ignored), zero-filled to `bytes`.
std::vector<uint8_t> Pack(const std::string& bits, int bytes) {
    std::vector<uint8_t> out(static_cast<std::size_t>(bytes), 0);
    int k = 0;
    for (const char c : bits) {
        if (c == ' ') {
            continue;
        }
        if (c == '1') {
            // The first bit goes to the top of the first byte: bit 0 sets 0x80 in byte 0, bit 9
            // sets 0x40 in byte 1. The string may hold at most 8 * bytes bits.
            out[static_cast<std::size_t>(k / 8)] |= static_cast<uint8_t>(0x80 >> (k % 8));
        }
        ++k;
    }
    return out;
}

std::string Value(const MicroQRSymbol& s) {
    // Built with an explicit length, so a NUL byte in the output does not cut the string short.
    return std::string(reinterpret_cast<const char*>(s.output.data()), static_cast<std::size_t>(s.outputLength));
}

// A grid of the version's size carrying the format word in the reader's bit order.
MicroQRSymbol WithFormat(int version, int word) {
    MicroQRSymbol s;
    s.version = version;
    const auto n = static_cast<std::size_t>(MicroQRSizeTable[static_cast<std::size_t>(version - 1)].modules);
    s.grid.assign(n, std::vector<bool>(n, false));
    // Bits 14 to 7 go to row 8, columns 1 to 8, and bits 6 to 0 to column 8, from row 7 up to row
    // 1. The corner (8, 8) belongs to the first loop alone.
    int bit = 14;
    for (int c = 1; c <= 8; ++c) {
        s.grid[8][static_cast<std::size_t>(c)] = ((word >> bit--) & 1) != 0;
    }
    for (int r = 7; r >= 1; --r) {
        s.grid[static_cast<std::size_t>(r)][8] = ((word >> bit--) & 1) != 0;
    }
    return s;
}

TEST(MicroQRFormat, TableEqualsTheReferenceCodes) {
    const auto rows = ReadFixtureTable("microqr-format-codes.tsv");
    ASSERT_EQ(rows.size(), MicroQRFormatTable.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(std::stoi(rows[i][0]), static_cast<int>(i));
        // Columns 5 and 6 hold the same code in hexadecimal and in binary.
        EXPECT_EQ(MicroQRFormatTable[i], std::stoi(rows[i][5], nullptr, 16));
        EXPECT_EQ(MicroQRFormatTable[i], std::stoi(rows[i][6], nullptr, 2));
    }
}

TEST(MicroQRFormat, EntriesOfMfourQAreAcceptedAtDistanceZero) {
    for (const int word : {0x31D4, 0x3E8D}) {
        SCOPED_TRACE(word);
        int code = -1;
        int distance = -1;
        EXPECT_TRUE(MatchMicroQRFormat(word, &code, &distance));
        EXPECT_EQ(code, word);
        EXPECT_EQ(distance, 0);
    }
    // Without the standard's format mask 0x4445 the word is 0x7AC8; its top five bits, 111 and 10,
    // are symbol number 7 and mask 2.
    MicroQRSymbol s = WithFormat(4, 0x3E8D);
    EXPECT_TRUE(ReadMicroQRFormat(s));
    EXPECT_EQ(s.symbolNumber, 7);
    EXPECT_EQ(s.mask, 2);
}

// Every 15-bit word: accepted as the one code within 3 bits, otherwise rejected.
TEST(MicroQRFormat, EveryWordMatchesTheCodeWithinThreeBits) {
    for (int word = 0; word < 0x8000; ++word) {
        int nearest = -1;
        // One more than the 15 bits that can differ, so the first entry is always taken.
        int best = 16;
        for (const int entry : MicroQRFormatTable) {
            const int d = std::popcount(static_cast<unsigned>(entry ^ word));
            if (d < best) {
                best = d;
                nearest = entry;
            }
        }
        int code = -1;
        int distance = -1;
        const bool accepted = MatchMicroQRFormat(word, &code, &distance);
        // No word is within 3 bits of two codes, since codes of this BCH(15,5) set differ in at
        // least 7 bits; which entry wins a tie matters only for words that are rejected.
        if (best < 4) {
            ASSERT_TRUE(accepted) << word;
            ASSERT_EQ(code, nearest) << word;
            ASSERT_EQ(distance, best) << word;
        } else {
            ASSERT_FALSE(accepted) << word;
        }
    }
}

TEST(MicroQRFormat, CodeOfAnotherVersionIsRejected) {
    // Entry 4 is symbol number 1 with mask 0, which belongs to version 2. On rejection
    // symbolNumber already holds 1, so callers must go by the return value.
    MicroQRSymbol s = WithFormat(3, MicroQRFormatTable[4]);
    EXPECT_FALSE(ReadMicroQRFormat(s));
    EXPECT_EQ(s.symbolNumber, 1);
    MicroQRSymbol m2 = WithFormat(2, MicroQRFormatTable[4]);
    EXPECT_TRUE(ReadMicroQRFormat(m2));
}

TEST(MicroQRCodewords, HalfCodewordsHaveAZeroLowNibble) {
    struct Case {
        int version;
        int symbolNumber;
        std::size_t total;
        std::size_t half;
    };
    // The half codeword is the last data codeword: index 2 of M1's three, index 8 of nine for
    // symbol number 4, index 10 of eleven for symbol number 3.
    for (const Case& c : {Case{1, 0, 5, 2}, Case{3, 4, 17, 8}, Case{3, 3, 17, 10}}) {
        SCOPED_TRACE(c.symbolNumber);
        for (int mask = 0; mask < 4; ++mask) {
            MicroQRSymbol s = WithFormat(c.version, 0);
            // With all modules dark, a low nibble wrongly filled from the grid would tend to show
            // ones under one of the masks.
            for (auto& row : s.grid) {
                row.assign(row.size(), true);
            }
            s.symbolNumber = c.symbolNumber;
            s.mask = mask;
            const auto codewords = ReadMicroQRCodewords(s);
            ASSERT_EQ(codewords.size(), c.total);
            EXPECT_EQ(codewords[c.half] & 0x0F, 0);
        }
    }
}

TEST(MicroQRCodewords, OneCorrectionInMtwoLLowersTheConfidence) {
    MicroQRSymbol s;
    s.version = 2;
    s.symbolNumber = 1;
    // All zeros is a valid block of any linear code, so the right value of the damaged codeword is
    // known to be 0.
    std::vector<uint8_t> codewords(10, 0);
    EXPECT_EQ(CorrectMicroQRErrors(s, codewords.data()), 100);
    codewords[3] = 0x5A;
    EXPECT_EQ(CorrectMicroQRErrors(s, codewords.data()), 88);
    EXPECT_EQ(codewords[3], 0);
}

// Blocks as read from sampled grids: a correction stands only when every check codeword agrees.
TEST(MicroQRCodewords, EveryCheckCodewordMustAgree) {
    struct Case {
        const char* name;
        int version;
        int symbolNumber;
        std::vector<uint8_t> codewords;
        int confidence;
    };
    // The first three codewords of 12345 are the 20 bits of the first data case below, A3 DA D,
    // with a zero low nibble added.
    const std::vector<Case> cases = {
        {"M1 12345 as encoded", 1, 0, {0xA3, 0xDA, 0xD0, 0x6E, 0xC7}, 100},
        // Three codewords misread from a turned symbol: zero at alpha^1, not at alpha^0 (it read "12347").
        {"M1 misread, one syndrome of two zero", 1, 0, {0xA3, 0xDA, 0xF0, 0x4E, 0x07}, 30},
        {"M1 one codeword off", 1, 0, {0xA3, 0xDA, 0xD0, 0x6E, 0xC6}, 30},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        MicroQRSymbol s;
        s.version = row.version;
        s.symbolNumber = row.symbolNumber;
        std::vector<uint8_t> codewords = row.codewords;
        EXPECT_EQ(CorrectMicroQRErrors(s, codewords.data()), row.confidence);
        // Holds for the refused rows too: a failed correction leaves the block as it was read.
        EXPECT_EQ(codewords, row.codewords);
    }
}

TEST(MicroQRData, Cases) {
    struct Case {
        const char* name;
        int version;
        int symbolNumber;
        const char* bits;
        bool ok;
        std::string value;
    };
    // 2024 is 44 * 45 + 44, the last pair of alphanumeric values, and 2025 would need a 45th
    // value. A digit group of 1000 splits into 10, 0, 0, and '0' + 10 is ':'. Kanji 0x1740 is 31 *
    // 0xC0, giving 0x1F00, and adding 0xC140 makes 0xE040. The 0xEC that ends the data starts at
    // bit 9, so it is recognised off a byte boundary.
    const std::vector<Case> cases = {
        {"M1 12345 ends on the half codeword's zero bits", 1, 0, "101 0001111011 0101101", true, "12345"},
        {"0xEC after output ends the data", 2, 1, "0 0001 0001 11101100 0001000111101100", true, "1"},
        {"0xEC before output is data", 2, 1, "11101100 00010001 11101100 00010001 11101100", true, "YE/XCX"},
        {"1000 gives a character after 9", 1, 0, "011 1111101000", true, ":00"},
        {"4-bit group of 10", 1, 0, "001 1010", true, ":"},
        {"alphanumeric 2024", 2, 1, "1 010 11111101000", true, "::"},
        {"alphanumeric 2025 fails", 2, 1, "1 010 11111101001", false, ""},
        {"M4 mode 4 fails", 4, 5, "100 11111", false, ""},
        {"M4 mode 7 fails", 4, 5, "111 11111", false, ""},
        {"kanji 0", 3, 3, "11 001 0000000000000", true, std::string("\x81\x40", 2)},
        {"kanji 0x1740", 3, 3, "11 001 1011101000000", true, std::string("\xE0\x40", 2)},
        {"byte with NUL", 3, 3, "10 0010 00000000 11111111", true, std::string("\x00\xFF", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroQRSymbol s;
        s.version = c.version;
        s.symbolNumber = c.symbolNumber;
        const auto codewords = Pack(c.bits, MicroQRSymbolTable[static_cast<std::size_t>(c.symbolNumber)].dataCodewords);
        EXPECT_EQ(DecodeMicroQRData(s, codewords.data()), c.ok);
        // Output left by a failed decode is not pinned down.
        if (c.ok) {
            EXPECT_EQ(Value(s), c.value);
        }
    }
}

TEST(MicroQRData, OutputBeyondThirtyFiveBytesIsDropped) {
    MicroQRSymbol s;
    for (int k = 0; k < 40; ++k) {
        // Appends up to the capacity return true and later ones false, without moving
        // outputLength.
        EXPECT_EQ(s.AppendOutputByte('0' + k % 10), k < kMicroQROutputCapacity);
    }
    EXPECT_EQ(s.outputLength, kMicroQROutputCapacity);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
