/*
 * Checks where the PDF417 locators put a symbol's corners and what dimensions they read. Each test
 * takes pattern candidates, from the scan line through the middle or from a scan of a hostile
 * bitmap, hands their points, direction, kind and module width to a locator, and looks at the
 * frame only after the locator reports success. Full symbols are located from both ends and
 * compared, cropped ones from the stop pattern alone, and a compact one through the start-pattern
 * fallback.
 */
#include "readers/pdf417/PDF417Locators.h"

#include "readers/pdf417/PDF417PatternScan.h"
#include "support/BitmapGrid.h"
#include "support/PDF417Frames.h"
#include "support/PDF417Rows.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::ImageView;
using Test::PDF417CompactFrameArgs;
using Test::PDF417FrameArgs;
using Test::PDF417FrameFixture;
using Test::ZintImageView;

// Puts the kind ahead of the output, so that each call names the pattern it wants: 998 for the
// start pattern, 999 for the stop pattern.
bool MiddleCandidate(const tagBITMAP& image, bool vertical, int32_t kind, PDF417PatternCandidate* out) {
    return Solvaren::Test::PDF417MiddleStartCandidate(image, vertical, out, kind);
}

// The tolerance holds for each axis by itself, so with 2 a corner may be off by (2, 2). A failure
// on either axis prints the whole point.
void ExpectNear(const IntPoint& actual, const IntPoint& expected, int tolerance) {
    EXPECT_LE(std::abs(actual.x - expected.x), tolerance) << "x of (" << actual.x << ", " << actual.y << ")";
    EXPECT_LE(std::abs(actual.y - expected.y), tolerance) << "y of (" << actual.x << ", " << actual.y << ")";
}

TEST(PDF417Locators, AFullSymbolFromItsStopPatternHasTheCornersOfItsStartPattern) {
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        bool vertical;
    };
    const Row rows[] = {
        {"scale 1.5", {"--scale=1.5"}, false},
        {"scale 1.5 turned 90", {"--scale=1.5", "--rotate=90"}, true},
        {"scale 1.5 turned 180", {"--scale=1.5", "--rotate=180"}, false},
        {"scale 1.5 turned 270", {"--scale=1.5", "--rotate=270"}, true},
        {"scale 1", {"--scale=1"}, false},
        {"scale 2", {"--scale=2"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageView image = ZintImageView(PDF417FrameArgs(row.extra), PDF417FrameFixture(row.extra));
        PDF417PatternCandidate startCandidate;
        PDF417PatternCandidate stopCandidate;
        // Both candidates come from the same middle line of the same image, so a difference
        // between the two frames below comes from the locators and not from the input. A turn by
        // 90 or 270 degrees needs the vertical scan, because the rows of the symbol then run down
        // the image.
        ASSERT_TRUE(MiddleCandidate(image.view, row.vertical, 998, &startCandidate));
        ASSERT_TRUE(MiddleCandidate(image.view, row.vertical, 999, &stopCandidate));
        PDF417SymbolFrame fromStart;
        ASSERT_EQ(LocatePDF417FromStartPattern(image.view, startCandidate.start, startCandidate.end,
                                               startCandidate.direction, startCandidate.kind,
                                               startCandidate.moduleWidth, &fromStart, false),
                  1);
        PDF417SymbolFrame fromStop;
        ASSERT_EQ(LocatePDF417FromStopPattern(image.view, stopCandidate.start, stopCandidate.end,
                                              stopCandidate.direction, stopCandidate.kind, stopCandidate.moduleWidth,
                                              &fromStop),
                  1);
        // The frames must agree corner by corner by name, also on turned images: topLeft belongs
        // to the symbol and not to the picture, so both locators have to name the corners in the
        // same order.
        ExpectNear(fromStop.topLeft, fromStart.topLeft, 2);
        ExpectNear(fromStop.topRight, fromStart.topRight, 2);
        ExpectNear(fromStop.bottomRight, fromStart.bottomRight, 2);
        ExpectNear(fromStop.bottomLeft, fromStart.bottomLeft, 2);
        EXPECT_EQ(fromStop.rows, 10);
        EXPECT_EQ(fromStop.columns, 5);
        EXPECT_EQ(fromStop.eccLevel, 2);
        EXPECT_EQ(fromStop.compact, 0);
        // From the corners, which may differ by a pixel.
        EXPECT_LT(fromStop.rowDirection.AngleBetween(fromStart.rowDirection), 1.0);
        EXPECT_NEAR(fromStop.moduleWidth, fromStart.moduleWidth, 0.1);
    }
}

// The crop takes the start pattern away, so the locator has only the stop pattern and what lies
// next to it. It must still read the full column and row counts and place the left corners at
// negative x.
TEST(PDF417Locators, ASymbolWhoseLeftPartLiesOutsideIsExtrapolated) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int cut;
        int columns;
        int rows;
    };
    const Row rows[] = {
        // The start pattern runs from x -24, the right edge lies at x 437.
        {"five columns", PDF417FrameArgs({"--scale=1.5"}), 30, 5, 10},
        // One data column: the partial frame has -1 data columns, two boundaries.
        {"one column",
         {"-b", "55", "--quietzones", "--scale=1.5", "--cols=1", "--rows=11", "--secure=2", "-d", "ONE"},
         30,
         1,
         11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageView whole = ZintImageView(row.args, std::string("pdf417-locators-") + row.name);
        OwnedBitmap cut;
        // BitmapCrop returns 0 on success. Cutting columns from the left moves every x down by the
        // cut, so the start pattern's edge goes from 6 to 6 - 30 = -24.
        ASSERT_EQ(BitmapCrop(whole.view, {row.cut, 0}, {whole.view.bmWidth, whole.view.bmHeight}, &cut), 0);
        PDF417PatternCandidate c;
        ASSERT_TRUE(MiddleCandidate(cut.view, false, 999, &c));
        PDF417SymbolFrame frame;
        ASSERT_EQ(LocatePDF417FromStopPattern(cut.view, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame), 1);
        EXPECT_EQ(frame.columns, row.columns);
        EXPECT_EQ(frame.rows, row.rows);
        // The left corners must stay outside the image: a frame clamped to x 0 would be about 24
        // px too narrow and would fail here.
        EXPECT_FALSE(BitmapContainsPoint(cut.view, frame.topLeft));
        EXPECT_FALSE(BitmapContainsPoint(cut.view, frame.bottomLeft));
        EXPECT_TRUE(BitmapContainsPoint(cut.view, frame.topRight));
        // 17 x columns + 69 modules of the frame's width from the right edge; the extrapolation from the partial
        // frame's edge carries its rounding over the columns outside.
        EXPECT_NEAR(PointDistance(frame.topLeft, frame.topRight), (17.0 * row.columns + 69) * frame.moduleWidth, 1.5);
        EXPECT_NEAR(frame.moduleWidth, 3.0, 0.1);
        // The left edge gets 5 px of tolerance where the right edge gets 2, because it is
        // extrapolated over the whole width while the right one is visible. For five columns that
        // width is (17 x 5 + 69) x 3 = 462 px.
        EXPECT_LE(std::abs(frame.topLeft.x - (6 - row.cut)), 5);
        EXPECT_LE(std::abs(frame.topRight.x - (whole.view.bmWidth - 7 - row.cut)), 2);
    }
}

