/*
 * Drives Decoder1D from known symbols to the result a caller sees. A symbol starts as a string of
 * module widths, one digit per element, drawn by zint or built from digit tables. That string goes
 * into a WidthStringRecord for DecodeWidthStrings, or is scaled to pixel widths and packed by
 * RecordOf for DecodeBarWidths. SetSymbologies has to come before either decode, since it creates
 * the objects that are tried. Symbols are fed forwards and reversed, and results prefilled by
 * Sentinel show whether a failed decode wrote anything. The last test reuses one decoder across
 * records and compares it with new ones, to expose state left behind.
 */
#include "symbologies/Decoder1D.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "support/BarWidthSamples.h"
#include "support/Code128Corpus.h"
#include "support/EanWidths.h"
#include "support/ZintRunner.h"
#include "symbologies/Code128Barcode.h"
#include "symbologies/EanUpcBarcode.h"
#include "symbologies/SymbologyFactory.h"
#include "symbologies/WidthStringTesting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Solvaren {
namespace Support = Solvaren::Test;
namespace {
namespace SOLVAREN_UNITY_ID {

// Type bits written out as numbers, so the table tests fail if a class reports another bit.
// Together with the other linear bits they form the mask 0x187ffff used below: bits 0 to 18 plus
// the two Extended bits 0x800000 and 0x1000000.
constexpr uint64_t kCode128 = 0x800;
constexpr uint64_t kEan128 = 0x40000;
constexpr uint64_t kCode39 = 0x100;
constexpr uint64_t kCode39Ext = 0x800000;
constexpr uint64_t kCode93 = 0x400;
constexpr uint64_t kCode93Ext = 0x1000000;
// Level of a fully dark bar. RecordOf also stores it as the record's maximum level, so a bar at 36
// counts as 36 / 40 = 90 % dark.
constexpr int kFullLevel = 40;

// A result without a value gives an empty string, so a failed decode can be compared with ""
// directly. A non-null value must have a length of at least 1, because 0 would turn into a huge
// size after the subtraction. Passing the length explicitly keeps NUL characters inside the text.
std::string ValueOf(const BarcodeResult& result) {
    if (result.GetValue() == nullptr) {
        return {};
    }
    // The value length counts the terminating NUL.
    return std::string(reinterpret_cast<const char*>(result.GetValue()),
                       static_cast<std::size_t>(result.GetValueLength() - 1));
}

// One character stands for one element, so the reversed string is what a scan from the other end
// gives. The same works for hints, which have to be reversed together with the widths to stay on
// their elements.
std::string Reversed(const std::string& text) {
    return {text.rbegin(), text.rend()};
}

// A result that shows whether a decode touched it.
BarcodeResult Sentinel() {
    // The value is left unset on purpose of the check: ExpectUntouched takes a null value as the
    // sign that no text was stored.
    BarcodeResult result;
    result.SetConfidence(77);
    result.SetName("untouched");
    result.SetType(0x1);
    result.SetPoints({1, 2}, {3, 4}, {5, 6}, {7, 8});
    return result;
}

// Repeats the numbers that Sentinel sets, so the two have to be changed together. Corners 1 and 4
// stand in for the whole box.
void ExpectUntouched(const BarcodeResult& result) {
    EXPECT_EQ(result.GetConfidence(), 77);
    EXPECT_EQ(result.GetName(), "untouched");
    EXPECT_EQ(result.GetType(), 0x1u);
    EXPECT_EQ(result.GetValue(), nullptr);
    EXPECT_EQ(result.GetPoint1(), IntPoint(1, 2));
    EXPECT_EQ(result.GetPoint4(), IntPoint(7, 8));
}

// A slightly slanted box of the given length; the first two corners span the symbol.
std::array<IntPoint, 4> CornersFor(int length) {
    // A length of 300 gives (10, 20), (310, 24), (306, 84) and (6, 80): the long edges drop 4
    // pixels over 300, so a swapped or mirrored corner shows up as a different point.
    return {IntPoint{10, 20}, IntPoint{10 + length, 24}, IntPoint{6 + length, 84}, IntPoint{6, 80}};
}

// Box for records whose widths are module digits and so have no length in pixels of their own.
const std::array<IntPoint, 4> kCorners = CornersFor(300);

void ExpectCorners(const BarcodeResult& result, const std::array<IntPoint, 4>& corners, bool forward) {
    // Read reversed, the result starts at the record's third corner.
    const std::array<int, 4> order = forward ? std::array<int, 4>{0, 1, 2, 3} : std::array<int, 4>{2, 3, 0, 1};
    // With kCorners, a reversed read expects point 1 at (306, 84) and point 2 at (6, 80): the box
    // turned by half a circle, so that the first two points still follow the reading direction.
    EXPECT_EQ(result.GetPoint1(), corners[static_cast<std::size_t>(order[0])]);
    EXPECT_EQ(result.GetPoint2(), corners[static_cast<std::size_t>(order[1])]);
    EXPECT_EQ(result.GetPoint3(), corners[static_cast<std::size_t>(order[2])]);
    EXPECT_EQ(result.GetPoint4(), corners[static_cast<std::size_t>(order[3])]);
}

// Keeps order and duplicates, because both matter to the callers: the order is the order of
// trying, and Code 39 may be listed twice.
std::vector<uint64_t> TypesOf(const std::vector<std::unique_ptr<Barcodes>>& list) {
    std::vector<uint64_t> types;
    for (const auto& symbology : list) {
        types.push_back(symbology->GetTypeBit());
    }
    return types;
}

// Packs measured elements into the form DecodeBarWidths takes, optionally as seen from the other
// end. The caller owns the record and can damage or inspect it afterwards.
std::unique_ptr<BarWidthRecord> RecordOf(const Support::MeasuredElements& elements, bool reversed) {
    auto record = std::make_unique<BarWidthRecord>();
    double length = 0;
    for (const float width : elements.widths) {
        length += width;
    }
    // The corners span the summed widths, so the box agrees with the elements. The decoder derives
    // the size of its width histogram from the corners, which makes this length more than
    // decoration.
    record->corners = CornersFor(static_cast<int>(std::lround(length)));
    record->maxLevel = kFullLevel;
    // The count is the full number of elements even when the copy below stops at the capacity.
    record->count = static_cast<int>(elements.widths.size());
    for (std::size_t i = 0; i < elements.widths.size() && i < BarWidthRecord::kCapacity; ++i) {
        // With 61 elements, index 0 reads element 60 when reversed. Width and level use the same
        // index, so a bar keeps its darkness.
        const std::size_t from = reversed ? elements.widths.size() - 1 - i : i;
        record->widths[i] = elements.widths[from];
        record->levels[i] = elements.levels[from];
    }
    return record;
}

// Applies each mask with mandatory and with optional Code 39 start and stop, then compares the
// created classes in order. Three rules show in the rows: Code 32 is dropped when either Code 39
// bit is set (0x180 creates Code 39 alone), a plain bit wins over its Extended bit, and optional
// start and stop put the Code 39 class in the list twice.
TEST(Decoder1D, SetSymbologiesFollowsTheTable) {
    struct Row {
        std::string name;
        uint64_t mask;
        // Type bits expected in the two lists, in trying order. With 0x40800, EAN 128 has to stand
        // before Code 128, since both use the same bar patterns and the first that decodes wins.
        std::vector<uint64_t> twoWidth;
        std::vector<uint64_t> multiWidth;
        // The two-width list when Code 39 start and stop are not mandatory, where it differs.
        std::optional<std::vector<uint64_t>> twoWidthWithoutStartStop = std::nullopt;
    };
    // Tried in this order; the first that decodes wins.
    const std::vector<Row> rows = {
        {"Code 128", 0x800, {}, {kCode128}},
        {"EAN 128 before Code 128", 0x40800, {}, {kEan128, kCode128}},
        {"EAN 128 alone", 0x40000, {}, {kEan128}},
        {"PostNet bit creates nothing", 0x80000, {}, {}},
        {"bits outside the linear mask create nothing", ~uint64_t{0x187ffff}, {}, {}},
        {"empty mask", 0, {}, {}},
        {"every bit",
         ~uint64_t{0},
         {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, kCode39, 0x200},
         {kEan128, kCode128, kCode93, 0x2000, 0x4000, 0x1000, 0x8000, 0x10000, 0x20000},
         {{0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, kCode39, kCode39, 0x200}}},
        {"the 2-of-5 family, Code 32, Codabar", 0x2ff, {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x200}, {}},
        {"no Code 32 with Code 39", 0x180, {kCode39}, {}, {{kCode39, kCode39}}},
        {"no Code 32 with Code 39 Extended", 0x800080, {kCode39Ext}, {}, {{kCode39Ext, kCode39Ext}}},
        {"UPC-A before EAN-13, the add-ons last", 0x3f000, {}, {0x2000, 0x4000, 0x1000, 0x8000, 0x10000, 0x20000}},
        {"Code 39", kCode39, {kCode39}, {}, {{kCode39, kCode39}}},
        {"Code 39 Extended alone", kCode39Ext, {kCode39Ext}, {}, {{kCode39Ext, kCode39Ext}}},
        {"both Code 39 bits make the plain class", kCode39 | kCode39Ext, {kCode39}, {}, {{kCode39, kCode39}}},
        {"Code 93", kCode93, {}, {kCode93}},
        {"Code 93 Extended alone", kCode93Ext, {}, {kCode93Ext}},
        {"both Code 93 bits make the plain class", kCode93 | kCode93Ext, {}, {kCode93}},
        {"Code 93 after Code 128", kCode93Ext | kCode128, {}, {kCode128, kCode93Ext}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool mandatory : {true, false}) {
            Decoder1D decoder;
            // A new decoder starts with a wider mask than the linear types. SetSymbologies then
            // replaces it.
            EXPECT_EQ(decoder.GetTypeMask(), 0x7ffffffffu);
            DecodeOptions options;
            options.Code39StartStopPatternsAreMandatory = mandatory;
            decoder.SetSymbologies(row.mask, options);
            // The stored mask is cut to the linear bits but not to the created classes: 0x180
            // stays 0x180 although Code 32 gets no object, while 0x80000 becomes 0.
            EXPECT_EQ(decoder.GetTypeMask(), row.mask & 0x187ffff);
            // Rows without a separate list expect the same classes under both settings.
            EXPECT_EQ(TypesOf(decoder.GetTwoWidthSymbologies()),
                      !mandatory && row.twoWidthWithoutStartStop ? *row.twoWidthWithoutStartStop : row.twoWidth);
            EXPECT_EQ(TypesOf(decoder.GetMultiWidthSymbologies()), row.multiWidth);
        }
    }
}

// Shows that a second call starts afresh, and that options reach the symbology objects when these
// are created.
TEST(Decoder1D, SetSymbologiesReplacesObjectsAndCopiesOptions) {
    Decoder1D decoder;
    DecodeOptions options;
    options.AppendCheckCharacters = true;
    options.InsertControlCharacters = true;
    options.AustralianPostDecodeType = 3;
    decoder.SetSymbologies(0x40800, options);
    // The mask 0x40800 creates two objects, and both must carry the options, not just the first.
    for (const auto& symbology : decoder.GetMultiWidthSymbologies()) {
        EXPECT_TRUE(symbology->GetOptions().AppendCheckCharacters);
        EXPECT_TRUE(symbology->GetOptions().InsertControlCharacters);
        EXPECT_EQ(symbology->GetOptions().AustralianPostDecodeType, 3);
    }
    // Had the second call appended to the list, it would hold three objects here instead of one.
    // The cleared flag shows that the remaining object was made with the new options.
    decoder.SetSymbologies(0x800, DecodeOptions{});
    ASSERT_EQ(decoder.GetMultiWidthSymbologies().size(), 1u);
    EXPECT_FALSE(decoder.GetMultiWidthSymbologies()[0]->GetOptions().AppendCheckCharacters);
}

// Both classes are enabled and EAN 128 is tried first, so a plain Code 128 symbol also proves that
// the EAN 128 class turns it down and lets the next one read it.
TEST(Decoder1D, DecodeWidthStringsReadsZintSymbolsBothWays) {
    for (const Support::Code128Case& c : Support::Code128Cases()) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(c.name + (forward ? " forward" : " reversed"));
            Decoder1D decoder;
            decoder.SetSymbologies(kCode128 | kEan128, DecodeOptions{});
            WidthStringRecord record;
            record.corners = kCorners;
            record.widths = forward ? c.widths : Reversed(c.widths);
            BarcodeResult result;
            EXPECT_EQ(decoder.DecodeWidthStrings(&record, &result), kStatusOk);
            EXPECT_EQ(ValueOf(result), c.expected);
            // 16 is zint's number for GS1-128, which the decoder reports as EAN 128. The other
            // corpus symbols must come out as Code 128.
            EXPECT_EQ(result.GetType(), (c.barcode == 16) ? kEan128 : kCode128);
            EXPECT_EQ(result.GetName(), (c.barcode == 16) ? "EAN 128" : "Code 128");
            EXPECT_EQ(result.GetConfidence(), 100);
            EXPECT_TRUE(result.GetChecksumValid());
            // The caller learns the reading direction from the decoder, not from the result, so it
            // has to ask before the next decode.
            EXPECT_EQ(decoder.IsForward(), forward);
            ExpectCorners(result, kCorners, forward);
        }
    }
}

