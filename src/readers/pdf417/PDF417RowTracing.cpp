#include "readers/pdf417/PDF417RowTracing.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"
#include "readers/pdf417/PDF417MeasuringTools.h"
#include "readers/pdf417/PDF417PatternScan.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Solvaren {
namespace {

constexpr std::size_t kMaxTracedRuns = 24;

bool IsTraceAngle(int32_t angle) noexcept {
    return angle >= 0 && angle < 360 && angle % 45 == 0;
}

// Pixels from p to the image border along a unit step, p included.
int64_t PixelsToBorder(const tagBITMAP& image, IntPoint p, IntPoint step) noexcept {
    int64_t left = int64_t{image.bmWidth} + image.bmHeight;
    if (step.x > 0) {
        left = std::min<int64_t>(left, int64_t{image.bmWidth} - p.x);
    } else if (step.x < 0) {
        left = std::min<int64_t>(left, int64_t{p.x} + 1);
    }
    if (step.y > 0) {
        left = std::min<int64_t>(left, int64_t{image.bmHeight} - p.y);
    } else if (step.y < 0) {
        left = std::min<int64_t>(left, int64_t{p.y} + 1);
    }
    return left;
}

// The pixels of the run of the colour from p on along a unit step, at most limit, all of which lie inside the image.
int64_t TracedRunLength(const tagBITMAP& image, IntPoint p, IntPoint step, int64_t limit, bool ink) noexcept {
    if (step == IntPoint(1, 0)) {
        return PDF417RowRunEnd(image, p.y, p.x, p.x + limit, ink) - p.x;
    }
    return PDF417LineRunEnd(image, p, step, limit, 0, ink);
}

// The point backDistance - j pixels from q along back for the least whole j that lies inside the image, with
// backDistance lowered to match; q itself with 0 when every such distance of at least 0 lies outside. The distance
// backDistance itself lies outside. Moving from q (inside) along back, each coordinate changes monotonically, so
// the inside distances form one interval from 0 on and halving finds its end.
IntPoint BackedInside(const tagBITMAP& image, IntPoint q, const IntPoint& back, double* backDistance) noexcept {
    const double farthest = *backDistance;
    // Distances farthest - j of whole j are exact: farthest stays below the image's width + height.
    int64_t outside = 0;
    int64_t inside = static_cast<int64_t>(std::floor(farthest)) + 1;
    while (inside - outside > 1) {
        const int64_t j = outside + (inside - outside) / 2;
        if (BitmapContainsPoint(image, PDF417MovedAlong(q, back, farthest - static_cast<double>(j)))) {
            inside = j;
        } else {
            outside = j;
        }
    }
    const double distance = farthest - static_cast<double>(inside);
    // q itself lies inside; rounding may put the last fractions of a pixel beside it.
    if (distance < 0) {
        *backDistance = 0;
        return q;
    }
    *backDistance = distance;
    return PDF417MovedAlong(q, back, distance);
}

// The largest distance from start to a pixel of the image, plus a pixel for rounding: samples beyond it lie outside.
double Reach(const tagBITMAP& image, IntPoint start) noexcept {
    double reach = 0;
    for (IntPoint corner : {IntPoint(0, 0), IntPoint(image.bmWidth, 0), IntPoint(0, image.bmHeight),
                            IntPoint(image.bmWidth, image.bmHeight)}) {
        reach = std::max(reach, PointDistance(start, corner));
    }
    return reach + 2;
}

// The three per-cluster tables of row-indicator information values and the row order seen along the line.
struct IndicatorVotes {
    std::array<std::array<int32_t, 30>, 3> tables{};
    int64_t attempts = 0;
    int64_t reads = 0;
    int64_t rises = 0;
    int64_t falls = 0;
    int64_t previousRow = -1;

    // Counts a read row indicator; start and stop patterns count as read but vote in no table.
    void Count(int32_t entry) noexcept {
        const int32_t cluster = PDF417EntryCluster(entry);
        const int32_t value = PDF417EntryValue(entry);
        if (cluster < 3) {
            ++tables[cluster][value % 30];
        }
        ++reads;
        const int64_t row = cluster + 3 * (value / 30);
        if (previousRow >= 0) {
            falls += row < previousRow;
            rises += row > previousRow;
        }
        previousRow = row;
    }

