#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/IntRect.h"
#include "readers/pdf417/PDF417LineCuts.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvaren {

// A left or right row address pattern crossed by a scan line. start and end are its outer ends in its own reading
// direction: for a hit read along the scan, the first pixel of the first bar and the first pixel after the last
// space; for one read against it, the pixel before the first bar and the last pixel of the last space.
struct MicroPDF417RapHit {
    IntPoint start;
    IntPoint end;
    double moduleWidth = 0;
    int rowAddress = 0;
    // False when the run after the RAP in its reading direction is about one module wide (a right RAP's final bar).
    bool wideFollower = true;
};

// Hits of successive scan lines that line up into one column of RAPs.
struct MicroPDF417RapColumn {
    MicroPDF417RapHit first;
    MicroPDF417RapHit last;
    int hits = 0;
    int oneModuleHits = 0;
    double averageModuleWidth = 0;
    double moduleWidthSum = 0;
    // From the first hit's start to the last hit's start, reduced.
    IntPoint direction;
    int lastRowAddress = 0;
    // Hits whose row address differed from the hit before; the first hit counts.
    int rowAddressChanges = 0;

    // Everything but the stored hits becomes 0.
    void Clear();
    void AddHit(const MicroPDF417RapHit& hit);
    // Clear, then AddHit: a column of this hit alone, whatever it held before.
    void Start(const MicroPDF417RapHit& hit);
    // AddHit for a hit that lies further along the column's direction from its last hit (alongDirection: a positive
    // multiple of it away), which then need not be checked again to keep the direction.
    void AddHit(const MicroPDF417RapHit& hit, bool alongDirection);
    // Whether the column's start edge (a left RAP column) or end edge (a right one, whose RAPs are followed by the
    // final one-module bar) can be the symbol's edge.
    void Classify(bool* leadingPossible, bool* trailingPossible) const;
};

// A candidate edge line along a RAP column.
struct MicroPDF417RapLine {
    IntPoint start;
    IntPoint end;
    double moduleWidth = 0;
    // True along the RAPs' start edge (a left RAP column), false along their end edge.
    bool leadingEdge = false;
    int hits = 0;
};

// Receives the hits of a scan one at a time.
class MicroPDF417RapSink {
public:
    virtual ~MicroPDF417RapSink() = default;
    virtual void Take(const MicroPDF417RapHit& hit) = 0;
};

// The cut lines of a scan along them, kept for the scan against them at the same angle, area and step, which
// reads the same lines last to first: each line is cut once. Only up to a byte budget: a scan whose runs would take
// more keeps none, and the scan against cuts its lines anew. Belongs to one read of one image.
class MicroPDF417ScanRuns {
public:
    explicit MicroPDF417ScanRuns(int64_t byteBudget) : m_budget(byteBudget) {}

    // Starts keeping the lines of a scan; what an earlier scan kept is dropped.
    void Begin(int angle, const IntRect& area, int step);
    void Keep(const CutRuns& line);
    // The scan along the lines ended with every line kept.
    void End() { m_complete = !m_over; }
    // Whether every line of the scan at angle, area and step is kept.
    bool Holds(int angle, const IntRect& area, int step) const {
        return m_complete && angle == m_angle && area == m_area && step == m_step;
    }
    std::size_t LineCount() const { return m_lines.size(); }
    CutRuns Line(std::size_t i) const;

private:
    struct KeptLine {
        IntPoint start;
        bool firstInk = false;
        std::size_t first = 0;
        std::size_t count = 0;
    };

    int64_t m_budget;
    int m_angle = -1;
    IntRect m_area;
    int m_step = 0;
    IntPoint m_direction;
    bool m_over = false;
    bool m_complete = false;
    std::vector<KeptLine> m_lines;
    std::vector<int32_t> m_bounds;
};

// Scans the area (clipped to the image; right and bottom exclusive) along parallel lines step pixels apart at 0,
// 45, 270 or 315 degrees (any other angle, or a step below 1, scans nothing), reading RAPs in one direction only,
// and hands each hit to the sink as it is found. Along the scan (against false), the lines come in the order of
// increasing line index of the scan angle and each line's hits from its start; against it, the lines come last to
// first and each line's hits from its end, the order of increasing line index of the scan angle + 180. The hits are
// not kept. kept (may be null): a scan along the lines keeps its cut lines there, a scan against them takes them
// from there when it holds them; the same hits either way. vectorPaths: the windows of a line are tested in SSE2
// (core/VectorPaths.h); the same hits either way.
void ScanMicroPDF417RapsInto(int angle, const IntRect& area, const tagBITMAP& image, int step, bool against,
                             MicroPDF417RapSink& sink, bool vectorPaths, MicroPDF417ScanRuns* kept = nullptr);

// The RAPs of one cut line, tried at every other run from its first ink run on: read along the line (along) at ink
// runs, against it at background runs. Hands each hit to the sink, from the line's end first when lastFirst. room
// is the caller's, kept from line to line.
void FindMicroPDF417RapsOnLine(const CutRuns& line, bool along, bool lastFirst, std::vector<int32_t>& room,
                               bool vectorPaths, MicroPDF417RapSink& sink);

// Follows the hits of a scan (in line order of the tracking angle, a multiple of 45), taken one at a time, into
// columns; Finish gives the columns with more than two row address changes. Only the active tracks are held, not
// the hits.
class MicroPDF417RapTracker final : public MicroPDF417RapSink {
public:
    MicroPDF417RapTracker(int angle, const IntRect& area);
    ~MicroPDF417RapTracker() override;
    MicroPDF417RapTracker(const MicroPDF417RapTracker&) = delete;
    MicroPDF417RapTracker& operator=(const MicroPDF417RapTracker&) = delete;

    void Take(const MicroPDF417RapHit& hit) override;
    // The columns kept (true when there are any); the tracker is empty afterwards.
    bool Finish(std::vector<MicroPDF417RapColumn>* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Appends a line along each edge of each column that can be the symbol's edge, stretched to the column's ends.
// reversed: the hits were read against the scan direction.
void BuildMicroPDF417RapLines(const tagBITMAP& image, int angle, bool reversed,
                              const std::vector<MicroPDF417RapColumn>& columns, std::vector<MicroPDF417RapLine>* out);

} // namespace Solvaren
