#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <cstdint>
#include <memory>
#include <vector>

// A run-based region tracker over the rows of a 1-bit view, two outline walks over its run graph and two debug
// writers. Nothing in the engine calls them; they serve inspection by hand and their tests.
namespace Solvaren {

// One run of the tracked colour on one row, first and last x included.
struct TrackedRun {
    int firstX = 0;
    int lastX = 0;
    int y = 0;
    int id = 0;
    // Whether the tracking kept the run in its row; the outline walks take only kept runs.
    bool kept = false;
    // Visit marks of the two outline walks.
    bool walked = false;
    bool walkedReverse = false;
    std::vector<int> links; // ids of the overlapping runs on the rows above and below
};

// False when b ends before a begins; otherwise whether a reaches b's first x.
bool RunsOverlap(const TrackedRun& a, const TrackedRun& b);

// One step of an outline: a run and its side, 0 the left end, 1 the right end.
struct OutlineStep {
    int id = 0;
    int side = 0;
};

// Follows the region of one colour from a segment of a row up and down, row by row, linking overlapping runs
// and joining them in a union-find. Owns every run it makes; one per tracking, not shared between threads.
class RunRegionTracker {
public:
    // Tracks from the segment start .. start + length (its ends widened to their ink runs), at most reach rows
    // up and down and only when the widened segment is at most reach wide.
    void TrackFrom(const tagBITMAP& image, const IntPoint& start, int length, int reach);
    // The runs of the tracked colour on row y that lie within reach of the previous row's runs, in x order.
    void CollectRowRuns(const tagBITMAP& image, int y, const std::vector<TrackedRun*>& previousRow,
                        std::vector<TrackedRun*>* row);
    // Links every overlapping pair of the two rows (both in x order) and joins their nodes.
    void LinkRows(const std::vector<TrackedRun*>& previousRow, const std::vector<TrackedRun*>& row);
    // Keeps the runs from the first one joined to firstId to the last one joined to lastId. When no run is
    // joined to one of the two, the runs joined to the other bound the range; none when neither is.
    void TrimRow(std::vector<TrackedRun*>* row, int firstId, int lastId);

    // Depth first over the links from the start row's first run, lower x first: the left end of a run on the
    // way in, its right end on the way out, which traces the outline of a region without holes anticlockwise.
    void WalkOutline(std::vector<OutlineStep>* out);
    // The same from the start row's last run, higher x first: clockwise.
    void WalkOutlineReverse(std::vector<OutlineStep>* out);
    // The pixel of each step: (first x, y) for side 0, (last x, y) for side 1.
    std::vector<IntPoint> OutlinePoints(const std::vector<OutlineStep>& steps) const;

    const TrackedRun& Run(int id) const { return *m_runs[static_cast<std::size_t>(id)]; }
    std::size_t RunCount() const { return m_runs.size(); }
    int Root(int id);
    int TrackedColour() const { return m_colour; }

private:
    TrackedRun* NewRun(int firstX, int lastX, int y);
    void Join(int a, int b);
    // Tracks rows y = from, from + step, ... while y stays before `end`, starting from the start row.
    void TrackRows(const tagBITMAP& image, int from, int end, int step);
    void Walk(std::vector<OutlineStep>* out, bool reverse);

    std::vector<int> m_parent;
    std::vector<int> m_rank;
    std::vector<std::unique_ptr<TrackedRun>> m_runs;
    std::vector<TrackedRun*> m_startRow;
    int m_colour = 0;
    int m_reach = 0;
};

// Appends one "x,y" line per point to the file, flushing after each; nothing when it cannot be opened.
void WritePointListText(const std::vector<IntPoint>& points, const char* path);

// An 8-bit image: rowCount rows of rowLength bytes.
struct Bitmap8Record {
    const std::uint8_t* bytes = nullptr;
    int rowLength = 0;
    int rowCount = 0;
};

// A top-down 8-bit Windows BMP with the tracker's palette (green where bit 6 is set, else red where bit 1 is,
// white for 1, grey 10 i otherwise), rows padded to 4 bytes; nothing when the file cannot be opened.
void WriteDebugBitmap8(const Bitmap8Record& image, const char* path);

} // namespace Solvaren
