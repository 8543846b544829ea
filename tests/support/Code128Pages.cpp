/*
 * Builds pages with Code 128 symbols at known places and offers the geometry that tests compare
 * results with. A symbol is drawn by zint, copied pixel by pixel onto a blank page, and its bar
 * field is then measured on the page itself. The corner helpers turn such a field into expected
 * corners, and the bar walkers and the painter let a test find and damage particular bars.
 */
#include "support/Code128Pages.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

namespace Solvaren::Test {

namespace {

std::vector<std::string> ZintArguments(const std::string& text, bool reverse) {
    std::vector<std::string> args = {"-b", "20", "--quietzones", "--scale=1.5"};
    if (reverse) {
        args.push_back("--reverse");
    }
    args.insert(args.end(), {"-d", text});
    return args;
}

// The polarity is the opposite of reverse, so light bars on dark count as ink just as dark bars on
// light do. The two variants get different fixture names.
ImageView ZintCode128(const std::string& text, bool reverse) {
    return ZintImageView(ZintArguments(text, reverse),
                         FixtureNameFor(reverse ? "code128page_reversed" : "code128page", text), !reverse);
}

// The bar field of the symbol whose bars cross row y between the columns from and to (excluded).
IntRect BarField(const tagBITMAP& view, int y, int from, int to) {
    // A left of -1 means no ink found yet. Row y has to cross a bar, because the vertical walks
    // below use left as their column.
    IntRect field{-1, y, -1, y};
    for (int x = from; x < to; ++x) {
        if (BitmapIsInk(view, x, y)) {
            field.left = field.left < 0 ? x : field.left;
            field.right = x;
        }
    }
    // Both walks follow the first bar's left column and stop at the first background pixel, so ink
    // below a gap is not counted.
    while (field.top > 0 && BitmapIsInk(view, field.left, field.top - 1)) {
        --field.top;
    }
    while (field.bottom + 1 < view.bmHeight && BitmapIsInk(view, field.left, field.bottom + 1)) {
        ++field.bottom;
    }
    return field;
}

} // namespace

Code128Page PlaceCode128(const std::vector<Placement>& symbols, int width, int height, bool reverse) {
    Code128Page page;
    page.bitmap = BitmapFilled(width, height, false, !reverse);
    for (const Placement& symbol : symbols) {
        const ImageView zint = ZintCode128(symbol.text, reverse);
        const tagBITMAP& view = zint.view;
        // A symbol may touch the page edge but not cross it; x + width equal to the page width
        // still fits.
        if (symbol.x < 0 || symbol.y < 0 || symbol.x + view.bmWidth > width || symbol.y + view.bmHeight > height) {
            throw std::invalid_argument("symbol outside the page");
        }
        for (int y = 0; y < view.bmHeight; ++y) {
            for (int x = 0; x < view.bmWidth; ++x) {
                // Background is not copied, so the quiet zone of one symbol cannot erase ink
                // already placed by another.
                if (BitmapIsInk(view, x, y)) {
                    SetInk(page.bitmap, symbol.x + x, symbol.y + y, true);
                }
            }
        }
        // zint draws the bars from the symbol's top row.
        page.bars.push_back(BarField(page.bitmap.view, symbol.y + 1, symbol.x, symbol.x + view.bmWidth));
    }
    return page;
}

Code128Page PlaceCode128(const std::string& text, bool reverse) {
    // This first drawing serves to learn the size; the other overload draws the symbol again.
    const ImageView zint = ZintCode128(text, reverse);
    return PlaceCode128({{text, kPageMargin, kPageMargin}}, zint.view.bmWidth + 2 * kPageMargin,
                        zint.view.bmHeight + 2 * kPageMargin, reverse);
}

std::string FixtureNameFor(const std::string& prefix, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = prefix + "_";
    // Each byte gives two hex digits, so the prefix "p" with the text "A1" becomes "p_4131". The
    // unsigned type keeps the shifted value within 0 to 15 for bytes above 127.
    for (const unsigned char c : text) {
        name += kHex[c >> 4];
        name += kHex[c & 15];
    }
    return name;
}

RegionCorners GrownCorners(const IntRect& bars, int grow) {
    return {IntPoint(bars.left - grow, bars.top - grow), IntPoint(bars.right + grow, bars.top - grow),
            IntPoint(bars.right + grow, bars.bottom + grow), IntPoint(bars.left - grow, bars.bottom + grow)};
}

RegionCorners FittedCorners(const IntRect& bars) {
    return {IntPoint(bars.left - 1, bars.top), IntPoint(bars.right + 1, bars.top),
            IntPoint(bars.right + 1, bars.bottom), IntPoint(bars.left - 1, bars.bottom)};
}

void ExpectCornersWithin(const RegionCorners& got, const RegionCorners& want, int tolerance) {
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("P" + std::to_string(i + 1));
        EXPECT_LE(std::abs(got[i].x - want[i].x), tolerance) << got[i].x << " vs " << want[i].x;
        EXPECT_LE(std::abs(got[i].y - want[i].y), tolerance) << got[i].y << " vs " << want[i].y;
    }
}

// Returns the view's width when no further bar follows. From a background pixel the first loop
// does nothing, and the result is the next bar to the right.
int NextBarLeft(const tagBITMAP& view, int x, int y) {
    while (x < view.bmWidth && BitmapIsInk(view, x, y)) {
        ++x;
    }
    while (x < view.bmWidth && !BitmapIsInk(view, x, y)) {
        ++x;
    }
    return x;
}

// Mirrors NextBarLeft and returns -1 when no bar comes before.
int PreviousBarRight(const tagBITMAP& view, int x, int y) {
    while (x >= 0 && BitmapIsInk(view, x, y)) {
        --x;
    }
    while (x >= 0 && !BitmapIsInk(view, x, y)) {
        --x;
    }
    return x;
}

void PaintInk(OwnedBitmap& bitmap, const IntRect& inclusive) {
    // Clamping lets a rectangle hang over the page edge; one wholly outside paints nothing.
    for (int y = std::max(inclusive.top, 0); y <= std::min(inclusive.bottom, bitmap.view.bmHeight - 1); ++y) {
        for (int x = std::max(inclusive.left, 0); x <= std::min(inclusive.right, bitmap.view.bmWidth - 1); ++x) {
            SetInk(bitmap, x, y, true);
        }
    }
}

} // namespace Solvaren::Test
