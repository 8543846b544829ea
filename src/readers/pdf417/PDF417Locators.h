#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/PDF417RowTracing.h"
#include "readers/pdf417/PDF417SymbolFrame.h"

namespace Solvaren {

// The symbol frame from a stop-pattern crossing (start on the stop pattern's first bar, end after its eighth
// element, direction the reading direction): counts from the right row indicator, right corners at the stop
// pattern's outer edge, left corners 17 x columns + 69 modules away, extrapolated from a partial grid when the left
// side lies outside the image. A start-pattern crossing (kind 998) goes to the compact fallback. 1 when the frame was
// filled, else 0. A memo (may be null) shares the crossing's traced rows with the other locators of the candidate.
int LocatePDF417FromStopPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                double moduleWidth, PDF417SymbolFrame* frame, PDF417CrossingMemo* memo = nullptr);

// The frame of a compact symbol from a start-pattern crossing: counts from the left row indicator, the right edge
// 17 x columns + 35 modules from the left edge. True when the frame was filled. The memo as above.
bool LocatePDF417FromStartPatternFallback(const tagBITMAP& image, IntPoint start, IntPoint end, int direction,
                                          PDF417SymbolFrame* frame, double moduleWidth,
                                          PDF417CrossingMemo* memo = nullptr);

} // namespace Solvaren
