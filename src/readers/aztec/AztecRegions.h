#pragma once

#include "core/IntPoint.h"
#include "core/LineFit.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

struct tagBITMAP;

// Connected regions of one colour built from the row runs of an area in a single top-to-bottom pass
// (8-connectivity). Everything here belongs to one call in one thread.

// One horizontal run of a region.
struct AztecRowRun {
    int y = 0;
    int length = 0;
    int colour = 0;
    int x = 0;
};

// The runs of one region row. Most rows hold one or two runs, which stay inline; more move to the heap.
class AztecRowRuns {
public:
    AztecRowRun* begin() { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    AztecRowRun* end() { return begin() + m_size; }
    const AztecRowRun* begin() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    const AztecRowRun* end() const { return begin() + m_size; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const AztecRowRun& front() const { return *begin(); }
    const AztecRowRun& back() const { return *(end() - 1); }
    void push_back(const AztecRowRun& run) {
        if (m_heap.empty() && m_size < m_inline.size()) {
            m_inline[m_size++] = run;
            return;
        }
        if (m_heap.empty()) {
            m_heap.assign(m_inline.begin(), m_inline.begin() + static_cast<std::ptrdiff_t>(m_size));
        }
        m_heap.push_back(run);
        ++m_size;
    }
    void append(const AztecRowRuns& other) {
        for (const AztecRowRun& run : other) {
            push_back(run);
        }
    }
    // Empty, with the heap storage given back.
    void release() {
        m_heap.clear();
        m_heap.shrink_to_fit();
        m_size = 0;
    }

private:
    std::array<AztecRowRun, 2> m_inline{};
    std::vector<AztecRowRun> m_heap;
    std::size_t m_size = 0;
};

// One row of a region: its runs, which never overlap, with their extent and counts. While the pass builds the
// region, merged runs are appended and sorted when the row is next read, so joining a small region never shifts
// the runs of a wide row; and a row that lies above the previous scan line keeps only its extent and counts
// (runs empty, `compacted`), which is all that the centroid and the outline read.
struct AztecRegionRow {
    int y = 0;
    int runCount = 0;
    int pixelCount = 0;
    AztecRowRuns runs;
    bool sorted = true;
    bool compacted = false;
    int firstPixel = INT_MAX;   // of the leftmost run
    std::int64_t end = INT_MIN; // one past the last pixel of the rightmost run

    bool InsertRun(const AztecRowRun& run);
    // Takes the other row's runs; false (nothing changed) for a row of another y.
    bool MergeRuns(AztecRegionRow& other);
    void SortRuns();
    // Frees the runs, keeping the extent and the counts.
    void Compact();
    void FreeRuns();
    int FirstPixel() const { return firstPixel; }
    std::int64_t End() const { return end; }
    bool IsEmpty() const { return runCount == 0; }
};

class AztecRegionList;

// A connected region: rows in ascending y, at most one per y, with its bounding box and pixel count.
class AztecRegion {
public:
    // Whether a run of row y from x on, length pixels long, overlaps or meets diagonally a run of the row that
    // was the region's last at the end of the previous scan line. False for a region begun in this line.
    bool Touches(int x, int y, int length) const;
    bool AddRun(int x, int y, int length, int colour);
    // Takes every row and pixel of the other region, which is left empty; rows of one y become one. The
    // previous row of this region stays the one it was (holding the other's runs of that row too).
    bool Merge(AztecRegion* other);
    // The last row becomes the previous row for the next scan line (its runs sorted).
    void MarkPreviousRow();
    // Every row's runs in ascending x.
    void SortRows();
    // Drops the runs of the rows above the previous row, which no later run can touch.
    void CompactRowsAbovePrevious();
    // Each row's mass placed at the middle of its span from first to last pixel, weighted by the span; (0, 0)
    // without pixels. Row products in 64 bits, so rows as wide as the image model allows cannot overflow.
    DoublePoint Centroid() const;
    // The closed outline through the rows' extreme pixels, clockwise in image coordinates, starting on the
    // bottom row just left of its right end. False without rows or with an empty first row.
    bool TraceOutline(std::vector<IntPoint>* out) const;
    void FreeRows();

    const std::vector<AztecRegionRow>& Rows() const { return m_rows; }
    // Null when there is none.
    const AztecRegionRow* PreviousRow() const;

    int minX = INT_MAX;
    int firstRow = INT_MAX;
    int maxX = 0;
    int lastRow = 0;
    int pixelCount = 0;
    int rowCount = 0;

private:
    friend class AztecRegionList;

    void SwapContents(AztecRegion& other);

    std::vector<AztecRegionRow> m_rows;
    bool m_hasPreviousRow = false;
    int m_previousRowY = 0;
    int m_previousFirstX = 0; // the previous row's first pixel, kept through merges
    // Kept by the list that holds the region.
    const AztecRegionList* m_owner = nullptr;
    std::list<std::unique_ptr<AztecRegion>>::iterator m_position;
    std::int64_t m_order = 0;
    int m_slot = -1;
};

// A list of regions that owns them. As the open list of the pass it also keeps an index of the previous rows'
// runs, so that a run finds the regions it touches without testing every open region.
class AztecRegionList {
public:
    using Store = std::list<std::unique_ptr<AztecRegion>>;

    AztecRegionList() = default;
    AztecRegionList(const AztecRegionList&) = delete;
    AztecRegionList& operator=(const AztecRegionList&) = delete;

    void Append(std::unique_ptr<AztecRegion> region);
    // In front of the first region with a previous row whose first run starts right of the new region's first
    // run; at the end when there is none.
    void InsertOrdered(std::unique_ptr<AztecRegion> region);
    // The region handed back to the caller; null when it is not in this list.
    std::unique_ptr<AztecRegion> Remove(AztecRegion* region);
    // The first region (in list order) that touches the run takes it and absorbs every later one that touches
    // it; without one the run starts a new region. Contact is judged on the previous rows as they stood at the
    // last IndexPreviousRows.
    bool AddRun(int x, int y, int length, int colour);
    // MarkPreviousRow of every region, then the index of their previous rows' runs.
    void IndexPreviousRows();
    void Clear();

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

    Store::iterator Insert(Store::iterator before, std::unique_ptr<AztecRegion> region);
    std::unique_ptr<AztecRegion> Unlink(AztecRegion* region);
    // Keeps a run of the current line for the next index, with the slot of the region that took it.
    void NotePending(int x, int y, std::int64_t end, int slot);
    void Relabel();
    int Root(int slot);

    Store m_regions;
    std::vector<IndexedRun> m_index;
    // Where the last run's search ended in the index, for that run's x and y.
    std::size_t m_cursor = 0;
    int m_cursorX = 0;
    int m_cursorY = INT_MIN;
    // The runs added since the last index, in the order they came; usable as the next index while they all
    // lie in one line in ascending x and no region holding them left the list.
    std::vector<IndexedRun> m_pending;
    std::vector<AztecRegion*> m_pendingRegion;
    bool m_pendingUsable = true;
    int m_pendingY = INT_MIN;
    std::vector<int> m_parent;
    std::vector<AztecRegion*> m_slotRegion;
    std::vector<AztecRegion*> m_touching;
};

using AztecRegionFilterFunction = bool (*)(const AztecRegion*);

// The regions of the colour (raw row-scan code: 1 clear bit, 2 set bit) in the area, appended to out in the order
// they close; with a filter only those it passes. A row that cannot be scanned closes every open region. 0.
int FindRowRunRegions(AztecRegionList* out, const tagBITMAP& image, int x, int y, int width, int height, int colour,
                      AztecRegionFilterFunction filter);
