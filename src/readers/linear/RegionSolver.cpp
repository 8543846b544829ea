#include "readers/linear/RegionSolver.h"

#include "core/Status.h"
#include "readers/linear/BarWidthMeasure.h"
#include "readers/linear/InkProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

using Solvaren::HistogramPeak;

IntPoint Negated(IntPoint p) {
    p.Negate();
    return p;
}

std::int64_t Distance(const IntPoint& a, const IntPoint& b) {
    return a.ManhattanDistance(b);
}

// A profile of a probe: the prominence is half the band, or a quarter of the largest bin (plus 1) when that
// is smaller, so that a band clipped by the image border still shows its bars.
int ProbePeaks(InkProfile& profile, const tagBITMAP& image, IntPoint from, IntPoint to, std::int64_t band) {
    if (!profile.Project(image, from, to, band)) {
        return 0;
    }
    std::int64_t prominence = band / 2;
    if (profile.Maximum() / 4 < band / 2) {
        prominence = profile.Maximum() / 4 + 1;
    }
    return profile.FindPeaks(prominence);
}

// The distance from the profile's start of the centre of a peak: bins scaled to the Manhattan length of the
// profile (a diagonal profile has fewer bins than its length), rounded.
std::int64_t ScaledCentre(const HistogramPeak& peak, std::int64_t length, std::int64_t bins) {
    return (length * (peak.leftIndex + peak.rightIndex + 1) + bins) / (2 * bins);
}

// Extension steps move a side outward by at least one pixel over ink of the image, so a region can grow at
// most this often; the bound keeps any walk along saturated coordinates finite.
std::int64_t ExtensionLimit(const tagBITMAP& image) {
    return std::int64_t{std::max(image.bmWidth, 0)} + std::max(image.bmHeight, 0) + 1;
}

// The profile across the side whose lower corner is given: from H/2 before the side to H/2 beyond it along the
// reading direction, over the middle half of the height, with its bars (prominence H/4). Its peak count; 0 when
// it cannot be made.
struct SideProfile {
    InkProfile profile;
    IntPoint origin;
    std::int64_t length = 0;

    int Make(const tagBITMAP& image, const RegionSolver& solver, const IntPoint& lowerCorner) {
        const std::int64_t h = solver.SideHeight;
        origin = lowerCorner.OffsetAlong(solver.Up, h / 4).OffsetAlong(solver.Back, h / 2);
        const IntPoint end = origin.OffsetAlong(solver.Forward, h);
        length = Distance(end, origin);
        if (!profile.Project(image, origin, end, h / 2)) {
            return 0;
        }
        return profile.FindPeaks(h / 4);
    }
    const HistogramPeak& Peak(int i) const { return profile.Peak(i); }
    // The centre of a peak in the image, its bins scaled to the profile's length.
    IntPoint Centre(const RegionSolver& solver, int i) const {
        return origin.OffsetAlong(solver.Forward, ScaledCentre(Peak(i), length, profile.BinCount()));
    }
};

// Whether p lies strictly between the ends of the side from r to s, so that moving r or s to p shortens it.
bool StrictlyInside(const IntPoint& p, const IntPoint& r, const IntPoint& s) {
    const std::int64_t side = Distance(r, s);
    return Distance(p, r) < side && Distance(p, s) < side && Distance(p, r) + Distance(p, s) <= side + 1;
}

} // namespace

void RegionSolver::Init() {
    *this = RegionSolver{};
}

void RegionSolver::SetAxes(const RegionCorners& corners) {
    SideLength = static_cast<std::uint64_t>(Distance(corners[1], corners[0]));
    Back.SetDirectionBetween(corners[1], corners[0]);
    Forward = Negated(Back);
    SideHeight = Distance(corners[3], corners[0]);
    Up.SetDirectionBetween(corners[3], corners[0]);
    Down = Negated(Up);
}

