#include "core/BitmapWalk.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using Solvaren::ClampToInt;
using Solvaren::TruncToInt;

// The integer Bresenham stepper of FollowInk: the error starts at major / 2, and when adding minor makes it reach
// major, both coordinates step.
struct InkStepper {
    IntPoint p;
    int64_t error = 0;
    int64_t major = 0;
    int64_t minor = 0;
    int stepX = 1;
    int stepY = 1;
    bool xMajor = false;

    InkStepper(IntPoint start, const IntPoint& direction) noexcept : p(start) {
        const int64_t ax = std::llabs(int64_t{direction.x});
        const int64_t ay = std::llabs(int64_t{direction.y});
        major = std::max(ax, ay);
        minor = std::min(ax, ay);
        stepX = direction.x < 0 ? -1 : 1;
        stepY = direction.y < 0 ? -1 : 1;
        xMajor = ax > ay;
        error = major / 2;
    }

    void Step() noexcept {
        error += minor;
        const bool both = error >= major;
        if (both) {
            error -= major;
        }
        if (xMajor || both) {
            p.x = ClampToInt(int64_t{p.x} + stepX);
        }
        if (!xMajor || both) {
            p.y = ClampToInt(int64_t{p.y} + stepY);
        }
    }

    // Step from a point inside an image, where a move of one pixel cannot saturate.
    void StepInside() noexcept {
        error += minor;
        const bool both = error >= major;
        if (both) {
            error -= major;
        }
        if (xMajor || both) {
            p.x += stepX;
        }
        if (!xMajor || both) {
            p.y += stepY;
        }
    }
};

int InkAmongNine(const tagBITMAP& bitmap, const IntPoint& p) noexcept {
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            count += BitmapIsInk(bitmap, int64_t{p.x} + dx, int64_t{p.y} + dy) ? 1 : 0;
        }
    }
    return count;
}

// The ink among the nine pixels around (x, y), which lies at least a pixel inside the image: three bits of each
// row, read from the bytes of its first and last pixel (one byte read twice when they share it).
int InkAmongNineInside([[maybe_unused]] const UncheckedInk& ink, const uint8_t* bits, std::ptrdiff_t rowBytes,
                       unsigned invert, int x, int y) noexcept {
    assert(ink.Inside(x - 1, y - 1) && ink.Inside(x + 1, y + 1) && "unchecked pixel read outside the image");
    const int shift = 13 - ((x - 1) & 7);
    const uint8_t* row = bits + (y - 1) * rowBytes;
    int count = 0;
    for (int dy = 0; dy < 3; ++dy, row += rowBytes) {
        const unsigned word = (unsigned{row[(x - 1) >> 3]} << 8 | row[(x + 1) >> 3]) ^ invert;
        // The set bits of three, from a nibble table: 0 1 1 2 1 2 2 3.
        count += static_cast<int>((0x32212110u >> (4 * ((word >> shift) & 7u))) & 15u);
    }
    return count;
}

