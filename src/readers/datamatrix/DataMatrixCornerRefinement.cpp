#include "readers/datamatrix/DataMatrixCornerRefinement.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixLocation.h"

namespace {

// Every walk here takes a sideways pixel only with 4 ink pixels around it.
constexpr long kNeighbours = 4;

} // namespace

void RefineFinderCorners(const tagBITMAP& image, IntPoint& c0, IntPoint& c1, IntPoint& c2, IntPoint& c3,
                         IntPoint& right, IntPoint& down, const double& m, double& h, double& Lb, double& La, int I,
                         int R) {
    const IntPoint left = Direction(c2, c3);
    right = Negated(left);
    down = Direction(c0, c3);
    const IntPoint up = Negated(down);
    const long g = static_cast<long>(Solvaren::TruncToInt64((m - 1 - I) * 0.5));

    // The far end of the second side and its thickness.
    c2 = FollowInkDense(c2, right, image, g, kNeighbours);
    const IntPoint p = c2.OffsetAlong(left, I + 1);
    const IntPoint top = FollowInkDense(p, up, image, g, kNeighbours).OffsetAlong(down, 1);
    const IntPoint bottom = FollowInkDense(p, down, image, g, kNeighbours);
    h = PointDistance(top, bottom);
    // A thickness that large is a crossing of other ink.
    if (h > 6 && h > 2 * m) {
        h = m;
    }
    IntPoint mid;
    PointAlongVector(&mid, top, down, 0.5 * h);
    mid = FollowInkDense(mid, right, image, R, kNeighbours);
    LineIntersection(&c2, bottom, right, mid, down);

    // The far end of the first side.
    IntPoint q = c0.OffsetAlong(right, static_cast<long>(Solvaren::TruncToInt64(0.5 * m)));
    q = FollowInkDense(q, up, image, R, kNeighbours).OffsetAlong(down, 1);
    LineIntersection(&c0, q, right, c0, down);

    // The vertex: the outer edges of both sides near it.
    IntPoint r = c3.OffsetAlong(right, static_cast<long>(Solvaren::TruncToInt64(0.5 * m)));
    r = FollowInkDense(r, down, image, R, kNeighbours);
    IntPoint s = r.OffsetAlong(up, static_cast<long>(Solvaren::TruncToInt64(0.5 * h)));
    s = FollowInkDense(s, left, image, R, kNeighbours).OffsetAlong(right, 1);
    LineIntersection(&c3, r, right, s, down);

    down = Direction(c0, c3);
    const IntPoint upRefined = Direction(c3, c0);
    Lb = PointDistance(c3, c2);
    La = PointDistance(c0, c3);
    IntPoint e1;
    IntPoint e2;
    PointAlongVector(&e1, c0, right, Lb);
    PointAlongVector(&e2, c2, upRefined, La);
    c1 = IntPoint(static_cast<int>((int64_t{e1.x} + e2.x) / 2), static_cast<int>((int64_t{e1.y} + e2.y) / 2));
}
