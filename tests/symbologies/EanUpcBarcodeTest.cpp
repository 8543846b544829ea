/*
 * Checks the EAN-13, UPC-A, EAN-8 and UPC-E symbologies in both directions: turning strings of
 * element widths into text, and validating text and supplying patterns for writing. The pattern
 * tables are compared with one another and with outside references, because many decode tests
 * build their symbols from them. Decode cases start from an undamaged symbol, change chosen
 * elements by index, and compare score, text and check flag. A score of 100 is a reading the check
 * digit confirms, 50 is text whose check failed or was used up in settling a digit or number set,
 * and 0 is no reading. The hinted tests pass a second string, indexed like the widths, that lets
 * an element be read another way.
 */
#include "symbologies/EanUpcBarcode.h"

#include "core/Status.h"
#include "readers/linear/grey/GrayscalePatternTables.h"
#include "support/EanWidths.h"
#include "support/FixtureTable.h"
#include "symbologies/AddOnBarcode.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::DecodeHinted;
using Test::DecodePlain;
using Test::Ean13Widths;
using Test::Ean13WithTies;
using Test::EanDigitBetweenSets;
using Test::EanDigitWidths;
using Test::EanMeasured;
using Test::EanTie;
using Test::FixedHints;
using Test::OneModuleOff;
using Test::ReadFixtureTable;
using Test::TextOf;
using Test::UpcEWidths;
using Test::ZintWidths;

// Four elements that neither number set reads.
std::string Unreadable(std::string widths, std::size_t firstElement) {
    // The string arrives by value, so the caller's symbol stays intact and can serve several rows.
    // Four characters replace four, so every later digit keeps its index. A digit pattern spans
    // seven modules, while 1111 spans only four.
    return widths.replace(firstElement, 4, "1111");
}

// Index of the first element of left-hand digit i, 0 to 5. Three guard elements come first, so
// digit 3 starts at 3 + 12 = 15. The leading digit of an EAN-13 number has no elements of its own,
// so i = 0 is the second character of the text.
constexpr std::size_t LeftDigit(int i) {
    return 3 + 4 * static_cast<std::size_t>(i);
}
// Digits 6 to 11 follow the start guard, six left-hand digits and the centre guard: 3 + 24 + 5 =
// 32. The check digit is digit 11, at 32 + 20 = 52, which leaves elements 56 to 58 for the stop
// guard.
constexpr std::size_t RightDigit(int i) {
    return 32 + 4 * static_cast<std::size_t>(i - 6);
}

using Factory = Test::SymbologyFactory;
using Test::DecodeCase;
using Test::ExpectDecode;
using Test::ExpectHintedRepair;
using Test::Make;
using Test::Reading;

TEST(EanUpcTables, SetBIsSetAReversedAndTheTreesReadExactlyTheirPatterns) {
    EAN13Barcode ean13;
    for (std::size_t d = 0; d < 10; ++d) {
        // The digit 0, for example, is 3211 in set A and 1123 in set B.
        EXPECT_EQ(std::string(kEanSetBPatterns[d]), Barcodes::ReverseString(std::string(kEanSetAPatterns[d])));
    }
    // Pairs a lookup tree with the list it must agree with. The index of a pattern in the list is
    // the value the tree has to return, and the element count and widest width bound the strings
    // that are tried.
    struct Tree {
        const char* name;
        std::span<const int16_t> tree;
        const std::array<std::string_view, 10>& patterns;
        int elements;
        char widest;
    };
    const Tree trees[] = {
        {"set A", kEanSetATree, kEanSetAPatterns, 4, '4'},
        {"set B", kEanSetBTree, kEanSetBPatterns, 4, '4'},
        {"EAN-13 sets", kEan13ParityTree, kEan13ParityPatterns, 6, '2'},
        {"UPC-E sets", kUpcEParityTree, kUpcEParityPatterns, 6, '2'},
    };
    for (const Tree& t : trees) {
        SCOPED_TRACE(t.name);
        // Counting starts at all ones and covers 4^4 = 256 strings for a digit tree and 2^6 = 64
        // for a number set tree, so false matches are looked for as thoroughly as missing ones.
        std::string widths(static_cast<std::size_t>(t.elements), '1');
        int readings = 0;
        // Every string of the tree's length over widths 1 to widest.
        for (;;) {
            // No pattern has the value -5, so a lookup that reports a match without storing its
            // value fails the comparison below.
            int16_t value = -5;
            const int result = ean13.LookupWidthPattern(widths.c_str(), t.tree, t.elements, &value);
            const auto it = std::find(t.patterns.begin(), t.patterns.end(), widths);
            if (it == t.patterns.end()) {
                EXPECT_EQ(result, 0) << widths;
            } else {
                ++readings;
                EXPECT_EQ(result, 100) << widths;
                EXPECT_EQ(value, it - t.patterns.begin()) << widths;
            }
            // Steps to the next string like an odometer: trailing elements at the widest width go
            // back to 1 and the element before them grows by one, so 1144 becomes 1211. When e
            // reaches 0 every element was at its widest and the enumeration is complete.
            std::size_t e = widths.size();
            while (e > 0 && widths[e - 1] == t.widest) {
                widths[--e] = '1';
            }
            if (e == 0) {
                break;
            }
            ++widths[e - 1];
        }
        // Ten matches prove that the ten listed patterns are distinct and lie within the
        // enumerated widths; a duplicate or an over-wide entry would lower the count.
        EXPECT_EQ(readings, 10);
    }
}

