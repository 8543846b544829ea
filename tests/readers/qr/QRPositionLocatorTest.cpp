/*
 * Checks the geometry of a single finder locator: turning its corner order, equality, scaling,
 * moving, side lengths, and the size and image tests. The tests start from an upright square built
 * by one helper and compare the outcome with worked values. Corner order matters throughout, since
 * index 0 alone decides equality and the side lengths are signed differences between particular
 * indices. Turning changes the locator in place, whereas scaling and moving return a new one and
 * leave the source for comparison.
 */
#include "readers/qr/QRPositionLocator.h"

#include "support/BitmapGrid.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::QRPositionLocator;

// A 20 px upright finder at (left, top), module sizes told apart so that an exchange shows.
QRPositionLocator Upright(int left = 0, int top = 0) {
    QRPositionLocator locator;
    // Clockwise from the top left, with y growing downwards. Corners are pixel positions that
    // belong to the finder, so 20 px apart covers 21 pixels.
    locator.corners = {IntPoint(left, top), IntPoint(left + 20, top), IntPoint(left + 20, top + 20),
                       IntPoint(left, top + 20)};
    locator.center = IntPoint(left + 10, top + 10);
    locator.SetBoundsFromCorners(locator.corners[0], locator.corners[1], locator.corners[2], locator.corners[3]);
    locator.moduleWidth = 3.0;
    locator.moduleHeight = 2.9;
    locator.color = 2;
    return locator;
}

