/*
 * Exercises a barcode decoder from raw run widths up to formatted text. Runs are first classified
 * into finders, which are stored as open leading or trailing edge lines. Eight-width characters
 * are then decoded into a value packed with a checksum remainder, and two edge lines are paired
 * into one number that gets its final text form. Expected values are worked out here from the
 * shared finder, group and weight tables. A decoder keeps its open finders, results and linkage
 * flag between calls, so cases that depend on that state start with a new one.
 */
#include "readers/bandscan/CodeRSS14.h"

#include "NoisyFinderLines.h"
#include "RegisterFinder.h"
#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/WidthSets.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::WidthSets;

int Count(const std::vector<int>& runs) {
    return static_cast<int>(runs.size());
}

// The first three runs total 112 and stand for 2 + 7 + 4 = 13 modules, about 8.6 units each. Their
// shares of 1.86, 7.43 and 3.71 must come out as whole modules that still add up to 13.
TEST(CodeRSS14, ClassifyFinderRoundsModulesWithCarry) {
    const CodeRSS14 decoder(1);
    const std::vector<int> runs = {16, 64, 32, 8, 8};
    FinderModules modules;
    EXPECT_EQ(decoder.ClassifyFinder(runs.data(), 0, true, &modules), 4);
    EXPECT_EQ(modules.widths[0], 2);
    EXPECT_EQ(modules.widths[1], 7);
    EXPECT_EQ(modules.widths[2], 4);
    // Mirrored: read from the last of the three runs back.
    const std::vector<int> mirrored = {8, 8, 32, 64, 16};
    EXPECT_EQ(decoder.ClassifyFinder(mirrored.data(), 2, false), 4);
}

TEST(CodeRSS14, ClassifiesEveryFinderAtSeveralScales) {
    const CodeRSS14 decoder(1);
    for (int value = 0; value < 9; ++value) {
        for (int scale : {1, 2, 3, 7}) {
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(scale));
            std::vector<int> runs;
            for (int w : kOmniFinders[static_cast<size_t>(value)]) {
                runs.push_back(w * scale);
            }
            EXPECT_EQ(decoder.ClassifyFinder(runs.data(), 0, true), value);
            // Reversing a row moves its first three widths to indices 2 to 4, which is why the
            // mirrored call starts at 2.
            const std::vector<int> mirrored(runs.rbegin(), runs.rend());
            EXPECT_EQ(decoder.ClassifyFinder(mirrored.data(), 2, false), value);
        }
    }
}