// FollowInk and FollowInkDense; minNeighbours 0 accepts any ink pixel beside the probe. The walk over ink reads
// the rows and steps without saturating while inside the image, and a probe whose pixels beside it (and their
// neighbours) all lie inside reads them straight from the rows.
IntPoint FollowInkWalk(IntPoint start, const IntPoint& direction, const tagBITMAP& bitmap, long maxGap,
                       long minNeighbours) noexcept {
    if (!direction.IsNonZero()) {
        // Nothing to walk along: the walk would never move.
        return start;
    }
    IntPoint perp = direction;
    perp.Rotate90();
    // OffsetAlong adds to the point an offset that depends on the direction and the distance alone, so for short
    // gaps each offset across the walk is worked out once, when first needed: index 2l - 2 for -l, 2l - 1 for l.
    constexpr long kCachedGap = 64;
    std::array<int, 2 * kCachedGap> offsetX;
    std::array<int, 2 * kCachedGap> offsetY;
    long cached = 0;
    auto cacheUpTo = [&](long l) {
        for (; cached < l; ++cached) {
            for (const long k : {2 * cached, 2 * cached + 1}) {
                const IntPoint d = IntPoint(0, 0).OffsetAlong(perp, k % 2 == 0 ? -(cached + 1) : cached + 1);
                offsetX[k] = d.x;
                offsetY[k] = d.y;
            }
        }
    };
    auto beside = [&](const IntPoint& p, long offset) {
        if (maxGap > kCachedGap) {
            return p.OffsetAlong(perp, offset);
        }
        const long l = offset < 0 ? -offset : offset;
        cacheUpTo(l);
        const long k = 2 * (l - 1) + (offset > 0 ? 1 : 0);
        return IntPoint(ClampToInt(int64_t{p.x} + offsetX[k]), ClampToInt(int64_t{p.y} + offsetY[k]));
    };
    // Probes at x in [low.x, high.x] and y in [low.y, high.y] read every pixel beside them, and each one's eight
    // neighbours, inside the image; the box is empty when that cannot be shown.
    IntPoint low(1, 1);
    IntPoint high(0, 0);
    if (maxGap >= 1 && maxGap <= kCachedGap) {
        cacheUpTo(maxGap);
        int reachX = 0;
        int reachY = 0;
        for (long k = 0; k < 2 * maxGap; ++k) {
            reachX = std::max(reachX, std::abs(offsetX[k]));
            reachY = std::max(reachY, std::abs(offsetY[k]));
        }
        const int margin = minNeighbours > 0 ? 1 : 0;
        low = IntPoint(reachX + margin, reachY + margin);
        high = IntPoint(bitmap.bmWidth - 1 - reachX - margin, bitmap.bmHeight - 1 - reachY - margin);
    }
    const UncheckedInk ink(bitmap);
    const uint8_t* const bits = bitmap.bmBits;
    const std::ptrdiff_t rowBytes = bitmap.bmWidthBytes;
    const unsigned invert = (bitmap.bmType & kBitmapPolarity) != 0 ? 0xFFFFu : 0u;
    // Whether the probe at p has ink on it or, with company enough, beside it within maxGap.
    auto jumps = [&, ink](const IntPoint& p) {
        if (p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y) {
            if (ink(p.x, p.y)) {
                return true;
            }
            for (long k = 0; k < 2 * maxGap; ++k) {
                const int x = p.x + offsetX[k];
                const int y = p.y + offsetY[k];
                if (ink(x, y) &&
                    (minNeighbours <= 0 || InkAmongNineInside(ink, bits, rowBytes, invert, x, y) >= minNeighbours)) {
                    return true;
                }
            }
            return false;
        }
        if (BitmapIsInkAt(bitmap, p)) {
            return true;
        }
        for (long l = 1; l <= maxGap; ++l) {
            for (const long offset : {-l, l}) {
                const IntPoint side = beside(p, offset);
                if (BitmapIsInkAt(bitmap, side) && InkAmongNine(bitmap, side) >= minNeighbours) {
                    return true;
                }
            }
        }
        return false;
    };
    InkStepper walk(start, direction);
    const int width = bitmap.bmWidth;
    const int height = bitmap.bmHeight;
    while (true) {
        while (walk.p.x >= 0 && walk.p.x < width && walk.p.y >= 0 && walk.p.y < height && ink(walk.p.x, walk.p.y)) {
            walk.StepInside();
        }
        if (maxGap < 1) {
            return walk.p;
        }
        InkStepper probe = walk;
        bool jump = false;
        for (long probes = 0; probes <= maxGap && !jump; ++probes) {
            if (probes > 0) {
                probe.Step();
            }
            jump = jumps(probe.p);
        }
        if (!jump) {
            return walk.p;
        }
        walk = probe;
        walk.Step();
    }
}

void SeekRun(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward, int count, bool wanted,
             bool checked) {
    if (!direction.IsNonZero()) {
        return;
    }
    if (!forward) {
        direction.Negate();
    }
    if (!BitmapContainsPoint(bitmap, p)) {
        return;
    }
    const IntPoint origin = p;
    // Every walk here starts inside the image and stops at its first pixel outside: each step moves a pixel at
    // most, so its positions stay within a pixel of the image and are read without the saturating conversions.
    DdaWalk walk(p, direction);
    IntPoint current = walk.CurrentInRange();
    const UncheckedInk ink(bitmap);
    IntPoint previous = current;
    bool atStart = true;
    int counter = 0;
    IntPoint result = p;
    while (BitmapContainsPoint(bitmap, current)) {
        if (ink(current) == wanted) {
            if (++counter == 1) {
                result = forward || atStart ? current : previous;
            }
            if (counter >= count) {
                IntPoint step;
                if (!checked || BitmapCornerStep(bitmap, &step, direction, origin, previous) == 0) {
                    break;
                }
                // Only the side of a step in the edge: move onto the step and go on.
                walk = DdaWalk(step, direction);
                counter = 0;
                previous = current;
                current = walk.CurrentInRange();
                atStart = false;
                continue;
            }
        } else {
            counter = 0;
        }
        previous = current;
        atStart = false;
        walk.Step();
        current = walk.CurrentInRange();
    }
    p = result;
}

