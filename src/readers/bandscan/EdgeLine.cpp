/*
 * Gathers runs, given as rectangles, that lie along one straight edge, fits a least-squares line
 * through their edge coordinates and tests the result against other lines. Start, AddPoint and Fit
 * keep the running sums and the total run width in step with the points, so a trial fit costs the
 * same however many points there are. AcceptsPoint tests a run against the line so far, AddPoint
 * stores it, and Fit drops outliers until the rest are straight enough and then sets the segment.
 * PairsWith needs that segment together with slope and intercept, so it comes after Fit. The angle
 * code decides which axis is the scan axis and which side of a run counts as the edge.
 */
#include "readers/bandscan/EdgeLine.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

using Solvaren::ClampToInt;
using Solvaren::Int128;

namespace {

// a x b as a double, formed exactly first: in 64 bits when both lie within 31 bits (edge coordinates do), else in
// 128. Either way the double is the exact product rounded once, so the two forms agree.
double ExactProduct(long long a, long long b) {
    constexpr long long kLimit = 1LL << 31;
    if (a > -kLimit && a < kLimit && b > -kLimit && b < kLimit) {
        // Both magnitudes are at most 2^31 - 1, so the product stays below 2^62 and cannot
        // overflow.
        return static_cast<double>(a * b);
    }
    // Widening one operand before the multiplication is what makes it a 128-bit product;
    // converting the result afterwards would be too late.
    return static_cast<double>(Int128{a} * b);
}

// The codes whose edge coordinates enter the sums.
bool HasSums(int angle) {
    switch (angle) {
    case 45:
    case 90:
    case 135:
    case 180:
    case 225:
    case 270:
    case 315:
    case 360:
        return true;
    default:
        return false;
    }
}

// Slope and intercept from running sums, with den the spread along the scan-line axis.
struct SumFit {
    double den;
    double slope;
    double intercept;
};

// On the row side x is fitted as slope * y + intercept, otherwise y as slope * x + intercept, so a
// line along the scan axis has a finite slope. The points (10, 0) and (11, 2) on the row side give
// den = 2 * 4 - 2 * 2 = 4, slope = (2 * 22 - 21 * 2) / 4 = 0.5 and intercept = (4 * 21 - 2 * 22) /
// 4 = 10. With den 0 the other two values are meaningless, so callers test den first.
SumFit FitSums(double n, double sumX, double sumY, double sumXY, double sumXX, double sumYY, bool rowSide) {
    if (rowSide) {
        const double den = n * sumYY - sumY * sumY;
        return {den, (n * sumXY - sumX * sumY) / den, (sumYY * sumX - sumY * sumXY) / den};
    }
    const double den = n * sumXX - sumX * sumX;
    return {den, (n * sumXY - sumX * sumY) / den, (sumXX * sumY - sumX * sumXY) / den};
}

// A coordinate outside the int range, or NaN, becomes the lowest int.
int TruncOrLowest(double value) {
    // The bounds are exclusive and one beyond the int range, because the cast drops the fraction:
    // 2147483647.5 still becomes a valid int. NaN fails both comparisons, and so never reaches a
    // cast that would be undefined for it.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int>(value);
    }
    return INT_MIN;
}

} // namespace

EdgeLine::EdgeLine() {
    Reset();
}

EdgeLine::EdgeLine(int angleCode, int pattern, const dravel::Rect& first, bool leading, int elements,
                   double lineSpacing, int scanThreshold) {
    Reset();
    Start(angleCode, pattern, first, leading, elements, lineSpacing, scanThreshold);
}

void EdgeLine::Restart(int angleCode, int pattern, const dravel::Rect& first, bool leading, int elements,
                       double lineSpacing, int scanThreshold) {
    // Field by field rather than through a new line: noise restarts hundreds of thousands of lines.
    points.clear();
    Reset();
    // Reset leaves the points, the width fields and these flags alone, so they are put back here.
    // This has to come before Start, whose UpdateWidth would otherwise report the old frozen
    // width.
    frozenWidth = -1;
    widthTotal = 0;
    fitted = extended = false;
    Start(angleCode, pattern, first, leading, elements, lineSpacing, scanThreshold);
}

