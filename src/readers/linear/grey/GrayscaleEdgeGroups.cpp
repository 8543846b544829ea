#include "readers/linear/grey/GrayscaleEdgeGroups.h"

#include "core/BarcodeResult.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

namespace {

std::int64_t Abs64(std::int64_t v) noexcept {
    return v < 0 ? -v : v;
}

std::int8_t DirectionOf(const EdgeTrack& track) noexcept {
    return track.IsFromRows() ? 0 : track.IsFromColumns() ? 1 : -1;
}

} // namespace

EdgeGroup::EdgeGroup(EdgeTrack* track) : m_tracks{track}, m_fromRows(track->IsFromRows()) {
    TrackSpan span{INT_MAX, INT_MIN, DirectionOf(*track)};
    for (const IntPoint& p : track->points) {
        const int across = track->IsFromColumns() ? p.y : p.x;
        span.lo = std::min(span.lo, across);
        span.hi = std::max(span.hi, across);
    }
    m_spans.push_back(span);
    RefreshBlocks(0);
    const IntPoint& first = track->First();
    const IntPoint& last = track->Last();
    minX = track->minX;
    maxX = track->maxX;
    // A lying edge that rises to the right ends above where it starts: the range across takes both ends.
    minY = std::min(first.y, last.y);
    maxY = std::max(first.y, last.y);
    m_sumDx = std::int64_t{last.x} - first.x;
    m_sumDy = std::int64_t{last.y} - first.y;
    m_sumX = std::int64_t{first.x} + last.x;
    m_sumY = std::int64_t{first.y} + last.y;
}

void EdgeGroup::RefreshBlocks(std::size_t from) {
    const std::size_t n = m_tracks.size();
    // A group of one block is searched track by track: most groups are, and they keep no block.
    if (n <= kBlock) {
        m_blocks.clear();
        return;
    }
    if (m_blocks.empty()) {
        from = 0;
    }
    m_blocks.resize((n + kBlock - 1) / kBlock);
    for (std::size_t b = from / kBlock; b < m_blocks.size(); ++b) {
        m_blocks[b].stale = true;
    }
}

const EdgeGroup::Block& EdgeGroup::BlockAt(std::size_t b) const noexcept {
    Block& block = m_blocks[b];
    if (!block.stale) {
        return block;
    }
    block = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {false, false}, false};
    const std::size_t end = std::min(m_tracks.size(), (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) {
        const TrackSpan span = m_spans[i];
        const int d = span.direction;
        block.mixed[0] = block.mixed[0] || d != 0;
        block.mixed[1] = block.mixed[1] || d != 1;
        if (d >= 0) {
            block.lo[d] = std::min(block.lo[d], span.lo);
            block.hi[d] = std::max(block.hi[d], span.lo > span.hi ? INT_MAX : span.hi);
        }
    }
    return block;
}

std::size_t EdgeGroup::NextStartingBefore(std::size_t from, int direction, int hi) const noexcept {
    const std::size_t n = m_tracks.size();
    std::size_t i = from;
    while (i < n) {
        if (i % kBlock == 0 && !m_blocks.empty()) {
            const Block& block = BlockAt(i / kBlock);
            if (!block.mixed[direction] && block.lo[direction] >= hi) {
                i += kBlock;
                continue;
            }
        }
        if (m_spans[i].direction != direction || m_spans[i].lo < hi) {
            return i;
        }
        ++i;
    }
    return n;
}

std::size_t EdgeGroup::NextEndingFrom(std::size_t from, int direction, std::int64_t lo) const noexcept {
    const std::size_t n = m_tracks.size();
    std::size_t i = from;
    while (i < n) {
        if (i % kBlock == 0 && !m_blocks.empty()) {
            const Block& block = BlockAt(i / kBlock);
            if (!block.mixed[direction] && block.hi[direction] < lo) {
                i += kBlock;
                continue;
            }
        }
        const TrackSpan span = m_spans[i];
        if (span.direction != direction || span.lo > span.hi || span.hi >= lo) {
            return i;
        }
        ++i;
    }
    return n;
}

std::int64_t EdgeGroup::Length() const noexcept {
    const std::int64_t dx = MeanDx();
    const std::int64_t dy = MeanDy();
    return m_fromRows ? dy + Abs64(dx) / 2 : dx + Abs64(dy) / 2;
}

void EdgeGroup::Unite(EdgeGroup& other) noexcept {
    m_sumDx += other.m_sumDx;
    m_sumDy += other.m_sumDy;
    m_sumX += other.m_sumX;
    m_sumY += other.m_sumY;
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
    minY = std::min(minY, other.minY);
    maxY = std::max(maxY, other.maxY);
    other.m_tracks.clear();
    other.m_spans.clear();
    other.m_blocks.clear();
    other.m_sumDx = other.m_sumDy = other.m_sumX = other.m_sumY = 0;
}

void EdgeGroup::Append(EdgeGroup& other) {
    m_tracks.insert(m_tracks.end(), other.m_tracks.begin(), other.m_tracks.end());
    m_spans.insert(m_spans.end(), other.m_spans.begin(), other.m_spans.end());
    RefreshBlocks(m_tracks.size() - other.m_tracks.size());
    Unite(other);
}

void EdgeGroup::InsertAt(std::size_t index, EdgeGroup& other) {
    const std::size_t at = std::min(index, m_tracks.size());
    m_tracks.insert(m_tracks.begin() + static_cast<std::ptrdiff_t>(at), other.m_tracks.begin(), other.m_tracks.end());
    m_spans.insert(m_spans.begin() + static_cast<std::ptrdiff_t>(at), other.m_spans.begin(), other.m_spans.end());
    RefreshBlocks(at);
    Unite(other);
}