// SeekFour along one orientation, fixed so that each step reads its pixel from the rows with no choice left: the
// DdaWalk's steps, its minor coordinate summed step by step in the same doubles. The major coordinate leaves the
// range after a count of steps known at the start; the minor pixel, the byte read and the minor share of the
// distance change only when the truncated minor coordinate does, which on the shallow slants of the callers is
// once every several steps.
template <bool Bounded, bool XMajor>
void SeekFourAlong(const tagBITMAP& bitmap, IntPoint& p, int majorStep, double minorStep, bool ink,
                   [[maybe_unused]] double stopSquare) {
    const int majorSize = XMajor ? bitmap.bmWidth : bitmap.bmHeight;
    const int minorSize = XMajor ? bitmap.bmHeight : bitmap.bmWidth;
    const int majorStart = XMajor ? p.x : p.y;
    const int minorStart = XMajor ? p.y : p.x;
    const auto point = [](int major, int minor) { return XMajor ? IntPoint(major, minor) : IntPoint(minor, major); };
    [[maybe_unused]] const UncheckedInk inkAt(bitmap);
    const uint8_t* const bits = bitmap.bmBits;
    const std::ptrdiff_t stride = bitmap.bmWidthBytes;
    const unsigned flip = (bitmap.bmType & kBitmapPolarity) != 0 ? 0xFFu : 0u;
    const unsigned wanted = ink ? 0x80u : 0u;
    // Where the pixel's byte lies (the row of minor pixel m walking along x, the byte of column m in the row of
    // major walking along y) and, along y, the shift that brings its bit to the top.
    const auto lineOf = [stride](int major, int m) { return XMajor ? m * stride : major * stride + (m >> 3); };
    const std::ptrdiff_t rowStep = majorStep < 0 ? -stride : stride;
    // The positions major takes within [1, majorSize), the start's included.
    int left = majorStep < 0 ? majorStart : majorSize - majorStart;
    int major = majorStart;
    double minor = minorStart + 0.5;
    int m = minorStart;
    std::ptrdiff_t line = lineOf(major, m);
    int shift = m & 7;
    // The whole differences of the distance, exact in doubles: the steps walked and the minor pixel's offset.
    [[maybe_unused]] double steps = 0;
    [[maybe_unused]] double minorSquare = 0;
    int counter = 0;
    IntPoint runStart = p;
    while (true) {
        assert(inkAt.Inside(XMajor ? major : m, XMajor ? m : major) && "unchecked pixel read outside the image");
        assert(line == lineOf(major, m) && "seek's byte offset out of step with its pixel");
        const unsigned pixel = XMajor ? ((bits[line + (major >> 3)] ^ flip) << (major & 7)) & 0x80u
                                      : ((bits[line] ^ flip) << shift) & 0x80u;
        if (pixel == wanted) {
            if (++counter == 1) {
                runStart = point(major, m);
            }
            if (counter == 4) {
                p = runStart;
                return;
            }
        } else {
            counter = 0;
            // The sum is formed as for x then y (addition commutes).
            if (Bounded && steps * steps + minorSquare >= stopSquare) {
                p = point(major, m);
                return;
            }
        }
        major += majorStep;
        minor += minorStep;
        const int next = static_cast<int>(minor);
        if (--left == 0 || (next != m && static_cast<unsigned>(next) - 1u >= static_cast<unsigned>(minorSize) - 1u)) {
            // Out of [1, width) x [1, height).
            p = counter > 0 ? runStart : point(major, next);
            return;
        }
        if constexpr (Bounded) {
            steps += 1;
        }
        if (next != m) {
            m = next;
            if constexpr (Bounded) {
                const double dMinor = m - minorStart;
                minorSquare = dMinor * dMinor;
            }
            line = lineOf(major, m);
            shift = m & 7;
        } else if constexpr (!XMajor) {
            line += rowStep;
        }
    }
}

