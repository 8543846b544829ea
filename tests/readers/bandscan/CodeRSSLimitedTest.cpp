#include "readers/bandscan/CodeRSSLimited.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DataBarValue.h"
#include "readers/bandscan/WidthSets.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::WidthSets;

// The module widths of a check pattern, first element first.
std::vector<int> CheckModules(int value) {
    std::vector<int> widths;
    const std::string digits = std::to_string(kLimitedCheckPatterns[static_cast<size_t>(value)]);
    for (char c : digits) {
        widths.push_back(c - '0');
    }
    return widths;
}

std::vector<int> Scaled(const std::vector<int>& modules, int scale) {
    std::vector<int> runs;
    for (int m : modules) {
        runs.push_back(m * scale);
    }
    return runs;
}

TEST(CodeRSSLimited, DecodesEveryCheckPattern) {
    const CodeRSSLimited decoder(1);
    for (int value = 0; value < 89; ++value) {
        for (int scale : {1, 2, 5}) {
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(scale));
            const auto runs = Scaled(CheckModules(value), scale);
            EXPECT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), value);
        }
    }
}

TEST(CodeRSSLimited, CheckPatternModuleRounding) {
    const CodeRSSLimited decoder(1);
    // Pattern 0 at 10 px a module: 1 1 1 1 1 1 1 1 1 1 3 3 1 1.
    std::vector<int> runs = Scaled(CheckModules(0), 10);
    // 3.8 modules round to 4, read as 3 with the excess carried into the next element.
    runs[10] = 38;
    runs[11] = 22;
    EXPECT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), 0);
    // 4.4 modules then 3.5 modules: the carry makes the second one 5, which no pattern has.
    runs = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 44, 35, 10, 10};
    EXPECT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), -1);
    // A run above a quarter or below a 24th of the window is no check pattern.
    runs = Scaled(CheckModules(0), 10);
    runs[10] = 60;
    EXPECT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), -1);
    runs = Scaled(CheckModules(0), 24);
    runs[0] = 10;
    EXPECT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), -1);
    // Widths of a key that is not a pattern.
    runs = Scaled({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 1, 1}, 10);
    EXPECT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), -1);
}

// Each pattern with its last four modules shared out anew over the same total: a check value exactly when the
// new key is in the table, so a key that leaves the table only at its last elements is still no pattern.
TEST(CodeRSSLimited, KeysBesideACheckPatternReadOnlyAsTheirOwn) {
    const CodeRSSLimited decoder(1);
    for (int value = 0; value < 89; ++value) {
        const std::vector<int> modules = CheckModules(value);
        const int tailSum = modules[10] + modules[11] + modules[12] + modules[13];
        for (int code = 0; code < 81; ++code) {
            std::vector<int> variant = modules;
            for (int k = 0, rest = code; k < 4; ++k, rest /= 3) {
                variant[static_cast<size_t>(10 + k)] = rest % 3 + 1;
            }
            if (variant[10] + variant[11] + variant[12] + variant[13] != tailSum) {
                continue;
            }
            int64_t key = 0;
            for (const int m : variant) {
                key = key * 10 + m;
            }
            const auto found = std::find(kLimitedCheckPatterns.begin(), kLimitedCheckPatterns.end(), key);
            const int expected =
                found == kLimitedCheckPatterns.end() ? -1 : static_cast<int>(found - kLimitedCheckPatterns.begin());
            SCOPED_TRACE(std::to_string(key));
            EXPECT_EQ(decoder.DecodeCheckPattern(Scaled(variant, 3).data(), 0), expected);
        }
    }
}

