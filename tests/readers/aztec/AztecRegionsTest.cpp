#include "readers/aztec/AztecRegions.h"

#include "AztecPaint.h"
#include "core/BresenhamLine.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using AztecTest::InkRegions;
using Solvaren::Test::BitmapFromRows;

std::vector<int> PixelCounts(const AztecRegionList& regions) {
    std::vector<int> counts;
    for (const auto& region : regions) {
        counts.push_back(region->pixelCount);
    }
    return counts;
}

TEST(AztecRegions, RegionsOfDrawnRows) {
    struct Row {
        std::string name;
        std::vector<std::string> rows;
        std::vector<int> pixelCounts; // in closing order
    };
    const std::vector<Row> rows{
        // A run ending at column 9 meets one starting at 10 at a corner; one starting at 11 is a column away.
        {"diagonal contact", {".....#####.....", "..........#####"}, {10}},
        {"one column apart", {".....#####......", "...........#####"}, {5, 5}},
        // The arms are two regions until the bottom row joins them.
        {"U", {"#...#", "#...#", "#####"}, {9}},
        {"ring", {"#####", "#...#", "#...#", "#####"}, {14}},
        // The region that receives no run in a row closes there, before one that goes on.
        {"closing order", {"#..#", "#..#", "...#"}, {2, 3}},
        {"touching the last row", {"....", "..##"}, {2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = BitmapFromRows(row.rows);
        AztecRegionList regions;
        InkRegions(bitmap.view, &regions);
        EXPECT_EQ(PixelCounts(regions), row.pixelCounts);
    }
}

TEST(AztecRegions, MergedRegionKeepsOneRowPerY) {
    const OwnedBitmap bitmap = BitmapFromRows({"#...#.#", "#...#.#", "#######"});
    AztecRegionList regions;
    InkRegions(bitmap.view, &regions);
    ASSERT_EQ(regions.size(), 1u);
    const AztecRegion& region = **regions.begin();
    EXPECT_EQ(region.rowCount, 3);
    ASSERT_EQ(region.Rows().size(), 3u);
    EXPECT_EQ(region.Rows()[0].runCount, 3);
    EXPECT_EQ(region.Rows()[0].pixelCount, 3);
    EXPECT_EQ(region.pixelCount, 13);
    EXPECT_EQ(region.minX, 0);
    EXPECT_EQ(region.maxX, 6);
    EXPECT_EQ(region.firstRow, 0);
    EXPECT_EQ(region.lastRow, 2);
    for (const AztecRegionRow& row : region.Rows()) {
        EXPECT_TRUE(std::is_sorted(row.runs.begin(), row.runs.end(),
                                   [](const AztecRowRun& a, const AztecRowRun& b) { return a.x < b.x; }));
    }
}

TEST(AztecRegions, FilterSeesEveryClosedRegion) {
    const OwnedBitmap bitmap = BitmapFromRows({"#.##", "#.##", "...."});
    AztecRegionList regions;
    FindRowRunRegions(&regions, bitmap.view, 0, 0, 4, 3, 1,
                      [](const AztecRegion* region) { return region->pixelCount > 2; });
    EXPECT_EQ(PixelCounts(regions), std::vector<int>{4});
}

TEST(AztecRegions, TouchesUsesThePreviousRowOnly) {
    AztecRegion region;
    region.AddRun(5, 0, 5, 1); // columns 5..9
    EXPECT_FALSE(region.Touches(10, 1, 3)) << "no previous row yet";
    region.MarkPreviousRow();
    EXPECT_TRUE(region.Touches(10, 1, 3));
    EXPECT_TRUE(region.Touches(0, 1, 5)); // ends at 4, meets column 5 at a corner
    EXPECT_FALSE(region.Touches(11, 1, 3));
    EXPECT_FALSE(region.Touches(0, 1, 4));
}

TEST(AztecRegions, OutlineRunsClockwiseThroughTheRowExtremes) {
    // A ring's hole plays no part: its outline is the filled square's.
    AztecRegionList ring;
    InkRegions(BitmapFromRows({"#####", "#...#", "#...#", "#####"}).view, &ring);
    AztecRegionList filled;
    InkRegions(BitmapFromRows({"#####", "#####", "#####", "#####"}).view, &filled);
    ASSERT_EQ(ring.size(), 1u);
    ASSERT_EQ(filled.size(), 1u);
    std::vector<IntPoint> ringOutline;
    std::vector<IntPoint> filledOutline;
    ASSERT_TRUE((*ring.begin())->TraceOutline(&ringOutline));
    ASSERT_TRUE((*filled.begin())->TraceOutline(&filledOutline));
    EXPECT_EQ(ringOutline, filledOutline);
    // From just left of the bottom row's right end: bottom leftwards, up, along the top, down the right side.
    const std::vector<IntPoint> expected{{3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}, {0, 0},
                                         {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
    EXPECT_EQ(ringOutline, expected);
}

TEST(AztecRegions, OutlineJumpsFollowTheConnectingLine) {
    // The right extreme jumps from column 2 to 7: the line between adds the four pixels in between.
    AztecRegionList regions;
    InkRegions(BitmapFromRows({"###.....", "########"}).view, &regions);
    ASSERT_EQ(regions.size(), 1u);
    std::vector<IntPoint> outline;
    ASSERT_TRUE((*regions.begin())->TraceOutline(&outline));
    std::vector<IntPoint> line;
    Solvaren::BresenhamLine::GetLinePoints(IntPoint(2, 0), IntPoint(7, 1), &line);
    const auto top = std::find(outline.begin(), outline.end(), IntPoint(2, 0));
    ASSERT_NE(top, outline.end());
    EXPECT_EQ(std::vector<IntPoint>(top, outline.end()), line);
    EXPECT_EQ(outline.size(), 6u + 1u + 3u + 5u); // bottom interior, left, top, jump
}

TEST(AztecRegions, OutlinesOfTinyRegions) {
    struct Row {
        std::string name;
        std::vector<std::string> rows;
        std::vector<IntPoint> outline;
    };
    const std::vector<Row> rows{
        {"one pixel", {".#."}, {}},
        // The single bottom pixel went in on both sides; it is kept once.
        {"one-pixel bottom row", {"###", ".#."}, {{1, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {"two-pixel bottom row", {"##", "##"}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecRegionList regions;
        InkRegions(BitmapFromRows(row.rows).view, &regions);
        ASSERT_EQ(regions.size(), 1u);
        std::vector<IntPoint> outline{{99, 99}};
        EXPECT_TRUE((*regions.begin())->TraceOutline(&outline));
        EXPECT_EQ(outline, row.outline);
    }
    AztecRegion empty;
    std::vector<IntPoint> outline;
    EXPECT_FALSE(empty.TraceOutline(&outline));
}

// Each row's mass sits at the middle of its span. Rows 60001 pixels wide: span x weight passes 2^31.
TEST(AztecRegions, CentroidOfWideRows) {
    AztecRegion region;
    for (int y = 10; y <= 12; ++y) {
        ASSERT_TRUE(region.AddRun(1000, y, 60001, 1));
    }
    const DoublePoint centre = region.Centroid();
    EXPECT_DOUBLE_EQ(centre.x, 31000.5);
    EXPECT_DOUBLE_EQ(centre.y, 11);
    // Gaps count: a row of two runs weighs its whole span.
    AztecRegion gapped;
    gapped.AddRun(0, 0, 2, 1);
    gapped.AddRun(8, 0, 2, 1);
    EXPECT_DOUBLE_EQ(gapped.Centroid().x, (0 * 11 + (10 * 11) / 2) / 11.0);
    EXPECT_DOUBLE_EQ(AztecRegion().Centroid().x, 0);
}

TEST(AztecRegions, ListRemoveAndMergeByHand) {
    AztecRegionList list;
    auto a = std::make_unique<AztecRegion>();
    a->AddRun(0, 0, 3, 1);
    a->AddRun(0, 2, 3, 1);
    AztecRegion* raw = a.get();
    list.Append(std::move(a));
    AztecRegion other;
    other.AddRun(5, 1, 2, 1);
    other.AddRun(5, 2, 2, 1);
    other.AddRun(4, 3, 1, 1);
    EXPECT_EQ(list.Remove(&other), nullptr);
    ASSERT_TRUE(raw->Merge(&other));
    EXPECT_EQ(other.pixelCount, 0);
    EXPECT_TRUE(other.Rows().empty());
    EXPECT_EQ(raw->rowCount, 4);
    EXPECT_EQ(raw->pixelCount, 11);
    EXPECT_EQ(raw->Rows()[2].runCount, 2);
    EXPECT_EQ(raw->maxX, 6);
    EXPECT_EQ(raw->lastRow, 3);
    auto back = list.Remove(raw);
    EXPECT_EQ(back.get(), raw);
    EXPECT_TRUE(list.empty());
}

} // namespace
