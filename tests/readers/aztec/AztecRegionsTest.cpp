#include "readers/aztec/AztecRegions.h"

#include "AztecPaint.h"
#include "core/BresenhamLine.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using AztecTest::InkRegions;
using Solvaren::Test::BitmapFromRows;

// Bytes the allocator holds for the program, where it can say.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapMeasured = true;
std::size_t HeapInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
#elif defined(__GLIBC__)
constexpr bool kHeapMeasured = true;
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#else
constexpr bool kHeapMeasured = false;
std::size_t HeapInUse() {
    return 0;
}
#endif

// One row of a region as its extent.
struct AztecRegionRow {
    int y = 0;
    int firstPixel = 0;
    int lastPixel = 0;

    friend bool operator==(const AztecRegionRow&, const AztecRegionRow&) = default;
};

// What the locator reads of a region: its counts, bounds, centroid and outline.
struct RegionReading {
    int pixelCount = 0;
    int rowCount = 0;
    int minX = 0;
    int maxX = 0;
    int firstRow = 0;
    int lastRow = 0;
    double centreX = 0;
    double centreY = 0;
    std::vector<IntPoint> outline;

    friend bool operator==(const RegionReading&, const RegionReading&) = default;
};

void PrintTo(const RegionReading& r, std::ostream* os) {
    *os << r.pixelCount << " px, " << r.rowCount << " rows, x " << r.minX << ".." << r.maxX << ", y " << r.firstRow
        << ".." << r.lastRow << ", centre (" << r.centreX << ", " << r.centreY << "), " << r.outline.size()
        << " outline points";
}

RegionReading Read(const AztecRegion& region) {
    RegionReading reading;
    reading.pixelCount = region.pixelCount;
    reading.rowCount = region.rowCount;
    reading.minX = region.minX;
    reading.maxX = region.maxX;
    reading.firstRow = region.firstRow;
    reading.lastRow = region.lastRow;
    const DoublePoint centre = region.Centroid();
    reading.centreX = centre.x;
    reading.centreY = centre.y;
    region.TraceOutline(&reading.outline);
    return reading;
}

// The reading of a region of these rows (one per y, ascending, each touching the next) and pixel count: the rows
// drawn solid, in place, and read back. Each line is one run, so the pass takes them without a merge.
RegionReading ReadingOfRows(const std::vector<AztecRegionRow>& rows, int pixels) {
    int width = 1;
    for (const AztecRegionRow& row : rows) {
        width = std::max(width, row.lastPixel + 2);
    }
    OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(width, rows.empty() ? 1 : rows.back().y + 2, false);
    for (const AztecRegionRow& row : rows) {
        Solvaren::Test::FillInk(bitmap.view, row.firstPixel, row.y, row.lastPixel, row.y, true);
    }
    AztecRegionList regions;
    InkRegions(bitmap.view, &regions);
    EXPECT_EQ(regions.size(), 1u) << "rows that do not make one region";
    if (regions.size() != 1) {
        return {};
    }
    RegionReading reading = Read(**regions.begin());
    reading.pixelCount = pixels;
    return reading;
}

// A region as rows (y, first and last pixel) and pixel count.
using RegionShape = std::pair<std::vector<AztecRegionRow>, int>;

