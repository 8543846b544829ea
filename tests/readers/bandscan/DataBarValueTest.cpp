#include "readers/bandscan/DataBarValue.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/WidthSets.h"
#include "support/FixtureTable.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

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
    for (const DataBarGroup& g : kExpandedGroups) {
        add("expanded", 4, g);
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

// Every Expanded width set comes back from its value; a value past every set has no widths.
TEST(DataBarValue, DataBarWidthsInvertsItOnEveryExpandedWidthSet) {
    for (const DataBarGroup& g : kExpandedGroups) {
        for (const bool oddSide : {true, false}) {
            const int total = oddSide ? g.oddModules : g.evenModules;
            const int widest = oddSide ? g.widestOdd : g.widestEven;
            const bool narrow = oddSide ? g.narrowOdd : g.narrowEven;
            const int count = oddSide ? g.oddSets : g.evenSets;
            SCOPED_TRACE(std::string(oddSide ? "odd" : "even") + " side of group " + std::to_string(g.firstValue));
            for (int value = 0; value < count; ++value) {
                int widths[4];
                ASSERT_TRUE(DataBarWidths(value, total, 4, widest, !narrow, widths)) << value;
                EXPECT_EQ(DataBarValue(widths, 4, widest, !narrow), value);
                EXPECT_EQ(widths[0] + widths[1] + widths[2] + widths[3], total);
            }
            int widths[4];
            const int allSets = static_cast<int>(WidthSets(4, total, widest, narrow).size());
            EXPECT_FALSE(DataBarWidths(allSets, total, 4, widest, !narrow, widths));
            EXPECT_FALSE(DataBarWidths(-1, total, 4, widest, !narrow, widths));
        }
    }
}

// The nearest whole number of modules (at least 1) and its signed remainder, as the division gives them, for
// every scaled width from well below zero to past any cap; the capped form reads one module above the cap as the
// cap with the excess carried on, and gives none past that.
TEST(DataBarValue, ModuleRoundingMatchesTheDivision) {
    for (long long total = 1; total <= 40; ++total) {
        for (long long scaled = -3 * total; scaled <= 7 * total; ++scaled) {
            SCOPED_TRACE(std::to_string(scaled) + " of " + std::to_string(total));
            long long modules = scaled / total;
            long long remainder = scaled % total;
            if (modules == 0 || remainder > total / 2) {
                ++modules;
                remainder -= total;
            }
            const ModuleRounding r = RoundModules(scaled, total);
            ASSERT_EQ(r.modules, modules);
            ASSERT_EQ(r.remainder, remainder);
            const auto capped = RoundModulesCapped(scaled, total, 3);
            ASSERT_EQ(capped.has_value(), modules <= 4);
            if (capped) {
                EXPECT_EQ(capped->modules, std::min(modules, 3LL));
                EXPECT_EQ(capped->remainder, modules == 4 ? remainder + total : remainder);
            }
        }
    }
}

TEST(DataBarValue, FinderRatioTestMatchesTheDivision) {
    const auto divided = [](long long wide, long long narrow) {
        if (narrow == 0) {
            return false;
        }
        const long long ratio = wide / narrow;
        return ratio >= 4 && ratio <= 9;
    };
    // Every pair near the bounds, signs and zero included.
    for (long long narrow = -40; narrow <= 60; ++narrow) {
        for (long long wide = -500; wide <= 700; ++wide) {
            ASSERT_EQ(FinderRatioInRange(wide, narrow), divided(wide, narrow)) << wide << " / " << narrow;
            if (narrow >= 0) {
                ASSERT_EQ(FinderRatioInRangeNonNegative(wide, narrow), divided(wide, narrow))
                    << wide << " / " << narrow;
            }
        }
    }
    // Sums of two runs up to the largest int, near the ratio's bounds and anywhere.
    std::mt19937_64 random(50);
    const long long largest = 2LL * INT_MAX;
    int inRange = 0;
    for (int round = 0; round < 400000; ++round) {
        const long long narrow = static_cast<long long>(random() % static_cast<unsigned long long>(largest / 10));
        long long wide = static_cast<long long>(random() % static_cast<unsigned long long>(largest + 1));
        if (round % 2 == 0) {
            const long long bound = narrow * (round % 4 == 0 ? 4 : 10);
            wide = bound + static_cast<long long>(random() % 5) - 2;
        }
        inRange += divided(wide, narrow) ? 1 : 0;
        ASSERT_EQ(FinderRatioInRange(wide, narrow), divided(wide, narrow)) << wide << " / " << narrow;
        ASSERT_EQ(FinderRatioInRangeNonNegative(wide, narrow), divided(wide, narrow)) << wide << " / " << narrow;
    }
    EXPECT_GT(inRange, 0);
}

// The block-wise walk visits the windows that testing each one in turn finds, in the same order and with the same
// pixels before them: lines around the block length, starting with an empty run or not, lines holding a negative
// run, whose pair sums the one-comparison test does not take, and lines with runs around the lanes' limit. The masks
// of the vector path and of its portable twin both.
TEST(DataBarValue, ForEachRatioWindowMatchesTheWindowByWindowTest) {
    struct Visit {
        int e;
        bool forward;
        int64_t before;
        bool operator==(const Visit&) const = default;
    };
    struct Case {
        const char* name;
        int length;
        bool leadingEmpty;
        bool negative;
        int wide = 0; // some runs near this, when not 0
    };
    const Case cases[] = {
        {"shortest", 5, false, false},
        {"shortest after an empty run", 6, true, false},
        {"one block", 36, false, false},
        {"one block and one", 37, true, false},
        {"two blocks", 68, true, false},
        {"two blocks and one", 69, false, false},
        {"long", 301, false, false},
        {"long after an empty run", 302, true, false},
        {"negative run", 90, false, true},
        {"negative run after an empty run", 91, true, true},
        {"runs around the lanes' limit", 150, false, false, RatioWindowScan::kLaneRun},
        {"runs far past the lanes' limit", 151, true, false, 40000},
    };
    std::mt19937 random(67);
    std::size_t visited = 0;
    RatioWindowScan scan;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 50; ++round) {
            std::vector<int> runs(static_cast<std::size_t>(c.length));
            for (int& run : runs) {
                // Narrow pairs against wide ones often enough to pass the test.
                run = random() % 3 == 0 ? 4 + static_cast<int>(random() % 12) : static_cast<int>(random() % 3);
            }
            runs[0] = c.leadingEmpty ? 0 : 1 + runs[0];
            if (c.negative) {
                runs[1 + random() % (runs.size() - 1)] = -static_cast<int>(random() % 9);
            }
            if (c.wide != 0) {
                for (int k = 0; k < 12; ++k) {
                    // A window of narrow runs beside one, so that the ratio can pass, or one of them: 10 x the pair sum
                    // just fits the lanes or just does not.
                    const int wide = c.wide - 2 + static_cast<int>(random() % 4);
                    const std::size_t at = 1 + random() % (runs.size() - 1);
                    runs[at] = random() % 2 == 0 ? wide : wide / 5;
                }
            }
            const int n = static_cast<int>(runs.size());
            const int s = runs[0] == 0 ? 1 : 0;
            for (const auto& [alternate, vectorPaths] :
                 {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
                std::vector<Visit> expected;
                const auto pair = [&runs](int k) {
                    return static_cast<long long>(runs[static_cast<std::size_t>(k)]) +
                           runs[static_cast<std::size_t>(k) + 1];
                };
                int64_t before = 0;
                for (int k = 0; k < s; ++k) {
                    before += runs[static_cast<std::size_t>(k)];
                }
                for (int e = s; e + 4 < n; before += runs[static_cast<std::size_t>(e)], ++e) {
                    if ((!alternate || e % 2 == 0) && FinderRatioInRange(pair(e + 1), pair(e + 3))) {
                        expected.push_back({e, true, before});
                    }
                    if ((!alternate || e % 2 != 0) && FinderRatioInRange(pair(e + 2), pair(e))) {
                        expected.push_back({e, false, before});
                    }
                }
                std::vector<Visit> found;
                const auto record = [&found](int e, bool forward, const auto& at) {
                    found.push_back({e, forward, at()});
                };
                scan.Forget();
                if (alternate) {
                    ForEachRatioWindow<true>(runs.data(), s, n, scan, vectorPaths, record);
                } else {
                    ForEachRatioWindow<false>(runs.data(), s, n, scan, vectorPaths, record);
                }
                ASSERT_EQ(found, expected) << "round " << round << (alternate ? ", alternate" : "")
                                           << (vectorPaths ? ", vector" : ", portable");
                visited += found.size();
            }
        }
    }
    EXPECT_GT(visited, 1000u);
}

