#include "readers/pdf417/MicroPDF417Detection.h"

#include "readers/pdf417/MicroPDF417CodewordGrid.h"
#include "readers/pdf417/MicroPDF417RapFinder.h"
#include "readers/pdf417/MicroPDF417Symbol.h"
#include "readers/pdf417/MicroPDF417VariantTally.h"
#include "support/BitmapGrid.h"
#include "support/MicroPDF417RapScans.h"
#include "support/MicroPDF417Rows.h"
#include "support/SanitizerBuild.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::MicroPDF417CodewordValue;
using Solvaren::Test::ScanMicroPDF417Raps;
using Solvaren::Test::TrackMicroPDF417RapColumns;

MicroPDF417RowSample OneColumnRow(IntPoint start, int left, int right) {
    return Solvaren::Test::MicroPDF417OneColumnRow(start, true, left, right);
}

TEST(MicroPDF417Detection, GetByNumCwColumns) {
    for (unsigned columns = 1; columns <= 4; ++columns) {
        EXPECT_EQ(GetByNumCwColumns(columns).dataColumnCount, static_cast<int>(columns));
    }
    for (unsigned columns : {0u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(std::to_string(columns));
        try {
            GetByNumCwColumns(columns);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "GetByNumCwColumns failed");
        }
    }
}

TEST(MicroPDF417Detection, SetRowDirection) {
    IntPoint out(7, 7);
    EXPECT_FALSE(SetRowDirection({0, 0}, true, &out));
    EXPECT_EQ(out, IntPoint(7, 7));
    ASSERT_TRUE(SetRowDirection({0, 1}, true, &out));
    EXPECT_EQ(out, IntPoint(1, 0));
    ASSERT_TRUE(SetRowDirection({0, 1}, false, &out));
    EXPECT_EQ(out, IntPoint(-1, 0));
    ASSERT_TRUE(SetRowDirection({1, 3}, true, &out));
    EXPECT_EQ(out, IntPoint(3, -1));
}

