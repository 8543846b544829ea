#include "readers/pdf417/MicroPDF417LineWalks.h"

#include "core/BitmapWalk.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace Solvaren {
namespace {

bool IsJustOutside(const tagBITMAP& bitmap, const IntPoint& p) {
    return p.x >= -1 && p.x <= bitmap.bmWidth && p.y >= -1 && p.y <= bitmap.bmHeight;
}

enum class SeekEnd { Run, Border, GaveUp };

// The walk of SeekRunOrBorder along one major axis, from a start inside the image. The major coordinate leaves the
// image after a number of steps known up front, so only the minor one is tested per step; the minor coordinate is
// carried as the same double DdaWalk carries, so the pixels are DdaWalk's. A page without a symbol spends most of
// its sampling time in this loop.
template <bool XMajor>
SeekEnd SeekAlongMajor(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count, bool ink,
                       int64_t giveUpAfter) {
    const int64_t majorDelta = XMajor ? direction.x : direction.y;
    const int64_t minorDelta = XMajor ? direction.y : direction.x;
    const int majorStep = majorDelta < 0 ? -1 : 1;
    const double minorStep = static_cast<double>(minorDelta) / static_cast<double>(std::llabs(majorDelta));
    int64_t major = XMajor ? p.x : p.y;
    double minor = (XMajor ? p.y : p.x) + 0.5;
    const int64_t majorSize = XMajor ? bitmap.bmWidth : bitmap.bmHeight;
    const auto minorSize = static_cast<unsigned>(XMajor ? bitmap.bmHeight : bitmap.bmWidth);
    // Steps until the major coordinate is outside; the start is inside.
    const int64_t inside = majorStep > 0 ? majorSize - major : major + 1;
    // The image read with the sought colour as its ink, so that each pixel costs one comparison.
    tagBITMAP soughtView = bitmap;
    if (!ink) {
        soughtView.bmType ^= kBitmapPolarity;
    }
    const UncheckedInk isSought(soughtView);
    const auto point = [](int64_t a, int b) {
        return XMajor ? IntPoint(static_cast<int>(a), b) : IntPoint(b, static_cast<int>(a));
    };
    // The first step that may give up or lies outside: steps before it test neither.
    int64_t stop = giveUpAfter < inside ? giveUpAfter + 1 : inside;
    int run = 0;
    for (int64_t step = 0;; ++step, major += majorStep, minor += minorStep) {
        if (step == stop) {
            if (run == 0 && step > giveUpAfter) {
                return SeekEnd::GaveUp;
            }
            if (step == inside) {
                p = point(major, static_cast<int>(minor));
                return SeekEnd::Border;
            }
            // Past the give-up step inside a run begun: every step is tested from here on.
            stop = step + 1;
        }
        const int m = static_cast<int>(minor);
        if (static_cast<unsigned>(m) >= minorSize) {
            p = point(major, m);
            return SeekEnd::Border;
        }
        const int64_t x = XMajor ? major : m;
        const int64_t y = XMajor ? m : major;
        if (!isSought(x, y)) {
            run = 0;
            continue;
        }
        if (++run == 1) {
            p = point(major, m);
        }
        if (run >= count) {
            return SeekEnd::Run;
        }
    }
}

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
    // Steps are whole, so a step past lastStart is one past its floor; a limit beyond any walk (or none) is none.
    int64_t giveUpAfter = std::numeric_limits<int64_t>::max();
    if (lastStart < 0) {
        giveUpAfter = -1;
    } else if (lastStart < 0x1p62) {
        giveUpAfter = static_cast<int64_t>(std::floor(lastStart));
    }
    return std::llabs(direction.x) >= std::llabs(direction.y)
               ? SeekAlongMajor<true>(bitmap, p, direction, count, ink, giveUpAfter)
               : SeekAlongMajor<false>(bitmap, p, direction, count, ink, giveUpAfter);
}

// PointDistance, without hypot along an axis: hypot(x, 0) is |x|.
double RunLength(const IntPoint& a, const IntPoint& b) {
    if (a.y == b.y) {
        return std::fabs(static_cast<double>(int64_t{b.x} - a.x));
    }
    if (a.x == b.x) {
        return std::fabs(static_cast<double>(int64_t{b.y} - a.y));
    }
    return PointDistance(a, b);
}

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

bool ReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                       std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels, double expectedLength,
                       double shorterTolerance, double longerTolerance, const MicroPDF417RunsPrefixTest& prefix) {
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
        const double lastStart = i + 1 < runCount ? budget - minRunPixels + 1 : kNoLimit;
        const SeekEnd end = SeekRunOrBorder(bitmap, p, direction, minRunPixels, !ink, lastStart);
        if (end == SeekEnd::GaveUp) {
            return false;
        }
        (*out)[i] = {runStart.x, runStart.y, p.x, p.y, ink};
        const double length = RunLength(runStart, p);
        budget -= length;
        total += length;
        ++i;
        if (i == prefix.count && prefix.fits != nullptr && !prefix.fits(out->data(), prefix.leadingEdge)) {
            return false;
        }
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

bool BitmapTryReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                                std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                                double expectedLength, double shorterTolerance, double longerTolerance,
                                const MicroPDF417RunsPrefixTest& prefix) {
    return ReadRunsAlongLine(bitmap, start, direction, out, runCount, minRunPixels, expectedLength, shorterTolerance,
                             longerTolerance, prefix);
}

} // namespace Solvaren
