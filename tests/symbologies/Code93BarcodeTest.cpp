/*
 * Builds Code 93 symbols as strings of element widths and checks how the plain and full-ASCII
 * classes encode, validate and decode them. Checks computes check values independently of the
 * classes, and Symbol uses it to draw test symbols, with chosen characters or checks spoiled on
 * request. WriterChecks drives the class's own checksum calls in the order they need, and its
 * results are compared with Checks and with symbols drawn by zint. The decode tests feed such
 * strings through the measured path or the hinted path and compare the returned confidence, the
 * text and the checksum flag.
 */
#include "symbologies/Code93Barcode.h"

#include "core/Status.h"
#include "support/DecodingTreeCheck.h"
#include "support/FixtureTable.h"
#include "support/ZintDump.h"
#include "symbologies/FullAsciiTables.h"
#include "symbologies/SymbologyFactory.h"
#include "symbologies/WidthStringTesting.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TextOf;

// The search returns the first match, so '+' gives its data value 41 and not the shift value 46,
// and likewise for '$', '%' and '/'. The character must be in the table: the result for a missing
// one is no usable index, and Symbol would index the patterns with it.
int ValueOf(char ch) {
    return static_cast<int>(kCode93Characters.find(ch));
}

// The two check values of data values, as Code 93 weights them.
std::pair<int, int> Checks(const std::vector<int>& data) {
    // Both sums run from the right end. The C weights go 1 to 20 and start again. The K weights
    // start at 2, because the C character to the right of the data takes weight 1, and go up to 15
    // before falling back to 1 at j = 14. For the single value 10, C is 10 and K is 2 x 10 + 10 =
    // 30.
    long c = 0;
    long k = 0;
    const std::size_t n = data.size();
    for (std::size_t j = 0; j < n; ++j) {
        c += data[n - 1 - j] * static_cast<long>(j % 20 + 1);
        k += data[n - 1 - j] * static_cast<long>((j + 1) % 15 + 1);
    }
    // C is the rightmost character that K covers, with weight 1, so it can be added only after the
    // loop has finished its sum.
    k += c % 47;
    return {static_cast<int>(c % 47), static_cast<int>(k % 47)};
}

// A symbol of the data characters with its right check characters (or the given ones), patterns replaced
// where `patterns` says so.
std::string Symbol(const std::string& data, std::vector<std::pair<std::size_t, std::string>> patterns = {}, int c = -1,
                   int k = -1) {
    // Positions in `patterns` count from the first data character, without the start. The checks
    // follow the data, so for two data characters position 2 is C and position 3 is K.
    std::vector<int> values;
    for (char ch : data) {
        values.push_back(ValueOf(ch));
    }
    // The checks are computed before C is appended, so a wrong C given by the caller leaves K as
    // it was for the right one. For "AB" with C given as 30, the symbol holds 30 and 36. That is
    // one misread character, not a consistent symbol with other checks.
    const auto [rightC, rightK] = Checks(values);
    values.push_back(c < 0 ? rightC : c);
    values.push_back(k < 0 ? rightK : k);
    std::vector<std::string> characters;
    for (int v : values) {
        characters.emplace_back(kCode93Patterns[static_cast<std::size_t>(v)]);
    }
    // The replacement comes after the checks are fixed, so a replaced character disagrees with
    // them unless its pattern is the same. That is how the tests imitate a misread.
    for (const auto& [at, pattern] : patterns) {
        characters[at] = pattern;
    }
    // Start has 6 elements, a character 6 and the stop 7, so "AB" with its two checks gives 6 + 4
    // x 6 + 7 = 37 elements.
    std::string widths(kCode93StartPattern);
    for (const std::string& character : characters) {
        widths += character;
    }
    return widths + std::string(kCode93StopPattern);
}

// The extended object is held through a pointer to its base class, so the tests run the same calls
// on both and virtual dispatch picks the behaviour. Options must be set before decoding, since
// they decide whether the check characters stay in the text.
std::unique_ptr<Code93Barcode> Make(bool extended, bool appendChecks = false) {
    std::unique_ptr<Code93Barcode> symbology =
        extended ? std::make_unique<Code93ExtBarcode>() : std::make_unique<Code93Barcode>();
    DecodeOptions options;
    options.AppendCheckCharacters = appendChecks;
    symbology->SetOptions(options);
    return symbology;
}

