#include "readers/qr/ContourMap.h"

#include "readers/qr/QRPositionLocator.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ContourMap;
namespace Corners = Solvaren::ContourCorners;

// A filled dark square of side a traced from the middle of its left edge going up: a clockwise walk along its
// outermost pixels, 4 (a - 1) steps and the closing point, with the square's corners TL, TR, BR, BL.
TEST(ContourMap, FilledSquaresTraceClockwiseWithTheirCorners) {
    for (const int side : {8, 20, 57}) {
        SCOPED_TRACE(side);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(side + 20, side + 20, false);
        Solvaren::Test::FillInk(image.view, 10, 10, 9 + side, 9 + side, true);
        ContourMap map;
        map.Build(image.view);
        std::vector<IntPoint> contour;
        const IntPoint start(10, 10 + side / 2);
        ASSERT_TRUE(map.Trace(contour, start, 0, 8 * side));
        EXPECT_EQ(contour.size(), static_cast<std::size_t>(4 * (side - 1)));
        EXPECT_EQ(contour[1], IntPoint(10, 9 + side / 2)); // up first
        contour.push_back(start);
        std::array<IntPoint, 4> corners;
        ASSERT_TRUE(Solvaren::FindContourCorners(contour, corners));
        const std::array<IntPoint, 4> expected{IntPoint(10, 10), IntPoint(9 + side, 10), IntPoint(9 + side, 9 + side),
                                               IntPoint(10, 9 + side)};
        EXPECT_EQ(corners, expected);
        for (const IntPoint& p : contour) {
            EXPECT_TRUE(map.IsVisited(p));
        }
    }
}

// The map follows the view's ink, whichever bit value that is, and flags the sides of the image and of the map.
TEST(ContourMap, FlagsFollowTheInkAndTheEdges) {
    const std::vector<std::string> rows{"##......................#....#", "##......................#.....",
                                        "..............................", "#............................#"};
    for (const bool inkIsZero : {true, false}) {
        SCOPED_TRACE(inkIsZero);
        OwnedBitmap image = Solvaren::Test::BitmapFromRows(rows, inkIsZero);
        // Ink in the padding of the first row (pixels 30 and 31 of its 32): the image's last column still sees
        // light to its right, and the padding pixel at the map's last column too.
        image.view.bmWidth = 32;
        Solvaren::Test::SetInk(image.view, 30, 0, true);
        Solvaren::Test::SetInk(image.view, 31, 0, true);
        image.view.bmWidth = 30;
        ContourMap map;
        map.Build(image.view);
        EXPECT_EQ(map.width, 32);
        EXPECT_EQ(map.height, 4);
        EXPECT_EQ(map.At({0, 0}), ContourMap::kLightAbove | ContourMap::kLightLeft);
        EXPECT_EQ(map.At({1, 1}), ContourMap::kLightRight | ContourMap::kLightBelow);
        EXPECT_EQ(map.At({2, 2}), ContourMap::kNotInk);
        EXPECT_EQ(map.At({0, 3}), ContourMap::kLightSides);
        EXPECT_EQ(map.At({29, 0}), ContourMap::kLightSides);
        EXPECT_EQ(map.At({30, 0}), ContourMap::kLightAbove | ContourMap::kLightBelow);
        EXPECT_EQ(map.At({31, 0}), ContourMap::kLightAbove | ContourMap::kLightRight | ContourMap::kLightBelow);
        EXPECT_EQ(map.At({29, 3}), ContourMap::kLightSides);
        // Built once per search: a second build keeps the marks.
        map.MarkUsed({IntPoint(24, 0)});
        map.Build(image.view);
        EXPECT_NE(map.At({24, 0}) & ContourMap::kUsed, 0);
        map.Clear();
        EXPECT_EQ(map.width, 0);
        map.Build(image.view);
        EXPECT_EQ(map.At({24, 0}) & ContourMap::kUsed, 0);
    }
}

// A start off the ink finds every side open; from the image's edges such a walk would leave the map. It fails at
// once, as does an ink pixel without ink neighbours and a start outside the map.
TEST(ContourMap, TraceFailsOffTheInkAndNeverLeavesTheMap) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(40, 30, false);
    Solvaren::Test::SetInk(image.view, 20, 15, true);
    ContourMap map;
    map.Build(image.view);
    for (const IntPoint start : {IntPoint(0, 0), IntPoint(39, 0), IntPoint(0, 29), IntPoint(39, 29), IntPoint(5, 5),
                                 IntPoint(20, 15), IntPoint(-1, 3), IntPoint(3, 30)}) {
        SCOPED_TRACE(testing::PrintToString(start));
        for (int direction = 0; direction < 4; ++direction) {
            std::vector<IntPoint> contour;
            EXPECT_FALSE(map.Trace(contour, start, direction, 100));
            EXPECT_TRUE(contour.empty());
        }
    }
}

