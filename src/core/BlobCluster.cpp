#include "core/BlobCluster.h"

#include "core/ObjectIds.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using Solvaren::ClampToInt;
using Solvaren::ClampToInt64;
using Solvaren::Int128;
using Solvaren::Magnitude;
using Solvaren::Quotient;
using Solvaren::Ratio;

namespace {

// Coordinate differences and their products are summed in 128 bits, so no input overflows.
Int128 Abs(Int128 value) noexcept {
    return value < 0 ? -value : value;
}

Int128 Distance(const IntPoint& a, const IntPoint& b) noexcept {
    return Abs(Int128{a.x} - b.x) + Abs(Int128{a.y} - b.y);
}

float Real(Int128 value) noexcept {
    return static_cast<float>(value);
}

// The distance term of from.JoinCost(to) in T, or 0 when to lies more than 8 widths away (or from has a line
// and no width). In 64 bits when NearOrigin holds: then no sum or product exceeds 2^60.
template <class T> T OneSidedGap(const BlobCluster& from, const BlobCluster& to) noexcept {
    T gap;
    if (!from.HasLine()) {
        gap = Magnitude((T{from.right} - from.left) - (T{to.right} - to.left)) +
              Magnitude((T{from.bottom} - from.top) - (T{to.bottom} - to.top)) + 1 +
              std::max<T>(0, T{from.left} - to.right) + std::max<T>(0, T{to.left} - from.right) +
              std::max<T>(0, T{to.top} - from.bottom) + std::max<T>(0, T{from.top} - to.bottom);
    } else {
        // Distance of the other line's midpoint from this line, in widths.
        if (from.width <= 0) {
            return 0;
        }
        const T mx = (T{to.lineStart.x} + to.lineEnd.x) / 2;
        const T my = (T{to.lineStart.y} + to.lineEnd.y) / 2;
        const T cross = (T{from.lineEnd.y} - from.lineStart.y) * (mx - from.lineStart.x) -
                        (T{from.lineEnd.x} - from.lineStart.x) * (my - from.lineStart.y);
        gap = Ratio<T>(Magnitude(cross), T{from.width}) + 1;
    }
    return gap > T{8} * from.width ? 0 : gap;
}

IntPoint BoxCentre(const BlobCluster& c) noexcept {
    return IntPoint(ClampToInt((Int128{c.left} + c.right) / 2), ClampToInt((Int128{c.top} + c.bottom) / 2));
}

} // namespace

BlobCluster::BlobCluster(std::unique_ptr<Solvaren::Blob> blob)
    : top(blob ? blob->top : 0), bottom(blob ? blob->bottom : 0), left(blob ? blob->left : 0),
      right(blob ? blob->right : 0), id(Solvaren::NextClusterId()) {
    lineStart = lineEnd = BoxCentre(*this);
    width = ClampToInt64((Int128{right} - left + bottom - top) / 2);
    members.Append(std::move(blob));
}

void BlobCluster::SetDirection(const IntPoint& d) {
    if (!d.IsNonZero()) {
        lineStart = lineEnd = BoxCentre(*this);
        width = ClampToInt64((Int128{right} - left + bottom - top) / 2);
        return;
    }
    if (d.y == 0) {
        width = ClampToInt64(Int128{bottom} - top);
    } else if (d.x == 0) {
        width = ClampToInt64(Int128{right} - left);
    } else {
        const Int128 across = Abs((Int128{right} - left) * d.y) + Abs((Int128{bottom} - top) * d.x);
        width = ClampToInt64(Quotient(across, Abs(d.x) + Abs(d.y)));
    }
    SetCentreLine(BoxCentre(*this), d.x, d.y);
}

