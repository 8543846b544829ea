#include "readers/qr/ModuleGrid.h"

#include "core/SaturatingCast.h"

#include "support/BitmapGrid.h"
#include "support/SanitizerBuild.h"
#include "support/ZintDump.h"
#include "support/ZintSymbolFinders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::QRPositionLocator;
using Solvaren::Test::BitmapFilled;
using Solvaren::Test::SetInk;
constexpr auto FillRect = Solvaren::Test::FillInk;

constexpr std::uint64_t kQRCodeType = 0x2000000;

ModuleGrid Transposed(const ModuleGrid& grid) {
    ModuleGrid out(grid.size(), std::vector<bool>(grid.size()));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        for (std::size_t j = 0; j < grid.size(); ++j) {
            out[j][i] = grid[i][j];
        }
    }
    return out;
}

std::string Describe(const ModuleGrid& grid) {
    std::string text;
    for (const auto& row : grid) {
        for (const bool dark : row) {
            text += dark ? '#' : '.';
        }
        text += '\n';
    }
    return text;
}

// zint draws a module as 2 x scale pixels square after a quiet zone of 4 modules; the corners are the outer
// pixels of the symbol.
TEST(ModuleGrid, SamplersReadZintSymbolsModuleForModule) {
    const std::vector<int> versions = {1, 2, 7, 10, 25, 40};
    const std::vector<int> scales =
        Solvaren::Test::kSanitizerBuild ? std::vector<int>{2} : std::vector<int>{1, 2, 3, 4, 5};
    for (const int version : versions) {
        const std::vector<std::string> dump =
            Solvaren::Test::ZintDumpRows({"-b", "58", "--vers=" + std::to_string(version), "-d", "HELLO"});
        const int n = 4 * version + 17;
        ASSERT_EQ(dump.size(), static_cast<std::size_t>(n));
        ModuleGrid expected(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n)));
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                    Solvaren::Test::DumpModuleIsDark(dump, r, c);
            }
        }
        for (const int scale : scales) {
            SCOPED_TRACE("version " + std::to_string(version) + ", scale " + std::to_string(scale));
            const auto image =
                Solvaren::Test::ZintImageView({"-b", "58", "--vers=" + std::to_string(version), "--quietzones",
                                               "--scale=" + std::to_string(scale), "-d", "HELLO"},
                                              "grid-" + std::to_string(version) + "-" + std::to_string(scale));
            const int q = 8 * scale;
            const int last = q + n * 2 * scale - 1;
            const IntPoint p0(q, q), p1(last, q), p2(last, last), p3(q, last);
            const ModuleGrid perspective = SampleGridPerspective(image.view, p0, p1, p2, p3, n);
            EXPECT_EQ(perspective, expected) << Describe(perspective);
            const ModuleGrid edgeRuns = SampleGridFromEdgeRuns(image.view, p0, p1, p2, p3, n, kQRCodeType);
            EXPECT_EQ(edgeRuns, Transposed(expected)) << Describe(edgeRuns);
            // At 2 pixels per module the quarter points fall on the module borders.
            if (scale >= 2) {
                const ModuleGrid vote = SampleGridPerspectiveVote(image.view, p0, p1, p2, p3, n);
                EXPECT_EQ(vote, expected) << Describe(vote);
            }
            // The finder modules from the locators the finder search gives.
            const auto finders = Solvaren::Test::ZintSymbolFinders(image.view, version, scale);
            ASSERT_EQ(finders.size(), 3u);
            const ModuleGrid walked =
                SampleGridFromLocators(image.view, p0, p1, p3, n, finders[0], finders[1], finders[2]);
            EXPECT_EQ(walked, expected) << Describe(walked);
        }
    }
}