// The grayscale reader compares measured widths with its own copy: digits 0-9 of set A, then of set B.
TEST(EanUpcTables, DigitPatternsEqualTheGrayscaleTable) {
    for (std::size_t d = 0; d < 10; ++d) {
        SCOPED_TRACE(d);
        for (std::size_t e = 0; e < 4; ++e) {
            // The symbology tables hold widths as characters and the grayscale table holds
            // numbers, hence the subtraction of '0'.
            EXPECT_EQ(EanDigitPatterns[d][e], kEanSetAPatterns[d][e] - '0');
            EXPECT_EQ(EanDigitPatterns[10 + d][e], kEanSetBPatterns[d][e] - '0');
        }
    }
}

// Each row of the fixture describes one digit: field 0 is the digit, fields 1 and 4 are the A and
// B letters for EAN-13 and UPC-E, and fields 2 and 5 are the same choices in the form the parity
// tables store. The letters test the writer and the stored forms test the tables, so the two
// cannot drift apart unnoticed.
TEST(EanUpcTables, NumberSetsMatchTheReferenceTable) {
    const auto rows = ReadFixtureTable("ean-upc-parity.tsv");
    ASSERT_EQ(rows.size(), 10u);
    EAN13Barcode ean13;
    UPCEBarcode upce;
    for (const auto& fields : rows) {
        ASSERT_EQ(fields.size(), 7u);
        const int d = std::stoi(fields[0]);
        SCOPED_TRACE(d);
        EXPECT_EQ(kEan13ParityPatterns[static_cast<std::size_t>(d)], fields[2]);
        EXPECT_EQ(kUpcEParityPatterns[static_cast<std::size_t>(d)], fields[5]);
        // The writer's patterns follow the letters of each row, position by position.
        for (int position = 0; position < 6; ++position) {
            for (char digit = '0'; digit <= '9'; ++digit) {
                // The second argument selects the row of sets: for EAN-13 it is the leading digit
                // of the number, for UPC-E the check digit. Neither digit is drawn with elements
                // of its own.
                EXPECT_EQ(ean13.GetDigitPatternWithParity(digit, d, position),
                          EanDigitWidths(digit, fields[1][static_cast<std::size_t>(position)] == 'B'));
                EXPECT_EQ(upce.GetDigitPatternWithParity(digit, d, position),
                          EanDigitWidths(digit, fields[4][static_cast<std::size_t>(position)] == 'B'));
            }
        }
    }
}

// Ties the table helpers to an independent encoder, so that later tests may build symbols with
// them. Zint receives the data without a check digit and adds it, while the helpers are given it.
// The second line also shows that a UPC-A symbol is an EAN-13 symbol whose leading digit is 0.
TEST(EanUpcTables, TableBuiltSymbolsEqualZintSymbols) {
    EXPECT_EQ(Ean13Widths("9780201379624"), ZintWidths({"-b", "13", "-d", "978020137962"}, false));
    EXPECT_EQ(Ean13Widths("0012345678905"), ZintWidths({"-b", "34", "-d", "01234567890"}, false));
    // The sets carry the check digit, so the helper takes it separately. 123456 expands to
    // 01234500006, whose weighted sum is 3 * 12 + 9 = 45, which gives the check digit 5.
    EXPECT_EQ(UpcEWidths("123456", 5), ZintWidths({"-b", "37", "-d", "0123456"}, false));
}

