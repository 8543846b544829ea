/*
 * Hands out triples of centres in rising key order by asking, on each call, for the smallest key
 * above the one given last. Init sorts the centres by x and by y and resets that last key, so it
 * comes before everything else. NextTriple then either runs SearchRange, a divide-and-conquer
 * search over both orders, or, after the Init with a list, steps a cursor through keys computed in
 * advance. RemoveLastTriple takes the centres of the last triple out of both sources and lowers
 * the last key to the start of its spread.
 */
#include "readers/qr/TripleSelector.h"

#include "core/AngleConstants.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The half turn as the direction test takes it.
constexpr double kHalfTurn = Solvaren::kPiTo11Places;

IntPoint PointOf(const TripleSelector::Record& record) {
    return IntPoint(record.x, record.y);
}

bool ByX(const TripleSelector::Record& a, const TripleSelector::Record& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
}

bool ByY(const TripleSelector::Record& a, const TripleSelector::Record& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

// Two int coordinates can differ by nearly 2^32, so one square nearly fills 64 bits and the sum of
// two can exceed them; hence the widening before the subtraction and the 128-bit result.
Solvaren::Int128 SquaredDistance(IntPoint p, IntPoint q) {
    const Solvaren::Int128 dx = std::int64_t{p.x} - q.x;
    const Solvaren::Int128 dy = std::int64_t{p.y} - q.y;
    return dx * dx + dy * dy;
}

} // namespace

IntPoint PointMidpoint(IntPoint p, IntPoint q) {
    return IntPoint(static_cast<int>((std::int64_t{p.x} + q.x) / 2), static_cast<int>((std::int64_t{p.y} + q.y) / 2));
}

// Saturating at UINT64_MAX - 1 keeps a real triple apart from kSentinel, whose spread NextTriple
// reads as "none left". For (0,0), (3,0), (0,4) the sum is 9 + 25 + 16 = 50.
std::uint64_t TripleSpread(IntPoint p, IntPoint q, IntPoint r) {
    const Solvaren::Int128 sum = SquaredDistance(p, q) + SquaredDistance(q, r) + SquaredDistance(p, r);
    constexpr Solvaren::Int128 kLargest = UINT64_MAX - 1;
    return static_cast<std::uint64_t>(std::min(sum, kLargest));
}

bool DirectionsParallel(double angle1, double angle2, double tolerance) {
    double d = angle1 - angle2;
    while (d > 0 && d >= kHalfTurn) {
        d -= kHalfTurn;
    }
    while (d < 0 && d <= -kHalfTurn) {
        d += kHalfTurn;
    }
    d = std::fabs(d);
    return d <= tolerance || kHalfTurn - d <= tolerance;
}

void TripleSelector::Init(const std::vector<IntPoint>& centres) {
    m_byX.clear();
    for (std::size_t i = 0; i < centres.size(); ++i) {
        m_byX.push_back({static_cast<int>(i), centres[i].x, centres[i].y});
    }
    m_byY = m_byX;
    // Equal centres compare equal in ByX and ByY, so the stable sorts leave them in index order.
    std::stable_sort(m_byX.begin(), m_byX.end(), ByX);
    std::stable_sort(m_byY.begin(), m_byY.end(), ByY);
    m_last = kStart;
    m_listed = false;
    m_keys.clear();
}

void TripleSelector::Init(const std::vector<IntPoint>& centres, const std::vector<std::array<int, 3>>& triples) {
    Init(centres);
    m_listed = true;
    m_cursor = 0;
    m_withdrawn.assign(centres.size(), false);
    // The search labels a triple by the (y, x) order of its centres, equal centres by their index.
    std::vector<std::size_t> rank(centres.size());
    for (std::size_t n = 0; n < m_byY.size(); ++n) {
        rank[static_cast<std::size_t>(m_byY[n].index)] = n;
    }
    for (std::array<int, 3> t : triples) {
        // A triple naming an index outside centres is dropped here, before rank and centres are
        // read with it.
        if (std::any_of(t.begin(), t.end(),
                        [&](int n) { return n < 0 || static_cast<std::size_t>(n) >= rank.size(); })) {
            continue;
        }
        std::sort(t.begin(), t.end(),
                  [&](int a, int b) { return rank[static_cast<std::size_t>(a)] < rank[static_cast<std::size_t>(b)]; });
        const auto at = [&](int n) { return centres[static_cast<std::size_t>(n)]; };
        // After the sort t[2] is last in y order and becomes i, the label SearchRange gives its
        // current point; the same three centres listed in another order thus give equal keys,
        // which unique merges.
        m_keys.push_back({TripleSpread(at(t[2]), at(t[0]), at(t[1])), t[2], t[0], t[1]});
    }
    std::sort(m_keys.begin(), m_keys.end());
    m_keys.erase(std::unique(m_keys.begin(), m_keys.end()), m_keys.end());
}

