/*
 * Checks the fixed width tables for Code 128 and EAN/UPC digits against sources outside the
 * tables. Each pattern is flattened to a digit string, so a mismatch prints as readable widths.
 * Code 128 entries are compared with a fixture file and a few literals, EAN entries by their
 * symmetry and then with a symbol drawn by Zint.
 */
#include "readers/linear/grey/GrayscalePatternTables.h"

#include "support/FixtureTable.h"
#include "support/ZintDump.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// Gives one character per width, which reads as a digit only for widths 0 to 9.
std::string Digits(std::span<const int> widths) {
    std::string text;
    for (const int w : widths) {
        text += static_cast<char>('0' + w);
    }
    return text;
}

TEST(GrayscalePatternTables, Code128PatternsAreTheSymbolTable) {
    ASSERT_EQ(Code128Patterns.size(), 107u);
    const auto rows = Solvaren::Test::ReadFixtureTable("code128-patterns.tsv");
    ASSERT_EQ(rows.size(), 107u);
    for (std::size_t v = 0; v < Code128Patterns.size(); ++v) {
        SCOPED_TRACE(v);
        const GrayscalePattern& entry = Code128Patterns[v];
        EXPECT_EQ(entry.count, v == 106 ? 7u : 6u);
        ASSERT_GE(rows[v].size(), 2u);
        EXPECT_EQ(rows[v][0], std::to_string(v));
        EXPECT_EQ(Digits(entry.Widths()), rows[v][1]);
        // Widths sum to 11 modules, but the seven-element stop pattern to 13: 2+3+3+1+1+1+2. The
        // iterators come from separate Widths() calls, so both must view the same storage.
        EXPECT_EQ(std::accumulate(entry.Widths().begin(), entry.Widths().end(), 0), v == 106 ? 13 : 11);
    }
    EXPECT_EQ(Digits(Code128Patterns[0].Widths()), "212222");
    EXPECT_EQ(Digits(Code128Patterns[103].Widths()), "211412");
    EXPECT_EQ(Digits(Code128Patterns[104].Widths()), "211214");
    EXPECT_EQ(Digits(Code128Patterns[105].Widths()), "211232");
    EXPECT_EQ(Digits(Code128Patterns[106].Widths()), "2331112");
}

TEST(GrayscalePatternTables, EanDigitPatterns) {
    ASSERT_EQ(EanDigitPatterns.size(), 20u);
    EXPECT_EQ(Digits(EanDigitPatterns[0]), "3211");
    EXPECT_EQ(Digits(EanDigitPatterns[10]), "1123");
    for (std::size_t d = 0; d < 10; ++d) {
        SCOPED_TRACE(d);
        const auto& a = EanDigitPatterns[d];
        const auto& b = EanDigitPatterns[10 + d];
        EXPECT_EQ(std::accumulate(a.begin(), a.end(), 0), 7);
        EXPECT_EQ(std::accumulate(b.begin(), b.end(), 0), 7);
        // Entry 10 + d is entry d reversed, as 3211 becomes 1123.
        EXPECT_EQ(std::vector<int>(a.rbegin(), a.rend()), std::vector<int>(b.begin(), b.end()));
    }
}

// UPC-A 01234567890(5): the left half is set A, space first; the right half carries the same widths bar first.
TEST(GrayscalePatternTables, SetAIsWhatZintDraws) {
    const std::string widths =
        Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "34", "-d", "01234567890"})[0]);
    // Guard 101 (three elements), six digits, centre 01010 (five), six digits, guard 101.
    ASSERT_EQ(widths.size(), 3u + 24 + 5 + 24 + 3);
    // The final 5 is the check digit: 3 x (0+2+4+6+8+0) + (1+3+5+7+9) = 85, five short of 90.
    const std::string digits = "012345678905";
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Digit 6 starts at 32, past the centre guard; digit 11 at 52.
        const std::size_t at = i < 6 ? 3 + 4 * i : 3 + 24 + 5 + 4 * (i - 6);
        const auto digit = static_cast<std::size_t>(digits[i] - '0');
        EXPECT_EQ(widths.substr(at, 4), Digits(EanDigitPatterns[digit]));
    }
}

}} // namespace
