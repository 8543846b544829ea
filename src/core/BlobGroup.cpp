#include "core/BlobGroup.h"

#include "core/Histogram.h"
#include "core/ObjectIds.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <type_traits>
#include <vector>

using Solvaren::ClampToInt64;
using Solvaren::Int128;
using Solvaren::Magnitude;
using Solvaren::Quotient;
using Solvaren::Ratio;

namespace {

Int128 AbsWide(Int128 value) noexcept {
    return value < 0 ? -value : value;
}

// The centre line's length as |dx| + |dy|.
template <class T> T LineLength(const BlobCluster& c) noexcept {
    return Magnitude(T{c.lineEnd.x} - c.lineStart.x) + Magnitude(T{c.lineEnd.y} - c.lineStart.y);
}

// How far the line strays from the offset (mx, my) between the two line centres, less the part P of the
// offset that runs along the group direction.
template <class T> T Misfit(const BlobCluster& c, T mx, T my, T along) noexcept {
    const T cross = (T{c.lineEnd.x} - c.lineStart.x) * my - (T{c.lineEnd.y} - c.lineStart.y) * mx;
    return std::max<T>(0, Magnitude(cross) - along);
}

// Whether a directed join cost may be weighed in 64 bits, given NearOrigin of the two clusters: line ends, boxes
// and widths within 2^28 of 0 and the direction within 2^20. Then no product or sum of it exceeds 2^62.
bool FitsIn64(bool nearA, bool nearB, const IntPoint& direction) noexcept {
    const auto small = [](std::int64_t v) { return static_cast<std::uint64_t>(v) + (std::uint64_t{1} << 20); };
    return nearA && nearB && ((small(direction.x) | small(direction.y)) >> 21) == 0;
}

// A cluster without a line joins nothing whose box lies more than 8 widths away: its one-sided cost's gap is at
// least the box gap + 1. The box gap is the same both ways, so it is formed once for the two sides.
bool BeyondUndirectedReach(const ClusterReach& a, const ClusterReach& b) noexcept {
    const std::int64_t gap = std::max<std::int64_t>(0, a.left - b.right) + std::max<std::int64_t>(0, b.left - a.right) +
                             std::max<std::int64_t>(0, b.top - a.bottom) + std::max<std::int64_t>(0, a.top - b.bottom);
    return (a.length == 0 && gap + 1 > 8 * a.width) || (b.length == 0 && gap + 1 > 8 * b.width);
}

// Along a direction, with neither line due a refit: a side without a line, or boxes more than 8 line lengths
// apart, cost 0 whatever the lines' fit.
bool BeyondDirectedReach(const ClusterReach& a, const ClusterReach& b) noexcept {
    if (a.refittable || b.refittable) {
        return false;
    }
    const std::int64_t gap = std::max({std::int64_t{0}, b.top - a.bottom, a.top - b.bottom}) +
                             std::max({std::int64_t{0}, b.left - a.right, a.left - b.right});
    return a.length == 0 || b.length == 0 || gap > 8 * std::max(a.length, b.length);
}

} // namespace

bool BeyondReach(const ClusterReach& a, const ClusterReach& b, bool directed) noexcept {
    if (!a.usable || !b.usable) {
        return false;
    }
    return directed ? BeyondDirectedReach(a, b) : BeyondUndirectedReach(a, b);
}

namespace {

// The boxes of some usable reaches in square cells of 2^shift pixels: each cell lists, in ascending order, the
// indices of the boxes that touch it. Made for one pass over a fixed list of reaches.
class BoxGrid {
public:
    // The boxes of reaches[i] for each i of indices (ascending); cells about a quarter of the radius the searches
    // reach out by, fewer of them for a few boxes spread far.
    BoxGrid(const std::vector<ClusterReach>& reaches, const std::vector<std::uint32_t>& indices, std::int64_t radius) {
        if (indices.empty()) {
            return;
        }
        std::int64_t right = 0;
        std::int64_t bottom = 0;
        for (std::size_t n = 0; n < indices.size(); ++n) {
            const ClusterReach& r = reaches[indices[n]];
            m_left = n == 0 ? std::min(r.left, r.right) : std::min({m_left, r.left, r.right});
            m_top = n == 0 ? std::min(r.top, r.bottom) : std::min({m_top, r.top, r.bottom});
            right = n == 0 ? std::max(r.left, r.right) : std::max({right, r.left, r.right});
            bottom = n == 0 ? std::max(r.top, r.bottom) : std::max({bottom, r.top, r.bottom});
        }
        while (m_shift < 42 && ((std::int64_t{1} << m_shift) < radius / 4 ||
                                Cells(right - m_left, bottom - m_top) > 4 * indices.size() + 64)) {
            ++m_shift;
        }
        m_columns = ((right - m_left) >> m_shift) + 1;
        m_rows = ((bottom - m_top) >> m_shift) + 1;
        m_start.assign(static_cast<std::size_t>(m_columns * m_rows) + 1, 0);
        const auto eachCell = [&](const ClusterReach& r, auto&& use) {
            const std::int64_t c0 = (std::min(r.left, r.right) - m_left) >> m_shift;
            const std::int64_t c1 = (std::max(r.left, r.right) - m_left) >> m_shift;
            const std::int64_t r0 = (std::min(r.top, r.bottom) - m_top) >> m_shift;
            const std::int64_t r1 = (std::max(r.top, r.bottom) - m_top) >> m_shift;
            for (std::int64_t row = r0; row <= r1; ++row) {
                for (std::int64_t column = c0; column <= c1; ++column) {
                    use(static_cast<std::size_t>(row * m_columns + column));
                }
            }
        };
        for (const std::uint32_t i : indices) {
            eachCell(reaches[i], [this](std::size_t cell) { ++m_start[cell + 1]; });
        }
        for (std::size_t cell = 1; cell < m_start.size(); ++cell) {
            m_start[cell] += m_start[cell - 1];
        }
        m_entries.resize(m_start.back());
        std::vector<std::uint32_t> filled(m_start.begin(), m_start.end() - 1);
        for (const std::uint32_t i : indices) {
            eachCell(reaches[i], [&](std::size_t cell) { m_entries[filled[cell]++] = i; });
        }
    }

