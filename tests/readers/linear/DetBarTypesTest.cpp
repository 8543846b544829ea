/*
 * Drives the edge walk of Reader1D over Zint symbols, hand-drawn lines and random bitmaps, and
 * compares the status, widths, end points, sums and limits it leaves behind. A case clips
 * ScanParameters to a bitmap, prepares a ScanPath with a direction chain and a start point, sets
 * the reader's TypeMask and then walks. Results come back in two places: the first BarList of the
 * path holds the elements, the path itself the running sums and limits. Cases that call
 * DetBarTypes directly must reset the list and set its start first. Where no fixed answer exists,
 * a second computation serves as the reference, such as the same walk over a transposed image.
 */
#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"
#include "support/RecordingLogSink.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::ImageView;
using Solvaren::Test::ZintImageView;

constexpr uint64_t kCode39 = 0x100;
constexpr uint64_t kPatchCode = 0x80000;

// A path over the view whose forward chain runs east from start.
std::unique_ptr<ScanPath> EastPath(const tagBITMAP& view, const ScanParameters& params, IntPoint start) {
    auto path = std::make_unique<ScanPath>();
    path->PrepareScan(view, params);
    // Every step of the chain points east, so a walk stays on the row of its start point. The
    // chain has to be filled before MirrorDirectionCodes is called, the order kept wherever a path
    // is built here.
    path->DirectionChains[ScanPath::kForwardChain].fill(kEast);
    path->MirrorDirectionCodes();
    path->BarsStart = start;
    return path;
}

// Scans row by row from the top and stops at the first ink pixel. A view without ink gives -1,
// which callers have to rule out before they use the result as a coordinate.
int FirstInkRow(const tagBITMAP& view) {
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            if (BitmapIsInk(view, x, y)) {
                return y;
            }
        }
    }
    return -1;
}

int FirstInkColumn(const tagBITMAP& view, int y) {
    for (int x = 0; x < view.bmWidth; ++x) {
        if (BitmapIsInk(view, x, y)) {
            return x;
        }
    }
    return -1;
}

std::string TextOf(const ScanPath& path) {
    // The length is passed explicitly, so the string ends where the path says its text ends and
    // does not depend on a terminator in the buffer.
    return std::string(path.WidthText.data(), static_cast<std::size_t>(path.WidthTextLength()));
}

