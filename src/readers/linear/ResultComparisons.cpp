/*
 * Decides from corners, boxes and skews whether two linear results cover the same place or are
 * pieces of one barcode. The overlap test rejects disjoint boxes first, then tries each box's
 * centre against the other result. The merge test compares skews, then accepts either a collinear
 * or an adjacent layout. Both layouts depend on the corner order, with P1-P4 and P2-P3 as the
 * sides across the bars. Lengths are Manhattan distances, while cross products measure offsets and
 * angles.
 */
#include "readers/linear/ResultComparisons.h"

#include "core/DoubledPoint.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using Solvaren::BarcodeResult;
using Solvaren::Doubled;
using Solvaren::DoubledPoint;
using Solvaren::Int128;

std::int64_t Manhattan(const IntPoint& a, const IntPoint& b) {
    return a.ManhattanDistance(b);
}

std::int64_t Manhattan(const DoubledPoint& a, const DoubledPoint& b) {
    return Solvaren::ManhattanDistance(a, b);
}

Int128 Abs(Int128 value) {
    return value < 0 ? -value : value;
}

// cross(e - s, x - s): its magnitude is the distance of x from the line s -> e times |e - s|.
Int128 Cross(const DoubledPoint& s, const DoubledPoint& e, const DoubledPoint& x) {
    return Int128{e.x - s.x} * (x.y - s.y) - Int128{e.y - s.y} * (x.x - s.x);
}

// cross(p1 - p0, q1 - q0) of two sides.
Int128 CrossOfSides(const IntPoint& p1, const IntPoint& p0, const IntPoint& q1, const IntPoint& q0) {
    // Widened before subtracting: int corners can differ by up to 2^32 - 1, and a product of two
    // such differences no longer fits 64 bits.
    const std::int64_t px = std::int64_t{p1.x} - p0.x;
    const std::int64_t py = std::int64_t{p1.y} - p0.y;
    const std::int64_t qx = std::int64_t{q1.x} - q0.x;
    const std::int64_t qy = std::int64_t{q1.y} - q0.y;
    return Int128{px} * qy - Int128{py} * qx;
}

struct Box {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

Box AreaOf(const BarcodeResult& result) {
    Box box;
    result.GetArea(&box.left, &box.top, &box.width, &box.height);
    return box;
}

// On the inner side of (or on) every edge P2 -> P1, P3 -> P2, P4 -> P3, P1 -> P4.
bool InsideQuadrilateral(const BarcodeResult& result, std::int64_t u, std::int64_t v) {
    const IntPoint corners[4] = {result.GetPoint1(), result.GetPoint2(), result.GetPoint3(), result.GetPoint4()};
    for (int i = 0; i < 4; ++i) {
        const IntPoint& s = corners[(i + 1) % 4];
        const IntPoint& e = corners[i];
        // The sign depends on the winding: with corners (0,0), (10,0), (10,5), (0,5), the point
        // (5,2) gives 20 on the first edge. Corners running the other way round make inner points
        // negative, so they are rejected.
        const Int128 side = Int128{u - s.x} * (std::int64_t{e.y} - s.y) - Int128{v - s.y} * (std::int64_t{e.x} - s.x);
        if (side < 0) {
            return false;
        }
    }
    return true;
}

bool CentreInside(const Box& inner, const BarcodeResult& outer, const Box& outerBox) {
    const std::int64_t u = inner.left + inner.width / 2;
    const std::int64_t v = inner.top + inner.height / 2;
    return u > outerBox.left && u < outerBox.left + outerBox.width && v > outerBox.top &&
           v < outerBox.top + outerBox.height && InsideQuadrilateral(outer, u, v);
}

} // namespace

bool ResultsOverlap(const BarcodeResult& a, const BarcodeResult& b) {
    const Box boxA = AreaOf(a);
    const Box boxB = AreaOf(b);
    // Boxes that only touch do not overlap: left 0 with width 10 against left 10 stops here.
    if (boxB.left >= boxA.left + boxA.width || boxA.left >= boxB.left + boxB.width ||
        boxB.top >= boxA.top + boxA.height || boxA.top >= boxB.top + boxB.height) {
        return false;
    }
    // Tried both ways, since a small box near the edge of a large one has its centre in the large
    // one but not the reverse.
    return CentreInside(boxB, a, boxA) || CentreInside(boxA, b, boxB);
}

bool AreMergeable(const BarcodeResult& a, const BarcodeResult& b) {
    const int skewA = a.GetSkewConst();
    const int skewB = b.GetSkewConst();
    int difference = skewA - skewB;
    // Skews 2 and 178 differ by -176, which folds to 4 and passes; 185 and 0 fold to 5. A
    // difference of exactly 180 stays and passes as above 171.
    if (skewA < skewB) {
        while (difference < 0) {
            difference += 180;
        }
    } else {
        while (difference > 180) {
            difference -= 180;
        }
    }
    if (difference >= 9 && difference <= 171) {
        return false;
    }
    return AreCollinear(a, b) || AreAdjacent(a, b);
}

