#include "readers/pdf417/PDF417SymbolFrame.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417MeasuringTools.h"
#include "readers/pdf417/PDF417RowTracing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Solvaren {
namespace {

IntPoint Midpoint(IntPoint a, IntPoint b) noexcept {
    return {static_cast<int>((int64_t{a.x} + b.x) / 2), static_cast<int>((int64_t{a.y} + b.y) / 2)};
}

// One height sample of the start pattern: its top and bottom points.
struct Span {
    IntPoint top;
    IntPoint bottom;
    double Height() const noexcept { return PointDistance(top, bottom); }
};

// Keeps the sample when its height, taken as 0 above the limit, beats the best so far (the earlier one on a tie).
void KeepTallest(const Span& sample, double limit, double* best, Span* span) {
    double height = sample.Height();
    if (height > limit) {
        height = 0;
    }
    if (height > *best) {
        *best = height;
        *span = sample;
    }
}

// What a row-indicator vote gave.
struct IndicatorVote {
    bool found = false;
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t eccLevel = 0;
    int32_t score = 0;
    bool ascending = false;
};

// The locator's attempts. A restart runs the steps again with the next height strategy and keeps only the right-side
// top point (q2), which strategies 1 and 2 sample towards.
class StartPatternLocator {
public:
    StartPatternLocator(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                        double moduleWidth, bool secondPass, PDF417CrossingMemo& memo, PDF417LocatorReport* report)
        : m_image(image), m_start(start), m_end(end), m_direction(direction), m_kind(kind),
          m_candidateWidth(moduleWidth), m_secondPass(secondPass), m_memo(memo), m_report(report) {}

    int Run(PDF417SymbolFrame* frame) {
        frame->rowsAscending = 1;
        // At most three attempts: every restart raises the strategy, and strategy 2 never restarts.
        for (m_strategy = 0; m_strategy <= 2; ++m_strategy) {
            if (m_report != nullptr) {
                *m_report = {};
                m_report->strategy = m_strategy;
            }
            const Outcome outcome = Attempt(frame);
            if (outcome != Outcome::kRestart) {
                return outcome == Outcome::kFound ? 1 : 0;
            }
        }
        return 0;
    }

private:
    enum class Outcome { kFound, kNone, kRestart };

    bool In(const IntPoint& p) const noexcept { return BitmapContainsPoint(m_image, p); }

    void ReportRightSide(PDF417LocatorReport::RightSide side, int trial = 0) const noexcept {
        if (m_report != nullptr) {
            m_report->rightSide = side;
            m_report->trial = trial;
        }
    }

    // Walked up (down): to the first of a run of n background pixels against (along) the column direction.
    IntPoint Walked(IntPoint p, bool down) const {
        IntPoint d = m_cd;
        BitmapSeekBackgroundRun(m_image, p, d, down, m_n);
        return p;
    }
    // The same to a run of 4 background pixels, or with ink to 4 ink pixels.
    IntPoint Walked4(IntPoint p, bool down, bool ink = false) const {
        IntPoint d = m_cd;
        if (ink) {
            BitmapSeekInk4(m_image, p, d, !down);
        } else {
            BitmapSeekBackground4(m_image, p, d, !down);
        }
        return p;
    }
    // To the first of 4 background pixels along the rows, then back onto the last ink pixel.
    IntPoint OuterEdge(IntPoint p) const {
        IntPoint d = m_rd;
        BitmapSeekBackground4(m_image, p, d, false);
        return PDF417MovedAlong(p, m_rd, -1);
    }

    IndicatorVote VoteLeft(IntPoint topLeft, int maxLength, double rowHeight) const {
        IndicatorVote vote;
        vote.found = VotePDF417LeftRowIndicators(m_image, topLeft, m_cd, m_rd, maxLength, m_h, rowHeight, &vote.rows,
                                                 &vote.columns, &vote.eccLevel, &vote.score, &vote.ascending);
        return vote;
    }

    bool HeightsAgree(const IntPoint& top, const IntPoint& bottom) const noexcept {
        const double ratio = PointDistance(top, bottom) / m_h;
        return m_h != 0 && ratio >= 0.9 && ratio <= 1.1;
    }

    Outcome Attempt(PDF417SymbolFrame* frame);
    bool MeasureStartHeight(Span* span);
    bool SampleStrategy1(Span* span);
    bool SampleStrategy2(Span* span);
    bool Extend(IntPoint topLeft, IntPoint b2);

