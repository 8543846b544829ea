/*
 * Checks the measuring steps for PDF417 symbols: following ink along a line, limiting a codeword's
 * length, finding the column direction, walking along a row to the stop pattern, and matching
 * stretched bar templates. Many expectations are pixel positions in one ten-row Zint symbol with 3
 * px modules, whose start pattern begins at x 6 and whose stop pattern begins at x 414. Outputs
 * are preset to values that no good result has, so several tests can also show that a refused call
 * leaves them alone. A template has to be stretched to its pixel length before it can be slid
 * along a line.
 */
#include "readers/pdf417/PDF417MeasuringTools.h"

#include "support/BitmapGrid.h"
#include "support/PDF417Rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Test::BitmapFilled;
using Test::ImageView;
using Test::PDF417TenRowArgs;
using Test::SetInk;
using Test::ZintImageView;

// The tests that read this symbol share these arguments, and their coordinates are tied to it.
// Other arguments here would move the expected positions in all of them.
const std::vector<std::string> kTenRows = PDF417TenRowArgs();

TEST(PDF417MeasuringTools, InkLineBridgesGapsOfThreePixels) {
    struct Row {
        const char* name;
        std::vector<int> gap; // background pixels on the line, by x
        bool ink;
    };
    const Row rows[] = {
        {"solid", {}, true},
        {"gap of 3", {10, 11, 12}, true},
        {"gap of 4", {10, 11, 12, 13}, false},
        {"two gaps of 3", {5, 6, 7, 20, 21, 22}, true},
        {"gap of 3 ending at b", {27, 28, 29}, true},
        // a itself is not tested.
        {"a on background", {0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap bitmap = BitmapFilled(40, 20, false);
        // Ink fills x 0 to 29 and leaves 30 to 39 as background, so a line that ends at x 29 stops
        // on the last ink column.
        for (int x = 0; x < 30; ++x) {
            for (int y = 0; y < 20; ++y) {
                SetInk(bitmap, x, y, true);
            }
        }
        // A gap is cleared over the full height, so a line at any slant meets it at the same x
        // values and has to give the same answer as the level one.
        for (int x : row.gap) {
            for (int y = 0; y < 20; ++y) {
                SetInk(bitmap, x, y, false);
            }
        }
        EXPECT_EQ(IsInkLine(bitmap.view, {0, 5}, {29, 5}), row.ink);
        // The same along a slanted line, which crosses the same columns.
        EXPECT_EQ(IsInkLine(bitmap.view, {0, 2}, {29, 15}), row.ink);
        // Walking back swaps the roles of the ends: the gap at x 27 to 29 now lies at the start of
        // the line, and the background pixel at x 0 now lies at its end. Both must still be
        // bridged.
        EXPECT_EQ(IsInkLine(bitmap.view, {29, 15}, {0, 2}), row.ink);
    }
}

// The bitmap is all ink, so a false result comes from the points alone. x 40 is one past the last
// column, 39, and must be refused like the extreme values. A line of no length is refused too,
// although its pixel is ink.
TEST(PDF417MeasuringTools, InkLineNeedsBothEndsInside) {
    const OwnedBitmap bitmap = BitmapFilled(40, 20, true);
    EXPECT_TRUE(IsInkLine(bitmap.view, {0, 0}, {39, 19}));
    EXPECT_FALSE(IsInkLine(bitmap.view, {0, 0}, {INT_MAX, INT_MAX}));
    EXPECT_FALSE(IsInkLine(bitmap.view, {INT_MIN, 3}, {5, 3}));
    EXPECT_FALSE(IsInkLine(bitmap.view, {0, 0}, {40, 0}));
    EXPECT_FALSE(IsInkLine(bitmap.view, {3, 3}, {3, 3}));
}

TEST(PDF417MeasuringTools, CodewordLengthLimits) {
    struct Row {
        double w;
        int minLength;
        int maxLength;
    };
    // A codeword has 17 modules, so at 3 px a module its 51 px lie inside 47 to 54. The expected
    // limits agree with 15.5 and 18 modules rounded to whole pixels: 2.83 gives 43.9 and 50.9,
    // hence 44 and 51.
    const Row rows[] = {{3.0, 47, 54}, {2.0, 31, 36}, {2.83, 44, 51}, {0.0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.w);
        int minLength = -1;
        int maxLength = -1;
        PDF417CodewordLengthLimits(row.w, &minLength, &maxLength);
        EXPECT_EQ(minLength, row.minLength);
        EXPECT_EQ(maxLength, row.maxLength);
    }
    // Values that fit no int must still give a defined result: the lower limit for a module width
    // that is not a number is INT_MIN, and the upper limit for a huge one stops at INT_MAX.
    int minLength = 0;
    int maxLength = 0;
    PDF417CodewordLengthLimits(std::numeric_limits<double>::quiet_NaN(), &minLength, &maxLength);
    EXPECT_EQ(minLength, INT_MIN);
    PDF417CodewordLengthLimits(1e300, &minLength, &maxLength);
    EXPECT_EQ(maxLength, INT_MAX);
}

TEST(PDF417MeasuringTools, ColumnDirectionFromOneCrossing) {
    struct Row {
        const char* name;
        const char* rotation;
        IntPoint start;
        IntPoint end;
        bool found;
        IntPoint direction;
    };
    // The crossings span 51 px, the 17 modules of a start pattern at 3 px each. The turned one
    // runs from right to left, so its column direction points up the image, with a negative y.
    const Row rows[] = {
        {"upright start pattern", nullptr, {6, 48}, {57, 48}, true, {0, 1}},
        // The crossing's end lies in the start pattern's last space, so only the flattest turns end on ink.
        {"start pattern turned half a circle", "--rotate=180", {468, 48}, {417, 48}, true, {-1, -6}},
        {"stop pattern", nullptr, {414, 48}, {465, 48}, false, {}},
        {"no crossing", nullptr, {57, 48}, {57, 48}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageView image = row.rotation == nullptr
                                    ? ZintImageView(kTenRows, "pdf417-tools-ten")
                                    : ZintImageView(PDF417TenRowArgs({row.rotation}), "pdf417-tools-ten-180");
        // (99, 99) is no direction the search should give, so finding it again after a refused
        // call shows that the output was not written.
        IntPoint direction{99, 99};
        EXPECT_EQ(FindPDF417ColumnDirection(image.view, row.start, row.end, &direction), row.found);
        EXPECT_EQ(direction, row.found ? row.direction : IntPoint(99, 99));
    }
}

TEST(PDF417MeasuringTools, StopPatternAlongRow) {
    const ImageView ten = ZintImageView(kTenRows, "pdf417-tools-ten");
    // The position is both input and output: the walk starts there and success overwrites it. It
    // therefore has to be set again before each further call.
    IntPoint position{200, 50};
    int found = -1;
    EXPECT_TRUE(FindStopPatternAlongRow(ten.view, &position, {1, 0}, &found, 3.0));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(position, (IntPoint{416, 50}));

    const std::vector<std::string> compact{"-b",           "56",          "--whitesp=16",
                                           "--vwhitesp=2", "--scale=1.5", "--cols=3",
                                           "--secure=2",   "-d",          "Compact PDF417 check"};
    const ImageView wide = ZintImageView(compact, "pdf417-tools-compact-white");
    // The width follows from the arguments: 16 modules of white space on each side and 86 modules
    // of symbol make 118, times 3 px is 354.
    ASSERT_EQ(wide.view.bmWidth, 354);
    // These two pixels pin the right end of the symbol: x 305 is its last ink and 306 is
    // background. The position expected below is thus the last ink pixel, and found = 1 marks this
    // ending, where the full symbol above gave 0.
    EXPECT_TRUE(BitmapIsInk(wide.view, 305, 40));
    EXPECT_FALSE(BitmapIsInk(wide.view, 306, 40));
    position = {100, 40};
    found = -1;
    EXPECT_TRUE(FindStopPatternAlongRow(wide.view, &position, {1, 0}, &found, 3.0));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(position, (IntPoint{305, 40}));

    // Two modules of quiet zone: the walk meets the border first.
    std::vector<std::string> narrowArgs = compact;
    // The edits go by index, so the first four entries of the list above must keep their places.
    // Replacing entry 2 first moves nothing, and the vertical white space is then still entry 3
    // when it is erased.
    narrowArgs[2] = "--quietzones";
    narrowArgs.erase(narrowArgs.begin() + 3);
    const ImageView narrow = ZintImageView(narrowArgs, "pdf417-tools-compact-quiet");
    position = {60, 40};
    found = -1;
    EXPECT_FALSE(FindStopPatternAlongRow(narrow.view, &position, {1, 0}, &found, 3.0));
    EXPECT_EQ(position, (IntPoint{60, 40}));
    EXPECT_EQ(found, -1);

    struct Row {
        const char* name;
        IntPoint start;
        IntPoint direction;
        double w;
    };
    const Row failures[] = {
        {"zero direction", {200, 50}, {0, 0}, 3.0},
        {"start on the first column", {0, 50}, {1, 0}, 3.0},
        {"start on the first row", {200, 0}, {1, 0}, 3.0},
        {"start outside", {-5, 50}, {1, 0}, 3.0},
        {"module width not a number", {200, 50}, {1, 0}, std::numeric_limits<double>::quiet_NaN()},
        {"module width 0", {200, 50}, {1, 0}, 0.0},
    };
    // Each row spoils one input of the call that succeeded above. Refusal has to leave both the
    // position and found as they were, so a caller can go on from its old position.
    for (const Row& row : failures) {
        SCOPED_TRACE(row.name);
        position = row.start;
        found = -1;
        EXPECT_FALSE(FindStopPatternAlongRow(ten.view, &position, row.direction, &found, row.w));
        EXPECT_EQ(position, row.start);
        EXPECT_EQ(found, -1);
    }
}

TEST(PDF417MeasuringTools, StretchedTemplates) {
    const std::vector<uint8_t> start = StretchPDF417Template(PDF417StartTemplate, 60);
    ASSERT_EQ(start.size(), 60u);
    // In a template 1 is background and 0 is ink. The start template opens with two background
    // modules, so at 3 px a module its first ink is at index 6; the stop template opens with one,
    // which gives index 3 below.
    EXPECT_EQ(std::find(start.begin(), start.end(), 0) - start.begin(), 6);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(start[i], PDF417StartTemplate[i / 3]);
    }
    const std::vector<uint8_t> stop = StretchPDF417Template(PDF417StopTemplate, 57);
    EXPECT_EQ(std::find(stop.begin(), stop.end(), 0) - stop.begin(), 3);
    // Fewer pixels than modules: the last one is still ink.
    const std::vector<uint8_t> squeezed = StretchPDF417Template(PDF417StartTemplate, 7);
    EXPECT_EQ(squeezed, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(StretchPDF417Template(PDF417StartTemplate, 0).empty());
    EXPECT_TRUE(StretchPDF417Template(PDF417StartTemplate, -5).empty());
}

TEST(PDF417MeasuringTools, TemplateAlongALine) {
    const ImageView ten = ZintImageView(kTenRows, "pdf417-tools-ten");
    // 60 px are the template's 20 modules at 3 px each, which matches the symbol's module width.
    // The rows below look for it on lines of 81 px, which leaves 21 px or 7 modules to slide.
    const std::vector<uint8_t> start = StretchPDF417Template(PDF417StartTemplate, 60);
    struct Row {
        const char* name;
        IntPoint from;
        int length;
        IntPoint direction;
        int offset;
        int score;
    };
    const Row rows[] = {
        {"on the symbol's first row", {0, 6}, 81, {1, 0}, 0, 100},
        {"shifted right", {0, 30}, 81, {1, 0}, 0, 100},
        // The line opens inside the quiet zone, which the template needs whole: the best partial match lays the
        // template's 1-module elements two modules off.
        {"starting inside the quiet zone", {3, 30}, 81, {1, 0}, 3, 70},
        // The alignment that ends at the last pixel is not tried.
        {"as long as the template", {0, 30}, 60, {1, 0}, -1, 0},
        {"shorter than the template", {0, 30}, 59, {1, 0}, -1, 0},
        {"running off the image", {440, 30}, 81, {1, 0}, -1, 0},
        {"start outside", {-1, 30}, 81, {1, 0}, -1, 0},
        {"zero direction", {0, 30}, 81, {0, 0}, -1, 0},
        {"longer than any line", {0, 30}, INT_MAX, {1, 0}, -1, 0},
        {"negative length", {0, 30}, -81, {1, 0}, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int score = -1;
        // A refusal has two signs that must agree: the offset is -1 and the score is set to 0,
        // even though it was -1 before the call.
        EXPECT_EQ(MatchTemplateAlongLine(ten.view, row.from, row.length, row.direction, start.data(), 60, &score),
                  row.offset);
        EXPECT_EQ(score, row.score);
    }
    // The stop template (57 px) from 15 px left of the right row indicator's last space.
    const std::vector<uint8_t> stop = StretchPDF417Template(PDF417StopTemplate, 57);
    int score = -1;
    // The match is at 396 + 15 = 411, where the template's opening background module lies on the
    // row indicator's last space. The stop pattern's first bar follows 3 px later at 414.
    EXPECT_EQ(MatchTemplateAlongLine(ten.view, {396, 30}, 78, {1, 0}, stop.data(), 57, &score), 15);
    EXPECT_EQ(score, 100);
    // A template of no length must be refused as well, and must clear the score of 100 left by the
    // call before.
    EXPECT_EQ(MatchTemplateAlongLine(ten.view, {0, 30}, 81, {1, 0}, start.data(), 0, &score), -1);
    EXPECT_EQ(score, 0);
}

// Lets one table drive both edge matchers. They need the same signature for the conditional to
// choose between them, and the row direction is fixed to the right.
int MatchEdges(bool startPattern, const tagBITMAP& image, IntPoint from, IntPoint columnDirection, double height,
               double w, int* score, IntPoint* top, IntPoint* bottom) {
    const auto match = startPattern ? MatchStartPatternEdges : MatchStopPatternEdges;
    return match(image, from, {1, 0}, columnDirection, score, height, 9, w, top, bottom);
}

TEST(PDF417MeasuringTools, PatternEdgesNearTopAndBottom) {
    const ImageView ten = ZintImageView(kTenRows, "pdf417-tools-ten");
    struct Row {
        const char* name;
        bool start;
        IntPoint from;
        double w;
        int result;
        IntPoint top;
        IntPoint bottom;
    };
    const Row rows[] = {
        // Two modules left of the start pattern on the top edge: the start template opens with the quiet zone.
        {"start pattern", true, {0, 6}, 3.0, 6, {6, 6}, {6, 95}},
        // The stop template opens with the row indicator's last space (x = 411) and the line runs 7 modules beyond
        // the template, so it starts 18 px left of the stop pattern to end inside the image.
        {"stop pattern", false, {396, 6}, 3.0, 18, {414, 6}, {414, 95}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int score = -1;
        IntPoint top;
        IntPoint bottom;
        // The result counts from the given point to the pattern's first bar, not to the start of
        // the template: 0 + 6 = 6 for the start pattern and 396 + 18 = 414 for the stop pattern.
        // The bottom point lies the height further down, at 6 + 89 = 95.
        const int result = MatchEdges(row.start, ten.view, row.from, {0, 1}, 89, row.w, &score, &top, &bottom);
        EXPECT_EQ(result, row.result);
        EXPECT_GT(score, 66);
        EXPECT_EQ(top, row.top);
        EXPECT_EQ(bottom, row.bottom);
    }
}

TEST(PDF417MeasuringTools, PatternEdgesRefuseWhatCannotFit) {
    const ImageView ten = ZintImageView(kTenRows, "pdf417-tools-ten");
    struct Row {
        const char* name;
        IntPoint from;
        IntPoint columnDirection;
        double height;
        double w;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bad values would otherwise reach a template length or a pixel position. A module width
    // of 30, for instance, stretches the 20 modules of the start template to 600 px, more than the
    // image is wide.
    const Row rows[] = {
        {"module width 0", {0, 6}, {0, 1}, 89, 0.0},
        {"negative module width", {0, 6}, {0, 1}, 89, -3.0},
        {"module width not a number", {0, 6}, {0, 1}, 89, nan},
        {"template wider than the image", {0, 6}, {0, 1}, 89, 30.0},
        {"infinite module width", {0, 6}, {0, 1}, 89, inf},
        {"height not a number", {0, 6}, {0, 1}, nan, 3.0},
        {"huge height", {0, 6}, {0, 1}, 1e18, 3.0},
        {"negative height", {0, 6}, {0, 1}, -89, 3.0},
        {"start far outside", {INT_MIN, INT_MAX}, {0, 1}, 89, 3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both matchers get every row, since each must refuse these inputs by itself.
        for (bool start : {true, false}) {
            int score = -1;
            IntPoint top{7, 7};
            IntPoint bottom{7, 7};
            const int result =
                MatchEdges(start, ten.view, row.from, row.columnDirection, row.height, row.w, &score, &top, &bottom);
            EXPECT_EQ(result, -1);
            // The score only has to stay low: a call may leave it at -1 or report a weak partial
            // match. The result of -1 is what tells a caller that there is no match.
            EXPECT_LE(score, 50);
        }
    }
}

}} // namespace
} // namespace Solvaren