// The kept pixel sums give what summing the runs gives, whatever order the indices are asked in, and a list read
// after Forget is summed afresh, however much of the one before was asked for.
TEST(DataBarValue, LinePixelsBeforeSumsTheRunsBeforeTheIndex) {
    struct Case {
        const char* name;
        std::vector<int> runs;
        std::vector<int> asks;
    };
    const std::vector<Case> cases = {
        {"rising", {3, 0, 5, 7, 1, 2}, {0, 1, 2, 4, 6}},
        {"falling", {3, 0, 5, 7, 1, 2}, {6, 3, 0, 5}},
        {"repeated", {9, 9, 9}, {2, 2, 1, 3, 3}},
        {"negative runs", {4, -2, 6, -9, 1}, {5, 2, 4}},
        {"runs far past 32 bits in sum", {INT_MAX, INT_MAX, INT_MAX, 1}, {4, 3}},
        {"empty", {}, {0}},
    };
    RatioWindowScan scan;
    // A longer list first, asked to its end, so that each case's sums replace kept ones.
    const std::vector<int> longer(20, 100);
    scan.LinePixelsBefore(longer.data(), 20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan.Forget();
        const int n = static_cast<int>(c.runs.size());
        for (const int index : c.asks) {
            int64_t sum = 0;
            for (int k = 0; k < index; ++k) {
                sum += c.runs[static_cast<std::size_t>(k)];
            }
            EXPECT_EQ(scan.LinePixelsBefore(c.runs.data(), n, index), sum) << index;
        }
    }
}