namespace {

// The first tests of a join score: b is not larger than a, has more than 3 tracks, and the boxes overlap enough
// (oy and ox: the overlaps in y and x).
bool MayJoin(bool rows, std::size_t sizeA, std::size_t sizeB, std::int64_t ox, std::int64_t oy, std::int64_t p,
             std::int64_t q) noexcept {
    if (sizeB <= 3 || sizeB > sizeA) {
        return false;
    }
    return rows ? oy > q && ox >= -p : ox > p && oy >= -q;
}

} // namespace

namespace {

// What a join score reads of a group: its box and size (the first tests), and its length and mean edge.
struct JoinBox {
    std::int64_t minX, maxX, minY, maxY;
    std::size_t size;
};

struct JoinShape {
    std::int64_t length, dx, dy, sumX, sumY;
};

JoinBox BoxOf(const EdgeGroup& g) noexcept {
    return JoinBox{g.minX, g.maxX, g.minY, g.maxY, g.Size()};
}

JoinShape ShapeOf(EdgeGroup& g) noexcept {
    return JoinShape{g.Length(), g.MeanDx(), g.MeanDy(), g.MeanSumX(), g.MeanSumY()};
}

// GroupJoinScore of two distinct groups from their boxes and shapes.
std::int64_t JoinScore(const JoinBox& boxA, const JoinShape& a, const JoinBox& boxB, const JoinShape& b, bool rows,
                       std::int64_t p, std::int64_t q) noexcept {
    const std::int64_t oy = std::min(boxA.maxY, boxB.maxY) - std::max(boxA.minY, boxB.minY);
    const std::int64_t ox = std::min(boxA.maxX, boxB.maxX) - std::max(boxA.minX, boxB.minX);
    if (!MayJoin(rows, boxA.size, boxB.size, ox, oy, p, q)) {
        return 0;
    }
    std::int64_t score = rows ? p : q;
    const std::int64_t la = a.length;
    const std::int64_t lb = b.length;
    if (la < lb) {
        if (2 * la < lb || (3 * la < 2 * lb && boxB.size <= 4)) {
            return 0;
        }
        score += lb - la;
    } else if (la >= 4 * lb || (la >= 2 * lb && oy < lb)) {
        return 0;
    }
    const std::int64_t g = (rows ? p : q) * score / 4;
    const std::int64_t r = Abs64(b.dy * a.dx - a.dy * b.dx);
    if (r <= g) {
        return score;
    }
    if (r > 2 * g) {
        return 0;
    }
    const std::int64_t along = (b.sumY - a.sumY) * (b.dy + a.dy) + (b.sumX - a.sumX) * (b.dx + a.dx);
    return 4 * g >= Abs64(along) ? score : 0;
}

} // namespace

std::int64_t GroupJoinScore(EdgeGroup& a, EdgeGroup& b, std::int64_t p, std::int64_t q) noexcept {
    if (&a == &b) {
        return 0;
    }
    return JoinScore(BoxOf(a), ShapeOf(a), BoxOf(b), ShapeOf(b), a.IsFromRows(), p, q);
}

EdgeGroup* EdgeGroupSet::Add(EdgeTrack* track) {
    if (owned.empty() || owned.back().size() == owned.back().capacity()) {
        Reserve(256);
    }
    owned.back().emplace_back(track);
    list.push_back(&owned.back().back());
    return list.back();
}

void EdgeGroupSet::Reserve(std::size_t count) {
    if (count == 0 || (!owned.empty() && owned.back().capacity() - owned.back().size() >= count)) {
        return;
    }
    owned.emplace_back();
    owned.back().reserve(count);
}

std::int64_t GroupNeighbourCost(const EdgeGroup& a, const EdgeGroup& b) noexcept {
    std::int64_t best = -1;
    for (const EdgeTrack* ta : a.Tracks()) {
        for (const EdgeTrack* tb : b.Tracks()) {
            const std::int64_t cost = EdgeTrack::NeighbourCost(*ta, *tb);
            if (cost > 0 && (best < 0 || cost < best)) {
                best = cost;
            }
        }
    }
    return best;
}

namespace {

// Bounds of a group for ruling out neighbours cheaply: its along-range (y for row groups, x for column groups)
// and the range of its points across.
struct GroupBounds {
    std::int64_t alongLo;
    std::int64_t alongHi;
    std::int64_t acrossLo;
    std::int64_t acrossHi;
};

GroupBounds BoundsOf(const EdgeGroup& group) noexcept {
    if (group.IsFromRows()) {
        return {group.minY, group.maxY, group.minX, group.maxX};
    }
    GroupBounds bounds{group.minX, group.maxX, std::numeric_limits<std::int64_t>::max(),
                       std::numeric_limits<std::int64_t>::min()};
    for (const EdgeTrack* track : group.Tracks()) {
        for (const IntPoint& p : track->points) {
            bounds.acrossLo = std::min<std::int64_t>(bounds.acrossLo, p.y);
            bounds.acrossHi = std::max<std::int64_t>(bounds.acrossHi, p.y);
        }
    }
    return bounds;
}

// Whether some track of b may be a neighbour of some track of a. A neighbour cost needs the overlap along the
// edges plus 64 (at most `reach`) to be at least 4 x the distance across plus the offsets along, and that
// distance is at least twice the gap between a's last and b's first coordinate across; and it needs some point of
// b at or past some point of a across.
bool MayNeighbour(const GroupBounds& a, const GroupBounds& b, std::int64_t reach) noexcept {
    return 8 * (b.acrossLo - a.acrossHi) <= reach && b.acrossHi >= a.acrossLo;
}

// The along-overlap that MayNeighbour is given: negative when the along-ranges miss each other.
std::int64_t AlongOverlap(const GroupBounds& a, const GroupBounds& b) noexcept {
    return std::min(a.alongHi - b.alongLo, b.alongHi - a.alongLo);
}

struct NearbyBox {
    std::int64_t alongLo, alongHi, acrossLo, acrossHi, reach;
};

// A group's box for the grid, worked out where it is needed rather than kept: a noise page has a hundred thousand.
// The reach is -1 for a column group without points, which has no range across and no neighbour.
NearbyBox NearbyBoxOf(const GroupBounds& b) noexcept {
    if (b.acrossLo > b.acrossHi) {
        return {std::min(b.alongLo, b.alongHi), std::max(b.alongLo, b.alongHi), b.acrossLo, b.acrossHi, -1};
    }
    return {std::min(b.alongLo, b.alongHi), std::max(b.alongLo, b.alongHi), b.acrossLo, b.acrossHi,
            (std::max<std::int64_t>(b.alongHi - b.alongLo, 0) + 64) / 8 + 1};
}

// A link found between groups first < second (by index): from first to second when forward. The cost (positive,
// far below 2^62) and the direction share one word, so that a noise page's quarter of a million links take 16
// bytes each.
struct NearbyLink {
    std::uint32_t first;
    std::uint32_t second;
    std::int64_t costAndForward;

