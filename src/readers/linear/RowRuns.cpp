#include "readers/linear/RowRuns.h"

#include "core/BitmapView.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

bool IsUniformChain(const DirectionChain& chain) noexcept {
    // Every code equals the first exactly when the ring equals itself shifted by one code.
    return std::memcmp(chain.data(), chain.data() + 1, chain.size() - 1) == 0;
}

RowWalk RowWalkOf(const DirectionChain& chain) noexcept {
    if ((chain[0] != kEast && chain[0] != kWest) || !IsUniformChain(chain)) {
        return RowWalk::kNone;
    }
    return chain[0] == kEast ? RowWalk::kEast : RowWalk::kWest;
}

namespace {

constexpr std::array<uint8_t, 256> kByteBits = [] {
    std::array<uint8_t, 256> bits{};
    for (std::size_t b = 0; b < bits.size(); ++b) {
        bits[b] = static_cast<uint8_t>(BitCount(b));
    }
    return bits;
}();

} // namespace

int64_t CountSetBits(const uint8_t* row, int64_t width, int64_t from, int64_t count) noexcept {
    if (count <= 0) {
        return 0;
    }
    assert(from >= 0 && from + count <= width && "row bits counted outside the row");
    const int64_t rowBytes = (width + 7) >> 3;
    const int64_t last = from + count - 1;
    const int64_t lastByte = last >> 3;
    // The pixels of the first byte from bit 7 - (from & 7) down, of the last byte down to bit 7 - (last & 7).
    const auto head = static_cast<uint8_t>(0xFFu >> (from & 7));
    const auto tail = static_cast<uint8_t>(0xFFu << (7 - (last & 7)));
    int64_t byte = from >> 3;
    if (byte == lastByte) {
        return kByteBits[LoadRowByte(row, byte, rowBytes) & head & tail];
    }
    int64_t total = kByteBits[LoadRowByte(row, byte, rowBytes) & head];
    for (++byte; byte + 8 <= lastByte; byte += 8) {
        total += BitCount(LoadRowWord(row, byte, rowBytes));
    }
    for (; byte < lastByte; ++byte) {
        total += kByteBits[LoadRowByte(row, byte, rowBytes)];
    }
    return total + kByteBits[LoadRowByte(row, lastByte, rowBytes) & tail];
}

RowStretches RowStretchesOf(const DirectionChain& chain) noexcept {
    RowStretches stretches{};
    const std::size_t n = chain.size();
    if (IsUniformChain(chain)) {
        if (chain[0] == kEast || chain[0] == kWest) {
            stretches.fill(static_cast<uint16_t>(n));
        }
        return stretches;
    }
    // Backwards twice round the ring: the second round sees every stretch that wraps past the last entry.
    uint16_t length = 0;
    for (int round = 0; round < 2; ++round) {
        uint8_t next = chain[0];
        for (std::size_t p = n; p-- > 0;) {
            const uint8_t code = chain[p];
            const bool row = code == kEast || code == kWest;
            length = row && code == next ? static_cast<uint16_t>(length + 1) : row ? 1 : 0;
            stretches[p] = length;
            next = code;
        }
    }
    return stretches;
}

const RowStretches& RowStretchesMemo::Of(const DirectionChain& chain) noexcept {
    // The chain asked for last first: the walks of one candidate ask for it again and again. Entries 0 .. m_count - 1
    // are filled.
    if (m_count > 0 && m_entries[m_last].chain == chain) {
        return m_entries[m_last].stretches;
    }
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_entries[i].chain == chain) {
            m_last = i;
            return m_entries[i].stretches;
        }
    }
    Entry& entry = m_entries[m_next];
    entry.chain = chain;
    entry.stretches = RowStretchesOf(chain);
    m_last = m_next;
    m_next = (m_next + 1) % kEntries;
    m_count = std::min(m_count + 1, kEntries);
    return entry.stretches;
}

namespace {

// A word of its top k bits set, 0 <= k <= 64.
uint64_t TopBits(int64_t k) noexcept {
    return k >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> k);
}

// For each byte, the index from its top bit of its (r + 1)-th set bit at [r]; 8 where it has fewer.
constexpr std::array<std::array<uint8_t, 8>, 256> kNthSetBitOfByte = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
        table[b].fill(8);
        std::size_t r = 0;
        for (uint8_t i = 0; i < 8; ++i) {
            if ((b & (0x80u >> i)) != 0) {
                table[b][r++] = i;
            }
        }
    }
    return table;
}();