    // visit(i) for each listed index below limit in every cell within reach of a's box, the x and y gaps summed
    // as the reach tests sum them: a box within reach of a's box touches such a cell (where its point nearest to
    // a's box lies), and one in several of those cells comes once for each. reach is not negative.
    template <class Visit>
    void Search(const ClusterReach& a, std::int64_t reach, std::uint32_t limit, Visit&& visit) const {
        const std::int64_t boxLeft = std::min(a.left, a.right);
        const std::int64_t boxTop = std::min(a.top, a.bottom);
        const std::int64_t boxRight = std::max(a.left, a.right);
        const std::int64_t boxBottom = std::max(a.top, a.bottom);
        const std::int64_t left = boxLeft - reach;
        const std::int64_t top = boxTop - reach;
        const std::int64_t right = boxRight + reach;
        const std::int64_t bottom = boxBottom + reach;
        if (m_entries.empty() || right < m_left || bottom < m_top) {
            return;
        }
        // A box given with its sides swapped is searched over the whole square.
        const bool summed = a.left <= a.right && a.top <= a.bottom;
        const std::int64_t side = std::int64_t{1} << m_shift;
        const std::int64_t c0 = left < m_left ? 0 : (left - m_left) >> m_shift;
        const std::int64_t r0 = top < m_top ? 0 : (top - m_top) >> m_shift;
        const std::int64_t c1 = std::min((right - m_left) >> m_shift, m_columns - 1);
        const std::int64_t r1 = std::min((bottom - m_top) >> m_shift, m_rows - 1);
        for (std::int64_t row = r0; row <= r1; ++row) {
            const std::int64_t y0 = m_top + row * side;
            const std::int64_t gapY = std::max({std::int64_t{0}, y0 - boxBottom, boxTop - (y0 + side - 1)});
            if (summed && gapY > reach) {
                continue;
            }
            for (std::int64_t column = c0; column <= c1; ++column) {
                const std::int64_t x0 = m_left + column * side;
                if (summed && gapY + std::max({std::int64_t{0}, x0 - boxRight, boxLeft - (x0 + side - 1)}) > reach) {
                    continue;
                }
                const auto cell = static_cast<std::size_t>(row * m_columns + column);
                for (std::uint32_t e = m_start[cell]; e < m_start[cell + 1] && m_entries[e] < limit; ++e) {
                    visit(m_entries[e]);
                }
            }
        }
    }

private:
    std::uint64_t Cells(std::int64_t width, std::int64_t height) const noexcept {
        const auto columns = static_cast<std::uint64_t>(width >> m_shift) + 1;
        const auto rows = static_cast<std::uint64_t>(height >> m_shift) + 1;
        return columns > 0xffffffff || rows > 0xffffffff ? ~std::uint64_t{0} : columns * rows;
    }

    std::int64_t m_left = 0;
    std::int64_t m_top = 0;
    int m_shift = 2;
    std::int64_t m_columns = 0;
    std::int64_t m_rows = 0;
    std::vector<std::uint32_t> m_start;
    std::vector<std::uint32_t> m_entries;
};

// The vote bin of an angle in radians: ten bins per radian, the horizontal at 16.
int AngleBin(double radians, double offset) noexcept {
    return std::clamp(Solvaren::TruncToInt(radians * 10 + offset + 16), 0, 32);
}

} // namespace

bool BlobGroup::IsNear(const BlobCluster& k, bool wide) const noexcept {
    const Int128 limit = wide ? 5 : 4;
    const Int128 byHeight = 4 * std::min<Int128>(Int128{k.bottom} - k.top, limit);
    const Int128 byWidth = 4 * std::min<Int128>(Int128{k.right} - k.left, limit);
    const auto far = [](Int128 gap, Int128 allowed) { return gap >= 1 && gap > allowed; };
    return !far(Int128{left} - k.right, byHeight) && !far(Int128{k.left} - right, byHeight) &&
           !far(Int128{k.top} - bottom, byWidth) && !far(Int128{top} - k.bottom, byWidth);
}

namespace {

// group.IsNear(k, wide), clearing *otherLimitAgrees when the other gap limit tells otherwise.
bool IsNearNoting(const BlobGroup& group, const BlobCluster& k, bool wide, bool* otherLimitAgrees) noexcept {
    const bool near = group.IsNear(k, wide);
    if (otherLimitAgrees != nullptr && *otherLimitAgrees && group.IsNear(k, !wide) != near) {
        *otherLimitAgrees = false;
    }
    return near;
}

} // namespace