// Walks from p along direction to the first run of four pixels of the colour and leaves p at the run's first
// pixel, or at the border (the start of a run cut by it). With Bounded, a pixel of the other colour whose squared
// distance from the start is stopSquare or more ends the walk there. The walk ends at its first pixel outside
// [1, width) x [1, height), a pixel's step from one inside: every position stays in the int range and every pixel
// read lies in the image.
template <bool Bounded>
void SeekFour(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, bool ink, double stopSquare) {
    if (!direction.IsNonZero() || p.x < 1 || p.y < 1 || p.x >= bitmap.bmWidth || p.y >= bitmap.bmHeight) {
        return;
    }
    // DdaWalk's steps: the major coordinate by its sign, the minor one by minor / |major|.
    const int64_t dx = direction.x;
    const int64_t dy = direction.y;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t major = xMajor ? dx : dy;
    const int64_t minor = xMajor ? dy : dx;
    const int majorStep = major < 0 ? -1 : 1;
    const double minorStep = static_cast<double>(minor) / static_cast<double>(std::llabs(major));
    if (xMajor) {
        SeekFourAlong<Bounded, true>(bitmap, p, majorStep, minorStep, ink, stopSquare);
    } else {
        SeekFourAlong<Bounded, false>(bitmap, p, majorStep, minorStep, ink, stopSquare);
    }
}

void SeekFour(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool reverse, bool ink) {
    if (reverse) {
        direction.Negate();
    }
    SeekFour<false>(bitmap, p, direction, ink, 0);
}

// The rows of the edge follow; mirror flips left for right.
EdgeFollowResult FollowEdge(const tagBITMAP& bitmap, IntPoint from, IntPoint to, bool mirror) {
    if (!BitmapContainsPoint(bitmap, from) || !BitmapContainsPoint(bitmap, to) || to.y <= from.y) {
        return {false, static_cast<double>(from.x)};
    }
    const long width = bitmap.bmWidth;
    // ink(k): k pixels from g towards the background side (left of a left edge); negative k towards the ink.
    const int towardBackground = mirror ? 1 : -1;
    const double step = static_cast<double>(to.x - from.x) / static_cast<double>(to.y - from.y);
    double x = from.x + 0.5;
    long f = from.x;
    for (long row = from.y + 1; row <= to.y; ++row) {
        x += step;
        const long g = TruncToInt(x);
        auto ink = [&](long k) { return BitmapIsInk(bitmap, g + towardBackground * k, row); };
        auto inkAbove = [&](long k) { return BitmapIsInk(bitmap, g + towardBackground * k, row - 1); };
        const bool twoBack = mirror ? g + 2 < width : g > 1;
        const bool oneBack = mirror ? g + 1 < width : g > 0;
        const bool oneInk = mirror ? g > 0 : g + 1 < width;
        // f is the previous row's g: level with g or on the ink side of it, on the background side, ...
        const bool fLevelOrInkSide = mirror ? f <= g : f >= g;
        const bool fBackSide = mirror ? f > g : f < g;
        const bool gBackSide = mirror ? g > f : g < f;
        bool stop = false;
        if (ink(0)) {
            stop = (twoBack && ink(1) && (ink(2) || (fLevelOrInkSide && inkAbove(2)))) ||
                   (twoBack && !ink(1) && fBackSide && ink(2)) || (gBackSide && !ink(-1));
        } else {
            stop = (oneInk && !ink(-1)) || (oneBack && ink(1)) || (oneInk && !inkAbove(-1));
        }
        if (stop) {
            return {false, x};
        }
        f = g;
    }
    return {true, x};
}

} // namespace

IntPoint IntPoint::FollowInk(const IntPoint& direction, const tagBITMAP& bitmap, long maxGap) const {
    return FollowInkWalk(*this, direction, bitmap, maxGap, 0);
}

IntPoint FollowInkDense(IntPoint start, const IntPoint& direction, const tagBITMAP& bitmap, long maxGap,
                        long minNeighbours) {
    return FollowInkWalk(start, direction, bitmap, maxGap, minNeighbours);
}

void BitmapSeekBackgroundRun(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward, int count) {
    SeekRun(bitmap, p, direction, forward, count, false, false);
}

void BitmapSeekInkRun(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward, int count) {
    SeekRun(bitmap, p, direction, forward, count, true, false);
}