    NearbyLink(std::uint32_t i, std::uint32_t j, bool forward, std::int64_t cost) noexcept
        : first(i), second(j), costAndForward(cost * 2 + (forward ? 1 : 0)) {}
    std::int64_t Cost() const noexcept { return costAndForward >> 1; }
    bool Forward() const noexcept { return (costAndForward & 1) != 0; }
};

// Working lists of NearbyLinks, the read's GroupLinkScratch: a noise page meets a million pairs, and fresh lists on
// every call cost more than the work on them.
struct NearbyScratch final : GroupLinkScratch {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> members;
    std::vector<std::uint32_t> fill;
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> from;
    std::vector<NearbyLink> links;
};

// The link of groups i < j whose along-ranges meet: from i to j when MayNeighbour lets it and the neighbour cost
// is positive, else from j to i likewise; cost 0 when there is none.
NearbyLink LinkOf(const std::vector<EdgeGroup*>& groups, const std::vector<GroupBounds>& bounds, std::uint32_t i,
                  std::uint32_t j) noexcept {
    const GroupBounds& bg = bounds[i];
    const GroupBounds& bh = bounds[j];
    const std::int64_t overlap = AlongOverlap(bg, bh);
    std::int64_t cost = MayNeighbour(bg, bh, overlap + 64) ? GroupNeighbourCost(*groups[i], *groups[j]) : -1;
    if (cost > 0) {
        return {i, j, true, cost};
    }
    if (MayNeighbour(bh, bg, overlap + 64) && (cost = GroupNeighbourCost(*groups[j], *groups[i])) > 0) {
        return {i, j, false, cost};
    }
    return {i, j, false, 0};
}

// The links (i, j), i < j, of groups whose along-ranges meet, in order, found through a grid of cells so that each
// group meets only the groups near it. The overlap MayNeighbour is given is at most half the sum, so at most the
// larger, of the two along-lengths: the longer group of a pair reaches its partner across. The result lives in the
// scratch until its next use.
const std::vector<NearbyLink>& NearbyLinks(const std::vector<EdgeGroup*>& groups,
                                           const std::vector<GroupBounds>& bounds, NearbyScratch& scratch) {
    std::vector<NearbyLink>& links = scratch.links;
    links.clear();
    const std::size_t n = bounds.size();
    if (n < 2) {
        return links;
    }
    // Room for 8 links a group (noise pages find 2 to 10), reserved rather than grown: pages never reached cost
    // nothing, and copies as the list grows would touch about twice as many fresh pages.
    links.reserve(8 * n);
    std::int64_t alongMin = std::numeric_limits<std::int64_t>::max();
    std::int64_t alongMax = std::numeric_limits<std::int64_t>::min();
    std::int64_t acrossMin = alongMin;
    std::int64_t acrossMax = alongMax;
    double alongSum = 0;
    double acrossSum = 0;
    std::size_t placed = 0;
    for (const GroupBounds& b : bounds) {
        const NearbyBox box = NearbyBoxOf(b);
        if (box.reach < 0) {
            continue;
        }
        alongMin = std::min(alongMin, box.alongLo);
        alongMax = std::max(alongMax, box.alongHi);
        acrossMin = std::min(acrossMin, box.acrossLo);
        acrossMax = std::max(acrossMax, box.acrossHi);
        alongSum += static_cast<double>(box.alongHi - box.alongLo) + 1;
        acrossSum += static_cast<double>(box.acrossHi - box.acrossLo) + 1;
        ++placed;
    }
    if (alongMin > alongMax) {
        return links;
    }
    // Cells of about the mean group's size, so that a group lies in few of them whatever its shape (edges of noise
    // run the page's length); never more than a few per group, whatever the extent.
    const double alongExtent = static_cast<double>(alongMax - alongMin) + 1;
    const double acrossExtent = static_cast<double>(acrossMax - acrossMin) + 1;
    std::int64_t cellAlong =
        std::max<std::int64_t>(8, static_cast<std::int64_t>(alongSum / static_cast<double>(placed)));
    std::int64_t cellAcross =
        std::max<std::int64_t>(8, static_cast<std::int64_t>(acrossSum / static_cast<double>(placed)));
    auto cellsAlong = [&] { return static_cast<std::int64_t>(alongExtent / static_cast<double>(cellAlong)) + 1; };
    auto cellsAcross = [&] { return static_cast<std::int64_t>(acrossExtent / static_cast<double>(cellAcross)) + 1; };
    while (static_cast<double>(cellsAlong()) * static_cast<double>(cellsAcross()) > 4.0 * static_cast<double>(n) + 64) {
        cellAlong *= 2;
        cellAcross *= 2;
    }
    const std::int64_t columns = cellsAcross();
    const std::int64_t rows = cellsAlong();
    auto cellOf = [](std::int64_t v, std::int64_t origin, std::int64_t cell, std::int64_t count) {
        return std::clamp<std::int64_t>((v - origin) / cell, 0, count - 1);
    };
    // Cell lists in one array: counts, then starts, then the groups.
    std::vector<std::uint32_t>& start = scratch.start;
    start.assign(static_cast<std::size_t>(rows * columns) + 1, 0);
    auto forCells = [&](const NearbyBox& box, std::int64_t reach, auto&& visit) {
        const std::int64_t r0 = cellOf(box.alongLo, alongMin, cellAlong, rows);
        const std::int64_t r1 = cellOf(box.alongHi, alongMin, cellAlong, rows);
        const std::int64_t c0 = cellOf(box.acrossLo - reach, acrossMin, cellAcross, columns);
        const std::int64_t c1 = cellOf(box.acrossHi + reach, acrossMin, cellAcross, columns);
        for (std::int64_t r = r0; r <= r1; ++r) {
            for (std::int64_t c = c0; c <= c1; ++c) {
                visit(static_cast<std::size_t>(r * columns + c));
            }
        }
    };
    for (const GroupBounds& b : bounds) {
        const NearbyBox box = NearbyBoxOf(b);
        if (box.reach >= 0) {
            forCells(box, 0, [&](std::size_t at) { ++start[at + 1]; });
        }
    }
    for (std::size_t k = 1; k < start.size(); ++k) {
        start[k] += start[k - 1];
    }
    std::vector<std::uint32_t>& members = scratch.members;
    std::vector<std::uint32_t>& fill = scratch.fill;
    members.resize(start.back());
    fill.assign(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const NearbyBox box = NearbyBoxOf(bounds[i]);
        if (box.reach < 0) {
            continue;
        }
        forCells(box, 0, [&](std::size_t at) { members[fill[at]++] = static_cast<std::uint32_t>(i); });
    }
    // Each pair that passes is met from its longer group (the earlier one on equal lengths), whose reach covers
    // it: then it is found once, and only pairs that link are kept.
    std::vector<std::uint32_t>& seen = scratch.seen;
    seen.assign(n, std::numeric_limits<std::uint32_t>::max());
    auto length = [&](std::size_t k) { return Abs64(bounds[k].alongHi - bounds[k].alongLo); };
    for (std::size_t i = 0; i < n; ++i) {
        const NearbyBox a = NearbyBoxOf(bounds[i]);
        if (a.reach < 0) {
            continue;
        }
        const auto self = static_cast<std::uint32_t>(i);
        const std::int64_t own = length(i);
        forCells(a, a.reach, [&](std::size_t at) {
            for (std::uint32_t k = start[at]; k < start[at + 1]; ++k) {
                const std::uint32_t j = members[k];
                if (j == self || seen[j] == self) {
                    continue;
                }
                seen[j] = self;
                const std::int64_t other = length(j);
                if (other > own || (other == own && j < self)) {
                    continue;
                }
                const std::int64_t overlap = AlongOverlap(bounds[i], bounds[j]);
                if (overlap < 0 || (!MayNeighbour(bounds[i], bounds[j], overlap + 64) &&
                                    !MayNeighbour(bounds[j], bounds[i], overlap + 64))) {
                    continue;
                }
                const NearbyLink link = LinkOf(groups, bounds, std::min(self, j), std::max(self, j));
                if (link.Cost() > 0) {
                    links.push_back(link);
                }
            }
        });
    }
    // In order: moved into place by first group where they lie (no second list of them), then each first group's
    // partners sorted.
    std::vector<std::uint32_t>& from = scratch.from;
    from.assign(n + 1, 0);
    for (const NearbyLink& link : links) {
        ++from[link.first + 1];
    }
    for (std::size_t k = 1; k <= n; ++k) {
        from[k] += from[k - 1];
    }
    fill.assign(from.begin(), from.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
        while (fill[k] < from[k + 1]) {
            const std::uint32_t first = links[fill[k]].first;
            if (first == k) {
                ++fill[k];
            } else {
                std::swap(links[fill[k]], links[fill[first]++]);
            }
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::sort(links.begin() + static_cast<std::ptrdiff_t>(from[k]),
                  links.begin() + static_cast<std::ptrdiff_t>(from[k + 1]),
                  [](const NearbyLink& a, const NearbyLink& b) { return a.second < b.second; });
    }
    return links;
}

} // namespace

std::unique_ptr<GroupLinkScratch> MakeGroupLinkScratch() {
    return std::make_unique<NearbyScratch>();
}

GroupLinkList BuildGroupLinks(const std::vector<EdgeGroup*>& groups, GroupLinkScratch* scratch) {
    NearbyScratch callScratch;
    NearbyScratch& lists = scratch != nullptr ? static_cast<NearbyScratch&>(*scratch) : callScratch;
    GroupLinkList links;
    GroupLinkList found;
    std::vector<GroupBounds> bounds;
    bounds.reserve(groups.size());
    for (const EdgeGroup* group : groups) {
        bounds.push_back(BoundsOf(*group));
    }
    const std::vector<NearbyLink>& nearby = NearbyLinks(groups, bounds, lists);
    // At most every link found stays: one list of that size, whose untouched end costs no fresh page, instead of
    // copies as it grows (a noise page keeps a quarter of a million links).
    links.reserve(nearby.size());
    for (std::size_t at = 0; at < nearby.size();) {
        const std::size_t i = nearby[at].first;
        EdgeGroup* g = groups[i];
        found.clear();
        std::int64_t sum = 0;
        for (; at < nearby.size() && nearby[at].first == i; ++at) {
            const NearbyLink& link = nearby[at];
            EdgeGroup* h = groups[link.second];
            found.push_back(link.Forward() ? GroupLink{g, h, link.Cost()} : GroupLink{h, g, link.Cost()});
            sum += link.Cost();
        }
        // With many neighbours only the cheaper ones count: below a quarter or an eighth of the sum.
        const std::size_t n = found.size();
        std::int64_t threshold = std::numeric_limits<std::int64_t>::max();
        if (n >= 13) {
            threshold = sum >> 3;
        } else if (n >= 7) {
            threshold = sum >> 2;
        }
        for (const GroupLink& link : found) {
            if (link.from == g && link.cost <= threshold) {
                links.push_back(link);
            }
        }
        for (const GroupLink& link : found) {
            if (link.to == g && link.cost < threshold) {
                links.push_back(link);
            }
        }
    }
    return links;
}

long FindBestLink(const GroupLinkList& links, const EdgeGroup* group) noexcept {
    long best = -1;
    for (std::size_t k = 0; k < links.size(); ++k) {
        const GroupLink& link = links[k];
        if (link.from != group && link.to != group) {
            continue;
        }
        if (best < 0 || link.cost <= links[static_cast<std::size_t>(best)].cost) {
            best = static_cast<long>(k);
        }
    }
    return best;
}

bool HasLink(const GroupLinkList& links, const EdgeGroup* from, const EdgeGroup* to) noexcept {
    return std::any_of(links.begin(), links.end(),
                       [&](const GroupLink& link) { return link.from == from && link.to == to; });
}

void RemoveLinksBetween(GroupLinkList& links, const EdgeGroup* a, const EdgeGroup* b) noexcept {
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const GroupLink& link) {
                                   return (link.from == a && link.to == b) || (link.from == b && link.to == a);
                               }),
                links.end());
}

