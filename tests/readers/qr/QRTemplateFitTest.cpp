#include "QRFinderPaint.h"
#include "core/ProjectiveTransform.h"
#include "readers/qr/QRFinderSearch.h"
#include "readers/qr/QRPositionLocator.h"
#include "support/BitmapGrid.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::QRPositionLocator;
using Solvaren::QRPositionLocators;

// A locator on the outer corners left, top .. right, bottom (inclusive).
QRPositionLocator Frame(int left, int top, int right, int bottom) {
    QRPositionLocator locator;
    locator.corners = {IntPoint(left, top), IntPoint(right, top), IntPoint(right, bottom), IntPoint(left, bottom)};
    locator.SetBoundsFromCorners(locator.corners[0], locator.corners[1], locator.corners[2], locator.corners[3]);
    locator.center = IntPoint((left + right) / 2, (top + bottom) / 2);
    locator.moduleWidth = (right - left + 1) / 7.0;
    locator.moduleHeight = (bottom - top + 1) / 7.0;
    locator.color = 1;
    return locator;
}

// A finder of 4 px modules drawn at (10, 12) and at (70, 12).
OwnedBitmap TwoFinders() {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(120, 120, false);
    Solvaren::Test::PaintFinder(image, 10, 12, 4, 4);
    Solvaren::Test::PaintFinder(image, 70, 12, 4, 4);
    return image;
}

TEST(QRTemplateFit, ExactFinderScoresZeroAndStays) {
    const OwnedBitmap image = TwoFinders();
    const QRPositionLocator exact = Frame(10, 12, 37, 39);
    EXPECT_EQ(exact.TemplateMismatch(image.view), 0.0);
    int steps = 0;
    EXPECT_EQ(QRPositionLocator::FitToTemplate(exact, image.view, &steps).corners, exact.corners);
    EXPECT_EQ(steps, 1);
    for (const double threshold : {0.0, 0.2, 0.9}) {
        SCOPED_TRACE(threshold);
        QRPositionLocators store;
        store.locators = {exact};
        store.Refine(image.view, threshold);
        ASSERT_EQ(store.locators.size(), 1u);
        EXPECT_EQ(store.locators[0].corners, exact.corners);
    }
}

// One pixel too far left, or up: the shifts bring it back.
TEST(QRTemplateFit, ShiftedLocatorMovesBack) {
    const OwnedBitmap image = TwoFinders();
    const QRPositionLocator exact = Frame(10, 12, 37, 39);
    for (const IntPoint offset : {IntPoint(-1, 0), IntPoint(0, -1), IntPoint(2, 1)}) {
        SCOPED_TRACE(testing::PrintToString(offset));
        const QRPositionLocator moved = QRPositionLocator::Shifted(exact, offset);
        EXPECT_GT(moved.TemplateMismatch(image.view), 0.0);
        const QRPositionLocator fitted = QRPositionLocator::FitToTemplate(moved, image.view);
        EXPECT_EQ(fitted.corners, exact.corners);
        EXPECT_EQ(fitted.TemplateMismatch(image.view), 0.0);
    }
}

TEST(QRTemplateFit, ThresholdFallsWithTheLocatorCount) {
    EXPECT_DOUBLE_EQ(QRPositionLocators::RefineThreshold(4), 0.96);
    EXPECT_DOUBLE_EQ(QRPositionLocators::RefineThreshold(10), 0.9);
    EXPECT_DOUBLE_EQ(QRPositionLocators::RefineThreshold(80), 0.2);
    EXPECT_DOUBLE_EQ(QRPositionLocators::RefineThreshold(200), 0.2);
}

// Two poor locators in a row: after the first is removed the second takes its place and is examined too.
TEST(QRTemplateFit, RefineRemovesPoorLocatorsOneAfterAnother) {
    const OwnedBitmap image = TwoFinders();
    QRPositionLocators store;
    store.locators = {Frame(10, 12, 37, 39), Frame(10, 70, 37, 97), Frame(70, 70, 97, 97), Frame(70, 12, 97, 39)};
    store.Refine(image.view, 0.2);
    ASSERT_EQ(store.locators.size(), 2u);
    EXPECT_EQ(store.locators[0].corners[0], IntPoint(10, 12));
    EXPECT_EQ(store.locators[1].corners[0], IntPoint(70, 12));
}

// No pixel of the bounds maps into the template: all four corners on one point, or on one line.
TEST(QRTemplateFit, NoMappedPixelScoresZero) {
    const OwnedBitmap image = TwoFinders();
    EXPECT_EQ(Frame(20, 20, 20, 20).TemplateMismatch(image.view), 0.0);
    EXPECT_EQ(Frame(20, 20, 40, 20).TemplateMismatch(image.view), 0.0);
    // Outside the image every pixel reads as background: a finder's dark share of 33 / 49.
    EXPECT_NEAR(Frame(-200, -200, -173, -173).TemplateMismatch(image.view), 33.0 / 49, 0.02);
}

