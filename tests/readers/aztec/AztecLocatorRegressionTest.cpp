#include "readers/aztec/AztecLocatorRegression.h"

#include "AztecPaint.h"
#include "core/ReaderSettings.h"
#include "readers/aztec/AztecCandidate.h"
#include "readers/aztec/AztecOutlineCorners.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using AztecTest::InkRegions;
using AztecTest::Paint;

// A bull's-eye of `rings` dark rings around a dark centre, 6 pixels per module, 18 pixels from the image edge.
OwnedBitmap BullsEye(int rings, int module) {
    const int modules = 4 * rings + 1;
    const int size = modules * module + 36;
    const int centre = modules / 2;
    return Paint(size, size, [=](int x, int y) {
        if (x < 18 || y < 18) {
            return false;
        }
        const int mx = (x - 18) / module;
        const int my = (y - 18) / module;
        if (mx >= modules || my >= modules) {
            return false;
        }
        return std::max(std::abs(mx - centre), std::abs(my - centre)) % 2 == 0;
    });
}

struct Fit {
    AztecCandidate candidate{{}, {}, {}, {}};
    bool fitted = false;
};

// The square fit on the ring of the given side (in modules) of a drawn bull's-eye.
Fit FitOnRing(const OwnedBitmap& bitmap, int ringModules, int module, int kind) {
    AztecRegionList regions;
    InkRegions(bitmap.view, &regions);
    Fit fit;
    for (const auto& region : regions) {
        if (region->maxX - region->minX + 1 != ringModules * module) {
            continue;
        }
        std::vector<IntPoint> outline;
        std::array<IntPoint, 4> corners;
        if (!region->TraceOutline(&outline) || !FindOutlineCorners(outline, &corners)) {
            return fit;
        }
        fit.candidate = AztecCandidate(corners[0], corners[1], corners[2], corners[3]);
        fit.candidate.center = region->Centroid();
        fit.candidate.kind = kind;
        fit.candidate.coreSize = kind == 2 ? 15 : 11;
        fit.candidate.moduleWidth = fit.candidate.moduleHeight = fit.candidate.moduleSize = module;
        fit.fitted = fit.candidate.FitFinderSquare(ReaderSettings(), bitmap.view);
    }
    return fit;
}

TEST(AztecLocatorRegression, FitsTheSquareAroundUprightFinders) {
    struct Row {
        std::string name;
        int rings;       // dark rings drawn around the centre
        int ringModules; // the ring the candidate was found on
        int kind;
        double side; // of the fitted square, pixels
    };
    const std::vector<Row> rows{
        // The light ring outside the 5-module ring ends 3.5 modules from the centre: a square of 7 modules.
        {"compact", 2, 5, 1, 42},
        {"full-range", 3, 9, 2, 66},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = BullsEye(row.rings, 6);
        const Fit fit = FitOnRing(bitmap, row.ringModules, 6, row.kind);
        ASSERT_TRUE(fit.fitted);
        const AztecCandidate& c = fit.candidate;
        EXPECT_NEAR(c.sideLines[0].GetSlope(), 0, 1e-9);
        EXPECT_NEAR(c.moduleSize, 6, 0.1);
        EXPECT_EQ(c.moduleWidth, c.moduleSize);
        EXPECT_EQ(c.moduleHeight, c.moduleSize);
        EXPECT_FALSE(c.sideLines[0].IsXOnY());
        EXPECT_TRUE(c.sideLines[1].IsXOnY());
        const double centre = 18 + (4 * row.rings + 1) * 3.0 - 0.5;
        // The centroid puts each row's mass at its first pixel plus half the span to one past its last.
        EXPECT_NEAR(c.center.x, centre + 0.5, 0.01);
        EXPECT_NEAR(c.center.y, centre, 0.01);
        const DoublePoint expected[4] = {{centre - row.side / 2, centre - row.side / 2},
                                         {centre + row.side / 2, centre - row.side / 2},
                                         {centre + row.side / 2, centre + row.side / 2},
                                         {centre - row.side / 2, centre + row.side / 2}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.fittedCorners[static_cast<std::size_t>(i)].x, expected[i].x, 0.6) << i;
            EXPECT_NEAR(c.fittedCorners[static_cast<std::size_t>(i)].y, expected[i].y, 0.6) << i;
        }
    }
}

TEST(AztecLocatorRegression, FoldedSlopes) {
    const std::vector<std::pair<double, double>> rows{{1.2, -0.8}, {-1.5, 0.5}, {0.3, 0.3}, {1, 1}, {-1, -1}, {0, 0}};
    for (const auto& [slope, folded] : rows) {
        SCOPED_TRACE(slope);
        EXPECT_DOUBLE_EQ(FoldFittedSlope(slope), folded);
    }
}

// Points on the lines of a known model: y = a (x - x0) + y0 + d s in group 0, x = -a (y - y0) + x0 + d s in
// group 1, with d = label +- 0.5 modules. The inner-edge labels are collected but play no part.
TEST(AztecLocatorRegression, SolvesAKnownModel) {
    const double a = 0.1;
    const double s = 5;
    const double x0 = 100;
    const double y0 = 80;
    for (const bool withInnerEdges : {false, true}) {
        SCOPED_TRACE(withInnerEdges ? "with inner edges" : "outer edges only");
        Solvaren::AztecLocatorRegression regression(0);
        for (const int label : {-3, 3, -2, 2}) {
            if ((label == 2 || label == -2) && !withInnerEdges) {
                continue;
            }
            const double d = label > 0 ? label + 0.5 : label - 0.5;
            for (int t = -10; t <= 10; t += 2) {
                // A stray inner edge far off the model.
                const double stray = std::abs(label) == 2 ? 7 : 0;
                ASSERT_TRUE(regression.AddPoint({x0 + t, a * t + y0 + d * s + stray}, label, 0));
                ASSERT_TRUE(regression.AddPoint({-a * t + x0 + d * s + stray, y0 + t}, label, 1));
            }
        }
        ASSERT_TRUE(regression.Solve());
        EXPECT_NEAR(regression.slope, a, 1e-6);
        EXPECT_NEAR(regression.GetModuleSize(), s, 1e-6);
        EXPECT_NEAR(regression.centerX, x0, 1e-6);
        EXPECT_NEAR(regression.centerY, y0, 1e-6);
    }
}

TEST(AztecLocatorRegression, RefusalsAndFailures) {
    Solvaren::AztecLocatorRegression regression(1);
    EXPECT_EQ(regression.offset, 2.5);
    EXPECT_EQ(regression.groups[0].Distance(3), 5.5);
    EXPECT_EQ(regression.groups[0].Distance(-2), -4.5);
    EXPECT_FALSE(regression.AddPoint({1, 1}, 0, 0));
    EXPECT_FALSE(regression.AddPoint({1, 1}, 4, 1));
    EXPECT_FALSE(regression.AddPoint({1, 1}, 3, 2));
    EXPECT_EQ(regression.groups[0].GetLabelStats(0), nullptr);
    // No outer-edge point at all.
    ASSERT_TRUE(regression.AddPoint({1, 1}, 2, 0));
    EXPECT_FALSE(regression.Solve());
    // Sums that overflow never settle: the last round fails.
    Solvaren::AztecLocatorRegression overflowing(0);
    const double huge = std::numeric_limits<double>::max();
    for (const int label : {-3, 3}) {
        overflowing.AddPoint({huge, huge}, label, 0);
        overflowing.AddPoint({huge, -huge}, label, 1);
    }
    EXPECT_FALSE(overflowing.Solve());
}

}} // namespace