TEST(Code93Tables, PatternsMatchTheReferenceTable) {
    const auto rows = Solvaren::Test::ReadFixtureTable("code93-patterns.tsv");
    // 47 values, the start and the stop make 49 rows. The size checks are assertions that end the
    // test, because the code below indexes the fields and the table without further checks.
    ASSERT_EQ(rows.size(), 49u);
    Code93Barcode code93;
    const auto table = code93.GetCharacterTable();
    ASSERT_EQ(table.size(), 47u);
    for (const auto& fields : rows) {
        ASSERT_EQ(fields.size(), 4u);
        SCOPED_TRACE(fields[0]);
        if (fields[0] == "start") {
            EXPECT_EQ(kCode93StartPattern, fields[3]);
            continue;
        }
        if (fields[0] == "stop") {
            EXPECT_EQ(kCode93StopPattern, fields[3]);
            continue;
        }
        const std::size_t value = std::stoul(fields[0]);
        EXPECT_EQ(table[value].pattern, fields[3]);
        // The fixture spells the space as SP, so that one field stands for a single character and
        // is not compared by its first letter.
        EXPECT_EQ(table[value].characters[0], fields[1] == "SP" ? ' ' : fields[1][0]);
        EXPECT_EQ(table[value].value, static_cast<long>(value));
        EXPECT_EQ(code93.GetValuePattern(static_cast<long>(value)), fields[3]);
    }
}

TEST(Code93Tables, TreeReadsEveryPatternAndNothingElse) {
    Code93Barcode code93;
    // The 6 and 4 equal the elements per character and the widest element that the Constants test
    // expects of the class.
    Solvaren::Test::ExpectTreeReadsExactly(code93, kCode93Tree, kCode93Patterns, 6, 4);
}

// In the full-ASCII class a character may need two patterns, joined to 12 elements: 'a' is 122211
// for the shift (+) followed by 211113 for A. An empty string means the character cannot be drawn.
// Note that '$' is one data character in the plain class but a pair in the extended one.
TEST(Code93Tables, PatternsOfCharactersAndPairs) {
    Code93Barcode code93;
    Code93ExtBarcode ext;
    struct Row {
        std::string name;
        const Code93Barcode* symbology;
        char ch;
        std::string pattern;
    };
    const std::vector<Row> rows{
        {"0", &code93, '0', "131112"},
        {"A", &code93, 'A', "211113"},
        {"$ finds the data character", &code93, '$', "321111"},
        {"no lower case", &code93, 'a', ""},
        {"Extended NUL is (%)U", &ext, '\0', "312111221121"},
        {"Extended a is (+)A", &ext, 'a', "122211211113"},
        {"Extended $ is (/)D", &ext, '$', "311121221112"},
        {"Extended A as itself", &ext, 'A', "211113"},
        {"Extended nothing above 127", &ext, '\x80', ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.symbology->GetCharacterPattern(row.ch), row.pattern);
    }
    // 89 pairs leave 128 - 89 = 39 characters drawn as themselves: the digits, the capitals, '-',
    // '.' and the space.
    EXPECT_EQ(Code93Barcode::PairTable().size(), 89u);
    EXPECT_EQ(code93.GetValuePattern(43), "121221");
    EXPECT_EQ(code93.GetValuePattern(46), "122211");
    EXPECT_EQ(code93.GetValuePattern(47), "");
    EXPECT_EQ(code93.GetValuePattern(-1), "");
    // Values and characters do not map one to one. The shift value 44 shows as '%', a character
    // that also exists as data, and looking up '+' gives the data value 41 although the shift 46
    // shows as '+' too. Out-of-range values give 0 here and an empty pattern above.
    EXPECT_EQ(code93.GetCharacterForValue(44), '%');
    EXPECT_EQ(code93.GetCharacterForValue(47), 0);
    EXPECT_EQ(code93.GetCharacterIndex('+'), 41);
}

