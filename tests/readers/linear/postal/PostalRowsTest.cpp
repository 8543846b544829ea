#include "core/BlobGroup.h"
#include "core/CostPairList.h"
#include "readers/linear/postal/PostalBars.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// A clock that reads 0 for the first readings it allows and 1000 from then on.
class ScriptedClock : public ProcessClock {
public:
    explicit ScriptedClock(int allowed) : m_allowed(allowed) {}
    std::int64_t Now() noexcept override { return m_reads++ < m_allowed ? 0 : 1000; }

private:
    int m_allowed;
    int m_reads = 0;
};

struct Box {
    std::int64_t left, top, right, bottom;
};

// Seeded boxes of a page: rows of bars (some slanted, some bars broken in two, so that clusters merge along the
// row) among specks of noise.
std::vector<Box> PageBoxes(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Box> boxes;
    const int rows = 1 + static_cast<int>(random() % 3);
    for (int r = 0; r < rows; ++r) {
        const auto x0 = static_cast<std::int64_t>(random() % 200);
        const auto y0 = static_cast<std::int64_t>(random() % 300);
        const auto pitch = 4 + static_cast<std::int64_t>(random() % 4);
        const auto slant = static_cast<std::int64_t>(random() % 3) - 1;
        const int bars = 20 + static_cast<int>(random() % 40);
        for (int b = 0; b < bars; ++b) {
            const std::int64_t x = x0 + b * pitch;
            const std::int64_t y = y0 + slant * b / 2;
            const auto height = 8 + static_cast<std::int64_t>(random() % 3) * 5;
            if (random() % 5 == 0) {
                boxes.push_back({x, y, x + 2, y + height / 2});
                boxes.push_back({x, y + height / 2 + 1, x + 2, y + height});
            } else {
                boxes.push_back({x, y, x + 2, y + height});
            }
        }
    }
    const int specks = static_cast<int>(random() % 200);
    for (int i = 0; i < specks; ++i) {
        const auto x = static_cast<std::int64_t>(random() % 500);
        const auto y = static_cast<std::int64_t>(random() % 400);
        boxes.push_back(
            {x, y, x + 1 + static_cast<std::int64_t>(random() % 12), y + 1 + static_cast<std::int64_t>(random() % 12)});
    }
    return boxes;
}

// The groups of the boxes as the postal readers make them before merging: grouped, a direction voted, and the
// pairs along it collected.
BlobGroupList GroupsOf(const std::vector<Box>& boxes, bool wide) {
    BlobGroupList groups;
    for (const Box& box : boxes) {
        auto cluster = std::make_unique<BlobCluster>(std::make_unique<Blob>(box.top, box.bottom, box.left, box.right));
        EXPECT_EQ(groups.AddCluster(std::move(cluster), Deadline(), wide), 0);
    }
    for (const auto& group : groups.groups) {
        EXPECT_EQ(group->FindDominantDirection(), 0);
        if (group->direction.IsNonZero()) {
            group->pairs.clear();
            EXPECT_EQ(group->CollectPairs(), 0);
        }
    }
    return groups;
}

void ExpectSameClusters(const BlobGroup& actual, const BlobGroup& expected) {
    ASSERT_EQ(actual.members.size(), expected.members.size());
    for (std::size_t m = 0; m < actual.members.size(); ++m) {
        SCOPED_TRACE("member " + std::to_string(m));
        const BlobCluster& a = *actual.members[m];
        const BlobCluster& e = *expected.members[m];
        EXPECT_EQ(a.top, e.top);
        EXPECT_EQ(a.bottom, e.bottom);
        EXPECT_EQ(a.left, e.left);
        EXPECT_EQ(a.right, e.right);
        EXPECT_EQ(a.lineStart, e.lineStart);
        EXPECT_EQ(a.lineEnd, e.lineEnd);
        EXPECT_EQ(a.width, e.width);
        EXPECT_EQ(a.deviation, e.deviation);
        EXPECT_EQ(a.GetBlobCount(), e.GetBlobCount());
    }
}

// The pairs as member positions with cost and id order, comparable across two copies of a group.
struct PairRecord {
    std::size_t first, second;
    std::int64_t cost;
    bool operator==(const PairRecord&) const = default;
};