bool RegionSolver::ProbeSide(const tagBITMAP& image, InkProfile& profile, IntPoint start, const IntPoint& along,
                             const IntPoint& walk, BarEnds& out) const {
    const std::int64_t reach = SideHeight / 4 + 16;
    const std::int64_t band = SideHeight / 8 + 4;
    IntPoint end = start.OffsetAlong(along, reach);
    int peaks = ProbePeaks(profile, image, start, end, band);
    if (peaks == 0) {
        return false;
    }
    if (peaks < 4) {
        end = start.OffsetAlong(along, 2 * reach);
        peaks = ProbePeaks(profile, image, start, end, band);
        if (peaks <= 3) {
            return false;
        }
    }
    const HistogramPeak& first = profile.Peak(0);
    if (first.leftIndex > band / 2 + first.rightIndex / 4 + 3) {
        return false;
    }
    const std::int64_t length = Distance(end, start);
    const std::int64_t bins = profile.BinCount();
    for (int i = 0; i < 4; ++i) {
        const IntPoint centre = start.OffsetAlong(along, ScaledCentre(profile.Peak(i), length, bins));
        out[static_cast<std::size_t>(i)] = centre.FollowInk(walk, image, 1);
    }
    return true;
}

bool RegionSolver::ProbesAgree(const InkProfile& x, const InkProfile& y, int count) {
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    std::int64_t difference = 0;
    for (int i = 0; i < count; ++i) {
        const HistogramPeak* px = i < x.PeakCount() ? &x.Peak(i) : nullptr;
        const HistogramPeak* py = i < y.PeakCount() ? &y.Peak(i) : nullptr;
        if (px != nullptr) {
            sumX += px->leftIndex + px->rightIndex;
        }
        if (py != nullptr) {
            sumY += py->leftIndex + py->rightIndex;
        }
        if (px != nullptr && py != nullptr) {
            difference += std::llabs(px->leftIndex - py->leftIndex) + std::llabs(px->rightIndex - py->rightIndex);
        } else if (px != nullptr) {
            difference += px->leftIndex + px->rightIndex;
        } else if (py != nullptr) {
            difference += py->leftIndex + py->rightIndex;
        }
    }
    return std::max(sumX, sumY) / 8 + 5 >= difference;
}

void RegionSolver::ProbeAll(const tagBITMAP& image, const RegionCorners& corners) {
    SetAxes(corners);
    const std::int64_t inset = SideHeight / 8 + 4;
    InkProfile topStart;
    InkProfile topEnd;
    InkProfile bottomEnd;
    InkProfile bottomStart;
    TopStartFound = ProbeSide(image, topStart, corners[0].OffsetAlong(Down, inset), Forward, Up, TopStart);
    TopEndFound = ProbeSide(image, topEnd, corners[1].OffsetAlong(Down, inset), Back, Up, TopEnd);
    BottomEndFound = ProbeSide(image, bottomEnd, corners[2].OffsetAlong(Up, inset), Back, Down, BottomEnd);
    BottomStartFound = ProbeSide(image, bottomStart, corners[3].OffsetAlong(Up, inset), Forward, Down, BottomStart);
    StartAgrees = ProbesAgree(topStart, bottomStart, 4);
    EndAgrees = ProbesAgree(topEnd, bottomEnd, 3);
}