// The numeric codes through the decoder's tables: every class is found in its list, in either direction, and
// none before it takes the symbol. zint draws the wide 2-of-5 elements 3 modules wide.
TEST(Decoder1D, DecodeWidthStringsReadsTheNumericCodes) {
    struct Row {
        std::vector<std::string> zint;
        // Passed on to ZintWidths. It is set for the 2-of-5 rows, which are listed as two-width
        // codes in the decoder's tables too, and clear for the rest.
        bool twoWidths;
        // The Code 32 row needs the mask 0x80 by itself: under the default mask the Code 39 bit is
        // set as well, and then no Code 32 object is created.
        uint64_t mask;
        std::string name;
        // Text after the class has completed it. For UPC-A, 01234567890 has the weighted sum 3 *
        // 20 + 25 = 85 and so gains the check digit 5. The UPC-E digits 123456 expand to 0 12345
        // 00006 with check digit 5.
        std::string text;
        // A missing check digit does not lower the confidence by itself: Code 2/5 Industry without
        // one still gives 100, while Code 2/5 Matrix without one gives 50.
        int confidence;
        bool checksumValid;
    };
    constexpr uint64_t kDefault = 0x187ffff;
    const std::vector<Row> rows = {
        {{"-b", "13", "-d", "978020137962"}, false, kDefault, "EAN 13", "9780201379624", 100, true},
        {{"-b", "34", "-d", "01234567890"}, false, kDefault, "UPC Version A Code", "012345678905", 100, true},
        {{"-b", "13", "-d", "1234567"}, false, kDefault, "EAN 8", "12345670", 100, true},
        {{"-b", "37", "-d", "0123456"}, false, kDefault, "UPC Version E Code", "012345000065", 100, true},
        {{"-b", "13", "-d", "12"}, false, kDefault, "Additional 2 Digit Code", "12", 100, false},
        {{"-b", "13", "-d", "12345"}, false, kDefault, "Additional 5 Digit Code", "12345", 100, true},
        {{"-b", "129", "-d", "12345678"}, false, 0x80, "Code 32", "A123456788", 100, true},
        {{"-b", "18", "-d", "A1234B"}, false, kDefault, "Codabar 2 / ABC-Codabar", "1234", 100, false},
        {{"-b", "7", "-d", "1234567", "--vers=1"}, true, kDefault, "Code 2/5 Industry", "12345670", 100, true},
        {{"-b", "7", "-d", "1234567"}, true, kDefault, "Code 2/5 Industry", "1234567", 100, false},
        {{"-b", "3", "-d", "1234567", "--vers=1"}, true, kDefault, "Code 2/5 Interleaved", "12345670", 100, true},
        {{"-b", "4", "-d", "1234567", "--vers=1"}, true, kDefault, "Code 2/5 IATA", "1234567", 100, true},
        {{"-b", "6", "-d", "1234567"}, true, kDefault, "Code 2/5 Datalogic", "1234567", 100, false},
        {{"-b", "2", "-d", "1234567", "--vers=1"}, true, kDefault, "Code 2/5 Matrix", "12345670", 100, true},
        {{"-b", "2", "-d", "1234567"}, true, kDefault, "Code 2/5 Matrix", "1234567", 50, false},
    };
    for (const Row& row : rows) {
        // Drawn once for both directions, so the reversed case is exactly the mirrored forward
        // case.
        const std::string widths = Support::ZintWidths(row.zint, row.twoWidths);
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(row.name + " " + row.text + (forward ? " forward" : " reversed"));
            Decoder1D decoder;
            decoder.SetSymbologies(row.mask, DecodeOptions{});
            WidthStringRecord record;
            record.corners = kCorners;
            record.widths = forward ? widths : Reversed(widths);
            BarcodeResult result;
            EXPECT_EQ(decoder.DecodeWidthStrings(&record, &result), kStatusOk);
            EXPECT_EQ(result.GetName(), row.name);
            EXPECT_EQ(ValueOf(result), row.text);
            EXPECT_EQ(result.GetConfidence(), row.confidence);
            // Compared apart from the confidence, since the two are independent: the two-digit
            // add-on reads at 100 with this flag clear.
            EXPECT_EQ(result.GetChecksumValid(), row.checksumValid);
            EXPECT_EQ(decoder.IsForward(), forward);
        }
    }
}

