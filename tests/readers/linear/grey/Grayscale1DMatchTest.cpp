/*
 * Tests the matching steps behind the grey decoders, each on small inputs whose result can be
 * worked out by hand. Edges are linked into chains at the spacing of one character, patterns are
 * scored against the profile at a given origin, and scored candidates are joined into the chain of
 * symbols that is read. A lower score is a better match, and the value -1 means that no pattern
 * could be scored. Matching and scanning need a decoder with its profile attached and its module
 * width set.
 */
#include "readers/linear/grey/Grayscale1DMatch.h"

#include "readers/linear/grey/Grayscale1DDecoders.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Grayscale1D::Code128;
using Solvaren::Grayscale1D::EAN13;

// The polarity is 0 throughout, as these tests vary nothing but the positions.
std::vector<ProfileEdge> EdgesAt(const std::vector<float>& positions) {
    std::vector<ProfileEdge> edges;
    for (const float p : positions) {
        edges.push_back({0, p});
    }
    return edges;
}

std::vector<float> Evenly(float first, float step, int count) {
    std::vector<float> positions;
    for (int i = 0; i < count; ++i) {
        // Each position is computed from its index and not by repeated adding, so whole-number
        // steps stay exact and chains can be compared with ==.
        positions.push_back(first + step * static_cast<float>(i));
    }
    return positions;
}

TEST(Grayscale1DMatch, FindNearestEdgeTakesTheFirstOfTheNearest) {
    const std::vector<ProfileEdge> edges = EdgesAt({10, 20, 30});
    struct Row {
        const char* name;
        float x;
        std::size_t index;
    };
    const Row rows[] = {
        {"before the first", -5, 0},     {"on an edge", 20, 1},     {"nearer the later", 26, 2},
        {"halfway: the earlier", 25, 1}, {"after the last", 99, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindNearestEdge(edges, row.x), row.index);
    }
    // An empty list gives 0, the same index as a hit on the first edge, so the caller has to check
    // for edges before using it.
    EXPECT_EQ(FindNearestEdge({}, 3), 0u);
}