// Five points per module: 2 ink give light, 3 ink give dark, whichever points they are.
TEST(ModuleGrid, VoteNeedsThreeOfFive) {
    // One module over 21 x 21 pixels: its points lie near (10, 10), (4.75, 4.75), (4.75, 15.25), (15.25, 4.75) and
    // (15.25, 15.25); each is painted as a 3 x 3 block around it.
    struct Case {
        const char* name;
        std::vector<IntPoint> blocks; // centres of the ink blocks
        bool single;
        bool vote;
    };
    const IntPoint centre(10, 10), a(5, 5), b(5, 15), c(15, 5), d(15, 15);
    const std::vector<Case> cases = {
        {"none", {}, false, false},
        {"centre only", {centre}, true, false},
        {"centre and one", {centre, a}, true, false},
        {"centre and two", {centre, b, d}, true, true},
        {"two corners", {a, d}, false, false},
        {"three corners", {a, b, c}, false, true},
        {"all five", {centre, a, b, c, d}, true, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(21, 21, false);
        for (const IntPoint& p : row.blocks) {
            FillRect(image.view, p.x - 1, p.y - 1, p.x + 1, p.y + 1, true);
        }
        const IntPoint p0(0, 0), p1(20, 0), p2(20, 20), p3(0, 20);
        EXPECT_EQ(SampleGridPerspective(image.view, p0, p1, p2, p3, 1), ModuleGrid{{row.single}});
        EXPECT_EQ(SampleGridPerspectiveVote(image.view, p0, p1, p2, p3, 1), ModuleGrid{{row.vote}});
    }
}

// Coordinates that are no number or lie beyond 64 bits read at 0 before the clamp, not at the far edge.
TEST(ModuleGrid, TransformedPointsOutsideReadClampedPixels) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        DoublePoint point;
        IntPoint pixel;
    };
    const std::vector<Case> cases = {
        {{1e30, 1e30}, {0, 0}},     {{-1e30, 5.5}, {0, 5}},       {{kNaN, kNaN}, {0, 0}}, {{kNaN, 7.9}, {0, 7}},
        {{3.99, -0.5}, {3, 0}},     {{-7, -7}, {0, 0}},           {{50, 2}, {9, 2}},      {{2, 1e18}, {2, 9}},
        {{9.2e18, 9.3e18}, {9, 0}}, {{-9.3e18, -9.2e18}, {0, 0}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.point.x) + ", " + std::to_string(row.point.y));
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                OwnedBitmap image = BitmapFilled(10, 10, false);
                SetInk(image, x, y, true);
                EXPECT_EQ(SampleClampedPixel(image.view, row.point), IntPoint(x, y) == row.pixel)
                    << "ink at " << x << ", " << y;
            }
        }
    }
}

