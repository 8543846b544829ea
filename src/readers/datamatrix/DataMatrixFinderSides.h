#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/datamatrix/DataMatrixRecords.h"

class ReaderDataMatrix;

// From the segment the finder saw on one solid side of the L: traces that side to both ends (bridging short
// gaps), decides which end is the vertex, follows the other solid side, and estimates the module width m from
// the first side's thickness and the runs of the first alternating side. Passes 1 to 3 lengthen a solid side
// that came out more than 2 m shorter than the other (across gaps, to the other's length, by coverage).
// On success c3 is the vertex, c0 and c2 the far ends of the solid sides (turning-rule order), c1 a first guess
// of the fourth corner, La = |c0 c3|, Lb = |c3 c2|; I and R (inset and run length, -1 and 0 on entry) are
// those of the last sweep, and the reader's edgeRunLength is R.
bool LocateFinderSides(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixFinderHit& hit, IntPoint& c0,
                       IntPoint& c1, IntPoint& c2, IntPoint& c3, double& Lb, double& La, double& m, int& I, int& R,
                       int mode, int pass);

// Whether the gap of g pixels from P along s has ink beside it, along t, within a Manhattan distance of 50 at
// every pixel.
bool IsGapBridged(const tagBITMAP& image, const IntPoint& P, const IntPoint& s, const IntPoint& t, int64_t g);
