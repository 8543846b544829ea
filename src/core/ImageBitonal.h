#pragma once

#include "core/ImageBase.h"

namespace Solvaren {

// A 1-bit image: pixel x of a row is bit 0x80 >> (x & 7) of byte x / 8. After creation from a DIB with a
// two-colour palette, bit 1 is the lighter colour. Move-only; one reading call owns it.
class ImageBitonal : public ImageBase {
public:
    ImageBitonal() noexcept = default;
    ImageBitonal(ImageBitonal&&) noexcept = default;
    ImageBitonal& operator=(ImageBitonal&&) noexcept = default;
    ~ImageBitonal() override = default;

    // A copy with its own DIB; empty when the source is empty or memory runs out.
    ImageBitonal Copy() const;

    using ImageBase::GetPixel;
    // The whole byte of row y that holds pixel x.
    int GetPixel(int x, int y) const override;
    // 0xFF per set bit, 0x00 per clear bit.
    int ReadRow(int x, int y, uint8_t* out, int count) const override;
    int ReadColumn(int x, int y, uint8_t* out, int count) const override;
    // Complements every row byte, padding included, and swaps a two-entry palette: the colours shown stay.
    bool Invert() override;
    std::unique_ptr<ImageBitonal> ZoomImage(bool first, bool second, double scale) const override;
    // Sets the bit for a non-zero value, else clears it.
    void SetPixel(int x, int y, uint8_t value) override;
    // A 1-bit DIB is copied (palette normalised so that bit 1 is the lighter colour); any other depth is
    // binarised to 1 bit.
    int CreateFromDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels) override;
};

} // namespace Solvaren