// Code 39 and Code 93 symbols drawn by zint, read both ways from their width strings and scan lines; full
// ASCII is converted only when the mask holds the Extended bit without the plain one.
TEST(Decoder1D, DecodeWidthStringsReadsCode39AndCode93) {
    struct Row {
        std::string name;
        std::vector<std::string> args;
        // The default mask holds the plain and the Extended bits, and the plain class wins then.
        // Full ASCII needs the Extended bit alone.
        uint64_t mask;
        uint64_t type;
        std::string displayName;
        // Full ASCII writes a small letter as a shift character and a capital, so the plain class
        // returns "Code 39" as C, +O, +D, +E, space, 3, 9. The Extended class joins each pair
        // again.
        std::string value;
    };
    const std::vector<Row> rows{
        {"Code 39", {"-b", "8", "-d", "CODE39TEST"}, 0x187ffff, kCode39, "Code 39", "CODE39TEST"},
        {"Code 39 full ASCII, default mask", {"-b", "9", "-d", "Code 39"}, 0x187ffff, kCode39, "Code 39", "C+O+D+E 39"},
        {"Code 39 full ASCII, Extended mask",
         {"-b", "9", "-d", "Code 39"},
         kCode39Ext,
         kCode39Ext,
         "Code 39 Extended",
         "Code 39"},
        {"Code 93 full ASCII, default mask",
         {"-b", "25", "-d", "Code 93"},
         0x187ffff,
         kCode93,
         "Code 93",
         "C+O+D+E 93"},
        {"Code 93 full ASCII, Extended mask",
         {"-b", "25", "-d", "Code 93"},
         kCode93Ext,
         kCode93Ext,
         "Code 93 Extended",
         "Code 93"},
    };
    for (const Row& row : rows) {
        const std::string widths = Support::ZintWidths(row.args, false);
        // Three pixels per module, so the scan line shows the same symbol as the width string.
        const std::vector<uint16_t> line = Support::WidthsToPixels(widths, 3);
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(row.name + (forward ? " forward" : " reversed"));
            Decoder1D decoder;
            decoder.SetSymbologies(row.mask, DecodeOptions{});
            WidthStringRecord record;
            record.corners = kCorners;
            record.widths = forward ? widths : Reversed(widths);
            // The line is turned together with the widths. If one of them kept its direction, the
            // record would describe two different scans.
            const std::vector<uint16_t> scan = forward ? line : std::vector<uint16_t>(line.rbegin(), line.rend());
            record.lines = {scan, scan, scan};
            BarcodeResult result;
            EXPECT_EQ(decoder.DecodeWidthStrings(&record, &result), kStatusOk);
            EXPECT_EQ(ValueOf(result), row.value);
            EXPECT_EQ(result.GetType(), row.type);
            EXPECT_EQ(result.GetName(), row.displayName);
            EXPECT_EQ(result.GetConfidence(), 100);
            EXPECT_EQ(decoder.IsForward(), forward);
        }
    }
}