namespace {

// The links of one grouping run with each group's own links at hand, so that finding a best link or merging
// two groups touches only the links of the groups involved. Links keep their places in the list (the order
// decides ties and the order of the steps); a removed link is only marked. Each group's links leaving and
// entering it are ranges of two shared lists, in list order: a noise page has a hundred thousand groups, and a
// list of their own for each cost more fresh pages than the work on them.
class LinkGraph {
public:
    explicit LinkGraph(GroupLinkList links) : m_links(std::move(links)), m_alive(m_links.size(), 1) {
        m_live = m_links.size();
        // Records of at most two groups a link; room reserved that is never reached costs no fresh page.
        m_nodes.reserve(2 * m_links.size());
        std::vector<std::uint32_t> ends(2 * m_links.size());
        for (std::size_t k = 0; k < m_links.size(); ++k) {
            ends[2 * k] = SlotOf(m_links[k].from);
            ends[2 * k + 1] = SlotOf(m_links[k].to);
            ++m_nodes[ends[2 * k]].outEnd;
            ++m_nodes[ends[2 * k + 1]].inEnd;
        }
        std::uint32_t out = 0;
        std::uint32_t in = 0;
        for (GroupNode& node : m_nodes) {
            node.outBegin = out;
            out += node.outEnd;
            node.outEnd = node.outBegin;
            node.inBegin = in;
            in += node.inEnd;
            node.inEnd = node.inBegin;
        }
        m_outList.resize(out);
        m_inList.resize(in);
        for (std::size_t k = 0; k < m_links.size(); ++k) {
            m_outList[m_nodes[ends[2 * k]].outEnd++] = static_cast<std::uint32_t>(k);
            m_inList[m_nodes[ends[2 * k + 1]].inEnd++] = static_cast<std::uint32_t>(k);
        }
    }

