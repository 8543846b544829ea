/*
 * Turns straight lines through a one-bit image into the positions where their colour changes,
 * counted in steps from each start. CutLine handles one line, by words along a row and bit by bit
 * otherwise, while StripCutter::Cut follows up to 64 neighbouring lines together, one word per
 * row. Both get a line's length from StepsWithinLimit, which keeps CutLine's untested reads inside
 * the image. The bounds live in storage that the next cut overwrites or replaces, so they must be
 * used before it.
 */
#include "readers/pdf417/PDF417LineCuts.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace Solvaren {
namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

// BitmapRowBits of row y from x on, read in place where the nine bytes it spans lie inside the row, as they do for
// all strips but those at the image's sides: a strip reads one such word a row.
uint64_t StripWord(const tagBITMAP& image, int64_t y, int64_t x) {
    const int64_t rowBytes = image.bmWidthBytes;
    // A strip's word also covers pixels of none of its lines, so x can be negative; the shift
    // rounds down, and such an x fails the firstByte test.
    const int64_t firstByte = x >> 3;
    if (firstByte < 0 || firstByte + 9 > rowBytes) {
        return BitmapRowBits(image, static_cast<int>(y), x);
    }
    const uint8_t* row = image.bmBits + y * rowBytes;
    const uint64_t word = LoadRowWord(row, firstByte, rowBytes);
    const auto shift = static_cast<unsigned>(x & 7);
    // For x = 13 the word starts at byte 1 and shift is 5: pixels 8 to 12 drop out, and the ninth
    // byte's top five bits fill the gap.
    return shift == 0 ? word : word << shift | uint64_t{LoadRowByte(row, firstByte + 8, rowBytes)} >> (8 - shift);
}

} // namespace

int64_t StepsWithinLimit(const IntRect& area, const IntPoint& direction, const IntPoint& start) {
    // The nearest limit wins, so direction must move towards at least one. From x = 90 with right
    // = 100, 9 steps end at x = 99.
    int64_t steps = std::numeric_limits<int64_t>::max();
    if (direction.x > 0) {
        steps = std::min(steps, int64_t{area.right} - 1 - start.x);
    }
    if (direction.y > 0) {
        steps = std::min(steps, int64_t{area.bottom} - 1 - start.y);
    }
    if (direction.y < 0) {
        steps = std::min(steps, int64_t{start.y} - area.top - 1);
    }
    return std::max<int64_t>(steps, 0);
}

CutRuns CutLine(const tagBITMAP& image, const IntPoint& start, const IntPoint& direction, const IntRect& area,
                std::vector<int32_t>& room) {
    const int64_t steps = StepsWithinLimit(area, direction, start);
    // At most one change per step, plus the leading 0 and the closing bound.
    if (room.size() < static_cast<std::size_t>(steps) + 2) {
        room.resize(static_cast<std::size_t>(steps) + 2);
    }
    int32_t* out = room.data();
    *out++ = 0;
    const bool firstInk = BitmapIsInkAt(image, start);
    const auto done = [&] { return CutRuns{start, direction, firstInk, {room.data(), out}}; };
    if (direction == IntPoint(1, 0)) {
        // 64 pixels a word: the colour changes are the bits that differ from the pixel before.
        const uint64_t before = firstInk != ((image.bmType & kBitmapPolarity) != 0) ? kTopBit : 0;
        // before repeats the start pixel's stored bit, so position 0, which already has its bound,
        // is not reported as a change.
        ForEachBitChange(
            steps + 1, before, [&](int64_t at) { return BitmapRowBits(image, start.y, start.x + at); },
            [&](int64_t at) { *out++ = static_cast<int32_t>(at); });
        *out++ = static_cast<int32_t>(steps + 1);
        return done();
    }
    const UncheckedInk inkAt(image);
    // Pixels as bit offsets into the rows: one addition a step.
    const int64_t rowBits = 8 * static_cast<int64_t>(image.bmWidthBytes);
    // With 10-byte rows, start (5, 2) is bit 165; direction (1, -1) adds -79, giving 86: row 1,
    // pixel 6.
    int64_t at = start.y * rowBits + start.x;
    const int64_t atStep = direction.y * rowBits + direction.x;
    bool runInk = firstInk;
    for (int64_t i = 1; i <= steps; ++i) {
        at += atStep;
        if (inkAt.AtBitOffset(at) != runInk) {
            *out++ = static_cast<int32_t>(i);
            runInk = !runInk;
        }
    }
    *out++ = static_cast<int32_t>(steps + 1);
    return done();
}

