#include "readers/linear/ScanDirectionDetectors.h"

#include "core/ReaderSettings.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::SetInk;
using Solvaren::Test::ZintImageView;
using namespace ScanDirection;

constexpr uint64_t kCode128 = 0x800;
constexpr uint64_t kPatchCode = 0x80000;

// Runs bar first: bars of the pattern fill rows [top, bottom) from column x (shifted by slope px per row).
void DrawRuns(OwnedBitmap& image, const std::vector<int>& runs, int x, int top, int bottom, double slope = 0) {
    for (int y = top; y < bottom; ++y) {
        int at = x + static_cast<int>(std::floor(slope * (y - top)));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (int k = 0; k < runs[i]; ++k, ++at) {
                if (i % 2 == 0) {
                    SetInk(image, at, y, true);
                }
            }
        }
    }
}

// What the detectors see of one image: parameters clipped to it and a fresh path in the direction.
struct Scan {
    Reader1D reader{nullptr};
    ScanParameters params;
    ScanPath path;

    Scan(const tagBITMAP& view, int direction, uint64_t typeMask = kCode128, int scanDistance = 5) {
        reader.TypeMask = typeMask;
        params.ClipToImage(view, ReaderSettings());
        params.SetScanDistance(scanDistance);
        path.PrepareScan(view, params);
        path.Direction = static_cast<uint32_t>(direction);
        path.ScanPosition = direction == kFallingDiagonals
                                ? IntPoint(static_cast<int>(params.Right), static_cast<int>(params.Top))
                                : IntPoint(static_cast<int>(params.Left), static_cast<int>(params.Top));
    }

    int Run(const tagBITMAP& view) {
        switch (path.Direction) {
        case kRows:
            return reader.DetectRows(view, path, params);
        case kColumns:
            return reader.DetectColumns(view, path, params);
        case kRisingDiagonals:
            return reader.DetectRisingDiagonals(view, path, params);
        default:
            return reader.DetectFallingDiagonals(view, path, params);
        }
    }
};

// The view mirrored at its main diagonal: rows become columns. Same polarity.
OwnedBitmap Transposed(const tagBITMAP& view) {
    const bool inkIsZero = (view.bmType & kBitmapPolarity) != 0;
    OwnedBitmap out = BitmapFilled(view.bmHeight, view.bmWidth, false, inkIsZero);
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            SetInk(out, y, x, BitmapIsInk(view, x, y));
        }
    }
    return out;
}

IntPoint Swapped(IntPoint p) {
    return IntPoint(p.y, p.x);
}

// A line list as the detectors prepare it.
BarList LineList(const ScanParameters& params, int lineNumber, int64_t runs, int maxLength) {
    BarList list;
    list.Reset(params);
    list.LineNumber = static_cast<int16_t>(lineNumber);
    list.Capacity = runs;
    list.MaxLength = static_cast<uint16_t>(maxLength);
    return list;
}

std::vector<int> Widths(const BarList& list) {
    return std::vector<int>(list.Widths.begin(), list.Widths.begin() + list.ElementCount);
}

TEST(ScanDirectionDetectors, AnEmptyAreaEndsEachSweepOnce) {
    const OwnedBitmap image = BitmapFilled(90, 70, false);
    for (int direction = kRows; direction <= kFallingDiagonals; ++direction) {
        SCOPED_TRACE(direction);
        Scan scan(image.view, direction);
        ASSERT_EQ(scan.Run(image.view), -1);
        const IntPoint end = scan.path.ScanPosition;
        const int64_t margin = 2 * scan.params.ScanStep;
        if (direction == kRows) {
            EXPECT_EQ(end.x, scan.params.Left);
            EXPECT_GT(end.y, scan.params.Bottom - margin);
        } else if (direction == kColumns) {
            EXPECT_EQ(end.y, scan.params.Top);
            EXPECT_GT(end.x, scan.params.Right - margin);
        } else {
            // The diagonal sweeps end with the start below the area, so a further call has nothing to resume.
            EXPECT_GT(end.y, scan.params.Bottom);
            EXPECT_EQ(scan.Run(image.view), -2);
        }
    }
}

TEST(ScanDirectionDetectors, AResumePointOutsideTheAreaIsRefusedUntouched) {
    const OwnedBitmap image = BitmapFilled(40, 40, false);
    const std::vector<IntPoint> outside{{39, 5}, {5, 39}, {0, 5}, {5, 0}};
    for (const IntPoint& p : outside) {
        SCOPED_TRACE(p.x * 100 + p.y);
        Scan scan(image.view, kRows);
        scan.path.ScanPosition = p;
        EXPECT_EQ(scan.Run(image.view), -2);
        EXPECT_EQ(scan.path.ScanPosition, p);
    }
}

TEST(ScanDirectionDetectors, TinyImagesAreRefusedOrSweptWithoutReadingOutside) {
    for (int w = 1; w <= 4; ++w) {
        for (int h = 1; h <= 4; ++h) {
            for (const bool ink : {false, true}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (ink ? " ink" : " blank"));
                const OwnedBitmap image = BitmapFilled(w, h, ink);
                for (int direction = kRows; direction <= kFallingDiagonals; ++direction) {
                    Scan scan(image.view, direction);
                    const int result = scan.Run(image.view);
                    EXPECT_TRUE(result == -1 || result == -2) << result;
                }
            }
        }
    }
}

