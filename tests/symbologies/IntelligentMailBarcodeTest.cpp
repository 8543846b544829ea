/*
 * Tests the Intelligent Mail decoder and its arithmetic, CRC and character tables against
 * reference tables, a worked example and zint. A small encoder here runs the decoder's path
 * backwards: digits become one big number, then ten codewords, ten thirteen-bit characters and 65
 * bar letters. It takes characters and bars from the reference tables but shares the big number
 * and CRC code with the decoder, so the fixed example and the comparison with zint's bars are what
 * pin those two down.
 */
#include "symbologies/IntelligentMailBarcode.h"

#include "PostalTestHelpers.h"
#include "support/FixtureTable.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::IntelligentMailBarcode;
using Solvaren::MailBigNumber;
using Solvaren::Test::DecodeStates;
using Solvaren::Test::ReadFixtureTable;
using Solvaren::Test::ReferenceMailBars;
using Solvaren::Test::ZintBarStates;

TEST(IntelligentMailBigNumber, ExampleValueAndCrc) {
    // The USPS-B-3200 example: codewords 0, 0, 0, 0, 559, 202, 508, 451, 124 and 17 (J halved).
    const std::array<uint32_t, 10> codewords{0, 0, 0, 0, 559, 202, 508, 451, 124, 17};
    const MailBigNumber value = Solvaren::IntelligentMailDataValue(codewords);
    EXPECT_EQ(value.ToHexString(), "1122103B5C2004B1");
    std::array<uint8_t, 13> bytes{};
    // 104 bits fill the thirteen bytes, here with the most significant first. The value needs
    // eight of them, so the first five are 0, and the CRC below runs over these zeros too.
    ASSERT_TRUE(value.ToBytes(104, bytes, true));
    const std::array<uint8_t, 13> expected{0, 0, 0, 0, 0, 0x11, 0x22, 0x10, 0x3B, 0x5C, 0x20, 0x04, 0xB1};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Solvaren::IntelligentMailCrc11(bytes), 0x051);

    // Built from the bytes instead of the codewords: the same hexadecimal form.
    MailBigNumber fromBytes(7, 104);
    // Horner's scheme in base 256: each step moves the value up one byte and adds the next. The
    // leading zero bytes leave it at 0.
    for (const uint8_t b : bytes) {
        fromBytes.MultiplyAdd(256, b);
    }
    EXPECT_EQ(fromBytes.ToHexString(), "1122103B5C2004B1");
}

TEST(IntelligentMailBigNumber, Operations) {
    MailBigNumber zero(7, 104);
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(zero.ToHexString(), "");

    MailBigNumber none(0, 0);
    // A number without limbs has to act as zero: dividing gives remainder 0 and the hexadecimal
    // form is empty.
    EXPECT_EQ(none.DivideSmall(10), 0u);
    EXPECT_TRUE(none.IsZero());
    EXPECT_EQ(none.ToHexString(), "");

    MailBigNumber n(7, 104);
    n.MultiplyAdd(1, 1234567);
    EXPECT_EQ(n.Low64(), 1234567u);
    // Dividing by zero returns 0 and leaves the value as it was, which the next line checks.
    EXPECT_EQ(n.DivideSmall(0), 0u);
    EXPECT_EQ(n.Low64(), 1234567u);
    // DivideSmall returns the remainder and keeps the quotient in the object: 1234567 gives back 7
    // and leaves 123456. The encoder below relies on this to peel off codewords.
    EXPECT_EQ(n.DivideSmall(10), 7u);
    EXPECT_EQ(n.Low64(), 123456u);

    // The carry out of the top limb is lost: 2^112 - 1 plus one wraps to 0.
    MailBigNumber top(7, 104);
    // Seven steps of sixteen bits each set all 112 bits, which print as 28 hexadecimal digits.
    for (int i = 0; i < 7; ++i) {
        top.MultiplyAdd(65536, 0xFFFF);
    }
    EXPECT_EQ(top.ToHexString(), std::string(28, 'F'));
    top.MultiplyAdd(1, 1);
    EXPECT_TRUE(top.IsZero());

    std::array<uint8_t, 4> small{};
    // 104 bits need thirteen bytes, so a span of four is refused, as is an empty span for 8 bits.
    EXPECT_FALSE(n.ToBytes(104, small, true));
    EXPECT_FALSE(n.ToBytes(8, std::span<uint8_t>(), false));
    // With false the least significant byte comes first. 123456 is 0x1E240, so the bytes are 0x40
    // and 0xE2; the bit above the sixteen asked for is dropped and the call still succeeds.
    EXPECT_TRUE(n.ToBytes(16, small, false));
    EXPECT_EQ(small[0], 123456 & 0xFF);
    EXPECT_EQ(small[1], (123456 >> 8) & 0xFF);
}

