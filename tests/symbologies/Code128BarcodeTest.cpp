/*
 * Checks the Code 128 and EAN 128 symbologies in both directions, from width strings to text and
 * from text to width strings, and also the reader that works on measured pixel widths. A width
 * string holds one digit per bar or space. The helpers at the top build such strings from symbol
 * values, so that a test can state a symbol by its numbers and then damage chosen elements. Decode
 * rows run through one shared runner, which makes a new symbology for each row. Encoded texts are
 * compared with exact widths or read back, and a corpus of Zint symbols is read, reversed, and
 * searched for unused values. For the pixel reader, width strings are scaled to pixels with ink
 * spread and small differences between scan lines.
 */
#include "symbologies/Code128Barcode.h"

#include "core/Status.h"
#include "support/Code128Corpus.h"
#include "support/DecodingTreeCheck.h"
#include "support/FixtureTable.h"
#include "support/ZintDump.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::DecodeHinted;
using Test::DecodePlain;
using Test::ReadFixtureTable;
using Test::TextOf;

// The width string of a symbol: the patterns of the given values (a start first), then the stop.
std::string Symbols(std::initializer_list<int> values) {
    // The check is not computed here: the caller lists it as the last value, which lets a test
    // state a wrong one. Each value adds six elements and the stop adds seven, so n values give 6n
    // + 7 elements.
    std::string widths;
    for (int v : values) {
        widths += kCode128PatternStrings[v];
    }
    widths += kCode128StopPattern;
    return widths;
}

// A whole symbol for start value and data values, with the check computed.
std::string SymbolWithCheck(int start, const std::vector<int>& data) {
    // The start counts once and the data value at index i counts i + 1 times. For start 105 and
    // the single value 12 the sum is 105 + 12 = 117, and 117 mod 103 = 14 is the check. Values are
    // used as table indexes without a test, so they must lie within the pattern table.
    std::string widths(kCode128PatternStrings[start]);
    long long sum = start;
    for (std::size_t i = 0; i < data.size(); ++i) {
        widths += kCode128PatternStrings[data[i]];
        sum += static_cast<long long>(i + 1) * data[i];
    }
    widths += kCode128PatternStrings[sum % 103];
    widths += kCode128StopPattern;
    return widths;
}

std::string Repeat(const std::string& part, int times) {
    std::string whole;
    for (int i = 0; i < times; ++i) {
        whole += part;
    }
    return whole;
}

// Makes texts with control or high bytes readable in a failure message. The backslash is escaped
// too, so a real backslash cannot be confused with an escape and two different texts never give
// the same result.
std::string Escaped(std::string_view text) {
    std::ostringstream out;
    // The bytes are taken as unsigned because a negative char would give a negative index into the
    // hex digits. 0xC1 splits into 12 and 1 and becomes \xC1.
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') {
            out << c;
        } else {
            static const char* hex = "0123456789ABCDEF";
            out << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    return out.str();
}

using Test::Code128Case;
using Test::Code128Cases;

// Only 16 selects EAN 128; every other number gives plain Code 128. The number is the one the
// corpus cases carry and the one passed to Zint after "-b".
std::unique_ptr<Code128Barcode> SymbologyFor(int zintBarcode) {
    if (zintBarcode == 16) {
        return std::make_unique<EAN128Barcode>();
    }
    return std::make_unique<Code128Barcode>();
}

// The values of the symbols between the start and the check.
std::vector<int> DataValues(const std::string& widths) {
    // Only the values 0 to 102 are entered, so a start or stop pattern in a data place is reported
    // as -1, like any other unknown pattern.
    std::map<std::string, int, std::less<>> byPattern;
    for (int v = 0; v < 103; ++v) {
        byPattern.emplace(std::string(kCode128PatternStrings[v]), v);
    }
    std::vector<int> values;
    // Begins after the six elements of the start and leaves the last 13 alone, six for the check
    // and seven for the stop. With 25 elements, position 6 is read (6 + 6 + 13 = 25) and position
    // 12 is not (31).
    for (std::size_t pos = 6; pos + 6 + 13 <= widths.size(); pos += 6) {
        const auto it = byPattern.find(widths.substr(pos, 6));
        values.push_back(it == byPattern.end() ? -1 : it->second);
    }
    return values;
}

// Compares the compiled tables with a fixture that has one row for each value from 0 to 106.
// Column 0 is the value, 1 the pattern, 3 the bar modules and 4 the edge-to-edge key.
TEST(Code128Tables, PatternsAndEdgeKeysMatchTheReferenceTable) {
    const auto rows = ReadFixtureTable("code128-patterns.tsv");
    ASSERT_EQ(rows.size(), 107u);
    for (const auto& fields : rows) {
        const int value = std::stoi(fields[0]);
        SCOPED_TRACE(value);
        ASSERT_GE(fields.size(), 5u);
        EXPECT_EQ(kCode128PatternStrings[value], fields[1]);
        const EdgeToEdgeEntry* entry = FindEdgeToEdge(fields[4]);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, value);
        // The stop's bar modules are not compared with the fixture; the distinct-key test states
        // them as 6.
        if (value < 106) {
            EXPECT_EQ(entry->barModules, std::stoi(fields[3]));
        }
    }
    Code128Barcode code128;
    const auto table = code128.GetCharacterTable();
    ASSERT_EQ(table.size(), 103u);
    for (int v = 0; v < 103; ++v) {
        EXPECT_EQ(table[v].pattern, kCode128PatternStrings[v]);
        EXPECT_EQ(table[v].value, v);
    }
}

