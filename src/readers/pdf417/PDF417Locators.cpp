#include "readers/pdf417/PDF417Locators.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417GridFit.h"
#include "readers/pdf417/PDF417MeasuringTools.h"
#include "readers/pdf417/PDF417RowTracing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Solvaren {
namespace {

IntPoint Turned(const IntPoint& v, IntPoint t) noexcept {
    IntPoint out;
    CombineDirections(&out, v, t);
    return out;
}

// The pattern crossed by the candidate, measured as both locators begin: its directions, module width, and the top
// and bottom of its wide bar.
struct PatternMeasure {
    const tagBITMAP& image;
    IntPoint columnDirection;
    IntPoint rowDirection;
    double w = 0;
    int n = 0;
    int maxLength = 0;
    IntPoint top;
    IntPoint bottom;
    double height = 0;
    double rowHeight = 0;
    // May be null: the crossing's rows are then traced for this measure alone.
    PDF417CrossingMemo* memo;

    PatternMeasure(const tagBITMAP& view, PDF417CrossingMemo* crossingMemo) : image(view), memo(crossingMemo) {}

    bool In(const IntPoint& p) const noexcept { return BitmapContainsPoint(image, p); }
    IntPoint Moved(IntPoint p, const IntPoint& direction, double distance) const noexcept {
        return PDF417MovedAlong(p, direction, distance);
    }
    // Walked up (down): to the first of a run of count background pixels against (along) the column direction.
    IntPoint Walked(IntPoint p, bool down, int count) const {
        IntPoint d = columnDirection;
        BitmapSeekBackgroundRun(image, p, d, down, count);
        return p;
    }
    // To the first of a run of count background pixels along (against) the row direction.
    IntPoint AlongRow(IntPoint p, bool forward, int count) const {
        IntPoint d = rowDirection;
        BitmapSeekBackgroundRun(image, p, d, forward, count);
        return p;
    }
    IntPoint Walked4(IntPoint p, const IntPoint& direction, bool forward) const {
        IntPoint d = direction;
        BitmapSeekBackground4(image, p, d, !forward);
        return p;
    }
    IntPoint Intersection(IntPoint p1, const IntPoint& d1, IntPoint p2, const IntPoint& d2) const noexcept {
        IntPoint out;
        LineIntersection(&out, p1, d1, p2, d2);
        return out;
    }

    // A corner refined from a point near it: on background, moved along the row direction turned by turn to the
    // nearest ink, on the line of its old row; on ink, walked to the top (bottom) of its bar and the bar's edge found
    // a module inside, beyond (forward) or before it along the rows.
    IntPoint RefinedCorner(IntPoint p, IntPoint turn, bool topCorner, bool forward) const {
        if (!BitmapIsInkAt(image, p)) {
            IntPoint q = p;
            IntPoint d = Turned(rowDirection, turn);
            BitmapSeekInkRun(image, q, d, true, TruncToInt(w / 2.5 + 0.5));
            return Intersection(p, rowDirection, q, columnDirection);
        }
        const IntPoint end = Walked4(p, columnDirection, !topCorner);
        const IntPoint v = Walked4(Moved(end, columnDirection, topCorner ? w : -w), rowDirection, forward);
        return Intersection(v, columnDirection, end, rowDirection);
    }

    bool Measure(IntPoint start, IntPoint end, int direction, int kind, double moduleWidth) {
        PDF417CrossingMemo own;
        PDF417CrossingMemo& crossing = memo != nullptr ? *memo : own;
        double traced = 0;
        const bool wasTraced =
            crossing.TraceRows(image, start, end, direction, kind, moduleWidth, &traced, &columnDirection);
        if (!wasTraced && !crossing.FindColumnDirection(image, start, end, &columnDirection)) {
            return false;
        }
        IntPoint foot;
        ProjectPointOnLine(&foot, start, end, columnDirection);
        w = wasTraced ? traced : PointDistance(start, foot) / 17;
        rowDirection = DirectionBetween(start, foot);
        // Every walk below needs a row direction and a module width of at least a pixel's fraction.
        if (!rowDirection.IsNonZero() || !(w > 0) || !columnDirection.IsNonZero()) {
            return false;
        }
        n = TruncToInt(2.5 * w + 0.5);
        maxLength = TruncToInt(18 * w + 0.5);
        const IntPoint inBar = Moved(start, rowDirection, 4 * w);
        top = Walked(inBar, false, n);
        bottom = Moved(Walked(inBar, true, n), columnDirection, -1);
        if (!wasTraced && kind == 999) {
            // Without traced rows, the stop pattern's own template finds its top and bottom.
            int score = 0;
            IntPoint t;
            IntPoint b;
            if (MatchStopPatternEdges(image, Moved(top, rowDirection, -5 * w), rowDirection, columnDirection, &score,
                                      PointDistance(top, bottom), 10, w, &t, &b) >= 0 &&
                score > 66) {
                top = Moved(t, rowDirection, 4 * w);
                bottom = Moved(b, rowDirection, 4 * w);
                columnDirection = DirectionBetween(top, bottom);
                rowDirection.SetRotated90(columnDirection);
                if (!columnDirection.IsNonZero()) {
                    return false;
                }
            }
        }
        height = PointDistance(top, bottom);
        rowHeight = 2 * w;
        if (height != 0) {
            const int rows0 = std::max(3, TruncToInt(height / (2 * w) + 0.5));
            rowHeight = height / rows0;
        }
        return true;
    }
};

// Counts voted from one row indicator.
struct Counts {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t eccLevel = 0;
    int32_t score = 0;
    bool ascending = true;
};

void Store(PDF417SymbolFrame* frame, const Counts& counts, IntPoint tl, IntPoint tr, IntPoint br, IntPoint bl,
           double rowHeight, double w, IntPoint rowDirection, IntPoint columnDirection, bool compact) {
    frame->Set(counts.columns, counts.rows, counts.eccLevel, tl, tr, br, bl, rowHeight, w, tl, tr, br, bl, rowDirection,
               columnDirection, compact ? 1 : 0);
}

void Finish(PDF417SymbolFrame* frame, const Counts& counts) {
    frame->SetOuterCorners();
    frame->SetRowOrder(counts.ascending);
}

} // namespace