// The index, from the top bit, of the word's c-th set bit (c >= 1); 64 when it has fewer.
int64_t NthSetBitFromTop(uint64_t word, int64_t c) noexcept {
    if (c > 64) {
        return 64;
    }
    // The set bits of each byte, then in byte k from the bottom those of the word's top k + 1 bytes (at most 64:
    // no byte carries into the next).
    uint64_t v = word - ((word >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    const uint64_t prefix = __builtin_bswap64(v) * kOnes;
    // The high bit of each byte whose count has reached c: 128 + count - c borrows from no other byte.
    const uint64_t reached = ((prefix | kHighs) - static_cast<uint64_t>(c) * kOnes) & kHighs;
    if (reached == 0) {
        return 64;
    }
    const int k = std::countr_zero(reached) >> 3;
    const int64_t before = k == 0 ? 0 : static_cast<int64_t>((prefix >> (8 * (k - 1))) & 0xFFu);
    const auto byte = static_cast<std::size_t>((word >> (56 - 8 * k)) & 0xFFu);
    return 8 * k + kNthSetBitOfByte[byte][static_cast<std::size_t>(c - before - 1)];
}

} // namespace

LineCount CountAlongLine(const tagBITMAP& image, PixelCursor cursor, const DirectionChain& chain,
                         const RowStretches& stretches, uint16_t barBitValue, int64_t limit,
                         int64_t tolerance) noexcept {
    LineCount count;
    std::size_t position = 0;
    int64_t tested = 0;
    // The walk keeps x and y alone: the cursor lends them to the row loads.
    int64_t x = cursor.x;
    int64_t y = cursor.y;
    const int64_t rowBytes = (int64_t{image.bmWidth} + 7) >> 3;
    const uint64_t barBit = barBitValue != 0 ? 1 : 0;
    for (;;) {
        if (const int64_t stretch = stretches[position]; stretch > 0) {
            // The cursor's pixel and those the row steps of the stretch reach inside the image, as far as one row
            // word holds them, taken at once: the first of them where the count would stop is found in the word.
            const bool west = chain[position] == kWest;
            cursor.x = static_cast<int>(x);
            cursor.y = static_cast<int>(y);
            const int64_t inside = west ? x : image.bmWidth - 1 - x;
            int64_t held = 0;
            const uint64_t word = RowWordAhead(image, cursor, west, held);
            const int64_t n = std::min(std::min(stretch, inside) + 1, held);
            const uint64_t taken = TopBits(n);
            const uint64_t bars = (barBitValue != 0 ? word : ~word) & taken;
            const uint64_t spaces = ~bars & taken;
            // The limit stops the count at the pixel that makes it reach limit; both colours passing the tolerance
            // at the pixel that brings the later of the two above it.
            const int64_t atLimit = std::max<int64_t>(limit - tested - 1, 0);
            const int64_t barNeed = tolerance + 1 - count.bars;
            const int64_t spaceNeed = tolerance + 1 - count.spaces;
            const int64_t barPixels = BitCount(bars);
            // Where the word holds too few of a colour still needed, its search finds none (64) and the crossing
            // lies beyond the word: most stretches end so, without a search.
            const bool crossesHere = barPixels >= barNeed && n - barPixels >= spaceNeed;
            const int64_t atCrossing =
                crossesHere ? std::max({barNeed > 0 ? NthSetBitFromTop(bars, barNeed) : 0,
                                        spaceNeed > 0 ? NthSetBitFromTop(spaces, spaceNeed) : 0, int64_t{0}})
                            : 64;
            if (const int64_t stop = std::min(atLimit, atCrossing); stop < n) {
                const int64_t barsCounted = BitCount(bars & TopBits(stop + 1));
                count.bars += barsCounted;
                count.spaces += stop + 1 - barsCounted;
                count.end = atLimit <= atCrossing ? LineCountEnd::kLimit : LineCountEnd::kCrossed;
                return count;
            }
            count.bars += barPixels;
            count.spaces += n - barPixels;
            tested += n;
            // A row stretch is at most the ring long: the position wraps once at most.
            x += west ? 1 - n : n - 1;
            MoveAlongRing(position, n - 1);
        } else {
            ++(RawBitAt(image, rowBytes, x, y) == barBit ? count.bars : count.spaces);
            if (++tested >= limit) {
                count.end = LineCountEnd::kLimit;
                return count;
            }
            if (std::min(count.spaces, count.bars) > tolerance) {
                count.end = LineCountEnd::kCrossed;
                return count;
            }
        }
        StepAlongRing(chain, position, x, y);
        if (x < 0 || x >= image.bmWidth || y < 0 || y >= image.bmHeight) {
            count.end = LineCountEnd::kLeftImage;
            return count;
        }
    }
}