    bool Empty() const noexcept { return m_live == 0; }
    const GroupLink& Link(long k) const noexcept { return m_links[static_cast<std::size_t>(k)]; }

    // As FindBestLink over the live links, kept per group until its links change.
    long BestLink(const EdgeGroup* group) {
        const std::uint32_t slot = Find(group);
        if (slot == kNone) {
            return -1;
        }
        GroupNode& node = m_nodes[slot];
        if (!node.bestKnown) {
            node.best = -1;
            for (const bool outward : {true, false}) {
                for (const std::size_t k : Live(group, outward)) {
                    if (node.best < 0 || m_links[k].cost < Link(node.best).cost ||
                        (m_links[k].cost == Link(node.best).cost && static_cast<long>(k) > node.best)) {
                        node.best = static_cast<long>(k);
                    }
                }
            }
            node.bestKnown = true;
        }
        return node.best;
    }

    bool Has(const EdgeGroup* from, const EdgeGroup* to) {
        const std::vector<std::size_t>& out = Live(from, true);
        return std::any_of(out.begin(), out.end(), [&](std::size_t k) { return m_links[k].to == to; });
    }

    void Remove(const EdgeGroup* from, const EdgeGroup* to) {
        for (const std::size_t k : Live(from, true)) {
            if (m_links[k].to == to) {
                Kill(k);
            }
        }
    }

    void RemoveBetween(const EdgeGroup* a, const EdgeGroup* b) {
        Remove(a, b);
        Remove(b, a);
    }

    // No link leaves a and none enters b; b's onward links become a's, and a takes b's tracks.
    void Merge(EdgeGroup* a, EdgeGroup* b) {
        RemoveBetween(a, b);
        DropSideLinks(a, true);
        DropSideLinks(b, false);
        std::vector<std::size_t> onward = Live(b, true);
        for (const std::size_t k : onward) {
            m_links[k].from = a;
        }
        // a's record takes b's range where a keeps no link of its own, else a new range holding both, in order.
        const std::vector<std::size_t> own = Live(a, true);
        const std::uint32_t slotB = SlotOf(b);
        const std::uint32_t slotA = SlotOf(a);
        GroupNode& to = m_nodes[slotB];
        GroupNode& from = m_nodes[slotA];
        if (own.empty()) {
            from.outBegin = to.outBegin;
            from.outEnd = to.outEnd;
        } else {
            from.outBegin = static_cast<std::uint32_t>(m_outList.size());
            m_outList.insert(m_outList.end(), own.begin(), own.end());
            m_outList.insert(m_outList.end(), onward.begin(), onward.end());
            from.outEnd = static_cast<std::uint32_t>(m_outList.size());
            std::sort(m_outList.begin() + from.outBegin, m_outList.end());
        }
        from.bestKnown = false;
        to.outEnd = to.outBegin;
        to.bestKnown = false;
        a->Append(*b);
    }