// Pins the text of selected values in each of the three sets. Value 64 in set A has an empty text
// in the table, although reading it yields a NUL byte, as the decode cases show.
TEST(Code128Tables, CharacterTextsOfEachSet) {
    struct Row {
        int value;
        std::string setA, setB, setC;
    };
    const Row rows[] = {
        {0, " ", " ", "00"},        {33, "A", "A", "33"},       {63, "_", "_", "63"},       {64, "", "`", "64"},
        {65, "\x01", "a", "65"},    {95, "\x1f", "\x7f", "95"}, {96, "FN3", "FN3", "96"},   {97, "FN2", "FN2", "97"},
        {98, "SHF", "SHF", "98"},   {99, "CDC", "CDC", "99"},   {100, "CDB", "FN4", "CDB"}, {101, "FN4", "CDA", "CDA"},
        {102, "FN1", "FN1", "FN1"},
    };
    Code128Barcode code128;
    const auto table = code128.GetCharacterTable();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(table[row.value].setA, row.setA);
        EXPECT_EQ(table[row.value].setB, row.setB);
        EXPECT_EQ(table[row.value].setC, row.setC);
    }
}

TEST(Code128Tables, TreeReadsEveryPatternToItsValueAndNothingElse) {
    Code128Barcode code128;
    Solvaren::Test::ExpectTreeReadsExactly(code128, kCode128Tree, kCode128DataPatterns, 6, 4);
}

// The map has one entry more than the 107 values of the pattern table: value 107 belongs to it
// alone. The two sets would come out smaller than 108 if a key or a value were repeated.
TEST(Code128Tables, EdgeToEdgeMapHas108DistinctKeys) {
    const auto map = EdgeToEdgeMap();
    ASSERT_EQ(map.size(), 108u);
    std::set<std::string> keys;
    std::set<int> values;
    for (const EdgeToEdgeEntry& entry : map) {
        keys.insert(std::string(entry.key.data(), entry.key.size()));
        values.insert(entry.value);
    }
    EXPECT_EQ(keys.size(), 108u);
    EXPECT_EQ(values.size(), 108u);
    struct Row {
        const char* key;
        int value;
        int barModules;
    };
    // A key lists the sums of neighbouring elements. The stop 2331112 begins 2, 3, 3, 1, 1, 1,
    // which gives 5, 6, 4, 2 and bars of 2 + 3 + 1 = 6 modules. Value 107 matches the stop taken
    // from its other end: 2, 1, 1, 1, 3, 3 gives 3, 2, 2, 4, again with 6 bar modules.
    for (const Row& row : {Row{"3344", 0, 6}, Row{"5642", 106, 6}, Row{"3224", 107, 6}, Row{"3255", 103, 4}}) {
        SCOPED_TRACE(row.key);
        const EdgeToEdgeEntry* entry = FindEdgeToEdge(row.key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, row.value);
        EXPECT_EQ(entry->barModules, row.barModules);
    }
    EXPECT_EQ(FindEdgeToEdge("9999"), nullptr);
    // A key shorter than four characters finds nothing, even when it is the beginning of a real
    // key.
    EXPECT_EQ(FindEdgeToEdge("334"), nullptr);
}

// One decoding with its expected outcome. The result is both the return value and the confidence.
// The last field is the number of check characters left in the text, which is 0 unless appending
// was asked for and the check has a text.
struct DecodeRow {
    std::string name;
    bool ean128;
    std::string widths;
    std::string hints; // empty: DecodeWidthString
    bool appendCheck;
    int result;
    bool checksumValid;
    std::string text;
    long kept;
};

void RunDecodeRows(const std::vector<DecodeRow>& rows) {
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row keeps the text, confidence and options of one row from
        // reaching the next.
        std::unique_ptr<Code128Barcode> symbology =
            row.ean128 ? std::make_unique<EAN128Barcode>() : std::make_unique<Code128Barcode>();
        DecodeOptions options;
        options.AppendCheckCharacters = row.appendCheck;
        symbology->SetOptions(options);
        const int result =
            row.hints.empty() ? DecodePlain(*symbology, row.widths) : DecodeHinted(*symbology, row.widths, row.hints);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(symbology->GetConfidence(), row.result);
        // For a refused symbol only the zero result and zero confidence are compared, so the
        // checksum, text and kept fields of such rows have no effect.
        if (row.result > 0) {
            EXPECT_EQ(symbology->IsChecksumValid(), row.checksumValid);
            EXPECT_EQ(Escaped(TextOf(*symbology)), Escaped(row.text));
            EXPECT_EQ(symbology->GetCheckCharactersKept(), row.kept);
        }
    }
}

// The smallest symbol used here: start C, the pair 12 and the check (105 + 12) mod 103 = 14. Three
// patterns and the stop make 3 x 6 + 7 = 25 elements, and one element fewer is refused.
const std::string kTwelve = Symbols({105, 12, 14});

