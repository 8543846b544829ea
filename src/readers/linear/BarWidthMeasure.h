#pragma once

#include "core/BitmapView.h"
#include "symbologies/Decoder1D.h"

class Reader1D;

// Measures the elements of the barcode inside the record's corners on the image: the ink profile along the
// lower side, across the region's whole height, gives one peak per bar with sub-pixel edges. Fills the
// record's widths, levels (a bar's peak height, a space's valley), maxLevel and count and clears its lines.
// False for an empty profile or more than 999 elements; the record then holds what was written so far.
bool MeasureBarWidths(Reader1D& reader, const tagBITMAP& image, BarWidthRecord* record);