TEST(DetEdgeCoords, ZintCode39) {
    // The dump gives the expected widths in modules, one digit for each bar or space. Code 39 puts
    // start and stop characters around ABC: 5 characters of 9 elements and 4 gaps between them
    // make 5 * 9 + 4 = 49.
    const std::string runs = Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "8", "-d", "ABC"})[0]);
    ASSERT_EQ(runs.size(), 49u);
    struct Row {
        std::string name;
        bool reverse;
        bool startInQuietZone;
        int result;
    };
    // A start in the quiet zone is expected to report -9 and a start on the first bar 0, in both
    // polarities. The element count, the widths and the start point are checked the same way for
    // both statuses.
    const std::vector<Row> rows{
        {"start in the quiet zone", false, true, -9},
        {"start on the first bar", false, false, 0},
        {"inverted, start in the quiet zone", true, true, -9},
        {"inverted, start on the first bar", true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"-b", "8", "--quietzones", "--scale=3", "-d", "ABC"};
        if (row.reverse) {
            args.push_back("--reverse");
        }
        // Each polarity gets its own image name, so the two variants do not share one.
        const ImageView image = ZintImageView(args, row.reverse ? "detedge-abc-reverse" : "detedge-abc", !row.reverse);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
        // Twenty rows below the first ink lies well inside the bars. The first bar is then looked
        // up on that same row, because the walk runs along it.
        const int y = FirstInkRow(image.view) + 20;
        const int firstBar = FirstInkColumn(image.view, y);
        // Column 5 serves as the quiet zone start, so the first bar must lie clearly to the right
        // of it.
        ASSERT_GT(firstBar, 10);
        auto path = EastPath(image.view, params, IntPoint(row.startInQuietZone ? 5 : firstBar, y));
        EXPECT_EQ(path->BarBitValue, row.reverse ? 1 : 0);
        Solvaren::Test::RecordingLogSink sink(true);
        Reader1D reader(&sink);
        reader.TypeMask = kCode39;
        BarList& bars = *path->BarLists[0];
        ASSERT_EQ(reader.DetEdgeCoords(image.view, *path, params, bars), row.result);
        ASSERT_EQ(bars.ElementCount, 49);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // At this scale a module is 6 pixels wide: a digit of 1 expects 6 pixels and a digit
            // of 2 expects 12.
            EXPECT_EQ(bars.Widths[i], (runs[i] - '0') * 6) << "element " << i;
        }
        // The list starts at the first bar even when the path began at column 5, so the leading
        // background is not counted as an element.
        EXPECT_EQ(bars.Start, IntPoint(firstBar, y));
        // The width text and the log are compared only for a walk that returned 0.
        if (row.result == 0) {
            EXPECT_EQ(TextOf(*path), runs);
            const std::vector<std::string> expected{"DetEdgeCoords",
                                                    "DetBarTypes in DetEdgeCoords",
                                                    "CheckEdgeCoord in DetEdgeCoords",
                                                    "Trace CalculateBarcodeFormat in DetEdgeCoords",
                                                    "DetWidthLimits",
                                                    "DetQuietSector(Black) in DetWidthLimits",
                                                    "DetQuietSector in DetWidthLimits",
                                                    "DetQuietSector(White1) in DetWidthLimits",
                                                    "End DetQuietSector in DetWidthLimits"};
            // Matches the expected lines as an ordered subsequence: other lines may come between
            // them, but a missing or misplaced one stops next from advancing, and the final count
            // falls short. The bound check keeps expected from being read past its end once all
            // lines are found.
            std::size_t next = 0;
            for (const auto& line : sink.Lines()) {
                EXPECT_EQ(line.level, 2);
                if (next < expected.size() && line.text == expected[next]) {
                    ++next;
                }
            }
            EXPECT_EQ(next, expected.size());
            EXPECT_TRUE(sink.Contains("Start is "));
        }
    }
}

// Rows of a synthetic line: '#' ink, '.' background, one row of bars between background rows.
OwnedBitmap LineImage(const std::string& line) {
    // The bars lie on row 1 of 3, which is why the walks over these images start at y = 1.
    const std::string blank(line.size(), '.');
    return Solvaren::Test::BitmapFromRows({blank, line, blank});
}

// Builds a line from run lengths, beginning with ink, so widths at even positions are bars and
// those at odd positions spaces: {2, 1, 3} gives "##.###".
std::string Runs(std::initializer_list<int> widths) {
    std::string s;
    bool ink = true;
    for (const int w : widths) {
        s.append(static_cast<std::size_t>(w), ink ? '#' : '.');
        ink = !ink;
    }
    return s;
}

