/*
 * Checks how start and stop patterns (kinds 998 and 999) are traced along one line, how the trace
 * is carried from that line over the symbol's other rows, how a memo repeats those answers, and
 * how the row indicators vote on row count, columns, level and row order. The images are a ten-row
 * Zint symbol and rows drawn from element widths, mostly at 3 px per module and 9 px per row with
 * a 6 px margin, so expected coordinates can be worked out by hand. Outputs are preset to values
 * that no result has, which also shows what a refused call writes and what it leaves alone.
 */
#include "readers/pdf417/PDF417RowTracing.h"

#include "readers/pdf417/PDF417MeasuringTools.h"
#include "support/BitmapGrid.h"
#include "support/PDF417Rows.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::FlippedTopToBottom;
using Test::ImageView;
using Test::PDF417RowWidths;
using Test::PDF417TenRowArgs;
using Test::RenderPDF417Rows;
using Test::ZintImageView;

// Every ordered comparison with NaN is false, so a check such as width <= 0 lets it through, and
// infinity passes a check for positive values. Both are therefore tried as module width, row
// height and length.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

TEST(PDF417RowTracing, TraceOneLine) {
    const ImageView upright = ZintImageView(PDF417TenRowArgs(), "pdf417-rows-ten");
    const ImageView turned = ZintImageView(PDF417TenRowArgs({"--rotate=180"}), "pdf417-rows-ten-180");
    struct Row {
        const char* name;
        bool turned;
        IntPoint start;
        int32_t angle;
        // 0 sets no limit: the cases with 0 still record the start pattern's first bar, which is 8
        // modules x 3 px = 24 px long.
        double maxRun;
        int32_t kind;
        IntPoint patternStart;
        IntPoint patternEnd;
        double moduleWidth;
        // Checked for failed traces too. A row of this symbol has 8 + 7 x 8 + 9 = 73 elements, so
        // a count of 24 means that the trace stopped early, not that the line ran out.
        int32_t runCount;
    };
    // Pattern ends are exclusive: 17 modules x 3 px = 51 px, so a start pattern from x = 6 ends at
    // 57. Half a turn maps x to 473 - x in the 474 px wide image, which turns 6 and 57 into 467
    // and 416.
    const Row rows[] = {
        {"start pattern from the quiet zone", false, {0, 48}, 0, 0, 998, {6, 48}, {57, 48}, 3.0, 24},
        // Inside the first bar the trace backs up to the bar's first pixel.
        {"start pattern from inside its first bar", false, {20, 48}, 0, 0, 998, {6, 48}, {57, 48}, 3.0, 24},
        // The tracer divides the stop pattern's eight widths by 17 as well.
        // From the right row indicator's last space: an ink run of width 0, that space, the stop pattern's nine
        // elements; the quiet zone runs into the border and is not recorded.
        {"stop pattern", false, {400, 48}, 0, 0, 999, {414, 48}, {465, 48}, 3.0, 11},
        {"start pattern turned half a circle", true, {473, 48}, 180, 0, 998, {467, 48}, {416, 48}, 3.0, 24},
        // Three diagonal steps per module, each counted |dx| + |dy| = 2.
        // The line leaves the symbol through its bottom edge, 13 runs on.
        {"start pattern on a diagonal", false, {0, 10}, 45, 0, 998, {6, 16}, {57, 67}, 6.0, 13},
        // A 24 px bar is longer than maxRun: the walk ends after the ink run of width 0 and the quiet zone.
        {"runs longer than maxRun", false, {0, 48}, 0, 20, 0, {}, {}, 0, 2},
        {"angle not a multiple of 45", false, {0, 48}, 30, 0, 0, {}, {}, 0, 0},
        {"angle of a full turn", false, {0, 48}, 360, 0, 0, {}, {}, 0, 0},
        {"negative angle", false, {0, 48}, -45, 0, 0, {}, {}, 0, 0},
        {"start outside", false, {-1, 48}, 0, 0, 0, {}, {}, 0, 0},
        {"above the symbol", false, {0, 2}, 0, 0, 0, {}, {}, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No expected point has negative coordinates, so an output that the tracer did not write
        // stays recognisable.
        IntPoint patternStart{-7, -7};
        IntPoint patternEnd{-7, -7};
        int32_t runCount = -1;
        double moduleWidth = -1;
        const int32_t kind = TracePDF417StartStop(row.turned ? turned.view : upright.view, row.start, row.angle,
                                                  &patternStart, &patternEnd, row.maxRun, &runCount, &moduleWidth);
        EXPECT_EQ(kind, row.kind);
        // The run count is an output even when no pattern is found; a refused angle or start point
        // has to set it to 0, not leave the -1.
        EXPECT_EQ(runCount, row.runCount);
        if (row.kind != 0) {
            EXPECT_EQ(patternStart, row.patternStart);
            EXPECT_EQ(patternEnd, row.patternEnd);
            EXPECT_DOUBLE_EQ(moduleWidth, row.moduleWidth);
        } else {
            // Without a pattern, the two points and the module width must keep what the caller put
            // there.
            EXPECT_EQ(patternStart, (IntPoint{-7, -7}));
            EXPECT_EQ(moduleWidth, -1);
        }
    }
}

TEST(PDF417RowTracing, RowsFollowThePatternAcrossTheSymbol) {
    const ImageView upright = ZintImageView(PDF417TenRowArgs(), "pdf417-rows-ten");
    const ImageView turned = ZintImageView(PDF417TenRowArgs({"--rotate=180"}), "pdf417-rows-ten-180");
    struct Row {
        const char* name;
        bool turned;
        IntPoint p0;
        IntPoint p1;
        int32_t angle;
        int32_t kind;
        double moduleWidth;
        IntPoint direction;
        // The x of the pattern's end, the same on every row because the symbol is not skewed. In
        // the turned case the given line ends at 417, as the pattern scan reports it, but traced
        // rows end one pixel past the pattern against the x axis, at 473 - 57 = 416.
        int edgeX;
    };
    // The symbol's rows cover y = 6 to 95, and y = 48 lies in the fifth of them, so there are rows
    // to follow on both sides of the given line.
    const Row rows[] = {
        {"start pattern", false, {6, 48}, {57, 48}, 0, 998, 3.0, {0, 1}, 57},
        {"stop pattern", false, {414, 48}, {465, 48}, 0, 999, 51.0 / 18, {0, 1}, 465},
        {"start pattern turned half a circle", true, {468, 48}, {417, 48}, 180, 998, 3.0, {0, -1}, 416},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        double mean = -1;
        IntPoint direction;
        std::vector<IntPoint> edges;
        EXPECT_TRUE(TracePDF417Rows(row.turned ? turned.view : upright.view, row.p0, row.p1, row.angle, row.kind,
                                    row.moduleWidth, &mean, &direction, &edges));
        // The stop pattern goes in with 51 / 18 = 2.83, its eight widths divided by 18, while a
        // traced line divides them by 17 and gives 3.0. The tolerance covers either value.
        EXPECT_NEAR(mean, 3.0, 0.2);
        // The row direction turns with the symbol: down the image for a pattern read to the right,
        // up the image for one read to the left.
        EXPECT_EQ(direction, row.direction);
        ASSERT_GE(edges.size(), 4u);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(edges[i].x, row.edgeX);
            if (i > 0) {
                // From one end of the pattern to the other, without the row of the given line.
                EXPECT_EQ(edges[i].y > edges[i - 1].y, row.direction.y > 0);
                EXPECT_NE(edges[i].y, 48);
            }
        }
        // Both passes must get close to the symbol's edges at y = 6 and 95. The smaller and larger
        // y are taken because the edges of the turned symbol are listed from the bottom up.
        EXPECT_LT(std::min(edges.front().y, edges.back().y), 20);
        EXPECT_GT(std::max(edges.front().y, edges.back().y), 80);
    }
}

