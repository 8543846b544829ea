/*
 * Tests Codabar in both directions: reading strings of element widths, and preparing a text for
 * writing. CodabarWidths builds symbols from the pattern table, and the first test compares it
 * with zint's drawing, which lets the later tests use it for symbols that are deliberately wrong.
 * The decode cases go through length, start and stop letters and data characters, each with its
 * own failure. An option decides whether the start and stop letters are part of the text, which
 * also affects how many data characters fit.
 */
#include "symbologies/CodabarBarcode.h"

#include "core/Status.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::DecodeCase;
using Test::DecodeHinted;
using Test::DecodePlain;
using Test::ExpectDecode;
using Test::ExpectHintedRepair;
using Test::FixedHints;
using Test::TextOf;

// A symbol of the given characters (start and stop letters included), built from the table: every
// character with its gap but the last.
std::string CodabarWidths(const std::string& characters) {
    // Eight elements per character, the eighth being the gap, so n characters give 8n - 1 widths:
    // "A1B" has 23. The argument must not be empty, and its characters must be in the table,
    // because neither the lookup nor pop_back is guarded.
    std::string widths;
    for (char c : characters) {
        widths += kCodabarPatterns[kCodabarCharacters.find(c)];
    }
    widths.pop_back();
    return widths;
}

std::string Zint(const std::string& data) {
    return Solvaren::Test::ZintWidths({"-b", "18", "-d", data}, false);
}

// The two strings together use each of the 20 characters: ten digits, six signs and the letters A
// to D. A character outside the table has an empty pattern.
TEST(CodabarTables, PatternsAreWhatZintDraws) {
    const std::string all = "A0123456789-$:/.+B";
    EXPECT_EQ(CodabarWidths(all), Zint(all));
    EXPECT_EQ(CodabarWidths("C1D"), Zint("C1D"));
    Codabar2Barcode codabar;
    for (char c : kCodabarCharacters) {
        EXPECT_EQ(codabar.GetCharacterPattern(c), kCodabarPatterns[kCodabarCharacters.find(c)]);
    }
    EXPECT_EQ(codabar.GetCharacterPattern('$'), "11221111");
    EXPECT_EQ(codabar.GetCharacterPattern('E'), "");
    EXPECT_EQ(codabar.GetCharacterPattern('\0'), "");
}

// With this option the start and stop letters stay in the text; by default they are removed.
const DecodeOptions kLetters{.InsertControlCharacters = true};

// Fills in what is the same for each row: no verified check and no check characters.
DecodeCase Codabar(std::string name, std::string widths, bool letters, int result, std::string text) {
    return {std::move(name),
            Test::Make<Codabar2Barcode>(),
            std::move(widths),
            result,
            std::move(text),
            false,
            0,
            letters ? kLetters : DecodeOptions{}};
}

// A length must be 15 + 8k for k data characters. In "A12B" the characters start at 0, 8, 16 and
// 24, so leaving out element 23 removes the gap after the 2, and replacing 8 to 14 spoils the 1
// but keeps its gap. Structural faults and unreadable characters give 0; a start or stop letter
// among the data gives 30, with or without the letters option.
std::vector<DecodeCase> Rows() {
    const std::string zint = Zint("A1234B");
    return {
        Codabar("zint A1234B", zint, false, 100, "1234"),
        Codabar("zint A1234B with the letters", zint, true, 100, "A1234B"),
        Codabar("every character", Zint("A0123456789-$:/.+B"), true, 100, "A0123456789-$:/.+B"),
        Codabar("C and D", CodabarWidths("C1D"), true, 100, "C1D"),
        Codabar("A12B", CodabarWidths("A12B"), false, 100, "12"),
        Codabar("A12B with the letters", CodabarWidths("A12B"), true, 100, "A12B"),
        Codabar("23 elements: one character", CodabarWidths("A1B"), false, 100, "1"),
        Codabar("22 elements", CodabarWidths("A1B").substr(1), false, 0, ""),
        Codabar("not 15 + 8k elements", CodabarWidths("A12B").substr(0, 23) + CodabarWidths("A12B").substr(24), false,
                0, ""),
        Codabar("no start letter", CodabarWidths("11B"), false, 0, ""),
        Codabar("no stop letter", CodabarWidths("A11"), false, 0, ""),
        Codabar("a C inside", CodabarWidths("A1C2B"), false, 30, ""),
        Codabar("a C inside, letters kept", CodabarWidths("A1C2B"), true, 30, ""),
        Codabar("unreadable character", std::string(CodabarWidths("A12B")).replace(8, 7, "2222222"), false, 0, ""),
    };
}

TEST(CodabarDecode, Cases) {
    for (const DecodeCase& row : Rows()) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row);
    }
}

