/*
 * Checks how a symbol gathers rows and loose samples, how it rates its own confidence and how
 * loose samples find their grid row. Rows are kept sorted by distance from the line start, which
 * therefore has to be set before they are added. A loose sample has no row address, so its place
 * is worked out from its distance to an edge, the row height and its cluster; the last two tests
 * cover that sum and the geometry it cannot do without.
 */
#include "readers/pdf417/MicroPDF417Symbol.h"

#include "support/MicroPDF417Rows.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::MicroPDF417CodewordValue;

// A one-column row whose cells start at x, x + 20 and x + 54 on pixel row y.
MicroPDF417RowSample RowAt(int x, int y, bool forward) {
    // The last two arguments are the same for all rows, so these differ only in position and
    // direction.
    return Solvaren::Test::MicroPDF417OneColumnRow({x, y}, forward, 1, 1);
}

TEST(MicroPDF417Symbol, Construction) {
    const MicroPDF417Symbol symbol;
    EXPECT_EQ(symbol.layout.dataColumnCount, 1);
    EXPECT_GE(symbol.looseSamples.capacity(), 512u);
    EXPECT_FALSE(symbol.IsVariantKnown());
    // The grid has no columns until it is resized, although the default layout already has one.
    EXPECT_EQ(symbol.grid.Columns(), 0);
    EXPECT_FALSE(symbol.scanned);
}

TEST(MicroPDF417Symbol, AddRowsKeepsOneRowPerStartInDistanceOrder) {
    MicroPDF417Symbol symbol;
    symbol.lineStart = {10, 0};
    // A backward row starts at its last cell: the one at (10, 30) ends at x 84, far from the line start.
    symbol.AddRows({RowAt(10, 20, true), RowAt(10, 5, true), RowAt(10, 30, false)});
    // The row at (10, 5) comes a second time and is dropped, so six rows given in two batches
    // leave five. The new ones are merged in by distance, not appended.
    symbol.AddRows({RowAt(10, 5, true), RowAt(10, 12, true), RowAt(10, 25, true)});
    std::vector<IntPoint> starts;
    for (const MicroPDF417RowSample& row : symbol.rows) {
        starts.push_back(row.CellAt(row.CellOfPosition(0)).Start());
    }
    EXPECT_EQ(starts, (std::vector<IntPoint>{{10, 5}, {10, 12}, {10, 20}, {10, 25}, {64, 30}}));
    EXPECT_EQ(symbol.rowKeys.size(), 5u);
    // Two rows at equal distances keep the order they came in.
    MicroPDF417Symbol ties;
    // Both rows start 4 pixels from the line start, one below and one above it.
    ties.lineStart = {10, 10};
    ties.AddRows({RowAt(10, 14, true), RowAt(10, 6, true)});
    EXPECT_EQ(ties.rows[0].CellAt(0).Start(), IntPoint(10, 14));
    EXPECT_EQ(ties.rows[1].CellAt(0).Start(), IntPoint(10, 6));

    MicroPDF417LooseSample sample;
    sample.cell = RowAt(3, 4, true).CellAt(1);
    sample.dataColumn = 1;
    // A repeat is dropped both within one call and across calls.
    symbol.AddLooseSamples({sample, sample});
    symbol.AddLooseSamples({sample});
    EXPECT_EQ(symbol.looseSamples.size(), 1u);
}

