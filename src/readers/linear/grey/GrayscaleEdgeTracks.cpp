#include "readers/linear/grey/GrayscaleEdgeTracks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

std::int64_t TrackAbs64(std::int64_t v) noexcept {
    return v < 0 ? -v : v;
}

// EdgeTrack::JoinCost with the track's part worked out once, for the many points of a join window.
class JoinCoster {
public:
    JoinCoster() noexcept = default;
    explicit JoinCoster(const EdgeTrack& track) noexcept
        : m_last(track.Last()), m_single(track.points.size() == 1),
          m_runX(std::int64_t{track.Last().x} - track.First().x),
          m_runY(std::int64_t{track.Last().y} - track.First().y) {
        const std::int64_t count = static_cast<std::int64_t>(std::min<std::size_t>(track.points.size(), 8));
        m_weight = 8 - (count + 4) / 2;
    }

    std::int64_t operator()(const IntPoint& point) const noexcept {
        const std::int64_t dx = std::int64_t{point.x} - m_last.x;
        const std::int64_t dy = std::int64_t{point.y} - m_last.y;
        const std::int64_t d = TrackAbs64(dx) + TrackAbs64(dy);
        if (m_single) {
            return 8 * d;
        }
        return d + m_weight * TrackAbs64(m_runX * dy - dx * m_runY);
    }

private:
    IntPoint m_last;
    bool m_single = true;
    std::int64_t m_runX = 0;
    std::int64_t m_runY = 0;
    std::int64_t m_weight = 0;
};

// The points of `a` facing the along-range [from, to] of the other track; the range is given by the indices
// [begin, end) into a's points, and `after` is the index of the point ending it (or -1).
struct FacingPart {
    std::size_t begin = 0;
    std::size_t end = 0;
    long after = -1;
};

// Points follow each other along the edge, one per scan line, so the part is found by halving.
template <class Along>
FacingPart FindFacing(const EdgeTrack& a, std::int64_t from, std::int64_t to, Along along) noexcept {
    const auto& pts = a.points;
    FacingPart part;
    const auto before = [&](std::int64_t limit) {
        return [&along, limit](const IntPoint& p) { return along(p) < limit; };
    };
    const std::size_t i =
        static_cast<std::size_t>(std::partition_point(pts.begin(), pts.end(), before(from)) - pts.begin());
    if (i == pts.size()) {
        part.begin = pts.size() - 1;
        part.end = pts.size();
        return part;
    }
    if (along(pts[i]) >= to) {
        part.begin = i > 0 ? i - 1 : i;
        part.end = i + 1;
        part.after = static_cast<long>(i);
        return part;
    }
    part.begin = i;
    const auto next = pts.begin() + static_cast<std::ptrdiff_t>(i + 1);
    const std::size_t j = static_cast<std::size_t>(std::partition_point(next, pts.end(), before(to)) - pts.begin());
    part.end = j;
    part.after = j < pts.size() ? static_cast<long>(j) : -1;
    return part;
}

template <class Along, class Across>
std::int64_t Distance(const EdgeTrack& a, const EdgeTrack& b, Along along, Across across) noexcept {
    if (a.points.empty() || b.points.empty()) {
        return -1;
    }
    const FacingPart fa = FindFacing(a, along(b.First()), along(b.Last()), along);
    const FacingPart fb = FindFacing(b, along(a.First()), along(a.Last()), along);
    // At a shared along-coordinate b must not lie before a.
    for (std::size_t i = fa.begin; i < fa.end; ++i) {
        if (along(a.points[i]) == along(b.First()) && across(a.points[i]) > across(b.First())) {
            return -1;
        }
    }
    if (fa.after >= 0 && along(a.points[fa.after]) == along(b.Last()) &&
        across(a.points[fa.after]) > across(b.Last())) {
        return -1;
    }
    for (std::size_t i = fb.begin; i < fb.end; ++i) {
        if (along(b.points[i]) == along(a.First()) && across(b.points[i]) < across(a.First())) {
            return -1;
        }
    }
    if (fb.after >= 0 && along(b.points[fb.after]) == along(a.Last()) &&
        across(b.points[fb.after]) < across(a.Last())) {
        return -1;
    }
    std::int64_t loA = std::numeric_limits<std::int64_t>::max();
    std::int64_t hiA = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = fa.begin; i < fa.end; ++i) {
        loA = std::min<std::int64_t>(loA, across(a.points[i]));
        hiA = std::max<std::int64_t>(hiA, across(a.points[i]));
    }
    std::int64_t loB = std::numeric_limits<std::int64_t>::max();
    std::int64_t hiB = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = fb.begin; i < fb.end; ++i) {
        loB = std::min<std::int64_t>(loB, across(b.points[i]));
        hiB = std::max<std::int64_t>(hiB, across(b.points[i]));
    }
    if (hiB < loA) {
        return -1;
    }
    return (loB - loA) + (hiB - hiA);
}

