/*
 * Checks how EdgeLine gathers runs, fits a straight line through one edge of them, and decides
 * which further runs and which other lines belong with it. A line starts with the run given to its
 * constructor, AddPoint extends it, and Fit turns the collected points into slope, intercept and
 * segment, which the pairing, shifting and copying checks build on. Row scans and column scans
 * swap the roles of x and y, so many tables hold cases for both. ExtentTracker, a small helper
 * that follows consecutive scan positions, is tested here too.
 */
#include "readers/bandscan/EdgeLine.h"

#include "ExpectRect.h"
#include "readers/bandscan/ExtentTracker.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using dravel::Rect;

// A row-scan line (code 90, leading edge) through the given runs.
EdgeLine RowLine(const std::vector<Rect>& runs, int threshold = 128, double spacing = 0) {
    // The constructor already stores the first run as a point, so the loop starts at index 1;
    // starting at 0 would offer that run twice. The list must not be empty, because front() on an
    // empty vector is undefined.
    EdgeLine line(90, 3, runs.front(), true, 5, spacing, threshold);
    for (std::size_t k = 1; k < runs.size(); ++k) {
        line.AddPoint(runs[k]);
    }
    return line;
}

TEST(EdgeLine, ARepeatedRunIsNotAddedTwice) {
    EdgeLine line(90, 3, {10, 5, 12, 1}, true, 5, 0, 128);
    // The corner decides what counts as a repeat: x 10, y 5 is already stored, so the different
    // width of 30 does not make it a new point. The flag picks the answer for a repeat, null when
    // true and the stored last point when false.
    EXPECT_EQ(line.AddPoint({10, 5, 30, 1}, true), nullptr);
    const Rect* last = line.AddPoint({10, 5, 30, 1}, false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->width, 12); // the stored point, not the new run
    EXPECT_EQ(line.PointCount(), 1);
    const Rect* stored = line.AddPoint({11, 6, 14, 1}, true);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->x, 11);
    EXPECT_EQ(line.PointCount(), 2);
    // The mean of the stored widths, (12 + 14) / 2 = 13. Had the rejected run of 30 been counted,
    // it would be 56 / 3 = 18.
    EXPECT_EQ(line.Width(), 13);
}

TEST(EdgeLine, Width) {
    EXPECT_EQ(EdgeLine().Width(), 0);
    EdgeLine line = RowLine({{0, 0, 10, 1}, {0, 1, 20, 1}});
    EXPECT_EQ(line.Width(), 15);
    line.FreezeWidth();
    // Unfrozen, this run would raise the mean to (10 + 20 + 90) / 3 = 40.
    line.AddPoint({0, 2, 90, 1});
    EXPECT_EQ(line.Width(), 15); // frozen: no longer follows the points
    // Column scans measure the run height.
    EdgeLine column(180, 1, {4, 0, 1, 9}, true, 5, 0, 128);
    column.AddPoint({5, 0, 1, 11});
    EXPECT_EQ(column.Width(), 10);
}

TEST(EdgeLine, FitNeedsThreePoints) {
    // Two points always lie on some line, so a fit through them would prove nothing. Fit refuses
    // and leaves the line without a segment.
    EdgeLine line = RowLine({{10, 0, 12, 1}, {11, 1, 12, 1}});
    EXPECT_FALSE(line.Fit());
    EXPECT_EQ(line.GetSegment(), nullptr);
    EXPECT_FALSE(line.IsFitted());
}