void BlobGroup::Add(std::unique_ptr<BlobCluster> k) {
    if (!k) {
        return;
    }
    TakeInBox(*this, *k, members.empty());
    members.push_back(std::move(k));
}

void BlobGroup::Absorb(BlobGroup* other) {
    if (other == nullptr || other == this) {
        return;
    }
    if (!other->members.empty()) {
        TakeInBox(*this, *other, members.empty());
    }
    members.reserve(members.size() + other->members.size());
    for (auto& member : other->members) {
        members.push_back(std::move(member));
    }
    other->members.clear();
    for (const BlobPair& pair : other->pairs) {
        pairs.push_back(pair);
    }
    other->pairs.clear();
}

void BlobGroup::DeleteCluster(const BlobCluster* k) {
    const auto found =
        std::find_if(members.begin(), members.end(), [k](const auto& member) { return member.get() == k; });
    if (found != members.end()) {
        members.erase(found);
    }
}

namespace {

// ClusterSizeRatio, in 64 bits while FitsIn64 holds (refits move lines, not boxes).
template <class T> std::int64_t SizeRatio(const BlobCluster& a, const BlobCluster& b) noexcept {
    if constexpr (std::is_same_v<T, Int128>) {
        return ClusterSizeRatio(a, b);
    } else {
        return a.members.empty() || b.members.empty() ? 0 : ClusterSizeRatioNearOrigin(a, b);
    }
}

} // namespace

template <class T>
std::optional<std::int64_t> DirectedJoinCost(const IntPoint& direction, BlobCluster* a, BlobCluster* b, bool& refittedA,
                                             bool& refittedB, bool& nearA, bool& nearB) {
    const T dx = direction.x;
    const T dy = direction.y;
    // Each side is refitted at most once: a fit that cannot be made leaves the deviation as it was.
    T lengthA, lengthB, misfitA, misfitB;
    while (true) {
        if constexpr (!std::is_same_v<T, Int128>) {
            if (!FitsIn64(nearA, nearB, direction)) {
                return std::nullopt;
            }
        }
        lengthA = LineLength<T>(*a);
        lengthB = LineLength<T>(*b);
        // A cluster without a line (fresh, or merged from two coincident points) gives no measure.
        if (lengthA == 0 || lengthB == 0) {
            return 0;
        }
        const T mx = (T{a->lineStart.x} + a->lineEnd.x) - (T{b->lineStart.x} + b->lineEnd.x);
        const T my = (T{a->lineStart.y} + a->lineEnd.y) - (T{b->lineStart.y} + b->lineEnd.y);
        const T along = Ratio<T>(Magnitude(dx * mx) + Magnitude(dy * my), Magnitude(dx) + Magnitude(dy));
        misfitA = Misfit<T>(*a, mx, my, along);
        misfitB = Misfit<T>(*b, mx, my, along);
        const T lengths = lengthA + lengthB;
        const T w = Ratio<T>(3 * (lengthA * a->width + lengthB * b->width), 2 * lengths);
        const T limit = w + Ratio<T>(along * w, lengths) / 2;
        // Whether misfit / length, truncated, lies below the limit; the misfit is not negative and the length
        // positive, so that is misfit < limit * length. In 64 bits the limit lies within 2^59 and the length
        // within 2^30, so the product fits 128 bits; in 128 bits the quotient itself is compared.
        const auto fits = [&limit](T misfit, T length) {
            if constexpr (std::is_same_v<T, Int128>) {
                return Quotient(misfit, length) < limit;
            } else {
                return Int128{misfit} < Int128{limit} * length;
            }
        };
        const bool fitsA = fits(misfitA, lengthA);
        const bool fitsB = fits(misfitB, lengthB);
        if (fitsA && fitsB) {
            break;
        }
        if (a->deviation > 0 && !refittedA) {
            a->FitCentreLine(direction.x * std::int64_t{1024}, direction.y * std::int64_t{1024});
            refittedA = true;
            nearA = NearOrigin(*a);
            nearB = NearOrigin(*b);
            continue;
        }
        if (b->deviation > 0 && !refittedB) {
            b->FitCentreLine(direction.x * std::int64_t{1024}, direction.y * std::int64_t{1024});
            refittedB = true;
            nearA = NearOrigin(*a);
            nearB = NearOrigin(*b);
            continue;
        }
        if (!fitsA && !fitsB) {
            return 0;
        }
        // The spread lies within 2^32 in 64 bits.
        const T spread = lengths + 4 * (T{a->width} + b->width);
        if (spread <= 0 || !fits(misfitA + misfitB, spread)) {
            return 0;
        }
        break;
    }
    const T gap = std::max<T>({0, T{b->top} - a->bottom, T{a->top} - b->bottom}) +
                  std::max<T>({0, T{b->left} - a->right, T{a->left} - b->right});
    if (gap > 8 * std::max(lengthA, lengthB)) {
        return 0;
    }
    const std::int64_t ratio = SizeRatio<T>(*a, *b);
    if (ratio == 0) {
        return 0;
    }
    return ClampToInt64(Int128{Ratio<T>(misfitA + misfitB, lengthA + lengthB) + gap + (ratio - 1) * gap / 8 + 1});
}

