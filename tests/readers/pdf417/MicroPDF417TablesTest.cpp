/*
 * Checks the constant tables used to read MicroPDF417: the element layout per column count, the
 * variant map with its address ranges, the two RAP maps and the edge-to-codeword table. Small
 * tables are compared with literals, the large ones with TSV fixtures loaded through
 * ReadFixtureTable, and relations between entries are checked as well. Two conventions run through
 * the tests: row addresses go from 1 to 52 and then start again at 1, while the variants store
 * their ranges unwrapped, and -1 stands for an absent column or an unseen address.
 */
#include "readers/pdf417/MicroPDF417Tables.h"

#include "readers/pdf417/PDF417CodewordTables.h"
#include "support/FixtureTable.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::ReadFixtureTable;

// std::stol throws when the text holds no hex digits, so a damaged fixture cell fails the running
// test instead of turning into a 0 key.
int32_t Hex(const std::string& text) {
    return static_cast<int32_t>(std::stol(text, nullptr, 16));
}

// at() throws for a pair that is not in the map, so a mistyped test row fails and cannot add an
// empty variant.
const MicroPDF417Variant& VariantOf(int columns, int rows) {
    return MicroPDF417VariantMap.at({columns, rows});
}

TEST(MicroPDF417Tables, MinRunLengthsAreOneThenTwo) {
    EXPECT_EQ(MinRunLengths, (std::array<int, 2>{1, 2}));
}

TEST(MicroPDF417Tables, LayoutTable) {
    // In kinds, 0 marks a data column, 1 the left, 3 the centre and 2 the right RAP; the other
    // fields are positions in that list. For three data columns, {1, 0, 3, 0, 0, 2} puts the
    // centre RAP at 2 and the data at 1, 3 and 4.
    struct Row {
        std::vector<int> kinds;
        int left, centre, right;
        std::array<int, 4> data;
        int count;
    };
    const std::vector<Row> rows = {
        {{1, 0, 2}, 0, -1, 2, {1, -1, -1, -1}, 1},
        {{1, 0, 0, 2}, 0, -1, 3, {1, 2, -1, -1}, 2},
        {{1, 0, 3, 0, 0, 2}, 0, 2, 5, {1, 3, 4, -1}, 3},
        {{1, 0, 0, 3, 0, 0, 2}, 0, 3, 6, {1, 2, 4, 5}, 4},
    };
    // Has to stop the test on a mismatch, because the loop indexes the layout table by the size of
    // the expected rows.
    ASSERT_EQ(MicroPDF417LayoutTable.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("data columns " + std::to_string(i + 1));
        const MicroPDF417Layout& layout = MicroPDF417LayoutTable[i];
        EXPECT_EQ(layout.elementKinds, rows[i].kinds);
        EXPECT_EQ(layout.leftRapIndex, rows[i].left);
        EXPECT_EQ(layout.centreRapIndex, rows[i].centre);
        EXPECT_EQ(layout.rightRapIndex, rows[i].right);
        // Runs over all four slots, not just the used ones, so the unused slots are required to
        // hold -1.
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(layout.dataColumnIndex[c], rows[i].data[c]) << "data column " << c;
        }
        EXPECT_EQ(layout.dataColumnCount, rows[i].count);
    }
}

TEST(MicroPDF417Tables, VariantMapHoldsTheThirtyFourVariantsInKeyOrder) {
    const std::vector<MicroPDF417VariantKey> keys = {
        {1, 11}, {1, 14}, {1, 17}, {1, 20}, {1, 24}, {1, 28}, {2, 8},  {2, 11}, {2, 14}, {2, 17}, {2, 20}, {2, 23},
        {2, 26}, {3, 6},  {3, 8},  {3, 10}, {3, 12}, {3, 15}, {3, 20}, {3, 26}, {3, 32}, {3, 38}, {3, 44}, {4, 4},
        {4, 6},  {4, 8},  {4, 10}, {4, 12}, {4, 15}, {4, 20}, {4, 26}, {4, 32}, {4, 38}, {4, 44},
    };
    // Filled in iteration order, so the one comparison at the end covers missing keys, extra keys
    // and the order.
    std::vector<MicroPDF417VariantKey> seen;
    for (const auto& [key, variant] : MicroPDF417VariantMap) {
        seen.push_back(key);
        SCOPED_TRACE("variant (" + std::to_string(key.first) + ", " + std::to_string(key.second) + ")");
        EXPECT_EQ(variant.dataColumns, key.first);
        EXPECT_EQ(variant.rows, key.second);
        // Last addresses are inclusive and may pass 52: 38 rows from 31 end at 31 + 38 - 1 = 68,
        // which is printed as address 16.
        EXPECT_EQ(variant.leftLast, variant.leftFirst + variant.rows - 1);
        // Holds without a centre column too, where centreFirst is -1: 11 rows give -1 + 11 - 1 =
        // 9. The presence of a centre column must therefore be read from centreFirst, not from
        // centreLast.
        EXPECT_EQ(variant.centreLast, variant.centreFirst + variant.rows - 1);
        EXPECT_EQ(variant.rightLast, variant.rightFirst + variant.rows - 1);
        EXPECT_EQ(variant.centreFirst != -1, variant.dataColumns >= 3);
        EXPECT_GT(variant.dataCodewords, 0);
        // Strictly less, because some codewords of every symbol must be left for error correction.
        EXPECT_LT(variant.dataCodewords, variant.dataColumns * variant.rows);
        // Each variant of 3 columns shares its addresses with the 4-column variant of the same row
        // count, so addresses alone cannot tell the two apart. The check starts from 3 columns
        // because {4, 4} has no 3-column partner.
        if (variant.dataColumns == 3) {
            const MicroPDF417Variant& four = VariantOf(4, variant.rows);
            EXPECT_EQ(four.leftFirst, variant.leftFirst);
            EXPECT_EQ(four.centreFirst, variant.centreFirst);
            EXPECT_EQ(four.rightFirst, variant.rightFirst);
            EXPECT_EQ(four.clusterOffset, variant.clusterOffset);
        }
    }
    EXPECT_EQ(seen, keys);
}