TEST(EanUpcDecode, ZintSymbols) {
    const std::string ean13 = ZintWidths({"-b", "13", "-d", "978020137962"}, false);
    const std::string upca = ZintWidths({"-b", "34", "-d", "01234567890"}, false);
    const std::string ean8 = ZintWidths({"-b", "13", "-d", "1234567"}, false);
    const std::string upce = ZintWidths({"-b", "37", "-d", "0123456"}, false);
    // The rows also pair symbols with the wrong class. UPC-A and EAN-13 share one layout and
    // differ only in the leading digit, so the same widths give twelve or thirteen characters, and
    // a number starting with 9 is refused as UPC-A. The other mismatches differ in their element
    // count: 59 for EAN-13, 43 for EAN-8 and 33 for UPC-E.
    const std::vector<DecodeCase> rows{
        {"EAN-13", Make<EAN13Barcode>(), ean13, 100, "9780201379624", true, 1},
        {"UPC-A", Make<UPCABarcode>(), upca, 100, "012345678905", true, 1},
        {"UPC-A read as EAN-13 keeps the 0", Make<EAN13Barcode>(), upca, 100, "0012345678905", true, 1},
        {"UPC-A needs the leading 0", Make<UPCABarcode>(), ean13, 0, "", false, 0},
        {"EAN-8", Make<EAN8Barcode>(), ean8, 100, "12345670", true, 1},
        {"UPC-E gives the UPC-A number", Make<UPCEBarcode>(), upce, 100, "012345000065", true, 1},
        {"EAN-8 is no EAN-13", Make<EAN13Barcode>(), ean8, 0, "", false, 0},
        {"EAN-13 is no EAN-8", Make<EAN8Barcode>(), ean13, 0, "", false, 0},
        {"EAN-13 is no UPC-E", Make<UPCEBarcode>(), ean13, 0, "", false, 0},
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row);
    }
}

TEST(EanUpcDecode, AddOnIsSplitAtItsGap) {
    const std::string both = ZintWidths({"-b", "13", "-d", "978020137962+12"}, false);
    // The gap is the one space wider than any element.
    const std::size_t gap = both.find_first_of("56789");
    ASSERT_NE(gap, std::string::npos);
    // Bars have even indices and spaces odd ones, so an odd index confirms that the element found
    // is a space.
    ASSERT_EQ(gap % 2, 1u);
    EAN13Barcode ean13;
    // The cut leaves the gap out of both parts: the first ends with the last bar of the stop guard
    // and the second starts with the first bar of the add-on.
    EXPECT_EQ(DecodePlain(ean13, both.substr(0, gap)), 100);
    EXPECT_EQ(TextOf(ean13), "9780201379624");
    Add2Barcode add2;
    EXPECT_EQ(DecodePlain(add2, both.substr(gap + 1)), 100);
    EXPECT_EQ(TextOf(add2), "12");
    // The caller has to make the split, since the class refuses the undivided string.
    EXPECT_EQ(DecodePlain(ean13, both), 0);
}

TEST(EanUpcDecode, UnreadableDigitsAndWrongChecks) {
    const std::string ean = Ean13Widths("9780201379624");
    std::string wrongCheck = ean;
    // Right-hand digits have the same widths as set A but start with a bar instead of a space, so
    // the set A table serves here. The check digit 4 becomes 3.
    wrongCheck.replace(RightDigit(11), 4, kEanSetAPatterns[3]);
    const std::string ean8 = ZintWidths({"-b", "13", "-d", "1234567"}, false);
    std::string ean8WrongCheck = ean8;
    // In EAN-8 the right half starts at 3 + 16 + 5 = 24, so the fourth digit there, the check
    // digit, starts at 36.
    ean8WrongCheck.replace(36, 4, kEanSetAPatterns[1]);
    // One lost digit follows from the check equation. In 9780201379624 the weighted total is 100;
    // without right-hand digit 8 it is 73, and only 9 brings it back to a multiple of 10, because
    // 3 * 9 = 27. The check is spent on this, so the score is 50. Two lost digits leave one
    // equation with two unknowns. Left-hand digits 1 to 5 also help to spell the leading digit
    // through their sets, while digit 0 is in set A whatever the leading digit.
    const std::vector<DecodeCase> rows{
        {"one right-hand digit restored", Make<EAN13Barcode>(), Unreadable(ean, RightDigit(8)), 50, "9780201379624",
         true, 1},
        {"the check digit restored", Make<EAN13Barcode>(), Unreadable(ean, RightDigit(11)), 50, "9780201379624", true,
         1},
        {"the first digit restored (weight 3)", Make<EAN13Barcode>(), Unreadable(ean, LeftDigit(0)), 50,
         "9780201379624", true, 1},
        {"two unreadable right-hand digits", Make<EAN13Barcode>(),
         Unreadable(Unreadable(ean, RightDigit(6)), RightDigit(9)), 0, "", false, 0},
        {"first digit and a right-hand digit", Make<EAN13Barcode>(),
         Unreadable(Unreadable(ean, LeftDigit(0)), RightDigit(9)), 0, "", false, 0},
        {"one unreadable among digits 1 to 5", Make<EAN13Barcode>(), Unreadable(ean, LeftDigit(3)), 0, "", false, 0},
        {"wrong check digit keeps the text", Make<EAN13Barcode>(), wrongCheck, 50, "9780201379623", false, 1},
        {"EAN-8 wrong check", Make<EAN8Barcode>(), ean8WrongCheck, 50, "12345671", false, 1},
        {"EAN-8 restores nothing", Make<EAN8Barcode>(), Unreadable(ean8, 28), 0, "", false, 0},
        {"one element short", Make<EAN13Barcode>(), ean.substr(0, 58), 0, "", false, 0},
        {"centre guard broken", Make<EAN13Barcode>(), std::string(ean).replace(28, 1, "2"), 0, "", false, 0},
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row, Reading::kPlain);
    }
}