std::vector<PairRecord> RecordsOf(const BlobGroup& group) {
    const auto indexOf = [&](const BlobCluster* k) {
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            if (group.members[m].get() == k) {
                return m;
            }
        }
        return group.members.size();
    };
    std::vector<PairRecord> records;
    for (const BlobPair& pair : group.pairs) {
        records.push_back({indexOf(pair.first), indexOf(pair.second), pair.cost});
    }
    return records;
}

// The plain form that merging from the queue must equal: the list sorted cheapest first, then merged on the list
// itself.
bool MergeCheapestPairsInList(BlobGroup& group, const Deadline& deadline) {
    SortCheapestFirst(group.pairs.Items());
    return MergeSortedPairs(group, deadline);
}

// Merging from the queue gives the clusters, the status and the pairs left that merging on the sorted list
// gives, also when the clock stops it part way.
TEST(PostalRows, MergeCheapestPairsMatchesTheListForm) {
    struct Row {
        std::string name;
        bool wide;
        int clockReadings; // -1: no deadline
    };
    const std::vector<Row> rows = {
        {"narrow", false, -1},        {"wide", true, -1},          {"stopped early", false, 3},
        {"stopped later", false, 40}, {"stopped late", true, 200},
    };
    int merges = 0;
    int queuedGroups = 0; // groups with enough pairs to be merged from the queue
    for (const Row& row : rows) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(row.name + " seed " + std::to_string(seed));
            const std::vector<Box> boxes = PageBoxes(seed);
            BlobGroupList queued = GroupsOf(boxes, row.wide);
            BlobGroupList listed = GroupsOf(boxes, row.wide);
            ASSERT_EQ(queued.size(), listed.size());
            for (std::size_t g = 0; g < queued.size(); ++g) {
                SCOPED_TRACE("group " + std::to_string(g));
                ScriptedClock queuedClock(row.clockReadings);
                ScriptedClock listedClock(row.clockReadings);
                const Deadline queuedDeadline = row.clockReadings < 0 ? Deadline() : Deadline(500, &queuedClock);
                const Deadline listedDeadline = row.clockReadings < 0 ? Deadline() : Deadline(500, &listedClock);
                queued[g].deadline = queuedDeadline;
                listed[g].deadline = listedDeadline;
                const std::size_t before = listed[g].members.size();
                queuedGroups += listed[g].pairs.size() >= 64 ? 1 : 0;
                const bool queuedDone = MergeCheapestPairs(queued[g], queuedDeadline);
                const bool listedDone = MergeCheapestPairsInList(listed[g], listedDeadline);
                EXPECT_EQ(queuedDone, listedDone);
                merges += static_cast<int>(before - listed[g].members.size());
                ExpectSameClusters(queued[g], listed[g]);
                EXPECT_EQ(RecordsOf(queued[g]), RecordsOf(listed[g]));
            }
        }
    }
    EXPECT_GT(merges, 500);
    EXPECT_GT(queuedGroups, 20);
}

// Pairs that name a cluster outside the group, or tie on cost and id, are merged on the list as they stand.
TEST(PostalRows, MergeCheapestPairsWithUnusualPairs) {
    struct Row {
        std::string name;
        bool outsider;
        bool tie;
    };
    const std::vector<Row> rows = {{"a cluster outside the group", true, false}, {"a tie", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<BlobGroup> groups(2);
        std::vector<std::unique_ptr<BlobCluster>> outsiders;
        for (BlobGroup& group : groups) {
            for (int i = 0; i < 4; ++i) {
                group.Add(std::make_unique<BlobCluster>(std::make_unique<Blob>(0, 10, 5 * i, 5 * i + 2)));
            }
            outsiders.push_back(std::make_unique<BlobCluster>(std::make_unique<Blob>(0, 10, 40, 42)));
            BlobCluster* const k0 = group.members[0].get();
            BlobCluster* const k1 = group.members[1].get();
            BlobCluster* const k2 = group.members[2].get();
            BlobCluster* const k3 = group.members[3].get();
            group.pairs.push_back({k0, k1, 5, 1});
            group.pairs.push_back({k2, k3, 3, 2});
            group.pairs.push_back({k1, k2, row.tie ? 3 : 9, row.tie ? 2 : 3});
            if (row.outsider) {
                group.pairs.push_back({k3, outsiders.back().get(), 7, 4});
            }
        }
        EXPECT_TRUE(MergeCheapestPairs(groups[0], Deadline()));
        EXPECT_TRUE(MergeCheapestPairsInList(groups[1], Deadline()));
        ExpectSameClusters(groups[0], groups[1]);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