TEST(MicroPDF417Tables, VariantEntries) {
    struct Row {
        int columns, rows;
        int leftFirst, leftLast, centreFirst, centreLast, rightFirst, rightLast, clusterOffset, dataCodewords;
    };
    // The literals pin entries of each column count, among them ranges that run past 52 and two
    // variants without a centre column, whose centreFirst is -1.
    const std::vector<Row> rows = {
        {3, 6, 1, 6, 1, 6, 1, 6, 0, 6},         {4, 6, 1, 6, 1, 6, 1, 6, 0, 12},
        {4, 4, 47, 50, 19, 22, 43, 46, 3, 8},   {1, 11, 1, 11, -1, 9, 9, 19, 0, 4},
        {3, 38, 15, 52, 31, 68, 47, 84, 6, 70}, {4, 38, 15, 52, 31, 68, 47, 84, 6, 108},
        {2, 26, 27, 52, -1, 24, 35, 60, 6, 37},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("variant (" + std::to_string(row.columns) + ", " + std::to_string(row.rows) + ")");
        const MicroPDF417Variant& v = VariantOf(row.columns, row.rows);
        EXPECT_EQ(v.leftFirst, row.leftFirst);
        EXPECT_EQ(v.leftLast, row.leftLast);
        EXPECT_EQ(v.centreFirst, row.centreFirst);
        EXPECT_EQ(v.centreLast, row.centreLast);
        EXPECT_EQ(v.rightFirst, row.rightFirst);
        EXPECT_EQ(v.rightLast, row.rightLast);
        EXPECT_EQ(v.clusterOffset, row.clusterOffset);
        EXPECT_EQ(v.dataCodewords, row.dataCodewords);
    }
    // The same rows and addresses with 3 and 4 data columns: 12 error-correction codewords each for 6 rows.
    EXPECT_EQ(3 * 6 - VariantOf(3, 6).dataCodewords, 12);
    EXPECT_EQ(4 * 6 - VariantOf(4, 6).dataCodewords, 12);
}

// An address of -1 was not seen. A single address only has to lie in its column's range; several
// must also lie on nearby rows, with tighter limits for neighbouring columns than for left and
// right across a centre column.
TEST(MicroPDF417Tables, MatchesRowAddresses) {
    struct Row {
        const char* name;
        int columns, rows;
        int left, centre, right;
        bool matches;
    };
    // In {4, 38} the centre runs from 31 to 68. Address 5 is below 31, so it is taken as 57, row
    // 57 - 31 + 1 = 27; address 30 becomes 82 and misses. In {3, 6} all columns start at 1, so
    // left 1 with right 4 is three rows apart and passes, while right 5 is four apart and fails.
    // Around 5, 13, 21, a centre one row off both sides fails, but the slope 4, 13, 22 passes.
    const std::vector<Row> rows = {
        {"centre alone, wrapped to row 27", 4, 38, -1, 5, -1, true},
        {"centre alone before the wrap", 4, 38, -1, 31, -1, true},
        {"centre alone past the column", 4, 38, -1, 30, -1, false},
        {"left alone in range", 1, 11, 11, -1, -1, true},
        {"left alone past the range", 1, 11, 12, -1, -1, false},
        {"right alone in range", 1, 11, -1, -1, 19, true},
        {"right alone before the range", 1, 11, -1, -1, 8, false},
        {"centre in a variant without centre column", 2, 8, -1, 1, -1, false},
        {"left 1 right 4 with a centre column", 3, 6, 1, -1, 4, true},
        {"left 1 right 4 without a centre column", 2, 8, 1, -1, 4, false},
        {"left 1 right 3 without a centre column", 2, 8, 1, -1, 3, true},
        {"left 1 right 5 with a centre column", 3, 6, 1, -1, 5, false},
        {"left and centre two rows apart", 3, 6, 1, 3, -1, true},
        {"left and centre three rows apart", 3, 6, 1, 4, -1, false},
        {"centre and right three rows apart", 3, 6, -1, 4, 1, false},
        {"all three on one row", 3, 26, 5, 13, 21, true},
        {"all three, centre one row off both", 3, 26, 5, 14, 21, false},
        {"all three along a slope", 3, 26, 4, 13, 22, true},
        {"all three, centre too far", 3, 26, 5, 16, 21, false},
        {"all three, a one-row bend", 3, 26, 5, 14, 22, true},
        {"all three, wrapped", 4, 38, 52, 68 - 52, 84 - 52, true},
        {"nothing seen", 4, 38, -1, -1, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VariantOf(row.columns, row.rows).MatchesRowAddresses(row.left, row.centre, row.right), row.matches);
    }
}