// The text carries the check digit computed from the expanded number, not the one spelled by the
// sets: with sets for 4 it still ends in 5, and the disagreement shows as a score of 50 and a
// cleared check flag.
TEST(EanUpcDecode, UpcECases) {
    // Digits ending in 0: the first two, the last, four zeros, digits 3 to 5, then the check.
    // 0 12 0000 345 -> check (1 + 3*2 + 3*3 + 4 + 3*5) = 35 -> 5.
    const std::vector<DecodeCase> rows{
        {"ending in 0", Make<UPCEBarcode>(), UpcEWidths("123450", 5), 100, "012000003455", true, 1},
        {"sets carry another check", Make<UPCEBarcode>(), UpcEWidths("123450", 4), 50, "012000003455", false, 1},
        {"number system 1 is not read", Make<UPCEBarcode>(), UpcEWidths("123450", 5, true), 0, "", false, 0},
        {"unreadable digit", Make<UPCEBarcode>(), Unreadable(UpcEWidths("123450", 5), 11), 0, "", false, 0},
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row, Reading::kPlain);
    }
}

TEST(EanUpcDecode, HintedReadingOfOneMisreadElement) {
    const std::string ean13 = ZintWidths({"-b", "13", "-d", "978020137962"}, false);
    // The number beside each case is the index of the element to misread. Each one falls inside a
    // digit rather than a guard: 8 is in left-hand digit 1 (elements 7 to 10), 41 in right-hand
    // digit 8 (40 to 43), and 25 in the first right-hand digit of EAN-8 (24 to 27).
    const std::vector<std::pair<DecodeCase, std::size_t>> rows{
        {{"EAN-13 left half", Make<EAN13Barcode>(), ean13, 100, "9780201379624", true, 1}, 8},
        {{"EAN-13 right half", Make<EAN13Barcode>(), ean13, 100, "9780201379624", true, 1}, 41},
        {{"UPC-A", Make<UPCABarcode>(), ZintWidths({"-b", "34", "-d", "01234567890"}, false), 100, "012345678905", true,
          1},
         9},
        {{"EAN-8", Make<EAN8Barcode>(), ZintWidths({"-b", "13", "-d", "1234567"}, false), 100, "12345670", true, 1},
         25},
        {{"UPC-E", Make<UPCEBarcode>(), ZintWidths({"-b", "37", "-d", "0123456"}, false), 100, "012345000065", true, 1},
         13},
    };
    for (const auto& [readable, element] : rows) {
        SCOPED_TRACE(readable.name);
        // Read as written the element breaks the symbol, or at least its check.
        EXPECT_LT(ExpectHintedRepair(readable, element), 100);
    }
}

// Three left-hand digits each one module from a set A and a set B pattern: both readings score 99, so the
// sets B B B (leading digit 1) come first, fail the check, and the odometer ends at A A A (leading digit 0). The
// number sets allow both settings, so the check picks the reading rather than confirms it: 50, check flag set.
TEST(EanUpcDecode, HintedEan13ResolvesAmbiguousSetsWithTheCheck) {
    EAN13Barcode probe;
    const std::string digits = "013132500000";
    // The leading digit has weight 1 and goes in as the start value, so the eleven digits after it
    // begin with weight 3. Here the sum is 3 + 3 + 3 + 3 + 6 + 5 = 23 and the check digit is 7.
    const std::string number = digits + probe.ComputeCheckDigit(digits.substr(1), 11, digits[0] - '0');
    // Both readings of each tie are the same digit, so only the leading digit is in doubt. With 0
    // the total is 23 + 7 = 30 and passes; with 1 it is 31 and fails.
    const EanMeasured measured = Ean13WithTies(number, {{2, '1', '1'}, {4, '2', '2'}, {5, '5', '5'}});
    struct Row {
        std::string name;
        Factory make;
        std::string text;
    };
    for (const Row& row :
         {Row{"EAN-13", Make<EAN13Barcode>(), number}, Row{"UPC-A", Make<UPCABarcode>(), number.substr(1)}}) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Barcodes> symbology = row.make();
        // The widths alone give nothing; the hints are what make the tied digits readable.
        EXPECT_EQ(DecodePlain(*symbology, measured.widths), 0);
        EXPECT_EQ(DecodeHinted(*symbology, measured.widths, measured.hints), 50);
        EXPECT_EQ(TextOf(*symbology), row.text);
        EXPECT_TRUE(symbology->IsChecksumValid());
    }

    // With a wrong check digit no choice is consistent: the last one (all A) is reported at 50.
    std::string wrong = measured.widths;
    // The check digit goes up from 7 to 8, which makes the totals 31 and 32, so both settings
    // fail. Going down to 6 would not do, because the leading digit 1 would then total 30 and
    // pass. The modulo keeps the table index in range if the digit is 9.
    wrong.replace(RightDigit(11), 4, kEanSetAPatterns[(number[12] - '0' + 1) % 10]);
    EXPECT_EQ(DecodeHinted(probe, wrong, measured.hints), 50);
    // Only the first twelve characters are compared, because the last one is the altered check
    // digit.
    EXPECT_EQ(TextOf(probe).substr(0, 12), digits);
    EXPECT_FALSE(probe.IsChecksumValid());
    EXPECT_EQ(probe.GetCheckCharactersKept(), 1);
}

