#pragma once

#include <cstdint>

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// The image of a two-dimensional symbol of moduleColumns x moduleRows modules, drawn segments times one under
// the other with VerticalWhiteSpace around and between them and HorizontalWhiteSpace left and right.
// Starting from settings.ModuleWidth: stores SymbolWidth and SymbolHeight; an image smaller than the symbol
// grows to it with AutoSize, else 9008 (too narrow) or 9009 (too low); with FitToWidth the module width then
// grows to the largest that still fits the image (never beyond the largest image side), and the symbol size is
// stored again. 0 with the image size in *imageWidth and *imageHeight, or 9003 for an image side outside
// 1..65,535. Counts below 1 count as 1; sums are saturated, so no setting can overflow them.
int FitMatrixSymbolImage(BarcodeWriter& settings, int64_t moduleColumns, int64_t moduleRows, int64_t segments,
                         int* imageWidth, int* imageHeight);

// The same at a fixed module width: no growth of the module.
int FitMatrixSymbolImageAt(BarcodeWriter& settings, int64_t moduleColumns, int64_t moduleRows, int64_t segments,
                           int64_t moduleWidth, int* imageWidth, int* imageHeight);

// FillRectangle clipped to the canvas, so 64-bit coordinates far outside the image draw nothing and never
// overflow the canvas's int arguments.
void FillClipped(BarcodeCanvas* canvas, int64_t x, int64_t y, int64_t width, int64_t height, int value);

} // namespace Solvaren