// The width limit against the clamped saturating truncation it stands for: means around 1 and 0xFFFF and
// between, factors of both walks, a count of 0 (infinite and NaN means) and negative sums, and random sums.
TEST(DetBarTypes, WidthLimitMatchesTheClampedTruncation) {
    // The mean is formed in float and scaled in double, and the clamp comes before the cast to 16
    // bits, as a larger value would wrap. A sum of 14 over 7 bars with factor 3.5 gives 2 * 3.5 +
    // 0.5 = 7.5, so the limit is 7.
    const auto reference = [](float sum, float count, double factor) {
        return static_cast<uint16_t>(std::clamp(Solvaren::TruncToInt(sum / count * factor + 0.5), 0, 0xFFFF));
    };
    // With a count of 1 and factor 3.5 several sums sit on either side of a step: 0.14 gives 0.99
    // and so 0, 0.15 gives 1.025 and so 1. At the top, 18724.4 still lands on 65535 unclamped,
    // while 18725 goes beyond it and is clamped.
    const std::vector<float> sums{0.0f, 0.1f, 0.14f, 0.15f, 0.2f, 1.0f, 2.0f, 7.0f, 18724.0f, 18724.4f, 18725.0f,
                                  65535.0f, 65536.0f, 1e9f, -0.1f, -1.0f, -1e9f, 3.0e38f};
    const std::vector<float> counts{0.0f, 1.0f, 2.0f, 3.0f, 7.0f, 1e-30f, -1.0f};
    for (const double factor : {2.5, 3.5}) {
        for (const float sum : sums) {
            for (const float count : counts) {
                ASSERT_EQ(Reader1D::WidthLimitFrom(sum, count, factor), reference(sum, count, factor))
                    << sum << " / " << count << " * " << factor;
            }
        }
    }
    // The seed is fixed, so a failure repeats on the same standard library. The distributions are
    // not specified bit for bit, so another library may draw other values.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sum(-10.0f, 200000.0f);
    std::uniform_real_distribution<float> count(1.0f, 40.0f);
    for (int i = 0; i < 200000; ++i) {
        // Even rounds use fractional sums, odd rounds whole numbers, which is what adding up pixel
        // widths produces.
        const float s = i % 2 == 0 ? sum(random) : std::floor(sum(random) / 8.0f);
        const float c = std::floor(count(random));
        const double factor = i % 3 == 0 ? 2.5 : 3.5;
        ASSERT_EQ(Reader1D::WidthLimitFrom(s, c, factor), reference(s, c, factor)) << s << " / " << c;
    }
    // Means whose limit lands on every value near the ends of the range.
    for (int limit = 0; limit < 70000; limit += limit < 20 || limit > 65500 ? 1 : 97) {
        // Works backwards from the limit to the sum over 7 elements that yields it: limit 7 with
        // offset 0 gives 7 / 3.5 * 7 = 14. An offset of -0.5 puts the value right on the
        // truncation step, and its two neighbours fall just below and just above, where a rounding
        // difference would show.
        for (const double offset : {-0.5, -0.5000001, -0.4999999, 0.0, 0.4999999}) {
            const auto s = static_cast<float>((limit + offset) / 3.5 * 7.0);
            ASSERT_EQ(Reader1D::WidthLimitFrom(s, 7.0f, 3.5), reference(s, 7.0f, 3.5)) << s;
        }
    }
}