void BitmapSeekBackgroundRunChecked(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool forward,
                                    int count) {
    SeekRun(bitmap, p, direction, forward, count, false, true);
}

int BitmapCornerStep(const tagBITMAP& bitmap, IntPoint* out, const IntPoint& direction, const IntPoint& origin,
                     const IntPoint& position) {
    const bool xMajor = std::llabs(int64_t{direction.x}) >= std::llabs(int64_t{direction.y});
    const IntPoint sides[2] = {xMajor ? IntPoint(position.x, position.y - 1) : IntPoint(position.x + 1, position.y),
                               xMajor ? IntPoint(position.x, position.y + 1) : IntPoint(position.x - 1, position.y)};
    for (int i = 0; i < 2; ++i) {
        IntPoint ahead;
        PointAlongVector(&ahead, sides[i], direction, 1.0);
        if (!BitmapIsInkAt(bitmap, sides[i]) || !BitmapIsInkAt(bitmap, ahead)) {
            continue;
        }
        const IntPoint fromOrigin(ClampToInt(int64_t{ahead.x} - origin.x), ClampToInt(int64_t{ahead.y} - origin.y));
        if (fromOrigin.IsNearlyParallel(direction, 5)) {
            if (out) {
                *out = ahead;
            }
            return i == 0 ? 1 : -1;
        }
    }
    return 0;
}

bool BitmapSeekRunStart(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, bool ink) {
    if (!direction.IsNonZero() || !BitmapContainsPoint(bitmap, p)) {
        return false;
    }
    if (BitmapIsInkAt(bitmap, p) == ink) {
        // Back while the colour holds; the run starts at the last pixel that had it.
        IntPoint back = direction;
        back.Negate();
        DdaWalk walk(p, back);
        IntPoint last = walk.Current();
        while (true) {
            walk.Step();
            const IntPoint current = walk.Current();
            if (!BitmapContainsPoint(bitmap, current)) {
                return false;
            }
            if (BitmapIsInkAt(bitmap, current) != ink) {
                p = last;
                return true;
            }
            last = current;
        }
    }
    DdaWalk walk(p, direction);
    while (true) {
        walk.Step();
        const IntPoint current = walk.Current();
        if (!BitmapContainsPoint(bitmap, current)) {
            return false;
        }
        if (BitmapIsInkAt(bitmap, current) == ink) {
            p = current;
            return true;
        }
    }
}

void BitmapSeekBackground4(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool reverse) {
    SeekFour(bitmap, p, direction, reverse, false);
}

void BitmapSeekInk4(const tagBITMAP& bitmap, IntPoint& p, IntPoint& direction, bool reverse) {
    SeekFour(bitmap, p, direction, reverse, true);
}

void BitmapSeekFourWithin(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, bool ink,
                          double stopSquare) {
    SeekFour<true>(bitmap, p, direction, ink, stopSquare);
}

int BitmapReadLine(const tagBITMAP& bitmap, const IntPoint& start, const IntPoint& direction, int count, uint8_t* out) {
    if (!out || count <= 0 || !direction.IsNonZero() || !BitmapContainsPoint(bitmap, start)) {
        return 0;
    }
    const bool xMajor = std::llabs(int64_t{direction.x}) > std::llabs(int64_t{direction.y});
    const int64_t major = xMajor ? direction.x : direction.y;
    const int64_t minor = xMajor ? direction.y : direction.x;
    const int majorStep = major < 0 ? -1 : 1;
    const double minorStep = static_cast<double>(minor) / static_cast<double>(std::llabs(major));
    int64_t majorPos = xMajor ? start.x : start.y;
    double minorPos = xMajor ? start.y : start.x;
    int n = 0;
    while (n < count) {
        const int64_t minorPixel = TruncToInt(minorPos);
        const int64_t x = xMajor ? majorPos : minorPixel;
        const int64_t y = xMajor ? minorPixel : majorPos;
        if (n > 0 && (x <= 0 || y <= 0 || x >= bitmap.bmWidth || y >= bitmap.bmHeight)) {
            break;
        }
        out[n++] = BitmapIsInk(bitmap, static_cast<long>(x), static_cast<long>(y)) ? 0 : 1;
        majorPos += majorStep;
        minorPos += minorStep;
    }
    return n;
}

EdgeFollowResult BitmapFollowEdgeLeftSide(const tagBITMAP& bitmap, IntPoint from, IntPoint to) {
    return FollowEdge(bitmap, from, to, false);
}