// Coordinate readers as types, so that the distance walks inline them.
struct PointX {
    std::int64_t operator()(const IntPoint& p) const noexcept { return p.x; }
};
struct PointY {
    std::int64_t operator()(const IntPoint& p) const noexcept { return p.y; }
};

// A pair found in a track's window: the point's index and the cost.
struct WindowPair {
    std::size_t point;
    std::int64_t cost;
};

// The least pair of a track or point so far: its cost and the index of the other side (-1: none yet).
struct PairKey {
    std::int64_t cost = 0;
    long other = -1;
};

// For the best pair of each side (tracks or points), the side it pairs with is taken by the least such pair, the
// later one on equal costs.
void MarkTaken(const std::vector<PairKey>& best, std::vector<PairKey>& taken) noexcept {
    for (std::size_t k = 0; k < best.size(); ++k) {
        const PairKey pair = best[k];
        if (pair.other >= 0) {
            PairKey& by = taken[static_cast<std::size_t>(pair.other)];
            if (by.other < 0 || pair.cost <= by.cost) {
                by = {pair.cost, static_cast<long>(k)};
            }
        }
    }
}

struct JoinPair {
    std::size_t track;
    std::size_t point;
    std::int64_t cost;
};

// The tracks of a line in blocks, for placing the tracks kept alive among them. A kept track goes before the
// first line track that reaches it and lies at or past its last point across; how far the line reaches along
// is the greatest along-coordinate of that track and of the run of reaching tracks just before it, with the one
// before that run. Keys per direction of the kept track (0 rows, 1 columns): "reach" (rows: maxX, columns: the
// first point's y), "stop" (the last point's x or y) and "along" (rows: the last point's y, columns: maxX). Each
// block keeps their bounds, so a search steps over whole blocks, and an insertion moves one block only.
class BlockedLine {
public:
    struct Place {
        std::size_t block;
        std::size_t index;
        std::int64_t reach; // 0 when the line does not reach the track
    };

    struct Block;
    using Blocks = std::vector<Block>;

    // The blocks and their lists come from the read's scratch and go back to it: a page builds one line of blocks
    // per scan line.
    BlockedLine(EdgeTrackList& line, Blocks& pool) : m_blocks(pool) {
        for (std::size_t k = 0; k < line.size(); k += kBlock) {
            Block& block = AddBlock(m_count);
            const std::size_t end = std::min(line.size(), k + kBlock);
            for (std::size_t j = k; j < end; ++j) {
                block.keys.push_back(KeysOf(*line[j]));
                block.tracks.push_back(std::move(line[j]));
            }
            Summarise(block);
        }
        line.clear();
    }