// Expects no points, since the sums and the width total are assigned, not added to. The angle and
// the leading flag must be set before RunLength and EdgeCoordinate are called, as both choose by
// them.
void EdgeLine::Start(int angleCode, int pattern, const dravel::Rect& first, bool leading, int elements,
                     double lineSpacing, int scanThreshold) {
    patternCode = pattern;
    angle = angleCode;
    leadingEdge = leading;
    elementCount = elements;
    spacing = lineSpacing;
    threshold = scanThreshold;
    // The first point of an empty line: each sum is its own term (0 + 1 x term is the term), and its width its run.
    widthTotal = RunLength(first);
    if (HasSums(angle)) {
        const EdgePair e = EdgeCoordinate(first);
        sumX = static_cast<double>(e.ex);
        sumY = static_cast<double>(e.ey);
        sumXY = ExactProduct(e.ex, e.ey);
        sumXX = ExactProduct(e.ex, e.ex);
        sumYY = ExactProduct(e.ey, e.ey);
    }
    points.push_back(first);
    UpdateWidth();
}

EdgeLine::EdgeLine(const LineSegment& lineSegment, int scanThreshold) {
    Reset();
    SetSegment(lineSegment);
    threshold = scanThreshold;
}

// Builds a line from a ready segment without any points. It takes over the source's width as a
// frozen one, so points added later do not change the width by averaging.
EdgeLine::EdgeLine(const EdgeLine& source, const LineSegment& lineSegment, int scanThreshold) {
    Reset();
    leadingEdge = false;
    SetSegment(lineSegment);
    threshold = scanThreshold;
    frozenWidth = source.Width();
    UpdateWidth();
    extended = true;
    fitted = false;
}

// Places a copy of the source's segment to one side, at right angles to the source line, by a
// distance in proportion to the source's frozen width. The steps along x and y share d between
// them in the ratio 1 to |slope|, which is what makes the move perpendicular. For kind 2, a frozen
// width of 11 and slope 1, d is 20 and part is 10, so angle 90 moves the segment by (10, -10).
EdgeLine::EdgeLine(const EdgeLine& source, int kind) {
    Reset();
    angle = source.angle;
    leadingEdge = false;
    fitted = false;
    const long long d = (kind == 2 ? 20LL : 47LL) * source.frozenWidth / 11;
    const double across = static_cast<double>(d) / (std::fabs(source.slope) + 1);
    const long long part = Solvaren::TruncToInt64(across);
    long long dx = 0;
    long long dy = 0;
    switch (angle) {
    case 90:
        dx = part;
        dy = source.slope > 0 ? -(d - part) : d - part;
        break;
    case 180:
        dy = part;
        dx = source.slope > 0 ? -(d - part) : d - part;
        break;
    case 270:
        dx = -part;
        dy = source.slope < 0 ? -(d - part) : d - part;
        break;
    case 360:
        dy = -part;
        dx = source.slope < 0 ? -(d - part) : d - part;
        break;
    // Other codes have no direction to move in, so the segment is taken over in place.
    default:
        break;
    }
    if (source.segment) {
        LineSegment moved = *source.segment;
        moved.Translate(ClampToInt(dx), ClampToInt(dy));
        SetSegment(moved);
    }
}

EdgeLine::EdgeLine(const EdgeLine& other) {
    Reset();
    patternCode = other.patternCode;
    angle = other.angle;
    spacing = other.spacing;
    leadingEdge = other.leadingEdge;
    elementCount = other.elementCount;
    threshold = other.threshold;
    points = other.points;
    UpdateWidth();
}

// Also serves lines that are being reused, so it must cover each field that Start does not set and
// Restart does not put back itself.
void EdgeLine::Reset() {
    links.clear();
    characterValue = 0;
    otherCharacterValue = 0;
    sumX = sumY = sumXY = sumXX = sumYY = 0;
    slope = 0;
    intercept = 0;
    segment.reset();
    boundingRect.reset();
    sampleSum = 0;
    sampleCount = 0;
    refined = false;
    checkResult = -1;
    useCount = 1;
}

