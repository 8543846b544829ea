/*
 * Keeps one byte per pixel, so a pixel is found by stride and column alone, with no masks.
 * Creation sends input of whatever depth through Binarize for 8 bits, and the row and column
 * readers then clip to the image and copy the stored bytes out unchanged.
 */
#include "core/ImageGray8Bpp.h"

#include "core/ImageBitonal.h"
#include "core/Status.h"

#include <algorithm>
#include <cstring>

namespace Solvaren {

ImageGray8Bpp ImageGray8Bpp::Copy() const {
    ImageGray8Bpp copy;
    copy.CopyFrom(*this);
    return copy;
}

int ImageGray8Bpp::GetPixel(int x, int y) const {
    const uint8_t* pixels = Pixels();
    if (!pixels) {
        return 0;
    }
    return pixels[static_cast<std::ptrdiff_t>(y) * Stride() + x];
}

int ImageGray8Bpp::ReadRow(int x, int y, uint8_t* out, int count) const {
    if (!out || count <= 0 || IsEmpty() || x < 0 || x >= Width() || y < 0 || y >= Height()) {
        return 0;
    }
    const int n = std::min(count, Width() - x);
    // The run is contiguous, so one memcpy does it; out must not overlap the image's own pixels.
    std::memcpy(out, Pixels() + static_cast<std::ptrdiff_t>(y) * Stride() + x, static_cast<std::size_t>(n));
    return n;
}

int ImageGray8Bpp::ReadColumn(int x, int y, uint8_t* out, int count) const {
    if (!out || count <= 0 || IsEmpty() || x < 0 || x >= Width() || y < 0 || y >= Height()) {
        return 0;
    }
    const int n = std::min(count, Height() - y);
    const uint8_t* pixel = Pixels() + static_cast<std::ptrdiff_t>(y) * Stride() + x;
    // Steps by the stride rather than the width, since rows may end in padding.
    for (int i = 0; i < n; ++i, pixel += Stride()) {
        out[i] = *pixel;
    }
    return n;
}

bool ImageGray8Bpp::Invert() {
    if (IsEmpty()) {
        return false;
    }
    // Going row by row leaves the padding untouched. The complement of a byte is 255 minus its
    // value: 200 becomes 55.
    for (int y = 0; y < Height(); ++y) {
        uint8_t* row = Pixels() + static_cast<std::ptrdiff_t>(y) * Stride();
        for (int x = 0; x < Width(); ++x) {
            row[x] = static_cast<uint8_t>(~row[x]);
        }
    }
    return true;
}

std::unique_ptr<ImageBitonal> ImageGray8Bpp::ZoomImage(bool, bool, double) const {
    return nullptr;
}

void ImageGray8Bpp::SetPixel(int x, int y, uint8_t value) {
    uint8_t* pixels = Pixels();
    if (pixels) {
        pixels[static_cast<std::ptrdiff_t>(y) * Stride() + x] = value;
    }
}

int ImageGray8Bpp::CreateFromDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels) {
    // Released before the header test, so a null header also leaves the image empty.
    ReleaseDib();
    if (!header) {
        return kStatusInvalidImage;
    }
    return Binarize(*header, palette, pixels, 8);
}

} // namespace Solvaren