// The result climbs in steps: 0 without a layout or variant, 20 once the variant is known, 30 with
// corners as well, and the symbol's own confidence only when there is text too.
TEST(MicroPDF417Symbol, GetConfidence) {
    struct Case {
        const char* name;
        int dataColumns, rapOffset;
        bool variant, corners;
        std::string text;
        int expected;
    };
    const std::vector<Case> cases = {
        {"no columns and no offset", 0, 0, true, true, "x", 0},
        {"variant unknown", 1, 8, false, true, "x", 0},
        {"no corners", 1, 8, true, false, "x", 20},
        {"corners, no text", 1, 8, true, true, "", 30},
        {"decoded", 1, 8, true, true, "x", 87},
        {"offset 0 with columns counts", 2, 0, true, true, "x", 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417Symbol symbol;
        symbol.dataColumns = c.dataColumns;
        symbol.rapOffset = c.rapOffset;
        if (c.variant) {
            symbol.variant = MicroPDF417VariantMap.at({1, 11});
        }
        if (c.corners) {
            // One corner that differs from the default is enough for the corners to count as set.
            symbol.corners[2] = {0, 1};
        }
        symbol.decodedText = c.text;
        // Set in every case, so the lower results show that it is ignored until the symbol is
        // decoded.
        symbol.confidence = 87;
        EXPECT_EQ(symbol.GetConfidence(), c.expected);
    }
}

TEST(MicroPDF417Symbol, PlaceLooseSamplesByDistanceFromTheEdge) {
    // (1, 14): left addresses 8..21, cluster offset 3, so row i + 1 carries cluster (3 i + 3) mod 9. The edge runs
    // along y = 0 and rows are 4 px high.
    struct Case {
        const char* name;
        int y;
        int cluster;
        int gridRow; // 0: not placed
    };
    // At y = 9 the distance is 9 / 4 = 2.25 rows, so i = 2, whose cluster is (6 + 3) mod 9 = 0 and
    // whose grid row is 8 + 2 = 10. Cluster 3 belongs to i = 3 and moves the sample to row 11;
    // cluster 6 moves it back to row 9. At y = 53, i = 13 is the last of the 14 rows, so a step
    // further on finds no row.
    const std::vector<Case> cases = {
        {"2.25 rows down, its own cluster", 9, 0, 10},
        {"2.25 rows down, the next row's cluster", 9, 3, 11},
        {"2.25 rows down, the previous row's cluster", 9, 6, 9},
        {"first row, the previous row's cluster: row 0", 1, 0, 0},
        {"last row", 53, 6, 21},
        {"last row, the next row's cluster: past the last", 53, 0, 0},
        {"past the last row", 56, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417Symbol symbol;
        symbol.variant = MicroPDF417VariantMap.at({1, 14});
        symbol.rowHeight = 4;
        symbol.columnDirection = {0, 1};
        MicroPDF417LooseSample sample;
        sample.cell.SetPoints({30, c.y}, {64, c.y});
        sample.cell.value = MicroPDF417CodewordValue(c.cluster, 77);
        sample.dataColumn = 1;
        symbol.AddLooseSamples({sample});
        MicroPDF417CodewordGrid grid;
        grid.Resize(1);
        EXPECT_EQ(PlaceLooseSamplesInGrid(symbol, {0, 0}, {10, 0}, grid), c.gridRow != 0);
        // All 52 addresses are looked at, so a sample placed in a second row would be noticed too.
        for (int row = 1; row <= 52; ++row) {
            EXPECT_EQ(grid.At(row, 1).count(77), row == c.gridRow ? 1u : 0u) << "grid row " << row;
        }
        if (c.gridRow != 0) {
            EXPECT_EQ(grid.At(c.gridRow, 1).at(77).confidenceSum, 100);
        }
    }
}

// The sample is the one that lands in grid row 10 in the test above, so each refusal comes from
// the one thing the case changes.
TEST(MicroPDF417Symbol, PlaceLooseSamplesWithoutGeometryPlacesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double rowHeight;
        IntPoint columnDirection;
        bool samples;
    };
    // A height of 0 cannot be divided by, and NaN compares false with everything, so a plain test
    // for too small a height would let it through. A column direction parallel to the edge never
    // leads away from it, which leaves no distance to count rows by.
    const std::vector<Case> cases = {
        {"no loose samples", 4, {0, 1}, false},
        {"row height 0", 0, {0, 1}, true},
        {"row height NaN", nan, {0, 1}, true},
        {"row height infinite", inf, {0, 1}, true},
        {"row height negative", -4, {0, 1}, true},
        {"no column direction yet", 4, {0, 0}, true},
        {"column parallel to the edge", 4, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417Symbol symbol;
        symbol.variant = MicroPDF417VariantMap.at({1, 14});
        symbol.rowHeight = c.rowHeight;
        symbol.columnDirection = c.columnDirection;
        if (c.samples) {
            MicroPDF417LooseSample sample;
            sample.cell.SetPoints({30, 9}, {64, 9});
            sample.cell.value = MicroPDF417CodewordValue(0, 77);
            sample.dataColumn = 1;
            symbol.AddLooseSamples({sample});
        }
        MicroPDF417CodewordGrid grid;
        grid.Resize(1);
        EXPECT_FALSE(PlaceLooseSamplesInGrid(symbol, {0, 0}, {10, 0}, grid));
        for (const MicroPDF417CodewordGrid::Cell& cell : grid.Cells()) {
            EXPECT_TRUE(cell.empty());
        }
    }
}

}} // namespace
} // namespace Solvaren
