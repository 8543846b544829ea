#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Solvaren {

// A candidate join of two members (bar clusters or edge groups) with its cost and an identity number from the
// pair counter of its kind. The members are not owned.
template <class Member> struct CostPair {
    Member* first = nullptr;
    Member* second = nullptr;
    std::int64_t cost = 0;
    std::int64_t id = 0;

    bool Involves(const Member* member) const noexcept { return first == member || second == member; }
    bool Joins(const Member* a, const Member* b) const noexcept {
        return (first == a && second == b) || (first == b && second == a);
    }
};

// Ordering of pair lists: by cost, then by id.
template <class Member> bool CheaperPair(const CostPair<Member>& a, const CostPair<Member>& b) noexcept {
    return a.cost != b.cost ? a.cost < b.cost : a.id < b.id;
}

// Sorts the pairs by CheaperPair. Pairs whose ids rise strictly along the list, as pairs collected one after
// another have them, tie on nothing: sorted stably by cost alone they come in that one order, and a long list is
// then sorted a byte of the cost at a time (bytes that every cost shares are skipped). Other lists go to std::sort.
template <class Member> void SortCheapestFirst(std::vector<CostPair<Member>>& pairs) {
    constexpr std::size_t kRadixPairs = 256;
    const auto idsRise = [&pairs] {
        for (std::size_t i = 1; i < pairs.size(); ++i) {
            if (pairs[i - 1].id >= pairs[i].id) {
                return false;
            }
        }
        return true;
    };
    if (pairs.size() < kRadixPairs || !idsRise()) {
        std::sort(pairs.begin(), pairs.end(), CheaperPair<Member>);
        return;
    }
    // The cost with its sign bit flipped orders as the signed cost does.
    const auto key = [](const CostPair<Member>& pair) {
        return static_cast<std::uint64_t>(pair.cost) ^ (std::uint64_t{1} << 63);
    };
    std::uint64_t varying = 0;
    for (const CostPair<Member>& pair : pairs) {
        varying |= key(pair) ^ key(pairs.front());
    }
    std::vector<CostPair<Member>> other(pairs.size());
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0) {
            continue;
        }
        std::array<std::size_t, 257> start{};
        for (const CostPair<Member>& pair : pairs) {
            ++start[((key(pair) >> shift) & 0xFF) + 1];
        }
        for (std::size_t digit = 1; digit < start.size(); ++digit) {
            start[digit] += start[digit - 1];
        }
        for (const CostPair<Member>& pair : pairs) {
            other[start[(key(pair) >> shift) & 0xFF]++] = pair;
        }
        pairs.swap(other);
    }
}

// A list of candidate joins, kept by value. Belongs to one group during one call.
template <class Member> class CostPairList {
public:
    using Pair = CostPair<Member>;

    void push_back(const Pair& pair) { m_pairs.push_back(pair); }
    std::size_t size() const noexcept { return m_pairs.size(); }
    bool empty() const noexcept { return m_pairs.empty(); }
    void clear() noexcept { m_pairs.clear(); }
    Pair& operator[](std::size_t index) { return m_pairs[index]; }
    const Pair& operator[](std::size_t index) const { return m_pairs[index]; }
    auto begin() noexcept { return m_pairs.begin(); }
    auto end() noexcept { return m_pairs.end(); }
    auto begin() const noexcept { return m_pairs.begin(); }
    auto end() const noexcept { return m_pairs.end(); }
    std::vector<Pair>& Items() noexcept { return m_pairs; }

    // A pair of the two members, in either order, is in the list.
    bool HasPair(const Member* a, const Member* b) const noexcept {
        return std::any_of(m_pairs.begin(), m_pairs.end(), [&](const Pair& p) { return p.Joins(a, b); });
    }

    // After merged has been folded into kept: every pair of source that involves either leaves it; the pair
    // between the two themselves is dropped; in the others merged becomes kept, and the pair (cost and id
    // unchanged) goes to the end of destination unless destination holds a pair of the same two members.
    // Source keeps its order and is compacted in place. Source and destination must be two lists (asserted): one
    // list would find each moved pair in itself and lose it to the compaction.
    static void MovePairsAfterMerge(CostPairList& source, CostPairList& destination, Member* kept,
                                    const Member* merged) {
        assert(&source != &destination && "MovePairsAfterMerge moves pairs between two lists");
        std::size_t staying = 0;
        for (std::size_t i = 0; i < source.m_pairs.size(); ++i) {
            const Pair pair = source.m_pairs[i];
            if (!pair.Involves(kept) && !pair.Involves(merged)) {
                source.m_pairs[staying++] = pair;
            } else if (!pair.Joins(kept, merged)) {
                Pair moved = pair;
                moved.first = moved.first == merged ? kept : moved.first;
                moved.second = moved.second == merged ? kept : moved.second;
                if (!destination.HasPair(moved.first, moved.second)) {
                    destination.m_pairs.push_back(moved);
                }
            }
        }
        source.m_pairs.resize(staying);
    }

    void RemovePairsOf(const Member* member) {
        std::erase_if(m_pairs, [&](const Pair& p) { return p.Involves(member); });
    }

    void Replace(const Member* old, Member* replacement) noexcept {
        for (Pair& pair : m_pairs) {
            pair.first = pair.first == old ? replacement : pair.first;
            pair.second = pair.second == old ? replacement : pair.second;
        }
    }

    // The two lists, each ordered by cost then id, as one list in that order.
    static CostPairList MergeOrdered(const CostPairList& a, const CostPairList& b) {
        CostPairList merged = a;
        merged.MergeIn(b);
        return merged;
    }

    // Merges the ordered list b into this ordered list, as MergeOrdered(*this, b) would (on equal pairs this
    // list's come first). Filled from the back in place, so only the pairs behind the first one of b move.
    void MergeIn(const CostPairList& b) {
        std::size_t i = m_pairs.size();
        std::size_t j = b.m_pairs.size();
        m_pairs.resize(i + j);
        std::size_t k = i + j;
        while (j > 0) {
            if (i > 0 && CheaperPair(b.m_pairs[j - 1], m_pairs[i - 1])) {
                m_pairs[--k] = m_pairs[--i];
            } else {
                m_pairs[--k] = b.m_pairs[--j];
            }
        }
    }

private:
    std::vector<Pair> m_pairs;
};

} // namespace Solvaren
