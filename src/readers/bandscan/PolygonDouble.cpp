/*
 * Decides whether two integer corner outlines, or an outline and a rectangle, meet or match. The
 * tests compare bounding rectangles first, so outlines whose boxes merely share an edge are
 * rejected before their corners are looked at. Shared corners come next, and then a diagonal
 * midpoint in TouchesPolygon or a side-by-side crossing test in Overlaps. Differences and products
 * are formed in 64 or 128 bits, so corners anywhere in the int range are handled.
 */
#include "readers/bandscan/PolygonDouble.h"

#include "core/SaturatingCast.h"

#include <algorithm>

namespace dravel {

namespace {

using Solvaren::Int128;

bool SharesCorner(const PolygonDouble& a, const PolygonDouble& b) {
    for (int k = 0; k < a.Count(); ++k) {
        if (b.HasVertex(a.X(k), a.Y(k))) {
            return true;
        }
    }
    return false;
}

// The midpoint of corners 0 and 2, integer division.
bool MidpointIsCornerOf(const PolygonDouble& a, const PolygonDouble& b) {
    // The sum needs 64 bits, while the halved result fits an int again. Corners (0, 0) and (10, 6)
    // give (5, 3). The caller must make sure that corner 2 exists.
    const int mx = static_cast<int>((int64_t{a.X(0)} + a.X(2)) / 2);
    const int my = static_cast<int>((int64_t{a.Y(0)} + a.Y(2)) / 2);
    return b.HasVertex(mx, my);
}

struct Vector {
    int64_t x;
    int64_t y;
};

// Whether side a0->a1 crosses side b0->b1. The products are formed in 128 bits: coordinates anywhere in the
// int range cannot overflow them.
bool SidesCross(int64_t a0x, int64_t a0y, int64_t a1x, int64_t a1y, int64_t b0x, int64_t b0y, int64_t b1x,
                int64_t b1y) {
    const Vector u{a1x - a0x, a1y - a0y};
    const Vector v{b1x - b0x, b1y - b0y};
    // The cross product of the two directions. Zero means parallel sides, and these count as not
    // crossing even when they lie on one line.
    Int128 den = Int128{v.x} * u.y - Int128{u.x} * v.y;
    if (den == 0) {
        return false;
    }
    const Vector w{a0x - b0x, a0y - b0y};
    Int128 t = Int128{u.y} * w.x - Int128{u.x} * w.y;
    Int128 s = Int128{w.x} * v.y - Int128{v.x} * w.y;
    // A positive denominator lets the range checks below compare numerators directly, without
    // dividing.
    if (den < 0) {
        den = -den;
        t = -t;
        s = -s;
    }
    // s / den is the crossing's position along side a and t / den along side b, both ends
    // included. For (0,0)->(4,4) and (0,4)->(4,0), den is 32 and s and t are 16: both sides cross
    // at their middle.
    return 0 <= t && t <= den && 0 <= s && s <= den;
}

} // namespace

// count is declared before the vectors, so it is already clamped when they are built from it. Both
// arrays must hold at least that many entries.
PolygonDouble::PolygonDouble(const int32_t* xArray, const int32_t* yArray, int cornerCount)
    : count(std::max(cornerCount, 0)), xs(xArray, xArray + count), ys(yArray, yArray + count) {}

bool PolygonDouble::HasVertex(int x, int y) const {
    for (int k = 0; k < count; ++k) {
        if (xs[k] == x && ys[k] == y) {
            return true;
        }
    }
    return false;
}

bool PolygonDouble::HasVertexAt(const RealPoint& p) const {
    // Fractions are cut off before the exact comparison: (3.9, 7.2) looks for corner (3, 7).
    return HasVertex(Solvaren::TruncToInt(p.x), Solvaren::TruncToInt(p.y));
}

Rect PolygonDouble::BoundingRect() const {
    if (count <= 0) {
        return {};
    }
    const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.begin() + count);
    const auto [minY, maxY] = std::minmax_element(ys.begin(), ys.begin() + count);
    // The size is the plain difference, so corners from x = 2 to x = 9 give width 7 and a single
    // corner gives width 0.
    return {*minX, *minY, Solvaren::ClampToInt(Int128{*maxX} - *minX), Solvaren::ClampToInt(Int128{*maxY} - *minY)};
}

bool PolygonDouble::TouchesRect(const Rect& r) const {
    const Rect box = BoundingRect();
    if (!box.Intersects(r)) {
        return false;
    }
    // The intersection equals the box only when the whole box lies within r.
    if (box.Intersection(r).Equals(box)) {
        return true;
    }
    const int right = Solvaren::ClampToInt(Int128{r.x} + r.width);
    const int bottom = Solvaren::ClampToInt(Int128{r.y} + r.height);
    const int corners[4][2] = {{r.x, r.y}, {right, r.y}, {r.x, bottom}, {right, bottom}};
    for (const auto& corner : corners) {
        // Contains is strict, so a rectangle corner on the box's border does not count even where
        // the outline has a vertex.
        if (box.Contains(corner[0], corner[1]) && HasVertex(corner[0], corner[1])) {
            return true;
        }
    }
    return false;
}

bool PolygonDouble::TouchesPolygon(const PolygonDouble& other) const {
    if (!BoundingRect().Intersects(other.BoundingRect())) {
        return false;
    }
    if (SharesCorner(*this, other) || SharesCorner(other, *this)) {
        return true;
    }
    // The midpoint test reads corners 0 and 2 of both outlines.
    if (count < 3 || other.count < 3) {
        return false;
    }
    return MidpointIsCornerOf(*this, other) || MidpointIsCornerOf(other, *this);
}

bool PolygonDouble::Overlaps(const PolygonDouble& other) const {
    if (!BoundingRect().Intersects(other.BoundingRect())) {
        return false;
    }
    if (SharesCorner(*this, other) || SharesCorner(other, *this)) {
        return true;
    }
    for (int k = 1; k <= count; ++k) {
        const int a0 = k - 1;
        // The remainder closes the outline: with four corners, k = 4 gives the side from corner 3
        // to corner 0. An outline without corners never enters its loop, so there is no division
        // by zero.
        const int a1 = k % count;
        for (int j = 1; j <= other.count; ++j) {
            const int b0 = j - 1;
            const int b1 = j % other.count;
            if (SidesCross(xs[a0], ys[a0], xs[a1], ys[a1], other.xs[b0], other.ys[b0], other.xs[b1], other.ys[b1])) {
                return true;
            }
        }
    }
    return false;
}

bool PolygonDouble::Equals(const PolygonDouble* other) const {
    if (other == nullptr || !BoundingRect().Equals(other->BoundingRect()) || count != other->count || count == 0) {
        return false;
    }
    // The outlines may start at different corners, so the other's corner equal to our corner 0 is
    // found first and both are walked from there. A, B, C, D equals C, D, A, B, but not the
    // reverse order D, C, B, A.
    int first = -1;
    for (int k = 0; k < count; ++k) {
        if (other->xs[k] == xs[0] && other->ys[k] == ys[0]) {
            first = k;
            break;
        }
    }
    if (first < 0) {
        return false;
    }
    for (int j = 0; j < count; ++j) {
        const int k = (first + j) % count;
        if (xs[j] != other->xs[k] || ys[j] != other->ys[k]) {
            return false;
        }
    }
    return true;
}

int PolygonDouble::CornerProduct() const {
    if (count <= 0) {
        return 0;
    }
    return Solvaren::ClampToInt(Int128{xs[0]} * ys[0]);
}

} // namespace dravel
