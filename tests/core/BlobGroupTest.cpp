/*
 * Exercises how blob clusters are sorted into groups by nearness, how a group finds its dominant
 * direction, and how pairs of clusters are priced, collected, rescored and merged. Helpers build
 * clusters from plain boxes, bitmaps or seeded random numbers and hand their ownership to the
 * groups, while tests keep raw pointers to recognise them afterwards. Several tests run a quicker
 * path beside a plainer one on a second, identically built set, because weighing a join may refit
 * a cluster's line and so alter its input. Time limits are tried with a scripted clock. Several
 * sweeps also demand that joins turn up often enough for the comparison to mean something.
 */
#include "core/BlobGroup.h"

#include "core/BlobCalculator.h"
#include "core/ObjectIds.h"
#include "core/Status.h"
#include "support/InkBitmap.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Blob;
using Solvaren::BlobCalculator;
using Solvaren::BlobList;
using Solvaren::Deadline;
using Solvaren::kStatusOk;
using Solvaren::kStatusTimeLimit;
using Solvaren::Test::InkBitmap;

// The arguments are reordered on the way to Blob, which takes top, bottom, left, right, so that a
// test box reads as two corners: ClusterOf(6, 0, 10, 10) is 4 wide and 10 high. Nothing here puts
// the sides in order, which StrewnClusters relies on to make boxes with swapped sides.
std::unique_ptr<BlobCluster> ClusterOf(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    return std::make_unique<BlobCluster>(std::make_unique<Blob>(top, bottom, left, right));
}

// A clock that reads 0 for the first readings it allows and 1000 from then on.
class ScriptedClock : public Solvaren::ProcessClock {
public:
    explicit ScriptedClock(int allowed) : m_allowed(allowed) {}
    // The count goes up on each reading, after the comparison: with 1 allowed, the first reading
    // gives 0 and the second 1000. Against the deadline of 500 that the tests set, 0 is in time
    // and 1000 is past.
    std::int64_t Now() noexcept override { return m_reads++ < m_allowed ? 0 : 1000; }
    // Tells how often the code under test asked the time, and so where it checks its deadline.
    int Reads() const { return m_reads; }

private:
    int m_allowed;
    int m_reads = 0;
};

// The blobs of a view turned into clusters, as the postal readers make them: blobs whose width + height
// exceeds 10 become clusters.
std::vector<std::unique_ptr<BlobCluster>> ClustersOf(const tagBITMAP& view) {
    BlobCalculator calculator;
    BlobList blobs;
    calculator.FindBlobsInImage(view, &blobs);
    std::vector<std::unique_ptr<BlobCluster>> clusters;
    // clear() hands over the blobs, so that each one can be moved into its cluster. Blobs that
    // fail the size test stay behind in the returned list.
    for (auto& blob : blobs.clear()) {
        // It is the sum that counts, so a thin bar passes by its length: 3 wide and 16 high gives
        // 19. A speck of 5 by 5 gives 10 and is left out.
        if (blob->right - blob->left + blob->bottom - blob->top > 10) {
            clusters.push_back(std::make_unique<BlobCluster>(std::move(blob)));
        }
    }
    return clusters;
}

// Takes the clusters over and adds them one at a time, in order. The status is checked with EXPECT
// because ASSERT returns without a value and does not compile in a function that has to return
// one.
BlobGroupList GroupsOf(std::vector<std::unique_ptr<BlobCluster>> clusters, bool wide) {
    BlobGroupList groups;
    for (auto& cluster : clusters) {
        EXPECT_EQ(groups.AddCluster(std::move(cluster), Deadline(), wide), kStatusOk);
    }
    return groups;
}

TEST(BlobGroup, RoyalMailClustersSortIntoOneGroup) {
    Solvaren::ImageBitonal image =
        Solvaren::Test::ZintImage({"-b", "70", "--quietzones", "--scale=2", "-d", "SN34RD1A"}, "blobs_rm4scc_scale2");
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        // Built anew for both values of wide, because GroupsOf takes the clusters over.
        auto clusters = ClustersOf(Solvaren::Test::ViewOf(image, true));
        // The code has 4 bars for each of its 8 characters, 4 for the check character, and a start
        // and a stop bar: 32 + 4 + 2 = 38.
        ASSERT_EQ(clusters.size(), 38u);
        BlobGroupList groups = GroupsOf(std::move(clusters), wide);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].members.size(), 38u);
        EXPECT_FALSE(groups[0].pairs.empty());
        // The bars stand side by side, so this holds as long as the leftmost one is the first
        // member.
        EXPECT_EQ(groups[0].left, groups[0].members.front()->left);
        groups.DeleteAll();
        EXPECT_EQ(groups.size(), 0u);
    }
}

// 20 bars 3 wide and 16 high, 3 apart; transposed, 20 bars 16 wide and 3 high above one another.
InkBitmap BarRow(bool transposed) {
    // The last bar covers 5 + 6 * 19 = 119 to 121 of the 130 along the row, and each bar covers 7
    // to 22 of the 30 across it, so no ink touches the edge in either layout.
    InkBitmap bitmap(transposed ? 30 : 130, transposed ? 130 : 30, true);
    for (int bar = 0; bar < 20; ++bar) {
        for (int along = 0; along < 3; ++along) {
            for (int across = 0; across < 16; ++across) {
                // u runs along the row and v across it. Swapping the two when the ink is set
                // mirrors the same pattern on its diagonal, so both rows of the test see the same
                // bars.
                const int u = 5 + 6 * bar + along;
                const int v = 7 + across;
                bitmap.SetInk(transposed ? v : u, transposed ? u : v, true);
            }
        }
    }
    return bitmap;
}

