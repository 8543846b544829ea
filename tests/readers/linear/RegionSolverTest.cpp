/*
 * Checks how RegionSolver moves the four corners of a barcode region onto painted Code 128 bars.
 * The pages are synthetic and record the box of their bars, so the expected corners come from
 * where the ink was put. Solve is tested as a whole through one helper, while FitSideEnds,
 * CheckBars and TrimToBars are also called directly. A solver needs Init before any other call,
 * and the tests that enter at FitSideEnds or CheckBars set the axes first. The later tests feed
 * collapsed, huge and off-image regions, tiny pages and bars that reach the image border.
 */
#include "readers/linear/RegionSolver.h"

#include "support/Code128Pages.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Code128Page;
using Solvaren::Test::ExpectCornersWithin;
using Solvaren::Test::FittedCorners;
using Solvaren::Test::GrownCorners;
using Solvaren::Test::NextBarLeft;
using Solvaren::Test::PaintInk;
using Solvaren::Test::PlaceCode128;
using Solvaren::Test::PreviousBarRight;

const std::vector<std::string> kTexts = {"HELLO123", "Code 128 trace", "A", "0123456789"};

// Takes the corners by value, so a caller can still compare the result with the region it passed
// in. A fresh solver for each call keeps one case from leaving state for the next. The zero return
// is expected for every region, including the degenerate ones that Solve leaves as they are.
RegionCorners Solved(const tagBITMAP& view, RegionCorners corners) {
    RegionSolver solver;
    solver.Init();
    EXPECT_EQ(solver.Solve(view, corners), 0);
    return corners;
}

// Runs the check on the page of every text, plain and as its --reverse twin.
template <typename Check> void ForEachPage(const Check& check) {
    for (const bool reverse : {false, true}) {
        for (const std::string& text : kTexts) {
            SCOPED_TRACE(text + (reverse ? " reversed" : ""));
            check(PlaceCode128(text, reverse));
        }
    }
}

TEST(RegionSolver, TightRegionKeepsItsCorners) {
    ForEachPage([](const Code128Page& page) {
        for (const int grow : {0, 1}) {
            SCOPED_TRACE(grow);
            // A region exactly on the bars and one grown by 1 px must both come back unchanged.
            // The comparison is exact, so even a one-pixel correction fails.
            const RegionCorners corners = GrownCorners(page.bars.at(0), grow);
            EXPECT_EQ(Solved(page.bitmap.view, corners), corners);
        }
    });
}

TEST(RegionSolver, RegionShortOfABarIsExtendedOverIt) {
    ForEachPage([](const Code128Page& page) {
        const tagBITMAP& view = page.bitmap.view;
        const IntRect bars = page.bars.at(0);
        // The bar edges are searched along one row 10 px below the top of the bars, inside their
        // height.
        const int row = bars.top + 10;
        const int second = NextBarLeft(view, bars.left, row);
        const int nextToLast = PreviousBarRight(view, bars.right, row);
        struct Case {
            const char* name;
            IntRect region;
        };
        const Case cases[] = {
            {"first bar missed", {second, bars.top, bars.right, bars.bottom}},
            {"last bar missed", {bars.left, bars.top, nextToLast, bars.bottom}},
            {"both missed", {second, bars.top, nextToLast, bars.bottom}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const RegionCorners solved = Solved(view, GrownCorners(c.region, 0));
            // Shows that the solver moved at all, so a region returned untouched is reported as
            // such and not just as a distance from the bars.
            EXPECT_NE(solved, GrownCorners(c.region, 0));
            ExpectCornersWithin(solved, FittedCorners(bars), 2);
        }
    });
}

TEST(RegionSolver, LongBorderLineIsNoBar) {
    // A 6 px line 9 px from the bars, running over the whole page: the region taken from it loses it again and
    // moves in by the pitch from the line to the first bar.
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        for (const bool atStart : {true, false}) {
            SCOPED_TRACE(atStart ? "before the first bar" : "after the last bar");
            Code128Page page = PlaceCode128(text);
            const IntRect bars = page.bars.at(0);
            // Both placements leave 9 blank columns and the same pitch. With bars.left = 100 the
            // line covers 85 to 90 and the blank 91 to 99; with bars.right = 400 it covers 410 to
            // 415 and the blank 401 to 409.
            const int line = atStart ? bars.left - 15 : bars.right + 10;
            PaintInk(page.bitmap, {line, 0, line + 5, page.bitmap.view.bmHeight - 1});
            // Only the side next to the line is moved, out to the line's far edge, so the region
            // takes in the whole line while its other three sides stay on the bars.
            IntRect region = bars;
            (atStart ? region.left : region.right) = atStart ? line : line + 5;
            const RegionCorners solved = Solved(page.bitmap.view, GrownCorners(region, 0));
            const int pitch = 15;
            // Measured from the line's outer edge inward on either side. With bars.left = 100 the
            // line starts at 85, and a start corner back at 100 gives 15.
            const int moved = atStart ? solved[0].x - line : line + 5 - solved[1].x;
            EXPECT_NEAR(moved, pitch, 2);
            ExpectCornersWithin(solved, FittedCorners(bars), 2);
        }
    }
}