TEST(Code128Decode, WidthStringCases) {
    // The check of ABC is (104 + 33 + 68 + 105) mod 103 = 1.
    std::string wrongCheck = Symbols({104, 33, 34, 35, 2});
    std::string oneUnread = SymbolWithCheck(104, {33, 34, 35});
    // Elements 12 to 17 are the second data symbol, the B. Six ones add up to 6 modules where a
    // pattern has 11, so the symbol is unreadable. The check gives it back: 104 + 33 + 2x + 105
    // must leave 1 modulo 103, which holds for x = 34.
    oneUnread.replace(12, 6, "111111");
    std::string twoUnread = oneUnread;
    // With a second symbol lost, one check equation no longer determines the values, and the whole
    // symbol is refused.
    twoUnread.replace(18, 6, "444444");
    std::string unreadCheck = SymbolWithCheck(104, {33, 34, 35});
    // Elements 24 to 29 are the check itself. Without it nothing confirms the data, so the result
    // is 0 even though each data symbol is readable.
    unreadCheck.replace(24, 6, "111111");
    // Six further elements after a complete symbol keep the length at 6n + 7, so the string is not
    // refused for its length. The real stop then lies one symbol before the end, and the expected
    // confidence falls to 70.
    const std::string stopBack = kTwelve + "1" + "21222";
    const std::string stopBackBroken = kTwelve + "1" + "21221";
    std::string lastBarMisread = kTwelve;
    lastBarMisread.back() = '3';

    // The result separates a clean reading (100), a stop found one symbol back (70) and a restored
    // symbol or wrong check (50). Only the checksum flag tells the last two apart. One FNC4 adds
    // 128 to the next character, so A (0x41) becomes 0xC1, and two in a row latch this. Six in a
    // row act like a single one: A is raised and B stays plain. FNC1 reads as 0x02 in first place
    // or after a single leading letter, and as 0x1D later.
    RunDecodeRows({
        {"twelve", false, kTwelve, "", false, 100, true, "12", 0},
        {"twelve with the check appended", false, kTwelve, "", true, 100, true, "1214", 2},
        {"24 elements", false, kTwelve.substr(0, 24), "", false, 0, false, "", 0},
        {"no start", false, "3" + kTwelve.substr(1), "", false, 0, false, "", 0},
        {"length not a whole symbol count", false, kTwelve.substr(0, 18) + "1" + kTwelve.substr(18), "", false, 0,
         false, "", 0},
        {"stop one symbol back", false, stopBack, "", false, 70, true, "12", 0},
        {"no inner stop without 21222, misread last bar", false, stopBackBroken, "", false, 0, false, "", 0},
        {"last bar of the stop misread", false, lastBarMisread, "", false, 100, true, "12", 0},
        {"one unread data symbol restored", false, oneUnread, "", false, 50, true, "ABC", 0},
        {"two unread symbols", false, twoUnread, "", false, 0, false, "", 0},
        {"unread check symbol", false, unreadCheck, "", false, 0, false, "", 0},
        {"wrong check", false, wrongCheck, "", false, 50, false, "ABC", 0},
        {"set A value 64 is a NUL", false, SymbolWithCheck(103, {33, 64, 34}), "", false, 100, true,
         std::string("A\0B", 3), 0},
        {"FNC4 before A", false, SymbolWithCheck(104, {100, 33}), "", false, 100, true, "\xC1", 0},
        {"FNC4 FNC4 A B", false, SymbolWithCheck(104, {100, 100, 33, 34}), "", false, 100, true, "\xC1\xC2", 0},
        {"latched, one FNC4 makes the next plain", false, SymbolWithCheck(104, {100, 100, 33, 100, 34, 35}), "", false,
         100, true,
         "\xC1"
         "B\xC3",
         0},
        {"latch released", false, SymbolWithCheck(104, {100, 100, 100, 100, 33, 34}), "", false, 100, true, "AB", 0},
        {"fifth FNC4 starts over", false, SymbolWithCheck(104, {100, 100, 100, 100, 100, 100, 33, 34}), "", false, 100,
         true,
         "\xC1"
         "B",
         0},
        {"FNC4 in set A", false, SymbolWithCheck(103, {101, 65}), "", false, 100, true, "\x81", 0},
        {"shift from A", false, SymbolWithCheck(103, {33, 98, 65, 65}), "", false, 100, true, "Aa\x01", 0},
        {"shift from B", false, SymbolWithCheck(104, {65, 98, 65, 65}), "", false, 100, true,
         "a\x01"
         "a",
         0},
        {"FNC1 first, later", false, SymbolWithCheck(104, {102, 33, 102, 34}), "", false, 100, true,
         "\x02"
         "A\x1D"
         "B",
         0},
        {"FNC1 second", false, SymbolWithCheck(104, {33, 102, 34}), "", false, 100, true,
         "A\x02"
         "B",
         0},
        {"FN3 and FN2 names", false, SymbolWithCheck(104, {96, 97}), "", false, 100, true, "FN3FN2", 0},
        {"set C to B and A", false, SymbolWithCheck(105, {12, 100, 65, 99, 34, 101, 65}), "", false, 100, true,
         "12a34\x01", 0},
        // (104 + 33 + 2 x 34) mod 103 = 102, FNC1
        {"check appended as a name", false, Symbols({104, 33, 34, 102}), "", true, 100, true, "ABFN1", 3},
        // (103 + 33 + 2 x 27) mod 103 = 87, in set A ASCII 23
        {"check appended in set A", false, SymbolWithCheck(103, {33, 27}), "", true, 100, true, "A;\x17", 1},
        {"check appended empty in set A", false, SymbolWithCheck(103, {64}), "", true, 100, true, std::string(1, '\0'),
         0},
    });
}