TEST(MicroPDF417Detection, ModuleWidths) {
    std::vector<MicroPDF417RowSample> rows;
    double width = 9;
    EXPECT_FALSE(AverageRowModuleWidth(rows, &width));
    std::vector<double> widths(3, 0.0);
    EXPECT_FALSE(ComputeColumnModuleWidths(rows, true, &widths));
    rows.push_back(OneColumnRow({0, 0}, 1, 9));
    rows.push_back(OneColumnRow({0, 5}, 2, 10));
    rows[1].CellAt(2).value = -1;
    // The second row lacks a RAP and is not usable.
    ASSERT_TRUE(AverageRowModuleWidth(rows, &width));
    EXPECT_DOUBLE_EQ(width, 2.0);
    rows[0].CellAt(0).value = -1;
    width = 9;
    EXPECT_FALSE(AverageRowModuleWidth(rows, &width));
    EXPECT_DOUBLE_EQ(width, 9.0);

    // Per element: RAPs over 10 modules, codewords over 17, undecoded cells left out.
    ASSERT_TRUE(ComputeColumnModuleWidths(rows, true, &widths));
    EXPECT_EQ(widths, (std::vector<double>{2.0, 2.0, 2.0}));
    std::vector<double> none;
    EXPECT_TRUE(ComputeColumnModuleWidths(rows, true, &none));

    // Four data columns read backward: reading positions run from the right RAP (cell 6) to the left RAP.
    MicroPDF417RowSample four;
    four.Init(MicroPDF417LayoutTable[3], false);
    const double modules[7] = {10, 17, 17, 10, 17, 17, 10};
    const double pixels[7] = {3, 3, 3, 0, 2, 2, 2};
    IntPoint at(500, 0);
    for (int i = 6; i >= 0; --i) {
        const IntPoint end(at.x - static_cast<int>(modules[i] * pixels[i]), 0);
        four.CellAt(i).SetPoints(at, end);
        four.CellAt(i).value =
            pixels[i] != 0 ? (four.kinds[static_cast<std::size_t>(i)] == 0 ? MicroPDF417CodewordValue(0, 1) : 1) : -1;
        at = end;
    }
    struct Case {
        const char* name;
        bool leading;
        std::vector<double> expected;
    };
    // The centre RAP is filled from its neighbours; with the layout turned round (leading flag clear while the row
    // reads backward) the gap sits at logical position 3 either way.
    const std::vector<Case> cases = {
        {"trailing edge", false, {3, 3, 3, 2.5, 2, 2, 2}},
        {"leading edge", true, {2, 2, 2, 2.5, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> out(7, 0.0);
        ASSERT_TRUE(ComputeColumnModuleWidths({four}, c.leading, &out));
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_NEAR(out[i], c.expected[i], 0.06) << "entry " << i;
        }
    }
    // Gaps without two decoded neighbours are extrapolated from the two entries before them, filled ones included:
    // logical positions 5 and 6 (entries 1 and 0) follow 2.5 and 3.
    four.CellAt(0).value = -1;
    four.CellAt(1).value = -1;
    std::vector<double> out(7, 0.0);
    ASSERT_TRUE(ComputeColumnModuleWidths({four}, false, &out));
    EXPECT_NEAR(out[3], 2.5, 0.06);
    EXPECT_NEAR(out[1], 3.5, 0.06);
    EXPECT_NEAR(out[0], 4, 0.06);
}

TEST(MicroPDF417Detection, FindColumnDirection) {
    const MicroPDF417Layout& layout = MicroPDF417LayoutTable[0];
    const auto rowsAt = [](const std::vector<IntPoint>& points) {
        std::vector<MicroPDF417RowSample> rows;
        for (const IntPoint& p : points) {
            rows.push_back(OneColumnRow(p, 1, 9));
        }
        return rows;
    };
    // Pairs taken from the outside in: (1, 10), (2, 9), ... each pair's direction far from the one before.
    const std::vector<IntPoint> zigzag = {{0, -10}, {0, 0},    {0, 10},  {0, 20},   {0, 30},   {0, 40},  {0, 50},
                                          {10, 60}, {-20, 70}, {30, 80}, {-40, 90}, {50, 100}, {0, 110}, {30, 200}};
    std::vector<MicroPDF417RowSample> rows = rowsAt(zigzag);
    // The first and last rows are not valid: the search starts inside them, the fallback uses them anyway.
    rows.front().CellAt(0).value = -1;
    rows.back().CellAt(0).value = -1;
    IntPoint out;
    ASSERT_TRUE(FindColumnDirection(layout, 0, rows, &out));
    EXPECT_EQ(out, IntPoint(1, 7));

    // Six rows give two rounds before the pairs meet, and then no direction.
    std::vector<MicroPDF417RowSample> six = rowsAt({{0, 0}, {0, 10}, {0, 20}, {-20, 70}, {30, 80}, {0, 110}});
    out = {5, 5};
    EXPECT_FALSE(FindColumnDirection(layout, 0, six, &out));
    EXPECT_EQ(out, IntPoint(5, 5));

    // A straight column: the bisector of the first two directions.
    std::vector<MicroPDF417RowSample> straight = rowsAt({{0, 0}, {1, 10}, {2, 20}, {3, 30}});
    ASSERT_TRUE(FindColumnDirection(layout, 0, straight, &out));
    EXPECT_EQ(out, IntPoint(1, 10));
    // Too few rows, an element past the layout, rows of another layout.
    EXPECT_FALSE(FindColumnDirection(layout, 0, rowsAt({{0, 0}}), &out));
    EXPECT_FALSE(FindColumnDirection(layout, 3, straight, &out));
    EXPECT_FALSE(FindColumnDirection(MicroPDF417LayoutTable[1], 0, straight, &out));
    // Three rows: no inner pair.
    EXPECT_FALSE(FindColumnDirection(layout, 0, rowsAt({{0, 0}, {0, 10}, {0, 20}}), &out));
}

TEST(MicroPDF417Detection, RowHeightAndColumnEnds) {
    // (1, 11): left addresses 1..11. Right RAPs of address 30 are decoded but outside the right column's range.
    const MicroPDF417VariantKey key{1, 11};
    const MicroPDF417Layout& layout = MicroPDF417LayoutTable[0];
    std::vector<MicroPDF417RowSample> rows = {OneColumnRow({5, 0}, 1, 30), OneColumnRow({5, 10}, 2, 30),
                                              OneColumnRow({5, 12}, 2, 30), OneColumnRow({5, 30}, 4, 30)};
    double height = 4;
    // Three row numbers in one column: two pairs.
    EXPECT_FALSE(EstimateRowHeight(key, layout, rows, &height));
    EXPECT_EQ(height, 4);
    rows.push_back(OneColumnRow({5, 40}, 5, 30));
    ASSERT_TRUE(EstimateRowHeight(key, layout, rows, &height));
    EXPECT_DOUBLE_EQ(height, 10);
    EXPECT_FALSE(EstimateRowHeight({0, 0}, layout, rows, &height));
    EXPECT_FALSE(EstimateRowHeight({1, 12}, layout, rows, &height));

    IntPoint first(1, 1);
    IntPoint last(2, 2);
    ASSERT_TRUE(EstimateRapColumnEnds(key, 1, layout, {0, 1}, rows, &first, 2, 10, &last, 300));
    // One module above the first row: y -2 rounds (add 0.5, truncate) to -1.
    EXPECT_EQ(first, IntPoint(5, -1));
    EXPECT_EQ(last, IntPoint(5, 112));

    // Estimates that fail leave both ends as they were: wild row heights among them, which would put the ends a
    // million pixels out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        MicroPDF417VariantKey key;
        int kind;
        double rowHeight;
        std::size_t rows;
    };
    const std::vector<Case> failures = {
        {"row height 10^5", key, 1, 1e5, 5}, {"row height -10^5", key, 1, -1e5, 5},
        {"row height NaN", key, 1, nan, 5},  {"no such variant", {1, 12}, 1, 10, 5},
        {"no key", {0, 0}, 1, 10, 5},        {"kind 0", key, 0, 10, 5},
        {"no centre column", key, 3, 10, 5}, {"right RAPs outside the column", key, 2, 10, 5},
        {"two rows", key, 1, 10, 2},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        const std::vector<MicroPDF417RowSample> some(rows.begin(), rows.begin() + static_cast<long>(c.rows));
        EXPECT_FALSE(EstimateRapColumnEnds(c.key, c.kind, layout, {0, 1}, some, &first, 2, c.rowHeight, &last, 300));
        EXPECT_EQ(first, IntPoint(5, -1));
        EXPECT_EQ(last, IntPoint(5, 112));
    }
}

