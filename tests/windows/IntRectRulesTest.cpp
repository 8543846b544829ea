// The Windows build's rectangle rules against user32's IsRectEmpty and PtInRect, and what they mean for a
// result's containment test.
#include "core/BarcodeResult.h"
#include "core/IntRect.h"
#include "platform/windows/ZelOsWin32.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(IntRectRulesWin32, EqualUser32OnATableOfRectangles) {
    const IntRect rects[] = {
        {0, 0, 10, 10},
        {0, 0, 0, 0},
        {0, 0, 0, 1},
        {0, 0, 1, 0},
        {10, 0, 2, 10},
        {0, 10, 10, 0},
        {7, 7, 7, 7},
        {-5, -5, 5, 5},
        {3, 4, 4, 5},
        {5, 5, 4, 4},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {INT_MAX - 1, 0, INT_MAX, 1},
    };
    for (const IntRect& r : rects) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                     std::to_string(r.bottom));
        const RECT system{r.left, r.top, r.right, r.bottom};
        EXPECT_EQ(IsRectEmpty(&r), IsRectEmpty(&system) != FALSE);
        // Each corner and its neighbours one step either way, which straddles every edge.
        for (const int x : {r.left, r.right}) {
            for (const int y : {r.top, r.bottom}) {
                for (const int dx : {-1, 0, 1}) {
                    for (const int dy : {-1, 0, 1}) {
                        const long long px = static_cast<long long>(x) + dx;
                        const long long py = static_cast<long long>(y) + dy;
                        if (px < INT_MIN || px > INT_MAX || py < INT_MIN || py > INT_MAX) {
                            continue;
                        }
                        const IntPoint p{static_cast<int>(px), static_cast<int>(py)};
                        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
                        EXPECT_EQ(PtInRect(&r, p), PtInRect(&system, POINT{p.x, p.y}) != FALSE);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(IsRectEmpty(static_cast<const IntRect*>(nullptr)));
    EXPECT_FALSE(PtInRect(static_cast<const IntRect*>(nullptr), IntPoint{0, 0}));
}

// A result framed by (10, 20) and (30, 60) holds its left and top edges but not its right and bottom ones.
TEST(IntRectRulesWin32, ResultContainmentLeavesOutRightAndBottom) {
    Solvaren::BarcodeResult result;
    result.SetPoints({10, 20}, {30, 20}, {30, 60}, {10, 60});
    EXPECT_EQ(result.GetAreaRect(), (IntRect{10, 20, 30, 60}));
    const struct {
        IntPoint p;
        bool inside;
    } rows[] = {{{10, 20}, true}, {{29, 59}, true}, {{30, 40}, false}, {{20, 60}, false}, {{9, 40}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.p.x) + "," + std::to_string(row.p.y));
        EXPECT_EQ(result.ContainsPoint(row.p), row.inside);
    }
}

} // namespace