TEST(PDF417RowTracing, AStopPatternInPlaceOfTheStartPatternEndsThePass) {
    // Ten rows at 3 px per module and 9 px per row; from row stopFrom on the rows open with the stop pattern.
    for (int stopFrom : {10, 6}) {
        // With 10 no row is replaced, which is the control case; with 6 the last four rows open
        // with the stop pattern.
        SCOPED_TRACE("stop pattern from row " + std::to_string(stopFrom));
        std::vector<std::string> rowWidths;
        for (int r = 0; r < 10; ++r) {
            // The replaced rows keep the length of the others: 17 modules of stop pattern, 17 of
            // one character and 18 of the closing stop pattern make 52. The leading stop pattern
            // leaves out its ninth element, so that it ends on a space and the character can begin
            // with a bar.
            rowWidths.push_back(r < stopFrom ? PDF417RowWidths({0x000})
                                             : "71131112"
                                               "31111136"
                                               "711311121");
        }
        const OwnedBitmap image = RenderPDF417Rows(rowWidths, 3, 9, 6);
        double mean = -1;
        IntPoint direction;
        std::vector<IntPoint> edges;
        // Row r covers y = 6 + 9r to 14 + 9r, so the line y = 28 runs through row 2, with start
        // patterns above it and below it in both cases.
        ASSERT_TRUE(TracePDF417Rows(image.view, {6, 28}, {57, 28}, 0, 998, 3.0, &mean, &direction, &edges));
        EXPECT_EQ(direction, (IntPoint{0, 1}));
        ASSERT_FALSE(edges.empty());
        // The upward pass must still reach row 0, which covers y = 6 to 14, whatever the rows
        // further down open with.
        EXPECT_LT(edges.front().y, 15);
        // The downward pass stops at the first row of the other pattern.
        if (stopFrom < 10) {
            // Row 6 begins at y = 6 + 9 x 6 = 60, so no edge may come from it or from a later row;
            // in the control case the last edge has to lie in row 9, from y = 87 on.
            EXPECT_LT(edges.back().y, 6 + 9 * stopFrom);
        } else {
            EXPECT_GE(edges.back().y, 6 + 9 * 9);
        }
    }
}