    const tagBITMAP& m_image;
    const IntPoint m_start;
    const IntPoint m_end;
    const int m_direction;
    const int m_kind;
    const double m_candidateWidth;
    const bool m_secondPass;
    // The crossing's traced rows, the same for every attempt.
    PDF417CrossingMemo& m_memo;
    // The caller's, when it asks how the frame was reached; null for the reader.
    PDF417LocatorReport* const m_report;

    int m_strategy = 0;
    bool m_extensionUsed = false;

    // Measured within one attempt (q2 survives a restart).
    IntPoint m_cd;
    IntPoint m_rd;
    double m_w = 0;
    int m_n = 0;
    IntPoint m_q;
    IntPoint m_q2;
    double m_h = 0;
};

bool StartPatternLocator::SampleStrategy1(Span* span) {
    const IntPoint u = DirectionBetween(m_q, m_q2);
    const double limit = PointDistance(m_q, m_q2);
    double best = -1;
    for (const IntPoint& x : {m_q, PDF417MovedAlong(m_q, u, 2 * m_w)}) {
        if (!In(x)) {
            return false;
        }
        const Span sample{Walked(x, false), Walked(x, true)};
        KeepTallest(sample, limit, &best, span);
    }
    return true;
}

bool StartPatternLocator::SampleStrategy2(Span* span) {
    const IntPoint u = DirectionBetween(m_q, m_q2);
    const double limit = PointDistance(m_q, m_q2);
    const IntPoint atQ = m_q;
    const IntPoint twoAlong = PDF417MovedAlong(m_q, u, 2 * m_w);
    const IntPoint oneAlong = PDF417MovedAlong(m_q, u, m_w);
    enum class Kind { kPlain, kBridged, kUpperPart };
    struct Sample {
        Kind kind;
        IntPoint at;
    };
    const Sample samples[] = {{Kind::kPlain, atQ},         {Kind::kPlain, twoAlong}, {Kind::kBridged, atQ},
                              {Kind::kBridged, twoAlong},  {Kind::kPlain, oneAlong}, {Kind::kUpperPart, atQ},
                              {Kind::kUpperPart, twoAlong}};
    double best = -1;
    for (const Sample& s : samples) {
        if (!In(s.at)) {
            return false;
        }
        const IntPoint plainTop = Walked4(s.at, false);
        Span sample{plainTop, Walked4(s.at, true)};
        if (s.kind != Kind::kPlain) {
            if (!In(plainTop)) {
                return false;
            }
            // Across a gap: the top of the next ink block above.
            const IntPoint bridgedTop = Walked4(Walked4(plainTop, false, true), false);
            sample = s.kind == Kind::kBridged ? Span{bridgedTop, Walked4(plainTop, true)} : Span{bridgedTop, plainTop};
        }
        KeepTallest(sample, limit, &best, span);
    }
    return true;
}

bool StartPatternLocator::MeasureStartHeight(Span* span) {
    switch (m_strategy) {
    case 0:
        if (!In(m_q)) {
            return false;
        }
        *span = {PDF417MovedAlong(Walked(m_q, false), m_cd, 1), Walked(m_q, true)};
        return true;
    case 1:
        return SampleStrategy1(span);
    default:
        return SampleStrategy2(span);
    }
}

// Used at most once per call: fails when the point beside the right-side bottom lies outside; the walked point itself
// is not used further.
bool StartPatternLocator::Extend(IntPoint topLeft, IntPoint b2) {
    const IntPoint a = DirectionBetween(topLeft, m_q2);
    IntPoint b = DirectionBetween(m_q2, b2);
    IntPoint p = PDF417MovedAlong(b2, a, 2 * m_w);
    if (!In(p)) {
        return false;
    }
    BitmapSeekBackgroundRun(m_image, p, b, true, m_n);
    m_extensionUsed = true;
    return true;
}

StartPatternLocator::Outcome StartPatternLocator::Attempt(PDF417SymbolFrame* frame) {
    // Column direction.
    double tracedWidth = 0;
    if (!m_memo.TraceRows(m_image, m_start, m_end, m_direction, m_kind, m_candidateWidth, &tracedWidth, &m_cd)) {
        tracedWidth = 1.0;
        if (!m_memo.FindColumnDirection(m_image, m_start, m_end, &m_cd)) {
            return Outcome::kNone;
        }
    }

    // Row direction and module width, measured square to the bars.
    IntPoint foot;
    ProjectPointOnLine(&foot, m_start, m_end, m_cd);
    if (!In(foot)) {
        return Outcome::kNone;
    }
    m_rd = DirectionBetween(m_start, foot);
    // A foot on the start point gives no row direction, and every walk below needs one.
    if (!m_rd.IsNonZero()) {
        return Outcome::kNone;
    }
    m_w = PointDistance(m_start, foot) / 17;
    if (m_w < 1) {
        m_w = tracedWidth;
        if (!(m_w >= 1)) {
            return Outcome::kNone;
        }
    }
    m_n = TruncToInt(2.5 * m_w + 0.5);
    const int maxLength = TruncToInt(18 * m_w + 0.5);
    m_q = PDF417MovedAlong(m_start, m_rd, 4 * m_w);

    // Height of the start pattern.
    Span span;
    if (!MeasureStartHeight(&span)) {
        return Outcome::kNone;
    }
    const double g = span.Height();

    // Rows and left corners.
    const int rows0 = std::max(3, TruncToInt(g / (2 * m_w) + 0.5));
    const double rowHeight = g != 0 ? g / rows0 : 2 * m_w;
    IntPoint perp;
    perp.SetRotated90(m_cd);
    auto leftEdge = [&](IntPoint from) {
        IntPoint d = perp;
        BitmapSeekBackgroundRun(m_image, from, d, false, m_n);
        return from;
    };
    IntPoint topLeft;
    IntPoint bottomLeft;
    if (!IntersectLinesChecked(&topLeft, leftEdge(PDF417MovedAlong(span.top, m_cd, rowHeight)), m_cd, span.top, m_rd) ||
        !IntersectLinesChecked(&bottomLeft, leftEdge(PDF417MovedAlong(span.bottom, m_cd, -rowHeight)), m_cd,
                               span.bottom, m_rd)) {
        return Outcome::kNone;
    }
    m_h = PointDistance(topLeft, bottomLeft);
    m_cd = DirectionBetween(topLeft, bottomLeft);
    if (!m_cd.IsNonZero()) {
        return Outcome::kNone;
    }
    m_rd.SetRotated90(m_cd);

    // The stop pattern, along trial rows spread over the height by the golden ratio.
    IntPoint topRight;
    IntPoint bottomRight;
    IntPoint probe;
    IntPoint b2;
    int quietHits = 0;
    int stopTrial = 0;
    for (int i = 1; i <= 20 && stopTrial == 0; ++i) {
        double whole = 0;
        const double f = std::modf(i * 0.6180339887, &whole);
        probe = PDF417MovedAlong(PDF417MovedAlong(topLeft, m_rd, 34 * m_w), m_cd, f * m_h);
        int found = -1;
        if (!FindStopPatternAlongRow(m_image, &probe, m_rd, &found, m_w)) {
            continue;
        }
        if (found == 1) {
            ++quietHits;
            continue;
        }
        // Half a module inside the stop pattern's first bar: move into its last bar, so that 14 modules back lies in
        // its first bar, on the stop pattern's own height.
        probe = PDF417MovedAlong(probe, m_rd, 17 * m_w);
        const IntPoint e = PDF417MovedAlong(probe, m_rd, -14 * m_w);
        if (!In(e)) {
            return Outcome::kNone;
        }
        m_q2 = m_secondPass ? Walked(e, false) : PDF417MovedAlong(Walked(e, false), m_cd, 1);
        b2 = Walked(e, true);
        if (HeightsAgree(m_q2, b2)) {
            stopTrial = i;
        } else if (m_secondPass) {
            if (m_strategy < 2) {
                return Outcome::kRestart;
            }
            if (!m_extensionUsed && !Extend(topLeft, b2)) {
                return Outcome::kNone;
            }
        }
    }

    bool compact = false;
    if (stopTrial != 0) {
        // Full symbol from the stop pattern found at probe.
        if (!In(probe)) {
            return Outcome::kNone;
        }
        const IntPoint e = PDF417MovedAlong(probe, m_rd, -14 * m_w);
        if (!In(e)) {
            return Outcome::kNone;
        }
        m_q2 = PDF417MovedAlong(Walked(e, false), m_cd, 1);
        b2 = Walked(e, true);
        probe = OuterEdge(probe);
        if (!IntersectLinesChecked(&topRight, m_q2, m_rd, probe, m_cd) ||
            !IntersectLinesChecked(&bottomRight, b2, m_rd, probe, m_cd)) {
            return Outcome::kNone;
        }
        ReportRightSide(PDF417LocatorReport::RightSide::kStopPattern, stopTrial);
    } else {
        // No matching stop pattern: a stop pattern matched as a template, or a compact symbol.
        bool accepted = false;
        const IndicatorVote left = VoteLeft(topLeft, maxLength, rowHeight);
        if (left.found) {
            // Three modules before the expected stop pattern.
            const IntPoint before = PDF417MovedAlong(topLeft, m_rd, (17.0 * left.columns + 48) * m_w);
            int matchScore = 0;
            IntPoint top;
            IntPoint bottom;
            if (MatchStopPatternEdges(m_image, before, m_rd, m_cd, &matchScore, m_h, rowHeight, m_w, &top, &bottom) >=
                    0 &&
                matchScore > 66) {
                probe = PDF417MovedAlong(top, m_rd, 17 * m_w);
                m_q2 = PDF417MovedAlong(Walked(top, false), m_cd, 1);
                b2 = Walked(bottom, true);
                accepted = HeightsAgree(m_q2, b2);
            }
        }
        if (accepted) {
            topRight = PDF417MovedAlong(m_q2, m_rd, 18.5 * m_w);
            bottomRight = PDF417MovedAlong(b2, m_rd, 18.5 * m_w);
            if (!In(PDF417MovedAlong(probe, m_rd, -14 * m_w))) {
                return Outcome::kNone;
            }
            ReportRightSide(PDF417LocatorReport::RightSide::kStopTemplate);
        } else {
            if (quietHits == 0 || !In(probe)) {
                return Outcome::kNone;
            }
            m_q2 = Walked(probe, false);
            b2 = Walked(probe, true);
            if (!HeightsAgree(m_q2, b2)) {
                if (m_strategy < 2) {
                    return Outcome::kRestart;
                }
                if (m_extensionUsed || !Extend(topLeft, b2)) {
                    return Outcome::kNone;
                }
            }
            if (!In(probe)) {
                return Outcome::kNone;
            }
            m_q2 = PDF417MovedAlong(Walked(probe, false), m_cd, 1);
            b2 = Walked(probe, true);
            topRight = OuterEdge(m_q2);
            bottomRight = OuterEdge(b2);
            compact = true;
            ReportRightSide(PDF417LocatorReport::RightSide::kCompact);
        }
    }

    // Finish: counts from the row indicators.
    if (!In(topLeft) || !In(topRight) || !In(bottomRight) || !In(bottomLeft)) {
        return Outcome::kNone;
    }
    m_h = (PointDistance(topRight, bottomRight) + m_h) * 0.5;
    const double width = (PointDistance(topLeft, topRight) + PointDistance(bottomLeft, bottomRight)) * 0.5;
    const int units = TruncToInt((width - m_w) / (17 * m_w) + 0.5);
    double finalWidth = width / (17.0 * units + 1);
    m_rd = DirectionBetween(Midpoint(topLeft, bottomLeft), Midpoint(topRight, bottomRight));
    m_cd = DirectionBetween(Midpoint(topLeft, topRight), Midpoint(bottomLeft, bottomRight));
    if (!m_rd.IsNonZero() || !m_cd.IsNonZero()) {
        return Outcome::kNone;
    }

    IndicatorVote vote = VoteLeft(topLeft, maxLength, rowHeight);
    int overhead = compact ? 2 : 4;
    auto retry = [&]() {
        if (m_strategy > 1) {
            return Outcome::kNone;
        }
        m_q2 = topRight;
        return Outcome::kRestart;
    };
    if (!(vote.found && vote.score > 89) && !(vote.found && compact)) {
        if (compact) {
            return retry();
        }
        IndicatorVote right;
        IntPoint reading = m_rd;
        right.found = VotePDF417RightRowIndicators(m_image, PDF417MovedAlong(topRight, m_rd, -14.5 * finalWidth), m_cd,
                                                   reading, maxLength, m_h, rowHeight, &right.rows, &right.columns,
                                                   &right.eccLevel, &right.score, &right.ascending);
        if (right.found && right.score > 49) {
            if (!vote.found || vote.score < right.score) {
                vote = right;
            }
        } else if (!vote.found) {
            return retry();
        }
        overhead = 4;
    }
    const int32_t columns = vote.columns;
    if (units - overhead != columns) {
        // 17 modules per column and row indicator, the start and stop patterns, the stop's last bar (a compact
        // symbol: the start pattern, its one row indicator and the stop bar).
        finalWidth = width / (17.0 * (columns + overhead) + 1);
    }
    if (vote.eccLevel > 8) {
        return Outcome::kNone;
    }
    frame->Set(columns, vote.rows, vote.eccLevel, topLeft, topRight, bottomRight, bottomLeft, m_h / vote.rows,
               finalWidth, topLeft, topRight, bottomRight, bottomLeft, m_rd, m_cd, compact ? 1 : 0);
    frame->SetOuterCorners();
    frame->SetRowOrder(vote.ascending);
    return Outcome::kFound;
}

} // namespace