    Place FindPlace(const EdgeTrack& t) const noexcept {
        const int dir = t.IsFromRows() ? 0 : 1;
        const std::int64_t reachFrom = dir == 0 ? t.minX : t.Last().y;
        const std::int64_t stopFrom = dir == 0 ? t.Last().x : t.Last().y;
        Place place{m_count - 1, m_blocks[m_count - 1].tracks.size(), 0};
        bool found = false;
        for (std::size_t b = 0; b < m_count && !found; ++b) {
            const Bounds& bounds = m_blocks[b].bounds[dir];
            if (bounds.reachHi < reachFrom || bounds.stopHi < stopFrom) {
                continue;
            }
            const auto& keys = m_blocks[b].keys;
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (keys[k].reach[dir] >= reachFrom && keys[k].stop[dir] >= stopFrom) {
                    place = {b, k, 0};
                    found = true;
                    break;
                }
            }
        }
        // Walk back from the stopping track (or the last one) over the run of reaching tracks before it.
        std::size_t b = place.block;
        std::size_t k = found ? place.index + 1 : place.index;
        std::int64_t reach = std::numeric_limits<std::int64_t>::min();
        bool first = true;
        for (;;) {
            const auto& keys = m_blocks[b].keys;
            const Bounds& bounds = m_blocks[b].bounds[dir];
            if (!first && bounds.reachLo >= reachFrom) {
                reach = std::max(reach, bounds.alongHi);
                k = 0;
            }
            while (k > 0) {
                --k;
                reach = std::max<std::int64_t>(reach, keys[k].along[dir]);
                if (keys[k].reach[dir] < reachFrom) {
                    place.reach = reach;
                    return place;
                }
            }
            first = false;
            if (b == 0) {
                break;
            }
            --b;
            k = m_blocks[b].tracks.size();
        }
        place.reach = std::max<std::int64_t>(reach, 0);
        return place;
    }

    void Insert(const Place& place, std::unique_ptr<EdgeTrack> track) {
        Block& block = m_blocks[place.block];
        const Keys keys = KeysOf(*track);
        Widen(block.bounds, keys);
        const auto at = static_cast<std::ptrdiff_t>(place.index);
        block.keys.insert(block.keys.begin() + at, keys);
        block.tracks.insert(block.tracks.begin() + at, std::move(track));
        if (block.tracks.size() >= 2 * kBlock) {
            Block& tail = AddBlock(place.block + 1);
            Block& head = m_blocks[place.block];
            tail.tracks.assign(std::make_move_iterator(head.tracks.begin() + kBlock),
                               std::make_move_iterator(head.tracks.end()));
            tail.keys.assign(head.keys.begin() + kBlock, head.keys.end());
            head.tracks.resize(kBlock);
            head.keys.resize(kBlock);
            Summarise(head);
            Summarise(tail);
        }
    }

    void MoveTo(EdgeTrackList& line) {
        line.clear();
        for (std::size_t b = 0; b < m_count; ++b) {
            for (auto& track : m_blocks[b].tracks) {
                line.push_back(std::move(track));
            }
            m_blocks[b].tracks.clear();
        }
        m_count = 0;
    }

private:
    static constexpr std::size_t kBlock = 32;

    // A track's keys per direction, read once: the searches meet each track many times.
    struct Keys {
        int reach[2];
        int stop[2];
        int along[2];
    };
    struct Bounds {
        std::int64_t reachLo;
        std::int64_t reachHi;
        std::int64_t stopHi;
        std::int64_t alongHi;
    };

public:
    struct Block {
        std::vector<std::unique_ptr<EdgeTrack>> tracks;
        std::vector<Keys> keys;
        Bounds bounds[2];
    };

private:
    static Keys KeysOf(const EdgeTrack& w) noexcept {
        return {{w.maxX, w.First().y}, {w.Last().x, w.Last().y}, {w.Last().y, w.maxX}};
    }

    static void Widen(Bounds (&all)[2], const Keys& keys) noexcept {
        for (int dir = 0; dir < 2; ++dir) {
            Bounds& bounds = all[dir];
            bounds.reachLo = std::min<std::int64_t>(bounds.reachLo, keys.reach[dir]);
            bounds.reachHi = std::max<std::int64_t>(bounds.reachHi, keys.reach[dir]);
            bounds.stopHi = std::max<std::int64_t>(bounds.stopHi, keys.stop[dir]);
            bounds.alongHi = std::max<std::int64_t>(bounds.alongHi, keys.along[dir]);
        }
    }
    static void Summarise(Block& block) noexcept {
        for (Bounds& bounds : block.bounds) {
            bounds = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
        }
        for (const Keys& keys : block.keys) {
            Widen(block.bounds, keys);
        }
    }

    // An empty block at the index, taken from the spare blocks past the used ones.
    Block& AddBlock(std::size_t at) {
        if (m_count == m_blocks.size()) {
            m_blocks.emplace_back();
        }
        Block& spare = m_blocks[m_count];
        spare.tracks.clear();
        spare.keys.clear();
        std::rotate(m_blocks.begin() + static_cast<std::ptrdiff_t>(at),
                    m_blocks.begin() + static_cast<std::ptrdiff_t>(m_count),
                    m_blocks.begin() + static_cast<std::ptrdiff_t>(m_count) + 1);
        ++m_count;
        return m_blocks[at];
    }

    std::vector<Block>& m_blocks;
    std::size_t m_count = 0;
};

} // namespace

