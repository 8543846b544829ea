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

// The walks of BitmapSeek*RunOrBorder in one direction over one image: what every walk shares is worked out once, so
// that a line read run by run starts each run's walk at once. Each walk starts anew from its own pixel.
class RunSeeker {
public:
    RunSeeker(const tagBITMAP& bitmap, const IntPoint& direction) noexcept
        : m_bitmap(bitmap), m_inkSought(bitmap), m_backgroundSought(Inverted(bitmap)),
          m_zero(direction.x == 0 && direction.y == 0),
          m_xMajor(std::llabs(int64_t{direction.x}) >= std::llabs(int64_t{direction.y})) {
        const int64_t majorDelta = m_xMajor ? direction.x : direction.y;
        const int64_t minorDelta = m_xMajor ? direction.y : direction.x;
        m_majorStep = majorDelta < 0 ? -1 : 1;
        m_minorStep = m_zero ? 0.0 : static_cast<double>(minorDelta) / static_cast<double>(std::llabs(majorDelta));
        m_majorSize = m_xMajor ? bitmap.bmWidth : bitmap.bmHeight;
        m_minorSize = static_cast<unsigned>(m_xMajor ? bitmap.bmHeight : bitmap.bmWidth);
    }

    // The walk of BitmapSeek*RunOrBorder. It gives up past step lastStart with no run begun: the run it would find,
    // or the border, could only come later.
    SeekEnd Seek(IntPoint& p, int count, bool ink, double lastStart) const {
        if (m_zero) {
            return SeekEnd::Border;
        }
        if (!BitmapContainsPoint(m_bitmap, p)) {
            // One pixel outside is already where a walk leaving the image stops.
            return IsJustOutside(m_bitmap, p) ? SeekEnd::Border : SeekEnd::Run;
        }
        // Steps are whole, so a step past lastStart is one past its floor; a limit beyond any walk (or none) is none.
        int64_t giveUpAfter = std::numeric_limits<int64_t>::max();
        if (lastStart < 0) {
            giveUpAfter = -1;
        } else if (lastStart < 0x1p62) {
            giveUpAfter = static_cast<int64_t>(std::floor(lastStart));
        }
        return m_xMajor ? SeekAlongMajor<true>(p, count, ink, giveUpAfter)
                        : SeekAlongMajor<false>(p, count, ink, giveUpAfter);
    }

private:
    // The image read with background as its ink.
    static tagBITMAP Inverted(const tagBITMAP& bitmap) noexcept {
        tagBITMAP inverted = bitmap;
        inverted.bmType ^= kBitmapPolarity;
        return inverted;
    }

    // The walk along one major axis, from a start inside the image. The major coordinate leaves the image after a
    // number of steps known up front, so only the minor one is tested per step; the minor coordinate is carried as
    // the same double DdaWalk carries, so the pixels are DdaWalk's. A page without a symbol spends most of its
    // sampling time in this loop.
    template <bool XMajor> SeekEnd SeekAlongMajor(IntPoint& p, int count, bool ink, int64_t giveUpAfter) const {
        int64_t major = XMajor ? p.x : p.y;
        double minor = (XMajor ? p.y : p.x) + 0.5;
        // Steps until the major coordinate is outside; the start is inside.
        const int64_t inside = m_majorStep > 0 ? m_majorSize - major : major + 1;
        // The image read with the sought colour as its ink, so that each pixel costs one comparison.
        const UncheckedInk& isSought = ink ? m_inkSought : m_backgroundSought;
        const auto point = [](int64_t a, int b) {
            return XMajor ? IntPoint(static_cast<int>(a), b) : IntPoint(b, static_cast<int>(a));
        };
        // The first step that may give up or lies outside: steps before it test neither.
        int64_t stop = giveUpAfter < inside ? giveUpAfter + 1 : inside;
        int run = 0;
        for (int64_t step = 0;; ++step, major += m_majorStep, minor += m_minorStep) {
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
            if (static_cast<unsigned>(m) >= m_minorSize) {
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

    const tagBITMAP& m_bitmap;
    UncheckedInk m_inkSought;
    UncheckedInk m_backgroundSought;
    bool m_zero;
    bool m_xMajor;
    int m_majorStep = 1;
    double m_minorStep = 0;
    int64_t m_majorSize = 0;
    unsigned m_minorSize = 0;
};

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
    const RunSeeker seeker(bitmap, direction);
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
        const SeekEnd end = seeker.Seek(p, minRunPixels, !ink, lastStart);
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
    return RunSeeker(bitmap, direction).Seek(p, count, false, kNoLimit) == SeekEnd::Border;
}

bool BitmapSeekInkRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count) {
    return RunSeeker(bitmap, direction).Seek(p, count, true, kNoLimit) == SeekEnd::Border;
}

bool BitmapTryReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                                std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                                double expectedLength, double shorterTolerance, double longerTolerance,
                                const MicroPDF417RunsPrefixTest& prefix) {
    return ReadRunsAlongLine(bitmap, start, direction, out, runCount, minRunPixels, expectedLength, shorterTolerance,
                             longerTolerance, prefix);
}

} // namespace Solvaren
