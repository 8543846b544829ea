#include "readers/pdf417/PDF417GridFit.h"

#include "core/BitmapWalk.h"
#include "core/BresenhamLine.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"
#include "readers/pdf417/PDF417MeasuringTools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace Solvaren {
namespace {

// Counts a locator can produce: up to 30 data columns and 1..90 rows. The stop locator's partial frame over the
// right part of a narrow symbol has down to -1 data columns (two boundaries).
bool CountsUsable(const PDF417SymbolFrame& frame) noexcept {
    return frame.columns >= -1 && frame.columns <= 30 && frame.rows >= 1 && frame.rows <= 90;
}

std::size_t BoundaryCount(const PDF417SymbolFrame& frame) noexcept {
    return static_cast<std::size_t>(frame.columns) + 3;
}

// The grid point of boundary u on row r moved by its offset along the rows.
IntPoint BoundaryPoint(const PDF417GridTransform& transform, double u, double r, const IntPoint& rowDirection,
                       int32_t offset) noexcept {
    return PDF417MovedAlong(transform.Map(u, r), rowDirection, offset);
}

// The pixel length of one Bresenham step along d: 1 on the axes, up to the square root of 2 on a diagonal.
double StepLength(const IntPoint& d) noexcept {
    const double major = std::max(std::abs(static_cast<double>(d.x)), std::abs(static_cast<double>(d.y)));
    return major == 0 ? 1.0 : std::hypot(static_cast<double>(d.x), static_cast<double>(d.y)) / major;
}

// The weighted vote peak (1..39) of the bar left edges found within 20 steps of boundary u moved by e, or 0 without
// one. Point 20 of the 41 is the boundary itself.
std::pair<int, int> BoundaryPeak(const tagBITMAP& image, const PDF417SymbolFrame& frame, const IntPoint& d,
                                 const PDF417GridTransform& transform, int u, int32_t e) {
    std::array<int, 41> votes{};
    std::vector<IntPoint> points;
    const double step = StepLength(d);
    for (int r = 0; r < frame.rows; ++r) {
        const IntPoint p = BoundaryPoint(transform, u, r, d, e);
        if (!BitmapContainsPoint(image, p)) {
            continue;
        }
        BresenhamLine::GetPointsAlong(PDF417MovedAlong(p, d, -20 * step), d, 41, &points);
        // Each of points 0..39 is read once.
        std::array<bool, 40> ink;
        for (std::size_t k = 0; k < ink.size(); ++k) {
            ink[k] = BitmapIsInkAt(image, points[k]);
        }
        for (int k = 1; k < 40; ++k) {
            if (ink[k] && !ink[k - 1]) {
                votes[k] += 2;
                votes[k - 1] += 1;
                votes[k + 1] += 1;
            }
        }
    }
    // Edges far from the expected place count less.
    int peak = 0;
    int best = 0;
    for (int k = 1; k < 40; ++k) {
        const int weighted = (80 - std::abs(k - 21)) * votes[k] / 80;
        if (weighted > best) {
            best = weighted;
            peak = k;
        }
    }
    return {peak, best};
}

struct IndicatorRead {
    int32_t value;
    int32_t cluster;
    int32_t RowNumber() const noexcept { return value / 30 * 3 + cluster; }
};

} // namespace

IntPoint PDF417GridTransform::Map(double u, double r) const noexcept {
    const double denominator = 1 + wColumn * u + wRow * r;
    return {RoundHalfAwayToInt((x0 + axColumn * u + axRow * r) / denominator),
            RoundHalfAwayToInt((y0 + ayColumn * u + ayRow * r) / denominator)};
}