TEST(Grayscale1DMatch, FitEdgeChainCases) {
    EAN13 ean;
    struct Row {
        const char* name;
        std::vector<float> edges;
        std::size_t endStart;
        unsigned periods;
        float moduleGuess;
        unsigned stride;
        std::vector<float> chain; // empty: no chain
    };
    // The chain runs from 0 to 100 in steps of 10 and breaks off because 110 is missing. The edges
    // reach to 200, so it covers exactly half of their span, which is enough. The extra edge at
    // 230 lowers that to 100 / 230, and the chain is refused.
    std::vector<float> halfCovered = Evenly(0, 10, 11);
    halfCovered.insert(halfCovered.end(), {150, 171, 200});
    std::vector<float> underHalf = halfCovered;
    underHalf.push_back(230);
    // An EAN-13 character has 7 modules, so a module guess of 2 looks for links 14 apart and a
    // guess of 10 / 7 for links 10 apart. Six periods need seven positions. With stride 2 a single
    // link already needs three edges, and the first row has two.
    const Row rows[] = {
        {"fewer than stride + 1 edges", {0, 10}, 1, 6, 1, 2, {}},
        {"periods 6: seven links", Evenly(0, 14, 7), 1, 6, 2, 1, Evenly(0, 14, 7)},
        {"periods 6: six links refused", Evenly(0, 14, 6), 1, 6, 2, 1, {}},
        {"periods 1000: half the edge span", halfCovered, 1, 1000, 10.0f / 7, 1, Evenly(0, 10, 11)},
        {"periods 1000: under half refused", underHalf, 1, 1000, 10.0f / 7, 1, {}},
        {"module guess 0", Evenly(0, 14, 7), 1, 6, 0, 1, {}},
        {"negative module guess", Evenly(0, 14, 7), 1, 6, -2, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EdgeChain chain =
            FitEdgeChain(ean, EdgesAt(row.edges), 0, row.endStart, row.periods, row.moduleGuess, 0, row.stride, 1);
        EXPECT_EQ(chain.positions, row.chain);
        // A refused chain has all its measures at 0, so no half-computed estimate can be mistaken
        // for a result.
        if (row.chain.empty()) {
            EXPECT_EQ(chain.moduleEstimate, 0);
            EXPECT_EQ(chain.coverage, 0);
            EXPECT_EQ(chain.meanDeviation, 0);
        } else {
            // The module width is the mean link divided by the 7 modules of a character: positions
            // 0 to 84 have six links of 14, which gives 2.
            EXPECT_FLOAT_EQ(chain.moduleEstimate,
                            (row.chain.back() - row.chain.front()) / float(row.chain.size() - 1) / 7);
        }
    }
    // A negative first start converts to a huge index: nothing is tried.
    EXPECT_TRUE(
        FitEdgeChain(ean, EdgesAt(Evenly(0, 14, 7)), static_cast<std::size_t>(-1), 7, 6, 2, 0, 1, 1).positions.empty());
}

TEST(Grayscale1DMatch, CollectEdgeChainsKeepsEachChainOnceAndDropsSkippingChains) {
    EAN13 ean;
    // The repeated 10 makes the first period one edge longer or not: both offsets reach the same chain.
    const std::vector<ProfileEdge> repeated = EdgesAt({0, 10, 10, 20, 30, 40});
    // Whichever 10 is used, the positions are equal, so chains have to be compared by position and
    // not by edge index to find the duplicate.
    const std::vector<EdgeChain> chains = CollectEdgeChains(ean, repeated, 0, 1, 4, 1, 1);
    const std::vector<float> expected{0, 10, 20, 30, 40};
    EXPECT_EQ(std::count_if(chains.begin(), chains.end(),
                            [&](const EdgeChain& chain) { return chain.positions == expected; }),
              1);

    // With the extra stride every link skips one edge: those chains go, the ones of the plain stride stay.
    const std::vector<EdgeChain> even = CollectEdgeChains(ean, EdgesAt(Evenly(0, 10, 11)), 0, 2, 3, 2, 1);
    // Two chains remain, one for each of the two starting edges. Links of 20 over edges 10 apart
    // are the plain stride of 2; a chain that skipped one more edge per link would show 30.
    ASSERT_EQ(even.size(), 2u);
    for (const EdgeChain& chain : even) {
        EXPECT_EQ(chain.offset, 0);
        EXPECT_FLOAT_EQ(chain.positions[1] - chain.positions[0], 20);
    }
}

// A profile of the pattern's ideal levels, with its margins, starting at origin: before it the colour opposite
// to the leading margin, after it the colour following the trailing margin.
std::vector<float> IdealProfile(std::span<const int> widths, int side, int module, int origin) {
    const PatternModel model = BuildPatternModel(widths, side, static_cast<float>(module));
    // The first breakpoint holds the level of the leading margin. The samples before it get the
    // opposite level, so the margin itself begins with a clear change.
    std::vector<float> profile(static_cast<std::size_t>(origin), static_cast<float>(1 - model.breakpoints[0].level));
    for (std::size_t j = 0; j < model.widths.size(); ++j) {
        profile.insert(profile.end(), static_cast<std::size_t>(model.widths[j] * module),
                       static_cast<float>(model.breakpoints[j].level));
    }
    // Four further modules keep the window clear of the end of the profile, so the pattern is not
    // refused for lack of samples.
    profile.insert(profile.end(), static_cast<std::size_t>(4 * module),
                   static_cast<float>(model.breakpoints.back().level));
    return profile;
}

TEST(Grayscale1DMatch, IdealProfilesScoreBestOnTheirOwnPattern) {
    struct Row {
        const char* name;
        PatternTable table;
        int side;
        int count;
    };
    // Left EAN digits come in odd and even form, 20 patterns, while right digits have 10. The 107
    // Code 128 patterns include the starts and the stop.
    const Row rows[] = {
        {"EAN left half", kEanDigitTable, 1, 20},
        {"EAN right half", kEanDigitTable, 0, 10},
        {"Code 128", kCode128Table, 0, 107},
    };
    constexpr int kModule = 4;
    constexpr int kOrigin = 6;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < row.count; ++k) {
            SCOPED_TRACE(k);
            const std::vector<float> profile = IdealProfile(row.table[std::size_t(k)], row.side, kModule, kOrigin);
            Code128 decoder;
            // Matching works on the profile alone, so no edges are attached. The profile is handed
            // over by address and has to live as long as the decoder uses it.
            decoder.Attach(&profile, nullptr);
            decoder.SetModuleWidth(kModule);
            // The profile is read as the straight lines between its samples, so each change of level between the
            // margins and the first sample after them costs half a sample: the least any profile can score.
            const int elements = static_cast<int>(row.table[std::size_t(k)].size()) + 2;
            // Dividing by the module width turns samples into modules. An EAN digit has 4 elements
            // and 2 margins, so its floor is 0.5 * 6 / 4 = 0.75; a Code 128 symbol with 6 elements
            // gets 0.5 * 8 / 4 = 1.
            const float floor = 0.5f * static_cast<float>(elements) / kModule;
            const PatternMatch best = MatchPatternAt(decoder, row.side, row.table, row.count, kOrigin);
            EXPECT_EQ(best.value, k);
            EXPECT_FLOAT_EQ(best.score, floor);
            for (int other = 0; other < row.count; ++other) {
                if (other == k) {
                    continue;
                }
                // The table is cut down to one foreign pattern, whose index is then 0. Its score
                // has to be strictly above the floor, so the right pattern wins by its score and
                // not by coming first in the table.
                const PatternMatch alone =
                    MatchPatternAt(decoder, row.side, row.table.subspan(std::size_t(other), 1), 1, kOrigin);
                ASSERT_EQ(alone.value, 0) << other;
                EXPECT_GT(alone.score, floor) << other;
            }
        }
    }
}