TEST(PDF417RowTracing, NoRowBeyondTheLineOrNoUsableModuleWidth) {
    // One row, 6 px high: the first trial rows lie in the quiet zone.
    const OwnedBitmap single = RenderPDF417Rows({PDF417RowWidths({0x000})}, 3, 6, 30);
    double mean = -1;
    IntPoint direction{5, 5};
    EXPECT_FALSE(TracePDF417Rows(single.view, {30, 33}, {81, 33}, 0, 998, 3.0, &mean, &direction));
    // On failure the mean is set to 0 but the direction keeps the caller's value, so the return
    // value has to be checked before the direction is used.
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(direction, (IntPoint{5, 5}));

    const ImageView upright = ZintImageView(PDF417TenRowArgs(), "pdf417-rows-ten");
    struct Row {
        const char* name;
        double moduleWidth;
        int32_t angle;
    };
    // The line itself is a good one, traced with success in the test above at width 3.0 and angle
    // 0, so each refusal comes from the one value that the case changes.
    const Row rows[] = {
        {"module width 0", 0.0, 0},         {"negative module width", -3.0, 0},
        {"module width NaN", kNaN, 0},      {"infinite module width", kInfinity, 0},
        {"row step under a pixel", 0.3, 0}, {"angle 30", 3.0, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        mean = -1;
        EXPECT_FALSE(
            TracePDF417Rows(upright.view, {6, 48}, {57, 48}, row.angle, 998, row.moduleWidth, &mean, &direction));
        EXPECT_EQ(mean, 0);
    }
    // A huge module width puts the first trial row outside at once.
    mean = -1;
    // 1e300 is finite and positive, so checks for NaN, infinity and sign do not catch it, and it
    // is far outside the range of any integer coordinate.
    EXPECT_FALSE(TracePDF417Rows(upright.view, {6, 48}, {57, 48}, 0, 998, 1e300, &mean, &direction));
    EXPECT_EQ(mean, 0);
}

TEST(PDF417RowTracing, CrossingMemoGivesWhatTheTracersGive) {
    const ImageView upright = ZintImageView(PDF417TenRowArgs(), "pdf417-rows-ten");
    struct Row {
        const char* name;
        IntPoint p0;
        IntPoint p1;
        int32_t kind;
        double moduleWidth;
    };
    // Crossings in turn through one memo: a new crossing must not get the answer of the one before.
    const Row rows[] = {
        {"start pattern", {6, 48}, {57, 48}, 998, 3.0},
        {"start pattern again", {6, 48}, {57, 48}, 998, 3.0},
        {"stop pattern", {414, 48}, {465, 48}, 999, 51.0 / 18},
        {"start pattern, other width", {6, 48}, {57, 48}, 998, 2.9},
        {"start pattern, other row", {6, 40}, {57, 40}, 998, 3.0},
        {"no rows: module width under a pixel", {6, 48}, {57, 48}, 998, 0.3},
        {"no rows: above the symbol", {6, 2}, {57, 2}, 998, 3.0},
        {"start pattern once more", {6, 48}, {57, 48}, 998, 3.0},
    };
    // One memo serves all cases; a fresh one for each would have no older answer to confuse with
    // the new one. The cases with width 2.9 and with y = 40 stay close to the first crossing, so a
    // memo that compared only part of its inputs would return a stale result.
    PDF417CrossingMemo memo;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The second round repeats the same crossing, so that an answer the memo has kept is
        // checked as well as a new one, for crossings without rows too.
        for (int call = 0; call < 2; ++call) {
            // The outputs are preset alike for the tracer and for the memo in every round, so an
            // output written by one and left alone by the other shows up as a difference.
            double expectedMean = -1;
            IntPoint expectedDirection{5, 5};
            const bool expected = TracePDF417Rows(upright.view, row.p0, row.p1, 0, row.kind, row.moduleWidth,
                                                  &expectedMean, &expectedDirection);
            double mean = -1;
            IntPoint direction{5, 5};
            EXPECT_EQ(memo.TraceRows(upright.view, row.p0, row.p1, 0, row.kind, row.moduleWidth, &mean, &direction),
                      expected);
            // Compared exactly, without a tolerance: the memo has to return the tracer's own
            // value.
            EXPECT_EQ(mean, expectedMean);
            // Untouched where no row was traced, as the tracer leaves it.
            EXPECT_EQ(direction, expectedDirection);

            IntPoint expectedColumn{5, 5};
            // The column direction depends on the image and the line but takes neither kind nor
            // module width, so the case with width 2.9 asks for the same column direction as the
            // first one while its rows need a new trace.
            const bool found = FindPDF417ColumnDirection(upright.view, row.p0, row.p1, &expectedColumn);
            IntPoint column{5, 5};
            EXPECT_EQ(memo.FindColumnDirection(upright.view, row.p0, row.p1, &column), found);
            EXPECT_EQ(column, expectedColumn);
        }
    }
}

