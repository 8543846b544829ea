#pragma once

#include "core/IntPoint.h"
#include "core/LineFit.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

struct tagBITMAP;

// Connected regions of one colour built from the row runs of an area in a single top-to-bottom pass
// (8-connectivity). Everything here belongs to one call in one thread.

// Rows y .. y + count - 1 of a region, all of one extent: the centroid and the outline read nothing else, and
// contact with the next line is judged on the list's own index of the last line's runs, so a region keeps no runs. A
// stripe of a page-high pattern is a single span, so a region's memory follows the changes of its outline rather than
// its height.
struct AztecRowSpan {
    int y = 0;
    int count = 0;
    int firstPixel = 0;
    int lastPixel = 0;
};

class AztecRegionList;

// A connected region: rows in ascending y, at most one per y, with its bounding box and pixel count.
class AztecRegion {
public:
    // The last row becomes the previous row for the next scan line.
    void MarkPreviousRow();
    // Each row's mass placed at the middle of its span from first to last pixel, weighted by the span; (0, 0)
    // without pixels. Row products in 64 bits, so rows as wide as the image model allows cannot overflow.
    DoublePoint Centroid() const;
    // The closed outline through the rows' extreme pixels, clockwise in image coordinates, starting on the
    // bottom row just left of its right end. False without rows.
    bool TraceOutline(std::vector<IntPoint>* out) const;

    int minX = INT_MAX;
    int firstRow = INT_MAX;
    int maxX = 0;
    int lastRow = 0;
    int pixelCount = 0;
    int rowCount = 0;

private:
    friend class AztecRegionList;

    void SwapContents(AztecRegion& other);
    // A run from x to last (its last pixel, clamped), length pixels long.
    void Take(int x, int y, int last, int length);
    // Take of a run that does not lie in the newest row.
    void TakeNewRow(int x, int y, int last, int length);
    // count more rows, each repeating the newest one with `pixels` pixels; at least two spans.
    void RepeatNewestRow(int count, int pixels);
    // The cases scan order meets at most once per region: its first run and a row above the newest.
    void TakeElsewhere(int x, int y, int last);
    // Takes every row and pixel of the other region, which is left empty; rows of one y become one, spanning
    // both. The previous row of this region stays the one it was.
    bool Merge(AztecRegion* other, std::vector<AztecRowSpan>* scratch);
    // Unites the spans (ascending y, not overlapping) with this region's rows; rowCount counts the new rows.
    // Only the spans from the first one's row on are rewritten, through the scratch list.
    void UniteSpans(const AztecRowSpan* begin, const AztecRowSpan* end, std::vector<AztecRowSpan>* scratch);

    std::vector<AztecRowSpan> m_spans;
    bool m_hasPreviousRow = false;
    int m_previousRowY = 0;
    int m_previousFirstX = 0; // the previous row's first pixel, kept through merges
    // Kept by the list that holds the region.
    const AztecRegionList* m_owner = nullptr;
    std::list<std::unique_ptr<AztecRegion>>::iterator m_position;
    std::int64_t m_order = 0;
    int m_slot = -1;
};

// A list of regions that owns them. As the open list of the pass it also keeps an index of the runs of the last
// line, so that a run finds the regions it touches without testing every open region.
class AztecRegionList {
public:
    using Store = std::list<std::unique_ptr<AztecRegion>>;

    AztecRegionList() = default;
    AztecRegionList(const AztecRegionList&) = delete;
    AztecRegionList& operator=(const AztecRegionList&) = delete;

