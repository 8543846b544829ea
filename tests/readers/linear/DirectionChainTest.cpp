/*
 * Checks how an angle turns into a ring of 200 direction codes and how a pixel cursor is carried
 * along such a ring. The first tests hand BuildDirectionChain an angle and compare the octant, the
 * count and the codes it writes with values worked out here, and with the direction of the summed
 * steps. The later ones move a PixelCursor with StepAlongChain, which advances the ring position
 * and the cursor together, so a test that wants the code or the old point must read it before the
 * call.
 */
#include "readers/linear/DirectionChain.h"

#include "support/BitmapGrid.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

constexpr double kPi = 3.14159265359;

// The number of minor codes: the ring length times the smaller over the larger of |sin| and |cos|, rounded.
int ExpectedMinorCount(double angle) {
    const double s = std::fabs(std::sin(angle));
    const double c = std::fabs(std::cos(angle));
    // For 0.3 the sine is 0.2955 and the cosine 0.9553, so 200 times their ratio is 61.87 and the
    // count is 62.
    return static_cast<int>(std::floor(200.0 * std::min(s, c) / std::max(s, c) + 0.5));
}

TEST(ScanPathDirectionChain, AngleZeroIsAllEast) {
    DirectionChain chain;
    // No direction code is 9, so a slot that the builder leaves untouched fails the loop below.
    chain.fill(9);
    int octant = -1;
    int count = -1;
    EXPECT_EQ(BuildDirectionChain(chain, octant, count, 0.0), 0);
    EXPECT_EQ(octant, 0);
    EXPECT_EQ(count, 0);
    for (const uint8_t code : chain) {
        EXPECT_EQ(code, kEast);
    }
}

TEST(ScanPathDirectionChain, Octants) {
    struct Row {
        std::string name;
        double angle;
        int octant;
        uint8_t major;
        uint8_t minor;
    };
    // An octant is an eighth of a turn, so its number is the wrapped angle divided by pi / 4,
    // rounded down: 1.9 / 0.785 is 2.4, octant 2.
    const std::vector<Row> rows{
        {"octant 0: east, north-east", 0.3, 0, kEast, kNorthEast},
        {"octant 1: north, north-east", 1.1, 1, kNorth, kNorthEast},
        {"octant 2: north, north-west", 1.9, 2, kNorth, kNorthWest},
        {"octant 3: west, north-west", 3 * kPi / 4 + 0.2, 3, kWest, kNorthWest},
        {"octant 4: west, south-west", 3.4, 4, kWest, kSouthWest},
        {"octant 5: south, south-west", 4.2, 5, kSouth, kSouthWest},
        {"octant 6: south, south-east", 5.0, 6, kSouth, kSouthEast},
        {"octant 7: east, south-east", 5.9, 7, kEast, kSouthEast},
        {"a negative angle wraps to octant 7", -0.3, 7, kEast, kSouthEast},
        {"beyond a full turn wraps to octant 0", 2 * kPi + 0.3, 0, kEast, kNorthEast},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectionChain chain;
        int octant = -1;
        int count = -1;
        const int minors = BuildDirectionChain(chain, octant, count, row.angle);
        EXPECT_EQ(octant, row.octant);
        EXPECT_EQ(minors, ExpectedMinorCount(row.angle));
        EXPECT_EQ(count, minors);
        int majorSeen = 0;
        int minorSeen = 0;
        long dx = 0;
        long dy = 0;
        for (const uint8_t code : chain) {
            majorSeen += code == row.major;
            minorSeen += code == row.minor;
            dx += DirectionStep(code).x;
            dy += DirectionStep(code).y;
        }
        EXPECT_EQ(minorSeen, minors);
        EXPECT_EQ(majorSeen + minorSeen, 200);
        // The ring as a whole runs along the angle (north up, so y counts downward).
        EXPECT_NEAR(std::remainder(std::atan2(-double(dy), double(dx)) - row.angle, 2 * kPi), 0.0, 0.01);
    }
}

TEST(ScanPathDirectionChain, NonFiniteAngleGivesADefinedRing) {
    for (const double angle : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        DirectionChain chain;
        int octant = -1;
        int count = -1;
        BuildDirectionChain(chain, octant, count, angle);
        EXPECT_GE(octant, 0);
        EXPECT_LE(octant, 7);
        EXPECT_EQ(count, 0);
    }
}

TEST(ScanPathDirectionChain, StepsKeepByteAndMaskWithThePixel) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(40, 40, false);
    // A ring that turns through every code, crossing byte boundaries both ways.
    DirectionChain chain;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Codes come in runs of three: entries 0 to 2 hold code 0, entries 21 to 23 code 7, and
        // entry 24 starts again at 0.
        chain[i] = static_cast<uint8_t>((i / 3) % 8);
    }
    chain[5] = 8; // moves nothing
    PixelCursor cursor;
    ASSERT_TRUE(cursor.Place(image.view, 15, 20));
    std::size_t position = 0;
    for (int step = 0; step < 450; ++step) {
        const uint8_t code = chain[position];
        const IntPoint before = cursor.Point();
        StepAlongChain(image.view, chain, position, cursor);
        EXPECT_EQ(cursor.Point(), IntPoint(before.x + DirectionStep(code).x, before.y + DirectionStep(code).y));
        PixelCursor placed;
        // A cursor placed from the coordinates alone is the reference for one whose byte and mask
        // were moved step by step. The walk must stay inside the 40 x 40 image, since Place
        // refuses a pixel beyond it.
        ASSERT_TRUE(placed.Place(image.view, cursor.x, cursor.y));
        EXPECT_EQ(cursor.byteOffset, placed.byteOffset);
        EXPECT_EQ(cursor.mask, placed.mask);
    }
    // 450 steps are two rounds of 200 and 50 more.
    EXPECT_EQ(position, 50u);
}

TEST(ScanPathDirectionChain, CursorsOnlyInsideTheImage) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(10, 4, false);
    PixelCursor cursor;
    EXPECT_TRUE(cursor.Place(image.view, 9, 3));
    // The four points lie one pixel beyond a different side each. A refused Place leaves the
    // cursor where it was, and the step east further down relies on that: it starts from (9, 3)
    // and ends at x = 10.
    for (const IntPoint p : {IntPoint(-1, 0), IntPoint(0, -1), IntPoint(10, 0), IntPoint(0, 4)}) {
        EXPECT_FALSE(cursor.Place(image.view, p.x, p.y));
        EXPECT_EQ(cursor.Point(), IntPoint(9, 3));
    }
    const OwnedBitmap empty = Solvaren::Test::BitmapFilled(0, 0, false);
    EXPECT_FALSE(cursor.Place(empty.view, 0, 0));
    // Stepping beyond the border leaves the cursor outside, where nothing is a bar.
    DirectionChain east;
    east.fill(kEast);
    std::size_t position = 0;
    StepAlongChain(image.view, east, position, cursor);
    EXPECT_FALSE(cursor.Inside(image.view));
    EXPECT_FALSE(cursor.IsBar(image.view, 0));
    EXPECT_FALSE(cursor.IsBar(image.view, 1));
}

}} // namespace