// The walk stops on the step budget with true, and at a used pixel with false.
TEST(ContourMap, TraceEndsOnItsBudgetOrAtAUsedPixel) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 60, false);
    Solvaren::Test::FillInk(image.view, 10, 10, 39, 39, true);
    ContourMap map;
    map.Build(image.view);
    std::vector<IntPoint> contour;
    EXPECT_TRUE(map.Trace(contour, IntPoint(10, 25), 0, 5));
    EXPECT_EQ(contour.size(), 5u);
    map.MarkUsed({IntPoint(10, 15)});
    contour.clear();
    EXPECT_FALSE(map.Trace(contour, IntPoint(10, 30), 0, 500));
    EXPECT_EQ(contour.back(), IntPoint(10, 15));
}

TEST(ContourCorners, ReachByContourLength) {
    const std::vector<std::pair<std::size_t, int>> table{{10, 0}, {24, 0}, {25, 5}, {49, 5}, {59, 5}, {60, 6}, {99, 9}};
    for (const auto& [n, k] : table) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Corners::Reach(n), k);
    }
    std::vector<IntPoint> contour(24, IntPoint(3, 3));
    std::array<IntPoint, 4> corners;
    EXPECT_FALSE(Solvaren::FindContourCorners(contour, corners));
}

// The contour of a 10 x 10 square's outline, clockwise from its top-left corner: 40 points.
std::vector<IntPoint> SquareOutline() {
    std::vector<IntPoint> points;
    for (int i = 0; i < 10; ++i) {
        points.emplace_back(i, 0);
    }
    for (int i = 0; i < 10; ++i) {
        points.emplace_back(10, i);
    }
    for (int i = 0; i < 10; ++i) {
        points.emplace_back(10 - i, 10);
    }
    for (int i = 0; i < 10; ++i) {
        points.emplace_back(0, 10 - i);
    }
    return points;
}

TEST(ContourCorners, CornersWithin2PixelsMerge) {
    std::vector<IntPoint> contour = SquareOutline();
    contour[12] = IntPoint(9, 2); // within 2 px of contour[10] = (10, 0)
    std::vector<int> corners{0, 10, 12, 20, 30};
    Corners::MergeClose(contour, corners, 1);
    EXPECT_EQ(corners, (std::vector<int>{0, 12, 20, 30}));
    EXPECT_EQ(contour[12], IntPoint(9, 1));
}

TEST(ContourCorners, CornersCloserThanTheReachAlongTheContourMerge) {
    std::vector<IntPoint> contour = SquareOutline();
    std::vector<int> corners{0, 10, 14, 20, 30};
    Corners::MergeClose(contour, corners, 5);
    // 10 is dropped and its successor moves to (10 + 14) / 2.
    EXPECT_EQ(corners, (std::vector<int>{0, 12, 20, 30}));
    EXPECT_EQ(contour, SquareOutline());
}

// Strengths that fall linearly to dips at the given indexes.
std::vector<std::int64_t> Dips(std::size_t n, const std::vector<int>& dips) {
    std::vector<std::int64_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t nearest = static_cast<std::int64_t>(n);
        for (const int d : dips) {
            const std::int64_t distance = std::llabs(static_cast<std::int64_t>(i) - d);
            nearest = std::min({nearest, distance, static_cast<std::int64_t>(n) - distance});
        }
        s[i] = 10 * nearest;
    }
    return s;
}

TEST(ContourCorners, LocalMinimumFallback) {
    EXPECT_EQ(Corners::LocalMinima(Dips(48, {5, 17, 29, 40})), (std::vector<int>{5, 17, 29, 40}));
    // A window without a minimum moves on by its width less one.
    EXPECT_EQ(Corners::LocalMinima(Dips(48, {20})), (std::vector<int>{20}));
}

TEST(ContourCorners, EvenlySpacedFallbackMovesToTheLowestStrengths) {
    EXPECT_EQ(Corners::RefineFourCorners(Dips(48, {3, 15, 27, 39})), (std::vector<int>{3, 15, 27, 39}));
    // Among equal strengths the first member appended wins: the members of 12 start at 7 (6 is as near to 0 and
    // goes to the lower corner), those of 24 at 19, those of 36 at 31.
    EXPECT_EQ(Corners::RefineFourCorners(std::vector<std::int64_t>(48, 7)), (std::vector<int>{0, 7, 19, 31}));
}

// A contour that gives the threshold walk no corner takes them from the fallbacks: a circle still gets four.
TEST(ContourCorners, CircleGetsFourCornersFromTheFallbacks) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(80, 80, false);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) {
            if ((x - 40) * (x - 40) + (y - 40) * (y - 40) <= 400) {
                Solvaren::Test::SetInk(image.view, x, y, true);
            }
        }
    }
    ContourMap map;
    map.Build(image.view);
    std::vector<IntPoint> contour;
    ASSERT_TRUE(map.Trace(contour, IntPoint(20, 40), 0, 1000));
    contour.push_back(IntPoint(20, 40));
    const int k = Corners::Reach(contour.size());
    EXPECT_LE(Corners::ThresholdWalk(Corners::Strengths(contour, k), k).size(), 3u);
    std::array<IntPoint, 4> corners;
    ASSERT_TRUE(Solvaren::FindContourCorners(contour, corners));
    for (const IntPoint& c : corners) {
        EXPECT_NE(std::find(contour.begin(), contour.end(), c), contour.end());
    }
}

}} // namespace