TEST(BlobGroup, DominantDirectionOfARowOfBars) {
    struct Row {
        std::string name;
        bool transposed;
        IntPoint direction;
    };
    const std::vector<Row> rows = {{"a row of bars", false, {1, 0}}, {"the row transposed", true, {0, 1}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const InkBitmap bitmap = BarRow(row.transposed);
        BlobGroupList groups = GroupsOf(ClustersOf(bitmap.View()), false);
        ASSERT_EQ(groups.size(), 1u);
        BlobGroup& group = groups[0];
        ASSERT_EQ(group.members.size(), 20u);
        EXPECT_EQ(group.FindDominantDirection(), kStatusOk);
        EXPECT_EQ(group.direction, row.direction);
        // Every member now has its line along the direction, across its bar.
        for (const auto& member : group.members) {
            // The width is measured across the line. With the line along the 3 pixels of a bar,
            // the bar's 16 become the width, whether the row is transposed or not.
            EXPECT_EQ(member->width, 16);
            if (row.transposed) {
                EXPECT_EQ(member->lineStart.x, member->lineEnd.x);
            } else {
                EXPECT_EQ(member->lineStart.y, member->lineEnd.y);
            }
        }
    }
}

// Each member votes with its line for a bin, and the winning bin gives the direction. The three
// non-zero directions expected here fit (16 - |b - 16|, b - 16) for bin b, divided by the common
// factor: bin 24 gives (8, 8), so (1, 1); bin 17 gives (15, 1); bin 0 gives (0, -16), so (0, -1).
TEST(BlobGroup, DominantDirectionVotes) {
    struct Line {
        IntPoint start, end;
    };
    struct Row {
        std::string name;
        std::vector<Line> lines;
        IntPoint direction;
    };
    const Line level{{0, 5}, {20, 5}};          // bin 16
    const Line down{{10, 0}, {10, 20}};         // from the top down: bin 0
    const Line slightlyDown{{0, 0}, {100, 15}}; // y growing with x: bin 17
    const Line steeperDown{{0, 0}, {100, 114}}; // bin 24
    // A line of length 0 points nowhere and casts no vote.
    const Line none{{3, 3}, {3, 3}};
    // In the first row bin 24 has two votes against one in bin 16. In the second, bins 0 and 16
    // have two each and lie apart, so the lower one wins. In the third, bins 16 and 17 have one
    // each and are neighbours, which makes them one peak that ends at 17.
    const std::vector<Row> rows = {
        {"one peak", {steeperDown, steeperDown, level}, {1, 1}},
        {"two equal peaks: the lower bin", {level, down, down, level}, {0, -1}},
        {"a plateau: its last bin", {level, slightlyDown}, {15, 1}},
        {"nothing votes", {none, none}, {0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BlobGroup group;
        for (const Line& line : row.lines) {
            auto cluster = ClusterOf(0, 0, 20, 20);
            // The line is set directly, so that the vote does not depend on where SetDirection
            // would place a line.
            cluster->lineStart = line.start;
            cluster->lineEnd = line.end;
            group.Add(std::move(cluster));
        }
        EXPECT_EQ(group.FindDominantDirection(), kStatusOk);
        EXPECT_EQ(group.direction, row.direction);
        for (std::size_t i = 0; i < row.lines.size(); ++i) {
            const BlobCluster& member = *group.members[i];
            if (row.direction.IsNonZero()) {
                // A fresh cluster over the same box shows what the group must leave in each
                // member: a line along the winning direction, whichever way that member voted.
                BlobCluster expected(std::make_unique<Blob>(0, 20, 0, 20));
                expected.SetDirection(row.direction);
                EXPECT_EQ(member.lineStart, expected.lineStart);
                EXPECT_EQ(member.lineEnd, expected.lineEnd);
                EXPECT_EQ(member.width, expected.width);
            } else {
                // Without a winner the members are not touched: the lines set above stay, and the
                // width is still that of the fresh box.
                EXPECT_EQ(member.lineStart, row.lines[i].start);
                EXPECT_EQ(member.lineEnd, row.lines[i].end);
                EXPECT_EQ(member.width, 20);
            }
        }
    }
}

TEST(BlobGroup, NoMembersNoDirection) {
    BlobGroup group;
    // Set beforehand, to show that an empty group clears an old direction instead of keeping it.
    group.direction = IntPoint(1, 0);
    EXPECT_EQ(group.FindDominantDirection(), kStatusOk);
    EXPECT_EQ(group.direction, IntPoint(0, 0));
}

// The rows fit one rule: a gap may be at most 4 times the cluster's size across it (the height for
// a gap sideways, the width for one up or down), with that size capped at 4, or at 5 when wide.
// Height 1 reaches 4 and misses a gap of 5, height 2 reaches 8 and bridges it. A gap of 16 at
// height 4 is just near and 17 is not; 21 at height 9 fails even when wide, as the cap gives 20.
TEST(BlobGroup, IsNear) {
    struct Row {
        std::string name;
        std::array<std::int64_t, 4> k;
        bool wide;
        bool near;
    };
    // The group's box is (0, 0) - (10, 10).
    const std::vector<Row> rows = {
        {"5 to the right, height 2", {15, 4, 17, 6}, false, true},
        {"5 to the right, height 1", {15, 4, 17, 5}, false, false},
        {"5 to the right, height 1, wide", {15, 4, 17, 5}, true, false},
        {"16 to the right, height 4", {26, 0, 28, 4}, false, true},
        {"17 to the right, height 4", {27, 0, 29, 4}, false, false},
        {"17 to the right, height 5, wide", {27, 0, 29, 5}, true, true},
        {"21 to the right, height 9, wide", {31, 0, 33, 9}, true, false},
        {"5 to the left, height 2", {-7, 4, -5, 6}, false, true},
        {"5 to the left, height 1", {-7, 4, -5, 5}, false, false},
        {"5 below, width 2", {4, 15, 6, 17}, false, true},
        {"5 below, width 1", {4, 15, 5, 17}, false, false},
        {"5 above, width 1", {4, -7, 5, -5}, false, false},
        {"overlapping", {5, 5, 15, 15}, false, true},
        {"touching, without height", {10, 5, 12, 5}, false, true},
        {"inside the box", {1, 1, 2, 2}, false, true},
    };
    // One group serves all the rows, which needs IsNear to leave the group's box as it is.
    BlobGroup group;
    group.Add(ClusterOf(0, 0, 10, 10));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto k = ClusterOf(row.k[0], row.k[1], row.k[2], row.k[3]);
        EXPECT_EQ(group.IsNear(*k, row.wide), row.near);
    }
}

TEST(BlobGroupList, AddClusterCreatesAndMergesGroups) {
    BlobGroupList groups;
    auto first = ClusterOf(0, 0, 4, 10);
    // Kept because the unique_ptr is about to be moved away; the cluster itself stays at this
    // address inside the group.
    const BlobCluster* firstCluster = first.get();
    EXPECT_EQ(groups.AddCluster(std::move(first), Deadline(), false), kStatusOk);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].pairs.empty());

    // The gap to the first cluster is 36, beyond the narrow limit of 16, so a second group is
    // opened.
    auto second = ClusterOf(40, 0, 44, 10);
    const BlobCluster* secondCluster = second.get();
    groups.AddCluster(std::move(second), Deadline(), false);
    ASSERT_EQ(groups.size(), 2u);
    // The list owns its groups through pointers, so this address stays good while the list
    // changes. It proves later that merging keeps the earlier group's object and does not build a
    // new one.
    const BlobGroup* earlier = &groups[0];

    // Near both: the two groups become the earlier one.
    auto bridge = ClusterOf(20, 0, 24, 10);
    // The gaps are 16 on both sides, from 4 to 20 and from 24 to 40, just within the narrow limit
    // of 4 * 4.
    const BlobCluster* bridgeCluster = bridge.get();
    groups.AddCluster(std::move(bridge), Deadline(), false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(&groups[0], earlier);
    ASSERT_EQ(groups[0].members.size(), 3u);
    // The bridge comes last, because the later group's members are taken over before the new
    // cluster joins them.
    EXPECT_EQ(groups[0].members[0].get(), firstCluster);
    EXPECT_EQ(groups[0].members[1].get(), secondCluster);
    EXPECT_EQ(groups[0].members[2].get(), bridgeCluster);
    EXPECT_EQ(groups[0].left, 0);
    EXPECT_EQ(groups[0].right, 44);
    // The first group's pair, then the second group's two: the entry of the first group comes again.
    ASSERT_EQ(groups[0].pairs.size(), 3u);
    for (const BlobPair& pair : groups[0].pairs) {
        // The arriving cluster is the first of each pair it makes, and the member it was weighed
        // against is the second.
        EXPECT_EQ(pair.first, bridgeCluster);
        EXPECT_GT(pair.cost, 0);
    }
    EXPECT_EQ(groups[0].pairs[0].second, firstCluster);
    EXPECT_TRUE(groups[0].pairs.HasPair(secondCluster, bridgeCluster));
    // Ids rise in the order in which the pairs are made. That order matters later, since the lower
    // id goes first among equal costs.
    EXPECT_LT(groups[0].pairs[0].id, groups[0].pairs[2].id);
}

TEST(BlobGroupList, AddClusterNarrowLeavesAFarClusterAlone) {
    BlobGroupList groups;
    groups.AddClusterNarrow(ClusterOf(0, 0, 4, 10), Deadline());
    // 17 to the right of a 4-wide limit (height 10 caps at 4: 16).
    groups.AddClusterNarrow(ClusterOf(21, 0, 25, 10), Deadline());
    EXPECT_EQ(groups.size(), 2u);
    // The nearest box ends at 25, so the gap of 175 is beyond the wide limit of 20 as well.
    groups.AddCluster(ClusterOf(200, 0, 204, 10), Deadline(), true);
    EXPECT_EQ(groups.size(), 3u);
}

// Boxes strewn over a page, letters and bars of many sizes, a few of them far out (beyond what the reach tests
// take), each a cluster with the given row direction.
// With swapped, every seventh box has its sides swapped.
std::vector<std::unique_ptr<BlobCluster>> StrewnClusters(std::uint32_t seed, IntPoint direction, int count,
                                                         bool swapped = false) {
    // The seed fixes the boxes, so two calls with the same arguments give equal lists of separate
    // clusters. The comparisons of two ways of grouping rest on that.
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<BlobCluster>> clusters;
    for (int i = 0; i < count; ++i) {
        const std::int64_t far = random() % 40 == 0 ? std::int64_t{1} << 45 : 0;
        const auto left = static_cast<std::int64_t>(random() % 900) - 100 + far;
        const auto top = static_cast<std::int64_t>(random() % 700) - 100;
        // Most boxes are 1 to 14 wide, and about one in eight is drawn from 1 to 120. The 1 added
        // here and to the height keeps every box from having no extent.
        const auto width = static_cast<std::int64_t>(random() % (random() % 8 == 0 ? 120 : 14)) + 1;
        const auto height = static_cast<std::int64_t>(random() % 40) + 1;
        // The swapped box is given its right and bottom sides first. It is picked by its index and
        // not by a draw, so the flag leaves the random sequence, and with it the other boxes,
        // unchanged.
        clusters.push_back(swapped && i % 7 == 3 ? ClusterOf(left + width, top + height, left, top)
                                                 : ClusterOf(left, top, left + width, top + height));
        clusters.back()->SetDirection(direction);
    }
    return clusters;
}

// The place of each cluster in its list.
std::map<const BlobCluster*, std::size_t> PlacesOf(const std::vector<std::unique_ptr<BlobCluster>>& clusters) {
    // Has to be built before the clusters are moved into a list, while the vector still holds
    // their pointers. Moving a unique_ptr leaves the cluster where it is, so the keys still serve
    // afterwards.
    std::map<const BlobCluster*, std::size_t> places;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        places[clusters[k].get()] = k;
    }
    return places;
}

// The same groups in both lists: members and pairs by their clusters' places (placesA for expected, placesB for
// actual), boxes, costs, and the pairs' ids in the same order. Returns the number of pairs.
std::size_t ExpectSameGroups(const BlobGroupList& expected, std::map<const BlobCluster*, std::size_t>& placesA,
                             const BlobGroupList& actual, std::map<const BlobCluster*, std::size_t>& placesB) {
    // EXPECT with an early return stands in for ASSERT, which cannot be used in a function that
    // returns a value. The return also keeps the indexing below within both lists.
    EXPECT_EQ(actual.size(), expected.size());
    if (actual.size() != expected.size()) {
        return 0;
    }
    std::size_t pairs = 0;
    for (std::size_t g = 0; g < expected.size(); ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        const BlobGroup& a = expected[g];
        const BlobGroup& b = actual[g];
        EXPECT_EQ(b.members.size(), a.members.size());
        if (b.members.size() != a.members.size()) {
            // Goes on with the next group, because comparing member by member would read past the
            // end of the shorter list.
            continue;
        }
        for (std::size_t m = 0; m < a.members.size(); ++m) {
            // The two lists hold different objects, so clusters are compared by their places:
            // where one list has its cluster 7, the other must have its own cluster 7. The maps
            // are not const because operator[] may insert.
            EXPECT_EQ(placesB[b.members[m].get()], placesA[a.members[m].get()]);
        }
        EXPECT_EQ(std::vector<std::int64_t>({b.top, b.bottom, b.left, b.right}),
                  std::vector<std::int64_t>({a.top, a.bottom, a.left, a.right}));
        EXPECT_EQ(b.pairs.size(), a.pairs.size());
        if (b.pairs.size() != a.pairs.size()) {
            continue;
        }
        for (std::size_t p = 0; p < a.pairs.size(); ++p) {
            EXPECT_EQ(placesB[b.pairs[p].first], placesA[a.pairs[p].first]);
            EXPECT_EQ(placesB[b.pairs[p].second], placesA[a.pairs[p].second]);
            EXPECT_EQ(b.pairs[p].cost, a.pairs[p].cost);
            // Ids are compared as distances from the group's first pair, since the two lists need
            // not start counting at the same number: 7 and 9 match 107 and 109.
            EXPECT_EQ(b.pairs[p].id - b.pairs[0].id, a.pairs[p].id - a.pairs[0].id);
        }
        pairs += a.pairs.size();
    }
    return pairs;
}