    // The winning information value of each cluster (the last of equal largest counters) and, through confidence,
    // how clear the vote was; false when a cluster got no vote.
    bool Winners(std::array<int32_t, 3>* winners, int32_t* confidence) const noexcept {
        int64_t sum = 0;
        for (int c = 0; c < 3; ++c) {
            int32_t best = 0;
            for (int32_t i = 1; i < 30; ++i) {
                if (tables[c][i] >= tables[c][best]) {
                    best = i;
                }
            }
            if (tables[c][best] == 0) {
                return false;
            }
            (*winners)[c] = best;
            sum += tables[c][best];
        }
        *confidence = static_cast<int32_t>(std::min(reads * 100 / attempts, sum * 100 / reads));
        return true;
    }
};

void SetOut(int32_t* out, int32_t value) noexcept {
    if (out != nullptr) {
        *out = value;
    }
}

// Rows, columns and level from the winners; confidence 0 and false when they are out of range.
bool AcceptCounts(int32_t rowsValue, int32_t columnsValue, int32_t eccValue, int32_t voteConfidence, int32_t* rows,
                  int32_t* columns, int32_t* eccLevel, int32_t* confidence) noexcept {
    SetOut(rows, rowsValue);
    SetOut(columns, columnsValue);
    SetOut(eccLevel, eccValue);
    const bool valid = columnsValue >= 1 && columnsValue <= 30 && rowsValue >= 3 && rowsValue <= 90 && eccValue <= 9;
    SetOut(confidence, valid ? voteConfidence : 0);
    return valid;
}

} // namespace

int32_t TracePDF417StartStop(const tagBITMAP& image, IntPoint start, int32_t angle, IntPoint* patternStart,
                             IntPoint* patternEnd, double maxRun, int32_t* runCount, double* moduleWidth) {
    SetOut(runCount, 0);
    if (!IsTraceAngle(angle) || !BitmapContainsPoint(image, start)) {
        return 0;
    }
    IntPoint step;
    step.SetFromAngle(static_cast<unsigned>(angle));
    const int32_t unit = step.x != 0 && step.y != 0 ? 2 : 1;
    // Back up to the first pixel of the ink run the start lies in.
    IntPoint p = start;
    if (BitmapIsInkAt(image, p)) {
        const IntPoint back{-step.x, -step.y};
        const int64_t behind = TracedRunLength(image, p, back, PixelsToBorder(image, p, back), true) - 1;
        p = {static_cast<int>(p.x - step.x * behind), static_cast<int>(p.y - step.y * behind)};
    }
    const int truncatedRun = TruncToInt(maxRun);
    const int64_t runLimit = truncatedRun != 0 ? truncatedRun : int64_t{image.bmWidth} + image.bmHeight;

    std::array<PDF417Run, kMaxTracedRuns> runs;
    std::size_t count = 0;
    bool ink = true;
    // p stays inside the image, so its moves need no saturation; each run brings the border as many pixels closer
    // as it is long.
    int64_t toBorder = PixelsToBorder(image, p, step);
    while (count < kMaxTracedRuns) {
        if (ink && !BitmapIsInkAt(image, p)) {
            runs[count++] = {p, 0, {p.x - step.x, p.y - step.y}, 1};
            ink = false;
            continue;
        }
        const int64_t limit = std::min(runLimit, toBorder);
        const int64_t length = TracedRunLength(image, p, step, limit, ink);
        // A run that reaches the limit without a change of colour is no element.
        if (length >= limit) {
            break;
        }
        const IntPoint last{static_cast<int>(p.x + step.x * (length - 1)),
                            static_cast<int>(p.y + step.y * (length - 1))};
        runs[count++] = {p, static_cast<int32_t>(length * unit), last, ink ? 1 : 0};
        p = {last.x + step.x, last.y + step.y};
        toBorder -= length;
        ink = !ink;
    }
    SetOut(runCount, static_cast<int32_t>(count));
    for (std::size_t i = 0; i + 8 <= count; i += 2) {
        const int32_t kind = ClassifyPDF417StartStop(&runs[i]);
        if (kind != 0) {
            *patternStart = runs[i].start;
            *patternEnd = runs[i + 7].end + step;
            if (moduleWidth != nullptr) {
                *moduleWidth = PDF417PatternModuleWidth(&runs[i], 8, 17);
            }
            return kind;
        }
    }
    return 0;
}