int RegionSolver::FitSideEnds(const tagBITMAP& image, IntPoint& r, IntPoint& s) const {
    IntPoint outR;
    outR.SetDirectionBetween(s, r);
    const IntPoint outS = Negated(outR);
    const std::int64_t h = SideHeight;
    const IntPoint a = r.OffsetAlong(outR, h / 8);
    const IntPoint d = s.OffsetAlong(outS, h / 8);
    const std::int64_t prominence = h / 16 + 4;
    InkProfile profile;
    if (!profile.Project(image, a, d, h / 2) || profile.FindPeaks(prominence) == 0) {
        return Solvaren::kStatusOk;
    }
    int widest = 0;
    for (int i = 1; i < profile.PeakCount(); ++i) {
        const HistogramPeak& p = profile.Peak(i);
        const HistogramPeak& w = profile.Peak(widest);
        if (p.rightIndex - p.leftIndex > w.rightIndex - w.leftIndex) {
            widest = i;
        }
    }
    const HistogramPeak bars = profile.Peak(widest);
    const std::int64_t lastBin = profile.BinCount() - 1;
    r = a.OffsetAlong(outS, bars.leftIndex);
    s = a.OffsetAlong(outS, bars.rightIndex);
    if (bars.leftIndex == 0) {
        // The bars reach beyond r: follow them outward. That profile ends at a, so its bins count from its
        // outer end and a bar ending at the last bin starts at the bar's left index from there.
        const IntPoint outer = a.OffsetAlong(outR, h / 2);
        InkProfile beyond;
        if (beyond.Project(image, outer, a, h / 2) && beyond.FindPeaks(prominence) > 0) {
            const HistogramPeak& last = beyond.Peak(beyond.PeakCount() - 1);
            if (last.rightIndex == beyond.BinCount() - 1) {
                r = outer.OffsetAlong(outS, last.leftIndex);
            }
        }
    }
    if (bars.rightIndex == lastBin) {
        InkProfile beyond;
        if (beyond.Project(image, d, d.OffsetAlong(outS, h / 2), h / 2) && beyond.FindPeaks(prominence) > 0) {
            const HistogramPeak& first = beyond.Peak(0);
            if (first.leftIndex == 0) {
                s = d.OffsetAlong(outS, first.rightIndex);
            }
        }
    }
    return Solvaren::kStatusOk;
}

bool RegionSolver::EndsConsistent(const BarEnds& upper, const BarEnds& lower) const {
    const std::int64_t first = Distance(upper[0], lower[0]);
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < 4; ++i) {
        longest = std::max(longest, Distance(upper[i], lower[i]));
    }
    return first - longest < SideHeight / 4;
}

bool RegionSolver::CentreSide(IntPoint& r, IntPoint& s, const BarEnds& upper, const BarEnds& lower) const {
    const IntPoint middle = r.OffsetAlong(Down, SideHeight / 2);
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Only bars of about the side's height say where its middle lies.
        if (std::llabs(Distance(upper[i], lower[i]) - SideHeight) <= SideHeight / 16 + 3) {
            sum += Distance(upper[i], middle) - Distance(lower[i], middle);
            ++count;
        }
    }
    if (count == 0) {
        return false;
    }
    const std::int64_t shift = (count / 2 + sum) / count;
    if (std::llabs(shift) <= 2) {
        return false;
    }
    r = r.OffsetAlong(Up, shift / 2);
    s = s.OffsetAlong(Up, (shift + 1) / 2);
    return true;
}

bool RegionSolver::CheckBars(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2) const {
    std::int64_t up[3];
    std::int64_t down[3];
    const IntPoint points[3] = {p0, p1, p2};
    for (int i = 0; i < 3; ++i) {
        up[i] = Distance(points[i].FollowInk(Up, image, 2), points[i]);
        down[i] = Distance(points[i].FollowInk(Down, image, 2), points[i]);
    }
    if (up[0] + down[0] <= SideHeight) {
        return true;
    }
    const std::int64_t upOthers = std::max(up[1], up[2]);
    const std::int64_t downOthers = std::max(down[1], down[2]);
    const std::int64_t tolerance = (upOthers + downOthers) / 4;
    return up[0] - upOthers <= tolerance && down[0] - downOthers <= tolerance;
}

