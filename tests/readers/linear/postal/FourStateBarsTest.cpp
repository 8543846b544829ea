#include "readers/linear/postal/FourStateBars.h"

#include "PostalTestSupport.h"
#include "support/BitmapGrid.h"
#include "support/PostalRender.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

std::string StatesOf(const std::vector<PostalBar>& bars) {
    std::string states;
    for (const PostalBar& bar : bars) {
        states += bar.state;
    }
    return states;
}

// Reversed, with ascenders and descenders exchanged: the row as seen upside down.
std::string Turned(std::string states) {
    std::reverse(states.begin(), states.end());
    for (char& state : states) {
        state = state == 'A' ? 'D' : state == 'D' ? 'A' : state;
    }
    return states;
}

TEST(FourStateBars, MeasureBarRunsJoinsGapsUpToTheBarWidth) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> inkRows; // [first, last] on column 5
        std::int64_t width;
        IntPoint start;
        IntPoint end;
    };
    // The walk runs up column 5 from row 35 to row 0.
    const Row rows[] = {
        {"one run", {{10, 19}}, 2, {5, 19}, {5, 10}},
        {"a gap of 1 below the longest run is joined", {{10, 19}, {21, 25}}, 2, {5, 25}, {5, 10}},
        {"a gap of 2 above it is joined", {{3, 7}, {10, 19}}, 2, {5, 19}, {5, 3}},
        {"a gap of 3 is not", {{10, 19}, {23, 30}}, 2, {5, 19}, {5, 10}},
        {"joined runs go on outwards", {{1, 2}, {4, 5}, {8, 19}, {21, 22}}, 2, {5, 22}, {5, 1}},
        {"the first of two longest runs", {{20, 24}, {10, 14}}, 2, {5, 24}, {5, 20}},
        {"no ink leaves the bar", {}, 2, {5, 35}, {5, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(12, 40, false);
        for (const auto& [first, last] : row.inkRows) {
            for (int y = first; y <= last; ++y) {
                Solvaren::Test::SetInk(image, 5, y, true);
            }
        }
        PostalBar bar;
        bar.start = {5, 35};
        bar.end = {5, 0};
        bar.width = row.width;
        MeasureBarRuns(image.view, bar);
        EXPECT_EQ(bar.start, row.start);
        EXPECT_EQ(bar.end, row.end);
    }
}

// Royal Mail "SN34RD1A" drawn with 4-pixel bars 20 pixels from the edges: bars on rows 20 to 51, the first at
// columns 20 to 23, the last at 316 to 319.
class FourStateRow : public ::testing::Test {
protected:
    void SetUp() override {
        states = Solvaren::Test::DumpRowsToBarStates(Solvaren::Test::ZintDumpRows({"-b", "70", "-d", "SN34RD1A"}));
        ASSERT_EQ(states.size(), 38u);
        dib = Solvaren::Test::RenderPostalRows({states}, 4, 20);
    }

    static BarcodeResult Band() {
        BarcodeResult band;
        band.SetPoints({0, 14}, {343, 14}, {343, 57}, {0, 57});
        return band;
    }

    std::string states;
    std::vector<uint8_t> dib;
};

TEST_F(FourStateRow, MeasuresAndClassifiesEveryBar) {
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(dib);
    BarcodeResult band = Band();
    std::vector<PostalBar> bars;
    ASSERT_TRUE(MeasureFourStateBars(image.view, band, false, &bars));
    EXPECT_EQ(StatesOf(bars), states);
    // The first bar's full height, widened by its profile width (3) in proportion to the row.
    EXPECT_EQ(band.GetPoint1(), IntPoint(18, 20));
    EXPECT_EQ(band.GetPoint2(), IntPoint(320, 20));
    EXPECT_EQ(band.GetPoint3(), IntPoint(320, 51));
    EXPECT_EQ(band.GetPoint4(), IntPoint(18, 51));
}

TEST_F(FourStateRow, UpsideDownRowReadsTurned) {
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(Solvaren::Test::RotateDib(dib, 180));
    BarcodeResult band = Band();
    std::vector<PostalBar> bars;
    ASSERT_TRUE(MeasureFourStateBars(image.view, band, false, &bars));
    EXPECT_EQ(StatesOf(bars), Turned(states));
}

TEST_F(FourStateRow, UnexpectedBandsGiveNoBars) {
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(dib);
    struct Row {
        const char* name;
        IntPoint c1, c2, c3, c4;
        bool variableLength;
    };
    const Row rows[] = {
        {"corner 3 far right of the image", {0, 14}, {343, 14}, {700, 57}, {0, 57}, false},
        {"corner 3 far above the image", {0, 14}, {343, 14}, {343, -200}, {0, 57}, false},
        {"corners 3 and 4 on one point", {0, 14}, {343, 14}, {0, 57}, {0, 57}, false},
        {"the left half: 19 bars", {0, 14}, {170, 14}, {170, 57}, {0, 57}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult band;
        band.SetPoints(row.c1, row.c2, row.c3, row.c4);
        std::vector<PostalBar> bars;
        EXPECT_FALSE(MeasureFourStateBars(image.view, band, row.variableLength, &bars));
        EXPECT_TRUE(bars.empty());
    }
    // Variable-length reading takes the 19 bars.
    BarcodeResult band;
    band.SetPoints({0, 14}, {170, 14}, {170, 57}, {0, 57});
    std::vector<PostalBar> bars;
    EXPECT_TRUE(MeasureFourStateBars(image.view, band, true, &bars));
    EXPECT_EQ(StatesOf(bars), states.substr(0, 19));
}

TEST(FourStateBars, RowWithOneCentrePointIsDropped) {
    // A full bar and an ascender, read with variable-length decoding: only the full bar's midpoint lies on the
    // centre line, and a line through one point would divide by zero.
    const Solvaren::Test::ImageView image =
        Solvaren::Test::DibImageView(Solvaren::Test::RenderPostalRows({"FA"}, 4, 40));
    BarcodeResult band;
    band.SetPoints({0, 36}, {95, 36}, {95, 76}, {0, 76});
    std::vector<PostalBar> bars;
    EXPECT_FALSE(MeasureFourStateBars(image.view, band, true, &bars));
    EXPECT_TRUE(bars.empty());
}

}} // namespace
} // namespace Solvaren