int LocatePDF417FromStopPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                double moduleWidth, PDF417SymbolFrame* frame, PDF417CrossingMemo* memo) {
    if (kind == 998) {
        return LocatePDF417FromStartPatternFallback(image, start, end, direction, frame, moduleWidth, memo) ? 1 : 0;
    }
    if (frame == nullptr) {
        return 0;
    }
    PatternMeasure m(image, memo);
    if (!m.Measure(start, end, direction, kind, moduleWidth)) {
        return 0;
    }
    const double w = m.w;
    const IntPoint u = m.top;
    const IntPoint d = m.bottom;
    IntPoint rd = m.rowDirection;
    IntPoint cd = m.columnDirection;

    Counts counts;
    IntPoint reading = rd;
    if (!VotePDF417RightRowIndicators(image, m.Moved(u, rd, -4 * w), cd, reading, m.maxLength, m.height, m.rowHeight,
                                      &counts.rows, &counts.columns, &counts.eccLevel, &counts.score,
                                      &counts.ascending) ||
        counts.score < 30) {
        return 0;
    }

    // The stop pattern's outer edge, 14 modules further out.
    const IntPoint tr = m.RefinedCorner(m.Moved(u, rd, 14 * w), {-1, 1}, true, true);
    const IntPoint br = m.RefinedCorner(m.Moved(d, rd, 14 * w), {-1, -1}, false, true);

    // Two modules beyond the expected left edge of the start pattern.
    const double toLeft = ((counts.columns + 3) * 17.0 + 6) * w;
    IntPoint l = m.Moved(u, rd, -toLeft);
    if (m.In(l)) {
        const IntPoint l0 = l;
        if (BitmapIsInkAt(image, l)) {
            l = m.AlongRow(l, false, m.n);
        } else {
            IntPoint turn = Turned(rd, {1, 1});
            BitmapSeekInkRun(image, l, turn, true, TruncToInt(w + 0.5));
            l = m.Moved(l, cd, w);
        }
        const IntPoint v = m.Moved(l, rd, w);
        const IntPoint topEdge = m.Walked(v, false, m.n);
        l = m.AlongRow(l, false, m.n);
        IntPoint tl = m.Intersection(topEdge, rd, l, cd);

        // 17 x columns + 68 modules between the corners.
        const double wL = PointDistance(tl, tr) / ((counts.columns + 4) * 17.0);
        const int nL = TruncToInt(2.5 * wL + 0.5);
        const IntPoint dd = m.Walked(v, true, nL);
        const IntPoint wBack = m.AlongRow(m.Moved(dd, cd, -wL), false, nL);
        IntPoint bl = m.Intersection(wBack, cd, dd, rd);
        if (!m.In(tl) || !m.In(bl)) {
            return 0;
        }
        double finalWidth = w;
        const double leftHeight = PointDistance(tl, bl);
        const double ratio = PointDistance(tr, br) / leftHeight;
        if (leftHeight != 0 && (ratio < 0.9 || ratio > 1.1)) {
            // The heights disagree: the start pattern's template confirms the left edge.
            const IntPoint beyond = m.Moved(l0, rd, -2 * w);
            if (!m.In(beyond)) {
                return 0;
            }
            int score = 0;
            if (MatchStartPatternEdges(image, beyond, rd, cd, &score, m.height, m.rowHeight, w, &tl, &bl) < 0 ||
                score < 66) {
                return 0;
            }
            finalWidth = PointDistance(tl, tr) / ((counts.columns + 4) * 17.0);
        } else if (leftHeight != 0) {
            finalWidth = wL;
        }
        cd = DirectionBetween(tl, bl);
        rd = DirectionBetween(tl, tr);
        Store(frame, counts, tl, tr, br, bl, m.rowHeight, finalWidth, rd, cd, false);
        Finish(frame, counts);
        return 1;
    }

    // The left side lies outside: a partial frame over the right part of the symbol, k - 1 data columns from a
    // codeword boundary inside it, gives the left edge that the real one is extrapolated from.
    const IntPoint dl = m.Moved(d, rd, -toLeft);
    const int k = std::min(counts.columns / 2, 9);
    const double toPartial = ((k + 2) * 17.0 + 4) * w;
    const IntPoint up = m.Moved(u, rd, -toPartial);
    const IntPoint dp = m.Moved(d, rd, -toPartial);
    cd = DirectionBetween(l, dl);
    rd = DirectionBetween(l, tr);
    Store(frame, counts, l, tr, br, dl, m.rowHeight, w, rd, cd, false);
    frame->topLeft = up;
    frame->bottomLeft = dp;
    frame->columns = k - 1;
    PDF417GridTransform transform;
    if (!ComputePDF417GridTransform(*frame, &transform)) {
        return 0;
    }
    std::vector<int32_t> offsets;
    LocatePDF417ColumnBoundaries(image, *frame, rd, &offsets, transform);
    const int32_t offset = offsets.empty() ? 0 : offsets[0];
    IntPoint partialTop = m.Moved(m.Moved(frame->topLeft, rd, offset), cd, 3 * m.rowHeight);
    IntPoint partialBottom = m.Moved(m.Moved(frame->bottomLeft, rd, offset), cd, -3 * m.rowHeight);
    for (IntPoint* p : {&partialTop, &partialBottom}) {
        BitmapSeekRunStart(image, *p, frame->rowDirection, true);
        *p = m.Moved(m.Walked(m.Moved(*p, rd, 0.5 * w), p == &partialBottom, m.n), rd, -0.5 * w);
    }
    const double finalWidth = PointDistance(partialTop, tr) / (17.0 * (k - 1) + 69);
    rd = DirectionBetween(partialTop, tr);
    const double back = (counts.columns + 1 - k) * 17.0 * finalWidth;
    Store(frame, counts, m.Moved(partialTop, rd, -back), tr, br, m.Moved(partialBottom, rd, -back), m.rowHeight,
          finalWidth, rd, cd, false);
    Finish(frame, counts);
    return 1;
}

