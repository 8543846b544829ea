#pragma once

#include "readers/linear/DirectionChain.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

// The first byte of row y of a 1-bit view.
inline const uint8_t* ImageRow(const tagBITMAP& image, int64_t y) noexcept {
    return image.bmBits + y * image.bmWidthBytes;
}

// The raw bit of pixel (x, y), which lies inside the image; rowBytes: the bytes of a row's pixels.
inline uint64_t RawBitAt(const tagBITMAP& image, int64_t rowBytes, int64_t x, int64_t y) noexcept {
    assert(x >= 0 && x < image.bmWidth && y >= 0 && y < image.bmHeight && "pixel read outside the image");
    return (LoadRowByte(ImageRow(image, y), x >> 3, rowBytes) >> (7 - (x & 7))) & 1u;
}

// The pixel the code at the ring position leads to from (x, y); the position moves on, wrapping after the last
// entry. A walk that keeps no byte offset steps so.
inline void StepAlongRing(const DirectionChain& chain, std::size_t& position, int64_t& x, int64_t& y) noexcept {
    const IntPoint step = DirectionStep(chain[position]);
    position = position + 1 < kDirectionChainLength ? position + 1 : 0;
    x += step.x;
    y += step.y;
}

// Moves a ring position steps entries on (at most the ring's length), wrapping after the last entry.
inline void MoveAlongRing(std::size_t& position, int64_t steps) noexcept {
    assert(steps >= 0 && steps <= static_cast<int64_t>(kDirectionChainLength) && "chain position moved past one wrap");
    position += static_cast<std::size_t>(steps);
    position -= position >= kDirectionChainLength ? kDirectionChainLength : 0;
}

// True when every code of the chain is the same.
bool IsUniformChain(const DirectionChain& chain) noexcept;

// How a direction chain walks a row: every code east, every code west, or otherwise.
enum class RowWalk { kNone, kEast, kWest };
RowWalk RowWalkOf(const DirectionChain& chain) noexcept;

// The pixels from the cursor's own on along its row (row is kEast or kWest) whose raw bit equals bit, at most
// limit; the caller keeps limit within the image.
inline int64_t CountRowRun(const tagBITMAP& image, const PixelCursor& from, RowWalk row, bool bit,
                           int64_t limit) noexcept {
    return CountEqualBits(ImageRow(image, from.y), image.bmWidth, from.x, bit, limit, row == RowWalk::kWest);
}

// The raw bits of the pixels from the cursor's on along its row, walking east or west, the cursor's in the top bit:
// one row load that a walk along a row stretch takes its runs from. held: how many of them the word holds, all
// inside the row's bytes (those past the image's width are the row's padding: the caller keeps to the width).
[[gnu::always_inline]] inline uint64_t RowWordAhead(const tagBITMAP& image, const PixelCursor& cursor, bool west,
                                                    int64_t& held) noexcept {
    const uint8_t* row = ImageRow(image, cursor.y);
    const int64_t rowBytes = (int64_t{image.bmWidth} + 7) >> 3;
    const int64_t x = cursor.x;
    const int64_t byte = x >> 3;
    if (!west) {
        held = 64 - (x & 7);
        return LoadRowWordUpTo(row, byte, rowBytes, rowBytes) << (x & 7);
    }
    // The bytes up to the cursor's, its pixel moved to the bottom; mirrored, it stands at the top with the pixels
    // west of it after it.
    const uint64_t word = byte >= 7 ? LoadRowWord(row, byte - 7, rowBytes)
                                    : LoadRowWordUpTo(row, 0, byte + 1, rowBytes) >> (8 * (7 - byte));
    held = std::min<int64_t>(64 - (7 - (x & 7)), x + 1);
    return BitMirror(word >> (7 - (x & 7)));
}

// The set bits of the pixels from .. from + count - 1 of a 1-bit row of width pixels (most significant bit
// first); only their bytes are read. The span must lie inside the width (asserted, as for CountEqualBits).
int64_t CountSetBits(const uint8_t* row, int64_t width, int64_t from, int64_t count) noexcept;

// For each ring position of a chain whose code there is east or west: how many codes from there on (wrapping,
// at most the ring's length) are that same code, the stretch a walk may take along its row at once; 0 at
// other codes.
using RowStretches = std::array<uint16_t, kDirectionChainLength>;
RowStretches RowStretchesOf(const DirectionChain& chain) noexcept;

// The row stretches of the last few chains asked for: one read walks the same few chains (a candidate's forward
// and reverse chains) thousands of times. Fixed size, owned by the reader of one read; not shared between threads.
class RowStretchesMemo {
public:
    // RowStretchesOf(chain), computed only for a chain not among the last kEntries asked for. The reference holds
    // until the next call.
    const RowStretches& Of(const DirectionChain& chain) noexcept;

private:
    static constexpr std::size_t kEntries = 4;
    struct Entry {
        DirectionChain chain;
        RowStretches stretches;
    };
    std::array<Entry, kEntries> m_entries{};
    std::size_t m_count = 0;
    // The entry asked for last, and the one the next new chain replaces.
    std::size_t m_last = 0;
    std::size_t m_next = 0;
};