TEST(RegionSolver, RegionTallerThanItsBarsStaysOnThem) {
    // A region grown by 8 px around the bars: its probes find every bar, the start side is measured by its
    // bars and is no shorter than the far side, so nothing moves. Moving P1 up by half the difference between
    // the far side and the bars' length would tilt the region off its bars.
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        const Code128Page page = PlaceCode128(text);
        const RegionCorners grown = GrownCorners(page.bars.at(0), 8);
        EXPECT_EQ(Solved(page.bitmap.view, grown), grown);
    }
}

TEST(RegionSolver, ShorterSideGrowsToTheOtherAroundItsCorners) {
    // The far side 20 px shorter than the start side, centred on the bars: it grows by 10 px at each end.
    const Code128Page page = PlaceCode128("HELLO123");
    const IntRect bars = page.bars.at(0);
    RegionCorners corners = GrownCorners(bars, 0);
    // Corners run clockwise from the top left, so indices 1 and 2 are the far side's top and
    // bottom. Moving them 10 px towards each other shortens that side by 20 px and keeps its
    // middle.
    corners[1].y += 10;
    corners[2].y -= 10;
    const RegionCorners solved = Solved(page.bitmap.view, corners);
    ExpectCornersWithin(solved, GrownCorners(bars, 0), 1);
}

TEST(RegionSolver, SideEndsFollowBarsBeyondTheRegion) {
    // The start side begins 30 px below the bars' top, so its fit first stops at the profile's end and then
    // follows the bars outward to their top.
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        const Code128Page page = PlaceCode128(text);
        const IntRect bars = page.bars.at(0);
        RegionCorners corners = GrownCorners(bars, 0);
        // The top corners go down by 30 px and the bottom ones by 5 px, so each side starts inside
        // the bars and ends below them. One end has to be moved outward and the other inward.
        corners[0].y += 30;
        corners[1].y += 30;
        corners[2].y += 5;
        corners[3].y += 5;
        RegionSolver solver;
        solver.Init();
        // FitSideEnds is called here without Solve, so the axes have to be set from the same
        // corners beforehand.
        solver.SetAxes(corners);
        ASSERT_EQ(solver.FitSideEnds(page.bitmap.view, corners[0], corners[3]), 0);
        EXPECT_EQ(corners[0], IntPoint(bars.left, bars.top));
        EXPECT_EQ(corners[3], IntPoint(bars.left, bars.bottom));
        // The far side is passed bottom corner first. That is the start side's order after half a
        // turn of the region, which takes P1 to P3 and P4 to P2.
        ASSERT_EQ(solver.FitSideEnds(page.bitmap.view, corners[2], corners[1]), 0);
        EXPECT_EQ(corners[1], IntPoint(bars.right, bars.top));
        EXPECT_EQ(corners[2], IntPoint(bars.right, bars.bottom));
    }
}

TEST(RegionSolver, CheckBarsTellsALongLineFromBars) {
    Code128Page page = PlaceCode128("HELLO123");
    const IntRect bars = page.bars.at(0);
    // Six columns of ink over the full page height, ending 9 blank columns before the first bar.
    // The line is far longer than the bars, which is what CheckBars has to notice.
    PaintInk(page.bitmap, {bars.left - 15, 0, bars.left - 10, page.bitmap.view.bmHeight - 1});
    RegionSolver solver;
    solver.Init();
    solver.SetAxes(GrownCorners(bars, 0));
    const tagBITMAP& view = page.bitmap.view;
    const int row = (bars.top + bars.bottom) / 2;
    // One pixel inside the first bar; the next two points lie on the left edges of the second and
    // third bars. All three share the middle row.
    const IntPoint first(bars.left + 1, row);
    const IntPoint second(NextBarLeft(view, bars.left, row), row);
    const IntPoint third(NextBarLeft(view, second.x, row), row);
    EXPECT_TRUE(solver.CheckBars(view, first, second, third));
    // The line covers bars.left - 15 to bars.left - 10, so bars.left - 12 is on its ink. The other
    // two points are on true bars, which leaves the line as the only ground for refusal.
    EXPECT_FALSE(solver.CheckBars(view, IntPoint(bars.left - 12, row), first, second));
}