TEST(Code93Tables, Constants) {
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended);
        const auto symbology = Make(extended);
        EXPECT_EQ(symbology->GetTypeBit(), extended ? 0x1000000u : 0x400u);
        EXPECT_STREQ(symbology->GetDisplayName(), extended ? "Code 93 Extended" : "Code 93");
        EXPECT_EQ(symbology->GetCharacterCount(), extended ? 89 : 47);
        EXPECT_EQ(symbology->GetCheckCharacterCount(), 2);
        EXPECT_TRUE(symbology->IsCheckCharacterMandatory());
        EXPECT_EQ(symbology->GetMaxElementWidth(), 4);
        EXPECT_EQ(symbology->GetStartPattern(), "111141");
        // The stop is the start's six elements with one closing bar of width 1, so its first six
        // elements also match the start.
        EXPECT_EQ(symbology->GetStopPattern(), "1111411");
        EXPECT_TRUE(symbology->AllowsShiftedStartMatch());
        // The shortest symbol has one data character and two checks: 6 + 3 x 6 + 7 = 31 elements.
        EXPECT_EQ(symbology->GetMinimumElementCount(), 31);
        EXPECT_EQ(symbology->GetElementsPerCharacter(), 6);
        EXPECT_EQ(symbology->GetElementsPerCharacterNoGap(), 6);
        std::string widths = Symbol("AB");
        // This entry point returns 0 even for a correct symbol, which is why the decode tests use
        // DecodeMeasuredWidths and DecodeWidthStringWithHints instead.
        EXPECT_EQ(symbology->DecodeWidthString(widths.data()), 0);
    }
}

// The writer's sequence: count, start, one step per character, the first check value, then the second.
std::pair<long, long> WriterChecks(const Code93Barcode& symbology, std::string text) {
    // The count is in symbol characters, not text characters: "a" in the extended class counts 2.
    // It has to be known first, because the weights depend on the distance from the right end
    // while the text is read from the left.
    long count = 0;
    EXPECT_EQ(symbology.ValidateText(text, &count, true), kStatusOk);
    long accumulator = symbology.GetChecksumStart(count);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Positions start at 1 and count characters of the text, so the class itself has to
        // account for a character that takes up two places in the symbol.
        accumulator = symbology.AccumulateChecksum(accumulator, text[i], static_cast<int>(i) + 1);
    }
    const long v = symbology.FinishChecksum(accumulator);
    // The results come packed: C is the low byte of the finished sum, and K sits in bits 8 to 15
    // of the second result. Both are below 47, so a byte holds them.
    const long c = v & 0xFF;
    const long second = symbology.ComputeSecondCheckValue(v, c);
    return {c, (second >> 8) & 0xFF};
}

// A pair must be weighted as two characters. For the extended "a" the values 46 and 10 give C = 10
// + 2 x 46 = 102, mod 47 = 8, and K = 2 x 10 + 3 x 46 + 8 = 166, mod 47 = 25. In the 21-letter row
// 'A' gets C weight 1 again, and the K weights have already wrapped at 'G'.
TEST(Code93Writer, CheckValues) {
    struct Row {
        std::string name;
        bool extended;
        std::string text;
        long c;
        long k;
    };
    const std::vector<Row> rows{
        // C = 2 x 10 + 11 = 31 'V'; K = 3 x 10 + 2 x 11 + 31 = 83, mod 47 = 36 '-'.
        {"AB", false, "AB", 31, 36},
        // (+)A: 46 and 10 at n = 2, as the data characters (+) A would be.
        {"Extended a", true, "a", Checks({46, 10}).first, Checks({46, 10}).second},
        {"Extended a in a text", true, "Xa1", Checks({33, 46, 10, 1}).first, Checks({33, 46, 10, 1}).second},
        {"21 characters wrap the C weights", false, "ABCDEFGHIJKLMNOPQRSTU",
         Checks({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}).first,
         Checks({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}).second},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto symbology = Make(row.extended);
        const auto [c, k] = WriterChecks(*symbology, row.text);
        EXPECT_EQ(c, row.c);
        EXPECT_EQ(k, row.k);
    }
    Code93Barcode code93;
    const auto [c, k] = WriterChecks(code93, "AB");
    EXPECT_EQ(code93.GetCharacterForValue(c), 'V');
    EXPECT_EQ(code93.GetCharacterForValue(k), '-');
}