    void Append(std::unique_ptr<AztecRegion> region);
    // The region handed back to the caller; null when it is not in this list.
    std::unique_ptr<AztecRegion> Remove(AztecRegion* region);
    // Every run of the colour (set or clear bits) in pixels x .. x + width - 1 of the row, left to right: the first
    // region (in list order) that touches a run takes it and absorbs every later one that touches it; without one
    // the run starts a new region. Contact is judged on the runs indexed by the last EndLine, in one search of the
    // index going on from run to run.
    void AddRowRuns(const tagBITMAP& image, int x, int row, int width, bool setBits);
    // The runs of the indexed line again, each in row y: what AddRowRuns gives for every run of a line right below it
    // whose pixels repeat it, as each of those runs touches the one above it and nothing else.
    void RepeatIndexedLine(int y);
    // What RepeatIndexedLine and EndLine give, line after line, for the next count lines, each repeating the line
    // above, right after the line above went through them: every region gains count rows with the extent and
    // pixels of its newest one, none closes, and the index stays as it is.
    void RepeatLastLine(int count);
    // Moves every region whose last row lies above the row into closed (none when it is null), in list order;
    // then MarkPreviousRow of every region and the index of the runs added since the last index that lie in the
    // last row of a region still in the list: the end of a scan line, the runs it gives the regions it leaves
    // open, in one walk.
    void EndLine(int row, std::vector<std::unique_ptr<AztecRegion>>* closed);
    // Takes a region that is no longer needed, so that a region started later reuses its memory.
    void Recycle(std::unique_ptr<AztecRegion> region);

    Store::iterator begin() { return m_regions.begin(); }
    Store::iterator end() { return m_regions.end(); }
    Store::const_iterator begin() const { return m_regions.begin(); }
    Store::const_iterator end() const { return m_regions.end(); }
    std::size_t size() const { return m_regions.size(); }
    bool empty() const { return m_regions.empty(); }

private:
    struct IndexedRun {
        int x;
        int end; // one past the last pixel
        int slot;
    };
    struct LineRun {
        int x;
        int length;
    };
    struct PendingRun {
        IndexedRun run;
        int y;
    };

    Store::iterator Insert(Store::iterator before, std::unique_ptr<AztecRegion> region);
    std::unique_ptr<AztecRegion> Unlink(AztecRegion* region);
    // A new region holding the run, in its list place and with a slot.
    AztecRegion* StartRegion(int x, int y, int last, int length);
    // Merges the two regions a run touches first, in the order met, and every other region that the indexed runs
    // from `from` on touch, up to the run's end, into the first of them in list order, which it returns.
    AztecRegion* Join(AztecRegion* first, AztecRegion* second, const IndexedRun* from, std::int64_t end);
    // The place of a new region whose first run starts at x: in front of the first region with a previous row
    // whose first run starts right of x; at the end when there is none.
    Store::iterator OrderedPlace(int x);
    void Relabel();
    int Root(int slot);

    Store m_regions;
    // Regions and list nodes left over, kept for the regions still to start.
    std::vector<std::unique_ptr<AztecRegion>> m_spareRegions;
    Store m_spareNodes;
    std::vector<IndexedRun> m_index;
    // The runs of the row AddRowRuns takes.
    std::vector<LineRun> m_lineRuns;
    // The runs added since the last index, in the order they came, with the slot of the region that took each.
    std::vector<PendingRun> m_pending;
    // False while the pending runs are known to come in ascending x.
    bool m_pendingUnordered = false;
    std::vector<AztecRowSpan> m_mergeScratch;
    // Union-find over slots: a merged region's slot points to the region that took it.
    std::vector<int> m_parent;
    // Null once the region left the list. The first m_indexedSlots are the regions with a previous row at the
    // last index, in list order.
    std::vector<AztecRegion*> m_slotRegion;
    std::vector<AztecRegion*> m_nextSlotRegion;
    std::size_t m_indexedSlots = 0;
    std::vector<AztecRegion*> m_touching;
    std::vector<int> m_slotPixels;
    // Merges only lower the indexed regions' first pixels and only take regions away, so for the ascending runs
    // of one line the place OrderedPlace finds among them never moves back: the search goes on from there.
    std::size_t m_orderCursor = 0;
    int m_orderCursorX = INT_MIN;
    // False when a region with a previous row came in from outside since the last index.
    bool m_previousOrderUsable = true;
};

using AztecRegionFilterFunction = bool (*)(const AztecRegion*);

// The regions of the colour (raw row-scan code: 1 clear bit, 2 set bit) in the area, appended to out in the order
// they close; with a filter only those it passes. A row that cannot be scanned closes every open region. 0.
int FindRowRunRegions(AztecRegionList* out, const tagBITMAP& image, int x, int y, int width, int height, int colour,
                      AztecRegionFilterFunction filter);