template std::optional<std::int64_t> DirectedJoinCost<Int128>(const IntPoint&, BlobCluster*, BlobCluster*, bool&, bool&,
                                                              bool&, bool&);

namespace {

// What the directed join cost reads of a cluster near the origin whose line no refit changes (no deviation), in
// 64 bits: read once, it serves every pair of the cluster.
struct FixedSide {
    std::int64_t lineX; // lineEnd - lineStart
    std::int64_t lineY;
    std::int64_t length; // |lineX| + |lineY|
    std::int64_t sumX;   // lineStart + lineEnd
    std::int64_t sumY;
    std::int64_t width;
    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    std::int64_t perBlob; // box area per blob, 0 without blobs (such a cluster joins nothing)

    FixedSide() = default;
    explicit FixedSide(const BlobCluster& c) noexcept
        : lineX(std::int64_t{c.lineEnd.x} - c.lineStart.x), lineY(std::int64_t{c.lineEnd.y} - c.lineStart.y),
          length(Magnitude(lineX) + Magnitude(lineY)), sumX(std::int64_t{c.lineStart.x} + c.lineEnd.x),
          sumY(std::int64_t{c.lineStart.y} + c.lineEnd.y), width(c.width), top(c.top), bottom(c.bottom), left(c.left),
          right(c.right), perBlob(c.members.empty() ? 0 : AreaPerBlobNearOrigin(c)) {}
};

// DirectedJoinCost in 64 bits for two sides that no refit touches, while FitsIn64 holds. Nothing changes on the
// way, so the cheap refusals (a side without a line, sizes too unlike, boxes too far apart) come before the fit of
// the lines: the cost is the same.
std::int64_t FixedSidesCost(const IntPoint& direction, const FixedSide& a, const FixedSide& b) noexcept {
    if (a.length == 0 || b.length == 0) {
        return 0;
    }
    const std::int64_t ratio = SizeRatioOfAreas(a.perBlob, b.perBlob);
    if (ratio == 0) {
        return 0;
    }
    const std::int64_t gap = std::max({std::int64_t{0}, b.top - a.bottom, a.top - b.bottom}) +
                             std::max({std::int64_t{0}, b.left - a.right, a.left - b.right});
    if (gap > 8 * std::max(a.length, b.length)) {
        return 0;
    }
    const std::int64_t dx = direction.x;
    const std::int64_t dy = direction.y;
    const std::int64_t mx = a.sumX - b.sumX;
    const std::int64_t my = a.sumY - b.sumY;
    const std::int64_t along = (Magnitude(dx * mx) + Magnitude(dy * my)) / (Magnitude(dx) + Magnitude(dy));
    const std::int64_t misfitA = std::max<std::int64_t>(0, Magnitude(a.lineX * my - a.lineY * mx) - along);
    const std::int64_t misfitB = std::max<std::int64_t>(0, Magnitude(b.lineX * my - b.lineY * mx) - along);
    const std::int64_t lengths = a.length + b.length;
    const std::int64_t w = 3 * (a.length * a.width + b.length * b.width) / (2 * lengths);
    const Int128 limit = w + along * w / lengths / 2;
    const bool fitsA = misfitA < limit * a.length;
    const bool fitsB = misfitB < limit * b.length;
    if (!fitsA || !fitsB) {
        const std::int64_t spread = lengths + 4 * (a.width + b.width);
        if ((!fitsA && !fitsB) || spread <= 0 || !(misfitA + misfitB < limit * spread)) {
            return 0;
        }
    }
    return (misfitA + misfitB) / lengths + gap + (ratio - 1) * gap / 8 + 1;
}

// The fixed sides of the latest two clusters weighed, read again for the next pair of either. A cluster without a
// deviation is never refitted, so its side stays true while its pairs are weighed.
class RecentSides {
public:
    // The side of c, when it has no deviation and lies within 64-bit reach along the direction; else null. other is
    // the pair's other cluster, whose side is kept.
    const FixedSide* Of(const BlobCluster* c, const BlobCluster* other, const IntPoint& direction) {
        for (const Entry& entry : m_entries) {
            if (entry.cluster == c && entry.usable) {
                return &entry.side;
            }
        }
        // A cluster with a deviation may lose it to a refit: it is looked at anew each time.
        Entry& entry = m_entries[0].cluster == other ? m_entries[1] : m_entries[0];
        entry.cluster = c;
        entry.usable = c->deviation <= 0 && FitsIn64(NearOrigin(*c), true, direction);
        if (entry.usable) {
            entry.side = FixedSide(*c);
        }
        return entry.usable ? &entry.side : nullptr;
    }

private:
    struct Entry {
        const BlobCluster* cluster = nullptr;
        bool usable = false;
        FixedSide side;
    };
    std::array<Entry, 2> m_entries{};
};

// The directed join cost of a and b, with NearOrigin of each known and kept up to date through the refits.
std::int64_t DirectedCost(const IntPoint& direction, BlobCluster* a, BlobCluster* b, bool& nearA, bool& nearB) {
    bool refittedA = false;
    bool refittedB = false;
    if (const auto cost = DirectedJoinCost<std::int64_t>(direction, a, b, refittedA, refittedB, nearA, nearB)) {
        return *cost;
    }
    return *DirectedJoinCost<Int128>(direction, a, b, refittedA, refittedB, nearA, nearB);
}

// A bound on the sums of the radii that set the grid's cells: no more than a hint is needed.
constexpr std::int64_t kRadiiCap = std::int64_t{1} << 52;

// The most pairs that CollectNearPairs makes room for in one list before filling it (room never touched costs
// no memory; copies left behind by a growing list do, as the heap seldom reuses them).
constexpr std::size_t kReservedPairs = std::size_t{1} << 20;

// Members from which CollectPairs looks up the near ones in a grid.
constexpr std::size_t kGriddedMembers = 48;

// CollectPairs along a direction, the members' boxes put in a grid.
int CollectNearPairs(BlobGroup& group, const std::vector<ClusterReach>& reaches) {
    // Along the direction two members with lines, neither due a refit, join only within 8 lengths of the longer
    // line: the member with that line finds the other in a grid (of two equal lines, the earlier one). Members
    // due a refit, or too far out for the reach tests, pair with every member; members without a line with
    // those alone.
    const auto n = static_cast<std::uint32_t>(group.members.size());
    std::vector<std::uint32_t> gridded;
    std::vector<std::uint32_t> open;
    std::int64_t radii = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const ClusterReach& r = reaches[i];
        if (!r.usable || r.refittable) {
            open.push_back(i);
        } else if (r.length > 0) {
            gridded.push_back(i);
            radii = std::min(radii + 8 * r.length, kRadiiCap);
        }
    }
    // The grid holds the gridded members ranked by line length, the later of two equal lines first: the members
    // that one finds are those ranked below it.
    std::sort(gridded.begin(), gridded.end(), [&reaches](std::uint32_t a, std::uint32_t b) {
        return reaches[a].length != reaches[b].length ? reaches[a].length < reaches[b].length : a > b;
    });
    const auto m = static_cast<std::uint32_t>(gridded.size());
    std::vector<ClusterReach> ranked;
    ranked.reserve(m);
    std::vector<std::uint32_t> ranks(m);
    for (std::uint32_t r = 0; r < m; ++r) {
        ranked.push_back(reaches[gridded[r]]);
        ranks[r] = r;
    }
    const BoxGrid grid(ranked, ranks, m == 0 ? 0 : radii / static_cast<std::int64_t>(m));
    // Room for every pair of gridded members, so that the near ones never grow by copies. The room for their
    // second members comes first, below them, and the list of pairs later takes the near ones' room.
    const std::size_t gridPairs = std::min<std::size_t>(std::size_t{m} * (m - std::min(m, 1u)) / 2, kReservedPairs);
    std::vector<std::uint32_t> second;
    second.reserve(gridPairs);
    std::vector<std::uint64_t> near;
    near.reserve(gridPairs);
    std::vector<std::uint32_t> seen(m, m);
    for (std::uint32_t r = 0; r < m; ++r) {
        const std::uint32_t i = gridded[r];
        const ClusterReach& a = ranked[r];
        const std::int64_t reach = 8 * a.length;
        grid.Search(a, reach, r, [&](std::uint32_t s) {
            if (seen[s] == r) {
                return;
            }
            seen[s] = r;
            if (!BeyondReach(a, ranked[s], true)) {
                const std::uint32_t j = gridded[s];
                near.push_back(std::uint64_t{std::min(i, j)} << 32 | std::max(i, j));
            }
        });
    }
    // The pairs by their first member, each one's partners in order.
    std::vector<std::uint32_t> start(std::size_t{n} + 1, 0);
    for (const std::uint64_t pair : near) {
        ++start[(pair >> 32) + 1];
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        start[i + 1] += start[i];
    }
    second.resize(near.size());
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
    for (const std::uint64_t pair : near) {
        second[filled[pair >> 32]++] = static_cast<std::uint32_t>(pair);
    }
    // The list of pairs grows next, to at most this many more: the near ones make way for it, and it gets its room
    // once.
    const std::size_t most = near.size() + open.size() * std::size_t{n};
    std::vector<std::uint64_t>().swap(near);
    if (most <= kReservedPairs) {
        group.pairs.Items().reserve(group.pairs.size() + most);
    }
    // Only a refit changes a member here, and the costs tell NearOrigin anew after one.
    std::vector<char> nearOrigin(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        nearOrigin[i] = NearOrigin(*group.members[i]);
    }
    // Members that no refit touches, weighed in 64 bits, are read once.
    std::vector<FixedSide> sides;
    std::vector<char> fixed(n, 0);
    sides.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const BlobCluster& member = *group.members[i];
        fixed[i] = member.deviation <= 0 && FitsIn64(nearOrigin[i] != 0, true, group.direction);
        sides.push_back(fixed[i] != 0 ? FixedSide(member) : FixedSide());
    }
    std::size_t nextOpen = 0;
    std::vector<std::uint32_t> partners;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The partners of i after it, in order: from the grid, and the open members.
        partners.clear();
        while (nextOpen < open.size() && open[nextOpen] <= i) {
            ++nextOpen;
        }
        if (nextOpen > 0 && open[nextOpen - 1] == i) {
            for (std::uint32_t j = i + 1; j < n; ++j) {
                partners.push_back(j);
            }
        } else {
            const auto first = second.begin() + start[i];
            const auto last = second.begin() + start[i + 1];
            std::sort(first, last);
            std::merge(first, last, open.begin() + static_cast<std::ptrdiff_t>(nextOpen), open.end(),
                       std::back_inserter(partners));
        }
        for (const std::uint32_t j : partners) {
            std::int64_t cost = 0;
            if (fixed[i] != 0 && fixed[j] != 0) {
                cost = FixedSidesCost(group.direction, sides[i], sides[j]);
            } else {
                bool nearI = nearOrigin[i] != 0;
                bool nearJ = nearOrigin[j] != 0;
                cost = DirectedCost(group.direction, group.members[i].get(), group.members[j].get(), nearI, nearJ);
                nearOrigin[i] = nearI;
                nearOrigin[j] = nearJ;
            }
            if (cost > 0) {
                group.pairs.push_back(
                    BlobPair{group.members[i].get(), group.members[j].get(), cost, Solvaren::NextBlobPairId()});
            }
        }
        if (group.deadline.HasPassed()) {
            return Solvaren::kStatusTimeLimit;
        }
    }
    return Solvaren::kStatusOk;
}

} // namespace