// Covers damaged, empty, meaningless and oversized strings. Each starts from a Sentinel result, so
// a refused string must leave no trace.
TEST(Decoder1D, DecodeWidthStringsEdgeCases) {
    const std::string abc = Support::Code128WidthsOf("ABC");
    // Two symbols one module too wide: beyond what the check restores, but the hints allow them narrower.
    std::string damaged = abc;
    // Hints are raw byte values, one per element. In this test 6 leaves an element as it is and 1
    // lets it become one module narrower.
    std::string hints(abc.size(), '\x06');
    // A Code 128 character has six elements, so 7 and 13 are the second elements of the first two
    // characters after the start. Two damaged characters are needed, because a single one could be
    // worked out from the check character.
    for (const std::size_t at : {std::size_t{7}, std::size_t{13}}) {
        damaged[at] = static_cast<char>(damaged[at] + 1);
        hints[at] = '\x01';
    }
    struct Row {
        std::string name;
        std::string widths;
        std::string hints;
        std::string expected; // empty: nothing decodes
    };
    // The last two rows bracket the longest accepted string. Digits are packed in pairs, so 328
    // sevens take 164 characters; with start and check that is 166 * 6 + 7 = 1003 elements. 326
    // sevens take 165 * 6 + 7 = 997.
    const std::vector<Row> rows = {
        {"plain", abc, "", "ABC"},
        {"damaged without hints", damaged, "", ""},
        {"damaged with hints", damaged, hints, "ABC"},
        {"damaged with hints, reversed", Reversed(damaged), Reversed(hints), "ABC"},
        {"damaged with hints that fix nothing", damaged, std::string(abc.size(), '\x06'), ""},
        {"hints of another length are not used", abc.substr(0, abc.size() - 1), "66", ""},
        {"no elements", "", "", ""},
        {"not a symbol", std::string(31, '1'), "", ""},
        {"digits beyond the widths of every symbology", std::string(abc.size(), '9'), "", ""},
        {"1003 elements are refused", Code128Barcode().EncodeText(std::string(328, '7')), "", ""},
        {"997 elements are read", Code128Barcode().EncodeText(std::string(326, '7')), "", std::string(326, '7')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Decoder1D decoder;
        decoder.SetSymbologies(kCode128, DecodeOptions{});
        WidthStringRecord record;
        record.widths = row.widths;
        record.hints = row.hints;
        BarcodeResult result = Sentinel();
        // The status tells whether the call was valid, not whether a symbol was found. A caller
        // has to look at the result for that.
        EXPECT_EQ(decoder.DecodeWidthStrings(&record, &result), kStatusOk);
        if (row.expected.empty()) {
            ExpectUntouched(result);
        } else {
            EXPECT_EQ(ValueOf(result), row.expected);
        }
    }
    Decoder1D decoder;
    BarcodeResult result;
    // A null record is the one case here that is reported as an invalid parameter.
    EXPECT_EQ(decoder.DecodeWidthStrings(nullptr, &result), kStatusInvalidParameter);
}

// EAN/UPC and add-on width strings with a digit or a number set that breaks the check: what the symbology reads
// at 50 with its check flag clear is no decode, through either entry and either reading direction, with or without
// hints. A digit restored from the check still reads. The strings are made by zint or from the digit tables.
TEST(Decoder1D, EanUpcAndAddOnReadingsWhoseCheckFailsAreNoDecode) {
    // Takes the string by value, so the symbol it is applied to stays intact for the other rows.
    // As many characters are replaced as are put in, which keeps later element positions valid.
    const auto replaced = [](std::string widths, std::size_t at, std::string_view with) {
        return widths.replace(at, with.size(), with);
    };
    // Right-hand EAN digits have the same widths as set A with bars and spaces exchanged, so these
    // patterns also serve for digits in the right half.
    const auto setA = [](int d) { return kEanSetAPatterns[static_cast<std::size_t>(d)]; };
    // Elements of the last right-hand digit (the check digit) and of the one before it.
    constexpr std::size_t kCheckDigit = 52;
    // A guard of 3 elements, six digits of 4 and a centre of 5 put the first right-hand digit at 3
    // + 24 + 5 = 32. The fifth then starts at 32 + 4 * 4 = 48 and the check digit at 32 + 5 * 4 =
    // 52.
    constexpr std::size_t kTenthDigit = 48;
    const std::string ean13 = Support::ZintWidths({"-b", "13", "-d", "978020137962"}, false);
    const std::string upcA = Support::ZintWidths({"-b", "34", "-d", "01234567890"}, false);
    // EAN-8 has four digits on each side, so its check digit starts at 3 + 16 + 5 + 12 = 36, the
    // position replaced in its failing row.
    const std::string ean8 = Support::ZintWidths({"-b", "13", "-d", "1234567"}, false);
    // The second left-hand digit one module off: beyond restoring, but the hints allow it back.
    const Support::Misread ean13Off = Support::OneModuleOff(ean13, 10);
    constexpr uint64_t kDefault = 0x187ffff;
    struct Row {
        std::string name;
        std::string widths;
        std::string hints;
        std::string resultName; // empty: nothing decodes
        std::string value;
        // 50 marks a digit worked out from the check. In the EAN-13 row the readable digits sum to
        // 94, the lost digit has weight 3, and only 2 brings the total to a multiple of 10.
        int confidence;
        bool measuredToo = true;
    };
    // The number set carries the check in the add-ons and in UPC-E. For 00005 the check value is 3
    // * (0 + 0 + 5) + 9 * (0 + 0) = 15, so 5, which is drawn as AABBA; AAABB means 6 and
    // contradicts the digits. UPC-E 123450 stands for 01200000345 with check digit 5, so drawing
    // it in the sets of 4 fails.
    const std::vector<Row> rows = {
        {"EAN-13", ean13, "", "EAN 13", "9780201379624", 100},
        {"EAN-13 check digit 3 for 4", replaced(ean13, kCheckDigit, setA(3)), "", "", "", 0},
        {"EAN-13 check digit 3 for 4, hints", replaced(ean13, kCheckDigit, setA(3)), Support::FixedHints(59), "", "",
         0},
        {"EAN-13 tenth digit unreadable, restored", replaced(ean13, kTenthDigit, "1111"), "", "EAN 13", "9780201379624",
         50},
        {"EAN-13 left-hand digit one module off, hints", ean13Off.widths, ean13Off.hints, "EAN 13", "9780201379624",
         100},
        {"UPC-A", upcA, "", "UPC Version A Code", "012345678905", 100},
        // From measured widths the first class sets read the spaces as 1, 2 and 3 modules, which puts its one
        // 4-module space at 3, so its seventh digit does not read and the check restores it: 012345378904 at 50. A
        // restored digit meets the check whatever the others read.
        {"UPC-A check digit 4 for 5", replaced(upcA, kCheckDigit, setA(4)), "", "", "", 0, false},
        {"EAN-8", ean8, "", "EAN 8", "12345670", 100},
        {"EAN-8 check digit 1 for 0", replaced(ean8, 36, setA(1)), "", "", "", 0},
        {"UPC-E", Support::UpcEWidths("123450", 5), "", "UPC Version E Code", "012000003455", 100},
        {"UPC-E in the sets of check digit 4", Support::UpcEWidths("123450", 4), "", "", "", 0},
        {"add-on 5", Support::AddOnWidths("00005", "AABBA"), "", "Additional 5 Digit Code", "00005", 100},
        {"add-on 5 in the sets of check value 6", Support::AddOnWidths("00005", "AAABB"), "", "", "", 0},
        {"add-on 5 in sets of no check value", Support::AddOnWidths("00005", "AAAAA"), Support::FixedHints(31), "", "",
         0},
        {"add-on 2, 34 mod 4 = 2 in sets B A", Support::AddOnWidths("34", "BA"), "", "Additional 2 Digit Code", "34",
         100},
        {"add-on 2, 34 in sets A B", Support::AddOnWidths("34", "AB"), "", "", "", 0},
    };
    for (const Row& row : rows) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(row.name + (forward ? " forward" : " reversed"));
            Decoder1D decoder;
            decoder.SetSymbologies(kDefault, DecodeOptions{});
            WidthStringRecord record;
            record.corners = kCorners;
            record.widths = forward ? row.widths : Reversed(row.widths);
            // Hints follow their elements. An empty hint string stays empty when reversed.
            record.hints = forward ? row.hints : Reversed(row.hints);
            BarcodeResult result = Sentinel();
            EXPECT_EQ(decoder.DecodeWidthStrings(&record, &result), kStatusOk);
            if (row.resultName.empty()) {
                ExpectUntouched(result);
                continue;
            }
            EXPECT_EQ(result.GetName(), row.resultName);
            EXPECT_EQ(ValueOf(result), row.value);
            EXPECT_EQ(result.GetConfidence(), row.confidence);
            // The two-digit add-on is exempt, because it reads at full confidence without setting
            // the check flag.
            EXPECT_TRUE(result.GetChecksumValid() || row.resultName == "Additional 2 Digit Code");
            EXPECT_EQ(decoder.IsForward(), forward);
        }
    }
    // The same from measured widths, where the class sets are estimated first.
    uint32_t seed = 1;
    for (const Row& row : rows) {
        // RecordOf carries no hints, so rows that depend on them would test something else here.
        if (!row.hints.empty() || !row.measuredToo) {
            continue;
        }
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(row.name + (forward ? " forward" : " reversed") + ", measured");
            // Three pixels per module without spread or noise: when such a record gives no decode,
            // the failed check is the reason and not poor measurement.
            auto record = RecordOf(Support::SynthesiseWidths(row.widths, 3.0, 0.0, 0.0, seed++, kFullLevel), !forward);
            Decoder1D decoder;
            decoder.SetSymbologies(kDefault, DecodeOptions{});
            BarcodeResult result = Sentinel();
            ASSERT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
            if (row.resultName.empty()) {
                // The confidence is not compared, since this entry scales it by the contrast even
                // if nothing decodes. The type and the missing value are enough to show that no
                // symbol was taken.
                EXPECT_EQ(result.GetType(), 0x1u);
                EXPECT_EQ(result.GetValue(), nullptr);
                continue;
            }
            EXPECT_EQ(result.GetName(), row.resultName);
            EXPECT_EQ(ValueOf(result), row.value);
        }
    }
}