// Each row is one short line walked once, with its expected status and element count. The count is
// also compared for most refused walks, so elements taken before a refusal stay in the list.
TEST(DetBarTypes, EdgeCases) {
    // 13 narrow elements, then a space of 12 (beyond the running limit of 7), then more bars.
    const std::string narrow = Runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    // Seven runs of 5 add up to 35 pixels. The next line widens only the first bar, for a total of
    // 36, so the pair brackets the length check for diagonal Patch codes.
    const std::string patch35 = Runs({5, 5, 5, 5, 5, 5, 5});
    const std::string patch36 = Runs({6, 5, 5, 5, 5, 5, 5});
    struct Row {
        std::string name;
        std::string line;
        uint64_t mask;
        uint32_t direction;
        // Lower bound for the running space limit; 0 leaves the limit to the mean width alone.
        uint16_t spaceFloor;
        int startX;
        int result;
        uint16_t elements;
    };
    // With runs of 2 pixels the running limit is 7, so a space of 12 ends the walk after 13
    // elements. A floor of 15 lets the same space pass, which gives 13 + 1 + 3 = 17. In the spread
    // case the bars run from 2 to 3 and the spaces from 1 to 16, a spread of 1 against 15. The two
    // Patch rows of 36 pixels differ only in direction: 2 is accepted, 0 refused.
    const std::vector<Row> rows{
        {"a wide space ends the bars", "...." + narrow + std::string(12, '.') + Runs({2, 2, 2}) + "......", kCode39, 0,
         0, 4, 0, 13},
        {"a space below the floor stays inside",
         "...." + narrow + std::string(12, '.') + Runs({2, 2, 2}) + std::string(30, '.'), kCode39, 0, 15, 4, 0, 17},
        {"a wide run among the first 12 elements is kept",
         "...." + Runs({2, 2, 2, 20, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}) + std::string(30, '.'), kCode39, 0, 0, 4, 0, 15},
        {"ending in a bar drops it and the space before", "...." + narrow + ".." + std::string(40, '#') + "...",
         kCode39, 0, 0, 4, 0, 13},
        {"start outside the area", "...." + narrow + std::string(30, '.'), kCode39, 0, 0, 0, -17, 0},
        {"bars 15 times the narrowest", "...." + Runs({1, 2, 15, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}) + std::string(40, '.'),
         kCode39, 0, 0, 4, 0, 13},
        {"bars 16 times the narrowest", "...." + Runs({1, 2, 16, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}) + std::string(40, '.'),
         kCode39, 0, 0, 4, -17, 13},
        {"space spread 15 times the bar spread",
         "...." + Runs({2, 1, 3, 16, 2, 1, 2, 1, 2, 1, 2, 1, 2}) + std::string(60, '.'), kCode39, 0, 0, 4, -17, 13},
        {"Patch codes, diagonal, 35 px", "...." + patch35 + std::string(40, '.'), kPatchCode, 2, 0, 4, -17, 7},
        {"Patch codes, diagonal, 36 px", "...." + patch36 + std::string(40, '.'), kPatchCode, 2, 0, 4, 0, 7},
        {"Patch codes, straight, 36 px", "...." + patch36 + std::string(40, '.'), kPatchCode, 0, 0, 4, -17, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = LineImage(row.line);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(bitmap.view, ReaderSettings()));
        auto path = EastPath(bitmap.view, params, IntPoint(row.startX, 1));
        path->Direction = row.direction;
        path->SpaceLimitFloor = row.spaceFloor;
        path->Flags = 1;
        Reader1D reader(nullptr);
        reader.TypeMask = row.mask;
        BarList& bars = *path->BarLists[0];
        // A direct call to DetBarTypes needs a list that is already reset and given its start; the
        // DetEdgeCoords tests get by without these two lines.
        bars.Reset(params);
        bars.Start = path->BarsStart;
        EXPECT_EQ(reader.DetBarTypes(bitmap.view, *path, params, bars), row.result);
        // Leaves out the count only for a refusal that lists 0 elements, which here is the start
        // outside the area.
        if (row.result == 0 || row.elements != 0) {
            EXPECT_EQ(bars.ElementCount, row.elements);
        }
        // Both limits stay 0 exactly when the walk was refused before it took an element. A walk
        // refused later, such as the one with bars 16 times the narrowest, has already set at
        // least one of them.
        EXPECT_EQ(path->BarWidthLimit == 0 && path->SpaceWidthLimit == 0, row.result == -17 && row.elements == 0);

        // The averaged lines reuse the widths without a fill: stale widths must not change the walk.
        auto stale = EastPath(bitmap.view, params, IntPoint(row.startX, 1));
        stale->Direction = row.direction;
        stale->SpaceLimitFloor = row.spaceFloor;
        stale->Flags = 1;
        BarList& staleBars = *stale->BarLists[0];
        staleBars.Reset(params);
        // The stale value goes in after Reset, so nothing that Reset writes can cover it. A walk
        // that added to an old width instead of replacing it would give 9 where 2 is expected.
        std::fill(staleBars.Widths.begin(), staleBars.Widths.end(), uint16_t{7});
        staleBars.Start = stale->BarsStart;
        EXPECT_EQ(reader.DetBarTypes(bitmap.view, *stale, params, staleBars), row.result);
        ASSERT_EQ(staleBars.ElementCount, bars.ElementCount);
        // Only the first ElementCount widths are compared, since slots beyond them may still hold
        // the stale 7.
        EXPECT_TRUE(std::equal(bars.Widths.begin(), bars.Widths.begin() + bars.ElementCount, staleBars.Widths.begin()));
        EXPECT_EQ(staleBars.End, bars.End);
    }
}

