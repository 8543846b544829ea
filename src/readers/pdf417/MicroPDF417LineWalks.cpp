#include "readers/pdf417/MicroPDF417LineWalks.h"

#include "core/BitmapWalk.h"

namespace Solvaren {
namespace {

bool IsJustOutside(const tagBITMAP& bitmap, const IntPoint& p) {
    return p.x >= -1 && p.x <= bitmap.bmWidth && p.y >= -1 && p.y <= bitmap.bmHeight;
}

bool SeekRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count, bool ink) {
    if (direction.x == 0 && direction.y == 0) {
        return true;
    }
    if (!BitmapContainsPoint(bitmap, p)) {
        // One pixel outside is already where a walk leaving the image stops.
        return IsJustOutside(bitmap, p);
    }
    DdaWalk walk(p, direction);
    int run = 0;
    for (;; walk.Step()) {
        const IntPoint q = walk.Current();
        if (!BitmapContainsPoint(bitmap, q)) {
            p = q;
            return true;
        }
        if (BitmapIsInkAt(bitmap, q) != ink) {
            run = 0;
            continue;
        }
        if (++run == 1) {
            p = q;
        }
        if (run >= count) {
            return false;
        }
    }
}

} // namespace

bool BitmapSeekBackgroundRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count) {
    return SeekRunOrBorder(bitmap, p, direction, count, false);
}

bool BitmapSeekInkRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count) {
    return SeekRunOrBorder(bitmap, p, direction, count, true);
}

bool BitmapReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                             std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                             double expectedLength, double shorterTolerance, double longerTolerance) {
    if (runCount == 0 || expectedLength == 0 || shorterTolerance < 0 || longerTolerance < 0) {
        return false;
    }
    bool ink = BitmapIsInkAt(bitmap, start);
    out->assign(runCount, MicroPDF417Run{});
    double budget = expectedLength + longerTolerance;
    double total = 0;
    unsigned i = 0;
    IntPoint p = start;
    while (budget >= minRunPixels && i < runCount) {
        const IntPoint runStart = p;
        const bool border = ink ? BitmapSeekBackgroundRunOrBorder(bitmap, p, direction, minRunPixels)
                                : BitmapSeekInkRunOrBorder(bitmap, p, direction, minRunPixels);
        (*out)[i] = {runStart.x, runStart.y, p.x, p.y, ink};
        const double length = PointDistance(runStart, p);
        budget -= length;
        total += length;
        ++i;
        if (border) {
            break;
        }
        ink = !ink;
    }
    if (i != runCount) {
        return false;
    }
    if (shorterTolerance != 0 && total < expectedLength - shorterTolerance) {
        return false;
    }
    return longerTolerance != 0 || total <= expectedLength;
}

} // namespace Solvaren