void StripCutter::Cut(const tagBITMAP& image, const IntPoint& direction, const IntRect& area,
                      std::span<const IntPoint> starts) {
    const std::size_t n = starts.size();
    direction_ = direction;
    int64_t keyMin = std::numeric_limits<int64_t>::max();
    int64_t firstRow = direction.y > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    int64_t maxSteps = 0;
    for (std::size_t j = 0; j < n; ++j) {
        // The key stays constant along a line. For direction (1, 1), starts (10, 5) and (14, 5)
        // have keys 5 and 9, so bits 0 and 4; in row 6 the word begins at x = 11 and the same bits
        // show x = 11 and 15. Keys must differ and span less than 64, as Continues ensures.
        keyMin = std::min(keyMin, Key(direction, starts[j]));
        firstRow =
            direction.y > 0 ? std::min<int64_t>(firstRow, starts[j].y) : std::max<int64_t>(firstRow, starts[j].y);
        steps_[j] = StepsWithinLimit(area, direction, starts[j]);
        maxSteps = std::max(maxSteps, steps_[j]);
    }
    stride_ = static_cast<std::size_t>(maxSteps) + 2;
    if (roomSize_ < kLines * stride_) {
        roomSize_ = kLines * stride_;
        room_ = std::make_unique_for_overwrite<int32_t[]>(roomSize_);
    }
    // Lines by bit (bit p: key keyMin + p), and when each starts and ends in rows travelled from firstRow.
    int64_t rows = 0;
    std::array<std::pair<int64_t, unsigned>, kLines> begins{};
    std::array<std::pair<int64_t, unsigned>, kLines> ends{};
    for (std::size_t j = 0; j < n; ++j) {
        const auto p = static_cast<unsigned>(Key(direction, starts[j]) - keyMin);
        line_[j] = p;
        const int64_t begin = (starts[j].y - firstRow) * direction.y;
        beginRow_[p] = begin;
        count_[p] = 1;
        room_[p * stride_] = 0;
        begins[j] = {begin, p};
        ends[j] = {begin + steps_[j], p};
        rows = std::max(rows, begin + steps_[j] + 1);
    }
    std::sort(begins.begin(), begins.begin() + static_cast<std::ptrdiff_t>(n));
    std::sort(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(n));
    const bool polarity = (image.bmType & kBitmapPolarity) != 0;
    const int64_t slope = direction.x * direction.y;
    uint64_t active = 0;
    uint64_t previous = 0;
    std::size_t nextBegin = 0;
    std::size_t nextEnd = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t y = firstRow + r * direction.y;
        const uint64_t word = StripWord(image, y, keyMin + slope * y);
        // Lines that go on from the row before.
        uint64_t changes = (word ^ previous) & active;
        // Changes come before begins and ends: a line starting in this row must not be compared
        // with the pixel before its start, and one ending here still needs a change at its last
        // pixel recorded ahead of its closing bound.
        while (changes != 0) {
            const auto p = static_cast<unsigned>(std::countl_zero(changes));
            changes &= ~(kTopBit >> p);
            room_[p * stride_ + count_[p]++] = static_cast<int32_t>(r - beginRow_[p]);
        }
        for (; nextBegin < n && begins[nextBegin].first == r; ++nextBegin) {
            const unsigned p = begins[nextBegin].second;
            active |= kTopBit >> p;
            firstInk_[p] = ((word & (kTopBit >> p)) != 0) != polarity;
        }
        // Ends follow begins because a line of zero steps does both in one row, leaving bounds 0
        // and 1.
        for (; nextEnd < n && ends[nextEnd].first == r; ++nextEnd) {
            const unsigned p = ends[nextEnd].second;
            active &= ~(kTopBit >> p);
            room_[p * stride_ + count_[p]++] = static_cast<int32_t>(r - beginRow_[p] + 1);
        }
        previous = word;
    }
}

} // namespace Solvaren