TEST(PDF417Locators, TheCompactFallbackFromAStartPattern) {
    const ImageView image = ZintImageView(PDF417CompactFrameArgs(), "pdf417-frame-compact");
    PDF417PatternCandidate c;
    ASSERT_TRUE(MiddleCandidate(image.view, false, 998, &c));
    PDF417SymbolFrame frame;
    ASSERT_TRUE(LocatePDF417FromStartPatternFallback(image.view, c.start, c.end, c.direction, &frame, c.moduleWidth));
    EXPECT_EQ(frame.compact, 1);
    EXPECT_EQ(frame.rows, 8);
    EXPECT_EQ(frame.columns, 3);
    EXPECT_EQ(frame.eccLevel, 2);
    // The symbol is 17 x 3 + 35 = 86 modules or 258 px wide at 3 px a module. Its first pixel is x
    // 48 and its last is 48 + 257 = 305.
    ExpectNear(frame.topLeft, {48, 6}, 2);
    ExpectNear(frame.topRight, {305, 6}, 2);
    ExpectNear(frame.bottomRight, {305, 77}, 2);
    ExpectNear(frame.bottomLeft, {48, 77}, 2);
    // The right edge 17 x columns + 35 modules from the left edge.
    EXPECT_NEAR(PointDistance(frame.topLeft, frame.topRight), (17 * 3 + 35) * frame.moduleWidth, 2);

    // The stop locator hands a start-pattern candidate to the fallback.
    PDF417SymbolFrame passed;
    // The corners are compared exactly here, without a tolerance, because both calls get the same
    // candidate and should do the same work.
    ASSERT_EQ(LocatePDF417FromStopPattern(image.view, c.start, c.end, c.direction, c.kind, c.moduleWidth, &passed), 1);
    EXPECT_EQ(passed.topLeft, frame.topLeft);
    EXPECT_EQ(passed.bottomRight, frame.bottomRight);
    EXPECT_EQ(passed.compact, 1);
}

// A locator may refuse any of these candidates. The test asks that each call comes back, and that
// a frame reported as found has at least 3 rows, the fewest a PDF417 symbol can have.
TEST(PDF417Locators, HostileImagesGiveNoFault) {
    for (const OwnedBitmap& image : Solvaren::Test::HostileBitmaps(2000)) {
        SCOPED_TRACE(std::to_string(image.view.bmWidth) + " x " + std::to_string(image.view.bmHeight));
        for (const PDF417PatternCandidate& c : Solvaren::Test::PDF417ScanCandidates(image.view)) {
            PDF417SymbolFrame frame;
            if (LocatePDF417FromStopPattern(image.view, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame) ==
                1) {
                EXPECT_GE(frame.rows, 3);
            }
        }
    }
}

}} // namespace
} // namespace Solvaren