// Keeps the rule that a stored segment has finite coordinates. A bad value removes the segment
// instead of leaving the previous one, so callers have to test for its presence afterwards.
void EdgeLine::SetSegment(const LineSegment& value) {
    if (value.IsFinite()) {
        segment = value;
    } else {
        segment.reset();
    }
}

bool EdgeLine::RowSide() const {
    return IsRowSide(angle);
}

EdgeLine::EdgePair EdgeLine::EdgeCoordinate(const dravel::Rect& r) const {
    // Widened before adding, so a run near the int limit cannot overflow. The -1 gives the last
    // pixel inside the run: x 10 and width 4 give 13.
    const long long right = static_cast<long long>(r.x) + r.width - 1;
    const long long bottom = static_cast<long long>(r.y) + r.height - 1;
    switch (angle) {
    case 270:
        return {leadingEdge ? right : r.x, r.y};
    case 180:
        return {r.x, leadingEdge ? r.y : bottom};
    case 360:
        return {r.x, leadingEdge ? bottom : r.y};
    // Code 90 and the diagonal codes end up here, with the left side as the leading edge.
    default:
        return {leadingEdge ? r.x : right, r.y};
    }
}

int EdgeLine::RunLength(const dravel::Rect& r) const {
    return angle == 90 || angle == 270 ? r.width : r.height;
}

// The sign is 1 to add a run and -1 to take it out again. While the totals stay below 2^53 the
// doubles hold these whole numbers exactly, so a removal leaves no residue of the run.
void EdgeLine::AddToSums(const dravel::Rect& r, double sign) {
    const EdgePair e = EdgeCoordinate(r);
    // Products of coordinates are formed exactly before they become doubles.
    sumX += sign * static_cast<double>(e.ex);
    sumY += sign * static_cast<double>(e.ey);
    sumXY += sign * ExactProduct(e.ex, e.ey);
    sumXX += sign * ExactProduct(e.ex, e.ex);
    sumYY += sign * ExactProduct(e.ey, e.ey);
}

// A run that starts where the last point does is not stored again, whatever its size; only the
// last point is compared. In that case the result is null with adopt set and the existing point
// without it. The pointer refers into the list of points, so it must not be kept across calls that
// add or erase points.
const dravel::Rect* EdgeLine::AddPoint(const dravel::Rect& run, bool adopt) {
    if (!points.empty() && points.back().x == run.x && points.back().y == run.y) {
        return adopt ? nullptr : &points.back();
    }
    widthTotal += RunLength(run);
    if (HasSums(angle)) {
        AddToSums(run, 1);
    }
    points.push_back(run);
    UpdateWidth();
    return &points.back();
}

void EdgeLine::ClearPoints() {
    points.clear();
    UpdateWidth();
    links.clear();
}

// Must follow each change to the points or to the width total. The mean is a whole number, rounded
// down: runs of 4, 5 and 5 give 14 / 3 = 4. A frozen width takes precedence over the mean, but
// lastScan still follows the last point.
void EdgeLine::UpdateWidth() {
    if (points.empty()) {
        cachedWidth = 0;
        lastScan = 0;
        return;
    }
    lastScan = angle == 90 || angle == 270 ? points.back().y : points.back().x;
    if (frozenWidth != -1) {
        cachedWidth = frozenWidth;
    } else {
        cachedWidth = ClampToInt(widthTotal / static_cast<long long>(points.size()));
    }
}

// The union is taken once and then reused, so it describes the points as they were at the first
// call that found some.
dravel::Rect EdgeLine::BoundingRect() {
    if (points.empty()) {
        return {};
    }
    if (!boundingRect) {
        dravel::Rect box = points.front();
        for (const dravel::Rect& point : points) {
            box = box.Union(point);
        }
        boundingRect = box;
    }
    return *boundingRect;
}

