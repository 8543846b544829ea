/*
 * Checks the three steps that read parallel lines across a symbol: moving the line anchor, pushing
 * it off a bar, and measuring the line from there. RowPath prepares a path whose chains run along
 * the axes, so the expected points can be worked out by hand. Bit state in path.Flags picks the
 * active anchor, EdgeFrom when it is 1 and EdgeTo when it is 0. The last test runs the steps
 * through ReadScanLine, which switches the flag, moves the anchor and then keeps or rejects the
 * measured line.
 */
#include "core/ReaderSettings.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanLineResults.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::SetInk;

// A path across rows: forward east, reverse west, the second side chain south, both anchors at from.
ScanPath RowPath(const tagBITMAP& view, const ScanParameters& params, IntPoint from, IntPoint to) {
    ScanPath path;
    // The chains are filled after PrepareScan, so the codes set here are the ones the reader walks
    // along.
    path.PrepareScan(view, params);
    path.DirectionChains[ScanPath::kForwardChain].fill(kEast);
    path.DirectionChains[ScanPath::kReverseChain].fill(kWest);
    path.DirectionChains[ScanPath::kSecondSideChain].fill(kSouth);
    path.EdgeFrom = from;
    path.EdgeTo = to;
    return path;
}

TEST(AdvanceLineAnchor, StepsAlongTheSecondSideAndStaysInTheArea) {
    struct Row {
        std::string name;
        uint16_t flags;
        int16_t step;
        IntPoint from;
        IntPoint to;
        IntPoint wantFrom;
        IntPoint wantTo;
    };
    // The area is 1..38 x 1..38 of a 40 x 40 image.
    const std::vector<Row> rows{
        {"flag set moves EdgeFrom", 1, 5, {10, 10}, {20, 20}, {10, 15}, {20, 20}},
        {"flag clear moves EdgeTo", 0, 5, {10, 10}, {20, 20}, {10, 10}, {20, 25}},
        {"clamped at the bottom", 1, 50, {10, 30}, {20, 20}, {10, 38}, {20, 20}},
        {"at the border stays there", 1, 3, {10, 38}, {20, 20}, {10, 38}, {20, 20}},
        {"outside moves in", 0, 0, {10, 10}, {-4, 60}, {10, 10}, {1, 38}},
    };
    const OwnedBitmap image = BitmapFilled(40, 40, false);
    ScanParameters params;
    params.ClipToImage(image.view, ReaderSettings());
    const Reader1D reader(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = RowPath(image.view, params, row.from, row.to);
        path.Flags = row.flags;
        path.LineStep = row.step;
        EXPECT_EQ(reader.AdvanceLineAnchor(path, params), 0);
        EXPECT_EQ(path.EdgeFrom, row.wantFrom);
        EXPECT_EQ(path.EdgeTo, row.wantTo);
    }
}