TEST(Code128Decode, HintedCases) {
    // Hints are raw byte values, one per element, and not digits: '\x06' is the number 6, which
    // the rows below call fixed.
    const std::string six(kTwelve.size(), '\x06');
    std::string bent = kTwelve;
    bent[8] = '3'; // "112232" read as "113232"
    std::string bentHints = six;
    // The hint 1 marks the element that was made one module too wide, and the pattern is then
    // still read as 112232 with full confidence.
    bentHints[8] = 1;
    const std::string stopBack = kTwelve + "1" + "21222";
    std::string lastBarMisread = kTwelve;
    lastBarMisread.back() = '3';

    // The hint string must have exactly as many entries as the widths; one too few or too many
    // gives 0. The misread last bar that the plain reading accepts is refused here, because the
    // hinted reading has no fallback for it.
    RunDecodeRows({
        {"all fixed", false, kTwelve, six, false, 100, true, "12", 0},
        {"one element one module wide", false, bent, bentHints, false, 100, true, "12", 0},
        {"stop one symbol back", false, stopBack, std::string(stopBack.size(), '\x06'), false, 70, true, "12", 0},
        {"no fallback for a misread last bar", false, lastBarMisread, six, false, 0, false, "", 0},
        {"hints shorter", false, kTwelve, six.substr(1), false, 0, false, "", 0},
        {"hints longer", false, kTwelve, six + "\x06", false, 0, false, "", 0},
    });
}

// Both buffers are handed over as writable memory, so the call could change them. The case with a
// repaired element is used because there a corrected width might otherwise end up in the caller's
// string.
TEST(Code128Decode, HintedReadingLeavesWidthsAndHintsAsGiven) {
    std::string widths = kTwelve;
    widths[8] = '3';
    std::string hints(widths.size(), '\x06');
    hints[8] = 1;
    const std::string widthsBefore = widths;
    const std::string hintsBefore = hints;
    Code128Barcode code128;
    EXPECT_EQ(code128.DecodeWidthStringWithHints(widths.data(), hints.data()), 100);
    EXPECT_EQ(widths, widthsBefore);
    EXPECT_EQ(hints, hintsBefore);
}

TEST(Code128Decode, Ean128Cases) {
    const std::string twelve = SymbolWithCheck(105, {102, 12});
    std::string notFnc1 = SymbolWithCheck(105, {12, 34});
    // FNC1 is the only data symbol here, which makes 25 elements. That length is enough for Code
    // 128 but is refused for EAN 128, which accepts the 31 elements of FNC1 followed by one pair.
    const std::string shortest = SymbolWithCheck(104, {102});
    // The same widths are read as both kinds to show the difference: EAN 128 demands FNC1 in first
    // place and drops it from the text, while Code 128 keeps it as 0x02. EAN 128 also refuses the
    // misread last bar without any hints being given.
    RunDecodeRows({
        {"FNC1 then 12", true, twelve, "", false, 100, true, "12", 0},
        {"Code 128 keeps the leading FNC1", false, twelve, "", false, 100, true,
         "\x02"
         "12",
         0},
        {"25 elements", true, shortest, "", false, 0, false, "", 0},
        {"28 elements", true, twelve.substr(0, 28), "", false, 0, false, "", 0},
        {"no FNC1 first", true, notFnc1, "", false, 0, false, "", 0},
        {"later FNC1 is GS", true, SymbolWithCheck(104, {102, 33, 102, 34}), "", false, 100, true,
         "A\x1D"
         "B",
         0},
        {"hinted", true, twelve, std::string(twelve.size(), '\x06'), false, 100, true, "12", 0},
        {"hints shorter", true, twelve, std::string(twelve.size() - 1, '\x06'), false, 0, false, "", 0},
        {"no fallback for a misread last bar", true, twelve.substr(0, twelve.size() - 1) + "3", "", false, 0, false, "",
         0},
    });
}