// AddClusters gives the groups, members and pairs that AddCluster gives one cluster after the other, the pairs'
// ids in the same order.
TEST(BlobGroupList, AddClustersMatchesAddClusterOneByOne) {
    struct Row {
        std::string name;
        IntPoint direction; // of the clusters: with a direction they have lines
        bool wide;
        bool swapped = false; // some boxes with their sides swapped
    };
    const std::vector<Row> rows = {{"narrow", {0, 0}, false},
                                   {"wide", {0, 0}, true},
                                   {"lines across x", {1, 0}, false},
                                   {"lines across y", {0, 1}, true},
                                   {"boxes with swapped sides", {0, 0}, false, true}};
    for (const Row& row : rows) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(row.name + " seed " + std::to_string(seed));
            // Both ways of adding take ownership of what they are given, so each gets its own
            // equal set.
            auto oneByOne = StrewnClusters(seed, row.direction, 400, row.swapped);
            auto batch = StrewnClusters(seed, row.direction, 400, row.swapped);
            // Each cluster by its place in the list.
            std::map<const BlobCluster*, std::size_t> indexA = PlacesOf(oneByOne);
            std::map<const BlobCluster*, std::size_t> indexB = PlacesOf(batch);
            BlobGroupList expected;
            for (auto& cluster : oneByOne) {
                ASSERT_EQ(expected.AddCluster(std::move(cluster), Deadline(), row.wide), kStatusOk);
            }
            BlobGroupList actual;
            ASSERT_EQ(actual.AddClusters(std::move(batch), Deadline(), row.wide), kStatusOk);
            ASSERT_EQ(actual.size(), expected.size());
            const std::size_t pairs = ExpectSameGroups(expected, indexA, actual, indexB);
            // Groups both joined and apart, so the cases test something.
            EXPECT_GT(expected.size(), 5u);
            EXPECT_GT(pairs, 200u);
        }
    }
}

// Bars of the given size in a row, the given gap apart; with rows > 1 the rows lie below one another, rowGap apart.
std::vector<std::unique_ptr<BlobCluster>> BarRows(int count, std::int64_t width, std::int64_t height, std::int64_t gap,
                                                  int rows = 1, std::int64_t rowGap = 0) {
    std::vector<std::unique_ptr<BlobCluster>> clusters;
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < count; ++i) {
            // Bars start at multiples of width plus gap: 3 wide and 18 apart gives 0, 21, 42.
            const std::int64_t left = i * (width + gap);
            const std::int64_t top = r * (height + rowGap);
            clusters.push_back(ClusterOf(left, top, left + width, top + height));
        }
    }
    return clusters;
}

// While the other gap limit agrees with every nearness test made, it sorts the clusters into the very same groups,
// members and pairs; AddCluster one cluster after the other and AddClusters tell the same.
TEST(BlobGroupList, OtherGapLimitAgreesOnlyWhenItGroupsAlike) {
    struct Row {
        std::string name;
        // A function and not a finished list, because each row needs three separate sets of
        // clusters: for the batch, for adding one by one, and for the other limit.
        std::function<std::vector<std::unique_ptr<BlobCluster>>()> clusters;
        bool wide;
        int agrees; // 1 or 0 as expected, -1 for either
    };
    // A gap within both limits, or beyond both, leaves the flag set; a gap between them clears it,
    // whichever limit is in force. The bars of the fixed rows are large enough for the caps, which
    // makes the limits 16 and 20, so gaps of 2 and 13 agree while 17 and 18 do not.
    const std::vector<Row> rows = {
        // Page-high stripes: every gap lies within either limit.
        {"tall stripes, narrow", [] { return BarRows(60, 2, 300, 2); }, false, 1},
        {"tall stripes, wide", [] { return BarRows(60, 2, 300, 2); }, true, 1},
        // Bars 6 high, 18 apart: beyond 4 x 4 and within 4 x 5, so only the wide limit joins them.
        {"bars 18 apart, narrow", [] { return BarRows(6, 3, 6, 18); }, false, 0},
        {"bars 18 apart, wide", [] { return BarRows(6, 3, 6, 18); }, true, 0},
        // Two rows whose vertical gap only the wide limit bridges: 3 wide bars, 13 and 17 apart.
        {"rows 13 apart, narrow", [] { return BarRows(8, 5, 12, 3, 2, 13); }, false, 1},
        {"rows 17 apart, narrow", [] { return BarRows(8, 5, 12, 3, 2, 17); }, false, 0},
        {"strewn 1, narrow",
         [] {
             return StrewnClusters(1, {0, 0}, 400);
         },
         false, -1},
        {"strewn 2, wide",
         [] {
             return StrewnClusters(2, {0, 0}, 400);
         },
         true, -1},
        {"strewn few 3, narrow",
         [] {
             return StrewnClusters(3, {0, 0}, 12);
         },
         false, -1},
        {"strewn few 4, wide",
         [] {
             return StrewnClusters(4, {0, 0}, 12);
         },
         true, -1},
        {"strewn few 5, narrow",
         [] {
             return StrewnClusters(5, {0, 0}, 12);
         },
         false, -1},
        {"strewn few 6, narrow",
         [] {
             return StrewnClusters(6, {0, 0}, 12);
         },
         false, -1},
        {"lines across x",
         [] {
             return StrewnClusters(7, {1, 0}, 400);
         },
         false, -1},
    };
    int agreed = 0;
    int disagreed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto batch = row.clusters();
        auto oneByOne = row.clusters();
        auto other = row.clusters();
        std::map<const BlobCluster*, std::size_t> placesBatch = PlacesOf(batch);
        std::map<const BlobCluster*, std::size_t> placesOther = PlacesOf(other);
        bool agrees = true;
        BlobGroupList groups;
        ASSERT_EQ(groups.AddClusters(std::move(batch), Deadline(), row.wide, &agrees), kStatusOk);
        // One flag goes through all the calls, so AddCluster may clear it but must not set it
        // again: a disagreement at an early cluster has to survive the later ones.
        bool agreesOneByOne = true;
        BlobGroupList alone;
        for (auto& cluster : oneByOne) {
            ASSERT_EQ(alone.AddCluster(std::move(cluster), Deadline(), row.wide, &agreesOneByOne), kStatusOk);
        }
        EXPECT_EQ(agreesOneByOne, agrees);
        if (row.agrees >= 0) {
            EXPECT_EQ(agrees, row.agrees == 1);
        }
        BlobGroupList otherGroups;
        // Groups the third set under the opposite limit. This is the result that a set flag makes
        // a promise about.
        ASSERT_EQ(otherGroups.AddClusters(std::move(other), Deadline(), !row.wide), kStatusOk);
        if (agrees) {
            ++agreed;
            // Only a set flag promises equal groups. When it is cleared the groups may differ or
            // may still be alike, so that case is merely counted.
            ExpectSameGroups(groups, placesBatch, otherGroups, placesOther);
        } else {
            ++disagreed;
        }
    }
    // Three of the fixed rows agree and three do not, so more than 3 on both sides needs strewn
    // rows of both kinds.
    EXPECT_GT(agreed, 3);
    EXPECT_GT(disagreed, 3);
}

TEST(BlobGroupList, SplitGroupsPutsTheNewGroupsInFront) {
    BlobGroupList groups;
    // With 1000 readings in time the deadline does not cut the split short; it is here to show
    // that the new groups inherit it.
    ScriptedClock clock(1000);
    auto group = std::make_unique<BlobGroup>(Deadline(500, &clock));
    group->direction = IntPoint(1, 0);
    std::vector<const BlobCluster*> clusters;
    for (int i = 0; i < 3; ++i) {
        auto cluster = ClusterOf(10 * i, 0, 10 * i + 4, 10);
        clusters.push_back(cluster.get());
        group->Add(std::move(cluster));
    }
    const BlobGroup* original = group.get();
    groups.groups.push_back(std::move(group));
    auto single = std::make_unique<BlobGroup>();
    single->Add(ClusterOf(100, 0, 104, 10));
    groups.groups.push_back(std::move(single));

    // Each split moves the front cluster into a new group placed first in the list: cluster 0
    // leaves, then cluster 1 lands ahead of it. The original group keeps its last cluster, and the
    // group that has just one is not split, which makes 2 + 1 + 1 = 4.
    EXPECT_EQ(groups.SplitGroups(), kStatusOk);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].members.front().get(), clusters[1]);
    EXPECT_EQ(groups[1].members.front().get(), clusters[0]);
    EXPECT_EQ(&groups[2], original);
    EXPECT_EQ(groups[2].members.front().get(), clusters[2]);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(groups[i].members.size(), 1u);
        // The box has to shrink with the members: the original group's box began at 0 and must now
        // begin at 20, where its remaining cluster does.
        EXPECT_EQ(groups[i].left, groups[i].members.front()->left);
    }
    // A new group takes over the direction and the deadline of the group it was split from.
    EXPECT_EQ(groups[0].direction, IntPoint(1, 0));
    EXPECT_EQ(groups[0].deadline.At(), 500);
}