TEST(Grayscale1DMatch, MatchPatternAtLeavesUnfitPositionsUnscored) {
    struct Row {
        const char* name;
        std::vector<float> profile;
        float origin;
    };
    // A flat window has no contrast to scale by, whether grey or black. From origin 40 the 11
    // modules of 2 samples would need the profile up to 62, and from -3 they would begin before
    // its first sample.
    const Row rows[] = {
        {"flat window", std::vector<float>(100, 0.5f), 10},
        {"flat black", std::vector<float>(100, 0.0f), 0},
        {"pattern runs past the end", IdealProfile(kCode128Table[5], 0, 2, 4), 40},
        {"negative origin", IdealProfile(kCode128Table[5], 0, 2, 4), -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Code128 decoder;
        decoder.Attach(&row.profile, nullptr);
        decoder.SetModuleWidth(2);
        EXPECT_EQ(MatchPatternAt(decoder, 0, kCode128Table, 107, row.origin).value, -1);
    }
}

TEST(Grayscale1DMatch, ModelProfileAreaPieces) {
    struct Row {
        const char* name;
        std::vector<float> profile;
        std::vector<ModelBreakpoint> breakpoints;
        float area;
    };
    // The area lies between the model's level and the straight lines through the samples. In the
    // first row that is 2 samples times 0.75. In the second the line crosses 0.5 halfway and
    // leaves two triangles of 0.125. In the third the piece from 0.25 to sample 1 and the piece
    // from sample 0 to 0.75 add 0.75 each.
    const Row rows[] = {
        {"level above a flat profile", {0.25f, 0.25f, 0.25f, 0.25f}, {{0.5, 1}, {2.5, 0}}, 1.5f},
        {"crossing inside a piece", {0, 1}, {{0, 0.5}, {1, 0}}, 0.25f},
        {"element between two samples: both end pieces count", {0, 0}, {{0.25, 1}, {0.75, 0}}, 1.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatternModel model;
        model.breakpoints = row.breakpoints;
        EXPECT_FLOAT_EQ(ModelProfileArea(model, row.profile, 0), row.area);
    }
}

TEST(Grayscale1DMatch, SelectCandidateChainCases) {
    struct Row {
        const char* name;
        std::vector<std::pair<float, int>> nodes; // key, value
        int chainLength;
        std::vector<int> values; // of the chain returned
    };
    // With a module width of 1 the next Code 128 symbol is expected 11 further on. In the first
    // row the stop at 22 ends the chain, so 33 and 44 are left out although more links were asked
    // for. In the second nothing lies near 22, and the candidate at 30 is taken instead.
    const Row rows[] = {
        {"ends at the first stop", {{0, 104}, {11, 5}, {22, 106}, {33, 7}, {44, 8}}, 5, {104, 5, 106}},
        {"a missing neighbour takes the next beyond the window", {{0, 104}, {11, 5}, {30, 6}}, 3, {104, 5, 6}},
        {"one position: no chain", {{7, 104}}, 3, {}},
        {"single candidates are no chain", {{0, 104}, {50, 5}}, 1, {}},
        {"empty map", {}, 3, {}},
    };
    Code128 decoder;
    decoder.SetModuleWidth(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CandidateMap map;
        for (const auto& [key, value] : row.nodes) {
            // The candidates differ in nothing but value and position, so the spacing of the keys
            // decides which ones are linked.
            map[key] = SymbolCandidate{value, 0, key};
        }
        std::vector<int> values;
        for (const SymbolCandidate& candidate : SelectCandidateChain(map, decoder, row.chainLength, 0)) {
            values.push_back(candidate.value);
        }
        EXPECT_EQ(values, row.values);
    }
}

TEST(Grayscale1DMatch, ScanRefusesStepsThatWouldNeverEnd) {
    const std::vector<float> profile(200, 0.5f);
    Code128 decoder;
    decoder.Attach(&profile, nullptr);
    decoder.SetModuleWidth(2);
    const std::vector<float> starts{20, 42};
    // A scan moves on by adding the step. 0 stays in place, -1 runs away from the end, and 1e-30
    // is lost when added to a float like 20, whose neighbours lie about 0.000002 apart. The call
    // has to return an empty result for each instead of looping.
    for (const float step : {0.0f, -1.0f, 1e-30f}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(ScanSymbolCandidates(decoder, starts, kCode128Table, 0, 107, step, 2, 0).empty());
    }
}

}} // namespace
