/*
 * Checks the intensity histogram: its mean, level count, largest bin, two-peak test, threshold
 * correction and the list of further thresholds. Filled builds a histogram from intensity and
 * count pairs, and the tests then analyse it and compare the results. Analysis runs once per
 * histogram and its results stay fixed afterwards, so readings have to be counted before Analyse
 * or GetThresholds is called.
 */
#include "readers/bandscan/Rainbow.h"

#include <gtest/gtest.h>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

struct Readings {
    int intensity;
    int count;
};

// Goes through Count once per pixel, as {90, 50} makes fifty calls, and returns the histogram not
// yet analysed.
Rainbow Filled(const std::vector<Readings>& readings) {
    Rainbow rainbow;
    for (const Readings& r : readings) {
        for (int k = 0; k < r.count; ++k) {
            rainbow.Count(r.intensity);
        }
    }
    return rainbow;
}

TEST(Rainbow, AFreshHistogram) {
    Rainbow rainbow;
    EXPECT_FALSE(rainbow.IsAnalysed());
    EXPECT_EQ(rainbow.GetMean(), 128);
    EXPECT_FALSE(rainbow.HasTwoPeaks());
    EXPECT_EQ(rainbow.CorrectThreshold(300), 300);
    rainbow.Analyse();
    EXPECT_TRUE(rainbow.IsAnalysed());
    // With no readings there is nothing to average, so the mean keeps its starting 128 after the
    // analysis.
    EXPECT_EQ(rainbow.GetMean(), 128);
    EXPECT_EQ(rainbow.GetLevelCount(), 0);
    EXPECT_EQ(rainbow.GetMaxCount(), -1);
    EXPECT_FALSE(rainbow.HasTwoPeaks());
    EXPECT_EQ(rainbow.CorrectThreshold(77), 77);
    EXPECT_TRUE(rainbow.GetThresholds().empty());
}

TEST(Rainbow, CorrectThreshold) {
    struct Row {
        const char* name;
        std::vector<Readings> readings;
        int levels;
        bool twoPeaks;
        int threshold;
        int corrected;
    };
    // With exactly two levels a threshold must lie strictly between them. Otherwise it becomes
    // their midpoint, (0 + 255) / 2 = 127 in integers, so 1 stays 1 while 0, 255 and 300 turn into
    // 127. With one or three levels even 300 comes back unchanged.
    const Row rows[] = {
        {"two levels, threshold between", {{0, 50}, {255, 70}}, 2, true, 128, 128},
        {"two levels, threshold at the low level", {{0, 50}, {255, 70}}, 2, true, 0, 127},
        {"two levels, threshold at the high level", {{0, 50}, {255, 70}}, 2, true, 255, 127},
        {"two levels, threshold above both", {{0, 50}, {255, 70}}, 2, true, 300, 127},
        {"two levels, threshold just inside", {{0, 50}, {255, 70}}, 2, true, 1, 1},
        {"one level", {{90, 50}}, 1, false, 300, 300},
        {"three levels", {{10, 5}, {20, 5}, {200, 5}}, 3, false, 5, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rainbow rainbow = Filled(row.readings);
        rainbow.Analyse();
        EXPECT_EQ(rainbow.GetLevelCount(), row.levels);
        EXPECT_EQ(rainbow.HasTwoPeaks(), row.twoPeaks);
        EXPECT_EQ(rainbow.CorrectThreshold(row.threshold), row.corrected);
    }
    Rainbow three = Filled({{10, 5}, {20, 5}, {200, 5}});
    three.Analyse();
    EXPECT_EQ(three.GetFirstLevel(), 10); // set, even though there are three levels
    EXPECT_EQ(three.GetSecondLevel(), 20);
    Rainbow bitonal = Filled({{0, 2}, {255, 3}});
    bitonal.Analyse();
    EXPECT_EQ(bitonal.GetFirstLevel(), 0);
    EXPECT_EQ(bitonal.GetSecondLevel(), 255);
    // (2 * 0 + 3 * 255) / 5 = 153.
    EXPECT_EQ(bitonal.GetMean(), 153);
    EXPECT_EQ(bitonal.GetMaxCount(), 3);
}

TEST(Rainbow, GetThresholds) {
    struct Row {
        const char* name;
        std::vector<Readings> readings;
        std::vector<int> thresholds;
    };
    // Order counts in the comparison. In the grey row the mean comes first, 4400 / 30 = 146 in
    // integers, then the levels below it, 144 and 96, then 208 above it.
    const Row rows[] = {
        {"bitonal, mean between 1 and 254", {{0, 100}, {255, 100}}, {}},
        {"2048 at 0 and 5 at 150", {{0, 2048}, {150, 5}}, {0, 160}},
        {"2048 at 0 and 2 at 150: not above the limit", {{0, 2048}, {150, 2}}, {0}},
        {"grey levels in both directions", {{100, 10}, {140, 10}, {200, 10}}, {146, 144, 96, 208}},
        {"mean at 128 crosses nothing", {{128, 10}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rainbow rainbow = Filled(row.readings);
        // No Analyse call comes before this one, because GetThresholds runs the analysis itself.
        EXPECT_EQ(rainbow.GetThresholds(), row.thresholds);
        EXPECT_TRUE(rainbow.IsAnalysed());
    }
}

TEST(Rainbow, IsAnalysedOnce) {
    Rainbow rainbow = Filled({{0, 10}, {255, 10}});
    rainbow.Analyse();
    Rainbow more = Filled({{100, 40}});
    rainbow.Add(more);
    EXPECT_EQ(rainbow.Bin(100), 40u);
    rainbow.Count(100);
    // Intensities outside 0..255 must leave the bins alone, so bin 100 holds 40 + 1 = 41 below.
    rainbow.Count(-1);
    rainbow.Count(256);
    EXPECT_EQ(rainbow.Bin(100), 41u);
    // The second call changes nothing: the results still describe the twenty readings at 0 and
    // 255, with a mean of 127 and a largest count of 10, although bin 100 now holds 41.
    rainbow.Analyse();
    EXPECT_EQ(rainbow.GetLevelCount(), 2);
    EXPECT_EQ(rainbow.GetMaxCount(), 10);
    EXPECT_EQ(rainbow.GetMean(), 127);
    EXPECT_TRUE(rainbow.HasTwoPeaks());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
