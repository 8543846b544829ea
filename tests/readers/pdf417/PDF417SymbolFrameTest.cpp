/*
 * Checks how a start pattern candidate becomes a PDF417 symbol frame: corners, directions, module
 * width and the row, column and error correction counts. A test gets an image from Zint or draws
 * one, picks a candidate on a scan line and passes it to the locator, which answers 1 for a
 * located symbol and 0 for none. The report tells which way led to the frame, so a right result
 * reached by the wrong route still fails. The first entry of the shared frame table is also the
 * reference for the reader member and for the damaged symbol, so it has to stay first.
 */
#include "readers/pdf417/PDF417SymbolFrame.h"

#include "readers/pdf417/PDF417PatternScan.h"
#include "readers/pdf417/ReaderPDF417.h"
#include "support/BitmapGrid.h"
#include "support/PDF417Frames.h"
#include "support/PDF417Rows.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::ImageView;
using Test::PDF417CompactFrameArgs;
using Test::PDF417FrameArgs;
using Test::PDF417FrameFixture;
using Test::PDF417IndicatorRowWidths;
using Test::PDF417IndicatorSymbol;
using Test::PDF417MiddleStartCandidate;
using Test::PDF417StartCandidateOnLine;
using Test::RenderPDF417Rows;
using Test::SetInk;
using Test::ZintImageView;
using RightSide = PDF417LocatorReport::RightSide;

// Unpacks a candidate into the locator's separate arguments. The report is optional, so tests that
// look only at the result leave it null.
int Locate(const tagBITMAP& image, const PDF417PatternCandidate& c, PDF417SymbolFrame* frame, bool secondPass,
           PDF417LocatorReport* report = nullptr) {
    return LocatePDF417FromStartPattern(image, c.start, c.end, c.direction, c.kind, c.moduleWidth, frame, secondPass,
                                        report);
}

void ExpectNear(const IntPoint& actual, const IntPoint& expected, int tolerance) {
    EXPECT_LE(std::abs(actual.x - expected.x), tolerance) << "x of (" << actual.x << ", " << actual.y << ")";
    EXPECT_LE(std::abs(actual.y - expected.y), tolerance) << "y of (" << actual.x << ", " << actual.y << ")";
}

// The four corners are named by the symbol's own orientation, not the image's: topLeft is where
// its first row starts, and the order goes on along that row. Two pixels of slack on each axis
// absorb rounding at the edges.
void ExpectCorners(const PDF417SymbolFrame& frame, const std::array<IntPoint, 4>& corners) {
    ExpectNear(frame.topLeft, corners[0], 2);
    ExpectNear(frame.topRight, corners[1], 2);
    ExpectNear(frame.bottomRight, corners[2], 2);
    ExpectNear(frame.bottomLeft, corners[3], 2);
}

// One rendering and the frame expected from it. The extra arguments go both to Zint and into the
// fixture name, so each rendering gets the fixture that belongs to it. Lengths are in image
// pixels.
struct FrameRow {
    const char* name;
    std::vector<std::string> extra;
    bool vertical;
    std::array<IntPoint, 4> corners;
    IntPoint rowDirection;
    double moduleWidth;
    double rowHeight;
};

