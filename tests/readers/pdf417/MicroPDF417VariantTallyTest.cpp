/*
 * Feeds hand-built row samples to the tally that decides which MicroPDF417 variant a symbol has.
 * Row builds one sample with chosen cells decoded, Rows repeats it for a list of addresses, and
 * the tests pass such batches to AddRows before calling ChooseVariant. The decision rests on
 * distinct row numbers, votes and row counts per group, a group being a column count with a RAP
 * offset.
 */
#include "readers/pdf417/MicroPDF417VariantTally.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// A row of columns data columns fitting the listed variants. Forward rows start at their left RAP with address;
// backward rows at their right RAP, and with ambiguous set their left RAP and first data column stay undecoded while
// the centre RAP carries the address too.
MicroPDF417RowSample Row(int columns, bool forward, int address, const std::vector<MicroPDF417VariantKey>& variants,
                         bool ambiguous = false) {
    MicroPDF417RowSample row;
    row.Init(MicroPDF417LayoutTable[static_cast<std::size_t>(columns - 1)], forward);
    // All decoded cells get the same points, so samples differ only in columns, direction,
    // address, decoded cells and variants.
    const auto decode = [&row](int index, int value) {
        row.CellAt(index).value = value;
        row.CellAt(index).SetPoints({1, 1}, {11, 1});
    };
    // Needs a layout with a centre RAP, so ambiguous rows can only be built with 3 or 4 columns;
    // for 1 and 2 the layout's centre index is -1.
    if (ambiguous) {
        decode(row.rightRap, address);
        decode(row.centreRap, address);
        // Puts 100 in the top byte and 5 in the low bits; 100 * 2^24 is 1677721600, which still
        // fits a signed 32-bit int.
        decode(row.dataColumn[columns - 1], 100 << 24 | 5);
    } else {
        decode(row.leftRap, address);
        decode(row.rightRap, address);
        decode(row.dataColumn[0], 100 << 24 | 5);
    }
    row.variants = variants;
    return row;
}

std::vector<MicroPDF417RowSample> Rows(int columns, const std::vector<int>& addresses,
                                       const std::vector<MicroPDF417VariantKey>& variants, bool ambiguous = false) {
    std::vector<MicroPDF417RowSample> rows;
    for (int address : addresses) {
        // Ambiguous rows are always built backward. A repeated address gives a repeated row, which
        // raises the row count but not the number of distinct row numbers.
        rows.push_back(Row(columns, !ambiguous, address, variants, ambiguous));
    }
    return rows;
}

TEST(MicroPDF417VariantTally, Groups) {
    std::vector<std::pair<MicroPDF417VariantTally::Group, std::vector<int>>> groups;
    for (const auto& [key, variant] : MicroPDF417VariantMap) {
        const MicroPDF417VariantTally::Group group{key.first, MicroPDF417RapOffset(variant)};
        if (groups.empty() || groups.back().first != group) {
            // Map order does not keep a group together: {1, 11} has offset 8, {1, 14} has 0 and
            // {1, 24} has 8 again. Earlier groups must therefore be searched before a new one is
            // opened.
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == group; });
            if (found != groups.end()) {
                found->second.push_back(key.second);
                // Skips the push below, which would add the row count to the last group instead of
                // the one found.
                continue;
            }
            groups.push_back({group, {}});
        }
        groups.back().second.push_back(key.second);
    }
    // Groups were collected in order of first appearance, {1, 8} before {1, 0}, while the expected
    // list is sorted. The row counts inside each group already ascend.
    std::sort(groups.begin(), groups.end());
    // The offsets agree with the distance between neighbouring RAP columns modulo 52. For {4, 4}
    // the left starts at 47 and the centre at 19, and 19 - 47 + 52 = 24.
    const std::vector<std::pair<MicroPDF417VariantTally::Group, std::vector<int>>> expected = {
        {{1, 0}, {14, 17, 20}},       {{1, 8}, {11, 24, 28}}, {{2, 0}, {8, 14, 17, 20}}, {{2, 8}, {11, 23, 26}},
        {{3, 0}, {6, 8, 10, 12, 15}}, {{3, 8}, {26, 32}},     {{3, 16}, {20, 38}},       {{3, 24}, {44}},
        {{4, 0}, {6, 8, 10, 12, 15}}, {{4, 8}, {26, 32}},     {{4, 16}, {20, 38}},       {{4, 24}, {4, 44}},
    };
    EXPECT_EQ(groups, expected);
}

