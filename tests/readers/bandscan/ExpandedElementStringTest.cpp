#include "readers/bandscan/ExpandedElementString.h"

#include "readers/bandscan/CodeRSSExpanded.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

// A bit string written field by field, most significant bit first.
struct Bits {
    std::vector<int> bits;

    Bits& Put(int value, int width) {
        for (int b = width - 1; b >= 0; --b) {
            bits.push_back(static_cast<int>(static_cast<long long>(value) >> b & 1));
        }
        return *this;
    }
    // A bit string written out as "0" and "1".
    Bits& Text(std::string_view text) {
        for (const char c : text) {
            bits.push_back(c == '1' ? 1 : 0);
        }
        return *this;
    }
    // The GTIN 9 8898765 43210 6 after its indicator digit, in four 10-bit groups.
    Bits& Gtin() { return Put(889, 10).Put(876, 10).Put(543, 10).Put(210, 10); }
};

constexpr const char* kGtin = "0198898765432106";

TEST(ExpandedElementString, GetBits) {
    const std::vector<int> bits = {1, 0, 1, 1};
    struct Case {
        std::string name;
        int offset;
        int width;
        int value;
    };
    for (const Case& c : {Case{"all", 0, 4, 11}, Case{"inside", 1, 2, 1}, Case{"past the end", 2, 3, 0},
                          Case{"no width", 0, 0, 0}, Case{"before the start", -1, 2, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetBits(bits, c.offset, c.width), c.value);
    }
    EXPECT_EQ(PaddedNumber(5, 3), "005");
    EXPECT_EQ(PaddedNumber(1234, 3), "1234");
}

TEST(ExpandedElementString, DecodeBits) {
    struct Case {
        std::string name;
        Bits bits;
        std::string text;
    };
    // Method 0111 over 7 characters: date AI bits, weight AI bit, GTIN, 20-bit weight, 16-bit date.
    const auto weightAndDate = [](int dateAi, int weightAi, int weight, int date) {
        return Bits{}.Put(0, 1).Put(7, 4).Put(dateAi, 2).Put(weightAi, 1).Gtin().Put(weight, 20).Put(date, 16);
    };
    const std::vector<Case> cases = {
        {"method 0100 with weight 0", Bits{}.Put(4, 5).Gtin().Put(0, 15), std::string(kGtin) + "3103000000"},
        {"method 0101 with weight 10000", Bits{}.Put(5, 5).Gtin().Put(10000, 15), std::string(kGtin) + "3203000000"},
        {"method 0101 with weight 9999", Bits{}.Put(5, 5).Gtin().Put(9999, 15), std::string(kGtin) + "3202009999"},
        {"linkage bit", Bits{}.Put(1, 1).Put(4, 4).Gtin().Put(0, 15), "~" + std::string(kGtin) + "3103000000"},
        {"date 38400 writes no date", weightAndDate(0, 0, 12345, 38400), std::string(kGtin) + "3100012345"},
        {"date 0", weightAndDate(0, 1, 212345, 0), std::string(kGtin) + "320201234511000100"},
        {"year 5, month 3, day 7 under AI 17", weightAndDate(3, 0, 0, 5 * 384 + 2 * 32 + 7),
         std::string(kGtin) + "310000000017050307"},
        {"method 1 with variable-length bits that do not fit", Bits{}.Put(0, 1).Put(1, 1).Put(1, 1).Put(0, 33), ""},
        // The decimal-point digit lies past a 3- or 4-character symbol and reads as 0.
        {"method 0110 in 3 characters", Bits{}.Put(0, 1).Put(12, 5).Put(0, 2).Put(889, 10).Put(876, 10).Put(0, 8),
         "0198898760000003"
         "3920"},
        {"method 0110 in 4 characters", Bits{}.Put(0, 1).Put(12, 5).Put(2, 2).Gtin(), std::string(kGtin) + "3920"},
        // Method 00 over 2 characters (variable-length bits 1 0), then numeric data from bit 5.
        {"numeric FNC1 is removed, the data after it stays",
         Bits{}.Put(0, 3).Put(2, 2).Put(11 * 1 + 10 + 8, 7).Put(11 * 2 + 3 + 8, 7).Put(5, 4).Put(0, 1), "1234"},
        {"a 4-bit numeric tail of 11 writes 10",
         Bits{}.Put(0, 3).Put(2, 2).Put(11 * 1 + 2 + 8, 7).Put(8, 7).Put(11, 4).Put(0, 1),
         "12"
         "00"
         "10"},
        {"the ISO/IEC 646 latch 000 is followed by numeric data",
         Bits{}
             .Put(0, 3)
             .Put(0, 2)
             .Put(0, 4)
             .Put(4, 5)
             .Put(0, 3)
             .Put(11 * 1 + 2 + 8, 7)
             .Put(11 * 3 + 4 + 8, 7)
             .Put(6, 4)
             .Put(0, 1),
         "12345"},
        {"alphanumeric letters and punctuation", Bits{}.Put(0, 3).Put(2, 2).Put(0, 4).Put(32, 6).Put(58, 6).Put(0, 3),
         "A*"},
        {"ISO/IEC 646 letters and punctuation",
         Bits{}.Put(0, 3).Put(0, 2).Put(0, 4).Put(4, 5).Put(90 + 2, 7).Put(232, 8).Put(0, 7), "c!"},
        // A letter needs 7 bits and punctuation 8; the string ends after 5 of them.
        {"ISO/IEC 646 letter cut 5 bits in", Bits{}.Put(0, 3).Put(2, 2).Put(0, 4).Put(4, 5).Put(5, 5).Put(16, 5), "0"},
        {"ISO/IEC 646 punctuation cut 5 bits in", Bits{}.Put(0, 3).Put(2, 2).Put(0, 4).Put(4, 5).Put(5, 5).Put(29, 5),
         "0"},
        {"ISO/IEC 646 punctuation cut 7 bits in",
         Bits{}.Put(0, 3).Put(0, 2).Put(0, 4).Put(4, 5).Put(5, 5).Put(6, 5).Put(7, 5).Put(116, 7), "012"},
        // FNC1 in alphanumeric or ISO/IEC 646 mode returns to numeric mode. Some encoders write the numeric latch
        // 000 after it all the same; as no digit pair starts with 0000, 0000 there is that latch, not a latch to
        // alphanumeric mode. The bit strings of zint's symbols (which write no such latch) are taken from them.
        {"zint [10]12A[422]123: FNC1 after a letter, then digits",
         Bits{}.Text("000000010011001010100001000000111101101100011111010000100000"), "1012A422123"},
        {"zint [10]12A[21]ABC: FNC1 after a letter, then digits and letters",
         Bits{}.Text("000100010011001010100001000000111100111110000100000100001100010001000010"), "1012A21ABC"},
        {"alphanumeric FNC1 without a latch",
         Bits{}
             .Put(0, 3)
             .Put(2, 2)
             .Put(11 * 1 + 0 + 8, 7)
             .Put(0, 4)
             .Put(32, 6)
             .Put(15, 5)
             .Put(11 * 2 + 1 + 8, 7)
             .Put(0b00000010000100, 14),
         "10A21"},
        {"alphanumeric FNC1 with a stray numeric latch",
         Bits{}
             .Put(0, 3)
             .Put(2, 2)
             .Put(11 * 1 + 0 + 8, 7)
             .Put(0, 4)
             .Put(32, 6)
             .Put(15, 5)
             .Put(0, 3)
             .Put(11 * 2 + 1 + 8, 7)
             .Put(0b00000010000, 11),
         "10A21"},
        {"ISO/IEC 646 FNC1 without a latch",
         Bits{}.Put(0, 3).Put(0, 2).Put(0, 4).Put(4, 5).Put(90, 7).Put(15, 5).Put(11 * 2 + 1 + 8, 7).Put(0, 3), "a21"},
        {"ISO/IEC 646 FNC1 with a stray numeric latch",
         Bits{}.Put(0, 3).Put(0, 2).Put(0, 4).Put(4, 5).Put(90, 7).Put(15, 5).Put(0, 3).Put(11 * 2 + 1 + 8, 7), "a21"},
        // With 7 bits left, 0000010 is the latch and the 4-bit tail 0010 (the digit 1).
        {"stray numeric latch before the last 7 bits",
         Bits{}.Put(0, 3).Put(0, 2).Put(0, 4).Put(6, 5).Put(7, 5).Put(8, 5).Put(15, 5).Put(0b0000010, 7), "1231"},
        // Only FNC1 returns to numeric mode by itself: 0000 after the latch 000 is a latch back.
        {"numeric latch followed by the alphanumeric latch",
         Bits{}.Put(0, 3).Put(0, 2).Put(0, 4).Put(6, 5).Put(0, 3).Put(0, 4).Put(32, 6).Put(33, 6).Put(0, 3), "1AB"},
        // A symbol from another encoder, with the stray latch after 10123456A1234A and its FNC1, and the same
        // data written without it.
        {"(10)123456A1234A(15)991231 with a stray latch",
         Bits{}.Text(
             "000000010011001010101011011000101000010000000110001110100001001100000011110000011000111010000101010101"
             "010000"),
         "10123456A1234A15991231"},
        {"(10)123456A1234A(15)991231 without a latch",
         Bits{}.Text(
             "000000010011001010101011011000101000010000000110001110100001001100000011110011000111010000101010101"
             "010000000"),
         "10123456A1234A15991231"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bits.bits.size() % 12, 0u) << c.bits.bits.size();
        EXPECT_EQ(CodeRSSExpanded::DecodeBits(c.bits.bits), c.text);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