// Fits, finds the point farthest from the line and removes it if it is too far off, then fits
// again with the rest. It gives up once only two points remain, since two points fit a line
// perfectly and prove nothing. Removed points stay removed even when the fit fails in the end, and
// once a fit has succeeded later calls return at once.
bool EdgeLine::Fit() {
    if (fitted) {
        return true;
    }
    if (points.size() < 3) {
        return false;
    }
    const bool rowSide = RowSide();
    while (points.size() > 2) {
        const SumFit fit = FitSums(static_cast<double>(points.size()), sumX, sumY, sumXY, sumXX, sumYY, rowSide);
        // Points sharing one scan-line coordinate leave no spread: there is no line to fit.
        if (fit.den == 0 || !std::isfinite(fit.den) || !std::isfinite(fit.slope) || !std::isfinite(fit.intercept)) {
            return false;
        }
        slope = fit.slope;
        intercept = fit.intercept;

        double low = 0;
        double high = 0;
        double worst = -1;
        std::size_t worstIndex = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const EdgePair e = EdgeCoordinate(points[k]);
            const double along = static_cast<double>(rowSide ? e.ey : e.ex);
            const double across = static_cast<double>(rowSide ? e.ex : e.ey);
            // The distance is measured across the scan axis, not at right angles to the line.
            const double residual = std::fabs(across - (slope * along + intercept));
            if (k == 0 || along < low) {
                low = along;
            }
            if (k == 0 || along > high) {
                high = along;
            }
            if (residual > worst) {
                worst = residual;
                worstIndex = k;
            }
        }
        // The tolerance is a sixth of the current width, 3 for a width of 18. It can change from
        // round to round, because removing a point changes the mean width unless that is frozen.
        if (!(worst > Width() / 6)) {
            // The ends are the fitted line's own points at the lowest and highest scan coordinate,
            // not actual edge points, so the start has the lower coordinate.
            const LineSegment fittedSegment =
                rowSide ? LineSegment(slope * low + intercept, low, slope * high + intercept, high)
                        : LineSegment(low, slope * low + intercept, high, slope * high + intercept);
            if (!fittedSegment.IsFinite()) {
                return false;
            }
            segment = fittedSegment;
            fitted = true;
            return true;
        }
        const dravel::Rect removed = points[worstIndex];
        AddToSums(removed, -1);
        widthTotal -= RunLength(removed);
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(worstIndex));
        // Comes after the erase, because it divides the reduced total by the new number of points.
        UpdateWidth();
    }
    return false;
}

// Decides from the running sums alone, without changing the line, whether a run continues it. The
// divisor sets the tolerance as a fraction of the width and must not be 0.
bool EdgeLine::AcceptsPoint(const dravel::Rect& run, bool strict, int divisor) const {
    if (points.empty()) {
        return false;
    }
    const dravel::Rect& last = points.back();
    const bool rowSide = RowSide();
    const long long gap = rowSide ? std::llabs(static_cast<long long>(run.y) - last.y)
                                  : std::llabs(static_cast<long long>(run.x) - last.x);
    if (!WithinReach(Width(), divisor, gap)) {
        return false;
    }
    const long long w = Width() / divisor;
    if (gap > 5) {
        const long long drift = rowSide ? std::llabs(static_cast<long long>(run.x) - last.x)
                                        : std::llabs(static_cast<long long>(run.y) - last.y);
        // Across a larger gap the start of the run may move sideways by at most 4/3 of the gap.
        // With a gap of 6 a drift of 8 passes (24 > 24 is false) and one of 9 does not.
        if (3 * drift > 4 * gap) {
            return false;
        }
    }
    // A single point needs no fit.
    SumFit fit{0, 0, 0};
    if (points.size() > 1) {
        fit = FitSums(static_cast<double>(points.size()), sumX, sumY, sumXY, sumXX, sumYY, rowSide);
    }
    // No direction is known yet: there is one point, the points share a scan coordinate, or the
    // angle has no sums. Strict then wants start and length both close to the last run's,
    // otherwise an overlap is enough. Touching is no overlap: after a run covering 10 to 13, one
    // that starts at 14 is refused.
    if (fit.den == 0) {
        const long long runStart = rowSide ? run.x : run.y;
        const long long runLength = rowSide ? run.width : run.height;
        const long long lastStart = rowSide ? last.x : last.y;
        const long long lastLength = rowSide ? last.width : last.height;
        if (strict) {
            if (std::llabs(runStart - lastStart) >= w) {
                return false;
            }
            return std::llabs(runLength - lastLength) < w;
        }
        return runStart + runLength > lastStart && runStart < lastStart + lastLength;
    }
    double predicted = 0;
    long long coordinate = 0;
    if (rowSide) {
        predicted = fit.slope * run.y + fit.intercept;
        // For 90, 180, 270 and 360 this picks the same side of the run as EdgeCoordinate, which
        // fed the sums. If the two differed, the prediction would be off by the length of a run.
        const bool farSide = (angle == 90 && !leadingEdge) || (angle == 270 && leadingEdge);
        coordinate = farSide ? static_cast<long long>(run.x) + run.width - 1 : run.x;
    } else {
        predicted = fit.slope * run.x + fit.intercept;
        const bool farSide = (angle == 180 && !leadingEdge) || (angle == 360 && leadingEdge);
        coordinate = farSide ? static_cast<long long>(run.y) + run.height - 1 : run.y;
    }
    // The comparison is strict, so a tolerance of 0, from a width smaller than the divisor,
    // refuses even a perfect match.
    return static_cast<double>(w) > std::fabs(static_cast<double>(coordinate) - predicted);
}