// The masks of a list read backwards, taken from those of the list read forwards, are the masks made from the
// reversed runs themselves, for lines around the word length and shorter than a window, made in lanes or one
// window at a time; the pixel sums are those of the reversed runs, and without forward masks they are made anew.
TEST(DataBarValue, BackwardsMasksAreTheMasksOfTheReversedRuns) {
    std::mt19937 random(71);
    RatioWindowScan forwards;
    RatioWindowScan direct;
    std::size_t bits = 0;
    for (const int length : {0, 3, 4, 5, 6, 35, 36, 37, 38, 67, 68, 69, 70, 131, 132, 133, 301}) {
        for (const bool vectorPaths : {true, false}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<int> runs(static_cast<std::size_t>(length));
                for (int& run : runs) {
                    run = random() % 3 == 0 ? 4 + static_cast<int>(random() % 12) : static_cast<int>(random() % 3);
                }
                if (round % 5 == 4 && length > 0) {
                    runs[random() % runs.size()] = RatioWindowScan::kLaneRun + static_cast<int>(random() % 9);
                }
                const std::vector<int> reversed(runs.rbegin(), runs.rend());
                const auto masks = [&](RatioWindowScan& scan, const std::vector<int>& list) {
                    const std::span<const uint64_t> made = scan.LineMasks(list.data(), length, vectorPaths);
                    return std::vector<uint64_t>(made.begin(), made.end());
                };
                direct.Forget();
                const std::vector<uint64_t> expected = masks(direct, reversed);
                for (const uint64_t word : expected) {
                    bits += static_cast<std::size_t>(std::popcount(word));
                }
                forwards.Forget();
                masks(forwards, runs);
                forwards.LinePixelsBefore(runs.data(), length, length);
                forwards.ReadBackwards(length);
                EXPECT_EQ(masks(forwards, reversed), expected) << length << " round " << round;
                EXPECT_EQ(forwards.LinePixelsBefore(reversed.data(), length, length),
                          direct.LinePixelsBefore(reversed.data(), length, length));
                // Nothing made for the list forwards: the backwards masks are made from the reversed runs.
                forwards.Forget();
                forwards.ReadBackwards(length);
                EXPECT_EQ(masks(forwards, reversed), expected) << length << " round " << round;
            }
        }
    }
    EXPECT_GT(bits, 1000u);
}