bool LocatePDF417FromStartPatternFallback(const tagBITMAP& image, IntPoint start, IntPoint end, int direction,
                                          PDF417SymbolFrame* frame, double moduleWidth, PDF417CrossingMemo* memo) {
    if (frame == nullptr) {
        return false;
    }
    PatternMeasure m(image, memo);
    if (!m.Measure(start, end, direction, 998, moduleWidth)) {
        return false;
    }
    double w = m.w;
    const IntPoint rd = m.rowDirection;
    Counts counts;
    if (!VotePDF417LeftRowIndicators(image, m.Moved(m.top, rd, -4 * w), m.columnDirection, rd, m.maxLength, m.height,
                                     m.rowHeight, &counts.rows, &counts.columns, &counts.eccLevel, &counts.score,
                                     &counts.ascending) ||
        counts.score < 30) {
        return false;
    }
    // 17 modules from the outer edge (the left row indicator's first bar), and the outer edge itself.
    IntPoint c1 = m.RefinedCorner(m.Moved(m.top, rd, 13 * w), {1, 1}, true, false);
    IntPoint c2 = m.RefinedCorner(m.Moved(m.bottom, rd, 13 * w), {1, -1}, false, false);
    const IntPoint a = m.RefinedCorner(m.Moved(m.top, rd, -4 * w), {1, 1}, true, false);
    const IntPoint b = m.RefinedCorner(m.Moved(m.bottom, rd, -4 * w), {1, -1}, false, false);
    const IntPoint rowDirection = DirectionBetween(a, c1);
    const IntPoint columnDirection = DirectionBetween(a, b);
    w = (PointDistance(a, c1) + PointDistance(c2, b)) / 34;
    // To the outer edge of the one-module stop bar.
    c1 = m.Moved(c1, rowDirection, (17.0 * counts.columns + 18) * w);
    c2 = m.Moved(c2, rowDirection, (17.0 * counts.columns + 18) * w);
    Store(frame, counts, a, c1, c2, b, m.rowHeight, w, rowDirection, columnDirection, true);
    Finish(frame, counts);
    return true;
}

} // namespace Solvaren
