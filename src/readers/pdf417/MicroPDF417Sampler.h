#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/MicroPDF417Elements.h"

#include <vector>

namespace Solvaren {

// The sampling context of one symbol: the reader's 1-bit image, the step along its rows in reading direction and
// whether rows are read from their left RAP (forward) or from their right RAP. Set by its owner, read here only.
class MicroPDF417Sampler {
public:
    struct RunStartSnap {
        bool moved;
        double distance;
    };

    tagBITMAP image{};
    IntPoint rowDirection;
    bool forward = true;

    // Reads 6 runs (kinds 1..3) or 8 runs (other kinds) from start, expecting 10 or 17 module widths with
    // tolerance x moduleWidth either way, with each minimum run length that is not above the module width in turn.
    bool DecodeCellAt(IntPoint start, unsigned kind, MicroPDF417Cell* out, const std::vector<int>& minRunLengths,
                      double moduleWidth, double toleranceFactor) const;
    // Reads 14 runs from start as a RAP (left when forward, right otherwise) and the codeword beside it; out[0] gets
    // the RAP, out[1] the codeword.
    bool DecodeRapAndCodewordAt(IntPoint start, MicroPDF417Cell out[2], const std::vector<int>& minRunLengths,
                                double moduleWidth) const;
    // Moves point to the start of the run that holds or follows it (ink forward, background backward) unless that
    // is more than maxDistance away.
    RunStartSnap SnapToRunStart(IntPoint& point, double maxDistance) const;
};

} // namespace Solvaren