// The run reader on one row of bars drawn from x = 10 over the whole height, starting at (10, y).
TEST(ScanDirectionDetectors, RunReaderCasesOnARow) {
    struct Row {
        std::string name;
        int width;
        std::vector<int> runs; // bar first
        int y;
        int lineNumber;
        int64_t maxRuns;
        int maxLength;
        uint64_t typeMask;
        int expected;
        std::vector<int> widths; // counted widths
        IntPoint cursor;         // afterwards
        IntPoint end;            // End of the list: where the reading stopped
    };
    const std::vector<int> thirteen{2, 2, 3, 2, 2, 3, 2, 2, 3, 2, 2, 3, 2};
    // clang-format off
    const std::vector<Row> rows{
        {"ten plausible runs", 120, {4, 2, 2, 4, 6, 2, 2, 2, 4, 2, 4}, 5, 1, 10, 65535, kCode128, 0,
         {4, 2, 2, 4, 6, 2, 2, 2, 4, 2}, {40, 5}, {40, 5}},
        {"spaces over five times the widest bar", 120, {1, 6, 1, 6, 1, 6, 1, 6, 1, 6, 1}, 5, 1, 10, 65535, kCode128,
         kBadRatio, {1, 6, 1, 6, 1, 6, 1, 6, 1, 6}, {45, 5}, {45, 5}},
        {"a bar ten times another", 120, {2, 2, 21, 2, 2, 2, 2, 2, 2, 2, 2}, 5, 1, 10, 65535, kCode128, kBadRatio,
         {2, 2, 21}, {35, 5}, {35, 5}},
        {"Patch-only: a rejected first line resumes at its third run", 120, {2, 2, 21, 2, 2}, 5, 1, 5, 65535,
         kPatchCode, kBadRatio, {2, 2, 21}, {14, 5}, {35, 5}},
        {"Patch-only: five runs", 120, {4, 4, 8, 4, 4, 4}, 5, 1, 5, 65535, kPatchCode, 0, {4, 4, 8, 4, 4}, {34, 5},
         {34, 5}},
        {"cut by the length limit with few runs", 120, {3, 3, 3, 3}, 5, 3, 11, 7, kCode128, kCutByLength, {3, 3, 2},
         {18, 5}, {18, 5}},
        {"the second line drops a bar cut by the limit", 120, {3, 3, 3, 3, 3, 3}, 5, 2, 100, 7, kCode128,
         kCutByLength, {3}, {18, 5}, {18, 5}},
        {"the second line drops a bar ending the run limit", 120, {3, 3, 3, 3, 3, 3}, 5, 2, 5, 65535, kCode128, 0,
         {3, 3, 3, 3}, {25, 5}, {25, 5}},
        // Runs to the area's right edge (x < 58): the five drawn and the space after them.
        {"a first line reaching the line end goes on to the next line", 60, {3, 3, 3, 3, 3}, 5, 1, 10, 65535,
         kCode128, kLineEnded, {3, 3, 3, 3, 3, 33}, {1, 10}, {58, 5}},
        {"a first line reaching the end of the sweep's last line", 60, {3, 3, 3, 3, 3}, 27, 1, 10, 65535, kCode128,
         kSweepLeftArea, {3, 3, 3, 3, 3, 33}, {1, 32}, {58, 27}},
        {"a second line cut by the area after 13 runs ends at its quiet zone", 100, thirteen, 5, 2, 100, 65535,
         kCode128, 0, thirteen, {98, 5}, {98, 5}},
        // 65,536 bar pixels in one run: the room under the limit is 65,536, which a 16-bit sum wraps to 0.
        {"a run longer than 16 bits is cut by the length limit", 65600, {65536}, 1, 1, 10, 65535, kCode128,
         kCutByLength, {65535}, {10 + 65536, 1}, {10 + 65536, 1}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(row.width, 30, false);
        DrawRuns(image, row.runs, 10, 0, 30);
        Reader1D reader(nullptr);
        reader.TypeMask = row.typeMask;
        ScanParameters params;
        params.ClipToImage(image.view, ReaderSettings());
        BarList list = LineList(params, row.lineNumber, row.maxRuns, row.maxLength);
        ScanCursor cursor(image.view, params, kRows);
        cursor.MoveTo(IntPoint(10, row.y));
        EXPECT_EQ(ReadRuns(reader, cursor, params, list), row.expected);
        EXPECT_EQ(list.StartColour, 0);
        EXPECT_EQ(Widths(list), row.widths);
        // Every pixel read counts, the runs dropped from the count too; the sum stops at 16 bits.
        EXPECT_EQ(list.Length, std::min(row.end.x - 10, 65535));
        EXPECT_EQ(cursor.Position(), row.cursor);
        EXPECT_EQ(list.End, row.end);
    }
}

// A second line starts up to 15 px before the first, in the quiet zone. That lead-in is no space of the symbol: a
// trailing quiet zone at the area's edge narrower than twice the lead-in still ends the symbol (a short symbol such
// as an EAN add-on whose quiet zone is 5 modules).
TEST(ScanDirectionDetectors, ALeadInSpaceDoesNotHideTheQuietZoneBehindTheSymbol) {
    const std::vector<int> thirteen{2, 2, 3, 2, 2, 3, 2, 2, 3, 2, 2, 3, 2};
    // The runs take x 20..49; the area ends at x 62, 13 px on.
    OwnedBitmap image = BitmapFilled(64, 30, false);
    DrawRuns(image, thirteen, 20, 0, 30);
    Reader1D reader(nullptr);
    reader.TypeMask = kCode128;
    ScanParameters params;
    params.ClipToImage(image.view, ReaderSettings());
    BarList list = LineList(params, 2, 100, 65535);
    ScanCursor cursor(image.view, params, kRows);
    cursor.MoveTo(IntPoint(5, 5));
    EXPECT_EQ(ReadRuns(reader, cursor, params, list), 0);
    EXPECT_EQ(list.StartColour, 1);
    std::vector<int> widths{15};
    widths.insert(widths.end(), thirteen.begin(), thirteen.end());
    EXPECT_EQ(Widths(list), widths);
    EXPECT_EQ(list.MaxSpace, 3);
}

TEST(ScanDirectionDetectors, AgreeingLinesDecideACandidate) {
    // Sweep rows 1, 6, 11, ...; a candidate's lines lie 10 rows apart from the first one that meets the bars.
    struct Row {
        std::string name;
        uint64_t typeMask;
        std::vector<int> runs;
        int barRows; // rows 11 .. 11 + barRows - 1 hold bars
        int expected;
    };
    const std::vector<int> code{4, 2, 2, 4, 6, 2, 2, 2, 4, 2, 8, 2, 2, 4, 2};
    const std::vector<int> patch{4, 4, 8, 4, 4};
    const std::vector<Row> rows{
        {"three agreeing lines", kCode128, code, 30, -1},
        {"four agreeing lines", kCode128, code, 31, 0},
        {"Patch-only: seven agreeing lines", kPatchCode, patch, 70, -1},
        {"Patch-only: eight agreeing lines", kPatchCode, patch, 71, 0},
        {"three bars are no candidate without Patch-only", kCode128, patch, 90, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(200, 130, false);
        DrawRuns(image, row.runs, 40, 11, 11 + row.barRows);
        Scan scan(image.view, kRows, row.typeMask);
        EXPECT_EQ(scan.Run(image.view), row.expected);
        if (row.expected == 0) {
            // Upright bars: no skew, read from their far end.
            EXPECT_EQ(scan.path.AngleDegrees, 180);
            EXPECT_EQ(scan.path.EdgeSide, 0);
            const int length = std::accumulate(row.runs.begin(), row.runs.end(), 0);
            EXPECT_EQ(scan.path.BarLists[1]->Start, IntPoint(40, 21));
            EXPECT_LE(scan.path.BarsStart.x, 40 + length);
            EXPECT_EQ(scan.path.ScanPosition.y, 11);
            EXPECT_GT(scan.path.BarLimitFloor, 0);
            EXPECT_GT(scan.path.SpaceLimitFloor, 0);
        }
    }
}

TEST(ScanDirectionDetectors, ASecondLineMustMatchWithinTheTolerance) {
    // Bands of 10 rows alternate two patterns, so every candidate's second line holds the other one.
    struct Row {
        std::string name;
        int widening;
        int expected;
    };
    const std::vector<Row> rows{{"one run 2 px wider", 2, 0}, {"one run 3 px wider", 3, -1}};
    const std::vector<int> a{4, 2, 2, 4, 6, 2, 2, 2, 4, 2, 8, 2, 2, 4, 2};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> b = a;
        b[4] += row.widening;
        OwnedBitmap image = BitmapFilled(200, 130, false);
        for (int band = 0; band < 10; ++band) {
            DrawRuns(image, band % 2 == 0 ? a : b, 40, band * 10, band * 10 + 10);
        }
        Scan scan(image.view, kRows);
        EXPECT_EQ(scan.Run(image.view), row.expected);
    }
}

TEST(ScanDirectionDetectors, ASkewBeyondFortyFiveDegreesIsSkipped) {
    struct Row {
        std::string name;
        double slope; // px per row
        int expected;
        double degrees;
    };
    const std::vector<Row> rows{
        {"bars leaning 26.6 degrees", 0.5, 0, 180 + 26.565},
        {"bars leaning -26.6 degrees", -0.5, 0, 360 - 26.565},
        {"bars leaning 56.3 degrees", 1.5, -1, 0},
    };
    const std::vector<int> code{4, 2, 2, 4, 6, 2, 2, 2, 4, 2, 8, 2, 2, 4, 2};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(400, 130, false);
        DrawRuns(image, code, row.slope < 0 ? 300 : 40, 0, 130, row.slope);
        Scan scan(image.view, kRows);
        ASSERT_EQ(scan.Run(image.view), row.expected);
        if (row.expected == 0) {
            EXPECT_NEAR(scan.path.AngleDegrees, row.degrees, 2.0);
        }
    }
}

