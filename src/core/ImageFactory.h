#pragma once

#include "core/ImageBitonal.h"
#include "core/ImageGray8Bpp.h"

#include <cstddef>
#include <memory>

namespace Solvaren {

// Creates engine images. Every operation returns null when the image cannot be built (the reader context reports
// a missing image as 9003) and throws std::bad_alloc when memory runs out.
class ImageFactory {
public:
    ImageFactory() = delete;

    // Without a length the caller's header is trusted; with the DIB's byte length nothing outside it is read.
    static std::unique_ptr<ImageBitonal> CreateBitonalFromPackedDib(const PackedDib* dib);
    static std::unique_ptr<ImageBitonal> CreateBitonalFromPackedDib(const PackedDib* dib, std::size_t length);
    static std::unique_ptr<ImageGray8Bpp> CreateGrayFromPackedDib(const PackedDib* dib);
    static std::unique_ptr<ImageGray8Bpp> CreateGrayFromPackedDib(const PackedDib* dib, std::size_t length);

    // Raw rows as ImageBase::CreateFromPixels takes them, one plane.
    static std::unique_ptr<ImageBitonal> CreateBitonalFromPixels(long height, long width, long stride, long bits,
                                                                 const uint8_t* pixels, int paletteCount,
                                                                 const RgbQuad* palette);
    static std::unique_ptr<ImageGray8Bpp> CreateGrayFromPixels(long height, long width, long stride, long bits,
                                                               const uint8_t* pixels, int paletteCount,
                                                               const RgbQuad* palette);

    static std::unique_ptr<ImageBitonal> CreateBitonalFromImage(const ImageBase& source);
    static std::unique_ptr<ImageGray8Bpp> CreateGrayFromImage(const ImageBase& source);

    // A 1-bit image with palette {black, white}: every row byte 0x00 when black, else 0xFF.
    static std::unique_ptr<ImageBitonal> CreateBlankBitonal(int height, long width, bool black);
};

} // namespace Solvaren