// The raw bits of the pixels a walk along a chain reaches after its start pixel (ring position 0 there), while they
// lie inside a rectangle of the image: a word at a time, the next pixel's in the top bit. A row stretch of the chain
// comes in with one row load. Owned by one walk; the image, chain and stretches must outlive it.
class ChainBits {
public:
    // The rectangle lies inside the image, and so does the start.
    ChainBits(const tagBITMAP& image, const DirectionChain& chain, const RowStretches& stretches, int64_t left,
              int64_t top, int64_t right, int64_t bottom, const PixelCursor& start) noexcept
        : m_image(image), m_chain(chain), m_stretches(stretches), m_left(left), m_top(top), m_right(right),
          m_bottom(bottom), m_rowBytes((int64_t{image.bmWidth} + 7) >> 3), m_x(start.x), m_y(start.y) {}

    // Puts the bits of the next pixels behind the held ones of word (its lower bits clear), until it holds 64 or the
    // next pixel lies outside the rectangle.
    // Inline: the walks top their word up every few runs.
    [[gnu::always_inline]] void TopUp(uint64_t& word, int64_t& held) noexcept {
        while (held < 64 && !m_ended) {
            const int64_t stretch = m_stretches[m_position];
            if (stretch > 0) {
                const bool west = m_chain[m_position] == kWest;
                const int64_t inside = west ? m_x - m_left : m_right - m_x;
                if (inside <= 0) {
                    m_ended = true;
                    return;
                }
                TakeRow(word, held, west ? m_x - 1 : m_x + 1, m_y, west, std::min(stretch, inside));
                continue;
            }
            // A step off the row into a row stretch: the pixel it reaches is the first of that stretch's row load (a
            // line near a row steps so between its stretches).
            const std::size_t following = m_position + 1 < kDirectionChainLength ? m_position + 1 : 0;
            if (const int64_t after = m_stretches[following]; after > 0) {
                const IntPoint step = DirectionStep(m_chain[m_position]);
                const int64_t x = m_x + step.x;
                const int64_t y = m_y + step.y;
                if (x < m_left || x > m_right || y < m_top || y > m_bottom) {
                    m_ended = true;
                    return;
                }
                const bool west = m_chain[following] == kWest;
                TakeRow(word, held, x, y, west, std::min(after, west ? x - m_left : m_right - x) + 1);
                continue;
            }
            int64_t x = m_x;
            int64_t y = m_y;
            std::size_t position = m_position;
            StepAlongRing(m_chain, position, x, y);
            if (x < m_left || x > m_right || y < m_top || y > m_bottom) {
                m_ended = true;
                return;
            }
            m_x = x;
            m_y = y;
            m_position = position;
            word |= RawBitAt(m_image, m_rowBytes, x, y) << (63 - held);
            ++held;
        }
    }

private:
    // The bits of the pixels from (x, y), inside the rectangle, along its row west or east: at most most of them
    // (1 <= most, all inside the rectangle), as many as the word has room for and one row load holds. The walk
    // moves to the last of them, its ring position as many steps on.
    [[gnu::always_inline]] void TakeRow(uint64_t& word, int64_t& held, int64_t x, int64_t y, bool west,
                                        int64_t most) noexcept {
        PixelCursor first;
        first.x = static_cast<int>(x);
        first.y = static_cast<int>(y);
        int64_t loaded = 0;
        const uint64_t bits = RowWordAhead(m_image, first, west, loaded);
        const int64_t taken = std::min({most, 64 - held, loaded});
        word |= (taken >= 64 ? bits : bits & ~(~uint64_t{0} >> taken)) >> held;
        held += taken;
        m_x = west ? x - (taken - 1) : x + (taken - 1);
        m_y = y;
        MoveAlongRing(m_position, taken);
    }

    const tagBITMAP& m_image;
    const DirectionChain& m_chain;
    const RowStretches& m_stretches;
    int64_t m_left;
    int64_t m_top;
    int64_t m_right;
    int64_t m_bottom;
    int64_t m_rowBytes;
    // The last pixel given (the start before the first) and the ring position of the step after it.
    int64_t m_x;
    int64_t m_y;
    std::size_t m_position = 0;
    bool m_ended = false;
};

// The position a walk along a chain reaches, moved a number of steps at a time: a row stretch at once.
struct ChainPosition {
    int64_t x = 0;
    int64_t y = 0;
    std::size_t position = 0;

    // Inline: a walk moves it wherever it keeps a point.
    [[gnu::always_inline]] void Advance(const DirectionChain& chain, const RowStretches& stretches,
                                        int64_t steps) noexcept {
        while (steps > 0) {
            if (const int64_t stretch = stretches[position]; stretch > 0) {
                const int64_t taken = std::min(stretch, steps);
                x += chain[position] == kWest ? -taken : taken;
                MoveAlongRing(position, taken);
                steps -= taken;
                continue;
            }
            StepAlongRing(chain, position, x, y);
            --steps;
        }
    }
};

// How a line count ended: more than the tolerance of each colour seen, the limit of pixels counted, or the
// next step leaving the image.
enum class LineCountEnd { kCrossed, kLimit, kLeftImage };

struct LineCount {
    LineCountEnd end = LineCountEnd::kLimit;
    int64_t bars = 0;
    int64_t spaces = 0;
};

// Counts the bar and space pixels of the line from the cursor (inside the image) along the chain from ring
// position 0, stopping after the pixel that makes the count reach limit, else after the one that brings both
// colours above tolerance, else at a step leaving the image. Stretches along a row are counted a word at a time.
LineCount CountAlongLine(const tagBITMAP& image, PixelCursor cursor, const DirectionChain& chain,
                         const RowStretches& stretches, uint16_t barBitValue, int64_t limit,
                         int64_t tolerance) noexcept;