bool TracePDF417Rows(const tagBITMAP& image, IntPoint p0, IntPoint p1, int32_t angle, int32_t kind, double moduleWidth,
                     double* meanModuleWidth, IntPoint* edgeDirection, std::vector<IntPoint>* edgePoints) {
    *meanModuleWidth = 0;
    const double rowStep = moduleWidth * std::sqrt(10.0);
    // A step under a pixel would put trial rows on the same point and accept one row over and over.
    if (!std::isfinite(rowStep) || rowStep < 1.0 || !IsTraceAngle(angle)) {
        return false;
    }
    const double patternLength = PointDistance(p0, p1);
    IntPoint d;
    d.SetFromAngle(static_cast<unsigned>(angle));
    IntPoint back;
    back.SetNegated(d);
    const IntPoint perp{d.y, -d.x};
    const double reach = static_cast<double>(int64_t{image.bmWidth} + image.bmHeight);

    std::array<std::vector<IntPoint>, 2> edges;
    std::vector<double> widths;
    for (int pass = 0; pass < 2; ++pass) {
        const IntPoint side = pass == 0 ? perp : IntPoint{-perp.x, -perp.y};
        IntPoint base = p0;
        IntPoint prev0 = p0;
        IntPoint prev1 = p1;
        int64_t k = 1;
        int32_t previousRunCount = 8;
        while (true) {
            const double offset = static_cast<double>(k) * rowStep;
            const double maxRun = patternLength + 2 * offset;
            IntPoint q = PDF417MovedAlong(base, side, offset);
            if (!BitmapContainsPoint(image, q)) {
                break;
            }
            // Back along the reading direction by offset, or less, to the first point inside the image; no point
            // farther than the image's sides from q lies inside.
            double backDistance = offset > reach ? offset - std::ceil(offset - reach) : offset;
            IntPoint backed = PDF417MovedAlong(q, back, backDistance);
            if (!BitmapContainsPoint(image, backed)) {
                backed = BackedInside(image, q, back, &backDistance);
            }
            if (backDistance > 2 * patternLength) {
                break;
            }
            IntPoint seekDirection = d;
            BitmapSeekInk4(image, backed, seekDirection, false);
            if (!BitmapContainsPoint(image, backed)) {
                break;
            }
            IntPoint found0;
            IntPoint found1;
            int32_t runCount = 0;
            double width = 0;
            const int32_t foundKind =
                TracePDF417StartStop(image, backed, angle, &found0, &found1, maxRun, &runCount, &width);
            if (foundKind == kind) {
                const int jump =
                    std::max(RoundToInt(PointDistance(found0, prev0)), RoundToInt(PointDistance(found1, prev1)));
                if (jump > RoundToInt(offset * 1.42)) {
                    ++k;
                } else {
                    edges[pass].push_back(found1);
                    widths.push_back(width);
                    base = found0;
                    prev0 = found0;
                    prev1 = found1;
                    k = 1;
                }
                previousRunCount = runCount;
            } else if (foundKind != 0) {
                break;
            } else {
                ++k;
                // The rows thin out: half the runs or fewer than the row before.
                if (static_cast<double>(runCount) / previousRunCount <= 0.5) {
                    break;
                }
                previousRunCount = runCount;
            }
        }
    }
    std::vector<IntPoint> points(edges[0].rbegin(), edges[0].rend());
    points.insert(points.end(), edges[1].begin(), edges[1].end());
    if (edgePoints != nullptr) {
        *edgePoints = points;
    }
    if (widths.empty()) {
        return false;
    }
    double sum = 0;
    for (double w : widths) {
        sum += w;
    }
    *meanModuleWidth = sum / static_cast<double>(widths.size());
    edgeDirection->FitDirection(points);
    return true;
}

bool PDF417CrossingMemo::TraceRows(const tagBITMAP& image, IntPoint p0, IntPoint p1, int32_t angle, int32_t kind,
                                   double moduleWidth, double* meanModuleWidth, IntPoint* edgeDirection) {
    const Crossing crossing{p0, p1, angle, kind, moduleWidth};
    if (!m_trace.known || !(m_trace.crossing == crossing)) {
        m_trace = Answer{};
        m_trace.known = true;
        m_trace.crossing = crossing;
        m_trace.found =
            TracePDF417Rows(image, p0, p1, angle, kind, moduleWidth, &m_trace.meanModuleWidth, &m_trace.direction);
    }
    // As TracePDF417Rows: the width always, the direction only from traced rows.
    *meanModuleWidth = m_trace.meanModuleWidth;
    if (m_trace.found) {
        *edgeDirection = m_trace.direction;
    }
    return m_trace.found;
}

bool PDF417CrossingMemo::FindColumnDirection(const tagBITMAP& image, IntPoint start, IntPoint end,
                                             IntPoint* columnDirection) {
    const Crossing crossing{start, end, 0, 0, 0};
    if (!m_column.known || !(m_column.crossing == crossing)) {
        m_column = Answer{};
        m_column.known = true;
        m_column.crossing = crossing;
        m_column.found = FindPDF417ColumnDirection(image, start, end, &m_column.direction);
    }
    // As FindPDF417ColumnDirection: the direction only when found.
    if (m_column.found) {
        *columnDirection = m_column.direction;
    }
    return m_column.found;
}