namespace {

// The room before a track that names the memory it came from, at the strictest alignment.
constexpr std::size_t kTrackNote = alignof(std::max_align_t);

void ReleaseTrack(void* track, std::size_t bytes) noexcept {
    auto* block = static_cast<unsigned char*>(track) - kTrackNote;
    std::pmr::memory_resource* memory = nullptr;
    std::memcpy(&memory, block, sizeof memory);
    memory->deallocate(block, bytes + kTrackNote, alignof(std::max_align_t));
}

} // namespace

void* EdgeTrack::operator new(std::size_t bytes) {
    return operator new(bytes, std::pmr::new_delete_resource());
}

void* EdgeTrack::operator new(std::size_t bytes, std::pmr::memory_resource* memory) {
    auto* block = static_cast<unsigned char*>(memory->allocate(bytes + kTrackNote, alignof(std::max_align_t)));
    std::memcpy(block, &memory, sizeof memory);
    return block + kTrackNote;
}

void EdgeTrack::operator delete(void* track, std::size_t bytes) noexcept {
    if (track != nullptr) {
        ReleaseTrack(track, bytes);
    }
}

void EdgeTrack::operator delete(void* track, std::pmr::memory_resource*) noexcept {
    ReleaseTrack(track, sizeof(EdgeTrack));
}

void EdgeTrack::Absorb(EdgeTrack& other) {
    if (other.points.empty()) {
        return;
    }
    const bool wasEmpty = points.empty();
    // A long track absorbed into a new one-point track: append to the long one and swap, rather than move all of
    // its points on every line.
    if (other.points.size() >= points.size()) {
        std::pmr::vector<IntPoint> joined = std::move(other.points);
        joined.insert(joined.end(), points.begin(), points.end());
        points = std::move(joined);
    } else {
        points.insert(points.begin(), other.points.begin(), other.points.end());
    }
    if (wasEmpty) {
        minX = other.minX;
        maxX = other.maxX;
    } else {
        minX = std::min(minX, other.minX);
        maxX = std::max(maxX, other.maxX);
    }
    other.points.clear();
}

std::int64_t EdgeTrack::JoinCost(const IntPoint& point) const noexcept {
    return JoinCoster(*this)(point);
}

std::int64_t EdgeTrack::RowDistance(const EdgeTrack& a, const EdgeTrack& b) noexcept {
    return Distance(a, b, PointY{}, PointX{});
}

std::int64_t EdgeTrack::ColumnDistance(const EdgeTrack& a, const EdgeTrack& b) noexcept {
    return Distance(a, b, PointX{}, PointY{});
}

std::int64_t EdgeTrack::NeighbourCost(const EdgeTrack& a, const EdgeTrack& b) noexcept {
    if (a.points.empty() || b.points.empty()) {
        return 0;
    }
    const bool rows = a.IsFromRows();
    if (rows && b.maxX < a.minX) {
        return 0;
    }
    auto along = [rows](const IntPoint& p) -> std::int64_t { return rows ? p.y : p.x; };
    const std::int64_t g1 = along(a.Last()) - along(b.First());
    const std::int64_t g2 = along(b.Last()) - along(a.First());
    if (g1 < 0 || g2 < 0) {
        return 0;
    }
    const std::int64_t o = std::min(g1, g2) + 64;
    const std::int64_t m =
        TrackAbs64(along(a.First()) - along(b.First())) + TrackAbs64(along(a.Last()) - along(b.Last()));
    // The distance across is at least 0, and for rows at least twice the gap between the x ranges: rule out what
    // cannot pass before walking the points.
    const std::int64_t least = rows ? std::max<std::int64_t>(0, 2 * (std::int64_t{b.minX} - a.maxX)) : 0;
    if (o < 2 * least + 2 * m || o < 4 * least + m) {
        return 0;
    }
    const std::int64_t d = rows ? RowDistance(a, b) : ColumnDistance(a, b);
    if (d < 0) {
        return 0;
    }
    if (o >= 2 * d && o >= 4 * d + m && o >= 2 * d + 2 * m) {
        return 2 * d + 2 * m;
    }
    return 0;
}

bool IsGreyTransition(bool rising, std::int64_t level, std::int64_t next) noexcept {
    if (rising) {
        return next > level && 16 * (next - level) > level;
    }
    return next < level && 16 * (level - next) > next;
}

