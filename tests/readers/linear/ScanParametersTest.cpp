/*
 * Pins the default scan parameters, the limits put on the scan distance, and the clipping of a
 * requested area to an image. ClipToImage runs before ScanPath::PrepareScan, because it settles
 * the corner and the colour code from which the path takes its cursor and its bar bit value. The
 * table-driven cases build fresh parameters for each row, so nothing carries over between rows.
 */
#include "readers/linear/ScanParameters.h"

#include "core/ReaderSettings.h"
#include "core/Status.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;

TEST(ScanParameters, ConstructionValues) {
    const ScanParameters p;
    EXPECT_EQ(p.Left, 0);
    EXPECT_EQ(p.Bottom, 0);
    EXPECT_EQ(p.WidthTolerance, 2);
    EXPECT_EQ(p.ScanDistance, 5);
    EXPECT_EQ(p.ScanStep, 10);
    EXPECT_EQ(p.MinSkewLines, 4);
    EXPECT_EQ(p.BarListCount, 10);
    EXPECT_EQ(p.LineStepDivisor, 30);
    EXPECT_EQ(p.BarListCapacity, 1000);
    EXPECT_EQ(p.MinElementCount, 12);
    EXPECT_EQ(p.ColourCode, 2);
    EXPECT_EQ(p.LowestOffset, -15);
}

TEST(ScanParameters, SetScanDistance) {
    struct Row {
        std::string name;
        // Signed and 64 bits wide, so rows can pass values that do not fit the 16-bit field. The
        // low 16 bits are taken first and then limited to 1..10: 65539 = 65536 + 3 stores 3, while
        // -1 becomes 0xFFFF and stores 10.
        int64_t distance;
        uint16_t stored;
        // Twice the stored distance, not the requested one: a request of 11 stores 10 and gives a
        // step of 20.
        int32_t step;
    };
    const std::vector<Row> rows{
        {"0 stores 1", 0, 1, 2},
        {"1", 1, 1, 2},
        {"7", 7, 7, 14},
        {"10", 10, 10, 20},
        {"11 stores 10", 11, 10, 20},
        {"low 16 bits of 65539", 65539, 3, 6},
        {"65536 is 0, stored as 1", 65536, 1, 2},
        {"-1 is 0xFFFF, stored as 10", -1, 10, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanParameters p;
        EXPECT_EQ(p.SetScanDistance(row.distance), 0);
        EXPECT_EQ(p.ScanDistance, row.stored);
        EXPECT_EQ(p.ScanStep, row.step);
        uint64_t read = 0;
        EXPECT_EQ(p.GetScanDistance(&read), 0);
        EXPECT_EQ(read, row.stored);
    }
    EXPECT_EQ(ScanParameters().GetScanDistance(nullptr), Solvaren::kStatusInvalidParameter);
}

TEST(ScanParameters, ClipToImage) {
    struct Row {
        std::string name;
        int width;
        int height;
        IntRect area;
        bool inside;
        int64_t left, top, right, bottom;
    };
    // The outermost pixels are left out, so the limits are 1 and size - 2: a width of 100 gives
    // columns 1..98. A right or bottom of 0 stands for the far limit. Bounds are inclusive, so
    // 1..1 still counts as an area, but right < left or bottom < top makes the result false.
    const std::vector<Row> rows{
        {"all-zero area: whole image less a border", 100, 50, {0, 0, 0, 0}, true, 1, 1, 98, 48},
        {"area inside is kept", 100, 50, {10, 5, 60, 30}, true, 10, 5, 60, 30},
        {"negative left and top", 100, 50, {-20, -3, 60, 30}, true, 1, 1, 60, 30},
        {"right and bottom on the last pixel", 100, 50, {10, 5, 99, 49}, true, 10, 5, 98, 48},
        {"left beyond the image", 100, 50, {150, 5, 0, 0}, true, 98, 5, 98, 48},
        {"top beyond the image", 100, 50, {0, 70, 0, 0}, true, 1, 48, 98, 48},
        {"left after right", 100, 50, {60, 5, 10, 30}, false, 60, 5, 10, 30},
        {"top after bottom", 100, 50, {10, 30, 60, 5}, false, 10, 30, 60, 5},
        {"3 x 3 keeps its centre", 3, 3, {0, 0, 0, 0}, true, 1, 1, 1, 1},
        {"1 x 1 is empty", 1, 1, {0, 0, 0, 0}, false, 1, 1, -1, -1},
        {"2 x 2 is empty", 2, 2, {0, 0, 0, 0}, false, 1, 1, 0, 0},
        {"1 x 50 is empty", 1, 50, {0, 0, 0, 0}, false, 1, 1, -1, 48},
        {"50 x 2 is empty", 50, 2, {0, 0, 0, 0}, false, 1, 1, 48, 0},
        {"0 x 0 is empty", 0, 0, {0, 0, 0, 0}, false, 1, 1, -2, -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = BitmapFilled(row.width, row.height, false);
        ReaderSettings settings;
        settings.Area = row.area;
        ScanParameters p;
        EXPECT_EQ(p.ClipToImage(image.view, settings), row.inside);
        // The bounds are compared in the refused rows too, since they are stored even when the
        // result is false.
        EXPECT_EQ(p.Left, row.left);
        EXPECT_EQ(p.Top, row.top);
        EXPECT_EQ(p.Right, row.right);
        EXPECT_EQ(p.Bottom, row.bottom);
    }
}

TEST(ScanParameters, ClipToImageTakesTheBarColourFromThePolarity) {
    struct Row {
        std::string name;
        bool inkIsZero;
        uint16_t colourCode;
        uint16_t barBitValue;
    };
    const std::vector<Row> rows{
        {"polarity set: 0 bits are bars", true, 2, 0},
        {"polarity clear: 1 bits are bars", false, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = BitmapFilled(40, 20, false, row.inkIsZero);
        ScanParameters p;
        ASSERT_TRUE(p.ClipToImage(image.view, ReaderSettings()));
        EXPECT_EQ(p.ColourCode, row.colourCode);
        // The path derives its bar bit value from the colour code: 2 gives 0 and 1 gives 1.
        ScanPath path;
        path.PrepareScan(image.view, p);
        EXPECT_EQ(path.BarBitValue, row.barBitValue);
    }
}

TEST(ScanParameters, NoScanCursorOnAnEmptyArea) {
    for (const int size : {1, 2}) {
        SCOPED_TRACE(size);
        const OwnedBitmap image = BitmapFilled(size, size, false);
        ScanParameters p;
        EXPECT_FALSE(p.ClipToImage(image.view, ReaderSettings()));
        ScanPath path;
        // The path is prepared although the area was refused. Left is 1 here, past the single
        // column of the 1 x 1 image and past Right = 0 in the 2 x 2 one, so the cursor must stay
        // null with no bit selected.
        path.PrepareScan(image.view, p);
        EXPECT_EQ(path.ScanByte, nullptr);
        EXPECT_EQ(path.ScanBit, 0);
    }
}

}} // namespace