TEST(Code128Decode, FaultCases) {
    // 104 data symbols at positions 1..104: the one at position 103 (index 102) has weight 0 modulo 103.
    std::vector<int> ones(104, 1);
    std::string atIndex102 = SymbolWithCheck(105, ones);
    atIndex102.replace(6 + 6 * 102, 6, "111111");
    std::string atIndex101 = SymbolWithCheck(105, ones);
    // Index 101 has weight 102, which is -1 modulo 103, so the lost value can still be solved for.
    // One symbol further on, the weight 103 cancels the value out of the sum and nothing can be
    // recovered.
    atIndex101.replace(6 + 6 * 101, 6, "111111");

    // 499 pairs give 998 digits, and the change to set B followed by A brings the text to 999
    // bytes, the longest accepted. Appending the check goes past that limit, and 500 pairs reach
    // 1000 bytes, so both are refused.
    std::vector<int> pairs(499, 42);
    pairs.push_back(100);
    pairs.push_back(33);
    std::vector<int> tooLong(500, 42);
    // FNC4s make no text, so only the symbol count decides: 998 of them leave the latch released.
    std::vector<int> thousandSymbols(998, 100);
    thousandSymbols.push_back(33);
    // One data symbol more than in the accepted case: 999 data values are read and 1000 are
    // refused, although the text would be a single character in both.
    std::vector<int> tooManySymbols(999, 100);
    tooManySymbols.push_back(33);

    RunDecodeRows({
        {"restore at index 101", false, atIndex101, "", false, 50, true, Repeat("01", 104), 0},
        {"restore at index 102 fails", false, atIndex102, "", false, 0, false, "", 0},
        {"999 bytes", false, SymbolWithCheck(105, pairs), "", false, 100, true, Repeat("42", 499) + "A", 0},
        {"1000 bytes", false, SymbolWithCheck(105, tooLong), "", false, 0, false, "", 0},
        {"999 bytes and the check", false, SymbolWithCheck(105, pairs), "", true, 0, false, "", 0},
        {"1000 symbols", false, SymbolWithCheck(104, thousandSymbols), "", false, 100, true, "A", 0},
        {"1001 symbols", false, SymbolWithCheck(104, tooManySymbols), "", false, 0, false, "", 0},
        {"EAN 128 keeps a NUL and what follows", true, SymbolWithCheck(103, {102, 33, 64, 34}), "", false, 100, true,
         std::string("A\0B", 3), 0},
    });

    Code128Barcode code128;
    EXPECT_EQ(DecodePlain(code128, SymbolWithCheck(105, tooLong)), 0);
    EXPECT_STREQ(code128.GetText(), "");
    // The length counts the terminating NUL, so an empty text after a refusal has length 1.
    EXPECT_EQ(code128.GetTextLength(), 1);

    EAN128Barcode ean128;
    ASSERT_EQ(DecodePlain(ean128, SymbolWithCheck(103, {102, 33, 64, 34})), 100);
    // A, NUL, B and the terminator make 4. The leading FNC1 is not part of the text.
    EXPECT_EQ(ean128.GetTextLength(), 4);
}

// Value 64 in set A stands for NUL, so the text holds two of them and the length with the
// terminator is 3. Used as a C string the same text looks empty, so callers have to go by the
// length.
TEST(Code128Decode, SetANulIsCounted) {
    Code128Barcode code128;
    ASSERT_EQ(DecodePlain(code128, SymbolWithCheck(103, {64, 64})), 100);
    EXPECT_EQ(code128.GetTextLength(), 3);
    EXPECT_STREQ(code128.GetText(), "");
}

TEST(Code128Decode, HostileWidthStringsAreRefused) {
    struct Row {
        std::string name;
        std::string widths;
        std::string hints; // empty: as long as widths, all fixed
        int code128;       // result of both readings for Code 128; EAN 128 refuses all
    };
    // 6 elements for a start, 4987 ones and 7 for the stop make 5000, so both ends look genuine
    // and only the middle is nonsense.
    const std::string longOnes = "211214" + std::string(4987, '1') + "2331112";
    std::string zeroInside = kTwelve;
    // Element 9 lies in the only data symbol. A 0 or a 9 makes it unreadable, and the check
    // restores it: 105 + x must leave 14 modulo 103, so x = 12. That is why these rows expect 50
    // and not 0.
    zeroInside[9] = '0';
    std::string nineInside = kTwelve;
    nineInside[9] = '9';
    std::string mixed = "211214";
    for (int i = 0; mixed.size() < 4993; ++i) {
        // A fixed formula yields digits from 1 to 4, starting 1, 4, 3, 3, so the string is
        // irregular yet the same in every run.
        mixed += static_cast<char>('1' + (i * 7 + i / 3) % 4);
    }
    mixed += "2331112";
    const std::vector<Row> rows{
        {"5000 ones", std::string(5000, '1'), "", 0},
        {"5000 between guards", longOnes, "", 0},
        {"5000 digits 1 to 4", mixed, "", 0},
        {"empty", "", "", 0},
        {"zeros", std::string(31, '0'), "", 0},
        {"nines", std::string(31, '9'), "", 0},
        // one unreadable symbol, restored from the check
        {"zero inside", zeroInside, "", 50},
        {"nine inside", nineInside, "", 50},
        {"hints of ones everywhere", longOnes, std::string(longOnes.size(), '\x01'), 0},
        {"hints of threes everywhere", std::string(5000, '4'), std::string(5000, '\x03'), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string hints = row.hints.empty() ? std::string(row.widths.size(), '\x06') : row.hints;
        for (bool ean : {false, true}) {
            std::unique_ptr<Code128Barcode> symbology =
                ean ? std::make_unique<EAN128Barcode>() : std::make_unique<Code128Barcode>();
            // Each symbology gets its own writable copies. The hinted call reuses the buffer of
            // the plain call, and the comparison afterwards shows that neither call changed it.
            std::string widths = row.widths;
            std::string hinted = hints;
            EXPECT_EQ(symbology->DecodeWidthString(widths.data()), ean ? 0 : row.code128);
            EXPECT_EQ(symbology->DecodeWidthStringWithHints(widths.data(), hinted.data()), ean ? 0 : row.code128);
            EXPECT_EQ(widths, row.widths);
            EXPECT_EQ(hinted, hints);
        }
    }
    // Hints shorter than the widths are refused before anything is read.
    for (bool ean : {false, true}) {
        std::unique_ptr<Code128Barcode> symbology =
            ean ? std::make_unique<EAN128Barcode>() : std::make_unique<Code128Barcode>();
        EXPECT_EQ(DecodeHinted(*symbology, kTwelve, std::string(10, '\x01')), 0);
        EXPECT_EQ(DecodeHinted(*symbology, longOnes, std::string(4000, '\x03')), 0);
    }
}

// Every byte value is accepted, NUL included, and the count follows the string's length and not a
// terminator. The count starts at -1 so that an untouched output would be noticed, and an empty
// text is valid with a count of 0.
TEST(Code128Encode, TextCheck) {
    Code128Barcode code128;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    long count = -1;
    EXPECT_EQ(code128.ValidateText(all, &count, false), kStatusOk);
    EXPECT_EQ(count, 256);
    std::string empty;
    EXPECT_EQ(code128.ValidateText(empty, &count, true), kStatusOk);
    EXPECT_EQ(count, 0);
}

TEST(Code128Encode, ExamplesAreExact) {
    struct Row {
        std::string name;
        std::string text;
        std::string widths;
    };
    // The first two rows spell the widths out, so they do not depend on the pattern table; the
    // others take their patterns from it. An empty text still gives a symbol of start B, the check
    // 104 mod 103 = 1 and the stop.
    const std::vector<Row> rows{
        {"12", "12",
         "211232"
         "112232"
         "122231"
         "2331112"},
        {"A", "A",
         "211214"
         "111323"
         "131123"
         "2331112"},
        // set C pairs 12 34 56, code B, '7' (value 23); check (105 + 12 + 68 + 168 + 400 + 115) mod 103 = 44
        {"seven digits", "1234567", Symbols({105, 12, 34, 56, 100, 23, 44})},
        // set B '1' '2' '3' (17 18 19); check (104 + 17 + 36 + 57) mod 103 = 8
        {"three digits", "123", Symbols({104, 17, 18, 19, 8})},
        {"empty", "", Symbols({104, 1})},
    };
    Code128Barcode code128;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(code128.EncodeText(row.text), row.widths);
    }
}