// Each region by a flood fill over 8 neighbours.
std::vector<RegionShape> FloodFillRegions(int width, int height, const std::function<bool(int, int)>& ink) {
    std::vector<int> label(static_cast<std::size_t>(width * height), -1);
    std::vector<std::map<int, AztecRegionRow>> regions;
    std::vector<int> pixels;
    for (int y0 = 0; y0 < height; ++y0) {
        for (int x0 = 0; x0 < width; ++x0) {
            if (!ink(x0, y0) || label[static_cast<std::size_t>(y0 * width + x0)] >= 0) {
                continue;
            }
            std::map<int, AztecRegionRow> rows;
            int count = 0;
            std::vector<IntPoint> stack{{x0, y0}};
            label[static_cast<std::size_t>(y0 * width + x0)] = static_cast<int>(regions.size());
            while (!stack.empty()) {
                const IntPoint p = stack.back();
                stack.pop_back();
                ++count;
                auto [at, fresh] = rows.try_emplace(p.y, AztecRegionRow{p.y, p.x, p.x});
                at->second.firstPixel = std::min(at->second.firstPixel, p.x);
                at->second.lastPixel = std::max(at->second.lastPixel, p.x);
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x + dx;
                        const int y = p.y + dy;
                        if (x < 0 || y < 0 || x >= width || y >= height || !ink(x, y) ||
                            label[static_cast<std::size_t>(y * width + x)] >= 0) {
                            continue;
                        }
                        label[static_cast<std::size_t>(y * width + x)] = static_cast<int>(regions.size());
                        stack.emplace_back(x, y);
                    }
                }
            }
            regions.push_back(std::move(rows));
            pixels.push_back(count);
        }
    }
    std::vector<RegionShape> out;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        std::vector<AztecRegionRow> list;
        for (const auto& [y, row] : regions[i]) {
            list.push_back(row);
        }
        out.emplace_back(std::move(list), pixels[i]);
    }
    return out;
}

// The pass in its plainest form: every region keeps its runs per row, a run walks the open list in order and tests
// each region's previous row, and a new region walks the list for its place. The regions in closing order.
std::vector<RegionShape> PlainPassRegions(int width, int height, const std::function<bool(int, int)>& ink) {
    struct Region {
        std::map<int, std::vector<std::pair<int, int>>> runs; // y -> (first, last) in ascending first
        int previousY = -1;
        int pixels = 0;
        int minX = INT_MAX;
        int maxX = 0;
        bool Touches(int first, int last) const {
            if (last + 1 < minX || first > maxX + 1 || previousY < 0) {
                return false;
            }
            const auto& row = runs.at(previousY);
            return std::any_of(row.begin(), row.end(),
                               [&](const auto& run) { return run.first <= last + 1 && first <= run.second + 1; });
        }
        void Add(int y, int first, int last) {
            auto& row = runs[y];
            row.insert(std::upper_bound(row.begin(), row.end(), std::pair{first, last}), std::pair{first, last});
            pixels += last - first + 1;
            minX = std::min(minX, first);
            maxX = std::max(maxX, last);
        }
        RegionShape Shape() const {
            std::vector<AztecRegionRow> rows;
            for (const auto& [y, row] : runs) {
                int last = INT_MIN;
                for (const auto& run : row) {
                    last = std::max(last, run.second);
                }
                rows.push_back(AztecRegionRow{y, row.front().first, last});
            }
            return {rows, pixels};
        }
    };
    std::list<Region> open;
    std::vector<RegionShape> closed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            if (!ink(x, y)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < width && ink(x, y)) {
                ++x;
            }
            const int last = x - 1;
            auto taker =
                std::find_if(open.begin(), open.end(), [&](const Region& r) { return r.Touches(first, last); });
            if (taker == open.end()) {
                Region fresh;
                fresh.Add(y, first, last);
                auto place = std::find_if(open.begin(), open.end(), [&](const Region& r) {
                    return r.previousY >= 0 && r.runs.at(r.previousY).front().first > first;
                });
                open.insert(place, std::move(fresh));
                continue;
            }
            taker->Add(y, first, last);
            for (auto it = std::next(taker); it != open.end();) {
                if (!it->Touches(first, last)) {
                    ++it;
                    continue;
                }
                for (const auto& [ry, row] : it->runs) {
                    for (const auto& run : row) {
                        auto& into = taker->runs[ry];
                        into.insert(std::upper_bound(into.begin(), into.end(), run), run);
                    }
                }
                taker->pixels += it->pixels;
                taker->minX = std::min(taker->minX, it->minX);
                taker->maxX = std::max(taker->maxX, it->maxX);
                it = open.erase(it);
            }
        }
        for (auto it = open.begin(); it != open.end();) {
            it->previousY = it->runs.rbegin()->first;
            if (it->previousY < y) {
                closed.push_back(it->Shape());
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Region& region : open) {
        closed.push_back(region.Shape());
    }
    return closed;
}