TEST(EdgeLine, FitOfCollinearRunsSucceedsAtOnce) {
    struct Row {
        const char* name;
        int angle;
        bool leading;
        std::vector<Rect> runs;
        double slope;
        double intercept;
        RealPoint start;
        RealPoint end;
    };
    // Row scans are fitted as x = slope * y + intercept, column scans as y = slope * x +
    // intercept, so a vertical edge has slope 0 in a row scan. The far end of a run is its last
    // pixel: 10 + 12 - 1 = 21 for the trailing 90 case and 20 + 12 - 1 = 31 for 360. The leading
    // edge is the near end for 90 and 180 but the far end for 270 and 360.
    const Row rows[] = {
        {"90 leading", 90, true, {{10, 0, 12, 1}, {12, 4, 12, 1}, {14, 8, 12, 1}}, 0.5, 10, {10, 0}, {14, 8}},
        {"90 trailing uses the run's far end",
         90,
         false,
         {{10, 0, 12, 1}, {12, 4, 12, 1}, {14, 8, 12, 1}},
         0.5,
         21,
         {21, 0},
         {25, 8}},
        {"270 leading uses the run's far end",
         270,
         true,
         {{10, 8, 12, 1}, {12, 4, 12, 1}, {14, 0, 12, 1}},
         -0.5,
         25,
         {25, 0},
         {21, 8}},
        {"180 leading", 180, true, {{0, 20, 1, 12}, {5, 21, 1, 12}, {10, 22, 1, 12}}, 0.2, 20, {0, 20}, {10, 22}},
        {"360 leading uses the run's far end",
         360,
         true,
         {{0, 20, 1, 12}, {5, 21, 1, 12}, {10, 22, 1, 12}},
         0.2,
         31,
         {0, 31},
         {10, 33}},
        {"135 like a row scan",
         135,
         true,
         {{10, 0, 12, 12}, {12, 4, 12, 12}, {14, 8, 12, 12}},
         0.5,
         10,
         {10, 0},
         {14, 8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EdgeLine line(row.angle, 0, row.runs[0], row.leading, 5, 0, 128);
        line.AddPoint(row.runs[1]);
        line.AddPoint(row.runs[2]);
        ASSERT_TRUE(line.Fit());
        EXPECT_TRUE(line.IsFitted());
        EXPECT_EQ(line.PointCount(), 3);
        EXPECT_NEAR(line.GetSlope(), row.slope, 1e-9);
        EXPECT_NEAR(line.GetIntercept(), row.intercept, 1e-9);
        ASSERT_NE(line.GetSegment(), nullptr);
        // The segment starts at the lowest scan coordinate, not at the first point added. The 270
        // case adds y 8, 4, 0 and still starts at (25, 0), where 25 = 14 + 12 - 1.
        EXPECT_NEAR(line.GetSegmentStart()->x, row.start.x, 1e-9);
        EXPECT_NEAR(line.GetSegmentStart()->y, row.start.y, 1e-9);
        EXPECT_NEAR(line.GetSegmentEnd()->x, row.end.x, 1e-9);
        EXPECT_NEAR(line.GetSegmentEnd()->y, row.end.y, 1e-9);
        EXPECT_TRUE(line.Fit()); // fitted once
    }
}

// Residuals 8, 2 x 8, 8 at y = 0 and y = 9, limit Width / 6 = 7: only the first of the two equal worst goes, and
// then the rest fits (the run at y = 9 is 6.2 off the new line).
TEST(EdgeLine, FitRemovesTheFirstOfEqualWorstOutliers) {
    // The two end runs sit at x 0 and the eight between them at x 10, so the mean is 80 / 10 = 8
    // and symmetry makes the first slope 0. The first run is wider than the rest so that its
    // removal shows in the width total.
    std::vector<Rect> runs{{0, 0, 48, 1}};
    for (int y = 1; y <= 8; ++y) {
        runs.push_back({10, y, 42, 1});
    }
    runs.push_back({0, 9, 42, 1});
    EdgeLine line = RowLine(runs);
    EXPECT_EQ(line.Width(), 42); // 426 / 10
    ASSERT_TRUE(line.Fit());
    ASSERT_EQ(line.PointCount(), 9);
    EXPECT_EQ(line.GetPoints().front().y, 1);
    EXPECT_EQ(line.GetPoints().back().y, 9);
    EXPECT_EQ(line.Width(), 42); // 378 / 9: the removed run's 48 left the total
    // Over y 1 to 9 the mean is 5. The sum of (y - 5) * x is -40 and the sum of (y - 5) squared is
    // 60, which gives -40 / 60.
    EXPECT_NEAR(line.GetSlope(), -2.0 / 3.0, 1e-9);
}

TEST(EdgeLine, FitGivesUpWhenOnlyTwoPointsRemain) {
    // The x values jump between 0 and 40 while the limit is 12 / 6 = 2. The first fit, x = 8y + 8,
    // misses by 8, 24, 24 and 8, so the run at y 1 goes. The next one still misses by about 17 at
    // y 2, and removing that run leaves two points, too few to go on.
    EdgeLine line = RowLine({{0, 0, 12, 1}, {40, 1, 12, 1}, {0, 2, 12, 1}, {40, 3, 12, 1}});
    EXPECT_FALSE(line.Fit());
    EXPECT_EQ(line.PointCount(), 2);
    EXPECT_EQ(line.GetSegment(), nullptr);
}

// Runs that share one scan line leave the fit without a denominator.
TEST(EdgeLine, FitOfRunsOnOneScanLineFailsWithoutNaN) {
    struct Row {
        const char* name;
        int angle;
        std::vector<Rect> runs;
    };
    // For three runs at y 7 the denominator n * syy - sy * sy is 3 * 147 - 21 * 21 = 0. Fit has to
    // notice this before dividing, or slope and intercept would become infinite or NaN. With code
    // 0 the sums stay empty although the three points are stored.
    const Row rows[] = {
        {"three runs of one row", 90, {{10, 7, 12, 1}, {30, 7, 12, 1}, {50, 7, 12, 1}}},
        {"three runs of one column", 180, {{7, 10, 1, 12}, {7, 30, 1, 12}, {7, 50, 1, 12}}},
        {"an unknown code adds no sums", 0, {{10, 7, 12, 1}, {11, 8, 12, 1}, {12, 9, 12, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EdgeLine line(row.angle, 0, row.runs[0], true, 5, 0, 128);
        line.AddPoint(row.runs[1]);
        line.AddPoint(row.runs[2]);
        EXPECT_FALSE(line.Fit());
        EXPECT_FALSE(line.IsFitted());
        EXPECT_EQ(line.GetSegment(), nullptr);
        EXPECT_TRUE(std::isfinite(line.GetSlope()));
        EXPECT_TRUE(std::isfinite(line.GetIntercept()));
        // Without a segment the rectangle is all zeros, so callers cannot tell it from a
        // zero-sized segment at the origin and need GetSegment for that.
        ExpectRect(line.SegmentRect(), {0, 0, 0, 0});
    }
}

// Past 46340 the products of the sums no longer fit 32 bits; the fit must not change when the shape moves there.
TEST(EdgeLine, FitFarFromTheOriginMatchesAWideReference) {
    struct Row {
        const char* name;
        int angle;
        double slope;
        std::vector<int> noise;
    };
    const Row rows[] = {
        {"row scan, gentle slope", 90, 0.25, {0, 1, -1, 0, 1, 0, -1, 1}},
        {"row scan, steep slope", 90, -0.5, {1, 0, 0, -1, 0, 1, 0, 0}},
        {"column scan", 180, 0.125, {0, 0, 1, -1, 1, 0, 0, -1}},
    };
    for (const Row& row : rows) {
        // Shift 0 is the control. At 60000 a single square is already 3.6e9, above the 32-bit
        // limit of 2147483647.
        for (const int shift : {0, 60000}) {
            SCOPED_TRACE(testing::Message() << row.name << " shifted by " << shift);
            long double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
            std::vector<Rect> runs;
            for (std::size_t k = 0; k < row.noise.size(); ++k) {
                const int along = static_cast<int>(k) * 7 + shift;
                // Rounding and the noise of at most 1 keep the points slightly off the line but
                // well inside the outlier limit of 40 / 6 = 6. No run is removed, so the reference
                // sums cover exactly the points that Fit uses; the point count check below
                // confirms it.
                const int across =
                    static_cast<int>(std::lround(row.slope * static_cast<int>(k) * 7)) + 100 + shift + row.noise[k];
                const bool rows90 = row.angle == 90;
                runs.push_back(rows90 ? Rect{across, along, 40, 1} : Rect{along, across, 1, 40});
                const long double ex = rows90 ? across : along;
                const long double ey = rows90 ? along : across;
                n += 1;
                sx += ex;
                sy += ey;
                sxy += ex * ey;
                sxx += ex * ex;
                syy += ey * ey;
            }
            EdgeLine line(row.angle, 0, runs[0], true, 5, 0, 128);
            for (std::size_t k = 1; k < runs.size(); ++k) {
                line.AddPoint(runs[k]);
            }
            ASSERT_TRUE(line.Fit());
            ASSERT_EQ(line.PointCount(), static_cast<int>(runs.size()));
            long double slope = 0;
            long double intercept = 0;
            // Both branches solve the same least squares problem with x and y exchanged: row scans
            // divide by the spread of y, column scans by the spread of x.
            if (row.angle == 90) {
                slope = (n * sxy - sx * sy) / (n * syy - sy * sy);
                intercept = (syy * sx - sy * sxy) / (n * syy - sy * sy);
            } else {
                slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
                intercept = (sxx * sy - sx * sxy) / (n * sxx - sx * sx);
            }
            EXPECT_NEAR(line.GetSlope(), static_cast<double>(slope), 1e-6);
            // The tolerance grows with the intercept, because extrapolating from 60000 back to 0
            // magnifies rounding. The gentle slope has an intercept near 45100 after the shift,
            // which allows about 0.045.
            EXPECT_NEAR(line.GetIntercept(), static_cast<double>(intercept),
                        1e-6 * (1 + std::fabs(static_cast<double>(intercept))));
            // Compares with the nominal slope, not the reference, so an error shared by both
            // formulas would still show. Noise and rounding move the true fit a little, hence the
            // wide 0.05.
            EXPECT_NEAR(line.GetSlope(), row.slope, 0.05);
        }
    }
}

// A line restarted after use is the line its arguments make anew: same points, width, fit and continuation test,
// on every code, near the origin and where the edge products pass 64 bits.
TEST(EdgeLine, ARestartedLineIsTheLineMadeAnew) {
    struct Row {
        const char* name;
        int angle;
        Rect first;
        Rect second;
        Rect third;
        Rect probe;
    };
    const Rect a{100, 10, 30, 1};
    const Rect b{102, 11, 31, 1};
    const Rect c{101, 13, 29, 1};
    const Rect d{103, 14, 30, 1};
    // INT_MAX - 10 plus a width of 40 does not fit an int, so the far end of such a run has to be
    // computed in a wider type.
    const Rect far{INT_MAX - 10, INT_MAX - 3, 40, 40};
    const Rect farB{INT_MAX - 12, INT_MAX - 2, 40, 40};
    const Rect farC{INT_MAX - 11, INT_MAX - 1, 40, 40};
    const Row rows[] = {
        {"90", 90, a, b, c, d},
        {"270", 270, a, b, c, d},
        {"180", 180, {10, 100, 1, 30}, {11, 102, 1, 31}, {13, 101, 1, 29}, {14, 103, 1, 30}},
        {"360", 360, {10, 100, 1, 30}, {11, 102, 1, 31}, {13, 101, 1, 29}, {14, 103, 1, 30}},
        {"45", 45, a, b, c, d},
        {"no sums", 0, a, b, c, d},
        {"far 90", 90, far, farB, farC, far},
        {"far 360", 360, far, farB, farC, far},
    };
    // An ASSERT inside the lambda leaves only the lambda, which must therefore return void. The
    // test itself carries on after a mismatch.
    const auto expectSamePoints = [](const EdgeLine& line, const EdgeLine& other) {
        ASSERT_EQ(line.PointCount(), other.PointCount());
        for (std::size_t k = 0; k < line.GetPoints().size(); ++k) {
            dravel::ExpectRect(line.GetPoints()[k], other.GetPoints()[k]);
        }
    };
    for (const Row& row : rows) {
        for (const bool leading : {true, false}) {
            SCOPED_TRACE(testing::Message() << row.name << (leading ? " leading" : " trailing"));
            // The old state differs from the new arguments in scan direction, edge, spacing and
            // threshold, and it also has a fit attempt, a frozen width, a sample and a link behind
            // it. Anything Restart forgets can then surface: a width left frozen, for example,
            // would not follow the points added below.
            EdgeLine used(row.angle == 90 ? 180 : 90, 7, {5, 5, 9, 9}, !leading, 3, 2.5, 96);
            used.AddPoint({6, 7, 9, 9});
            used.AddPoint({8, 9, 9, 9});
            used.Fit();
            used.FreezeWidth();
            used.AddSample(3);
            EdgeLine partner(90, 1, {0, 0, 5, 1}, true, 1, 0, 128);
            used.AddLink(&partner);
            used.Restart(row.angle, 4, row.first, leading, 14, 1.5, 128);
            // Stays at its first run as the yardstick for the state right after a restart. The
            // second new line, made, goes through the same steps as the used one.
            const EdgeLine fresh(row.angle, 4, row.first, leading, 14, 1.5, 128);
            EdgeLine made(row.angle, 4, row.first, leading, 14, 1.5, 128);
            for (EdgeLine* line : {&used, &made}) {
                expectSamePoints(*line, fresh);
                EXPECT_EQ(line->Width(), fresh.Width());
                EXPECT_EQ(line->LastScanCoordinate(), fresh.LastScanCoordinate());
                EXPECT_TRUE(line->GetLinks().empty());
                EXPECT_EQ(line->GetSegment(), nullptr);
                EXPECT_EQ(line->AverageSample(), fresh.AverageSample());
                EXPECT_EQ(line->AcceptsPoint(row.probe, false, 2), fresh.AcceptsPoint(row.probe, false, 2));
                line->AddPoint(row.second);
                line->AddPoint(row.third);
            }
            // Compares the two outcomes without demanding success, since code 0 never gets a fit.
            // Slope and intercept are compared exactly below, because the same points added in the
            // same order must give the same bits.
            ASSERT_EQ(used.Fit(), made.Fit());
            expectSamePoints(used, made);
            EXPECT_EQ(used.Width(), made.Width());
            EXPECT_EQ(used.GetSlope(), made.GetSlope());
            EXPECT_EQ(used.GetIntercept(), made.GetIntercept());
            for (const bool strict : {false, true}) {
                EXPECT_EQ(used.AcceptsPoint(row.probe, strict, 2), made.AcceptsPoint(row.probe, strict, 2));
            }
        }
    }
}

TEST(EdgeLine, AcceptsPoint) {
    struct Row {
        const char* name;
        std::vector<Rect> line;
        Rect run;
        bool strict;
        int divisor;
        bool accepted;
    };
    // W is the line width over the divisor: 30 / 2 = 15, or 30 / 6 = 5 in the strict cases. A gap
    // of exactly W passes, while a strict shift or width difference of exactly W fails. The stored
    // run covers x 20 to 49, so a run starting at 50 only touches it. At a gap of 5 a drift of 25
    // passes on overlap; at a gap of 6 the limit is 6 * 4 / 3 = 8. Points (20, 0) and (22, 4)
    // predict x 24 at y 8, so 38 is 14 off and passes while 39 is 15 off and fails.
    const Row rows[] = {
        {"one point, not strict, overlapping", {{20, 0, 30, 1}}, {45, 5, 30, 1}, false, 2, true},
        {"one point, not strict, only touching", {{20, 0, 30, 1}}, {-10, 5, 30, 1}, false, 2, false},
        {"one point, not strict, touching on the right", {{20, 0, 30, 1}}, {50, 5, 30, 1}, false, 2, false},
        {"one point, strict, similar run", {{20, 0, 30, 1}}, {22, 2, 31, 1}, true, 6, true},
        {"one point, strict, moved by W", {{20, 0, 30, 1}}, {25, 2, 30, 1}, true, 6, false},
        {"one point, strict, width differs by W", {{20, 0, 30, 1}}, {20, 2, 35, 1}, true, 6, false},
        {"gap larger than W", {{20, 0, 30, 1}}, {20, 16, 30, 1}, false, 2, false},
        {"gap of W", {{20, 0, 30, 1}}, {20, 15, 30, 1}, false, 2, true},
        {"drift beyond 4/3 of the gap", {{20, 0, 30, 1}}, {29, 6, 30, 1}, false, 2, false},
        {"drift of 4/3 of the gap", {{20, 0, 30, 1}}, {28, 6, 30, 1}, false, 2, true},
        {"on the predicted line", {{20, 0, 30, 1}, {22, 4, 30, 1}}, {24, 8, 30, 1}, false, 2, true},
        {"off the predicted line by W", {{20, 0, 30, 1}, {22, 4, 30, 1}}, {39, 8, 30, 1}, false, 2, false},
        {"off the predicted line by less than W", {{20, 0, 30, 1}, {22, 4, 30, 1}}, {38, 8, 30, 1}, false, 2, true},
        {"two points on one row use the fallback", {{20, 0, 30, 1}, {60, 0, 30, 1}}, {80, 3, 30, 1}, false, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EdgeLine line = RowLine(row.line);
        EXPECT_EQ(line.AcceptsPoint(row.run, row.strict, row.divisor), row.accepted);
    }
    EXPECT_FALSE(EdgeLine().AcceptsPoint({0, 0, 1, 1}, false, 2)); // no points to continue
    // A divisor of 0 is answered with a plain refusal instead of a division.
    EXPECT_FALSE(RowLine({{20, 0, 30, 1}}).AcceptsPoint({20, 1, 30, 1}, false, 0));

    // Column scans compare along y.
    EdgeLine column(180, 0, {0, 20, 1, 30}, true, 5, 0, 128);
    // The stored run covers y 20 to 49, so a run starting at 45 overlaps and one starting at 50
    // merely touches.
    EXPECT_TRUE(column.AcceptsPoint({5, 45, 1, 30}, false, 2));
    EXPECT_FALSE(column.AcceptsPoint({5, 50, 1, 30}, false, 2));
}

TEST(EdgeLine, WithinReachMatchesTheDivision) {
    for (int divisor = -3; divisor <= 8; ++divisor) {
        for (long long width = -5; width <= 200; ++width) {
            for (long long gap = 0; gap <= 120; ++gap) {
                SCOPED_TRACE(std::to_string(width) + " / " + std::to_string(divisor) + " against " +
                             std::to_string(gap));
                // The test for 0 comes first so that the expected value never divides by zero.
                // Negative widths matter because division truncates toward zero: -1 / 2 is 0 and
                // reaches a gap of 0, although 0 * 2 <= -1 is false. ASSERT stops at the first
                // mismatch, which keeps a failure among some 299,000 combinations readable.
                ASSERT_EQ(EdgeLine::WithinReach(width, divisor, gap), divisor != 0 && !(width / divisor < gap));
            }
        }
    }
    // Far coordinates and divisors past the multiplied range keep the division.
    for (const long long gap : {0LL, 1LL, 4294967295LL, 4294967296LL}) {
        for (const int divisor : {2, 6, 1 << 20, (1 << 20) + 1, INT_MAX}) {
            SCOPED_TRACE(std::to_string(gap) + " at " + std::to_string(divisor));
            for (const long long width : {0LL, 1LL, 2147483647LL}) {
                EXPECT_EQ(EdgeLine::WithinReach(width, divisor, gap), !(width / divisor < gap));
            }
        }
    }
}

// The finder registration's filter uses the product in place of WithinReach where ReachMultiplies says so.
TEST(EdgeLine, WithinReachIsTheProductWhereItMultiplies) {
    // Equals INT_MAX - INT_MIN = 4294967295. The LL suffix makes the multiplication 64 bits wide;
    // in int it would overflow.
    const long long farGap = INT_MAX * 2LL + 1; // the widest gap between two int steps
    for (const int divisor : {-1, 0, 1, 2, 3, 7, 1 << 20, (1 << 20) + 1, INT_MAX}) {
        // Divisors outside 1 to 1 << 20 are left out because the product is not promised for them.
        // Inside that range it stays below 2 to the power 52 even at the widest gap, so it cannot
        // overflow 64 bits.
        if (!EdgeLine::ReachMultiplies(divisor)) {
            continue;
        }
        for (const long long width : {0LL, 1LL, 5LL, 6LL, 7LL, 1000LL, 2147483647LL}) {
            for (const long long gap : {0LL, 1LL, 2LL, 3LL, 1000LL, 2048LL, 2147483647LL, farGap - 1, farGap}) {
                SCOPED_TRACE(std::to_string(width) + " / " + std::to_string(divisor) + " against " +
                             std::to_string(gap));
                // For widths of 0 or more and a positive divisor, rounding down does not change
                // the answer: 7 / 2 = 3 reaches a gap of 3, as 6 <= 7 does, and misses 4, as 8 > 7
                // does.
                EXPECT_EQ(EdgeLine::WithinReach(width, divisor, gap), gap * divisor <= width);
                EXPECT_EQ(gap * divisor <= width, !(width / divisor < gap));
            }
        }
    }
    // Pins both ends of the range. Without this table, a ReachMultiplies that always said false
    // would skip every divisor above and the test would still pass.
    const struct {
        int divisor;
        bool multiplies;
    } rows[] = {{INT_MIN, false},       {-1, false},     {0, false}, {1, true}, {1 << 20, true},
                {(1 << 20) + 1, false}, {INT_MAX, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.divisor);
        EXPECT_EQ(EdgeLine::ReachMultiplies(row.divisor), row.multiplies);
    }
}

TEST(EdgeLine, PairsWith) {
    const std::vector<Rect> left{{10, 0, 20, 1}, {10, 10, 20, 1}, {10, 20, 20, 1}};
    const std::vector<Rect> right{{110, 0, 20, 1}, {110, 10, 20, 1}, {110, 20, 20, 1}};
    struct Row {
        const char* name;
        int thisThreshold;
        int otherThreshold;
        int mode;
        bool swap;
        bool pairs;
    };
    // The mode filters on the thresholds: 0 ignores them, 1 wants them equal but not 128, and 2
    // wants them different. The swapped case asks the right-hand line about the left-hand one, so
    // pairing depends on which line is asked.
    const Row rows[] = {
        {"in order, any mode", 128, 128, 0, false, true},
        {"out of order", 128, 128, 0, true, false},
        {"mode 1 never pairs at 128", 128, 128, 1, false, false},
        {"mode 1 pairs equal other thresholds", 96, 96, 1, false, true},
        {"mode 1 needs equal thresholds", 96, 112, 1, false, false},
        {"mode 2 never pairs equal thresholds", 96, 96, 2, false, false},
        {"mode 2 pairs different thresholds", 96, 112, 2, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EdgeLine a = RowLine(left, row.thisThreshold);
        EdgeLine b = RowLine(right, row.otherThreshold);
        ASSERT_TRUE(a.Fit());
        ASSERT_TRUE(b.Fit());
        EXPECT_EQ(row.swap ? b.PairsWith(a, 18, row.mode) : a.PairsWith(b, 18, row.mode), row.pairs);
    }

    EdgeLine a = RowLine(left);
    EdgeLine unfitted = RowLine(right);
    ASSERT_TRUE(a.Fit());
    EXPECT_FALSE(a.PairsWith(unfitted, 18, 0)); // both need a segment

    // Spacing: the lines lie 100 apart, 5 widths of 20; a spacing of 10 widths is too far off.
    EdgeLine spacedA = RowLine(left, 128, 5.0);
    // Both lines have to carry a spacing that suits the measured distance: 5 widths of 20 give
    // 100, while 10 widths would ask for 200.
    EdgeLine spacedB = RowLine(right, 128, 5.0);
    EdgeLine wrongSpacing = RowLine(right, 128, 10.0);
    ASSERT_TRUE(spacedA.Fit() && spacedB.Fit() && wrongSpacing.Fit());
    EXPECT_TRUE(spacedA.PairsWith(spacedB, 18, 0));
    EXPECT_FALSE(spacedA.PairsWith(wrongSpacing, 18, 0));

    // Widths more than twice apart and slopes more than 0.42 apart never pair.
    EdgeLine wide = RowLine({{110, 0, 50, 1}, {110, 10, 50, 1}, {110, 20, 50, 1}});
    // Moves 10 in x for every 10 in y, a slope of 1 against 0 for the left line. The wide line
    // fails on 50 / 20 = 2.5, and the one below covers y 200 to 220 against 0 to 20.
    EdgeLine tilted = RowLine({{110, 0, 20, 1}, {120, 10, 20, 1}, {130, 20, 20, 1}});
    EdgeLine below = RowLine({{110, 200, 20, 1}, {110, 210, 20, 1}, {110, 220, 20, 1}});
    ASSERT_TRUE(wide.Fit() && tilted.Fit() && below.Fit());
    EXPECT_FALSE(a.PairsWith(wide, 18, 0));
    EXPECT_FALSE(a.PairsWith(tilted, 18, 0));
    EXPECT_FALSE(a.PairsWith(below, 18, 0)); // no overlap along the lines
}

TEST(EdgeLine, ExtentTracker) {
    struct Row {
        const char* name;
        int start;
        bool forward;
        std::vector<int> accepted;
        int reach;
    };
    // Reach gives the last position of the unbroken sequence from the start, in the direction of
    // travel. After 100, 101, 103 it stays at 101, because 102 is missing. With nothing accepted
    // it lies one step before the start, 99.
    const Row rows[] = {
        {"forward with a gap", 100, true, {100, 101, 103}, 101},
        {"forward without a gap", 100, true, {100, 101, 102}, 102},
        {"forward, nothing accepted", 100, true, {}, 99},
        {"backward with a gap", 100, false, {100, 99, 97}, 99},
        {"backward without a gap", 100, false, {100, 99, 98}, 98},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExtentTracker tracker;
        tracker.Start(row.start, row.forward);
        for (const int position : row.accepted) {
            tracker.Accept(position);
        }
        EXPECT_EQ(tracker.Reach(), row.reach);
    }
}

TEST(EdgeLine, MatchesRunPattern) {
    // expectedWidth 8: T = 6; runs[0] light, then the finder's dark run at index 1 and elementCount (5) runs.
    EdgeLine line(90, 0, {0, 0, 10, 1}, true, 5, 0, 128);
    struct Row {
        const char* name;
        std::vector<int> runs;
        bool matches;
    };
    // The runs are summed until they reach T, and the index k where that happens must be odd, so
    // that it falls on a dark run. In the first case 2 + 5 = 7 gives k = 1; with 2, 1, 4 the sum
    // gets there at index 2. The run at k must also be at least half the expected width: 5 + 3 = 8
    // passes T, but 3 is less than 4.
    const Row rows[] = {
        {"finder then five runs", {2, 5, 3, 3, 3, 3, 3}, true},
        {"first run already reaches T", {6, 5, 3, 3, 3, 3, 3}, false},
        {"T reached at an even index", {2, 1, 4, 3, 3, 3, 3}, false},
        {"run at k thinner than half the width", {5, 3, 3, 3, 3, 3, 3}, false},
        {"too few runs after k", {2, 5, 3, 3}, false},
        {"too many runs after k", {2, 5, 3, 3, 3, 3, 3, 3, 3, 3, 3}, false},
        {"T never reached", {1, 1, 1}, false},
        {"no runs", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> averages(2, 0.0);
        // A fresh vector for each case keeps sums from leaking between them. For the empty case
        // the count is 0 and data() may be null, so the pointer must not be read.
        EXPECT_EQ(line.MatchesRunPattern(0, averages, static_cast<int>(row.runs.size()), row.runs.data(), 8),
                  row.matches);
    }
    // Accumulate, then compare against the sums: the runs after k are averaged twice over.
    std::vector<double> averages(2, 0.0);
    const std::vector<int> runs{2, 5, 3, 4, 3, 3, 3};
    // A first argument of -1 adds to the sums. Each of the two calls contributes 3 and 4, which
    // gives the 6 and 8 checked below.
    ASSERT_TRUE(line.MatchesRunPattern(-1, averages, 7, runs.data(), 8));
    ASSERT_TRUE(line.MatchesRunPattern(-1, averages, 7, runs.data(), 8));
    EXPECT_DOUBLE_EQ(averages[0], 6.0);
    EXPECT_DOUBLE_EQ(averages[1], 8.0);
    EXPECT_TRUE(line.MatchesRunPattern(1, averages, 7, runs.data(), 8));
    // Differs from the accumulated runs in one place, 17 instead of 4. The pattern without the
    // sums does not object to it, so the comparison has to.
    const std::vector<int> wider{2, 5, 3, 17, 3, 3, 3};
    EXPECT_FALSE(line.MatchesRunPattern(1, averages, 7, wider.data(), 8));
}

TEST(EdgeLine, GeometryAndBookkeeping) {
    EdgeLine line = RowLine({{10, 0, 12, 1}, {12, 4, 12, 1}, {14, 8, 12, 1}});
    // The width reaches from the smallest x to the farthest run end, 14 + 12 - 10 = 16, and the
    // height counts the last row, 8 + 1 = 9.
    ExpectRect(line.BoundingRect(), {10, 0, 16, 9});
    line.AddPoint({0, 12, 50, 1});
    ExpectRect(line.BoundingRect(), {10, 0, 16, 9}); // computed once
    ExpectRect(EdgeLine().BoundingRect(), {0, 0, 0, 0});

    EXPECT_TRUE(line.IsNear(20)); // last point at y 12, width 21
    // The width is now 86 / 4 = 21, and 33 - 12 = 21 is already too far: the distance has to be
    // smaller than the width.
    EXPECT_FALSE(line.IsNear(33));
    EXPECT_FALSE(EdgeLine().IsNear(0));

    EdgeLine fitted = RowLine({{10, 0, 12, 1}, {12, 4, 12, 1}, {14, 8, 12, 1}});
    ASSERT_TRUE(fitted.Fit());
    // Spans the plain difference of the end points, 14 - 10 and 8 - 0, without the extra row that
    // BoundingRect counts.
    ExpectRect(fitted.SegmentRect(), {10, 0, 4, 8});
    fitted.Shift(3, -2);
    EXPECT_DOUBLE_EQ(fitted.GetSegmentStart()->x, 13);
    EXPECT_DOUBLE_EQ(fitted.GetSegmentStart()->y, -2);
    EXPECT_DOUBLE_EQ(fitted.GetIntercept(), 13); // row scans shift the intercept by dx

    // A segment too far out for an int becomes the lowest int in the rectangle.
    EdgeLine far(LineSegment(3e9, 0, 6e9, 10), 128);
    // The width is affected as well as x, since 6e9 - 3e9 is also above INT_MAX.
    ExpectRect(far.SegmentRect(), {INT_MIN, 0, INT_MIN, 10});
    // A segment with a non-finite coordinate counts as no segment.
    EXPECT_EQ(EdgeLine(LineSegment(NAN, 0, 1, 1), 128).GetSegment(), nullptr);

    // ExtendAway moves each end away from the other line's by 17/54 of the distance.
    EdgeLine mine(LineSegment(0, 0, 0, 54), 128);
    const EdgeLine theirs(LineSegment(54, 0, 108, 54), 128);
    mine.ExtendAway(theirs);
    // The starts are 54 apart in x, so this end moves by 54 * 17 / 54 = 17. The ends are 108
    // apart, which gives 34. Their y values agree, so y stays as it is.
    EXPECT_DOUBLE_EQ(mine.GetSegmentStart()->x, -17);
    EXPECT_DOUBLE_EQ(mine.GetSegmentEnd()->x, -34);
    EXPECT_DOUBLE_EQ(mine.GetSegmentEnd()->y, 54);

    EdgeLine samples;
    EXPECT_EQ(samples.AverageSample(), 0);
    samples.AddSample(5);
    samples.AddSample(8);
    // 13 / 2 is cut down to 6, not rounded.
    EXPECT_EQ(samples.AverageSample(), 6);
}

TEST(EdgeLine, LinksCountUses) {
    EdgeLine a;
    EdgeLine b;
    EdgeLine c;
    a.AddLink(&b);
    a.AddLink(&c);
    c.AddLink(&b);
    // A line begins with a count of 1 for itself, and each AddLink raises the partner's count by
    // one: 1 + 2 = 3.
    EXPECT_EQ(b.GetUseCount(), 3);
    EXPECT_EQ(a.GetLinks().size(), 2u);
    // Gives back one use on each linked line, so b falls to 2 and c to 1. The link from c to b
    // still counts.
    a.ClearLinks();
    EXPECT_EQ(b.GetUseCount(), 2);
    EXPECT_EQ(c.GetUseCount(), 1);
    EXPECT_TRUE(a.GetLinks().empty());
    // ClearPoints drops the links but leaves the partners' counts.
    c.AddPoint({0, 0, 1, 1});
    c.ClearPoints();
    EXPECT_TRUE(c.GetLinks().empty());
    EXPECT_EQ(c.PointCount(), 0);
    EXPECT_EQ(b.GetUseCount(), 2);
    b.Release();
    b.AddRef();
    EXPECT_EQ(b.GetUseCount(), 2);
}

TEST(EdgeLine, ConstructorsCopyWhatTheyShould) {
    EdgeLine source = RowLine({{10, 0, 12, 1}, {12, 4, 12, 1}, {14, 8, 12, 1}}, 96, 5.0);
    ASSERT_TRUE(source.Fit());
    EdgeLine partner;
    source.AddLink(&partner);
    source.SetCheckResult(3);

    // A copy takes over the description and the points but none of the results: segment, links,
    // check result and use count start afresh. The width reads 0 although three points are
    // present.
    const EdgeLine copy(source);
    EXPECT_EQ(copy.GetPatternCode(), 3);
    EXPECT_EQ(copy.GetAngle(), 90);
    EXPECT_EQ(copy.GetThreshold(), 96);
    EXPECT_DOUBLE_EQ(copy.GetSpacing(), 5.0);
    EXPECT_TRUE(copy.IsLeadingEdge());
    EXPECT_EQ(copy.GetElementCount(), 5);
    ASSERT_EQ(copy.PointCount(), 3);
    EXPECT_EQ(copy.GetPoints()[2].x, 14);
    EXPECT_EQ(copy.GetSegment(), nullptr);
    EXPECT_FALSE(copy.IsFitted());
    EXPECT_TRUE(copy.GetLinks().empty());
    EXPECT_EQ(copy.GetUseCount(), 1);
    EXPECT_EQ(copy.GetCheckResult(), -1);
    EXPECT_EQ(copy.Width(), 0); // the width total is not copied
    EdgeLine refit(copy);
    // Three points would be enough, but Fit works from the running sums, which are empty here. A
    // copy cannot be fitted from its copied points alone.
    EXPECT_FALSE(refit.Fit()); // nor are the sums

    source.FreezeWidth();
    // Takes the segment and threshold from the arguments instead of the source. The source's
    // frozen width of 12 does not come along either.
    const EdgeLine over(source, LineSegment(0, 0, 0, 10), 64);
    EXPECT_EQ(over.GetThreshold(), 64);
    EXPECT_TRUE(over.IsExtended());
    EXPECT_FALSE(over.IsLeadingEdge());
    ASSERT_NE(over.GetSegment(), nullptr);
    EXPECT_EQ(over.Width(), 0); // no points

    // Parallel at 47 elevenths of the frozen width 12: d = 51, split by the slope 0.5 into 34 across, 17 along.
    const EdgeLine parallel(source, 1);
    // The distance is 12 * 47 / 11 = 51.27, cut to 51. Dividing by 1 + 0.5 gives 34 across, and
    // half of that, 17, goes along with the opposite sign, which keeps the shift at right angles
    // to the line.
    ASSERT_NE(parallel.GetSegment(), nullptr);
    EXPECT_DOUBLE_EQ(parallel.GetSegmentStart()->x, 10 + 34);
    EXPECT_DOUBLE_EQ(parallel.GetSegmentStart()->y, 0 - 17);
    EXPECT_FALSE(parallel.IsLeadingEdge());
    EXPECT_EQ(parallel.GetAngle(), 90);
    const EdgeLine nearer(source, 2); // d = 21: 14 and 7
    EXPECT_DOUBLE_EQ(nearer.GetSegmentStart()->x, 10 + 14);
    EXPECT_DOUBLE_EQ(nearer.GetSegmentStart()->y, 0 - 7);
    // Without a segment in the source there is nothing to shift, so the result has none.
    EXPECT_EQ(EdgeLine(EdgeLine(), 1).GetSegment(), nullptr);
    // partner was declared after source and is destroyed first, so source would otherwise still
    // hold a pointer to a dead object at the end of the scope.
    source.ClearLinks();
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
