#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/MicroPDF417Elements.h"
#include "readers/pdf417/MicroPDF417RowSample.h"

#include <set>
#include <vector>

namespace Solvaren {

// Orders points by x, then y, for the sets of used start points.
struct MicroPDF417PointLess {
    bool operator()(const IntPoint& a, const IntPoint& b) const noexcept { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};
using MicroPDF417PointSet = std::set<IntPoint, MicroPDF417PointLess>;

// A decoded codeword that its own row cannot place (its row fits no variant), with its data column 1..4.
struct MicroPDF417LooseSample {
    MicroPDF417Cell cell;
    int32_t dataColumn = 0;
};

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

    // Decodes cell index of the row from where its predecessor ended (snapped onto a run start when the predecessor
    // was only extrapolated).
    bool ReadCell(MicroPDF417RowSample& row, int index, double moduleWidth, double tolerance) const;
    // Reads a RAP and its codeword at the run start that a point of the image snapped to (SnapToRunStart), and the
    // rest of the row under every column layout; rows out gets the layouts that fit. It depends on that start alone.
    bool SampleRowsAtRunStart(IntPoint start, std::vector<MicroPDF417RowSample>* rows, double moduleWidth) const;
    // Reads one row of the layout from every point of the 4-connected line from lineStart towards lineEnd (the end
    // itself excluded), with a module width per layout position.
    void SampleRowsAlongLine(IntPoint lineStart, IntPoint lineEnd, const MicroPDF417Layout& layout,
                             const std::vector<MicroPDF417VariantKey>& acceptedVariants,
                             const std::vector<double>& moduleWidths, const MicroPDF417PointSet& usedStarts,
                             std::vector<MicroPDF417RowSample>* rows, const MicroPDF417PointSet* usedCodewordStarts,
                             std::vector<MicroPDF417LooseSample>* loose) const;
};

// The points of the line from `from` to `to` made 4-connected (a corner point after every diagonal step), without
// the end point.
std::vector<IntPoint> MicroPDF417FourConnectedLine(const IntPoint& from, const IntPoint& to);

} // namespace Solvaren
