#include "readers/linear/postal/PostalBars.h"

#include "core/Histogram.h"
#include "support/BitmapGrid.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// One bar of a band profile: its first bin, its width in bins and its height.
struct ProfileBar {
    int start;
    int width = 2;
    std::int64_t height = 10;
};

// A band profile with the bars' peaks found as the readers find bar peaks.
Histogram BarProfile(int bins, const std::vector<ProfileBar>& bars) {
    Histogram profile;
    EXPECT_EQ(profile.Allocate(bins), 0);
    for (const ProfileBar& bar : bars) {
        for (int k = 0; k < bar.width; ++k) {
            profile.AddToBin(bar.start + k, bar.height);
        }
    }
    EXPECT_EQ(profile.FindPeaks(256, profile.GetMaximum() / 8), 0);
    return profile;
}

// Two-bin bars every 6 bins from bin 8: a pitch of 6.
std::vector<ProfileBar> RegularBars(int count) {
    std::vector<ProfileBar> bars;
    for (int i = 0; i < count; ++i) {
        bars.push_back({8 + 6 * i});
    }
    return bars;
}

TEST(PostalBars, ProfileAcrossHorizontalRow) {
    // Ink on rows 20 to 39; the profile starts two widths above the line and steps down one row per bin.
    OwnedBitmap image = Solvaren::Test::BitmapFilled(200, 60, false);
    for (int y = 20; y < 40; ++y) {
        for (int x = 10; x < 190; x += 4) {
            Solvaren::Test::SetInk(image, x, y, true);
            Solvaren::Test::SetInk(image, x + 1, y, true);
        }
    }
    RowProfile row;
    ASSERT_TRUE(ProfileAcrossRow(image.view, {10, 30}, {190, 30}, 20, &row));
    EXPECT_EQ(row.length, 180);
    EXPECT_EQ(row.histogram.GetBinCount(), 80);
    EXPECT_EQ(row.histogram.GetBin(29), 0);
    EXPECT_EQ(row.histogram.GetBin(30), 90);
    EXPECT_EQ(row.histogram.GetBin(49), 90);
    EXPECT_EQ(row.histogram.GetBin(50), 0);

    const BarcodeResult band = FrameBand(row, 5, -5);
    EXPECT_EQ(band.GetPoint1(), IntPoint(10, 25));
    EXPECT_EQ(band.GetPoint2(), IntPoint(190, 25));
    EXPECT_EQ(band.GetPoint3(), IntPoint(190, 35));
    EXPECT_EQ(band.GetPoint4(), IntPoint(10, 35));
    EXPECT_EQ(band.GetSkewConst(), 0);
    EXPECT_EQ(band.GetValueLength(), 1);
    EXPECT_EQ(band.GetValue()[0], 0);
    EXPECT_TRUE(band.GetChecksumValid());
    EXPECT_FALSE(band.IsValid());
}