bool AreCollinear(const BarcodeResult& a, const BarcodeResult& b) {
    const DoubledPoint la = Doubled(a.GetPoint1(), a.GetPoint4());
    const DoubledPoint ra = Doubled(a.GetPoint2(), a.GetPoint3());
    const DoubledPoint lb = Doubled(b.GetPoint1(), b.GetPoint4());
    const DoubledPoint rb = Doubled(b.GetPoint2(), b.GetPoint3());
    const std::int64_t lengthA = Manhattan(ra, la);
    const std::int64_t lengthB = Manhattan(rb, lb);
    const std::int64_t heightA = Manhattan(a.GetPoint1(), a.GetPoint4());
    const std::int64_t heightB = Manhattan(b.GetPoint1(), b.GetPoint4());
    // An eighth of the mean height: heights 40 and 47 give 5, so they may differ by up to 7.
    const std::int64_t d = (heightA + heightB) / 16;
    if (std::llabs(heightA - heightB) > d + 2) {
        return false;
    }
    const std::int64_t span = std::max({Manhattan(la, lb), Manhattan(la, rb), Manhattan(ra, lb), Manhattan(ra, rb)});
    const auto offset = [](const DoubledPoint& s, const DoubledPoint& e, const DoubledPoint& x) {
        return Abs(Cross(s, e, x));
    };
    // The longer line reaches at least as far as any pair of ends, so it serves as the baseline
    // and the shorter one's ends must lie near it.
    if (lengthA > lengthB && lengthA >= span) {
        const Int128 limit = Int128{d + 3} * lengthA;
        return offset(la, ra, rb) < limit && offset(la, ra, lb) < limit;
    }
    if (lengthA <= lengthB && lengthB >= span) {
        const Int128 limit = Int128{d + 3} * lengthB;
        return offset(lb, rb, ra) < limit && offset(lb, rb, la) < limit;
    }
    // End to end, the gap may take up to a sixteenth of the span; overlapping lines make the left
    // side negative and pass.
    if (span - lengthA - lengthB > span / 16) {
        return false;
    }
    // Scaled by the whole span rather than the baseline's own length, so a line half as long as
    // the span tolerates twice the offset.
    const Int128 limit = Int128{d + 5} * span;
    return offset(la, ra, rb) < limit && offset(la, ra, lb) < limit && offset(lb, rb, ra) < limit &&
           offset(lb, rb, la) < limit;
}

bool AreAdjacent(const BarcodeResult& a, const BarcodeResult& b) {
    const std::int64_t heightA = Manhattan(a.GetPoint1(), a.GetPoint4()) + Manhattan(a.GetPoint2(), a.GetPoint3());
    const std::int64_t heightB = Manhattan(b.GetPoint1(), b.GetPoint4()) + Manhattan(b.GetPoint2(), b.GetPoint3());
    const std::int64_t larger = std::max(heightA, heightB);
    if (3 * std::min(heightA, heightB) < 2 * larger) {
        return false;
    }
    const std::int64_t f = Manhattan(a.GetPoint1(), b.GetPoint2());
    const std::int64_t g = Manhattan(a.GetPoint2(), b.GetPoint1());
    const std::int64_t h = Manhattan(a.GetPoint3(), b.GetPoint4());
    const std::int64_t k = Manhattan(a.GetPoint4(), b.GetPoint3());
    // Positive when b lies beyond a's P2-P3 side. For a at x 0 to 100 and b at 110 to 200, level
    // and 40 high, f and k are 200, g and h are 10, and s is 380.
    const std::int64_t s = (f + k) - (g + h);
    std::int64_t near = 0;
    std::int64_t far = 0;
    if (s >= 0) {
        // b follows a: a's P2-P3 side meets b's P1-P4 side.
        near = std::min(g, h);
        far = g < h ? f : k;
    } else {
        near = std::min(f, k);
        far = f < k ? g : h;
    }
    const std::int64_t tolerance = larger / 8 + 4;
    if (near > tolerance || far > std::llabs(s)) {
        return false;
    }
    // In that example larger is 80, tolerance 14 and far 200, so the limit is 350. A zero s never
    // passes: far would have to be 0, and so would the limit.
    const Int128 limit = Int128{tolerance} * far / 8;
    if (s >= 0) {
        return Abs(CrossOfSides(a.GetPoint2(), a.GetPoint3(), b.GetPoint1(), b.GetPoint4())) < limit;
    }
    return Abs(CrossOfSides(a.GetPoint1(), a.GetPoint4(), b.GetPoint2(), b.GetPoint3())) < limit;
}
