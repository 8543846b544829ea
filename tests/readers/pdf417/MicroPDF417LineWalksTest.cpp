/*
 * Tests walks along straight lines of a bitmap: seeks that move a point to the next run of ink or
 * background, and readings that chain such seeks into a list of runs. The checks build on one
 * another. Hand-written tables and a pixel-by-pixel seek defined here pin down the library's
 * seeks, and a plain run reader built on those seeks is checked in the same two ways. That reader
 * then serves as the measure for the library's reading that gives up early. A broken seek can
 * therefore fail the later tests too, so look at the seek tests first.
 */
#include "readers/pdf417/MicroPDF417LineWalks.h"

#include "core/BitmapWalk.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::BitmapFilled;
using Test::BitmapFromRows;

// One row of runs from widths, bar first; a trailing bar of tail pixels when tail > 0.
std::string RowOfRuns(const std::vector<int>& widths, int tail) {
    std::string row;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        row.append(widths[i], i % 2 == 0 ? '#' : '.');
    }
    // The parity test carries on the alternation, so the tail has the colour opposite to the last
    // width and ends that run inside the image. With a tail of 0 nothing is appended and the last
    // width runs up to the border.
    row.append(tail, widths.size() % 2 == 0 ? '#' : '.');
    return row;
}

// The reading of BitmapTryReadRunsAlongLine without its early exits, run by run through the seeks: the same
// result, and out keeps the runs read also when the result is false.
bool BitmapReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                             std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                             double expectedLength, double shorterTolerance, double longerTolerance) {
    // These cases return before out is touched, so a caller's empty vector stays empty. The table
    // rows with no lengths rely on that.
    if (runCount == 0 || expectedLength == 0 || shorterTolerance < 0 || longerTolerance < 0) {
        return false;
    }
    bool ink = BitmapIsInkAt(bitmap, start);
    // Sizing out up front leaves the runs that are not reached in their initial state, so a caller
    // can compare all runCount entries even after a failed reading.
    out->assign(runCount, MicroPDF417Run{});
    // The budget is the longest length still allowed. It is tested before a run is begun, not
    // while one is read: with 100 + 10 and runs of 20, five runs leave 10, a sixth is still read,
    // and the loop ends at -10 with six runs.
    double budget = expectedLength + longerTolerance;
    double total = 0;
    unsigned i = 0;
    IntPoint p = start;
    while (budget >= minRunPixels && i < runCount) {
        const IntPoint runStart = p;
        // A run ends where the opposite colour begins, so ink seeks background and background
        // seeks ink. The seek moves p, which makes the end of this run the start of the next and
        // leaves no gap between them.
        const bool border = ink ? BitmapSeekBackgroundRunOrBorder(bitmap, p, direction, minRunPixels)
                                : BitmapSeekInkRunOrBorder(bitmap, p, direction, minRunPixels);
        (*out)[i++] = {runStart.x, runStart.y, p.x, p.y, ink};
        budget -= PointDistance(runStart, p);
        total += PointDistance(runStart, p);
        // The run that met the border is already stored and counted, so a line may end exactly at
        // the image edge and still succeed if this was the last run wanted.
        if (border) {
            break;
        }
        ink = !ink;
    }
    // A shorter tolerance of 0 switches the lower limit off instead of demanding the exact length:
    // 155 of 170 passes with 0 but fails with 10, where at least 160 is needed.
    if (i != runCount || (shorterTolerance != 0 && total < expectedLength - shorterTolerance)) {
        return false;
    }
    // With a longer tolerance the budget test in the loop is the upper limit. Without one the
    // total is compared directly, since the last run can begin within the budget and end past it:
    // after 140 of 170 there are 30 left, a run of 31 gives 171, and the reading fails.
    return longerTolerance != 0 || total <= expectedLength;
}