TEST(CheapestJoinList, KeepsTheSixteenCheapest) {
    std::vector<std::unique_ptr<BlobCluster>> owners;
    for (int i = 0; i < 20; ++i) {
        owners.push_back(ClusterOf(0, 0, 1, 1));
    }
    // The clusters only serve as labels here. Their boxes are all alike, and the costs are handed
    // to the list directly.
    const auto cluster = [&](int i) { return owners[static_cast<std::size_t>(i)].get(); };
    struct Entry {
        std::int64_t cost;
        int cluster;
    };
    struct Row {
        std::string name;
        std::vector<Entry> inserted;
        std::vector<Entry> kept;
    };
    std::vector<Entry> sixteen;
    std::vector<Entry> seventeen;
    // Clusters 0 to 16 get the costs 1 to 17. The longer list is one too many for the limit, and
    // the shorter is what must be left of it.
    for (int i = 0; i < 17; ++i) {
        seventeen.push_back({i + 1, i});
        if (i < 16) {
            sixteen.push_back({i + 1, i});
        }
    }
    // Costs 2 to 17 fill the list, then 0 arrives. It goes to the front and the dearest, 17, falls
    // out, which leaves 0 and 2 to 16.
    std::vector<Entry> cheaperLast(seventeen.begin() + 1, seventeen.end());
    cheaperLast.push_back({0, 17});
    std::vector<Entry> cheaperLastKept{{0, 17}};
    cheaperLastKept.insert(cheaperLastKept.end(), seventeen.begin() + 1, seventeen.end() - 1);
    std::vector<Entry> tieAtTheEnd = sixteen;
    // The cost 16 is also that of the last join held. Cluster 18 tells the newcomer from the
    // holder, which is cluster 15.
    tieAtTheEnd.push_back({16, 18});
    const std::vector<Row> rows = {
        {"sorted by cost", {{5, 0}, {2, 1}, {9, 2}, {1, 3}}, {{1, 3}, {2, 1}, {5, 0}, {9, 2}}},
        {"of equal costs the earlier stays first", {{5, 0}, {5, 1}, {3, 2}, {5, 3}}, {{3, 2}, {5, 0}, {5, 1}, {5, 3}}},
        {"the 17th join is dropped", seventeen, sixteen},
        {"a cheaper join pushes the 16th out", cheaperLast, cheaperLastKept},
        {"a cost equal to the 16th is not taken", tieAtTheEnd, sixteen},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CheapestJoinList list;
        for (const Entry& e : row.inserted) {
            list.Insert(e.cost, cluster(e.cluster));
        }
        // ASSERT, so that a list of the wrong length ends the test before the loop can index past
        // the expected entries.
        ASSERT_EQ(list.Count(), static_cast<int>(row.kept.size()));
        for (int i = 0; i < list.Count(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i].cost, row.kept[static_cast<std::size_t>(i)].cost);
            EXPECT_EQ(list[i].cluster, cluster(row.kept[static_cast<std::size_t>(i)].cluster));
        }
    }
}

TEST(BlobGroup, JoinCostAlongTheDirection) {
    BlobGroup group;
    group.direction = IntPoint(1, 0);
    const auto a = ClusterOf(0, 0, 4, 10);
    const auto b = ClusterOf(6, 0, 10, 10);
    a->SetDirection(group.direction);
    b->SetDirection(group.direction);
    // Both lines are level and at the same height, with their facing ends at x 4 and x 6. That gap
    // of 2 costs 3.
    EXPECT_EQ(group.JoinCost(a.get(), b.get()), 3);

    // A skewed line of a cluster whose deviation says it may be stale is refitted before the join is refused.
    struct Row {
        std::string name;
        std::int64_t deviation;
        std::int64_t cost;
    };
    const std::vector<Row> rows = {{"stale: refitted and joined", 5, 3}, {"fitted: refused", 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto skewed = ClusterOf(0, 0, 4, 10);
        // The line runs from corner to corner of the box, well off the direction of the group.
        // Both clusters are made 1 wide, so that no thickness makes up for the misfit and the
        // outcome rests on the refit.
        skewed->lineStart = IntPoint(0, 0);
        skewed->lineEnd = IntPoint(4, 10);
        skewed->width = 1;
        skewed->deviation = row.deviation;
        const auto level = ClusterOf(6, 0, 10, 10);
        level->SetDirection(group.direction);
        level->width = 1;
        EXPECT_EQ(group.JoinCost(skewed.get(), level.get()), row.cost);
        // A refit takes the deviation down to 0, so that the line counts as fitted from then on.
        // In the second row it was 0 from the start.
        EXPECT_EQ(skewed->deviation, 0);
    }
}

// Costs and size ratios are weighed in 64 bits near the origin and in 128 bits far from it: the same clusters,
// moved (to positive coordinates, so that box centres round alike), cost the same either way.
TEST(BlobGroup, JoinCostIsTheSameFarFromTheOrigin) {
    struct Row {
        std::string name;
        std::int64_t offset;
    };
    // The line ends have to fit an int. The largest offset is 1610612736, and the boxes add less
    // than 200 to it, which stays below 2147483647.
    const std::vector<Row> rows = {
        {"costs in 64 bits, ratios in 128", std::int64_t{1} << 27},
        {"both in 128 bits", std::int64_t{1} << 29},
        {"near the largest line end", (std::int64_t{1} << 30) + (std::int64_t{1} << 29)},
    };
    const std::vector<IntPoint> directions = {IntPoint(1, 0), IntPoint(0, 1), IntPoint(15, -1), IntPoint(16, 5),
                                              IntPoint(3, 16)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Seeded anew in each row, so that every offset is tried on the same 400 pairs of boxes.
        std::mt19937 random(7);
        int joined = 0;
        for (int trial = 0; trial < 400; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            BlobGroup group;
            group.direction = directions[static_cast<std::size_t>(trial) % directions.size()];
            const auto size = [&random](std::int64_t base, std::int64_t spread) {
                return base + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(spread));
            };
            // Each draw has a statement of its own, which fixes the order of the draws. Among the
            // arguments of one call that order would be unspecified.
            const std::int64_t ax = size(100, 50);
            const std::int64_t ay = size(100, 50);
            // The second box starts 0 to 19 to the right of the first and between 6 above and 5
            // below it, close enough for many pairs to join.
            const std::int64_t bx = ax + size(0, 20);
            const std::int64_t by = ay + size(-6, 12);
            const std::int64_t aw = size(1, 6);
            const std::int64_t ah = size(3, 20);
            const std::int64_t bw = size(1, 6);
            const std::int64_t bh = size(3, 20);
            const auto a = ClusterOf(ax, ay, ax + aw, ay + ah);
            const auto b = ClusterOf(bx, by, bx + bw, by + bh);
            const std::int64_t d = row.offset;
            const auto movedA = ClusterOf(ax + d, ay + d, ax + aw + d, ay + ah + d);
            const auto movedB = ClusterOf(bx + d, by + d, bx + bw + d, by + bh + d);
            for (BlobCluster* k : {a.get(), b.get(), movedA.get(), movedB.get()}) {
                k->SetDirection(group.direction);
            }
            EXPECT_EQ(ClusterSizeRatio(*movedA, *movedB), ClusterSizeRatio(*a, *b));
            const std::int64_t cost = group.JoinCost(a.get(), b.get());
            EXPECT_EQ(group.JoinCost(movedA.get(), movedB.get()), cost);
            joined += cost > 0 ? 1 : 0;
        }
        // More than a quarter of the pairs must join, so that the costs compared are not merely 0
        // against 0.
        EXPECT_GT(joined, 100);
    }
}

TEST(BlobGroup, JoinCostWithoutDirectionMultipliesBothSides) {
    BlobGroup group;
    const auto a = ClusterOf(0, 0, 10, 10);
    const auto b = ClusterOf(15, 0, 25, 10);
    EXPECT_EQ(group.JoinCost(a.get(), b.get()), a->JoinCost(*b) * b->JoinCost(*a));
    // The two boxes mirror each other, so both factors are 6, which fits the gap of 5 plus 1.
    EXPECT_EQ(group.JoinCost(a.get(), b.get()), 36);
    const auto far = ClusterOf(200, 0, 210, 10);
    // The gap is 190, while a box of 10 reaches no further than 80.
    EXPECT_EQ(group.JoinCost(a.get(), far.get()), 0);
}

