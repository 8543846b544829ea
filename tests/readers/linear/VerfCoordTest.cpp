#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "core/SaturatingCast.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanLineMeasure.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Corners = std::array<IntPoint, 4>;
using Solvaren::Test::ImageView;
using Solvaren::Test::InkBlock;
using Solvaren::Test::kCode39MiddleRow;
using Solvaren::Test::kCode39Widest;
using Solvaren::Test::PathAcrossRow;
using Solvaren::Test::ZintCode39;

constexpr uint64_t kPatchCode = 0x80000;
constexpr uint64_t kCode39 = 0x100;

// The middle row of the text under the bars.
int TextRow(const tagBITMAP& view, int barsBottom) {
    int first = -1;
    int last = -1;
    for (int y = barsBottom + 2; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            if (BitmapIsInk(view, x, y)) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? -1 : (first + last) / 2;
}

// Measures the line through (x, y) as VerfCoord measures each of its lines, without the memo.
void MeasureScanLine(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params, LineStatistics& lines,
                     ElementStatistics& elements, int x, int y) {
    ScanLineMemo memo;
    RowStretchesMemo stretches;
    ScanLineMeasure::MeasureLineOnce(ScanLineMeasure::LineWalk(image, path, params, stretches), memo, -1, lines,
                                     elements, x, y);
}

// The left edge of the n-th bar from the left on the row (n from 1).
int NthBarFromLeft(const tagBITMAP& view, int y, int n) {
    bool previous = false;
    for (int x = 0; x < view.bmWidth; ++x) {
        const bool ink = BitmapIsInk(view, x, y);
        if (ink && !previous && --n == 0) {
            return x;
        }
        previous = ink;
    }
    return -1;
}

TEST(VerfCoord, ZintCode39) {
    struct Row {
        std::string name;
        bool reverse;
        bool acrossText;
        int startBar;
        uint64_t mask;
        int status;
    };
    const std::vector<Row> rows{
        {"across the bars", false, false, 0, kCode39, 0},
        {"--reverse with the polarity clear", true, false, 0, kCode39, 0},
        {"across the human-readable text", false, true, 0, kCode39, -22},
        {"--reverse across the text", true, true, 0, kCode39, -22},
        {"a first line of 5 runs", false, false, 2, kCode39, -22},
        {"a first line of 7 runs", false, false, 3, kCode39, 0},
        {"Patch codes only, 19 runs", false, false, 0, kPatchCode, -22},
        {"Patch codes only, 11 runs", false, false, 5, kPatchCode, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageView image = ZintCode39(row.reverse, "verfcoord-code39");
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
        const IntRect field = InkBlock(image.view, kCode39MiddleRow, 0, image.view.bmWidth - 1);
        const int y = row.acrossText ? TextRow(image.view, field.bottom) : kCode39MiddleRow;
        ASSERT_GT(y, 0);

        Reader1D reader(nullptr);
        reader.TypeMask = row.mask;
        const auto path = PathAcrossRow(reader, image.view, params, y, 0, image.view.bmWidth - 1, kCode39Widest);
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(reader.DetCoord(image.view, *path, params), 0);
        if (row.startBar > 0) {
            path->BarsStart = IntPoint(NthBarFromLeft(image.view, y, row.startBar), y);
        }
        EXPECT_EQ(reader.VerfCoord(image.view, *path, params), row.status);
    }
}

// Eight bars of 2 px with 3 px spaces between 12 px quiet zones, in rows 3..32 of a 36-row image; the third
// bar's width comes from the row.
OwnedBitmap Bars(const std::function<int(int)>& thirdBar) {
    std::vector<std::string> rows(36);
    for (int y = 0; y < 36; ++y) {
        std::string& line = rows[static_cast<std::size_t>(y)];
        line = std::string(12, '.');
        for (int b = 0; b < 8; ++b) {
            const int width = b == 2 ? thirdBar(y) : 2;
            line += std::string(static_cast<std::size_t>(width), y >= 3 && y <= 32 ? '#' : '.');
            if (b < 7) {
                line += "...";
            }
        }
        line += std::string(12, '.');
    }
    return Solvaren::Test::BitmapFromRows(rows);
}

TEST(VerfCoord, AgreementOfTheLines) {
    struct Row {
        std::string name;
        std::function<int(int)> thirdBar;
        int status;
    };
    const std::vector<Row> rows{
        {"equal lines", [](int) { return 2; }, 0},
        {"a bar 1 or 4 px wide on alternate lines", [](int y) { return y % 2 == 0 ? 1 : 4; }, -22},
        {"a bar 2 or 3 px wide on alternate lines", [](int y) { return y % 2 == 0 ? 2 : 3; }, 0},
        {"a bar far wider on most lines", [](int y) { return y >= 15 && y <= 20 ? 2 : 9; }, -22},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = Bars(row.thirdBar);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
        const Reader1D reader(nullptr);
        const auto path = PathAcrossRow(reader, image.view, params, 17, 0, image.view.bmWidth - 1, 4);
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(reader.DetCoord(image.view, *path, params), 0);
        EXPECT_EQ(reader.VerfCoord(image.view, *path, params), row.status);
    }
}

TEST(VerfCoord, OrderCornersForInsideTest) {
    const IntPoint tl(10, 10), tr(50, 12), br(48, 30), bl(8, 28);
    struct Row {
        std::string name;
        Corners corners;
        Corners expected;
    };
    const std::vector<Row> rows{
        {"from the upper left", {tl, tr, br, bl}, {tl, tr, br, bl}},
        {"from the lower left", {bl, tl, tr, br}, {tl, tr, br, bl}},
        {"from the lower right", {br, bl, tl, tr}, {tl, tr, br, bl}},
        {"from the upper right", {tr, br, bl, tl}, {tl, tr, br, bl}},
        {"steep, from the top",
         {IntPoint(20, 0), IntPoint(40, 5), IntPoint(30, 45), IntPoint(10, 40)},
         {IntPoint(20, 0), IntPoint(40, 5), IntPoint(30, 45), IntPoint(10, 40)}},
        {"axis-aligned",
         {IntPoint(0, 0), IntPoint(9, 0), IntPoint(9, 4), IntPoint(0, 4)},
         {IntPoint(0, 0), IntPoint(9, 0), IntPoint(9, 4), IntPoint(0, 4)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path;
        path.Corners = row.corners;
        EXPECT_EQ(Reader1D::OrderCornersForInsideTest(path), row.expected);
    }
}

TEST(VerfCoord, IsInsideCorners) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(40, 30, false);
    const Corners box{IntPoint(5, 5), IntPoint(20, 5), IntPoint(20, 15), IntPoint(5, 15)};
    const Corners tilted{IntPoint(10, 2), IntPoint(30, 8), IntPoint(26, 22), IntPoint(6, 16)};
    struct Row {
        std::string name;
        Corners q;
        int x, y;
        bool inside;
    };
    const std::vector<Row> rows{
        {"centre", box, 12, 10, true},
        {"on the left edge", box, 5, 10, true},
        {"one pixel left", box, 4, 10, true},
        {"two pixels left", box, 3, 10, false},
        {"one pixel right", box, 21, 10, true},
        {"two pixels right", box, 22, 10, false},
        {"one pixel above", box, 12, 4, true},
        {"two pixels above", box, 12, 3, false},
        {"one pixel below", box, 12, 16, true},
        {"two pixels below", box, 12, 17, false},
        {"tilted centre", tilted, 18, 12, true},
        {"tilted, beyond the top edge", tilted, 25, 3, false},
        {"tilted, beyond the right edge", tilted, 31, 16, false},
        {"outside the image",
         {IntPoint(-10, -10), IntPoint(50, -10), IntPoint(50, 40), IntPoint(-10, 40)},
         -1,
         5,
         false},
        {"the image's last column",
         {IntPoint(-10, -10), IntPoint(50, -10), IntPoint(50, 40), IntPoint(-10, 40)},
         39,
         29,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Reader1D::IsInsideCorners(image.view, row.x, row.y, row.q), row.inside);
    }
}

// The prepared test against IsInsideCorners: random quadrilaterals (skewed, degenerate, crossing) around a small
// image at every pixel, and around views as large as the 64-bit form allows and beyond, where corners near the
// 2^29 bound decide which form runs.
TEST(VerfCoord, InsideCornersMatchesTheWideTest) {
    const OwnedBitmap small = Solvaren::Test::BitmapFilled(40, 30, false);
    std::mt19937 random(67);
    const auto corners = [&random](int lo, int hi) {
        std::uniform_int_distribution<int> coordinate(lo, hi);
        Corners q;
        for (IntPoint& p : q) {
            p = IntPoint(coordinate(random), coordinate(random));
        }
        if (random() % 4 == 0) {
            q[1].y = q[0].y;
            q[3].x = q[2].x;
        }
        return q;
    };
    for (int round = 0; round < 300; ++round) {
        const Corners q = corners(-20, 60);
        const Reader1D::InsideCorners inside(small.view, q);
        for (int y = -2; y <= 31; ++y) {
            for (int x = -2; x <= 41; ++x) {
                ASSERT_EQ(inside.Contains(x, y), Reader1D::IsInsideCorners(small.view, x, y, q))
                    << round << ": " << x << "," << y;
            }
        }
    }
    constexpr int k29 = 1 << 29;
    struct Row {
        std::string name;
        int size;
        int lo, hi;
    };
    const std::vector<Row> rows{
        {"the largest narrow view", k29, -k29, k29},
        {"corners beyond the bound", k29, INT_MIN, INT_MAX},
        {"a view beyond the bound", k29 + 1, 0, k29},
        {"corners at the bound", 1000, k29 - 2, k29},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Neither test reads pixels: a header of the size is enough.
        tagBITMAP view = small.view;
        view.bmWidth = view.bmHeight = row.size;
        std::uniform_int_distribution<int64_t> point(-1, int64_t{row.size});
        for (int round = 0; round < 200; ++round) {
            const Corners q = corners(row.lo, row.hi);
            const Reader1D::InsideCorners inside(view, q);
            for (int i = 0; i < 50; ++i) {
                // Points near a corner as well as anywhere.
                const IntPoint& c = q[static_cast<std::size_t>(i % 4)];
                const int64_t x = i % 2 == 0 ? point(random) : int64_t{c.x} + i % 5 - 2;
                const int64_t y = i % 2 == 0 ? point(random) : int64_t{c.y} + i % 3 - 1;
                ASSERT_EQ(inside.Contains(x, y), Reader1D::IsInsideCorners(view, x, y, q))
                    << round << ": " << x << "," << y;
            }
        }
    }
}

TEST(VerfCoord, EdgeOffsetsInSixtyFourBits) {
    constexpr int k30 = 1 << 30;
    struct Row {
        std::string name;
        int64_t x, y;
        IntPoint a, b;
        bool column;
        int sign;
    };
    // Spans of 2^31 with points 2^30 away: the products need more than 32 bits.
    const std::vector<Row> rows{
        {"column: right of a rising edge", k30, 0, {-k30, k30}, {-k30 + 1, -k30}, true, 1},
        {"column: left of it", -k30 - k30 / 2, 0, {-k30, k30}, {-k30 + 1, -k30}, true, -1},
        {"column: a row edge measures rows", 5, 7, {0, 3}, {10, 3}, true, 1},
        {"row: below a falling edge", 0, k30, {-k30, -k30}, {k30, -k30 + 1}, false, 1},
        {"row: above it", 0, -k30 - k30 / 2, {-k30, -k30}, {k30, -k30 + 1}, false, -1},
        {"row: a column edge measures columns", 2, 7, {9, 0}, {9, 10}, false, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int64_t offset = row.column ? Reader1D::ColumnOffsetFromEdge(row.x, row.y, row.a, row.b)
                                          : Reader1D::RowOffsetFromEdge(row.x, row.y, row.a, row.b);
        EXPECT_EQ(offset > 0 ? 1 : offset < 0 ? -1 : 0, row.sign) << offset;
    }
}

// The 64-bit test where it suffices, against the sum in 128 bits: distances on and beside the bound, offsets and
// line counts on both sides of where the 64-bit test gives way, and the extremes of the coordinates.
TEST(VerfCoord, NearAnchorAgreesWithTheWideSum) {
    constexpr int k30 = 1 << 30;
    struct Row {
        std::string name;
        IntPoint anchor, p;
        int64_t lines;
    };
    const std::vector<Row> rows{
        {"no anchor", {0, 7}, {INT_MAX, INT_MIN}, 1},
        {"5 px for one line", {10, 10}, {13, 14}, 1},
        {"just beyond", {10, 10}, {13, 15}, 1},
        {"10 px for two lines", {10, 10}, {10, 20}, 2},
        {"offset just inside the narrow range", {1, 1}, {k30, 1}, k30 / 5},
        {"offset on its bound", {1, 1}, {k30 + 1, 1}, k30 / 5},
        {"negative offset on its bound", {k30, 1}, {0, 1}, k30 / 5},
        {"lines on their bound", {1, 1}, {k30 - 1, k30 - 1}, k30 / 2},
        {"lines just inside it", {1, 1}, {k30 - 1, k30 - 1}, k30 / 2 - 1},
        {"the most lines", {1, 1}, {INT_MAX, INT_MAX}, int64_t{INT32_MAX} + 1},
        {"extreme corners", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, int64_t{INT32_MAX} + 1},
        {"extreme corners, few lines", {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Solvaren::Int128 dx = Solvaren::Int128{row.p.x} - row.anchor.x;
        const Solvaren::Int128 dy = Solvaren::Int128{row.p.y} - row.anchor.y;
        const bool wide =
            row.anchor.x == 0 || row.anchor.y == 0 || Solvaren::Int128{25} * row.lines * row.lines >= dx * dx + dy * dy;
        EXPECT_EQ(Reader1D::IsNearAnchor(row.anchor, row.p, row.lines), wide);
    }
    std::mt19937_64 random(17);
    for (int i = 0; i < 20000; ++i) {
        // Offsets and line counts of every magnitude, most of them small.
        const auto coordinate = [&random] {
            return static_cast<int>(static_cast<int64_t>(random()) >> (32 + random() % 32));
        };
        const IntPoint anchor(coordinate(), coordinate());
        const IntPoint p(coordinate(), coordinate());
        const int64_t lines = static_cast<int64_t>(random() >> (32 + random() % 32));
        const Solvaren::Int128 dx = Solvaren::Int128{p.x} - anchor.x;
        const Solvaren::Int128 dy = Solvaren::Int128{p.y} - anchor.y;
        const bool wide = anchor.x == 0 || anchor.y == 0 || Solvaren::Int128{25} * lines * lines >= dx * dx + dy * dy;
        ASSERT_EQ(Reader1D::IsNearAnchor(anchor, p, lines), wide)
            << anchor.x << "," << anchor.y << " " << p.x << "," << p.y << " " << lines;
    }
}

// An image of the rows with a path prepared on it that reads east, and the widest bar and space.
struct EastRows {
    OwnedBitmap image;
    ScanParameters params;
    ScanPath path;
};

EastRows ReadEast(const std::vector<std::string>& rows, uint16_t widestBar, uint16_t widestSpace) {
    EastRows result{Solvaren::Test::BitmapFromRows(rows), ScanParameters(), ScanPath()};
    result.params.ClipToImage(result.image.view, ReaderSettings());
    result.path.PrepareScan(result.image.view, result.params);
    result.path.DirectionChains[ScanPath::kForwardChain].fill(kEast);
    result.path.MirrorDirectionCodes();
    result.path.MaxBarWidth = widestBar;
    result.path.MaxSpaceWidth = widestSpace;
    return result;
}

// Rows y holding five 2 px bars 4 px apart from column start.
EastRows MakeShiftedRows(const std::vector<std::pair<int, int>>& starts, int width = 80) {
    std::vector<std::string> rows(20, std::string(static_cast<std::size_t>(width), '.'));
    for (const auto& [y, start] : starts) {
        for (int b = 0; b < 5; ++b) {
            rows[static_cast<std::size_t>(y)].replace(static_cast<std::size_t>(start + 4 * b), 2, "##");
        }
    }
    return ReadEast(rows, 2, 2);
}

TEST(VerfCoord, ScanLinesContinueTheAcceptedOnes) {
    struct Step {
        int y;
        int start;
        int accepted;
        int gap;
    };
    struct Row {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows{
        {"4 px apart is near", {{5, 10, 1, 0}, {6, 14, 2, 0}}},
        {"7 px apart is skipped, then 10 px are allowed", {{5, 10, 1, 0}, {6, 17, 1, 1}, {7, 17, 2, 0}}},
        {"two skipped lines allow 15 px", {{5, 10, 1, 0}, {6, 30, 1, 1}, {7, 30, 1, 2}, {8, 23, 2, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<int, int>> starts;
        for (const Step& step : row.steps) {
            starts.emplace_back(step.y, step.start);
        }
        EastRows setup = MakeShiftedRows(starts);
        LineStatistics lines;
        ElementStatistics elements{};
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.y);
            MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, step.start + 1, step.y);
            EXPECT_EQ(lines.AcceptedLines, step.accepted);
            EXPECT_EQ(lines.GapCounter, step.gap);
        }
        EXPECT_EQ(lines.StartAnchor, IntPoint(row.steps.back().start, row.steps.back().y));
    }
}

// Starts 50,000 px apart: their squared distance does not fit 32 bits.
TEST(VerfCoord, FarLinesOnAWideImageAreSkipped) {
    const EastRows setup = MakeShiftedRows({{1, 5}, {2, 50005}}, 60000);
    LineStatistics lines;
    ElementStatistics elements{};
    MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, 5, 1);
    MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, 50005, 2);
    EXPECT_EQ(lines.AcceptedLines, 1);
    EXPECT_EQ(lines.GapCounter, 1);
}

// Entries first filled on a later line divide by the number of accepted lines, not by their own count.
TEST(VerfCoord, ElementMeansDivideByTheAcceptedLines) {
    EastRows setup = MakeShiftedRows({{5, 10}});
    for (int x = 30; x < 32; ++x) {
        Solvaren::Test::SetInk(setup.image, x, 6, true);
    }
    for (int b = 0; b < 5; ++b) {
        for (int x = 10 + 4 * b; x < 12 + 4 * b; ++x) {
            Solvaren::Test::SetInk(setup.image, x, 6, true);
        }
    }
    LineStatistics lines;
    ElementStatistics elements{};
    MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, 10, 5);
    MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, 10, 6);
    ASSERT_EQ(lines.AcceptedLines, 2);
    EXPECT_EQ(lines.MeanElements, 12);
    EXPECT_EQ(elements[1].Count, 2);
    EXPECT_EQ(elements[1].MeanWidth, 2);
    // The sixth bar, seen on the second line only: 2 px over two lines.
    EXPECT_EQ(elements[11].Count, 1);
    EXPECT_EQ(elements[11].MeanWidth, 1);
}

TEST(VerfCoord, MeasureScanLineRuns) {
    EastRows setup = MakeShiftedRows({{5, 10}});
    LineStatistics lines;
    ElementStatistics elements{};
    // From inside the first bar: back to its start, 7 px of space in front (L = 6, counted up to L + 1).
    MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, 11, 5);
    EXPECT_EQ(lines.StartAnchor, IntPoint(10, 5));
    EXPECT_EQ(lines.AcceptedLines, 1);
    // Space in front, five bars, four spaces, the trailing space: 11 run widths.
    EXPECT_EQ(lines.MeanElements, 11);
    EXPECT_EQ(elements[0].MeanWidth, 7);
    EXPECT_EQ(elements[1].MeanWidth, 1);
    for (std::size_t j = 2; j <= 9; ++j) {
        EXPECT_EQ(elements[j].MeanWidth, 2) << j;
    }
    EXPECT_EQ(elements[10].MeanWidth, 7);
    EXPECT_EQ(lines.EndAnchor, IntPoint(34, 5));

    // From a space pixel: the space up to the next bar is the space in front, and no start of the bars.
    LineStatistics fromSpace;
    ElementStatistics spaceElements{};
    MeasureScanLine(setup.image.view, setup.path, setup.params, fromSpace, spaceElements, 4, 5);
    EXPECT_EQ(fromSpace.StartAnchor, IntPoint(-1, -1));
    EXPECT_EQ(spaceElements[0].MeanWidth, 6);
    EXPECT_EQ(spaceElements[1].MeanWidth, 2);
}

// Expects the statistics of two measurings of the same lines to be the same.
void ExpectSameStatistics(const LineStatistics& lines, const ElementStatistics& elements,
                          const LineStatistics& expectedLines, const ElementStatistics& expectedElements) {
    EXPECT_EQ(lines.AcceptedLines, expectedLines.AcceptedLines);
    EXPECT_EQ(lines.GapCounter, expectedLines.GapCounter);
    EXPECT_EQ(lines.StartAnchor, expectedLines.StartAnchor);
    EXPECT_EQ(lines.EndAnchor, expectedLines.EndAnchor);
    EXPECT_EQ(lines.MeanElements, expectedLines.MeanElements);
    EXPECT_EQ(lines.SquaredDeviations, expectedLines.SquaredDeviations);
    for (std::size_t j = 0; j < kElementStatisticCount; ++j) {
        EXPECT_EQ(elements[j].Count, expectedElements[j].Count) << j;
        EXPECT_EQ(elements[j].MeanWidth, expectedElements[j].MeanWidth) << j;
        EXPECT_EQ(elements[j].SquaredDeviations, expectedElements[j].SquaredDeviations) << j;
    }
}

// A line whose runs all fit sixteen bits is kept for the verifications after it; one with a run one pixel longer
// (a bar of 65,536 px) is not, and measuring it again gives the same statistics.
TEST(VerfCoord, ScanLineMemoKeepsRunsOfSixteenBits) {
    struct Row {
        std::string name;
        int bar;
        bool kept;
    };
    for (const Row& row : std::vector<Row>{{"bar of 65,535 px", 65535, true}, {"bar of 65,536 px", 65536, false}}) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> rows(3, std::string(static_cast<std::size_t>(row.bar) + 40, '.'));
        rows[1].replace(10, 2, "##");
        rows[1].replace(14, static_cast<std::size_t>(row.bar), std::string(static_cast<std::size_t>(row.bar), '#'));
        const EastRows setup = ReadEast(rows, 2, 4);
        ScanLineMemo memo;
        memo.Enable(SIZE_MAX);
        RowStretchesMemo stretches;
        const ScanLineMeasure::LineWalk line(setup.image.view, setup.path, setup.params, stretches);
        const int64_t walk = memo.WalkOf(ScanLineWalkKey(setup.image.view, setup.path, setup.params));
        ASSERT_GE(walk, 0);
        LineStatistics first;
        ElementStatistics firstElements{};
        ScanLineMeasure::MeasureLineOnce(line, memo, walk, first, firstElements, 10, 1);
        EXPECT_EQ(memo.Find(walk, 10, 1) != nullptr, row.kept);
        EXPECT_EQ(firstElements[3].MeanWidth, row.bar);
        LineStatistics again;
        ElementStatistics againElements{};
        ScanLineMeasure::MeasureLineOnce(line, memo, walk, again, againElements, 10, 1);
        ExpectSameStatistics(again, againElements, first, firstElements);
    }
}

// The memo keeps a line with the space cap it was measured under, and a verification under another cap takes it
// only where no space reached the lower of the two caps: otherwise the line is measured again and kept under the new
// cap. Either way the statistics are those of a line measured afresh. The row's spaces are 3 (to the image's left
// edge), 2, 9, 5 and 3 px (to its right edge); a cap is the widest space + 5.
TEST(VerfCoord, ScanLineMemoTakesLinesAcrossSpaceCaps) {
    struct Row {
        std::string name;
        uint16_t firstWidest;
        uint16_t thenWidest;
        bool taken;
    };
    const std::vector<Row> rows{
        {"no space near either cap", 10, 20, true},
        {"every space below the lower cap", 10, 5, true},
        {"the 9 px space reaches the lower cap", 10, 2, false},
        {"the kept line was cut at the lower cap", 2, 10, false},
        {"a space as long as the lower cap, kept under it", 4, 10, false},
        {"a space as long as the lower cap, kept under the higher", 5, 4, false},
        {"the same cap", 2, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EastRows setup = ReadEast({std::string(30, '.'), "...##..##.........##.....##...", std::string(30, '.')}, 0,
                                  row.firstWidest);
        ScanLineMemo memo;
        memo.Enable(SIZE_MAX);
        RowStretchesMemo stretches;
        const int64_t walk = memo.WalkOf(ScanLineWalkKey(setup.image.view, setup.path, setup.params));
        ASSERT_GE(walk, 0);
        LineStatistics first;
        ElementStatistics firstElements{};
        const ScanLineMeasure::LineWalk firstLine(setup.image.view, setup.path, setup.params, stretches);
        ScanLineMeasure::MeasureLineOnce(firstLine, memo, walk, first, firstElements, 4, 1);

        setup.path.MaxSpaceWidth = row.thenWidest;
        const ScanLineMeasure::LineWalk thenLine(setup.image.view, setup.path, setup.params, stretches);
        LineStatistics viaMemo;
        ElementStatistics memoElements{};
        ScanLineMeasure::MeasureLineOnce(thenLine, memo, walk, viaMemo, memoElements, 4, 1);
        const ScanLineRuns* kept = memo.Find(walk, 4, 1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->limit, row.taken ? firstLine.limit : thenLine.limit);

        LineStatistics fresh;
        ElementStatistics freshElements{};
        MeasureScanLine(setup.image.view, setup.path, setup.params, fresh, freshElements, 4, 1);
        ExpectSameStatistics(viaMemo, memoElements, fresh, freshElements);
    }
}

// Statistics no line could leave (25 elements over many lines, every position 1 px wide) and a line of a 1 px
// bar, a 30 px space and a 5 px bar: after its first two runs the line is ahead of every position, and the
// matching skips pairs of positions from entry 3 to entry 19, where the next skip would need entry 20.
TEST(VerfCoord, NoSkipBeyondTheTable) {
    std::vector<std::string> rows(8, std::string(90, '.'));
    rows[4].replace(10, 1, "#");
    rows[4].replace(41, 5, "#####");
    const EastRows setup = ReadEast(rows, 0, 40);
    LineStatistics lines;
    lines.MeanElements = 25;
    lines.AcceptedLines = 1000;
    ElementStatistics elements{};
    for (ElementStatistic& e : elements) {
        e = {1, 1.0, 0.0};
    }
    MeasureScanLine(setup.image.view, setup.path, setup.params, lines, elements, 10, 4);
    EXPECT_EQ(lines.AcceptedLines, 1001);
    EXPECT_EQ(elements[1].Count, 2);
    EXPECT_EQ(elements[2].Count, 1);
    EXPECT_EQ(elements[19].Count, 1);
}

TEST(VerfCoord, HostileImagesAndCorners) {
    const Reader1D reader(nullptr);
    Solvaren::Test::ForEachTinyImage([&reader](const tagBITMAP& view, const ScanParameters& params) {
        const int w = view.bmWidth;
        const int h = view.bmHeight;
        for (const Corners& corners :
             {Corners{IntPoint(0, 0), IntPoint(w - 1, 0), IntPoint(w - 1, h - 1), IntPoint(0, h - 1)},
              Corners{IntPoint(INT_MIN, INT_MIN), IntPoint(INT_MAX, INT_MIN), IntPoint(INT_MAX, INT_MAX),
                      IntPoint(INT_MIN, INT_MAX)},
              Corners{}}) {
            ScanPath path;
            path.PrepareScan(view, params);
            path.Corners = corners;
            path.BarsStart = IntPoint(w / 2, h / 2);
            const int status = reader.VerfCoord(view, path, params);
            EXPECT_TRUE(status == 0 || status == -22) << status;
        }
    });
}

} // namespace

namespace {

std::vector<std::string> Transposed(const std::vector<std::string>& rows) {
    std::vector<std::string> columns(rows.front().size(), std::string(rows.size(), '.'));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            columns[x][y] = rows[y][x];
        }
    }
    return columns;
}