// The check pattern read element by element through the shared capped module rounding, then looked up whole:
// the decoder's own rounding must give the same value for any widths, noisy ones included.
int ReferenceCheckValue(const std::vector<int>& runs) {
    long long t = 0;
    for (const int run : runs) {
        t += run;
    }
    if (t <= 0) {
        return -1;
    }
    int64_t key = 0;
    long long carry = 0;
    for (const int run : runs) {
        if (run < t / 24 || run > t / 4) {
            return -1;
        }
        const auto m = RoundModulesCapped(18LL * run + carry, t, 3);
        if (!m || m->modules < 1) {
            return -1;
        }
        key = key * 10 + m->modules;
        carry = m->remainder;
    }
    const auto found = std::find(kLimitedCheckPatterns.begin(), kLimitedCheckPatterns.end(), key);
    return found == kLimitedCheckPatterns.end() ? -1 : static_cast<int>(found - kLimitedCheckPatterns.begin());
}

TEST(CodeRSSLimited, CheckPatternRoundingMatchesTheSharedRounding) {
    const CodeRSSLimited decoder(1);
    std::mt19937 random(50);
    int found = 0;
    for (int round = 0; round < 400000; ++round) {
        std::vector<int> runs(14);
        if (round % 2 == 0) {
            // Near a pattern: each element jittered by up to a module at a random scale.
            const int scale = static_cast<int>(random() % 12) + 1;
            const std::vector<int> modules = CheckModules(static_cast<int>(random() % 89));
            for (size_t k = 0; k < 14; ++k) {
                runs[k] = std::max(0, modules[k] * scale + static_cast<int>(random() % (2 * scale + 1)) - scale);
            }
        } else {
            for (int& run : runs) {
                run = static_cast<int>(random() % 9);
            }
        }
        const int expected = ReferenceCheckValue(runs);
        found += expected >= 0 ? 1 : 0;
        ASSERT_EQ(decoder.DecodeCheckPattern(runs.data(), 0), expected) << ::testing::PrintToString(runs);
    }
    EXPECT_GT(found, 0);
}

// One element as the plain rounding gives it: bounds by integer division, then the shared capped rounding.
TEST(CodeRSSLimited, CheckElementRoundingMatchesTheDivision) {
    const auto check = [](long long run, long long t, long long carry) {
        SCOPED_TRACE(std::to_string(run) + " with " + std::to_string(carry) + " of " + std::to_string(t));
        long long modules = 0;
        long long next = 0;
        if (run >= t / 24 && run <= t / 4) {
            const auto m = RoundModulesCapped(18 * run + carry, t, 3);
            if (m && m->modules >= 1) {
                modules = m->modules;
                next = m->remainder;
            }
        }
        long long got = carry;
        ASSERT_EQ(CodeRSSLimited::CheckElementModules(run, t, got), modules);
        if (modules > 0) {
            ASSERT_EQ(got, next);
        }
    };
    for (long long t = 1; t <= 80; ++t) {
        for (long long run = -2; run <= t / 4 + 3; ++run) {
            for (long long carry = -2 * t; carry <= 2 * t; ++carry) {
                check(run, t, carry);
            }
        }
    }
    // Windows up to fourteen runs of the largest int.
    std::mt19937_64 random(50);
    for (int round = 0; round < 200000; ++round) {
        const long long t = 1 + static_cast<long long>(random() % (14ULL * INT_MAX));
        const long long run = static_cast<long long>(random() % static_cast<unsigned long long>(t / 3 + 1));
        const long long carry = static_cast<long long>(random() % static_cast<unsigned long long>(3 * t)) - t;
        check(run, t, carry);
    }
}

