#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

void PrintTo(const IntPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace {

using Solvaren::Test::ImageView;
using Solvaren::Test::InkBlock;
using Solvaren::Test::PathAcrossRow;
using Solvaren::Test::ZintImageView;

const std::vector<std::string> kCode39Args{"-b", "8", "--quietzones", "-d", "CODE39TEST"};

// The Code 39 image: 2 px per module, wide elements 2 modules, bars in rows 0..99, text below.
constexpr int kMiddleRow = 50;
constexpr uint16_t kWidest = 4;

void ExpectNear(const IntPoint& p, int x, int y) {
    EXPECT_LE(std::abs(p.x - x), 2) << p.x << " vs " << x;
    EXPECT_LE(std::abs(p.y - y), 2) << p.y << " vs " << y;
}

TEST(DetCoord, CornersAroundTheBarsOfZintCode39) {
    struct Row {
        std::string name;
        bool reverse;
    };
    const std::vector<Row> rows{
        {"dark bars, 0 bits ink", false},
        {"--reverse read with the polarity clear", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = kCode39Args;
        if (row.reverse) {
            args.push_back("--reverse");
        }
        const ImageView image =
            ZintImageView(args, row.reverse ? "detcoord-code39-reverse" : "detcoord-code39", !row.reverse);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
        EXPECT_EQ(params.ColourCode, row.reverse ? 1 : 2);
        const IntRect field = InkBlock(image.view, kMiddleRow, 0, image.view.bmWidth - 1);
        ASSERT_GT(field.right - field.left, 200);
        ASSERT_GT(field.bottom - field.top, 60);

        const Reader1D reader(nullptr);
        const auto path = PathAcrossRow(reader, image.view, params, kMiddleRow, 0, image.view.bmWidth - 1, kWidest);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->EdgeSide, 0);
        EXPECT_EQ(path->BarsStart, IntPoint(field.right, kMiddleRow));
        ASSERT_EQ(reader.DetCoord(image.view, *path, params), 0);

        const std::array<IntPoint, 4>& p = path->Corners;
        ExpectNear(p[0], field.left, field.top);
        ExpectNear(p[1], field.right, field.top);
        ExpectNear(p[2], field.right, field.bottom);
        ExpectNear(p[3], field.left, field.bottom);
        EXPECT_EQ(path->AltCorners, path->Corners);
        EXPECT_EQ(path->BarsLength, field.right - field.left);
        EXPECT_NEAR(path->LineSpan, field.bottom - field.top, 3);
        EXPECT_EQ(path->EdgeStart, path->EdgeFrom);
        EXPECT_EQ(path->SavedEdgeFrom, path->EdgeFrom);
        EXPECT_EQ(path->SavedEdgeTo, path->EdgeTo);
        // Every line crossing Code 39 sees the same bar/space ratio.
        EXPECT_EQ(path->ConfidenceFactor, 100);
    }
}

// Bars 3 px wide with 3 px spaces in rows 2..9 of a 40 x 12 image.
OwnedBitmap SmallBars(int bars, bool inkIsZero = true) {
    std::vector<std::string> rows(12, std::string(40, '.'));
    for (int y = 2; y <= 9; ++y) {
        for (int b = 0; b < bars; ++b) {
            rows[static_cast<std::size_t>(y)].replace(static_cast<std::size_t>(4 + 6 * b), 3, "###");
        }
    }
    return Solvaren::Test::BitmapFromRows(rows, inkIsZero);
}

// The chains of a path read right to left along a row, as the row detector leaves them.
void ReadRightToLeft(const Reader1D& reader, ScanPath& path, const ScanParameters& params) {
    ASSERT_EQ(reader.SetSkewAngle(path, params, 10, 0), 0);
    path.AngleRadians += 3.14159265359;
    int octant = 0;
    int count = 0;
    BuildDirectionChain(path.DirectionChains[ScanPath::kForwardChain], octant, count, path.AngleRadians);
    path.MirrorDirectionCodes();
}

ScanParameters WholeArea(const tagBITMAP& view) {
    ScanParameters params;
    params.ClipToImage(view, ReaderSettings());
    return params;
}

TEST(DetCoord, Outcomes) {
    struct Row {
        std::string name;
        int bars;
        IntPoint start;
        IntPoint end;
        int status;
    };
    // Five bars span columns 4..30; the row detector would place the path on row 5 from 30 back to 4.
    const std::vector<Row> rows{
        {"across the bars", 5, {30, 5}, {4, 5}, 0},
        {"start outside the image", 5, {40, 5}, {4, 5}, -5},
        {"start above the image", 5, {30, -1}, {4, 5}, -5},
        {"end outside the image", 5, {30, 5}, {-3, 5}, -5},
        {"a line with too few bar pixels: P1 = P2", 1, {6, 5}, {4, 5}, -20},
        {"a line without bars", 0, {30, 5}, {4, 5}, -20},
        {"start equal to end", 5, {16, 5}, {16, 5}, -20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = SmallBars(row.bars);
        const ScanParameters params = WholeArea(image.view);
        ScanPath path;
        path.PrepareScan(image.view, params);
        const Reader1D reader(nullptr);
        ReadRightToLeft(reader, path, params);
        path.BarsStart = row.start;
        path.BarsEnd = row.end;
        const std::array<IntPoint, 4> before = path.Corners;
        EXPECT_EQ(reader.DetCoord(image.view, path, params), row.status);
        if (row.status != 0) {
            EXPECT_EQ(path.Corners, before);
        } else {
            // The first line beyond the bars on each side: rows 1 and 10.
            EXPECT_EQ(path.Corners,
                      (std::array<IntPoint, 4>{IntPoint(4, 1), IntPoint(30, 1), IntPoint(30, 10), IntPoint(4, 10)}));
        }
    }
}

TEST(DetCoord, ToleranceGrowsWithTheElementEstimate) {
    struct Row {
        std::string name;
        uint16_t estimate;
        int status;
    };
    // The 26 pixels tested from column 30 hold 13 of each colour: more than 5 and 10, not more than 20.
    const std::vector<Row> rows{{"5", 0, 0}, {"10", 21, 0}, {"20", 41, -20}, {"30", 61, -20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = SmallBars(5);
        const ScanParameters params = WholeArea(image.view);
        ScanPath path;
        path.PrepareScan(image.view, params);
        const Reader1D reader(nullptr);
        ReadRightToLeft(reader, path, params);
        path.BarsStart = IntPoint(30, 5);
        path.BarsEnd = IntPoint(4, 5);
        path.ElementEstimate = row.estimate;
        EXPECT_EQ(reader.DetCoord(image.view, path, params), row.status);
    }
}

TEST(DetCoord, HostileImagesAndPoints) {
    const Reader1D reader(nullptr);
    for (int w = 1; w <= 3; ++w) {
        for (int h = 1; h <= 3; ++h) {
            for (const bool ink : {false, true}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (ink ? " ink" : " blank"));
                const OwnedBitmap image = Solvaren::Test::BitmapFilled(w, h, ink);
                ScanParameters params;
                params.ClipToImage(image.view, ReaderSettings());
                for (const IntPoint start :
                     {IntPoint(0, 0), IntPoint(w - 1, h - 1), IntPoint(w, 0), IntPoint(-1, -1)}) {
                    for (const double angle : {0.0, 1.0, 3.14159265359, 5.0}) {
                        ScanPath path;
                        path.PrepareScan(image.view, params);
                        path.AngleRadians = angle;
                        int octant = 0;
                        int count = 0;
                        BuildDirectionChain(path.DirectionChains[ScanPath::kForwardChain], octant, count, angle);
                        path.BarsStart = start;
                        path.BarsEnd = IntPoint(0, 0);
                        const int status = reader.DetCoord(image.view, path, params);
                        EXPECT_TRUE(status == 0 || status == -5 || status == -20) << status;
                    }
                }
            }
        }
    }
}

} // namespace
