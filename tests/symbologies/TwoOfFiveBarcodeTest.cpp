/*
 * Checks the two-of-five barcode classes from both ends: decoding a symbol given as a width
 * string, one character per bar or space, and the functions a writer uses to validate text and
 * compute a check digit. Symbols come from zint where it can draw them and are otherwise put
 * together from the pattern tables. One shared list of rows serves both the decode test and the
 * test of repair by hints, while edge cases, writer functions and class constants have tables of
 * their own.
 */
#include "symbologies/TwoOfFiveBarcode.h"

#include "core/Status.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::DecodeHinted;
using Test::DecodePlain;
using Test::FixedHints;
using Test::OneModuleOff;
using Test::TextOf;

// zint draws the wide elements of this family 3 modules wide.
std::string Zint(const std::string& barcode, const std::string& data, bool withCheck) {
    std::vector<std::string> args{"-b", barcode, "-d", data};
    if (withCheck) {
        args.push_back("--vers=1");
    }
    return Solvaren::Test::ZintWidths(args, true);
}

// Joins the patterns of the digits. With narrowSpaces a '1' follows each bar, so "11221" becomes
// "1111212111", for a code that carries its data in the bars alone. As d - '0' indexes a table of
// ten, the text must hold nothing but '0' to '9'.
std::string Digits(const std::array<std::string_view, 10>& patterns, const std::string& digits,
                   bool narrowSpaces = false) {
    std::string widths;
    for (char d : digits) {
        const std::string pattern(patterns[static_cast<std::size_t>(d - '0')]);
        widths += narrowSpaces ? Barcodes::AddNarrowSpaces(pattern) : pattern;
    }
    return widths;
}

// Symbols zint cannot draw, built from the tables.
std::string Industrial(const std::string& digits) {
    return "212111" + Digits(kTwoOfFivePatterns, digits, true) + "21112";
}
std::string Inverted(const std::string& digits) {
    return "1212111" + Digits(kInvertiert2of5Patterns, digits) + "211121";
}
std::string BcdMatrix(const std::string& digits) {
    return "112211" + Digits(kBCDMatrixPatterns, digits) + "11221";
}
// Pairs of zeros: the bars and the spaces of a block both 1 1 2 2 1.
std::string InterleavedZeros(std::size_t pairs) {
    // Bars and spaces alternate, so 1 1 2 2 1 in both gives 11 11 22 22 11. Each pair adds ten
    // elements and two digits: 499 pairs make 998 digits.
    std::string widths = "1111";
    for (std::size_t i = 0; i < pairs; ++i) {
        widths += "1111222211";
    }
    return widths + "211";
}
std::string Matrix(const std::string& digits) {
    std::string widths = "211111";
    for (char d : digits) {
        // The five elements of a digit end in a bar, so a narrow space has to part it from the
        // next bar: "11221" becomes "112211".
        widths += std::string(kTwoOfFivePatterns[static_cast<std::size_t>(d - '0')]) + "1";
    }
    return widths + "21111";
}

using Factory = Test::SymbologyFactory;
using Test::DecodeCase;
using Test::ExpectDecode;
using Test::ExpectHintedRepair;
using Test::Make;
using Test::Reading;

const DecodeOptions kAppend{.AppendCheckCharacters = true};