namespace {

// One step of RegionSolver::ExtendStart: the outward growth, or nothing when the step is done.
std::optional<std::int64_t> StartGrowth(const RegionSolver& solver, const tagBITMAP& image, RegionCorners& corners,
                                        const SideProfile& side, int count) {
    IntPoint& p1 = corners[0];
    IntPoint& p4 = corners[3];
    const std::int64_t h = solver.SideHeight;
    const auto peak = [&side](int i) -> const HistogramPeak& { return side.Peak(i); };
    // The first peak whose centre lies at or beyond the side.
    int i = 0;
    while (i < count && peak(i).leftIndex + peak(i).rightIndex + 1 < h) {
        ++i;
    }
    std::int64_t span = 0;
    if (i < count) {
        if (i + 2 < count) {
            span = peak(i + 2).rightIndex - peak(i).leftIndex + 1;
        } else if (i + 1 < count) {
            span = h - peak(i).leftIndex;
        } else {
            return std::nullopt;
        }
    } else {
        i = 0;
        if (count < 3) {
            return std::nullopt;
        }
    }
    if (i + 2 < count) {
        const IntPoint x0 = side.Centre(solver, i);
        const IntPoint x1 = side.Centre(solver, i + 1);
        const IntPoint x2 = side.Centre(solver, i + 2);
        if (!solver.CheckBars(image, x0, x1, x2)) {
            // The side's first "bar" is a longer line (a border, a frame): drop it.
            const std::int64_t pitch = Distance(x0, x1);
            p1 = p1.OffsetAlong(solver.Forward, pitch);
            p4 = p4.OffsetAlong(solver.Forward, pitch);
            return std::nullopt;
        }
    }
    if (span <= 0 || i < 1) {
        return std::nullopt;
    }
    const HistogramPeak& outside = peak(i - 1);
    const HistogramPeak& inside = peak(i);
    if (!(inside.leftIndex - outside.rightIndex < span && inside.leftIndex - outside.leftIndex < 3 * span / 2)) {
        return std::nullopt;
    }
    const std::int64_t grow = h / 2 - outside.leftIndex + 1;
    const std::int64_t bins = h / 8;
    const std::int64_t prominence = (outside.rightIndex - outside.leftIndex) / 4 + 1;

    InkProfile above;
    above.ProjectAlong(image, p1, solver.Up, bins, grow);
    const int aboveCount = above.FindPeaks(prominence);
    bool clean = aboveCount == 0;
    if (aboveCount == 1) {
        const HistogramPeak& q = above.Peak(0);
        clean = (q.leftIndex >= h / 16 && q.rightIndex == bins - 1) || (q.leftIndex == 0 && q.rightIndex <= h / 64 + 1);
    }
    if (!clean) {
        return std::nullopt;
    }
    InkProfile below;
    below.ProjectAlong(image, p4.OffsetAlong(solver.Down, bins), solver.Up, bins, grow);
    const int belowCount = below.FindPeaks(prominence);
    if (belowCount > 1) {
        return std::nullopt;
    }
    if (belowCount == 1) {
        const HistogramPeak& q = below.Peak(0);
        if (q.rightIndex == bins - 1) {
            if (q.leftIndex < bins - h / 64 - 1) {
                return std::nullopt;
            }
        } else if (q.rightIndex > h / 16 || q.leftIndex != 0) {
            return std::nullopt;
        }
    }
    return grow;
}

// One step of RegionSolver::ExtendEnd: the outward growth, or nothing when the step is done.
std::optional<std::int64_t> EndGrowth(const RegionSolver& solver, const tagBITMAP& image, RegionCorners& corners,
                                      const SideProfile& side, int count) {
    IntPoint& p2 = corners[1];
    IntPoint& p3 = corners[2];
    const std::int64_t h = solver.SideHeight;
    const auto peak = [&side](int i) -> const HistogramPeak& { return side.Peak(i); };
    // The last peak whose centre lies before the side.
    int m = -1;
    for (int i = 0; i < count; ++i) {
        if (peak(i).leftIndex + peak(i).rightIndex < h) {
            m = i;
        }
    }
    if (m <= 0) {
        return std::nullopt;
    }
    std::int64_t span = peak(1).rightIndex;
    if (m >= 2) {
        // The last bar's centre is taken in bins, unscaled.
        const IntPoint c0 = side.origin.OffsetAlong(solver.Forward, (peak(m).leftIndex + peak(m).rightIndex + 1) / 2);
        const IntPoint c1 = side.Centre(solver, m - 1);
        const IntPoint c2 = side.Centre(solver, m - 2);
        if (!solver.CheckBars(image, c0, c1, c2)) {
            const std::int64_t pitch = Distance(c0, c1);
            p2 = p2.OffsetAlong(solver.Back, pitch);
            p3 = p3.OffsetAlong(solver.Back, pitch);
            return std::nullopt;
        }
        span = peak(m).rightIndex - peak(m - 2).leftIndex + 1;
    }
    if (span <= 0 || m + 1 >= count) {
        return std::nullopt;
    }
    const HistogramPeak& last = peak(m);
    const HistogramPeak& outside = peak(m + 1);
    if (!(outside.leftIndex - last.rightIndex < span && outside.rightIndex - last.rightIndex < 3 * span / 2)) {
        return std::nullopt;
    }
    const std::int64_t grow = outside.rightIndex + 1 - h / 2;
    const std::int64_t bins = h / 8;
    const std::int64_t prominence = (outside.rightIndex - outside.leftIndex) / 4 + 1;
    const std::int64_t barWalk = last.rightIndex - last.leftIndex + 1;
    const std::int64_t barProminence = (last.rightIndex - last.leftIndex) / 4 + 1;
    // Ink at the ends of the last bar of the region, which the extension may show as well.
    const auto barEndPeaks = [&](const IntPoint& corner) {
        InkProfile bar;
        bar.ProjectAlong(image, corner, solver.Up, bins, barWalk);
        const int barCount = bar.FindPeaks(barProminence);
        return std::make_pair(barCount, barCount > 0 ? bar.Peak(0) : HistogramPeak{});
    };

    InkProfile above;
    above.ProjectAlong(image, p2.OffsetAlong(solver.Forward, grow), solver.Up, bins, grow);
    const int aboveCount = above.FindPeaks(prominence);
    bool aboveClean = aboveCount == 0;
    if (aboveCount == 1) {
        const HistogramPeak q = above.Peak(0);
        if (q.leftIndex != 0) {
            aboveClean = q.leftIndex >= h / 16 && q.rightIndex == bins - 1;
        } else if (q.rightIndex <= h / 64) {
            aboveClean = true;
        } else {
            const auto [barCount, barPeak] = barEndPeaks(p2);
            aboveClean =
                (barCount == 0 && q.rightIndex < 2) || (barCount == 1 && barPeak.rightIndex >= q.rightIndex - 1);
        }
    }

    InkProfile below;
    below.ProjectAlong(image, p3, solver.Down, bins, grow);
    const int belowCount = below.FindPeaks(prominence);
    if (belowCount >= 2) {
        return std::nullopt;
    }
    bool extend = aboveClean;
    if (belowCount == 1) {
        const HistogramPeak q = below.Peak(0);
        if (q.rightIndex == bins - 1 && q.leftIndex < bins - h / 64) {
            const auto [barCount, barPeak] = barEndPeaks(p3);
            extend = (barCount == 1 && barPeak.rightIndex >= q.rightIndex - 1) || (barCount == 0 && q.rightIndex <= 1);
        } else if (q.rightIndex != bins - 1 && (q.rightIndex > h / 16 || q.leftIndex != 0)) {
            return std::nullopt;
        }
    }
    if (!extend) {
        return std::nullopt;
    }
    return grow;
}

// Repeats an extension step at one side while it grows the region: the step sees the side's profile and returns
// how far the side moves outward, or nothing when it is done (having moved the side in over a long line, perhaps).
// The side is set that far beyond the opposite one along the reading direction.
template <typename Growth>
int ExtendSide(RegionSolver& solver, const tagBITMAP& image, RegionCorners& corners, bool atStart, Growth growth) {
    IntPoint& p1 = corners[0];
    IntPoint& p2 = corners[1];
    IntPoint& p3 = corners[2];
    IntPoint& p4 = corners[3];
    for (std::int64_t step = ExtensionLimit(image); step > 0; --step) {
        SideProfile side;
        const int count = side.Make(image, solver, atStart ? p4 : p3);
        if (count == 0) {
            return Solvaren::kStatusOk;
        }
        const std::optional<std::int64_t> grow = growth(solver, image, corners, side, count);
        if (!grow) {
            return Solvaren::kStatusOk;
        }
        const std::int64_t length = static_cast<std::int64_t>(solver.SideLength) + *grow;
        if (atStart) {
            p1 = p2.OffsetAlong(solver.Back, length);
            p4 = p3.OffsetAlong(solver.Back, length);
        } else {
            p2 = p1.OffsetAlong(solver.Forward, length);
            p3 = p4.OffsetAlong(solver.Forward, length);
        }
        solver.SideLength = static_cast<std::uint64_t>(Distance(p2, p1));
    }
    return Solvaren::kStatusOk;
}

} // namespace