TEST(PostalBars, ProfileAcrossRowWithoutExtentIsSkipped) {
    // Member centres on one point give a line of length 0, which would divide by zero; a width of 0 gives no bin.
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(40, 40, false);
    struct Row {
        const char* name;
        IntPoint start;
        IntPoint end;
        std::int64_t width;
    };
    const Row rows[] = {
        {"coinciding ends", {20, 20}, {20, 20}, 8},
        {"width 0", {0, 20}, {39, 20}, 0},
        {"far-off ends", {INT_MIN, 0}, {INT_MAX, 0}, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RowProfile profile;
        EXPECT_FALSE(ProfileAcrossRow(image.view, row.start, row.end, row.width, &profile));
    }
}

TEST(PostalBars, CleanBarPeaks) {
    // A low one-bin speck in the middle of the gap after bar 20.
    std::vector<ProfileBar> speck = RegularBars(40);
    speck.insert(speck.begin() + 21, ProfileBar{8 + 6 * 20 + 3, 1, 2});
    // From bar 20 on every bar two pitches further on: one gap of three pitches.
    std::vector<ProfileBar> wideGap = RegularBars(40);
    for (std::size_t i = 20; i < wideGap.size(); ++i) {
        wideGap[i].start += 12;
    }
    // The last bar printed as two thin halves with a blank bin between them.
    std::vector<ProfileBar> splitLast = RegularBars(39);
    splitLast.push_back({8 + 6 * 39 - 1, 1});
    splitLast.push_back({8 + 6 * 39 + 1, 1});

    struct Row {
        const char* name;
        Histogram profile;
        PeakCleaning cleaning;
        bool bars;
        int count;
    };
    const PeakCleaning twoState{PeakMergeRule::PeakSpan, 0, false};
    const Row rows[] = {
        {"regular bars stay", BarProfile(300, RegularBars(40)), twoState, true, 40},
        {"one peak is no row", BarProfile(300, {{50}}), twoState, false, 1},
        // Spacings of 25 bins miss the 5 bins of the pitch histogram: no pitch, no bars.
        {"no spacing falls into the pitch bins", BarProfile(64, {{4}, {30}, {56}}), twoState, false, 3},
        {"a speck between two bars goes", BarProfile(300, speck), twoState, true, 40},
        {"a gap of three pitches ends the band", BarProfile(300, wideGap), twoState, false, 40},
        {"variable-length reading reads over it", BarProfile(300, wideGap),
         PeakCleaning{PeakMergeRule::CornerDrop, -20, true}, true, 40},
        {"a split last bar is joined", BarProfile(300, splitLast), twoState, true, 40},
        // The last peak has no successor to take in; the walk must still end, joining it to its predecessor.
        {"a split last bar with a corner drop beyond the bins is joined", BarProfile(300, splitLast),
         PeakCleaning{PeakMergeRule::CornerDrop, 1000000, false}, true, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram profile = row.profile;
        EXPECT_EQ(CleanBarPeaks(profile, row.cleaning), row.bars);
        if (row.bars) {
            EXPECT_EQ(profile.GetPeakCount(), row.count);
        }
    }
}

TEST(PostalBars, FitAxisLine) {
    struct Row {
        const char* name;
        std::vector<DoublePoint> points;
        bool xOnY;
        bool fitted;
        double slope;
        double intercept;
    };
    const Row rows[] = {
        {"y on x", {{0, 1}, {2, 2}, {4, 3}}, false, true, 0.5, 1},
        {"x on y", {{1, 0}, {2, 2}, {3, 4}}, true, true, 0.5, 1},
        // One distinct value along the row would divide by zero.
        {"one point", {{3, 3}}, false, false, 0, 0},
        {"equal x for y on x", {{5, 1}, {5, 9}, {5, 4}}, false, false, 0, 0},
        {"equal y for x on y", {{1, 7}, {9, 7}}, true, false, 0, 0},
        {"no point", {}, false, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AxisLine line;
        ASSERT_EQ(FitAxisLine(row.points, row.xOnY, &line), row.fitted);
        if (row.fitted) {
            EXPECT_DOUBLE_EQ(line.slope, row.slope);
            EXPECT_DOUBLE_EQ(line.intercept, row.intercept);
            EXPECT_DOUBLE_EQ(SummedDeviation(line, row.points), 0);
        }
    }
    const AxisLine flat{0, 10, false};
    EXPECT_DOUBLE_EQ(DistanceToLine(flat, {3, 4}), 6);
    const AxisLine diagonal{1, 0, false};
    EXPECT_NEAR(DistanceToLine(diagonal, {0, 2}), std::sqrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(SummedDeviation(flat, std::vector<DoublePoint>{{0, 8}, {1, 13}}), 5);
}

TEST(PostalBars, WidenAlongRow) {
    struct Row {
        const char* name;
        std::int64_t edge;
        std::int64_t barWidth;
        bool widened;
        IntPoint c1, c2, c3, c4;
    };
    // Corners 1 (0, 0), 2 (100, 10), 3 (100, 30), 4 (0, 20): the shift is (100, 10) x W / G.
    const Row rows[] = {
        {"one bar width", 110, 4, true, {-4, 0}, {104, 10}, {104, 30}, {-4, 20}},
        {"halves round away from zero", 200, 5, true, {-3, -0}, {103, 10}, {103, 30}, {-3, 20}},
        {"y halves too", 40, 2, true, {-5, -1}, {105, 11}, {105, 31}, {-5, 19}},
        // An edge of length 0 would divide by zero: the band keeps its corners.
        {"edge of length 0", 0, 4, false, {0, 0}, {100, 10}, {100, 30}, {0, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult result;
        result.SetPoints({0, 0}, {100, 10}, {100, 30}, {0, 20});
        EXPECT_EQ(WidenAlongRow(result, row.edge, row.barWidth), row.widened);
        EXPECT_EQ(result.GetPoint1(), row.c1);
        EXPECT_EQ(result.GetPoint2(), row.c2);
        EXPECT_EQ(result.GetPoint3(), row.c3);
        EXPECT_EQ(result.GetPoint4(), row.c4);
    }
    // A row read right to left: -2.5 rounds to -3, not -2.
    BarcodeResult reversed;
    reversed.SetPoints({100, 0}, {0, 0}, {0, 20}, {100, 20});
    EXPECT_TRUE(WidenAlongRow(reversed, 200, 5));
    EXPECT_EQ(reversed.GetPoint1(), IntPoint(103, 0));
    EXPECT_EQ(reversed.GetPoint2(), IntPoint(-3, 0));
}

TEST(PostalBars, PointAlongBand) {
    EXPECT_EQ(PointAlongBand({10, 20}, {110, 70}, 25, 100), IntPoint(35, 32));
    EXPECT_EQ(PointAlongBand({10, 20}, {-90, 20}, 3, 100), IntPoint(7, 20));
    EXPECT_EQ(PointAlongBand({10, 20}, {110, 70}, 25, 0), IntPoint(10, 20));
    EXPECT_EQ(PointAlongBand({INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, 1, 1), IntPoint(INT_MAX, INT_MIN));
}

}} // namespace
} // namespace Solvaren