// Gathers the outputs of one vote. The numbers start at -1, so a confidence of 0 after a refusal
// shows that the vote wrote it.
struct Votes {
    bool accepted = false;
    int32_t rows = -1;
    int32_t columns = -1;
    int32_t level = -1;
    int32_t confidence = -1;
    bool ascending = false;
};

// Samples down the image from start and reads each row to the right, as suits an upright symbol.
Votes VoteLeft(const tagBITMAP& image, IntPoint start, double length, double rowHeight, int32_t maxLength = 54) {
    Votes v;
    v.accepted = VotePDF417LeftRowIndicators(image, start, {0, 1}, {1, 0}, maxLength, length, rowHeight, &v.rows,
                                             &v.columns, &v.level, &v.confidence, &v.ascending);
    return v;
}

// The vote reverses the caller's reading direction through this pointer, so each call needs a
// variable set to {1, 0} anew; reusing one would start the next vote the wrong way round.
Votes VoteRight(const tagBITMAP& image, IntPoint start, double length, double rowHeight, IntPoint* reading) {
    Votes v;
    v.accepted = VotePDF417RightRowIndicators(image, start, {0, 1}, *reading, 54, length, rowHeight, &v.rows,
                                              &v.columns, &v.level, &v.confidence, &v.ascending);
    return v;
}