    GroupLinkList LiveLinks() const {
        GroupLinkList links;
        for (std::size_t k = 0; k < m_links.size(); ++k) {
            if (m_alive[k] != 0) {
                links.push_back(m_links[k]);
            }
        }
        return links;
    }

private:
    struct GroupNode {
        std::uint32_t outBegin = 0;
        std::uint32_t outEnd = 0;
        std::uint32_t inBegin = 0;
        std::uint32_t inEnd = 0;
        long best = -1;
        bool bestKnown = false;
        const EdgeGroup* group = nullptr;
    };

    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The group's place among the records; kNone for a group not met before.
    std::uint32_t Find(const EdgeGroup* group) const noexcept {
        const std::uint32_t slot = group->linkSlot;
        return slot < m_nodes.size() && m_nodes[slot].group == group ? slot : kNone;
    }

    // The group's place among the records, a new one (without links) for a group not met before.
    std::uint32_t SlotOf(const EdgeGroup* group) {
        const std::uint32_t found = Find(group);
        if (found != kNone) {
            return found;
        }
        group->linkSlot = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.emplace_back();
        GroupNode& node = m_nodes.back();
        node.outBegin = node.outEnd = static_cast<std::uint32_t>(m_outList.size());
        node.inBegin = node.inEnd = static_cast<std::uint32_t>(m_inList.size());
        node.group = group;
        return group->linkSlot;
    }

    GroupNode& Node(const EdgeGroup* group) { return m_nodes[SlotOf(group)]; }

    // The group's live links leaving it (outward) or entering it, in list order; the group's record is pruned
    // of what no longer belongs to it.
    const std::vector<std::size_t>& Live(const EdgeGroup* group, bool outward) {
        m_scratch.clear();
        const std::uint32_t slot = Find(group);
        if (slot == kNone) {
            return m_scratch;
        }
        GroupNode& node = m_nodes[slot];
        std::vector<std::uint32_t>& list = outward ? m_outList : m_inList;
        const std::uint32_t begin = outward ? node.outBegin : node.inBegin;
        std::uint32_t& end = outward ? node.outEnd : node.inEnd;
        std::uint32_t kept = begin;
        for (std::uint32_t r = begin; r < end; ++r) {
            const std::uint32_t k = list[r];
            if (m_alive[k] != 0 && (outward ? m_links[k].from : m_links[k].to) == group) {
                list[kept++] = k;
                m_scratch.push_back(k);
            }
        }
        end = kept;
        return m_scratch;
    }

    void Kill(std::size_t k) {
        if (m_alive[k] == 0) {
            return;
        }
        m_alive[k] = 0;
        --m_live;
        Node(m_links[k].from).bestKnown = false;
        Node(m_links[k].to).bestKnown = false;
    }

    // Drops every link on one side of g: those leaving it (outward) or entering it. A link between g and a far
    // group F that has a shortcut S around g (S -> g and S -> F outward; g -> S and F -> S inward) takes the
    // shortcuts S -> F (F -> S) and every link between g and F with it.
    void DropSideLinks(EdgeGroup* g, bool outward) {
        auto far = [&](std::size_t k) { return outward ? m_links[k].to : m_links[k].from; };
        auto near = [&](std::size_t k) { return outward ? m_links[k].from : m_links[k].to; };
        auto linked = [&](const EdgeGroup* nearEnd, const EdgeGroup* farEnd) {
            return outward ? Has(nearEnd, farEnd) : Has(farEnd, nearEnd);
        };
        auto unlink = [&](const EdgeGroup* nearEnd, const EdgeGroup* farEnd) {
            if (outward) {
                Remove(nearEnd, farEnd);
            } else {
                Remove(farEnd, nearEnd);
            }
        };
        std::vector<const EdgeGroup*> farGroups;
        for (const std::size_t k : Live(g, outward)) {
            farGroups.push_back(far(k));
        }
        std::vector<const EdgeGroup*> shortcuts;
        for (const EdgeGroup* f : farGroups) {
            if (!linked(g, f)) {
                continue;
            }
            // S on g's other side: S -> g when outward, g -> S when inward.
            shortcuts.clear();
            const std::vector<std::size_t> other = Live(g, !outward);
            for (const std::size_t k : other) {
                if (linked(near(k), f)) {
                    shortcuts.push_back(near(k));
                }
            }
            if (shortcuts.empty()) {
                unlink(g, f);
                continue;
            }
            for (const EdgeGroup* shortcut : shortcuts) {
                unlink(shortcut, f);
            }
            RemoveBetween(g, f);
        }
    }

    GroupLinkList m_links;
    std::vector<char> m_alive;
    std::size_t m_live = 0;
    std::vector<GroupNode> m_nodes;
    std::vector<std::uint32_t> m_outList;
    std::vector<std::uint32_t> m_inList;
    std::vector<std::size_t> m_scratch;
};

} // namespace

void MergeLinkedGroups(GroupLinkList& links, EdgeGroup* from, EdgeGroup* to) {
    LinkGraph graph(std::move(links));
    graph.Merge(from, to);
    links = graph.LiveLinks();
}

namespace {

void DropEmpty(std::vector<EdgeGroup*>& groups) {
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const EdgeGroup* g) { return g->Size() == 0; }),
                 groups.end());
}

} // namespace