// A symbology that reports what a test sets, to show how a decode reaches the result.
class FakeSymbology : public Barcodes {
public:
    // Fills the base class fields directly, as if a decode had just finished. strncpy pads a short
    // text with NULs and leaves the last byte of the buffer alone, so a text that fills the buffer
    // depends on that byte being zero already.
    FakeSymbology(const char* text, long confidence, bool checksumValid, long checksKept) {
        std::strncpy(m_text.data(), text, m_text.size() - 1);
        m_confidence = confidence;
        m_checksumValid = checksumValid;
        m_checkCharactersKept = checksKept;
    }
    // Must not be 0, which is what the rows below expect when no type was set.
    uint64_t GetTypeBit() const override { return 0x400; }
    const char* GetDisplayName() const override { return "Fake"; }
};

// Text, confidence and check data are handed over in all rows, but name and type only above a
// confidence of 30. The skew is the angle from the first corner to the second.
TEST(Decoder1D, FillResult) {
    struct Row {
        std::string name;
        long confidence;
        IntPoint p1, p2;
        std::string resultName;
        uint64_t type;
        // Degrees counted with y pointing down the image, so a line from (0, 0) to (10, -10) rises
        // and gives 45, and one to (-10, 0) gives 180. The falling line to (10, 10) expects the
        // truncated 314, where rounding would give 315.
        int skew;
    };
    const std::vector<Row> rows = {
        {"confident decode gets name and type", 100, {0, 0}, {10, 0}, "Fake", 0x400, 0},
        {"31 is enough", 31, {0, 0}, {10, -10}, "Fake", 0x400, 45},
        {"30 keeps the text but no name or type; -45 degrees truncates", 30, {0, 0}, {10, 10}, "", 0, 314},
        {"0", 0, {0, 0}, {-10, 0}, "", 0, 180},
        {"reading upwards", 70, {5, 5}, {5, -5}, "Fake", 0x400, 90},
        {"equal corners", 70, {5, 5}, {5, 5}, "Fake", 0x400, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSymbology symbology("HELLO", row.confidence, true, 1);
        BarcodeResult result;
        // The points go in before FillResult, because it takes the angle from the result it is
        // filling. Corners 3 and 4 are the same for all rows and have no part in the expected
        // angle.
        result.SetPoints(row.p1, row.p2, {0, 9}, {9, 9});
        Decoder1D decoder;
        decoder.FillResult(&symbology, &result);
        EXPECT_EQ(result.GetConfidence(), row.confidence);
        EXPECT_EQ(result.GetName(), row.resultName);
        EXPECT_EQ(result.GetType(), row.type);
        EXPECT_EQ(result.GetSkewConst(), row.skew);
        EXPECT_EQ(ValueOf(result), "HELLO");
        // The stored bytes count the NUL.
        EXPECT_EQ(result.GetValueLength(), 6);
        EXPECT_TRUE(result.GetChecksumValid());
        EXPECT_EQ(result.GetCheckCharacterCount(), 1);
    }
}

// A symbology whose text length claims more than its buffer holds.
class OverlongSymbology : public FakeSymbology {
public:
    OverlongSymbology() : FakeSymbology("LONG", 100, true, 0) {}
    // Has to exceed Barcodes::kTextCapacity, or the limit would not be reached.
    long GetTextLength() const override { return 5000; }
};

TEST(Decoder1D, FillResultStaysInsideTheTextBuffer) {
    OverlongSymbology symbology;
    BarcodeResult result;
    Decoder1D decoder;
    decoder.FillResult(&symbology, &result);
    // The claimed 5000 is cut to the capacity, so the copy ends with the buffer.
    EXPECT_EQ(result.GetValueLength(), Barcodes::kTextCapacity);
    // Read up to the first NUL and not with ValueOf, which would return the text together with the
    // bytes that follow it in the buffer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.GetValue())), "LONG");
}

// Widths printed at a scale with ink spread and noise, as a profile of dark bars and light spaces gives them.
TEST(Decoder1D, DecodeBarWidthsOnSynthesisedWidths) {
    // Every corpus symbol at every scale and spread decodes both ways.
    const double scales[] = {1.7, 2.3, 2.7, 3.5};
    // Both signs are covered, so bars may have grown or shrunk against the spaces. With four
    // scales and two directions this makes 4 * 5 * 2 = 40 records per corpus symbol.
    const double spreads[] = {-0.6, -0.3, 0.0, 0.3, 0.6};
    int rows = 0;
    uint32_t seed = 1;
    for (const Support::Code128Case& c : Support::Code128Cases()) {
        for (const double scale : scales) {
            for (const double spread : spreads) {
                for (const bool forward : {true, false}) {
                    const std::string name = c.name + " at " + std::to_string(scale) + " px, spread " +
                                             std::to_string(spread) + (forward ? " forward" : " reversed");
                    SCOPED_TRACE(name);
                    ++rows;
                    // A seed of its own gives every record different noise, yet a failing case
                    // comes back the same on the next run.
                    const auto elements = Support::SynthesiseWidths(c.widths, scale, spread, 0.15, seed++, kFullLevel);
                    auto record = RecordOf(elements, !forward);
                    Decoder1D decoder;
                    decoder.SetSymbologies(kCode128 | kEan128, DecodeOptions{});
                    BarcodeResult result;
                    ASSERT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
                    EXPECT_EQ(ValueOf(result), c.expected);
                    EXPECT_EQ(result.GetType(), (c.barcode == 16) ? kEan128 : kCode128);
                    EXPECT_EQ(decoder.IsForward(), forward);
                    // Compared with the record's own corners, which RecordOf fitted to the
                    // measured length.
                    ExpectCorners(result, record->corners, forward);
                    // Merging weak edges shortens the count while the decoder works, so it has to
                    // be back at the full number afterwards for the caller.
                    EXPECT_EQ(record->count, static_cast<int>(elements.widths.size()));
                }
            }
        }
    }
    // Guards against an empty corpus, with which the loops would pass without testing anything.
    EXPECT_GT(rows, 0);
}

// Takes the longer way from a drawn image: resample it, measure one row, then decode the elements.
// The widths therefore carry real sampling errors and not synthesised ones.
TEST(Decoder1D, DecodeBarWidthsOnAResampledZintImage) {
    const std::string text = "Width 135%";
    const auto dib = Support::ZintDib({"-b", "20", "--quietzones", "-d", text}, "decoder1d_width135");
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // At 1.35 the module edges fall between pixels, so edge pixels turn grey and equal modules
        // measure differently.
        const auto scaled = Support::ResampleDib(dib, 1.35, seed);
        // The middle row stays clear of the upper and lower edge of the symbol.
        const auto elements = Support::MeasureDibRow(scaled, Support::DibHeight(scaled) / 2, kFullLevel);
        // A record of 11 elements is turned away before any work, so fewer than 12 would say
        // nothing about the decode.
        ASSERT_GT(elements.widths.size(), 11u);
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "forward" : "reversed");
            auto record = RecordOf(elements, !forward);
            Decoder1D decoder;
            // All linear types are enabled, so the classes tried before Code 128 must also refuse
            // the uneven widths.
            decoder.SetSymbologies(0x187ffff, DecodeOptions{});
            BarcodeResult result;
            ASSERT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
            EXPECT_EQ(ValueOf(result), text);
            EXPECT_EQ(result.GetType(), kCode128);
            // Stays at 100 only if the measured levels still show full contrast, since a loss
            // would scale it down.
            EXPECT_EQ(result.GetConfidence(), 100);
        }
    }
}