std::int64_t BlobGroup::JoinCost(BlobCluster* a, BlobCluster* b) const {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    if (!direction.IsNonZero()) {
        return MutualJoinCost(*a, *b);
    }
    bool nearA = NearOrigin(*a);
    bool nearB = NearOrigin(*b);
    return DirectedCost(direction, a, b, nearA, nearB);
}

int BlobGroup::MergePair(const BlobPair& p) {
    if (p.first == nullptr || p.second == nullptr) {
        return Solvaren::kStatusOk;
    }
    if (direction.IsNonZero()) {
        p.first->MergeAlong(p.second, direction);
    } else {
        p.first->MergeByBounds(p.second);
    }
    return Solvaren::kStatusOk;
}

int BlobGroup::CollectPairs() {
    // Most members lie far apart: their boxes, read once, tell so without the cost.
    std::vector<ClusterReach> reaches;
    reaches.reserve(members.size());
    for (const auto& member : members) {
        reaches.emplace_back(*member);
    }
    const bool directed = direction.IsNonZero();
    if (directed && members.size() >= kGriddedMembers && members.size() < 0xffffffff) {
        return CollectNearPairs(*this, reaches);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
            // Only a member due a refit changes here, and its pairs are never skipped.
            if (BeyondReach(reaches[i], reaches[j], directed)) {
                continue;
            }
            const std::int64_t cost = JoinCost(members[i].get(), members[j].get());
            if (cost > 0) {
                pairs.push_back(BlobPair{members[i].get(), members[j].get(), cost, Solvaren::NextBlobPairId()});
            }
        }
        if (deadline.HasPassed()) {
            return Solvaren::kStatusTimeLimit;
        }
    }
    return Solvaren::kStatusOk;
}

