/*
 * Hands out identity numbers from five independent atomic counters. fetch_add returns the value
 * before the increment, so three calls of one kind give 0, 1 and 2 in some order across threads.
 * Relaxed ordering is enough because the indivisible increment alone keeps numbers distinct; no
 * other data is published through them.
 */
#include "core/ObjectIds.h"

#include <atomic>

namespace Solvaren {

namespace {

// The counters are the designed exception to "no mutable globals": lock-free, only ever incremented.
std::atomic<std::int64_t> g_blobIds{0};
std::atomic<std::int64_t> g_clusterIds{0};
std::atomic<std::int64_t> g_blobPairIds{0};
std::atomic<std::int64_t> g_edgeGroupIds{0};
std::atomic<std::int64_t> g_edgePairIds{0};

} // namespace

std::int64_t NextBlobId() noexcept {
    return g_blobIds.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t NextClusterId() noexcept {
    return g_clusterIds.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t NextBlobPairId() noexcept {
    return g_blobPairIds.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t NextEdgeGroupId() noexcept {
    return g_edgeGroupIds.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t NextEdgePairId() noexcept {
    return g_edgePairIds.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Solvaren