// Left-hand digits measured between a set-A and a set-B pattern (ties), on symbols whose true digits are among the
// readings and on damaged ones whose are not. Every leading digit but 0 puts exactly three left-hand digits in set
// B, so with one or two ties the number sets leave one setting and the check confirms it; with three they leave
// two (those three in set B, or none) and the check picks one, which is never reported at 100; four ties leave
// none. 5901234123457 has its digits 1, 2 and 5 in set B; 0131325000007 (UPC-A) none.
TEST(EanUpcDecode, HintedEan13TiesOnReadableAndDamagedSymbols) {
    struct Row {
        std::string name;
        std::string number;
        std::vector<EanTie> ties;
        int result;
        std::string text;
        bool checksumValid;
    };
    // A tie lists its position, its set A digit and its set B digit. In the last UPC-A row both
    // settings pass the check: 0131325000007 and 1134301000007 each total 30. The set B setting is
    // tried first, so its text is the one reported. In the UPC-A row before it, set B totals 21
    // and the search goes on to set A.
    const std::vector<Row> rows{
        {"one tie, true digit in set B", "5901234123457", {{5, '1', '4'}}, 100, "5901234123457", true},
        {"two ties, true digits in set B", "5901234123457", {{1, '2', '0'}, {2, '4', '1'}}, 100, "5901234123457", true},
        {"two damaged ties, the check refuses",
         "5901234123457",
         {{1, '2', '2'}, {2, '0', '2'}},
         50,
         "5920234123457",
         false},
        {"three ties, true digits in set B",
         "5901234123457",
         {{1, '2', '0'}, {2, '4', '1'}, {5, '1', '4'}},
         50,
         "5901234123457",
         true},
        {"three damaged ties, set B passes the check",
         "5901234123457",
         {{1, '9', '9'}, {2, '0', '2'}, {5, '0', '2'}},
         50,
         "5992232123457",
         true},
        {"three damaged ties, set A passes the check",
         "5901234123457",
         {{1, '2', '1'}, {2, '0', '2'}, {5, '0', '2'}},
         50,
         "0920230123457",
         true},
        {"UPC-A, three ties read in set A",
         "0131325000007",
         {{2, '1', '1'}, {4, '2', '0'}, {5, '5', '1'}},
         50,
         "0131325000007",
         true},
        {"UPC-A, three ties whose set-B reading passes the check",
         "0131325000007",
         {{2, '1', '4'}, {4, '2', '0'}, {5, '5', '1'}},
         50,
         "1134301000007",
         true},
        {"four ties", "5901234123457", {{1, '2', '0'}, {2, '4', '1'}, {3, '2', '2'}, {5, '1', '4'}}, 0, "", false},
    };
    EAN13Barcode probe;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EanMeasured measured = Ean13WithTies(row.number, row.ties);
        // Checks the premise of the row before its outcome: if one set scored higher than the
        // other, the digit would be no tie and the expected result would mean nothing.
        for (const EanTie& tie : row.ties) {
            // Each tie reads as both of its digits at the same score.
            std::string widths = measured.widths.substr(LeftDigit(tie.position), 4);
            std::string hints = measured.hints.substr(LeftDigit(tie.position), 4);
            const EanDigitReading reading = ReadEanDigit(probe, widths.data(), hints.data());
            ASSERT_EQ(reading.valueA, tie.setA - '0');
            ASSERT_EQ(reading.valueB, tie.setB - '0');
            ASSERT_EQ(reading.scoreA, 99);
            ASSERT_EQ(reading.scoreB, 99);
        }
        // A new object for each row keeps text or a check flag from an earlier row out of the
        // comparison.
        EAN13Barcode ean13;
        EXPECT_EQ(DecodeHinted(ean13, measured.widths, measured.hints), row.result);
        EXPECT_EQ(TextOf(ean13), row.text);
        EXPECT_EQ(ean13.IsChecksumValid(), row.checksumValid);
    }
}