TEST(RegionSolver, TrimToBarsPullsLooseSidesInAndNeverOut) {
    ForEachPage([](const Code128Page& page) {
        const tagBITMAP& view = page.bitmap.view;
        const IntRect bars = page.bars.at(0);
        // Starting the region at the second bar gives the case that shows trimming does not
        // extend: the first bar stays outside and the corners stay put.
        const int second = NextBarLeft(view, bars.left, bars.top + 10);
        RegionCorners startOnly = GrownCorners(bars, 0);
        startOnly[0].x -= 12;
        startOnly[3].x -= 12;
        RegionCorners belowOnly = GrownCorners(bars, 0);
        belowOnly[2].y += 8;
        belowOnly[3].y += 8;
        struct Case {
            const char* name;
            RegionCorners region;
            RegionCorners want;
            bool moved;
        };
        const Case cases[] = {
            // 8 px below the bars the text begins: the bottom side leaves it again.
            {"grown by 8", GrownCorners(bars, 8), FittedCorners(bars), true},
            {"12 px before the first bar", startOnly, FittedCorners(bars), true},
            {"into the text below", belowOnly, GrownCorners(bars, 0), true},
            {"tight", GrownCorners(bars, 0), GrownCorners(bars, 0), false},
            {"fitted", FittedCorners(bars), FittedCorners(bars), false},
            {"one bar short", GrownCorners({second, bars.top, bars.right, bars.bottom}, 0),
             GrownCorners({second, bars.top, bars.right, bars.bottom}, 0), false},
            // The bars hold under half the height: the ends stay, the quiet zones go.
            {"three times the bars' height",
             GrownCorners({bars.left - 8, bars.top - 150, bars.right + 8, bars.bottom + 150}, 0),
             GrownCorners({bars.left - 1, bars.top - 150, bars.right + 1, bars.bottom + 150}, 0), true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            RegionCorners corners = c.region;
            RegionSolver solver;
            solver.Init();
            EXPECT_EQ(solver.TrimToBars(view, corners), c.moved);
            ExpectCornersWithin(corners, c.want, 1);
            // The 1 px tolerance above would let a small shift pass. When TrimToBars reports no
            // move, the corners must be exactly those passed in.
            if (!c.moved) {
                EXPECT_EQ(corners, c.region);
            }
        }
    });
}

struct HostileRegion {
    const char* name;
    RegionCorners corners;
};

std::vector<HostileRegion> HostileRegions(const IntRect& bars, int width, int height) {
    // From -2^30 to 2^30 is a distance of 2^31, one more than a 32-bit int holds, so the solver
    // meets side lengths that need wider arithmetic.
    constexpr int kFar = 1 << 30;
    // For a one-pixel box this midpoint equals the box's corners, so on the smallest pages several
    // of these regions collapse into the same point.
    const IntPoint inside((bars.left + bars.right) / 2, (bars.top + bars.bottom) / 2);
    const IntPoint top(bars.left, bars.top);
    const IntPoint bottom(bars.left, bars.bottom);
    return {
        {"all corners equal", {inside, inside, inside, inside}},
        {"P1 = P2, P3 = P4", {top, top, bottom, bottom}},
        {"P1 = P4, P2 = P3", {top, inside, inside, top}},
        {"corners outside the image",
         {IntPoint(width + 10, 5), IntPoint(width + 200, 5), IntPoint(width + 200, 90), IntPoint(width + 10, 90)}},
        {"corners at +-2^30",
         {IntPoint(-kFar, -kFar), IntPoint(kFar, -kFar), IntPoint(kFar, kFar), IntPoint(-kFar, kFar)}},
        {"corners at the int limits",
         {IntPoint(INT32_MIN, INT32_MIN), IntPoint(INT32_MAX, INT32_MIN), IntPoint(INT32_MAX, INT32_MAX),
          IntPoint(INT32_MIN, INT32_MAX)}},
        {"whole image",
         {IntPoint(0, 0), IntPoint(width - 1, 0), IntPoint(width - 1, height - 1), IntPoint(0, height - 1)}},
    };
}

TEST(RegionSolver, DegenerateRegionsKeepTheirCorners) {
    const Code128Page page = PlaceCode128("HELLO123");
    const tagBITMAP& view = page.bitmap.view;
    for (const HostileRegion& region : HostileRegions(page.bars.at(0), view.bmWidth, view.bmHeight)) {
        SCOPED_TRACE(region.name);
        const RegionCorners solved = Solved(view, region.corners);
        RegionCorners trimmed = region.corners;
        RegionSolver solver;
        solver.Init();
        const bool moved = solver.TrimToBars(view, trimmed);
        // The whole image is the one region here that really encloses the bars, so its corners may
        // move and only the zero return in the helper is checked. The exemption goes by name:
        // renaming the entry in HostileRegions without changing this string would apply the strict
        // checks to it.
        if (std::string(region.name) != "whole image") {
            EXPECT_EQ(solved, region.corners);
            EXPECT_FALSE(moved);
            EXPECT_EQ(trimmed, region.corners);
        }
    }
}

// Sixteen page sizes, each blank and fully inked, with every hostile region. No corner positions
// are expected; the calls have to return, and Solve has to return zero.
TEST(RegionSolver, TinyImagesAndRegionsOnThem) {
    for (int width = 1; width <= 4; ++width) {
        for (int height = 1; height <= 4; ++height) {
            for (const bool ink : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (ink ? " ink" : " blank"));
                Code128Page page = PlaceCode128({}, width, height);
                if (ink) {
                    PaintInk(page.bitmap, {0, 0, width - 1, height - 1});
                }
                // Box edges are inclusive, so the page itself stands in for the bars with its last
                // column and row at width - 1 and height - 1.
                for (const HostileRegion& region : HostileRegions({0, 0, width - 1, height - 1}, width, height)) {
                    SCOPED_TRACE(region.name);
                    Solved(page.bitmap.view, region.corners);
                    RegionCorners trimmed = region.corners;
                    RegionSolver solver;
                    solver.Init();
                    solver.TrimToBars(page.bitmap.view, trimmed);
                }
            }
        }
    }
}