// The end a walk keeps is the pixel after the last bar it took, and its sums, limits and extremes those of the runs
// it took, however it ends: at a wide space, at the image's edge inside a bar or a space, or refused for too many
// bars.
TEST(DetBarTypes, EndFollowsTheLastBarTaken) {
    const std::string narrow = Runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    // The pixel after the n-th bar of the line.
    const auto afterBar = [](const std::string& line, int n) {
        // A bar counts only when a pixel of background follows it, so one that touches the right
        // edge has no pixel after it and is passed over. For the narrow line the 7th bar covers
        // columns 28 and 29 and the result is 30; the 3rd bar gives 14.
        for (std::size_t x = 0; x + 1 < line.size(); ++x) {
            if (line[x] == '#' && line[x + 1] != '#' && --n == 0) {
                return static_cast<int>(x + 1);
            }
        }
        return -1;
    };
    struct Row {
        std::string name;
        std::string line;
        // Replaces the capacity of the list; 0 keeps the one it has after Reset.
        uint16_t capacity;
        int result;
        int bars;
        float barSum;
        float spaceSum;
        uint16_t barLimit;
        uint16_t spaceLimit;
    };
    // Seven bars and six spaces of 2 pixels sum to 14 and 12, and both means of 2 give a limit of
    // 7. With a capacity of 6 the walk takes 3 bars and 3 spaces, 6 pixels each, yet its end still
    // lies after the third bar and not after the third space.
    const std::vector<Row> rows{
        {"a wide space", "...." + narrow + std::string(12, '.') + Runs({2, 2, 2}) + "......", 0, 0, 7, 14, 12, 7, 7},
        {"the edge inside a space", "...." + narrow + "...", 0, 0, 7, 14, 12, 7, 7},
        {"the edge inside a bar", "...." + narrow + ".." + "###", 0, 0, 7, 14, 12, 7, 7},
        {"too many bars", "...." + narrow + std::string(30, '.'), 6, kTooManyBars, 3, 6, 6, 7, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = LineImage(row.line);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(bitmap.view, ReaderSettings()));
        auto path = EastPath(bitmap.view, params, IntPoint(4, 1));
        path->Flags = 1;
        Reader1D reader(nullptr);
        reader.TypeMask = kCode39;
        BarList& bars = *path->BarLists[0];
        bars.Reset(params);
        // Set after Reset, so that the smaller capacity is the one in force during the walk.
        if (row.capacity != 0) {
            bars.Capacity = row.capacity;
        }
        bars.Start = path->BarsStart;
        EXPECT_EQ(reader.DetBarTypes(bitmap.view, *path, params, bars), row.result);
        EXPECT_EQ(bars.End, IntPoint(afterBar(row.line, row.bars), 1));
        EXPECT_EQ(path->BarsEnd, bars.End);
        // The running sums, limits and extremes are those of the runs taken.
        EXPECT_EQ(path->BarWidthSum, row.barSum);
        EXPECT_EQ(path->SpaceWidthSum, row.spaceSum);
        EXPECT_EQ(path->BarWidthLimit, row.barLimit);
        EXPECT_EQ(path->SpaceWidthLimit, row.spaceLimit);
        // All runs taken are 2 pixels wide, so any other extreme would come from the run that
        // ended the walk, such as the space of 12 or the cut bar of 3.
        EXPECT_EQ(bars.MinBar, 2);
        EXPECT_EQ(bars.MaxBar, 2);
        EXPECT_EQ(bars.MinSpace, 2);
        EXPECT_EQ(bars.MaxSpace, 2);
    }
}

TEST(DetBarTypes, RunOfSeventyThousandPixels) {
    // One bar across a 70,000 pixel row: the run would wrap a 16-bit width.
    OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(70000, 3, false);
    // The bar covers columns 2 to 69989, that is 69,988 pixels. Kept in 16 bits this would become
    // 4,452, which looks like a plausible width. The expected answer is therefore a refusal, not a
    // list with a wrapped element.
    for (int x = 2; x < 69990; ++x) {
        Solvaren::Test::SetInk(bitmap, x, 1, true);
    }
    for (int x : {69992, 69994}) {
        Solvaren::Test::SetInk(bitmap, x, 1, true);
    }
    ScanParameters params;
    ASSERT_TRUE(params.ClipToImage(bitmap.view, ReaderSettings()));
    auto path = EastPath(bitmap.view, params, IntPoint(1, 1));
    Reader1D reader(nullptr);
    reader.TypeMask = kCode39;
    BarList& bars = *path->BarLists[0];
    EXPECT_EQ(reader.DetEdgeCoords(bitmap.view, *path, params, bars), -17);
    // Walking back from inside the run meets the same run; a floor keeps the limit from ending it early.
    path->BarsStart = IntPoint(69000, 1);
    // From column 69000 back to column 2 there are still more than 65,535 pixels, so the backward
    // walk meets the same overflow. CheckEdgeCoord is called directly, which is why the list is
    // given one element by hand.
    path->BarLimitFloor = 0xFFFF;
    bars.Reset(params);
    bars.ElementCount = 1;
    bars.Widths[0] = 5;
    EXPECT_EQ(reader.CheckEdgeCoord(bitmap.view, *path, params, bars), -17);
}