int BlobGroup::RescorePairs(BlobPairList& list) {
    std::vector<BlobPair>& items = list.Items();
    std::size_t kept = 0;
    std::size_t done = 0;
    int status = Solvaren::kStatusOk;
    // The pairs moved after a merge share the merged cluster: its side is read once.
    RecentSides recent;
    const bool directed = direction.IsNonZero();
    while (done < items.size()) {
        BlobPair pair = items[done++];
        const FixedSide* first = nullptr;
        const FixedSide* second = nullptr;
        if (directed && pair.first != nullptr && pair.second != nullptr) {
            first = recent.Of(pair.first, pair.second, direction);
            second = first != nullptr ? recent.Of(pair.second, pair.first, direction) : nullptr;
        }
        pair.cost = first != nullptr && second != nullptr ? FixedSidesCost(direction, *first, *second)
                                                          : JoinCost(pair.first, pair.second);
        if (pair.cost <= 0) {
            continue;
        }
        items[kept++] = pair;
        if (deadline.HasPassed()) {
            status = Solvaren::kStatusTimeLimit;
            break;
        }
    }
    // Pairs not reached yet stay as they were.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.begin() + static_cast<std::ptrdiff_t>(done));
    return status;
}

int BlobGroup::FindDominantDirection() {
    direction = IntPoint();
    if (members.empty()) {
        return Solvaren::kStatusOk;
    }
    Solvaren::Histogram votes;
    votes.Allocate(33);
    for (const auto& member : members) {
        if (member->HasLine()) {
            // The line turned to point towards +x; image y points down.
            const Int128 x = AbsWide(Int128{member->lineStart.x} - member->lineEnd.x);
            Int128 y = Int128{member->lineStart.y} - member->lineEnd.y;
            if (member->lineStart.x < member->lineEnd.x) {
                y = -y;
            }
            votes.AddToBin(AngleBin(std::atan2(static_cast<double>(y), static_cast<double>(x)), 0), 1);
        }
        if (deadline.HasPassed()) {
            return Solvaren::kStatusTimeLimit;
        }
    }
    for (const BlobPair& pair : pairs) {
        if (pair.first == nullptr || pair.second == nullptr) {
            continue;
        }
        const Int128 ax = (Int128{pair.first->left} + pair.first->right) / 2;
        const Int128 ay = (Int128{pair.first->top} + pair.first->bottom) / 2;
        const Int128 bx = (Int128{pair.second->left} + pair.second->right) / 2;
        const Int128 by = (Int128{pair.second->top} + pair.second->bottom) / 2;
        // From the centre with the smaller x to the other; from the second to the first on equal x.
        const bool fromFirst = ax < bx;
        const Int128 vx = fromFirst ? bx - ax : ax - bx;
        const Int128 vy = fromFirst ? by - ay : ay - by;
        votes.AddToBin(AngleBin(std::atan2(static_cast<double>(vy), static_cast<double>(vx)), 0.7852), 1);
        if (deadline.HasPassed()) {
            return Solvaren::kStatusTimeLimit;
        }
    }
    votes.FindPeaks(1, 1);
    if (const Solvaren::HistogramPeak* peak = votes.GetPeak(0)) {
        const std::int64_t bin = peak->lastTopIndex;
        direction.SetDirection(16 - std::abs(bin - 16), bin - 16);
    }
    if (direction.IsNonZero()) {
        for (const auto& member : members) {
            member->SetDirection(direction);
        }
    }
    return Solvaren::kStatusOk;
}

