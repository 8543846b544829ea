/*
 * Checks how the 2 and 5 digit EAN add-on symbols are read from strings of element widths, one
 * digit per bar or space. Rows() supplies the cases, drawn by zint or built digit by digit in
 * chosen number sets. One test decodes them as they stand, and another takes the two zint rows
 * again with a single element misread. The check of an add-on lies only in the choice of sets, so
 * a wrong choice still gives the text with result 50, while a broken structure gives 0 and no
 * text.
 */
#include "symbologies/AddOnBarcode.h"

#include "support/EanWidths.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::AddOnWidths;
using Test::DecodeHinted;
using Test::DecodePlain;
using Test::FixedHints;
using Test::TextOf;

using Factory = Test::SymbologyFactory;
using Test::DecodeCase;
using Test::ExpectDecode;
using Test::ExpectHintedRepair;
using Test::Make;

// The replaced positions follow from the layout. An Add 2 is start 0-2, digit 3-6, centre 7-8 and
// digit 9-12. An Add 5 repeats digit and separator every six elements after the start, so position
// 20 is the second element of the third separator (19-20).
std::vector<DecodeCase> Rows() {
    // The check value weighs the digits 3, 9, 3, 9, 3: for 00005 it is 3 x 5 = 15, last digit 5,
    // which calls for the sets A A B B A.
    const std::string add5 = AddOnWidths("00005", "AABBA");
    return {
        {"zint 12", Make<Add2Barcode>(), Solvaren::Test::ZintWidths({"-b", "13", "-d", "12"}, false), 100, "12", false,
         0},
        {"zint 12345", Make<Add5Barcode>(), Solvaren::Test::ZintWidths({"-b", "13", "-d", "12345"}, false), 100,
         "12345", true, 1},
        {"34 in sets A B: parity 1, 34 mod 4 = 2", Make<Add2Barcode>(), AddOnWidths("34", "AB"), 50, "34", false, 0},
        {"34 in sets B A", Make<Add2Barcode>(), AddOnWidths("34", "BA"), 100, "34", false, 0},
        {"99 in sets B B", Make<Add2Barcode>(), AddOnWidths("99", "BB"), 100, "99", false, 0},
        {"Add 2 with an element more", Make<Add2Barcode>(), AddOnWidths("34", "BA") + "1", 0, "", false, 0},
        {"Add 2 centre broken", Make<Add2Barcode>(), std::string(AddOnWidths("34", "BA")).replace(7, 1, "2"), 0, "",
         false, 0},
        {"Add 2 unreadable digit", Make<Add2Barcode>(), std::string(AddOnWidths("34", "BA")).replace(3, 4, "1111"), 0,
         "", false, 0},
        {"check 5 is A A B B A", Make<Add5Barcode>(), add5, 100, "00005", true, 1},
        {"all in set A has no check value", Make<Add5Barcode>(), AddOnWidths("00005", "AAAAA"), 50, "00005", false, 0},
        {"sets of another check value", Make<Add5Barcode>(), AddOnWidths("00005", "AAABB"), 50, "00005", false, 0},
        {"30 elements", Make<Add5Barcode>(), add5.substr(0, 30), 0, "", false, 0},
        {"32 elements", Make<Add5Barcode>(), add5 + "1", 0, "", false, 0},
        {"separator broken", Make<Add5Barcode>(), std::string(add5).replace(20, 1, "2"), 0, "", false, 0},
        {"start broken", Make<Add5Barcode>(), std::string(add5).replace(2, 1, "3"), 0, "", false, 0},
        {"an Add 5 is no Add 2", Make<Add2Barcode>(), add5, 0, "", false, 0},
    };
}

TEST(AddOnDecode, Cases) {
    for (const DecodeCase& row : Rows()) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row);
    }
}

// Both elements lie inside a digit, not in a guard: 4 in the first digit (3-6), 28 in the fifth
// (27-30).
TEST(AddOnDecode, HintedReadingOfOneMisreadElement) {
    const std::vector<std::pair<DecodeCase, std::size_t>> rows{
        {Rows()[0], 4},  // first digit
        {Rows()[1], 28}, // last digit
    };
    for (const auto& [readable, element] : rows) {
        SCOPED_TRACE(readable.name);
        EXPECT_EQ(ExpectHintedRepair(readable, element), 0);
    }
}

// The minimum counts are exact symbol lengths: 3 + 4 + 2 + 4 = 13, and 3 + 5 x 4 + 4 x 2 = 31. Add
// 5 counts six elements per character because the separator is included.
TEST(AddOnInterface, Constants) {
    Add2Barcode add2;
    Add5Barcode add5;
    EXPECT_EQ(add2.GetTypeBit(), 0x20000u);
    EXPECT_STREQ(add2.GetDisplayName(), "Additional 2 Digit Code");
    EXPECT_EQ(add2.GetStartPattern(), "112");
    EXPECT_EQ(add2.GetCenterPattern(), "11");
    EXPECT_EQ(add2.GetStopPattern(), "");
    EXPECT_EQ(add2.GetMinimumElementCount(), 13);
    EXPECT_EQ(add2.GetElementsPerCharacter(), 4);
    EXPECT_EQ(add5.GetTypeBit(), 0x10000u);
    EXPECT_STREQ(add5.GetDisplayName(), "Additional 5 Digit Code");
    EXPECT_EQ(add5.GetStartPattern(), "112");
    EXPECT_EQ(add5.GetCenterPattern(), "");
    EXPECT_EQ(add5.GetStopPattern(), "11");
    EXPECT_EQ(add5.GetMinimumElementCount(), 31);
    EXPECT_EQ(add5.GetElementsPerCharacter(), 6);
    // No check character is reported even for Add 5, whose check value is expressed by the sets.
    for (const Barcodes* symbology : std::initializer_list<const Barcodes*>{&add2, &add5}) {
        EXPECT_EQ(symbology->GetMaxElementWidth(), 4);
        EXPECT_EQ(symbology->GetCheckCharacterCount(), 0);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