TEST(ScanDirectionDetectors, ATrackedLineMustHoldThePatternAfterItsLeadingSpace) {
    // Lines 1 and 2 (rows 5 and 15) see the pattern at x = 50, the further lines (rows 25, 35, ...) at 50 + shift.
    // A shift of 3 makes each further line start with a 3 px space and stop, at the length limit, one run short:
    // its last run would be compared with the 0 written after the runs, which a 2 px run matches within the
    // tolerance.
    struct Row {
        std::string name;
        int shift;
        int expected;
        int agreeing;
    };
    const std::vector<Row> rows{
        {"no shift", 0, 0, 10}, {"one pixel", 1, 0, 10}, {"three pixels: one run short", 3, -1, 2}};
    const std::vector<int> code{4, 2, 2, 4, 8, 2, 2, 2, 4, 2, 4, 2, 2, 4, 2};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(200, 120, false);
        DrawRuns(image, code, 50, 0, 20);
        DrawRuns(image, code, 50 + row.shift, 20, 120);
        Reader1D reader(nullptr);
        reader.TypeMask = kCode128;
        ScanParameters params;
        params.ClipToImage(image.view, ReaderSettings());
        ScanCursor cursor(image.view, params, kRows);

        BarList first = LineList(params, 1, 10, 65535);
        ScanCursor firstCursor = cursor;
        firstCursor.MoveTo(IntPoint(50, 5));
        first.Start = firstCursor.Position();
        ASSERT_EQ(ReadRuns(reader, firstCursor, params, first), 0);
        const int firstSum = std::accumulate(first.Widths.begin(), first.Widths.begin() + 10, 0);
        BarList second = LineList(params, 2, 100, 15 + 45 + first.Length);
        ScanCursor secondCursor = cursor;
        secondCursor.MoveTo(IntPoint(35, 15));
        second.Start = secondCursor.Position();
        ASSERT_EQ(ReadRuns(reader, secondCursor, params, second), 0);
        ASSERT_EQ(second.StartColour, 1);
        ASSERT_EQ(second.Widths[0], 15);

        BarList tracking = LineList(params, 3, 11, firstSum);
        TrackResult track;
        EXPECT_EQ(TrackLines(0.0, reader, image.view, cursor, params, first, second, tracking, 15,
                             static_cast<uint16_t>(firstSum), 1, track),
                  row.expected);
        EXPECT_EQ(track.AgreeingLines, row.agreeing);
    }
}