EdgeFollowResult BitmapFollowEdgeRightSide(const tagBITMAP& bitmap, IntPoint from, IntPoint to) {
    return FollowEdge(bitmap, from, to, true);
}

bool PlanEdgeTrace(const tagBITMAP& bitmap, IntPoint start, IntPoint& direction, bool forward, double length,
                   double width, EdgeTraceWalk* walk) {
    if (!direction.IsNonZero() || bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0) {
        return false;
    }
    IntPoint walkStart = start;
    if (!forward) {
        direction.Negate();
        PointAlongVector(&walkStart, start, direction, 1.0);
    }
    walkStart.x = std::clamp(walkStart.x, 0, bitmap.bmWidth - 1);
    walkStart.y = std::clamp(walkStart.y, 0, bitmap.bmHeight - 1);

    IntPoint end;
    PointAlongVector(&end, walkStart, direction, length);
    const IntPoint vertical(0, 1);
    const IntPoint horizontal(1, 0);
    if (end.x < 0) {
        LineIntersection(&end, walkStart, direction, IntPoint(0, 0), vertical);
    }
    if (end.y < 0) {
        LineIntersection(&end, walkStart, direction, IntPoint(0, 0), horizontal);
    }
    if (end.x > bitmap.bmWidth - 1) {
        LineIntersection(&end, walkStart, direction, IntPoint(bitmap.bmWidth - 1, 0), vertical);
    }
    if (end.y > bitmap.bmHeight - 1) {
        LineIntersection(&end, walkStart, direction, IntPoint(0, bitmap.bmHeight - 1), horizontal);
    }

    const bool xMajor = std::llabs(int64_t{direction.x}) >= std::llabs(int64_t{direction.y});
    const int64_t majorSign = (xMajor ? direction.x : direction.y) < 0 ? -1 : 1;
    int64_t steps = ((xMajor ? int64_t{end.x} - walkStart.x : int64_t{end.y} - walkStart.y)) * majorSign;
    if (steps <= 0) {
        return false;
    }
    // The minor coordinate stays within 0 and size - 2: the end moves back until it does.
    const int64_t minorSize = xMajor ? bitmap.bmHeight : bitmap.bmWidth;
    const double minorStart = (xMajor ? walkStart.y : walkStart.x) + 0.5;
    const double minorStep = static_cast<double>(xMajor ? direction.y : direction.x) /
                             static_cast<double>(std::llabs(int64_t{xMajor ? direction.x : direction.y}));
    while (steps > 0) {
        const double minorEnd = minorStart + static_cast<double>(steps) * minorStep;
        if (minorEnd >= 0 && minorEnd < static_cast<double>(minorSize - 1)) {
            break;
        }
        --steps;
    }
    if (steps <= 0) {
        return false;
    }
    walk->start = start;
    walk->walkStart = walkStart;
    walk->xMajor = xMajor;
    walk->majorSign = majorSign;
    walk->steps = steps;
    walk->minorStart = minorStart;
    walk->minorStep = minorStep;
    walk->threshold = std::max(2, TruncToInt(width * 0.25)) - 1;
    return true;
}

namespace {

// Walks of up to this many pixels (and the one read ahead) are read into a buffer before their runs are counted.
constexpr int64_t kBufferedTraceSteps = 4096;

// The last step, from `first` to the walk's last, whose minor coordinate is still `minor` (that of `first`), with
// the minor coordinate of the step after it in next (when there is one). The coordinate k minorStep + minorStart is
// monotonic in k, rounded as it is, so its stretches are contiguous: the estimate from the slope is moved until
// minorAt agrees on both sides of it.
template <class MinorAt>
int64_t LastOfStretch(const EdgeTraceWalk& walk, int64_t first, int64_t minor, MinorAt minorAt, int64_t& next) {
    if (walk.minorStep == 0) {
        return walk.steps;
    }
    const double boundary = static_cast<double>(walk.minorStep > 0 ? minor + 1 : minor);
    const double estimate = (boundary - walk.minorStart) / walk.minorStep;
    int64_t last = walk.steps;
    if (!(estimate >= static_cast<double>(first))) {
        last = first;
    } else if (estimate < static_cast<double>(walk.steps)) {
        last = static_cast<int64_t>(estimate);
    }
    int64_t value = minorAt(last);
    if (value != minor) {
        // Past the stretch: back until inside it, first being inside.
        while (value != minor) {
            next = value;
            --last;
            value = minorAt(last);
        }
        return last;
    }
    while (last < walk.steps) {
        next = minorAt(last + 1);
        if (next != minor) {
            break;
        }
        ++last;
    }
    return last;
}

// The eight pixels of a byte as bytes of 0 or 1, in the order of a walk east (from bit 0x80) or west (from 0x01).
constexpr std::array<std::array<uint8_t, 8>, 256> MakeBytePixels(bool east) {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned p = 0; p < 8; ++p) {
            table[byte][p] = static_cast<uint8_t>((byte >> (east ? 7 - p : p)) & 1u);
        }
    }
    return table;
}
constexpr std::array<std::array<uint8_t, 8>, 256> kPixelsEast = MakeBytePixels(true);
constexpr std::array<std::array<uint8_t, 8>, 256> kPixelsWest = MakeBytePixels(false);

