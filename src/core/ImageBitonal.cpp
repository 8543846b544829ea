/*
 * Stores and reads pixels packed eight to a byte in the DIB that ImageBase owns, and brings
 * one-bit input to a common polarity. Creation drops the old DIB, then copies one-bit input or
 * hands another depth to Binarize; a copied DIB with the brighter palette entry first is passed
 * through Invert. The pixel methods can therefore work on bits alone, without consulting the
 * palette. Row and column reads clip to the image, whereas GetPixel and SetPixel leave the
 * coordinates to the caller.
 */
#include "core/ImageBitonal.h"

#include "core/Status.h"
#include "core/ZoomBinarizeRequest.h"

#include <algorithm>
#include <cstring>

namespace Solvaren {

namespace {

// Unweighted sum, used only to rank two entries: pure red and pure blue tie at 255.
int Brightness(const RgbQuad& entry) noexcept {
    return entry.blue + entry.green + entry.red;
}

} // namespace

ImageBitonal ImageBitonal::Copy() const {
    ImageBitonal copy;
    copy.CopyFrom(*this);
    return copy;
}

int ImageBitonal::GetPixel(int x, int y) const {
    const uint8_t* pixels = Pixels();
    if (!pixels) {
        return 0;
    }
    // For x = 10 this is byte 1 of the row, covering pixels 8 to 15.
    return pixels[static_cast<std::ptrdiff_t>(y) * Stride() + (x >> 3)];
}

int ImageBitonal::ReadRow(int x, int y, uint8_t* out, int count) const {
    if (!out || count <= 0 || IsEmpty() || x < 0 || x >= Width() || y < 0 || y >= Height()) {
        return 0;
    }
    // The test above leaves at least one pixel, so n is never below 1.
    const int n = std::min(count, Width() - x);
    const uint8_t* row = Pixels() + static_cast<std::ptrdiff_t>(y) * Stride();
    int i = 0;
    // Bit by bit up to a byte boundary, then eight pixels per byte, then the tail.
    for (; i < n && ((x + i) & 7) != 0; ++i) {
        out[i] = (row[(x + i) >> 3] & (0x80 >> ((x + i) & 7))) ? 0xFF : 0x00;
    }
    // With x = 5 and n = 20 the first loop takes 3 pixels, this one two whole bytes, and the last
    // loop the 1 left over.
    for (; i + 8 <= n; i += 8) {
        const uint8_t byte = row[(x + i) >> 3];
        for (int bit = 0; bit < 8; ++bit) {
            out[i + bit] = (byte & (0x80 >> bit)) ? 0xFF : 0x00;
        }
    }
    for (; i < n; ++i) {
        out[i] = (row[(x + i) >> 3] & (0x80 >> ((x + i) & 7))) ? 0xFF : 0x00;
    }
    return n;
}

int ImageBitonal::ReadColumn(int x, int y, uint8_t* out, int count) const {
    if (!out || count <= 0 || IsEmpty() || x < 0 || x >= Width() || y < 0 || y >= Height()) {
        return 0;
    }
    const int n = std::min(count, Height() - y);
    const uint8_t* byte = Pixels() + static_cast<std::ptrdiff_t>(y) * Stride() + (x >> 3);
    // x stays fixed down a column, so one mask serves every row and only the byte pointer moves,
    // by a stride.
    const int mask = 0x80 >> (x & 7);
    for (int i = 0; i < n; ++i, byte += Stride()) {
        out[i] = (*byte & mask) ? 0xFF : 0x00;
    }
    return n;
}

bool ImageBitonal::Invert() {
    if (IsEmpty()) {
        return false;
    }
    // Every DIB with a light first palette entry comes through here whole, a page being half a megabyte: eight
    // bytes a step, then the few left over.
    uint8_t* pixels = Pixels();
    const std::size_t bytes = static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(Height());
    std::size_t i = 0;
    for (; i + sizeof(uint64_t) <= bytes; i += sizeof(uint64_t)) {
        uint64_t word = 0;
        // memcpy lets the word be read at an address that need not be aligned for uint64_t.
        std::memcpy(&word, pixels + i, sizeof word);
        word = ~word;
        std::memcpy(pixels + i, &word, sizeof word);
    }
    for (; i < bytes; ++i) {
        pixels[i] = static_cast<uint8_t>(~pixels[i]);
    }
    // Header() is non-null here because the empty image has already returned.
    if (Header()->biClrUsed == 2) {
        RgbQuad* palette = MutablePalette();
        std::swap(palette[0], palette[1]);
    }
    return true;
}

std::unique_ptr<ImageBitonal> ImageBitonal::ZoomImage(bool first, bool second, double scale) const {
    if (IsEmpty()) {
        return nullptr;
    }
    return ZoomBitonal(*this, first, second, scale);
}

void ImageBitonal::SetPixel(int x, int y, uint8_t value) {
    uint8_t* pixels = Pixels();
    if (!pixels) {
        return;
    }
    uint8_t& byte = pixels[static_cast<std::ptrdiff_t>(y) * Stride() + (x >> 3)];
    const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    // For x = 10 the mask is 0x20; the other seven pixels of the byte keep their values.
    byte = value != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

int ImageBitonal::CreateFromDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels) {
    // The old DIB goes first, so the arguments must not point into this image.
    ReleaseDib();
    if (!header) {
        return kStatusInvalidImage;
    }
    if (header->biBitCount != 1) {
        return Binarize(*header, palette, pixels, 1);
    }
    const int status = CopyDib(*header, palette, pixels);
    if (status != kStatusOk) {
        return status;
    }
    // Bit 1 is to be the lighter colour: a darker second entry is swapped, and the bits with it.
    if (palette && Header()->biClrUsed == 2) {
        const RgbQuad* own = Palette();
        // White first and black second gives 765 > 0, so bits and entries are swapped; equal sums
        // stay as they are.
        if (Brightness(own[0]) > Brightness(own[1])) {
            Invert();
        }
    }
    return kStatusOk;
}

} // namespace Solvaren