void BlobCluster::SetCentreLine(const IntPoint& point, std::int64_t dx, std::int64_t dy) {
    lineStart = lineEnd = point;
    if (dx == 0) {
        const int high = ClampToInt(top);
        const int low = ClampToInt(bottom);
        lineStart.y = dy <= 0 ? high : low;
        lineEnd.y = dy <= 0 ? low : high;
    } else if (dy == 0) {
        lineStart.x = ClampToInt(left);
        lineEnd.x = ClampToInt(right);
    } else if (Abs(dy) < Abs(dx)) {
        // Rounded y where the line crosses the left and the right edge of the box.
        lineStart.x = ClampToInt(left);
        lineEnd.x = ClampToInt(right);
        lineStart.y = ClampToInt(point.y - (dx + Int128{2} * dy * (Int128{point.x} - left)) / (Int128{2} * dx));
        lineEnd.y = ClampToInt(lineStart.y - (dx + Int128{2} * dy * (Int128{left} - right)) / (Int128{2} * dx));
    } else {
        lineStart.y = ClampToInt(top);
        lineEnd.y = ClampToInt(bottom);
        lineStart.x = ClampToInt(point.x - (dy + Int128{2} * dx * (Int128{point.y} - top)) / (Int128{2} * dy));
        lineEnd.x = ClampToInt(lineStart.x - (dy + Int128{2} * dx * (Int128{top} - bottom)) / (Int128{2} * dy));
    }
}

float BlobCluster::FitCentreLine(std::int64_t px, std::int64_t py) {
    // Each blob weighs by its extent: its width for the centre row, its height for the centre column.
    float sw = 0, sh = 0, sx = 0, sy = 0;
    for (const auto& blob : members) {
        const float w = Real(Int128{blob->right} - blob->left);
        const float h = Real(Int128{blob->bottom} - blob->top);
        sw += w;
        sh += h;
        sx += h * Real(Int128{blob->left} + blob->right);
        sy += w * Real(Int128{blob->top} + blob->bottom);
    }
    // Without members or extent the centre would be 0 / 0; the line stays as it is.
    if (members.empty() || sw == 0 || sh == 0) {
        return 0;
    }
    // x as a function of y along a more vertical line, else y as a function of x. Sums over doubled blob
    // centres: u along the independent axis (weighed by the blob's extent across it), v along the other.
    const bool xOnY = Abs(Int128{lineStart.x} - lineEnd.x) < Abs(Int128{lineStart.y} - lineEnd.y);
    const float meanU = xOnY ? sy / sw : sx / sh;
    const float meanV = xOnY ? sx / sh : sy / sw;
    float n = Real(xOnY ? (py < 0 ? -Int128{px} : Int128{px}) : (px < 0 ? -Int128{py} : Int128{py}));
    float q = Real(Abs(xOnY ? py : px));
    for (const auto& blob : members) {
        const float w = Real(Int128{blob->right} - blob->left);
        const float h = Real(Int128{blob->bottom} - blob->top);
        const float x2 = Real(Int128{blob->left} + blob->right);
        const float y2 = Real(Int128{blob->top} + blob->bottom);
        const float u = (xOnY ? y2 : x2) - meanU;
        const float weight = xOnY ? w : h;
        n += (xOnY ? x2 : y2) * u * weight;
        q += u * u * weight;
    }
    // A slope without data (q = 0, as for one blob) is the prior's n.
    const float s = q != 0 ? n / q : n;
    const float f = meanV / 2 - meanU * s / 2;
    const auto from = static_cast<float>(xOnY ? top : left);
    const auto to = static_cast<float>(xOnY ? bottom : right);
    const int fromAxis = ClampToInt(xOnY ? top : left);
    const int toAxis = ClampToInt(xOnY ? bottom : right);
    const float last = to * s + f;
    if (xOnY) {
        lineStart = IntPoint(Solvaren::TruncToInt(from * s + f), fromAxis);
        lineEnd = IntPoint(Solvaren::TruncToInt(last), toAxis);
    } else {
        lineStart = IntPoint(fromAxis, Solvaren::TruncToInt(from * s + f));
        lineEnd = IntPoint(toAxis, Solvaren::TruncToInt(last));
    }
    deviation = 0;
    return last;
}

