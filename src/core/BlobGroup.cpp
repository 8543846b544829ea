#include "core/BlobGroup.h"

#include "core/Histogram.h"
#include "core/ObjectIds.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using Solvaren::ClampToInt64;
using Solvaren::Int128;
using Solvaren::Quotient;

namespace {

Int128 Abs(Int128 value) noexcept {
    return value < 0 ? -value : value;
}

// The centre line's length as |dx| + |dy|.
Int128 LineLength(const BlobCluster& c) noexcept {
    return Abs(Int128{c.lineEnd.x} - c.lineStart.x) + Abs(Int128{c.lineEnd.y} - c.lineStart.y);
}

// How far the line strays from the offset (mx, my) between the two line centres, less the part P of the
// offset that runs along the group direction.
Int128 Misfit(const BlobCluster& c, Int128 mx, Int128 my, Int128 along) noexcept {
    const Int128 cross = (Int128{c.lineEnd.x} - c.lineStart.x) * my - (Int128{c.lineEnd.y} - c.lineStart.y) * mx;
    return std::max<Int128>(0, Abs(cross) - along);
}

// What the box tests of the join costs read of a cluster, in 64 bits. Usable when the box and the width lie
// within 2^40 of 0, as those of image blobs do: then no gap, sum or multiple below can overflow.
struct Reach {
    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    std::int64_t width;
    std::int64_t length; // of the centre line, |dx| + |dy|
    bool refittable;     // a deviation, so a directed join cost may refit the line
    bool usable;

