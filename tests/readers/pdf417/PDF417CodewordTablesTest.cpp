/*
 * Checks the PDF417 pattern table, edge table and raw pattern list against fixture files, fixed
 * samples and each other. A table entry keeps 17 modules in bits 28 to 12 with a bar as 0, above
 * twelve bits made of cluster << 10 and value; the raw list stores bars as 1, so the two forms are
 * complements. The helpers convert between width strings, patterns, entries and edge keys. With
 * them the tests compute a key on their own and compare what both lookups return for it, over
 * whole tables as well as for keys that must find nothing.
 */
#include "readers/pdf417/PDF417CodewordTables.h"

#include "support/FixtureTable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::ReadFixtureTable;

// Throws when the text has no hex digits, so a malformed fixture cell ends the test and is not
// read as 0.
uint32_t Hex(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// The 17 modules of a width string, first module in bit 16, bar = 1.
uint32_t PatternOfWidths(const std::string& widths) {
    // Each digit shifts in that many equal bits, bars at even positions: "81111113" gives 11111111
    // 0 1 0 1 0 1 000, which is 0x1FEA8. Nothing checks that the digits add up to 17.
    uint32_t pattern = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        for (int m = 0; m < widths[i] - '0'; ++m) {
            pattern = (pattern << 1) | (i % 2 == 0 ? 1u : 0u);
        }
    }
    return pattern;
}

// The widths of a table entry's 17 modules (bar = 0 bits in 28..12), bar first.
std::vector<int> WidthsOfEntry(uint32_t entry) {
    std::vector<int> widths;
    // The starting value does not matter, since the empty list makes the first module open a run
    // whatever its colour.
    bool bar = false;
    for (int bit = 28; bit >= 12; --bit) {
        // The start entry 0x00157FE6 has 0x00157 in these bits: eight zeros, then 1 0 1 0 1 0 111,
        // read back as 8 1 1 1 1 1 1 3.
        const bool moduleIsBar = ((entry >> bit) & 1) == 0;
        if (widths.empty() || moduleIsBar != bar) {
            widths.push_back(0);
            bar = moduleIsBar;
        }
        ++widths.back();
    }
    return widths;
}

// Packs six sums of neighbouring widths, one hex digit each with the first on top. 81111113 gives
// 9 2 2 2 2 2, so 0x922222. The eighth width does not enter the key; it follows from the other
// seven and the total of 17. At least seven widths are needed.
int32_t EdgeKeyOf(const std::vector<int>& widths) {
    int32_t key = 0;
    for (int i = 0; i < 6; ++i) {
        key = (key << 4) | (widths[i] + widths[i + 1]);
    }
    return key;
}

TEST(PDF417CodewordTables, RawPatternsAreTheCharacterTableThenStartAndStop) {
    const auto rows = ReadFixtureTable("pdf417-codewords.tsv");
    ASSERT_EQ(rows.size(), 2787u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        // The rows run in blocks of 929, one block for each of three clusters, which makes the
        // 2787 rows asserted above.
        EXPECT_EQ(std::stoi(rows[i][1]) * 929 + std::stoi(rows[i][2]), static_cast<int>(i));
        EXPECT_EQ(kPDF417CodewordPatterns[i], Hex(rows[i][4]));
        EXPECT_EQ(kPDF417CodewordPatterns[i], PatternOfWidths(rows[i][3]));
    }
    EXPECT_EQ(kPDF417CodewordPatterns[kPDF417StartPatternIndex], PatternOfWidths("81111113"));
    EXPECT_EQ(kPDF417CodewordPatterns[kPDF417StopPatternIndex], PatternOfWidths("71131112"));
    EXPECT_EQ(kPDF417CodewordPatterns[kPDF417StartPatternIndex], 0x1FEA8u);
    // The full stop pattern has 18 modules, 711311121. The shift drops its final one-module bar,
    // leaving the 17 modules the list keeps.
    EXPECT_EQ(kPDF417CodewordPatterns[kPDF417StopPatternIndex], 0x3FA29u >> 1);
}