TEST(MicroPDF417LineWalks, Seeks) {
    // The field border is the seek's expected return value, and end is where it must leave p: on
    // the first pixel of the run found, or on the first point outside the image when no run was
    // long enough.
    struct Row {
        const char* name;
        std::vector<std::string> image;
        bool ink;
        IntPoint start;
        IntPoint direction;
        int count;
        bool border;
        IntPoint end;
    };
    // In "..#.##" with count 2, the single ink pixel at 2 is too short, so the seek goes on and
    // ends at 4, the start of the long run, not at 5 where the count is reached. In "..#.#" both
    // ink runs are too short and p ends at 5, one past the last column.
    const std::vector<Row> rows = {
        {"count-2 background seek across ink, background, ink, background, background",
         {"#.#.."},
         false,
         {0, 0},
         {1, 0},
         2,
         false,
         {3, 0}},
        {"ink from the last column of a background row", {"....."}, true, {4, 0}, {1, 0}, 1, true, {5, 0}},
        {"ink backward to the left border", {"....."}, true, {3, 0}, {-1, 0}, 1, true, {-1, 0}},
        {"the start pixel is tested", {"#...."}, true, {0, 0}, {1, 0}, 1, false, {0, 0}},
        {"p moves to a short run and on to the long one", {"..#.##"}, true, {0, 0}, {1, 0}, 2, false, {4, 0}},
        {"the border after a short run", {"..#.#"}, true, {0, 0}, {1, 0}, 2, true, {5, 0}},
        {"down a column", {".", ".", "#", "#"}, true, {0, 0}, {0, 1}, 2, false, {0, 2}},
        {"up a column to the top", {"#", "#", "."}, false, {0, 2}, {0, -1}, 2, true, {0, -1}},
        {"zero direction", {"#.#.."}, false, {0, 0}, {0, 0}, 2, true, {0, 0}},
        {"start one pixel outside", {"#.#.."}, false, {-1, 0}, {1, 0}, 1, true, {-1, 0}},
        {"start two pixels outside", {"#.#.."}, false, {-2, 0}, {1, 0}, 1, false, {-2, 0}},
        {"start far below", {"#.#.."}, false, {0, 1 << 30}, {1, 0}, 1, false, {0, 1 << 30}},
        {"count 0 stops on the first pixel of the colour", {"#.#.."}, false, {0, 0}, {1, 0}, 0, false, {1, 0}},
    };
    for (const Row& row : rows) {
        // The same picture is stored with either bit value as ink, so the expected results must
        // not depend on the bitmap's polarity.
        for (bool inkIsZero : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (inkIsZero ? ", 0 bits ink" : ", 1 bits ink"));
            const OwnedBitmap bitmap = BitmapFromRows(row.image, inkIsZero);
            IntPoint p = row.start;
            const bool border = row.ink ? BitmapSeekInkRunOrBorder(bitmap.view, p, row.direction, row.count)
                                        : BitmapSeekBackgroundRunOrBorder(bitmap.view, p, row.direction, row.count);
            EXPECT_EQ(border, row.border);
            EXPECT_EQ(p, row.end);
        }
    }
}

// The seek as first written: DdaWalk's points, each tested against the image and read through BitmapIsInkAt.
bool SlowSeek(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count, bool ink) {
    // A zero direction counts as a border at once and leaves p alone; the loop below needs points
    // that move on to come to an end.
    if (direction == IntPoint(0, 0)) {
        return true;
    }
    // From outside the image no walk is made and p stays put. The result tells whether p lies in
    // the one-pixel frame around the image, where a walk that met the border leaves it: for a
    // width of 77, x = -1 and x = 77 can give true, x = -2 gives false.
    if (!BitmapContainsPoint(bitmap, p)) {
        return p.x >= -1 && p.x <= bitmap.bmWidth && p.y >= -1 && p.y <= bitmap.bmHeight;
    }
    DdaWalk walk(p, direction);
    // The loop has no bound of its own. It ends on a long enough run or on the first point outside
    // the image.
    for (int run = 0;; walk.Step()) {
        const IntPoint q = walk.Current();
        if (!BitmapContainsPoint(bitmap, q)) {
            p = q;
            return true;
        }
        if (BitmapIsInkAt(bitmap, q) != ink) {
            run = 0;
            continue;
        }
        // p is set at the first pixel of each matching run, before its length is known. If the run
        // proves too short, a later run or the border point overwrites p, so the caller does not
        // get the start of a rejected run.
        if (++run == 1) {
            p = q;
        }
        // Testing after the increment makes a count of 0 or less act like 1: the seek stops on the
        // first pixel of the colour.
        if (run >= count) {
            return false;
        }
    }
}

