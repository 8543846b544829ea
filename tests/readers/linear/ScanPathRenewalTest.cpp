/*
 * Checks how a symbol that has been read is wiped from the bitmap and how the path is made ready
 * to search on. EraseReadBarcode clears the quadrilateral held in the path's active corners,
 * IntersectEdgeWithRow finds where one edge crosses a pixel row, and FinishScan erases and then
 * resets the path while keeping its position and direction. The erase test works out the expected
 * pixels with its own point-in-quadrilateral check instead of stored images.
 */
#include "readers/linear/ScanPathRenewal.h"

#include "TracePaths.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Corners = std::array<IntPoint, 4>;

TEST(ScanPathRenewal, IntersectEdgeWithRow) {
    struct Row {
        std::string name;
        IntPoint a, b;
        // The two bounds limit the x of the crossing and may come in either order; y is the pixel
        // row to cross.
        int64_t bound1, bound2, y;
        bool result;
        IntPoint out;
    };
    constexpr int k30 = 1 << 30;
    // The crossing is a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), with the quotient cut toward
    // zero before a.x is added. From (10, 0) to (0, 30) at row 10 that is 10 + (-100 / 30) = 10 -
    // 3 = 7; rounding down would give 6. A horizontal edge has no single crossing and is refused.
    // In the last row the edge spans 2^31 on both axes, one more than an int can hold, so
    // differences and products need 64 bits.
    const std::vector<Row> rows{
        {"a row", {0, 5}, {10, 5}, 0, 100, 5, false, {}},
        {"half way", {0, 0}, {10, 20}, 0, 100, 10, true, {5, 10}},
        {"truncated", {0, 0}, {10, 30}, 0, 100, 10, true, {3, 10}},
        {"truncated toward zero", {10, 0}, {0, 30}, 0, 100, 10, true, {7, 10}},
        {"bounds either way round", {10, 0}, {0, 30}, 100, 0, 10, true, {7, 10}},
        {"at an end", {0, 0}, {10, 20}, 0, 100, 20, true, {10, 20}},
        {"beyond the edge", {0, 0}, {10, 20}, 0, 100, 40, false, {}},
        {"left of the bounds", {0, 0}, {10, 20}, 6, 100, 10, false, {}},
        {"right of the bounds", {0, 0}, {10, 20}, 0, 4, 10, false, {}},
        {"spans beyond 32-bit products", {-k30, -k30}, {k30, k30}, -k30, k30, k30 - 1, true, {k30 - 1, k30 - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A marker no row expects as a crossing: it must still be there after a refusal, which
        // shows that the output is left untouched.
        IntPoint out(-9, -9);
        EXPECT_EQ(IntersectEdgeWithRow(row.a, row.b, row.bound1, row.bound2, row.y, &out), row.result);
        EXPECT_EQ(out, row.result ? row.out : IntPoint(-9, -9));
    }
    // The crossing (5, 10) exists, so the null output alone causes the refusal.
    EXPECT_FALSE(IntersectEdgeWithRow({0, 0}, {10, 20}, 0, 100, 10, nullptr));
}

// Whether the pixel lies inside the convex quadrilateral (edges included), whichever way round it runs.
bool InsideQuad(const Corners& q, int x, int y) {
    int positive = 0;
    int negative = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const IntPoint& a = q[i];
        const IntPoint& b = q[(i + 1) % 4];
        // The sign tells on which side of the edge a-b the pixel lies. Zero means on the edge's
        // line and counts for neither side, which is how edge pixels come to be included.
        const long cross = long(b.x - a.x) * (y - a.y) - long(b.y - a.y) * (x - a.x);
        positive += cross > 0;
        negative += cross < 0;
    }
    // An inside pixel is on the same side of all four edges; which side that is depends on the
    // winding, so either one is accepted.
    return positive == 0 || negative == 0;
}

// Corners of a w x h rectangle turned about its centre and rounded to whole pixels. Rows grow
// downwards, so positive degrees turn it clockwise on screen.
Corners Rotated(double cx, double cy, double w, double h, double degrees) {
    const double r = degrees * 3.14159265358979 / 180;
    const double dx[4] = {-w / 2, w / 2, w / 2, -w / 2};
    const double dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
    Corners q;
    for (int i = 0; i < 4; ++i) {
        q[static_cast<std::size_t>(i)] =
            IntPoint(static_cast<int>(std::lround(cx + dx[i] * std::cos(r) - dy[i] * std::sin(r))),
                     static_cast<int>(std::lround(cy + dx[i] * std::sin(r) + dy[i] * std::cos(r))));
    }
    return q;
}

TEST(ScanPathRenewal, EraseReadBarcodeAgainstAPolygonFill) {
    struct Row {
        std::string name;
        Corners corners;
        bool precise;
        bool exactBox;
    };
    const std::vector<Row> rows{
        {"axis-aligned, precise",
         {IntPoint(37, 20), IntPoint(150, 20), IntPoint(150, 70), IntPoint(37, 70)},
         true,
         true},
        {"axis-aligned with small slants",
         {IntPoint(37, 20), IntPoint(150, 23), IntPoint(147, 70), IntPoint(35, 67)},
         true,
         true},
        {"tilted, not precise", Rotated(100, 60, 90, 40, 25), false, true},
        {"tilted 25 degrees", Rotated(100, 60, 90, 40, 25), true, false},
        {"tilted -40 degrees", Rotated(100, 60, 100, 30, -40), true, false},
        {"tilted 70 degrees", Rotated(100, 60, 80, 36, 70), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool inkIsZero : {true, false}) {
            SCOPED_TRACE(inkIsZero ? "0 bits are ink" : "1 bits are ink");
            // Starts as solid ink, so any blank pixel found later was cleared by the call under
            // test.
            OwnedBitmap image = Solvaren::Test::BitmapFilled(200, 120, true, inkIsZero);
            ScanPath path;
            // The walks write the second corner set when bars are 1 bits.
            path.BarBitValue = inkIsZero ? 0 : 1;
            // BarBitValue has to be set before this, as it selects the active set. The other set
            // is zeroed, so an erase working from the wrong one would find four corners at (0, 0).
            path.ActiveCorners() = row.corners;
            (inkIsZero ? path.AltCorners : path.Corners) = Corners{};
            EraseReadBarcode(image.view, path, row.precise);

            int left = 1000, right = -1, top = 1000, bottom = -1;
            double slope = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const IntPoint& a = row.corners[i];
                const IntPoint& b = row.corners[(i + 1) % 4];
                left = std::min(left, a.x);
                right = std::max(right, a.x);
                top = std::min(top, a.y);
                bottom = std::max(bottom, a.y);
                if (a.y != b.y) {
                    // The largest number of columns an edge moves per row; horizontal edges are
                    // skipped to avoid dividing by zero.
                    slope = std::max(slope, std::fabs(double(b.x - a.x) / (b.y - a.y)));
                }
            }
            const int band = std::max(4, (bottom - top) / 16);
            // Whole bytes, plus the bands' reach along a slanted edge.
            const int reach = 8 + static_cast<int>(std::ceil(band * slope));
            int missed = 0;
            int beyond = 0;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 200; ++x) {
                    const bool erased = !BitmapIsInk(image.view, x, y);
                    if (row.exactBox) {
                        // Columns are widened to whole bytes: 37..150 becomes 32..151. The row at
                        // bottom is excluded.
                        const bool inBox = y >= top && y < bottom && x >= left / 8 * 8 && x < (right / 8 + 1) * 8;
                        missed += inBox && !erased;
                        beyond += !inBox && erased;
                        continue;
                    }
                    // The box's last row stays.
                    if (InsideQuad(row.corners, x, y) && y < bottom) {
                        missed += !erased;
                    } else if (erased) {
                        bool near = y >= top && y < bottom;
                        // Looks along the row for a pixel of the quadrilateral within reach. The
                        // flag ends up true when none was found, and that is when the erased pixel
                        // counts as beyond.
                        for (int d = -reach; near && d <= reach; ++d) {
                            near = !InsideQuad(row.corners, x + d, y);
                        }
                        beyond += !near ? 0 : 1;
                    }
                }
            }
            EXPECT_EQ(missed, 0);
            EXPECT_EQ(beyond, 0);
        }
    }
}

