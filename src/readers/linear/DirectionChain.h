#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

struct tagBITMAP;

// One pixel step of a walk (image y grows downward). A code above 7 moves nothing.
enum DirectionCode : uint8_t {
    kEast = 0,
    kSouthEast = 1,
    kSouth = 2,
    kSouthWest = 3,
    kWest = 4,
    kNorthWest = 5,
    kNorth = 6,
    kNorthEast = 7,
};

// A ring of direction codes approximating a straight line at one angle; walks wrap from the last entry to the
// first.
inline constexpr std::size_t kDirectionChainLength = 200;
using DirectionChain = std::array<uint8_t, kDirectionChainLength>;

// The (dx, dy) of each code. At namespace scope: a table local to DirectionStep is built on the stack at every
// call that indexes it.
inline constexpr std::array<IntPoint, 8> kDirectionSteps{IntPoint(1, 0),  IntPoint(1, 1),  IntPoint(0, 1),
                                                         IntPoint(-1, 1), IntPoint(-1, 0), IntPoint(-1, -1),
                                                         IntPoint(0, -1), IntPoint(1, -1)};

// The (dx, dy) of a code; (0, 0) above 7.
constexpr IntPoint DirectionStep(uint8_t code) noexcept {
    return code < 8 ? kDirectionSteps[code] : IntPoint();
}

// A walking position over a 1-bit view: the pixel, the offset of its byte from the first row and its bit mask
// (0x80 >> (x & 7)). Steps move offset and mask along with x and y; the pixel is read only while it lies
// inside the image, so a walk may step beyond the border and stop there.
struct PixelCursor {
    int x = 0;
    int y = 0;
    int64_t byteOffset = 0;
    uint8_t mask = 0;

    // Puts the cursor on (px, py). False, with the cursor unchanged, when the point lies outside the image or
    // the view has no readable rows.
    // Inline: every line walk places its start.
    bool Place(const tagBITMAP& image, int64_t px, int64_t py) noexcept {
        if (image.bmBits == nullptr || image.bmWidth <= 0 || image.bmHeight <= 0 ||
            image.bmWidthBytes < (int64_t{image.bmWidth} + 7) / 8) {
            return false;
        }
        if (px < 0 || px >= image.bmWidth || py < 0 || py >= image.bmHeight) {
            return false;
        }
        x = static_cast<int>(px);
        y = static_cast<int>(py);
        byteOffset = py * image.bmWidthBytes + (px >> 3);
        mask = static_cast<uint8_t>(0x80u >> (px & 7));
        return true;
    }
    // Inline: the scan-line walks read one pixel per step.
    bool Inside(const tagBITMAP& image) const noexcept {
        return x >= 0 && x < image.bmWidth && y >= 0 && y < image.bmHeight;
    }
    // The raw bit of the pixel; the cursor must be inside the image, which is asserted as UncheckedInk's reads
    // are, with the byte and mask it keeps.
    bool RawBit(const tagBITMAP& image) const noexcept {
        assert(Inside(image) && byteOffset == int64_t{y} * image.bmWidthBytes + (x >> 3) &&
               mask == (0x80u >> (x & 7)) && "unchecked pixel read outside the image");
        return (image.bmBits[byteOffset] & mask) != 0;
    }
    // A bar pixel's raw bit equals barBitValue; outside the image nothing is a bar.
    bool IsBar(const tagBITMAP& image, uint16_t barBitValue) const noexcept {
        return Inside(image) && RawBit(image) == (barBitValue != 0);
    }
    IntPoint Point() const noexcept { return IntPoint(x, y); }
};

// Applies the code at the ring position to the cursor and advances the position, wrapping after the last entry.
inline void StepAlongChain(const tagBITMAP& image, std::span<const uint8_t> chain, std::size_t& position,
                           PixelCursor& cursor) noexcept {
    if (chain.empty()) {
        return;
    }
    if (position >= chain.size()) {
        position = 0;
    }
    const uint8_t code = chain[position];
    position = position + 1 < chain.size() ? position + 1 : 0;
    const IntPoint step = DirectionStep(code);
    if (step.x > 0) {
        cursor.mask = static_cast<uint8_t>(cursor.mask >> 1);
        if (cursor.mask == 0) {
            cursor.mask = 0x80;
            ++cursor.byteOffset;
        }
    } else if (step.x < 0) {
        cursor.mask = static_cast<uint8_t>(cursor.mask << 1);
        if (cursor.mask == 0) {
            cursor.mask = 0x01;
            --cursor.byteOffset;
        }
    }
    cursor.byteOffset += int64_t{step.y} * image.bmWidthBytes;
    cursor.x += step.x;
    cursor.y += step.y;
}

// Fills the chain for the angle in radians (counter-clockwise from east, north up): the octant's major code
// everywhere, with its minor code spread evenly over the ring. Returns the number of minor codes, which is also
// stored in count; octant receives 0..7.
int BuildDirectionChain(std::span<uint8_t> chain, int& octant, int& count, double angle) noexcept;
