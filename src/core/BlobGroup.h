#pragma once

#include "core/BlobCluster.h"
#include "core/CostPairList.h"
#include "core/IntPoint.h"
#include "core/ProcessClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using BlobPair = Solvaren::CostPair<BlobCluster>;

// The candidate joins of a group's clusters.
class BlobPairList : public Solvaren::CostPairList<BlobCluster> {
public:
    void ReplaceCluster(const BlobCluster* old, BlobCluster* replacement) noexcept { Replace(old, replacement); }
};

// Bar clusters that lie near one another, with the candidate joins between them, the group's direction
// ((0, 0) until a dominant direction is found) and the box of the members. Owns its clusters; belongs to one
// call. The long steps compare the processor clock with the deadline and stop with 9012 once it has passed,
// leaving what they did in place.
class BlobGroup {
public:
    BlobGroup() = default;
    explicit BlobGroup(Solvaren::Deadline groupDeadline) noexcept : deadline(groupDeadline) {}
    BlobGroup(const BlobGroup&) = delete;
    BlobGroup& operator=(const BlobGroup&) = delete;
    ~BlobGroup() = default;

    // A gap to the cluster larger than 4 x min(its size, 4) (5 when wide) makes it far: horizontal gaps are
    // measured against its height, vertical ones against its width.
    bool IsNear(const BlobCluster& k, bool wide) const noexcept;
    void Add(std::unique_ptr<BlobCluster> k);
    // Takes over other's box, members and then pairs; other is left empty.
    void Absorb(BlobGroup* other);
    // Removes the member and deletes it; nothing when it is not a member.
    void DeleteCluster(const BlobCluster* k);
    // The cost of joining a and b; 0 means no join. With a direction it may refit the line of a or b.
    std::int64_t JoinCost(BlobCluster* a, BlobCluster* b) const;
    // Folds p.second into p.first (along the direction when there is one); p.second stays a member.
    int MergePair(const BlobPair& p);
    // Appends a pair for every two members with a positive cost. 0 or 9012.
    int CollectPairs();
    // Recomputes every pair's cost, removing those without a positive one. 0 or 9012.
    int RescorePairs(BlobPairList& list);
    // Votes the direction from the members' centre lines and the lines between paired members, and sets it on
    // every member. 0 or 9012.
    int FindDominantDirection();
    // Moves the member with k's id to the end of target's members. 0 or 9012.
    int MoveClusterTo(const BlobCluster* k, BlobGroup* target);
    void RecomputeBounds() noexcept;

    std::vector<std::unique_ptr<BlobCluster>> members;
    BlobPairList pairs;
    Solvaren::Deadline deadline;
    IntPoint direction;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    std::int64_t left = 0;
    std::int64_t right = 0;
};

// What the box tests of the join costs read of a cluster, in 64 bits. Usable when the box and the width lie
// within 2^40 of 0, as those of image blobs do: then no gap, sum or multiple below can overflow.
struct ClusterReach {
    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    std::int64_t width;
    std::int64_t length; // of the centre line, |dx| + |dy|
    bool refittable;     // a deviation, so a directed join cost may refit the line
    bool usable;

    explicit ClusterReach(const BlobCluster& c) noexcept
        : top(c.top), bottom(c.bottom), left(c.left), right(c.right), width(c.width),
          length(std::int64_t{std::abs(std::int64_t{c.lineEnd.x} - c.lineStart.x)} +
                 std::abs(std::int64_t{c.lineEnd.y} - c.lineStart.y)),
          refittable(c.deviation > 0) {
        constexpr std::int64_t kLimit = std::int64_t{1} << 40;
        const auto within = [](std::int64_t v) { return v >= -kLimit && v <= kLimit; };
        usable = within(top) && within(bottom) && within(left) && within(right) && within(width);
    }
};

// True when the join cost of a and b (JoinCost of a group with a direction when directed, else MutualJoinCost) is
// 0 and refits nothing, told without weighing the lines: along a direction, neither side due a refit and the boxes
// more than 8 line lengths apart (or a side without a line); without one, a side without a line that cannot reach
// the other's box. False says nothing.
bool BeyondReach(const ClusterReach& a, const ClusterReach& b, bool directed) noexcept;

// The join cost of a and b along a direction, weighed in T: Solvaren::Int128 throughout, or std::int64_t while
// the lines lie near the origin, giving nothing once a refit has taken a line out of that reach (the caller goes on
// in 128 bits with the same marks). A side whose line does not fit is refitted once at most, when it has a
// deviation; refittedA and refittedB mark the refits made, nearA and nearB are NearOrigin of a and b, kept up to
// date through the refits. In 128 bits it always gives a cost. Instantiated in BlobGroup.cpp for Solvaren::Int128.
template <class T>
std::optional<std::int64_t> DirectedJoinCost(const IntPoint& direction, BlobCluster* a, BlobCluster* b, bool& refittedA,
                                             bool& refittedB, bool& nearA, bool& nearB);

// The cheapest joins met while one cluster is sorted in: at most 16, by ascending cost, earlier first on ties.
class CheapestJoinList {
public:
    static constexpr int kCapacity = 16;

    struct Entry {
        std::int64_t cost = 0;
        BlobCluster* cluster = nullptr;
    };

    // Goes after every entry of smaller or equal cost; when full, the last entry falls out, and a cost not
    // below the last one is not taken.
    void Insert(std::int64_t cost, BlobCluster* cluster) noexcept;
    int Count() const noexcept { return m_count; }
    const Entry& operator[](int index) const { return m_entries[static_cast<std::size_t>(index)]; }

private:
    std::array<Entry, kCapacity> m_entries{};
    int m_count = 0;
};

// The groups of one read, owned with their clusters and blobs.
class BlobGroupList {
public:
    BlobGroupList() = default;
    BlobGroupList(BlobGroupList&&) noexcept = default;
    BlobGroupList& operator=(BlobGroupList&&) noexcept = default;
    BlobGroupList(const BlobGroupList&) = delete;
    BlobGroupList& operator=(const BlobGroupList&) = delete;
    ~BlobGroupList() = default;

    // Sorts k into the first group it joins, merging into that group every later group it also joins; a new
    // group with the deadline when it joins none. Returns 0. otherLimitAgrees, when given, is cleared once a
    // nearness test on the way would come out otherwise with the other gap limit (narrow for wide, wide for
    // narrow): while it stays set, that limit sorts the clusters into the very same groups, members and pairs.
    int AddCluster(std::unique_ptr<BlobCluster> k, Solvaren::Deadline deadline, bool wide,
                   bool* otherLimitAgrees = nullptr);
    int AddClusterNarrow(std::unique_ptr<BlobCluster> k, Solvaren::Deadline deadline) {
        return AddCluster(std::move(k), deadline, false);
    }
    // AddCluster for each cluster in order, reading the deadline after each: the same groups, members and pairs.
    // 9012 when the deadline has passed, the clusters after that one left out. Into an empty list, the members
    // that a cluster may join are looked up in a grid of the boxes, not tested one by one. otherLimitAgrees as
    // for AddCluster.
    int AddClusters(std::vector<std::unique_ptr<BlobCluster>> clusters, Solvaren::Deadline deadline, bool wide,
                    bool* otherLimitAgrees = nullptr);
    // Splits every group into groups of one cluster; the new groups go to the front. Returns 0.
    int SplitGroups();
    void DeleteAll() noexcept { groups.clear(); }

    std::size_t size() const noexcept { return groups.size(); }
    BlobGroup& operator[](std::size_t index) const { return *groups[index]; }

    std::vector<std::unique_ptr<BlobGroup>> groups;
};