// The confidence is scaled by the profile's contrast: light spaces and dark bars keep it.
TEST(Decoder1D, DecodeBarWidthsScalesByContrast) {
    struct Row {
        std::string name;
        int barLevel;
        int spaceLevel;
        bool decodes;
        int confidence;
    };
    // The factor is the difference between bar and space level over the maximum of 40: (40 - 4) /
    // 40 and (36 - 0) / 40 both give 90. At (40 - 10) / 40 = 75 % the elements are no longer
    // classified and nothing decodes.
    const std::vector<Row> rows = {
        {"full contrast", 40, 0, true, 100}, {"grey spaces", 40, 4, true, 90},
        {"pale bars", 36, 0, true, 90},      {"too little contrast for classes", 40, 10, false, 0},
        {"no contrast", 20, 20, false, 0},
    };
    const std::string widths = Support::Code128WidthsOf("CONTRAST");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto elements = Support::SynthesiseWidths(widths, 2.5, 0.2, 0.1, 7, row.barLevel);
        // The first element is a bar, so the odd indexes are the spaces. The bars already have
        // their level from SynthesiseWidths.
        for (std::size_t i = 1; i < elements.levels.size(); i += 2) {
            elements.levels[i] = row.spaceLevel;
        }
        // RecordOf keeps the maximum level at 40 whatever the row's bar level is, which is why
        // pale bars lose confidence.
        auto record = RecordOf(elements, false);
        Decoder1D decoder;
        decoder.SetSymbologies(kCode128, DecodeOptions{});
        BarcodeResult result;
        EXPECT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
        EXPECT_EQ(ValueOf(result), row.decodes ? "CONTRAST" : "");
        EXPECT_EQ(result.GetConfidence(), row.confidence);
    }
}

// A bar crossed by a grey streak reads as bar, space, bar with weak edges; merging them restores the symbol.
// The merged elements stay merged in the record and only its count is set back.
TEST(Decoder1D, DecodeBarWidthsMergesWeakEdges) {
    const std::string widths = Support::Code128WidthsOf("MERGE");
    // No spread and no noise, so a module is exactly 3 pixels and the merged widths can be
    // compared with these one by one.
    const auto clean = Support::SynthesiseWidths(widths, 3.0, 0.0, 0.0, 1, kFullLevel);
    // Split every bar of 3 or 4 modules into bar, weak space, bar.
    Support::MeasuredElements split;
    std::vector<float> mergedWidths;
    for (std::size_t i = 0; i < clean.widths.size(); ++i) {
        // Even indexes are bars. Narrower bars are passed through, because the pieces inserted
        // below take up 6.5 pixels and a bar of two modules has just 6.
        const bool wideBar = i % 2 == 0 && widths[i] >= '3';
        if (!wideBar) {
            split.widths.push_back(clean.widths[i]);
            split.levels.push_back(clean.levels[i]);
            continue;
        }
        // The three pieces add up to the old width: a bar of 9 pixels becomes 3.5 + 3.0 + 2.5, so
        // merging can restore it exactly.
        split.widths.insert(split.widths.end(), {3.5f, 3.0f, clean.widths[i] - 6.5f});
        // The streak is only 5 levels lighter than the bars around it, which makes both of its
        // edges weak.
        split.levels.insert(split.levels.end(), {kFullLevel, kFullLevel - 5, kFullLevel});
    }
    // Without at least one split bar the decode would succeed with no merging at all.
    ASSERT_GT(split.widths.size(), clean.widths.size());
    auto record = RecordOf(split, false);
    Decoder1D decoder;
    decoder.SetSymbologies(kCode128, DecodeOptions{});
    BarcodeResult result;
    ASSERT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
    EXPECT_EQ(ValueOf(result), "MERGE");
    EXPECT_EQ(record->count, static_cast<int>(split.widths.size()));
    // The merged elements sit at the front of the record, so its first entries must match the
    // unsplit symbol. Entries behind them are not compared.
    for (std::size_t i = 0; i < clean.widths.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(record->widths[i], clean.widths[i]);
    }
}

