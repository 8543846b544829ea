/*
 * Compares and combines pixel rectangles axis by axis. The far ends are formed in 64 bits, so a
 * start plus a length cannot wrap, and Span brings the resulting sizes back to int. Intersection
 * depends on Intersects to rule out pairs with nothing in common.
 */
#include "readers/bandscan/Rect.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <cstdint>

namespace dravel {

namespace {

// A start and a length as a 64-bit range [low, high]; the low end first when normalised.
struct Range {
    int64_t low;
    int64_t high;
};

Range Normalised(int start, int length) {
    // Start 10 with length -4 becomes [6, 10].
    const int64_t end = int64_t{start} + length;
    return {std::min<int64_t>(start, end), std::max<int64_t>(start, end)};
}

bool RangesOverlap(const Range& mine, int otherStart, int otherLength) {
    const int64_t otherEnd = int64_t{otherStart} + otherLength;
    // Both comparisons are strict: 0..10 and 10..20 do not overlap, since 10 < 10 fails.
    return mine.low < otherEnd && otherStart < mine.high;
}

int Span(int64_t low, int64_t high) {
    // Two int starts and lengths can span more than an int holds, so the size saturates.
    return Solvaren::ClampToInt(Solvaren::Int128{high} - low);
}

} // namespace

void Rect::Set(int newX, int newY, int newWidth, int newHeight) {
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
}

bool Rect::Intersects(const Rect& other) const {
    return RangesOverlap(Normalised(y, height), other.y, other.height) &&
           RangesOverlap(Normalised(x, width), other.x, other.width);
}

bool Rect::Contains(int px, int py) const {
    // With x = 0 and width 10, px may be 1 to 9. A width or height of 1 or less contains no point.
    return x < px && px < int64_t{x} + width && y < py && py < int64_t{y} + height;
}

bool Rect::Equals(const Rect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
}

Rect Rect::Intersection(const Rect& other) const {
    if (!Intersects(other)) {
        return {};
    }
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    // For x ranges 0..10 and 6..16 the result starts at 6, ends at 10 and has width 4.
    const int64_t right = std::min(int64_t{x} + width, int64_t{other.x} + other.width);
    const int64_t bottom = std::min(int64_t{y} + height, int64_t{other.y} + other.height);
    return {left, top, Span(left, right), Span(top, bottom)};
}

Rect Rect::Union(const Rect& other) const {
    // An empty rectangle still counts by its position: (0, 0, 0, 0) with (10, 10, 5, 5) gives (0,
    // 0, 15, 15).
    const int left = std::min(x, other.x);
    const int top = std::min(y, other.y);
    const int64_t right = std::max(int64_t{x} + width, int64_t{other.x} + other.width);
    const int64_t bottom = std::max(int64_t{y} + height, int64_t{other.y} + other.height);
    return {left, top, Span(left, right), Span(top, bottom)};
}

} // namespace dravel
