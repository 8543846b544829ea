/*
 * Tests the refinement of the four corners of a Data Matrix finder, along with the directions,
 * module height and side lengths it reports. Symbols drawn by zint give known ink corners, from
 * which slightly displaced starting corners are made; a hand-drawn L covers a misleading thickness
 * measurement. In both tests corner 3 is where the two solid sides meet, corner 0 ends the first
 * side and corner 2 ends the second. The corners are passed in and changed in place.
 */
#include "readers/datamatrix/DataMatrixCornerRefinement.h"

#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Box = IntRect;
using Solvaren::Test::InkBoundingBox;

// Each comparison pair yields -1, 0 or 1, so a point moves at most one pixel per axis: (10, 50)
// towards (30, 30) becomes (11, 49). An equal coordinate stays put.
IntPoint Towards(const IntPoint& p, const IntPoint& target) {
    return IntPoint(p.x + (target.x > p.x) - (target.x < p.x), p.y + (target.y > p.y) - (target.y < p.y));
}

// The tolerance holds for each axis separately, so an offset of (2, 2) still passes.
bool Near(const IntPoint& a, const IntPoint& b) {
    return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2;
}

// Corners one pixel inside the ink corners, as the side location leaves them, move onto the ink corners.
TEST(DataMatrixCornerRefinement, ZintSymbols) {
    for (const int version : {1, 10, 25, 30}) {
        for (const int scale : {2, 3}) {
            for (const int rotation : {0, 90, 180, 270}) {
                const std::string name = "dmcorners-v" + std::to_string(version) + "-s" + std::to_string(scale) + "-r" +
                                         std::to_string(rotation);
                SCOPED_TRACE(name);
                auto symbol =
                    Solvaren::Test::ZintImageView(Solvaren::Test::DataMatrixZintArgs(version, scale, rotation), name);
                const Box box = InkBoundingBox(symbol.view);
                const std::array<IntPoint, 4> ink = Solvaren::Test::DataMatrixInkCorners(box, rotation);
                const IntPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
                IntPoint c0 = Towards(ink[0], centre);
                IntPoint c1 = Towards(ink[1], centre);
                IntPoint c2 = Towards(ink[2], centre);
                IntPoint c3 = Towards(ink[3], centre);
                IntPoint right;
                IntPoint down;
                // The module size in pixels, as zint draws two pixels per module for each unit of
                // scale.
                const double m = 2 * scale;
                double h = 0;
                double Lb = 0;
                double La = 0;
                RefineFinderCorners(symbol.view, c0, c1, c2, c3, right, down, m, h, Lb, La, 1, scale - 1);
                EXPECT_TRUE(Near(c0, ink[0])) << c0.x << "," << c0.y;
                EXPECT_TRUE(Near(c1, ink[1])) << c1.x << "," << c1.y;
                EXPECT_TRUE(Near(c2, ink[2])) << c2.x << "," << c2.y;
                EXPECT_TRUE(Near(c3, ink[3])) << c3.x << "," << c3.y;
                // Ten percent of a module: 4 px modules at scale 2 allow 3.6 to 4.4.
                EXPECT_NEAR(h, m, 0.1 * m);
                EXPECT_NEAR(Lb, PointDistance(ink[3], ink[2]), 2.5);
                EXPECT_NEAR(La, PointDistance(ink[0], ink[3]), 2.5);
                // The sides are parallel to the image axes, so the direction from corner 3 to
                // corner 2 can be compared exactly.
                IntPoint along;
                along.SetDirectionBetween(ink[3], ink[2]);
                EXPECT_EQ(right, along);
                // A positive dot product asks only that down points from corner 0 to corner 3
                // rather than back. The products are formed in 64 bits so that they cannot
                // overflow.
                EXPECT_GT(int64_t{down.x} * (ink[3].x - ink[0].x) + int64_t{down.y} * (ink[3].y - ink[0].y), 0);
            }
        }
    }
}

// A bar across the second side near its far end: the thickness measured there is the bar's, so the module
// height falls back to the width estimate.
TEST(DataMatrixCornerRefinement, StrayBarAcrossTheSecondSide) {
    OwnedBitmap l = Solvaren::Test::BitmapFilled(90, 90, false);
    // The upper bounds are exclusive: x from 10 to 14 inks the four columns 10..13.
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Solvaren::Test::SetInk(l, x, y, true);
            }
        }
    };
    fill(10, 10, 14, 70); // first side, 4 px thick
    fill(10, 66, 70, 70); // second side
    fill(63, 50, 67, 85); // the bar, crossing it 5 px before its end
    // One pixel inside the outer ink corners (10, 10), (10, 69) and (69, 69). Corner 1 has no ink
    // near it, as only the L is drawn.
    IntPoint c0(11, 11);
    IntPoint c3(11, 68);
    IntPoint c2(68, 68);
    IntPoint c1(68, 11);
    IntPoint right;
    IntPoint down;
    double h = 0;
    double Lb = 0;
    double La = 0;
    RefineFinderCorners(l.view, c0, c1, c2, c3, right, down, 4, h, Lb, La, 1, 1);
    // Exact equality, because the fallback hands back the estimate of 4 passed in. In the bar's
    // columns the ink is 35 px tall, from 50 to 84.
    EXPECT_EQ(h, 4);
}

}} // namespace