std::int64_t TrackDistance(const EdgeTrack& a, const EdgeTrack& b) noexcept {
    if (a.IsFromColumns()) {
        return EdgeTrack::ColumnDistance(a, b);
    }
    if (a.IsFromRows()) {
        return EdgeTrack::RowDistance(a, b);
    }
    return -1;
}

namespace {

// One track's pairs with the points of a straight, scan-ordered line, met cheapest first. With the line's
// coordinate across fixed, a pair's cost is a sum of absolute values of linear terms in the point's coordinate
// along, so convex: from the last of the cheapest points of the window the costs rise both ways, strictly past
// that point, and never fall going down from it. The next pair is the cheaper front, the later point on equal costs.
struct TrackCursor {
    JoinCoster cost;
    long lo; // the window: points [lo, hi)
    long hi;
    long left;  // next point going down; none below lo
    long right; // next point going up; none at hi
};

// A track's next pair while the joins run.
struct NextPair {
    std::int64_t cost;
    std::uint32_t track;
    std::uint32_t point;
};

// Whether x is taken after y: by cost, then the later track first, then the later point first.
bool TakenAfter(const NextPair& x, const NextPair& y) noexcept {
    if (x.cost != y.cost) {
        return x.cost > y.cost;
    }
    return x.track != y.track ? x.track < y.track : x.point < y.point;
}

struct JoinScratch final : EdgeJoinScratch {
    // The tracks retired by a line; its storage and that of the lists handed back cycle through here, so that a
    // page's thousands of lines do not each grow lists of their own.
    EdgeTrackList retired;
    BlockedLine::Blocks blocks;
    std::vector<TrackCursor> cursors;
    std::vector<NextPair> heap;
    std::vector<long> freeUp;
    std::vector<long> freeDown;
    std::vector<long> firstAt;
    std::vector<IntPoint> points;
    std::vector<WindowPair> found;
    std::vector<std::size_t> foundStart;
    std::vector<PairKey> trackBest;
    std::vector<PairKey> pointBest;
    std::vector<PairKey> trackTaken;
    std::vector<PairKey> pointTaken;
    std::vector<JoinPair> pairs;
    std::vector<bool> absorbed;
    std::vector<bool> pointUsed;
};

// The joins of a scan-ordered line, found with one cursor per track instead of every pair of the windows. False
// when the line is not straight or a track ends on it (a pair of cost 0 is no pair): then nothing is joined.
template <class Join>
bool JoinStraightLine(const std::vector<IntPoint>& points, bool lineRows, const EdgeTrackList& line,
                      const EdgeTrackList& active, std::int64_t d, JoinScratch& scratch,
                      const std::vector<bool>& pointUsed, Join&& join) {
    auto along = [lineRows](const IntPoint& p) -> std::int64_t { return lineRows ? p.x : p.y; };
    auto across = [lineRows](const IntPoint& p) -> std::int64_t { return lineRows ? p.y : p.x; };
    const std::int64_t at = across(points.front());
    for (const IntPoint& p : points) {
        if (across(p) != at) {
            return false;
        }
    }
    for (const auto& track : active) {
        if (track->SameDirection(*line.front()) && !track->points.empty() && across(track->Last()) == at) {
            return false;
        }
    }
    std::vector<TrackCursor>& cursors = scratch.cursors;
    std::vector<NextPair>& heap = scratch.heap;
    cursors.clear();
    heap.clear();
    // Taken points are stepped over in both directions through links to the next point that may be free, so that a
    // track whose window is taken does not meet its points one by one. freeDown is shifted by one: -1 is 0.
    const auto n = static_cast<long>(points.size());
    std::vector<long>& freeUp = scratch.freeUp;
    std::vector<long>& freeDown = scratch.freeDown;
    freeUp.resize(static_cast<std::size_t>(n) + 1);
    freeDown.resize(static_cast<std::size_t>(n) + 1);
    for (long j = 0; j <= n; ++j) {
        freeUp[static_cast<std::size_t>(j)] = j;
        freeDown[static_cast<std::size_t>(j)] = j;
    }
    auto find = [](std::vector<long>& links, long j) {
        while (links[static_cast<std::size_t>(j)] != j) {
            const long up = links[static_cast<std::size_t>(links[static_cast<std::size_t>(j)])];
            links[static_cast<std::size_t>(j)] = up;
            j = up;
        }
        return j;
    };
    // The first point at or past each coordinate along the line, so that a window's ends are read, not searched.
    const std::int64_t start = along(points.front());
    const std::int64_t end = along(points.back());
    std::vector<long>& firstAt = scratch.firstAt;
    firstAt.resize(static_cast<std::size_t>(end - start) + 1);
    for (long j = 0, k = 0; k < static_cast<long>(firstAt.size()); ++k) {
        while (along(points[static_cast<std::size_t>(j)]) < start + k) {
            ++j;
        }
        firstAt[static_cast<std::size_t>(k)] = j;
    }
    auto firstFrom = [&](std::int64_t coordinate) -> long {
        if (coordinate <= start) {
            return 0;
        }
        return coordinate > end ? n : firstAt[static_cast<std::size_t>(coordinate - start)];
    };
    auto next = [&](std::uint32_t i, NextPair& pair) {
        TrackCursor& c = cursors[i];
        if (c.right < c.hi) {
            c.right = find(freeUp, c.right);
        }
        if (c.left >= c.lo) {
            c.left = find(freeDown, c.left + 1) - 1;
        }
        const bool hasLeft = c.left >= c.lo;
        const bool hasRight = c.right < c.hi;
        if (!hasLeft && !hasRight) {
            return false;
        }
        const std::int64_t leftCost = hasLeft ? c.cost(points[static_cast<std::size_t>(c.left)]) : 0;
        const std::int64_t rightCost = hasRight ? c.cost(points[static_cast<std::size_t>(c.right)]) : 0;
        if (hasRight && (!hasLeft || rightCost <= leftCost)) {
            pair = {rightCost, i, static_cast<std::uint32_t>(c.right)};
        } else {
            pair = {leftCost, i, static_cast<std::uint32_t>(c.left)};
        }
        return true;
    };
    for (std::size_t i = 0; i < active.size(); ++i) {
        const EdgeTrack& a = *active[i];
        cursors.push_back({JoinCoster(), 0, 0, -1, 0});
        if (!a.SameDirection(*line.front()) || a.points.empty()) {
            continue;
        }
        const bool rows = a.IsFromRows();
        const std::int64_t lower = rows ? std::int64_t{a.minX} - 2 * d : std::int64_t{a.Last().y} - 2 * d;
        const std::int64_t upper = rows ? std::int64_t{a.maxX} + 2 * d : std::int64_t{a.Last().y} + 2 * d;
        TrackCursor& c = cursors.back();
        c.cost = JoinCoster(a);
        c.lo = firstFrom(lower);
        c.hi = firstFrom(upper + 1);
        if (c.lo >= c.hi) {
            continue;
        }
        // The last of the cheapest points: the first whose successor costs more.
        long first = c.lo;
        long last = c.hi - 1;
        while (first < last) {
            const long mid = first + (last - first) / 2;
            if (c.cost(points[static_cast<std::size_t>(mid)]) < c.cost(points[static_cast<std::size_t>(mid + 1)])) {
                last = mid;
            } else {
                first = mid + 1;
            }
        }
        c.left = first;
        c.right = first + 1;
        NextPair pair{};
        next(static_cast<std::uint32_t>(i), pair);
        heap.push_back(pair);
    }
    std::make_heap(heap.begin(), heap.end(), TakenAfter);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), TakenAfter);
        const NextPair pair = heap.back();
        heap.pop_back();
        if (!pointUsed[pair.point]) {
            join(pair.track, pair.point);
            freeUp[pair.point] = static_cast<long>(pair.point) + 1;
            freeDown[pair.point + 1] = static_cast<long>(pair.point);
            continue;
        }
        TrackCursor& c = cursors[pair.track];
        if (static_cast<long>(pair.point) == c.right) {
            ++c.right;
        } else {
            --c.left;
        }
        NextPair following{};
        if (next(pair.track, following)) {
            heap.push_back(following);
            std::push_heap(heap.begin(), heap.end(), TakenAfter);
        }
    }
    return true;
}

