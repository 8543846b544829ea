/*
 * Measures how well a Data Matrix candidate's solid sides are inked and compares candidates with
 * the results the reader already holds. The corner widening is shared: an undecoded candidate is
 * stored with widened corners, and the area comparison widens a new candidate the same way before
 * measuring it. The lookups scan the reader's results list, to which undecoded candidates are
 * appended.
 */
#include "readers/datamatrix/DataMatrixLocation.h"

#include "core/BresenhamLine.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

void ExpandCandidateCorners(const DataMatrixCandidate& candidate, IntPoint out[4]) {
    const auto& c = candidate.corners;
    IntPoint d;
    // Both diagonals derive from this one side, so a skewed symbol is still widened as if it were
    // square to it. With d = (0, -1), u is (-1, -1) and v is (1, -1).
    d.SetDirectionBetween(c[3], c[0]);
    // The two diagonal directions of the symbol: u from corners[2] towards corners[0], v from corners[3]
    // towards corners[1].
    const IntPoint u(d.x + d.y, d.y - d.x);
    const IntPoint v(d.x - d.y, d.y + d.x);
    PointAlongVector(&out[0], c[0], u, 3);
    PointAlongVector(&out[2], c[2], u, -3);
    PointAlongVector(&out[1], c[1], v, 3);
    PointAlongVector(&out[3], c[3], v, -3);
}

double SolidSidesInkRatio(const tagBITMAP& image, const std::array<IntPoint, 4>& corners, double m) {
    const auto& [c0, c1, c2, c3] = corners;
    IntPoint from[2];
    IntPoint to[2];
    // Both lines run half a module inside the outer edges, along the middle of the solid sides:
    // with m = 6 they lie 3 pixels in.
    PointAlongVector(&from[0], c0, Direction(c0, c1), 0.5 * m);
    PointAlongVector(&to[0], c3, Direction(c3, c2), 0.5 * m);
    PointAlongVector(&from[1], c3, Direction(c3, c0), 0.5 * m);
    PointAlongVector(&to[1], c2, Direction(c1, c2), -0.5 * m);
    int ink = 0;
    std::vector<IntPoint> pixels;
    for (int side = 0; side < 2; ++side) {
        Solvaren::BresenhamLine::GetLinePoints(from[side], to[side], &pixels);
        ink += static_cast<int>(
            std::count_if(pixels.begin(), pixels.end(), [&](const IntPoint& p) { return BitmapIsInkAt(image, p); }));
    }
    // Counted on line pixels, which at 45 degrees number about 0.71 of the length.
    return ink / (PointDistance(c0, c3) + PointDistance(c3, c2));
}

bool IsSimilarArea(const DataMatrixCandidate& candidate, const Solvaren::BarcodeResult& result, double factor) {
    // A result's points are its candidate's corners widened by 3 px along the diagonals; widened alike, the
    // same symbol located again compares equal however small it is.
    IntPoint c[4];
    ExpandCandidateCorners(candidate, c);
    const double a = QuadrilateralArea(c[0], c[1], c[2], c[3]);
    const double b = QuadrilateralArea(result.GetPoint1(), result.GetPoint2(), result.GetPoint3(), result.GetPoint4());
    // The tolerance is a share of the candidate's own area: with factor 0.75 and a = 400, b must
    // lie strictly between 300 and 500. A zero area never matches.
    return std::fabs(a - factor * a) > std::fabs(a - b);
}

bool ReaderDataMatrix::IsInsideResult(IntPoint p, bool confidentOnly) {
    for (const auto& result : results) {
        if (PointInQuad(p, result->GetPoint1(), result->GetPoint2(), result->GetPoint3(), result->GetPoint4()) &&
            (!confidentOnly || result->GetConfidence() >= 50)) {
            return true;
        }
    }
    return false;
}

bool ReaderDataMatrix::IsAlreadyRead(const DataMatrixCandidate& candidate) {
    const auto& c = candidate.corners;
    // The first term is 64-bit, so the whole sum is computed in 64 bits and large coordinates
    // cannot overflow before the division.
    const IntPoint centre(static_cast<int>((int64_t{c[0].x} + c[1].x + c[2].x + c[3].x) / 4),
                          static_cast<int>((int64_t{c[0].y} + c[1].y + c[2].y + c[3].y) / 4));
    for (const auto& result : results) {
        // The centre alone would also match a small symbol lying within a larger result; the area
        // test tells them apart.
        if (result->IsValid() &&
            PointInQuad(centre, result->GetPoint1(), result->GetPoint2(), result->GetPoint3(), result->GetPoint4()) &&
            IsSimilarArea(candidate, *result, 0.75)) {
            return true;
        }
    }
    return false;
}

int ReaderDataMatrix::AddUndecodedResult(const DataMatrixCandidate& candidate) {
    auto result = std::make_unique<Solvaren::BarcodeResult>();
    IntPoint points[4];
    ExpandCandidateCorners(candidate, points);
    SetDataMatrixResultGeometry(*result, points);
    result->SetName("");
    result->SetType(0);
    result->SetValue(nullptr, 0);
    // Below the 50 that IsInsideResult asks for with confidentOnly, so an undecoded result does
    // not count there.
    result->SetConfidence(30);
    results.push_back(std::move(result));
    return 0;
}