// Tests the round trip and not the choice of sets: an encoder may pick other symbols for the same
// text as long as they read back with full confidence and a valid check.
TEST(Code128Encode, EncodingsReadBack) {
    struct Row {
        std::string name;
        std::string text;
        bool ean;
    };
    // Literals are split after a hex escape because the escape takes in all hex digits that
    // follow; unsplit, the letters abc would become part of \x01. Texts that contain control bytes
    // are given with an explicit length.
    std::vector<Row> rows{
        {"odd digit run after a letter", "A12345", false},
        {"two digits then letters", "12AB", false},
        {"control then lower case",
         std::string("\x01"
                     "abc\x02",
                     5),
         false},
        {"lower case then one control",
         std::string("abc\x01"
                     "def",
                     7),
         false},
        {"upper case then one lower",
         std::string("\x01"
                     "A"
                     "b"
                     "\x02",
                     4),
         false},
        {"extended everywhere", "\x80\x9f\xa0\xc1\xe1\xff\xb5", false},
        {"NUL only", std::string(1, '\0'), false},
        {"digits then control", std::string("1234\x01", 5), false},
        {"EAN 128 digits", "0101234567890128", true},
        {"EAN 128 mixed",
         std::string("10ABC\x1d"
                     "21xyz",
                     11),
         true},
    };
    // The corpus texts go through the encoder as well. Their own widths are not compared, since
    // Zint may choose a different sequence of symbols.
    for (const Code128Case& zintCase : Code128Cases()) {
        rows.push_back({zintCase.name, zintCase.expected, zintCase.barcode == 16});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Code128Barcode> symbology = SymbologyFor(row.ean ? 16 : 20);
        const std::string widths = symbology->EncodeText(row.text);
        // Stops the test at once, because there is nothing to read back from an empty width
        // string.
        ASSERT_FALSE(widths.empty());
        EXPECT_EQ(DecodePlain(*symbology, widths), 100);
        EXPECT_TRUE(symbology->IsChecksumValid());
        EXPECT_EQ(Escaped(TextOf(*symbology)), Escaped(row.text));
    }
}

TEST(Code128Zint, RowsDecodeToTheirTexts) {
    // With an empty corpus the loop would check nothing and the test would still pass.
    ASSERT_FALSE(Code128Cases().empty());
    for (const Code128Case& zintCase : Code128Cases()) {
        SCOPED_TRACE(zintCase.name);
        std::unique_ptr<Code128Barcode> symbology = SymbologyFor(zintCase.barcode);
        EXPECT_EQ(DecodePlain(*symbology, zintCase.widths), 100) << zintCase.widths;
        EXPECT_TRUE(symbology->IsChecksumValid());
        EXPECT_EQ(Escaped(TextOf(*symbology)), Escaped(zintCase.expected));
        // The same symbol read backwards is no symbol.
        const std::string reversed(zintCase.widths.rbegin(), zintCase.widths.rend());
        EXPECT_EQ(DecodePlain(*symbology, reversed), 0);
    }
}