// The mismatch counts each pixel of the bounds that Apply maps into the 7 x 7 template: skewed and perspective
// quadrilaterals, ones past the image's edges and ones whose pixels fall on the template's edges exactly.
TEST(QRTemplateFit, MismatchCountsThePixelsApplyMaps) {
    const OwnedBitmap image = TwoFinders();
    struct Case {
        const char* name;
        std::array<IntPoint, 4> corners;
    };
    const std::vector<Case> cases = {
        {"square on a finder", {IntPoint(10, 12), IntPoint(37, 12), IntPoint(37, 39), IntPoint(10, 39)}},
        {"skewed", {IntPoint(68, 10), IntPoint(99, 16), IntPoint(95, 43), IntPoint(64, 37)}},
        {"perspective", {IntPoint(8, 9), IntPoint(41, 14), IntPoint(36, 37), IntPoint(12, 42)}},
        {"past the edges", {IntPoint(-9, -7), IntPoint(20, -12), IntPoint(25, 16), IntPoint(-5, 21)}},
        {"past the far edges", {IntPoint(100, 98), IntPoint(131, 101), IntPoint(127, 130), IntPoint(97, 126)}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QRPositionLocator locator;
        locator.corners = row.corners;
        locator.SetBoundsFromCorners(row.corners[0], row.corners[1], row.corners[2], row.corners[3]);
        PerspectiveTransform toQuad;
        toQuad.SetGridToQuad(row.corners[0], row.corners[1], row.corners[3], row.corners[2], 7);
        PerspectiveTransform toGrid;
        toGrid.SetInverse(toQuad);
        long total = 0;
        long mismatches = 0;
        for (long y = locator.bounds.top; y <= locator.bounds.bottom; ++y) {
            for (long x = locator.bounds.left; x <= locator.bounds.right; ++x) {
                const DoublePoint uv = toGrid.Apply(static_cast<double>(x), static_cast<double>(y));
                if (!(uv.x >= 0 && uv.x < 7 && uv.y >= 0 && uv.y < 7)) {
                    continue;
                }
                ++total;
                const bool expected =
                    Solvaren::QRFinderTemplate[static_cast<std::size_t>(uv.x)][static_cast<std::size_t>(uv.y)];
                mismatches += BitmapIsInk(image.view, x, y) != expected ? 1 : 0;
            }
        }
        ASSERT_GT(total, 0);
        EXPECT_EQ(locator.TemplateMismatch(image.view), static_cast<double>(mismatches) / static_cast<double>(total));
    }
}

// A small locator in the core of a finder ten times its size would grow 10 % a step towards it: it stops at twice
// its width.
TEST(QRTemplateFit, GrowthStopsAtTwiceTheSourceSize) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(400, 400, false);
    Solvaren::Test::PaintFinder(image, 60, 60, 40, 40);
    const QRPositionLocator small = Frame(186, 186, 213, 213);
    int steps = 0;
    const QRPositionLocator fitted = QRPositionLocator::FitToTemplate(small, image.view, &steps);
    EXPECT_LE(steps, QRPositionLocator::kMaximumFitSteps);
    const int width = fitted.bounds.right - fitted.bounds.left + 1;
    EXPECT_LE(width, 2 * 28);
    EXPECT_LE(fitted.bounds.bottom - fitted.bounds.top + 1, 2 * 28);
}

// Locators on an all-ink page, an all-background page and a noise page of A4 at 300 dpi: every fit stops within
// its step limit and its size bound.
TEST(QRTemplateFit, FitStopsWithinItsBoundsOnLargePages) {
    std::vector<std::pair<std::string, OwnedBitmap>> pages;
    pages.emplace_back("ink", Solvaren::Test::BitmapFilled(2480, 3508, true));
    pages.emplace_back("background", Solvaren::Test::BitmapFilled(2480, 3508, false));
    OwnedBitmap noise = Solvaren::Test::BitmapFilled(2480, 3508, false);
    std::mt19937 random(40);
    for (uint8_t& byte : noise.bits) {
        byte = static_cast<uint8_t>(random());
    }
    pages.emplace_back("noise", std::move(noise));
    const std::vector<QRPositionLocator> sources{Frame(0, 0, 27, 27), Frame(1000, 1500, 1055, 1555),
                                                 Frame(2440, 3460, 2479, 3507), Frame(1200, 2000, 1220, 2020)};
    for (const auto& [name, page] : pages) {
        for (const QRPositionLocator& source : sources) {
            SCOPED_TRACE(name + " at " + testing::PrintToString(source.corners[0]));
            int steps = 0;
            const QRPositionLocator fitted = QRPositionLocator::FitToTemplate(source, page.view, &steps);
            EXPECT_GE(steps, 1);
            EXPECT_LE(steps, QRPositionLocator::kMaximumFitSteps);
            EXPECT_LE(fitted.bounds.right - fitted.bounds.left, 2 * (source.bounds.right - source.bounds.left + 1));
            EXPECT_LE(fitted.bounds.bottom - fitted.bounds.top, 2 * (source.bounds.bottom - source.bounds.top + 1));
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
