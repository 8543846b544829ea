#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Walks along directions over a bitmap view. Unless an operation says otherwise the walk is a DDA walk: the
// major coordinate (x when |dx| >= |dy|) steps by its sign, the minor one starts at the start + 0.5 and moves by
// minor / |major| per step, the pixel being its truncation. Pixels outside the image are background.
// IntPoint::FollowInk is defined with these walks.

// The DDA walk of the view operations, described above; readers that measure along a direction step with it too.
// A zero direction would step along +x, so callers reject it first.
class DdaWalk {
public:
    DdaWalk(IntPoint start, const IntPoint& direction) noexcept {
        const int64_t dx = direction.x;
        const int64_t dy = direction.y;
        m_xMajor = std::llabs(dx) >= std::llabs(dy);
        const int64_t major = m_xMajor ? dx : dy;
        const int64_t minor = m_xMajor ? dy : dx;
        m_majorStep = major < 0 ? -1 : 1;
        m_minorStep = major != 0 ? static_cast<double>(minor) / static_cast<double>(std::llabs(major)) : 0.0;
        m_major = m_xMajor ? start.x : start.y;
        m_minor = (m_xMajor ? start.y : start.x) + 0.5;
    }

    IntPoint Current() const noexcept {
        const int major = Solvaren::ClampToInt(m_major);
        const int minor = Solvaren::TruncToInt(m_minor);
        return m_xMajor ? IntPoint(major, minor) : IntPoint(minor, major);
    }

    // Current() without the saturating conversions, for a walk that stays within the int range (one that stops
    // within a pixel of the image, say).
    IntPoint CurrentInRange() const noexcept {
        const int major = static_cast<int>(m_major);
        const int minor = static_cast<int>(m_minor);
        return m_xMajor ? IntPoint(major, minor) : IntPoint(minor, major);
    }

    void Step() noexcept {
        m_major += m_majorStep;
        m_minor += m_minorStep;
    }

private:
    bool m_xMajor = true;
    int64_t m_major = 0;
    int m_majorStep = 1;
    double m_minor = 0;
    double m_minorStep = 0;
};

// As IntPoint::FollowInk, but an ink pixel beside the probe counts only when it and the ink pixels among its eight
// neighbours number at least minNeighbours.
IntPoint FollowInkDense(IntPoint start, const IntPoint& direction, const tagBITMAP& bitmap, long maxGap,
                        long minNeighbours);

// Seek the first run of count background (or ink) pixels from p along the direction, negated in place when
// forward is false. p becomes the run's first pixel walking forward, the pixel walked just before it walking
// backward; when the walk leaves the image first, the position of the last run begun (or p unchanged).
void BitmapSeekBackgroundRun(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward, int count);
void BitmapSeekInkRun(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward, int count);
// As BitmapSeekBackgroundRun, but a run that is only the side of a one-pixel step in an ink edge (BitmapCornerStep)
// is not taken: the walk moves onto the step and goes on.
void BitmapSeekBackgroundRunChecked(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward, int count);
// Looks beside position (across the walk) for ink continuing one step further that stays within 5 degrees of the
// walk direction seen from origin: out gets that point and the result is 1 (first side) or -1; else 0.
int BitmapCornerStep(const tagBITMAP& bitmap, IntPoint* out, const IntPoint& direction, const IntPoint& origin,
                     const IntPoint& position);

// Moves p to the first pixel, in walking order, of the run of the asked colour that holds p or follows it.
// False (p unchanged) for a zero direction, a start outside the image or a walk that leaves the image.
bool BitmapSeekRunStart(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, bool ink);

// Seek four consecutive background (or ink) pixels within 1 <= x < width, 1 <= y < height; p becomes the first of
// them, or where the walk left that range (the start of an unfinished run when one was under way).
void BitmapSeekBackground4(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool reverse);
void BitmapSeekInk4(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool reverse);
// The forward walk of BitmapSeekInk4 (ink) or BitmapSeekBackground4 (!ink), which also ends at the first pixel of
// the other colour lying stopSquare or more (squared distance) from where it started: for callers that only ask
// whether the run begins within some distance.
void BitmapSeekFourWithin(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, bool ink, double stopSquare);

// Reads up to count pixels from start along the direction (x major only when |dx| > |dy|; the minor coordinate
// starts at the start itself), 1 for background and 0 for ink, stopping before the first pixel on or beyond the
// border (the start is always read). Returns the number read; 0 for a start outside or a zero direction.
int BitmapReadLine(const tagBITMAP& bitmap, const IntPoint& start, const IntPoint& direction, int count, uint8_t* out);

struct EdgeFollowResult {
    bool reached;
    double x;
};

// Follow the left (right) edge of an ink area down the rows from from.y + 1 to to.y. reached with the last x when
// row to.y is reached, else false with the x of the row where the edge was lost. {false, from.x} when a point lies
// outside the image or to.y <= from.y.
EdgeFollowResult BitmapFollowEdgeLeftSide(const tagBITMAP& bitmap, IntPoint from, IntPoint to);
EdgeFollowResult BitmapFollowEdgeRightSide(const tagBITMAP& bitmap, IntPoint from, IntPoint to);

