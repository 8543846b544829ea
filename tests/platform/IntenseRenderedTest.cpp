/*
 * Checks the rendered image view against IntenseDefault, which serves as the reference. The first
 * test loads zint symbols, builds both views over the same bitmap and compares single pixels, rows
 * and columns in both polarities. The second needs no reference: it sets one pixel by hand and
 * states the expected answers, including those for coordinates outside the image. In both, ink
 * reads as 0 and background as 255.
 */
#include "platform/windows/IntenseRendered.h"

#include "core/BitmapView.h"
#include "core/ImageBitonal.h"
#include "core/PackedDib.h"
#include "platform/ReaderClassFixtures.h"
#include "readers/bandscan/IntenseDefault.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravel {
namespace { namespace SOLVAREN_UNITY_ID {

// A 1-bit BMP as an engine image (its 14-byte file header dropped).
Solvaren::ImageBitonal LoadBitonal(const std::string& name) {
    const std::vector<unsigned char> bmp = ReaderClassFixtures::ReadFixture(name);
    Solvaren::ImageBitonal image;
    if (bmp.size() <= 14 ||
        image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(bmp.data() + 14), bmp.size() - 14) != 0) {
        throw std::runtime_error("fixture " + name + " is no image");
    }
    return image;
}

// The view readers take of the image; the polarity decides whether zint's dark or light modules are ink.
tagBITMAP ViewOf(Solvaren::ImageBitonal& image, bool polarity) {
    return tagBITMAP{
        polarity ? kBitmapPolarity : 0, image.Width(), image.Height(), image.Stride(), 1, 1, image.Pixels()};
}

// The buffer starts at -1, a value that is neither ink nor background, so a pixel that ReadRow
// leaves unwritten shows up in a comparison with expected values.
std::vector<int> Row(const BarImageable& view, int y) {
    std::vector<int> out(static_cast<std::size_t>(view.Width()), -1);
    view.ReadRow(y, out.data());
    return out;
}

// Prefilled with -1 for the same reason as in Row, but sized by the height.
std::vector<int> Column(const BarImageable& view, int x) {
    std::vector<int> out(static_cast<std::size_t>(view.Height()), -1);
    view.ReadColumn(x, out.data());
    return out;
}

// Every answer of the view, one row of the image (and the light frame around it) at a time.
std::vector<std::vector<int>> Answers(const BarImageable& view, int threshold) {
    std::vector<std::vector<int>> answers;
    for (int y = -1; y <= view.Height(); ++y) {
        std::vector<int>& row = answers.emplace_back();
        for (int x = -1; x <= view.Width(); ++x) {
            // A negative threshold is this helper's own signal to ask Intensity; it is not passed
            // on to the view.
            row.push_back(threshold < 0 ? view.Intensity(x, y) : view.IntensityForThreshold(x, y, threshold));
        }
    }
    return answers;
}

TEST(IntenseRendered, AnswersAsTheDefaultViewOnZintSymbols) {
    for (const char* name : {"databar.bmp", "databar-reverse.bmp", "qr.bmp", "qr-reverse.bmp"}) {
        Solvaren::ImageBitonal image = LoadBitonal(name);
        for (const bool polarity : {true, false}) {
            SCOPED_TRACE(std::string(name) + (polarity ? " dark ink" : " light ink"));
            // The bitmap refers to the pixels of the image and does not own them, so the image has
            // to outlive both views built on it.
            const tagBITMAP bitmap = ViewOf(image, polarity);
            const IntenseDefault expected(bitmap);
            const std::unique_ptr<IntenseRenderedGeneric> view = NewIntenseRenderedGeneric(&bitmap);
            // The sizes must agree before anything else runs, because the loops below use the size
            // of one view to index the other.
            ASSERT_EQ(view->Width(), expected.Width());
            ASSERT_EQ(view->Height(), expected.Height());
            for (const int threshold : {-1, 0, 128, 255}) {
                SCOPED_TRACE("threshold " + std::to_string(threshold));
                EXPECT_EQ(Answers(*view, threshold), Answers(expected, threshold));
            }
            // Two views that were blank throughout would agree everywhere, so the ink pixels are
            // counted to show that the comparison had something to compare.
            int ink = 0;
            for (int y = 0; y < view->Height(); ++y) {
                const std::vector<int> row = Row(*view, y);
                EXPECT_EQ(row, Row(expected, y)) << "row " << y;
                ink += static_cast<int>(std::count(row.begin(), row.end(), 0));
            }
            for (int x = 0; x < view->Width(); ++x) {
                EXPECT_EQ(Column(*view, x), Column(expected, x)) << "column " << x;
            }
            // Both polarities show some ink and some background.
            EXPECT_GT(ink, 0);
            EXPECT_LT(ink, view->Width() * view->Height());
        }
    }
}

TEST(IntenseRendered, InkAtThreeFourAndLightOutside) {
    // 12 x 6, rows padded to 4 bytes, all background (clear bits, no polarity) but the pixel (3, 4).
    std::vector<uint8_t> bits(4 * 6, 0x00);
    // Row 4 starts at byte 4 * 4 = 16, and the leftmost pixel is the top bit, so x = 3 is 0x80 >>
    // 3 = 0x10.
    bits[4 * 4] = 0x80 >> 3;
    const tagBITMAP bitmap{0, 12, 6, 4, 1, 1, bits.data()};
    const IntenseRenderedGeneric view(&bitmap);
    EXPECT_EQ(view.Width(), 12);
    EXPECT_EQ(view.Height(), 6);
    EXPECT_EQ(view.Intensity(3, 4), 0);
    // Ink has to stay 0 even at the highest threshold, and outside pixels 255 even at the lowest,
    // as the loop below checks.
    EXPECT_EQ(view.IntensityForThreshold(3, 4, 255), 0);
    std::vector<int> row(12, 255);
    row[3] = 0;
    EXPECT_EQ(Row(view, 4), row);
    std::vector<int> column(6, 255);
    column[4] = 0;
    EXPECT_EQ(Column(view, 3), column);
    struct Case {
        int x, y;
    };
    // One step beyond each edge, then the int limits. At x = 12 the row still has padding bits in
    // memory, so the width and not the stride must decide what lies outside.
    for (const Case c : {Case{-1, 4}, Case{3, -1}, Case{12, 4}, Case{3, 6}, Case{INT_MIN, 4}, Case{3, INT_MAX}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(view.Intensity(c.x, c.y), 255);
        EXPECT_EQ(view.IntensityForThreshold(c.x, c.y, 0), 255);
    }
}

}} // namespace
} // namespace dravel
