/*
 * Decodes Royal Mail bar strings and checks text, confidence and check character. The character
 * table is pinned first, since Bars builds damaged and artificial symbols from it. Symbols drawn
 * by zint then cover the regular path, and edited copies cover wrong guards, wrong check
 * characters, unknown groups and unusual lengths. A symbol is a start bar, four bars per character
 * with the check character last, and a stop bar, so n characters in all take 4 * n + 2 bars.
 */
#include "symbologies/RoyalMailBarcode.h"

#include "PostalTestHelpers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::RoyalMailBarcode;
using Solvaren::Test::DecodeStates;
using Solvaren::Test::ZintBarStates;

DecodeOptions Options(bool append, bool variableLength) {
    DecodeOptions options;
    options.AppendCheckCharacters = append;
    options.RoyalMailVariableLengthDecoding = variableLength;
    return options;
}

std::string Bars(char character) {
    for (const auto& entry : RoyalMailBarcode::CharacterTable()) {
        if (entry.character == character) {
            return {entry.bars.begin(), entry.bars.end()};
        }
    }
    // Keeps the length of four but holds no bar letter, so asking for an absent character cannot
    // produce a readable group.
    return "????";
}

// The four bars of the 36 characters of the Royal Mail 4-state customer code.
TEST(RoyalMailBarcode, CharacterTable) {
    const char* const expected[36] = {
        "TTFF", "TDAF", "TDFA", "DTAF", "DTFA", "DDAA", "TADF", "TFTF", "TFDA", "DATF", "DADA", "DFTA",
        "TAFD", "TFAD", "TFFT", "DAAD", "DAFT", "DFAT", "ATDF", "ADTF", "ADDA", "FTTF", "FTDA", "FDTA",
        "ATFD", "ADAD", "ADFT", "FTAD", "FTFT", "FDAT", "AADD", "AFTD", "AFDT", "FATD", "FADT", "FFTT",
    };
    const std::string characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto& table = RoyalMailBarcode::CharacterTable();
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(characters.substr(i, 1));
        EXPECT_EQ(table[i].character, characters[i]);
        EXPECT_EQ(std::string(table[i].bars.begin(), table[i].bars.end()), expected[i]);
    }
    // Row and column follow from the position in steps of six, counted from 1, with 6 written as
    // 0. 'A' at 10 is 10 / 6 = 1 and remainder 4, so row 2 and column 5; 'Z' at 35 gets 6 and 6,
    // stored as 0 and 0.
    EXPECT_EQ(table[0].row, 1);
    EXPECT_EQ(table[0].column, 1);
    EXPECT_EQ(table[10].row, 2);
    EXPECT_EQ(table[10].column, 5);
    EXPECT_EQ(table[35].row, 0);
    EXPECT_EQ(table[35].column, 0);
}

// The check character is the one whose row and column equal the sums modulo 6. For SN34RD1A the
// rows add up to 22 and the columns to 27, leaving row 4 and column 3, which is K.
TEST(RoyalMailBarcode, ZintSymbols) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // Bars with guards and check character: eight characters need 4 * 9 + 2 = 38.
        size_t bars;
        DecodeOptions options;
        std::string text;
        // Number of check characters left in the text: 1 when appending is on, otherwise 0.
        long kept;
    };
    const Row rows[] = {
        {"postcode", {"-b", "70", "-d", "SN34RD1A"}, 38, Options(false, false), "SN34RD1A", 0},
        {"postcode with its check character", {"-b", "70", "-d", "SN34RD1A"}, 38, Options(true, false), "SN34RD1AK", 1},
        {"30 bars hold 7 characters", {"-b", "70", "-d", "W1J0TH"}, 30, Options(false, false), "W1J0TH", 0},
        {"34 bars", {"-b", "70", "-d", "BX11LT1A"}, 38, Options(false, false), "BX11LT1A", 0},
        {"42 bars", {"-b", "70", "-d", "BT11AA1A9Z"}, 46, Options(false, true), "BT11AA1A9Z", 0},
        {"10 bars with variable length", {"-b", "70", "-d", "0"}, 10, Options(true, true), "00", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string states = ZintBarStates(row.args);
        // Stops here if zint drew another number of bars, because the decode results below would
        // then say nothing about the row.
        ASSERT_EQ(states.size(), row.bars);
        const auto outcome = DecodeStates<RoyalMailBarcode>(states, row.options);
        ExpectDecoded(outcome, 100, row.text, 100, true);
        EXPECT_EQ(outcome.checkCharacterCount, row.kept);
    }
}