// The bytes a stretch's last spread may write past the walk's last pixel.
constexpr int64_t kStretchOverrun = 7;

// Bytes byte - 7 .. byte of a row as one word, the first the most significant; bytes before the row's first read 0.
uint64_t LoadRowWordDownTo(const uint8_t* row, int64_t byte, int64_t rowBytes) noexcept {
    if (byte >= 7) {
        return LoadRowWord(row, byte - 7, rowBytes);
    }
    uint64_t word = 0;
    for (int64_t b = 0; b <= byte; ++b) {
        word |= uint64_t{LoadRowByte(row, b, rowBytes)} << (8 * (byte - b));
    }
    return word;
}

// Pixels 0 .. steps of a walk that stays inside the image into pixels[k], 1 for ink. Writes up to
// kStretchOverrun bytes past pixels[steps].
template <bool XMajor, class MinorAt>
void ReadWalkPixels(const tagBITMAP& bitmap, const EdgeTraceWalk& walk, int64_t majorStart, uint8_t* pixels,
                    MinorAt minorAt) {
    const uint8_t* bits = bitmap.bmBits;
    const int64_t stride = bitmap.bmWidthBytes;
    const unsigned flip = (bitmap.bmType & kBitmapPolarity) != 0 ? 1u : 0u;
    const int64_t sign = walk.majorSign;
    // Steep walks change their minor coordinate at almost every step: each is read on its own.
    if (std::fabs(walk.minorStep) > 0.5) {
        int64_t major = majorStart;
        for (int64_t k = 0; k <= walk.steps; ++k, major += sign) {
            const int64_t minor = minorAt(k);
            const unsigned byte = XMajor ? LoadRowByte(bits + minor * stride, major >> 3, stride)
                                         : LoadRowByte(bits + major * stride, minor >> 3, stride);
            pixels[k] = static_cast<uint8_t>((((byte << ((XMajor ? major : minor) & 7)) >> 7) & 1u) ^ flip);
        }
        return;
    }
    int64_t next = minorAt(0);
    for (int64_t k = 0; k <= walk.steps;) {
        const int64_t minor = next;
        const int64_t last = LastOfStretch(walk, k, minor, minorAt, next);
        int64_t major = majorStart + k * sign;
        if constexpr (XMajor) {
            const uint8_t* row = bits + minor * stride;
            const uint64_t flipWord = flip != 0 ? ~uint64_t{0} : 0;
            // The stretch a word of the row at a time: the word is shifted so that the walk's next pixel is its top
            // bit walking east, its lowest walking west, and spread eight pixels a byte; the bytes spread past the
            // stretch are written over by the next one, or lie past the walk.
            while (k <= last) {
                const int64_t byte = major >> 3;
                const auto within = static_cast<unsigned>(major & 7);
                uint64_t word = 0;
                int64_t count = 0;
                if (sign > 0) {
                    word = (LoadRowWordUpTo(row, byte, stride, stride) ^ flipWord) << within;
                    count = std::min<int64_t>(last - k + 1, 64 - within);
                    for (int64_t b = 0; b < count; b += 8) {
                        std::memcpy(pixels + k + b, kPixelsEast[(word >> (56 - b)) & 0xFFu].data(), 8);
                    }
                } else {
                    word = (LoadRowWordDownTo(row, byte, stride) ^ flipWord) >> (7 - within);
                    count = std::min<int64_t>(last - k + 1, 57 + within);
                    for (int64_t b = 0; b < count; b += 8) {
                        std::memcpy(pixels + k + b, kPixelsWest[(word >> b) & 0xFFu].data(), 8);
                    }
                }
                k += count;
                major += count * sign;
            }
        } else {
            const int64_t column = minor >> 3;
            const auto shift = static_cast<unsigned>(minor & 7);
            for (; k <= last; ++k, major += sign) {
                const unsigned byte = LoadRowByte(bits + major * stride, column, stride);
                pixels[k] = static_cast<uint8_t>((((byte << shift) >> 7) & 1u) ^ flip);
            }
        }
    }
}

} // namespace