TEST(MicroPDF417Detection, ComputeSymbolCorners) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(400, 200, false);
    const MicroPDF417Layout& four = MicroPDF417LayoutTable[3];
    struct Case {
        const char* name;
        IntPoint rowDirection;
        bool leading;
        IntPoint start, end;
        std::vector<IntPoint> edges, corners;
    };
    // W = 3 x 10 + 4 x 17 = 98 modules of 2 px: the far corners lie 101 modules from the near ones.
    const std::vector<Case> cases = {
        {"leading edge",
         {1, 0},
         true,
         {100, 50},
         {100, 150},
         {{100, 150}, {100, 50}, {298, 50}, {298, 150}},
         {{98, 150}, {98, 50}, {300, 50}, {300, 150}}},
        {"trailing edge",
         {-1, 0},
         false,
         {300, 50},
         {300, 150},
         {{104, 150}, {104, 50}, {302, 50}, {302, 150}},
         {{102, 150}, {102, 50}, {304, 50}, {304, 150}}},
        {"clamped into the image",
         {1, 0},
         true,
         {-1, 0},
         {-1, 250},
         {{-1, 250}, {-1, 0}, {197, 0}, {197, 250}},
         {{0, 199}, {0, 0}, {199, 0}, {199, 199}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntPoint edges[4];
        IntPoint corners[4];
        ASSERT_TRUE(
            ComputeSymbolCorners(image.view, four, c.rowDirection, c.leading, c.start, c.end, 2, edges, corners));
        EXPECT_EQ(std::vector<IntPoint>(edges, edges + 4), c.edges);
        EXPECT_EQ(std::vector<IntPoint>(corners, corners + 4), c.corners);
    }
    IntPoint edges[4];
    IntPoint corners[4] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    EXPECT_FALSE(ComputeSymbolCorners(image.view, four, {1, 0}, true, {0, 0}, {0, 9}, 0, edges, corners));
    EXPECT_FALSE(ComputeSymbolCorners(image.view, four, {0, 0}, true, {0, 0}, {0, 9}, 2, edges, corners));
    EXPECT_FALSE(ComputeSymbolCorners(image.view, four, {1, 0}, true, {3, 3}, {3, 3}, 2, edges, corners));
    EXPECT_EQ(corners[0], IntPoint(1, 1));
}

TEST(MicroPDF417Detection, InitFromDetectionNeedsKeysAndRows) {
    MicroPDF417Detection detection;
    detection.dataColumns = 1;
    detection.rapOffset = 8;
    detection.rows = {OneColumnRow({5, 0}, 1, 9), OneColumnRow({5, 10}, 2, 10), OneColumnRow({5, 20}, 3, 11)};
    struct Case {
        const char* name;
        std::vector<MicroPDF417VariantKey> keys;
        std::size_t rows;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no key", {}, 3, false},          {"four keys", {{1, 11}, {1, 24}, {1, 28}, {1, 14}}, 3, false},
        {"two rows", {{1, 11}}, 2, false}, {"a key not in the variant map", {{1, 12}}, 3, false},
        {"one key", {{1, 11}}, 3, true},   {"three keys", {{1, 11}, {1, 24}, {1, 28}}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417Detection d = detection;
        d.keys = c.keys;
        d.rows.resize(c.rows);
        MicroPDF417Symbol symbol;
        EXPECT_EQ(MicroPDF417Symbol::InitFromDetection(d, symbol), c.expected);
        if (c.expected) {
            EXPECT_EQ(symbol.IsVariantKnown(), c.keys.size() == 1);
            EXPECT_EQ(symbol.rows.size(), 3u);
            EXPECT_TRUE(symbol.rowKeys.empty());
            EXPECT_DOUBLE_EQ(symbol.moduleWidth, 2.0);
            EXPECT_DOUBLE_EQ(symbol.rowHeight, 4.0);
            EXPECT_EQ(symbol.columnModuleWidths, (std::vector<double>{2.0, 2.0, 2.0}));
        }
    }
    // A column count with no layout throws.
    MicroPDF417Detection bad = detection;
    bad.keys = {{1, 11}};
    bad.dataColumns = 5;
    MicroPDF417Symbol symbol;
    EXPECT_THROW(MicroPDF417Symbol::InitFromDetection(bad, symbol), std::runtime_error);
}

TEST(MicroPDF417Detection, CoincidingLineEndsSampleNothing) {
    const Solvaren::Test::MicroPDF417ZintImage symbol =
        Solvaren::Test::MakeMicroPDF417ZintImage({1, 11, 1}, "1.5", "micropdf417-detect");
    MicroPDF417RapLine line;
    line.start = line.end = {symbol.box.left, symbol.box.top + 5};
    line.moduleWidth = 3;
    line.leadingEdge = true;
    MicroPDF417Detection detection;
    detection.dataColumns = 7;
    EXPECT_FALSE(DetectMicroPDF417Symbol(symbol.image.view, line, &detection));
    EXPECT_EQ(detection.dataColumns, 7);
    // Down the column, the walk reads the symbol.
    line.end.y = symbol.box.bottom;
    EXPECT_TRUE(DetectMicroPDF417Symbol(symbol.image.view, line, &detection));
    EXPECT_EQ(detection.dataColumns, 1);
}

// The candidate lines of the RAP finder at one scan angle: those of the hits read along the scan, then those of
// the hits read against it.
std::vector<MicroPDF417RapLine> FinderLines(const tagBITMAP& image, int angle) {
    const IntRect area{0, 0, image.bmWidth, image.bmHeight};
    std::vector<MicroPDF417RapHit> forward;
    std::vector<MicroPDF417RapHit> backward;
    ScanMicroPDF417Raps(angle, area, image, 1, &forward, &backward);
    std::vector<MicroPDF417RapLine> lines;
    for (const auto& [hits, trackAngle, reversed] :
         {std::tuple{&forward, angle, false}, std::tuple{&backward, (angle + 180) % 360, true}}) {
        std::vector<MicroPDF417RapColumn> columns;
        if (TrackMicroPDF417RapColumns(trackAngle, area, *hits, &columns)) {
            BuildMicroPDF417RapLines(image, trackAngle, reversed, columns, &lines);
        }
    }
    return lines;
}

// Where the corners of the symbol's own frame land in an image turned clockwise by zint's --rotate, as points of
// the ink box: bottom-left, top-left, top-right, bottom-right.
std::vector<IntPoint> TurnedFrame(const IntRect& box, int turn) {
    const IntPoint tl(box.left, box.top);
    const IntPoint tr(box.right, box.top);
    const IntPoint br(box.right, box.bottom);
    const IntPoint bl(box.left, box.bottom);
    switch (turn) {
    case 90:
        return {tl, tr, br, bl};
    case 180:
        return {tr, br, bl, tl};
    case 270:
        return {br, bl, tl, tr};
    default:
        return {bl, tl, tr, br};
    }
}

// Distance of a point from the symbol's left edge, measured in its own frame.
int FromLeftEdge(const IntRect& box, int turn, const IntPoint& p) {
    switch (turn) {
    case 90:
        return p.y - box.top;
    case 180:
        return box.right - p.x;
    case 270:
        return box.bottom - p.y;
    default:
        return p.x - box.left;
    }
}

// Every variant at both scales and in every quarter turn: the leading-edge line along the left RAP column (else the
// trailing one along the right column) is detected and scanned into the symbol's variant, its corners and a grid
// holding every codeword of the zint dump, and decoded.
TEST(MicroPDF417Detection, ZintSymbolsOfEveryVariantInEveryQuarterTurn) {
    std::vector<std::string> fromTheRight;
    for (const Solvaren::Test::MicroPDF417VariantCase& variantCase : Solvaren::Test::MicroPDF417VariantSweep()) {
        const std::vector<Solvaren::Test::MicroPDF417DumpRow> dump = Solvaren::Test::ReadMicroPDF417Dump(
            Solvaren::Test::MicroPDF417Args(variantCase.columns, variantCase.characters));
        std::vector<int> expected;
        for (const Solvaren::Test::MicroPDF417DumpRow& row : dump) {
            for (const Solvaren::Test::MicroPDF417DumpElement* element : row.Codewords()) {
                expected.push_back(element->value);
            }
        }
        const MicroPDF417VariantKey key{variantCase.columns, variantCase.rows};
        for (const char* scale : {"1", "1.5"}) {
            for (int turn : {0, 90, 180, 270}) {
                const Solvaren::Test::MicroPDF417ZintImage symbol = Solvaren::Test::MakeMicroPDF417ZintImage(
                    variantCase, scale, "micropdf417-detect", {"--rotate=" + std::to_string(turn)});
                SCOPED_TRACE(symbol.name);
                const tagBITMAP& image = symbol.image.view;
                const IntRect& box = symbol.box;
                const int module = symbol.module;
                const int width = turn % 180 == 0 ? box.right - box.left : box.bottom - box.top;
                const std::vector<MicroPDF417RapLine> lines = FinderLines(image, turn % 180 == 0 ? 0 : 270);
                const MicroPDF417RapLine* chosen = nullptr;
                for (bool leading : {true, false}) {
                    for (const MicroPDF417RapLine& line : lines) {
                        const IntPoint middle((line.start.x + line.end.x) / 2, (line.start.y + line.end.y) / 2);
                        const int edge = leading ? 0 : width - module;
                        if (chosen == nullptr && line.leadingEdge == leading &&
                            std::abs(FromLeftEdge(box, turn, middle) - edge) <= module) {
                            chosen = &line;
                        }
                    }
                }
                ASSERT_NE(chosen, nullptr);
                if (!chosen->leadingEdge && turn == 0) {
                    fromTheRight.push_back(symbol.name);
                }
                MicroPDF417Detection detection;
                ASSERT_TRUE(DetectMicroPDF417Symbol(image, *chosen, &detection));
                MicroPDF417Symbol found;
                ASSERT_TRUE(MicroPDF417Symbol::InitFromDetection(detection, found));
                ASSERT_TRUE(found.Scan());
                EXPECT_EQ(MicroPDF417VariantKey(found.variant.dataColumns, found.variant.rows), key);

                MicroPDF417CodewordGrid grid;
                ASSERT_TRUE(grid.Resize(found.dataColumns));
                const int gridKey[2] = {found.dataColumns, found.rapOffset};
                for (const MicroPDF417RowSample& row : found.rows) {
                    PlaceRowInGrid(grid, row, gridKey, nullptr);
                }
                const std::vector<MicroPDF417ExtractedCodeword> codewords =
                    ExtractCodewords(grid, found.variant.leftFirst, found.variant.leftLast);
                ASSERT_EQ(codewords.size(), expected.size());
                for (std::size_t i = 0; i < codewords.size(); ++i) {
                    EXPECT_EQ(codewords[i].value, expected[i]) << "codeword " << i;
                    EXPECT_EQ(codewords[i].confidence, 100) << "codeword " << i;
                    EXPECT_EQ(codewords[i].position, static_cast<int>(i));
                }

                // The rows decode to zint's data.
                ASSERT_TRUE(found.Decode());
                EXPECT_EQ(found.decodedText, Solvaren::Test::MicroPDF417Args(1, variantCase.characters).back());
                EXPECT_EQ(found.GetConfidence(), 100);

                const std::vector<IntPoint> frame = TurnedFrame(box, turn);
                for (std::size_t i = 0; i < 4; ++i) {
                    EXPECT_LE(std::abs(found.corners[i].x - frame[i].x), 2 * module) << "corner " << i + 1;
                    EXPECT_LE(std::abs(found.corners[i].y - frame[i].y), 2 * module) << "corner " << i + 1;
                }
            }
        }
    }
    // Only the 4 x 6 symbol's left RAP column gives no leading-edge line (five of its six first codewords start
    // with a one-module bar).
    EXPECT_EQ(fromTheRight,
              (std::vector<std::string>{"micropdf417-detect-4x6-scale10", "micropdf417-detect-4x6-scale1.50"}));
}

TEST(MicroPDF417Detection, CornersOfTheSmallestText) {
    const Solvaren::Test::ImageView symbol = Solvaren::Test::ZintImageView(
        {"-b", "84", "--quietzones", "--scale=1.5", "-d", "MicroPDF417"}, "micropdf417-text");
    ASSERT_EQ(symbol.view.bmWidth, 120);
    ASSERT_EQ(symbol.view.bmHeight, 108);
    const std::vector<MicroPDF417RapLine> lines = FinderLines(symbol.view, 0);
    const MicroPDF417RapLine* chosen = nullptr;
    for (const MicroPDF417RapLine& line : lines) {
        if (line.leadingEdge && chosen == nullptr) {
            chosen = &line;
        }
    }
    ASSERT_NE(chosen, nullptr);
    MicroPDF417Detection detection;
    ASSERT_TRUE(DetectMicroPDF417Symbol(symbol.view, *chosen, &detection));
    MicroPDF417Symbol found;
    ASSERT_TRUE(MicroPDF417Symbol::InitFromDetection(detection, found));
    ASSERT_TRUE(found.Scan());
    EXPECT_EQ(MicroPDF417VariantKey(found.variant.dataColumns, found.variant.rows), MicroPDF417VariantKey(1, 17));
    const std::vector<IntPoint> near = {{0, 107}, {0, 0}, {119, 0}, {119, 107}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(found.corners[i].x - near[i].x), 1) << "corner " << i + 1 << " " << found.corners[i].x;
        EXPECT_LE(std::abs(found.corners[i].y - near[i].y), 1) << "corner " << i + 1 << " " << found.corners[i].y;
    }
    EXPECT_TRUE(found.Scan());

    // A row height a hundred thousand pixels off: the first estimate of the column's ends fails and keeps the
    // candidate line, the row height is measured, and the scan ends where it did.
    MicroPDF417Symbol wild;
    ASSERT_TRUE(MicroPDF417Symbol::InitFromDetection(detection, wild));
    wild.rowHeight = 1e5;
    ASSERT_TRUE(wild.Scan());
    EXPECT_NEAR(wild.rowHeight, found.rowHeight, 1e-9);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(wild.corners[i], found.corners[i]) << "corner " << i + 1;
    }
}