// Lines of length 0 (fresh clusters, SetDirection(0, 0), a merge of two coincident points), emptied clusters and
// a stale line that cannot be refitted: no join, and no division by zero.
TEST(BlobGroup, DegenerateJoinsCostNothing) {
    BlobGroup group;
    group.direction = IntPoint(1, 0);
    const auto lined = ClusterOf(0, 0, 4, 10);
    lined->SetDirection(group.direction);
    const auto fresh = ClusterOf(6, 0, 10, 10);
    const auto pointed = ClusterOf(6, 0, 10, 10);
    // This cluster is given a line and then loses it again, unlike the fresh one, which has never
    // had any.
    pointed->SetDirection(IntPoint(1, 0));
    pointed->SetDirection(IntPoint(0, 0));
    const auto coincident = ClusterOf(6, 0, 10, 10);
    const auto twin = ClusterOf(6, 0, 10, 10);
    // Merging by bounds draws the line between the centres of the two boxes. Both centres are (8,
    // 5) here, so the line has length 0.
    coincident->MergeByBounds(twin.get());
    // Checks the premise: if the merge did leave a line, the row that uses this cluster would no
    // longer test a missing one.
    ASSERT_FALSE(coincident->HasLine());
    const auto emptied = ClusterOf(6, 0, 10, 10);
    emptied->SetDirection(group.direction);
    const auto taker = ClusterOf(20, 0, 24, 10);
    // Moves the blobs out of the emptied cluster, which still exists but has nothing left to fit a
    // line to.
    taker->MergeByBounds(emptied.get());
    // Skewed and thin, so that only a refit could make it join; the refit has no blobs to fit.
    emptied->lineStart = IntPoint(6, 0);
    emptied->lineEnd = IntPoint(10, 10);
    emptied->width = 1;
    emptied->deviation = 9;
    const auto thinLined = ClusterOf(0, 0, 4, 10);
    thinLined->SetDirection(group.direction);
    thinLined->width = 1;

    struct Row {
        std::string name;
        BlobCluster* a;
        BlobCluster* b;
    };
    // The cluster without a line is tried in both places, because the lengths of both lines count
    // and a zero in either one has to be caught before a division.
    const std::vector<Row> rows = {
        {"LA = 0: a fresh cluster", fresh.get(), lined.get()},
        {"LB = 0: a fresh cluster", lined.get(), fresh.get()},
        {"LA = 0: SetDirection(0, 0)", pointed.get(), lined.get()},
        {"LB = 0: merged coincident points", lined.get(), coincident.get()},
        {"both without a line", fresh.get(), coincident.get()},
        {"emptied, with a stale line that cannot be refitted", emptied.get(), thinLined.get()},
        {"joined to an emptied cluster", thinLined.get(), emptied.get()},
        {"a null cluster", nullptr, lined.get()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(group.JoinCost(row.a, row.b), 0);
    }
}

// Seeded clusters of one group: boxes scattered over a page (a few far beyond any image), lines set along the
// direction, and some merged along it so that their lines carry a deviation and may be refitted.
std::vector<std::unique_ptr<BlobCluster>> ScatteredClusters(std::mt19937& random, IntPoint direction, int count) {
    // The generator comes by reference and runs on, so a second call with the same one gives other
    // clusters. Two equal sets need two generators with the same seed.
    std::vector<std::unique_ptr<BlobCluster>> clusters;
    for (int i = 0; i < count; ++i) {
        const std::int64_t far = random() % 16 == 0 ? std::int64_t{1} << 50 : 0;
        const auto left = static_cast<std::int64_t>(random() % 400) + far;
        const auto top = static_cast<std::int64_t>(random() % 400);
        // Width and height may be 0 here, unlike in StrewnClusters, so boxes without any extent
        // are covered too.
        const auto width = static_cast<std::int64_t>(random() % 12);
        const auto height = static_cast<std::int64_t>(random() % 40);
        auto cluster = ClusterOf(left, top, left + width, top + height);
        cluster->SetDirection(direction);
        // About one cluster in three takes over a neighbour that starts up to 29 to its right and
        // up to 7 lower, so that the two do not line up exactly.
        if (random() % 3 == 0) {
            const auto next = static_cast<std::int64_t>(random() % 30);
            auto other = ClusterOf(left + width + next, top + next / 4, left + 2 * width + next + 1, top + height);
            other->SetDirection(direction);
            cluster->MergeAlong(other.get(), direction);
        }
        clusters.push_back(std::move(cluster));
    }
    return clusters;
}

// The parts of a cluster's line that a refit may change, gathered so that two copies, or one
// cluster before and after a call, can be compared at once.
struct LineState {
    IntPoint start;
    IntPoint end;
    std::int64_t deviation;
    bool operator==(const LineState&) const = default;
};

LineState LineOf(const BlobCluster& cluster) {
    return {cluster.lineStart, cluster.lineEnd, cluster.deviation};
}

// The group's join cost weighed in 128 bits throughout, refits included: the plain form that the quicker paths
// (64 bits, fixed sides, the mutual cost near the origin) must equal.
std::int64_t JoinCostIn128(const BlobGroup& group, BlobCluster* a, BlobCluster* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    if (!group.direction.IsNonZero()) {
        return MutualJoinCostIn128(*a, *b);
    }
    // Both flags start as false, so that either line may still be refitted. A refit changes the
    // cluster passed in, which is why the tests give this function copies of their own.
    bool refittedA = false;
    bool refittedB = false;
    bool nearA = NearOrigin(*a);
    bool nearB = NearOrigin(*b);
    return *DirectedJoinCost<Solvaren::Int128>(group.direction, a, b, refittedA, refittedB, nearA, nearB);
}

// Whether the reach test with which the group skips a pair, with or without its direction, finds a and b apart.
bool OutOfReach(const BlobGroup& group, const BlobCluster& a, const BlobCluster& b) {
    return BeyondReach(ClusterReach(a), ClusterReach(b), group.direction.IsNonZero());
}

// Along a direction, the quick path (64 bits, misfits compared with products instead of divided) against the
// plain form in 128 bits: two lines swept across each other's limits one step at a time, of equal and unequal
// lengths (the spread test), straight and slanted, stale (refitted) and fitted, near the origin, at -2^28 and
// across the 2^28 bound of the 64-bit path. Costs and the lines left behind must agree.
TEST(BlobGroup, JoinCostMatchesTheFormIn128) {
    constexpr std::int64_t k28 = std::int64_t{1} << 28;
    struct Row {
        std::string name;
        IntPoint direction;
        IntPoint stepA; // line A runs from its origin by this, line B by the same scaled to lengthB / lengthA
        int lengthB;    // in tenths of line A
        std::int64_t deviation;
        std::int64_t shift;
    };
    // The shifts place the sweep around the bound. From k28 - 80 the line of 10 and B's moves stay
    // below 2^28. From k28 - 24 the sweep starts below it and passes it, as B moves by up to 96 in
    // x along (16, 5).
    const std::vector<Row> rows = {
        {"equal lines along x", {1, 0}, {10, 0}, 10, 0, 0},
        {"unequal lines along x: the spread decides", {1, 0}, {10, 0}, 4, 0, 0},
        {"along y", {0, 1}, {0, 12}, 7, 0, 0},
        {"slanted", {16, 5}, {16, 5}, 10, 0, 0},
        {"slanted the other way, unequal", {-3, 16}, {-6, 32}, 5, 0, 0},
        {"stale lines are refitted", {1, 0}, {10, 0}, 6, 4, 0},
        {"just inside 2^28", {1, 0}, {10, 0}, 4, 0, k28 - 80},
        {"across 2^28", {16, 5}, {16, 5}, 10, 0, k28 - 24},
        {"at -2^28", {1, 0}, {10, 0}, 4, 0, -k28},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BlobGroup group;
        group.direction = row.direction;
        // Sets line, width and deviation directly, so that the sweep can try any combination of
        // them. The box is that of the line with 2 added on each side; min and max are needed
        // because a step may run backwards, as (-6, 32) does in x.
        const auto make = [&row](std::int64_t x, std::int64_t y, IntPoint step, std::int64_t width) {
            const std::int64_t ex = x + step.x;
            const std::int64_t ey = y + step.y;
            auto cluster =
                ClusterOf(std::min(x, ex) - 2, std::min(y, ey) - 2, std::max(x, ex) + 2, std::max(y, ey) + 2);
            cluster->lineStart = IntPoint(static_cast<int>(x), static_cast<int>(y));
            cluster->lineEnd = IntPoint(static_cast<int>(ex), static_cast<int>(ey));
            cluster->width = width;
            cluster->deviation = row.deviation;
            return cluster;
        };
        // The division drops the remainder: (0, 12) at 7 tenths gives (0, 8), and (-6, 32) at 5
        // tenths gives (-3, 16).
        const IntPoint stepB(row.stepA.x * row.lengthB / 10, row.stepA.y * row.lengthB / 10);
        int joined = 0;
        int refused = 0;
        for (std::int64_t across = -10; across <= 10; ++across) {
            for (std::int64_t along = 0; along <= 24; along += 3) {
                for (std::int64_t widthA = 1; widthA <= 7; widthA += 2) {
                    for (std::int64_t widthB = 1; widthB <= 7; widthB += 3) {
                        SCOPED_TRACE(std::to_string(across) + " " + std::to_string(along) + " " +
                                     std::to_string(widthA) + " " + std::to_string(widthB));
                        const std::int64_t s = row.shift;
                        // B sits off A by `across` perpendicular to the direction and `along` it.
                        const std::int64_t bx = s + along * row.direction.x / 4 - across * row.direction.y / 4;
                        // The quarters are divided as integers, so for (1, 0) they alone would
                        // move B down only at every fourth step. Adding across itself gives a
                        // whole step each time: across 3 and along 12 put B at (s + 3, s + 3).
                        const std::int64_t by = s + along * row.direction.y / 4 + across * row.direction.x / 4 +
                                                (row.direction.x == 0 ? 0 : across);
                        const auto a = make(s, s, row.stepA, widthA);
                        const auto b = make(bx, by, stepB, widthB);
                        // The plain form gets its own copies, since either call may refit the
                        // clusters it is given and would otherwise change the input of the other.
                        const auto plainA = make(s, s, row.stepA, widthA);
                        const auto plainB = make(bx, by, stepB, widthB);
                        const std::int64_t cost = group.JoinCost(a.get(), b.get());
                        // ASSERT ends the test at the first mismatch; one row makes 21 * 9 * 4 * 3
                        // = 2268 comparisons.
                        ASSERT_EQ(cost, JoinCostIn128(group, plainA.get(), plainB.get()));
                        ASSERT_EQ(LineOf(*a), LineOf(*plainA));
                        ASSERT_EQ(LineOf(*b), LineOf(*plainB));
                        (cost > 0 ? joined : refused) += 1;
                    }
                }
            }
        }
        // The sweep crosses the limits.
        EXPECT_GT(joined, 20);
        EXPECT_GT(refused, 20);
    }
}

// A pair told out of reach costs 0 and refits neither side, with and without a direction.
TEST(BlobGroup, OutOfReachMeansNoJoinAndNoRefit) {
    struct Row {
        std::string name;
        IntPoint direction;
    };
    const std::vector<Row> rows = {
        {"without a direction", {0, 0}}, {"across x", {1, 0}}, {"across y", {0, 1}}, {"slanted", {16, 5}}};
    std::mt19937 random(11);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BlobGroup group;
        group.direction = row.direction;
        // The generator is shared by all the rows, so each direction is tried on different
        // clusters.
        auto clusters = ScatteredClusters(random, row.direction, 120);
        int outOfReach = 0;
        int joined = 0;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            // Takes both orders of every pair and each cluster with itself, 120 * 120 = 14400
            // calls. A line refitted by one call stays so for the calls that follow.
            for (std::size_t j = 0; j < clusters.size(); ++j) {
                BlobCluster& a = *clusters[i];
                BlobCluster& b = *clusters[j];
                // Asked before JoinCost, because a refit there could change the line that the
                // reach is worked out from.
                const bool out = OutOfReach(group, a, b);
                const LineState lineA = LineOf(a);
                const LineState lineB = LineOf(b);
                const std::int64_t cost = group.JoinCost(&a, &b);
                joined += cost > 0 ? 1 : 0;
                // The rule goes one way only: a pair within reach may still cost 0, for instance
                // when the lines do not fit each other, and it may be refitted.
                if (out) {
                    ++outOfReach;
                    ASSERT_EQ(cost, 0) << i << " " << j;
                    ASSERT_EQ(LineOf(a), lineA) << i << " " << j;
                    ASSERT_EQ(LineOf(b), lineB) << i << " " << j;
                }
            }
        }
        // Both outcomes occur, so the cases test something.
        EXPECT_GT(outOfReach, 1000);
        EXPECT_GT(joined, 10);
    }
}

