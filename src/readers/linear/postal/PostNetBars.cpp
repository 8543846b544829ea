#include "readers/linear/postal/PostNetBars.h"

#include "core/BarcodeTypes.h"
#include "core/BresenhamLine.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

namespace Solvaren {

namespace {

constexpr std::uint64_t kPostNet = TypeMaskOf("POSTNET").value();
constexpr std::uint64_t kPlanet = TypeMaskOf("PLANET").value();
// PostNet: 5, 9 or 11 digits and the check digit; Planet: 11 or 13 digits and the check digit; each digit
// five bars, plus the two frame bars.
constexpr std::array<int, 3> kPostNetCounts = {32, 52, 62};
constexpr std::array<int, 2> kPlanetCounts = {62, 72};
constexpr int kPostNetMinBars = 32;
constexpr int kPostNetMaxPeaks = 84;
// Steps a walk goes straight on before a side hit may shift it again by one pixel.
constexpr std::int64_t kStepsPerShift = 8;

template <std::size_t N> bool Contains(const std::array<int, N>& counts, int count) {
    return std::find(counts.begin(), counts.end(), count) != counts.end();
}

IntPoint Plus(IntPoint a, IntPoint b) noexcept {
    return IntPoint(ClampToInt(Int128{a.x} + b.x), ClampToInt(Int128{a.y} + b.y));
}

DoublePoint RealPoint(IntPoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// The points of a Bresenham walk from an origin, made in growing chunks as the walk goes on, up to a limit.
class LineWalk {
public:
    LineWalk(IntPoint origin, IntPoint direction, std::int64_t limit)
        : m_origin(origin), m_direction(direction), m_limit(limit) {}

    // The i-th point (0 is the origin); false at or past the limit.
    bool At(std::int64_t i, IntPoint* p) {
        if (i >= m_limit) {
            return false;
        }
        if (i >= static_cast<std::int64_t>(m_points.size())) {
            const std::int64_t wanted = std::min(m_limit, std::max<std::int64_t>(64, 2 * (i + 1)));
            BresenhamLine::GetPointsAlong(m_origin, m_direction, static_cast<int>(wanted), &m_points);
        }
        *p = m_points[static_cast<std::size_t>(i)];
        return true;
    }

private:
    IntPoint m_origin;
    IntPoint m_direction;
    std::int64_t m_limit;
    std::vector<IntPoint> m_points;
};

// What a probe of one walk point found: ink at the point, ink beside it on either side along the row, or none.
enum class Probe { Miss, Centre, Forward, Backward };

class BarProbe {
public:
    BarProbe(const tagBITMAP& image, IntPoint rowDirection, std::int64_t reach) : m_image(image) {
        IntPoint backward;
        backward.SetNegated(rowDirection);
        const int count = static_cast<int>(std::min<std::int64_t>(reach, 1 << 16)) + 1;
        BresenhamLine::GetPointsAlong(IntPoint(), rowDirection, count, &m_forward);
        BresenhamLine::GetPointsAlong(IntPoint(), backward, count, &m_backward);
    }

    Probe At(IntPoint p) const {
        if (BitmapIsInkAt(m_image, p)) {
            return Probe::Centre;
        }
        for (std::size_t k = 1; k < m_forward.size(); ++k) {
            if (BitmapIsInkAt(m_image, Plus(p, m_forward[k]))) {
                return Probe::Forward;
            }
            if (BitmapIsInkAt(m_image, Plus(p, m_backward[k]))) {
                return Probe::Backward;
            }
        }
        return Probe::Miss;
    }

private:
    const tagBITMAP& m_image;
    std::vector<IntPoint> m_forward;
    std::vector<IntPoint> m_backward;
};

// Walks from `from` along the direction while the miss allowance lasts (2 tolerance at first, tolerance again
// after each hit, one less per miss); every hit moves *hit to the walk point. A side hit shifts the walk one
// pixel towards the ink along the row, at most once per kStepsPerShift steps, so that a slanted bar is kept.
void Follow(const BarProbe& probe, IntPoint from, IntPoint direction, IntPoint shiftUnit, std::int64_t tolerance,
            std::int64_t limit, IntPoint* hit) {
    LineWalk walk(from, direction, limit);
    IntPoint shift;
    std::int64_t allowance = 2 * tolerance;
    std::int64_t steps = 0;
    IntPoint point;
    for (std::int64_t i = 1; walk.At(i, &point); ++i) {
        ++steps;
        point = Plus(point, shift);
        const Probe found = probe.At(point);
        if ((found == Probe::Forward || found == Probe::Backward) && steps >= kStepsPerShift) {
            IntPoint move = shiftUnit;
            if (found == Probe::Backward) {
                move.Negate();
            }
            shift = Plus(shift, move);
            point = Plus(point, move);
            steps -= kStepsPerShift;
        }
        if (found != Probe::Miss) {
            *hit = point;
            allowance = tolerance;
        } else if (--allowance < 0) {
            break;
        }
    }
}

} // namespace

bool IsTwoStateBarCount(int count, std::uint64_t typeMask) {
    const bool postNet = (typeMask & kPostNet) != 0;
    const bool planet = (typeMask & kPlanet) != 0;
    return (postNet && Contains(kPostNetCounts, count)) || (planet && Contains(kPlanetCounts, count));
}

void ExtendPeakToQuarter(const Histogram& across, HistogramPeak& peak) {
    const std::int64_t threshold = peak.maximum / 4;
    const std::int64_t lastBin = across.GetBinCount() - 1;
    while (peak.leftIndex > 0 && across.GetBin(peak.leftIndex) >= threshold) {
        --peak.leftIndex;
    }
    // The bins end at lastBin: one more would lie past the profile.
    while (peak.rightIndex < lastBin && across.GetBin(peak.rightIndex) >= threshold) {
        ++peak.rightIndex;
    }
}

void WalkBar(const tagBITMAP& image, IntPoint rowStep, PostalBar& bar) {
    IntPoint rowDirection;
    rowDirection.SetDirection(rowStep.x, rowStep.y);
    IntPoint up;
    up.SetDirection(rowStep.y, -std::int64_t{rowStep.x});
    IntPoint down;
    down.SetNegated(up);
    const std::int64_t tolerance = bar.width / 2 + 1;
    const BarProbe probe(image, rowDirection, tolerance);
    const IntPoint shiftUnit = std::llabs(rowDirection.x) >= std::llabs(rowDirection.y)
                                   ? IntPoint(rowDirection.x > 0 ? 1 : -1, 0)
                                   : IntPoint(0, rowDirection.y > 0 ? 1 : -1);
    // No walk stays in the image longer than its two sides together; past it misses end the walk anyway.
    const std::int64_t limit = 2 * (std::int64_t{image.bmWidth} + image.bmHeight) + 4 * tolerance + 64;

    const std::int64_t searchLength = L1Length(IntPoint(), rowStep) + 1;
    LineWalk search(bar.start, up, std::min(searchLength, limit));
    IntPoint found = bar.start;
    IntPoint point;
    for (std::int64_t i = 0; search.At(i, &point); ++i) {
        found = point;
        if (probe.At(point) != Probe::Miss) {
            break;
        }
    }
    bar.start = found;
    bar.end = found;
    Follow(probe, found, down, shiftUnit, tolerance, limit, &bar.start);
    Follow(probe, found, up, shiftUnit, tolerance, limit, &bar.end);
}

bool MeasureTwoStateBars(const tagBITMAP& image, BarcodeResult& band, std::uint64_t typeMask,
                         std::vector<PostalBar>* bars) {
    bars->clear();
    const IntPoint c1 = band.GetPoint1();
    const IntPoint c2 = band.GetPoint2();
    const IntPoint c3 = band.GetPoint3();
    const IntPoint c4 = band.GetPoint4();
    const std::int64_t edgeLength = L1Length(c1, c2);

    Histogram profile;
    if (profile.ProjectSegment(image, c4, c3, L1Length(c2, c3)) != 0 ||
        profile.FindPeaks(kPostNetMaxPeaks, profile.GetMaximum() / 8) != 0 ||
        profile.GetPeakCount() < kPostNetMinBars) {
        return false;
    }
    if (!CleanBarPeaks(profile, PeakCleaning{PeakMergeRule::PeakSpan, 0, false})) {
        return false;
    }
    const int count = profile.GetPeakCount();
    if (!IsTwoStateBarCount(count, typeMask)) {
        return false;
    }

    const IntPoint rowStep(ClampToInt(Int128{c2.x} - c1.x), ClampToInt(Int128{c2.y} - c1.y));
    const std::int64_t binCount = profile.GetBinCount();
    for (int i = 0; i < count; ++i) {
        const HistogramPeak& peak = *profile.GetPeak(i);
        PostalBar bar = BarOfPeak(peak);
        bar.start = PointAlongBand(c4, c3, (peak.leftIndex + peak.rightIndex) / 2, binCount);
        bar.end = bar.start;
        WalkBar(image, rowStep, bar);
        bar.length = L1Length(bar.start, bar.end);
        bars->push_back(bar);
    }

    // The bars stand on a common baseline: the ends that line up best are the starts.
    const bool xOnY = IsTallRow(band);
    std::vector<DoublePoint> starts;
    std::vector<DoublePoint> ends;
    for (const PostalBar& bar : *bars) {
        starts.push_back(RealPoint(bar.start));
        ends.push_back(RealPoint(bar.end));
    }
    AxisLine startLine;
    AxisLine endLine;
    if (!FitAxisLine(starts, xOnY, &startLine) || !FitAxisLine(ends, xOnY, &endLine)) {
        bars->clear();
        return false;
    }
    if (SummedDeviation(startLine, starts) > SummedDeviation(endLine, ends)) {
        TurnRow(*bars, band);
    }

    std::int64_t total = 0;
    for (const PostalBar& bar : *bars) {
        total += bar.length;
    }
    const std::int64_t average = total / count;
    for (PostalBar& bar : *bars) {
        bar.state = bar.length >= average ? 1 : 0;
    }

    band.SetPoints(bars->front().end, bars->back().end, bars->back().start, bars->front().start);
    if (!WidenAlongRow(band, edgeLength, bars->front().width)) {
        bars->clear();
        return false;
    }
    return true;
}

} // namespace Solvaren