// The check characters the writer computes are the ones zint draws.
TEST(Code93Writer, CheckValuesAgreeWithZint) {
    for (const std::string data : {"TEST93", "CODE 93-$/+%.", "A"}) {
        SCOPED_TRACE(data);
        const std::string widths = Solvaren::Test::ZintWidths({"-b", "25", "-d", data}, false);
        // The offsets below count back from the end, and an unsigned size would wrap on a short
        // string. For "A", 31 elements long, C starts at 12, K at 18 and the stop at 24.
        ASSERT_GE(widths.size(), 31u);
        // The two characters before the stop.
        const std::string cPattern = widths.substr(widths.size() - 7 - 12, 6);
        const std::string kPattern = widths.substr(widths.size() - 7 - 6, 6);
        Code93Barcode code93;
        const auto [c, k] = WriterChecks(code93, data);
        EXPECT_EQ(code93.GetValuePattern(c), cPattern);
        EXPECT_EQ(code93.GetValuePattern(k), kPattern);
    }
}

// On failure the count holds what was counted up to the bad character: "ab\xff" stops at the third
// byte with 4, two for each pair before it. Counting starts at -1 in the test, so the expected 0
// for a plain "a" shows that the call wrote it.
TEST(Code93Writer, ValidateText) {
    struct Row {
        std::string name;
        bool extended;
        std::string text;
        int status;
        long count;
    };
    const std::vector<Row> rows{
        {"plain", false, "CODE 93", kStatusOk, 7},
        {"plain a", false, "a", kStatusNotEncodable, 0},
        {"Extended a", true, "a", kStatusOk, 2},
        {"Extended $ as a pair", true, "A$", kStatusOk, 3},
        {"Extended high byte", true, "ab\xff", kStatusNotEncodable, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto symbology = Make(row.extended);
        std::string text = row.text;
        long count = -1;
        EXPECT_EQ(symbology->ValidateText(text, &count, false), row.status);
        EXPECT_EQ(count, row.count);
    }
    // The factory is asked by type bit and must make an object that reports the same bit.
    for (uint64_t type : {0x400ull, 0x1000000ull}) {
        std::unique_ptr<Barcodes> made;
        EXPECT_EQ(CreateWriterSymbology(type, made), kStatusOk);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeBit(), type);
    }
}

