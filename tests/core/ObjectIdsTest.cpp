/*
 * Draws ids for five kinds of object on several threads at once and checks that no number repeats
 * within a kind. Each thread fills its own lists, and the lists are merged and sorted only after
 * the threads have joined.
 */
#include "core/ObjectIds.h"

#include "core/BlobCluster.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// Recognition calls on several threads draw from the same counters; no number may come out twice.
TEST(BlobIds, DistinctAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    struct Ids {
        std::vector<std::int64_t> blobs, clusters, pairs, edgeGroups, edgePairs;
    };
    // Sized before the threads start, so the references they hold into it stay valid and no lock
    // is needed.
    std::vector<Ids> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            Ids& mine = ids[static_cast<std::size_t>(t)];
            for (int i = 0; i < kEach; ++i) {
                auto blob = std::make_unique<Solvaren::Blob>(0, 1, 0, 1);
                // The id must be read before the blob is moved into the cluster, which leaves this
                // pointer null.
                mine.blobs.push_back(blob->id);
                const BlobCluster cluster(std::move(blob));
                mine.clusters.push_back(cluster.id);
                mine.pairs.push_back(Solvaren::NextBlobPairId());
                mine.edgeGroups.push_back(Solvaren::NextEdgeGroupId());
                mine.edgePairs.push_back(Solvaren::NextEdgePairId());
            }
        });
    }
    // Joining first makes the threads' writes visible to the checks below.
    for (auto& thread : threads) {
        thread.join();
    }
    const auto expectDistinct = [&](std::vector<std::int64_t> Ids::*kind, const char* name) {
        SCOPED_TRACE(name);
        std::vector<std::int64_t> all;
        for (const Ids& mine : ids) {
            // Each thread sees its own numbers rising.
            EXPECT_TRUE(std::is_sorted((mine.*kind).begin(), (mine.*kind).end()));
            all.insert(all.end(), (mine.*kind).begin(), (mine.*kind).end());
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
        // After sorting, equal ids are neighbours, so finding no equal pair proves that all 80,000
        // differ.
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    };
    expectDistinct(&Ids::blobs, "blobs");
    expectDistinct(&Ids::clusters, "clusters");
    expectDistinct(&Ids::pairs, "blob pairs");
    expectDistinct(&Ids::edgeGroups, "edge groups");
    expectDistinct(&Ids::edgePairs, "edge pairs");
}

}} // namespace