// The view mirrored at its main diagonal, same polarity: a walk east along a row becomes a walk south.
OwnedBitmap Transposed(const tagBITMAP& view) {
    // Height and width trade places and the polarity is carried over, so ink keeps the same bit
    // value in both views.
    OwnedBitmap out =
        Solvaren::Test::BitmapFilled(view.bmHeight, view.bmWidth, false, (view.bmType & kBitmapPolarity) != 0);
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            Solvaren::Test::SetInk(out, y, x, BitmapIsInk(view, x, y));
        }
    }
    return out;
}

// The code of a step mirrored at the main diagonal: (dx, dy) becomes (dy, dx).
uint8_t TransposedCode(uint8_t code) {
    // The table is indexed in the order east, south-east, south and on clockwise, with y growing
    // downwards. East and south trade places, as do west and north, while south-east and
    // north-west lie on the diagonal and map to themselves. Codes of 8 and above are passed
    // through unchanged.
    constexpr uint8_t kMirrored[8] = {kSouth, kSouthEast, kEast, kNorthEast, kNorth, kNorthWest, kWest, kSouthWest};
    return code < 8 ? kMirrored[code] : code;
}

// A walk along a row, or along the row stretches of a shallow chain, passes whole runs at once; the same walk over
// the transposed view, whose chain holds no row steps, goes pixel by pixel (and a steep chain the other way round).
// Both must end alike: status, widths, ends, extremes and the running limits.
TEST(DetBarTypes, RowWalksAgreeWithColumnWalksOfTheTransposedView) {
    struct Row {
        const char* name;
        int longestRun;
        uint64_t mask;
        // Of the chain, counter-clockwise from east; 0 walks along a row.
        double angle;
    };
    // Angles are in radians and positive ones rise: 0.44 is about 25 degrees, -0.7 about 40
    // degrees downwards. At angle 0 the chain stays on one row, so its transposed twin stays in
    // one column.
    const Row rows[] = {
        {"short runs", 3, kCode39, 0},
        {"runs up to 12 px", 12, kCode39, 0},
        {"runs up to 60 px", 60, kCode39, 0},
        {"Patch codes", 12, kPatchCode, 0},
        // Runs longer than the 64 pixels a walk holds at once.
        {"runs up to 150 px", 150, kCode39, 0},
        {"shallow chain falling, runs up to 150 px", 150, kCode39, -0.08},
        {"shallow chain rising, short runs", 3, kCode39, 0.03},
        {"shallow chain rising, runs up to 12 px", 12, kCode39, 0.05},
        {"shallow chain falling, runs up to 60 px", 60, kCode39, -0.02},
        {"shallow chain falling, runs up to 12 px", 12, kCode39, -0.1},
        {"chain at 25 degrees, runs up to 60 px", 60, kCode39, 0.44},
        {"chain at 40 degrees, Patch codes", 12, kPatchCode, -0.7},
        // Steep chains step mostly off the rows here and along them in the transposed view.
        {"chain at 60 degrees, runs up to 12 px", 12, kCode39, 1.05},
        {"chain at 80 degrees, runs up to 60 px", 60, kCode39, -1.4},
        {"chain at 90 degrees, short runs", 3, kCode39, 1.5707963267948966},
        {"chain at 70 degrees, Patch codes", 12, kPatchCode, 1.22},
    };
    std::mt19937 rng(67);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 150; ++round) {
            // Widths run from 40 to 339 and heights from 3 to 42, so sloping chains often leave
            // through the top or bottom before they reach a side.
            const int width = 40 + static_cast<int>(rng() % 300);
            const int height = 3 + static_cast<int>(rng() % 40);
            OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false, (rng() & 1) != 0);
            for (int y = 0; y < height; ++y) {
                bool ink = (rng() & 1) != 0;
                for (int x = 0; x < width;) {
                    // Mostly narrow runs, so that the running limits fall below the few wide ones.
                    const unsigned widest = rng() % 8 == 0 ? static_cast<unsigned>(row.longestRun) : 3u;
                    // Seven times out of eight the run is 1 to 3 pixels, otherwise 1 to
                    // longestRun. The inner loop advances x and clips the last run at the right
                    // edge.
                    const int run = 1 + static_cast<int>(rng() % widest);
                    for (int k = 0; k < run && x < width; ++k, ++x) {
                        Solvaren::Test::SetInk(image, x, y, ink);
                    }
                    ink = !ink;
                }
            }
            const OwnedBitmap transposed = Transposed(image.view);
            ScanParameters params;
            ScanParameters transposedParams;
            ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
            ASSERT_TRUE(transposedParams.ClipToImage(transposed.view, ReaderSettings()));
            if (rng() % 2 == 0) {
                // An area narrower than the row.
                params.Left = transposedParams.Top = rng() % 20;
                // Left is at most 19, and with the least width of 40 Right is at least 39 - 19 =
                // 20, so the area never becomes empty. The same numbers go to Top and Bottom of
                // the transposed area, where columns have become rows.
                params.Right = transposedParams.Bottom = width - 1 - static_cast<int64_t>(rng() % 20);
            }
            // The start may fall outside a narrowed area; both walks then have to answer alike as
            // well.
            const IntPoint start(static_cast<int>(rng() % static_cast<unsigned>(width)),
                                 static_cast<int>(rng() % static_cast<unsigned>(height)));
            // Along a whole row a run one pixel over the running limit passes where pixel steps end the walk:
            // there the floors keep the limits above every run.
            const uint16_t lowest = row.angle == 0 ? static_cast<uint16_t>(row.longestRun + 1) : 0;
            // Each floor is drawn on its own from three values: with runs up to 12 at angle 0
            // these are 13, 23 and 33, on a sloping chain 0, 10 and 20. Both walks of a round
            // share them.
            const uint16_t barFloor = static_cast<uint16_t>(lowest + rng() % 3 * 10);
            const uint16_t spaceFloor = static_cast<uint16_t>(lowest + rng() % 3 * 10);
            const uint16_t flags = static_cast<uint16_t>(rng() % 2);
            DirectionChain chain;
            int octant = 0;
            int minor = 0;
            BuildDirectionChain(chain, octant, minor, row.angle);
            DirectionChain transposedChain;
            // The second chain is derived from the first and not built from a mirrored angle, so
            // both walks visit matching pixels step by step.
            std::transform(chain.begin(), chain.end(), transposedChain.begin(), TransposedCode);
            const auto walk = [&](const tagBITMAP& view, const ScanParameters& area, const DirectionChain& forward,
                                  IntPoint from, BarList*& out) {
                auto path = std::make_unique<ScanPath>();
                path->PrepareScan(view, area);
                path->DirectionChains[ScanPath::kForwardChain] = forward;
                path->MirrorDirectionCodes();
                path->BarsStart = from;
                path->BarLimitFloor = barFloor;
                path->SpaceLimitFloor = spaceFloor;
                path->Flags = flags;
                Reader1D reader(nullptr);
                reader.TypeMask = row.mask;
                // The list belongs to the path, so this pointer is good only while the path lives.
                // Returning the path along with the status keeps it alive for the comparisons;
                // moving the unique_ptr does not move the list.
                out = path->BarLists[0].get();
                out->Reset(area);
                out->Start = from;
                const int status = reader.DetBarTypes(view, *path, area, *out);
                return std::make_pair(status, std::move(path));
            };
            BarList* rowBars = nullptr;
            BarList* columnBars = nullptr;
            const auto [rowStatus, rowPath] = walk(image.view, params, chain, start, rowBars);
            const auto [columnStatus, columnPath] =
                walk(transposed.view, transposedParams, transposedChain, IntPoint(start.y, start.x), columnBars);
            // The status and the count are asserted first, because comparing widths means little
            // once the two walks took different numbers of elements.
            ASSERT_EQ(rowStatus, columnStatus) << "round " << round;
            ASSERT_EQ(rowBars->ElementCount, columnBars->ElementCount) << "round " << round;
            // Goes one slot past the last element taken, so whatever the walk leaves there must
            // agree too. The second condition stops at the end of the array when the list is full.
            for (std::size_t i = 0; i <= rowBars->ElementCount && i < rowBars->Widths.size(); ++i) {
                ASSERT_EQ(rowBars->Widths[i], columnBars->Widths[i]) << "round " << round << " element " << i;
            }
            EXPECT_EQ(rowBars->Start, IntPoint(columnBars->Start.y, columnBars->Start.x));
            EXPECT_EQ(rowBars->End, IntPoint(columnBars->End.y, columnBars->End.x));
            EXPECT_EQ(rowBars->MaxBar, columnBars->MaxBar);
            EXPECT_EQ(rowBars->MinSpace, columnBars->MinSpace);
            EXPECT_EQ(rowPath->BarWidthLimit, columnPath->BarWidthLimit);
            EXPECT_EQ(rowPath->SpaceWidthLimit, columnPath->SpaceWidthLimit);
            EXPECT_EQ(rowPath->BarWidthSum, columnPath->BarWidthSum);
            EXPECT_EQ(rowPath->SpaceWidthSum, columnPath->SpaceWidthSum);
        }
    }
}