// A decode that finds a letter among the data reports no text, not the text of an earlier decode.
TEST(CodabarDecode, ResultThirtyLeavesNoEarlierText) {
    Codabar2Barcode codabar;
    // The first decode has to succeed on the same object, or there would be no earlier text to
    // leave behind.
    ASSERT_EQ(DecodePlain(codabar, CodabarWidths("A12B")), 100);
    EXPECT_EQ(TextOf(codabar), "12");
    EXPECT_EQ(DecodePlain(codabar, CodabarWidths("A1C2B")), 30);
    EXPECT_EQ(TextOf(codabar), "");
    EXPECT_EQ(codabar.GetTextLength(), 1);
}

// The text holds one character per symbol and keeps its terminator: 999 characters at most.
TEST(CodabarDecode, TextBound) {
    // The start and stop letters count towards the limit when they are kept: 997 + 2 = 999 fits,
    // 999 + 2 = 1001 does not. A text that is too long is refused with 0, not cut.
    struct Row {
        std::string name;
        int characters;
        bool insertControl;
        std::size_t textLength; // 0: nothing read
    };
    const std::vector<Row> rows{
        {"1000 characters", 1000, false, 0},
        {"1000 characters with the letters", 1000, true, 0},
        {"999 characters", 999, false, 999},
        {"999 characters and the letters", 999, true, 0},
        {"997 characters and the letters", 997, true, 999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string widths =
            CodabarWidths("A" + std::string(static_cast<std::size_t>(row.characters), '7') + "B");
        // Confirms that the length itself is valid, so that a refusal can only come from the text
        // limit.
        ASSERT_EQ(widths.size(), 15u + 8u * static_cast<std::size_t>(row.characters));
        Codabar2Barcode codabar;
        codabar.SetOptions(row.insertControl ? kLetters : DecodeOptions{});
        EXPECT_EQ(DecodePlain(codabar, widths), row.textLength > 0 ? 100 : 0);
        EXPECT_EQ(TextOf(codabar).size(), row.textLength);
        // The hinted decode has to keep the same limit as the plain one.
        EXPECT_EQ(DecodeHinted(codabar, widths, FixedHints(widths.size())), row.textLength > 0 ? 100 : 0);
        EXPECT_EQ(TextOf(codabar).size(), row.textLength);
    }
}

TEST(CodabarDecode, HintedReadingOfOneMisreadElement) {
    // The same symbol without and with the letters in its text.
    for (std::size_t row : {0, 1}) {
        SCOPED_TRACE(Rows()[row].name);
        // The first element of the first data character.
        EXPECT_EQ(ExpectHintedRepair(Rows()[row], 8), 0);
    }
}

// A missing start letter becomes A and a missing stop letter B, while letters already present are
// kept. The count covers the characters as given, so "123" counts 3 although the text grows to
// five. The order of the steps shows in the failures: "1A2" is refused only after it was completed
// and counted, "x" before either.
TEST(CodabarWriter, ValidateText) {
    struct Row {
        std::string name;
        std::string text;
        int status;
        std::string after;
        long count;
    };
    const std::vector<Row> rows{
        {"digits get A and B", "123", kStatusOk, "A123B", 3},
        {"letters kept", "C12D", kStatusOk, "C12D", 4},
        {"a letter inside", "1A2", kStatusNotEncodable, "A1A2B", 3},
        {"not in the table", "x", kStatusNotEncodable, "x", -1},
        {"a single letter", "A", kStatusOk, "A", 1},
        {"a start letter only", "A12", kStatusOk, "A12B", 3},
        {"a stop letter only", "12D", kStatusOk, "A12D", 3},
    };
    Codabar2Barcode codabar;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.text;
        // No real count is -1, so finding it afterwards means that the count was not written.
        long count = -1;
        EXPECT_EQ(codabar.ValidateText(text, &count, false), row.status);
        EXPECT_EQ(text, row.after);
        EXPECT_EQ(count, row.count);
    }
}

TEST(CodabarInterface, Constants) {
    Codabar2Barcode codabar;
    EXPECT_EQ(codabar.GetTypeBit(), 0x200u);
    EXPECT_STREQ(codabar.GetDisplayName(), "Codabar 2 / ABC-Codabar");
    EXPECT_EQ(codabar.GetMaxElementWidth(), 2);
    EXPECT_EQ(codabar.GetCharacterCount(), 20);
    // There is no fixed start or stop pattern, since different letters can open and close a
    // symbol. The decoder checks the length itself, so the minimum element count of 0 does not
    // mean that short strings are read.
    EXPECT_EQ(codabar.GetStartPattern(), "");
    EXPECT_EQ(codabar.GetStopPattern(), "");
    EXPECT_EQ(codabar.GetCheckCharacterCount(), 0);
    EXPECT_EQ(codabar.GetElementsPerCharacter(), 1);
    EXPECT_EQ(codabar.GetMinimumElementCount(), 0);
}

}} // namespace
} // namespace Solvaren