int RegionSolver::ExtendStart(const tagBITMAP& image, RegionCorners& corners) {
    return ExtendSide(*this, image, corners, true, StartGrowth);
}

int RegionSolver::ExtendEnd(const tagBITMAP& image, RegionCorners& corners) {
    return ExtendSide(*this, image, corners, false, EndGrowth);
}

int RegionSolver::Solve(const tagBITMAP& image, RegionCorners& corners) {
    IntPoint& p1 = corners[0];
    IntPoint& p2 = corners[1];
    IntPoint& p3 = corners[2];
    IntPoint& p4 = corners[3];
    ProbeAll(image, corners);
    for (int iteration = 0; iteration < 2; ++iteration) {
        const RegionCorners before = corners;
        if (!TopStartFound || !TopEndFound || !BottomEndFound || !BottomStartFound || !StartAgrees || !EndAgrees) {
            FitSideEnds(image, p1, p4);
            FitSideEnds(image, p3, p2);
        }
        std::int64_t startHeight = Distance(p1, p4);
        std::int64_t endHeight = Distance(p2, p3);
        const auto longestBar = [](const BarEnds& upper, const BarEnds& lower) {
            std::int64_t longest = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                longest = std::max(longest, Distance(upper[i], lower[i]));
            }
            return longest;
        };
        if (startHeight < endHeight) {
            if (TopEndFound && BottomEndFound && EndAgrees) {
                const std::int64_t bars = longestBar(TopEnd, BottomEnd);
                if (bars < SideHeight) {
                    endHeight = bars;
                }
            }
        } else if (TopStartFound && BottomStartFound && StartAgrees) {
            const std::int64_t bars = longestBar(TopStart, BottomStart);
            if (bars < SideHeight) {
                startHeight = bars;
            }
        }
        // Grows the shorter side to the other's height, keeping the ends its probes found. Each free end moves
        // by half of what the side's own corners lack: the height compared above may be its bars' length,
        // and moving the corners by half of that difference would shift a side taller than its bars off them.
        const auto grow = [this](IntPoint& top, IntPoint& bottom, bool topFound, bool bottomFound,
                                 std::int64_t height) {
            const std::int64_t half = (height - Distance(top, bottom)) / 2;
            if (topFound && bottomFound) {
                top = top.OffsetAlong(Up, half);
                bottom = top.OffsetAlong(Down, height);
            } else if (topFound) {
                bottom = top.OffsetAlong(Down, height);
            } else if (bottomFound) {
                top = bottom.OffsetAlong(Up, height);
            } else {
                bottom = bottom.OffsetAlong(Down, half);
                top = bottom.OffsetAlong(Up, height);
            }
        };
        if (startHeight + 1 < endHeight) {
            grow(p1, p4, TopStartFound, BottomStartFound, endHeight);
        } else if (endHeight + 1 < startHeight) {
            grow(p2, p3, TopEndFound, BottomEndFound, startHeight);
        }
        if (corners == before) {
            break;
        }
        ProbeAll(image, corners);
    }

    // Bar ends that only one probe of a side found are completed through the bars.
    if (BottomStartFound && !TopStartFound) {
        for (std::size_t i = 0; i < 4; ++i) {
            TopStart[i] = BottomStart[i].FollowInk(Up, image, 2);
        }
        TopStartFound = StartAgrees = true;
    }
    if (TopEndFound && !BottomEndFound) {
        for (std::size_t i = 0; i < 4; ++i) {
            BottomEnd[i] = TopEnd[i].FollowInk(Down, image, 2);
        }
        BottomEndFound = EndAgrees = true;
    }
    if (BottomEndFound && !TopEndFound) {
        for (std::size_t i = 0; i < 4; ++i) {
            TopEnd[i] = BottomEnd[i].FollowInk(Up, image, 2);
        }
        TopEndFound = EndAgrees = true;
    }
    if (TopStartFound && !BottomStartFound) {
        for (std::size_t i = 0; i < 4; ++i) {
            BottomStart[i] = TopStart[i].FollowInk(Down, image, 2);
        }
    }

    if (TopStartFound && EndsConsistent(TopStart, BottomStart) && StartAgrees &&
        CentreSide(p1, p4, TopStart, BottomStart)) {
        SetAxes(corners);
    }
    if (TopEndFound && BottomEndFound && EndsConsistent(TopEnd, BottomEnd) && EndAgrees &&
        CentreSide(p2, p3, TopEnd, BottomEnd)) {
        SetAxes(corners);
    }

    const int status = ExtendStart(image, corners);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    return ExtendEnd(image, corners);
}