TEST(QRPositionLocator, RotateCornerToward) {
    struct Row {
        std::string name;
        IntPoint direction;
        unsigned target;
        // {3, 0, 1, 2} puts the old bottom-left corner first and the old top-left at index 1.
        std::array<int, 4> order; // the original corner now at index 0 .. 3
        bool exchanged;
    };
    // The corner nearest to the direction moves to the target index, and d is target minus
    // nearest. {-1, 1} picks corner 3, so target 0 gives d = -3, which on a ring of four equals
    // one step forward.
    const std::vector<Row> rows{
        {"target is the nearest corner", {-1, -1}, 0, {0, 1, 2, 3}, false},
        {"target 5 changes nothing", {1, 1}, 5, {0, 1, 2, 3}, false},
        {"target 4 acts as 0: two steps back", {1, 1}, 4, {2, 3, 0, 1}, false},
        {"two steps back keep the sizes", {1, 1}, 0, {2, 3, 0, 1}, false},
        // (21, 10) is as near to the top-right as to the bottom-right corner: the lower index wins.
        {"one step back on a tie", {1, 0}, 0, {1, 2, 3, 0}, true},
        {"one step forward", {-1, -1}, 1, {3, 0, 1, 2}, true},
        {"d = 3 is one step back", {-1, -1}, 3, {1, 2, 3, 0}, true},
        {"d = -3 is one step forward", {-1, 1}, 0, {3, 0, 1, 2}, true},
        {"two steps forward", {-1, -1}, 2, {2, 3, 0, 1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRPositionLocator before = Upright(100, 50);
        QRPositionLocator after = before;
        after.RotateCornerToward(row.direction, row.target);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(after.corners[i], before.corners[static_cast<std::size_t>(row.order[i])]) << "corner " << i;
        }
        // After an odd number of quarter steps the old vertical sides count as horizontal, so the
        // two sizes swap; after none or two they stay.
        EXPECT_EQ(after.moduleWidth, row.exchanged ? before.moduleHeight : before.moduleWidth);
        EXPECT_EQ(after.moduleHeight, row.exchanged ? before.moduleWidth : before.moduleHeight);
        EXPECT_EQ(after.center, before.center);
        EXPECT_EQ(after.bounds, before.bounds);
        EXPECT_EQ(after.color, before.color);
    }
}

TEST(QRPositionLocator, EqualityComparesCornerZeroOnly) {
    const QRPositionLocator a = Upright();
    QRPositionLocator b = Upright();
    // None of these changes touches corner 0, so == still holds. Comparing whole locators would
    // therefore miss a wrong centre or size, and the other tests check members one by one.
    b.corners[2] = IntPoint(99, 99);
    b.center = IntPoint(7, 7);
    b.moduleWidth = 10;
    b.color = 1;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    b.corners[0] = IntPoint(0, 1);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
}

TEST(QRPositionLocator, ScaledGrowsCornersByTheFactorAndSizesByHalfAsMuch) {
    const QRPositionLocator source = Upright(100, 100); // corners 10 px from the centre along each axis
    // The centre is (110, 110) and 10 px times 1.1 is 11, so the corners land on 99 and 121. The
    // sizes take half the growth: 1 + 0.1 / 2 = 1.05.
    const QRPositionLocator grown = QRPositionLocator::Scaled(source, 1.1);
    const std::array<IntPoint, 4> corners{IntPoint(99, 99), IntPoint(121, 99), IntPoint(121, 121), IntPoint(99, 121)};
    EXPECT_EQ(grown.corners, corners);
    EXPECT_DOUBLE_EQ(grown.moduleWidth, 3.0 * 1.05);
    EXPECT_DOUBLE_EQ(grown.moduleHeight, 2.9 * 1.05);
    EXPECT_EQ(grown.bounds, (IntRect{99, 99, 121, 121}));
    EXPECT_EQ(grown.center, source.center);
    EXPECT_EQ(grown.color, source.color);

    // The engine's rounding adds 0.5 and truncates toward zero: -1 becomes 0.
    EXPECT_EQ(QRPositionLocator::Scaled(Upright(), 1.1).corners[0], IntPoint(0, 0));

    // Now 10 px become 9: 110 - 9 = 101 and 110 + 9 = 119, with sizes times 1 - 0.1 / 2.
    const QRPositionLocator shrunk = QRPositionLocator::Scaled(source, 0.9);
    EXPECT_EQ(shrunk.corners[0], IntPoint(101, 101));
    EXPECT_EQ(shrunk.corners[2], IntPoint(119, 119));
    EXPECT_DOUBLE_EQ(shrunk.moduleWidth, 3.0 * 0.95);
}

TEST(QRPositionLocator, ShiftedAndTranslatedMoveEverythingButTheSizes) {
    const QRPositionLocator source = Upright(10, 10);
    // The offset must arrive whole: rounded like the scaled corners, -1 would become 0 and nothing
    // would move.
    const QRPositionLocator up = QRPositionLocator::Shifted(source, IntPoint(0, -1));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(up.corners[i], IntPoint(source.corners[i].x, source.corners[i].y - 1));
    }
    EXPECT_EQ(up.center, IntPoint(20, 19));
    EXPECT_EQ(up.bounds, (IntRect{10, 9, 30, 29}));
    EXPECT_EQ(up.moduleWidth, source.moduleWidth);
    EXPECT_EQ(up.moduleHeight, source.moduleHeight);

    // 5 px along (3, 4) is (3, 4).
    const QRPositionLocator moved = QRPositionLocator::Translated(source, IntPoint(3, 4), 5);
    EXPECT_EQ(moved.corners[0], IntPoint(13, 14));
    EXPECT_EQ(moved.bounds, (IntRect{13, 14, 33, 34}));
}

TEST(QRPositionLocator, SideModuleSizesAddOneToTheSignedDifferences) {
    // The added one makes two equally long sides differ: about 2.72 at the top and 3.00 at the
    // bottom.
    QRPositionLocator locator = Upright();
    // c0 - c1 = (-20, 0): hypot(-19, 1) / 7; c2 - c3 = (20, 0): hypot(21, 1) / 7.
    EXPECT_DOUBLE_EQ(locator.TopModuleSize(), std::hypot(19.0, 1.0) / 7);
    EXPECT_DOUBLE_EQ(locator.BottomModuleSize(), std::hypot(21.0, 1.0) / 7);
}

TEST(QRPositionLocator, SimilarSizeAndInside) {
    const QRPositionLocator a = Upright();
    QRPositionLocator b = Upright(5, 5);
    EXPECT_TRUE(a.HasSimilarSize(b));
    // Only a corner changes, while module sizes and bounds stay, so the verdict must come from the
    // corners.
    b.corners[1] = IntPoint(5 + 60, 5);
    EXPECT_FALSE(a.HasSimilarSize(b));

    // Pixels run from 0 to 20, so a corner at 20 is just inside and one at 21 is out.
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(21, 21, false);
    EXPECT_TRUE(a.IsInside(image.view));
    EXPECT_FALSE(Upright(1, 0).IsInside(image.view));
}

}} // namespace