// The symbols, drawn once per test program.
const std::vector<DecodeCase>& ZintRows() {
    // Built on the first call, so zint does not run before a test needs it. In "0123456789" the
    // last digit is tried as the check: weights 3 and 1 from the right over 012345678 sum to 76,
    // so 4 is due, not 9. Industrial still reads 100 with the flag off, Matrix drops to 50, and
    // IATA drops to 50 and leaves the 9 out of the text unless kAppend is set.
    static const std::vector<DecodeCase> rows{
        {"Industrial with check", Make<Industrie2of5Barcode>(), Zint("7", "1234567", true), 100, "12345670", true, 1},
        {"Industrial without check keeps 100", Make<Industrie2of5Barcode>(), Zint("7", "1234567", false), 100,
         "1234567", false, 0},
        {"Industrial, every digit", Make<Industrie2of5Barcode>(), Zint("7", "0123456789", false), 100, "0123456789",
         false, 0},
        {"Interleaved with check", Make<Interleaved2of5Barcode>(), Zint("3", "1234567", true), 100, "12345670", true,
         1},
        {"Interleaved, every digit", Make<Interleaved2of5Barcode>(), Zint("3", "0123456789", false), 100, "0123456789",
         false, 0},
        {"IATA reports the data digits", Make<IATA2of5Barcode>(), Zint("4", "1234567", true), 100, "1234567", true, 1},
        {"IATA appends the check on request", Make<IATA2of5Barcode>(), Zint("4", "1234567", true), 100, "12345670",
         true, 1, kAppend},
        {"IATA failed check gives 50", Make<IATA2of5Barcode>(), Zint("4", "0123456789", false), 50, "012345678", false,
         1},
        {"IATA failed check, appended", Make<IATA2of5Barcode>(), Zint("4", "0123456789", false), 50, "0123456789",
         false, 1, kAppend},
        {"Datalogic", Make<DataLogic2of5Barcode>(), Zint("6", "1234567", false), 100, "1234567", false, 0},
        {"Datalogic, every digit", Make<DataLogic2of5Barcode>(), Zint("6", "0123456789", false), 100, "0123456789",
         false, 0},
        {"Matrix with check", Make<Matrix2of5Barcode>(), Zint("2", "1234567", true), 100, "12345670", true, 1},
        {"Matrix without check gives 50", Make<Matrix2of5Barcode>(), Zint("2", "1234567", false), 50, "1234567", false,
         0},
        {"Matrix, every digit", Make<Matrix2of5Barcode>(), Zint("2", "0123456789", false), 50, "0123456789", false, 0},
        {"Inverted", Make<Invertiert2of5Barcode>(), Inverted("12345670"), 100, "12345670", true, 1},
        {"Inverted, every digit", Make<Invertiert2of5Barcode>(), Inverted("0123456789"), 100, "0123456789", false, 0},
        {"BCD Matrix", Make<BCDMatrixBarcode>(), BcdMatrix("12345670"), 100, "12345670", true, 1},
        {"BCD Matrix, every digit", Make<BCDMatrixBarcode>(), BcdMatrix("0123456789"), 100, "0123456789", false, 0},
    };
    return rows;
}

TEST(TwoOfFiveDecode, Symbols) {
    for (const DecodeCase& row : ZintRows()) {
        SCOPED_TRACE(row.name);
        ExpectDecode(row);
    }
}

TEST(TwoOfFiveDecode, TableBuiltSymbolsEqualZintSymbols) {
    // The table-built symbols below rest on kTwoOfFivePatterns, so its ten entries are compared
    // with a drawing that does not come from the table.
    EXPECT_EQ(Industrial("0123456789"), Zint("7", "0123456789", false));
    EXPECT_EQ(Matrix("0123456789"), Zint("2", "0123456789", false));
}