TEST(CodeRSSLimited, NarrowPairTestMatchesTheDivision) {
    for (long long d = -60; d <= 600; ++d) {
        for (long long a = -3; a <= d / 10 + 3; ++a) {
            for (const long long b : {a, d / 18, d / 24, d / 12 + 1}) {
                const auto inRange = [d](long long run) { return run >= d / 24 && run <= d / 12; };
                ASSERT_EQ(CodeRSSLimited::EndsInNarrowPair(a, b, d), inRange(a) && inRange(b))
                    << a << ", " << b << " of " << d;
                if (d > 0) {
                    ASSERT_EQ(CodeRSSLimited::EndsInNarrowPairOfPositive(a, b, d), inRange(a) && inRange(b))
                        << a << ", " << b << " of " << d;
                }
            }
        }
    }
    // Windows up to fourteen runs of the largest int, runs near the bounds.
    std::mt19937_64 random(67);
    for (int round = 0; round < 200000; ++round) {
        const long long d = 1 + static_cast<long long>(random() % (14ULL * INT_MAX));
        const long long bound = round % 2 == 0 ? d / 24 : d / 12;
        const long long a = bound + static_cast<long long>(random() % 5) - 2;
        const long long b = static_cast<long long>(random() % static_cast<unsigned long long>(d / 10 + 1));
        const auto inRange = [d](long long run) { return run >= d / 24 && run <= d / 12; };
        ASSERT_EQ(CodeRSSLimited::EndsInNarrowPairOfPositive(a, b, d), inRange(a) && inRange(b))
            << a << ", " << b << " of " << d;
    }
}

// Check patterns among noise: the search registers the windows the check-pattern reading accepts, in their order,
// and hints at the smallest of their totals.
TEST(CodeRSSLimited, FindFindersRegistersEveryCheckPatternOfANoisyLine) {
    std::mt19937 random(18);
    size_t registered = 0;
    for (int line = 0; line < 200; ++line) {
        std::vector<int> runs = {line % 2 == 0 ? 0 : 3};
        while (runs.size() < 600) {
            if (random() % 40 == 0) {
                if (runs.size() % 2 == 0) {
                    runs.push_back(1 + static_cast<int>(random() % 3));
                }
                const auto pattern =
                    Scaled(CheckModules(static_cast<int>(random() % 89)), 1 + static_cast<int>(random() % 4));
                runs.insert(runs.end(), pattern.begin(), pattern.end());
            } else {
                // Empty runs too: a window can round to a pattern that the bounds of its runs reject.
                runs.push_back(static_cast<int>(random() % (random() % 2 == 0 ? 3 : 9)));
            }
        }
        const int n = static_cast<int>(runs.size());
        std::vector<int> values;
        long long hint = INT_MAX;
        for (int i = runs[0] == 0 ? 2 : 0; i + 13 < n; i += 2) {
            long long d = 0;
            for (int k = i; k < i + 14; ++k) {
                d += runs[static_cast<size_t>(k)];
            }
            const auto narrow = [d](int run) { return run >= d / 24 && run <= d / 12; };
            const int v = CodeRSSLimited::DecodeCheckPattern(runs.data(), i);
            if (narrow(runs[static_cast<size_t>(i) + 12]) && narrow(runs[static_cast<size_t>(i) + 13]) && v >= 0) {
                values.push_back(v);
                hint = std::min(hint, d);
            }
        }
        SCOPED_TRACE(line);
        CodeRSSLimited decoder(1);
        EXPECT_EQ(decoder.FindFinders(0, 3, n, runs.data(), 90, 128, 0), hint);
        std::vector<int> found;
        const BandMap leading = decoder.GetOpenLeading();
        if (leading.contains(0)) {
            for (const EdgeLine* lead : leading.at(0)) {
                found.push_back(lead->GetPatternCode());
            }
        }
        EXPECT_EQ(found, values);
        registered += found.size();
    }
    EXPECT_GT(registered, 0u);
}

