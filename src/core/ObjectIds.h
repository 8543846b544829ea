#pragma once

#include <cstdint>

// Identity numbers of the blob primitives. Each kind has one process-wide counter, shared by every recognition
// call running at the same time; each call returns a number no other call of the same kind has returned.
// The numbers start at 0 per process, so only their order and distinctness mean anything.
namespace Solvaren {

std::int64_t NextBlobId() noexcept;
std::int64_t NextClusterId() noexcept;
std::int64_t NextBlobPairId() noexcept;
std::int64_t NextEdgeGroupId() noexcept;
std::int64_t NextEdgePairId() noexcept;

} // namespace Solvaren