// A rectangle is taken as inside only where every point of it, formed as Apply forms it, truncates into the image:
// points on a quarter-unit lattice over rectangles inside, a pixel from the edges, over them, through a vanishing
// line and with w below 0.
TEST(ModuleGrid, TransformCoversRectangleOnlyWhereEveryPointIsInside) {
    struct Case {
        const char* name;
        std::array<double, 9> m;
        double u0, u1, v0, v1, offset;
        bool covers;
    };
    const std::vector<Case> cases = {
        {"identity inside", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 5, 30, 7, 33, 0, true},
        {"identity, a pixel from the edges", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 39, 0, 39, 0, true},
        {"identity, half a pixel more", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 39, 0, 39, 0.5, false},
        {"identity over the left edge", {1, 0, 0, 0, 1, 0, 0, 0, 1}, -0.5, 20, 3, 20, 0, false},
        {"perspective inside", {1.1, 0.1, 2, -0.05, 0.9, 5, 0.001, 0.0015, 1}, 1, 25, 2, 30, 0.5, true},
        {"perspective, negated", {-1.1, -0.1, -2, 0.05, -0.9, -5, -0.001, -0.0015, -1}, 1, 25, 2, 30, 0.5, true},
        {"perspective past the bottom", {1.1, 0.1, 2, -0.05, 0.9, 5, 0.001, 0.0015, 1}, 1, 25, 2, 45, 0, false},
        {"a vanishing line across", {1, 0, 0, 0, 1, 0, 0.1, 0, -2}, 5, 30, 5, 30, 0, false},
        {"w shrinking towards 0 inside the corners",
         {0.01, 0, 0.2, 0, 0.01, 0.2, 0.001, 0, 0.02},
         0,
         60,
         0,
         60,
         0,
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const bool covers = TransformCoversRectangle(row.m, row.u0, row.u1, row.v0, row.v1, 40, 40, row.offset);
        EXPECT_EQ(covers, row.covers);
        if (!covers) {
            continue;
        }
        const auto& m = row.m;
        for (double u = row.u0; u <= row.u1; u += 0.25) {
            for (double v = row.v0; v <= row.v1; v += 0.25) {
                const double w = m[6] * u + m[7] * v + m[8];
                const double x = (m[0] * u + m[1] * v + m[2]) / w + row.offset;
                const double y = (m[3] * u + m[4] * v + m[5]) / w + row.offset;
                ASSERT_TRUE(x > -1 && x < 40 && y > -1 && y < 40) << u << ", " << v;
            }
        }
    }
}

// Coinciding corners make every push and every point NaN: the whole grid reads pixel (0, 0).
TEST(ModuleGrid, DegenerateCornersReadTheFirstPixel) {
    struct Case {
        const char* name;
        IntPoint p0, p1, p2, p3;
    };
    const std::vector<Case> cases = {
        {"one point", {5, 5}, {5, 5}, {5, 5}, {5, 5}},
        {"first two coincide", {3, 3}, {3, 3}, {8, 8}, {3, 8}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        for (const bool firstInk : {false, true}) {
            OwnedBitmap image = BitmapFilled(12, 12, !firstInk);
            SetInk(image, 0, 0, firstInk);
            const ModuleGrid expected(3, std::vector<bool>(3, firstInk));
            EXPECT_EQ(SampleGridPerspective(image.view, row.p0, row.p1, row.p2, row.p3, 3), expected);
            EXPECT_EQ(SampleGridPerspectiveVote(image.view, row.p0, row.p1, row.p2, row.p3, 3), expected);
        }
    }
}

TEST(ModuleGrid, EmptyAndTooSmallGrids) {
    const OwnedBitmap image = BitmapFilled(40, 40, true);
    const IntPoint p0(2, 2), p1(30, 2), p2(30, 30), p3(2, 30);
    EXPECT_TRUE(SampleGridPerspective(image.view, p0, p1, p2, p3, 0).empty());
    EXPECT_TRUE(SampleGridPerspectiveVote(image.view, p0, p1, p2, p3, 0).empty());
    EXPECT_TRUE(SampleGridFromEdgeRuns(image.view, p0, p1, p2, p3, 0, kQRCodeType).empty());
    EXPECT_TRUE(SegmentModulesAlongLine(image.view, p0, p1, 0, 2).empty());
    QRPositionLocator locator;
    locator.center = IntPoint(10, 10);
    locator.corners = {p0, p1, p2, p3};
    // The locator walk needs the finders' 7 modules: below that every module is light, though all is ink.
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        const ModuleGrid grid = SampleGridFromLocators(image.view, p0, p1, p3, n, locator, locator, locator);
        EXPECT_EQ(grid, ModuleGrid(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n))));
    }
}

TEST(ModuleGrid, MostFrequentValueTakesTheFirstOfEquals) {
    struct Case {
        std::vector<int> values;
        int expected;
    };
    const std::vector<Case> cases = {
        {{5, 9, 9, 7, 7, 7, 5}, 7}, {{4, 1, 6, 2, 8, 3, 0}, 4}, {{9, 5, 5, 9}, 9}, {{-3}, -3},
        {{2, 3, 3, 2, 2, 3, 1}, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.values));
        EXPECT_EQ(MostFrequentValue(row.values), row.expected);
    }
}