TEST(PDF417RowTracing, RowIndicatorVotesOnTheTenRowSymbol) {
    const ImageView upright = ZintImageView(PDF417TenRowArgs(), "pdf417-rows-ten");
    // Flipping leaves each row as it was from left to right and only reverses their order. The
    // margins above and below are equal, so the same start points fit both images, and the vote
    // meets the last row first, which makes ascending false.
    const OwnedBitmap flipped = FlippedTopToBottom(upright.view);
    struct Row {
        const char* name;
        bool flipped;
        bool left;
        double rowHeight;
        bool ascending;
    };
    const Row rows[] = {
        {"left", false, true, 9, true},
        {"right", false, false, 9, true},
        {"left, flipped top to bottom", true, true, 9, false},
        {"right, flipped top to bottom", true, false, 9, false},
        // A row height of 0 makes the right vote sample once per pixel.
        {"right, row height 0", false, false, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const tagBITMAP& image = row.flipped ? flipped.view : upright.view;
        IntPoint reading{1, 0};
        // The sampling line runs from y = 6 over ten rows x 9 px = 90 px. The right vote starts at
        // x = 423, 9 px inside the stop pattern's first bar, which covers x = 414 to 434.
        const Votes v = row.left ? VoteLeft(image, {6, 6}, 90, row.rowHeight)
                                 : VoteRight(image, {423, 6}, 90, row.rowHeight, &reading);
        EXPECT_TRUE(v.accepted);
        EXPECT_EQ(v.rows, 10);
        EXPECT_EQ(v.columns, 5);
        EXPECT_EQ(v.level, 2);
        EXPECT_EQ(v.ascending, row.ascending);
        EXPECT_GT(v.confidence, 50);
        EXPECT_LE(v.confidence, 100);
        // The right vote turns the caller's reading direction round.
        EXPECT_EQ(reading, row.left ? IntPoint(1, 0) : IntPoint(-1, 0));
    }
}

// Rows drawn with the given row numbers (the order down the image), each start, left indicator, one data codeword,
// right indicator and stop, the indicators claiming rowCount rows, one column and level 0.
OwnedBitmap IndicatorRows(const std::vector<int>& rowNumbers, int rowCount) {
    std::vector<std::string> widths;
    for (int r : rowNumbers) {
        // Rows take the three clusters in turn, and an indicator holds 30 for each full group of
        // three rows plus one piece of information that depends on the cluster.
        const int cluster = r % 3;
        const int base = 30 * (r / 3);
        // No single row states the row count: rowCount - 1 is split into quotient and remainder by
        // 3, held in different clusters. For 10 rows, 9 gives 3 and 0, and a reader gets back 3 x
        // 3 + 0 + 1 = 10. The zeros stand for one column (columns - 1) and, added to the
        // remainder, level 0.
        const int leftInfo[] = {(rowCount - 1) / 3, (rowCount - 1) % 3, 0};
        const int rightInfo[] = {0, (rowCount - 1) / 3, (rowCount - 1) % 3};
        // The cluster goes above the low ten bits, the value into them. Row 1 of 3 has cluster 1
        // and base 0, so left is 1024 + 2 = 1026 and right is 1024 + 0 = 1024.
        const int32_t left = (cluster << 10) | (base + leftInfo[cluster]);
        const int32_t right = (cluster << 10) | (base + rightInfo[cluster]);
        widths.push_back(PDF417RowWidths({left, cluster << 10, right}));
    }
    return RenderPDF417Rows(widths, 3, 9, 6);
}

TEST(PDF417RowTracing, RowIndicatorVotesOnDrawnRows) {
    struct Row {
        const char* name;
        std::vector<int> order;
        // The count that the indicators claim, independent of how many rows are drawn: the up and
        // down case draws five rows that claim 3.
        int rowCount;
        bool accepted;
        bool leftAscending;
        bool rightAscending;
    };
    const Row rows[] = {
        {"three rows", {0, 1, 2}, 3, true, true, true},
        {"three rows upward", {2, 1, 0}, 3, true, false, false},
        // Two rises and two falls: the left vote takes that as ascending, the right one not.
        {"up and down again", {0, 1, 2, 1, 0}, 3, true, true, false},
        {"indicators claiming 2 rows", {0, 1, 2}, 2, false, false, false},
        {"indicators claiming 1 row", {0, 1, 2}, 1, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = IndicatorRows(row.order, row.rowCount);
        const double length = 9.0 * static_cast<double>(row.order.size());
        const Votes left = VoteLeft(image.view, {6, 6}, length, 9);
        // Reset for each case because the right vote below reverses it.
        IntPoint reading{1, 0};
        // The stop pattern's first bar begins after four characters.
        const Votes right = VoteRight(image.view, {6 + 3 * 68 + 9, 6}, length, 9, &reading);
        for (const Votes& v : {left, right}) {
            EXPECT_EQ(v.accepted, row.accepted);
            // Counts are reported even when the vote is refused; only the return value and the
            // confidence of 0 tell that a claim of 1 or 2 rows was not accepted.
            EXPECT_EQ(v.rows, row.rowCount);
            EXPECT_EQ(v.columns, 1);
            EXPECT_EQ(v.level, 0);
            if (!row.accepted) {
                EXPECT_EQ(v.confidence, 0);
            }
        }
        if (row.accepted) {
            EXPECT_EQ(left.ascending, row.leftAscending);
            EXPECT_EQ(right.ascending, row.rightAscending);
        }
    }
}

TEST(PDF417RowTracing, VotesRefuseLinesTheyCannotSample) {
    const ImageView upright = ZintImageView(PDF417TenRowArgs(), "pdf417-rows-ten");
    struct Row {
        const char* name;
        bool left;
        double length;
        // At a billionth of a pixel, 90 px would take 9 x 10^10 samples, more than a 32-bit
        // counter holds. Row height 0 is listed for the left vote only, as the right one accepts
        // it and samples once per pixel.
        double rowHeight;
        IntPoint along;
    };
    const Row rows[] = {
        {"left, row height 0", true, 90, 0, {0, 1}},
        {"left, negative row height", true, 90, -1, {0, 1}},
        {"left, row height NaN", true, 90, kNaN, {0, 1}},
        {"left, row height infinite", true, 90, kInfinity, {0, 1}},
        {"left, a row height of a billionth of a pixel", true, 90, 1e-9, {0, 1}},
        {"left, length NaN", true, kNaN, 9, {0, 1}},
        {"left, length infinite", true, kInfinity, 9, {0, 1}},
        {"right, length NaN", false, kNaN, 9, {0, 1}},
        {"right, length infinite", false, kInfinity, 9, {0, 1}},
        {"left, zero direction", true, 90, 9, {0, 0}},
        {"right, zero direction", false, 90, 9, {0, 0}},
        {"left, too short", true, 2, 9, {0, 1}},
        {"right, empty", false, 0, 9, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Votes v;
        IntPoint reading{1, 0};
        v.accepted = row.left ? VotePDF417LeftRowIndicators(upright.view, {6, 6}, row.along, reading, 54, row.length,
                                                            row.rowHeight, &v.rows, &v.columns, &v.level, &v.confidence,
                                                            &v.ascending)
                              : VotePDF417RightRowIndicators(upright.view, {423, 6}, row.along, reading, 54, row.length,
                                                             row.rowHeight, &v.rows, &v.columns, &v.level,
                                                             &v.confidence, &v.ascending);
        EXPECT_FALSE(v.accepted);
        EXPECT_EQ(v.confidence, 0);
    }
    // A sampling line far longer than the image: samples beyond it read nothing, and the votes still return.
    const Votes left = VoteLeft(upright.view, {6, 6}, 1e12, 9);
    // The rows inside the symbol are enough for the left vote to be accepted, although nearly all
    // of the line lies outside the image.
    EXPECT_TRUE(left.accepted);
    EXPECT_EQ(left.rows, 10);
    IntPoint reading{1, 0};
    const Votes right = VoteRight(upright.view, {423, 6}, 1e12, 9, &reading);
    EXPECT_EQ(right.rows, 10);
    // The right vote still finds the row count, but its confidence comes out as 0 on such a line.
    EXPECT_EQ(right.confidence, 0);
}

}} // namespace
} // namespace Solvaren
