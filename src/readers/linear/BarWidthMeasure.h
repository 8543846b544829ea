#pragma once

#include "core/BitmapView.h"
#include "symbologies/Decoder1D.h"

#include <array>

class InkProfile;
class Reader1D;

// The ink profile along the lower side P4 -> P3 of the corners, counting the region's whole height, with one
// peak per bar (prominence an eighth of the largest bin). Its bar count; 0 when it cannot be made.
int ProjectBarProfile(const tagBITMAP& image, const std::array<IntPoint, 4>& corners, InkProfile& profile);

// Measures the elements of the barcode inside the record's corners on the image: the ink profile along the
// lower side, across the region's whole height, gives one peak per bar with sub-pixel edges. Fills the
// record's widths, levels (a bar's peak height, a space's valley), maxLevel and count and clears its lines.
// False for an empty profile or more than 999 elements; the record then holds what was written so far.
bool MeasureBarWidths(Reader1D& reader, const tagBITMAP& image, BarWidthRecord* record);