TEST(ModuleGrid, FinderRegionsAndTheirModuleCentres) {
    struct Region {
        int row, column, n, region;
    };
    const std::vector<Region> regions = {
        {0, 0, 21, 1},
        {6, 6, 21, 1},
        {6, 7, 21, 0},
        {0, 14, 21, 2},
        {6, 20, 21, 2},
        {7, 20, 21, 0},
        {14, 0, 21, 3},
        {20, 6, 21, 3},
        {20, 7, 21, 0},
        {14, 14, 21, 0},
        {10, 10, 21, 0},
        // In a 7 x 7 grid the regions overlap: the earlier test wins.
        {0, 0, 7, 1},
        {6, 6, 7, 1},
    };
    for (const Region& row : regions) {
        SCOPED_TRACE(std::to_string(row.row) + ", " + std::to_string(row.column) + " of " + std::to_string(row.n));
        EXPECT_EQ(FinderRegionOf(row.row, row.column, row.n), row.region);
    }

    // A finder 70 x 35 pixels: columns 10 pixels apart, rows 5.
    QRPositionLocator finder;
    finder.center = IntPoint(1003, 2001);
    finder.corners = {IntPoint(968, 1984), IntPoint(1038, 1984), IntPoint(1038, 2019), IntPoint(968, 2019)};
    struct Centre {
        int row, column, n;
        IntPoint expected;
    };
    const std::vector<Centre> centres = {
        {3, 3, 21, {1003, 2001}}, {3, 17, 21, {1003, 2001}}, {17, 3, 21, {1003, 2001}}, {3, 173, 177, {1003, 2001}},
        {0, 0, 21, {973, 1986}},  {6, 6, 21, {1033, 2016}},  {0, 20, 21, {1033, 1986}}, {20, 0, 21, {973, 2016}},
        {3, 4, 21, {1013, 2001}}, {4, 3, 21, {1003, 2006}},
    };
    for (const Centre& row : centres) {
        SCOPED_TRACE(std::to_string(row.row) + ", " + std::to_string(row.column) + " of " + std::to_string(row.n));
        EXPECT_EQ(ModuleCenterInFinder(finder, row.row, row.column, row.n), row.expected);
    }
}

// An ink run around p = (20, 20) from (left, top) to (right, bottom) on background; pitches 10 x 10.
TEST(ModuleGrid, CenterModuleOnRunsMovesTowardsTheRunMiddle) {
    struct Case {
        const char* name;
        int left, top, right, bottom;
        int previousRowY;
        IntPoint expected;
    };
    // dU = 21 - top, dD = bottom - 19, dL = 21 - left, dR = right - 19.
    const std::vector<Case> cases = {
        {"centred", 16, 16, 24, 24, -1, {20, 20}},
        {"dU - dD = 2 moves up by the whole difference, dL - dR = 2 stays", 13, 13, 25, 25, -1, {20, 18}},
        {"dD - dU = 2 moves down by half", 15, 15, 27, 27, -1, {20, 21}},
        {"dL - dR = 4 moves left by half", 11, 16, 25, 24, -1, {18, 20}},
        {"dR - dL = 4 moves right by half", 15, 16, 29, 24, -1, {22, 20}},
        {"dU - dD = 8 moves up by 8", 16, 11, 24, 21, -1, {20, 12}},
        {"dD - dU = 10 moves down by at most half a pitch", 16, 20, 24, 30, -1, {20, 25}},
        {"dD reaching a pitch and 2 counts as open", 16, 20, 24, 31, -1, {20, 24}},
        {"run open downwards", 16, 15, 24, 39, -1, {20, 19}},
        {"run open upwards", 16, 0, 24, 22, -1, {20, 18}},
        {"run open to the right", 13, 16, 39, 24, -1, {17, 20}},
        {"run open to the right, dL near half a pitch", 15, 16, 39, 24, -1, {20, 20}},
        {"run open to the left", 0, 16, 28, 24, -1, {24, 20}},
        {"run open to the left, dR below half a pitch", 0, 16, 22, 24, -1, {20, 20}},
        {"a move near the row above is taken back", 13, 13, 25, 25, 13, {20, 20}},
        {"a move away from the row above stays", 13, 13, 25, 25, 11, {20, 18}},
        {"row above unknown", 13, 13, 25, 25, 0, {20, 18}},
    };
    const IntPoint up(0, -1), down(0, 1), left(-1, 0), right(1, 0);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(45, 45, false);
        FillRect(image.view, row.left, row.top, row.right, row.bottom, true);
        EXPECT_EQ(CenterModuleOnRuns(image.view, up, down, left, right, IntPoint(20, 20), 10, 10, row.previousRowY),
                  row.expected);
        // The same on the other colour: background runs inside ink measure alike.
        OwnedBitmap inverse = BitmapFilled(45, 45, true);
        FillRect(inverse.view, row.left, row.top, row.right, row.bottom, false);
        EXPECT_EQ(CenterModuleOnRuns(inverse.view, up, down, left, right, IntPoint(20, 20), 10, 10, row.previousRowY),
                  row.expected);
    }
}