TEST(MicroPDF417Tables, MatchesRowAddressesOverAllVariants) {
    for (const auto& [key, v] : MicroPDF417VariantMap) {
        SCOPED_TRACE("variant (" + std::to_string(key.first) + ", " + std::to_string(key.second) + ")");
        EXPECT_FALSE(v.MatchesRowAddresses(-1, -1, -1));
        for (int a = 1; a <= 52; ++a) {
            // An address below the start of the range can only belong to it after the wrap, so it
            // is compared with 52 added. For a range of 47 to 50, address 46 becomes 98 and is
            // outside.
            const bool inLeft = a >= v.leftFirst ? a <= v.leftLast : a + 52 <= v.leftLast;
            EXPECT_EQ(v.MatchesRowAddresses(a, -1, -1), inLeft) << "left " << a;
        }
        // Every row of the symbol matches its own addresses.
        for (int r = 0; r < v.rows; ++r) {
            // Subtracting 1 before the remainder and adding it afterwards keeps 52 as 52 instead
            // of 0; 68 becomes 67 % 52 + 1 = 16.
            const int left = (v.leftFirst + r - 1) % 52 + 1;
            const int centre = v.centreFirst == -1 ? -1 : (v.centreFirst + r - 1) % 52 + 1;
            const int right = (v.rightFirst + r - 1) % 52 + 1;
            EXPECT_TRUE(v.MatchesRowAddresses(left, centre, right)) << "row " << r + 1;
        }
    }
    // Centre address 5 on its own may only match variants that have a centre column. The count
    // makes sure the loop found a match at all, since without one the column check would never
    // run.
    int centreFourMatches = 0;
    for (const auto& [key, v] : MicroPDF417VariantMap) {
        if (v.MatchesRowAddresses(-1, 5, -1)) {
            ++centreFourMatches;
            EXPECT_GE(key.first, 3);
        }
    }
    EXPECT_GT(centreFourMatches, 0);
}

// Fixture columns used here are 0 for the value, 1 for the row address, 3 for the six widths, and
// 5 and 6 for the forward and backward keys.
TEST(MicroPDF417Tables, RapMapsAreTheFixtureEntryForEntry) {
    const auto rows = ReadFixtureTable("micropdf417-rap.tsv");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kMicroPDF417RapPatternCount));
    std::set<int32_t> forwardKeys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("value " + rows[i][0]);
        const int value = std::stoi(rows[i][0]);
        // Values must count up from 1 without gaps, which also keeps 0 free as the result of Find
        // for an unknown key.
        ASSERT_EQ(value, static_cast<int>(i) + 1);
        // Values above 52 are a second run of the same addresses: 53 has address 1.
        EXPECT_EQ(std::stoi(rows[i][1]), value > 52 ? value - 52 : value);
        const int32_t forward = Hex(rows[i][5]);
        const int32_t backward = Hex(rows[i][6]);
        forwardKeys.insert(forward);
        EXPECT_EQ(MicroPDF417RapMaps[0].Find(forward), value);
        EXPECT_EQ(MicroPDF417RapMaps[1].Find(backward), value);
        // The backward key is the forward key reversed; digits 1, 3 and 5 span the pattern's 10 modules.
        int32_t reversed = 0;
        int32_t rest = forward;
        // Takes hex digits off the low end and pushes them in from the right, so 0x43442 becomes
        // 0x24434.
        for (int d = 0; d < 5; ++d) {
            reversed = (reversed << 4) | (rest & 0xF);
            rest >>= 4;
        }
        EXPECT_EQ(reversed, backward);
        // Each digit is the sum of two neighbouring widths, so digits 1, 3 and 5 cover all six
        // widths once: 4 + 4 + 2 = 10 for 0x43442.
        EXPECT_EQ(((forward >> 16) & 0xF) + ((forward >> 8) & 0xF) + (forward & 0xF), 10);
        // The widths give the forward key.
        const std::string& widths = rows[i][3];
        int32_t fromWidths = 0;
        for (int e = 0; e < 5; ++e) {
            // Six widths give five overlapping sums. Widths 221311 give 4, 3, 4, 4, 2, which is
            // 0x43442.
            fromWidths = (fromWidths << 4) | ((widths[e] - '0') + (widths[e + 1] - '0'));
        }
        EXPECT_EQ(fromWidths, forward);
    }
    // Equal sizes mean that no forward key occurs twice; the backward keys are then distinct too,
    // being plain reversals.
    EXPECT_EQ(forwardKeys.size(), rows.size());
    // No key outside the fixture names a pattern, in either map.
    for (int map = 0; map < 2; ++map) {
        int found = 0;
        // The sweep also passes through keys with digits outside 2 to 6. The fixture keys are
        // distinct and were all found above, so an equal count leaves no room for an extra one.
        for (int32_t key = 0x22222; key <= 0x66666; ++key) {
            if (MicroPDF417RapMaps[map].Find(key) != 0) {
                ++found;
            }
        }
        EXPECT_EQ(found, kMicroPDF417RapPatternCount) << "map " << map;
    }
}

