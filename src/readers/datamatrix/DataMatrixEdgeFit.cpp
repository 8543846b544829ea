/*
 * Sharpens one corner of a candidate symbol to the crossing of the two sides that meet there.
 * RefineCandidateCorner picks a start point for each side by corner, has FitCandidateEdge walk
 * each side from there, and intersects the two fitted lines. Each walk feeds edge points into its
 * own LineFit; the candidate itself is only read. When a start, a fit or the intersection fails,
 * the given corner comes back unchanged.
 */
#include "readers/datamatrix/DataMatrixEdgeFit.h"

#include "core/BitmapWalk.h"
#include "readers/datamatrix/DataMatrixLocation.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

IntPoint SeekInk(const tagBITMAP& image, IntPoint p, IntPoint direction, bool forward, int count) {
    BitmapSeekInkRun(image, p, direction, forward, count);
    return p;
}

} // namespace

LineFit FitCandidateEdge(const DataMatrixCandidate& candidate, IntPoint Q, IntPoint N, IntPoint O, IntPoint start,
                         const tagBITMAP& image, bool alternating, int runLength) {
    const IntPoint along = Direction(Q, N);
    const IntPoint across = Direction(Q, O);
    // The side is measured on the axis it covers most: from (10,10) to (50,12) that is x, mid is
    // 30 and the walk stops once x exceeds 30. Differences are widened to 64 bits because
    // subtracting ints could overflow.
    const bool xAxis = std::llabs(int64_t{Q.y} - N.y) < std::llabs(int64_t{Q.x} - N.x);
    const int64_t mid = xAxis ? (int64_t{Q.x} + N.x) / 2 : (int64_t{Q.y} + N.y) / 2;
    const bool positive = (xAxis ? along.x : along.y) > 0;
    const int64_t maxPoints = std::max(image.bmWidth, std::abs(image.bmHeight));
    // With modules 5 wide and 6 high, a jump of more than 24 pixels between neighbouring points
    // ends the walk.
    const double maxStep = 4 * std::max(candidate.moduleHeight, candidate.moduleWidth);
    const double mH = candidate.moduleHeight;
    const double mW = candidate.moduleWidth;
    LineFit fit;
    // The points met so far, sorted: a side holds a few dozen, so a sorted vector beats a tree.
    std::vector<std::pair<int, int>> recorded;
    IntPoint p = start;
    IntPoint prev = start;
    while (true) {
        // Only the near half of the side.
        const int64_t coordinate = xAxis ? p.x : p.y;
        if (positive ? coordinate > mid : coordinate <= mid) {
            break;
        }
        if (!BitmapIsInkAt(image, p)) {
            // Out towards the edge onto its ink: the run's first pixel, so that the walk below crosses the ink.
            p = SeekInk(image, p, Negated(across), true, runLength);
        }
        p = SeekBackground(image, p, across, false, runLength);
        const std::pair<int, int> key{p.x, p.y};
        const auto place = std::lower_bound(recorded.begin(), recorded.end(), key);
        // These tests also guarantee an end: a step too small to move p gives a point already
        // recorded, and the count is capped by the larger image dimension. The first point is
        // measured against start.
        if (!BitmapContainsPoint(image, p) || (place != recorded.end() && *place == key) ||
            static_cast<int64_t>(recorded.size()) > maxPoints || prev.ManhattanDistance(p) > maxStep) {
            break;
        }
        recorded.insert(place, key);
        fit.AddPoint(DoublePoint{static_cast<double>(p.x), static_cast<double>(p.y)});
        prev = p;
        // Half a module back inside, so the next search begins within the outer row of modules and
        // not on its border.
        p = PointAlong(p, across, 0.5 * mH);
        if (alternating) {
            // On to the next dark module.
            p = SeekBackground(image, p, along, true, runLength);
            p = SeekInk(image, p, along, true, runLength);
        }
        p = PointAlong(p, along, 0.5 * mW);
        if (!BitmapContainsPoint(image, p)) {
            break;
        }
    }
    return fit;
}

IntPoint ReaderDataMatrix::RefineCandidateCorner(const DataMatrixCandidate& candidate, int corner,
                                                 const tagBITMAP& image) {
    const auto& c = candidate.corners;
    if (corner < 0 || corner > 3) {
        return IntPoint();
    }
    const IntPoint Q = c[static_cast<std::size_t>(corner)];
    // Sides 0-1 and 1-2 alternate, while 2-3 and 3-0 are solid and meet at corner 3. Both tables
    // list the neighbours in the same order, so they must change together.
    static constexpr int kNeighbours[4][2] = {{1, 3}, {0, 2}, {3, 1}, {2, 0}};
    static constexpr bool kAlternating[4][2] = {{true, false}, {true, true}, {false, true}, {false, false}};
    const IntPoint N1 = c[static_cast<std::size_t>(kNeighbours[corner][0])];
    const IntPoint N2 = c[static_cast<std::size_t>(kNeighbours[corner][1])];
    const IntPoint dA = Direction(Q, N1);
    const IntPoint dB = Direction(Q, N2);
    const double mW = candidate.moduleWidth;
    const double mH = candidate.moduleHeight;
    const int R = edgeRunLength;
    IntPoint pA = Q;
    IntPoint pB = Q;
    switch (corner) {
    case 0:
        // The second dark module of the alternating side, and the solid side below the corner module.
        pA = PointAlong(PointAlong(SeekInk(image, SeekBackground(image, Q, dA, true, R), dA, true, R), dA, 0.5 * mW),
                        dB, mH);
        pB = PointAlong(SeekBackground(image, Q, dA, true, R), dB, 0.5 * mH);
        break;
    case 1:
        // Corner 1 may lie on a light module, so each start first seeks ink along its own side,
        // then goes one module inwards.
        pA = PointAlong(PointAlong(SeekInk(image, Q, dA, true, R), dA, 0.5 * mW), dB, mH);
        pB = PointAlong(PointAlong(SeekInk(image, Q, dB, true, R), dB, 0.5 * mH), dA, mW);
        break;
    case 3:
        // The middle of the vertex module.
        pA = PointAlong(PointAlong(Q, dA, 0.5 * mW), dB, 0.5 * mH);
        pB = pA;
        break;
    default:
        // Corner 2 starts both walks at the corner itself.
        break;
    }
    if (!BitmapContainsPoint(image, pA) || !BitmapContainsPoint(image, pB)) {
        return Q;
    }
    // The neighbours swap places between the calls, since each side's inward direction is the
    // other side's direction.
    LineFit a = FitCandidateEdge(candidate, Q, N1, N2, pA, image, kAlternating[corner][0], R);
    LineFit b = FitCandidateEdge(candidate, Q, N2, N1, pB, image, kAlternating[corner][1], R);
    IntPoint x = Q;
    if (a.Fit() && b.Fit()) {
        if (!b.IntersectInt(a, &x) || !BitmapContainsPoint(image, x)) {
            x = Q;
        }
    }
    return x;
}