// At the edge of the reach: two like boxes whose only obstacle to a join is their distance are out of reach
// exactly when they cost 0.
TEST(BlobGroup, OutOfReachAtTheEdgeOfTheReach) {
    struct Row {
        std::string name;
        IntPoint direction;
        std::int64_t firstGapOut; // a width of 10 reaches 80 with its cost's +1, a line of 10 reaches 80 itself
    };
    const std::vector<Row> rows = {{"without a direction", {0, 0}, 80}, {"across x", {1, 0}, 81}};
    for (const auto& row : rows) {
        for (std::int64_t gap = 70; gap <= 90; ++gap) {
            SCOPED_TRACE(row.name + " gap " + std::to_string(gap));
            BlobGroup group;
            group.direction = row.direction;
            const auto a = ClusterOf(0, 0, 10, 10);
            const auto b = ClusterOf(10 + gap, 0, 20 + gap, 10);
            a->SetDirection(row.direction);
            b->SetDirection(row.direction);
            const bool out = OutOfReach(group, *a, *b);
            EXPECT_EQ(out, group.JoinCost(a.get(), b.get()) == 0);
            // Without a direction a gap of 79 costs 79 + 1 = 80 on each side, still within 8 times
            // the width of 10, and a gap of 80 makes 81. Along a direction the gap itself is held
            // against 80, so 81 is the first one out.
            EXPECT_EQ(out, gap >= row.firstGapOut);
        }
    }
}

// The pairs collected equal those of the plain loop over every two members, with the same costs in the same
// order and the same lines refitted.
TEST(BlobGroup, CollectPairsMatchesTheLoopOverEveryPair) {
    const std::vector<IntPoint> directions = {{0, 0}, {1, 0}, {0, 1}, {16, 5}, {-3, 16}};
    for (const IntPoint direction : directions) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(direction.x) + "," + std::to_string(direction.y) + " seed " +
                         std::to_string(seed));
            // Two generators with one seed give two equal sets. Weighing a pair may refit lines,
            // so the collected and the looped set each have to go through their own refits.
            std::mt19937 first(seed);
            std::mt19937 second(seed);
            BlobGroup collected;
            BlobGroup looped;
            collected.direction = looped.direction = direction;
            for (auto& cluster : ScatteredClusters(first, direction, 150)) {
                collected.Add(std::move(cluster));
            }
            for (auto& cluster : ScatteredClusters(second, direction, 150)) {
                looped.Add(std::move(cluster));
            }
            // Pairs already in the list stay in front of the collected ones.
            const std::size_t held = seed % 2 == 0 ? 3 : 0;
            for (std::size_t h = 0; h < held; ++h) {
                // The cost of -1 marks these entries, since only pairs with a positive cost are
                // collected. CollectPairs must append behind them and leave them as they are.
                collected.pairs.push_back(BlobPair{nullptr, nullptr, -1, static_cast<std::int64_t>(h)});
            }
            ASSERT_EQ(collected.CollectPairs(), kStatusOk);
            for (std::size_t h = 0; h < held; ++h) {
                EXPECT_EQ(collected.pairs[h].cost, -1);
                EXPECT_EQ(collected.pairs[h].id, static_cast<std::int64_t>(h));
            }
            struct Expected {
                std::size_t i, j;
                std::int64_t cost;
            };
            std::vector<Expected> expected;
            for (std::size_t i = 0; i < looped.members.size(); ++i) {
                for (std::size_t j = i + 1; j < looped.members.size(); ++j) {
                    // The nesting order counts twice: it sets the order of the expected pairs, and
                    // a refit made for one pair changes the line that later pairs are weighed
                    // with.
                    const std::int64_t cost = looped.JoinCost(looped.members[i].get(), looped.members[j].get());
                    // A cost of 0 means that the two do not join, so such a pair has no place in
                    // the list.
                    if (cost > 0) {
                        expected.push_back({i, j, cost});
                    }
                }
            }
            ASSERT_GT(expected.size(), 10u);
            ASSERT_EQ(collected.pairs.size(), held + expected.size());
            const auto indexOf = [&](const BlobCluster* k) {
                for (std::size_t m = 0; m < collected.members.size(); ++m) {
                    if (collected.members[m].get() == k) {
                        return m;
                    }
                }
                // A cluster that is not a member gets the number of members as its place, which
                // equals none of the expected ones, so the comparison fails.
                return collected.members.size();
            };
            for (std::size_t p = 0; p < expected.size(); ++p) {
                const BlobPair& pair = collected.pairs[held + p];
                EXPECT_EQ(indexOf(pair.first), expected[p].i);
                EXPECT_EQ(indexOf(pair.second), expected[p].j);
                EXPECT_EQ(pair.cost, expected[p].cost);
                if (p > 0) {
                    EXPECT_LT(collected.pairs[held + p - 1].id, pair.id);
                }
            }
            for (std::size_t m = 0; m < collected.members.size(); ++m) {
                EXPECT_EQ(LineOf(*collected.members[m]), LineOf(*looped.members[m])) << m;
            }
        }
    }
}

