#pragma once

#include "core/BlobCalculator.h"
#include "core/IntPoint.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

// A bar of a postal symbol while it is being assembled: member blobs (owned), their bounding box (bottom and
// right exclusive), the width across the bar and its centre line (equal ends: no line yet). Owned by a group;
// belongs to one call.
class BlobCluster {
public:
    // The blob becomes the only member; both line ends sit at the box centre.
    explicit BlobCluster(std::unique_ptr<Solvaren::Blob> blob);
    BlobCluster(const BlobCluster&) = delete;
    BlobCluster& operator=(const BlobCluster&) = delete;
    ~BlobCluster() = default;

    // Width across d and the centre line through the box centre along d; d = (0, 0) makes the line a point.
    void SetDirection(const IntPoint& d);
    // The line through point along (dx, dy), cut by the box.
    void SetCentreLine(const IntPoint& point, std::int64_t dx, std::int64_t dy);
    // Least-squares centre line through the member blobs, with (px, py) as a prior direction; resets the
    // deviation. Without members, or when they have no width or no height, the line and deviation stay.
    // Returns the last coordinate computed (0 when nothing was fitted).
    float FitCentreLine(std::int64_t px, std::int64_t py);
    // One-sided cost of joining other to this cluster while the group has no direction; 0 means no join. Weighed
    // in 128 bits throughout: MutualJoinCost stands for the product of the two sides.
    std::int64_t JoinCost(const BlobCluster& other) const;
    // Fold other into this cluster; other keeps its fields, its blobs move over.
    void MergeByBounds(BlobCluster* other);
    void MergeAlong(BlobCluster* other, const IntPoint& direction);
    std::int64_t GetBlobCount() const noexcept { return static_cast<std::int64_t>(members.size()); }
    bool HasLine() const noexcept { return lineStart != lineEnd; }

    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    IntPoint lineStart;
    IntPoint lineEnd;
    std::int64_t deviation = 0;
    std::int64_t width;
    Solvaren::BlobList members;
    std::int64_t id;
};

// Widens the box (top, bottom, left, right) of `into` to take in the box of `from`; with replace, `into` takes
// that box as it is.
template <class Into, class From> void TakeInBox(Into& into, const From& from, bool replace = false) noexcept {
    into.top = replace ? from.top : std::min(into.top, from.top);
    into.bottom = replace ? from.bottom : std::max(into.bottom, from.bottom);
    into.left = replace ? from.left : std::min(into.left, from.left);
    into.right = replace ? from.right : std::max(into.right, from.right);
}

namespace Solvaren {

// a / b truncated toward zero, exactly as the 128-bit division gives it, but through the far cheaper 64-bit
// division whenever both fit in 64 bits (b = -1 excepted: INT64_MIN / -1 would overflow). b must not be 0. The
// cluster costs divide sums of 128-bit products that nearly always fit.
constexpr Int128 Quotient(Int128 a, Int128 b) noexcept {
    if (a == static_cast<std::int64_t>(a) && b == static_cast<std::int64_t>(b) && b != -1) {
        return static_cast<std::int64_t>(a) / static_cast<std::int64_t>(b);
    }
    return a / b;
}

template <class T> constexpr T Magnitude(T value) noexcept {
    return value < 0 ? -value : value;
}

// a / b truncated toward zero in T (through Quotient for 128 bits); b is not 0.
template <class T> constexpr T Ratio(T a, T b) noexcept {
    if constexpr (std::is_same_v<T, Int128>) {
        return Quotient(a, b);
    } else {
        return a / b;
    }
}

} // namespace Solvaren

// Whether the box, line ends and width of c lie within 2^28 of 0.
inline bool NearOrigin(const BlobCluster& c) noexcept {
    // v + 2^28 lies below 2^29, as unsigned, exactly for v within 2^28 of 0.
    const auto shifted = [](std::int64_t v) { return static_cast<std::uint64_t>(v) + (std::uint64_t{1} << 28); };
    return ((shifted(c.lineStart.x) | shifted(c.lineStart.y) | shifted(c.lineEnd.x) | shifted(c.lineEnd.y) |
             shifted(c.top) | shifted(c.bottom) | shifted(c.left) | shifted(c.right) | shifted(c.width)) >>
            29) == 0;
}

// Whether the boxes, line ends and widths of a and b all lie within 2^28 of 0, the bound under which the join
// costs are weighed in 64 bits.
inline bool NearOrigin(const BlobCluster& a, const BlobCluster& b) noexcept {
    return NearOrigin(a) && NearOrigin(b);
}

// a.JoinCost(b) times b.JoinCost(a), clamped to 64 bits; 0 when either side is. Near the origin the size ratio is
// formed once and every sum and product fits 64 bits.
std::int64_t MutualJoinCost(const BlobCluster& a, const BlobCluster& b) noexcept;
// The same weighed in 128 bits throughout: what MutualJoinCost gives away from the origin, and near it the plain
// form that its 64-bit path must equal.
std::int64_t MutualJoinCostIn128(const BlobCluster& a, const BlobCluster& b) noexcept;

// Box area per member blob, with the ratio of the larger to the smaller: 0 when one cluster has no blobs or
// no area, or when the larger exceeds 32 times the smaller (such clusters never join).
std::int64_t ClusterSizeRatio(const BlobCluster& a, const BlobCluster& b) noexcept;

// Box area per member blob in 64 bits, for a cluster with blobs whose box lies within 2^28 of 0: below 2^58.
inline std::int64_t AreaPerBlobNearOrigin(const BlobCluster& c) noexcept {
    // Most clusters hold one blob; the division is spared for them.
    const std::int64_t area = (c.right - c.left) * (c.bottom - c.top);
    const std::int64_t count = c.GetBlobCount();
    return count == 1 ? area : area / count;
}

// The size ratio of two areas per blob, as ClusterSizeRatio forms it.
inline std::int64_t SizeRatioOfAreas(std::int64_t perBlobA, std::int64_t perBlobB) noexcept {
    const std::int64_t larger = std::max(perBlobA, perBlobB);
    const std::int64_t smaller = std::min(perBlobA, perBlobB);
    // larger > 32 * smaller, without the product that may leave 64 bits: larger is at least 1 here.
    return smaller <= 0 || ((larger - 1) >> 5) >= smaller ? 0 : larger / smaller;
}

// ClusterSizeRatio in 64 bits, for clusters with blobs whose boxes lie within 2^28 of 0 (as NearOrigin tells):
// every area then lies below 2^58.
inline std::int64_t ClusterSizeRatioNearOrigin(const BlobCluster& a, const BlobCluster& b) noexcept {
    return SizeRatioOfAreas(AreaPerBlobNearOrigin(a), AreaPerBlobNearOrigin(b));
}