TEST(MicroPDF417Tables, RapMapsRejectKeysOutsideTheirDigits) {
    struct Row {
        const char* name;
        int32_t key;
    };
    // 0x143442 is 0x43442 with one more digit in front, so a lookup that masked its input to five
    // digits would confuse the two. The negative and largest values must give 0 as well and not
    // index out of range.
    const std::vector<Row> rows = {
        {"zero", 0},          {"negative", -1},         {"digit 1", 0x43441},
        {"digit 7", 0x43447}, {"six digits", 0x143442}, {"largest int", 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MicroPDF417RapMaps[0].Find(row.key), 0);
        EXPECT_EQ(MicroPDF417RapMaps[1].Find(row.key), 0);
    }
}

TEST(MicroPDF417Tables, EdgeTableIsTheFixtureEntryForEntry) {
    const auto rows = ReadFixtureTable("micropdf417-edge-table.tsv");
    ASSERT_EQ(rows.size(), MicroPDF417EdgeTable.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("index " + std::to_string(i));
        ASSERT_EQ(std::stoul(rows[i][0]), i);
        EXPECT_EQ(MicroPDF417EdgeTable[i].key, Hex(rows[i][1]));
        EXPECT_EQ(MicroPDF417EdgeTable[i].value, std::stoi(rows[i][2]));
        // Looking up every key also shows that no two entries share a key with different values.
        EXPECT_EQ(FindMicroPDF417CodewordByEdges(MicroPDF417EdgeTable[i].key), MicroPDF417EdgeTable[i].value);
        // Every entry is that codeword in its cluster of the PDF417 table.
        const int32_t entry = FindPDF417PatternByEdges(MicroPDF417EdgeTable[i].key);
        EXPECT_EQ(PDF417EntryValue(entry), MicroPDF417EdgeTable[i].value);
        // The entry stores the cluster as an ordinal, while the fixture has the PDF417 cluster
        // numbers 0, 3 and 6.
        EXPECT_EQ(PDF417EntryCluster(entry) * 3, std::stoi(rows[i][3]));
    }
}

TEST(MicroPDF417Tables, EdgeLookupMissesStartStopAndUnknownKeys) {
    struct Row {
        const char* name;
        int32_t key;
    };
    std::vector<Row> rows = {
        {"zero", 0},
        {"negative", -1},
        {"below the first key", 0x222235},
        {"above the last key", 0x999999},
    };
    // Start and stop patterns are taken from the full PDF417 table, where they sit in the guard
    // cluster; they must not be read as codewords.
    for (const PDF417EdgePair& pair : PDF417EdgeTable) {
        if (PDF417EntryCluster(pair.entry) == kPDF417GuardCluster) {
            rows.push_back({PDF417EntryValue(pair.entry) == kPDF417StartValue ? "start" : "stop", pair.key});
        }
    }
    // Four literal rows plus one start and one stop, so the test cannot pass without having tried
    // the guard patterns.
    ASSERT_EQ(rows.size(), 6u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // PDF417 codewords end at 928, so 929 cannot be mistaken for a found value.
        EXPECT_EQ(FindMicroPDF417CodewordByEdges(row.key), 929);
    }
}

}} // namespace
} // namespace Solvaren