// Feeds random noise, chains and start points to the walk. No particular result is expected, only
// that the calls return and that the status is one of a known set.
TEST(DetEdgeCoords, HostileImages) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const int width = 3 + static_cast<int>(rng() % 300);
        const int height = 3 + static_cast<int>(rng() % 40);
        OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(width, height, false, (rng() & 1) != 0);
        // Anything from 0 to 99 percent ink, so blank and nearly solid images occur as well.
        const int density = static_cast<int>(rng() % 100);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (static_cast<int>(rng() % 100) < density) {
                    Solvaren::Test::SetInk(bitmap, x, y, true);
                }
            }
        }
        ScanParameters params;
        if (!params.ClipToImage(bitmap.view, ReaderSettings())) {
            continue;
        }
        auto path = std::make_unique<ScanPath>();
        path->PrepareScan(bitmap.view, params);
        int octant = 0;
        int count = 0;
        BuildDirectionChain(path->DirectionChains[ScanPath::kForwardChain], octant, count,
                            static_cast<double>(rng() % 6283) / 1000.0);
        path->MirrorDirectionCodes();
        // Start points reach up to 10 pixels beyond the image on each side, which covers walks
        // that begin outside it.
        path->BarsStart =
            IntPoint(static_cast<int>(rng() % (width + 20)) - 10, static_cast<int>(rng() % (height + 20)) - 10);
        path->Direction = rng() % 4;
        const std::array<IntPoint, 4> corners{
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)),
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)),
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)),
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height))};
        path->Corners = path->AltCorners = corners;
        path->AngleRadians = static_cast<double>(rng() % 6283) / 1000.0;
        Reader1D reader(nullptr);
        reader.TypeMask = (rng() & 1) != 0 ? 0x40800 | kCode39 : kPatchCode;
        BarList& bars = *path->BarLists[0];
        const int r = reader.DetEdgeCoords(bitmap.view, *path, params, bars);
        // Any status outside this list fails, so a new return value of DetEdgeCoords has to be
        // added here.
        EXPECT_TRUE(r == 0 || r == -9 || r == -14 || r == -16 || r == -17 || r == -18 || r == 12345678) << r;
        bars.Start = path->BarsStart;
        // The length is random and unrelated to the elements found, and ReadCode128 runs whatever
        // DetEdgeCoords returned. Its result is not compared; the call only has to come back.
        bars.Length = static_cast<uint16_t>(rng() % 300);
        reader.ReadCode128(bitmap.view, *path, params, &bars);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