TEST(ScanDirectionDetectors, WidthFloorsComeFromTheSecondLine) {
    struct Row {
        std::string name;
        int startColour; // 0 bar
        std::vector<uint16_t> widths;
        uint16_t barFloor;
        uint16_t spaceFloor;
    };
    const std::vector<Row> rows{
        {"bar first", 0, {4, 2, 4, 6}, 15, 12},
        {"leading space left out", 1, {9, 2, 4, 2}, 8, 12},
        {"a single bar: no space after it", 0, {5}, 18, 0},
        {"a space and a bar: no space after the bar", 1, {7, 3}, 11, 0},
        {"nothing counted", 0, {}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanParameters params;
        BarList second;
        second.Reset(params);
        second.StartColour = static_cast<int16_t>(row.startColour);
        std::copy(row.widths.begin(), row.widths.end(), second.Widths.begin());
        second.ElementCount = static_cast<uint16_t>(row.widths.size());
        ScanPath path;
        path.BarLimitFloor = path.SpaceLimitFloor = 77;
        SetWidthFloors(path, second);
        EXPECT_EQ(path.BarLimitFloor, row.barFloor);
        EXPECT_EQ(path.SpaceLimitFloor, row.spaceFloor);
    }
}

TEST(ScanDirectionDetectors, TheSecondLineOfALengthNearTheSixteenBitLimitIsStillRead) {
    // Ten runs of about 6,550 px: the first line is 65,490 px long, so its second line may read 15 + 45 + 65,490
    // pixels, which 16 bits wrap to 14. Clamped to 65,535 the second line covers the pattern.
    std::vector<int> runs;
    for (int i = 0; i < 10; ++i) {
        runs.push_back(i % 2 == 0 ? 6550 : 6548);
    }
    runs.insert(runs.end(), {10, 10, 10, 10, 10});
    OwnedBitmap image = BitmapFilled(65800, 80, false);
    DrawRuns(image, runs, 100, 0, 60);
    Scan scan(image.view, kRows);
    EXPECT_EQ(scan.Run(image.view), 0);
    EXPECT_EQ(scan.path.AngleDegrees, 180);
    EXPECT_EQ(scan.path.BarLists[1]->Start, IntPoint(100, 11));
}

// Seeded rows of random runs (1 to 40 px, so many whole bytes of one colour) and a few upright bar patterns.
OwnedBitmap SeededImage(uint32_t seed, bool inkIsZero) {
    std::mt19937 random(seed);
    const int width = 160 + static_cast<int>(random() % 80);
    const int height = 90 + static_cast<int>(random() % 40);
    OwnedBitmap image = BitmapFilled(width, height, false, inkIsZero);
    for (int y = 0; y < height; ++y) {
        bool ink = random() % 2 == 0;
        for (int x = 0; x < width;) {
            const int run = 1 + static_cast<int>(random() % 40);
            for (int k = 0; k < run && x < width; ++k, ++x) {
                SetInk(image, x, y, ink);
            }
            ink = !ink;
        }
    }
    for (int block = 0; block < 2; ++block) {
        std::vector<int> runs;
        for (int i = 0; i < 16; ++i) {
            runs.push_back(1 + static_cast<int>(random() % 8));
        }
        const int top = static_cast<int>(random() % static_cast<unsigned>(height / 2));
        const int x = static_cast<int>(random() % static_cast<unsigned>(width - 100));
        for (int y = top; y < top + 45 && y < height; ++y) {
            for (int at = x; at < x + 110 && at < width; ++at) {
                SetInk(image, at, y, false);
            }
        }
        DrawRuns(image, runs, x + 8, top, std::min(top + 45, height));
    }
    return image;
}

// Skipping a colour must stop where pixel steps stop, with the cursor in the same state, in every direction, for
// short runs ending inside a byte and long ones crossing words, with limits cutting runs anywhere.
TEST(ScanDirectionDetectors, SkippingAColourAgreesWithPixelSteps) {
    struct Row {
        const char* name;
        int direction;
        bool changes;
    };
    const Row rows[] = {
        {"rows", kRows, false},
        {"columns", kColumns, false},
        {"rising diagonals", kRisingDiagonals, false},
        {"falling diagonals", kFallingDiagonals, false},
        {"rows by their colour changes", kRows, true},
        {"columns by their colour changes", kColumns, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(seed);
            const OwnedBitmap image = SeededImage(seed, seed % 2 == 0);
            ScanParameters params;
            params.ClipToImage(image.view, ReaderSettings());
            ChangeStore store(MemoBudgetOf(image.view));
            LineEdges edges(image.view, row.direction == kColumns, store);
            std::mt19937 random(seed * 31);
            for (int trial = 0; trial < 400; ++trial) {
                ScanCursor fast(image.view, params, row.direction);
                if (row.changes) {
                    fast.Edges = &edges;
                }
                const int x = static_cast<int>(random() % static_cast<unsigned>(image.view.bmWidth));
                const int y = static_cast<int>(random() % static_cast<unsigned>(image.view.bmHeight));
                fast.MoveTo(IntPoint(x, y));
                const int64_t left = fast.PixelsLeft();
                const int64_t limit = trial % 3 == 0 ? left : static_cast<int64_t>(random() % 20);
                if (limit > left) {
                    continue;
                }
                const bool bar = trial % 2 == 0 ? fast.IsBar() : !fast.IsBar();
                ScanCursor slow = fast;
                int64_t expected = 0;
                while (expected < limit && slow.IsBar() == bar) {
                    slow.Advance();
                    ++expected;
                }
                ASSERT_EQ(fast.SkipColour(bar, limit), expected) << "from " << x << "," << y << " limit " << limit;
                EXPECT_EQ(fast.Position(), slow.Position());
                EXPECT_EQ(fast.Offset, slow.Offset);
                EXPECT_EQ(fast.Mask, slow.Mask);
            }
        }
    }
}

// Where assertions are compiled in (debug and sanitizer builds) the cursor's unchecked reads assert that they stay
// inside the image: a pixel just past it, though inside the allocation (rows padded to 4 bytes, a row behind the
// view's last), and a run asked for beyond the line's end stop the read.
TEST(ScanDirectionDetectorsDeathTest, UncheckedReadsStayInsideTheImage) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    OwnedBitmap image = BitmapFilled(30, 21, false, false);
    image.view.bmHeight = 20;
    ScanParameters params;
    params.ClipToImage(image.view, ReaderSettings());
    struct Row {
        const char* name;
        int direction;
        IntPoint at;
        int64_t extra; // pixels asked for beyond those left on the line; -1: a single read
    };
    const Row cases[] = {
        {"a pixel right of the image", kRows, IntPoint(30, 3), -1},
        {"a pixel below the image", kColumns, IntPoint(3, 20), -1},
        {"a row run one past the line", kRows, IntPoint(10, 3), 1},
        {"a column run one past the line", kColumns, IntPoint(3, 5), 1},
        {"a rising diagonal run one past the line", kRisingDiagonals, IntPoint(2, 6), 1},
        {"a falling diagonal run one past the line", kFallingDiagonals, IntPoint(2, 6), 1},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        ScanCursor cursor(image.view, params, row.direction);
        cursor.MoveTo(row.at);
        if (row.extra < 0) {
            EXPECT_DEATH((void)cursor.IsBar(), "outside the image");
        } else {
            EXPECT_DEATH((void)cursor.SkipColour(false, cursor.PixelsLeft() + row.extra), "past the scan line");
        }
    }
#endif
}