TEST(TwoOfFiveDecode, EdgeCases) {
    // With zint's own widths the wide elements of the digits stay '3'. The start and stop are put
    // back to two widths, so they still match and the digit blocks alone force the plain reading
    // into its retry.
    std::string wideAsThree = Solvaren::Test::ZintWidths({"-b", "7", "-d", "1234567", "--vers=1"}, false);
    wideAsThree.replace(0, 6, "212111");
    wideAsThree.replace(wideAsThree.size() - 5, 5, "21112");
    // Element 9 is the second space of the first block.
    const std::string unequalSpaces = std::string(Industrial("12345670")).replace(9, 1, "2");
    const std::string iataUnequalSpaces = std::string(Zint("4", "1234567", true)).replace(7, 1, "2");
    // The start 1111 becomes 1112. Interleaved's start match covers three elements and still fits,
    // so the plain reading has to refuse it by looking at the whole start.
    const std::string fourthElement = std::string(Zint("3", "1234567", true)).replace(3, 1, "2");
    // Industrial weights from the right: 123 has 1*1 + 2*3 = 7, so the check is 3 and 125 fails.
    // BCD Matrix weights from the left: 1*3 + 2*1 = 5, so 125 passes and 123 fails. A lone digit
    // is a check over no data, whose sum 0 asks for 0. At the limit, 999 digits and the terminator
    // fill 1000 bytes; Interleaved grows by pairs, so it steps from 998 digits to 1000, which no
    // longer fit.
    const std::vector<DecodeCase> rows{
        {"Industrial wide elements as 3: the retry", Make<Industrie2of5Barcode>(), wideAsThree, 100, "12345670", true,
         1},
        {"Industrial unequal spaces", Make<Industrie2of5Barcode>(), unequalSpaces, 0, "", false, 0},
        {"IATA unequal spaces", Make<IATA2of5Barcode>(), iataUnequalSpaces, 0, "", false, 0},
        {"Interleaved fourth element", Make<Interleaved2of5Barcode>(), fourthElement, 0, "", false, 0},
        {"Industrial weights the last data digit by 3", Make<Industrie2of5Barcode>(), Industrial("123"), 100, "123",
         true, 1},
        {"Industrial 125 fails", Make<Industrie2of5Barcode>(), Industrial("125"), 100, "125", false, 0},
        {"BCD Matrix weights the first by 3", Make<BCDMatrixBarcode>(), BcdMatrix("125"), 100, "125", true, 1},
        {"BCD Matrix 123 fails", Make<BCDMatrixBarcode>(), BcdMatrix("123"), 100, "123", false, 0},
        {"one digit 0 passes", Make<Industrie2of5Barcode>(), Industrial("0"), 100, "0", true, 1},
        {"one digit 5 fails", Make<Industrie2of5Barcode>(), Industrial("5"), 100, "5", false, 0},
        {"Matrix one digit 0", Make<Matrix2of5Barcode>(), Matrix("0"), 100, "0", true, 1},
        {"Matrix one digit 5", Make<Matrix2of5Barcode>(), Matrix("5"), 50, "5", false, 0},
        {"one element short", Make<Industrie2of5Barcode>(), Industrial("12345670").substr(1), 0, "", false, 0},
        {"Datalogic block of an unknown pattern", Make<DataLogic2of5Barcode>(),
         std::string(Zint("6", "1234567", false)).replace(4, 6, "222222"), 0, "", false, 0},
        // The text keeps its terminator in 1000 bytes.
        {"999 digits", Make<BCDMatrixBarcode>(), BcdMatrix(std::string(999, '0')), 100, std::string(999, '0'), true, 1},
        {"1000 digits", Make<BCDMatrixBarcode>(), BcdMatrix(std::string(1000, '0')), 0, "", false, 0},
        {"998 digits in 499 pairs", Make<Interleaved2of5Barcode>(), InterleavedZeros(499), 100, std::string(998, '0'),
         true, 1},
        {"1000 digits in 500 pairs", Make<Interleaved2of5Barcode>(), InterleavedZeros(500), 0, "", false, 0},
    };
    for (const DecodeCase& row : rows) {
        SCOPED_TRACE(row.name);
        // Plain reading alone, because wideAsThree and fourthElement give other results with
        // hints; both are read that way below.
        ExpectDecode(row, Reading::kPlain);
    }
    // The hinted reading has no retry, and no whole-start test.
    Industrie2of5Barcode industrial;
    EXPECT_EQ(DecodeHinted(industrial, wideAsThree, FixedHints(wideAsThree.size())), 0);
    Interleaved2of5Barcode interleaved;
    EXPECT_EQ(DecodeHinted(interleaved, fourthElement, FixedHints(fourthElement.size())), 100);
    EXPECT_EQ(TextOf(interleaved), "12345670");
}