// Rescoring a list equals weighing each pair in turn in 128 bits: runs of pairs that share a cluster (as after a
// merge), stale lines refitted on the way, clusters far out, pairs that drop out; the same costs, the same pairs
// kept in order, the same lines left behind.
TEST(BlobGroup, RescorePairsMatchesThePlainCostOfEachPair) {
    const std::vector<IntPoint> directions = {{1, 0}, {0, 1}, {16, 5}, {-3, 16}};
    for (const IntPoint direction : directions) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::to_string(direction.x) + "," + std::to_string(direction.y) + " seed " +
                         std::to_string(seed));
            std::mt19937 first(seed);
            std::mt19937 second(seed);
            BlobGroup rescored;
            BlobGroup plain;
            rescored.direction = plain.direction = direction;
            for (auto& cluster : ScatteredClusters(first, direction, 120)) {
                rescored.Add(std::move(cluster));
            }
            for (auto& cluster : ScatteredClusters(second, direction, 120)) {
                plain.Add(std::move(cluster));
            }
            // Runs of pairs of one cluster with its neighbours in the list, the shared one first or second.
            std::mt19937 pick(seed);
            std::vector<std::pair<std::size_t, std::size_t>> indices;
            // The shared clusters are 0, 7 and so on to 119, 18 in all, with 25 pairs each: 450
            // pairs.
            for (std::size_t shared = 0; shared < 120; shared += 7) {
                for (std::size_t k = 0; k < 25; ++k) {
                    // The other cluster lies 1 to 30 places further on, wrapped at 120, so it is
                    // never the shared one itself. The same pair may be drawn more than once.
                    const std::size_t other = (shared + 1 + pick() % 30) % 120;
                    indices.push_back(pick() % 2 == 0 ? std::pair{shared, other} : std::pair{other, shared});
                }
            }
            BlobPairList list;
            for (std::size_t p = 0; p < indices.size(); ++p) {
                // The cost of 1 is only there to be replaced by the rescoring. The id is the
                // pair's place in the list, which shows afterwards which pairs were dropped.
                list.push_back({rescored.members[indices[p].first].get(), rescored.members[indices[p].second].get(), 1,
                                static_cast<std::int64_t>(p)});
            }
            ASSERT_EQ(rescored.RescorePairs(list), kStatusOk);
            std::vector<std::pair<std::int64_t, std::int64_t>> expected; // id, cost
            for (std::size_t p = 0; p < indices.size(); ++p) {
                // Weighed in the order of the list, so that the refits of the plain set happen in
                // the same sequence as those of the rescored one.
                const std::int64_t cost =
                    JoinCostIn128(plain, plain.members[indices[p].first].get(), plain.members[indices[p].second].get());
                if (cost > 0) {
                    expected.emplace_back(static_cast<std::int64_t>(p), cost);
                }
            }
            ASSERT_GT(expected.size(), 20u);
            ASSERT_EQ(list.size(), expected.size());
            for (std::size_t p = 0; p < expected.size(); ++p) {
                EXPECT_EQ(list[p].id, expected[p].first);
                EXPECT_EQ(list[p].cost, expected[p].second);
            }
            for (std::size_t m = 0; m < rescored.members.size(); ++m) {
                EXPECT_EQ(LineOf(*rescored.members[m]), LineOf(*plain.members[m])) << m;
            }
        }
    }
}

TEST(BlobGroup, MergePairFollowsTheDirection) {
    struct Row {
        std::string name;
        IntPoint direction;
        IntPoint start, end;
    };
    // By bounds, the new line joins the centres of the two boxes, (2, 5) and (8, 5). Along the
    // direction it spans their outer ends, from x 0 to x 10.
    const std::vector<Row> rows = {{"without a direction: by bounds", {0, 0}, {2, 5}, {8, 5}},
                                   {"with a direction: along it", {1, 0}, {0, 5}, {10, 5}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BlobGroup group;
        group.direction = row.direction;
        group.Add(ClusterOf(0, 0, 4, 10));
        group.Add(ClusterOf(6, 0, 10, 10));
        BlobCluster* kept = group.members[0].get();
        BlobCluster* merged = group.members[1].get();
        EXPECT_EQ(group.MergePair(BlobPair{kept, merged, 1, 0}), kStatusOk);
        EXPECT_EQ(kept->GetBlobCount(), 2);
        EXPECT_EQ(kept->lineStart, row.start);
        EXPECT_EQ(kept->lineEnd, row.end);
        // MergePair moves the blobs over but leaves the merged cluster among the members. Removing
        // it is a separate step, which the caller has to take.
        ASSERT_EQ(group.members.size(), 2u);
        group.DeleteCluster(merged);
        EXPECT_EQ(group.members.size(), 1u);
        // The cluster is no longer a member, so a second call has to find nothing and remove
        // nothing.
        group.DeleteCluster(merged);
        EXPECT_EQ(group.members.size(), 1u);
    }
}

TEST(BlobGroup, AbsorbAndMoveCluster) {
    BlobGroup a;
    a.Add(ClusterOf(0, 0, 4, 10));
    a.Add(ClusterOf(6, 2, 10, 12));
    BlobGroup b;
    b.Add(ClusterOf(20, -5, 24, 5));
    // The pair names one cluster twice, which is enough here, as the test only checks that the
    // entry moves along with the group.
    b.pairs.push_back(BlobPair{b.members[0].get(), b.members[0].get(), 7, 1});
    a.Absorb(&b);
    EXPECT_TRUE(b.members.empty());
    EXPECT_TRUE(b.pairs.empty());
    ASSERT_EQ(a.members.size(), 3u);
    EXPECT_EQ(a.pairs.size(), 1u);
    // The box grows to cover the newcomer: the top goes from 0 to -5 and the right side from 10 to
    // 24.
    EXPECT_EQ(a.top, -5);
    EXPECT_EQ(a.right, 24);

    BlobGroup target;
    BlobCluster* moving = a.members[2].get();
    EXPECT_EQ(a.MoveClusterTo(moving, &target), kStatusOk);
    ASSERT_EQ(target.members.size(), 1u);
    EXPECT_EQ(target.members[0].get(), moving);
    EXPECT_EQ(target.top, -5);
    // The box is that of the two clusters that remain, (0, 0, 4, 10) and (6, 2, 10, 12), so it has
    // to shrink when a cluster leaves, not just grow when one arrives.
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 10);
    EXPECT_EQ(a.bottom, 12);
    const auto stranger = ClusterOf(0, 0, 1, 1);
    // For a cluster that is not a member the status is still ok, and nothing moves.
    EXPECT_EQ(a.MoveClusterTo(stranger.get(), &target), kStatusOk);
    EXPECT_EQ(a.members.size(), 2u);
}

// With the clock past the deadline the long steps stop with 9012 and keep what they did.
TEST(BlobGroup, DeadlinesStopTheLongSteps) {
    BlobGroupList groups;
    // Makes four bars 4 wide and 2 apart, all close enough to join each other: 4 * 3 / 2 = 6
    // pairs. The list owns the group, so the raw pointer holds until DeleteAll.
    const auto makeGroup = [&](ScriptedClock& clock) {
        // Each clock ends with its block, while the group stays in the list until the end of the
        // test. Nothing that asks a group's deadline may therefore run after its block.
        auto group = std::make_unique<BlobGroup>(Deadline(500, &clock));
        for (int i = 0; i < 4; ++i) {
            group->Add(ClusterOf(6 * i, 0, 6 * i + 4, 10));
        }
        BlobGroup* raw = group.get();
        groups.groups.push_back(std::move(group));
        return raw;
    };

    {
        SCOPED_TRACE("CollectPairs stops after the first member's pairs");
        ScriptedClock clock(0);
        BlobGroup* group = makeGroup(clock);
        EXPECT_EQ(group->CollectPairs(), kStatusTimeLimit);
        EXPECT_EQ(group->pairs.size(), 3u);
        // The time is asked once after a member's pairs are made, not for each pair, so the 3
        // pairs of the first member are complete when the step stops.
        EXPECT_EQ(clock.Reads(), 1);
    }
    {
        SCOPED_TRACE("CollectPairs stops after the second member's");
        ScriptedClock clock(1);
        BlobGroup* group = makeGroup(clock);
        EXPECT_EQ(group->CollectPairs(), kStatusTimeLimit);
        // The first reading is in time and the second is past: 3 pairs for the first member and 2
        // for the second.
        EXPECT_EQ(group->pairs.size(), 5u);
    }
    {
        SCOPED_TRACE("CollectPairs in time");
        ScriptedClock clock(4);
        BlobGroup* group = makeGroup(clock);
        EXPECT_EQ(group->CollectPairs(), kStatusOk);
        EXPECT_EQ(group->pairs.size(), 6u);
    }
    {
        SCOPED_TRACE("RescorePairs");
        ScriptedClock clock(0);
        BlobGroup* group = makeGroup(clock);
        // Stands 496 away from the first bar, far out of reach, so that the first pair of the list
        // has to drop out.
        const auto far = ClusterOf(500, 0, 504, 10);
        BlobPairList list;
        list.push_back(BlobPair{group->members[0].get(), far.get(), 999, 1});
        list.push_back(BlobPair{group->members[0].get(), group->members[1].get(), 999, 2});
        list.push_back(BlobPair{group->members[1].get(), group->members[2].get(), 999, 3});
        list.push_back(BlobPair{group->members[2].get(), group->members[3].get(), 999, 4});
        // The clock is past from its very first reading. That the second pair still gets its new
        // cost shows that a dropped pair does not end the run, while a kept one does.
        EXPECT_EQ(group->RescorePairs(list), kStatusTimeLimit);
        // The pair that cannot join is gone, the next one rescored, the rest untouched.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].id, 2);
        EXPECT_EQ(list[0].cost, group->JoinCost(group->members[0].get(), group->members[1].get()));
        EXPECT_EQ(list[1].cost, 999);
        EXPECT_EQ(list[2].cost, 999);
        EXPECT_EQ(list[2].id, 4);
    }
    {
        SCOPED_TRACE("RescorePairs in time");
        ScriptedClock clock(10);
        BlobGroup* group = makeGroup(clock);
        const auto far = ClusterOf(500, 0, 504, 10);
        BlobPairList list;
        list.push_back(BlobPair{group->members[0].get(), group->members[1].get(), 999, 1});
        list.push_back(BlobPair{group->members[0].get(), far.get(), 999, 2});
        EXPECT_EQ(group->RescorePairs(list), kStatusOk);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, 1);
    }
    {
        SCOPED_TRACE("FindDominantDirection");
        ScriptedClock clock(0);
        BlobGroup* group = makeGroup(clock);
        for (const auto& member : group->members) {
            member->SetDirection(IntPoint(1, 0));
        }
        const IntPoint start = group->members[0]->lineStart;
        group->direction = IntPoint(0, 1);
        // A stop during the votes leaves no direction at all, not even the old one. The members'
        // lines are set only once a winner is known, so they stay as they were.
        EXPECT_EQ(group->FindDominantDirection(), kStatusTimeLimit);
        EXPECT_EQ(group->direction, IntPoint(0, 0));
        EXPECT_EQ(group->members[0]->lineStart, start);
    }
    {
        SCOPED_TRACE("MoveClusterTo past other members");
        ScriptedClock clock(0);
        BlobGroup* group = makeGroup(clock);
        BlobGroup target;
        // The search passes two other members on its way to the third and asks the time in
        // passing. A stop there leaves the cluster where it was, so it still has exactly one
        // owner.
        EXPECT_EQ(group->MoveClusterTo(group->members[2].get(), &target), kStatusTimeLimit);
        EXPECT_TRUE(target.members.empty());
        EXPECT_EQ(group->members.size(), 4u);
        // The first member is found before any reading of the clock.
        EXPECT_EQ(group->MoveClusterTo(group->members[0].get(), &target), kStatusOk);
        EXPECT_EQ(target.members.size(), 1u);
    }
    {
        SCOPED_TRACE("MoveClusterTo in time");
        ScriptedClock clock(5);
        BlobGroup* group = makeGroup(clock);
        BlobGroup target;
        // Five readings in time are enough to pass the three members that come before the last
        // one.
        EXPECT_EQ(group->MoveClusterTo(group->members[3].get(), &target), kStatusOk);
        EXPECT_EQ(target.members.size(), 1u);
    }
    // Everything made above, pairs and all, goes with the list.
    groups.DeleteAll();
    EXPECT_EQ(groups.size(), 0u);
}