// Pixels drawn at random, one in two ink: runs of one or two pixels, as on a page of noise.
OwnedBitmap NoiseImage(uint32_t seed, int width, int height, bool inkIsZero) {
    std::mt19937 random(seed);
    OwnedBitmap image = BitmapFilled(width, height, false, inkIsZero);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SetInk(image, x, y, random() % 2 == 0);
        }
    }
    return image;
}

// The changes are found by the view's shape; asked about another image of that shape they would give its runs
// from the wrong pixels, which assertions (where compiled in) stop.
TEST(ScanDirectionDetectorsDeathTest, LineEdgesServeOnlyTheirImage) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    const OwnedBitmap a = NoiseImage(1, 40, 30, false);
    const OwnedBitmap b = NoiseImage(2, 40, 30, false);
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "columns" : "rows");
        LineEdgesMemo memo;
        memo.Enable(a.view, MemoBudgetOf(a.view));
        ASSERT_NE(memo.Of(a.view, columns), nullptr);
        EXPECT_DEATH((void)memo.Of(b.view, columns), "line changes asked about another image");
    }
#endif
}

// The raw bit of a pixel, as the view stores it.
bool RawBit(const tagBITMAP& view, int x, int y) {
    return ((view.bmBits[int64_t{y} * view.bmWidthBytes + x / 8] >> (7 - x % 8)) & 1) != 0;
}

// Each line's first bit and changes must give back its pixels, for widths around whole words and bytes.
TEST(ScanDirectionDetectors, ColourChangesGiveBackEveryPixelOfTheirLine) {
    struct Row {
        const char* name;
        int width;
        int height;
    };
    const Row rows[] = {
        {"one pixel", 1, 1}, {"one column", 1, 70},         {"one byte less a pixel", 7, 9},
        {"a word", 64, 5},   {"a word and a pixel", 65, 3}, {"words and bytes", 203, 130},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const OwnedBitmap image =
                seed == 3 ? SeededImage(seed, true) : NoiseImage(seed, row.width, row.height, seed == 2);
            const tagBITMAP& view = image.view;
            for (const bool columns : {false, true}) {
                SCOPED_TRACE(columns ? "columns" : "rows");
                // Room for every line.
                ChangeStore store(LineEdges::ListBytes(view, columns));
                LineEdges edges(view, columns, store);
                const int lines = columns ? view.bmWidth : view.bmHeight;
                const int length = columns ? view.bmHeight : view.bmWidth;
                for (int index = 0; index < lines; ++index) {
                    const LineEdges::Line line = edges.At(index);
                    ASSERT_GE(line.Changes.size(), 2u);
                    ASSERT_EQ(line.Changes.back(), length);
                    ASSERT_EQ(line.Changes[line.Changes.size() - 2], length);
                    bool bit = line.FirstBit;
                    std::size_t next = 0;
                    for (int at = 0; at < length; ++at) {
                        if (line.Changes[next] == at) {
                            bit = !bit;
                            ++next;
                        }
                        ASSERT_EQ(bit, columns ? RawBit(view, index, at) : RawBit(view, at, index))
                            << "line " << index << " pixel " << at;
                    }
                    EXPECT_EQ(next, line.Changes.size() - 2);
                    // A line found before is the same line.
                    EXPECT_EQ(edges.At(index).Changes.data(), line.Changes.data());
                }
            }
        }
    }
}