TEST(SnapLineAnchor, AnchorOnABarMovesThreePixelsOutward) {
    struct Row {
        std::string name;
        uint32_t direction;
        bool ink;
        IntPoint active;
        IntPoint other;
        IntPoint want;
    };
    // The active anchor moves away from the other one along the scan direction, 3 pixels per axis.
    // Direction 0 compares x and 1 compares y; 2 and 3 compare x and move along the rising
    // diagonal, so (20, 10) becomes (23, 7). Equal coordinates count as larger. A move past the
    // border stops at 1: x = 2 would give -1.
    const std::vector<Row> rows{
        {"rows: smaller x moves left", 0, true, {10, 10}, {20, 10}, {7, 10}},
        {"rows: larger x moves right", 0, true, {20, 10}, {10, 10}, {23, 10}},
        {"rows: equal x moves right", 0, true, {20, 10}, {20, 30}, {23, 10}},
        {"columns: smaller y moves up", 1, true, {10, 10}, {10, 20}, {10, 7}},
        {"columns: larger y moves down", 1, true, {10, 20}, {10, 10}, {10, 23}},
        {"diagonal: larger x moves up right", 2, true, {20, 10}, {10, 20}, {23, 7}},
        {"diagonal: smaller x moves down left", 3, true, {10, 20}, {20, 10}, {7, 23}},
        {"diagonal: equal x moves up right", 3, true, {10, 20}, {10, 10}, {13, 17}},
        {"clamped at the left border", 0, true, {2, 10}, {20, 10}, {1, 10}},
        {"clamped at the top border", 1, true, {10, 2}, {10, 20}, {10, 1}},
        {"a space pixel stays", 0, false, {10, 10}, {20, 10}, {10, 10}},
    };
    const Reader1D reader(nullptr);
    // The rows run once with each anchor active, so the result may depend on the roles of the
    // points but not on which field holds them.
    for (const bool fromIsActive : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name + (fromIsActive ? " (EdgeFrom)" : " (EdgeTo)"));
            // The image is all ink or all blank, so the ink flag alone decides whether the anchor
            // stands on a bar.
            const OwnedBitmap image = BitmapFilled(40, 40, row.ink);
            ScanParameters params;
            params.ClipToImage(image.view, ReaderSettings());
            ScanPath path = fromIsActive ? RowPath(image.view, params, row.active, row.other)
                                         : RowPath(image.view, params, row.other, row.active);
            path.Flags = fromIsActive ? 1 : 0;
            path.Direction = row.direction;
            BarList bars;
            bars.Reset(params);
            EXPECT_EQ(reader.SnapLineAnchor(image.view, path, params, bars), 0);
            const IntPoint& active = fromIsActive ? path.EdgeFrom : path.EdgeTo;
            const IntPoint& other = fromIsActive ? path.EdgeTo : path.EdgeFrom;
            EXPECT_EQ(active, row.want);
            EXPECT_EQ(other, row.other);
            EXPECT_EQ(bars.Start, row.want);
        }
    }
}

// Twenty 2-pixel bars with 2-pixel spaces from x = 20 on rows 5..24 of a 200 x 30 view; the corners span
// x 10..10 + extent.
TEST(ReadScanLine, LineShorterThanThreeQuartersOfTheEdgeIsRejected) {
    struct Row {
        std::string name;
        int extent;
        bool accepted;
    };
    // The bars and spaces run 78 pixels: 78 >= 3 x 100 / 4, but 78 < 3 x 120 / 4.
    const std::vector<Row> rows{
        {"edge of 100 pixels", 100, true},
        {"edge of 120 pixels", 120, false},
    };
    OwnedBitmap image = BitmapFilled(200, 30, false);
    for (int y = 5; y < 25; ++y) {
        for (int bar = 0; bar < 20; ++bar) {
            // Bar n covers x = 20 + 4n and the pixel after it. The last one ends at 97, so bars
            // and spaces together take up 20 to 97, which is 78 pixels.
            SetInk(image, 20 + 4 * bar, y, true);
            SetInk(image, 21 + 4 * bar, y, true);
        }
    }
    ScanParameters params;
    params.ClipToImage(image.view, ReaderSettings());
    Reader1D reader(nullptr);
    reader.TypeMask = 0x100; // Code 39: no Code 128 route
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both anchors start on a blank column to the left of the bars, so snapping leaves them
        // alone and the walk meets the first bar at x = 20.
        ScanPath path = RowPath(image.view, params, IntPoint(12, 10), IntPoint(12, 10));
        path.Corners = {IntPoint(10, 5), IntPoint(10 + row.extent, 5), IntPoint(10 + row.extent, 24), IntPoint(10, 24)};
        path.LineStep = 1;
        path.BarsLength = static_cast<uint16_t>(row.extent);
        BarList bars;
        bars.Reset(params);
        ScanLineResults results;
        results.Setup(4);
        const int status = reader.ReadScanLine(image.view, path, params, bars, results);
        // Flags went from 0 to 1: EdgeFrom moved down two steps and the walk ran forward from there.
        EXPECT_EQ(path.EdgeFrom, IntPoint(12, 12));
        EXPECT_EQ(bars.Start, IntPoint(20, 12));
        if (row.accepted) {
            // Only the rejection status is ruled out. Whether the even bars then decode is not the
            // point here; the kept line shows in the count.
            EXPECT_NE(status, -17);
            EXPECT_EQ(results.Count, 1);
        } else {
            EXPECT_EQ(status, -17);
            EXPECT_EQ(results.Count, 0);
        }
    }
}

}} // namespace