TEST(TwoOfFiveDecode, HintedReadingOfOneMisreadElement) {
    for (const DecodeCase& row : ZintRows()) {
        SCOPED_TRACE(row.name);
        // The first element of the first digit.
        const std::size_t element = row.make()->GetStartPattern().size();
        // The returned 0 is the plain reading of the same misread string: without hints it must
        // not read, which shows that the repair comes from the hints.
        EXPECT_EQ(ExpectHintedRepair(row, element), 0);
        // With two widths the element may only go the way its hint allows.
        const Solvaren::Test::Misread misread = OneModuleOff(row.widths, element);
        std::string wrongWay = misread.hints;
        // 4 - hint swaps 1 and 3. A '1' read as '2' may then only widen to '3', and a '2' read as
        // '1' only narrow to '0'; neither is a width of these codes, so nothing may be read.
        wrongWay[element] = static_cast<char>(4 - wrongWay[element]);
        const std::unique_ptr<Barcodes> symbology = row.make();
        EXPECT_EQ(DecodeHinted(*symbology, misread.widths, wrongWay), 0);
    }
}

TEST(TwoOfFiveWriter, ValidateText) {
    struct Row {
        std::string name;
        Factory make;
        std::string text;
        bool addCheck;
        int status;
        std::string after;
        long count;
    };
    // Interleaved encodes digits in pairs, so text and check digit together must be even in
    // number: "123" needs a leading 0 without a check and none with one, since 3 + 1 = 4. The
    // count is the length before that 0, hence 4 for "01234". Rejected text stays as it was.
    const std::vector<Row> rows{
        {"Interleaved odd, no check: a 0 in front", Make<Interleaved2of5Barcode>(), "123", false, kStatusOk, "0123", 3},
        {"Interleaved odd with check", Make<Interleaved2of5Barcode>(), "123", true, kStatusOk, "123", 3},
        {"Interleaved even with check: a 0 in front", Make<Interleaved2of5Barcode>(), "1234", true, kStatusOk, "01234",
         4},
        {"Interleaved even, no check", Make<Interleaved2of5Barcode>(), "1234", false, kStatusOk, "1234", 4},
        {"Interleaved a letter", Make<Interleaved2of5Barcode>(), "12a", false, kStatusNotEncodable, "12a", -1},
        {"Industrial odd stays", Make<Industrie2of5Barcode>(), "123", false, kStatusOk, "123", 3},
        {"Industrial a space", Make<Industrie2of5Barcode>(), "1 3", true, kStatusNotEncodable, "1 3", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Barcodes> symbology = row.make();
        // ValidateText can put a digit in front of the string it is given, so it gets a copy. The
        // rejected rows expect count to hold its initial -1.
        std::string text = row.text;
        long count = -1;
        EXPECT_EQ(symbology->ValidateText(text, &count, row.addCheck), row.status);
        EXPECT_EQ(text, row.after);
        EXPECT_EQ(count, row.count);
    }
}

// The writer's check: positions from 1, or from 0 for an Industrial text of odd length.
long WriterCheck(const Barcodes& symbology, const std::string& text) {
    long accumulator = symbology.GetChecksumStart(static_cast<long>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Even positions weigh 3 and odd ones 1, and both ways of counting put the last digit on
        // an even position. "1234567" uses 0 to 6 and sums to 60, check 0; "123456" uses 1 to 6
        // and sums to 45, check 5.
        const int position = static_cast<int>(text.size() % 2 != 0 ? i : i + 1);
        accumulator = symbology.AccumulateChecksum(accumulator, text[i], position);
    }
    return symbology.FinishChecksum(accumulator);
}

TEST(TwoOfFiveWriter, PatternsAndCheck) {
    Industrie2of5Barcode industrial;
    Interleaved2of5Barcode interleaved;
    for (const Barcodes* symbology : std::initializer_list<const Barcodes*>{&industrial, &interleaved}) {
        SCOPED_TRACE(symbology->GetDisplayName());
        EXPECT_EQ(symbology->GetCharacterPattern('0'), "1111212111");
        EXPECT_EQ(symbology->GetCharacterPattern('7'), "1111112121");
        EXPECT_EQ(symbology->GetCharacterPattern('A'), "");
        EXPECT_EQ(symbology->GetCharacterIndex('9'), 9);
        EXPECT_EQ(symbology->GetCharacterIndex('x'), -1);
        EXPECT_EQ(symbology->GetCharacterForValue(4), '4');
        EXPECT_EQ(symbology->GetCharacterForValue(10), 0);
        EXPECT_EQ(symbology->GetCharacterCount(), 10);
        EXPECT_EQ(symbology->GetCheckCharacterCount(), 1);
        EXPECT_FALSE(symbology->IsCheckCharacterMandatory());
        // 10 + 4*1 = 14 at an odd position, 10 + 4*3 = 22 at an even one. The finish is the
        // distance to the next multiple of ten: 52 gives 8, and 60 gives 0 rather than 10.
        EXPECT_EQ(symbology->AccumulateChecksum(10, '4', 1), 14);
        EXPECT_EQ(symbology->AccumulateChecksum(10, '4', 2), 22);
        EXPECT_EQ(symbology->FinishChecksum(60), 0);
        EXPECT_EQ(symbology->FinishChecksum(52), 8);
    }
    // The check digits zint draws: 1234567 -> 0, 123456 -> 5.
    EXPECT_EQ(WriterCheck(industrial, "1234567"), 0);
    EXPECT_EQ(WriterCheck(industrial, "123456"), 5);
}

TEST(TwoOfFiveInterface, Constants) {
    struct Row {
        Factory make;
        uint64_t type;
        const char* name;
        const char* start;
        const char* stop;
        int startMatch;
        int stopMatch;
        int perCharacter;
        int minimum;
    };
    // The start match is one element shorter than the start pattern, except for Datalogic and
    // Inverted, where it covers all of it; the stop is matched in full in each row. Industrial's
    // minimum of 21 is start, one digit and stop: 6 + 10 + 5. The type values are separate bits,
    // so they can be combined in a mask.
    const std::vector<Row> rows{
        {Make<Industrie2of5Barcode>(), 0x1, "Code 2/5 Industry", "212111", "21112", 5, 5, 10, 21},
        {Make<Interleaved2of5Barcode>(), 0x2, "Code 2/5 Interleaved", "1111", "211", 3, 3, 10, 17},
        {Make<IATA2of5Barcode>(), 0x4, "Code 2/5 IATA", "1111", "211", 3, 3, 10, 17},
        {Make<DataLogic2of5Barcode>(), 0x8, "Code 2/5 Datalogic", "1111", "211", 4, 3, 6, 13},
        {Make<Invertiert2of5Barcode>(), 0x10, "Code 2/5 Inverted", "1212111", "211121", 7, 6, 10, 23},
        {Make<BCDMatrixBarcode>(), 0x20, "Code BCD Matrix", "112211", "11221", 5, 5, 4, 10},
        {Make<Matrix2of5Barcode>(), 0x40, "Code 2/5 Matrix", "211111", "21111", 5, 5, 6, 17},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Barcodes> symbology = row.make();
        EXPECT_EQ(symbology->GetTypeBit(), row.type);
        EXPECT_STREQ(symbology->GetDisplayName(), row.name);
        EXPECT_EQ(symbology->GetStartPattern(), row.start);
        EXPECT_EQ(symbology->GetStopPattern(), row.stop);
        EXPECT_EQ(symbology->GetStartMatchLength(), row.startMatch);
        EXPECT_EQ(symbology->GetStopMatchLength(), row.stopMatch);
        EXPECT_EQ(symbology->GetElementsPerCharacter(), row.perCharacter);
        EXPECT_EQ(symbology->GetMinimumElementCount(), row.minimum);
        EXPECT_EQ(symbology->GetMaxElementWidth(), 2);
    }
    // Datalogic and Inverted are their digits with a narrow element after each bar or after the character.
    for (std::size_t d = 0; d < 10; ++d) {
        EXPECT_EQ(kDataLogic2of5Patterns[d], std::string(kTwoOfFivePatterns[d]) + "1");
        EXPECT_EQ(kInvertiert2of5Patterns[d], Barcodes::AddNarrowSpaces(std::string(kTwoOfFivePatterns[d])));
    }
}

}} // namespace
} // namespace Solvaren