// Runs read from the colour changes must leave the same lists and cursors as runs read from the pixels, for each
// kind of line and limit, for lines read one after another from where the last one left the cursor, and with a
// store that fills part way.
TEST(ScanDirectionDetectors, RunsFromColourChangesAgreeWithRunsFromPixels) {
    struct Row {
        const char* name;
        int direction;
        uint64_t typeMask;
    };
    const Row rows[] = {
        {"rows", kRows, kCode128},
        {"columns", kColumns, kCode128},
        {"Patch-only rows", kRows, kPatchCode},
        {"Patch-only columns", kColumns, kPatchCode},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(seed);
            const OwnedBitmap image =
                seed % 3 == 0 ? NoiseImage(seed, 150, 120, seed % 2 == 0) : SeededImage(seed, seed % 2 == 0);
            Reader1D reader(nullptr);
            reader.TypeMask = row.typeMask;
            ScanParameters params;
            params.ClipToImage(image.view, ReaderSettings());
            // The image's budget keeps every line; room for five lines at their longest fills the store after a few
            // lines, so that cursors move between kept lines and lines read from their pixels.
            const auto length =
                static_cast<std::size_t>(row.direction == kColumns ? image.view.bmHeight : image.view.bmWidth);
            for (const std::size_t budget : {MemoBudgetOf(image.view), 5 * (length + 4) * sizeof(uint16_t)}) {
                SCOPED_TRACE(budget);
                ChangeStore store(budget);
                LineEdges edges(image.view, row.direction == kColumns, store);
                std::mt19937 random(seed * 104729);
                for (int trial = 0; trial < 150; ++trial) {
                    ScanCursor slow(image.view, params, row.direction);
                    slow.MoveTo(
                        IntPoint(static_cast<int>(random() % static_cast<unsigned>(image.view.bmWidth - 2)) + 1,
                                 static_cast<int>(random() % static_cast<unsigned>(image.view.bmHeight - 2)) + 1));
                    ScanCursor fast = slow;
                    fast.Edges = &edges;
                    for (int line = 0; line < 4; ++line) {
                        const int lineNumber = 1 + static_cast<int>(random() % 3);
                        const int64_t maxRuns = lineNumber == 1 ? 10 : lineNumber == 2 ? 100 : 11;
                        const int maxLength = random() % 2 == 0 ? 65535 : 1 + static_cast<int>(random() % 100);
                        BarList slowList = LineList(params, lineNumber, maxRuns, maxLength);
                        BarList fastList = LineList(params, lineNumber, maxRuns, maxLength);
                        const int status = ReadRuns(reader, slow, params, slowList);
                        ASSERT_EQ(ReadRuns(reader, fast, params, fastList), status);
                        ASSERT_EQ(fastList.Widths, slowList.Widths);
                        ASSERT_EQ(fastList.ElementCount, slowList.ElementCount);
                        ASSERT_EQ(fastList.Length, slowList.Length);
                        ASSERT_EQ(fastList.StartColour, slowList.StartColour);
                        ASSERT_EQ(fastList.LastColour, slowList.LastColour);
                        ASSERT_EQ(fastList.MinBar, slowList.MinBar);
                        ASSERT_EQ(fastList.MaxBar, slowList.MaxBar);
                        ASSERT_EQ(fastList.MinSpace, slowList.MinSpace);
                        ASSERT_EQ(fastList.MaxSpace, slowList.MaxSpace);
                        ASSERT_EQ(fastList.End, slowList.End);
                        ASSERT_EQ(fast.Position(), slow.Position());
                        ASSERT_EQ(fast.Offset, slow.Offset);
                        ASSERT_EQ(fast.Mask, slow.Mask);
                        if (status == kSweepLeftArea) {
                            // The cursor stands below the area, where the sweep ends.
                            break;
                        }
                        // The sweep skips the space before its next line.
                        const int64_t left = slow.PixelsLeft();
                        ASSERT_EQ(fast.SkipColour(false, left), slow.SkipColour(false, left));
                        ASSERT_EQ(fast.Position(), slow.Position());
                    }
                }
            }
        }
    }
}

// The pass loop's memo keeps the changes between detector calls: the sweeps must find what sweeps with changes of
// their own find, whether the memo keeps every line, some or none, and the memo serves only views of its image's
// shape.
TEST(ScanDirectionDetectors, ChangesKeptFromCallToCallFindWhatFreshOnesFind) {
    struct Row {
        const char* name;
        std::size_t budget;
    };
    const Row rows[] = {
        {"every line kept", SIZE_MAX},
        {"the image's budget", 0},
        {"a few lines kept", 5000},
        {"no line kept", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const int direction : {kRows, kColumns}) {
            SCOPED_TRACE(direction == kRows ? "rows" : "columns");
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(seed);
                const OwnedBitmap image = SeededImage(seed, seed % 2 == 0);
                Scan fresh(image.view, direction);
                Scan kept(image.view, direction);
                // Every line of the image fits the largest budget.
                if (row.budget != 0) {
                    kept.reader.Memo.budgets.emplace().lineEdges =
                        row.budget == SIZE_MAX ? 64 * MemoBudgetOf(image.view) + 65536 : row.budget;
                }
                kept.reader.Memo.Enable(image.view);
                for (int call = 0; call < 200; ++call) {
                    const int result = fresh.Run(image.view);
                    ASSERT_EQ(kept.Run(image.view), result);
                    ASSERT_EQ(kept.path.ScanPosition, fresh.path.ScanPosition);
                    if (result != 0) {
                        break;
                    }
                    EXPECT_EQ(kept.path.BarLists[1]->Start, fresh.path.BarLists[1]->Start);
                    EXPECT_EQ(kept.path.BarLimitFloor, fresh.path.BarLimitFloor);
                }
            }
        }
    }

    LineEdgesMemo memo;
    const OwnedBitmap a = NoiseImage(1, 40, 30, false);
    const OwnedBitmap wider = NoiseImage(2, 48, 30, false);
    EXPECT_EQ(memo.Of(a.view, false), nullptr);
    memo.Enable(a.view, MemoBudgetOf(a.view));
    LineEdges* ofRows = memo.Of(a.view, false);
    ASSERT_NE(ofRows, nullptr);
    EXPECT_EQ(memo.Of(a.view, false), ofRows);
    EXPECT_NE(memo.Of(a.view, true), ofRows);
    EXPECT_EQ(memo.Of(wider.view, false), nullptr);
    memo.Disable();
    EXPECT_EQ(memo.Of(a.view, false), nullptr);

    // A change list holds lines of up to 65535 pixels; longer ones are read from the pixels.
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "columns" : "rows");
        const OwnedBitmap longest = columns ? NoiseImage(3, 1, 65535, false) : NoiseImage(3, 65535, 1, false);
        const OwnedBitmap longer = columns ? NoiseImage(3, 1, 65536, false) : NoiseImage(3, 65536, 1, false);
        ChangeStore store(sizeof(uint16_t) * (65535 + 3));
        LineEdges edges(longest.view, columns, store);
        EXPECT_EQ(edges.At(0).Changes.back(), 65535);
        memo.Enable(longer.view, SIZE_MAX);
        EXPECT_EQ(memo.Of(longer.view, columns), nullptr);
    }
}