// Blobs of ink 1 to 6 pixels across on background, the same for every seed.
OwnedBitmap SpeckledBitmap(int width, int height, unsigned seed) {
    OwnedBitmap image = BitmapFilled(width, height, false);
    unsigned state = seed;
    const auto next = [&state](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % bound);
    };
    for (int k = 0; k < width * height / 12; ++k) {
        const int x = next(static_cast<unsigned>(width));
        const int y = next(static_cast<unsigned>(height));
        FillRect(image.view, x, y, std::min(width - 1, x + next(6)), std::min(height - 1, y + next(6)), true);
    }
    return image;
}

// Along slanted directions the run distances are roots, along the axes whole numbers: each case's moves of the
// centre from twelve points of one speckled image, pinned as they were measured with roots throughout.
TEST(ModuleGrid, CenterModuleOnRunsAlongAxesAndSlants) {
    const OwnedBitmap image = SpeckledBitmap(90, 90, 7);
    struct Case {
        IntPoint right, down;
        double pitch;
        const char* moves;
    };
    const std::vector<Case> cases = {
        {{1, 0}, {0, 1}, 6, "0,0 0,0 0,0 0,2 2,2 0,0 1,1 0,2 0,0 0,1 -3,0 0,0 "},
        {{1, 0}, {0, 1}, 11, "0,0 0,2 0,3 1,4 2,4 0,0 -2,3 0,4 0,0 0,1 -3,3 -4,-2 "},
        {{5, 1}, {-1, 5}, 6, "0,0 0,0 2,0 0,2 0,2 0,0 0,0 0,0 0,0 0,1 -1,0 0,0 "},
        {{3, 2}, {-2, 3}, 4, "0,0 1,0 -1,0 0,0 0,0 0,0 0,0 0,0 0,1 -1,1 0,0 0,0 "},
        {{1, 1}, {-1, 1}, 9, "-3,0 -2,0 0,0 0,0 4,0 0,0 -3,0 0,2 0,0 0,1 0,-2 0,-3 "},
        {{7, -1}, {1, 7}, 7, "0,0 0,0 2,0 0,2 0,3 0,1 -1,0 0,2 0,0 1,3 0,0 0,0 "},
        {{1, 0}, {1, 9}, 5, "0,0 0,0 0,0 0,1 2,1 0,0 1,0 0,1 0,0 0,1 0,0 0,0 "},
    };
    for (const Case& row : cases) {
        IntPoint left = row.right;
        left.Negate();
        IntPoint up = row.down;
        up.Negate();
        std::string moves;
        for (const int y : {17, 45, 73}) {
            for (const int x : {14, 33, 52, 71}) {
                const IntPoint c = CenterModuleOnRuns(image.view, up, row.down, left, row.right, IntPoint(x, y),
                                                      row.pitch, row.pitch, y == 45 ? y - 6 : -1);
                moves += std::to_string(c.x - x) + "," + std::to_string(c.y - y) + " ";
            }
        }
        EXPECT_EQ(moves, row.moves) << row.right.x << " " << row.right.y << " " << row.pitch;
    }
}