// The lane form of the window search and its portable twin against each window read on its own, on lines whose
// windows fall inside the 16-bit lanes, around their limit (a total of 390), beyond it, and with a negative run; and
// on patterns with pixels moved between their runs, whose widths still round to the pattern while a run lies outside
// the bounds.
TEST(CodeRSSLimited, FindCheckWindowsReadsWhatEachWindowReads) {
    struct Case {
        std::string name;
        int noise;     // noise runs are 0 to noise - 1 pixels
        int maxScale;  // check patterns at 1 to maxScale pixels a module
        int longRun;   // every 50th run this long, when not 0
        bool negative; // one run of -1 on the line
        int moved;     // up to this many pixels moved from one run of each pattern to its neighbour
    };
    const Case cases[] = {
        {"noise", 4, 3, 0, false, 0},
        {"wide noise", 9, 4, 0, false, 0},
        {"patterns near the limit", 30, 23, 0, false, 0},
        {"patterns beyond it", 60, 40, 0, false, 0},
        {"long runs", 6, 3, 5000, false, 0},
        {"a negative run", 6, 3, 0, true, 0},
        {"patterns with pixels moved", 4, 8, 0, false, 6},
    };
    std::mt19937 random(21);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        size_t read = 0;
        CodeRSSLimited decoder(1);
        CodeRSSLimited portable(1);
        portable.SetVectorPaths(false);
        for (int line = 0; line < 100; ++line) {
            std::vector<int> runs = {line % 2 == 0 ? 0 : 3};
            const size_t length = 20 + random() % 300;
            while (runs.size() < length) {
                if (random() % 20 == 0) {
                    const int scale = 1 + static_cast<int>(random() % static_cast<unsigned>(row.maxScale));
                    auto pattern = Scaled(CheckModules(static_cast<int>(random() % 89)), scale);
                    if (row.moved != 0) {
                        const size_t k = random() % 13;
                        const int pixels =
                            std::min(pattern[k], 1 + static_cast<int>(random() % static_cast<unsigned>(row.moved)));
                        pattern[k] -= pixels;
                        pattern[k + 1] += pixels;
                    }
                    runs.insert(runs.end(), pattern.begin(), pattern.end());
                } else if (row.longRun != 0 && random() % 50 == 0) {
                    runs.push_back(row.longRun);
                } else {
                    runs.push_back(static_cast<int>(random() % static_cast<unsigned>(row.noise)));
                }
            }
            if (row.negative) {
                runs[random() % runs.size()] = -1;
            }
            const int n = static_cast<int>(runs.size());
            const int s = runs[0] == 0 ? 2 : 0;
            std::vector<std::array<long long, 3>> expected;
            for (int i = s; i + 13 < n; i += 2) {
                long long d = 0;
                for (int k = i; k < i + 14; ++k) {
                    d += runs[static_cast<size_t>(k)];
                }
                const auto narrow = [d](int run) { return run >= d / 24 && run <= d / 12; };
                const int v = CodeRSSLimited::DecodeCheckPattern(runs.data(), i);
                if (d > 0 && narrow(runs[static_cast<size_t>(i) + 12]) && narrow(runs[static_cast<size_t>(i) + 13]) &&
                    v >= 0) {
                    expected.push_back({i, v, d});
                }
            }
            runs.push_back(0);
            std::vector<std::array<long long, 3>> found;
            for (const auto& window : decoder.FindCheckWindows(runs.data(), s, n)) {
                found.push_back({window.start, window.value, window.total});
            }
            ASSERT_EQ(found, expected) << "line " << line;
            found.clear();
            for (const auto& window : portable.FindCheckWindows(runs.data(), s, n)) {
                found.push_back({window.start, window.value, window.total});
            }
            ASSERT_EQ(found, expected) << "line " << line << ", portable";
            read += found.size();
        }
        EXPECT_GT(read, 0u);
    }
}

// Fewer than 14 runs from s hold no check window; nothing past the line's runs is read (asan preset).
TEST(CodeRSSLimited, FindCheckWindowsOfLinesShorterThanAWindowAreEmpty) {
    CodeRSSLimited decoder(1);
    for (const int s : {0, 2}) {
        for (int runCount = 0; runCount < s + 14; ++runCount) {
            const std::vector<int> runs(static_cast<std::size_t>(runCount), 5);
            EXPECT_TRUE(decoder.FindCheckWindows(runs.data(), s, runCount).empty()) << s << " " << runCount;
        }
    }
}