    explicit Reach(const BlobCluster& c) noexcept
        : top(c.top), bottom(c.bottom), left(c.left), right(c.right), width(c.width),
          length(std::int64_t{std::abs(std::int64_t{c.lineEnd.x} - c.lineStart.x)} +
                 std::abs(std::int64_t{c.lineEnd.y} - c.lineStart.y)),
          refittable(c.deviation > 0) {
        constexpr std::int64_t kLimit = std::int64_t{1} << 40;
        const auto within = [](std::int64_t v) { return v >= -kLimit && v <= kLimit; };
        usable = within(top) && within(bottom) && within(left) && within(right) && within(width);
    }
};

// A cluster without a line joins nothing whose box lies more than 8 widths away: its one-sided cost's gap is at
// least the box gap + 1.
bool BeyondUndirectedReach(const Reach& from, const Reach& to) noexcept {
    const std::int64_t gap =
        std::max<std::int64_t>(0, from.left - to.right) + std::max<std::int64_t>(0, to.left - from.right) +
        std::max<std::int64_t>(0, to.top - from.bottom) + std::max<std::int64_t>(0, from.top - to.bottom);
    return from.length == 0 && gap + 1 > 8 * from.width;
}

// Along a direction, with neither line due a refit: a side without a line, or boxes more than 8 line lengths
// apart, cost 0 whatever the lines' fit.
bool BeyondDirectedReach(const Reach& a, const Reach& b) noexcept {
    if (a.refittable || b.refittable) {
        return false;
    }
    const std::int64_t gap = std::max({std::int64_t{0}, b.top - a.bottom, a.top - b.bottom}) +
                             std::max({std::int64_t{0}, b.left - a.right, a.left - b.right});
    return a.length == 0 || b.length == 0 || gap > 8 * std::max(a.length, b.length);
}

bool BeyondReach(const Reach& a, const Reach& b, bool directed) noexcept {
    if (!a.usable || !b.usable) {
        return false;
    }
    return directed ? BeyondDirectedReach(a, b) : BeyondUndirectedReach(a, b) || BeyondUndirectedReach(b, a);
}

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

bool BlobGroup::OutOfReach(const BlobCluster& a, const BlobCluster& b) const noexcept {
    return BeyondReach(Reach(a), Reach(b), direction.IsNonZero());
}

std::int64_t BlobGroup::JoinCost(BlobCluster* a, BlobCluster* b) const {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    if (!direction.IsNonZero()) {
        const std::int64_t ab = a->JoinCost(*b);
        if (ab <= 0) {
            return 0;
        }
        const std::int64_t ba = b->JoinCost(*a);
        return ba <= 0 ? 0 : ClampToInt64(Int128{ab} * ba);
    }
    const Int128 dx = direction.x;
    const Int128 dy = direction.y;
    // Each side is refitted at most once: a fit that cannot be made leaves the deviation as it was.
    bool refittedA = false;
    bool refittedB = false;
    Int128 lengthA, lengthB, misfitA, misfitB;
    while (true) {
        lengthA = LineLength(*a);
        lengthB = LineLength(*b);
        // A cluster without a line (fresh, or merged from two coincident points) gives no measure.
        if (lengthA == 0 || lengthB == 0) {
            return 0;
        }
        const Int128 mx = (Int128{a->lineStart.x} + a->lineEnd.x) - (Int128{b->lineStart.x} + b->lineEnd.x);
        const Int128 my = (Int128{a->lineStart.y} + a->lineEnd.y) - (Int128{b->lineStart.y} + b->lineEnd.y);
        const Int128 along = Quotient(Abs(dx * mx) + Abs(dy * my), Abs(dx) + Abs(dy));
        misfitA = Misfit(*a, mx, my, along);
        misfitB = Misfit(*b, mx, my, along);
        const Int128 qa = Quotient(misfitA, lengthA);
        const Int128 qb = Quotient(misfitB, lengthB);
        const Int128 lengths = lengthA + lengthB;
        const Int128 w = Quotient(3 * (lengthA * a->width + lengthB * b->width), 2 * lengths);
        const Int128 limit = w + Quotient(along * w, lengths) / 2;
        if (qa < limit && qb < limit) {
            break;
        }
        if (a->deviation > 0 && !refittedA) {
            a->FitCentreLine(direction.x * std::int64_t{1024}, direction.y * std::int64_t{1024});
            refittedA = true;
            continue;
        }
        if (b->deviation > 0 && !refittedB) {
            b->FitCentreLine(direction.x * std::int64_t{1024}, direction.y * std::int64_t{1024});
            refittedB = true;
            continue;
        }
        if (std::min(qa, qb) >= limit) {
            return 0;
        }
        const Int128 spread = lengths + 4 * (Int128{a->width} + b->width);
        if (spread <= 0 || Quotient(misfitA + misfitB, spread) >= limit) {
            return 0;
        }
        break;
    }
    const Int128 gap = std::max<Int128>({0, Int128{b->top} - a->bottom, Int128{a->top} - b->bottom}) +
                       std::max<Int128>({0, Int128{b->left} - a->right, Int128{a->left} - b->right});
    if (gap > 8 * std::max(lengthA, lengthB)) {
        return 0;
    }
    const std::int64_t ratio = ClusterSizeRatio(*a, *b);
    if (ratio == 0) {
        return 0;
    }
    return ClampToInt64(Quotient(misfitA + misfitB, lengthA + lengthB) + gap + (ratio - 1) * gap / 8 + 1);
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
    std::vector<Reach> reaches;
    reaches.reserve(members.size());
    for (const auto& member : members) {
        reaches.emplace_back(*member);
    }
    const bool directed = direction.IsNonZero();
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
    while (done < items.size()) {
        BlobPair pair = items[done++];
        pair.cost = JoinCost(pair.first, pair.second);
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
            const Int128 x = Abs(Int128{member->lineStart.x} - member->lineEnd.x);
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

int BlobGroupList::AddCluster(std::unique_ptr<BlobCluster> k, Solvaren::Deadline deadline, bool wide) {
    if (!k) {
        return Solvaren::kStatusOk;
    }
    CheapestJoinList cheapest;
    BlobGroup* chosen = nullptr;
    for (std::size_t i = 0; i < groups.size();) {
        BlobGroup& group = *groups[i];
        bool joins = false;
        if (!group.members.empty() && group.IsNear(*k, wide)) {
            const Reach reach(*k);
            for (const auto& member : group.members) {
                if (BeyondReach(reach, Reach(*member), group.direction.IsNonZero())) {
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
