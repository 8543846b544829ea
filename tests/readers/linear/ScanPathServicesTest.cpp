/*
 * Checks the geometry Reader1D works out for a path once bars have been found. SetSkewAngle turns
 * the drift of the bars across several scan lines into an angle and an edge side; SetPathStart
 * uses that side to pick the starting point, may turn the angle by half a circle, and rebuilds the
 * direction chains from it. IntersectDiagonalWithArea finds where a diagonal meets the scan area.
 * Results are left in the path or in an output point, and the directions 0 to 3 stand for rows,
 * columns, rising and falling diagonals.
 */
#include "TracePaths.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

constexpr double kDegreesPerRadian = 57.2957795131;
constexpr double kPi = 3.14159265359;

TEST(ScanPathServices, SetSkewAngle) {
    struct Row {
        std::string name;
        uint32_t direction;
        uint16_t lines;
        double offset;
        // The steepest skew accepted, in degrees. The row with offset -200 measures 68 degrees and
        // so needs 90 here instead of 45.
        float scanAngle;
        int status;
        double degrees;
        uint16_t edgeSide;
    };
    // Lines 10 with the default step of 10 px measure the offset over 80 px.
    const std::vector<Row> rows{
        {"rows, no offset", 0, 10, 0, 45, 0, 0, 0},
        {"rows, rising", 0, 10, 20, 45, 0, 14, 0},
        {"rows, falling wraps below a full turn", 0, 10, -20, 45, 0, 346, 1},
        {"columns, no offset", 1, 10, 0, 45, 0, 90, 2},
        {"columns, one way", 1, 10, 20, 45, 0, 76, 3},
        {"columns, the other way", 1, 10, -20, 45, 0, 104, 2},
        {"columns beyond 135 degrees keep the side", 1, 10, -200, 90, 0, 158, 7},
        {"rising diagonals, no offset", 2, 10, 0, 45, 0, 45, 3},
        {"rising diagonals always side 3", 2, 10, 60, 45, 0, 82, 3},
        {"falling diagonals always side 3", 3, 10, -20, 45, 0, 121, 3},
        {"over two lines", 0, 3, 9, 45, 0, 42, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reader1D reader(nullptr);
        reader.ScanAngle = row.scanAngle;
        ScanPath path;
        path.Direction = row.direction;
        // No side that the method assigns in these rows, so finding 7 afterwards means the side
        // was left alone.
        path.EdgeSide = 7;
        EXPECT_EQ(reader.SetSkewAngle(path, ScanParameters(), row.lines, row.offset), row.status);
        EXPECT_EQ(path.AngleDegrees, row.degrees);
        // The degrees are rounded to whole numbers while the radians are not, hence half a degree
        // of tolerance.
        EXPECT_NEAR(path.AngleRadians * kDegreesPerRadian, row.degrees, 0.5);
        EXPECT_EQ(path.EdgeSide, row.edgeSide);
    }
}

TEST(ScanPathServices, SetSkewAngleRefuses) {
    struct Row {
        std::string name;
        uint16_t lines;
        double offset;
        int32_t scanStep;
        bool stored;
    };
    // Two lines, or a step of 0, give a span of 0, and fewer than two lines a negative one; these
    // rows and the non-finite offsets are refused before anything is stored. The steep row is
    // different: atan(100 / 80) = 51.3 degrees is written to the path and then refused.
    const std::vector<Row> rows{
        {"steeper than 45 degrees: stored", 10, 100, 10, true},
        {"two lines give no span", 2, 5, 10, false},
        {"one line", 1, 5, 10, false},
        {"no line", 0, 5, 10, false},
        {"a zero line step", 10, 5, 0, false},
        {"a NaN offset", 10, std::numeric_limits<double>::quiet_NaN(), 10, false},
        {"an infinite offset", 10, std::numeric_limits<double>::infinity(), 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Reader1D reader(nullptr);
        ScanParameters params;
        params.ScanStep = row.scanStep;
        ScanPath path;
        // Markers: 7 in the angle shows whether it was written, and the edge side must still be 2
        // after every refusal.
        path.AngleRadians = 7;
        path.AngleDegrees = 7;
        path.EdgeSide = 2;
        EXPECT_EQ(reader.SetSkewAngle(path, params, row.lines, row.offset), -28);
        EXPECT_EQ(path.AngleRadians != 7, row.stored);
        EXPECT_EQ(path.EdgeSide, 2);
    }
    // The steep angle stays as measured, before any turn.
    const Reader1D reader(nullptr);
    ScanPath path;
    path.Direction = 1;
    ASSERT_EQ(reader.SetSkewAngle(path, ScanParameters(), 10, 100), -28);
    // An accepted column angle would be 90 - 51.3 = 38.7 degrees. The refused one is neither
    // subtracted from 90 nor rounded, which is why the tolerance can be this small.
    EXPECT_NEAR(path.AngleDegrees, std::atan(100.0 / 80.0) * kDegreesPerRadian, 1e-9);
}

TEST(ScanPathServices, SetPathStart) {
    struct Row {
        std::string name;
        uint32_t direction;
        uint16_t edgeSide;
        IntPoint barsStart;
        int64_t right;
        int64_t bottom;
        IntPoint expected;
        bool turned;
    };
    // The detector's list starts at (20, 30) with widths 3, 4, 5 (sum 12); the offset is 7.
    const IntPoint start(20, 30);
    // Sides 0 and 3 go to the last pixel of the bars, sum - 1 = 11 further on: x = 31 or y = 41.
    // Sides 1 and 2 add the offset instead, giving x = 27 or y = 37. Falling diagonals add the
    // full sum to both axes. Sides 0 and 2 also turn the path by half a circle.
    const std::vector<Row> rows{
        {"rising diagonals: the second list's start", 2, 3, start, 1000, 1000, IntPoint(55, 66), false},
        {"rows, side 0: the far end, turned", 0, 0, start, 1000, 1000, IntPoint(31, 30), true},
        {"columns, side 0: the far end, turned", 1, 0, start, 1000, 1000, IntPoint(31, 30), true},
        {"rows, side 1: the offset along x", 0, 1, start, 1000, 1000, IntPoint(27, 30), false},
        {"columns, side 2: the offset along y, turned", 1, 2, start, 1000, 1000, IntPoint(20, 37), true},
        {"rows, side 3: the far end down", 0, 3, start, 1000, 1000, IntPoint(20, 41), false},
        {"falling diagonals: the sum on both axes", 3, 3, start, 1000, 1000, IntPoint(32, 42), false},
        {"lowered to the area's right and bottom", 3, 3, start, 25, 35, IntPoint(25, 35), false},
        {"no lower clamp", 0, 3, IntPoint(-50, -60), 1000, 1000, IntPoint(-50, -49), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = Solvaren::Test::BitmapFilled(64, 64, false);
        ScanParameters params;
        params.Right = row.right;
        params.Bottom = row.bottom;
        ScanPath path;
        path.PrepareScan(image.view, params);
        // PrepareScan has to come first, since it creates the lists. This start differs from the
        // detector's, so the rising diagonal row shows which list was used.
        path.BarLists[1]->Start = IntPoint(55, 66);
        path.Direction = row.direction;
        path.EdgeSide = row.edgeSide;
        path.AngleRadians = 0.5;
        path.AngleDegrees = 29;
        BarList bars;
        bars.Start = row.barsStart;
        // The 99 lies beyond ElementCount and must not be summed; with it the far end would be at
        // x = 130 instead of 31.
        bars.Widths = {3, 4, 5, 99};
        bars.ElementCount = 3;
        const Reader1D reader(nullptr);
        EXPECT_EQ(reader.SetPathStart(image.view, path, bars, 7, params), 0);
        EXPECT_EQ(path.BarsStart, row.expected);
        EXPECT_DOUBLE_EQ(path.AngleRadians, row.turned ? 0.5 + kPi : 0.5);
        EXPECT_EQ(path.AngleDegrees, row.turned ? 209 : 29);
        DirectionChain expected;
        int octant = 0;
        int count = 0;
        // Built from the angle as it stands after the call, so the path's chains must follow the
        // turned angle and not the one passed in. Codes four apart, modulo 8, point in opposite
        // directions.
        BuildDirectionChain(expected, octant, count, path.AngleRadians);
        EXPECT_EQ(path.DirectionChains[ScanPath::kForwardChain], expected);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(path.DirectionChains[ScanPath::kReverseChain][i], (expected[i] + 4) % 8);
        }
    }
}

TEST(ScanPathServices, SetPathStartWithoutASecondList) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(8, 8, false);
    // Not prepared, so there is no second list for the rising diagonal to take its start from, and
    // the detector's own start is used.
    ScanPath path;
    path.Direction = 2;
    BarList bars;
    bars.Start = IntPoint(3, 4);
    ScanParameters params;
    params.Right = 100;
    params.Bottom = 100;
    const Reader1D reader(nullptr);
    EXPECT_EQ(reader.SetPathStart(image.view, path, bars, 0, params), 0);
    EXPECT_EQ(path.BarsStart, IntPoint(3, 4));
}

TEST(ScanPathServices, IntersectDiagonalWithArea) {
    struct Row {
        std::string name;
        int x0, y0, slope, x, y;
        bool result;
        IntPoint out;
    };
    // The area is columns 10..100 and rows 20..80.
    const std::vector<Row> rows{
        {"at column x within the rows", 50, 40, -1, 10, 20, true, IntPoint(10, 80)},
        {"on the top row", 50, 40, 1, 10, 20, true, IntPoint(30, 20)},
        {"at row y within the columns", 50, 50, -1, 10, 80, true, IntPoint(20, 80)},
        {"no point on the area", 300, 0, -1, 10, 20, false, IntPoint(280, 290)},
        {"slope 0 takes column x", 50, 90, 0, 10, 20, true, IntPoint(10, 20)},
        {"slope 0 beyond the columns", 50, 90, 0, 5, 20, false, IntPoint(5, 90)},
        {"huge values saturate", INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, false, IntPoint(INT_MAX, INT_MIN)},
    };
    ScanParameters params;
    params.Left = 10;
    params.Top = 20;
    params.Right = 100;
    params.Bottom = 80;
    const Reader1D reader(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Unlike IntersectEdgeWithRow, this method writes its output on failure too, so the marker
        // must be gone in every row.
        IntPoint out(-7, -7);
        EXPECT_EQ(reader.IntersectDiagonalWithArea(row.x0, row.y0, row.slope, &out, row.x, row.y, params), row.result);
        EXPECT_EQ(out, row.out);
    }
    EXPECT_FALSE(reader.IntersectDiagonalWithArea(50, 40, -1, nullptr, 10, 20, params));
}

}} // namespace
