/*
 * Checks the four Code 39 classes, which differ in whether they use start and stop patterns and
 * whether they convert shift pairs to full ASCII. Small helpers turn text into width strings, and
 * tables of rows run them through the plain, hinted and measured decoders. The pattern table, the
 * decoding tree and the pair table are compared with a reference file and with each other. The
 * writer side is covered too: text validation, check characters and the factory. Symbols drawn by
 * zint serve as an independent source of patterns and check characters.
 */
#include "symbologies/Code39Barcode.h"

#include "core/Status.h"
#include "support/DecodingTreeCheck.h"
#include "support/FixtureTable.h"
#include "support/ZintDump.h"
#include "symbologies/SymbologyFactory.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TextOf;
using Solvaren::Test::WidthsToPixels;
using Solvaren::Test::ZintWidths;

// Returns ten elements, the nine of the character and its gap. The character must be one of the 43
// in the table; '*' is not among them, and find's result is not tested before it is used as an
// index.
std::string Pattern(char ch) {
    return std::string(kCode39Patterns[kCode39Characters.find(ch)]);
}

// The width string of a symbol with start and stop around the given characters.
std::string Symbol(std::string_view text) {
    // The start pattern brings its own gap and the stop has none, so n characters give 10 + 10 * n
    // + 9 elements: 39 for "AB".
    std::string widths(kCode39StartPattern);
    for (char ch : text) {
        widths += Pattern(ch);
    }
    return widths + std::string(kCode39StopPattern);
}

// The characters one after another, the last without its gap (a symbol read without start and stop).
std::string Bare(std::string_view text) {
    std::string widths;
    for (char ch : text) {
        widths += Pattern(ch);
    }
    // Dropping the last gap leaves 10 * n - 1 elements, 29 for "ABC". The text must not be empty,
    // because pop_back needs a character to remove; the row for an empty symbol therefore passes
    // "" directly.
    widths.pop_back();
    return widths;
}

// Selects the class that Make builds, so that one row table can cover several classes.
enum class Kind { Plain, Ext, NoSS, ExtNoSS };

// Hands back the base type, so the tests reach the derived behaviour through virtual calls.
// Kind::Plain takes the default branch.
std::unique_ptr<Code39Barcode> Make(Kind kind) {
    switch (kind) {
    case Kind::Ext:
        return std::make_unique<Code39ExtBarcode>();
    case Kind::NoSS:
        return std::make_unique<Code39NoSSBarcode>();
    case Kind::ExtNoSS:
        return std::make_unique<Code39ExtNoSSBarcode>();
    default:
        return std::make_unique<Code39Barcode>();
    }
}

TEST(Code39Tables, PatternsMatchTheReferenceTable) {
    const auto rows = Solvaren::Test::ReadFixtureTable("code39-patterns.tsv");
    // 43 characters and one row for the start/stop pattern.
    ASSERT_EQ(rows.size(), 44u);
    const auto table = Code39Barcode::CharacterTable();
    ASSERT_EQ(table.size(), 43u);
    for (const auto& fields : rows) {
        ASSERT_EQ(fields.size(), 3u);
        SCOPED_TRACE(fields[0]);
        // This row has no numeric value, so it must be handled before std::stoul, which would
        // throw on its first field. The stop is compared with nine elements only, because no gap
        // follows it.
        if (fields[0] == "start/stop") {
            EXPECT_EQ(kCode39StartPattern, fields[2]);
            EXPECT_EQ(kCode39StopPattern, fields[2].substr(0, 9));
            continue;
        }
        const std::size_t value = std::stoul(fields[0]);
        // The space character is spelled "SP" in the file; the other rows give the character
        // itself.
        const char ch = fields[1] == "SP" ? ' ' : fields[1][0];
        EXPECT_EQ(table[value].pattern, fields[2]);
        EXPECT_EQ(table[value].characters[0], ch);
        EXPECT_EQ(table[value].value, static_cast<long>(value));
    }
}