bool ComputePDF417GridTransform(const PDF417SymbolFrame& frame, PDF417GridTransform* out) {
    if (out == nullptr || !CountsUsable(frame)) {
        return false;
    }
    const IntPoint tl = frame.topLeft;
    const IntPoint tr = frame.topRight;
    const IntPoint br = frame.bottomRight;
    const IntPoint bl = frame.bottomLeft;
    // Sums of four coordinates fit 64 bits, their products 128.
    const int64_t vx = int64_t{bl.x} + tr.x - br.x - tl.x;
    const int64_t vy = int64_t{bl.y} + tr.y - br.y - tl.y;
    const Int128 bottomX = int64_t{br.x} - bl.x;
    const Int128 bottomY = int64_t{br.y} - bl.y;
    const Int128 rightX = int64_t{br.x} - tr.x;
    const Int128 rightY = int64_t{br.y} - tr.y;
    const Int128 d = bottomY * rightX - bottomX * rightY;
    if (d == 0) {
        return false;
    }
    // The symbol's width in columns of 17 modules: data columns, start pattern, row indicators and stop pattern (a
    // compact symbol: start pattern, left row indicator and stop bar).
    const double g = frame.columns + (frame.compact != 0 ? 35.0 : 69.0) / 17;
    const double rows = frame.rows;
    const double f = static_cast<double>(bottomY * vx - bottomX * vy) / static_cast<double>(d);
    const double k = static_cast<double>(vy * rightX - vx * rightY) / static_cast<double>(d);
    PDF417GridTransform t;
    t.axColumn = (tr.x * f + tr.x - tl.x) / g;
    t.ayColumn = (tr.y * f + tr.y - tl.y) / g;
    t.wColumn = f / g;
    t.axRow = (bl.x * k + bl.x - tl.x) / rows;
    t.ayRow = (bl.y * k + bl.y - tl.y) / rows;
    t.wRow = k / rows;
    // The origin moves to (0, 0.5), the middle of the first row; the other coefficients stay as they are.
    const double x0 = (2.0 * tl.x + t.axRow) / (t.wRow + 2);
    const double y0 = (2.0 * tl.y + t.ayRow) / (t.wRow + 2);
    for (double c : {t.axColumn, t.ayColumn, t.wColumn, t.axRow, t.ayRow, t.wRow, x0, y0}) {
        if (!std::isfinite(c)) {
            return false;
        }
    }
    t.x0 = RoundHalfAwayToInt(x0);
    t.y0 = RoundHalfAwayToInt(y0);
    *out = t;
    return true;
}

int LocatePDF417ColumnBoundaries(const tagBITMAP& image, const PDF417SymbolFrame& frame, IntPoint rowDirection,
                                 std::vector<int32_t>* offsets, const PDF417GridTransform& transform) {
    offsets->clear();
    if (!CountsUsable(frame)) {
        return 0;
    }
    const int count = static_cast<int>(BoundaryCount(frame));
    offsets->assign(static_cast<std::size_t>(count), 0);
    std::vector<int32_t>& offset = *offsets;
    std::vector<bool> again(static_cast<std::size_t>(count), false);
    int passes = 0;
    bool anyAgain = true;
    for (; passes < 10 && anyAgain; ++passes) {
        anyAgain = false;
        int32_t e = 0;
        for (int u = 0; u < count; ++u) {
            if (passes > 0) {
                if (!again[u]) {
                    continue;
                }
                // From the neighbours found so far.
                e = u == 0 ? offset[1] : u == count - 1 ? offset[u - 1] : (offset[u - 1] + offset[u + 1]) / 2;
            }
            const auto [peak, weighted] = BoundaryPeak(image, frame, rowDirection, transform, u, e);
            again[u] = false;
            if (peak == 0) {
                continue;
            }
            // Fewer than about one clear edge per row: weak evidence.
            if (u != count - 1 && weighted < frame.rows) {
                again[u] = true;
                anyAgain = true;
            }
            // Offsets are pixels along the rows; a vote index counts steps, longer than a pixel off the axes.
            offset[u] = e + RoundHalfAwayToInt((peak - 21) * StepLength(rowDirection));
            e = offset[u];
        }
    }
    return passes;
}