// Tells whether the other line can be the partner on the far side of this one. It is directional:
// the midpoints must lie in the order set by the angle, so swapping the two lines fails for the
// listed codes. Mode 1 wants equal thresholds other than 128, mode 2 wants different ones, and
// other modes ignore them.
bool EdgeLine::PairsWith(const EdgeLine& other, int /*symbologyIndex*/, int mode) const {
    if (!segment || !other.segment || angle != other.angle) {
        return false;
    }
    if (mode == 1 && (threshold != other.threshold || threshold == 128)) {
        return false;
    }
    if (mode == 2 && threshold == other.threshold) {
        return false;
    }
    const RealPoint mine{(segment->GetStartX() + segment->GetEndX()) / 2,
                         (segment->GetStartY() + segment->GetEndY()) / 2};
    const RealPoint theirs{(other.segment->GetStartX() + other.segment->GetEndX()) / 2,
                           (other.segment->GetStartY() + other.segment->GetEndY()) / 2};
    bool ordered = true;
    switch (angle) {
    case 90:
        ordered = mine.x < theirs.x;
        break;
    case 270:
        ordered = theirs.x < mine.x;
        break;
    case 180:
        ordered = mine.y < theirs.y;
        break;
    case 360:
        ordered = theirs.y < mine.y;
        break;
    case 45:
        ordered = mine.x < theirs.x && theirs.y < mine.y;
        break;
    case 135:
        ordered = mine.x < theirs.x && mine.y < theirs.y;
        break;
    case 225:
        ordered = theirs.x < mine.x && mine.y < theirs.y;
        break;
    case 315:
        ordered = theirs.x < mine.x && theirs.y < mine.y;
        break;
    default:
        break;
    }
    if (!ordered) {
        return false;
    }
    const long long width = Width();
    const long long otherWidth = other.Width();
    // The widths may differ by about a factor of two. Against a width of 10, another of 21 still
    // passes because 21 / 2 is 10, while 22 fails.
    if (otherWidth / 2 > width || width > 2 * otherWidth) {
        return false;
    }
    // Written as a negated test so that a NaN slope is refused too.
    if (!(std::fabs(slope - other.slope) <= 0.42)) {
        return false;
    }
    if (spacing != 0 && other.spacing != 0) {
        const double at = angle == 90 || angle == 270 ? segment->GetStartY() : segment->GetStartX();
        // Both lines are evaluated at the same scan coordinate, and their distance must be spacing
        // widths, give or take four, by each line's own measure. A width of 5 and a spacing of 20
        // allow 80 to 120. A spacing of 0 on either line skips the test.
        const double d = std::fabs((slope * at + intercept) - (other.slope * at + other.intercept));
        if (!(std::fabs(d - static_cast<double>(width) * spacing) <= 4.0 * static_cast<double>(width)) ||
            !(std::fabs(d - static_cast<double>(otherWidth) * other.spacing) <=
              4.0 * static_cast<double>(otherWidth))) {
            return false;
        }
    }
    // The foot is where the perpendicular to this line through its midpoint meets the other line.
    // The slope test above keeps the divisor well away from 0: with slopes at most 0.42 apart,
    // slope * other.slope + 1 does not fall below about 0.95.
    RealPoint foot;
    if (RowSide()) {
        foot.y = (slope * mine.x + mine.y - slope * other.intercept) / (slope * other.slope + 1);
        foot.x = other.slope * foot.y + other.intercept;
    } else {
        foot.x = (slope * mine.y + mine.x - slope * other.intercept) / (slope * other.slope + 1);
        foot.y = other.slope * foot.x + other.intercept;
    }
    const double length = other.segment->GetStart().Distance(other.segment->GetEnd());
    const double toStart = foot.Distance(other.segment->GetStart());
    const double toEnd = foot.Distance(other.segment->GetEnd());
    if (length > toStart && length > toEnd) {
        return true;
    }
    // A foot beyond an end of the other segment still passes if it overshoots by less than three
    // widths. With length 100 and width 4, a foot 10 past the end has toStart 110, and 12 > 10
    // accepts it.
    const double reach = 3.0 * static_cast<double>(width);
    return reach > std::fabs(toStart - length) || reach > std::fabs(toEnd - length);
}

