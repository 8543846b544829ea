#include "readers/bandscan/DataBarValue.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/WidthSets.h"
#include "support/FixtureTable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace dravel {
namespace {

using Solvaren::Test::ReadFixtureTable;

using Test::WidthSets;

TEST(DataBarValue, Combinations) {
    struct Case {
        int n, r;
        long long value;
    };
    for (const Case& c : {Case{5, 0, 1}, Case{5, 5, 1}, Case{5, 2, 10}, Case{10, 3, 120}, Case{25, 6, 177100},
                          Case{1, 0, 1}, Case{0, 0, 1}, Case{30, 15, 155117520}}) {
        SCOPED_TRACE(std::to_string(c.n) + " over " + std::to_string(c.r));
        EXPECT_EQ(Combinations(c.n, c.r), c.value);
    }
}

// Every width set of every group side, taken in rank order, has the values 0, 1, 2, ...
TEST(DataBarValue, RanksEveryWidthSetOfEveryGroup) {
    struct Side {
        std::string name;
        int elements;
        int total;
        int widest;
        bool narrow;
        int sets;
    };
    std::vector<Side> sides;
    const auto add = [&](const std::string& kind, int elements, const DataBarGroup& g) {
        const std::string name = kind + " odd " + std::to_string(g.oddModules);
        sides.push_back({name + " odd side", elements, g.oddModules, g.widestOdd, g.narrowOdd, g.oddSets});
        sides.push_back({name + " even side", elements, g.evenModules, g.widestEven, g.narrowEven, g.evenSets});
    };
    for (const DataBarGroup& g : kOmniOutsideGroups) {
        add("outside", 4, g);
    }
    for (const DataBarGroup& g : kOmniInsideGroups) {
        add("inside", 4, g);
    }
    for (const DataBarGroup& g : kLimitedGroups) {
        add("limited", 7, g);
    }
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        const auto sets = WidthSets(side.elements, side.total, side.widest, side.narrow);
        ASSERT_GE(static_cast<int>(sets.size()), side.sets);
        for (size_t rank = 0; rank < sets.size(); ++rank) {
            ASSERT_EQ(DataBarValue(sets[rank].data(), side.elements, side.widest, !side.narrow), static_cast<int>(rank))
                << "rank " << rank;
        }
    }
}

TEST(DataBarTables, OmniGroupsMatchTheReferenceTable) {
    const auto rows = ReadFixtureTable("databar-omni-groups.tsv");
    ASSERT_EQ(rows.size(), kOmniOutsideGroups.size() + kOmniInsideGroups.size());
    for (const auto& f : rows) {
        SCOPED_TRACE(f[0] + " " + f[2]);
        const size_t index = std::stoul(f[2]);
        const DataBarGroup& g = f[0] == "outside" ? kOmniOutsideGroups.at(index) : kOmniInsideGroups.at(index);
        EXPECT_EQ(std::stoi(f[1]), f[0] == "outside" ? 16 : 15);
        EXPECT_EQ(g.firstValue, std::stoi(f[3]));
        EXPECT_EQ(g.lastValue, std::stoi(f[4]));
        EXPECT_EQ(g.oddModules, std::stoi(f[5]));
        EXPECT_EQ(g.evenModules, std::stoi(f[6]));
        EXPECT_EQ(g.widestOdd, std::stoi(f[7]));
        EXPECT_EQ(g.widestEven, std::stoi(f[8]));
        EXPECT_EQ(g.oddSets, std::stoi(f[9]));
        EXPECT_EQ(g.evenSets, std::stoi(f[10]));
        EXPECT_EQ(g.narrowOdd, f[11] == "yes");
        EXPECT_EQ(g.narrowEven, f[12] == "yes");
    }
}

TEST(DataBarTables, LimitedGroupsMatchTheReferenceTable) {
    const auto rows = ReadFixtureTable("databar-limited-groups.tsv");
    ASSERT_EQ(rows.size(), kLimitedGroups.size());
    for (const auto& f : rows) {
        SCOPED_TRACE(f[0]);
        const DataBarGroup& g = kLimitedGroups.at(std::stoul(f[0]));
        EXPECT_EQ(g.firstValue, std::stoi(f[1]));
        EXPECT_EQ(g.lastValue, std::stoi(f[2]));
        EXPECT_EQ(g.oddModules, std::stoi(f[3]));
        EXPECT_EQ(g.evenModules, std::stoi(f[4]));
        EXPECT_EQ(g.widestOdd, std::stoi(f[5]));
        EXPECT_EQ(g.widestEven, std::stoi(f[6]));
        EXPECT_EQ(g.oddSets, std::stoi(f[7]));
        EXPECT_EQ(g.evenSets, std::stoi(f[8]));
        EXPECT_EQ(g.narrowOdd, f[9] == "yes");
        EXPECT_EQ(g.narrowEven, f[10] == "yes");
    }
}

std::string Digits(const int* widths, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(widths[i]);
    }
    return text;
}

TEST(DataBarTables, ChecksumWeightsFindersAndCheckPatternsMatchTheReferenceTables) {
    const auto weights = ReadFixtureTable("databar-omni-checksum-weights.tsv");
    ASSERT_EQ(weights.size(), kOmniChecksumWeights.size());
    for (const auto& f : weights) {
        SCOPED_TRACE("weights row " + f[0]);
        std::string text;
        for (int w : kOmniChecksumWeights.at(std::stoul(f[0]) - 1)) {
            text += (text.empty() ? "" : " ") + std::to_string(w);
        }
        EXPECT_EQ(text, f[2]);
    }
    const auto finders = ReadFixtureTable("databar-omni-finders.tsv");
    ASSERT_EQ(finders.size(), kOmniFinders.size());
    for (const auto& f : finders) {
        SCOPED_TRACE("finder " + f[0]);
        EXPECT_EQ(Digits(kOmniFinders.at(std::stoul(f[0])).data(), 5), f[1]);
    }
    const auto patterns = ReadFixtureTable("databar-limited-check-patterns.tsv");
    ASSERT_EQ(patterns.size(), kLimitedCheckPatterns.size());
    for (const auto& f : patterns) {
        SCOPED_TRACE("check pattern " + f[0]);
        EXPECT_EQ(std::to_string(kLimitedCheckPatterns.at(std::stoul(f[0]))), f[2]);
    }
}

} // namespace
} // namespace dravel