// The seeks and the run reading against the slow seek, over seeded noise of a few densities in both polarities,
// from every third pixel and the border pixels, along shallow, steep, diagonal and axis directions.
TEST(MicroPDF417LineWalks, WalksGiveTheSlowWalksPoints) {
    constexpr int kWidth = 77;
    constexpr int kHeight = 53;
    // Both signs and both major axes occur. (1000, 1) gains only 0.077 of a row over the 77
    // columns, so it covers a direction that is not an axis but hardly leaves its row.
    const std::vector<IntPoint> directions = {{1, 0},  {-1, 0},   {0, 1},    {0, -1},   {1, 1},   {-1, -1},
                                              {3, 1},  {-3, 1},   {1, -3},   {-2, -7},  {37, 3},  {-41, 5},
                                              {5, 41}, {-7, -40}, {29, -30}, {1000, 1}, {1, -999}};
    // The fixed seed repeats the noise from run to run. The standard leaves the algorithm of
    // bernoulli_distribution to the library, so another standard library may draw a different
    // image.
    std::mt19937 random(67);
    for (const int percentInk : {8, 50, 85}) {
        std::vector<std::string> rows;
        std::bernoulli_distribution ink(percentInk / 100.0);
        for (int y = 0; y < kHeight; ++y) {
            std::string line;
            for (int x = 0; x < kWidth; ++x) {
                line.push_back(ink(random) ? '#' : '.');
            }
            rows.push_back(line);
        }
        for (const bool inkIsZero : {true, false}) {
            SCOPED_TRACE(std::to_string(percentInk) + "% ink" + (inkIsZero ? ", 0 bits ink" : ", 1 bits ink"));
            const OwnedBitmap bitmap = BitmapFromRows(rows, inkIsZero);
            // The first two starts lie in the one-pixel frame and must report a border; the third
            // is two pixels out and must not.
            std::vector<IntPoint> starts = {{-1, 0}, {kWidth, 3}, {-2, 2}};
            for (int y = 0; y < kHeight; ++y) {
                // The first column shifts with the row, so three neighbouring rows together start
                // from every column while each row costs a third of the walks.
                for (int x = y % 3; x < kWidth; x += 3) {
                    starts.emplace_back(x, y);
                }
                // The edge columns are added for every row because walks from there may leave the
                // image on their first step. Where the stagger already includes one, the start is
                // simply tested twice.
                starts.emplace_back(0, y);
                starts.emplace_back(kWidth - 1, y);
            }
            for (const IntPoint& direction : directions) {
                for (const IntPoint& start : starts) {
                    for (const int count : {1, 2, 3}) {
                        for (const bool seekInk : {false, true}) {
                            IntPoint expected = start;
                            const bool expectedBorder = SlowSeek(bitmap.view, expected, direction, count, seekInk);
                            IntPoint p = start;
                            const bool border = seekInk
                                                    ? BitmapSeekInkRunOrBorder(bitmap.view, p, direction, count)
                                                    : BitmapSeekBackgroundRunOrBorder(bitmap.view, p, direction, count);
                            // ASSERT ends the test at the first mismatch, which keeps one wrong
                            // step from being reported for thousands of starts.
                            ASSERT_EQ(border, expectedBorder) << start.x << "," << start.y;
                            ASSERT_EQ(p, expected) << start.x << "," << start.y;
                        }
                    }
                    // The runs of a RAP and codeword reading, as the sampler asks for them, on the slow seek's points.
                    for (const int minRun : {1, 2}) {
                        std::vector<MicroPDF417Run> runs;
                        const bool read =
                            BitmapReadRunsAlongLine(bitmap.view, start, direction, &runs, 14, minRun, 54, 8, 4);
                        std::vector<MicroPDF417Run> expected(14);
                        bool inkRun = BitmapIsInkAt(bitmap.view, start);
                        IntPoint q = start;
                        // This loop repeats the reader with its arguments worked out: the budget
                        // is 54 + 4 = 58, and the least total accepted below is 54 - 8 = 46.
                        // Change these numbers together with the call above.
                        double budget = 58;
                        double total = 0;
                        unsigned i = 0;
                        while (budget >= minRun && i < 14) {
                            const IntPoint from = q;
                            // Using the slow seek here keeps the expected runs independent of the
                            // library's seeks, which the reader under test is built on.
                            const bool border = SlowSeek(bitmap.view, q, direction, minRun, !inkRun);
                            expected[i++] = {from.x, from.y, q.x, q.y, inkRun};
                            budget -= PointDistance(from, q);
                            total += PointDistance(from, q);
                            if (border) {
                                break;
                            }
                            inkRun = !inkRun;
                        }
                        // No upper limit appears here because the longer tolerance is not 0, so
                        // the budget alone bounds the length.
                        ASSERT_EQ(read, i == 14 && total >= 46) << start.x << "," << start.y;
                        // All 14 entries are compared even after a failed reading, since both
                        // vectors hold initial runs beyond the last one read.
                        for (std::size_t k = 0; k < 14; ++k) {
                            ASSERT_EQ(runs[k].startX, expected[k].startX);
                            ASSERT_EQ(runs[k].startY, expected[k].startY);
                            ASSERT_EQ(runs[k].endX, expected[k].endX);
                            ASSERT_EQ(runs[k].endY, expected[k].endY);
                            ASSERT_EQ(runs[k].ink, expected[k].ink);
                        }
                    }
                }
            }
        }
    }
}