// Looks for a wide run near the start of the list, followed by about elementCount further runs.
// Below 0 the mode adds those runs into averages, above 0 it compares them with averages, and at 0
// the layout alone decides. The list in runs must hold at least runCount entries.
bool EdgeLine::MatchesRunPattern(int mode, std::span<double> averages, int runCount, const int* runs,
                                 int expectedWidth) const {
    if (runCount <= 0) {
        return false;
    }
    const long long target = 3LL * expectedWidth / 4;
    if (runs[0] >= target) {
        return false;
    }
    long long sum = runs[0];
    int k = 1;
    for (; k < runCount; ++k) {
        sum += runs[k];
        if (sum >= target) {
            break;
        }
    }
    // The run that brings the sum to three quarters of the expected width must have an odd index
    // and be at least half that width itself. For an expected width of 20, the runs 4 and 12 reach
    // 16 >= 15 at index 1, and 12 >= 10 passes.
    if (k >= runCount || k % 2 == 0 || runs[k] < expectedWidth / 2) {
        return false;
    }
    const long long after = static_cast<long long>(runCount) - k - 1;
    if (after < static_cast<long long>(elementCount) - 2 || after > static_cast<long long>(elementCount) + 2) {
        return false;
    }
    if (mode == 0) {
        return true;
    }
    // The runs after k cover at least elementCount - 2 entries, so every index below stays inside the list.
    const long long compared =
        std::min<long long>(static_cast<long long>(elementCount) - 3, static_cast<long long>(averages.size()));
    for (long long j = 0; j < compared; ++j) {
        const double run = runs[k + 1 + j];
        double& average = averages[static_cast<std::size_t>(j)];
        if (mode < 0) {
            // A run passes from half the average to twice the average, and also within 2 of the
            // half, which keeps short runs from failing over a pixel or two. An average of 10
            // accepts 3 to 20.
            average += run;
        } else if (std::fabs(run - average / 2) > 2 && (run < average / 2 || run > 2 * average)) {
            return false;
        }
    }
    return true;
}

void EdgeLine::Shift(int dx, int dy) {
    if (segment) {
        LineSegment moved = *segment;
        moved.Translate(dx, dy);
        SetSegment(moved);
    }
    intercept += angle == 90 || angle == 270 ? dx : dy;
}

// Width and height are plain differences of the ends, without the extra pixel of an inclusive run,
// so an upright segment has width 0. The ends (2.7, 10) and (5.2, 30) give x 2, y 10, width 2 and
// height 20. Without a segment the result is an empty rectangle.
dravel::Rect EdgeLine::SegmentRect() const {
    if (!segment) {
        return {};
    }
    const LineSegment& s = *segment;
    return {TruncOrLowest(std::fmin(s.GetStartX(), s.GetEndX())), TruncOrLowest(std::fmin(s.GetStartY(), s.GetEndY())),
            TruncOrLowest(std::fabs(s.GetStartX() - s.GetEndX())),
            TruncOrLowest(std::fabs(s.GetStartY() - s.GetEndY()))};
}

