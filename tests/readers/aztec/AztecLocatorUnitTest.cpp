#include "AztecPaint.h"
#include "core/ReaderSettings.h"
#include "readers/aztec/AztecLocator.h"
#include "readers/aztec/AztecOutlineCorners.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using AztecTest::InkRegions;
using AztecTest::Paint;

// The regions of full rows of the given widths from column 0, one per row: one region.
void RegionOfRows(const std::vector<int>& widths, AztecRegionList* out) {
    const int width = *std::max_element(widths.begin(), widths.end()) + 1;
    InkRegions(Paint(width, static_cast<int>(widths.size()),
                     [&widths](int x, int y) { return x < widths[static_cast<std::size_t>(y)]; })
                   .view,
               out);
}

TEST(AztecLocatorUnit, RegionFilter) {
    struct Row {
        std::string name;
        std::vector<int> widths;
        bool passes;
    };
    const std::vector<Row> rows{
        {"49 pixels in 8 x 8", {8, 8, 8, 8, 8, 7, 1, 1}, false},
        {"50 pixels in 8 x 8", {8, 8, 8, 8, 8, 8, 1, 1}, true},
        {"7 wide", std::vector<int>(8, 7), false},
        {"7 high", std::vector<int>(7, 8), false},
        {"8 x 11, taller than 4:3", std::vector<int>(11, 8), false},
        {"8 x 10", std::vector<int>(10, 8), true},
        {"11 x 8, wider than 4:3", std::vector<int>(8, 11), false},
        {"10 x 8", std::vector<int>(8, 10), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecRegionList regions;
        RegionOfRows(row.widths, &regions);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(AztecRegionFilter(regions.begin()->get()), row.passes);
    }
    EXPECT_FALSE(AztecRegionFilter(nullptr));
}

// Runs counted along one image row; background runs at the ends do not count.
TEST(AztecLocatorUnit, CoreRunCounts) {
    struct Row {
        std::string name;
        std::string pixels;
        int runs;
    };
    const std::vector<Row> rows{
        {"filled", "..######..", 1},
        {"compact ring", ".##..##..##.", 5},
        {"ink at both ends", "##..##..##", 5},
        {"seven", ".#.#.#.#.", 7},
        {"nine", "#.#.#.#.#", 9},
        {"eleven", "#.#.#.#.#.#", 11},
        // Thirteen runs stay thirteen: no run is shorter than the one pixel that would be absorbed.
        {"thirteen", "#.#.#.#.#.#.#", 0},
        // One background run is both the first and the last: it is taken off twice.
        {"no ink", "..........", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = Solvaren::Test::BitmapFromRows({row.pixels});
        AztecCandidate candidate({}, {}, {}, {});
        const int last = static_cast<int>(row.pixels.size()) - 1;
        EXPECT_EQ(candidate.CountCoreRuns(ReaderSettings(), bitmap.view, IntPoint(0, 0), IntPoint(last, 0)), row.runs);
    }
}

struct Drawing {
    std::string name;
    // Module rows of the pattern, '#' dark; drawn at 6 pixels per module 12 pixels from the image edge.
    std::vector<std::string> modules;
    int kind; // after the ring count; 0 when it rejects
};

// The ring count on drawn bull's-eyes: its outer ring is the region, evaluated up to the square fit.
TEST(AztecLocatorUnit, RingCountDecidesTheKind) {
    const std::vector<Drawing> rows{
        {"filled square",
         {"#########", "#########", "#########", "#########", "#########", "#########", "#########", "#########",
          "#########"},
         0},
        {"seven runs both ways",
         {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#...#.#", "#.#...#.#", "#.#####.#", "#.......#",
          "#########"},
         0},
        // Five runs across, nine down: compact.
        {"five and nine",
         {"#########", "#.......#", "#..###..#", "#.......#", "#...#...#", "#.......#", "#..###..#", "#.......#",
          "#########"},
         1},
        {"five both ways", {"#####", "#...#", "#.#.#", "#...#", "#####"}, 1},
    };
    for (const Drawing& row : rows) {
        SCOPED_TRACE(row.name);
        const int size = static_cast<int>(row.modules.size()) * 6 + 24;
        const OwnedBitmap bitmap = Paint(size, size, [&row](int x, int y) {
            const int mx = (x - 12) / 6;
            const int my = (y - 12) / 6;
            return x >= 12 && y >= 12 && my < static_cast<int>(row.modules.size()) &&
                   mx < static_cast<int>(row.modules[0].size()) &&
                   row.modules[static_cast<std::size_t>(my)][static_cast<std::size_t>(mx)] == '#';
        });
        AztecRegionList regions;
        InkRegions(bitmap.view, &regions);
        const AztecRegion* outer = nullptr;
        for (const auto& region : regions) {
            if (outer == nullptr || region->pixelCount > outer->pixelCount) {
                outer = region.get();
            }
        }
        ASSERT_NE(outer, nullptr);
        std::vector<IntPoint> outline;
        ASSERT_TRUE(outer->TraceOutline(&outline));
        std::array<IntPoint, 4> corners;
        ASSERT_TRUE(FindOutlineCorners(outline, &corners));
        AztecCandidate candidate(corners[0], corners[1], corners[2], corners[3]);
        candidate.center = outer->Centroid();
        // None of them carries a mode message.
        EXPECT_FALSE(candidate.Evaluate(ReaderSettings(), bitmap.view));
        EXPECT_EQ(candidate.kind, row.kind);
        if (row.kind == 1) {
            EXPECT_EQ(candidate.coreSize, 11);
            EXPECT_EQ(candidate.modeCodewordCount, 7);
            EXPECT_EQ(candidate.modeCheckCodewords, 5);
            EXPECT_GT(candidate.initialModuleSize, 0);
        }
    }
}

TEST(AztecLocatorUnit, RegionColourAtTheCentreOrANeighbour) {
    const OwnedBitmap bitmap = Solvaren::Test::BitmapFromRows({".....", "..#..", ".....", "....."});
    AztecLocator locator;
    EXPECT_TRUE(locator.HasRegionColourAt(bitmap.view, IntPoint(2, 1)));
    EXPECT_TRUE(locator.HasRegionColourAt(bitmap.view, IntPoint(2, 2)));
    EXPECT_TRUE(locator.HasRegionColourAt(bitmap.view, IntPoint(1, 1)));
    EXPECT_FALSE(locator.HasRegionColourAt(bitmap.view, IntPoint(1, 2)));
    EXPECT_FALSE(locator.HasRegionColourAt(bitmap.view, IntPoint(2, 3)));
    EXPECT_FALSE(locator.HasRegionColourAt(bitmap.view, IntPoint(-5, -5)));
}

TEST(AztecLocatorUnit, LocateWithoutRegions) {
    const OwnedBitmap blank = Solvaren::Test::BitmapFilled(50, 50, false);
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, 49, 49};
    AztecLocator locator;
    EXPECT_EQ(locator.Locate(settings, blank.view), 0u);
    EXPECT_EQ(locator.regionColour, 1);
    // The raw code of the ink follows the view's polarity.
    OwnedBitmap clear = Solvaren::Test::BitmapFilled(50, 50, false, false);
    EXPECT_EQ(locator.Locate(settings, clear.view), 0u);
    EXPECT_EQ(locator.regionColour, 2);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
