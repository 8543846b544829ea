#include "support/Code128Pages.h"

#include "core/ImageFactory.h"
#include "support/ZintRunner.h"

#include <stdexcept>

namespace Solvaren::Test {

namespace {

void SetInk(OwnedBitmap& bitmap, int x, int y) {
    const bool inkIsZero = (bitmap.view.bmType & kBitmapPolarity) != 0;
    uint8_t& byte = bitmap.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.view.bmWidthBytes) +
                                static_cast<std::size_t>(x / 8)];
    const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    byte = static_cast<uint8_t>(inkIsZero ? byte & ~mask : byte | mask);
}

// The bar field of the symbol whose bars cross row y between the columns from and to (excluded).
IntRect BarField(const tagBITMAP& view, int y, int from, int to) {
    IntRect field{-1, y, -1, y};
    for (int x = from; x < to; ++x) {
        if (BitmapIsInk(view, x, y)) {
            field.left = field.left < 0 ? x : field.left;
            field.right = x;
        }
    }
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
    const int stride = (width + 31) / 32 * 4;
    // Polarity set: 0 bits are ink and the page is 1 bits; clear: the other way round.
    page.bitmap.bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), reverse ? 0x00 : 0xFF);
    page.bitmap.view = {reverse ? 0 : kBitmapPolarity, width, height, stride, 1, 1, page.bitmap.bits.data()};
    for (const Placement& symbol : symbols) {
        std::vector<std::string> args = {"-b", "20", "--quietzones", "--scale=1.5"};
        if (reverse) {
            args.push_back("--reverse");
        }
        args.insert(args.end(), {"-d", symbol.text});
        const std::vector<uint8_t> dib =
            ZintDib(args, FixtureNameFor(reverse ? "code128page_reversed" : "code128page", symbol.text));
        const auto image =
            ImageFactory::CreateBitonalFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
        if (!image) {
            throw std::runtime_error("the image model refused the zint symbol");
        }
        const tagBITMAP view = {
            reverse ? 0 : kBitmapPolarity, image->Width(), image->Height(), image->Stride(), 1, 1, image->Pixels()};
        if (symbol.x < 0 || symbol.y < 0 || symbol.x + view.bmWidth > width || symbol.y + view.bmHeight > height) {
            throw std::invalid_argument("symbol outside the page");
        }
        for (int y = 0; y < view.bmHeight; ++y) {
            for (int x = 0; x < view.bmWidth; ++x) {
                if (BitmapIsInk(view, x, y)) {
                    SetInk(page.bitmap, symbol.x + x, symbol.y + y);
                }
            }
        }
        // zint draws the bars from the symbol's top row.
        page.bars.push_back(BarField(page.bitmap.view, symbol.y + 1, symbol.x, symbol.x + view.bmWidth));
    }
    return page;
}

Code128Page PlaceCode128(const std::string& text, bool reverse) {
    const std::vector<uint8_t> dib =
        ZintDib({"-b", "20", "--quietzones", "--scale=1.5", "-d", text}, FixtureNameFor("code128page", text));
    const auto image =
        ImageFactory::CreateBitonalFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
    if (!image) {
        throw std::runtime_error("the image model refused the zint symbol");
    }
    return PlaceCode128({{text, kPageMargin, kPageMargin}}, image->Width() + 2 * kPageMargin,
                        image->Height() + 2 * kPageMargin, reverse);
}

std::string FixtureNameFor(const std::string& prefix, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = prefix + "_";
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

void PaintInk(OwnedBitmap& bitmap, const IntRect& inclusive) {
    for (int y = inclusive.top; y <= inclusive.bottom; ++y) {
        for (int x = inclusive.left; x <= inclusive.right; ++x) {
            if (x >= 0 && y >= 0 && x < bitmap.view.bmWidth && y < bitmap.view.bmHeight) {
                SetInk(bitmap, x, y);
            }
        }
    }
}

} // namespace Solvaren::Test