IntPoint Swapped(const IntPoint& p) {
    return IntPoint(p.y, p.x);
}

// Measures the lines from every few columns of every row of byRow, and the same lines of byColumn (its image
// turned onto its columns), into statistics of their own, and expects the same statistics after each line.
void ExpectSameLines(const EastRows& byRow, const EastRows& byColumn, int rowCount) {
    LineStatistics rowLines;
    LineStatistics columnLines;
    ElementStatistics rowElements{};
    ElementStatistics columnElements{};
    for (int x = 0; x < byRow.image.view.bmWidth; x += 5) {
        for (int y = 0; y < rowCount; ++y) {
            SCOPED_TRACE(::testing::Message() << "from (" << x << ", " << y << ")");
            MeasureScanLine(byRow.image.view, byRow.path, byRow.params, rowLines, rowElements, x, y);
            MeasureScanLine(byColumn.image.view, byColumn.path, byColumn.params, columnLines, columnElements, y, x);
            // The column walk's anchors, turned back onto the rows.
            LineStatistics turned = columnLines;
            turned.StartAnchor = Swapped(columnLines.StartAnchor);
            turned.EndAnchor = Swapped(columnLines.EndAnchor);
            ExpectSameStatistics(rowLines, rowElements, turned, columnElements);
            ASSERT_FALSE(::testing::Test::HasFailure());
        }
    }
}

} // namespace

