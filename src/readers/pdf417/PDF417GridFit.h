#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/PDF417SymbolFrame.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// The projective map from a grid position (u, r) to a pixel: u counts codeword columns of 17 modules from the
// symbol's left edge (0 the start pattern, 1 the left row indicator, 2 the first data column), r rows from the middle
// of the first row. x0 and y0 are the exact map at (0, 0.5); the other six coefficients are kept unshifted.
struct PDF417GridTransform {
    double x0 = 0;
    double axColumn = 0;
    double axRow = 0;
    double y0 = 0;
    double ayColumn = 0;
    double ayRow = 0;
    double wColumn = 0;
    double wRow = 0;

    // Rounded halves away from zero; a zero denominator saturates to a point outside any image.
    IntPoint Map(double u, double r) const noexcept;
};

// Fits the map to the frame's four corners over its columns (plus the start, row indicators and stop) and rows.
// False, out untouched, when the corners make no usable map (three of them on a line, rows outside 1..90, data
// columns outside -1..30, or a coefficient that is not finite).
bool ComputePDF417GridTransform(const PDF417SymbolFrame& frame, PDF417GridTransform* out);

// Offsets along rowDirection of the columns + 3 codeword boundaries from their grid positions, found from the left
// edges of bars along every row; boundaries with weak evidence are tried again from their neighbours. Returns the
// number of passes made (1..10).
int LocatePDF417ColumnBoundaries(const tagBITMAP& image, const PDF417SymbolFrame& frame, IntPoint rowDirection,
                                 std::vector<int32_t>* offsets, const PDF417GridTransform& transform);

// The row count from the row indicators (the left one only on a compact symbol), or 0 when the sides disagree or
// no row was read. When every row from the first to the last was seen once, in order, fills the frame's rowOrder and
// rowsAscending; otherwise the highest row number + 1, rowOrder untouched. Row numbers of 90 or more give 0.
int CountPDF417Rows(const tagBITMAP& image, PDF417SymbolFrame& frame, IntPoint rowDirection,
                    const std::vector<int32_t>& offsets, const PDF417GridTransform& transform);

// The grid preparation of the matrix step: transform and boundary offsets; may lower the frame's rows, move its left
// corners onto the left row indicator when topLeft lies outside the image, and set its row order. rowsFound gets the
// row count read (the frame's rows when none). False when no transform exists.
bool FitPDF417Grid(const tagBITMAP& image, PDF417SymbolFrame& frame, int* rowsFound, std::vector<int32_t>* offsets,
                   PDF417GridTransform* transform);

} // namespace Solvaren