// Run lengths along an axis are taken as the coordinate difference, which is what PointDistance gives there.
TEST(MicroPDF417LineWalks, AxisRunLengthIsThePointDistance) {
    const std::vector<int> offsets = {0, 1, -1, 2, 7, -13, 255, 4096, -99999, 1 << 30, -(1 << 30), 2147483647};
    for (const int d : offsets) {
        for (const IntPoint& from : {IntPoint(0, 0), IntPoint(-5, 12), IntPoint(-2147483647, 3)}) {
            // The length is formed in 64 bits and compared without a tolerance, so the distance
            // has to be exact even for 2147483647.
            const auto length = static_cast<double>(d < 0 ? -int64_t{d} : int64_t{d});
            const IntPoint acrossX(static_cast<int>(int64_t{from.x} + d), from.y);
            const IntPoint acrossY(from.x, static_cast<int>(int64_t{from.y} + d));
            // The sum is taken in 64 bits and compared with the narrowed coordinate, which skips
            // end points that do not fit an int. From x = -2147483647 an offset of -1 still fits,
            // while -13 does not.
            if (int64_t{from.x} + d == acrossX.x) {
                EXPECT_EQ(PointDistance(from, acrossX), length) << d;
            }
            if (int64_t{from.y} + d == acrossY.y) {
                EXPECT_EQ(PointDistance(from, acrossY), length) << d;
            }
        }
    }
}

TEST(MicroPDF417LineWalks, ShallowDirectionStepsTheMinorCoordinateFromTheMiddleOfThePixel) {
    // Along (3, 1) from (0, 0), y is 0.5 + x / 3 truncated: ink exactly there leaves no background to find.
    constexpr int kWidth = 12;
    constexpr int kHeight = 5;
    OwnedBitmap line = BitmapFilled(kWidth, kHeight, false);
    // The second image is the inverse of the first: ink everywhere except on the line. A walk that
    // strays by one pixel is thus caught in either colour, as each seek would stop there instead
    // of reaching the border.
    OwnedBitmap gaps = BitmapFilled(kWidth, kHeight, true);
    for (int x = 0; x < kWidth; ++x) {
        // The half decides the row: at x = 2 the value is 0.5 + 0.67 = 1.17, row 1, whereas
        // without the half it would be row 0.
        const int y = static_cast<int>(0.5 + x / 3.0);
        Solvaren::Test::SetInk(line, x, y, true);
        Solvaren::Test::SetInk(gaps, x, y, false);
    }
    IntPoint p(0, 0);
    EXPECT_TRUE(BitmapSeekBackgroundRunOrBorder(line.view, p, {3, 1}, 1));
    // At x = 12 the row is 0.5 + 4 = 4.5, truncated to 4. That is still within the height of 5, so
    // the walk leaves through the right side.
    EXPECT_EQ(p, IntPoint(kWidth, 4));
    p = IntPoint(0, 0);
    EXPECT_TRUE(BitmapSeekInkRunOrBorder(gaps.view, p, {3, 1}, 1));
    EXPECT_EQ(p, IntPoint(kWidth, 4));
    // The same line walked back from its far end along (-3, -1) starts at y + 0.5 too and stays on it.
    p = IntPoint(kWidth - 1, 4);
    // False means the seek found background before the border. One step back, at x = 10, the walk
    // is at 4.5 - 0.33 = 4.17, row 4, while the ink drawn for that column is in row 3.
    EXPECT_FALSE(BitmapSeekBackgroundRunOrBorder(line.view, p, {-3, -1}, 1));
}

