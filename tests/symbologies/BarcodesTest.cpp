/*
 * Pins down what the symbology base class does by itself, which subclasses rely on when they
 * override only part of it. Small subclasses made here expose the rest: one shows that the base
 * operations call the overrides, the other reaches the protected text buffer to show that no byte
 * of an earlier text survives. The table and string helpers are checked with tiny tables whose
 * answers can be followed by hand. The last tests cover the factory that turns a type bit into a
 * symbology for writing, or refuses and leaves the pointer null.
 */
#include "symbologies/Barcodes.h"

#include "core/Status.h"
#include "symbologies/Code128Barcode.h"
#include "symbologies/SymbologyFactory.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// Subclasses inherit these defaults, so changing one alters each symbology that does not override
// it. The decodes read nothing, and the text length of an empty text is 1 because the terminator
// counts.
TEST(BarcodesInterface, FreshObjectHasBaseBehaviour) {
    Barcodes symbology;
    std::string widths = "211214111323131123"
                         "2331112";
    std::string hints(widths.size(), '\x06');
    EXPECT_EQ(symbology.DecodeWidthString(widths.data()), 0);
    EXPECT_EQ(symbology.DecodeWidthStringWithHints(widths.data(), hints.data()), 0);
    EXPECT_EQ(symbology.DecodeMeasuredWidths(widths.data(), {}), 0);
    EXPECT_STREQ(symbology.GetText(), "");
    EXPECT_EQ(symbology.GetTextLength(), 1);
    EXPECT_EQ(symbology.GetConfidence(), 0);
    EXPECT_FALSE(symbology.IsChecksumValid());
    EXPECT_EQ(symbology.GetCheckCharactersKept(), 0);
    const DecodeOptions& options = symbology.GetOptions();
    EXPECT_FALSE(options.AppendCheckCharacters);
    EXPECT_FALSE(options.InsertControlCharacters);
    EXPECT_EQ(options.AustralianPostDecodeType, 0);
    EXPECT_FALSE(options.RoyalMailVariableLengthDecoding);
    EXPECT_TRUE(options.Code39StartStopPatternsAreMandatory);
    EXPECT_TRUE(symbology.IsCheckCharacterMandatory());
    EXPECT_TRUE(symbology.HasStartStopPatterns());
    EXPECT_EQ(symbology.GetElementsPerCharacter(), 1);
    EXPECT_EQ(symbology.GetElementsPerCharacterNoGap(), 1);
    EXPECT_EQ(symbology.GetCharacterIndex('A'), 0);
    EXPECT_EQ(symbology.FinishChecksum(42), 42);
    EXPECT_STREQ(symbology.GetDisplayName(), "");
    EXPECT_EQ(symbology.GetTypeBit(), 0u);
    std::string text = "abc";
    long count = 7;
    // The base accepts any text and leaves the count as the caller set it: 7 stays 7.
    EXPECT_EQ(symbology.ValidateText(text, &count, true), kStatusOk);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(symbology.EncodeText("abc"), "");
}

// Overrides only the patterns and the plain decode, so the base operations built on them show through.
class PatternsOnly : public Barcodes {
public:
    // 77 is an arbitrary marker: getting it back from another method proves that this override was
    // called.
    int DecodeWidthString(char* widths) override { return widths[0] == '1' ? 77 : 0; }
    std::string GetStartPattern() const override { return "1111"; }
    std::string GetCenterPattern() const override { return "11111"; }
    std::string GetStopPattern() const override { return "211"; }
};

// Pattern and match lengths are taken from the overridden strings, with no override of their own.
TEST(BarcodesInterface, BaseOperationsFollowTheOverrides) {
    PatternsOnly symbology;
    EXPECT_EQ(symbology.GetStartPatternLength(), 4);
    EXPECT_EQ(symbology.GetCenterPatternLength(), 5);
    EXPECT_EQ(symbology.GetStopPatternLength(), 3);
    EXPECT_EQ(symbology.GetStartMatchLength(), 4);
    EXPECT_EQ(symbology.GetCenterMatchLength(), 5);
    EXPECT_EQ(symbology.GetStopMatchLength(), 3);
    std::string widths = "121";
    // With no override for measured widths, the base hands the width string to the plain decode
    // and returns its result.
    EXPECT_EQ(symbology.DecodeMeasuredWidths(widths.data(), {{3, 6, 3}}), 77);
}

