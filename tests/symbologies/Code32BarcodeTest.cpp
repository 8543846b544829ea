/*
 * Checks the Code 32 reader and its pattern table with width strings, in which each digit is the
 * width of one bar or space. The strings come from zint or from a helper that lays a symbol out
 * from the table. The decode cases state the confidence, text and check result to expect. Further
 * tests cover the state left by a failed decode, a repair through hints and the constants.
 */
#include "symbologies/Code32Barcode.h"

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

// A symbol of the given Code 32 characters, built from the table.
std::string Code32Widths(const std::string& characters) {
    std::string widths = "1211212111";
    for (char c : characters) {
        // The result of find is used as an index unchecked, so the characters must come from
        // kCode32Characters. The added "1" is the narrow gap; six characters give 10 + 60 + 9 = 79
        // elements.
        widths += std::string(kCode32Patterns[kCode32Characters.find(c)]) + "1";
    }
    return widths + "121121211";
}

// The six base-32 characters of a number.
std::string CharactersOf(uint64_t number) {
    std::string characters(6, '0');
    for (int i = 5; i >= 0; --i) {
        // Fills from the right, lowest base-32 digit first: 33 becomes "000011". A number of 32^6
        // or more would lose its top digits.
        characters[static_cast<std::size_t>(i)] = kCode32Characters[number % 32];
        number /= 32;
    }
    return characters;
}

TEST(Code32Tables, PatternsAreTheCode39PatternsZintDraws) {
    const std::string widths = Solvaren::Test::ZintWidths({"-b", "8", "-d", std::string(kCode32Characters)}, false);
    Code32Barcode code32;
    ASSERT_EQ(widths.size(), 10u + 10u * 32u + 9u);
    EXPECT_EQ(widths.substr(0, 10), code32.GetStartPattern());
    EXPECT_EQ(widths.substr(widths.size() - 9), code32.GetStopPattern());
    // Character v starts at element 10 + 10 * v: the last one, v = 31, covers 320 to 328, its gap
    // is 329 and the stop begins at 330.
    for (std::size_t v = 0; v < 32; ++v) {
        SCOPED_TRACE(kCode32Characters[v]);
        EXPECT_EQ(widths.substr(10 + 10 * v, 9), kCode32Patterns[v]);
        EXPECT_EQ(widths[10 + 10 * v + 9], '1');
    }
}

DecodeCase Code32(std::string name, std::string widths, int result, std::string text, bool checksumValid, long kept) {
    return {
        std::move(name), Test::Make<Code32Barcode>(), std::move(widths), result, std::move(text), checksumValid, kept};
}

TEST(Code32Decode, Cases) {
    const std::string zint = Solvaren::Test::ZintWidths({"-b", "129", "-d", "12345678"}, false);
    // The ninth digit is a check digit: 12345678 gives 8, 99999999 gives 2. A mismatch still
    // decodes, but at 50. The number 1'000'000'000 fits six characters, since 32^6 is
    // 1'073'741'824, so it is refused for its ten digits.
    const std::vector<DecodeCase> rows{
        Code32("zint 12345678", zint, 100, "A123456788", true, 1),
        Code32("stop found before two trailing elements", zint + "11", 70, "A123456788", true, 1),
        Code32("000001: check 0 against 1", Code32Widths("000001"), 50, "A000000001", false, 1),
        Code32("the largest nine-digit number", Code32Widths(CharactersOf(999'999'999)), 50, "A999999999", false, 1),
        Code32("a ten-digit number is no Code 32", Code32Widths(CharactersOf(1'000'000'000)), 0, "", false, 0),
        Code32("ZZZZZZ is 32^6 - 1", Code32Widths("ZZZZZZ"), 0, "", false, 0),
        Code32("seven characters", Code32Widths("0000001"), 0, "", false, 0),
        Code32("five characters", Code32Widths("00001"), 0, "", false, 0),
        // The characters are counted from element 10 of the string even when the start matched late.
        Code32("late start", "11" + zint, 0, "", false, 0),
        Code32("unreadable character", std::string(zint).replace(20, 9, "111111111"), 0, "", false, 0),
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row);
    }
}

TEST(Code32Decode, ConvertToCode32RefusesTextsThatAreNoNumber) {
    // A decode that failed leaves an empty text behind, which is no Code 32 number either.
    Code32Barcode code32;
    // The failed decode has to come first, as it leaves the empty text that the conversion then
    // meets.
    EXPECT_EQ(DecodePlain(code32, Code32Widths("ZZZZZZ")), 0);
    EXPECT_EQ(code32.ConvertToCode32(), 0);
    EXPECT_STREQ(code32.GetText(), "");
}

TEST(Code32Decode, HintedReadingOfOneMisreadElement) {
    const DecodeCase readable =
        Code32("zint 12345678", Solvaren::Test::ZintWidths({"-b", "129", "-d", "12345678"}, false), 100, "A123456788",
               true, 1);
    // The first element of the first character.
    EXPECT_EQ(ExpectHintedRepair(readable, 10), 0);
}

TEST(Code32Interface, Constants) {
    Code32Barcode code32;
    EXPECT_EQ(code32.GetTypeBit(), 0x80u);
    EXPECT_STREQ(code32.GetDisplayName(), "Code 32");
    EXPECT_EQ(code32.GetStartMatchLength(), 9);
    EXPECT_TRUE(code32.AllowsShiftedStartMatch());
    EXPECT_EQ(code32.GetCharacterCount(), 32);
    // Start, one character and stop: 10 + 10 + 9.
    EXPECT_EQ(code32.GetMinimumElementCount(), 29);
    EXPECT_EQ(code32.GetElementsPerCharacter(), 10);
    EXPECT_EQ(code32.GetElementsPerCharacterNoGap(), 9);
    EXPECT_EQ(code32.GetMaxElementWidth(), 2);
    // The check digit is part of the number that the six characters carry, so no symbol character
    // counts as a check.
    EXPECT_EQ(code32.GetCheckCharacterCount(), 0);
}

}} // namespace
} // namespace Solvaren