TEST(PDF417CodewordTables, PatternTableIsTheFixtureEntryForEntry) {
    const auto rows = ReadFixtureTable("pdf417-pattern-table.tsv");
    ASSERT_EQ(rows.size(), PDF417PatternTable.size());
    ASSERT_EQ(PDF417PatternTable.size(), 2789u);
    EXPECT_TRUE(std::is_sorted(PDF417PatternTable.begin(), PDF417PatternTable.end()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("index " + std::to_string(i));
        // A row out of step would make every later comparison meaningless, so this one stops the
        // test.
        ASSERT_EQ(std::stoul(rows[i][0]), i);
        EXPECT_EQ(PDF417PatternTable[i], Hex(rows[i][1]));
        // The widths are decoded from the entry itself, so the fixture's width column checks the
        // module bits independently of the hex column.
        const std::vector<int> widths = WidthsOfEntry(PDF417PatternTable[i]);
        std::string text;
        for (int w : widths) {
            text += std::to_string(w);
        }
        EXPECT_EQ(text, rows[i][2]);
        EXPECT_EQ(PDF417EntryCluster(PDF417PatternTable[i]), std::stoi(rows[i][3]));
        EXPECT_EQ(PDF417EntryValue(PDF417PatternTable[i]), std::stoi(rows[i][4]));
    }
}

TEST(PDF417CodewordTables, EdgeTableIsTheFixturePairForPair) {
    const auto rows = ReadFixtureTable("pdf417-edge-table.tsv");
    ASSERT_EQ(rows.size(), PDF417EdgeTable.size());
    ASSERT_EQ(PDF417EdgeTable.size(), 2789u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("index " + std::to_string(i));
        ASSERT_EQ(std::stoul(rows[i][0]), i);
        EXPECT_EQ(static_cast<uint32_t>(PDF417EdgeTable[i].key), Hex(rows[i][1]));
        EXPECT_EQ(static_cast<uint32_t>(PDF417EdgeTable[i].entry), Hex(rows[i][2]));
        // Strictly rising keys mean that no key occurs twice, and the binary search in
        // EdgeLookupMatchesTheSortedPairs depends on this order.
        if (i > 0) {
            EXPECT_LT(PDF417EdgeTable[i - 1].key, PDF417EdgeTable[i].key);
        }
    }
}

TEST(PDF417CodewordTables, SampleEntries) {
    struct Row {
        const char* name;
        int index; // -1: found through its cluster and value
        uint32_t entry;
        const char* widths;
        int cluster;
        int value;
    };
    const Row rows[] = {
        {"start", 0, 0x00157FE6, "81111113", 3, 998},
        {"stop", 1, 0x002EBFE7, "71131112", 3, 999},
        {"index 2", 2, 0x00425702, "61412111", 1, 770},
        {"middle", 1394, 0x07057B72, "23511113", 2, 882},
        {"last", 2788, 0x0FDA1B00, "16121141", 2, 768},
        {"cluster 0 value 0", -1, 0x02A3F000, "31111136", 0, 0},
        {"cluster 1 value 0", -1, 0x00A9F400, "51111125", 1, 0},
        {"cluster 2 value 0", -1, 0x0541F800, "21111155", 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.index >= 0) {
            EXPECT_EQ(PDF417PatternTable[row.index], row.entry);
        }
        // Turns bar = 1 into the table's bar = 0 and cuts the result to 17 bits: 0x1FEA8 becomes
        // 0x00157.
        const uint32_t pattern = ~PatternOfWidths(row.widths) & 0x1FFFF;
        EXPECT_EQ(FindPDF417Pattern(pattern), row.entry);
        EXPECT_EQ(row.entry & 0xFFF, static_cast<uint32_t>((row.cluster << 10) | row.value));
    }

    struct EdgeRow {
        int index; // -1: looked up only
        int32_t key;
        int32_t entry;
    };
    // Edge table entries carry only the low twelve bits. Entry 0x000 is a real result, cluster 0
    // value 0, with the key 0x422224 from the widths 31111136.
    const EdgeRow edges[] = {
        {0, 0x222236, 0x802},  {1394, 0x444574, 0x64B}, {2788, 0x973432, 0x775}, {-1, 0x422224, 0x000},
        {-1, 0x622223, 0x400}, {-1, 0x322226, 0x800},   {-1, 0x922222, 0xFE6},   {-1, 0x824422, 0xFE7},
    };
    for (const EdgeRow& row : edges) {
        SCOPED_TRACE(row.key);
        if (row.index >= 0) {
            EXPECT_EQ(PDF417EdgeTable[row.index].key, row.key);
            EXPECT_EQ(PDF417EdgeTable[row.index].entry, row.entry);
        }
        EXPECT_EQ(FindPDF417PatternByEdges(row.key), row.entry);
    }
}

TEST(PDF417CodewordTables, ClusterRuleHoldsForEveryCharacter) {
    int characters = 0;
    for (uint32_t entry : PDF417PatternTable) {
        const int cluster = PDF417EntryCluster(static_cast<int32_t>(entry));
        // Start and stop are exempt: their first bars of 8 and 7 modules break the limit of 6, and
        // the start's bars give 7, which is no multiple of 3.
        if (cluster == kPDF417GuardCluster) {
            continue;
        }
        SCOPED_TRACE(entry);
        const std::vector<int> w = WidthsOfEntry(entry);
        ASSERT_EQ(w.size(), 8u);
        // For 23511113 the bars give 2 - 5 + 1 - 1 = -3, and -3 + 9 = 6 = 3 * 2, cluster 2. Adding
        // 9 is enough to keep the remainder from going negative, because four spaces leave at most
        // 13 modules for the bars and the sum cannot fall below -9.
        EXPECT_EQ((w[0] - w[2] + w[4] - w[6] + 9) % 9, 3 * cluster);
        for (int width : w) {
            EXPECT_GE(width, 1);
            EXPECT_LE(width, 6);
        }
        ++characters;
    }
    EXPECT_EQ(characters, 2787);
}

TEST(PDF417CodewordTables, EveryEntryHasOneEdgeKeyAndIsFoundByBothKeys) {
    std::set<int32_t> keys;
    for (uint32_t entry : PDF417PatternTable) {
        SCOPED_TRACE(entry);
        const int32_t key = EdgeKeyOf(WidthsOfEntry(entry));
        // The insertion fails on a repeated key, which would leave two characters that the edges
        // cannot tell apart.
        EXPECT_TRUE(keys.insert(key).second);
        EXPECT_EQ(FindPDF417PatternByEdges(key), static_cast<int32_t>(entry & 0xFFF));
        // The shift leaves the 17 module bits in the table's own polarity, so no inversion is
        // needed here.
        EXPECT_EQ(FindPDF417Pattern(entry >> 12), entry);
    }
    EXPECT_EQ(keys.size(), PDF417EdgeTable.size());
}

// The lookup answers every key of six digits 1..10 (the table's 2..9 and their neighbours on both sides) as a search
// of the sorted pairs does.
TEST(PDF417CodewordTables, EdgeLookupMatchesTheSortedPairs) {
    const auto searched = [](int32_t key) {
        const auto at = std::lower_bound(PDF417EdgeTable.begin(), PDF417EdgeTable.end(), key,
                                         [](const PDF417EdgePair& pair, int32_t k) { return pair.key < k; });
        return at != PDF417EdgeTable.end() && at->key == key ? at->entry : kPDF417NoCodeword;
    };
    // The six decimal digits of the code, each raised by one, become the hex digits of the key,
    // from 0x111111 up to 0xAAAAAA.
    for (int code = 0; code < 1000000; ++code) {
        int32_t key = 0;
        for (int rest = code, i = 0; i < 6; ++i, rest /= 10) {
            key = (key << 4) | (rest % 10 + 1);
        }
        ASSERT_EQ(FindPDF417PatternByEdges(key), searched(key)) << std::hex << key;
    }
}

TEST(PDF417CodewordTables, UnknownKeysAndPatternsFindNothing) {
    struct Row {
        const char* name;
        int32_t key;
    };
    // Two neighbouring elements take at least two modules, so no character has an edge digit of 1.
    const Row rows[] = {
        {"digit 1 first", 0x122222},
        {"digit 1 last", 0x922221},
        {"digit 1 inside", 0x222136},
        {"zero", 0},
        {"negative", -1},
        {"above every key", 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindPDF417PatternByEdges(row.key), kPDF417NoCodeword);
    }
    // All bars, all spaces, and a pattern wider than 17 modules.
    for (uint32_t pattern : {0x00000u, 0x1FFFFu, 0x20000u | (0x00157FE6u >> 12), 0xFFFFFFFFu}) {
        SCOPED_TRACE(pattern);
        // The third pattern is the start's 0x00157 with bit 17 set. A lookup that masked its
        // argument to 17 bits would wrongly find the start entry.
        EXPECT_EQ(FindPDF417Pattern(pattern), static_cast<uint32_t>(kPDF417NoCodeword));
    }
}

TEST(PDF417CodewordTables, EntryOrderIsValueThenCluster) {
    struct Row {
        const char* name;
        int32_t a;
        int32_t b;
        bool less;
    };
    // The first row separates this order from plain integer order: (2 << 10) | 5 is 2053 and so
    // larger than 6, yet it must sort first. Equal entries give false both ways, as a strict
    // ordering for sorting requires.
    const Row rows[] = {
        {"smaller value, larger cluster", (2 << 10) | 5, (0 << 10) | 6, true},
        {"same value, smaller cluster", (0 << 10) | 7, (1 << 10) | 7, true},
        {"same value, larger cluster", (2 << 10) | 7, (1 << 10) | 7, false},
        {"equal", (1 << 10) | 7, (1 << 10) | 7, false},
        {"larger value", (0 << 10) | 928, (2 << 10) | 0, false},
        {"start before stop", 0xFE6, 0xFE7, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PDF417CodewordEntryLess(row.a, row.b), row.less);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
