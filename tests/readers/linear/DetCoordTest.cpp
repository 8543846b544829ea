/*
 * Checks how DetCoord turns a path across one row of bars into the four corners of the whole bar
 * field, along with its status and confidence factor. One case reads a Zint Code 39 image in both
 * polarities, while the others draw small bar blocks whose corners can be worked out by hand. A
 * path needs its angle, its direction chain and both end points before DetCoord is called, and the
 * helpers set them in that order. The last case runs tiny images with points inside and outside,
 * where only the set of possible statuses is fixed.
 */
#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::ImageView;
using Solvaren::Test::InkBlock;
using Solvaren::Test::kCode39MiddleRow;
using Solvaren::Test::kCode39Widest;
using Solvaren::Test::PathAcrossRow;
using Solvaren::Test::ZintCode39;

// Allows 2 pixels on each axis. The checks do not abort, so one run reports every corner that is
// off.
void ExpectNear(const IntPoint& p, int x, int y) {
    EXPECT_LE(std::abs(p.x - x), 2) << p.x << " vs " << x;
    EXPECT_LE(std::abs(p.y - y), 2) << p.y << " vs " << y;
}

TEST(DetCoord, CornersAroundTheBarsOfZintCode39) {
    struct Row {
        std::string name;
        bool reverse;
    };
    const std::vector<Row> rows{
        {"dark bars, 0 bits ink", false},
        {"--reverse read with the polarity clear", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageView image = ZintCode39(row.reverse, "detcoord-code39");
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
        EXPECT_EQ(params.ColourCode, row.reverse ? 1 : 2);
        // The ink block around the middle row is the reference for the corners. The two size
        // checks after it make sure that a whole symbol was found and not a single bar.
        const IntRect field = InkBlock(image.view, kCode39MiddleRow, 0, image.view.bmWidth - 1);
        ASSERT_GT(field.right - field.left, 200);
        ASSERT_GT(field.bottom - field.top, 60);

        const Reader1D reader(nullptr);
        const auto path =
            PathAcrossRow(reader, image.view, params, kCode39MiddleRow, 0, image.view.bmWidth - 1, kCode39Widest);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->EdgeSide, 0);
        // The path begins at the right end of the bars, so it is read from right to left.
        EXPECT_EQ(path->BarsStart, IntPoint(field.right, kCode39MiddleRow));
        ASSERT_EQ(reader.DetCoord(image.view, *path, params), 0);

        const std::array<IntPoint, 4>& p = path->Corners;
        // The corners go round the field from the top left: top right, bottom right, bottom left.
        // This order is tied to the image and not to the reading direction, which here starts on
        // the right.
        ExpectNear(p[0], field.left, field.top);
        ExpectNear(p[1], field.right, field.top);
        ExpectNear(p[2], field.right, field.bottom);
        ExpectNear(p[3], field.left, field.bottom);
        EXPECT_EQ(path->AltCorners, path->Corners);
        EXPECT_EQ(path->BarsLength, field.right - field.left);
        EXPECT_NEAR(path->LineSpan, field.bottom - field.top, 3);
        EXPECT_EQ(path->EdgeStart, path->EdgeFrom);
        EXPECT_EQ(path->SavedEdgeFrom, path->EdgeFrom);
        EXPECT_EQ(path->SavedEdgeTo, path->EdgeTo);
        // Every line crossing Code 39 sees the same bar/space ratio.
        EXPECT_EQ(path->ConfidenceFactor, 100);
    }
}

// Bars 3 px wide with 3 px spaces in rows 2..9 of a 40 px wide image.
OwnedBitmap SmallBars(int bars, int height = 12) {
    // Bar b covers columns 4 + 6b to 6 + 6b, so five bars end at column 30. At most six fit into
    // 40 columns, and the height must be at least 10, because row 9 is written.
    std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(40, '.'));
    for (int y = 2; y <= 9; ++y) {
        for (int b = 0; b < bars; ++b) {
            rows[static_cast<std::size_t>(y)].replace(static_cast<std::size_t>(4 + 6 * b), 3, "###");
        }
    }
    return Solvaren::Test::BitmapFromRows(rows);
}

// A path on row 5 read right to left from start to end, as the row detector leaves it.
ScanPath RightToLeft(const Reader1D& reader, const tagBITMAP& view, const ScanParameters& params,
                     IntPoint start = IntPoint(30, 5), IntPoint end = IntPoint(4, 5)) {
    ScanPath path;
    path.PrepareScan(view, params);
    EXPECT_EQ(reader.SetSkewAngle(path, params, 10, 0), 0);
    // Adding half a turn reverses the reading direction. It has to happen before the chain is
    // built, since the chain is made from this angle.
    path.AngleRadians += 3.14159265359;
    int octant = 0;
    int count = 0;
    BuildDirectionChain(path.DirectionChains[ScanPath::kForwardChain], octant, count, path.AngleRadians);
    path.MirrorDirectionCodes();
    path.BarsStart = start;
    path.BarsEnd = end;
    return path;
}

ScanParameters WholeArea(const tagBITMAP& view) {
    ScanParameters params;
    params.ClipToImage(view, ReaderSettings());
    return params;
}