int BitmapTraceEdge(const tagBITMAP& bitmap, IntPoint start, IntPoint& direction, bool forward,
                    std::vector<double>* out, double length, double width) {
    if (out) {
        out->clear();
    }
    EdgeTraceWalk walk;
    if (!out || !PlanEdgeTrace(bitmap, start, direction, forward, length, width, &walk)) {
        return 0;
    }
    // Pixels read straight from the rows. The minor coordinate of step 0 and of the last step lies inside the
    // image, so that of every step between does, and that of the step past the last (read ahead) is at most one
    // pixel outside: it truncates without saturating. The major one starts inside (the start is clamped) and moves
    // by one each step, so it lies inside at every step when it does at the last; only the step read ahead, or a walk
    // whose end fell outside, is tested, as BitmapIsInk would.
    const int64_t majorStart = walk.xMajor ? walk.walkStart.x : walk.walkStart.y;
    const int64_t majorSize = walk.xMajor ? bitmap.bmWidth : bitmap.bmHeight;
    const int64_t minorSize = walk.xMajor ? bitmap.bmHeight : bitmap.bmWidth;
    const int64_t majorLast = majorStart + walk.steps * walk.majorSign;
    const int64_t lastInside = majorLast >= 0 && majorLast < majorSize ? walk.steps : -1;
    const UncheckedInk ink(bitmap);
    auto minorAt = [&walk](int64_t k) {
        return static_cast<int64_t>(static_cast<int>(walk.minorStart + static_cast<double>(k) * walk.minorStep));
    };
    auto inkAt = [&walk, ink, majorStart, majorSize, minorSize, lastInside, minorAt](int64_t k) {
        const int64_t major = majorStart + k * walk.majorSign;
        const int64_t minor = minorAt(k);
        if (k > lastInside && (major < 0 || major >= majorSize || minor < 0 || minor >= minorSize)) {
            return false;
        }
        return walk.xMajor ? ink(major, minor) : ink(minor, major);
    };
    if (lastInside != walk.steps || walk.steps + 2 > kBufferedTraceSteps) {
        return TraceEdgeRuns(walk, inkAt, *out);
    }
    // Every pixel walked, read ahead a stretch of one minor coordinate at a time: the runs are then counted over
    // bytes. The pixel past the last is read as above.
    std::array<uint8_t, kBufferedTraceSteps + kStretchOverrun> pixels;
    if (walk.xMajor) {
        ReadWalkPixels<true>(bitmap, walk, majorStart, pixels.data(), minorAt);
    } else {
        ReadWalkPixels<false>(bitmap, walk, majorStart, pixels.data(), minorAt);
    }
    pixels[static_cast<std::size_t>(walk.steps + 1)] = inkAt(walk.steps + 1) ? 1 : 0;
    // A run's end is found eight pixels a word: the first byte that differs from the run's colour.
    const auto runEnd = [&pixels, &walk](int64_t k, bool ofInk) {
        const uint64_t run = ofInk ? 0x0101010101010101u : 0;
        for (; k + 8 <= walk.steps + 1; k += 8) {
            uint64_t word = 0;
            std::memcpy(&word, pixels.data() + k, 8);
            if (const uint64_t differs = word ^ run; differs != 0) {
                const int bits =
                    std::endian::native == std::endian::little ? std::countr_zero(differs) : std::countl_zero(differs);
                return k + bits / 8;
            }
        }
        while (k <= walk.steps && pixels[static_cast<std::size_t>(k)] == (ofInk ? 1 : 0)) {
            ++k;
        }
        return k;
    };
    return TraceEdgeRuns(
        walk, [&pixels](int64_t k) { return pixels[static_cast<std::size_t>(k)] != 0; }, runEnd, *out);
}