// Character -> codeword of both reference character tables (USPS-B-3200 Appendix D Tables I and II).
const std::map<int, int>& ReferenceCodewords() {
    static const std::map<int, int> codewords = [] {
        std::map<int, int> read;
        for (const auto& [file, column] : {std::pair{"imail-5of13.tsv", 2}, std::pair{"imail-2of13.tsv", 3}}) {
            for (const auto& row : ReadFixtureTable(file)) {
                // Column 0 holds the character. emplace keeps the first entry for a repeated
                // character, so a duplicate shows up as a map smaller than the 1365 entries that
                // the table test requires.
                read.emplace(std::stoi(row[0]), std::stoi(row[static_cast<size_t>(column)]));
            }
        }
        return read;
    }();
    return codewords;
}

// Searches the map by value, which gives one answer because the table test requires distinct
// codewords. Callers must stay within 0 to 1364: the largest A is 658 + 659 = 1317 and the largest
// doubled J is 635 * 2 = 1270. Otherwise the result is -1, which has every bit set.
int CharacterOfCodeword(int codeword) {
    for (const auto& [character, entry] : ReferenceCodewords()) {
        if (entry == codeword) {
            return character;
        }
    }
    return -1;
}

// Bars from ten codewords (J already doubled, A below 659) and an 11-bit frame check sequence: bit 10 adds
// 659 to A, bits 0..9 complement their characters.
std::string EncodeCodewords(std::array<int, 10> codewords, int frameCheck) {
    if ((frameCheck & 0x400) != 0) {
        codewords[0] += 659;
    }
    std::array<int, 10> characters{};
    for (size_t i = 0; i < 10; ++i) {
        characters[i] = CharacterOfCodeword(codewords[i]);
        // The shift binds tighter than the mask, so this tests bit i. For 0x051, bits 0, 4 and 6
        // are set, and the first, fifth and seventh characters are complemented. The 0x1FFF mask
        // drops the bits above the thirteenth that the complement also sets.
        if ((frameCheck >> i & 1) != 0) {
            characters[i] = ~characters[i] & 0x1FFF;
        }
    }
    std::string bars;
    // Each bar shows two bits, which may belong to different characters: the upper half is the
    // ascender bit and the lower half the descender bit. The 65 bars thus carry all 10 * 13 = 130
    // bits.
    for (const auto& bar : ReferenceMailBars()) {
        const bool descender = (characters[bar.descenderCharacter] >> bar.descenderBit & 1) != 0;
        const bool ascender = (characters[bar.ascenderCharacter] >> bar.ascenderBit & 1) != 0;
        bars += ascender ? (descender ? 'F' : 'A') : (descender ? 'D' : 'T');
    }
    return bars;
}

// Bars for a 20-digit tracking code and a routing value (0 for none, else the value the decoder reads:
// the routing code + 1, + 100001 or + 1000100001), with the frame check sequence computed.
std::string EncodeTracking(const std::string& tracking, const std::string& routingValue) {
    MailBigNumber value(7, 104);
    // The routing value goes in first and ends up most significant. An empty string leaves the
    // number at 0, the same as "0".
    for (const char d : routingValue) {
        value.MultiplyAdd(10, static_cast<uint32_t>(d - '0'));
    }
    value.MultiplyAdd(10, static_cast<uint32_t>(tracking[0] - '0'));
    // The second tracking digit has only five values, 0 to 4, so it takes a factor of 5. With
    // routing value 1235 and tracking digits 0 and 1, the number goes from 1235 to 12350 and then
    // to 61751.
    value.MultiplyAdd(5, static_cast<uint32_t>(tracking[1] - '0'));
    for (size_t i = 2; i < 20; ++i) {
        value.MultiplyAdd(10, static_cast<uint32_t>(tracking[i] - '0'));
    }
    std::array<uint8_t, 13> bytes{};
    // The check must be taken before the divisions below, because they use up the value.
    value.ToBytes(104, bytes, true);
    const int frameCheck = Solvaren::IntelligentMailCrc11(bytes);
    std::array<int, 10> codewords{};
    // Codewords come off from the least significant end: J in base 636, then eight in base 1365,
    // and what is left is A. J is doubled because symbols carry it as an even number.
    codewords[9] = static_cast<int>(value.DivideSmall(636)) * 2;
    for (size_t i = 8; i >= 1; --i) {
        codewords[i] = static_cast<int>(value.DivideSmall(1365));
    }
    codewords[0] = static_cast<int>(value.Low64());
    return EncodeCodewords(codewords, frameCheck);
}