TEST(MicroPDF417LineWalks, ReadRunsAlongLine) {
    // The lengths are listed for failed readings too. A 0 stands for a run that was not read, and
    // an empty list for arguments rejected before out is sized.
    struct Row {
        const char* name;
        std::vector<int> widths;
        int tail;
        unsigned runCount;
        int minRunPixels;
        double expected, shorter, longer;
        bool result;
        std::vector<int> lengths;
    };
    // The number in each name is the sum of the eight widths; only the last width differs, so
    // these rows test the limits on the total and not the run count.
    const std::vector<int> w155 = {20, 20, 20, 20, 20, 20, 20, 15};
    const std::vector<int> w165 = {20, 20, 20, 20, 20, 20, 20, 25};
    const std::vector<int> w171 = {20, 20, 20, 20, 20, 20, 20, 31};
    // A RAP 2 2 1 3 1 1 at 4 pixels a module with a one-pixel gap in the middle of its first bar.
    const std::vector<int> gapped = {4, 1, 3, 8, 4, 12, 4, 4};
    const std::vector<int> rows8 = {20, 20, 20, 20, 20, 20, 20, 20};
    const std::vector<Row> rows = {
        {"155 of 170 -10 +10", w155, 10, 8, 1, 170, 10, 10, false, w155},
        {"165 of 170 -10 +10", w165, 10, 8, 1, 170, 10, 10, true, w165},
        {"171 of 170 -10 +0", w171, 10, 8, 1, 170, 10, 0, false, w171},
        {"171 of 170 -10 +10", w171, 10, 8, 1, 170, 10, 10, true, w171},
        {"155 of 170 without a shorter tolerance", w155, 10, 8, 1, 170, 0, 10, true, w155},
        {"gap inside a bar with min run 2", gapped, 10, 6, 2, 40, 4, 4, true, {8, 8, 4, 12, 4, 4}},
        {"gap inside a bar with min run 1", gapped, 10, 6, 1, 40, 4, 4, false, {4, 1, 3, 8, 4, 12}},
        {"the line leaves the image before the last run",
         rows8,
         0,
         9,
         1,
         180,
         10,
         10,
         false,
         {20, 20, 20, 20, 20, 20, 20, 20, 0}},
        {"the last run may end at the border", rows8, 0, 8, 1, 160, 10, 10, true, rows8},
        {"budget used up", rows8, 10, 8, 1, 100, 10, 10, false, {20, 20, 20, 20, 20, 20, 0, 0}},
        {"run count 0", rows8, 10, 0, 1, 160, 10, 10, false, {}},
        {"expected length 0", rows8, 10, 8, 1, 0, 10, 10, false, {}},
        {"negative shorter tolerance", rows8, 10, 8, 1, 160, -1, 10, false, {}},
        {"negative longer tolerance", rows8, 10, 8, 1, 160, 10, -1, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = BitmapFromRows({RowOfRuns(row.widths, row.tail)});
        std::vector<MicroPDF417Run> runs;
        EXPECT_EQ(BitmapReadRunsAlongLine(bitmap.view, {0, 0}, {1, 0}, &runs, row.runCount, row.minRunPixels,
                                          row.expected, row.shorter, row.longer),
                  row.result);
        // ASSERT is needed because the loop below indexes lengths with the positions of runs.
        ASSERT_EQ(runs.size(), row.lengths.size());
        int x = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            EXPECT_EQ(runs[i].endX - runs[i].startX, row.lengths[i]);
            // Runs that were not read keep their initial start and colour, so only their zero
            // length can be checked.
            if (row.lengths[i] != 0) {
                EXPECT_EQ(runs[i].startX, x);
                EXPECT_EQ(runs[i].ink, i % 2 == 0);
            }
            // The running sum is where the next run must start, which checks that the runs join
            // without gaps.
            x += row.lengths[i];
        }
    }
}