// Every damage of the three set-B digits of 5901234123457 by ties whose readings both differ from the true digit:
// no reading comes back at 100. Damage of two of them is read at 100 only where an exact reading of the set-B
// patterns chosen gives the same text: two misread digits that the check digit cannot tell from right ones.
TEST(EanUpcDecode, HintedEan13NeverReportsADamagedTieChoiceAt100) {
    const std::string number = "5901234123457";
    EAN13Barcode probe;
    // The ties of each position whose two readings both miss the true digit.
    const auto damagingTies = [&](int position) {
        std::vector<EanTie> ties;
        // Positions count from the first drawn digit, so the matching character of the number is
        // one further on.
        const char truth = number[static_cast<std::size_t>(position) + 1];
        for (char a = '0'; a <= '9'; ++a) {
            for (char b = '0'; b <= '9'; ++b) {
                EanMeasured between = EanDigitBetweenSets(a, b);
                // Pairs containing the true digit are skipped, since one of their readings would
                // be undamaged. Empty widths mark a pair of digits for which the helper offers no
                // tie.
                if (a == truth || b == truth || between.widths.empty()) {
                    continue;
                }
                const EanDigitReading reading = ReadEanDigit(probe, between.widths.data(), between.hints.data());
                // Of the pairs built, only those the reader itself sees as this pair with equal
                // scores are kept; where one set scores better, no choice is left open.
                if (reading.scoreA == reading.scoreB && reading.valueA == a - '0' && reading.valueB == b - '0') {
                    ties.push_back({position, a, b});
                }
            }
        }
        return ties;
    };
    const std::vector<EanTie> first = damagingTies(1);
    const std::vector<EanTie> second = damagingTies(2);
    const std::vector<EanTie> fifth = damagingTies(5);
    // Without ties the loops below would run no checks at all, so an empty list stops the test.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(fifth.empty());
    int twoRead = 0;
    int threeChecked = 0;
    for (const EanTie& one : first) {
        for (const EanTie& two : second) {
            const EanMeasured pair = Ean13WithTies(number, {one, two});
            EAN13Barcode ean13;
            // Digit 5 still reads in set B, so the number sets force both ties into set B and only
            // their set B digits matter. The true digits 0 and 1 add 0 + 3 * 1 = 3 to the total; a
            // pair such as 7 and 2 would add 7 + 6 = 13, which the check digit cannot tell apart.
            if (DecodeHinted(ean13, pair.widths, pair.hints) == 100) {
                ++twoRead;
                std::string exact = pair.widths;
                // Writes the chosen digits as exact set B patterns, so the plain reading shows
                // that the score of 100 comes from the digits themselves and not from the hints.
                exact.replace(LeftDigit(1), 4, EanDigitWidths(one.setB, true));
                exact.replace(LeftDigit(2), 4, EanDigitWidths(two.setB, true));
                EAN13Barcode plain;
                EXPECT_EQ(DecodePlain(plain, exact), 100);
                EXPECT_EQ(TextOf(plain), TextOf(ean13));
            }
            for (const EanTie& three : fifth) {
                const EanMeasured triple = Ean13WithTies(number, {one, two, three});
                const int result = DecodeHinted(ean13, triple.widths, triple.hints);
                // With three ties the check has to choose between two settings and cannot confirm
                // its own choice. The message names the six digits of the first failing
                // combination, and the assertion ends the sweep there.
                ASSERT_LT(result, 100) << one.setA << one.setB << two.setA << two.setB << three.setA << three.setB;
                threeChecked += ean13.IsChecksumValid() ? 1 : 0;
            }
        }
    }
    // Both kinds of outcome occur, so the sweep reaches them.
    EXPECT_GT(twoRead, 0);
    // At least one damaged triple must pass the check, otherwise the limit below 100 would never
    // be tested against a reading that looks consistent.
    EXPECT_GT(threeChecked, 0);
}

