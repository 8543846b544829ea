#include "QRFinderPaint.h"
#include "QRFinderScans.h"
#include "readers/qr/QRPositionLocator.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::ContourMap;
using Solvaren::QRPositionLocator;
using Solvaren::QRPositionLocators;

ReaderSettings Ink(int inkColor = 1) {
    ReaderSettings settings;
    settings.InkColor = inkColor;
    return settings;
}

// The row hits of the whole image.
std::vector<FinderPatternCandidate> RowHits(const tagBITMAP& image) {
    ReaderSettings settings = Ink();
    settings.Area = IntRect{0, 0, image.bmWidth - 1, image.bmHeight - 1};
    std::vector<FinderPatternCandidate> hits;
    Solvaren::Test::ScanRows(settings, image, &hits);
    return hits;
}

// The row hit whose row lies nearest to y.
FinderPatternCandidate RowHitNear(const tagBITMAP& image, int y) {
    const std::vector<FinderPatternCandidate> hits = RowHits(image);
    EXPECT_FALSE(hits.empty());
    FinderPatternCandidate nearest = hits.front();
    for (const FinderPatternCandidate& hit : hits) {
        if (std::abs(hit.firstRunStart.y - y) < std::abs(nearest.firstRunStart.y - y)) {
            nearest = hit;
        }
    }
    return nearest;
}

// A clean finder of 3 px modules: its outer corners, top-left first, module sizes 3 from the cross scans' runs
// and the centre inside the core.
TEST(QRCandidateCheck, CleanFinderGivesItsOuterCorners) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 60, false);
    Solvaren::Test::PaintFinder(image, 10, 12, 3, 3);
    QRPositionLocators store;
    ContourMap contours;
    ASSERT_TRUE(store.CheckCandidate(RowHitNear(image.view, 22), image.view, Ink(), contours));
    ASSERT_EQ(store.locators.size(), 1u);
    const QRPositionLocator& locator = store.locators[0];
    const std::array<IntPoint, 4> corners{IntPoint(10, 12), IntPoint(30, 12), IntPoint(30, 32), IntPoint(10, 32)};
    EXPECT_EQ(locator.corners, corners);
    EXPECT_DOUBLE_EQ(locator.moduleWidth, 3.0);
    EXPECT_DOUBLE_EQ(locator.moduleHeight, 3.0);
    EXPECT_EQ(locator.center, IntPoint(20, 22));
    EXPECT_EQ(locator.bounds, (IntRect{10, 12, 30, 32}));
    EXPECT_EQ(locator.color, 1);
}

// Turned finders: corner 0 is the first contour corner at or above-left of the centre, the others follow in
// contour order.
TEST(QRCandidateCheck, CornerZeroIsTheFirstAtOrAboveLeftOfTheCentre) {
    for (const double degrees : {20.0, 45.0, 70.0}) {
        SCOPED_TRACE(degrees);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(120, 120, false);
        Solvaren::Test::PaintTurnedFinder(image, 60, 60, 6, degrees);
        const FinderPatternCandidate hit = RowHitNear(image.view, 60);

        ContourMap traced;
        traced.Build(image.view);
        std::vector<IntPoint> contour;
        std::array<IntPoint, 4> corners;
        ASSERT_TRUE(QRPositionLocators::TraceCandidateContour(traced, hit, contour, corners));
        IntPoint centre;
        for (const IntPoint& c : corners) {
            centre.x += c.x;
            centre.y += c.y;
        }
        centre = IntPoint(centre.x / 4, centre.y / 4);
        std::size_t first = 0;
        while (first < 4 && !(corners[first].x <= centre.x && corners[first].y <= centre.y)) {
            ++first;
        }
        ASSERT_LT(first, 4u) << "a square always has a corner at or above-left of its centre";

        QRPositionLocators store;
        ContourMap contours;
        ASSERT_TRUE(store.CheckCandidate(hit, image.view, Ink(), contours));
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(store.locators[0].corners[i], corners[(first + i) % 4]) << i;
        }
        EXPECT_EQ(store.locators[0].center, centre);
    }
}

TEST(QRCandidateCheck, OppositeSidesTolerance) {
    struct Row {
        std::int64_t a, b;
        bool match;
    };
    const std::vector<Row> rows{{40, 49, false}, {49, 40, false}, {40, 48, true}, {20, 26, false},
                                {20, 25, true},  {29, 35, false}, {30, 36, true}, {100, 120, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.a) + " / " + std::to_string(row.b));
        EXPECT_EQ(Solvaren::FinderCheck::SidesMatch(row.a, row.b), row.match);
    }
}