// The numbers follow from 10 rows and 5 data columns: a row has 17 x 5 + 69 = 154 modules. At
// scale 1.5 a module is 3 pixels, so x runs over 462 pixels, 6 to 467, and ten rows of 9 pixels
// take y from 6 to 95. A new scale needs all of these worked out again. In the turned entries the
// same box stays, but its corners change places.
const FrameRow kFrameRows[] = {
    {"scale 1.5", {"--scale=1.5"}, false, {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, {1, 0}, 3.0, 9},
    {"scale 1.5 turned 90",
     {"--scale=1.5", "--rotate=90"},
     true,
     {{{95, 6}, {95, 467}, {6, 467}, {6, 6}}},
     {0, 1},
     3.0,
     9},
    {"scale 1.5 turned 180",
     {"--scale=1.5", "--rotate=180"},
     false,
     {{{467, 95}, {6, 95}, {6, 6}, {467, 6}}},
     {-1, 0},
     3.0,
     9},
    {"scale 1.5 turned 270",
     {"--scale=1.5", "--rotate=270"},
     true,
     {{{6, 467}, {6, 6}, {95, 6}, {95, 467}}},
     {0, -1},
     3.0,
     9},
    {"scale 1", {"--scale=1"}, false, {{{4, 4}, {311, 4}, {311, 63}, {4, 63}}}, {1, 0}, 2.0, 6},
    {"scale 2", {"--scale=2"}, false, {{{8, 8}, {623, 8}, {623, 127}, {8, 127}}}, {1, 0}, 4.0, 12},
};

TEST(PDF417SymbolFrame, LocatesZintSymbolsOfEveryQuarterTurnAndScale) {
    for (const FrameRow& row : kFrameRows) {
        SCOPED_TRACE(row.name);
        const ImageView image = ZintImageView(PDF417FrameArgs(row.extra), PDF417FrameFixture(row.extra));
        PDF417PatternCandidate c;
        // At 90 and 270 degrees the rows run along y, so the candidate has to be sought on a
        // vertical scan line.
        ASSERT_TRUE(PDF417MiddleStartCandidate(image.view, row.vertical, &c));
        PDF417SymbolFrame frame;
        PDF417LocatorReport report;
        ASSERT_EQ(Locate(image.view, c, &frame, false, &report), 1);
        ExpectCorners(frame, row.corners);
        EXPECT_EQ(frame.rows, 10);
        EXPECT_EQ(frame.columns, 5);
        EXPECT_EQ(frame.eccLevel, 2);
        EXPECT_EQ(frame.compact, 0);
        EXPECT_EQ(frame.rowDirection, row.rowDirection);
        // Ties the two directions together without a further table column: the column direction
        // turned by 90 degrees must give exactly the row direction, which also catches a mirrored
        // frame.
        IntPoint turned;
        turned.SetRotated90(frame.columnDirection);
        EXPECT_EQ(turned, frame.rowDirection);
        EXPECT_NEAR(frame.moduleWidth, row.moduleWidth, 0.05);
        EXPECT_NEAR(frame.rowHeight, row.rowHeight, 0.3);
        // The first trial row finds the stop pattern with the start pattern's height.
        EXPECT_EQ(report.strategy, 0);
        EXPECT_EQ(report.rightSide, RightSide::kStopPattern);
        EXPECT_EQ(report.trial, 1);
        EXPECT_EQ(frame.rowsAscending, 1);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(frame.rowOrder[i], i);
        }
        // The outer corners lie outside the corners.
        EXPECT_LT(frame.outerUpperLeft.x, std::min(frame.topLeft.x, frame.bottomRight.x) + 1);
    }
}

TEST(PDF417SymbolFrame, TheReaderMemberLocatesToo) {
    const ImageView image = ZintImageView(PDF417FrameArgs({"--scale=1.5"}), PDF417FrameFixture({"--scale=1.5"}));
    PDF417PatternCandidate c;
    ASSERT_TRUE(PDF417MiddleStartCandidate(image.view, false, &c));
    PDF417SymbolFrame frame;
    ReaderPDF417 reader;
    // The same symbol goes through the member function here, which must reach the same corners as
    // the free function the other tests call.
    ASSERT_EQ(
        reader.LocateFromStartPattern(image.view, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame, false),
        1);
    ExpectCorners(frame, kFrameRows[0].corners);
}

TEST(PDF417SymbolFrame, CompactSymbol) {
    const ImageView image = ZintImageView(PDF417CompactFrameArgs(), "pdf417-frame-compact");
    PDF417PatternCandidate c;
    ASSERT_TRUE(PDF417MiddleStartCandidate(image.view, false, &c));
    PDF417SymbolFrame frame;
    PDF417LocatorReport report;
    ASSERT_EQ(Locate(image.view, c, &frame, false, &report), 1);
    EXPECT_EQ(report.rightSide, RightSide::kCompact);
    EXPECT_EQ(frame.compact, 1);
    EXPECT_EQ(frame.rows, 8);
    EXPECT_EQ(frame.columns, 3);
    EXPECT_EQ(frame.eccLevel, 2);
    // Eight rows of 9 pixels give y 6 to 77, and 86 modules of 3 pixels give x 48 to 305.
    ExpectCorners(frame, {{{48, 6}, {305, 6}, {305, 77}, {48, 77}}});
    // Start pattern, one row indicator, three data columns and the stop bar: 17 x 3 + 35 modules.
    const double width =
        (PointDistance(frame.topLeft, frame.topRight) + PointDistance(frame.bottomLeft, frame.bottomRight)) * 0.5;
    // Pins the formula and not just the value: the mean of the upper and lower edge, divided by
    // the module count. Corner to corner is 305 - 48 = 257 pixels, one less than the 258 covered,
    // so the result is about 2.988 and the next check needs its tolerance.
    EXPECT_DOUBLE_EQ(frame.moduleWidth, width / (17 * 3 + 35));
    EXPECT_NEAR(frame.moduleWidth, 3.0, 0.05);
}