bool RegionSolver::TrimToBars(const tagBITMAP& image, RegionCorners& corners) {
    const RegionCorners before = corners;
    IntPoint& p1 = corners[0];
    IntPoint& p2 = corners[1];
    IntPoint& p3 = corners[2];
    IntPoint& p4 = corners[3];
    SetAxes(corners);

    InkProfile profile;
    const int bars = ProjectBarProfile(image, corners, profile);
    const std::int64_t length = Distance(p3, p4);
    if (bars > 0 && length > 0) {
        // Bins run along the major axis; scaled to the side's Manhattan length as the probes scale them.
        const double scale = static_cast<double>(length) / profile.BinCount();
        const auto start = static_cast<std::int64_t>(std::floor(profile.PeakEdges(profile.Peak(0)).left * scale)) - 1;
        const auto end = static_cast<std::int64_t>(std::ceil(profile.PeakEdges(profile.Peak(bars - 1)).right * scale));
        if (start > 0 && start < end) {
            p1 = p1.OffsetAlong(Forward, start);
            p4 = p4.OffsetAlong(Forward, start);
        }
        if (end < length && end > start) {
            p2 = p2.OffsetAlong(Back, length - end);
            p3 = p3.OffsetAlong(Back, length - end);
        }
        SetAxes(corners);
    }

    // The bar ends of each side, kept only where they shorten it and leave the bars most of its height.
    const auto trimEnds = [&](IntPoint& r, IntPoint& s) {
        IntPoint fittedR = r;
        IntPoint fittedS = s;
        FitSideEnds(image, fittedR, fittedS);
        const IntPoint newR = StrictlyInside(fittedR, r, s) ? fittedR : r;
        const IntPoint newS = StrictlyInside(fittedS, r, s) ? fittedS : s;
        if (2 * Distance(newR, newS) >= Distance(r, s)) {
            r = newR;
            s = newS;
        }
    };
    trimEnds(p1, p4);
    trimEnds(p3, p2);
    return corners != before;
}
