#pragma once

#include "core/IntPoint.h"
#include "core/ProcessClock.h"
#include "core/RunProfile.h"
#include "readers/qr/QRPositionLocator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct ReaderSettings;
struct tagBITMAP;

// The finder-pattern search of the QR reader: row and column hits of 1:1:3:1:1 runs, grouped where they cross,
// and the four edges of a group fitted as lines.
namespace Solvaren {

// The 7 x 7 finder pattern, true for a dark module: a dark ring, a light ring and a dark 3 x 3 core.
inline constexpr std::array<std::array<bool, 7>, 7> QRFinderTemplate{{
    {true, true, true, true, true, true, true},
    {true, false, false, false, false, false, true},
    {true, false, true, true, true, false, true},
    {true, false, true, true, true, false, true},
    {true, false, true, true, true, false, true},
    {true, false, false, false, false, false, true},
    {true, true, true, true, true, true, true},
}};

// Row and column hits that cross each other, as indexes into the two hit lists, each list in scan order.
struct FinderHitGroup {
    std::vector<int> rows;
    std::vector<int> columns;
};

// Hit lists above this size are thinned by module size before grouping.
inline constexpr std::size_t kMaximumFinderHits = 9999;

// A hit as the search keeps it until the lists are thinned: the noise of a whole page gives over 100,000 of
// them and most are thinned away, so only what the full hit follows from is kept, in 16 bits where the image
// allows.
template <typename T> struct PackedHit {
    T x;
    T y;
    std::array<T, 5> length;
    std::uint8_t colour;
};

// The hits of one scan direction in scan order, and how many there are of each module size.
template <typename T> struct PackedHits {
    std::deque<PackedHit<T>> hits;
    std::vector<std::size_t> sizes;
};

// The full hit of a row scan (row true) or a column scan: the runs of a scan are contiguous, so the ends follow
// from the first pixel and the lengths.
template <typename T> FinderPatternCandidate Unpack(const PackedHit<T>& hit, bool row) {
    FinderPatternCandidate full;
    full.colour = hit.colour;
    for (std::size_t k = 0; k < 5; ++k) {
        full.length[k] = hit.length[k];
    }
    const IntPoint start(hit.x, hit.y);
    const auto at = [&](int along) {
        return row ? IntPoint(start.x + along, start.y) : IntPoint(start.x, start.y + along);
    };
    const int lastStart = full.length[0] + full.length[1] + full.length[2] + full.length[3];
    full.firstRunStart = start;
    full.firstRunEnd = at(full.length[0] - 1);
    full.lastRunStart = at(lastStart);
    full.lastRunEnd = at(lastStart + full.length[4] - 1);
    full.total = lastStart + full.length[4];
    full.module = full.total / 7;
    full.moduleReal = full.total / 7.0;
    return full;
}

// Every row hit of the working area (rows top to bottom, each left to right) and every column hit (columns left
// to right, each top to bottom) before thinning. T is std::uint16_t for images whose sides fit it, else int.
template <typename T>
void ScanPackedHits(const ReaderSettings& working, const tagBITMAP& image, PackedHits<T>& rows, PackedHits<T>& columns);

// The root of node i; every node on the way is made to point straight at it.
int UnionFindRoot(std::vector<int>& parent, int i);
// Joins the sets of i and j, the root of lower rank under the other; equal ranks put j's root under i's.
void UniteByRank(std::vector<int>& parent, std::vector<int>& rank, int i, int j);

// Thins both hit lists below 10,000 entries by dropping whole module sizes, the most frequent first, flags the
// row hits that cross a column hit and returns the connected groups with at least three hits of each kind.
void GroupFinderHits(std::vector<FinderHitGroup>* groups, std::vector<FinderPatternCandidate>& rowHits,
                     std::vector<FinderPatternCandidate>& columnHits, std::vector<bool>* matchedRows);

// x from the row hits' ends, y from the column hits' ends; 0 for an empty list.
IntPoint FinderHitGroupCentre(const std::vector<FinderPatternCandidate>& rowHits,
                              const std::vector<FinderPatternCandidate>& columnHits, const FinderHitGroup& group);

// True when p lies in the bounds of some locator, edges included.
bool IsInsideLocatorBounds(const std::vector<QRPositionLocator>& locators, const IntPoint& p);

// The outer corners of the pattern a group crossed, clockwise from the top-left of an upright pattern: four
// lines fitted to the hits' end points, the split between neighbouring sides chosen for the smallest largest
// residual. False when no split fits within 5 pixels, when two neighbouring lines do not meet, or when the
// deadline passes before a split row (then *timedOut is set).
bool FitFinderCorners(const std::vector<FinderPatternCandidate>& rowHits,
                      const std::vector<FinderPatternCandidate>& columnHits, const FinderHitGroup& group, IntPoint* c0,
                      IntPoint* c1, IntPoint* c2, IntPoint* c3, const Deadline& deadline = Deadline(),
                      bool* timedOut = nullptr);

// The group step: a group's fitted quadrilateral becomes a locator, appended to the list, when its corners are
// right angles, its centre lies near the hits' centre, no locator covers it yet and it is square enough or
// about as oblong as a locator the list held at the start. Stops when the deadline passes, keeping what it
// accepted.
void AcceptFinderGroups(const std::vector<FinderHitGroup>& groups, const std::vector<FinderPatternCandidate>& rowHits,
                        const std::vector<FinderPatternCandidate>& columnHits, std::vector<QRPositionLocator>& locators,
                        const Deadline& deadline = Deadline());

} // namespace Solvaren