// Records in out the distances from start at which the colour changes along the direction (negated in place when
// forward is false) over length, ignoring ink or background runs of at most max(2, width / 4) - 1 pixels.
// Returns the number of entries.
int BitmapTraceEdge(const tagBITMAP& bitmap, IntPoint start, IntPoint& direction, bool forward,
                    std::vector<double>* out, double length, double width);

// The two halves of BitmapTraceEdge, for a caller that reads the walked pixels its own way (the trace's test reads
// every one through BitmapIsInk). The walk is the DDA walk from the start (one pixel back along the negated
// direction when walking backward), clamped into the image and cut where it would leave it.
struct EdgeTraceWalk {
    IntPoint start;     // distances are measured from it
    IntPoint walkStart; // pixel 0
    bool xMajor = true;
    int64_t majorSign = 1;
    int64_t steps = 0; // pixels 0..steps are walked
    double minorStart = 0;
    double minorStep = 0;
    long threshold = 0; // runs of at most this many pixels are passed over

    IntPoint PixelAt(int64_t k) const noexcept {
        const int64_t majorPos = (xMajor ? walkStart.x : walkStart.y) + k * majorSign;
        const int minorPos = Solvaren::TruncToInt(minorStart + static_cast<double>(k) * minorStep);
        return xMajor ? IntPoint(Solvaren::ClampToInt(majorPos), minorPos)
                      : IntPoint(minorPos, Solvaren::ClampToInt(majorPos));
    }
};

// Sets up the walk (negating the direction when !forward); false when it walks nothing.
bool PlanEdgeTrace(const tagBITMAP& bitmap, IntPoint start, IntPoint& direction, bool forward, double length,
                   double width, EdgeTraceWalk* walk);

// Records the colour changes of the walk into entries, inkAt(k) telling whether pixel k (0 <= k <= steps + 1) is
// ink, and runEnd(k, ink) giving the first pixel from k on, at most steps + 1, that is not of that colour.
// Returns the number of entries.
template <class InkAt, class RunEnd>
int TraceEdgeRuns(const EdgeTraceWalk& walk, InkAt inkAt, RunEnd runEnd, std::vector<double>& entries) {
    auto distanceTo = [&](int64_t k) { return PointDistance(walk.start, walk.PixelAt(k)); };
    const int64_t steps = walk.steps;
    int64_t k = runEnd(0, false);
    if (k > steps) {
        return 0;
    }
    // A run is pushed only after one longer than the threshold (or the first), so this bound holds them all: one
    // allocation a trace. The entries are one a run at most, besides the first and the lead-in; a caller's kept
    // storage keeps them in one allocation too (a few hundred, past which they grow as they come).
    const auto runs = static_cast<std::size_t>((steps - k) / (std::max<int64_t>(walk.threshold, 0) + 1) + 3);
    entries.reserve(entries.size() + std::min<std::size_t>(runs + 2, 256));
    entries.push_back(distanceTo(k > 0 ? k - 1 : 0));
    // Lengths of the runs so far, the current one last; the first is the background walked before the first ink,
    // which has an entry only once a withdrawn ink run hands it one.
    std::vector<int64_t> lengths;
    lengths.reserve(runs);
    lengths.push_back(k > 0 ? k - 1 : 0);
    lengths.push_back(1);
    bool leadInRecorded = false;
    bool inInk = true;
    // Ends the current run at pixel k: it is merged into the run before it, which goes on.
    auto withdraw = [&]() {
        const int64_t withdrawn = lengths.back();
        lengths.pop_back();
        lengths.back() += withdrawn + 1;
        entries.pop_back();
        inInk = !inInk;
    };
    for (++k; k <= steps; ++k) {
        // The current run goes on to the next pixel of the other colour.
        const int64_t from = k;
        k = runEnd(k, inInk);
        lengths.back() += k - from;
        if (k > steps) {
            break;
        }
        const bool shortRun = lengths.back() <= walk.threshold;
        if (shortRun && inInk && inkAt(k + 1)) {
            // A background pixel inside a short ink run: passed over.
            ++lengths.back();
        } else if (shortRun && inInk) {
            withdraw();
            if (lengths.size() == 1 && !leadInRecorded) {
                // No background run was under way before it: this one starts here.
                entries.push_back(distanceTo(k));
                leadInRecorded = true;
            }
        } else if (shortRun && lengths.size() > 1 && inkAt(k + 1)) {
            withdraw();
        } else if (shortRun && lengths.size() > 1) {
            // A lone ink pixel inside background: passed over.
            ++lengths.back();
        } else {
            entries.push_back(distanceTo(k));
            lengths.push_back(1);
            inInk = !inInk;
        }
    }
    if (inInk && !entries.empty()) {
        entries.pop_back();
    }
    return static_cast<int>(entries.size());
}

// TraceEdgeRuns finding the end of each run pixel by pixel.
template <class InkAt> int TraceEdgeRuns(const EdgeTraceWalk& walk, InkAt inkAt, std::vector<double>& entries) {
    const auto runEnd = [&walk, &inkAt](int64_t k, bool ink) {
        while (k <= walk.steps && inkAt(k) == ink) {
            ++k;
        }
        return k;
    };
    return TraceEdgeRuns(walk, inkAt, runEnd, entries);
}