TEST(RoyalMailBarcode, ChecksAndLengths) {
    const std::string clean = ZintBarStates({"-b", "70", "-d", "SN34RD1A"});
    std::string wrongCheck = clean;
    // Index 33 is 1 start bar plus 8 * 4 bars, the first bar of the check character. J replaces
    // the K that belongs there.
    wrongCheck.replace(33, 4, Bars('J'));
    std::string wrongStart = clean;
    wrongStart[0] = 'T';
    std::string wrongStop = clean;
    wrongStop[37] = 'A';
    std::string badGroup = clean;
    // Index 5 is the first bar of the second character, and "FFFF" stands for no character in the
    // table.
    badGroup.replace(5, 4, "FFFF");
    const std::string ten = ZintBarStates({"-b", "70", "-d", "0"});
    // 'Z' has row and column value 0, so a run of them checks; 1000 would not fit the text, 999 do.
    auto repeated = [](size_t count) {
        std::string bars = "A";
        for (size_t i = 0; i < count; ++i) {
            bars += Bars('Z');
        }
        return bars + "F";
    };

    struct Row {
        const char* name;
        std::string states;
        DecodeOptions options;
        int result;
        std::string text;
        long confidence;
        bool checkVerified;
    };
    // A wrong guard or check character lowers the confidence to 30 but keeps the result at 100 and
    // the text. Only the wrong check character clears the verified flag. An unknown group or a
    // length that does not fit gives 0 and an empty text. Of six repeated Zs the last is the check
    // character, so five remain.
    const Row rows[] = {
        {"wrong check character", wrongCheck, Options(false, false), 100, "SN34RD1A", 30, false},
        {"wrong check character kept", wrongCheck, Options(true, false), 100, "SN34RD1AJ", 30, false},
        {"wrong start guard", wrongStart, Options(false, false), 100, "SN34RD1A", 30, true},
        {"wrong stop guard", wrongStop, Options(false, false), 100, "SN34RD1A", 30, true},
        {"group not in the table", badGroup, Options(false, false), 0, "", 0, false},
        {"10 bars without variable length", ten, Options(false, false), 0, "", 0, false},
        {"12 bars with variable length", ten + "FF", Options(false, true), 0, "", 0, false},
        {"26 bars without variable length", repeated(6), Options(false, false), 0, "", 0, false},
        {"26 bars with variable length", repeated(6), Options(false, true), 100, "ZZZZZ", 100, true},
        {"9 bars with variable length", "A" + Bars('1') + "TTTF", Options(false, true), 0, "", 0, false},
        {"999 characters", repeated(999), Options(true, true), 100, std::string(999, 'Z'), 100, true},
        {"1000 characters", repeated(1000), Options(false, true), 0, "", 0, false},
        {"empty", "", Options(false, true), 0, "", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = DecodeStates<RoyalMailBarcode>(row.states, row.options);
        ExpectDecoded(outcome, row.result, row.text, row.confidence, row.checkVerified);
        // Holds for failed decodes as well, where the empty text leaves a length of 1.
        EXPECT_EQ(outcome.textLength, static_cast<long>(row.text.size()) + 1);
    }
    // Confirms that the longest row has 1 + 4 * 1000 + 1 bars, so it really is one character past
    // the limit.
    EXPECT_EQ(repeated(1000).size(), 4002u);
}

// One valid symbol is enough, as the helper damages a new copy of it in every third trial.
TEST(RoyalMailBarcode, HostileStrings) {
    Solvaren::Test::ExpectHostileStringsSafe<Solvaren::RoyalMailBarcode>(
        {ZintBarStates({"-b", "70", "-d", "SN34RD1A"})});
}

}} // namespace