// Guards the coverage of the corpus: taken together, its symbols must contain each data value from
// 0 to 102, so that the reading test above exercises every pattern. Values that do not occur are
// printed.
TEST(Code128Zint, RowsUseEverySymbolValue) {
    std::set<int> used;
    for (const Code128Case& zintCase : Code128Cases()) {
        for (int v : DataValues(zintCase.widths)) {
            used.insert(v);
        }
    }
    std::vector<int> missing;
    for (int v = 0; v < 103; ++v) {
        if (used.count(v) == 0) {
            missing.push_back(v);
        }
    }
    EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
    // -1 is what a pattern outside the table yields, so its absence shows that the widths were cut
    // at symbol borders.
    EXPECT_EQ(used.count(-1), 0u);
}

TEST(Code128Zint, Ean128Text) {
    const auto rows = Solvaren::Test::ZintDumpRows({"-b", "16", "-d", "[01]09501101530003[10]ABC123[21]XYZ"});
    ASSERT_EQ(rows.size(), 1u);
    EAN128Barcode ean128;
    EXPECT_EQ(DecodePlain(ean128, Solvaren::Test::DumpRowToWidths(rows[0])), 100);
    EXPECT_TRUE(ean128.IsChecksumValid());
    // The brackets are not encoded. The batch text has a variable length, so a 0x1D separates it
    // from the 21 that follows, whereas the 14 digits after 01 need no separator. The leading FNC1
    // is dropped.
    EXPECT_EQ(TextOf(ean128), "010950110153000310ABC123\x1d"
                              "21XYZ");
    EXPECT_STREQ(ean128.GetDisplayName(), "EAN 128");
    EXPECT_EQ(ean128.GetTypeBit(), 0x40000u);
}

// Pixel widths of a width string at 3 px per module, bars spread by `spread` px and spaces shrunk by it.
std::vector<uint16_t> Pixels(const std::string& widths, int spread) {
    std::vector<uint16_t> pixels;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        // Even places are bars and grow, odd places are spaces and shrink. With a spread of 1, a
        // bar and a space of one module become 4 and 2 pixels, whose sum is still 6, so distances
        // between like edges do not change. The spread must stay below 3, or the narrowest space
        // reaches zero or wraps around.
        pixels.push_back(static_cast<uint16_t>(3 * (widths[k] - '0') + (k % 2 == 0 ? spread : -spread)));
    }
    return pixels;
}

// Three scan lines whose average is the given widths.
std::vector<std::vector<uint16_t>> ThreeLines(const std::vector<uint16_t>& pixels) {
    std::vector<std::vector<uint16_t>> lines(3, pixels);
    // At every third place one line gains the pixel that another loses, as in 4, 5 and 3 with the
    // average 4. The lines therefore differ while their mean stays exact. Entries must be above
    // zero, since lowering an unsigned 0 would wrap to 65535.
    for (std::size_t k = 0; k < pixels.size(); k += 3) {
        ++lines[1][k];
        --lines[2][k];
    }
    return lines;
}

std::string EdgeToEdge(int count, const std::vector<std::vector<uint16_t>>& lines, const std::vector<uint16_t>& widths,
                       std::size_t outSize, bool* decoded) {
    // The buffer is one byte larger than the size passed on, and that byte keeps its 'x' unless
    // the decoder writes too far. Filling the rest with 'x' also shows when a failed call leaves
    // no empty string behind.
    std::vector<char> out(outSize + 1, 'x');
    *decoded = DecodeCode128EdgeToEdge(count, lines, widths, std::span<char>(out.data(), outSize));
    EXPECT_EQ(out[outSize], 'x'); // nothing written past the given size
    // The search for the end is bounded because a missing terminator would otherwise lead past the
    // buffer. With size 0 no byte belongs to the decoder, so none is looked at.
    return outSize == 0 ? std::string() : std::string(out.data(), strnlen(out.data(), outSize));
}

TEST(Code128EdgeToEdge, ZintRowsWithInkSpread) {
    struct Row {
        std::string caseName;
        int spread;
        bool decodes;
    };
    // Some symbols read only without ink spread, which is why the digit cases appear with 0 and
    // with 1. Value 0 is the space in sets A and B and the pair 00 in set C; a symbol that holds
    // it is refused even without spread.
    const std::vector<Row> rows{
        {"printable-at-to-underscore", 1, true},
        {"printable-grave-to-tilde", 1, true},
        {"control-1-to-15", 1, true},
        {"control-16-to-31", 1, true},
        {"latin1-cafe", 1, true},
        {"latin1-mixed", 1, true},
        {"digits-1", 1, true},
        {"digits-3", 1, true},
        {"digits-inside-text", 1, true},
        {"ean128-gs1", 0, false}, // holds the pair "00"
        {"digits-4", 0, true},
        {"digits-4", 1, false},
        {"digits-8", 0, true},
        {"digits-8", 1, false},
        {"printable-space-to-question", 0, false},
        {"pairs-00-to-29", 0, false},
    };
    std::map<std::string, std::string> widthsByName;
    for (const Code128Case& zintCase : Code128Cases()) {
        widthsByName[zintCase.name] = zintCase.widths;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caseName + " spread " + std::to_string(row.spread));
        // The lookup below would insert an empty string for an unknown name, so a renamed corpus
        // case is caught here first.
        ASSERT_EQ(widthsByName.count(row.caseName), 1u);
        const std::string& widths = widthsByName[row.caseName];
        const std::vector<uint16_t> pixels = Pixels(widths, row.spread);
        bool decoded = false;
        const std::string out =
            EdgeToEdge(static_cast<int>(widths.size()), ThreeLines(pixels), pixels, widths.size() + 1, &decoded);
        EXPECT_EQ(decoded, row.decodes);
        EXPECT_EQ(out, row.decodes ? widths : "");
        // The same widths without any scan lines must give the same outcome, so the result does
        // not depend on which of the two inputs is used.
        const std::string alone = EdgeToEdge(static_cast<int>(widths.size()), {}, pixels, widths.size() + 1, &decoded);
        EXPECT_EQ(decoded, row.decodes);
        EXPECT_EQ(alone, row.decodes ? widths : "");
    }
}