// White over the start pattern one row high (x 6..56, y 33..41) of the scale 1.5 symbol.
OwnedBitmap StartPatternDefect() {
    const ImageView image = ZintImageView(PDF417FrameArgs({"--scale=1.5"}), PDF417FrameFixture({"--scale=1.5"}));
    // The defect goes into a copy that owns its pixels, because the copy is returned and has to
    // outlive the image it was made from.
    OwnedBitmap copy = std::move(*BitmapClone(image.view));
    // With 9 pixel rows starting at y = 6, y 33 to 41 is exactly row 3, and x 6 to 56 is the 17
    // modules of the start pattern. Three rows stay whole above the band and six below it.
    for (int y = 33; y <= 41; ++y) {
        for (int x = 6; x <= 56; ++x) {
            SetInk(copy, x, y, false);
        }
    }
    return copy;
}

TEST(PDF417SymbolFrame, ADamagedStartPatternEscalatesTheHeightStrategyInTheSecondPass) {
    const OwnedBitmap image = StartPatternDefect();
    // A scan line below the white band: the start pattern looks only as high as the part below it.
    PDF417PatternCandidate c;
    // y = 60 falls in row 6, well inside the lower part, so following the start pattern upwards
    // from there ends at the band.
    ASSERT_TRUE(PDF417StartCandidateOnLine(image.view, false, 60, &c));
    PDF417SymbolFrame frame;
    EXPECT_EQ(Locate(image.view, c, &frame, false), 0);

    PDF417LocatorReport report;
    // Same image and candidate as in the failed call; only the pass differs. The corners must be
    // those of the undamaged symbol, so the frame has to reach across the band to y = 6.
    ASSERT_EQ(Locate(image.view, c, &frame, true, &report), 1);
    EXPECT_EQ(report.strategy, 2);
    ExpectCorners(frame, kFrameRows[0].corners);
    EXPECT_EQ(frame.rows, 10);
    EXPECT_EQ(frame.columns, 5);
    EXPECT_EQ(frame.eccLevel, 2);
    EXPECT_EQ(frame.compact, 0);
    EXPECT_NEAR(frame.moduleWidth, 3.0, 0.05);
}

