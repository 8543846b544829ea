#include "readers/linear/postal/PostNetBars.h"

#include "PostalTestSupport.h"
#include "support/BitmapGrid.h"
#include "support/PostalRender.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::kPlanetBit;
using Solvaren::Test::kPostNetBit;

std::string StatesOf(const std::vector<PostalBar>& bars) {
    std::string states;
    for (const PostalBar& bar : bars) {
        states += static_cast<char>('0' + bar.state);
    }
    return states;
}

// ZIP 01234 and its check digit 0, one digit five bars, full bars marked: 0 = 11000, 1 = 00011, ...
const std::string kZip01234 = "1"
                              "11000"
                              "00011"
                              "00101"
                              "00110"
                              "01001"
                              "11000"
                              "1";

TEST(PostNetBars, BarCountsFollowTheRequestedTypes) {
    struct Row {
        const char* name;
        uint64_t types;
        std::vector<int> accepted;
    };
    const Row rows[] = {
        {"PostNet alone", kPostNetBit, {32, 52, 62}},
        {"Planet alone", kPlanetBit, {62, 72}},
        {"both", kPostNetBit | kPlanetBit, {32, 52, 62, 72}},
        {"neither", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int count = 0; count <= 90; ++count) {
            const bool expected = std::find(row.accepted.begin(), row.accepted.end(), count) != row.accepted.end();
            EXPECT_EQ(IsTwoStateBarCount(count, row.types), expected) << count;
        }
    }
}

TEST(PostNetBars, ExtendPeakToQuarterStaysInsideTheBins) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> bins;
        std::int64_t left;
        std::int64_t right;
    };
    const Row rows[] = {
        {"inside", {0, 1, 3, 8, 8, 3, 1, 0}, 1, 6},
        // Ink up to the last bin: the right index stops on it, not one past it.
        {"up to the last bin", {0, 0, 4, 8, 8, 8}, 1, 5},
        {"from the first bin", {8, 8, 4, 0, 0}, 0, 3},
        {"one bin", {8}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram across;
        ASSERT_EQ(across.Allocate(static_cast<int>(row.bins.size())), 0);
        for (std::size_t i = 0; i < row.bins.size(); ++i) {
            across.AddToBin(static_cast<int>(i), row.bins[i]);
        }
        ASSERT_EQ(across.FindPeaks(0, 2), 0);
        ASSERT_EQ(across.GetPeakCount(), 1);
        HistogramPeak peak = *across.GetPeak(0);
        ExtendPeakToQuarter(across, peak);
        EXPECT_EQ(peak.leftIndex, row.left);
        EXPECT_EQ(peak.rightIndex, row.right);
    }
}

TEST(PostNetBars, WalkBarFollowsASlantedBar) {
    // A bar 3 pixels wide from row 10 to row 69, leaning one pixel right every 10 rows; the walk starts on the
    // band's lower edge below it and keeps to it by side hits. Without them it would lose the bar near row 29.
    OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 90, false);
    for (int y = 10; y < 70; ++y) {
        const int left = 20 + (69 - y) / 10;
        for (int x = left; x < left + 3; ++x) {
            Solvaren::Test::SetInk(image, x, y, true);
        }
    }
    PostalBar bar;
    bar.start = {21, 80};
    bar.width = 2;
    WalkBar(image.view, {50, 0}, bar);
    EXPECT_EQ(bar.start.y, 69);
    EXPECT_EQ(bar.end.y, 10);
    EXPECT_GE(bar.end.x, 23);
}

TEST(PostNetBars, WalkBarOverBlankBandKeepsTheLastPointTested) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(40, 40, false);
    PostalBar bar;
    bar.start = {20, 30};
    bar.width = 2;
    WalkBar(image.view, {10, 0}, bar);
    // The search tests 11 points up from the foot.
    EXPECT_EQ(bar.start, IntPoint(20, 20));
    EXPECT_EQ(bar.end, IntPoint(20, 20));
}

// The ZIP row drawn with 4-pixel bars 20 pixels from the edges: full bars on rows 20 to 39, half bars on 32 to 39,
// the first bar at columns 20 to 23 and the last at 268 to 271.
class TwoStateRow : public ::testing::Test {
protected:
    static BarcodeResult Band() {
        BarcodeResult band;
        band.SetPoints({0, 10}, {291, 10}, {291, 47}, {0, 47});
        return band;
    }
    const std::vector<uint8_t> dib = Solvaren::Test::RenderPostalRows({kZip01234}, 4, 20);
};

TEST_F(TwoStateRow, MeasuresEveryBar) {
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(dib);
    BarcodeResult band = Band();
    std::vector<PostalBar> bars;
    ASSERT_TRUE(MeasureTwoStateBars(image.view, band, kPostNetBit, &bars));
    EXPECT_EQ(StatesOf(bars), kZip01234);
    EXPECT_EQ(bars.front().start.y, 39);
    EXPECT_EQ(bars.front().end.y, 20);
    EXPECT_EQ(bars[3].start.y, 39);
    EXPECT_EQ(bars[3].end.y, 32);
    EXPECT_EQ(band.GetPoint1(), IntPoint(18, 20));
    EXPECT_EQ(band.GetPoint2(), IntPoint(272, 20));
    EXPECT_EQ(band.GetPoint3(), IntPoint(272, 39));
    EXPECT_EQ(band.GetPoint4(), IntPoint(18, 39));
}

TEST_F(TwoStateRow, HangingBarsAreTurnedRound) {
    // Upside down the bars hang from a common top line: the baseline test turns the row, so the bars come in
    // reading order, standing on corners 4 and 3.
    const std::vector<uint8_t> turned = Solvaren::Test::RotateDib(dib, 180);
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(turned);
    BarcodeResult band = Band();
    std::vector<PostalBar> bars;
    ASSERT_TRUE(MeasureTwoStateBars(image.view, band, kPostNetBit, &bars));
    EXPECT_EQ(StatesOf(bars), kZip01234);
    EXPECT_GT(band.GetPoint1().x, band.GetPoint3().x);
    EXPECT_GT(band.GetPoint1().y, band.GetPoint3().y);
}

TEST_F(TwoStateRow, WrongCountForTheTypesGivesNoBars) {
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(dib);
    BarcodeResult band = Band();
    std::vector<PostalBar> bars;
    EXPECT_FALSE(MeasureTwoStateBars(image.view, band, kPlanetBit, &bars));
    EXPECT_TRUE(bars.empty());
}

}} // namespace
} // namespace Solvaren