TEST(Code39Tables, TreeReadsEveryPatternAndNothingElse) {
    Code39Barcode code39;
    std::vector<std::string_view> elements;
    for (std::string_view p : kCode39Patterns) {
        // The tree is walked over the nine elements of a character, so the gap is cut off.
        elements.push_back(p.substr(0, 9));
    }
    Solvaren::Test::ExpectTreeReadsExactly(code39, kCode39Tree, elements, 9, 2);
    // The start/stop character has no leaf.
    int16_t value = 0;
    // A lookup that ends without a leaf returns 0, which keeps a start or stop inside the data
    // from being read as a character.
    EXPECT_EQ(code39.LookupWidthPattern(kCode39StopPattern.data(), kCode39Tree, 9, &value), 0);
}

// Every ASCII character drawn by the Extended class reads back through the pair conversion.
TEST(Code39Tables, FullAsciiPairsReadBackAsTheirCharacter) {
    ASSERT_EQ(Code39Barcode::PairTable().size(), 89u);
    Code39ExtBarcode ext;
    for (int c = 0; c < 128; ++c) {
        SCOPED_TRACE(c);
        const std::string pattern = ext.GetCharacterPattern(static_cast<char>(c));
        ASSERT_FALSE(pattern.empty());
        // A character found in the pair table is drawn as a shift and a second character, 2 * 10
        // elements; one that stands for itself takes 10.
        const bool pair = Barcodes::FindPairCharacter(static_cast<char>(c), Code39Barcode::PairTable()) >= 0;
        EXPECT_EQ(pattern.size(), pair ? 20u : 10u);
        // Framed by 'A' on both sides so that a lone pair is never the whole text.
        std::string widths =
            std::string(kCode39StartPattern) + Pattern('A') + pattern + Pattern('A') + std::string(kCode39StopPattern);
        std::string hints(widths.size(), '\x06');
        // The hinted decode is used because the plain one leaves shift pairs unconverted. Hints of
        // 6 let no element change, so the widths are read exactly as drawn.
        ASSERT_EQ(ext.DecodeWidthStringWithHints(widths.data(), hints.data()), 100);
        // %U is read as '0'.
        const std::string expected = std::string("A") + (c == 0 ? '0' : static_cast<char>(c)) + "A";
        EXPECT_EQ(TextOf(ext), expected);
    }
    // 'a' is the pair "+A". '$' has a pattern of its own in the plain class, but the Extended
    // class draws it as "/D". Bytes above 127 have no pattern in either form.
    EXPECT_EQ(ext.GetCharacterPattern('a'), Pattern('+') + Pattern('A'));
    EXPECT_EQ(ext.GetCharacterPattern('$'), Pattern('/') + Pattern('D'));
    EXPECT_EQ(ext.GetCharacterPattern('\x80'), "");
    Code39Barcode plain;
    EXPECT_EQ(plain.GetCharacterPattern('a'), "");
    EXPECT_EQ(plain.GetCharacterPattern('*'), "");
    EXPECT_EQ(plain.GetCharacterPattern('%'), "1112121211");
}