// The locator walk centring every module afresh, as SampleGridFromLocators is documented to walk.
ModuleGrid WalkCentringEveryModule(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p3, int n,
                                   const QRPositionLocator& finder) {
    ModuleGrid grid(static_cast<std::size_t>(n), std::vector<bool>(static_cast<std::size_t>(n)));
    const int pitchX = Solvaren::RoundToInt((static_cast<double>(p1.x) - p0.x) / n);
    const int pitchY = Solvaren::RoundToInt((static_cast<double>(p3.y) - p0.y) / n);
    IntPoint left, down;
    left.SetDirectionBetween(p1, p0);
    down.SetDirectionBetween(p0, p3);
    IntPoint right = left, up = down;
    right.Negate();
    up.Negate();
    std::vector<IntPoint> previous(static_cast<std::size_t>(n)), current(static_cast<std::size_t>(n));
    IntPoint start = p0;
    for (int r = 0; r < n; ++r) {
        IntPoint p = start;
        for (int j = 0; j < n; ++j) {
            const auto column = static_cast<std::size_t>(j);
            p = FinderRegionOf(r, j, n) != 0 ? ModuleCenterInFinder(finder, r, j, n)
                                             : CenterModuleOnRuns(image, up, down, left, right, p, pitchX, pitchY,
                                                                  r == 0 ? -1 : previous[column].y);
            grid[static_cast<std::size_t>(r)][column] = BitmapIsInkAt(image, p);
            current[column] = p;
            p.x += pitchX;
        }
        std::vector<int> rowYs;
        for (std::size_t j = 0; j < 7; ++j) {
            rowYs.push_back(current[j].y);
        }
        start = r == 0 ? IntPoint(start.x, start.y + pitchY) : IntPoint(current[0].x, MostFrequentValue(rowYs) + pitchY);
        std::swap(previous, current);
    }
    return grid;
}

// Pitches of a few pixels and pitches that round to 0 (the same centre asked for module after module, against rows
// above that differ): the walk gives the grid of centring every module afresh.
TEST(ModuleGrid, LocatorWalkEqualsCentringEveryModule) {
    unsigned state = 5;
    const auto next = [&state](int bound) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(bound));
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const OwnedBitmap image = SpeckledBitmap(90, 90, seed);
        for (int k = 0; k < 40; ++k) {
            const int n = 8 + next(14);
            const IntPoint p0(5 + next(80), 5 + next(80));
            // Each pitch by turns below half a pixel (rounding to 0) and 2 to 5 pixels.
            const auto span = [&](bool vanishing) { return vanishing ? next(n / 2 + 1) : 2 * n + next(3 * n); };
            const IntPoint p1(p0.x + span(k % 2 == 0) - next(3), p0.y + next(60) - 30);
            const IntPoint p3(p0.x + next(60) - 30, p0.y + span(k % 4 < 2) - next(3));
            QRPositionLocator finder;
            // Half the finders lie on the walk's start, their modules a pixel apart: rows above at about the walk's y.
            const bool onStart = k % 3 != 0;
            finder.center = onStart ? p0 + IntPoint(next(3) - 1, next(3) - 1) : IntPoint(next(90), next(90));
            const int side = onStart ? 7 + next(7) : 7 + next(14);
            finder.corners = {finder.center, finder.center + IntPoint(side, 0), finder.center + IntPoint(side, side),
                              finder.center + IntPoint(0, side)};
            SCOPED_TRACE(std::to_string(seed) + " " + std::to_string(k));
            EXPECT_EQ(SampleGridFromLocators(image.view, p0, p1, p3, n, finder, finder, finder),
                      WalkCentringEveryModule(image.view, p0, p1, p3, n, finder));
        }
    }
}

std::string Describe(const std::vector<ModuleSegment>& segments) {
    std::string text;
    for (const ModuleSegment& s : segments) {
        text += "(" + std::to_string(s.start.x) + "," + std::to_string(s.start.y) + ")-(" + std::to_string(s.end.x) +
                "," + std::to_string(s.end.y) + (s.ink ? ") ink " : ") light ");
    }
    return text;
}

// A line of one colour splits into n segments whatever the finder runs say: the single run is adjusted to n.
TEST(ModuleGrid, OneColourLineGivesEqualSegments) {
    const OwnedBitmap image = BitmapFilled(40, 10, true);
    for (const int n : {1, 3, 6, 7, 21}) {
        for (const int fixed : {0, 1, 2}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", finder runs " + std::to_string(fixed));
            const auto segments = SegmentModulesAlongLine(image.view, IntPoint(0, 5), IntPoint(29, 5), n, fixed);
            ASSERT_EQ(segments.size(), static_cast<std::size_t>(n)) << Describe(segments);
            EXPECT_EQ(segments.front().start, IntPoint(0, 5));
            EXPECT_EQ(segments.back().end, IntPoint(29, 5));
            for (std::size_t k = 0; k < segments.size(); ++k) {
                EXPECT_TRUE(segments[k].ink);
                const double expectedStart = 29.0 * static_cast<double>(k) / n;
                EXPECT_EQ(segments[k].start.x, static_cast<int>(expectedStart + 0.5 + 1e-9)) << k;
                if (k > 0) {
                    EXPECT_EQ(segments[k].start, segments[k - 1].end);
                }
            }
        }
    }
    EXPECT_EQ(
        Describe(SegmentModulesAlongLine(image.view, IntPoint(0, 5), IntPoint(29, 5), 6, 2)),
        "(0,5)-(5,5) ink (5,5)-(10,5) ink (10,5)-(15,5) ink (15,5)-(19,5) ink (19,5)-(24,5) ink (24,5)-(29,5) ink ");
}