// Moves each end away from the matching end of the other segment by 17/54 of the distance between
// them: with x at 100 here and 154 there, the new x is 83. Starts are matched with starts, so both
// segments must run the same way.
void EdgeLine::ExtendAway(const EdgeLine& other) {
    if (!segment || !other.segment) {
        return;
    }
    const LineSegment& mine = *segment;
    const LineSegment& theirs = *other.segment;
    // The new segment is complete before SetSegment overwrites the one that mine refers to.
    SetSegment(LineSegment(mine.GetStartX() - (theirs.GetStartX() - mine.GetStartX()) * 17 / 54,
                           mine.GetStartY() - (theirs.GetStartY() - mine.GetStartY()) * 17 / 54,
                           mine.GetEndX() - (theirs.GetEndX() - mine.GetEndX()) * 17 / 54,
                           mine.GetEndY() - (theirs.GetEndY() - mine.GetEndY()) * 17 / 54));
}

void EdgeLine::ExtendToCover(const EdgeLine& other) {
    if (!segment || !other.segment) {
        return;
    }
    // Grown as a copy, so that the result passes through the finite check in SetSegment.
    LineSegment grown = *segment;
    grown.ExtendTo(*other.segment);
    SetSegment(grown);
}

// Lengthens one end along the segment's own direction, so the slope still holds. From (0, 0) to
// (40, 20), a fraction of 0.25 at the end gives (50, 25).
void EdgeLine::LengthenSegment(double fraction, bool atEnd) {
    if (!segment) {
        return;
    }
    const LineSegment& s = *segment;
    const double dx = (s.GetEndX() - s.GetStartX()) * fraction;
    const double dy = (s.GetEndY() - s.GetStartY()) * fraction;
    SetSegment(atEnd ? LineSegment(s.GetStartX(), s.GetStartY(), s.GetEndX() + dx, s.GetEndY() + dy)
                     : LineSegment(s.GetStartX() - dx, s.GetStartY() - dy, s.GetEndX(), s.GetEndY()));
}

// Gives the step at right angles to the line that moves its intercept by the distance, up to
// truncation. For distance 10 and slope 0.5 the parts are 10 / 1.25 = 8 and 5 / 1.25 = 4. Angle 90
// returns (8, -4), which changes x - slope * y by 8 + 2 = 10. Codes 270 and 360 move the intercept
// the opposite way.
std::pair<int, int> EdgeLine::ShiftAcross(int distance) const {
    const double s = slope;
    const int a = Solvaren::TruncToInt(distance / (1 + s * s));
    const int b = Solvaren::TruncToInt(distance * s / (1 + s * s));
    switch (angle) {
    case 90:
        return {a, -b};
    case 180:
        return {-b, a};
    case 270:
        return {-a, b};
    case 360:
        return {b, -a};
    default:
        return {a, b};
    }
}

// Each entry in links holds one reference on its partner, which ClearLinks or Unlink gives back.
// The link goes one way only, and other must not be null.
void EdgeLine::AddLink(EdgeLine* other) {
    other->AddRef();
    links.push_back(other);
}

void EdgeLine::ClearLinks() {
    for (EdgeLine* partner : links) {
        partner->Release();
    }
    links.clear();
}

// Unlike ClearLinks, this also removes the links that point back here. Each one found held a
// reference on this line, so that is released as well.
void EdgeLine::Unlink() {
    for (EdgeLine* partner : links) {
        const auto it = std::find(partner->links.begin(), partner->links.end(), this);
        if (it != partner->links.end()) {
            partner->links.erase(it);
            Release();
        }
        // Comes last for each partner, since its links are still needed above and this may give up
        // the last reference to it.
        partner->Release();
    }
    links.clear();
}

void EdgeLine::AddSample(int value) {
    sampleSum += value;
    sampleCount += 1;
}

int EdgeLine::AverageSample() const {
    // Without samples the result is 0, which also avoids dividing by zero.
    return sampleCount == 0 ? 0 : ClampToInt(sampleSum / sampleCount);
}