TEST(ScanPathRenewal, CornersFarOutsideTheImageEraseOnlyTheImage) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(20, 10, true);
    ScanPath path;
    // Every corner is off the 20 x 10 image, yet the shape covers all of it. The lowest corner is
    // at row 700, so the rule that the box's last row stays spares no image row here.
    path.Corners = {IntPoint(-500, -400), IntPoint(900, -300), IntPoint(800, 700), IntPoint(-600, 600)};
    EraseReadBarcode(image.view, path, true);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_FALSE(BitmapIsInk(image.view, x, y));
        }
    }
}

TEST(ScanPathRenewal, FinishScanResumesWhereThePathStopped) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(64, 32, true);
    ScanParameters params;
    params.Left = 1;
    params.Top = 1;
    params.Right = 62;
    params.Bottom = 30;
    auto path = std::make_unique<ScanPath>();
    path->PrepareScan(image.view, params);
    // Position, direction, type bit and confidence are all given values that differ from the
    // expected reset state, so the checks can tell what is kept from what is reset.
    path->ScanPosition = IntPoint(33, 21);
    path->Direction = 2;
    path->TypeBit = 0x800;
    path->ConfidenceFactor = 50;
    path->Corners = {IntPoint(8, 4), IntPoint(40, 4), IntPoint(40, 12), IntPoint(8, 12)};
    Reader1D reader(nullptr);
    FinishScan(reader, image.view, path, params, true);
    // The call is handed the unique_ptr itself, so the pointer is checked before it is followed.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->ScanPosition, IntPoint(33, 21));
    EXPECT_EQ(path->Direction, 2u);
    EXPECT_EQ(path->TypeBit, 0u);
    EXPECT_EQ(path->ConfidenceFactor, 100);
    EXPECT_EQ(path->BarLists.size(), 10u);
    EXPECT_EQ(path->Corners, Corners{});
    // The corners give rows 4..11 and, in whole bytes, columns 8..47. So (20, 8) is cleared, (20,
    // 12) is on the last row and stays, and (50, 8) lies to the right of the cleared bytes.
    EXPECT_FALSE(BitmapIsInk(image.view, 20, 8));
    EXPECT_TRUE(BitmapIsInk(image.view, 20, 12));
    EXPECT_TRUE(BitmapIsInk(image.view, 50, 8));
}

}} // namespace