// Weights alternate 3, 1, 3 from the first digit of the text, and the start value is added
// unweighted. For 12 the sum is 3 + 2 = 5, so the check digit is 5. In the EAN-13 row the count of
// 11 leaves out the twelfth character: 9 + 87 = 96 gives 4.
TEST(EanUpcWriter, ComputeCheckDigit) {
    struct Row {
        std::string name;
        std::string digits;
        int count;
        int start;
        char check;
    };
    const std::vector<Row> rows{
        {"one digit", "1", 1, 0, '7'},
        {"two digits", "12", 2, 0, '5'},
        {"nothing", "", 0, 0, '0'},
        {"start alone", "", 0, 4, '6'},
        {"EAN-13: eleven digits after the first, its value as start", "780201379620", 11, 9, '4'},
        {"UPC-A: eleven digits", "01234567890", 11, 0, '5'},
        {"EAN-8: seven digits", "1234567", 7, 0, '0'},
        {"a count beyond the text weights the digits there are", "1", 5, 0, '7'},
        {"a negative count weights none", "12", -3, 4, '6'},
    };
    const std::vector<std::pair<std::string, Factory>> classes{{"EAN-13", Make<EAN13Barcode>()},
                                                               {"UPC-A", Make<UPCABarcode>()},
                                                               {"EAN-8", Make<EAN8Barcode>()},
                                                               {"UPC-E", Make<UPCEBarcode>()}};
    // All four classes must agree on every row, whatever the length of their own numbers.
    for (const auto& [className, make] : classes) {
        SCOPED_TRACE(className);
        const std::unique_ptr<Barcodes> symbology = make();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(symbology->ComputeCheckDigit(row.digits, row.count, row.start), row.check);
        }
    }
}

