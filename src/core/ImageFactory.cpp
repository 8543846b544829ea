/*
 * Turns the two steps of making an image, default construction and a create call that returns a
 * status, into single calls that give the caller an owned result. Packed DIBs, raw pixels and
 * blank images go through Build, which maps the status to an image, null or an exception. Images
 * made from another image go through FromImage, which clones a source of the wanted class and
 * converts any other through Build. Nothing is kept between calls.
 */
#include "core/ImageFactory.h"

#include "core/Status.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace Solvaren {

namespace {

// A new image of the class, kept only when the creation succeeds. Running out of memory is thrown, so that the
// caller does not take it for an image it cannot read.
template <class Image, class Create> std::unique_ptr<Image> Build(Create&& create) {
    // The unique_ptr destroys the image on the throw and on the null return, so a partly created
    // one never reaches the caller.
    auto image = std::make_unique<Image>();
    const int status = create(*image);
    if (status == kStatusOutOfMemory) {
        throw std::bad_alloc();
    }
    if (status != kStatusOk) {
        return nullptr;
    }
    return image;
}

template <class Image> std::unique_ptr<Image> FromImage(const ImageBase& source) {
    // A source already of the wanted class is duplicated as it stands, which spares it another
    // conversion.
    if (const auto* same = dynamic_cast<const Image*>(&source)) {
        auto copy = std::make_unique<Image>(same->Copy());
        // An empty source gives an empty copy; a copy that lost its DIB ran out of memory.
        if (copy->IsEmpty() != source.IsEmpty()) {
            throw std::bad_alloc();
        }
        return copy;
    }
    return Build<Image>([&](Image& image) { return image.CreateFromImage(source); });
}

} // namespace

std::unique_ptr<ImageBitonal> ImageFactory::CreateBitonalFromPackedDib(const PackedDib* dib) {
    // Capturing by reference is sound because Build runs the lambda before it returns.
    return Build<ImageBitonal>([&](ImageBitonal& image) { return image.CreateFromPackedDib(dib); });
}

std::unique_ptr<ImageBitonal> ImageFactory::CreateBitonalFromPackedDib(const PackedDib* dib, std::size_t length) {
    // The length becomes an engaged optional, so even 0 counts as a given length and differs from
    // leaving it out.
    return Build<ImageBitonal>([&](ImageBitonal& image) { return image.CreateFromPackedDib(dib, length); });
}

std::unique_ptr<ImageGray8Bpp> ImageFactory::CreateGrayFromPackedDib(const PackedDib* dib) {
    return Build<ImageGray8Bpp>([&](ImageGray8Bpp& image) { return image.CreateFromPackedDib(dib); });
}

std::unique_ptr<ImageGray8Bpp> ImageFactory::CreateGrayFromPackedDib(const PackedDib* dib, std::size_t length) {
    return Build<ImageGray8Bpp>([&](ImageGray8Bpp& image) { return image.CreateFromPackedDib(dib, length); });
}

std::unique_ptr<ImageBitonal> ImageFactory::CreateBitonalFromPixels(long height, long width, long stride, long bits,
                                                                    const uint8_t* pixels, int paletteCount,
                                                                    const RgbQuad* palette) {
    return Build<ImageBitonal>([&](ImageBitonal& image) {
        // Height comes before width, and the literal 1 is the plane count; bits is the depth of
        // the rows passed in, not of the result.
        return image.CreateFromPixels(height, width, stride, bits, 1, pixels, paletteCount, palette);
    });
}

std::unique_ptr<ImageGray8Bpp> ImageFactory::CreateGrayFromPixels(long height, long width, long stride, long bits,
                                                                  const uint8_t* pixels, int paletteCount,
                                                                  const RgbQuad* palette) {
    return Build<ImageGray8Bpp>([&](ImageGray8Bpp& image) {
        return image.CreateFromPixels(height, width, stride, bits, 1, pixels, paletteCount, palette);
    });
}

std::unique_ptr<ImageBitonal> ImageFactory::CreateBitonalFromImage(const ImageBase& source) {
    return FromImage<ImageBitonal>(source);
}

std::unique_ptr<ImageGray8Bpp> ImageFactory::CreateGrayFromImage(const ImageBase& source) {
    return FromImage<ImageGray8Bpp>(source);
}

std::unique_ptr<ImageBitonal> ImageFactory::CreateBlankBitonal(int height, long width, bool black) {
    // The dark entry comes first, which agrees with the polarity ImageBitonal::CreateFromDib sets
    // up, so no swap is called for.
    static constexpr RgbQuad kPalette[2] = {{0, 0, 0, 0}, {255, 255, 255, 255}};
    // CreateFromPixels refuses a stride below the DIB stride, so exactly that one is passed.
    const int64_t stride = DibStride(1, width);
    auto image = Build<ImageBitonal>(
        [&](ImageBitonal& blank) { return blank.CreateFromPixels(height, width, stride, 1, 1, nullptr, 2, kPalette); });
    if (image) {
        // Creation was given no pixel source, so the whole block is filled here, row padding
        // included. 0xFF sets eight bits at once, each selecting entry 1, white.
        std::memset(image->Pixels(), black ? 0x00 : 0xFF,
                    static_cast<std::size_t>(image->Stride()) * static_cast<std::size_t>(image->Height()));
    }
    return image;
}

} // namespace Solvaren
