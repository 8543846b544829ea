#pragma once

#include "core/LineFit.h"

#include <cstdint>
#include <vector>

struct tagBITMAP;
struct ReaderSettings;
class AztecCandidate;

namespace Solvaren {

class AztecMatrix;

// The module sizes of one symbol measured edge to edge: scans outwards from a midline find where the colour
// changes stop on both sides, and the distance between those edges is divided by the module count.
class AztecTransitionHistogram {
public:
    virtual ~AztecTransitionHistogram() = default;

    // Both axes from the matrix's corners; false (sizes as the candidate had them) when one fails.
    bool Fill(const ReaderSettings& settings, const tagBITMAP& image, const AztecMatrix& matrix,
              const AztecCandidate& candidate);
    // One axis: scans perpendicular to the midline from the middle of Q1 Q4 to the middle of Q2 Q3; size is the
    // estimate in and the measurement out. False below 1.5 pixels.
    bool MeasureAxis(const ReaderSettings& settings, const tagBITMAP& image, const AztecMatrix& matrix,
                     DoublePoint centre, DoublePoint q1, DoublePoint q2, DoublePoint q3, DoublePoint q4, double& size);

    double moduleWidth = 0;
    double moduleHeight = 0;
    double moduleSize = 0;
};

// The outermost position at least trunc(size) scans reached: total - round(size), or below it the largest position
// with that many counts when it has fewer.
int FindAztecEdge(const std::vector<int>& counts, int total, double size);

} // namespace Solvaren
