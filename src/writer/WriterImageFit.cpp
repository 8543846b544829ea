/*
 * Works out how large a two-dimensional symbol and its image become, and fills rectangles clipped
 * to the canvas. The image size is settled first, from the symbol at its starting module width;
 * after that the module may grow inside that fixed image. Sizes are computed in 128 bits and
 * saturated to 64, and the symbol size is left in the settings for the caller.
 */
#include "writer/WriterImageFit.h"

#include "core/Dib.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "writer/BarcodeCanvas.h"
#include "writer/BarcodeWriter.h"

#include <algorithm>

namespace Solvaren {

namespace {

// Rounds towards minus infinity where C++ rounds towards zero: -1 pixel of room over 10 columns
// gives -1, not 0, so too little room never rounds up to a width that seems to fit. b must not be
// 0.
Int128 FloorDivide(Int128 a, Int128 b) {
    const Int128 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Keeps a reference to the settings and reads the quiet zones at each call, so it must not outlive
// them. The module width is passed in, which lets one extent be measured at several widths.
struct SymbolExtent {
    const BarcodeWriter& settings;
    int64_t columns;
    int64_t rows;
    int64_t segments;

    int64_t Width(int64_t m) const {
        return ClampToInt64(Int128{columns} * m + Int128{2} * settings.HorizontalWhiteSpace);
    }
    int64_t Height(int64_t m) const {
        // Each segment brings one quiet zone and a last one closes the image: 10 rows of 3 pixels,
        // zones of 50 and 2 segments give 80 * 2 + 50 = 210.
        const int64_t segment = ClampToInt64(Int128{rows} * m + settings.VerticalWhiteSpace);
        return ClampToInt64(Int128{segment} * segments + settings.VerticalWhiteSpace);
    }
    // The largest module width whose symbol fits width x height.
    Int128 Widest(int64_t width, int64_t height) const {
        // Width and Height solved for m. For 10 by 10 modules in 600 by 600 pixels with quiet
        // zones of 50, the width gives 500 / 10 = 50 and the height (550 - 50) / 10 = 50. Negative
        // when the quiet zones alone are too large.
        const Int128 byWidth = FloorDivide(Int128{width} - Int128{2} * settings.HorizontalWhiteSpace, columns);
        const Int128 segment = FloorDivide(Int128{height} - settings.VerticalWhiteSpace, segments);
        const Int128 byHeight = FloorDivide(segment - settings.VerticalWhiteSpace, rows);
        return std::min(byWidth, byHeight);
    }
};

} // namespace

namespace {

// Widest divides by all three counts, so none may be 0.
SymbolExtent Extent(const BarcodeWriter& settings, int64_t moduleColumns, int64_t moduleRows, int64_t segments) {
    return {settings, std::max<int64_t>(moduleColumns, 1), std::max<int64_t>(moduleRows, 1),
            std::max<int64_t>(segments, 1)};
}

// Stores the symbol size at module width m and sizes the image to hold it.
int FitImage(BarcodeWriter& settings, const SymbolExtent& extent, int64_t m, int64_t* imageWidth,
             int64_t* imageHeight) {
    const int64_t symbolWidth = extent.Width(m);
    const int64_t symbolHeight = extent.Height(m);
    // Stored before the checks, so a caller whose image is too small can still read the size the
    // symbol needs.
    settings.SymbolWidth = symbolWidth;
    settings.SymbolHeight = symbolHeight;
    int64_t width = settings.Width;
    int64_t height = settings.Height;
    // Width is tested first, so an image too small both ways reports kStatusTooWide. When the
    // width grows, the height is raised in the same step, because the other branch is then
    // skipped.
    if (width < symbolWidth) {
        if (!settings.AutoSize) {
            return kStatusTooWide;
        }
        width = symbolWidth;
        height = std::max(height, symbolHeight);
    } else if (height < symbolHeight) {
        if (!settings.AutoSize) {
            return kStatusTooTall;
        }
        height = symbolHeight;
    }
    // This range also makes the callers' casts to int lossless.
    if (width <= 0 || height <= 0 || width > kDibMaxSide || height > kDibMaxSide) {
        return kStatusInvalidImage;
    }
    *imageWidth = width;
    *imageHeight = height;
    return kStatusOk;
}

} // namespace

int FitMatrixSymbolImage(BarcodeWriter& settings, int64_t moduleColumns, int64_t moduleRows, int64_t segments,
                         int* imageWidth, int* imageHeight) {
    const SymbolExtent extent = Extent(settings, moduleColumns, moduleRows, segments);
    int64_t width = 0;
    int64_t height = 0;
    if (const int status = FitImage(settings, extent, settings.ModuleWidth, &width, &height); status != kStatusOk) {
        return status;
    }
    if (settings.FitToWidth) {
        // Growing one step at a time ends at the same width; negative quiet zones could make that endless.
        const Int128 widest = std::min<Int128>(extent.Widest(width, height), kDibMaxSide);
        // The module never shrinks here. Both symbol sizes must be computed again, or they would
        // still describe the narrower module.
        if (widest > settings.ModuleWidth) {
            settings.ModuleWidth = static_cast<int64_t>(widest);
            settings.SymbolWidth = extent.Width(settings.ModuleWidth);
            settings.SymbolHeight = extent.Height(settings.ModuleWidth);
        }
    }
    *imageWidth = static_cast<int>(width);
    *imageHeight = static_cast<int>(height);
    return kStatusOk;
}

int FitMatrixSymbolImageAt(BarcodeWriter& settings, int64_t moduleColumns, int64_t moduleRows, int64_t segments,
                           int64_t moduleWidth, int* imageWidth, int* imageHeight) {
    int64_t width = 0;
    int64_t height = 0;
    // settings.ModuleWidth and FitToWidth play no part, and the image size is written on success
    // alone.
    const int status =
        FitImage(settings, Extent(settings, moduleColumns, moduleRows, segments), moduleWidth, &width, &height);
    if (status == kStatusOk) {
        *imageWidth = static_cast<int>(width);
        *imageHeight = static_cast<int>(height);
    }
    return status;
}

void FillClipped(BarcodeCanvas* canvas, int64_t x, int64_t y, int64_t width, int64_t height, int value) {
    // The far edges are added in 128 bits because x + width may exceed 64. x = -5 with width 8
    // becomes 3 pixels from 0; a negative width or height leaves nothing to draw. Past the test,
    // the edges lie within the canvas, so the casts to int hold.
    const Int128 left = std::max<Int128>(x, 0);
    const Int128 top = std::max<Int128>(y, 0);
    const Int128 right = std::min<Int128>(Int128{x} + width, canvas->GetWidth());
    const Int128 bottom = std::min<Int128>(Int128{y} + height, canvas->GetHeight());
    if (left >= right || top >= bottom) {
        return;
    }
    canvas->FillRectangle(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                          static_cast<int>(bottom - top), value);
}

} // namespace Solvaren