void PDF417SymbolFrame::Set(int32_t columnCount, int32_t rowCount, int32_t level, IntPoint tl, IntPoint tr, IntPoint br,
                            IntPoint bl, double height, double width, IntPoint upperLeft, IntPoint upperRight,
                            IntPoint lowerRight, IntPoint lowerLeft, IntPoint rowDir, IntPoint columnDir,
                            int32_t isCompact) {
    columns = columnCount;
    rows = rowCount;
    eccLevel = level;
    topLeft = tl;
    topRight = tr;
    bottomRight = br;
    bottomLeft = bl;
    rowHeight = height;
    moduleWidth = width;
    outerUpperLeft = upperLeft;
    outerUpperRight = upperRight;
    outerLowerRight = lowerRight;
    outerLowerLeft = lowerLeft;
    rowDirection = rowDir;
    columnDirection = columnDir;
    compact = isCompact;
}

void PDF417SymbolFrame::SetOuterCorners() {
    // Each diagonal pair gives one upper and one lower point.
    const bool firstTopIsUpper = topLeft.y <= bottomRight.y;
    const bool secondTopIsUpper = topRight.y <= bottomLeft.y;
    const IntPoint upper1 = firstTopIsUpper ? topLeft : bottomRight;
    const IntPoint lower1 = firstTopIsUpper ? bottomRight : topLeft;
    const IntPoint upper2 = secondTopIsUpper ? topRight : bottomLeft;
    const IntPoint lower2 = secondTopIsUpper ? bottomLeft : topRight;
    // On equal x the point of the second pair is the left one.
    const IntPoint upperLeft = upper1.x < upper2.x ? upper1 : upper2;
    const IntPoint upperRight = upper1.x < upper2.x ? upper2 : upper1;
    const IntPoint lowerLeft = lower1.x < lower2.x ? lower1 : lower2;
    const IntPoint lowerRight = lower1.x < lower2.x ? lower2 : lower1;
    const IntPoint d = DirectionBetween(lowerLeft, upperLeft);
    // Outward along each diagonal: d turned by -45 and +45 degrees.
    const IntPoint falling{d.x + d.y, d.y - d.x};
    const IntPoint rising{d.x - d.y, d.x + d.y};
    outerUpperLeft = PDF417MovedAlong(upperLeft, falling, 3);
    outerLowerRight = PDF417MovedAlong(lowerRight, falling, -3);
    outerUpperRight = PDF417MovedAlong(upperRight, rising, 3);
    outerLowerLeft = PDF417MovedAlong(lowerLeft, rising, -3);
}

void PDF417SymbolFrame::SetRowOrder(bool ascending) {
    rowsAscending = ascending ? 1 : 0;
    const int count = std::min<int>(rows, static_cast<int>(rowOrder.size()));
    for (int i = 0; i < count; ++i) {
        rowOrder[i] = ascending ? i : rows - 1 - i;
    }
}

int LocatePDF417FromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                 double moduleWidth, PDF417SymbolFrame* frame, bool secondPass,
                                 PDF417LocatorReport* report, PDF417CrossingMemo* memo) {
    if (frame == nullptr) {
        return 0;
    }
    PDF417CrossingMemo own;
    StartPatternLocator locator(image, start, end, direction, kind, moduleWidth, secondPass,
                                memo != nullptr ? *memo : own, report);
    return locator.Run(frame);
}

} // namespace Solvaren