// A line with fewer runs than a window from its start has no window, and the scan reads nothing past its runs
// (each line is a vector of exactly its runs, so the asan preset sees a read past them).
TEST(DataBarValue, RatioWindowMasksOfLinesShorterThanAWindowAreEmpty) {
    RatioWindowScan scan;
    for (int start = 0; start < 3; ++start) {
        for (int runCount = 0; runCount <= start + 4; ++runCount) {
            const std::vector<int> runs(static_cast<std::size_t>(runCount), 3);
            EXPECT_TRUE(scan.Masks(runs.data(), start, runCount, true).empty()) << start << " " << runCount;
            EXPECT_TRUE(scan.Masks(runs.data(), start, runCount, false).empty()) << start << " " << runCount;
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

TEST(DataBarTables, ExpandedTables) {
    // Groups: consecutive value ranges, each holding its odd and even set counts.
    int next = 0;
    for (const DataBarGroup& g : kExpandedGroups) {
        SCOPED_TRACE(g.firstValue);
        EXPECT_EQ(g.firstValue, next);
        EXPECT_EQ(g.oddModules + g.evenModules, 17);
        EXPECT_EQ(g.lastValue - g.firstValue + 1, g.oddSets * g.evenSets);
        next = g.lastValue + 1;
    }
    EXPECT_EQ(next, 4192);
    const std::vector<int> finderKeys = {184, 364, 346, 328, 265, 229};
    for (size_t f = 0; f < kExpandedFinders.size(); ++f) {
        const auto& w = kExpandedFinders[f];
        EXPECT_EQ(w[0] * 100 + w[1] * 10 + w[2], finderKeys[f]);
        EXPECT_EQ(w[0] + w[1] + w[2] + w[3] + w[4], 15);
    }
    for (int finders = 2; finders <= 11; ++finders) {
        SCOPED_TRACE(finders);
        EXPECT_EQ(std::string(kExpandedFinderSequences[static_cast<size_t>(finders - 2)]).size(),
                  static_cast<size_t>(finders));
        EXPECT_EQ(ExpandedFinderAt(finders, 0), 0);
        EXPECT_EQ(ExpandedFinderAt(finders, finders), -1);
    }
    EXPECT_EQ(ExpandedFinderAt(11, 10), 5);
    EXPECT_EQ(ExpandedFinderAt(12, 0), -1);
    const std::vector<int> firstRow = {1, 3, 9, 27, 81, 32, 96, 77};
    EXPECT_EQ(std::vector<int>(kExpandedChecksumWeights[0].begin(), kExpandedChecksumWeights[0].end()), firstRow);
    EXPECT_EQ(kExpandedChecksumWeights[22][7], 89); // 3^183 mod 211
}

TEST(DataBarTables, FinderKeyTablesAnswerAsAMapOfTheFinders) {
    // Every key a finder's rounded widths can pack to, and far past it on both sides.
    const auto check = [](const auto& finders, const FinderKeyTable& table) {
        std::map<int, int> byKey;
        for (size_t value = 0; value < finders.size(); ++value) {
            const auto& w = finders[value];
            byKey[w[0] * 100 + w[1] * 10 + w[2]] = static_cast<int>(value);
        }
        for (int key = -5000; key <= 5000; ++key) {
            SCOPED_TRACE(key);
            const auto it = byKey.find(key);
            ASSERT_EQ(FinderValueOfKey(table, key), it == byKey.end() ? -1 : it->second);
        }
        for (const int key : {INT_MIN, INT_MIN + 1, -1000, 999, 1000, INT_MAX}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(FinderValueOfKey(table, key), -1);
        }
    };
    check(kOmniFinders, kOmniFinderKeys);
    check(kExpandedFinders, kExpandedFinderKeys);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
