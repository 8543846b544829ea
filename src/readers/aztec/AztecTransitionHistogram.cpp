#include "readers/aztec/AztecTransitionHistogram.h"

#include "core/BitmapView.h"
#include "core/BresenhamLine.h"
#include "core/RunProfile.h"
#include "core/SaturatingCast.h"
#include "readers/aztec/AztecCandidate.h"
#include "readers/aztec/AztecMatrix.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Solvaren {

namespace {

constexpr double kSmallestModule = 1.5;
// How far a size measured across the symbol may stray from the bull's eye's, either way.
constexpr double kLargestScaleChange = 2.0;

bool NearBullsEye(double measured, double bullsEye) {
    return measured >= bullsEye / kLargestScaleChange && measured <= bullsEye * kLargestScaleChange;
}

// Adds the scans from every midline point along the direction to the counters: after each dark run (or after
// every run) the running total's entry grows. Returns the last scan's total.
int CountRunEnds(const tagBITMAP& image, const std::vector<IntPoint>& midline, IntPoint direction, int steps,
                 bool darkOnly, std::vector<int>& counts) {
    RunProfile profile;
    int total = 0;
    for (const IntPoint& m : midline) {
        IntPoint end;
        BresenhamLine::MovePoint(m, direction, steps, &end);
        profile.ScanLine(image, m, end);
        total = 0;
        for (int r = 0; r < profile.GetCount(); ++r) {
            const PixelRun* run = profile.GetRunPointer(r);
            total += run->length;
            if ((!darkOnly || run->colour == 1) && total >= 0 && total < static_cast<int>(counts.size())) {
                ++counts[static_cast<std::size_t>(total)];
            }
        }
    }
    return total;
}

} // namespace

int FindAztecEdge(const std::vector<int>& counts, int total, double size) {
    const int edge = total - RoundToInt(size);
    const int needed = TruncToInt(size);
    if (edge < 0 || edge >= static_cast<int>(counts.size()) || counts[static_cast<std::size_t>(edge)] >= needed) {
        return edge;
    }
    for (int t = edge - 1; t >= 0; --t) {
        if (counts[static_cast<std::size_t>(t)] >= needed) {
            return t;
        }
    }
    return edge;
}

bool AztecTransitionHistogram::MeasureAxis(const ReaderSettings&, const tagBITMAP& image, const AztecMatrix& matrix,
                                           DoublePoint centre, DoublePoint q1, DoublePoint q2, DoublePoint q3,
                                           DoublePoint q4, double& size) {
    const IntPoint m1 = RoundedPoint((q1 + q4) / 2.0);
    const IntPoint m2 = RoundedPoint((q2 + q3) / 2.0);
    std::vector<IntPoint> midline;
    BresenhamLine::GetLinePoints(m1, m2, &midline);
    IntPoint d;
    d.SetDirectionBetween(m1, m2);
    d.Rotate90();
    if (!(size >= kSmallestModule)) {
        return false;
    }
    const double w = size;
    // Half the symbol and half a module; no symbol reaching the image is larger than the image.
    const int steps = std::min(TruncToInt((matrix.rows + 1) * w * 0.5), image.bmWidth + image.bmHeight);
    if (steps < 0 || !d.IsNonZero()) {
        return false;
    }
    // A scan has steps + 1 pixels, and its running total reaches that count.
    std::vector<int> darkEnds(static_cast<std::size_t>(steps) + 2, 0);
    const int total1 = CountRunEnds(image, midline, d, steps, true, darkEnds);
    const int e1 = FindAztecEdge(darkEnds, total1, w);
    IntPoint back = d;
    back.Negate();
    std::vector<int> runEnds(static_cast<std::size_t>(steps) + 2, 0);
    const int total2 = CountRunEnds(image, midline, back, steps, false, runEnds);
    const int e2 = FindAztecEdge(runEnds, total2, w);

    const IntPoint c = RoundedPoint(centre);
    IntPoint x1;
    BresenhamLine::MovePoint(c, back, e2 - 1, &x1);
    IntPoint x2;
    BresenhamLine::MovePoint(c, d, e1 - 1, &x2);
    size = PointDistance(x1, x2) / matrix.rows;
    return true;
}

bool AztecTransitionHistogram::Fill(const ReaderSettings& settings, const tagBITMAP& image, const AztecMatrix& matrix,
                                    const AztecCandidate& candidate) {
    moduleSize = candidate.moduleSize;
    moduleWidth = candidate.moduleWidth;
    moduleHeight = candidate.moduleHeight;
    const auto& q = matrix.cornerPoints;
    if (matrix.rows <= 0 ||
        !MeasureAxis(settings, image, matrix, candidate.center, q[0], q[1], q[2], q[3], moduleHeight) ||
        !MeasureAxis(settings, image, matrix, candidate.center, q[3], q[0], q[1], q[2], moduleWidth)) {
        return false;
    }
    moduleSize = (moduleWidth + moduleHeight) / 2;
    return true;
}

void AztecMatrix::MeasureTransitions(const ReaderSettings& settings, const tagBITMAP& image,
                                     AztecCandidate& candidate) {
    auto histogram = std::make_unique<AztecTransitionHistogram>();
    // Edges far from where the bull's eye's scale puts them belong to no symbol around it.
    if (histogram->Fill(settings, image, *this, candidate) &&
        NearBullsEye(histogram->moduleWidth, candidate.moduleWidth) &&
        NearBullsEye(histogram->moduleHeight, candidate.moduleHeight)) {
        candidate.moduleSize = histogram->moduleSize;
        candidate.moduleWidth = histogram->moduleWidth;
        candidate.moduleHeight = histogram->moduleHeight;
    }
}

} // namespace Solvaren