TEST(Code39Tables, ConstantsOfTheFourClasses) {
    struct Row {
        Kind kind;
        uint64_t type;
        const char* name;
        int characters;
        bool guards;
        int minimum;
        const char* start;
        const char* stop;
    };
    // The minimum of 29 is start, one character and stop (10 + 10 + 9); Extended needs two
    // characters, hence 39. The classes without guards share the type bits of their guarded
    // counterparts, so the type alone does not tell them apart.
    const Row rows[] = {
        {Kind::Plain, 0x100, "Code 39", 43, true, 29, "1211212111", "121121211"},
        {Kind::Ext, 0x800000, "Code 39 Extended", 89, true, 39, "1211212111", "121121211"},
        {Kind::NoSS, 0x100, "Code 39 without start/stop patterns", 43, false, 29, "", ""},
        {Kind::ExtNoSS, 0x800000, "Code 39 Extended without start/stop patterns", 89, false, 29, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto symbology = Make(row.kind);
        EXPECT_EQ(symbology->GetTypeBit(), row.type);
        EXPECT_STREQ(symbology->GetDisplayName(), row.name);
        EXPECT_EQ(symbology->GetCharacterCount(), row.characters);
        EXPECT_EQ(symbology->HasStartStopPatterns(), row.guards);
        EXPECT_EQ(symbology->GetMinimumElementCount(), row.minimum);
        EXPECT_EQ(symbology->GetStartPattern(), row.start);
        EXPECT_EQ(symbology->GetStopPattern(), row.stop);
        EXPECT_EQ(symbology->GetCheckCharacterCount(), 1);
        EXPECT_FALSE(symbology->IsCheckCharacterMandatory());
        EXPECT_EQ(symbology->GetMaxElementWidth(), 2);
        EXPECT_EQ(symbology->GetStartMatchLength(), 9);
        EXPECT_TRUE(symbology->AllowsShiftedStartMatch());
        EXPECT_EQ(symbology->GetElementsPerCharacter(), 10);
        EXPECT_EQ(symbology->GetElementsPerCharacterNoGap(), 9);
        // The index covers the 43 basic characters, also in the Extended classes: 'a' gives -1
        // there although it can be drawn as a pair.
        EXPECT_EQ(symbology->GetCharacterIndex('%'), 42);
        EXPECT_EQ(symbology->GetCharacterIndex('a'), -1);
        EXPECT_EQ(symbology->GetCharacterForValue(36), '-');
    }
}

// One decode with its expected outcome. For an expected result of 0 the text and checked fields
// are not looked at.
struct DecodeRow {
    std::string name;
    Kind kind;
    std::string widths;
    std::string hints; // empty: DecodeWidthString
    int result;
    std::string text;
    bool checked;
};

void RunDecodeRows(const std::vector<DecodeRow>& rows) {
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new object, so no text or check flag carries over from the row before.
        // The strings are copied because the decoders take a pointer to writable characters.
        const auto symbology = Make(row.kind);
        std::string widths = row.widths;
        std::string hints = row.hints;
        const int result = hints.empty() ? symbology->DecodeWidthString(widths.data())
                                         : symbology->DecodeWidthStringWithHints(widths.data(), hints.data());
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(symbology->GetConfidence(), row.result);
        if (row.result > 0) {
            EXPECT_EQ(TextOf(*symbology), row.text);
            EXPECT_EQ(symbology->IsChecksumValid(), row.checked);
            // The kept count follows the check: a last character that matches the sum counts as
            // one check character and stays in the text.
            EXPECT_EQ(symbology->GetCheckCharactersKept(), row.checked ? 1 : 0);
        }
    }
}

// One hint per element, with the value that allows the element no change.
std::string Sixes(const std::string& widths) {
    return std::string(widths.size(), '\x06');
}

TEST(Code39Decode, WidthStringCases) {
    const std::string ab = Symbol("AB");
    ASSERT_EQ(ab.size(), 39u);
    // 10 + 11 + 12 = 33 = 'X'.
    const std::string abcx = Symbol("ABCX");
    // The two added elements stand after the stop; the symbol still reads, but at 70 instead of
    // 100.
    std::string stopEarly = Symbol("AB") + "11";
    std::string badCharacter = ab;
    badCharacter[10] = '1'; // "1111121121" has four narrow bars and no leaf
    // The check is the sum of the values before the last character, modulo 43. For a lone
    // character that sum is 0, so "0" passes and "1" does not. "ABCY" fails since Y is 34 and the
    // sum is 33. A NoSS symbol of one character reads from 9 elements although the class reports a
    // minimum of 29, while 28 and 30 elements fail as they are not 10 * n - 1.
    RunDecodeRows({
        {"AB", Kind::Plain, ab, "", 100, "AB", false},
        {"AB behind two extra elements", Kind::Plain, "12" + ab, "", 70, "AB", false},
        {"stop two elements before the end", Kind::Plain, stopEarly, "", 70, "AB", false},
        {"28 digits", Kind::Plain, ab.substr(0, 28), "", 0, "", false},
        {"length not whole characters", Kind::Plain,
         std::string(kCode39StartPattern) + Pattern('A') + "1" + std::string(kCode39StopPattern), "", 0, "", false},
        {"no start", Kind::Plain, "2" + ab.substr(1), "", 0, "", false},
        {"unreadable character", Kind::Plain, badCharacter, "", 0, "", false},
        {"ABCX checked", Kind::Plain, abcx, "", 100, "ABCX", true},
        {"ABCY not checked", Kind::Plain, Symbol("ABCY"), "", 100, "ABCY", false},
        {"a lone 0 is checked", Kind::Plain, Symbol("0"), "", 100, "0", true},
        {"a lone 1 is not", Kind::Plain, Symbol("1"), "", 100, "1", false},
        {"Extended needs two characters", Kind::Ext, Symbol("A"), "", 0, "", false},
        {"Extended plain decode converts nothing", Kind::Ext, Symbol("+A+B"), "", 100, "+A+B", false},
        {"NoSS 29 digits", Kind::NoSS, Bare("ABC"), "", 100, "ABC", false},
        {"NoSS 28 digits", Kind::NoSS, Bare("ABC").substr(0, 28), "", 0, "", false},
        {"NoSS 30 digits", Kind::NoSS, Bare("ABC") + "1", "", 0, "", false},
        {"NoSS one character", Kind::NoSS, Bare("0"), "", 100, "0", true},
        {"NoSS empty", Kind::NoSS, "", "", 0, "", false},
    });
}

