#pragma once

#include "core/IntPoint.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

struct tagBITMAP;

// One grey-level transition followed from scan line to scan line: a bar edge. Owned by the pass that found it
// (through EdgeTrackList); groups and links only point at it. Not shared between threads.
struct EdgeTrack {
    IntPoint tag; // (-1, 0): row pass, (0, -1): column pass
    std::pmr::vector<IntPoint> points;
    int minX = 0;
    int maxX = 0;

    // The points live in the given memory: a page's read passes its own (core/ReadMemory.h).
    EdgeTrack(const IntPoint& passTag, const IntPoint& point,
              std::pmr::memory_resource* memory = std::pmr::new_delete_resource())
        : tag(passTag), points({point}, memory), minX(point.x), maxX(point.x) {}

    // A track made by `new (memory) EdgeTrack(...)` lives in that memory, one made by plain new on the heap; delete
    // (EdgeTrackList's) gives it back where it came from, which a note before the track names.
    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t bytes, std::pmr::memory_resource* memory);
    static void operator delete(void* track, std::size_t bytes) noexcept;
    static void operator delete(void* track, std::pmr::memory_resource* memory) noexcept;

    bool IsFromRows() const noexcept { return tag.x != 0 && tag.y == 0; }
    bool IsFromColumns() const noexcept { return tag.y != 0 && tag.x == 0; }
    bool SameDirection(const EdgeTrack& other) const noexcept { return tag == other.tag; }
    const IntPoint& First() const noexcept { return points.front(); }
    const IntPoint& Last() const noexcept { return points.back(); }

    // Places the other track's points before this one's and leaves the other empty.
    void Absorb(EdgeTrack& other);

    // Cost of continuing this track with the point; 64-bit, so no coordinate overflows it.
    std::int64_t JoinCost(const IntPoint& point) const noexcept;

    // Twice the mean gap from a to b across the edges, -1 when b does not lie to the right of a (RowDistance)
    // or below it (ColumnDistance).
    static std::int64_t RowDistance(const EdgeTrack& a, const EdgeTrack& b) noexcept;
    static std::int64_t ColumnDistance(const EdgeTrack& a, const EdgeTrack& b) noexcept;
    // Positive when b is a neighbour of a on its right (rows) or below it (columns); 0 otherwise.
    static std::int64_t NeighbourCost(const EdgeTrack& a, const EdgeTrack& b) noexcept;
};

using EdgeTrackList = std::vector<std::unique_ptr<EdgeTrack>>;

inline constexpr IntPoint kRowPassTag{-1, 0};
inline constexpr IntPoint kColumnPassTag{0, -1};

// Whether a step of the smoothed level from `level` to `next` is a transition of the kind looked for: it must
// exceed 1/16 of the lower of the two levels (strictly).
bool IsGreyTransition(bool rising, std::int64_t level, std::int64_t next) noexcept;

// Dispatches by the first track's pass; -1 for an untagged track.
std::int64_t TrackDistance(const EdgeTrack& a, const EdgeTrack& b) noexcept;

// The working lists of the joins, reused from line to line of one read: a page calls the join once per scan line,
// and noise gives each call thousands of pairs, so fresh lists each time cost more than the join itself. Made by
// MakeEdgeJoinScratch and owned by the read; nothing is kept past it.
class EdgeJoinScratch {
public:
    virtual ~EdgeJoinScratch() = default;
};
std::unique_ptr<EdgeJoinScratch> MakeEdgeJoinScratch();

// Joins the line's points to the active tracks (mutual best pairs), keeps unmatched tracks alive for up to
// 4 x scanDistance, and retires the rest. Afterwards `active` holds the retired tracks in their former order
// and `line` the tracks that stay active. With `spare`, the tracks left over by the joins go there for reuse.
// Without `scratch` the call works in lists of its own.
void JoinLineToTracks(EdgeTrackList& line, EdgeTrackList& active, int scanDistance, EdgeTrackList* spare = nullptr,
                      EdgeJoinScratch* scratch = nullptr);