// Spoils a good record in one way per row and checks that the decode returns with a sensible
// result. The rows fall into those refused at once and those that may be worked on.
TEST(Decoder1D, HostileBarWidthRecords) {
    const auto good = Support::SynthesiseWidths(Support::Code128WidthsOf("HOSTILE"), 2.5, 0.0, 0.1, 3, kFullLevel);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::string name;
        // Applied to a record built anew for the row, so damage from one row does not reach the
        // next.
        std::function<void(BarWidthRecord&)> spoil;
        bool untouched; // rejected before any work, so not even the confidence is scaled
    };
    // The rows sit close to the limits: 1001 elements are refused but 1000 may be worked on, and
    // -1e30 or 65537 pixels are refused while -3 pixels may pass.
    const std::vector<Row> rows = {
        {"count 1001", [](BarWidthRecord& r) { r.count = 1001; }, true},
        {"count INT_MAX", [](BarWidthRecord& r) { r.count = std::numeric_limits<int>::max(); }, true},
        {"negative count", [](BarWidthRecord& r) { r.count = -5; }, true},
        {"11 elements", [](BarWidthRecord& r) { r.count = 11; }, true},
        {"a NaN width", [&](BarWidthRecord& r) { r.widths[5] = nan; }, true},
        {"a -inf width", [&](BarWidthRecord& r) { r.widths[6] = -inf; }, true},
        {"a +inf width", [&](BarWidthRecord& r) { r.widths[0] = inf; }, true},
        {"a -1e30 width", [](BarWidthRecord& r) { r.widths[7] = -1e30f; }, true},
        {"a width just past 65,536", [](BarWidthRecord& r) { r.widths[9] = 65537.0f; }, true},
        {"corners at +-2^30",
         [](BarWidthRecord& r) {
             // The difference of these coordinates is 2^31, one more than a 32-bit int can hold,
             // so the distance has to be computed in a wider type.
             r.corners = {IntPoint{-(1 << 30), -(1 << 30)}, IntPoint{1 << 30, 1 << 30}, IntPoint{1 << 30, -(1 << 30)},
                          IntPoint{-(1 << 30), 1 << 30}};
         },
         false},
        {"corners at the int limits",
         [](BarWidthRecord& r) {
             // Here the difference grows to 2^32 - 1, and the coordinates themselves have no room
             // for an addition.
             r.corners = {IntPoint{INT_MIN, INT_MIN}, IntPoint{INT_MAX, INT_MAX}, IntPoint{0, 0}, IntPoint{0, 0}};
         },
         false},
        {"the widest bars in the histogram's last bin",
         [](BarWidthRecord& r) {
             // Corners together give the fewest bins (32, four per pixel): 7.8 px lands in bin 31.
             r.corners = {IntPoint{5, 5}, IntPoint{5, 5}, IntPoint{5, 5}, IntPoint{5, 5}};
             for (int i = 0; i < r.count; ++i) {
                 // Brings the module from 2.5 to 1.95 pixels. Four modules then measure 7.8
                 // pixels, and 7.8 * 4 = 31.2 falls into bin 31, the last of 32.
                 r.widths[static_cast<std::size_t>(i)] *= 1.95f / 2.5f;
             }
         },
         false},
        {"all elements equal",
         [](BarWidthRecord& r) {
             // More elements than the good record has, so the loop must set widths and levels for
             // all 1000.
             r.count = 1000;
             for (int i = 0; i < 1000; ++i) {
                 r.widths[static_cast<std::size_t>(i)] = 3.0f;
                 r.levels[static_cast<std::size_t>(i)] = 20;
             }
         },
         false},
        {"all elements equal with full contrast",
         [](BarWidthRecord& r) {
             r.count = 1000;
             for (int i = 0; i < 1000; ++i) {
                 r.widths[static_cast<std::size_t>(i)] = 3.0f;
                 // With alternating levels the contrast check cannot end the decode early, so
                 // equal widths reach the classification, where there is no gap between narrow and
                 // wide to find.
                 r.levels[static_cast<std::size_t>(i)] = i % 2 == 0 ? 40 : 0;
             }
         },
         false},
        {"small negative widths",
         [](BarWidthRecord& r) {
             // Spaces can come out slightly negative when measured, so these are not refused like
             // the huge values above.
             r.widths[3] = -0.4f;
             r.widths[8] = -3.0f;
         },
         false},
        {"extreme levels",
         [](BarWidthRecord& r) {
             // The difference between the two levels set below is 2^32 - 1, beyond the range of
             // int, and the maximum level leaves no headroom either.
             r.maxLevel = std::numeric_limits<int>::max();
             for (int i = 0; i < r.count; ++i) {
                 r.levels[static_cast<std::size_t>(i)] =
                     i % 2 == 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
             }
         },
         false},
        {"negative maximum level", [](BarWidthRecord& r) { r.maxLevel = std::numeric_limits<int>::min(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = RecordOf(good, false);
        row.spoil(*record);
        Decoder1D decoder;
        decoder.SetSymbologies(kCode128, DecodeOptions{});
        BarcodeResult result = Sentinel();
        const int status = decoder.DecodeBarWidths(record.get(), &result);
        // Rows that may be worked on can end with either status. A refused record must report
        // kStatusOk, just as a string that does not decode does.
        EXPECT_TRUE(status == kStatusOk || status == kStatusInvalidParameter) << status;
        if (row.untouched) {
            EXPECT_EQ(status, kStatusOk);
            ExpectUntouched(result);
        } else {
            // The Sentinel starts at 77, so a contrast factor that overflowed or turned negative
            // would push the confidence out of this range.
            EXPECT_GE(result.GetConfidence(), 0);
            EXPECT_LE(result.GetConfidence(), 100);
        }
    }
}

// Spaces measured below zero stay under every class limit however far the classes widen, so each doubles the
// alternative classifications: the record is given up once the budget is spent, and a clean record stays far
// below it.
TEST(Decoder1D, ClassificationsOfOneRecordAreBounded) {
    struct Row {
        std::string name;
        int belowZero; // spaces of -1000 px among narrow and wide elements
    };
    const std::vector<Row> rows = {
        {"4 spaces below zero", 4}, {"8 spaces below zero", 8}, {"16 spaces below zero", 16}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto record = std::make_unique<BarWidthRecord>();
        record->corners = CornersFor(300);
        record->maxLevel = kFullLevel;
        // Sets the room for the spaces below: the last one lies at 1 + 4 * 15 = 61, the final
        // index, so 16 is the most that fits with this spacing.
        record->count = 62;
        for (std::size_t i = 0; i < 62; ++i) {
            // Two clear width groups of 6 and 2 pixels, so that the classes can be estimated and
            // the work reaches the alternatives.
            record->widths[i] = i % 3 == 0 ? 6.0f : 2.0f;
            record->levels[i] = i % 2 == 0 ? kFullLevel : 0;
        }
        for (int k = 0; k < row.belowZero; ++k) {
            // The indexes 1, 5, 9 and so on are odd and therefore spaces. -1000 is within the
            // accepted range of widths; a value that the decoder refuses at once would leave the
            // count at 0. Doubling per space would make 2^16 = 65,536 alternatives for the last
            // row.
            record->widths[static_cast<std::size_t>(1 + 4 * k)] = -1000.0f;
        }
        Decoder1D decoder;
        decoder.SetSymbologies(kAllTypes, DecodeOptions{});
        BarcodeResult result = Sentinel();
        EXPECT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
        EXPECT_LE(decoder.GetClassificationCount(), Decoder1D::kMaxClassifications);
        // Shows that the classification really ran. A record refused at the start would meet the
        // upper bound with a count of 0.
        EXPECT_GT(decoder.GetClassificationCount(), 0);
        EXPECT_EQ(result.GetValue(), nullptr);
    }

    const auto clean = Support::SynthesiseWidths(Support::Code128WidthsOf("HOSTILE"), 2.5, 0.0, 0.1, 3, kFullLevel);
    auto record = RecordOf(clean, false);
    Decoder1D decoder;
    decoder.SetSymbologies(kAllTypes, DecodeOptions{});
    BarcodeResult result = Sentinel();
    ASSERT_EQ(decoder.DecodeBarWidths(record.get(), &result), kStatusOk);
    EXPECT_EQ(ValueOf(result), "HOSTILE");
    // Leaves a wide margin, so the budget that stops the records above does not cut off an
    // ordinary symbol.
    EXPECT_LT(decoder.GetClassificationCount(), Decoder1D::kMaxClassifications / 16);
}

// Symbols of the linear types, each also with one element a module off, then random width strings: decodes
// that succeed, fail early or fail deep inside, mixed so that state one decode leaves behind meets the next.
std::vector<WidthStringRecord> MixedRecords(std::mt19937& random) {
    struct Symbol {
        std::vector<std::string> zint;
        bool twoWidths;
    };
    // 20 symbols, each added once as drawn and once misread, and 60 random strings make 100
    // records.
    const std::vector<Symbol> symbols{
        {{"-b", "13", "-d", "978020137962"}, false},
        {{"-b", "34", "-d", "01234567890"}, false},
        {{"-b", "13", "-d", "1234567"}, false},
        {{"-b", "37", "-d", "0123456"}, false},
        {{"-b", "13", "-d", "12"}, false},
        {{"-b", "13", "-d", "12345"}, false},
        {{"-b", "129", "-d", "12345678"}, false},
        {{"-b", "18", "-d", "A1234B"}, false},
        {{"-b", "7", "-d", "1234567", "--vers=1"}, true},
        {{"-b", "3", "-d", "12345670"}, true},
        {{"-b", "4", "-d", "1234567", "--vers=1"}, true},
        {{"-b", "2", "-d", "1234567", "--vers=1"}, true},
        {{"-b", "8", "-d", "CODE39TEST"}, false},
        {{"-b", "9", "-d", "Code 39"}, false},
        {{"-b", "9", "-d", "ab"}, false},
        {{"-b", "25", "-d", "Code 93"}, false},
        {{"-b", "25", "-d", "x"}, false},
        {{"-b", "20", "-d", "Code 128 text"}, false},
        {{"-b", "20", "-d", "12"}, false},
        {{"-b", "16", "-d", "[01]12345678901231"}, false},
    };
    std::vector<std::string> widths;
    for (const Symbol& symbol : symbols) {
        const std::string encoded = Support::ZintWidths(symbol.zint, symbol.twoWidths);
        widths.push_back(encoded);
        std::string misread = encoded;
        char& element = misread[random() % misread.size()];
        // One module narrower, except that an element of width 1 becomes 2, since 0 would not be a
        // width.
        element = element == '1' ? '2' : static_cast<char>(element - 1);
        widths.push_back(misread);
    }
    for (int i = 0; i < 60; ++i) {
        // Lengths run from 10 to 119 elements, with widths from 1 to 4 modules.
        std::string text(10 + random() % 110, '1');
        for (char& element : text) {
            element = static_cast<char>('1' + random() % 4);
        }
        widths.push_back(text);
    }
    // Mixes good, misread and random strings, so a failed decode can follow a successful one and
    // the reverse. The result of std::shuffle for a given seed is left to the standard library, so
    // which string gets lines or hints may differ between platforms.
    std::shuffle(widths.begin(), widths.end(), random);
    std::vector<WidthStringRecord> records;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        WidthStringRecord record;
        record.corners = CornersFor(static_cast<int>(50 + 3 * widths[i].size()));
        // Every third record is reversed. Lines go to odd indexes and hints to those with i % 4 of
        // 2 or 3, so i % 4 runs through neither, lines, hints and both. As 3 and 4 share no
        // factor, each of these also occurs reversed.
        record.widths = i % 3 == 2 ? Reversed(widths[i]) : widths[i];
        if (i % 2 == 1) {
            // Made from the record's own widths after the possible reversal, so both describe the
            // same direction.
            const std::vector<uint16_t> line = Support::WidthsToPixels(record.widths, 3);
            record.lines = {line, line, line};
        }
        if (i % 4 >= 2) {
            // Sized to the widths, because hints of another length are ignored.
            record.hints.resize(record.widths.size());
            for (char& hint : record.hints) {
                hint = static_cast<char>('0' + random() % 4);
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

// One decoder reset between records decodes each as a new decoder does: any decoding state that outlives a
// record shows as a different result. The reused decoder reads each record twice under a stamp of its own, so
// the second read takes the lines reversed by the first, as a reader's repeated decodes of one record do.
TEST(Decoder1D, ResetDecoderReadsAsANewOne) {
    struct Row {
        std::string name;
        uint64_t mask;
        bool startStopMandatory;
        // The mix must hold decodes, or state they leave could not show.
        int minDecoded;
    };
    const std::vector<Row> rows{
        {"linear types", kLinearTypes, true, 20},
        {"linear types, Code 39 without start/stop", kLinearTypes, false, 20},
        {"extended Code 39 and Code 93", kTypeCode39Extended | kTypeCode93Extended, false, 5},
        {"Code 32 and the 2 of 5 family",
         kTypeCode32 | kTypeIndustry2of5 | kTypeInterleaved2of5 | kTypeIata2of5 | kTypeMatrix2of5, true, 4},
        {"Code 128, EAN 128 and UPC/EAN", kTypeCode128 | kTypeEan128 | kTypeEan13 | kTypeUpcA | kTypeUpcE, true, 6},
    };
    // A fixed seed makes the drawn numbers repeatable, and one set of records serves all rows.
    std::mt19937 random(67);
    const std::vector<WidthStringRecord> records = MixedRecords(random);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecodeOptions options;
        options.Code39StartStopPatternsAreMandatory = row.startStopMandatory;
        // Lives through all records of the row, whereas the decoder it is compared with is created
        // anew inside the loop.
        Decoder1D reused;
        reused.SetSymbologies(row.mask, options);
        int decoded = 0;
        uint64_t stamp = 0;
        for (const WidthStringRecord& record : records) {
            SCOPED_TRACE(record.widths + " / " + record.hints);
            Decoder1D fresh;
            fresh.SetSymbologies(row.mask, options);
            // Separate copies, because a decode may turn the lines of the record it is given. A
            // shared one would let the first decoder change the input of the second.
            WidthStringRecord freshRecord = record;
            WidthStringRecord reusedRecord = record;
            // Stamps start at 1 and no two records of a row share one. Both reads below use the
            // same copy, so they share its stamp.
            reusedRecord.linesStamp = ++stamp;
            BarcodeResult expected;
            ASSERT_EQ(fresh.DecodeWidthStrings(&freshRecord, &expected), kStatusOk);
            // Counted from the new decoder, so the minimum below does not depend on the decoder
            // being tested.
            decoded += expected.GetConfidence() > 0 ? 1 : 0;
            for (const char* read : {"first read", "second read"}) {
                SCOPED_TRACE(read);
                BarcodeResult actual;
                // Has to run before each read, the second included. SetSymbologies is not called
                // again, so mask and options must survive the reset.
                reused.ResetSymbologies();
                ASSERT_EQ(reused.DecodeWidthStrings(&reusedRecord, &actual), kStatusOk);
                EXPECT_EQ(ValueOf(actual), ValueOf(expected));
                EXPECT_EQ(actual.GetName(), expected.GetName());
                EXPECT_EQ(actual.GetType(), expected.GetType());
                EXPECT_EQ(actual.GetConfidence(), expected.GetConfidence());
                EXPECT_EQ(actual.GetChecksumValid(), expected.GetChecksumValid());
                EXPECT_EQ(actual.GetCheckCharacterCount(), expected.GetCheckCharacterCount());
                EXPECT_EQ(actual.GetSkewConst(), expected.GetSkewConst());
                EXPECT_EQ(actual.GetPoint1(), expected.GetPoint1());
                EXPECT_EQ(actual.GetPoint3(), expected.GetPoint3());
                // The direction is compared only after a decode, as it tells nothing about a
                // record in which no symbol was found.
                if (expected.GetConfidence() > 0) {
                    EXPECT_EQ(reused.IsForward(), fresh.IsForward());
                }
            }
        }
        EXPECT_GE(decoded, row.minDecoded) << "decoded " << decoded << " of " << records.size();
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