TEST(CodeRSSLimited, FindFindersLinksTheTwoEdgesOfACheckPattern) {
    struct Case {
        std::string name;
        std::vector<int> runs;
        int hint;
        size_t lines;
    };
    std::vector<int> pattern = Scaled(CheckModules(17), 5);
    std::vector<int> afterDark = {0, 7};
    afterDark.insert(afterDark.end(), pattern.begin(), pattern.end());
    std::vector<int> shifted = {9, 7};
    shifted.insert(shifted.end(), pattern.begin(), pattern.end());
    shifted.push_back(12);
    const std::vector<Case> cases = {
        {"pattern from the first run", pattern, 90, 1},
        {"pattern after a leading zero run", afterDark, 90, 1},
        {"pattern at index 2", shifted, 90, 1},
        {"thirteen runs", std::vector<int>(pattern.begin(), pattern.end() - 1), INT_MAX, 0},
        {"pattern at an odd index", std::vector<int>{0, 5, 5}, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeRSSLimited decoder(1);
        EXPECT_EQ(decoder.FindFinders(0, 3, static_cast<int>(c.runs.size()), c.runs.data(), 90, 128, 0), c.hint);
        const BandMap leading = decoder.GetOpenLeading();
        const BandMap trailing = decoder.GetOpenTrailing();
        ASSERT_EQ(leading.contains(0) ? leading.at(0).size() : 0u, c.lines);
        ASSERT_EQ(trailing.contains(0) ? trailing.at(0).size() : 0u, c.lines);
        if (c.lines == 1) {
            EdgeLine* lead = leading.at(0)[0];
            EdgeLine* trail = trailing.at(0)[0];
            EXPECT_EQ(lead->GetPatternCode(), 17);
            EXPECT_EQ(lead->GetLinks(), std::vector<EdgeLine*>{trail});
            EXPECT_EQ(trail->GetLinks(), std::vector<EdgeLine*>{lead});
            // The same pattern on the next line continues the lines without linking them twice.
            decoder.FindFinders(0, 4, static_cast<int>(c.runs.size()), c.runs.data(), 90, 128, 0);
            EXPECT_EQ(lead->GetLinks().size(), 1u);
            EXPECT_EQ(trail->GetLinks().size(), 1u);
        }
    }
}

int Weighted(const std::vector<int>& modules, bool left) {
    int sum = 0;
    int weight = 1;
    for (int k = 0; k < (left ? 0 : 14); ++k) {
        weight = weight * 3 % 89;
    }
    for (int m : modules) {
        sum += m * weight;
        weight = weight * 3 % 89;
    }
    return sum % 89;
}

// Each odd set with the first even set and each even set with the first odd set decodes to its value.
TEST(CodeRSSLimited, DecodeCharacterOfEveryWidthSet) {
    for (const DataBarGroup& g : kLimitedGroups) {
        SCOPED_TRACE("odd total " + std::to_string(g.oddModules));
        const auto odd = WidthSets(7, g.oddModules, g.widestOdd, g.narrowOdd);
        const auto even = WidthSets(7, g.evenModules, g.widestEven, g.narrowEven);
        const auto expect = [&](int oddRank, int evenRank, bool left) {
            SCOPED_TRACE("odd rank " + std::to_string(oddRank) + ", even rank " + std::to_string(evenRank));
            std::vector<int> modules;
            for (size_t k = 0; k < 7; ++k) {
                modules.push_back(odd[static_cast<size_t>(oddRank)][k]);
                modules.push_back(even[static_cast<size_t>(evenRank)][k]);
            }
            const auto widths = Scaled(modules, 2);
            const int got = CodeRSSLimited::DecodeCharacter(26, left, widths.data());
            if (oddRank >= g.oddSets || evenRank >= g.evenSets) {
                EXPECT_EQ(got, -1);
                return;
            }
            EXPECT_EQ(got, (g.firstValue + g.evenSets * oddRank + evenRank) * 100 + Weighted(modules, left));
        };
        for (int rank = 0; rank < static_cast<int>(odd.size()); ++rank) {
            expect(rank, 0, rank % 2 == 0);
        }
        for (int rank = 0; rank < static_cast<int>(even.size()); ++rank) {
            expect(0, rank, rank % 2 != 0);
        }
    }
}

TEST(CodeRSSLimited, DecodeCharacterRejectsEdgeSumsOutsideTwoToNine) {
    const std::vector<int> widths = {20, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(CodeRSSLimited::DecodeCharacter(26, true, widths.data()), -1);
    const std::vector<int> empty(14, 0);
    EXPECT_EQ(CodeRSSLimited::DecodeCharacter(26, true, empty.data()), -1);
}

EdgeLine Line(bool leading, int patternCode, int characterValue) {
    EdgeLine line(90, patternCode, Rect{0, 0, 36, 1}, leading, 14, 0.0, 128);
    line.SetCharacterValue(characterValue);
    return line;
}

TEST(CodeRSSLimited, DecodeEdgePairNeedsTheCheckValueOnBothLines) {
    CodeRSSLimited decoder(1);
    EdgeLine start = Line(true, 50, 7 * 100 + 80);
    EdgeLine end = Line(false, 50, 9 * 100 + 59);
    EXPECT_EQ(decoder.DecodeEdgePair(nullptr, &start, &end), 1);
    ASSERT_EQ(decoder.Results().size(), 1u);
    EXPECT_EQ(decoder.Results()[0]->GetText(), std::to_string(7LL * 2013571 + 9));
    EXPECT_EQ(decoder.Results()[0]->GetSymbologyIndex(), 19);
    EdgeLine otherStart = Line(true, 51, start.GetCharacterValue());
    EXPECT_EQ(decoder.DecodeEdgePair(nullptr, &otherStart, &end), 0);
    EdgeLine otherEnd = Line(false, 49, end.GetCharacterValue());
    EXPECT_EQ(decoder.DecodeEdgePair(nullptr, &start, &otherEnd), 0);
    EXPECT_EQ(decoder.Results().size(), 1u);
    EXPECT_EQ(decoder.FormatText("1501234567890"), "0115012345678907");
}

TEST(CodeRSSLimited, ALinkedValueMarksEveryLaterText) {
    CodeRSSLimited decoder(1);
    const long long value = 2015133531096LL + 42;
    EdgeLine start = Line(true, 0, static_cast<int>(value / 2013571) * 100);
    EdgeLine end = Line(false, 0, static_cast<int>(value % 2013571) * 100);
    ASSERT_EQ(decoder.DecodeEdgePair(nullptr, &start, &end), 1);
    EXPECT_EQ(decoder.Results()[0]->GetText(), "42");
    EXPECT_EQ(decoder.GetLinkageFlag(), 126);
    EXPECT_EQ(decoder.FormatText("42"), "~0100000000000420");
    EXPECT_EQ(decoder.FormatText("1501234567890"), "~0115012345678907");
}

TEST(CodeRSSLimited, FormatText) {
    struct Case {
        std::string text;
        std::string formatted;
    };
    for (const Case& c : {Case{"0", "0100000000000000"}, Case{"1501234567890", "0115012345678907"},
                          Case{"1999999999999", "0119999999999991"}}) {
        SCOPED_TRACE(c.text);
        CodeRSSLimited decoder(1);
        EXPECT_EQ(decoder.FormatText(c.text), c.formatted);
    }
}

TEST(CodeRSSLimited, ResultEdgesMoveOutwardByTwentyEightModules) {
    struct Case {
        int angle;
        int dx;
        int dy;
    };
    for (const Case& c : {Case{90, 56, 0}, Case{270, -56, 0}, Case{180, 0, 56}, Case{360, 0, -56}}) {
        SCOPED_TRACE(c.angle);
        const bool rows = c.angle == 90 || c.angle == 270;
        // A check pattern 36 px wide: 2 px a module.
        EdgeLine line(c.angle, 0, rows ? Rect{10, 20, 36, 1} : Rect{20, 10, 1, 36}, true, 14, 0.0, 128);
        ASSERT_EQ(line.Width(), 36);
        const auto before = line.ShiftAcross(28 * 36 / 18);
        EXPECT_EQ(before.first, c.dx);
        EXPECT_EQ(before.second, c.dy);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
