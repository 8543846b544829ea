#pragma once

#include "core/IntPoint.h"

#include <array>
#include <cstdint>
#include <vector>

struct tagBITMAP;
struct ReaderSettings;
class AztecCandidate;

namespace Solvaren {

// One Aztec symbol being read, of the candidate's kind: the operations the reader's attempts call and what a
// read leaves behind. The reader creates one per candidate and drops it after the candidate's result.
class AztecMatrix {
public:
    virtual ~AztecMatrix() = default;

    // Each read rebuilds the matrix for the candidate and returns true when it decoded the symbol.
    virtual bool ReadWeighted(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) = 0;
    virtual bool ReadAlongGrid(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) = 0;
    virtual void ComputeCorners(const AztecCandidate& candidate) = 0;
    // Replaces the candidate's module sizes when a measurement across the symbol succeeds.
    virtual void MeasureTransitions(const ReaderSettings& settings, const tagBITMAP& image,
                                    AztecCandidate& candidate) = 0;
    // Skew of the edge corner 1 -> corner 2 in degrees.
    virtual int ComputeAngle() = 0;

    // Corners 1 to 4: top-left, top-right, bottom-right, bottom-left in the symbol's orientation.
    std::array<IntPoint, 4> corners{};
    int kind = 0;
    int confidence = 0;
    std::vector<std::uint8_t> text;
};

} // namespace Solvaren
