#include "readers/datamatrix/DataMatrixFinderSides.h"

#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::SetInk;

void Fill(OwnedBitmap& bitmap, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            SetInk(bitmap, x, y, true);
        }
    }
}

struct SidesRun {
    bool accepted = false;
    std::array<IntPoint, 4> corners{};
    double La = 0;
    double Lb = 0;
    double m = 0;
    int edgeRunLength = 0;
};

SidesRun Locate(const tagBITMAP& view, const DataMatrixFinderHit& hit, int mode = 0) {
    ReaderDataMatrix reader(nullptr);
    reader.minimumEdgeLength = 16;
    SidesRun run;
    int I = -1;
    int R = 0;
    auto& [c0, c1, c2, c3] = run.corners;
    run.accepted = LocateFinderSides(reader, view, hit, c0, c1, c2, c3, run.Lb, run.La, run.m, I, R, mode, 0);
    run.edgeRunLength = reader.edgeRunLength;
    return run;
}

// A vertical side 4 px thick from row 10 down to the bottom row of a 60 px horizontal side; the finder saw its
// outer edge. The traced length |A B| runs from the first to the last ink row.
TEST(DataMatrixFinderSides, SixteenPixelMinimumOnADrawnL) {
    struct Row {
        int traced; // |A B|: the vertical side spans traced + 1 rows
        bool accepted;
    };
    for (const Row& row : std::vector<Row>{{16, true}, {15, false}, {40, true}}) {
        SCOPED_TRACE(row.traced);
        OwnedBitmap l = BitmapFilled(100, 100, false);
        const int bottom = 10 + row.traced;
        Fill(l, 10, 10, 13, bottom);
        Fill(l, 10, bottom - 3, 69, bottom);
        DataMatrixFinderHit hit;
        hit.points[0] = IntPoint(10, 12);
        hit.points[1] = IntPoint(10, bottom - 2);
        hit.points[5] = IntPoint(10, bottom);
        hit.points[7] = IntPoint(69, bottom);
        const SidesRun run = Locate(l.view, hit);
        EXPECT_EQ(run.accepted, row.accepted);
        if (row.accepted) {
            // The corners a pixel inside the ink ends, as the refinement expects them.
            EXPECT_EQ(run.La, row.traced - 1);
            EXPECT_EQ(run.corners[3], IntPoint(10, bottom - 1));
            EXPECT_EQ(run.m, 4);
            EXPECT_EQ(run.edgeRunLength, 1) << "modules of 5 px or less: one sweep";
        }
    }
}

// The finder's hit lies on the vertical side, its ends exchanged when the other side runs to the left. Wherever
// the vertex is, the corners come out in the turning-rule order: dir(c3, c2) is dir(c0, c3) turned by
// (x, y) -> (y, -x).
TEST(DataMatrixFinderSides, CornerOrderForEveryVertex) {
    struct Row {
        std::string name;
        bool vertexAtTop;
        bool secondSideRight;
    };
    const std::vector<Row> rows{{"vertex bottom left", false, true},
                                {"vertex top left", true, true},
                                {"vertex bottom right", false, false},
                                {"vertex top right", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap l = BitmapFilled(120, 120, false);
        const int left = 20;
        const int right = 89;
        const int top = 20;
        const int bottom = 79;
        const int x = row.secondSideRight ? left : right;
        const int y = row.vertexAtTop ? top : bottom;
        Fill(l, row.secondSideRight ? left : right - 4, top, row.secondSideRight ? left + 4 : right, bottom);
        Fill(l, left, row.vertexAtTop ? top : bottom - 4, right, row.vertexAtTop ? top + 4 : bottom);
        const IntPoint vertex(x, y);
        const IntPoint vertical(x, row.vertexAtTop ? bottom : top);
        const IntPoint horizontal(row.secondSideRight ? right : left, y);
        DataMatrixFinderHit hit;
        hit.points[0] = IntPoint(x, top + 10);
        hit.points[1] = IntPoint(x, bottom - 10);
        hit.points[4] = IntPoint(x, top);
        hit.points[5] = IntPoint(x, bottom);
        hit.points[7] = horizontal;
        if (!row.secondSideRight) {
            std::swap(hit.points[0], hit.points[1]);
            std::swap(hit.points[4], hit.points[5]);
        }
        const SidesRun run = Locate(l.view, hit);
        ASSERT_TRUE(run.accepted);
        const auto& [c0, c1, c2, c3] = run.corners;
        IntPoint turned;
        turned.SetDirectionBetween(vertical, vertex);
        turned.Rotate90();
        IntPoint along;
        along.SetDirectionBetween(vertex, horizontal);
        // Which far end is c0 follows from the rule.
        const bool verticalFirst = turned == along;
        const IntPoint expected0 = verticalFirst ? vertical : horizontal;
        const IntPoint expected2 = verticalFirst ? horizontal : vertical;
        auto near = [](const IntPoint& a, const IntPoint& b) {
            return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2;
        };
        EXPECT_TRUE(near(c3, vertex)) << c3.x << "," << c3.y;
        EXPECT_TRUE(near(c0, expected0)) << c0.x << "," << c0.y;
        EXPECT_TRUE(near(c2, expected2)) << c2.x << "," << c2.y;
        EXPECT_NEAR(run.m, 5, 1);
    }
}

// Ink beside a gap within 50 px holds it together; a gap with nothing beside it breaks the side.
TEST(DataMatrixFinderSides, GapBridgedByInkBeside) {
    OwnedBitmap image = BitmapFilled(300, 100, false);
    Fill(image, 120, 10, 123, 40);
    Fill(image, 120, 46, 123, 80);
    const IntPoint gap(120, 41);
    EXPECT_FALSE(IsGapBridged(image.view, gap, IntPoint(0, 1), IntPoint(1, 0), 5)) << "nothing beside";
    Fill(image, 160, 38, 163, 50);
    EXPECT_TRUE(IsGapBridged(image.view, gap, IntPoint(0, 1), IntPoint(1, 0), 5));
    EXPECT_FALSE(IsGapBridged(image.view, gap, IntPoint(0, 1), IntPoint(-1, 0), 5)) << "the other way";
    Fill(image, 190, 38, 193, 50);
    EXPECT_TRUE(IsGapBridged(image.view, gap, IntPoint(0, 1), IntPoint(1, 0), 5)) << "the nearer ink counts";
    OwnedBitmap far = BitmapFilled(300, 100, false);
    Fill(far, 120, 10, 123, 40);
    Fill(far, 175, 38, 178, 50);
    EXPECT_FALSE(IsGapBridged(far.view, gap, IntPoint(0, 1), IntPoint(1, 0), 5)) << "ink 55 px away";
}

}} // namespace
