#pragma once

#include "core/ImageBase.h"

namespace Solvaren {

// An 8-bit grey image, one byte per pixel, made by binarising any DIB to 8 bits; the grayscale reader's input.
// Move-only; one reading call owns it.
class ImageGray8Bpp : public ImageBase {
public:
    ImageGray8Bpp() noexcept = default;
    ImageGray8Bpp(ImageGray8Bpp&&) noexcept = default;
    ImageGray8Bpp& operator=(ImageGray8Bpp&&) noexcept = default;
    ~ImageGray8Bpp() override = default;

    // A copy with its own DIB; empty when the source is empty or memory runs out.
    ImageGray8Bpp Copy() const;

    using ImageBase::GetPixel;
    int GetPixel(int x, int y) const override;
    int ReadRow(int x, int y, uint8_t* out, int count) const override;
    int ReadColumn(int x, int y, uint8_t* out, int count) const override;
    // Complements the first width bytes of every row; the palette stays, so grey values become their negative.
    bool Invert() override;
    // Grey images are not zoomed: always null.
    std::unique_ptr<ImageBitonal> ZoomImage(bool first, bool second, double scale) const override;
    void SetPixel(int x, int y, uint8_t value) override;
    // Every depth, 1 bit included, is binarised to 8 bits.
    int CreateFromDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels) override;
};

} // namespace Solvaren