TEST(MicroPDF417VariantTally, ChooseVariant) {
    // Each inner vector of rows is one AddRows call; group, keys and weak are the outputs expected
    // afterwards.
    struct Case {
        const char* name;
        std::vector<std::vector<MicroPDF417RowSample>> rows;
        bool chosen;
        MicroPDF417VariantTally::Group group;
        std::vector<MicroPDF417VariantKey> keys;
        bool weak;
    };
    // Repeats do not help the margin: addresses 1, 1, 1, 2, 2 are five rows but two row numbers,
    // and nothing is chosen. Address 40 lies outside 1 to 11 and counts as -1, so 1, 2, 40 still
    // make three numbers. By rows, nine against four wins although the row numbers are only 3 to
    // 2, while six against 5 + 1 is a tie and fails.
    const std::vector<Case> cases = {
        {"three row numbers: margin 3", {Rows(1, {1, 2, 3}, {{1, 11}})}, true, {1, 8}, {{1, 11}}, false},
        {"three row numbers without votes: weak", {Rows(3, {1, 2, 3}, {{3, 6}}, true)}, true, {3, 0}, {{3, 6}}, true},
        {"two row numbers and five votes", {Rows(1, {1, 1, 1, 2, 2}, {{1, 11}})}, false, {0, 0}, {}, false},
        {"two variants with as many row numbers",
         {Rows(1, {9, 10, 11}, {{1, 11}, {1, 24}})},
         true,
         {1, 8},
         {{1, 11}, {1, 24}},
         false},
        {"a voted first drops a second of no votes",
         {Rows(1, {1, 2, 3, 4}, {{1, 11}}), Rows(3, {1, 2, 3}, {{3, 6}}, true)},
         true,
         {1, 8},
         {{1, 11}},
         false},
        {"of two weak equal firsts the second is dropped",
         {Rows(3, {1, 2, 3}, {{3, 6}}, true), Rows(4, {1, 2, 3}, {{4, 6}}, true)},
         true,
         {4, 0},
         {{4, 6}},
         true},
        {"an address outside the range counts as row number -1",
         {Rows(1, {1, 2, 40}, {{1, 11}})},
         true,
         {1, 8},
         {{1, 11}},
         false},
        {"by rows: more rows than all other groups together",
         {Rows(1, {1, 2, 3, 1, 2, 3, 1, 2, 3}, {{1, 11}}), Rows(2, {1, 2, 1, 2}, {{2, 8}})},
         true,
         {1, 8},
         {{1, 11}},
         false},
        {"by rows: no more than the other groups together",
         {Rows(1, {1, 2, 3, 1, 2, 3}, {{1, 11}}), Rows(1, {8, 9, 8, 9, 8}, {{1, 14}}), Rows(2, {5}, {{2, 8}})},
         false,
         {0, 0},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417VariantTally tally;
        for (const auto& rows : c.rows) {
            tally.AddRows(rows);
        }
        // Start values that no case expects for group and keys, so a result left unwritten shows
        // up. A failed choice on a filled tally must still reset them to {0, 0}, no keys and not
        // weak.
        MicroPDF417VariantTally::Group group{7, 7};
        std::vector<MicroPDF417VariantKey> keys{{9, 9}};
        bool weak = true;
        EXPECT_EQ(tally.ChooseVariant(&group, &keys, &weak), c.chosen);
        EXPECT_EQ(group, c.group);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(weak, c.weak);
    }
    // Ambiguous backward rows add rows and row numbers but no votes.
    MicroPDF417VariantTally tally;
    tally.AddRows(Rows(4, {1, 2}, {{4, 6}}, true));
    // Entries are found by group first and then by variant key; {4, 6} belongs to group {4, 0}.
    const MicroPDF417VariantTally::Entry& entry = tally.Groups().at({4, 0}).at({4, 6});
    EXPECT_EQ(entry.rows, 2);
    EXPECT_EQ(entry.votes, 0);
    EXPECT_EQ(entry.rowNumbers, (std::set<int32_t>{1, 2}));
    // An empty tally leaves the outputs alone.
    MicroPDF417VariantTally empty;
    MicroPDF417VariantTally::Group group{7, 7};
    std::vector<MicroPDF417VariantKey> keys{{9, 9}};
    bool weak = true;
    // Unlike a failed choice among recorded rows, which clears the outputs, this call must leave
    // the start values as they are.
    EXPECT_FALSE(empty.ChooseVariant(&group, &keys, &weak));
    EXPECT_EQ(group, MicroPDF417VariantTally::Group(7, 7));
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_TRUE(weak);
}

}} // namespace
} // namespace Solvaren
