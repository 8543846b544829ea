#include "readers/aztec/AztecGeometry.h"

#include "AztecPaint.h"
#include "core/BitmapView.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

TEST(AztecGeometry, StepAlongSideLinePointsFromPTowardsQ) {
    struct Row {
        std::string name;
        bool xOnY;
        DoublePoint p;
        DoublePoint q;
        double slope;
        DoublePoint expected;
    };
    const double s = 2 / std::sqrt(1.25); // a step of 2 along slope 0.5 moves 2 / sqrt(1.25) along the major axis
    const std::vector<Row> rows{
        {"flat, towards smaller x", false, {10, 0}, {0, 0}, 0, {3, 5}},
        {"flat, towards larger x", false, {0, 0}, {10, 0}, 0, {7, 5}},
        // |dy| > |dx|: the slope's sign and the y order decide; a negative slope steps towards smaller y here.
        {"slope -0.5, p above q's row", false, {0, 10}, {1, 0}, -0.5, {5 + s, 5 - s / 2}},
        {"slope -0.5, reversed", false, {1, 0}, {0, 10}, -0.5, {5 - s, 5 + s / 2}},
        {"x on y, slope 0, downwards", true, {0, 0}, {0, 10}, 0, {5, 7}},
        {"x on y, slope 0, upwards", true, {0, 10}, {0, 0}, 0, {5, 3}},
        {"x on y, slope 0.5, upwards", true, {0, 10}, {0, 0}, 0.5, {5 - s / 2, 5 - s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DoublePoint at = StepAlongSideLine(row.xOnY, {5, 5}, row.p, row.q, 2, row.slope);
        EXPECT_NEAR(at.x, row.expected.x, 1e-12);
        EXPECT_NEAR(at.y, row.expected.y, 1e-12);
    }
}

TEST(AztecGeometry, SampleBackgroundFractionWeighsTheFourPixels) {
    struct Row {
        std::string name;
        std::vector<IntPoint> ink;
        DoublePoint at;
        double expected;
    };
    const std::vector<Row> rows{
        // On a pixel centre both neighbours of each axis weigh fully.
        {"centre, ink at (3, 4)", {{3, 4}}, {3.0, 4.0}, 0.75},
        {"centre, ink at (4, 5)", {{4, 5}}, {3.0, 4.0}, 0.75},
        {"centre, all four ink", {{3, 4}, {4, 4}, {3, 5}, {4, 5}}, {3.0, 4.0}, 0},
        // Columns weigh 0.75 and 0.25, rows 1 and 1.
        {"quarter, ink at (3, 4)", {{3, 4}}, {3.25, 4.0}, (0.25 + 0.75 + 0.25) / 2},
        {"quarter, ink at (4, 4)", {{4, 4}}, {3.25, 4.0}, (0.75 + 0.75 + 0.25) / 2},
        {"quarter both ways, ink at (4, 5)", {{4, 5}}, {3.25, 4.75}, 1 - 0.25 * 0.75},
        {"no ink", {}, {3.5, 4.5}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(10, 10, false);
        for (const IntPoint& p : row.ink) {
            Solvaren::Test::SetInk(bitmap, p.x, p.y, true);
        }
        EXPECT_DOUBLE_EQ(SampleBackgroundFraction(row.at, bitmap.view), row.expected);
    }
}

// Pixels outside the image are background, except beyond both the right and the bottom edge, which read dark.
TEST(AztecGeometry, SampleBackgroundFractionAtTheImageEdges) {
    const OwnedBitmap ink = Solvaren::Test::BitmapFilled(10, 10, true);
    struct Row {
        std::string name;
        DoublePoint at;
        double expected;
    };
    const std::vector<Row> rows{
        {"far corner", {10.6, 10.6}, 0},
        {"beyond the right edge only", {10.6, 5}, 1},
        {"beyond the bottom edge only", {5, 10.6}, 1},
        {"last pixel, its neighbours outside", {9, 9}, 0.75},
        {"before the top-left corner", {-2, -2}, 1},
        {"overlapping the top-left pixel from outside", {-1, -1}, 0.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(SampleBackgroundFraction(row.at, ink.view), row.expected);
    }
}

// Inside the image the read skips the bounds tests, the floor and, where the four pixels agree, the weights: the
// same fraction, bit for bit, as the weighted read of four bounded pixel reads, in either polarity, on pixel
// centres, quarters, odd fractions and the last double below a whole number (where x + 1 rounds up), up to the
// edges, over random pixels and over solid blocks.
TEST(AztecGeometry, SampleBackgroundFractionMatchesTheBoundedRead) {
    const auto bounded = [](const DoublePoint& at, const tagBITMAP& image) -> double {
        if (at.x > 0.5 && at.y > 0.5 && Solvaren::TruncToInt(at.x + 0.5) > image.bmWidth &&
            Solvaren::TruncToInt(at.y + 0.5) > image.bmHeight) {
            return 0;
        }
        const int left = Solvaren::TruncToInt(at.x);
        const int top = Solvaren::TruncToInt(at.y);
        const int right = Solvaren::TruncToInt(at.x + 1);
        const int bottom = Solvaren::TruncToInt(at.y + 1);
        const double fx = at.x - std::floor(at.x);
        const double fy = at.y - std::floor(at.y);
        const double wx[2] = {fx == 0 ? 1 : 1 - fx, fx == 0 ? 1 : fx};
        const double wy[2] = {fy == 0 ? 1 : 1 - fy, fy == 0 ? 1 : fy};
        const bool ink[4] = {BitmapIsInk(image, left, top), BitmapIsInk(image, right, top),
                             BitmapIsInk(image, left, bottom), BitmapIsInk(image, right, bottom)};
        double background = 0;
        double total = 0;
        for (int i = 0; i < 4; ++i) {
            const double w = wx[i % 2] * wy[i / 2];
            total += w;
            background += ink[i] ? 0 : w;
        }
        return total == 0 ? 0 : background / total;
    };
    std::mt19937 random(67);
    OwnedBitmap noise = Solvaren::Test::BitmapFilled(13, 11, false);
    OwnedBitmap blocks = Solvaren::Test::BitmapFilled(13, 11, false);
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 13; ++x) {
            Solvaren::Test::SetInk(noise, x, y, random() % 2 == 0);
            Solvaren::Test::SetInk(blocks, x, y, (x / 4 + y / 3) % 2 == 0);
        }
    }
    const struct {
        const char* name;
        const OwnedBitmap& bitmap;
    } images[] = {{"random pixels", noise}, {"solid blocks", blocks}};
    for (const auto& image : images) {
        for (const bool flip : {false, true}) {
            SCOPED_TRACE(std::string(image.name) + (flip ? ", polarity flipped" : ", polarity as drawn"));
            tagBITMAP view = image.bitmap.view;
            view.bmType ^= flip ? kBitmapPolarity : 0;
            for (double y = -1.5; y < 12.5; y += 0.25) {
                for (double x = -1.5; x < 14.5; x += 0.25) {
                    for (const double odd : {0.0, 0.1, 0.3, 0.7}) {
                        const DoublePoint at{x + odd, y + odd / 3};
                        EXPECT_EQ(SampleBackgroundFraction(at, view), bounded(at, view)) << at.x << ", " << at.y;
                    }
                    const DoublePoint belowWhole{std::nextafter(std::ceil(x), -100.0),
                                                 std::nextafter(std::ceil(y), -100.0)};
                    EXPECT_EQ(SampleBackgroundFraction(belowWhole, view), bounded(belowWhole, view))
                        << belowWhole.x << ", " << belowWhole.y;
                }
            }
        }
    }
}

// The sampler stops once the sum has reached 2: the same answer as the full sum of four fractions, over points
// inside, on and outside the image, and points that are infinite or not a number.
TEST(AztecGeometry, SumBelowTwoMatchesTheFullSum) {
    std::mt19937 random(91);
    OwnedBitmap noise = Solvaren::Test::BitmapFilled(17, 15, false);
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 17; ++x) {
            Solvaren::Test::SetInk(noise, x, y, random() % 3 != 0);
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uniform_real_distribution<double> coordinate(-2.0, 19.0);
    const auto point = [&](int kind) -> DoublePoint {
        switch (kind) {
        case 0:
            return {inf, coordinate(random)};
        case 1:
            return {-inf, -inf};
        case 2:
            return {nan, coordinate(random)};
        default:
            // Quarters, so that many land on pixel centres and halves.
            return {std::round(coordinate(random) * 4) / 4, std::round(coordinate(random) * 4) / 4};
        }
    };
    const AztecBackgroundSampler sampler(noise.view);
    int ink = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        DoublePoint p[4];
        for (DoublePoint& q : p) {
            // One point in twenty is infinite or not a number.
            const int kind = static_cast<int>(random() % 60);
            q = point(kind < 3 ? kind : 3);
        }
        const bool full = SampleBackgroundFraction(p[0], noise.view) + SampleBackgroundFraction(p[1], noise.view) +
                              SampleBackgroundFraction(p[2], noise.view) + SampleBackgroundFraction(p[3], noise.view) <
                          2;
        ASSERT_EQ(sampler.SumBelowTwo(p[0], p[1], p[2], p[3]), full) << "trial " << trial;
        ink += full ? 1 : 0;
    }
    // Both answers are met often.
    EXPECT_GT(ink, 4000);
    EXPECT_LT(ink, 16000);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