std::int64_t ClusterSizeRatio(const BlobCluster& a, const BlobCluster& b) noexcept {
    if (a.members.empty() || b.members.empty()) {
        return 0;
    }
    const auto shifted = [](std::int64_t v) { return static_cast<std::uint64_t>(v) + (std::uint64_t{1} << 28); };
    if (((shifted(a.top) | shifted(a.bottom) | shifted(a.left) | shifted(a.right) | shifted(b.top) | shifted(b.bottom) |
          shifted(b.left) | shifted(b.right)) >>
         29) == 0) {
        return ClusterSizeRatioNearOrigin(a, b);
    }
    const Int128 perBlobA = Quotient((Int128{a.right} - a.left) * (Int128{a.bottom} - a.top), a.GetBlobCount());
    const Int128 perBlobB = Quotient((Int128{b.right} - b.left) * (Int128{b.bottom} - b.top), b.GetBlobCount());
    const Int128 larger = std::max(perBlobA, perBlobB);
    const Int128 smaller = std::min(perBlobA, perBlobB);
    if (smaller <= 0 || larger > 32 * smaller) {
        return 0;
    }
    return ClampToInt64(Quotient(larger, smaller));
}

std::int64_t BlobCluster::JoinCost(const BlobCluster& other) const {
    const Int128 gap = OneSidedGap<Int128>(*this, other);
    if (gap == 0) {
        return 0;
    }
    const std::int64_t ratio = ClusterSizeRatio(*this, other);
    if (ratio == 0) {
        return 0;
    }
    return ClampToInt64(gap + gap * (ratio - 1) / 8);
}

std::int64_t MutualJoinCostIn128(const BlobCluster& a, const BlobCluster& b) noexcept {
    const std::int64_t ab = a.JoinCost(b);
    if (ab <= 0) {
        return 0;
    }
    const std::int64_t ba = b.JoinCost(a);
    return ba <= 0 ? 0 : ClampToInt64(Int128{ab} * ba);
}

std::int64_t MutualJoinCost(const BlobCluster& a, const BlobCluster& b) noexcept {
    if (!NearOrigin(a, b)) {
        return MutualJoinCostIn128(a, b);
    }
    // Each gap is at most 8 widths (below 2^31), each side below 2^34; only their product may leave 64 bits.
    const std::int64_t gapAB = OneSidedGap<std::int64_t>(a, b);
    if (gapAB == 0) {
        return 0;
    }
    // Between two clusters without lines the distance term is the same both ways; only b's reach is its own.
    const std::int64_t gapBA = a.HasLine() || b.HasLine() ? OneSidedGap<std::int64_t>(b, a)
                               : gapAB > 8 * b.width      ? 0
                                                          : gapAB;
    if (gapBA == 0) {
        return 0;
    }
    // The ratio is the same both ways.
    if (a.members.empty() || b.members.empty()) {
        return 0;
    }
    const std::int64_t ratio = ClusterSizeRatioNearOrigin(a, b);
    if (ratio == 0) {
        return 0;
    }
    const std::int64_t ab = gapAB + gapAB * (ratio - 1) / 8;
    const std::int64_t ba = gapBA + gapBA * (ratio - 1) / 8;
    std::int64_t product;
    return __builtin_mul_overflow(ab, ba, &product) ? INT64_MAX : product;
}

void BlobCluster::MergeByBounds(BlobCluster* other) {
    if (other == nullptr || other == this) {
        return;
    }
    if (members.empty() || !other->members.empty()) {
        TakeInBox(*this, *other, members.empty());
    }
    width = ClampToInt64((Int128{width} + other->width) / 2);
    if (!HasLine() && !other->HasLine()) {
        lineEnd = other->lineEnd;
    } else {
        const IntPoint middle(ClampToInt((Int128{other->lineStart.x} + other->lineEnd.x) / 2),
                              ClampToInt((Int128{other->lineStart.y} + other->lineEnd.y) / 2));
        // The end farther from the other line becomes the start.
        if (Distance(lineStart, middle) < Distance(lineEnd, middle)) {
            lineStart = lineEnd;
        }
        const bool startIsFarther = Distance(lineStart, other->lineStart) > Distance(lineStart, other->lineEnd);
        const IntPoint farEnd = startIsFarther ? other->lineStart : other->lineEnd;
        const IntPoint nearEnd = startIsFarther ? other->lineEnd : other->lineStart;
        lineEnd = farEnd;
        // A line that would be shorter than the other's own becomes the other's line.
        if (Distance(other->lineStart, other->lineEnd) > Distance(lineStart, farEnd)) {
            lineStart = nearEnd;
        }
    }
    deviation = ClampToInt64(Int128{deviation} + other->deviation);
    members.AppendAll(other->members);
}