// The joins of any line, through every pair of the windows.
template <class Join>
void JoinEveryPair(const std::vector<IntPoint>& points, bool ordered, const EdgeTrackList& line,
                   const EdgeTrackList& active, std::int64_t d, JoinScratch& scratch, Join&& join) {
    std::vector<JoinPair>& pairs = scratch.pairs;
    pairs.clear();
    const bool lineRows = !line.empty() && line.front()->IsFromRows();
    auto along = [lineRows](const IntPoint& p) -> std::int64_t { return lineRows ? p.x : p.y; };
    std::vector<bool>& absorbed = scratch.absorbed;
    std::vector<bool>& pointUsed = scratch.pointUsed;
    // Every pair in the windows, with its cost, and the best pair of each track and of each point.
    std::vector<WindowPair>& found = scratch.found;
    std::vector<std::size_t>& foundStart = scratch.foundStart;
    std::vector<PairKey>& trackBest = scratch.trackBest;
    std::vector<PairKey>& pointBest = scratch.pointBest;
    found.clear();
    foundStart.assign(active.size() + 1, 0);
    trackBest.assign(active.size(), PairKey{});
    pointBest.assign(line.size(), PairKey{});
    for (std::size_t i = 0; i < active.size(); ++i) {
        foundStart[i] = found.size();
        const EdgeTrack& a = *active[i];
        if (ordered && !a.SameDirection(*line[0])) {
            continue;
        }
        const bool rows = a.IsFromRows();
        const std::int64_t lower = rows ? std::int64_t{a.minX} - 2 * d : std::int64_t{a.Last().y} - 2 * d;
        const std::int64_t upper = rows ? std::int64_t{a.maxX} + 2 * d : std::int64_t{a.Last().y} + 2 * d;
        std::size_t from = 0;
        if (ordered) {
            from = static_cast<std::size_t>(std::partition_point(points.begin(), points.end(),
                                                                 [&](const IntPoint& p) { return along(p) < lower; }) -
                                            points.begin());
        }
        const JoinCoster cost(a);
        for (std::size_t j = from; j < points.size(); ++j) {
            if (!ordered && !a.SameDirection(*line[j])) {
                continue;
            }
            const IntPoint pt = points[j];
            const std::int64_t at = rows ? pt.x : pt.y;
            if (at > upper) {
                break;
            }
            if (at < lower) {
                continue;
            }
            const std::int64_t c = cost(pt);
            if (c <= 0) {
                continue;
            }
            found.push_back({j, c});
            // Pairs come in order, so the later one wins on equal costs by taking equal costs.
            if (trackBest[i].other < 0 || c <= trackBest[i].cost) {
                trackBest[i] = {c, static_cast<long>(j)};
            }
            if (pointBest[j].other < 0 || c <= pointBest[j].cost) {
                pointBest[j] = {c, static_cast<long>(i)};
            }
        }
    }
    foundStart[active.size()] = found.size();

    // The joins below take the pairs in order of cost (the later pair first on equal costs), each pair whose track
    // and point are both still free. A point that is some track's best pair is taken by the time that pair comes
    // up, by that track if not before; likewise a track that is some point's best pair. A pair that comes after
    // such a pair of its point or of its track can never be taken, and is left out.
    std::vector<PairKey>& pointTaken = scratch.pointTaken;
    std::vector<PairKey>& trackTaken = scratch.trackTaken;
    pointTaken.assign(line.size(), PairKey{});
    trackTaken.assign(active.size(), PairKey{});
    MarkTaken(trackBest, pointTaken);
    MarkTaken(pointBest, trackTaken);
    for (std::size_t i = 0; i < active.size(); ++i) {
        const PairKey byTrack = trackTaken[i];
        for (std::size_t k = foundStart[i]; k < foundStart[i + 1]; ++k) {
            const WindowPair pair = found[k];
            const PairKey byPoint = pointTaken[pair.point];
            if (byPoint.other >= 0 &&
                (pair.cost > byPoint.cost || (pair.cost == byPoint.cost && static_cast<long>(i) < byPoint.other))) {
                continue;
            }
            if (byTrack.other >= 0 && (pair.cost > byTrack.cost ||
                                       (pair.cost == byTrack.cost && static_cast<long>(pair.point) < byTrack.other))) {
                continue;
            }
            pairs.push_back({i, pair.point, pair.cost});
        }
    }

    // The pairs are numbered by track, then point. A join takes the live pair that is the least (by cost, then the
    // later number first) of both its track's and its point's live pairs; whatever the order of such joins, they
    // join the pairs that taking them all in that order, each whose track and point are still free, would.
    std::sort(pairs.begin(), pairs.end(), [](const JoinPair& x, const JoinPair& y) {
        if (x.cost != y.cost) {
            return x.cost < y.cost;
        }
        return x.track != y.track ? x.track > y.track : x.point > y.point;
    });
    for (const JoinPair& pair : pairs) {
        if (!absorbed[pair.track] && !pointUsed[pair.point]) {
            join(pair.track, pair.point);
        }
    }
}

} // namespace