TEST(ModuleGrid, SegmentsFollowTheRuns) {
    struct Case {
        const char* name;
        std::string line; // the pixels of row 0 from x = 0, '#' ink
        int n;
        int fixed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Three runs of one module each; the one-pixel gap estimates 1 too, so it goes first.
        {"noise run removed first", "##########.##########", 2, 0, "(0,0)-(9,0) ink (11,0)-(20,0) ink "},
        {"runs as measured", "#####.....#####", 3, 0, "(0,0)-(4,0) ink (5,0)-(9,0) light (10,0)-(14,0) ink "},
        // Pitch 2: the finder run counts 7, the other two 2 each. Of the two adjustable runs of equal pixels per
        // module the earlier gives first: light, then the later ink run, then light again down to nothing.
        {"finder run at the start", "#######.....#####", 8, 1,
         "(0,0)-(1,0) ink (1,0)-(2,0) ink (2,0)-(3,0) ink (3,0)-(3,0) ink (3,0)-(4,0) ink (4,0)-(5,0) ink "
         "(5,0)-(6,0) ink (12,0)-(16,0) ink "},
        // The light run is the only adjustable one between two fixed finder runs.
        {"finder runs at both ends", "#######..#######", 15, 2,
         "(0,0)-(1,0) ink (1,0)-(2,0) ink (2,0)-(3,0) ink (3,0)-(3,0) ink (3,0)-(4,0) ink (4,0)-(5,0) ink "
         "(5,0)-(6,0) ink (7,0)-(8,0) light (9,0)-(10,0) ink (10,0)-(11,0) ink (11,0)-(12,0) ink (12,0)-(12,0) ink "
         "(12,0)-(13,0) ink (13,0)-(14,0) ink (14,0)-(15,0) ink "},
        // With two runs both count 7, but only the first is fixed: the last one gives up 6 modules.
        {"two runs, finder runs at both ends", "###.......", 8, 2,
         "(0,0)-(0,0) ink (0,0)-(1,0) ink (1,0)-(1,0) ink (1,0)-(1,0) ink (1,0)-(1,0) ink (1,0)-(2,0) ink "
         "(2,0)-(2,0) ink (3,0)-(9,0) light "},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = Solvaren::Test::BitmapFromRows({row.line});
        const auto segments = SegmentModulesAlongLine(
            image.view, IntPoint(0, 0), IntPoint(static_cast<int>(row.line.size()) - 1, 0), row.n, row.fixed);
        EXPECT_EQ(segments.size(), static_cast<std::size_t>(row.n));
        EXPECT_EQ(Describe(segments), row.expected);
    }
}

// A line of one pixel has no pitch; every run then counts one module and the count is adjusted to n.
TEST(ModuleGrid, SegmentsOfAPointLine) {
    OwnedBitmap image = BitmapFilled(10, 10, false);
    SetInk(image, 4, 4, true);
    for (const int n : {1, 2, 7, 21}) {
        for (const int fixed : {0, 1, 2}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", finder runs " + std::to_string(fixed));
            const auto segments = SegmentModulesAlongLine(image.view, IntPoint(4, 4), IntPoint(4, 4), n, fixed);
            ASSERT_EQ(segments.size(), static_cast<std::size_t>(n));
            for (const ModuleSegment& segment : segments) {
                EXPECT_EQ(segment.start, IntPoint(4, 4));
                EXPECT_EQ(segment.end, IntPoint(4, 4));
                EXPECT_TRUE(segment.ink);
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
