/*
 * Checks how a 1-bit image is turned into intensities, where ink reads 0 and paper 255, and how
 * the inverse view swaps the two. Bitmaps are drawn as text, wrapped in IntenseDefault, and for
 * the inverse wrapped once more in IntenseInverse. Rows, columns and single pixels are read
 * through the same view interface and must agree with the drawing.
 */
#include "readers/bandscan/IntenseDefault.h"
#include "readers/bandscan/IntenseInverse.h"
#include "support/InkBitmap.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::InkBitmap;

const std::vector<std::string> kRows = {
    "#..#",
    ".##.",
    "....",
};

// The buffer starts at -1, a value no pixel has, so an entry that ReadRow leaves unwritten shows
// up in the comparison.
std::vector<int> Row(const BarImageable& view, int y) {
    std::vector<int> out(static_cast<size_t>(view.Width()), -1);
    view.ReadRow(y, out.data());
    return out;
}

std::vector<int> Column(const BarImageable& view, int x) {
    std::vector<int> out(static_cast<size_t>(view.Height()), -1);
    view.ReadColumn(x, out.data());
    return out;
}

TEST(IntenseViews, InkIsDarkUnderEitherPolarity) {
    for (bool polarity : {true, false}) {
        SCOPED_TRACE(polarity ? "ink is a clear bit" : "ink is a set bit");
        const InkBitmap bitmap = InkBitmap::FromText(kRows, polarity);
        const IntenseDefault view(bitmap.View());
        EXPECT_EQ(view.Width(), 4);
        EXPECT_EQ(view.Height(), 3);
        EXPECT_EQ(Row(view, 0), (std::vector<int>{0, 255, 255, 0}));
        EXPECT_EQ(Row(view, 1), (std::vector<int>{255, 0, 0, 255}));
        EXPECT_EQ(Column(view, 1), (std::vector<int>{255, 0, 255}));
        // A 1-bit pixel is already black or white, so neither the low nor the high threshold
        // changes the answer.
        EXPECT_EQ(view.IntensityForThreshold(0, 0, 17), 0);
        EXPECT_EQ(view.IntensityForThreshold(1, 0, 250), 255);
    }
}

TEST(IntenseViews, InverseSwapsInsideOnly) {
    const InkBitmap bitmap = InkBitmap::FromText(kRows);
    const IntenseDefault plain(bitmap.View());
    const IntenseInverse view(plain);
    EXPECT_EQ(view.Width(), 4);
    EXPECT_EQ(view.Height(), 3);
    EXPECT_EQ(Row(view, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(Column(view, 2), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(view.Intensity(0, 0), 255);
    EXPECT_EQ(view.IntensityForThreshold(1, 1, 3), 255);
}

// The image is all ink, so a read that wrongly clamped to the nearest pixel would give 0. (4, 0)
// and (0, 2) are the first positions past the right and bottom edges. The inverse must not flip
// the outside to 0, although it does flip the ink at (3, 1) to 255.
TEST(IntenseViews, OutsideTheImageIsLight) {
    const InkBitmap bitmap = InkBitmap::FromText({"####", "####"});
    const IntenseDefault plain(bitmap.View());
    const IntenseInverse inverse(plain);
    struct Case {
        int x, y;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, -1}, Case{4, 0}, Case{0, 2}, Case{-5, 9}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(plain.Intensity(c.x, c.y), 255);
        EXPECT_EQ(inverse.Intensity(c.x, c.y), 255);
    }
    EXPECT_EQ(plain.Intensity(3, 1), 0);
    EXPECT_EQ(inverse.Intensity(3, 1), 255);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