TEST(QRCandidateCheck, CornerAnglesStrictlyBetween65And115) {
    EXPECT_FALSE(Solvaren::FinderCheck::AngleFits(65.0));
    EXPECT_TRUE(Solvaren::FinderCheck::AngleFits(65.001));
    EXPECT_TRUE(Solvaren::FinderCheck::AngleFits(114.999));
    EXPECT_FALSE(Solvaren::FinderCheck::AngleFits(115.0));
    // Sheared finders: a shear of 0.3 leaves corners of 73 and 107 degrees, one of 0.5 corners of 63 and 117.
    for (const auto& [shear, accepted] : std::vector<std::pair<double, bool>>{{0.3, true}, {0.5, false}}) {
        SCOPED_TRACE(shear);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(120, 80, false);
        Solvaren::Test::PaintShearedFinder(image, 10, 10, 6, shear);
        QRPositionLocators store;
        ContourMap contours;
        EXPECT_EQ(store.CheckCandidate(RowHitNear(image.view, 31), image.view, Ink(), contours), accepted);
        EXPECT_EQ(store.locators.size(), accepted ? 1u : 0u);
    }
}

// Rings of 2, 10, 10, 10 and 2 px: a square boundary, but no cross scan shows a 1:1:3:1:1 pattern. Each scan
// shows 7 runs, so the module size is the Manhattan length of the last scan line (shifted by -1) over 7.
TEST(QRCandidateCheck, CrossScanWithoutPatternFallsBackToTheLineLength) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 60, false);
    Solvaren::Test::FillInk(image.view, 10, 10, 43, 43, true);
    Solvaren::Test::FillInk(image.view, 12, 12, 41, 41, false);
    Solvaren::Test::FillInk(image.view, 22, 22, 31, 31, true);
    FinderPatternCandidate hit;
    hit.colour = 1;
    hit.length = {2, 10, 10, 10, 2};
    hit.total = 34;
    hit.firstRunStart = IntPoint(10, 27);
    hit.lastRunEnd = IntPoint(43, 27);
    QRPositionLocators store;
    ContourMap contours;
    ASSERT_TRUE(store.CheckCandidate(hit, image.view, Ink(), contours));
    // From (6, 25) to (47, 25), and from (25, 6) to (25, 47).
    EXPECT_DOUBLE_EQ(store.locators[0].moduleWidth, 41 / 7.0);
    EXPECT_DOUBLE_EQ(store.locators[0].moduleHeight, 41 / 7.0);

    // A filled square: three runs on every scan, rejected, and its boundary is marked used.
    OwnedBitmap solid = Solvaren::Test::BitmapFilled(60, 60, false);
    Solvaren::Test::FillInk(solid.view, 10, 10, 43, 43, true);
    QRPositionLocators other;
    ContourMap solidContours;
    EXPECT_FALSE(other.CheckCandidate(hit, solid.view, Ink(), solidContours));
    EXPECT_TRUE(other.locators.empty());
    EXPECT_NE(solidContours.At({10, 10}) & ContourMap::kUsed, 0);
}

// Every row through a finder starts on its traced boundary: the second and later hits, and the first one again,
// return false without tracing or marking anything.
TEST(QRCandidateCheck, RepeatedCandidateReturnsFalseAtOnce) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 60, false);
    Solvaren::Test::PaintFinder(image, 10, 12, 4, 4);
    const std::vector<FinderPatternCandidate> hits = RowHits(image.view);
    ASSERT_GT(hits.size(), 2u);
    QRPositionLocators store;
    ContourMap contours;
    ASSERT_TRUE(store.CheckCandidate(hits[0], image.view, Ink(), contours));
    const auto flags = [&contours]() {
        std::vector<std::uint8_t> all;
        for (int y = 0; y < contours.height; ++y) {
            for (int x = 0; x < contours.width; ++x) {
                all.push_back(contours.At({x, y}));
            }
        }
        return all;
    };
    const std::vector<std::uint8_t> marks = flags();
    for (const FinderPatternCandidate& hit : hits) {
        EXPECT_FALSE(store.CheckCandidate(hit, image.view, Ink(), contours));
    }
    EXPECT_EQ(store.locators.size(), 1u);
    EXPECT_EQ(flags(), marks);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
