#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/MicroPDF417RapFinder.h"
#include "readers/pdf417/MicroPDF417RowSample.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <vector>

namespace Solvaren {

// What the walk along one candidate RAP line found: the rows it kept (one per sampled point) and the variants they
// chose. A plain value, owned by the caller.
struct MicroPDF417Detection {
    tagBITMAP image{};
    IntPoint rowDirection;
    bool leadingEdge = false;
    // The choice rests on two votes or fewer.
    bool weak = false;
    std::vector<MicroPDF417RowSample> rows;
    int32_t dataColumns = 0;
    int32_t rapOffset = 0;
    std::vector<MicroPDF417VariantKey> keys;
    IntPoint lineStart;
    IntPoint lineEnd;
};

// Samples rows at the points of the line until the variant tally settles; false when it never chooses.
bool DetectMicroPDF417Symbol(const tagBITMAP& image, const MicroPDF417RapLine& line, MicroPDF417Detection* out);

// The first layout with that many data columns; std::runtime_error "GetByNumCwColumns failed" for none.
MicroPDF417Layout GetByNumCwColumns(unsigned dataColumns);

// The mean module width of the usable rows; false (out unchanged) when none is usable.
bool AverageRowModuleWidth(const std::vector<MicroPDF417RowSample>& rows, double* out);
// The mean module width per layout element (in layout order), gaps filled from the neighbours.
bool ComputeColumnModuleWidths(const std::vector<MicroPDF417RowSample>& rows, bool leadingEdge,
                               std::vector<double>* widths);
// The direction down the RAP column at element index through the rows' cell starts.
bool FindColumnDirection(const MicroPDF417Layout& layout, int elementIndex,
                         const std::vector<MicroPDF417RowSample>& rows, IntPoint* out);
// The column direction turned a quarter towards the reading direction.
bool SetRowDirection(const IntPoint& columnDirection, bool leadingEdge, IntPoint* out);
// The ends of the RAP column of that kind one module beyond its first and last row, averaged over the rows that
// name their row. An estimate whose ends lie further apart than maxLineLength fails like any other (outputs as
// they were): a wild row height must not make the next walk millions of points long.
bool EstimateRapColumnEnds(const MicroPDF417VariantKey& key, int rapKind, const MicroPDF417Layout& layout,
                           const IntPoint& columnDirection, const std::vector<MicroPDF417RowSample>& rows,
                           IntPoint* firstEnd, double moduleWidth, double rowHeight, IntPoint* lastEnd,
                           double maxLineLength);
// The pixel distance per row between RAP cells of known rows; false (unchanged) with two pairs or fewer.
bool EstimateRowHeight(const MicroPDF417VariantKey& key, const MicroPDF417Layout& layout,
                       const std::vector<MicroPDF417RowSample>& rows, double* rowHeight);
// edges: [B, A, A', B'], the line ends A (start) and B (end) moved to the symbol's left side and their partners
// across its width; corners: the same one module outside, clamped into the image.
bool ComputeSymbolCorners(const tagBITMAP& image, const MicroPDF417Layout& layout, const IntPoint& rowDirection,
                          bool leadingEdge, IntPoint lineStart, IntPoint lineEnd, double moduleWidth, IntPoint edges[4],
                          IntPoint corners[4]);

} // namespace Solvaren
