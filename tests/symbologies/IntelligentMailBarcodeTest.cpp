#include "symbologies/IntelligentMailBarcode.h"

#include "PostalTestHelpers.h"
#include "support/FixtureTable.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::IntelligentMailBarcode;
using Solvaren::MailBigNumber;
using Solvaren::Test::DecodeStates;
using Solvaren::Test::ReadFixtureTable;
using Solvaren::Test::ZintBarStates;

TEST(IntelligentMailTables, BarsMatchReference) {
    const auto rows = ReadFixtureTable("imail-bars.tsv");
    ASSERT_EQ(rows.size(), 65u);
    const auto& bars = Solvaren::IntelligentMailBars();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("bar " + rows[i][0]);
        EXPECT_EQ(bars[i].descenderCharacter, std::stoi(rows[i][1]));
        EXPECT_EQ(bars[i].descenderBit, std::stoi(rows[i][3]));
        EXPECT_EQ(bars[i].ascenderCharacter, std::stoi(rows[i][4]));
        EXPECT_EQ(bars[i].ascenderBit, std::stoi(rows[i][6]));
    }
}

TEST(IntelligentMailTables, CharacterTablesMatchReference) {
    struct Row {
        const char* name;
        const char* file;
        std::span<const Solvaren::IntelligentMailCharacter> table;
        size_t codewordColumn;
    };
    const Row rows[] = {
        {"five of thirteen", "imail-5of13.tsv", Solvaren::IntelligentMailFiveOfThirteen(), 2},
        {"two of thirteen", "imail-2of13.tsv", Solvaren::IntelligentMailTwoOfThirteen(), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reference = ReadFixtureTable(row.file);
        ASSERT_EQ(reference.size(), row.table.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(row.table[i].character, std::stoi(reference[i][0])) << "row " << i;
            ASSERT_EQ(row.table[i].codeword, std::stoi(reference[i][row.codewordColumn])) << "row " << i;
            ASSERT_EQ(Solvaren::IntelligentMailCodeword(row.table[i].character), row.table[i].codeword);
        }
    }
    EXPECT_EQ(Solvaren::IntelligentMailCodeword(0), -1);
    EXPECT_EQ(Solvaren::IntelligentMailCodeword(0x1FFF), -1);
}

TEST(IntelligentMailBigNumber, ExampleValueAndCrc) {
    // The USPS-B-3200 example: codewords 0, 0, 0, 0, 559, 202, 508, 451, 124 and 17 (J halved).
    const std::array<uint32_t, 10> codewords{0, 0, 0, 0, 559, 202, 508, 451, 124, 17};
    const MailBigNumber value = Solvaren::IntelligentMailDataValue(codewords);
    EXPECT_EQ(value.ToHexString(), "1122103B5C2004B1");
    std::array<uint8_t, 13> bytes{};
    ASSERT_TRUE(value.ToBytes(104, bytes, true));
    const std::array<uint8_t, 13> expected{0, 0, 0, 0, 0, 0x11, 0x22, 0x10, 0x3B, 0x5C, 0x20, 0x04, 0xB1};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Solvaren::IntelligentMailCrc11(bytes), 0x051);

    // Built from the bytes instead of the codewords: the same hexadecimal form.
    MailBigNumber fromBytes(7, 104);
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
    EXPECT_EQ(none.DivideSmall(10), 0u);
    EXPECT_TRUE(none.IsZero());
    EXPECT_EQ(none.ToHexString(), "");

    MailBigNumber n(7, 104);
    n.MultiplyAdd(1, 1234567);
    EXPECT_EQ(n.Low64(), 1234567u);
    EXPECT_EQ(n.DivideSmall(0), 0u);
    EXPECT_EQ(n.Low64(), 1234567u);
    EXPECT_EQ(n.DivideSmall(10), 7u);
    EXPECT_EQ(n.Low64(), 123456u);

    // The carry out of the top limb is lost: 2^112 - 1 plus one wraps to 0.
    MailBigNumber top(7, 104);
    for (int i = 0; i < 7; ++i) {
        top.MultiplyAdd(65536, 0xFFFF);
    }
    EXPECT_EQ(top.ToHexString(), std::string(28, 'F'));
    top.MultiplyAdd(1, 1);
    EXPECT_TRUE(top.IsZero());

    std::array<uint8_t, 4> small{};
    EXPECT_FALSE(n.ToBytes(104, small, true));
    EXPECT_FALSE(n.ToBytes(8, std::span<uint8_t>(), false));
    EXPECT_TRUE(n.ToBytes(16, small, false));
    EXPECT_EQ(small[0], 123456 & 0xFF);
    EXPECT_EQ(small[1], (123456 >> 8) & 0xFF);
}

int CharacterOfCodeword(int codeword) {
    for (const auto table : {Solvaren::IntelligentMailFiveOfThirteen(), Solvaren::IntelligentMailTwoOfThirteen()}) {
        for (const auto& entry : table) {
            if (entry.codeword == codeword) {
                return entry.character;
            }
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
        if ((frameCheck >> i & 1) != 0) {
            characters[i] = ~characters[i] & 0x1FFF;
        }
    }
    std::string bars;
    for (const auto& bar : Solvaren::IntelligentMailBars()) {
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
    for (const char d : routingValue) {
        value.MultiplyAdd(10, static_cast<uint32_t>(d - '0'));
    }
    value.MultiplyAdd(10, static_cast<uint32_t>(tracking[0] - '0'));
    value.MultiplyAdd(5, static_cast<uint32_t>(tracking[1] - '0'));
    for (size_t i = 2; i < 20; ++i) {
        value.MultiplyAdd(10, static_cast<uint32_t>(tracking[i] - '0'));
    }
    std::array<uint8_t, 13> bytes{};
    value.ToBytes(104, bytes, true);
    const int frameCheck = Solvaren::IntelligentMailCrc11(bytes);
    std::array<int, 10> codewords{};
    codewords[9] = static_cast<int>(value.DivideSmall(636)) * 2;
    for (size_t i = 8; i >= 1; --i) {
        codewords[i] = static_cast<int>(value.DivideSmall(1365));
    }
    codewords[0] = static_cast<int>(value.Low64());
    return EncodeCodewords(codewords, frameCheck);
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
    EXPECT_EQ(symbology.GetCheckCharactersKept(), 3);
    std::string shortString = good.substr(0, 64);
    EXPECT_EQ(symbology.DecodeWidthString(shortString.data()), 0);
    EXPECT_EQ(symbology.GetConfidence(), 0);
    EXPECT_EQ(std::string(symbology.GetText()).substr(0, 20), kTracking);
}

TEST(IntelligentMailBarcode, HostileStrings) {
    Solvaren::Test::ExpectHostileStringsSafe<Solvaren::IntelligentMailBarcode>(
        {ZintBarStates({"-b", "85", "-d", "01234567094987654321-01234567891"})});
}

}} // namespace