bool ReadingBefore(const RegionReading& a, const RegionReading& b) {
    const auto key = [](const RegionReading& r) {
        return std::tie(r.firstRow, r.minX, r.lastRow, r.maxX, r.pixelCount, r.rowCount, r.centreX, r.centreY);
    };
    if (key(a) != key(b)) {
        return key(a) < key(b);
    }
    return std::lexicographical_compare(
        a.outline.begin(), a.outline.end(), b.outline.begin(), b.outline.end(),
        [](const IntPoint& p, const IntPoint& q) { return std::tie(p.y, p.x) < std::tie(q.y, q.x); });
}

std::vector<RegionReading> SortedReadings(const std::vector<RegionShape>& shapes) {
    std::vector<RegionReading> readings;
    for (const RegionShape& shape : shapes) {
        readings.push_back(ReadingOfRows(shape.first, shape.second));
    }
    std::sort(readings.begin(), readings.end(), ReadingBefore);
    return readings;
}

// The runs of the ink in pixels left .. right of row y, as (x, length), left to right.
std::vector<std::pair<int, int>> InkRuns(const std::function<bool(int, int)>& ink, int left, int right, int y) {
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x <= right;) {
        int end = x;
        while (end <= right && ink(end, y)) {
            ++end;
        }
        if (end > x) {
            runs.emplace_back(x, end - x);
        }
        x = std::max(end, x + 1);
    }
    return runs;
}

// The pass over the area as the list takes it with no line repeated: each run of each line on its own, then the
// line's end; the regions in closing order.
std::vector<std::unique_ptr<AztecRegion>> RunByRunRegions(const tagBITMAP& view,
                                                          const std::function<bool(int, int)>& ink, IntRect area) {
    AztecRegionList open;
    std::vector<std::unique_ptr<AztecRegion>> closed;
    for (int y = area.top; y <= area.bottom; ++y) {
        for (const auto& [x, length] : InkRuns(ink, area.left, area.right, y)) {
            open.AddRowRuns(view, x, y, length, false);
        }
        open.EndLine(y, &closed);
    }
    while (!open.empty()) {
        closed.push_back(open.Remove(open.begin()->get()));
    }
    return closed;
}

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
        // On the left side too: a run ending at column 4 meets one starting at 5 at a corner; one ending at 3
        // does not.
        {"diagonal contact on the left", {".....#####", "#####....."}, {10}},
        {"one column apart on the left", {".....#####", "####......"}, {5, 4}},
        // A region begun left of open ones goes in front of the first whose last row starts right of it.
        {"new region in front", {"....##..##", "##..##..##"}, {2, 4, 4}},
        {"new regions between", {"##....##....##", "##.##.##.##.##"}, {4, 2, 4, 2, 4}},
        // Only the line just above counts: the run two rows down from the first one starts its own region.
        {"two rows apart", {"##...", "...##", "##..."}, {2, 2, 2}},
        {"below a closed region", {"##...", ".....", "##..."}, {2, 2}},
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
    // The three arms' rows became one row per y, spanning all of them.
    const std::vector<AztecRegionRow> expected{{0, 0, 6}, {1, 0, 6}, {2, 0, 6}};
    EXPECT_EQ(Read(region), ReadingOfRows(expected, 13));
    EXPECT_EQ(region.pixelCount, 13);
    EXPECT_EQ(region.minX, 0);
    EXPECT_EQ(region.maxX, 6);
    EXPECT_EQ(region.firstRow, 0);
    EXPECT_EQ(region.lastRow, 2);
}