TEST(BlobPairList, Operations) {
    std::vector<std::unique_ptr<BlobCluster>> owners;
    for (int i = 0; i < 5; ++i) {
        owners.push_back(ClusterOf(0, 0, 1, 1));
    }
    BlobCluster* kept = owners[0].get();
    BlobCluster* merged = owners[1].get();
    BlobCluster* x = owners[2].get();
    BlobCluster* y = owners[3].get();
    BlobCluster* z = owners[4].get();

    BlobPairList source;
    source.push_back({kept, merged, 1, 10});
    source.push_back({x, kept, 2, 11});
    source.push_back({merged, y, 3, 12});
    source.push_back({merged, x, 4, 13});
    source.push_back({x, y, 5, 14});
    source.push_back({z, merged, 6, 15});
    BlobPairList destination;
    destination.push_back({y, kept, 9, 20});
    // The order within a pair does not matter: the entry is stored as (kept, merged).
    EXPECT_TRUE(source.HasPair(merged, kept));
    EXPECT_FALSE(source.HasPair(z, kept));

    BlobPairList::MovePairsAfterMerge(source, destination, kept, merged);
    // Only (x, y) stays, as it names neither cluster of the merge. The pair (kept, merged) is
    // dropped altogether, since the two are now one.
    ASSERT_EQ(source.size(), 1u);
    EXPECT_EQ(source[0].id, 14);
    // (x, kept) moves; (merged, y) is already there as (y, kept); (merged, x) is (x, kept) again; (z, merged)
    // becomes (z, kept) with its cost and id.
    ASSERT_EQ(destination.size(), 3u);
    EXPECT_EQ(destination[1].id, 11);
    EXPECT_EQ(destination[2].id, 15);
    EXPECT_EQ(destination[2].first, z);
    EXPECT_EQ(destination[2].second, kept);
    EXPECT_EQ(destination[2].cost, 6);

    // The first argument gives way to the second, which undoes the renaming in all three pairs: y,
    // x and z are now paired with merged.
    destination.ReplaceCluster(kept, merged);
    EXPECT_TRUE(destination.HasPair(z, merged));
    EXPECT_FALSE(destination.HasPair(z, kept));
    destination.RemovePairsOf(y);
    // The pair with y, the one that was in the destination from the start, is gone; those with x
    // and z remain.
    EXPECT_EQ(destination.size(), 2u);

    BlobPairList a;
    a.push_back({x, y, 1, 5});
    a.push_back({x, y, 4, 1});
    BlobPairList b;
    b.push_back({x, y, 1, 2});
    b.push_back({x, y, 4, 7});
    const auto both = BlobPairList::MergeOrdered(a, b);
    std::vector<std::int64_t> ids;
    for (const BlobPair& pair : both) {
        ids.push_back(pair.id);
    }
    // The cost decides first and the id settles ties: cost 1 with ids 2 and 5, then cost 4 with
    // ids 1 and 7. Id 1 comes third although it is the lowest.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 5, 1, 7}));
}

// Moving the pairs of a merge within one list would drop every moved pair (each is found in the list itself and
// then compacted away); where assertions are compiled in, the move stops at its assertion instead.
TEST(BlobPairListDeathTest, MovePairsAfterMergeAssertsTwoLists) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    std::vector<std::unique_ptr<BlobCluster>> owners;
    for (int i = 0; i < 3; ++i) {
        owners.push_back(ClusterOf(0, 0, 1, 1));
    }
    BlobPairList pairs;
    pairs.push_back({owners[0].get(), owners[1].get(), 1, 10});
    pairs.push_back({owners[1].get(), owners[2].get(), 2, 11});
    // EXPECT_DEATH runs the call in a child process and matches the text against what that process
    // writes to stderr, so the abort does not end the test run itself.
    EXPECT_DEATH(BlobPairList::MovePairsAfterMerge(pairs, pairs, owners[0].get(), owners[1].get()),
                 "MovePairsAfterMerge moves pairs between two lists");
#endif
}

// Merging in place from the back gives the list that merging into a fresh list gives, ties (equal cost and id)
// included: this list's pair first.
TEST(BlobPairList, MergeInMatchesAFreshMerge) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<BlobCluster>> owners;
    for (int i = 0; i < 2; ++i) {
        owners.push_back(ClusterOf(0, 0, 1, 1));
    }
    auto makeList = [&](int count) {
        BlobPairList list;
        for (int i = 0; i < count; ++i) {
            // With only 6 costs and 6 ids, pairs equal in both are common. The first cluster, one
            // of two, can then tell which list a tied pair came from.
            const auto cost = static_cast<std::int64_t>(random() % 6);
            const auto id = static_cast<std::int64_t>(random() % 6);
            list.push_back({owners[random() % 2].get(), nullptr, cost, id});
        }
        std::sort(list.begin(), list.end(), Solvaren::CheaperPair<BlobCluster>);
        return list;
    };
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // Lengths of 0 to 11 bring in empty lists on either side.
        BlobPairList a = makeList(static_cast<int>(random() % 12));
        const BlobPairList b = makeList(static_cast<int>(random() % 12));
        std::vector<BlobPair> expected;
        // On ties std::merge takes from its first range first, which is the rule MergeIn has to
        // keep. It runs before MergeIn, which changes the list a.
        std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(expected),
                   Solvaren::CheaperPair<BlobCluster>);
        a.MergeIn(b);
        ASSERT_EQ(a.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(a[i].first, expected[i].first);
            EXPECT_EQ(a[i].cost, expected[i].cost);
            EXPECT_EQ(a[i].id, expected[i].id);
        }
    }
}

// The byte-wise sort of a list with rising ids against std::sort: costs that share bytes or differ in every one,
// negative and extreme costs, many ties on cost, lists too short for it and lists whose ids do not rise.
TEST(BlobPairList, SortCheapestFirstMatchesTheComparisonSort) {
    struct Row {
        std::string name;
        int count;
        std::int64_t low;
        std::int64_t high;
        bool idsRise;
    };
    const std::vector<Row> rows = {
        {"small costs, many ties", 3000, 1, 40, true},
        {"costs over two bytes", 2000, 1, 60000, true},
        {"negative and positive", 1500, -70000, 70000, true},
        {"extremes", 1000, INT64_MIN, INT64_MAX, true},
        {"one cost", 600, 9, 9, true},
        {"too short for bytes", 100, 1, 500, true},
        {"ids that do not rise", 1200, 1, 300, false},
    };
    std::mt19937_64 random(11);
    const auto cluster = ClusterOf(0, 0, 1, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::uniform_int_distribution<std::int64_t> cost(row.low, row.high);
        std::vector<BlobPair> pairs;
        for (int i = 0; i < row.count; ++i) {
            // Rising ids go 5, 8, 11. With those, a sort by cost that keeps equal costs in their
            // order also gets the ids right; with random ids it does not, so ties then have to be
            // settled by the id itself.
            const std::int64_t id = row.idsRise ? 5 + 3 * i : static_cast<std::int64_t>(random() % 400);
            pairs.push_back({cluster.get(), nullptr, row.low == row.high ? row.low : cost(random), id});
        }
        // Extremes are drawn seldom: put some in.
        if (row.low == INT64_MIN) {
            pairs[10].cost = INT64_MIN;
            pairs[20].cost = INT64_MAX;
            // In two's complement -1 has all bits set, so comparing the raw bytes as unsigned
            // would put it behind every other cost. Together with 0 it checks that the sign is
            // taken into account.
            pairs[30].cost = -1;
            pairs[40].cost = 0;
        }
        std::vector<BlobPair> expected = pairs;
        std::sort(expected.begin(), expected.end(), Solvaren::CheaperPair<BlobCluster>);
        Solvaren::SortCheapestFirst(pairs);
        ASSERT_EQ(pairs.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Only cost and id are compared, because std::sort does not keep the order of equal
            // elements and random ids may give pairs that are equal in both.
            ASSERT_EQ(pairs[i].cost, expected[i].cost) << i;
            ASSERT_EQ(pairs[i].id, expected[i].id) << i;
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