int BlobGroup::MoveClusterTo(const BlobCluster* k, BlobGroup* target) {
    if (k == nullptr || target == nullptr || target == this) {
        return Solvaren::kStatusOk;
    }
    for (auto member = members.begin(); member != members.end(); ++member) {
        if ((*member)->id == k->id) {
            std::unique_ptr<BlobCluster> moved = std::move(*member);
            members.erase(member);
            target->Add(std::move(moved));
            RecomputeBounds();
            return Solvaren::kStatusOk;
        }
        if (deadline.HasPassed()) {
            return Solvaren::kStatusTimeLimit;
        }
    }
    return Solvaren::kStatusOk;
}

void BlobGroup::RecomputeBounds() noexcept {
    if (members.empty()) {
        return;
    }
    TakeInBox(*this, *members.front(), true);
    for (const auto& member : members) {
        TakeInBox(*this, *member);
    }
}

void CheapestJoinList::Insert(std::int64_t cost, BlobCluster* cluster) noexcept {
    int position = 0;
    while (position < m_count && m_entries[static_cast<std::size_t>(position)].cost <= cost) {
        ++position;
    }
    if (position >= kCapacity) {
        return;
    }
    const int last = std::min(m_count, kCapacity - 1);
    for (int i = last; i > position; --i) {
        m_entries[static_cast<std::size_t>(i)] = m_entries[static_cast<std::size_t>(i - 1)];
    }
    m_entries[static_cast<std::size_t>(position)] = Entry{cost, cluster};
    m_count = std::min(m_count + 1, kCapacity);
}