// A noise page at scan distance 1 fills a store within the image's budget after a few hundred lines; the store then
// starts afresh between first lines. The memo's store, a detector call's own and a memo with room for two lines (on
// an image of bars, where the sweep goes on along a line after a rejected candidate) must find, call after call,
// what a memo that keeps every line finds.
TEST(ScanDirectionDetectors, AFullStoreStartsAfreshAndFindsWhatAnUnboundedOneFinds) {
    struct Row {
        const char* name;
        OwnedBitmap image;
        bool twoLines;
    };
    Row rows[] = {
        {"noise page", NoiseImage(7, 1400, 1000, false), false},
        {"bars, two lines kept", SeededImage(5, false), true},
        {"bars with ink zero, two lines kept", SeededImage(6, true), true},
    };
    ASSERT_GT(LineEdges::ListBytes(rows[0].image.view, false) / 2, MemoBudgetOf(rows[0].image.view));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const tagBITMAP& view = row.image.view;
        for (const int direction : {kRows, kColumns}) {
            SCOPED_TRACE(direction == kRows ? "rows" : "columns");
            Scan unbounded(view, direction, kCode128, 1);
            unbounded.reader.Memo.budgets.emplace().lineEdges = SIZE_MAX;
            unbounded.reader.Memo.Enable(view);
            Scan memo(view, direction, kCode128, 1);
            if (row.twoLines) {
                const auto length = static_cast<std::size_t>(std::max(view.bmWidth, view.bmHeight));
                memo.reader.Memo.budgets.emplace().lineEdges = LineEdges::IndexBytes(view, false) +
                                                                LineEdges::IndexBytes(view, true) +
                                                                2 * (length + 3) * sizeof(uint16_t);
            }
            memo.reader.Memo.Enable(view);
            Scan own(view, direction, kCode128, 1);
            int found = 0;
            bool ended = false;
            for (int call = 0; call < 3000 && !ended; ++call) {
                const int result = unbounded.Run(view);
                for (Scan* scan : {&memo, &own}) {
                    ASSERT_EQ(scan->Run(view), result) << "call " << call;
                    ASSERT_EQ(scan->path.ScanPosition, unbounded.path.ScanPosition);
                }
                ended = result != 0;
                if (!ended) {
                    ++found;
                    EXPECT_EQ(memo.path.BarLists[1]->Start, unbounded.path.BarLists[1]->Start);
                    EXPECT_EQ(own.path.BarLists[1]->Start, unbounded.path.BarLists[1]->Start);
                }
            }
            // The sweep read every line, more than the stores hold, and met candidates on the way.
            EXPECT_TRUE(ended);
            EXPECT_GT(found, 0);
        }
    }
}

// The rows pass whole bytes at once and the columns test every pixel; on the transposed image both must see the
// same runs and the same candidates.
TEST(ScanDirectionDetectors, RowsPassingWholeBytesReadAsColumnsDoPixelByPixel) {
    int total = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const OwnedBitmap image = SeededImage(seed, seed % 2 == 0);
        const OwnedBitmap transposed = Transposed(image.view);
        Reader1D reader(nullptr);
        reader.TypeMask = kCode128;
        ScanParameters rowParams;
        rowParams.ClipToImage(image.view, ReaderSettings());
        ScanParameters columnParams;
        columnParams.ClipToImage(transposed.view, ReaderSettings());

        std::mt19937 random(seed * 7919);
        for (int trial = 0; trial < 60; ++trial) {
            const int x = static_cast<int>(random() % static_cast<unsigned>(image.view.bmWidth - 2)) + 1;
            const int y = static_cast<int>(random() % static_cast<unsigned>(image.view.bmHeight - 2)) + 1;
            const int lineNumber = 1 + static_cast<int>(random() % 3);
            const int64_t maxRuns = lineNumber == 1 ? 10 : lineNumber == 2 ? 100 : 11;
            const int maxLength = random() % 2 == 0 ? 65535 : 20 + static_cast<int>(random() % 100);
            BarList rowList = LineList(rowParams, lineNumber, maxRuns, maxLength);
            BarList columnList = LineList(columnParams, lineNumber, maxRuns, maxLength);
            ScanCursor rowCursor(image.view, rowParams, kRows);
            ScanCursor columnCursor(transposed.view, columnParams, kColumns);
            rowCursor.MoveTo(IntPoint(x, y));
            columnCursor.MoveTo(IntPoint(y, x));
            ASSERT_EQ(ReadRuns(reader, rowCursor, rowParams, rowList),
                      ReadRuns(reader, columnCursor, columnParams, columnList));
            ASSERT_EQ(Widths(rowList), Widths(columnList));
            ASSERT_EQ(rowList.Length, columnList.Length);
            ASSERT_EQ(rowList.StartColour, columnList.StartColour);
            ASSERT_EQ(rowList.MaxBar, columnList.MaxBar);
            ASSERT_EQ(rowList.MinSpace, columnList.MinSpace);
            ASSERT_EQ(rowList.End, Swapped(columnList.End));
            ASSERT_EQ(rowCursor.Position(), Swapped(columnCursor.Position()));
            // Each counted run but the last (which a limit may cut) is a maximal run of one colour.
            int at = x;
            for (int j = 0; j + 1 < rowList.ElementCount; ++j) {
                const bool ink = BitmapIsInk(image.view, at, y);
                int run = 0;
                while (at < rowParams.Right && BitmapIsInk(image.view, at, y) == ink) {
                    ++at;
                    ++run;
                }
                ASSERT_EQ(rowList.Widths[static_cast<std::size_t>(j)], run) << "run " << j;
            }
        }

        Scan rows(image.view, kRows);
        Scan columns(transposed.view, kColumns);
        int found = 0;
        for (int call = 0; call < 200; ++call) {
            const int rowResult = rows.Run(image.view);
            ASSERT_EQ(rowResult, columns.Run(transposed.view));
            ASSERT_EQ(rows.path.ScanPosition, Swapped(columns.path.ScanPosition));
            if (rowResult != 0) {
                break;
            }
            ++found;
            EXPECT_EQ(rows.path.BarLists[1]->Start, Swapped(columns.path.BarLists[1]->Start));
            EXPECT_EQ(rows.path.BarLimitFloor, columns.path.BarLimitFloor);
            EXPECT_EQ(rows.path.SpaceLimitFloor, columns.path.SpaceLimitFloor);
        }
        total += found;
    }
}