bool VotePDF417LeftRowIndicators(const tagBITMAP& image, IntPoint start, const IntPoint& along, const IntPoint& reading,
                                 int32_t maxLength, double length, double rowHeight, int32_t* rows, int32_t* columns,
                                 int32_t* eccLevel, int32_t* confidence, bool* ascending) {
    SetOut(confidence, 0);
    // A row height that is not a positive number never advances the samples; under a hundredth of a pixel it would
    // take billions of them.
    if (!std::isfinite(length) || !std::isfinite(rowHeight) || rowHeight < 0.01 || !along.IsNonZero()) {
        return false;
    }
    const int32_t minLength = (maxLength / 18 - 2) * 16;
    const double step = 0.1 * rowHeight;
    // Samples beyond the image read nothing and change no counter.
    const double end = std::min(length, Reach(image, start));
    IndicatorVotes votes;
    if (length > 2) {
        for (int64_t i = 0;; ++i) {
            const double d = 2 + static_cast<double>(i) * step;
            if (d >= end) {
                break;
            }
            IntPoint p = PDF417MovedAlong(start, along, d);
            int32_t readConfidence = 0;
            const int32_t pattern =
                ReadPDF417CodewordForward(image, p, reading, maxLength, &readConfidence, minLength, nullptr);
            if (PDF417EntryValue(pattern) != kPDF417StartValue) {
                continue;
            }
            const int32_t indicator =
                ReadPDF417CodewordForward(image, p, reading, maxLength, &readConfidence, minLength, nullptr);
            if (PDF417EntryValue(indicator) != kPDF417ValueMask) {
                votes.Count(indicator);
            }
            ++votes.attempts;
        }
    }
    std::array<int32_t, 3> win{};
    int32_t voteConfidence = 0;
    if (!votes.Winners(&win, &voteConfidence)) {
        return false;
    }
    // Left row indicators: cluster 0 carries (rows - 1) / 3, cluster 1 level x 3 + (rows - 1) mod 3, cluster 2
    // columns - 1.
    if (!AcceptCounts(3 * win[0] + win[1] % 3 + 1, win[2] + 1, win[1] / 3, voteConfidence, rows, columns, eccLevel,
                      confidence)) {
        return false;
    }
    *ascending = votes.rises >= votes.falls;
    return true;
}

bool VotePDF417RightRowIndicators(const tagBITMAP& image, IntPoint start, const IntPoint& along, IntPoint& reading,
                                  int32_t maxLength, double length, double rowHeight, int32_t* rows, int32_t* columns,
                                  int32_t* eccLevel, int32_t* confidence, bool* ascending) {
    reading.Negate();
    SetOut(confidence, 0);
    if (!std::isfinite(length) || !along.IsNonZero()) {
        return false;
    }
    const int32_t minLength = (maxLength / 18 - 2) * 16;
    // Never more often than once per pixel; a row height that is no number samples once per pixel too.
    const double step = std::max(1.0, 0.1 * rowHeight);
    const double reach = Reach(image, start);
    IndicatorVotes votes;
    if (length > 0) {
        for (int64_t i = 0;; ++i) {
            const double d = static_cast<double>(i) * step;
            if (d >= length) {
                break;
            }
            if (d > reach) {
                // Every later sample lies outside the image: each is an attempt that reads nothing.
                const double left = std::ceil((length - d) / step);
                votes.attempts += left < 1e15 ? static_cast<int64_t>(left) : int64_t{1000000000000000};
                break;
            }
            ++votes.attempts;
            IntPoint p = PDF417MovedAlong(start, along, d);
            int32_t readConfidence = 0;
            const int32_t indicator =
                ReadPDF417CodewordBackward(image, p, reading, maxLength, &readConfidence, minLength, nullptr);
            if (PDF417EntryValue(indicator) != kPDF417ValueMask) {
                votes.Count(indicator);
            }
        }
    }
    std::array<int32_t, 3> win{};
    int32_t voteConfidence = 0;
    if (!votes.Winners(&win, &voteConfidence)) {
        return false;
    }
    // Right row indicators: cluster 0 carries columns - 1, cluster 1 (rows - 1) / 3, cluster 2 level x 3 + (rows - 1)
    // mod 3.
    if (!AcceptCounts(3 * win[1] + win[2] % 3 + 1, win[0] + 1, win[2] / 3, voteConfidence, rows, columns, eccLevel,
                      confidence)) {
        return false;
    }
    *ascending = votes.rises > votes.falls;
    return true;
}

} // namespace Solvaren