// Varies the count, the list lengths and the output size independently of each other. The reader
// must stay within each list, whatever count it is told, and must leave an empty text when it
// fails.
TEST(Code128EdgeToEdge, ListsOfAnySizeAreReadWithinBounds) {
    Code128Barcode code128;
    const std::string widths = code128.EncodeText("Hello");
    const int count = static_cast<int>(widths.size());
    const std::vector<uint16_t> pixels = Pixels(widths, 1);
    const std::vector<std::vector<uint16_t>> lines = ThreeLines(pixels);
    const std::vector<uint16_t> half(pixels.begin(), pixels.begin() + count / 2);
    std::vector<std::vector<uint16_t>> ragged = lines;
    ragged[1].resize(count / 3);
    ragged[2].resize(count / 2);
    std::vector<std::vector<uint16_t>> shortFirst = lines;
    shortFirst[0].resize(count - 3);
    std::vector<uint16_t> zeroAt10 = pixels;
    // A zero in the separate widths does no harm while the scan lines are usable, because those
    // are what is read.
    zeroAt10[10] = 0;
    std::vector<std::vector<uint16_t>> lineZero = lines;
    // A zero in the first line makes the reader turn to the separate widths, so this symbol still
    // decodes.
    lineZero[0][5] = 0;
    // Lines without a start: the widths hold the symbol, but the lines (no 0 entry) are the reading that applies.
    std::vector<uint16_t> ramp(pixels.size());
    for (std::size_t k = 0; k < ramp.size(); ++k) {
        // The values run from 3 to 11 and are never 0, so these lines count as usable and are
        // read, and the good widths beside them do not rescue the result.
        ramp[k] = static_cast<uint16_t>(3 + k % 9);
    }
    const std::vector<std::vector<uint16_t>> rampLines(3, ramp);

    struct Row {
        std::string name;
        int count;
        std::vector<std::vector<uint16_t>> lines;
        std::vector<uint16_t> widths;
        std::size_t outSize;
        bool decodes;
    };
    const std::size_t fits = widths.size() + 1;
    // A count that is too large is harmless, since reading ends with the list, but a first line
    // cut by three entries loses part of the stop and fails. The output needs room for every width
    // digit and a terminator, so one byte less gives a refusal and not a shortened text.
    const std::vector<Row> rows{
        {"as measured", count, lines, pixels, fits, true},
        {"count beyond every list, no lines", count + 50, {}, pixels, fits, true},
        {"count beyond every list, with lines", count + 50, lines, pixels, fits, true},
        {"widths shorter than the lines", count, lines, half, fits, true},
        {"lines shorter than each other", count, ragged, pixels, fits, false},
        {"first line shorter than count", count, shortFirst, pixels, fits, false},
        {"widths zero where the lines are not", count, lines, zeroAt10, fits, true},
        {"first line zero: widths alone", count, lineZero, pixels, fits, true},
        {"lines without the symbol, widths with it: the lines apply", count, rampLines, pixels, fits, false},
        {"widths empty, no lines", count, {}, {}, fits, false},
        {"everything empty", count, {}, {}, fits, false},
        {"empty lines", count, {{}, {}}, pixels, fits, false},
        {"all zeros", count, {std::vector<uint16_t>(count, 0)}, std::vector<uint16_t>(count, 0), fits, false},
        {"count 25 of a longer symbol", 25, lines, pixels, fits, false},
        {"count zero", 0, lines, pixels, fits, false},
        {"count negative", -5, lines, pixels, fits, false},
        {"output one short", count, lines, pixels, fits - 1, false},
        {"output empty", count, lines, pixels, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool decoded = false;
        const std::string out = EdgeToEdge(row.count, row.lines, row.widths, row.outSize, &decoded);
        EXPECT_EQ(decoded, row.decodes);
        EXPECT_EQ(out, row.decodes ? widths : "");
    }
}

TEST(Code128EdgeToEdge, SymbolValueZeroIsRefused) {
    Code128Barcode code128;
    // "A B" contains a space, which is value 0 in set B, and "1000" contains the pair 00, which is
    // value 0 in set C. "A" gives only 33 and the check (104 + 33) mod 103 = 34, so it is the one
    // text that decodes.
    for (const char* text : {"A B", "1000", "A"}) {
        SCOPED_TRACE(text);
        const std::string widths = code128.EncodeText(text);
        // No ink spread is applied, so the refusals come from the symbol values and not from
        // distorted widths.
        const std::vector<uint16_t> pixels = Pixels(widths, 0);
        bool decoded = false;
        EdgeToEdge(static_cast<int>(widths.size()), {}, pixels, widths.size() + 1, &decoded);
        EXPECT_EQ(decoded, std::string(text) == "A");
    }
}

}} // namespace
} // namespace Solvaren
