/*
 * Turns a band of the image into a row of postal bars, each with its end points, length and state
 * F, A, D or T. MeasureFourStateBars projects the band onto its c4-c3 edge, takes one bar per
 * cleaned peak, and lets MeasureBarRuns trim that bar to its ink. The row may then be turned
 * round, before states are assigned, because A and D depend on which end counts as the start.
 * Finally the band's corners are rebuilt from the first and last bars, stretched to full height.
 */
#include "readers/linear/postal/FourStateBars.h"

#include "core/Histogram.h"
#include "core/RunProfile.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace Solvaren {

namespace {

// The bar counts of the fixed-length codes: Royal Mail (30, 34, 38, 42), Australia Post (37, 52, 67), UPU
// (57, 75) and Intelligent Mail (65).
constexpr std::array<int, 10> kKnownBarCounts = {30, 34, 37, 38, 42, 52, 57, 65, 67, 75};
// Equals the smallest entry of kKnownBarCounts, so it must follow if a shorter code is added
// there; otherwise that code is rejected before its peaks are cleaned.
constexpr int kMinBarCount = 30;
constexpr int kMaxBarPeaks = 256;
constexpr int kInk = 1;

bool IsKnownBarCount(int count) {
    return std::find(kKnownBarCounts.begin(), kKnownBarCounts.end(), count) != kKnownBarCounts.end();
}

// Tolerates points somewhat off the image: at width 300, x may run from -400 to 400. The products
// are 64-bit, so large dimensions do not overflow.
bool FarOutside(IntPoint p, const tagBITMAP& image) {
    const std::int64_t width = image.bmWidth;
    const std::int64_t height = image.bmHeight;
    return p.x > 4 * width / 3 || p.x < -4 * width / 3 || p.y > 4 * height / 3 || p.y < -4 * height / 3;
}

// Moves p by the vector from `from` to `to`. The sum is formed in 128 bits and clamped only at the
// end.
IntPoint Offset(IntPoint p, IntPoint from, IntPoint to) {
    return IntPoint(ClampToInt(Int128{p.x} + to.x - from.x), ClampToInt(Int128{p.y} + to.y - from.y));
}

DoublePoint Real(IntPoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Converting before adding avoids int overflow and keeps halves for the line fit: 10 and 13 give
// 11.5, where IntMidpoint gives 11.
DoublePoint Midpoint(const PostalBar& bar) {
    return {(static_cast<double>(bar.start.x) + bar.end.x) / 2, (static_cast<double>(bar.start.y) + bar.end.y) / 2};
}

IntPoint IntMidpoint(const PostalBar& bar) {
    return IntPoint(ClampToInt((Int128{bar.start.x} + bar.end.x) / 2),
                    ClampToInt((Int128{bar.start.y} + bar.end.y) / 2));
}

IntPoint Towards(IntPoint from, IntPoint target, std::int64_t distance) {
    IntPoint direction;
    direction.SetDirectionBetween(from, target);
    return from.OffsetAlong(direction, distance);
}

// The points on the start side and on the end side of a bar that span the full bar height.
struct BarEnds {
    IntPoint startSide;
    IntPoint endSide;
};

// Extends a bar to fullLength according to its state, which must already be set. A keeps its end
// and D its start, since that is the side they reach fully; a tracker touches neither side, so it
// grows from its middle by fullLength / 2 each way.
BarEnds FullHeightEnds(const PostalBar& bar, std::int64_t fullLength) {
    switch (bar.state) {
    case 'F':
        return {bar.start, bar.end};
    case 'A':
        return {Towards(bar.end, bar.start, fullLength), bar.end};
    case 'D':
        return {bar.start, Towards(bar.start, bar.end, fullLength)};
    default: {
        IntPoint towardsStart;
        towardsStart.SetDirectionBetween(bar.end, bar.start);
        IntPoint towardsEnd;
        towardsEnd.SetNegated(towardsStart);
        const IntPoint middle = IntMidpoint(bar);
        return {middle.OffsetAlong(towardsStart, fullLength / 2), middle.OffsetAlong(towardsEnd, fullLength / 2)};
    }
    }
}

// Fits the centre line through full bars and trackers, and the lines through the start and the end points; a
// row whose end points hug their line while the midpoints do not is upside down and is turned round. False
// when a line cannot be fitted.
bool FitCentreLineAndTurn(std::vector<PostalBar>& bars, BarcodeResult& band, AxisLine* centre) {
    // All three lines are fitted along the same axis, so that their deviations can be compared.
    const bool xOnY = IsTallRow(band);
    std::int64_t longest = 0;
    for (const PostalBar& bar : bars) {
        longest = std::max(longest, bar.length);
    }
    std::vector<DoublePoint> middles;
    std::vector<DoublePoint> starts;
    std::vector<DoublePoint> ends;
    for (const PostalBar& bar : bars) {
        // Half-height bars are left out because their midpoints lie off the centre line and would
        // pull the fit. With a longest bar of 40, lengths above 30 or below 20 are used.
        if (bar.length * 4 > longest * 3 || bar.length * 2 < longest) {
            middles.push_back(Midpoint(bar));
        }
        starts.push_back(Real(bar.start));
        ends.push_back(Real(bar.end));
    }
    AxisLine startLine;
    AxisLine endLine;
    if (!FitAxisLine(middles, xOnY, centre) || !FitAxisLine(starts, xOnY, &startLine) ||
        !FitAxisLine(ends, xOnY, &endLine)) {
        return false;
    }
    const double middleDeviation = SummedDeviation(*centre, middles);
    const double startDeviation = SummedDeviation(startLine, starts);
    const double endDeviation = SummedDeviation(endLine, ends);
    if (endDeviation < startDeviation && middleDeviation > endDeviation) {
        TurnRow(bars, band);
    }
    return true;
}

} // namespace

// Shrinks the bar to its longest ink run, the earlier one on a tie, then grows it both ways over
// gaps no longer than bar.width, stopping at the first wider one. With width 3 and runs ink 4, gap
// 2, ink 12, gap 5, ink 3, the result covers the 4 and the 12 but not the last 3. Without ink the
// bar keeps the ends it came with, so the caller must set start, end and width first.
void MeasureBarRuns(const tagBITMAP& image, PostalBar& bar) {
    RunProfile runs(10);
    runs.ScanLine(image, bar.start, bar.end);
    const int count = runs.GetCount();
    int longest = -1;
    for (int i = 0; i < count; ++i) {
        const PixelRun& run = *runs.GetRunPointer(i);
        if (run.colour == kInk && (longest < 0 || run.length > runs.GetRunPointer(longest)->length)) {
            longest = i;
        }
    }
    if (longest < 0) {
        return;
    }
    bar.start = runs.GetRunPointer(longest)->first;
    bar.end = runs.GetRunPointer(longest)->last;
    // Runs alternate in colour: the gap before an ink run lies between it and the part already taken.
    for (int i = longest - 2; i >= 0; i -= 2) {
        if (runs.GetRunPointer(i + 1)->length > bar.width) {
            break;
        }
        bar.start = runs.GetRunPointer(i)->first;
    }
    for (int i = longest + 2; i < count; i += 2) {
        if (runs.GetRunPointer(i - 1)->length > bar.width) {
            break;
        }
        bar.end = runs.GetRunPointer(i)->last;
    }
}

// Every false return leaves bars empty. The band's corners may already have been replaced by then,
// so a caller must not count on the old ones after a failure.
bool MeasureFourStateBars(const tagBITMAP& image, BarcodeResult& band, bool variableLength,
                          std::vector<PostalBar>* bars) {
    bars->clear();
    const IntPoint c1 = band.GetPoint1();
    const IntPoint c2 = band.GetPoint2();
    const IntPoint c3 = band.GetPoint3();
    const IntPoint c4 = band.GetPoint4();
    if (FarOutside(c3, image)) {
        return false;
    }
    const std::int64_t edgeLength = L1Length(c1, c2);

    Histogram profile;
    if (profile.ProjectSegment(image, c4, c3, L1Length(c2, c3)) != 0 ||
        profile.FindPeaks(kMaxBarPeaks, profile.GetMaximum() / 8) != 0) {
        return false;
    }
    if (profile.GetPeakCount() < kMinBarCount && !variableLength) {
        return false;
    }
    const PeakCleaning cleaning{PeakMergeRule::CornerDrop, std::int64_t{c2.y} - c3.y, variableLength};
    if (!CleanBarPeaks(profile, cleaning)) {
        return false;
    }
    const int count = profile.GetPeakCount();
    // The exact count is tested only now, because cleaning can change the number of peaks.
    if (!IsKnownBarCount(count) && !variableLength) {
        return false;
    }

    const std::int64_t binCount = profile.GetBinCount();
    for (int i = 0; i < count; ++i) {
        const HistogramPeak& peak = *profile.GetPeak(i);
        PostalBar bar = BarOfPeak(peak);
        const std::int64_t q = bar.width == 1 ? peak.lastTopIndex : (peak.leftIndex + peak.rightIndex) / 2;
        bar.start = PointAlongBand(c4, c3, q, binCount);
        // The bar first spans the whole band, from the c4-c3 edge across to the c1-c2 side; this
        // makes `start` the c4-c3 side throughout.
        bar.end = Offset(bar.start, c4, c1);
        MeasureBarRuns(image, bar);
        bar.length = L1Length(bar.start, bar.end);
        bars->push_back(bar);
    }

    AxisLine centre;
    if (!FitCentreLineAndTurn(*bars, band, &centre)) {
        bars->clear();
        return false;
    }
    std::int64_t longest = 0;
    for (const PostalBar& bar : *bars) {
        longest = std::max(longest, bar.length);
    }
    for (PostalBar& bar : *bars) {
        // With a longest bar of 40, lengths from 31 are F, below 16 T, and 16 to 30 A or D. Those
        // are told apart by the end farther from the centre line; equal distances give D.
        if (bar.length > longest * 3 / 4) {
            bar.state = 'F';
        } else if (bar.length < longest * 4 / 10) {
            bar.state = 'T';
        } else {
            bar.state = DistanceToLine(centre, bar.end) > DistanceToLine(centre, bar.start) ? 'A' : 'D';
        }
    }

    const BarEnds first = FullHeightEnds(bars->front(), longest);
    const BarEnds last = FullHeightEnds(bars->back(), longest);
    // End sides go first to match the corner order c1, c2, c3, c4, in which bar starts lie along
    // c4-c3.
    band.SetPoints(first.endSide, last.endSide, last.startSide, first.startSide);
    if (!WidenAlongRow(band, edgeLength, bars->front().width)) {
        bars->clear();
        return false;
    }
    return true;
}

} // namespace Solvaren