TEST(AztecRegions, FilterSeesEveryClosedRegion) {
    const OwnedBitmap bitmap = BitmapFromRows({"#.##", "#.##", "...."});
    AztecRegionList regions;
    FindRowRunRegions(&regions, bitmap.view, 0, 0, 4, 3, 1,
                      [](const AztecRegion* region) { return region->pixelCount > 2; });
    EXPECT_EQ(PixelCounts(regions), std::vector<int>{4});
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
    AztecRegionList wide;
    InkRegions(AztecTest::Paint(61002, 13, [](int x, int y) { return y >= 10 && x >= 1000 && x <= 61000; }).view,
               &wide);
    ASSERT_EQ(wide.size(), 1u);
    const DoublePoint centre = (*wide.begin())->Centroid();
    EXPECT_DOUBLE_EQ(centre.x, 31000.5);
    EXPECT_DOUBLE_EQ(centre.y, 11);
    // Gaps count: a row of two runs weighs its whole span.
    AztecRegionList gapped;
    InkRegions(BitmapFromRows({"##......##", "##########"}).view, &gapped);
    ASSERT_EQ(gapped.size(), 1u);
    EXPECT_DOUBLE_EQ((*gapped.begin())->Centroid().x, (0 * 11 + (10 * 11) / 2) / 11.0);
    EXPECT_DOUBLE_EQ(AztecRegion().Centroid().x, 0);
}

TEST(AztecRegions, ListAppendAndRemove) {
    AztecRegionList list;
    InkRegions(BitmapFromRows({"###....", "###..##", "#######", "....#.."}).view, &list);
    ASSERT_EQ(list.size(), 1u);
    AztecRegion* raw = list.begin()->get();
    AztecRegionList others;
    InkRegions(BitmapFromRows({"#"}).view, &others);
    ASSERT_EQ(others.size(), 1u);
    AztecRegion* other = others.begin()->get();
    EXPECT_EQ(list.Remove(other), nullptr);
    EXPECT_EQ(list.Remove(nullptr), nullptr);
    EXPECT_EQ(others.size(), 1u);
    // The two arms joined in row 2 and the last row hangs below the join.
    const std::vector<AztecRegionRow> expected{{0, 0, 2}, {1, 0, 6}, {2, 0, 6}, {3, 4, 4}};
    EXPECT_EQ(Read(*raw), ReadingOfRows(expected, 16));
    auto back = list.Remove(raw);
    EXPECT_EQ(back.get(), raw);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Remove(raw), nullptr);
    // A region taken out goes into another list and out again.
    others.Append(std::move(back));
    EXPECT_EQ(others.size(), 2u);
    EXPECT_EQ(others.Remove(raw).get(), raw);
}

// Runs given out of scan order (a row above the newest or before the first, still touching the indexed line) and
// merges of regions whose rows start above, lie within or run longer than the other's: each row ends with the union
// of its runs, the counts and bounds follow.
TEST(AztecRegions, RowsOfMergesAndRunsOutOfOrder) {
    // The pixels x .. x + width - 1 of row y; width 0: the whole row, then the line's end; below 0: only the end.
    struct Feed {
        int y;
        int x = 0;
        int width = 0;
    };
    struct Row {
        std::string name;
        std::vector<std::string> pixels;
        std::vector<Feed> feeds;
        std::vector<AztecRegionRow> rows;
    };
    const std::vector<Row> rows{
        {"row above the newest",
         {"##...", "..##.", "##..."},
         {{0}, {2, 0, 5}, {1, 0, 5}},
         {{0, 0, 1}, {1, 2, 3}, {2, 0, 1}}},
        {"row above, widening it",
         {"##..", "####", "##.."},
         {{0}, {1, 0, 2}, {1, 0, -1}, {2, 0, 4}, {1, 2, 2}},
         {{0, 0, 1}, {1, 0, 3}, {2, 0, 1}}},
        {"row before the first", {"##", "##", "##"}, {{1}, {2, 0, 2}, {0, 0, 2}}, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
        {"other starting above, joined below",
         {"#....", "#....", "#...#", "#...#", "#####"},
         {{0}, {1}, {2}, {3}, {4}},
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}}},
        {"other longer, joined below",
         {"....#", "....#", "#...#", "#...#", "#####"},
         {{0}, {1}, {2}, {3}, {4}},
         {{0, 4, 4}, {1, 4, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}}},
        {"other within the extents", {"#...#", "#.#.#", "#####"}, {{0}, {1}, {2}}, {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}}},
        {"other inside a repeated stretch",
         {"##....", "##....", "##....", "##..##", "##..##", "##..##", "######"},
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}},
         {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 5}, {4, 0, 5}, {5, 0, 5}, {6, 0, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = BitmapFromRows(row.pixels);
        const int width = bitmap.view.bmWidth;
        AztecRegionList list;
        int pixels = 0;
        for (const Feed& feed : row.feeds) {
            const int x = feed.width == 0 ? 0 : feed.x;
            const int w = feed.width == 0 ? width : feed.width;
            if (w > 0) {
                list.AddRowRuns(bitmap.view, x, feed.y, w, false);
                for (int i = x; i < x + w; ++i) {
                    pixels += row.pixels[static_cast<std::size_t>(feed.y)][static_cast<std::size_t>(i)] == '#';
                }
            }
            if (feed.width <= 0) {
                list.EndLine(feed.y, nullptr);
            }
        }
        ASSERT_EQ(list.size(), 1u);
        const AztecRegion& region = **list.begin();
        EXPECT_EQ(Read(region), ReadingOfRows(row.rows, pixels));
    }
}