TEST(DetCoord, Outcomes) {
    struct Row {
        std::string name;
        int bars;
        IntPoint start;
        IntPoint end;
        int status;
    };
    // Five bars span columns 4..30; the row detector would place the path on row 5 from 30 back to 4.
    const std::vector<Row> rows{
        {"across the bars", 5, {30, 5}, {4, 5}, 0},
        {"start outside the image", 5, {40, 5}, {4, 5}, -5},
        {"start above the image", 5, {30, -1}, {4, 5}, -5},
        {"end outside the image", 5, {30, 5}, {-3, 5}, -5},
        {"a line with too few bar pixels: P1 = P2", 1, {6, 5}, {4, 5}, -20},
        {"a line without bars", 0, {30, 5}, {4, 5}, -20},
        {"start equal to end", 5, {16, 5}, {16, 5}, -20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = SmallBars(row.bars);
        const ScanParameters params = WholeArea(image.view);
        const Reader1D reader(nullptr);
        ScanPath path = RightToLeft(reader, image.view, params, row.start, row.end);
        // A copy taken before the call, because a failed DetCoord must leave the corners as they
        // were.
        const std::array<IntPoint, 4> before = path.Corners;
        EXPECT_EQ(reader.DetCoord(image.view, path, params), row.status);
        if (row.status != 0) {
            EXPECT_EQ(path.Corners, before);
        } else {
            // The first line beyond the bars on each side: rows 1 and 10.
            EXPECT_EQ(path.Corners,
                      (std::array<IntPoint, 4>{IntPoint(4, 1), IntPoint(30, 1), IntPoint(30, 10), IntPoint(4, 10)}));
        }
    }
}

TEST(DetCoord, ToleranceGrowsWithTheElementEstimate) {
    struct Row {
        std::string name;
        uint16_t estimate;
        int status;
    };
    // The 26 pixels tested from column 30 hold 13 of each colour: more than 5 and 10, not more than 20.
    const std::vector<Row> rows{{"5", 0, 0}, {"10", 21, 0}, {"20", 41, -20}, {"30", 61, -20}};
    // The names give the tolerance that belongs to each estimate: 0 stands for 5, 21 for 10, 41
    // for 20 and 61 for 30. The image and the path stay the same, so the estimate alone decides
    // the status.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = SmallBars(5);
        const ScanParameters params = WholeArea(image.view);
        const Reader1D reader(nullptr);
        ScanPath path = RightToLeft(reader, image.view, params);
        path.ElementEstimate = row.estimate;
        EXPECT_EQ(reader.DetCoord(image.view, path, params), row.status);
    }
}

TEST(DetCoord, AWideRatioSpreadLowersTheConfidence) {
    struct Row {
        std::string name;
        bool denseBelow;
        uint16_t factor;
    };
    const std::vector<Row> rows{
        {"one ratio on every line", false, 100},
        {"a third of the lines mostly bar", true, 88},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With 16 rows there is still background below row 13, so the bar field ends inside the
        // image in both cases.
        OwnedBitmap image = SmallBars(5, 16);
        if (row.denseBelow) {
            // Rows 10..13: 3 px bars with 1 px spaces over the same columns.
            for (int y = 10; y <= 13; ++y) {
                // Over columns 4 to 30 a dense row has 21 bar and 6 space pixels, a normal one 15
                // and 12. That is a ratio of 3.5 against 1.25 on 4 of the 12 lines, and the factor
                // is expected to drop from 100 to 88.
                for (int x = 4; x <= 30; ++x) {
                    Solvaren::Test::SetInk(image, x, y, x % 4 != 3);
                }
            }
        }
        const ScanParameters params = WholeArea(image.view);
        const Reader1D reader(nullptr);
        ScanPath path = RightToLeft(reader, image.view, params);
        ASSERT_EQ(reader.DetCoord(image.view, path, params), 0);
        EXPECT_EQ(path.ConfidenceFactor, row.factor);
    }
}

TEST(DetCoord, HostileImagesAndPoints) {
    const Reader1D reader(nullptr);
    Solvaren::Test::ForEachTinyImage([&reader](const tagBITMAP& view, const ScanParameters& params) {
        const int w = view.bmWidth;
        const int h = view.bmHeight;
        // Two of the starts are opposite corners of the image, the other two lie just outside it.
        // The end point is always (0, 0), so the first start also covers a path without length.
        for (const IntPoint start : {IntPoint(0, 0), IntPoint(w - 1, h - 1), IntPoint(w, 0), IntPoint(-1, -1)}) {
            for (const double angle : {0.0, 1.0, 3.14159265359, 5.0}) {
                // A fresh path for each combination keeps corners and edges of one call from
                // reaching the next.
                ScanPath path;
                path.PrepareScan(view, params);
                path.AngleRadians = angle;
                int octant = 0;
                int count = 0;
                BuildDirectionChain(path.DirectionChains[ScanPath::kForwardChain], octant, count, angle);
                path.BarsStart = start;
                path.BarsEnd = IntPoint(0, 0);
                const int status = reader.DetCoord(view, path, params);
                EXPECT_TRUE(status == 0 || status == -5 || status == -20) << status;
            }
        }
    });
}

}} // namespace