void GroupTracks(const std::vector<EdgeTrack*>& tracks, EdgeGroupSet& groups, GroupLinkScratch* scratch) {
    const auto counted =
        static_cast<std::size_t>(std::count_if(tracks.begin(), tracks.end(), [](const EdgeTrack* track) {
            return track != nullptr && track->points.size() > 4;
        }));
    groups.Reserve(counted);
    groups.list.reserve(groups.list.size() + counted);
    for (EdgeTrack* track : tracks) {
        // Short tracks are noise more often than edges.
        if (track != nullptr && track->points.size() > 4) {
            groups.Add(track);
        }
    }
    std::vector<EdgeGroup*>& list = groups.list;
    LinkGraph graph(BuildGroupLinks(list, scratch));
    bool merged = true;
    while (!graph.Empty() && merged) {
        merged = false;
        // Empty groups leave the list as the pass reaches them; a merge examines the same group again.
        std::size_t kept = 0;
        for (EdgeGroup* g : list) {
            while (g->Size() != 0) {
                const long best = graph.BestLink(g);
                if (best < 0) {
                    break;
                }
                const GroupLink link = graph.Link(best);
                const EdgeGroup* other = link.from == g ? link.to : link.from;
                if (graph.BestLink(other) != best) {
                    break;
                }
                graph.Merge(link.from, link.to);
                merged = true;
            }
            if (g->Size() != 0) {
                list[kept++] = g;
            }
        }
        list.resize(kept);
    }
    DropEmpty(list);
}

bool JoinGroups(EdgeGroup& a, EdgeGroup& b, std::int64_t limit) {
    if (a.Size() == 0 || b.Size() == 0 || &a == &b) {
        return false;
    }
    const auto& ta = a.Tracks();
    const auto& tb = b.Tracks();
    const bool rows = a.IsFromRows();
    const bool before = rows ? b.minX + b.maxX < a.minX + a.maxX : b.minY + b.maxY < a.minY + a.maxY;
    if (before) {
        for (std::size_t k = tb.size(); k-- > 0;) {
            const std::int64_t d = TrackDistance(*tb[k], *ta.front());
            if (d > 0) {
                if (d >= limit) {
                    return false;
                }
                a.InsertAt(0, b);
                return true;
            }
        }
    } else {
        for (const EdgeTrack* track : tb) {
            const std::int64_t d = TrackDistance(*ta.back(), *track);
            if (d > 0) {
                if (d >= limit) {
                    return false;
                }
                a.Append(b);
                return true;
            }
        }
    }
    // b lies among a's edges: after the track it is closest to. A track whose points all lie across at or past
    // those of b's first track is at no positive distance from it; one wholly before it is at a positive distance
    // of at least twice the gap, and need not be measured when that already exceeds the closest so far.
    const EdgeGroup::TrackSpan first = b.TrackSpans().front();
    const bool firstRows = tb.front()->IsFromRows();
    const bool firstColumns = tb.front()->IsFromColumns();
    // The group's blocks let whole runs of such tracks be stepped over.
    const int direction = firstRows ? 0 : firstColumns ? 1 : -1;
    long kept = -1;
    std::int64_t keptDistance = 0;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        if (direction >= 0) {
            if (kept < 0) {
                i = a.NextStartingBefore(i, direction, first.hi);
            } else if (first.lo <= first.hi) {
                i = a.NextEndingFrom(i, direction, std::int64_t{first.lo} - keptDistance / 2);
            }
            if (i >= ta.size()) {
                break;
            }
        }
        if ((firstRows && ta[i]->IsFromRows()) || (firstColumns && ta[i]->IsFromColumns())) {
            const EdgeGroup::TrackSpan span = a.TrackSpans()[i];
            if (span.lo >= first.hi) {
                if (kept >= 0) {
                    break;
                }
                continue;
            }
            if (kept >= 0 && span.hi < first.lo && 2 * (std::int64_t{first.lo} - span.hi) > keptDistance) {
                continue;
            }
        }
        const std::int64_t d = TrackDistance(*ta[i], *tb.front());
        if (d > 0) {
            if (kept < 0 || d <= keptDistance) {
                kept = static_cast<long>(i);
                keptDistance = d;
            }
        } else if (kept >= 0) {
            break;
        }
    }
    if (kept < 0) {
        return false;
    }
    a.InsertAt(static_cast<std::size_t>(kept) + 1, b);
    return true;
}

void MergeCompatibleGroups(std::vector<EdgeGroup*>& groups) {
    // Only groups of more than 3 tracks can join another, and no group grows here but one that takes another, of
    // more than 5 tracks: the partners are those of the list that start with 4 or more, in list order.
    std::vector<EdgeGroup*> partners;
    for (EdgeGroup* g : groups) {
        if (g->Size() > 3) {
            partners.push_back(g);
        }
    }
    // The partners' boxes and sizes side by side, so that a look through them for one group reads them in order
    // and visits only the partners that pass the first tests of a join score; their shapes beside them, so that
    // scoring one does not visit its group. Only a join changes them.
    std::vector<JoinBox> boxes;
    std::vector<JoinShape> shapes;
    std::unordered_map<const EdgeGroup*, std::size_t> place;
    bool joined = true;
    while (joined) {
        joined = false;
        boxes.clear();
        shapes.clear();
        place.clear();
        for (std::size_t k = 0; k < partners.size(); ++k) {
            boxes.push_back(BoxOf(*partners[k]));
            shapes.push_back(ShapeOf(*partners[k]));
            place[partners[k]] = k;
        }
        std::size_t kept = 0;
        for (EdgeGroup* a : groups) {
            if (a->Size() == 0) {
                continue;
            }
            bool again = a->Size() > 5;
            while (again) {
                again = false;
                const std::int64_t dx = a->MeanDx();
                const std::int64_t dy = a->MeanDy();
                const bool rows = a->IsFromRows();
                const std::int64_t p = rows ? (Abs64(dx) + dy) / 2 : (dx - Abs64(dy)) / 4;
                const std::int64_t q = rows ? (dy - Abs64(dx)) / 4 : (Abs64(dy) + dx) / 2;
                const JoinBox own = BoxOf(*a);
                const JoinShape ownShape = ShapeOf(*a);
                for (std::size_t k = 0; k < partners.size(); ++k) {
                    const JoinBox& s = boxes[k];
                    const std::int64_t oy = std::min(own.maxY, s.maxY) - std::max(own.minY, s.minY);
                    const std::int64_t ox = std::min(own.maxX, s.maxX) - std::max(own.minX, s.minX);
                    if (!MayJoin(rows, own.size, s.size, ox, oy, p, q)) {
                        continue;
                    }
                    EdgeGroup* b = partners[k];
                    if (b == a) {
                        continue;
                    }
                    const std::int64_t score = JoinScore(own, ownShape, s, shapes[k], rows, p, q);
                    if (score > 0 && JoinGroups(*a, *b, score)) {
                        boxes[k] = BoxOf(*b);
                        shapes[k] = ShapeOf(*b);
                        const auto at = place.find(a);
                        if (at != place.end()) {
                            boxes[at->second] = BoxOf(*a);
                            shapes[at->second] = ShapeOf(*a);
                        }
                        joined = true;
                        again = true;
                        break;
                    }
                }
            }
            groups[kept++] = a;
        }
        groups.resize(kept);
        DropEmpty(partners);
    }
}

