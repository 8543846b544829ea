/*
 * Feeds small hand-made profiles to Histo and checks the rising and falling flanks it finds in
 * them. Each test builds its profile through Of, then compares flank heights and positions with
 * values worked out by hand, either through ExpectFlanks or directly on a returned window. The
 * later tests use those flanks further: to measure element widths, pick the strongest, restore
 * dropped ones and estimate the period. A flank's position is the index of the value after the
 * step, so a rise from index 0 to 1 lies at 1.0.
 */
#include "readers/bandscan/Histo.h"

#include "readers/bandscan/EdgeLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

struct Flank {
    int height;
    double position;
};

std::vector<Flank> Flanks(const std::vector<std::unique_ptr<Histo::Ascent>>& list) {
    std::vector<Flank> out;
    for (const auto& flank : list) {
        out.push_back({flank->height, flank->position});
    }
    return out;
}

void ExpectFlanks(const std::vector<std::unique_ptr<Histo::Ascent>>& list, const std::vector<Flank>& expected) {
    const std::vector<Flank> got = Flanks(list);
    // The sizes must match before the loop, which indexes expected by got's length. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].height, expected[i].height);
        EXPECT_DOUBLE_EQ(got[i].position, expected[i].position);
    }
}

// In calls such as Of({0, 5, 5, 0}) the vector is gone once the statement ends, so Histo must not
// need this pointer after construction. An empty vector gives size 0 and possibly a null pointer.
Histo Of(const std::vector<int>& values) {
    return Histo(values.data(), static_cast<int>(values.size()));
}

// A line whose width is the given number of pixels.
EdgeLine LineOfWidth(int width) {
    return EdgeLine(90, 0, Rect{0, 0, width, 1}, true, 5, 0.0, 128);
}

TEST(Histo, OneBumpIsOneAscentAndOneDescent) {
    const Histo histo = Of({0, 5, 5, 0});
    ExpectFlanks(histo.Ascents(), {{5, 1.0}});
    ExpectFlanks(histo.Descents(), {{5, 3.0}});
    EXPECT_TRUE(histo.Dropped().empty());
}

TEST(Histo, FlanksAreChangeWeighted) {
    // Rising by 2 at 1, 6 at 2 and 4 at 3; falling by 3 at 4 and 5 at 5; the fall before the first rise is not kept.
    const Histo histo = Of({-4, -2, 4, 8, 5, 0});
    // The height is the whole climb, 2 + 6 + 4 = 12, and the position is 26 / 12, about 2.17.
    ExpectFlanks(histo.Ascents(), {{12, (2 * 1 + 6 * 2 + 4 * 3) / 12.0}});
    ExpectFlanks(histo.Descents(), {{8, (3 * 4 + 5 * 5) / 8.0}});
}

TEST(Histo, AProfileThatNeverRisesHasNoFlanks) {
    for (const std::vector<int>& values : {std::vector<int>{0, 0, -3, -7}, std::vector<int>{-1}, std::vector<int>{}}) {
        SCOPED_TRACE(values.size());
        Histo histo = Of(values);
        EXPECT_TRUE(histo.Ascents().empty());
        EXPECT_TRUE(histo.Descents().empty());
        int out[8] = {};
        const EdgeLine line = LineOfWidth(10);
        // Without flanks there is nothing to measure, and the result is -1 rather than a count of
        // 0.
        EXPECT_EQ(histo.MeasureElements(3, out, line), -1);
    }
}

TEST(Histo, AWeakAscentIsDroppedWithTheWeakerNeighbouringDescent) {
    // Bumps of 100, 5 (below a tenth) and 100; the descent after the weak bump is the weaker neighbour.
    const Histo histo = Of({0, 100, 0, 5, 0, 100, 0});
    ExpectFlanks(histo.Ascents(), {{100, 1.0}, {100, 5.0}});
    ExpectFlanks(histo.Descents(), {{100, 2.0}, {100, 6.0}});
    // The weak ascent at 3 has descents at 2 (height 100) and 4 (height 5) beside it. The one at 4
    // goes with it, so ascents and descents stay paired.
    ExpectFlanks(histo.Dropped(), {{5, 3.0}, {5, 4.0}});
}

TEST(Histo, MeasureElementsWalksGroups) {
    // Two groups of bar, space, bar, each 10 positions long.
    std::vector<int> values(20, 0);
    for (int i : {2, 3, 6, 7, 12, 13, 16, 17}) {
        values[static_cast<size_t>(i)] = 10;
    }
    Histo histo = Of(values);
    const EdgeLine line = LineOfWidth(10);
    ASSERT_EQ(line.Width(), 10);
    int out[16] = {};
    // The flanks lie at 2, 4, 6, 8, 12, 14, 16 and 18, which leaves seven gaps. Each position
    // counts 100 here, so the gap of 4 between the groups, from 8 to 12, becomes 400.
    ASSERT_EQ(histo.MeasureElements(3, out, line), 7);
    EXPECT_EQ(std::vector<int>(out, out + 7), (std::vector<int>{200, 200, 200, 400, 200, 200, 200}));
}

TEST(Histo, SelectStrongestKeepsTheHighestFlanks) {
    // Three bars where two are expected; the middle one is far weaker.
    const Histo histo = Of({0, 100, 0, 30, 0, 100, 0});
    const auto window = histo.SelectStrongest(0, 2, 3);
    ASSERT_TRUE(window.has_value());
    ASSERT_EQ(window->first.size(), 2u);
    EXPECT_DOUBLE_EQ(window->first[0]->position, 1.0);
    EXPECT_DOUBLE_EQ(window->first[1]->position, 5.0);
    // Asking for all three of the three bars yields no window.
    EXPECT_FALSE(histo.SelectStrongest(0, 3, 3).has_value());
}

TEST(Histo, RecoverDroppedPutsTheMissingFlankBack) {
    const Histo histo = Of({0, 100, 0, 5, 0, 100, 0});
    const auto window = histo.RecoverDropped(0, 1, 1);
    ASSERT_TRUE(window.has_value());
    ASSERT_EQ(window->first.size(), 3u);
    EXPECT_DOUBLE_EQ(window->first[1]->position, 3.0);
    EXPECT_DOUBLE_EQ(window->second[1]->position, 4.0);
    // Only one ascent and one descent were dropped, so a last argument of 2 cannot be met.
    EXPECT_FALSE(histo.RecoverDropped(0, 1, 2).has_value());
}

TEST(Histo, EstimatePeriodsMergesNearCandidates) {
    std::vector<int> values(20, 0);
    for (int i : {2, 3, 6, 7, 12, 13, 16, 17}) {
        values[static_cast<size_t>(i)] = 10;
    }
    const Histo histo = Of(values);
    const auto periods = histo.EstimatePeriods(3);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_DOUBLE_EQ(periods[0].first, 4.0);
    EXPECT_EQ(periods[0].second, 14);
}

// The band around 100 includes its limits: 95 and 105 are near, 94 and 106 are not.
TEST(Histo, NearRatio) {
    struct Case {
        double a, b;
        bool near;
    };
    for (const Case& c : {Case{94, 100, false}, Case{106, 100, false}, Case{95, 100, true}, Case{105, 100, true},
                          Case{100, 100, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + "/" + std::to_string(c.b));
        EXPECT_EQ(NearRatio(c.a, c.b), c.near);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