// Every thirteen-bit value and a few beyond: the decoder's codeword is the reference tables' one, or -1 for a
// value in neither table.
TEST(IntelligentMailTables, CharacterTablesMatchReference) {
    const std::map<int, int>& reference = ReferenceCodewords();
    // 1287 and 78 are the ways to choose 5 and 2 bits out of 13. With 1365 distinct codewords, a
    // lowest of 0 and a highest of 1364, the range has no gaps.
    ASSERT_EQ(reference.size(), 1287u + 78u);
    std::set<int> codewords;
    for (const auto& [character, codeword] : reference) {
        codewords.insert(codeword);
    }
    ASSERT_EQ(codewords.size(), reference.size());
    ASSERT_EQ(*codewords.begin(), 0);
    ASSERT_EQ(*codewords.rbegin(), 1364);
    for (int character = -1; character <= 0x2001; ++character) {
        const auto it = reference.find(character);
        ASSERT_EQ(Solvaren::IntelligentMailCodeword(character), it == reference.end() ? -1 : it->second)
            << "character " << character;
    }
}

// Symbols drawn through the reference bar table from seeded random codewords and frame check sequences decode
// with their check verified. A bar that the decoder maps to another (character, bit) than the reference moves a
// bit in about half of them, and the character it makes fails the tables or the check.
TEST(IntelligentMailTables, BarsMatchReference) {
    const auto& bars = ReferenceMailBars();
    ASSERT_EQ(bars.size(), 65u);
    std::set<std::pair<int, int>> carried;
    // A bit carried by two bars would leave fewer than 130 distinct pairs in the set.
    for (const auto& bar : bars) {
        carried.emplace(bar.descenderCharacter, bar.descenderBit);
        carried.emplace(bar.ascenderCharacter, bar.ascenderBit);
    }
    ASSERT_EQ(carried.size(), 130u) << "every bit of the ten characters once";
    std::mt19937 random(3200);
    const auto below = [&random](uint32_t limit) {
        return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random);
    };
    for (int symbol = 0; symbol < 200; ++symbol) {
        std::array<uint32_t, 10> codewords{};
        codewords[0] = below(659);
        for (size_t i = 1; i < 9; ++i) {
            codewords[i] = below(1365);
        }
        codewords[9] = below(636);
        std::array<uint8_t, 13> bytes{};
        ASSERT_TRUE(Solvaren::IntelligentMailDataValue(codewords).ToBytes(104, bytes, true));
        std::array<int, 10> drawn{};
        std::copy(codewords.begin(), codewords.end(), drawn.begin());
        // The data value takes J halved, while the bars need it doubled, so only the copy for
        // drawing is changed.
        drawn[9] *= 2;
        const std::string states = EncodeCodewords(drawn, Solvaren::IntelligentMailCrc11(bytes));
        SCOPED_TRACE(states);
        const auto outcome = DecodeStates<IntelligentMailBarcode>(states);
        // The result alone proves too little: a symbol whose check fails can also give 100, as
        // rows of CasesFromCodewords show. The check flag is what catches a misplaced bar.
        EXPECT_EQ(outcome.result, 100);
        EXPECT_TRUE(outcome.checkVerified);
    }
}

DecodeOptions Appending() {
    DecodeOptions options;
    options.AppendCheckCharacters = true;
    return options;
}

const std::string kTracking = "01234567094987654321";