// A wrong length still reports the digit count, while a letter leaves the count untouched. For
// UPC-E, kStatusNotEncodable means a bad length or character, and kStatusNotCompressible a
// well-formed number that has no six-digit form.
TEST(EanUpcWriter, ValidateText) {
    struct Row {
        std::string name;
        Factory make;
        std::string text;
        int status;
        long count; // -1: not set
    };
    // For UPC-E, positions count within the ten digits after the number system, which ten-digit
    // input omits. The last digit of the short form tells where the zeros go, so 1234500004 cannot
    // become 123454: that form stands for 1234000005.
    const std::vector<Row> rows{
        {"EAN-13 12 digits", Make<EAN13Barcode>(), "978020137962", kStatusOk, 12},
        {"EAN-13 13 digits", Make<EAN13Barcode>(), "9780201379624", kStatusOk, 13},
        {"EAN-13 11 digits", Make<EAN13Barcode>(), "97802013796", kStatusNotEncodable, 11},
        {"EAN-13 a letter", Make<EAN13Barcode>(), "97802013796A", kStatusNotEncodable, -1},
        {"UPC-A 11 digits", Make<UPCABarcode>(), "01234567890", kStatusOk, 11},
        {"UPC-A 13 digits", Make<UPCABarcode>(), "0012345678905", kStatusNotEncodable, 13},
        {"EAN-8 7 digits", Make<EAN8Barcode>(), "1234567", kStatusOk, 7},
        {"EAN-8 8 digits", Make<EAN8Barcode>(), "12345670", kStatusOk, 8},
        {"EAN-8 6 digits", Make<EAN8Barcode>(), "123456", kStatusNotEncodable, 6},
        {"UPC-E six digits", Make<UPCEBarcode>(), "123456", kStatusOk, 6},
        {"UPC-E eleven digits, number system 1", Make<UPCEBarcode>(), "11200000345", kStatusNotCompressible, 11},
        {"UPC-E ten digits, 00000 from position 2", Make<UPCEBarcode>(), "1200000345", kStatusOk, 10},
        {"UPC-E 10000 from position 2", Make<UPCEBarcode>(), "01210000345", kStatusOk, 11},
        {"UPC-E 20000 from position 2, twelve digits", Make<UPCEBarcode>(), "012200003455", kStatusOk, 12},
        {"UPC-E 00000 from position 3", Make<UPCEBarcode>(), "1230000045", kStatusOk, 10},
        {"UPC-E 00000 from position 4", Make<UPCEBarcode>(), "1234000005", kStatusOk, 10},
        {"UPC-E 0000 from position 5 and a last digit above 4", Make<UPCEBarcode>(), "1234500005", kStatusOk, 10},
        {"UPC-E 0000 from position 5 and a last digit 4", Make<UPCEBarcode>(), "1234500004", kStatusNotCompressible,
         10},
        {"UPC-E no zeros to drop", Make<UPCEBarcode>(), "1234567890", kStatusNotCompressible, 10},
        {"UPC-E five digits", Make<UPCEBarcode>(), "12345", kStatusNotEncodable, 5},
        {"UPC-E a letter", Make<UPCEBarcode>(), "12345A", kStatusNotEncodable, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Barcodes> symbology = row.make();
        std::string text = row.text;
        // Starts at -1 so that a count which was never written can be told from a real one.
        long count = -1;
        EXPECT_EQ(symbology->ValidateText(text, &count, true), row.status);
        EXPECT_EQ(count, row.count);
        // Validation has to leave the text as it was given, without adding a check digit or
        // compressing it.
        EXPECT_EQ(text, row.text);
    }
}

TEST(EanUpcWriter, Patterns) {
    EAN13Barcode ean13;
    UPCABarcode upca;
    EAN8Barcode ean8;
    UPCEBarcode upce;
    // The symbology is held by reference, so the four objects above must outlive the rows.
    struct Row {
        std::string name;
        const Barcodes& symbology;
        char digit;
        int parity;
        int position;
        std::string pattern;
    };
    // Positions 0 to 5 take their set from the row chosen by the parity index, so an index outside
    // 0 to 9 gives an empty pattern there. From position 6 on, EAN-13 uses the right-hand set and
    // ignores the index, which is why 42 is accepted.
    const std::vector<Row> rows{
        {"EAN-13 position 2 of row AABABB is B", ean13, '0', 1, 2, "1123"},
        {"EAN-13 position 6 is the right-hand set", ean13, '0', 1, 6, "3211"},
        {"EAN-13 position 0 is always A", ean13, '7', 9, 0, "1312"},
        {"UPC-A inherits the EAN-13 sets", upca, '0', 1, 2, "1123"},
        {"UPC-E by check digit: BBBAAA", upce, '4', 0, 1, "2311"},
        {"UPC-E position 3 of BBBAAA is A", upce, '4', 0, 3, "1132"},
        {"EAN-8 has none", ean8, '4', 0, 3, ""},
        {"not a digit", ean13, 'x', 1, 2, ""},
        {"no row for the parity index", ean13, '3', 10, 2, ""},
        {"negative parity index", upce, '3', -1, 0, ""},
        {"negative position", ean13, '3', 1, -1, ""},
        {"right-hand set needs no row", ean13, '3', 42, 7, "1411"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.symbology.GetDigitPatternWithParity(row.digit, row.parity, row.position), row.pattern);
    }
    for (char digit = '0'; digit <= '9'; ++digit) {
        // UPC-A and EAN-8 can answer for a digit alone, with its set A widths. In EAN-13 and UPC-E
        // the pattern also depends on position and parity, so the lookup without them stays empty.
        EXPECT_EQ(upca.GetCharacterPattern(digit), EanDigitWidths(digit, false));
        EXPECT_EQ(ean8.GetCharacterPattern(digit), EanDigitWidths(digit, false));
        EXPECT_EQ(ean13.GetCharacterPattern(digit), "");
        EXPECT_EQ(upce.GetCharacterPattern(digit), "");
    }
    EXPECT_EQ(upca.GetCharacterPattern('A'), "");
    const auto table = upca.GetCharacterTable();
    ASSERT_EQ(table.size(), 10u);
    for (std::size_t d = 0; d < 10; ++d) {
        EXPECT_EQ(table[d].pattern, kEanSetAPatterns[d]);
        EXPECT_EQ(table[d].characters[0], static_cast<char>('0' + d));
        EXPECT_EQ(table[d].value, static_cast<long>(d));
    }
}

TEST(EanUpcInterface, Constants) {
    struct Row {
        Factory make;
        uint64_t type;
        const char* name;
        int minimum;
        const char* start;
        const char* centre;
        const char* stop;
    };
    // The minimum counts follow from the layout: 3 + 24 + 5 + 24 + 3 = 59 elements for twelve
    // drawn digits, 3 + 16 + 5 + 16 + 3 = 43 for eight, and 3 + 24 + 6 = 33 for UPC-E, which has
    // no centre guard and a six-element stop guard. The type values are four separate bits.
    const std::vector<Row> rows{
        {Make<EAN13Barcode>(), 0x1000, "EAN 13", 59, "111", "11111", "111"},
        {Make<UPCABarcode>(), 0x4000, "UPC Version A Code", 59, "111", "11111", "111"},
        {Make<EAN8Barcode>(), 0x2000, "EAN 8", 43, "111", "11111", "111"},
        {Make<UPCEBarcode>(), 0x8000, "UPC Version E Code", 33, "111", "", "111111"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Barcodes> symbology = row.make();
        EXPECT_EQ(symbology->GetTypeBit(), row.type);
        // Both names are C strings, so they are compared by content; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(symbology->GetDisplayName(), row.name);
        EXPECT_EQ(symbology->GetMinimumElementCount(), row.minimum);
        EXPECT_EQ(symbology->GetStartPattern(), row.start);
        EXPECT_EQ(symbology->GetCenterPattern(), row.centre);
        EXPECT_EQ(symbology->GetStopPattern(), row.stop);
        EXPECT_EQ(symbology->GetMaxElementWidth(), 4);
        EXPECT_EQ(symbology->GetElementsPerCharacter(), 4);
        EXPECT_EQ(symbology->GetCheckCharacterCount(), 1);
        EXPECT_EQ(symbology->GetCharacterCount(), 10);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
