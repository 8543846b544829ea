#include "readers/pdf417/MicroPDF417LineWalks.h"

#include "core/BitmapWalk.h"
#include "readers/pdf417/PDF417InImageWalk.h"

#include <cstdint>
#include <limits>

namespace Solvaren {
namespace {

bool IsJustOutside(const tagBITMAP& bitmap, const IntPoint& p) {
    return p.x >= -1 && p.x <= bitmap.bmWidth && p.y >= -1 && p.y <= bitmap.bmHeight;
}

enum class SeekEnd { Run, Border, GaveUp };

// The walk of BitmapSeek*RunOrBorder. It gives up past step lastStart with no run begun: the run it would find, or
// the border, could only come later.
SeekEnd SeekRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count, bool ink,
                        double lastStart) {
    if (direction.x == 0 && direction.y == 0) {
        return SeekEnd::Border;
    }
    if (!BitmapContainsPoint(bitmap, p)) {
        // One pixel outside is already where a walk leaving the image stops.
        return IsJustOutside(bitmap, p) ? SeekEnd::Border : SeekEnd::Run;
    }
    PDF417InImageWalk walk(bitmap, p, direction);
    int run = 0;
    for (int64_t step = 0;; ++step, walk.Step()) {
        if (run == 0 && static_cast<double>(step) > lastStart) {
            return SeekEnd::GaveUp;
        }
        const IntPoint& q = walk.Position();
        if (!BitmapContainsPoint(bitmap, q)) {
            p = q;
            return SeekEnd::Border;
        }
        if (walk.IsInk() != ink) {
            run = 0;
            continue;
        }
        if (++run == 1) {
            p = q;
        }
        if (run >= count) {
            return SeekEnd::Run;
        }
    }
}

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

bool ReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                       std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels, double expectedLength,
                       double shorterTolerance, double longerTolerance, bool giveUpEarly) {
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
        // A run but the last that ends at the border, or leaves less than minRunPixels of the budget, ends the
        // reading with runs missing. Its length is at least its steps along the major axis, so one whose end
        // cannot come by step budget - minRunPixels + 1 decides that already (the extra pixel covers rounding).
        const double lastStart = giveUpEarly && i + 1 < runCount ? budget - minRunPixels + 1 : kNoLimit;
        const SeekEnd end = SeekRunOrBorder(bitmap, p, direction, minRunPixels, !ink, lastStart);
        if (end == SeekEnd::GaveUp) {
            return false;
        }
        (*out)[i] = {runStart.x, runStart.y, p.x, p.y, ink};
        const double length = PointDistance(runStart, p);
        budget -= length;
        total += length;
        ++i;
        if (end == SeekEnd::Border) {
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

} // namespace

bool BitmapSeekBackgroundRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count) {
    return SeekRunOrBorder(bitmap, p, direction, count, false, kNoLimit) == SeekEnd::Border;
}

bool BitmapSeekInkRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count) {
    return SeekRunOrBorder(bitmap, p, direction, count, true, kNoLimit) == SeekEnd::Border;
}

bool BitmapReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                             std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                             double expectedLength, double shorterTolerance, double longerTolerance) {
    return ReadRunsAlongLine(bitmap, start, direction, out, runCount, minRunPixels, expectedLength, shorterTolerance,
                             longerTolerance, false);
}

bool BitmapTryReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                                std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                                double expectedLength, double shorterTolerance, double longerTolerance) {
    return ReadRunsAlongLine(bitmap, start, direction, out, runCount, minRunPixels, expectedLength, shorterTolerance,
                             longerTolerance, true);
}

} // namespace Solvaren