// A chain along a row, or along a row with a diagonal step now and then, measures the stretches along the row
// in whole words; the same image turned onto its columns is measured pixel by pixel. Both give the same
// statistics, line after line, from every start, in both directions along the rows: with stretches shorter and
// longer than a word, and with the area ending inside the rows, where a stretch stops at its edge and a start
// may lie outside it.
TEST(VerfCoord, RowWalksAgreeWithPixelSteps) {
    std::mt19937 random(25);
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        bool ink = (random() & 1) != 0;
        while (row.size() < 300) {
            // Short runs, runs of a few bytes and runs of several 64-pixel words.
            const std::size_t length = 1 + random() % (y % 3 == 0 ? 4 : y % 3 == 1 ? 30 : 150);
            row += std::string(length, ink ? '#' : '.');
            ink = !ink;
        }
        rows.push_back(row.substr(0, 300));
    }
    struct Direction {
        std::string name;
        uint8_t along;
        uint8_t down;
        // The diagonal code every 13th step on the rows, and the same step on the turned image; kEast for none.
        uint8_t rowMinor;
        uint8_t columnMinor;
    };
    const std::vector<Direction> directions{
        {"east", kEast, kSouth, kEast, kSouth},
        {"west", kWest, kNorth, kWest, kNorth},
        {"east, now and then down", kEast, kSouth, kSouthEast, kSouthEast},
        {"east, now and then up", kEast, kSouth, kNorthEast, kSouthWest},
        {"west, now and then up", kWest, kNorth, kNorthWest, kNorthWest},
        {"west, now and then down", kWest, kNorth, kSouthWest, kNorthEast},
    };
    const auto chainOf = [](uint8_t major, uint8_t minor, std::size_t every) {
        DirectionChain chain;
        chain.fill(major);
        for (std::size_t i = 6; i < chain.size(); i += every) {
            chain[i] = minor;
        }
        return chain;
    };
    struct Area {
        std::string name;
        // Columns cut off the area on the left and on the right of the rows.
        int left;
        int right;
    };
    const std::vector<Area> areas{{"whole rows", 0, 0}, {"area inside the rows", 5, 11}};
    for (const auto& [name, along, down, rowMinor, columnMinor] : directions) {
        SCOPED_TRACE(name);
        for (const auto& [areaName, cutLeft, cutRight] : areas) {
            SCOPED_TRACE(areaName);
            for (const std::size_t every : {std::size_t{13}, std::size_t{97}}) {
                SCOPED_TRACE(::testing::Message() << "a minor step every " << every);
                for (const uint16_t widest : {uint16_t{3}, uint16_t{40}}) {
                    SCOPED_TRACE(widest);
                    EastRows byRow = ReadEast(rows, widest, widest);
                    byRow.params.Left += cutLeft;
                    byRow.params.Right -= cutRight;
                    byRow.path.DirectionChains[ScanPath::kForwardChain] = chainOf(along, rowMinor, every);
                    byRow.path.MirrorDirectionCodes();
                    EastRows byColumn = ReadEast(Transposed(rows), widest, widest);
                    byColumn.params.Top += cutLeft;
                    byColumn.params.Bottom -= cutRight;
                    byColumn.path.DirectionChains[ScanPath::kForwardChain] = chainOf(down, columnMinor, every);
                    byColumn.path.MirrorDirectionCodes();
                    ExpectSameLines(byRow, byColumn, static_cast<int>(rows.size()));
                }
            }
        }
    }
}