int CountPDF417Rows(const tagBITMAP& image, PDF417SymbolFrame& frame, IntPoint rowDirection,
                    const std::vector<int32_t>& offsets, const PDF417GridTransform& transform) {
    if (!CountsUsable(frame) || offsets.size() < BoundaryCount(frame)) {
        return 0;
    }
    int minLength = 0;
    int maxLength = 0;
    PDF417CodewordLengthLimits(frame.moduleWidth, &minLength, &maxLength);
    // Per side (left, right) and cluster, votes on the information value; per side the reads in order.
    std::array<std::array<std::array<int, 30>, 3>, 2> tables{};
    std::array<std::vector<IndicatorRead>, 2> sequences;
    const int sides = frame.compact != 0 ? 1 : 2;
    const int boundary[2] = {1, frame.columns + 2};
    // Tenths of a row from -0.5 to rows + 0.5, counted in integers so that no drift changes the count.
    for (int i = -5; i < frame.rows * 10 + 5; ++i) {
        const double r = i / 10.0;
        for (int side = 0; side < sides; ++side) {
            IntPoint p = BoundaryPoint(transform, boundary[side], r, rowDirection, offsets[boundary[side]]);
            int32_t confidence = 0;
            const int32_t entry =
                ReadPDF417CodewordForward(image, p, rowDirection, maxLength, &confidence, minLength, nullptr);
            const int32_t value = PDF417EntryValue(entry);
            const int32_t cluster = PDF417EntryCluster(entry);
            if (value == kPDF417ValueMask || cluster > 2) {
                continue;
            }
            ++tables[side][cluster][value % 30];
            if (sequences[side].empty() || sequences[side].back().value != value) {
                sequences[side].push_back({value, cluster});
            }
        }
    }
    std::array<std::array<int, 3>, 2> winner{};
    for (int side = 0; side < 2; ++side) {
        for (int cluster = 0; cluster < 3; ++cluster) {
            const auto& table = tables[side][cluster];
            winner[side][cluster] = static_cast<int>(std::max_element(table.begin(), table.end()) - table.begin());
        }
    }
    // The right row indicator carries in its clusters 1, 2, 0 what the left one carries in 0, 1, 2.
    const auto& left = winner[0];
    const auto& right = winner[1];
    const bool noRight = right[0] == 0 && right[1] == 0 && right[2] == 0;
    if (!noRight && !(right[1] == left[0] && right[2] == left[1] && right[0] == left[2])) {
        return 0;
    }
    int high = 0;
    int low = 1000;
    for (int side = 0; side < 2; ++side) {
        std::vector<IndicatorRead>& sequence = sequences[side];
        std::erase_if(sequence,
                      [&](const IndicatorRead& read) { return read.value % 30 != winner[side][read.cluster]; });
        if (!sequence.empty()) {
            for (const IndicatorRead& end : {sequence.front(), sequence.back()}) {
                high = std::max(high, end.RowNumber());
                low = std::min(low, end.RowNumber());
            }
        }
    }
    // Misread indicators (values of 900 and more) name rows beyond the 90 a symbol has.
    if (high < low || high >= static_cast<int>(frame.rowOrder.size())) {
        return 0;
    }
    const int count = high - low + 1;
    const std::vector<IndicatorRead>& longer = sequences[1].size() > sequences[0].size() ? sequences[1] : sequences[0];
    if (static_cast<std::size_t>(count) != longer.size()) {
        return high + 1;
    }
    for (const IndicatorRead& read : longer) {
        if (read.RowNumber() >= static_cast<int>(frame.rowOrder.size())) {
            return 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        frame.rowOrder[i] = longer[i].RowNumber();
    }
    frame.rowsAscending = frame.rowOrder[count - 1] >= frame.rowOrder[0] ? 1 : 0;
    return count;
}

bool FitPDF417Grid(const tagBITMAP& image, PDF417SymbolFrame& frame, int* rowsFound, std::vector<int32_t>* offsets,
                   PDF417GridTransform* transform) {
    *rowsFound = frame.rows;
    if (!ComputePDF417GridTransform(frame, transform)) {
        return false;
    }
    IntPoint d;
    d.SetDirectionBetween(frame.topLeft, frame.topRight);
    LocatePDF417ColumnBoundaries(image, frame, d, offsets, *transform);
    const int n = CountPDF417Rows(image, frame, d, *offsets, *transform);
    if (n > 0) {
        *rowsFound = n;
    }
    if (n > 0 && n < frame.rows) {
        frame.rows = n;
        frame.rowHeight =
            (PointDistance(frame.topLeft, frame.bottomLeft) + PointDistance(frame.topRight, frame.bottomRight)) * 0.5 /
            n;
    } else {
        if (BitmapContainsPoint(image, frame.topLeft)) {
            return true;
        }
        // The left part lies outside the image: take the left edge from the left row indicator's boundary, at the
        // middle of the first row.
        const IntPoint p0 = BoundaryPoint(*transform, 1, 0, d, (*offsets)[1]);
        IntPoint cd;
        cd.SetDirectionBetween(frame.topLeft, frame.bottomLeft);
        IntPoint p = PDF417MovedAlong(p0, cd, 3 * frame.rowHeight);
        if (!BitmapSeekRunStart(image, p, frame.rowDirection, true)) {
            return true;
        }
        p = PDF417MovedAlong(p, d, 0.5 * frame.moduleWidth);
        IntPoint up = cd;
        BitmapSeekBackgroundRun(image, p, up, false, TruncToInt(2.5 * frame.moduleWidth + 0.5));
        p = PDF417MovedAlong(PDF417MovedAlong(p, d, -0.5 * frame.moduleWidth), cd, 0.5 * frame.rowHeight);
        const IntPoint shift = p - p0;
        const IntPoint topLeft = frame.topLeft + shift;
        const IntPoint bottomLeft = frame.bottomLeft + shift;
        IntPoint rowDirection;
        rowDirection.SetDirectionBetween(topLeft, frame.topRight);
        frame.Set(frame.columns, frame.rows, frame.eccLevel, topLeft, frame.topRight, frame.bottomRight, bottomLeft,
                  frame.rowHeight, frame.moduleWidth, topLeft, frame.topRight, frame.bottomRight, bottomLeft,
                  rowDirection, cd, 0);
    }
    if (!ComputePDF417GridTransform(frame, transform)) {
        return false;
    }
    d.SetDirectionBetween(frame.topLeft, frame.topRight);
    LocatePDF417ColumnBoundaries(image, frame, d, offsets, *transform);
    return true;
}

} // namespace Solvaren