void BlobCluster::MergeAlong(BlobCluster* other, const IntPoint& direction) {
    if (other == nullptr || other == this) {
        return;
    }
    const Int128 dx = direction.x;
    const Int128 dy = direction.y;
    const Int128 steps = Abs(dx) + Abs(dy);
    if (steps == 0) {
        // Without a direction there is nothing to measure along.
        MergeByBounds(other);
        return;
    }
    // Lengths of the two boxes along the direction weigh the width and the centre.
    Int128 lengthA = (Abs(dy * (Int128{bottom} - top)) + Abs(dx * (Int128{right} - left))) / steps;
    Int128 lengthB =
        (Abs(dx * (Int128{other->right} - other->left)) + Abs(dy * (Int128{other->bottom} - other->top))) / steps;
    if (lengthA + lengthB <= 0) {
        // Boxes without extent along the direction weigh equally.
        lengthA = lengthB = 1;
    }
    width = ClampToInt64((lengthB * other->width + lengthA * width) / (lengthA + lengthB));
    const Int128 deviationSum = Int128{deviation} + other->deviation;
    const IntPoint centre(
        ClampToInt((lengthB * (Int128{other->right} + other->left) + lengthA * (Int128{left} + right)) /
                   (2 * lengthB + 2 * lengthA)),
        ClampToInt((lengthA * (Int128{top} + bottom) + lengthB * (Int128{other->top} + other->bottom)) /
                   (2 * lengthA + 2 * lengthB)));
    TakeInBox(*this, *other);
    members.AppendAll(other->members);

    // The line end farthest from the centre along the direction, then the end farthest from that one.
    const IntPoint ends[4] = {lineStart, lineEnd, other->lineStart, other->lineEnd};
    const auto farthest = [&](auto score) {
        IntPoint best = ends[0];
        Int128 bestScore = score(ends[0]);
        for (int i = 1; i < 4; ++i) {
            const Int128 s = score(ends[i]);
            if (s > bestScore) {
                best = ends[i];
                bestScore = s;
            }
        }
        return best;
    };
    const IntPoint far = farthest(
        [&](const IntPoint& p) { return Abs(dx * (Int128{centre.x} - p.x)) + Abs(dy * (Int128{centre.y} - p.y)); });
    const IntPoint end =
        farthest([&](const IntPoint& p) { return Abs(dy * (Int128{p.y} - far.y)) + Abs(dx * (Int128{p.x} - far.x)); });

    // The two old lines summed, the second turned to agree with the first along the major axis.
    const Int128 aDx = Int128{lineEnd.x} - lineStart.x;
    const Int128 aDy = Int128{lineEnd.y} - lineStart.y;
    const Int128 bDx = Int128{other->lineEnd.x} - other->lineStart.x;
    const Int128 bDy = Int128{other->lineEnd.y} - other->lineStart.y;
    const bool yMajor = Abs(dx) < Abs(dy);
    const bool opposed =
        yMajor ? (aDy < 0 && bDy > 0) || (aDy > 0 && bDy < 0) : (aDx < 0 && bDx > 0) || (aDx > 0 && bDx < 0);
    const Int128 sumX = opposed ? aDx - bDx : aDx + bDx;
    const Int128 sumY = opposed ? aDy - bDy : aDy + bDy;

    Int128 chordX = Int128{far.x} - end.x;
    Int128 chordY = Int128{far.y} - end.y;
    if ((yMajor && (Int128{end.y} - far.y) * sumY >= 0) || (!yMajor && (Int128{end.x} - far.x) * sumX >= 0)) {
        chordX = -chordX;
        chordY = -chordY;
    }
    deviation = ClampToInt64(Abs(sumX * chordY - sumY * chordX) + deviationSum);
    if (2 * (Abs(chordX) + Abs(chordY) + 2 * Int128{width}) < deviation && GetBlobCount() > 5) {
        FitCentreLine(0, 0);
    } else {
        SetCentreLine(centre, ClampToInt64(chordX + 2 * sumX), ClampToInt64(chordY + 2 * sumY));
    }
}