TEST(CodeRSS14, FindFindersRegistersLeadingAndTrailingFinders) {
    struct Case {
        std::string name;
        std::vector<int> runs;
        int hint;
        size_t leading;
        size_t trailing;
    };
    // The hint is the total width of the matching window, here 16 + 64 + 32 + 8 + 8 = 128, and
    // INT_MAX when nothing matches. A zero first run moves the search start to index 1, so five
    // runs then leave only four, too few for a window.
    const std::vector<Case> cases = {
        {"left finder at an even index", {16, 64, 32, 8, 8}, 128, 1, 0},
        {"right finder at an odd index", {5, 8, 8, 32, 64, 16}, 128, 0, 1},
        {"too few runs after a leading zero run", {0, 16, 64, 32, 8}, INT_MAX, 0, 0},
        {"no finder", {10, 10, 10, 10, 10, 10}, INT_MAX, 0, 0},
        // Closing zero-length runs leave a window with nothing to divide by.
        {"two zero runs at the end", {5, 40, 40, 0, 0}, INT_MAX, 0, 0},
        {"zero runs before a right finder", {0, 0, 0, 0, 80}, INT_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeRSS14 decoder(1);
        EXPECT_EQ(decoder.FindFinders(0, 3, Count(c.runs), c.runs.data(), 90, 128, 0), c.hint);
        const BandMap leading = decoder.GetOpenLeading();
        const BandMap trailing = decoder.GetOpenTrailing();
        EXPECT_EQ(leading.contains(0) ? leading.at(0).size() : 0u, c.leading);
        EXPECT_EQ(trailing.contains(0) ? trailing.at(0).size() : 0u, c.trailing);
        for (const BandMap* map : {&leading, &trailing}) {
            for (const auto& [band, lines] : *map) {
                for (const EdgeLine* line : lines) {
                    EXPECT_EQ(line->GetPatternCode(), 4);
                    // The address of the map being walked tells which direction its lines must
                    // report.
                    EXPECT_EQ(line->IsLeadingEdge(), map == &leading);
                }
            }
        }
    }
}

// Finders among noise: the search registers the same finders, in the same order and at the same places, as
// testing every window one after the other, and hints at the smallest total among them.
TEST(CodeRSS14, FindFindersMatchesTheWindowByWindowSearchOnNoisyLines) {
    // The fixed seed gives the same noisy lines on each run, so a failure can be repeated from its
    // line number.
    std::mt19937 random(14);
    std::size_t registered = 0;
    for (int line = 0; line < 200; ++line) {
        SCOPED_TRACE(line);
        const std::vector<int> runs = dravel::Test::NoisyFinderLine(random, line, kOmniFinders);
        const int n = Count(runs);
        CodeRSS14 expected(1);
        long long hint = INT_MAX;
        // Skipping a zero first run does not shift the parity: even indices still start leading
        // windows and odd ones trailing windows.
        for (int i = runs[0] == 0 ? 1 : 0; i + 4 < n; ++i) {
            // Widening to long long keeps sums of several large runs from overflowing int.
            const auto at = [&runs](int k) { return static_cast<long long>(runs[static_cast<std::size_t>(k)]); };
            const bool leading = i % 2 == 0;
            const long long wide = leading ? at(i + 1) + at(i + 2) : at(i + 2) + at(i + 3);
            const long long narrow = leading ? at(i + 3) + at(i + 4) : at(i) + at(i + 1);
            // The zero test must come first because it guards the divisions. The quotient is
            // truncated, so a ratio such as 9.9 still passes as 9, while 3.9 fails as 3.
            if (narrow == 0 || wide / narrow < 4 || wide / narrow > 9) {
                continue;
            }
            // A trailing window has its two narrow runs in front, so its three finder runs begin
            // two places later.
            const int value = expected.ClassifyFinder(runs.data(), leading ? i : i + 2, leading);
            if (value >= 0) {
                dravel::Test::RegisterFinder(expected, 0, 3, runs.data(), i, 5, 90, value, leading, 128, 0);
                hint = std::min(hint, at(i) + at(i + 1) + at(i + 2) + at(i + 3) + at(i + 4));
            }
        }
        CodeRSS14 decoder(1);
        EXPECT_EQ(decoder.FindFinders(0, 3, n, runs.data(), 90, 128, 0), hint);
        EXPECT_EQ(dravel::Test::OpenFinders(decoder), dravel::Test::OpenFinders(expected));
        registered += dravel::Test::OpenFinders(decoder).size();
    }
    // Without this check the comparison could pass on lines where neither search found anything.
    EXPECT_GT(registered, 0u);
}

// The eight module widths of a character from its odd and even sets, interleaved odd first.
std::vector<int> Interleave(const std::vector<int>& odd, const std::vector<int>& even, int scale) {
    std::vector<int> widths;
    for (size_t k = 0; k < 4; ++k) {
        widths.push_back(odd[k] * scale);
        widths.push_back(even[k] * scale);
    }
    return widths;
}

// Rows count from 1 while the weight table counts from 0. The widths were multiplied by the same
// scale, so the division gives back exact module counts.
int Checksum(const std::vector<int>& widths, int scale, int row) {
    int sum = 0;
    for (size_t k = 0; k < 8; ++k) {
        sum += widths[k] / scale * kOmniChecksumWeights[static_cast<size_t>(row - 1)][k];
    }
    return sum % 79;
}

// Each odd set with the first even set and each even set with the first odd set decodes to its value; odd sets
// ranked past the group's count (inside groups of 9 and 11 odd modules) decode to nothing.
TEST(CodeRSS14, DecodeCharacterOfEveryWidthSet) {
    struct Kind {
        int modules;
        const DataBarGroup* groups;
        size_t count;
    };
    const int scale = 3;
    for (const Kind& kind : {Kind{16, kOmniOutsideGroups.data(), kOmniOutsideGroups.size()},
                             Kind{15, kOmniInsideGroups.data(), kOmniInsideGroups.size()}}) {
        for (size_t gi = 0; gi < kind.count; ++gi) {
            const DataBarGroup& g = kind.groups[gi];
            SCOPED_TRACE(std::to_string(kind.modules) + " modules, odd total " + std::to_string(g.oddModules));
            const auto odd = WidthSets(4, g.oddModules, g.widestOdd, g.narrowOdd);
            const auto even = WidthSets(4, g.evenModules, g.widestEven, g.narrowEven);
            const auto expect = [&](int oddRank, int evenRank) {
                SCOPED_TRACE("odd rank " + std::to_string(oddRank) + ", even rank " + std::to_string(evenRank));
                const auto widths =
                    Interleave(odd[static_cast<size_t>(oddRank)], even[static_cast<size_t>(evenRank)], scale);
                const int row = kind.modules == 16 ? 1 : 2;
                const int got = CodeRSS14::DecodeCharacter(kind.modules, row, widths.data());
                // The early return leaves only the lambda, so the remaining ranks are still
                // checked.
                if (oddRank >= g.oddSets || evenRank >= g.evenSets) {
                    EXPECT_EQ(got, -1);
                    return;
                }
                // The two kinds rank their sets in opposite order: with 16 modules the even rank
                // moves fastest, with 15 the odd rank does. If evenSets were 10, odd rank 2 and
                // even rank 3 would add 23 to firstValue.
                const int value = kind.modules == 16 ? g.firstValue + g.evenSets * oddRank + evenRank
                                                     : g.firstValue + oddRank + g.oddSets * evenRank;
                // The remainder is below 79, so it fits in the two decimal digits under the value.
                EXPECT_EQ(got, value * 100 + Checksum(widths, scale, row));
            };
            for (int rank = 0; rank < static_cast<int>(odd.size()); ++rank) {
                expect(rank, 0);
            }
            for (int rank = 0; rank < static_cast<int>(even.size()); ++rank) {
                expect(0, rank);
            }
        }
    }
}

TEST(CodeRSS14, DecodeCharacterRejectsUnreadableWidths) {
    // The widths total 37 units for 16 modules, so each narrow run gets about 0.43 of a module and
    // the first nearly 13.
    const std::vector<int> wide = {30, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(CodeRSS14::DecodeCharacter(16, 1, wide.data()), -1);
    // All-zero widths give a total of zero, which must be refused and not used as a divisor.
    const std::vector<int> empty(8, 0);
    EXPECT_EQ(CodeRSS14::DecodeCharacter(16, 1, empty.data()), -1);
}

// Builds one half of a symbol. The character value uses the packed form, value times 100 plus
// checksum remainder.
EdgeLine Line(bool leading, int patternCode, int characterValue) {
    EdgeLine line(90, patternCode, Rect{0, 0, 30, 1}, leading, 5, 0.0, 128);
    line.SetCharacterValue(characterValue);
    return line;
}

TEST(CodeRSS14, DecodeEdgePairChecksTheFindersAgainstTheChecksum) {
    struct Case {
        int sum;
        int leftFinder;
        int rightFinder;
    };
    // The finders encode the sum as 9 * left + right, with codes 8 and 72 skipped. Thus 7 stays 7
    // (0, 7), 8 becomes 9 (1, 0), 70 becomes 71 (7, 8) and 71 becomes 73 (8, 1).
    for (const Case& c : {Case{7, 0, 7}, Case{8, 1, 0}, Case{71, 8, 1}, Case{0, 0, 0}, Case{70, 7, 8}}) {
        SCOPED_TRACE(c.sum);
        CodeRSS14 decoder(1);
        // The remainders add up to the sum, split between the two halves.
        EdgeLine leading = Line(true, c.leftFinder, 100 + c.sum / 2);
        EdgeLine trailing = Line(false, c.rightFinder, 200 + c.sum - c.sum / 2);
        EXPECT_EQ(decoder.DecodeEdgePair(nullptr, &leading, &trailing), 1);
        ASSERT_EQ(decoder.Results().size(), 1u);
        // The left half carries value 1 and the right half 2, and the left one is multiplied by
        // 4537077 before they are added.
        EXPECT_EQ(decoder.Results()[0]->GetText(), std::to_string(4537077LL + 2));
        // The modulo keeps the altered finder within 0 to 8. Each mismatched pair must return 0
        // and leave the results untouched.
        EdgeLine wrongLeft = Line(true, (c.leftFinder + 1) % 9, leading.GetCharacterValue());
        EXPECT_EQ(decoder.DecodeEdgePair(nullptr, &wrongLeft, &trailing), 0);
        EdgeLine wrongRight = Line(false, (c.rightFinder + 1) % 9, trailing.GetCharacterValue());
        EXPECT_EQ(decoder.DecodeEdgePair(nullptr, &leading, &wrongRight), 0);
        EXPECT_EQ(decoder.Results().size(), 1u);
    }
}

TEST(CodeRSS14, ALinkedSymbolSetsTheFlagForEveryLaterText) {
    CodeRSS14 decoder(1);
    // This has to run before the pair is decoded, since the flag raised then stays set in the
    // decoder and puts a "~" before later texts.
    EXPECT_EQ(decoder.FormatText("0950110153000"), "0109501101530003");
    // The value is 10^13 + 5: the part above thirteen digits raises the linkage flag and only 5
    // remains as text. Both halves have remainder 0, which matches finders 0 and 0.
    const long long value = 10000000000005LL;
    EdgeLine leading = Line(true, 0, static_cast<int>(value / 4537077) * 100);
    EdgeLine trailing = Line(false, 0, static_cast<int>(value % 4537077) * 100);
    ASSERT_EQ(decoder.DecodeEdgePair(nullptr, &leading, &trailing), 1);
    EXPECT_EQ(decoder.Results()[0]->GetText(), "5");
    EXPECT_EQ(decoder.GetLinkageFlag(), 1);
    EXPECT_EQ(decoder.FormatText("5"), "~0100000000000055");
    EXPECT_EQ(decoder.FormatText("0950110153000"), "~0109501101530003");
}

TEST(CodeRSS14, FormatText) {
    struct Case {
        std::string digits;
        std::string text;
    };
    // Digits are padded to thirteen, prefixed with "01" and followed by a check digit using
    // weights 3 and 1 from the right. For 12345 that is 15 + 4 + 9 + 2 + 3 = 33, so 7 completes
    // the ten; a sum of 0 gives 0, not 10.
    for (const Case& c : {Case{"0", "0100000000000000"}, Case{"12345", "0100000000123457"},
                          Case{"9999999999999", "0199999999999997"}, Case{"0950110153000", "0109501101530003"}}) {
        SCOPED_TRACE(c.digits);
        CodeRSS14 decoder(1);
        EXPECT_EQ(decoder.FormatText(c.digits), c.text);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