TEST(RegionSolver, ExtensionStopsAtTheImageBorder) {
    // Bars of one pitch from border to border: each extension step takes the next bar until the border.
    Code128Page page = PlaceCode128({}, 601, 200);
    // Bars of 3 px at 0, 6, 12 and so on. The last starts at 600, the page's last column, so both
    // borders have ink on them.
    for (int x = 0; x < 601; x += 6) {
        PaintInk(page.bitmap, {x, 40, x + 2, 159});
    }
    // The region runs from the bar at 300 to the end of the bar at 348. Reaching the borders takes
    // 50 more bars on the left and 42 on the right; the expected -1 and 601 lie one pixel outside
    // the page.
    const RegionCorners solved = Solved(page.bitmap.view, GrownCorners({300, 40, 350, 159}, 0));
    ExpectCornersWithin(solved, GrownCorners({-1, 40, 601, 159}, 0), 2);

    // A symbol cut by the left border, its region from the border.
    Code128Page cut = PlaceCode128({{"HELLO123", 0, 10}}, 480, 200);
    const IntRect bars = cut.bars.at(0);
    // The new page is narrower by the blank columns before the first bar. Copying each inked pixel
    // bars.left columns to the left puts the first bar on column 0, with no quiet zone before it.
    Code128Page shifted = PlaceCode128({}, 480 - bars.left, 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = bars.left; x < 480; ++x) {
            if (BitmapIsInk(cut.bitmap.view, x, y)) {
                PaintInk(shifted.bitmap, {x - bars.left, y, x - bars.left, y});
            }
        }
    }
    const IntRect moved = {0, bars.top, bars.right - bars.left, bars.bottom};
    const RegionCorners fromBorder = Solved(shifted.bitmap.view, GrownCorners(moved, 0));
    ExpectCornersWithin(fromBorder, GrownCorners(moved, 0), 2);
}

}} // namespace
