#include "symbologies/CodabarBarcode.h"

#include "core/Status.h"
#include "symbologies/WidthStringTesting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace {

using Test::DecodeHinted;
using Test::DecodePlain;
using Test::FixedHints;
using Test::TextOf;

// A symbol of the given characters (start and stop letters included), built from the table: every
// character with its gap but the last.
std::string CodabarWidths(const std::string& characters) {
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

struct DecodeRow {
    std::string name;
    std::string widths;
    bool insertControl;
    int result;
    std::string text;
};

std::vector<DecodeRow> Rows() {
    const std::string zint = Zint("A1234B");
    return {
        {"zint A1234B", zint, false, 100, "1234"},
        {"zint A1234B with the letters", zint, true, 100, "A1234B"},
        {"every character", Zint("A0123456789-$:/.+B"), true, 100, "A0123456789-$:/.+B"},
        {"C and D", CodabarWidths("C1D"), true, 100, "C1D"},
        {"A12B", CodabarWidths("A12B"), false, 100, "12"},
        {"A12B with the letters", CodabarWidths("A12B"), true, 100, "A12B"},
        {"23 elements: one character", CodabarWidths("A1B"), false, 100, "1"},
        {"22 elements", CodabarWidths("A1B").substr(1), false, 0, ""},
        {"not 15 + 8k elements", CodabarWidths("A12B").substr(0, 23) + CodabarWidths("A12B").substr(24), false, 0, ""},
        {"no start letter", CodabarWidths("11B"), false, 0, ""},
        {"no stop letter", CodabarWidths("A11"), false, 0, ""},
        {"a C inside", CodabarWidths("A1C2B"), false, 30, ""},
        {"a C inside, letters kept", CodabarWidths("A1C2B"), true, 30, ""},
        {"unreadable character", std::string(CodabarWidths("A12B")).replace(8, 7, "2222222"), false, 0, ""},
    };
}

TEST(CodabarDecode, Cases) {
    for (const DecodeRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        for (bool hinted : {false, true}) {
            SCOPED_TRACE(hinted ? "all hints 6" : "plain");
            Codabar2Barcode codabar;
            DecodeOptions options;
            options.InsertControlCharacters = row.insertControl;
            codabar.SetOptions(options);
            const int result = hinted ? DecodeHinted(codabar, row.widths, FixedHints(row.widths.size()))
                                      : DecodePlain(codabar, row.widths);
            EXPECT_EQ(result, row.result);
            EXPECT_EQ(codabar.GetConfidence(), row.result);
            EXPECT_EQ(TextOf(codabar), row.text);
            EXPECT_FALSE(codabar.IsChecksumValid());
            EXPECT_EQ(codabar.GetCheckCharactersKept(), 0);
        }
    }
}

// The text holds one character per symbol and keeps its terminator: 999 characters at most.
TEST(CodabarDecode, TextBound) {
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
        ASSERT_EQ(widths.size(), 15u + 8u * static_cast<std::size_t>(row.characters));
        Codabar2Barcode codabar;
        DecodeOptions options;
        options.InsertControlCharacters = row.insertControl;
        codabar.SetOptions(options);
        EXPECT_EQ(DecodePlain(codabar, widths), row.textLength > 0 ? 100 : 0);
        EXPECT_EQ(TextOf(codabar).size(), row.textLength);
        EXPECT_EQ(DecodeHinted(codabar, widths, FixedHints(widths.size())), row.textLength > 0 ? 100 : 0);
        EXPECT_EQ(TextOf(codabar).size(), row.textLength);
    }
}

TEST(CodabarDecode, HintedReadingOfOneMisreadElement) {
    const std::string zint = Zint("A1234B");
    const Solvaren::Test::Misread misread = Solvaren::Test::OneModuleOff(zint, 8);
    Codabar2Barcode codabar;
    EXPECT_EQ(DecodePlain(codabar, misread.widths), 0);
    EXPECT_EQ(DecodeHinted(codabar, misread.widths, misread.hints), 100);
    EXPECT_EQ(TextOf(codabar), "1234");
    EXPECT_EQ(DecodeHinted(codabar, misread.widths, misread.hints.substr(2)), 0);
}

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
    EXPECT_EQ(codabar.GetStartPattern(), "");
    EXPECT_EQ(codabar.GetStopPattern(), "");
    EXPECT_EQ(codabar.GetCheckCharacterCount(), 0);
    EXPECT_EQ(codabar.GetElementsPerCharacter(), 1);
    EXPECT_EQ(codabar.GetMinimumElementCount(), 0);
}

} // namespace
} // namespace Solvaren