// The symbol turned by 45 degrees so that its rows run along (1, -1): each module becomes a diagonal step, so the
// runs keep their widths. Two pixels of the result per source pixel along either diagonal.
OwnedBitmap RisingDiagonalView(const tagBITMAP& source, int margin) {
    const int w = source.bmWidth;
    const int h = source.bmHeight;
    const int side = w + h + 2 * margin;
    OwnedBitmap out = BitmapFilled(side, side, false);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int along = x - y + w;
            const int across = x + y - w - 2 * margin;
            if (along < 0 || across < 0) {
                continue;
            }
            const int sx = along / 2;
            const int sy = across / 2;
            if (sx < w && sy < h && BitmapIsInk(source, sx, h - 1 - sy)) {
                SetInk(out, x, y, true);
            }
        }
    }
    return out;
}

// Degrees between two axes (angles modulo 180).
double HalfTurnDistance(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

OwnedBitmap FlippedVertically(const tagBITMAP& view) {
    OwnedBitmap out = BitmapFilled(view.bmWidth, view.bmHeight, false);
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            SetInk(out, x, view.bmHeight - 1 - y, BitmapIsInk(view, x, y));
        }
    }
    return out;
}

TEST(ScanDirectionDetectors, ZintCode128IsFoundInTheDirectionsThatCrossItsBars) {
    const std::vector<std::string> base{"-b", "20", "--quietzones", "--notext", "-d", "HELLO123"};
    auto upright = ZintImageView(base, "scandir-upright");
    std::vector<std::string> turned = base;
    turned.push_back("--rotate=90");
    auto quarter = ZintImageView(turned, "scandir-rotate90");
    const OwnedBitmap rising = RisingDiagonalView(upright.view, 12);
    const OwnedBitmap falling = FlippedVertically(rising.view);

    struct Row {
        std::string name;
        const tagBITMAP* view;
        std::vector<int> found; // result per direction 0..3 (-9: not checked)
        double skew;            // AngleDegrees modulo 180 of a find
    };
    const std::vector<Row> rows{
        {"upright", &upright.view, {0, -1, -9, -9}, 0},
        {"turned by 90 degrees", &quarter.view, {-1, 0, -9, -9}, 90},
        {"along the rising diagonal", &rising.view, {-9, -9, 0, -1}, 45},
        {"along the falling diagonal", &falling.view, {-9, -9, -1, 0}, 135},
    };
    for (const Row& row : rows) {
        for (int direction = kRows; direction <= kFallingDiagonals; ++direction) {
            if (row.found[static_cast<std::size_t>(direction)] == -9) {
                continue;
            }
            SCOPED_TRACE(row.name + ", direction " + std::to_string(direction));
            Scan scan(*row.view, direction);
            const int result = scan.Run(*row.view);
            ASSERT_EQ(result, row.found[static_cast<std::size_t>(direction)]);
            if (result != 0) {
                continue;
            }
            EXPECT_LE(HalfTurnDistance(scan.path.AngleDegrees, row.skew), 2.0) << scan.path.AngleDegrees;
            const IntPoint start = scan.path.BarsStart;
            EXPECT_TRUE(BitmapContainsPoint(*row.view, start));
            EXPECT_GT(scan.path.BarLimitFloor, 0);
        }
    }
}

TEST(ScanDirectionDetectors, ADiagonalSecondLineStartingBeforeTheAreaIsMovedOntoIt) {
    // The rising-diagonal symbol cut so that its leftmost bar pixel sits at x = 4 (area left 1), and the sweep
    // resumed on the diagonal through that pixel: the second line's tentative start, 5 px further left, lies
    // outside the image and is moved along its diagonal onto the area's left edge.
    auto upright = ZintImageView({"-b", "20", "--quietzones", "--notext", "-d", "HELLO123"}, "scandir-edge");
    const OwnedBitmap rising = RisingDiagonalView(upright.view, 12);
    IntPoint leftmost(rising.view.bmWidth, 0);
    for (int y = 0; y < rising.view.bmHeight; ++y) {
        for (int x = 0; x < leftmost.x; ++x) {
            if (BitmapIsInk(rising.view, x, y)) {
                leftmost = IntPoint(x, y);
            }
        }
    }
    const int cut = leftmost.x - 4;
    ASSERT_GT(cut, 0);
    OwnedBitmap image = BitmapFilled(rising.view.bmWidth - cut, rising.view.bmHeight, false);
    for (int y = 0; y < image.view.bmHeight; ++y) {
        for (int x = 0; x < image.view.bmWidth; ++x) {
            SetInk(image, x, y, BitmapIsInk(rising.view, x + cut, y));
        }
    }
    Scan scan(image.view, kRisingDiagonals);
    scan.path.ScanPosition = IntPoint(1, leftmost.y + 3);
    ASSERT_EQ(scan.Run(image.view), 0);
    const IntPoint second = scan.path.BarLists[1]->Start;
    // The first bar's pixel one line step across from the leftmost one: the candidate that begins there is taken,
    // not a later one further along the same diagonal.
    const int step = scan.params.ScanStep;
    EXPECT_EQ(second, IntPoint(4 + step, leftmost.y + step));
    EXPECT_EQ(scan.path.BarsStart, second);
    EXPECT_LE(HalfTurnDistance(scan.path.AngleDegrees, 45), 2.0);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