bool TripleSelector::NextTriple(int* i, int* j, int* k) {
    *i = *j = *k = -1;
    TripleKey key = kSentinel;
    if (m_listed) {
        const auto withdrawn = [this](const TripleKey& t) {
            return m_withdrawn[static_cast<std::size_t>(t.i)] || m_withdrawn[static_cast<std::size_t>(t.j)] ||
                   m_withdrawn[static_cast<std::size_t>(t.k)];
        };
        // Both tests are needed: keys up to m_last may lie at the cursor, and a withdrawn centre
        // still occurs in later keys, since m_keys itself is never thinned out.
        while (m_cursor < m_keys.size() && (m_keys[m_cursor] <= m_last || withdrawn(m_keys[m_cursor]))) {
            ++m_cursor;
        }
        if (m_cursor < m_keys.size()) {
            key = m_keys[m_cursor];
        }
    } else {
        key = SearchRange(m_byY, 0, m_byY.size());
    }
    if (key.spread == kSentinel.spread) {
        return false;
    }
    // Stored only on success, so a call that finds nothing leaves the last key as it was.
    m_last = key;
    *i = key.i;
    *j = key.j;
    *k = key.k;
    return true;
}

void TripleSelector::RemoveLastTriple() {
    const auto used = [this](const Record& r) {
        return r.index == m_last.i || r.index == m_last.j || r.index == m_last.k;
    };
    // Erasing keeps the order of the remaining records, so neither list needs sorting again. With
    // no triple outstanding the indexes are -1 and match no record.
    std::erase_if(m_byX, used);
    std::erase_if(m_byY, used);
    if (m_listed) {
        for (const int n : {m_last.i, m_last.j, m_last.k}) {
            if (n >= 0) {
                m_withdrawn[static_cast<std::size_t>(n)] = true;
            }
        }
    }
    // Indexes of -1 sort below every real triple of the same spread. After {50, 5, 2, 3} is
    // removed, the last key is {50, -1, -1, -1}, and {50, 4, 0, 1} can be found once more.
    m_last.i = m_last.j = m_last.k = -1;
    // The triples of the same spread that were handed out before are open again.
    m_cursor = static_cast<std::size_t>(std::lower_bound(m_keys.begin(), m_keys.end(), m_last) - m_keys.begin());
}

// Solves the two halves in x, then looks for better triples in a strip around the split. ylist
// must be in y order; dividing it record by record preserves that for the recursive calls.
TripleKey TripleSelector::SearchRange(const std::vector<Record>& ylist, std::size_t a, std::size_t b) const {
    if (b < a || b - a <= 2) {
        return kSentinel;
    }
    const std::size_t mid = (a + b) / 2;
    const IntPoint split = PointMidpoint(PointOf(m_byX[mid - 1]), PointOf(m_byX[mid]));
    std::vector<Record> left, right;
    for (const Record& r : ylist) {
        const bool below = r.x != split.x ? r.x < split.x : r.y < split.y;
        (below ? left : right).push_back(r);
    }
    TripleKey best = kSentinel;
    for (const TripleKey& r : {SearchRange(left, a, mid), SearchRange(right, mid, b)}) {
        if (r < best && r > m_last) {
            best = r;
        }
    }

    // Pixel differences against half the best spread in squared pixels: a loose but safe bound.
    const double bound = static_cast<double>(best.spread) * 0.5;
    std::vector<std::size_t> strip;
    std::vector<std::pair<std::size_t, Solvaren::Int128>> near;
    std::size_t start = 0;
    for (std::size_t p = 0; p < ylist.size(); ++p) {
        const Record& point = ylist[p];
        // With a best spread of 50 the bound is 25, so a centre 26 columns from the split is
        // passed over. While best is still the sentinel the bound exceeds any pixel difference and
        // excludes nothing.
        if (static_cast<double>(std::llabs(std::int64_t{point.x} - split.x)) > bound) {
            continue;
        }
        // Points arrive with rising y, so a strip record too far above this one is too far for all
        // later ones, and start need never move back.
        while (start < strip.size() && static_cast<double>(std::int64_t{point.y} - ylist[strip[start]].y) > bound) {
            ++start;
        }
        // A triple's spread is at least the sum of P's squared distances to the other two: pairs beyond the best
        // spread cannot beat it, so only the strip records near enough to P are paired.
        near.clear();
        for (std::size_t w = start; w < strip.size(); ++w) {
            const Solvaren::Int128 d = SquaredDistance(PointOf(point), PointOf(ylist[strip[w]]));
            // Equality stays in, here and in the pair test below, because a triple of equal spread
            // can still win by its indexes.
            if (d <= best.spread) {
                near.push_back({strip[w], d});
            }
        }
        for (std::size_t w = 0; w < near.size(); ++w) {
            for (std::size_t v = w + 1; v < near.size(); ++v) {
                if (near[w].second + near[v].second > best.spread) {
                    continue;
                }
                const Record& first = ylist[near[w].first];
                const Record& second = ylist[near[v].first];
                const TripleKey key{TripleSpread(PointOf(point), PointOf(first), PointOf(second)), point.index,
                                    first.index, second.index};
                if (key < best && key > m_last) {
                    best = key;
                }
            }
        }
        // Added after the pairing, so the strip holds only centres earlier in y order, and this
        // pass meets a triple just once, at its last centre.
        strip.push_back(p);
    }
    return best;
}