// A region whose rows keep one extent costs a span or two whatever its height: the 0xA3 page's 1,240 stripes of 3,508
// rows once took 230 MB. Page-high stripes (lines repeating the one above), a frame whose lines differ inside, and a
// frame that dashes inside join one after another; the regions, read back, have the rows drawn.
TEST(AztecRegions, RowsOfOneExtentKeepAFewSpans) {
    constexpr int kHeight = 3000;
    struct Row {
        std::string name;
        int width;
        std::function<bool(int, int)> ink;
        // Each region's first and last pixel on every row, in closing order.
        std::vector<std::pair<int, int>> extents;
    };
    std::vector<std::pair<int, int>> stripes;
    for (int left = 0; left < 64; left += 4) {
        stripes.emplace_back(left, left + 1);
    }
    const std::vector<Row> rows{
        {"page-high stripes", 64, [](int x, int) { return x % 4 < 2; }, stripes},
        {"frame, lines differing inside", 64, [](int x, int y) { return y == 0 || x == 63 || x <= y % 2; }, {{0, 63}}},
        {"frame joined by dashes inside",
         64,
         [](int x, int y) {
             return y == 0 || x == 0 || x == 63 || (y % 4 == 1 && x == 2) || (y % 4 == 2 && x == 2) ||
                    (y % 4 == 3 && x <= 2);
         },
         {{0, 63}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = AztecTest::Paint(row.width, kHeight, row.ink);
        const std::size_t before = HeapInUse();
        AztecRegionList regions;
        InkRegions(bitmap.view, &regions);
        const std::size_t held = HeapInUse() - before;
        ASSERT_EQ(regions.size(), row.extents.size());
        auto extent = row.extents.begin();
        for (const auto& region : regions) {
            int pixels = 0;
            std::vector<AztecRegionRow> regionRows;
            for (int y = 0; y < kHeight; ++y) {
                regionRows.push_back(AztecRegionRow{y, extent->first, extent->second});
                for (int x = extent->first; x <= extent->second; ++x) {
                    pixels += row.ink(x, y);
                }
            }
            EXPECT_EQ(Read(*region), ReadingOfRows(regionRows, pixels));
            ++extent;
        }
        if (kHeapMeasured) {
            // A span a row would be 3,000 x 16 bytes a region.
            EXPECT_LT(held, 16u * 1024u);
        }
    }
}

// The regions with their rows in closing order against the plain pass, and as a set against a flood fill of the
// same pixels (8-connectivity), on patterns whose regions merge in every order: noise of several densities, combs
// joined at either end, zigzags, rings; and the same with each row drawn three times, where a line that repeats the
// one above takes that line's runs again without a search.
TEST(AztecRegions, RegionsMatchThePlainPassAndAFloodFill) {
    struct Row {
        std::string name;
        int width;
        int height;
        std::function<bool(int, int)> ink;
    };
    std::vector<Row> rows{
        {"comb joined at the bottom", 40, 30, [](int x, int y) { return x % 3 == 0 || y == 29; }},
        {"comb joined at the top", 40, 30, [](int x, int y) { return x % 3 == 0 || y == 0; }},
        {"zigzag stripes", 40, 30, [](int x, int y) { return (x + (y % 2)) % 4 < 2; }},
        {"staircase", 40, 40, [](int x, int y) { return x / 3 == y / 4 || x == 39; }},
        {"rings", 41, 41, [](int x, int y) { return std::max(std::abs(x - 20), std::abs(y - 20)) % 4 == 0; }},
        {"V joining late", 30, 20, [](int x, int y) { return x == 14 - y / 2 || x == 15 + y / 2 || y == 19; }},
    };
    std::mt19937 noise(671);
    for (const int percent : {30, 45, 55, 70}) {
        auto bits = std::make_shared<std::vector<bool>>(97u * 83u);
        for (std::size_t i = 0; i < bits->size(); ++i) {
            (*bits)[i] = static_cast<int>(noise() % 100) < percent;
        }
        rows.push_back({"noise " + std::to_string(percent) + "%", 97, 83,
                        [bits](int x, int y) { return (*bits)[static_cast<std::size_t>(y) * 97 + x]; }});
    }
    for (std::size_t i = 0, count = rows.size(); i < count; ++i) {
        const Row plain = rows[i];
        rows.push_back({plain.name + ", rows drawn three times", plain.width, plain.height * 3,
                        [ink = plain.ink](int x, int y) { return ink(x, y / 3); }});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecRegionList regions;
        InkRegions(AztecTest::Paint(row.width, row.height, row.ink).view, &regions);
        std::vector<RegionReading> found;
        for (const auto& region : regions) {
            found.push_back(Read(*region));
        }
        std::vector<RegionReading> plain;
        for (const RegionShape& shape : PlainPassRegions(row.width, row.height, row.ink)) {
            plain.push_back(ReadingOfRows(shape.first, shape.second));
        }
        EXPECT_EQ(found, plain);
        std::sort(found.begin(), found.end(), ReadingBefore);
        EXPECT_EQ(found, SortedReadings(FloodFillRegions(row.width, row.height, row.ink)));
    }
}

// The list sorts its index of a line's runs only when they may not have come in ascending x: runs given right to
// left, or every other one first, must still meet every region they touch, so the regions are those of a flood fill.
TEST(AztecRegions, RunsOfALineInAnyOrderFindTheSameRegions) {
    const int width = 61;
    const int height = 47;
    std::mt19937 noise(6717);
    std::vector<bool> bits(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < bits.size(); ++i) {
        bits[i] = noise() % 2 == 0;
    }
    const auto ink = [&](int x, int y) { return static_cast<bool>(bits[static_cast<std::size_t>(y * width + x)]); };
    const OwnedBitmap bitmap = AztecTest::Paint(width, height, ink);
    const std::vector<RegionReading> expected = SortedReadings(FloodFillRegions(width, height, ink));
    struct Order {
        const char* name;
        bool reversed;
        bool interleaved;
    };
    for (const Order& order : {Order{"left to right", false, false}, Order{"right to left", true, false},
                               Order{"every other run first", false, true}}) {
        SCOPED_TRACE(order.name);
        AztecRegionList open;
        std::vector<std::unique_ptr<AztecRegion>> closed;
        for (int y = 0; y < height; ++y) {
            std::vector<std::pair<int, int>> runs = InkRuns(ink, 0, width - 1, y);
            if (order.reversed) {
                std::reverse(runs.begin(), runs.end());
            }
            if (order.interleaved) {
                std::vector<std::pair<int, int>> split;
                for (const std::size_t from : {0u, 1u}) {
                    for (std::size_t i = from; i < runs.size(); i += 2) {
                        split.push_back(runs[i]);
                    }
                }
                runs = split;
            }
            // Each run on its own, over its pixels only.
            for (const auto& [x, length] : runs) {
                open.AddRowRuns(bitmap.view, x, y, length, false);
            }
            open.EndLine(y, &closed);
        }
        while (!open.empty()) {
            closed.push_back(open.Remove(open.begin()->get()));
        }
        std::vector<RegionReading> found;
        for (const auto& region : closed) {
            found.push_back(Read(*region));
        }
        std::sort(found.begin(), found.end(), ReadingBefore);
        EXPECT_EQ(found, expected);
    }
}

// Stretches of lines that repeat the line above are taken a stretch at a time; the list fed every run of every line
// on its own must give regions that read the same, in the same order: stripes that end, start or join at stretch ends,
// regions one row high before a stretch, rows repeated between one and forty times, in the whole view and in an area
// inside it.
TEST(AztecRegions, RepeatedLinesMatchTheRunByRunPass) {
    struct Row {
        std::string name;
        int width;
        int height;
        std::function<bool(int, int)> ink;
    };
    std::vector<Row> rows{
        {"page-high stripes", 70, 200, [](int x, int) { return (0xA3 >> (7 - x % 8) & 1) != 0; }},
        {"stripes ending one after another", 60, 120, [](int x, int y) { return x % 3 == 0 && y < 10 + x * 2; }},
        {"stripes starting one after another", 60, 120, [](int x, int y) { return x % 3 == 0 && y >= x * 2; }},
        {"comb joined after a long stretch", 50, 90, [](int x, int y) { return x % 4 < 2 || y == 80; }},
        {"comb split after a long stretch", 50, 90, [](int x, int y) { return x % 4 < 2 || y == 5; }},
        {"single rows before stretches", 40, 100,
         [](int x, int y) { return (y % 25 == 0 && x < 30) || (y % 25 > 1 && x % 5 == 1); }},
        {"widening staircase", 64, 128, [](int x, int y) { return x <= y / 8 + 2 || (x > 40 && x < 44); }},
    };
    std::mt19937 noise(8117);
    for (const int percent : {35, 50, 65}) {
        const int width = 83;
        std::vector<int> source;
        while (source.size() < 240) {
            const int line = static_cast<int>(noise() % 40);
            const int times = 1 + static_cast<int>(noise() % 40);
            source.insert(source.end(), static_cast<std::size_t>(times), line);
        }
        auto bits = std::make_shared<std::vector<bool>>(40u * width);
        for (std::size_t i = 0; i < bits->size(); ++i) {
            (*bits)[i] = static_cast<int>(noise() % 100) < percent;
        }
        rows.push_back(
            {"noise lines repeated, " + std::to_string(percent) + "%", width, 240, [bits, source, width](int x, int y) {
                 return (*bits)[static_cast<std::size_t>(source[static_cast<std::size_t>(y)] * width + x)];
             }});
    }
    // Every line new: joins of two and more regions, merges of regions started a few rows apart.
    auto fresh = std::make_shared<std::vector<bool>>(150u * 160);
    for (std::size_t i = 0; i < fresh->size(); ++i) {
        (*fresh)[i] = noise() % 2 == 0;
    }
    rows.push_back({"noise, no line repeated", 150, 160,
                    [fresh](int x, int y) { return (*fresh)[static_cast<std::size_t>(y * 150 + x)]; }});
    for (const Row& row : rows) {
        const OwnedBitmap bitmap = AztecTest::Paint(row.width, row.height, row.ink);
        for (const IntRect area :
             {IntRect{0, 0, row.width - 1, row.height - 1}, IntRect{3, 7, row.width - 5, row.height - 12}}) {
            SCOPED_TRACE(row.name + (area.left == 0 ? "" : ", inner area"));
            AztecRegionList fast;
            FindRowRunRegions(&fast, bitmap.view, area.left, area.top, area.right - area.left + 1,
                              area.bottom - area.top + 1, 1, nullptr);
            const std::vector<std::unique_ptr<AztecRegion>> closed = RunByRunRegions(bitmap.view, row.ink, area);
            ASSERT_EQ(fast.size(), closed.size());
            auto slow = closed.begin();
            for (const auto& region : fast) {
                EXPECT_EQ(Read(*region), Read(**slow));
                ++slow;
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
