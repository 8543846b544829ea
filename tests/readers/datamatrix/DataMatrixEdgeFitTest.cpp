/*
 * Checks the refinement of a candidate's corners against ink whose true corners are known.
 * Rendered symbols of several sizes and turns give the normal case, where each corner starts
 * slightly off the ink. A blank image and a small square give the opposite case, where too few
 * edge points are found and the corner must come back unchanged. Corners, module size and the
 * reader's edge run length are all set before a corner is refined.
 */
#include "readers/datamatrix/DataMatrixEdgeFit.h"

#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace { namespace SOLVAREN_UNITY_ID {

// Corners placed a pixel off the ink, towards the symbol's centre, come back onto the ink corners.
TEST(DataMatrixEdgeFit, CleanCornersWithinAPixel) {
    for (const int version : {1, 10, 25}) {
        for (const int scale : {2, 3}) {
            for (const int rotation : {0, 90, 180, 270}) {
                const std::string name = "dmedgefit-v" + std::to_string(version) + "-s" + std::to_string(scale) + "-r" +
                                         std::to_string(rotation);
                SCOPED_TRACE(name);
                auto symbol =
                    Solvaren::Test::ZintImageView(Solvaren::Test::DataMatrixZintArgs(version, scale, rotation), name);
                const IntRect box = Solvaren::Test::InkBoundingBox(symbol.view);
                const auto ink = Solvaren::Test::DataMatrixInkCorners(box, rotation);
                const IntPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
                DataMatrixCandidate candidate;
                for (int k = 0; k < 4; ++k) {
                    const IntPoint& p = ink[static_cast<std::size_t>(k)];
                    // Each difference of comparisons is a sign, 1, 0 or -1: with the centre at x =
                    // 50, a corner at 10 moves to 11 and one at 90 to 89.
                    candidate.corners[static_cast<std::size_t>(k)] = IntPoint(
                        p.x + ((centre.x > p.x) - (centre.x < p.x)), p.y + ((centre.y > p.y) - (centre.y < p.y)));
                }
                candidate.moduleWidth = 2.0 * scale;
                candidate.moduleHeight = 2.0 * scale;
                ReaderDataMatrix reader(nullptr);
                // Set by hand because no finder step runs here: 1 for modules of 4 px, 2 for
                // modules of 6 px.
                reader.edgeRunLength = scale == 2 ? 1 : 2;
                for (int k = 0; k < 4; ++k) {
                    SCOPED_TRACE(k);
                    const IntPoint refined = reader.RefineCandidateCorner(candidate, k, symbol.view);
                    const IntPoint& want = ink[static_cast<std::size_t>(k)];
                    EXPECT_LE(std::abs(refined.x - want.x), 1) << refined.x << "," << refined.y;
                    EXPECT_LE(std::abs(refined.y - want.y), 1) << refined.x << "," << refined.y;
                }
            }
        }
    }
}

// Without ink no side has more than 3 edge points: every corner stays.
TEST(DataMatrixEdgeFit, TooFewEdgePointsLeaveTheCorner) {
    const OwnedBitmap blank = Solvaren::Test::BitmapFilled(120, 120, false);
    DataMatrixCandidate candidate;
    // Each side spans 80 px, ten modules, so it is the lack of ink and not the size that leaves
    // the fit without points.
    candidate.corners = {IntPoint(20, 20), IntPoint(99, 20), IntPoint(99, 99), IntPoint(20, 99)};
    candidate.moduleWidth = 8;
    candidate.moduleHeight = 8;
    ReaderDataMatrix reader(nullptr);
    // The same reader serves the small square below, so this value holds for both cases.
    reader.edgeRunLength = 2;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(reader.RefineCandidateCorner(candidate, k, blank.view),
                  candidate.corners[static_cast<std::size_t>(k)]);
    }
    // A side of 20 px with modules of 8: its near half holds two edge points.
    OwnedBitmap square = Solvaren::Test::BitmapFilled(60, 60, false);
    for (int y = 20; y < 40; ++y) {
        for (int x = 20; x < 40; ++x) {
            Solvaren::Test::SetInk(square, x, y, true);
        }
    }
    DataMatrixCandidate small;
    small.corners = {IntPoint(20, 20), IntPoint(39, 20), IntPoint(39, 39), IntPoint(20, 39)};
    small.moduleWidth = 8;
    small.moduleHeight = 8;
    // The point (24, 35) lies half a module, 4 px, inside corner 3 on both axes: 20 + 4 and 39 -
    // 4.
    LineFit bottom = FitCandidateEdge(small, small.corners[3], small.corners[2], small.corners[0], IntPoint(24, 35),
                                      square.view, false, 2);
    EXPECT_EQ(bottom.GetPoints().size(), 2u);
    EXPECT_FALSE(bottom.Fit());
    // The ink is really there this time, but its bottom edge has no fitted line, so corner 3 must
    // stay exactly where it was.
    EXPECT_EQ(reader.RefineCandidateCorner(small, 3, square.view), small.corners[3]);
}

}} // namespace