void AttachSmallGroups(std::vector<EdgeGroup*>& groups) {
    // Only groups of more than 5 tracks take others, and taking leaves them larger: they are looked through apart.
    std::vector<EdgeGroup*> takers;
    for (EdgeGroup* g : groups) {
        if (g->Size() > 5) {
            takers.push_back(g);
        }
    }
    std::size_t kept = 0;
    for (EdgeGroup* s : groups) {
        if (s->Size() == 0) {
            continue;
        }
        if (s->Size() > 4) {
            groups[kept++] = s;
            continue;
        }
        bool taken = false;
        for (EdgeGroup* g : takers) {
            const std::int64_t oy = std::min(g->maxY, s->maxY) - std::max(g->minY, s->minY);
            const std::int64_t ox = std::min(g->maxX, s->maxX) - std::max(g->minX, s->minX);
            std::int64_t b = 0;
            if (s->IsFromRows()) {
                if (oy < 1) {
                    continue;
                }
                b = oy + (ox >= 1 ? ox >> 2 : 0);
            } else {
                if (ox < 1) {
                    continue;
                }
                b = ox + (oy >= 1 ? oy >> 2 : 0);
            }
            // The small group must lie beside at least 80 % of its own length.
            if (5 * b < 4 * s->Length()) {
                continue;
            }
            const std::int64_t reach = g->Length() / 4;
            const std::int64_t d = TrackDistance(*s->Tracks().back(), *g->Tracks().front());
            if (d >= 1) {
                if (d < reach) {
                    g->InsertAt(0, *s);
                    taken = true;
                }
            } else {
                const std::int64_t e = TrackDistance(*g->Tracks().back(), *s->Tracks().front());
                if (e > 0 && e < reach) {
                    g->Append(*s);
                    taken = true;
                }
            }
            if (taken) {
                break;
            }
        }
        if (!taken) {
            groups[kept++] = s;
        }
    }
    groups.resize(kept);
}

namespace {

int Narrow(std::int64_t v) noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

void EmitCandidates(const std::vector<EdgeGroup*>& groups, Solvaren::BarcodeResultList& candidates) {
    for (EdgeGroup* group : groups) {
        if (group->Size() <= 9) {
            continue;
        }
        const std::int64_t dx = group->MeanDx();
        const std::int64_t dy = group->MeanDy();
        const std::int64_t sx = group->MeanSumX();
        const std::int64_t sy = group->MeanSumY();
        std::int64_t c[8];
        if (group->IsFromRows()) {
            const std::int64_t t = (sy - dy) / 2;
            const std::int64_t b = (sy + dy) / 2;
            const std::int64_t x0 = group->minX;
            const std::int64_t x1 = group->maxX;
            // A zero edge height cannot slant; it would otherwise divide by zero.
            const std::int64_t e = dy != 0 ? Abs64(dx) * (x1 - x0) / (2 * dy) : 0;
            if (dx == 0) {
                const std::int64_t v[8] = {x0, t, x1, t, x1, b, x0, b};
                std::copy(v, v + 8, c);
            } else if (dx > 0) {
                const std::int64_t v[8] = {x0, t + e, x1 - dx, t - e, x1, b - e, x0 + dx, b + e};
                std::copy(v, v + 8, c);
            } else {
                const std::int64_t v[8] = {x0 - dx, t - e, x1, t + e, x1 + dx, b + e, x0, b - e};
                std::copy(v, v + 8, c);
            }
        } else {
            const std::int64_t l = (sx - dx) / 2;
            const std::int64_t r = (sx + dx) / 2;
            const std::int64_t y0 = group->minY;
            const std::int64_t y1 = group->maxY;
            const std::int64_t e = dx != 0 ? Abs64(dy) * (y1 - y0) / (2 * dx) : 0;
            if (dy == 0) {
                const std::int64_t v[8] = {r, y0, r, y1, l, y1, l, y0};
                std::copy(v, v + 8, c);
            } else if (dy > 0) {
                const std::int64_t v[8] = {r + e, y0 + dy, r - e, y1, l - e, y1 - dy, l + e, y0};
                std::copy(v, v + 8, c);
            } else {
                const std::int64_t v[8] = {r - e, y0, r + e, y1 + dy, l + e, y1, l - e, y0 - dy};
                std::copy(v, v + 8, c);
            }
        }
        auto result = std::make_unique<Solvaren::BarcodeResult>();
        result->SetConfidence(30);
        result->SetSkew(0);
        result->SetCheckCharacterCount(0);
        result->SetPoints(IntPoint(Narrow(c[0]), Narrow(c[1])), IntPoint(Narrow(c[2]), Narrow(c[3])),
                          IntPoint(Narrow(c[4]), Narrow(c[5])), IntPoint(Narrow(c[6]), Narrow(c[7])));
        candidates.push_back(std::move(result));
    }
}
