#include "readers/qr/QRPositionLocator.h"
#include "support/BitmapGrid.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::QRPositionLocator;
using Solvaren::QRPositionLocators;

// An upright locator of side 2 half + 1 about the centre.
QRPositionLocator At(int x, int y, int half = 10) {
    QRPositionLocator locator;
    locator.corners = {IntPoint(x - half, y - half), IntPoint(x + half, y - half), IntPoint(x + half, y + half),
                       IntPoint(x - half, y + half)};
    locator.SetBoundsFromCorners(locator.corners[0], locator.corners[1], locator.corners[2], locator.corners[3]);
    locator.center = IntPoint(x, y);
    locator.moduleWidth = locator.moduleHeight = (2 * half + 1) / 7.0;
    locator.color = 1;
    return locator;
}

std::vector<IntPoint> Centres(const std::vector<QRPositionLocator>& locators) {
    std::vector<IntPoint> centres;
    for (const QRPositionLocator& locator : locators) {
        centres.push_back(locator.center);
    }
    std::sort(centres.begin(), centres.end(),
              [](const IntPoint& a, const IntPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return centres;
}

std::vector<IntPoint> Predict(const std::vector<QRPositionLocator>& locators, int width = 500, int height = 500) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false);
    QRPositionLocators store;
    store.locators = locators;
    std::vector<QRPositionLocator> out{At(1, 1)};
    store.PredictMissingLocators(image.view, out);
    return Centres(out);
}

// Side by side, 100 px apart: the two places above and the two below, less those outside the image. A move is
// rounded by adding 0.5 and truncating toward zero, so the move up comes out at -99.
TEST(QRPrediction, AlignedPairPredictsAboveAndBelow) {
    EXPECT_EQ(Predict({At(200, 200), At(300, 200)}),
              (std::vector<IntPoint>{{200, 101}, {300, 101}, {200, 300}, {300, 300}}));
    EXPECT_EQ(Predict({At(200, 60), At(300, 60)}), (std::vector<IntPoint>{{200, 160}, {300, 160}}));
    // The prediction keeps the source's corners around its new centre.
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(500, 500, false);
    QRPositionLocators store;
    store.locators = {At(200, 60), At(300, 60)};
    std::vector<QRPositionLocator> out;
    store.PredictMissingLocators(image.view, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].corners, At(out[0].center.x, out[0].center.y).corners);
}

// A third finder within 1.5 diagonals of a prediction: the symbol is complete and nothing is predicted.
TEST(QRPrediction, ThirdFinderNearbyStopsThePredictions) {
    EXPECT_TRUE(Predict({At(200, 200), At(300, 200), At(200, 300)}).empty());
    // 1.5 diagonals of a 21 px locator: 1.5 x 20 sqrt(2) = 42.4 px.
    EXPECT_TRUE(Predict({At(200, 200), At(300, 200), At(200, 342)}).empty());
    QRPositionLocators store;
    store.locators = {At(200, 200)};
    EXPECT_TRUE(store.HasLocatorNear(IntPoint(242, 200)));
    EXPECT_FALSE(store.HasLocatorNear(IntPoint(243, 200)));
}

TEST(QRPrediction, DiagonalPairPredictsTheOtherCorners) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(500, 500, false);
    QRPositionLocators store;
    store.locators = {At(100, 100), At(200, 200)};
    store.BuildNeighbourMaps();
    EXPECT_TRUE(store.alignedNeighbours.empty());
    ASSERT_EQ(store.diagonalNeighbours.size(), 2u);
    EXPECT_EQ(Centres(store.PredictFromDiagonalPairs(image.view)), (std::vector<IntPoint>{{200, 100}, {100, 200}}));
}

TEST(QRPrediction, DissimilarSizesEnterNeitherMap) {
    QRPositionLocators store;
    store.locators = {At(200, 200, 10), At(300, 200, 20), At(300, 300, 20)};
    store.BuildNeighbourMaps();
    // Only the two of equal size pair up.
    EXPECT_EQ(store.alignedNeighbours, (std::map<int, std::vector<int>>{{1, {2}}, {2, {1}}}));
    EXPECT_TRUE(store.diagonalNeighbours.empty());
}

// Neighbours at 10, 25 and 50 degrees, 80, 60 and 90 px away: the first two form one group whose nearer member
// stays, and the third, more than 20 degrees further on, stays too.
TEST(QRPrediction, NearestNeighbourPerDirection) {
    const auto around = [](double degrees, double distance) {
        const double radians = degrees * 3.14159265358979323846 / 180;
        return At(200 + static_cast<int>(std::lround(distance * std::cos(radians))),
                  200 + static_cast<int>(std::lround(distance * std::sin(radians))));
    };
    const std::vector<QRPositionLocator> locators{At(200, 200), around(10, 80), around(25, 60), around(50, 90)};
    std::map<int, std::vector<int>> neighbours{{0, {1, 2, 3}}, {1, {0}}};
    QRPositionLocators::KeepNearestPerDirection(locators, neighbours);
    EXPECT_EQ(neighbours.at(0), (std::vector<int>{2, 3}));
    EXPECT_EQ(neighbours.at(1), (std::vector<int>{0}));
}

// Within 20 px (Manhattan) predictions merge at their mean centre, transitively; 21 px apart they stay apart.
TEST(QRPrediction, NearbyPredictionsMerge) {
    struct Row {
        std::string name;
        std::vector<IntPoint> centres;
        std::vector<IntPoint> merged;
    };
    const std::vector<Row> rows{
        {"20 apart", {{100, 100}, {110, 110}}, {{105, 105}}},
        {"21 apart", {{100, 100}, {111, 110}}, {{100, 100}, {111, 110}}},
        {"linked by a third", {{100, 100}, {111, 110}, {105, 115}}, {{105, 108}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QRPositionLocator> list;
        for (const IntPoint& c : row.centres) {
            list.push_back(At(c.x, c.y));
        }
        EXPECT_EQ(Centres(QRPositionLocators::MergeNearbyCandidates(list, 20)), row.merged);
    }
}

TEST(QRPrediction, OnlyWithTwoToSixtyLocators) {
    EXPECT_TRUE(Predict({At(200, 200)}).empty());
    // 61 locators: an aligned pair and 59 small ones elsewhere.
    std::vector<QRPositionLocator> many{At(200, 200), At(300, 200)};
    for (int i = 0; many.size() < 61; ++i) {
        many.push_back(At(20 + 7 * (i % 60), 480, 2));
    }
    EXPECT_TRUE(Predict(many).empty());
    many.pop_back();
    EXPECT_FALSE(Predict(many).empty());
}

}} // namespace