TEST(MicroPDF417Detection, HostileImages) {
    const std::vector<OwnedBitmap> images =
        Solvaren::Test::HostileBitmaps(Solvaren::Test::kSanitizerBuild ? 500 : 2000);
    for (const OwnedBitmap& image : images) {
        SCOPED_TRACE(std::to_string(image.view.bmWidth) + " x " + std::to_string(image.view.bmHeight));
        for (int angle : {0, 270, 45, 315}) {
            for (const MicroPDF417RapLine& line : FinderLines(image.view, angle)) {
                MicroPDF417Detection detection;
                if (!DetectMicroPDF417Symbol(image.view, line, &detection)) {
                    continue;
                }
                MicroPDF417Symbol symbol;
                if (MicroPDF417Symbol::InitFromDetection(detection, symbol) && symbol.Scan()) {
                    for (const IntPoint& corner : symbol.corners) {
                        EXPECT_TRUE(corner.x >= 0 && corner.x < image.view.bmWidth);
                        EXPECT_TRUE(corner.y >= 0 && corner.y < image.view.bmHeight);
                    }
                }
            }
        }
    }
}

// The symbol seen from its left RAP column and from its right one, damaged so that each sighting lacks codewords
// the other has: neither decodes alone, and the later one decodes with the earlier one's grid, as the reader
// merges a sighting with a pending one.
TEST(MicroPDF417Detection, SightingsFromBothEdgesDecodeOnlyMerged) {
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(Solvaren::Test::MicroPDF417TwoSightingsDib());
    std::vector<MicroPDF417Symbol> sightings;
    for (const MicroPDF417RapLine& line : FinderLines(image.view, 0)) {
        MicroPDF417Detection detection;
        MicroPDF417Symbol symbol;
        if (DetectMicroPDF417Symbol(image.view, line, &detection) &&
            MicroPDF417Symbol::InitFromDetection(detection, symbol) && symbol.Scan()) {
            SCOPED_TRACE(line.leadingEdge ? "from the left" : "from the right");
            EXPECT_EQ(MicroPDF417VariantKey(symbol.variant.dataColumns, symbol.variant.rows),
                      MicroPDF417VariantKey(4, 10));
            EXPECT_FALSE(symbol.Decode());
            EXPECT_EQ(symbol.GetConfidence(), 30);
            sightings.push_back(symbol);
        }
    }
    ASSERT_EQ(sightings.size(), 2u);
    ASSERT_TRUE(sightings[1].DecodeMerged(sightings[0].grid));
    EXPECT_EQ(sightings[1].decodedText, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI");
    EXPECT_EQ(sightings[1].GetConfidence(), 50);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