// Writes the text the ways a subclass does, and shows the whole text buffer, which clearing keeps zero past the
// bytes written.
class TextWriter : public Barcodes {
public:
    bool Store(std::string_view text) { return StoreText(text); }
    void Clear() { ClearDecode(); }
    // Goes around StoreText as a decoder that fills the buffer directly would. It has to report
    // the end of what it wrote, since clearing relies on that mark and not on the first zero byte.
    // The caller keeps at + text.size() within the buffer, as nothing here checks it.
    void WriteAt(std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), m_text.begin() + static_cast<std::ptrdiff_t>(at));
        NoteTextWritten(at + text.size());
    }
    // Joins shift pairs in place, so the text gets shorter and old bytes are left behind its new
    // end.
    int ShiftPairs() { return ConvertTextFullAscii(1); }
    // Copies by size and not up to the terminator, so leftovers behind a zero byte show in the
    // comparison.
    std::string Buffer() const { return std::string(m_text.data(), m_text.size()); }
};

// Each row writes a longer or hidden text first and then clears or stores, and compares the full
// buffer.
TEST(BarcodesText, ClearingLeavesTheWholeBufferAsNew) {
    const std::string empty(Barcodes::kTextCapacity, '\0');
    // Pads the text with zeros to the full capacity, the form in which Buffer() returns it.
    const auto withText = [&empty](std::string_view text) { return std::string(text) + empty.substr(text.size()); };
    // One byte stays for the terminator. Adding a single character makes the text too long, and
    // storing that leaves an empty buffer, neither a cut text nor the earlier one.
    const std::string longest(Barcodes::kTextCapacity - 1, 'L');
    struct Row {
        const char* name;
        std::function<void(TextWriter&)> write;
        std::string expected;
    };
    // The calls in a row are joined by the comma operator, which runs them from left to right. In
    // the row with "a\0bc" the length 4 is given explicitly, otherwise the string would end at the
    // zero byte; storing "z" must then remove the b and c behind it too.
    const std::vector<Row> rows = {
        {"long then short", [&](TextWriter& t) { t.Store(longest), t.Store("ab"); }, withText("ab")},
        {"too long after long", [&](TextWriter& t) { t.Store(longest), t.Store(longest + "X"); }, empty},
        {"short then cleared", [](TextWriter& t) { t.Store("abc"), t.Clear(); }, empty},
        {"longest then cleared", [&](TextWriter& t) { t.Store(longest), t.Clear(); }, empty},
        {"written past a terminator then cleared", [](TextWriter& t) { t.WriteAt(900, "xyz"), t.Clear(); }, empty},
        {"written past a terminator then stored",
         [](TextWriter& t) { t.WriteAt(0, std::string("a\0bc", 4)), t.Store("z"); }, withText("z")},
        {"shift pairs shrunk then cleared", [](TextWriter& t) { t.Store("+A+B+C"), t.ShiftPairs(), t.Clear(); }, empty},
        {"shift pairs shrunk then stored", [](TextWriter& t) { t.Store("+A+B+C$A"), t.ShiftPairs(), t.Store("q"); },
         withText("q")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextWriter writer;
        row.write(writer);
        EXPECT_EQ(writer.Buffer(), row.expected);
    }
}

// The pattern is cut at length / 2 and each half is looked up separately. "11" stands at 0 and 2
// and "22" at 1 and 3, so "1122" gives 2 and 3. A half that is not found gives -1.
TEST(BarcodesTables, FindPatternPairKeepsTheLastEqualEntry) {
    const CharacterTableEntry table[] = {
        {"11", "a", 0}, {"22", "b", 1}, {"11", "c", 2}, {"22", "d", 3}, {"33", "e", 4},
    };
    struct Row {
        std::string name;
        std::string pattern;
        int first;
        int second;
    };
    const std::vector<Row> rows{
        {"both halves twice", "1122", 2, 3},
        {"one half once", "3311", 4, 2},
        {"second half absent", "1144", 2, -1},
        {"neither", "4455", -1, -1},
        {"odd length: halves of length / 2", "11122", 2, -1},
        {"empty", "", -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from 9, which is no index of this table, shows that both outputs are written
        // even when nothing matches. The return value is true in that case too, so a caller has to
        // test the indices.
        int first = 9;
        int second = 9;
        EXPECT_TRUE(Barcodes::FindPatternPair(row.pattern, table, &first, &second));
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(second, row.second);
    }
}

// Only the first character of an entry's text counts: 'B' is found at 1, although entry 0 holds
// "AB". Lookups by character give -1 when absent, and an index outside the table gives 0 or an
// empty pattern.
TEST(BarcodesTables, Lookups) {
    const CharacterTableEntry table[] = {{"11", "AB", 0}, {"22", "B", 1}, {"33", "C", 2}};
    EXPECT_EQ(Barcodes::FindTableCharacter('A', table), 0);
    EXPECT_EQ(Barcodes::FindTableCharacter('B', table), 1);
    EXPECT_EQ(Barcodes::FindTableCharacter('C', std::span(table).first(2)), -1);
    EXPECT_EQ(Barcodes::FindTableCharacter('A', {}), -1);
    EXPECT_EQ(Barcodes::GetTableCharacter(table, 2), 'C');
    EXPECT_EQ(Barcodes::GetTableCharacter(table, 3), 0);
    EXPECT_EQ(Barcodes::GetTableCharacter(table, -1), 0);
    EXPECT_EQ(Barcodes::GetTablePattern(table, 1), "22");
    EXPECT_EQ(Barcodes::GetTablePattern(table, 5), "");
    const PairTableEntry pairs[] = {{"1122", 'a'}, {"1133", 'b'}};
    EXPECT_EQ(Barcodes::FindPairCharacter('b', pairs), 1);
    EXPECT_EQ(Barcodes::FindPairCharacter('c', pairs), -1);
}

TEST(BarcodesTables, StringHelpers) {
    // A narrow element follows each width, the last one included, so five widths become ten.
    EXPECT_EQ(Barcodes::AddNarrowSpaces("11221"), "1111212111");
    EXPECT_EQ(Barcodes::AddNarrowSpaces(""), "");
    EXPECT_TRUE(Barcodes::IsAllDigits("0123456789"));
    // An empty string passes as all digits; a caller that needs at least one digit must test for
    // that itself.
    EXPECT_TRUE(Barcodes::IsAllDigits(""));
    EXPECT_FALSE(Barcodes::IsAllDigits("12a"));
    EXPECT_FALSE(Barcodes::IsAllDigits("12 "));
    EXPECT_EQ(Barcodes::ReverseString("2331112"), "2111332");
}

TEST(BarcodesFactory, WriterTable) {
    struct Row {
        uint64_t type;
        int status;
        const char* name;
    };
    // The type is matched as a whole value, not bit by bit: 0x840800 contains the bits of both
    // writable types here and is still refused.
    const std::vector<Row> rows{
        {0x800, kStatusOk, "Code 128"},
        {0x40000, kStatusOk, "EAN 128"},
        {0x4, kStatusTypeNotWritable, nullptr},
        {0x80000, kStatusTypeNotWritable, nullptr},
        {0x840800, kStatusTypeNotWritable, nullptr},
        {0, kStatusTypeNotWritable, nullptr},
        {~0ull, kStatusTypeNotWritable, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The pointer starts out holding an object, so the refused rows prove that the factory
        // resets it instead of leaving the old symbology in place.
        auto symbology = std::make_unique<Code128Barcode>();
        std::unique_ptr<Barcodes> made = std::move(symbology);
        EXPECT_EQ(CreateWriterSymbology(row.type, made), row.status);
        if (row.name == nullptr) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeBit(), row.type);
        EXPECT_STREQ(made->GetDisplayName(), row.name);
        // Both writable types share these properties; they differ in type bit and name.
        EXPECT_TRUE(made->GetOptions().Code39StartStopPatternsAreMandatory);
        EXPECT_EQ(made->GetCheckCharacterCount(), 1);
        EXPECT_EQ(made->GetMaxElementWidth(), 4);
        EXPECT_EQ(made->GetCharacterCount(), 103);
        EXPECT_TRUE(made->IsCheckCharacterMandatory());
    }
}

TEST(BarcodesFactory, WriterTableNumericCodes) {
    struct Row {
        uint64_t type;
        const char* name; // null: not drawn
    };
    // 0x10000 and 0x20000 are the type bits of the 5 and 2 digit add-ons, which can be read but
    // not drawn on their own.
    const std::vector<Row> rows{
        {0x1, "Code 2/5 Industry"},
        {0x2, "Code 2/5 Interleaved"},
        {0x200, "Codabar 2 / ABC-Codabar"},
        {0x1000, "EAN 13"},
        {0x2000, "EAN 8"},
        {0x4000, "UPC Version A Code"},
        {0x8000, "UPC Version E Code"},
        {0x8, nullptr},
        {0x40, nullptr},
        {0x80, nullptr},
        {0x10000, nullptr},
        {0x20000, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // Starts empty here, unlike in the test before, so a null after a refusal only shows that
        // nothing was created.
        std::unique_ptr<Barcodes> made;
        EXPECT_EQ(CreateWriterSymbology(row.type, made), row.name == nullptr ? kStatusTypeNotWritable : kStatusOk);
        if (row.name == nullptr) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeBit(), row.type);
        EXPECT_STREQ(made->GetDisplayName(), row.name);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
