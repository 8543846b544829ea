#pragma once

#include "core/Dib.h"
#include "core/IntPoint.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class ReaderLogSink;

namespace Solvaren {

class ImageBitonal;

// The engine's image over one owned DIB: a 40-byte header, biClrUsed palette entries, then the rows top-down with
// a positive biHeight and biSizeImage = height x stride. Move-only (copies go through Copy); one reading call
// and one thread own it.
class ImageBase {
public:
    virtual ~ImageBase();
    ImageBase(const ImageBase&) = delete;
    ImageBase& operator=(const ImageBase&) = delete;

    // No bounds test: callers keep to the image.
    virtual int GetPixel(int x, int y) const = 0;
    virtual int GetPixel(double x, double y) const;
    int GetPixelChecked(int x, int y) const;
    int GetPixelChecked(double x, double y) const;

    // Pixels from (x, y) rightwards (ReadRow) or downwards (ReadColumn), one byte each, at most count and never
    // past the image; returns the number written.
    virtual int ReadRow(int x, int y, uint8_t* out, int count) const = 0;
    virtual int ReadColumn(int x, int y, uint8_t* out, int count) const = 0;
    // Pixels along a direction: a row or a column for an axis direction (rightwards or downwards whatever the
    // other component's sign), else a Bresenham walk that stops at the border.
    int ReadLine(int x, int y, const IntPoint& direction, uint8_t* out, int count) const;

    virtual bool Invert() = 0;
    virtual std::unique_ptr<ImageBitonal> ZoomImage(bool first, bool second, double scale) const = 0;
    // No bounds test: callers keep to the image.
    virtual void SetPixel(int x, int y, uint8_t value) = 0;
    // Fills the rectangle clipped to the image through SetPixel.
    void FillRect(int x, int y, int width, int height, uint8_t value);

    // Creation. Each returns 0 or a status; a failed creation leaves the image empty.
    int CreateFromImage(const ImageBase& source);
    // Without a length the caller's header is trusted to describe the block; with it, nothing outside is read.
    int CreateFromPackedDib(const PackedDib* dib, std::optional<std::size_t> length = std::nullopt);
    // header and the top-down rows (height taken as positive); palette may be null.
    virtual int CreateFromDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels) = 0;
    // Raw rows: a negative stride means row i lies at pixels + i x stride (the top row at the highest address).
    // |stride| below the DIB stride is refused; a larger one is repacked.
    int CreateFromPixels(long height, long width, long stride, long bits, long planes, const uint8_t* pixels,
                         int paletteCount, const RgbQuad* palette);

    // A standard top-down DIB (negative height) of the image; null when empty or out of memory.
    DibBuffer GetDibCopy() const;

    // Leaves the image empty; the owned DIB is freed.
    void Reset() noexcept;
    void ReleaseDib() noexcept;

    bool IsEmpty() const noexcept { return !m_dib; }
    int Width() const noexcept;
    int Height() const noexcept;
    int Stride() const noexcept { return m_stride; }
    int BitsPerPixel() const noexcept { return m_bitsPerPixel; }
    int BytesPerPixel() const noexcept { return m_bytesPerPixel; }
    uint8_t* Pixels() noexcept { return m_pixels; }
    const uint8_t* Pixels() const noexcept { return m_pixels; }
    const PackedDib* Dib() const noexcept { return m_dib.get(); }
    const DibInfoHeader* Header() const noexcept { return m_dib ? &m_dib->header : nullptr; }
    // Palette entries of the own DIB (biClrUsed of them); null when empty.
    const RgbQuad* Palette() const noexcept;
    ReaderLogSink* Log() const noexcept { return m_log; }

protected:
    ImageBase() noexcept = default;
    ImageBase(ImageBase&& other) noexcept;
    ImageBase& operator=(ImageBase&& other) noexcept;

    // Duplicates the source's DIB into this image; a failed allocation leaves it empty.
    void CopyFrom(const ImageBase& source) noexcept;
    // Copies header, palette (count entries, or defaults when none is given) and rows into a new own DIB.
    int CopyDib(const DibInfoHeader& header, const RgbQuad* palette, const uint8_t* pixels);
    // Runs the binarise request for the wanted depth and adopts its result; maps the request's results to statuses.
    int Binarize(const DibInfoHeader& header, const RgbQuad* palette, const uint8_t* pixels, int depth);
    RgbQuad* MutablePalette() noexcept;

private:
    // Takes a DIB in the own layout and sets the fields from it.
    void AdoptDib(DibBuffer dib) noexcept;
    void UpdateFromDib() noexcept;

    int m_stride = 0;
    int m_bitsPerPixel = 0;
    int m_bytesPerPixel = 0;
    uint8_t* m_pixels = nullptr;
    DibBuffer m_dib;
    ReaderLogSink* m_log = nullptr;
};

} // namespace Solvaren