int BlobGroupList::AddCluster(std::unique_ptr<BlobCluster> k, Solvaren::Deadline deadline, bool wide,
                              bool* otherLimitAgrees) {
    if (!k) {
        return Solvaren::kStatusOk;
    }
    CheapestJoinList cheapest;
    BlobGroup* chosen = nullptr;
    for (std::size_t i = 0; i < groups.size();) {
        BlobGroup& group = *groups[i];
        bool joins = false;
        if (!group.members.empty() && IsNearNoting(group, *k, wide, otherLimitAgrees)) {
            const ClusterReach reach(*k);
            for (const auto& member : group.members) {
                if (BeyondReach(reach, ClusterReach(*member), group.direction.IsNonZero())) {
                    continue;
                }
                const std::int64_t cost = group.JoinCost(k.get(), member.get());
                if (cost > 0) {
                    cheapest.Insert(cost, member.get());
                    joins = true;
                }
            }
        }
        if (!joins) {
            ++i;
            continue;
        }
        // Every entry so far, from earlier groups too, becomes a pair of this group.
        for (int e = 0; e < cheapest.Count(); ++e) {
            group.pairs.push_back(BlobPair{k.get(), cheapest[e].cluster, cheapest[e].cost, Solvaren::NextBlobPairId()});
        }
        if (chosen == nullptr) {
            chosen = &group;
            ++i;
        } else {
            chosen->Absorb(&group);
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (chosen != nullptr) {
        chosen->Add(std::move(k));
    } else {
        auto group = std::make_unique<BlobGroup>(deadline);
        group->Add(std::move(k));
        groups.push_back(std::move(group));
    }
    return Solvaren::kStatusOk;
}

int BlobGroupList::AddClusters(std::vector<std::unique_ptr<BlobCluster>> clusters, Solvaren::Deadline deadline,
                               bool wide, bool* otherLimitAgrees) {
    const bool gridded = groups.empty() && clusters.size() < 0xffffffff &&
                         std::none_of(clusters.begin(), clusters.end(), [](const auto& k) { return k == nullptr; });
    if (!gridded) {
        for (auto& k : clusters) {
            AddCluster(std::move(k), deadline, wide, otherLimitAgrees);
            if (deadline.HasPassed()) {
                return Solvaren::kStatusTimeLimit;
            }
        }
        return Solvaren::kStatusOk;
    }
    // Every group made here has no direction, so a member is tested as AddCluster tests it. Without a line, a
    // new cluster joins nothing more than 8 of its widths away: the grid gives the members within that reach,
    // and the few too far out for the reach tests are tested always. A cluster with a line is tested against
    // every member.
    const auto n = static_cast<std::uint32_t>(clusters.size());
    std::vector<BlobCluster*> cluster(n);
    std::vector<ClusterReach> reaches;
    reaches.reserve(n);
    std::vector<std::uint32_t> usable;
    std::vector<std::uint32_t> loose;
    std::int64_t radii = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        cluster[k] = clusters[k].get();
        const ClusterReach& r = reaches.emplace_back(*cluster[k]);
        (r.usable ? usable : loose).push_back(k);
        radii = std::min(radii + (r.usable ? 8 * std::max<std::int64_t>(r.width, 0) : 0), kRadiiCap);
    }
    const BoxGrid grid(reaches, usable, usable.empty() ? 0 : radii / static_cast<std::int64_t>(usable.size()));
    // Each cluster's group (numbered in the order the groups were made, which is their order in the list) and
    // place among its members; the clusters of each group in member order.
    struct Place {
        std::uint32_t group;
        std::uint32_t member;
    };
    std::vector<Place> places(n);
    std::vector<std::vector<std::uint32_t>> membersOf;
    std::vector<BlobGroup*> groupOf;
    std::vector<std::uint32_t> seen(n, n);
    std::vector<std::uint64_t> near;
    for (std::uint32_t k = 0; k < n; ++k) {
        const ClusterReach& a = reaches[k];
        near.clear();
        const auto test = [&](std::uint32_t m) {
            if (!BeyondReach(a, reaches[m], false)) {
                near.push_back(std::uint64_t{places[m].group} << 32 | places[m].member);
            }
        };
        if (a.usable && a.length == 0) {
            const std::int64_t reach = 8 * a.width - 1;
            if (reach >= 0) {
                grid.Search(a, reach, k, [&](std::uint32_t m) {
                    if (seen[m] != k) {
                        seen[m] = k;
                        test(m);
                    }
                });
            }
            for (std::size_t l = 0; l < loose.size() && loose[l] < k; ++l) {
                test(loose[l]);
            }
        } else {
            for (std::uint32_t m = 0; m < k; ++m) {
                test(m);
            }
        }
        std::sort(near.begin(), near.end());

        CheapestJoinList cheapest;
        std::uint32_t chosen = n;
        for (std::size_t at = 0; at < near.size();) {
            const auto g = static_cast<std::uint32_t>(near[at] >> 32);
            std::size_t end = at;
            while (end < near.size() && near[end] >> 32 == g) {
                ++end;
            }
            BlobGroup& group = *groupOf[g];
            bool joins = false;
            if (IsNearNoting(group, *cluster[k], wide, otherLimitAgrees)) {
                for (std::size_t e = at; e < end; ++e) {
                    BlobCluster* member = cluster[membersOf[g][static_cast<std::uint32_t>(near[e])]];
                    const std::int64_t cost = group.JoinCost(cluster[k], member);
                    if (cost > 0) {
                        cheapest.Insert(cost, member);
                        joins = true;
                    }
                }
            }
            at = end;
            if (!joins) {
                continue;
            }
            for (int e = 0; e < cheapest.Count(); ++e) {
                group.pairs.push_back(
                    BlobPair{cluster[k], cheapest[e].cluster, cheapest[e].cost, Solvaren::NextBlobPairId()});
            }
            if (chosen == n) {
                chosen = g;
                continue;
            }
            std::vector<std::uint32_t>& into = membersOf[chosen];
            for (const std::uint32_t m : membersOf[g]) {
                places[m] = Place{chosen, static_cast<std::uint32_t>(into.size())};
                into.push_back(m);
            }
            membersOf[g] = {};
            groupOf[chosen]->Absorb(&group);
            groups.erase(std::find_if(groups.begin(), groups.end(),
                                      [&group](const auto& owned) { return owned.get() == &group; }));
            groupOf[g] = nullptr;
        }
        if (chosen == n) {
            chosen = static_cast<std::uint32_t>(groupOf.size());
            groups.push_back(std::make_unique<BlobGroup>(deadline));
            groupOf.push_back(groups.back().get());
            membersOf.emplace_back();
        }
        places[k] = Place{chosen, static_cast<std::uint32_t>(membersOf[chosen].size())};
        membersOf[chosen].push_back(k);
        groupOf[chosen]->Add(std::move(clusters[k]));
        if (deadline.HasPassed()) {
            return Solvaren::kStatusTimeLimit;
        }
    }
    return Solvaren::kStatusOk;
}

int BlobGroupList::SplitGroups() {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        BlobGroup* group = groups[i].get();
        while (group->members.size() >= 2) {
            auto single = std::make_unique<BlobGroup>(group->deadline);
            single->direction = group->direction;
            const std::size_t before = group->members.size();
            const int status = group->MoveClusterTo(group->members.front().get(), single.get());
            groups.insert(groups.begin(), std::move(single));
            ++i;
            if (status != Solvaren::kStatusOk || group->members.size() == before) {
                return status;
            }
        }
    }
    return Solvaren::kStatusOk;
}