TEST(IntelligentMailBarcode, ZintSymbols) {
    struct Row {
        const char* name;
        std::string data;
        std::string text;
        std::string routingValue;
    };
    // The offsets keep routing lengths apart. 01234 becomes 1234 + 1 = 1235, 012345678 becomes
    // 12345678 + 100001 = 12445679, and 01234567891 becomes 1234567891 + 1000100001 = 2234667892.
    // Leading zeros therefore survive, since the range tells the decoder how many digits to write.
    const Row rows[] = {
        {"no routing code", kTracking, kTracking, ""},
        {"5-digit routing code", kTracking + "-01234", kTracking + "01234", "1235"},
        {"9-digit routing code", kTracking + "-012345678", kTracking + "012345678", "12445679"},
        {"11-digit routing code", kTracking + "-01234567891", kTracking + "01234567891", "2234667892"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string states = ZintBarStates({"-b", "85", "-d", row.data});
        ASSERT_EQ(states.size(), 65u);
        // The encoder below builds the same bars as zint.
        EXPECT_EQ(EncodeTracking(kTracking, row.routingValue), states);
        const auto outcome = DecodeStates<IntelligentMailBarcode>(states);
        ExpectDecoded(outcome, 100, row.text, 100, true);
        EXPECT_EQ(outcome.checkCharacterCount, 0);
    }
}

TEST(IntelligentMailBarcode, CasesFromCodewords) {
    // The codewords of the first test with J back in its doubled form, 17 * 2 = 34. Setting it to
    // 35 gives the odd J that must be rejected.
    const std::array<int, 10> example{0, 0, 0, 0, 559, 202, 508, 451, 124, 34};
    const std::string exampleBars = EncodeCodewords(example, 0x051);
    ASSERT_EQ(MailBigNumber(7, 104).ToHexString(), "");
    std::array<int, 10> oddJ = example;
    oddJ[9] = 35;
    std::string withOther = exampleBars;
    withOther[0] = 'x';

    struct Row {
        const char* name;
        std::string states;
        DecodeOptions options;
        int result;
        std::string text;
        bool checkVerified;
    };
    // A wrong check still decodes with 100 and just leaves checkVerified false. 0x451 is 0x051
    // with bit 10 added, so A is drawn as 659 and read back as 0. Complementing character 3 flips
    // bit 3 of the check, turning 051 into 059 in the appended text. The routing values sit on
    // both sides of each change of length: 100000 is still 99999, while 100001 starts the
    // nine-digit codes at 000000000.
    const Row rows[] = {
        {"example value 1122103B5C2004B1", exampleBars, {}, 100, kTracking, true},
        {"example with the frame check appended", exampleBars, Appending(), 100, kTracking + "051", true},
        {"A above 658 carries FCS bit 10", EncodeCodewords(example, 0x451), {}, 100, kTracking, false},
        {"one character complemented", Solvaren::Test::ComplementCharacter(exampleBars, 3), {}, 100, kTracking, false},
        {"complemented, appended", Solvaren::Test::ComplementCharacter(exampleBars, 3), Appending(), 100,
         kTracking + "059", false},
        {"routing value 100000", EncodeTracking(kTracking, "100000"), {}, 100, kTracking + "99999", true},
        {"routing value 100001", EncodeTracking(kTracking, "100001"), {}, 100, kTracking + "000000000", true},
        {"routing value 1000100000", EncodeTracking(kTracking, "1000100000"), {}, 100, kTracking + "999999999", true},
        {"routing value 1000100001", EncodeTracking(kTracking, "1000100001"), {}, 100, kTracking + "00000000000", true},
        {"routing value 1", EncodeTracking(kTracking, "1"), {}, 100, kTracking + "00000", true},
        {"odd codeword J", EncodeCodewords(oddJ, 0x051), {}, 0, "", false},
        {"all full bars", std::string(65, 'F'), {}, 0, "", false},
        {"all trackers", std::string(65, 'T'), {}, 0, "", false},
        {"64 letters", exampleBars.substr(0, 64), {}, 0, "", false},
        {"66 letters", exampleBars + "T", {}, 0, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = DecodeStates<IntelligentMailBarcode>(row.states, row.options);
        ExpectDecoded(outcome, row.result, row.text, row.result, row.checkVerified);
        EXPECT_EQ(outcome.checkCharacterCount, 0);
    }
    // A letter other than F, A, D, T sets no bit: bar 1's descender and ascender bits stay clear.
    EXPECT_EQ(DecodeStates<IntelligentMailBarcode>(withOther).result,
              DecodeStates<IntelligentMailBarcode>(std::string("T") + exampleBars.substr(1)).result);
}

// A failed decode clears the confidence and leaves the text of the last good one.
TEST(IntelligentMailBarcode, FailureKeepsText) {
    IntelligentMailBarcode symbology;
    symbology.SetOptions(Appending());
    std::string good = ZintBarStates({"-b", "85", "-d", kTracking});
    ASSERT_EQ(symbology.DecodeWidthString(good.data()), 100);
    // The three kept characters are the hexadecimal digits of the check, which is why the last
    // comparison looks at the first 20 characters only.
    EXPECT_EQ(symbology.GetCheckCharactersKept(), 3);
    std::string shortString = good.substr(0, 64);
    EXPECT_EQ(symbology.DecodeWidthString(shortString.data()), 0);
    EXPECT_EQ(symbology.GetConfidence(), 0);
    EXPECT_EQ(std::string(symbology.GetText()).substr(0, 20), kTracking);
}

// The symbol to start from has an 11-digit routing code, so its value is large enough to make
// codeword A nonzero (14); with the tracking code alone the first four codewords are 0.
TEST(IntelligentMailBarcode, HostileStrings) {
    Solvaren::Test::ExpectHostileStringsSafe<Solvaren::IntelligentMailBarcode>(
        {ZintBarStates({"-b", "85", "-d", "01234567094987654321-01234567891"})});
}

}} // namespace