TEST(Code39Decode, HintedCases) {
    const std::string ab = Symbol("AB");
    std::string bentA = ab;
    bentA[10] = '1'; // A's first bar read narrow; the hint says it may be one wider
    std::string bentHints = Sixes(ab);
    // With 3 at this element alone, the search may widen it from 1 to 2 and find 'A' again; with 6
    // there the same widths read nothing.
    bentHints[10] = 3;
    const std::string lateStart = "12" + ab;
    const std::string pairs = Symbol("+A/A%U");
    // Two differences from the plain decode show here: a late start gives 0 instead of 70, and
    // shift pairs are converted, "+A/A%U" becoming "a!0". The hints must be exactly as many as the
    // elements.
    RunDecodeRows({
        {"AB", Kind::Plain, ab, Sixes(ab), 100, "AB", false},
        {"one element restored, the score ignored", Kind::Plain, bentA, bentHints, 100, "AB", false},
        {"the element may not change", Kind::Plain, bentA, Sixes(ab), 0, "", false},
        {"a late start gives 0", Kind::Plain, lateStart, Sixes(lateStart), 0, "", false},
        {"hints one short", Kind::Plain, ab, Sixes(ab).substr(1), 0, "", false},
        {"hints one long", Kind::Plain, ab, Sixes(ab) + "\x06", 0, "", false},
        {"Extended converts", Kind::Ext, pairs, Sixes(pairs), 100, "a!0", false},
        {"NoSS", Kind::NoSS, Bare("ABC"), Sixes(Bare("ABC")), 100, "ABC", false},
        {"Extended NoSS converts", Kind::ExtNoSS, Bare("+A+B"), Sixes(Bare("+A+B")), 100, "ab", false},
    });
}