TEST(PDF417SymbolFrame, CandidatesThatGiveNoSymbol) {
    // Cut on the right through the data columns: the right corners would lie outside.
    const ImageView whole = ZintImageView(PDF417FrameArgs({"--scale=1.5"}), PDF417FrameFixture({"--scale=1.5"}));
    OwnedBitmap cut;
    // Data columns start at x = 6 + 34 x 3 = 108 and are 51 pixels wide, so a cut at 300 falls
    // within the fourth. The start pattern stays whole and still gives a candidate. Here 0 means
    // that the crop succeeded, unlike the 0 of the locator.
    ASSERT_EQ(BitmapCrop(whole.view, {0, 0}, {300, whole.view.bmHeight}, &cut), 0);
    PDF417PatternCandidate c;
    ASSERT_TRUE(PDF417MiddleStartCandidate(cut.view, false, &c));
    PDF417SymbolFrame frame;
    for (bool secondPass : {false, true}) {
        SCOPED_TRACE(secondPass ? "second pass" : "first pass");
        EXPECT_EQ(Locate(cut.view, c, &frame, secondPass), 0);
    }

    // Row indicators drawn for level 9: the votes accept it, the locator does not. Level 8 is located.
    for (int level : {8, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        PDF417IndicatorSymbol symbol;
        symbol.level = level;
        // Rows are numbered 0 to 9 without gaps, so the level is the one thing that differs
        // between the two drawings.
        symbol.rowNumbers.resize(10);
        std::iota(symbol.rowNumbers.begin(), symbol.rowNumbers.end(), 0);
        const OwnedBitmap image = RenderPDF417Rows(PDF417IndicatorRowWidths(symbol), 3, 9, 6);
        ASSERT_TRUE(PDF417MiddleStartCandidate(image.view, false, &c));
        // Cleared so that no value of an earlier call can satisfy the checks below.
        frame = {};
        const int located = Locate(image.view, c, &frame, false);
        EXPECT_EQ(located, level <= 8 ? 1 : 0);
        if (located == 1) {
            EXPECT_EQ(frame.eccLevel, level);
            EXPECT_EQ(frame.rows, 10);
            // Only the level and the row numbers are set above; the five columns come from the
            // drawing helpers.
            EXPECT_EQ(frame.columns, 5);
        }
    }

    // A candidate whose end lies on the start pattern's own outer edge, or on its start: the foot of the
    // perpendicular is the start itself, which gives no row direction.
    ASSERT_TRUE(PDF417MiddleStartCandidate(whole.view, false, &c));
    // Uses the uncut symbol, which the locator does find with a proper candidate, so the end point
    // alone causes the failure. The candidate is fetched again because the loop above overwrote
    // it.
    for (const IntPoint end : {c.start, IntPoint(c.start.x, c.start.y - 30)}) {
        SCOPED_TRACE("end (" + std::to_string(end.x) + ", " + std::to_string(end.y) + ")");
        for (bool secondPass : {false, true}) {
            EXPECT_EQ(LocatePDF417FromStartPattern(whole.view, c.start, end, c.direction, c.kind, c.moduleWidth, &frame,
                                                   secondPass),
                      0);
        }
    }
}

TEST(PDF417SymbolFrame, RowOrderAndOuterCorners) {
    PDF417SymbolFrame frame;
    frame.rows = 5;
    frame.SetRowOrder(false);
    EXPECT_EQ(frame.rowsAscending, 0);
    EXPECT_EQ((std::vector<int32_t>(frame.rowOrder.begin(), frame.rowOrder.begin() + 5)),
              (std::vector<int32_t>{4, 3, 2, 1, 0}));
    frame.SetRowOrder(true);
    EXPECT_EQ(frame.rowsAscending, 1);
    EXPECT_EQ((std::vector<int32_t>(frame.rowOrder.begin(), frame.rowOrder.begin() + 5)),
              (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // Never past the 90 entries.
    frame.rows = 1000;
    frame.SetRowOrder(false);
    // Descending order puts rows - 1 - i in entry i, so the last of the 90 entries holds 999 - 89
    // = 910. The count itself is not cut to 90; only the writing stops there.
    EXPECT_EQ(frame.rowOrder[89], 910);

    struct Row {
        const char* name;
        std::array<IntPoint, 4> corners;
        std::array<IntPoint, 4> outer;
    };
    // Outer corners are named by the image, not by the symbol: they form the upright box around
    // the corners, widened by 2 pixels on each side. So 6 becomes 4, 467 becomes 469 and 95
    // becomes 97, and a half turn gives the same box as the upright symbol.
    const Row rows[] = {
        {"upright", {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}, {{{4, 4}, {469, 4}, {469, 97}, {4, 97}}}},
        {"turned 90", {{{95, 6}, {95, 467}, {6, 467}, {6, 6}}}, {{{4, 4}, {97, 4}, {97, 469}, {4, 469}}}},
        {"turned 180", {{{467, 95}, {6, 95}, {6, 6}, {467, 6}}}, {{{4, 4}, {469, 4}, {469, 97}, {4, 97}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        frame = {};
        frame.topLeft = row.corners[0];
        frame.topRight = row.corners[1];
        frame.bottomRight = row.corners[2];
        frame.bottomLeft = row.corners[3];
        frame.SetOuterCorners();
        EXPECT_EQ(frame.outerUpperLeft, row.outer[0]);
        EXPECT_EQ(frame.outerUpperRight, row.outer[1]);
        EXPECT_EQ(frame.outerLowerRight, row.outer[2]);
        EXPECT_EQ(frame.outerLowerLeft, row.outer[3]);
    }
}

TEST(PDF417SymbolFrame, HostileImagesGiveNoSymbolAndNoFault) {
    for (const OwnedBitmap& image : Solvaren::Test::HostileBitmaps(2000)) {
        SCOPED_TRACE(std::to_string(image.view.bmWidth) + " x " + std::to_string(image.view.bmHeight));
        for (const PDF417PatternCandidate& c : Solvaren::Test::PDF417ScanCandidates(image.view)) {
            if (c.kind != 998) {
                continue;
            }
            for (bool secondPass : {false, true}) {
                PDF417SymbolFrame frame;
                // Either answer is accepted, since noise can resemble a symbol. What counts is
                // that the call returns and that a reported frame is plausible.
                if (Locate(image.view, c, &frame, secondPass) == 1) {
                    // A frame found in noise still lies in the image with counts a symbol can have.
                    EXPECT_TRUE(BitmapContainsPoint(image.view, frame.topLeft));
                    EXPECT_TRUE(BitmapContainsPoint(image.view, frame.bottomRight));
                    EXPECT_GE(frame.rows, 3);
                    EXPECT_LE(frame.eccLevel, 8);
                }
            }
        }
    }
}

}} // namespace
} // namespace Solvaren
