/*
 * Builds and edits 1-bit bitmaps for tests and wraps DIBs as bitmap views. The flag
 * kBitmapPolarity in bmType says that a 0 bit is ink; SetInk honours it, so code above it can
 * speak of ink and not of bits. Most builders start from an evenly filled bitmap and set single
 * pixels. Image views instead point at pixels owned by an image object.
 */
#include "support/BitmapGrid.h"

#include "core/ImageFactory.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace Solvaren::Test {

OwnedBitmap BitmapFilled(int width, int height, bool ink, bool inkIsZero) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument("negative bitmap size");
    }
    OwnedBitmap bitmap;
    const int stride = (width + 31) / 32 * 4;
    // Ink is a 1 bit normally and a 0 bit with inkIsZero, so a light bitmap with inkIsZero is
    // filled with 0xFF.
    const bool bit = ink != inkIsZero;
    bitmap.bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), bit ? 0xFF : 0x00);
    bitmap.view.bmType = inkIsZero ? kBitmapPolarity : 0;
    bitmap.view.bmWidth = width;
    bitmap.view.bmHeight = height;
    bitmap.view.bmWidthBytes = stride;
    bitmap.view.bmPlanes = 1;
    bitmap.view.bmBitsPixel = 1;
    // The view points into the vector's storage, so bits must not be resized while the view is in
    // use.
    bitmap.view.bmBits = bitmap.bits.empty() ? nullptr : bitmap.bits.data();
    return bitmap;
}

void SetInk(OwnedBitmap& bitmap, int x, int y, bool ink) {
    SetInk(bitmap.view, x, y, ink);
}

void SetInk(tagBITMAP& view, int x, int y, bool ink) {
    if (x < 0 || y < 0 || x >= view.bmWidth || y >= view.bmHeight) {
        throw std::out_of_range("pixel outside the bitmap");
    }
    const bool bit = ink != ((view.bmType & kBitmapPolarity) != 0);
    // For x = 10 this is the second byte of the row, and the mask is 0x80 >> 2 = 0x20.
    uint8_t& byte = view.bmBits[static_cast<std::size_t>(y) * view.bmWidthBytes + x / 8];
    const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    byte = static_cast<uint8_t>(bit ? byte | mask : byte & ~mask);
}

std::vector<OwnedBitmap> HostileBitmaps(int noiseSize) {
    std::vector<OwnedBitmap> images;
    images.push_back(BitmapFilled(1, 1, true));
    images.push_back(BitmapFilled(1, 1, false));
    images.push_back(BitmapFilled(1, 700, false));
    images.push_back(BitmapFilled(700, 1, true));
    images.push_back(BitmapFilled(600, 400, true));
    // Period 2 alternates ink and light columns; period 3 leaves two light columns after each ink
    // one.
    for (int period : {2, 3}) {
        OwnedBitmap stripes = BitmapFilled(65535, 3, false);
        for (int x = 0; x < 65535; x += period) {
            for (int y = 0; y < 3; ++y) {
                SetInk(stripes, x, y, true);
            }
        }
        images.push_back(std::move(stripes));
    }
    OwnedBitmap noise = BitmapFilled(noiseSize, noiseSize, false);
    // A fixed seed gives the same noise on every run. The loop fills whole bytes, so padding bits
    // at the row ends are random as well.
    std::mt19937 random(417);
    for (uint8_t& byte : noise.bits) {
        byte = static_cast<uint8_t>(random());
    }
    images.push_back(std::move(noise));
    return images;
}

OwnedBitmap FlippedTopToBottom(const tagBITMAP& source) {
    OwnedBitmap out = BitmapFilled(source.bmWidth, source.bmHeight, false);
    for (int y = 0; y < source.bmHeight; ++y) {
        for (int x = 0; x < source.bmWidth; ++x) {
            if (BitmapIsInk(source, x, y)) {
                // Only ink is copied, as out starts light; row 0 lands in row bmHeight - 1.
                SetInk(out, x, source.bmHeight - 1 - y, true);
            }
        }
    }
    return out;
}

// All four edges are inclusive, and right < left or bottom < top fills nothing. A pixel outside
// throws from SetInk, with those before it already changed.
void FillInk(tagBITMAP& view, int left, int top, int right, int bottom, bool ink) {
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            SetInk(view, x, y, ink);
        }
    }
}

IntRect InkBoundingBox(const tagBITMAP& view) {
    // Starts inside out so that the first ink pixel sets all four edges. Without ink it is
    // returned like this, with right and bottom at -1.
    IntRect box{view.bmWidth, view.bmHeight, -1, -1};
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            if (BitmapIsInk(view, x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// The longest row sets the width; shorter rows stay light at their right end, as does any
// character other than '#'.
OwnedBitmap BitmapFromRows(const std::vector<std::string>& rows, bool inkIsZero) {
    std::size_t width = 0;
    for (const std::string& row : rows) {
        width = std::max(width, row.size());
    }
    OwnedBitmap bitmap = BitmapFilled(static_cast<int>(width), static_cast<int>(rows.size()), false, inkIsZero);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == '#') {
                SetInk(bitmap, static_cast<int>(x), static_cast<int>(y), true);
            }
        }
    }
    return bitmap;
}

ImageView ZintImageView(const std::vector<std::string>& zintArgs, const std::string& name, bool inkIsZero) {
    try {
        return DibImageView(ZintDib(zintArgs, name), inkIsZero);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("the image model refused " + name);
    }
}

ImageView DibImageView(const std::vector<uint8_t>& dib, bool inkIsZero) {
    ImageView result;
    result.image = ImageFactory::CreateBitonalFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
    if (!result.image) {
        throw std::runtime_error("the image model refused the DIB");
    }
    // Only the flag changes with inkIsZero; the pixels are used as they are, so the same bits are
    // read with the opposite meaning.
    result.view.bmType = inkIsZero ? kBitmapPolarity : 0;
    result.view.bmWidth = result.image->Width();
    result.view.bmHeight = result.image->Height();
    result.view.bmWidthBytes = result.image->Stride();
    result.view.bmPlanes = 1;
    result.view.bmBitsPixel = 1;
    // The view borrows these pixels, so it must not be used after result.image has released them.
    result.view.bmBits = result.image->Pixels();
    return result;
}

} // namespace Solvaren::Test