// The check character is tested before the conversion, which then runs over it too.
TEST(Code39Decode, ExtendedConversionCoversTheCheckCharacter) {
    // '$' = 39, 'A' = 10: 49 mod 43 = 6, so "$A6" is checked and converts to "\x01" "6"; "+A" + '3' (41 + 10 =
    // 51 mod 43 = 8) is not.
    struct Row {
        std::string name;
        std::string data;
        std::string text;
        bool checked;
    };
    // "ABC%" fails the check as well: the sum of A, B and C is 33 and '%' is 42. Its shift has no
    // second character, so the conversion drops it.
    const Row rows[] = {
        {"checked", "$A6",
         "\x01"
         "6",
         true},
        {"not checked", "+A3", "a3", false},
        {"an unmatched shift at the end is dropped", "ABC%", "ABC", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Code39ExtBarcode ext;
        std::string widths = Symbol(row.data);
        std::string hints = Sixes(widths);
        ASSERT_EQ(ext.DecodeWidthStringWithHints(widths.data(), hints.data()), 100);
        EXPECT_EQ(TextOf(ext), row.text);
        EXPECT_EQ(ext.IsChecksumValid(), row.checked);
    }
}

TEST(Code39Decode, StoreTextChecks) {
    struct Row {
        std::string text;
        bool checked;
    };
    // "a0" passes although 'a' is not one of the 43 characters: it leaves the sum at 0, the value
    // of '0'. "AB?" fails because its last character has no value to compare.
    const Row rows[] = {{"", false},     {"0", true},  {"A", false},  {"ABCX", true},
                        {"ABCY", false}, {"a0", true}, {"AB?", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Code39Barcode code39;
        // A text that fits is stored and the given confidence comes back unchanged, whether or not
        // the check holds.
        EXPECT_EQ(code39.StoreText(row.text, 77), 77);
        EXPECT_EQ(TextOf(code39), row.text);
        EXPECT_EQ(code39.IsChecksumValid(), row.checked);
        EXPECT_EQ(code39.GetCheckCharactersKept(), row.checked ? 1 : 0);
    }
}

// A decoded text must fit the 1000-byte buffer with its terminator; a longer one fails the decode.
TEST(Code39Decode, TextLongerThan999BytesFails) {
    for (int length : {999, 1000}) {
        SCOPED_TRACE(length);
        Code39Barcode code39;
        std::string widths = Symbol(std::string(static_cast<std::size_t>(length), '7'));
        const int result = code39.DecodeWidthString(widths.data());
        if (length == 999) {
            EXPECT_EQ(result, 100);
            // The length counts the terminator, so 999 characters give 1000.
            EXPECT_EQ(code39.GetTextLength(), 1000);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(code39.GetConfidence(), 0);
        }
        EXPECT_EQ(code39.StoreText(std::string(static_cast<std::size_t>(length), 'A'), 90), length == 999 ? 90 : 0);
    }
    // A text that does not fit leaves none behind.
    Code39Barcode code39;
    // A checked text is stored first, so that the failing call has a text and a set flag to clear;
    // on a new object both would be empty anyway.
    std::string checked = Symbol("ABCX");
    ASSERT_EQ(code39.DecodeWidthString(checked.data()), 100);
    ASSERT_TRUE(code39.IsChecksumValid());
    EXPECT_EQ(code39.StoreText(std::string(1000, 'A'), 90), 0);
    EXPECT_EQ(TextOf(code39), "");
    EXPECT_FALSE(code39.IsChecksumValid());
}

TEST(Code39Decode, ZintSymbols) {
    const std::string data = "CODE 39-$/+%.";
    std::string plain = ZintWidths({"-b", "8", "-d", data}, false);
    Code39Barcode code39;
    ASSERT_EQ(code39.DecodeWidthString(plain.data()), 100);
    EXPECT_EQ(TextOf(code39), data);
    // The values before '.' add up to 311, which is 10 modulo 43, while '.' is 37. The data
    // therefore cannot pass for checked by chance.
    EXPECT_FALSE(code39.IsChecksumValid());
    EXPECT_EQ(code39.GetCheckCharactersKept(), 0);

    // With this option zint appends a check character: 311 + 37 = 348 is 4 modulo 43, so a '4'
    // follows the data.
    std::string checked = ZintWidths({"-b", "8", "--vers=1", "-d", data}, false);
    ASSERT_EQ(code39.DecodeWidthString(checked.data()), 100);
    const std::string text = TextOf(code39);
    ASSERT_EQ(text.size(), data.size() + 1);
    EXPECT_EQ(text.substr(0, data.size()), data);
    EXPECT_TRUE(code39.IsChecksumValid());
    EXPECT_EQ(code39.GetCheckCharactersKept(), 1);
    // The writer's check character is the one zint drew.
    long accumulator = code39.GetChecksumStart(0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The position passed along is counted from 1. Start, accumulate and finish must run in
        // this order, as each call takes the value that the one before returned.
        accumulator = code39.AccumulateChecksum(accumulator, data[i], static_cast<int>(i) + 1);
    }
    EXPECT_EQ(code39.GetCharacterForValue(code39.FinishChecksum(accumulator)), text.back());
}

TEST(Code39Decode, ZintExtendedThroughMeasuredWidths) {
    const std::string widths = ZintWidths({"-b", "9", "-d", "Code 39"}, false);
    const std::vector<uint16_t> line = WidthsToPixels(widths, 3);
    const MeasuredLines lines{line, line, line};
    struct Row {
        Kind kind;
        std::string text;
    };
    // The measured path converts pairs as the hinted one does. The plain class reads the same
    // symbol but shows the shifts, since each lower case letter is drawn as '+' and its capital.
    for (const Row& row : {Row{Kind::Ext, "Code 39"}, Row{Kind::Plain, "C+O+D+E 39"}}) {
        SCOPED_TRACE(row.text);
        const auto symbology = Make(row.kind);
        std::string copy = widths;
        EXPECT_EQ(symbology->DecodeMeasuredWidths(copy.data(), lines), 100);
        EXPECT_EQ(TextOf(*symbology), row.text);
    }
}

TEST(Code39Writer, ValidateText) {
    struct Row {
        std::string name;
        Kind kind;
        std::string text;
        int status;
        long count;
    };
    // The count is in symbol characters, not in bytes of text: "A$b 1" takes 1 + 2 + 2 + 1 + 1 =
    // 7. When a character cannot be encoded, the count covers what came before it, so "AB*C" gives
    // 2. The NUL row builds its string by length, because a literal would end at the NUL.
    const Row rows[] = {
        {"plain", Kind::Plain, "CODE 39", kStatusOk, 7},
        {"plain lower case", Kind::Plain, "abc", kStatusNotEncodable, 0},
        {"plain stops at the first", Kind::Plain, "AB*C", kStatusNotEncodable, 2},
        {"Extended lower case", Kind::Ext, "abc", kStatusOk, 6},
        {"Extended mixed", Kind::Ext, "A$b 1", kStatusOk, 7},
        {"Extended NUL", Kind::Ext, std::string(1, '\0'), kStatusOk, 2},
        {"Extended high byte", Kind::Ext, "a\x80", kStatusNotEncodable, 2},
        {"Extended NoSS", Kind::ExtNoSS, "ab", kStatusOk, 4},
        {"NoSS", Kind::NoSS, "a", kStatusNotEncodable, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto symbology = Make(row.kind);
        std::string text = row.text;
        // Starts at -1 so that a call that leaves the count unwritten shows up, even where 0 is
        // expected.
        long count = -1;
        EXPECT_EQ(symbology->ValidateText(text, &count, false), row.status);
        EXPECT_EQ(count, row.count);
    }
}

TEST(Code39Writer, CheckCharacters) {
    struct Row {
        std::string name;
        Kind kind;
        std::string text;
        char check;
    };
    // An Extended character that is drawn as a pair adds both of its values. '$' gives 53, which
    // is 10 modulo 43 and so 'A'; "%%" gives 84, which leaves 41 and so '+'.
    const Row rows[] = {
        {"ABC", Kind::Plain, "ABC", 'X'},
        {"Extended a: (41 + 10) mod 43 = 8", Kind::Ext, "a", '8'},
        {"Extended A as itself", Kind::Ext, "A", 'A'},
        {"Extended $ as /D: 40 + 13", Kind::Ext, "$", 'A'},
        {"wraps at 43", Kind::Plain, "%%", '+'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto symbology = Make(row.kind);
        long accumulator = symbology->GetChecksumStart(static_cast<long>(row.text.size()));
        for (std::size_t i = 0; i < row.text.size(); ++i) {
            accumulator = symbology->AccumulateChecksum(accumulator, row.text[i], static_cast<int>(i) + 1);
        }
        EXPECT_EQ(symbology->GetCharacterForValue(symbology->FinishChecksum(accumulator)), row.check);
    }
    Code39Barcode code39;
    // Values run from 0 to 42; outside that range the result is the NUL character.
    EXPECT_EQ(code39.GetCharacterForValue(43), 0);
    EXPECT_EQ(code39.GetCharacterForValue(-1), 0);
}

TEST(Code39Writer, FactoryRows) {
    struct Row {
        uint64_t type;
        const char* name;
    };
    for (const Row& row : {Row{0x100, "Code 39"}, Row{0x800000, "Code 39 Extended"}}) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Barcodes> made;
        ASSERT_EQ(CreateWriterSymbology(row.type, made), kStatusOk);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetDisplayName(), row.name);
        // The type bits also fit the classes without guards, so this makes sure that the writer
        // gets one that draws start and stop.
        EXPECT_TRUE(made->HasStartStopPatterns());
    }
}

}} // namespace
} // namespace Solvaren
