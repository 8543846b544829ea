#pragma once

#include "core/IntPoint.h"

#include <array>
#include <compare>
#include <cstdint>
#include <vector>

// A triple of centre indexes with its spread, ordered by the spread first, then by the indexes.
struct TripleKey {
    std::uint64_t spread = 0;
    int i = -1;
    int j = -1;
    int k = -1;

    friend auto operator<=>(const TripleKey&, const TripleKey&) = default;
};

// Hands out triples of centre indexes one at a time, the most compact first (the smallest sum of squared
// distances between the three centres), with a closest-pair style search over the centres sorted by x and by y.
// After a triple is withdrawn its centres take part in no later triple. One per QR pass; not shared.
class TripleSelector {
public:
    struct Record {
        int index;
        int x;
        int y;
    };

    static constexpr TripleKey kSentinel{UINT64_MAX, 2147483647, 2147483647, 2147483647};
    static constexpr TripleKey kStart{0, -1, -1, -1};

    void Init(const std::vector<IntPoint>& centres);
    // Hands out only the given triples of centre indexes, in the same order and with the same keys as the search
    // over all triples would; a page of many finders has far too many triples to search one at a time.
    void Init(const std::vector<IntPoint>& centres, const std::vector<std::array<int, 3>>& triples);
    // The next triple; false, with -1 in all three, when none is left. i is the centre lowest in the image (the
    // last in y order), j and k the other two in y order.
    bool NextTriple(int* i, int* j, int* k);
    // Withdraws the centres of the last triple. Triples of the same spread as the last one are open again.
    void RemoveLastTriple();

    // The smallest key above the last one that the search over positions a .. b of the x list finds, among the
    // records of ylist; the sentinel when none.
    TripleKey SearchRange(const std::vector<Record>& ylist, std::size_t a, std::size_t b) const;

    const TripleKey& LastKey() const { return m_last; }

private:
    TripleKey m_last = kStart;
    std::vector<Record> m_byX; // ascending (x, y)
    std::vector<Record> m_byY; // ascending (y, x)
    // With a list of triples: their keys in ascending order, the next one to look at, and the withdrawn centres.
    bool m_listed = false;
    std::vector<TripleKey> m_keys;
    std::size_t m_cursor = 0;
    std::vector<bool> m_withdrawn;
};

// ((p.x + q.x) / 2, (p.y + q.y) / 2), truncated toward zero.
IntPoint PointMidpoint(IntPoint p, IntPoint q);
// The sum of the three squared distances between the points, in 64 bits (saturated below the sentinel's spread).
std::uint64_t TripleSpread(IntPoint p, IntPoint q, IntPoint r);
// Whether two directions, in radians, agree within the tolerance modulo a half turn.
bool DirectionsParallel(double angle1, double angle2, double tolerance);