std::unique_ptr<EdgeJoinScratch> MakeEdgeJoinScratch() {
    return std::make_unique<JoinScratch>();
}

void JoinLineToTracks(EdgeTrackList& line, EdgeTrackList& active, int scanDistance, EdgeTrackList* spare,
                      EdgeJoinScratch* readScratch) {
    const std::int64_t d = std::max(scanDistance, 1);
    JoinScratch callScratch;
    JoinScratch& scratch = readScratch != nullptr ? static_cast<JoinScratch&>(*readScratch) : callScratch;
    // The line's points side by side, so that the windows read them without going through their tracks.
    std::vector<IntPoint>& points = scratch.points;
    points.clear();
    for (const auto& p : line) {
        points.push_back(p->First());
    }
    // A scan line's points come in scan order, all of one pass: then each track's window starts where a binary
    // search puts it instead of at the line's start (a noisy line holds a thousand points).
    const bool lineRows = !line.empty() && line.front()->IsFromRows();
    auto along = [lineRows](const IntPoint& p) -> std::int64_t { return lineRows ? p.x : p.y; };
    bool ordered = !line.empty();
    for (std::size_t j = 1; ordered && j < line.size(); ++j) {
        ordered = line[j]->SameDirection(*line[0]) && along(points[j - 1]) <= along(points[j]);
    }

    std::vector<bool>& absorbed = scratch.absorbed;
    std::vector<bool>& pointUsed = scratch.pointUsed;
    absorbed.assign(active.size(), false);
    pointUsed.assign(line.size(), false);
    auto join = [&](std::size_t i, std::size_t j) {
        EdgeTrack& fresh = *line[j];
        EdgeTrack& kept = *active[i];
        if (fresh.points.size() == 1 && !kept.points.empty()) {
            // The usual join: the long track takes the line's point and its place in the line, and the
            // one-point track is left over.
            kept.points.push_back(fresh.points.front());
            kept.minX = std::min(kept.minX, fresh.minX);
            kept.maxX = std::max(kept.maxX, fresh.maxX);
            std::swap(line[j], active[i]);
        } else {
            fresh.Absorb(kept);
        }
        absorbed[i] = true;
        pointUsed[j] = true;
    };
    // The joins take the pairs in order of cost (the later track, then the later point first on equal costs), each
    // pair whose track and point are both still free: as the passes of mutual best pairs join them.
    if (!ordered || !JoinStraightLine(points, lineRows, line, active, d, scratch, pointUsed, join)) {
        JoinEveryPair(points, ordered, line, active, d, scratch, join);
    }

    // Point tracks that absorbed a track are addressed by index above; from here on the line list may grow.
    EdgeTrackList& retired = scratch.retired;
    retired.clear();
    auto handBack = [&] {
        active.clear();
        std::swap(active, retired);
    };
    if (spare != nullptr) {
        for (std::size_t i = 0; i < active.size(); ++i) {
            if (absorbed[i]) {
                spare->push_back(std::move(active[i]));
            }
        }
    }
    if (line.empty()) {
        for (std::size_t i = 0; i < active.size(); ++i) {
            if (!absorbed[i]) {
                retired.push_back(std::move(active[i]));
            }
        }
        handBack();
        return;
    }
    BlockedLine blocked(line, scratch.blocks);
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (absorbed[i]) {
            active[i].reset();
            continue;
        }
        std::unique_ptr<EdgeTrack>& t = active[i];
        const bool rows = t->IsFromRows();
        const std::int64_t own = rows ? t->Last().y : t->maxX;
        const BlockedLine::Place place = blocked.FindPlace(*t);
        if (place.reach != 0 && place.reach - own < 4 * d) {
            blocked.Insert(place, std::move(t));
        } else {
            retired.push_back(std::move(t));
        }
    }
    blocked.MoveTo(line);
    handBack();
}