// Zint draws lower-case letters as shift pairs. The extended class joins them back into "Code 93",
// while the plain class shows the shift as its character and gives "C+O+D+E 93".
TEST(Code93Decode, ZintSymbolsThroughMeasuredWidths) {
    struct Row {
        std::string name;
        std::string data;
        bool extended;
        bool appendChecks;
        std::string text;
    };
    const std::vector<Row> rows{
        {"TEST93", "TEST93", false, false, "TEST93"},
        {"Code 93 plain", "Code 93", false, false, "C+O+D+E 93"},
        {"Code 93 Extended", "Code 93", true, false, "Code 93"},
        {"TEST93 with its checks", "TEST93", false, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string widths = Solvaren::Test::ZintWidths({"-b", "25", "-d", row.data}, false);
        const auto symbology = Make(row.extended, row.appendChecks);
        // The decoder takes a writable buffer, so it gets a copy, and the pixel widths are derived
        // from the untouched string.
        std::string copy = widths;
        EXPECT_EQ(symbology->DecodeMeasuredWidths(copy.data(), {Solvaren::Test::WidthsToPixels(widths, 3)}), 100);
        EXPECT_TRUE(symbology->IsChecksumValid());
        if (row.appendChecks) {
            // Both check characters, as drawn, follow the data.
            Code93Barcode code93;
            // The expected check characters come from the writer's calls, which ties the decoder's
            // kept checks to the values the writer would draw.
            const auto [c, k] = WriterChecks(code93, row.data);
            EXPECT_EQ(TextOf(*symbology), row.data + code93.GetCharacterForValue(c) + code93.GetCharacterForValue(k));
            EXPECT_EQ(symbology->GetCheckCharactersKept(), 2);
        } else {
            EXPECT_EQ(TextOf(*symbology), row.text);
            EXPECT_EQ(symbology->GetCheckCharactersKept(), 0);
        }
    }
}

// One symbol and what decoding it must give. `result` is both the return value and the confidence;
// `text` and `checked` are compared only when it is above 0, so they are placeholders in rows that
// fail.
struct DecodeRow {
    std::string name;
    std::string widths;
    int result;
    std::string text;
    bool checked;
    bool extended = false;
};

// 'A' with its last bar one module wide reads as '7' or 'A' with one element changed.
const std::string kBentA = "211114";

// The bent 'A' adds up to 10 modules where a character has 9, so it matches no pattern exactly and
// must be chosen among near readings. The expected figures fit a cost of 10 for one such choice, a
// factor of 70 percent for a guard out of place, and halving when the checks fail: 90 / 2 = 45,
// and 70 percent of 90 is 63, halved to 31. Wrong checks are reported here, not repaired as in the
// hinted path.
TEST(Code93Decode, MeasuredCases) {
    const std::string ab = Symbol("AB");
    const std::vector<DecodeRow> rows{
        {"AB", ab, 100, "AB", true},
        {"one character read only with alternatives", Symbol("XAY", {{1, kBentA}}), 90, "XAY", true},
        {"checks disagree", Symbol("AB", {}, 31, 0), 50, "AB", false},
        {"first check wrong", Symbol("AB", {}, 30), 50, "AB", false},
        {"unrestorable character", Symbol("XAY", {{1, kBentA}, {2, "221112"}}), 45, "X?D", false},
        {"unrestorable after a late start", "12" + Symbol("XAY", {{1, kBentA}, {2, "221112"}}), 31, "X?D", false},
        {"late start", "12" + ab, 70, "AB", true},
        {"stop a character early", ab + "311211", 70, "AB", true},
        {"a character without any reading", Symbol("AB", {{0, "444444"}}), 0, "", false},
        {"28 elements", ab.substr(0, 28), 0, "", false},
        {"shift pairs stay as read", Symbol("+A$A"), 100, "+A$A", true},
        {"Extended keeps data characters $ % / + as they are", Symbol("+A$A%"), 100, "+A$A%", true, true},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto symbology = Make(row.extended);
        std::string widths = row.widths;
        EXPECT_EQ(symbology->DecodeMeasuredWidths(widths.data(), {}), row.result);
        EXPECT_EQ(symbology->GetConfidence(), row.result);
        if (row.result > 0) {
            EXPECT_EQ(TextOf(*symbology), row.text);
            EXPECT_EQ(symbology->IsChecksumValid(), row.checked);
        }
    }
}

// The ASCII values first..last; NUL last, since a text ends at its first NUL.
std::string AsciiRange(int first, int last) {
    std::string text;
    // Starting at 1 keeps NUL out of the loop, and the return line appends it when the range
    // begins at 0. AsciiRange(0, 31) therefore still has 32 characters.
    for (int c = std::max(first, 1); c <= last; ++c) {
        text += static_cast<char>(c);
    }
    return first == 0 ? text + '\0' : text;
}

// The width string the full-ASCII writer draws for text: each character as its pair or itself.
std::string ExtendedSymbol(const std::string& text) {
    Code93ExtBarcode ext;
    std::string widths(kCode93StartPattern);
    for (char ch : text) {
        widths += ext.GetCharacterPattern(ch);
    }
    // The checks are computed from the text but cover the drawn characters, pairs counted as two.
    // The text "a" gives 6 + 12 + 6 + 6 + 7 = 37 elements.
    const auto [c, k] = WriterChecks(ext, text);
    return widths + ext.GetValuePattern(c) + ext.GetValuePattern(k) + std::string(kCode93StopPattern);
}

// Full ASCII read back: every pair becomes its character (the pair for NUL reads as the digit 0), and a data
// '$', '%', '/' or '+' stays itself; the plain class shows each shift as its character. The writer here
// draws '$', '%', '/' and '+' as pairs, zint as the data characters of Code 93; both read back the same.
TEST(Code93Decode, FullAsciiShiftsAndDataCharactersStayApart) {
    // All 128 values in four symbols: zint draws at most 107 Code 93 characters in one.
    const std::vector<std::string> texts{
        "a+b=c!",           "$%/+", "+A", "A+", "50%/x", AsciiRange(0, 31), AsciiRange(32, 63), AsciiRange(64, 95),
        AsciiRange(96, 127)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // Three expectations are built side by side: the text the extended class must give, and
        // the plain class's view of the symbol drawn here and of zint's. For '$' these are "$",
        // "/D" and "$".
        std::string extended;
        std::string asPairs;
        std::string asDataCharacters;
        std::vector<std::string> zintData{"-b", "25", "--esc", "-d", ""};
        for (char ch : text) {
            extended += ch == '\0' ? '0' : ch;
            const auto pair = std::find_if(kFullAsciiPairs.begin(), kFullAsciiPairs.end(),
                                           [ch](const FullAsciiPair& p) { return p.character == ch; });
            const std::string drawn =
                pair == kFullAsciiPairs.end() ? std::string(1, ch) : std::string{pair->shift, pair->letter};
            asPairs += drawn;
            const bool dataCharacter = ch == '$' || ch == '%' || ch == '/' || ch == '+';
            asDataCharacters += dataCharacter ? std::string(1, ch) : drawn;
            char escaped[8];
            // Control characters, and NUL above all, cannot be passed reliably in an argument, so
            // each character goes to zint as a hexadecimal escape, which --esc makes it interpret.
            // An escape takes 4 characters and the terminator, well within the buffer.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(ch));
            zintData.back() += escaped;
        }
        struct Symbol {
            std::string origin;
            std::string widths;
            std::string plain;
        };
        const std::vector<Symbol> symbols{
            {"written here", ExtendedSymbol(text), asPairs},
            {"drawn by zint", Solvaren::Test::ZintWidths(zintData, false), asDataCharacters},
        };
        for (const Symbol& symbol : symbols) {
            SCOPED_TRACE(symbol.origin);
            for (bool isExtended : {true, false}) {
                SCOPED_TRACE(isExtended ? "Code 93 Extended" : "Code 93");
                const std::string& expected = isExtended ? extended : symbol.plain;
                const auto symbology = Make(isExtended);
                std::string measured = symbol.widths;
                EXPECT_EQ(symbology->DecodeMeasuredWidths(measured.data(), {}), 100);
                EXPECT_TRUE(symbology->IsChecksumValid());
                EXPECT_EQ(TextOf(*symbology), expected);
                // The second decode reuses the object but gets a fresh copy of the widths, so both
                // paths must give the same text from the same symbol.
                std::string hinted = symbol.widths;
                std::string hints(hinted.size(), '\x06');
                EXPECT_EQ(symbology->DecodeWidthStringWithHints(hinted.data(), hints.data()), 100);
                EXPECT_EQ(TextOf(*symbology), expected);
            }
        }
    }
}

// There is one hint for each element, here 6 unless changed. This path can repair a single wrong
// or unreadable character from the two checks, a check character included, and still returns 100.
// With two misreads the text stays as read at 50 with the checksum invalid, and with two
// unreadable characters nothing is returned.
TEST(Code93Decode, HintedCases) {
    const std::string ab = Symbol("AB");
    auto sixes = [](const std::string& w) { return std::string(w.size(), '\x06'); };
    std::string bent = Symbol("XAY", {{1, kBentA}});
    std::string bentHints = sixes(bent);
    // Index 17 skips the start and 'X', 6 elements each, and lands on the sixth element of 'A'.
    bentHints[6 + 6 + 5] = 1; // the last bar of 'A' may be one narrower
    struct Row {
        std::string name;
        std::string widths;
        std::string hints;
        int result;
        std::string text;
        bool checked;
    };
    const std::vector<Row> rows{
        {"AB", ab, sixes(ab), 100, "AB", true},
        {"one element restored by its hint", bent, bentHints, 100, "XAY", true},
        {"one unreadable character restored from the checks", bent, sixes(bent), 100, "XAY", true},
        {"two unreadable characters", Symbol("XAY", {{1, kBentA}, {2, "444444"}}),
         sixes(Symbol("XAY", {{1, kBentA}, {2, "444444"}})), 0, "", false},
        {"first check misread", Symbol("AB", {}, 30), sixes(ab), 100, "AB", true},
        {"second check misread", Symbol("AB", {}, 31, 0), sixes(ab), 100, "AB", true},
        {"a data character misread", Symbol("AXB", {{1, kCode93Patterns[34].data()}}), sixes(Symbol("AXB")), 100, "AXB",
         true},
        {"late start reads two elements in", "12" + ab, "\x06\x06" + sixes(ab), 70, "AB", true},
        {"two data characters misread", Symbol("AXBC", {{1, "122121"}, {3, "211212"}}), sixes(Symbol("AXBC")), 50,
         "AYBB", false},
        {"hints one short", ab, sixes(ab).substr(1), 0, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Code93Barcode code93;
        std::string widths = row.widths;
        std::string hints = row.hints;
        EXPECT_EQ(code93.DecodeWidthStringWithHints(widths.data(), hints.data()), row.result);
        if (row.result > 0) {
            EXPECT_EQ(code93.GetConfidence(), row.result);
            EXPECT_EQ(TextOf(code93), row.text);
            EXPECT_EQ(code93.IsChecksumValid(), row.checked);
        }
    }
}

// A hint string of the wrong length changes nothing, not even the confidence of the last decode.
TEST(Code93Decode, HintsOfTheWrongLengthChangeNothing) {
    Code93Barcode code93;
    std::string ab = Symbol("AB");
    std::string hints(ab.size(), '\x06');
    // This first decode sets the state that the failing call must leave alone. It is asserted
    // because the checks below mean nothing without it.
    ASSERT_EQ(code93.DecodeWidthStringWithHints(ab.data(), hints.data()), 100);
    std::string other = Symbol("CD");
    // Both strings are passed as bare pointers, so their lengths come from the terminating NUL. A
    // hint of 0 would therefore cut the string short.
    std::string shortHints(other.size() - 1, '\x06');
    EXPECT_EQ(code93.DecodeWidthStringWithHints(other.data(), shortHints.data()), 0);
    EXPECT_EQ(code93.GetConfidence(), 100);
    EXPECT_EQ(TextOf(code93), "AB");
}

// The stop search may find the stop so far in that fewer than three characters lie before it: no data
// character and its two checks to read, so nothing is read (and nothing is indexed before the first).
TEST(Code93Decode, StopFoundFarInLeavesTooFewCharacters) {
    const std::string space = "311211";
    const std::string start(kCode93StartPattern);
    const std::string stop(kCode93StopPattern);
    struct Row {
        std::string name;
        std::string widths;
    };
    // Space patterns after the stop bring both strings to 31 elements, the minimum count, so they
    // are not refused for their length: 6 + 6 + 7 + 12 and 6 + 12 + 7 + 6.
    const std::vector<Row> rows{
        {"one character", start + "211113" + stop + space + space},
        {"two characters", start + "211113" + "211212" + stop + space},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.widths.size(), 31u);
        Code93Barcode probe;
        std::string w = row.widths;
        EXPECT_LT(probe.MatchGuardPatterns(w.data(), nullptr), 3);
        // Matching the guards alone already sets a confidence above 0. The decode calls below must
        // bring it back to 0 when they give up.
        EXPECT_GT(probe.GetConfidence(), 0);
        for (bool hinted : {true, false}) {
            Code93Barcode code93;
            std::string widths = row.widths;
            std::string hints(widths.size(), '\x06');
            const int result = hinted ? code93.DecodeWidthStringWithHints(widths.data(), hints.data())
                                      : code93.DecodeMeasuredWidths(widths.data(), {});
            EXPECT_EQ(result, 0);
            EXPECT_EQ(code93.GetConfidence(), 0);
        }
    }
}

TEST(Code93Decode, ModuleWidthsWithoutMeasurementsAreZero) {
    struct Row {
        std::string name;
        MeasuredLines lines;
        std::vector<double> modules;
    };
    // Three characters: 9 x 3 + 19 = 46 modules; the first six elements are the start.
    const std::vector<Row> rows{
        {"no lines", {}, std::vector<double>(18, 0.0)},
        {"only zero widths", {std::vector<uint16_t>(40, 0), {}}, std::vector<double>(18, 0.0)},
        {"an empty line", {{}}, std::vector<double>(18, 0.0)},
        // 24 elements of 4 px: 96 px / 46 modules each; element 6 on.
        {"a short line",
         {std::vector<uint16_t>(24, 4)},
         [] {
             std::vector<double> m(18, 0.0);
             for (double& x : m) {
                 x = 4.0 / (96.0 / 46.0);
             }
             return m;
         }()},
        // Where one line has a zero (padding) the other's width is the mean.
        {"padding is no measurement",
         {std::vector<uint16_t>(12, 4), std::vector<uint16_t>{4, 4, 4, 4, 4, 4, 0, 8}},
         [] {
             std::vector<double> m(18, 0.0);
             // The lines total 48 and 32 px, 40 on average, so a module is 40 / 46 px. Result
             // entry 1 is element 7, where 4 and 8 average to 6. Entry 0 ignores the zero and
             // stays 4, and entries 2 to 5 come from the longer line alone. Past element 11
             // neither line has a width, so the entries remain 0.
             const double module = (48.0 + 32.0) / 2 / 46.0;
             for (int i = 0; i < 6; ++i) {
                 m[static_cast<std::size_t>(i)] = 4.0 / module;
             }
             m[1] = 6.0 / module;
             return m;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<double> modules = Code93Barcode::ModuleWidths(row.lines, 3);
        ASSERT_EQ(modules.size(), row.modules.size());
        for (std::size_t i = 0; i < modules.size(); ++i) {
            EXPECT_NEAR(modules[i], row.modules[i], 1e-9) << i;
        }
    }
    // Without lines a decode that needs the distances still chooses, and reads the symbol.
    Code93Barcode code93;
    // Two bent characters need a choice, and the expected 80 is 10 less for each. A line of zeros
    // must act exactly like no line.
    std::string widths = Symbol("XAYAB", {{1, kBentA}, {3, kBentA}});
    EXPECT_EQ(code93.DecodeMeasuredWidths(widths.data(), {}), 80);
    EXPECT_EQ(TextOf(code93), "XAYAB");
    std::string again = widths;
    EXPECT_EQ(code93.DecodeMeasuredWidths(again.data(), {std::vector<uint16_t>(10, 0)}), 80);
    EXPECT_EQ(TextOf(code93), "XAYAB");
}

// 47 is one past the last value and marks an unread character. Modulo 47 it adds nothing to either
// sum. The data 10, 11, 12 give C = 64 mod 47 = 17 and K = 97 + 17 = 114 mod 47 = 20. With the
// first unread, C lacks 17 - 34 = -17, which is 30 mod 47, and divided by its weight 3 that gives
// 10.
TEST(Code93Decode, CorrectSingleValue) {
    struct Row {
        std::string name;
        std::vector<int> values;
        std::vector<int> corrected;
    };
    std::vector<int> abc{10, 11, 12};
    const auto [c, k] = Checks(abc);
    const std::vector<Row> rows{
        {"an unread data character", {10, 47, 12, c, k}, {10, 11, 12, c, k}},
        {"a wrong data character", {10, 20, 12, c, k}, {10, 11, 12, c, k}},
        {"the unread one is preferred", {47, 11, 12, c, k}, {10, 11, 12, c, k}},
        {"fewer than three characters", {47, 5}, {47, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> values = row.values;
        Code93Barcode::CheckSums sums = Code93Barcode::ComputeCheckSums(values);
        // Both arguments are updated together: CheckHolds below uses the same sums without
        // computing them again. A list of fewer than three values has no data character beside its
        // two checks, so it is left unchanged.
        Code93Barcode::CorrectSingleValue(values, sums);
        EXPECT_EQ(values, row.corrected);
        if (values.size() >= 3) {
            EXPECT_TRUE(Code93Barcode::CheckHolds(values, sums));
        }
    }
}

}} // namespace
} // namespace Solvaren
