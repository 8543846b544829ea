/*
 * Handles the geometry of one finder pattern: renumbering its corners from a direction, measuring
 * its sides, and making moved or resized copies. The corners are the reference, and module sizes,
 * centre and bounds have to follow when they change. The copying methods leave their source
 * untouched: Translated turns direction and distance into one offset for Shifted, while Scaled
 * computes new corners and rebuilds the bounds from them.
 */
#include "readers/qr/QRPositionLocator.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Solvaren {

namespace {

// Corners (c0, c1, c2, c3) become (c3, c0, c1, c2): every corner moves to the next index.
void StepForward(QRPositionLocator& locator) {
    std::rotate(locator.corners.rbegin(), locator.corners.rbegin() + 1, locator.corners.rend());
    std::swap(locator.moduleWidth, locator.moduleHeight);
}

// Corners (c0, c1, c2, c3) become (c1, c2, c3, c0).
void StepBackward(QRPositionLocator& locator) {
    std::rotate(locator.corners.begin(), locator.corners.begin() + 1, locator.corners.end());
    std::swap(locator.moduleWidth, locator.moduleHeight);
}

// A finder is seven modules wide, hence the division. The order of the points matters: from (0, 0)
// to (20, 0) gives hypot(-19, 1) / 7, about 2.72, the reverse hypot(21, 1) / 7, about 3.00.
double SideModuleSize(const IntPoint& a, const IntPoint& b) {
    return std::hypot(static_cast<double>(std::int64_t{a.x} - b.x + 1),
                      static_cast<double>(std::int64_t{a.y} - b.y + 1)) /
           7;
}

} // namespace

void QRPositionLocator::RotateCornerToward(const IntPoint& direction, unsigned target) {
    if (target > 4) {
        return;
    }
    const int wanted = static_cast<int>(target % 4);
    // Sizes 3 and 4 average to 3.5 and round to 4, so reach is 28 / 2 + 1 = 15: half the finder's
    // width and one pixel more.
    const std::int64_t module = TruncToInt((moduleWidth + moduleHeight) * 0.5 + 0.5);
    const std::int64_t reach = 7 * module / 2 + 1;
    const IntPoint p = center.OffsetAlong(direction, reach);
    int nearest = 0;
    for (int i = 1; i < 4; ++i) {
        if (corners[static_cast<std::size_t>(i)].ChebyshevDistance(p) <
            corners[static_cast<std::size_t>(nearest)].ChebyshevDistance(p)) {
            nearest = i;
        }
    }
    // Three steps one way equal one step the other, and both exchange the module sizes an odd
    // number of times. With nearest 0 and wanted 3, a single backward step is enough.
    const int d = wanted - nearest;
    if (d == 3) {
        StepBackward(*this);
    } else if (d == -3) {
        StepForward(*this);
    } else {
        for (int k = 0; k < d; ++k) {
            StepForward(*this);
        }
        for (int k = 0; k < -d; ++k) {
            StepBackward(*this);
        }
    }
}

// Compares like-numbered sides, so the result can depend on how both locators number their
// corners.
bool QRPositionLocator::HasSimilarSize(const QRPositionLocator& other) const {
    return IsSimilarRunLength(PointDistance(corners[0], corners[1]),
                              PointDistance(other.corners[0], other.corners[1])) &&
           IsSimilarRunLength(PointDistance(corners[0], corners[3]), PointDistance(other.corners[0], other.corners[3]));
}

bool QRPositionLocator::IsInside(const tagBITMAP& image) const {
    return std::all_of(corners.begin(), corners.end(),
                       [&image](const IntPoint& c) { return BitmapContainsPoint(image, c); });
}

QRPositionLocator QRPositionLocator::Scaled(const QRPositionLocator& source, double factor) {
    QRPositionLocator scaled = source;
    const double sizeFactor = (factor - 1) * 0.5 + 1;
    scaled.moduleWidth *= sizeFactor;
    scaled.moduleHeight *= sizeFactor;
    for (IntPoint& c : scaled.corners) {
        const double x = source.center.x + (static_cast<double>(c.x) - source.center.x) * factor;
        const double y = source.center.y + (static_cast<double>(c.y) - source.center.y) * factor;
        c = IntPoint(TruncToInt(x + 0.5), TruncToInt(y + 0.5));
    }
    // The corners were rounded one by one, so the bounds are taken afresh from the results.
    scaled.SetBoundsFromCorners(scaled.corners[0], scaled.corners[1], scaled.corners[2], scaled.corners[3]);
    return scaled;
}

QRPositionLocator QRPositionLocator::Shifted(const QRPositionLocator& source, const IntPoint& offset) {
    QRPositionLocator shifted = source;
    for (IntPoint& c : shifted.corners) {
        c += offset;
    }
    shifted.center += offset;
    // One offset moves all four corners, so the edges can simply move along. The 128-bit sum is
    // clamped afterwards and cannot wrap near the limits of int.
    shifted.bounds.left = ClampToInt(Int128{shifted.bounds.left} + offset.x);
    shifted.bounds.right = ClampToInt(Int128{shifted.bounds.right} + offset.x);
    shifted.bounds.top = ClampToInt(Int128{shifted.bounds.top} + offset.y);
    shifted.bounds.bottom = ClampToInt(Int128{shifted.bounds.bottom} + offset.y);
    return shifted;
}

QRPositionLocator QRPositionLocator::Translated(const QRPositionLocator& source, const IntPoint& direction,
                                                double distance) {
    IntPoint offset;
    PointAlongVector(&offset, IntPoint(0, 0), direction, distance);
    return Shifted(source, offset);
}

double QRPositionLocator::TopModuleSize() const {
    return SideModuleSize(corners[0], corners[1]);
}

double QRPositionLocator::BottomModuleSize() const {
    return SideModuleSize(corners[2], corners[3]);
}

void QRPositionLocator::SetBoundsFromCorners(IntPoint c0, IntPoint c1, IntPoint c2, IntPoint c3) {
    // Starting from a single point lets the corners come in any order.
    bounds = IntRect{c0.x, c0.y, c0.x, c0.y};
    for (const IntPoint& c : {c1, c2, c3}) {
        bounds.left = std::min(bounds.left, c.x);
        bounds.top = std::min(bounds.top, c.y);
        bounds.right = std::max(bounds.right, c.x);
        bounds.bottom = std::max(bounds.bottom, c.y);
    }
}

} // namespace Solvaren