TEST(MicroPDF417LineWalks, ReadRunsFromHostileStarts) {
    struct Row {
        const char* name;
        IntPoint start;
        IntPoint direction;
        int minRunPixels;
    };
    // The starts far outside get no border from the seek and no movement of p, so the budget is
    // not spent. The run count ends the loop after 14 runs of length 0, and the total of 0 fails
    // against the least length of 45.
    const std::vector<Row> rows = {
        {"zero direction", {0, 0}, {0, 0}, 1},
        {"start left of the image", {-5, 0}, {1, 0}, 1},
        {"start far outside", {1 << 30, -(1 << 30)}, {1, 1}, 1},
        {"start at the border walking out", {39, 0}, {1, 0}, 1},
        {"min run 0", {0, 0}, {1, 0}, 0},
        {"negative min run", {0, 0}, {1, 0}, -3},
    };
    // The line is 40 pixels wide and holds nine runs, so column 39 is the last one and a walk from
    // column 0 meets the border before the 14 runs wanted.
    const OwnedBitmap bitmap = BitmapFromRows({RowOfRuns({4, 4, 4, 4, 4, 4, 4, 4}, 8)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<MicroPDF417Run> runs;
        EXPECT_FALSE(
            BitmapReadRunsAlongLine(bitmap.view, row.start, row.direction, &runs, 14, row.minRunPixels, 50, 5, 5));
        // The run count, expected length and tolerances are valid in every row, so out has its
        // full size although the reading fails.
        EXPECT_EQ(runs.size(), 14u);
    }
}

// The reading that gives up early against the full one: the same result on every line, the same runs when true.
// Random runs of 1..12 pixels make lines that run out of budget, end at the border and succeed.
TEST(MicroPDF417LineWalks, TryReadGivesTheFullReadingsResult) {
    struct Row {
        const char* name;
        unsigned runCount;
        int minRunPixels;
        double expected, shorter, longer;
    };
    // The two rows with a tolerance of 0 reach the branches that treat 0 specially, one for each
    // limit.
    const std::vector<Row> rows = {
        {"RAP and codeword, 14 runs", 14, 1, 54, 8, 4},
        {"14 runs, min run 2", 14, 2, 81, 12, 6},
        {"a RAP, 6 runs", 6, 1, 30, 3, 3},
        {"a codeword, 8 runs, min run 3", 8, 3, 68, 8, 8},
        {"no longer tolerance", 8, 1, 40, 6, 0},
        {"no shorter tolerance", 8, 2, 40, 0, 5},
        {"min run 0", 6, 0, 20, 2, 2},
    };
    std::mt19937 random(417);
    std::vector<std::string> image;
    for (int y = 0; y < 24; ++y) {
        std::string line;
        // Rows begin with a bar and a space by turns. The last run can pass the width, from 159 up
        // to 171 at most, so the line is cut back to 160 afterwards.
        for (bool bar = y % 2 == 0; line.size() < 160; bar = !bar) {
            line.append(std::uniform_int_distribution<std::size_t>(1, 12)(random), bar ? '#' : '.');
        }
        line.resize(160);
        image.push_back(line);
    }
    const OwnedBitmap bitmap = BitmapFromRows(image);
    const std::vector<IntPoint> directions = {{1, 0}, {-1, 0}, {7, 1}, {5, -1}, {-9, 2}, {0, 1}, {1, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int succeeded = 0;
        for (const IntPoint& direction : directions) {
            for (int y = 0; y < 24; y += 3) {
                for (int x = 0; x < 160; x += 3) {
                    std::vector<MicroPDF417Run> full;
                    std::vector<MicroPDF417Run> tried;
                    const bool expected =
                        BitmapReadRunsAlongLine(bitmap.view, {x, y}, direction, &full, row.runCount, row.minRunPixels,
                                                row.expected, row.shorter, row.longer);
                    const bool result =
                        BitmapTryReadRunsAlongLine(bitmap.view, {x, y}, direction, &tried, row.runCount,
                                                   row.minRunPixels, row.expected, row.shorter, row.longer);
                    ASSERT_EQ(result, expected) << x << "," << y << " along " << direction.x << "," << direction.y;
                    // After a failure just the results are compared, because a reading that stops
                    // early need not have filled the same runs.
                    if (expected) {
                        ++succeeded;
                        ASSERT_EQ(tried.size(), full.size());
                        for (std::size_t i = 0; i < full.size(); ++i) {
                            EXPECT_EQ(tried[i].startX, full[i].startX);
                            EXPECT_EQ(tried[i].startY, full[i].startY);
                            EXPECT_EQ(tried[i].endX, full[i].endX);
                            EXPECT_EQ(tried[i].endY, full[i].endY);
                            EXPECT_EQ(tried[i].ink, full[i].ink);
                        }
                    }
                }
            }
        }
        // Two readers that both refuse every line would agree throughout, so each row must yield
        // at least one success for its comparison of runs to mean something.
        EXPECT_GT(succeeded, 0) << "the table should hold lines that read";
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
