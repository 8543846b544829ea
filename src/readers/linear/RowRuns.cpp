#include "readers/linear/RowRuns.h"

#include "core/BitmapView.h"

#include <algorithm>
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
    for (std::size_t i = 2 * n; i-- > 0;) {
        const std::size_t p = i % n;
        const bool row = chain[p] == kEast || chain[p] == kWest;
        length = row && chain[p] == chain[(p + 1) % n] ? static_cast<uint16_t>(length + 1) : row ? 1 : 0;
        stretches[p] = length;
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

LineCount CountAlongLine(const tagBITMAP& image, PixelCursor cursor, const DirectionChain& chain,
                         const RowStretches& stretches, uint16_t barBitValue, int64_t limit,
                         int64_t tolerance) noexcept {
    LineCount count;
    std::size_t position = 0;
    int64_t tested = 0;
    for (;;) {
        if (const int64_t stretch = stretches[position]; stretch > 0) {
            const bool west = chain[position] == kWest;
            const int64_t inside = west ? cursor.x : image.bmWidth - 1 - cursor.x;
            // Before the need-th pixel from here the two colours cannot both pass the tolerance.
            const int64_t need = std::max(tolerance + 1 - count.bars, tolerance + 1 - count.spaces);
            const int64_t most = std::min({stretch, inside, need - 1, limit - tested - 1});
            if (most > 0) {
                const uint8_t* row = image.bmBits + int64_t{cursor.y} * image.bmWidthBytes;
                const int64_t set = CountSetBits(row, image.bmWidth, west ? cursor.x - most + 1 : cursor.x, most);
                const int64_t bars = barBitValue != 0 ? set : most - set;
                count.bars += bars;
                count.spaces += most - bars;
                tested += most;
                MoveAlongRow(image, cursor, position, west ? RowWalk::kWest : RowWalk::kEast, most);
            }
        }
        ++(cursor.IsBar(image, barBitValue) ? count.bars : count.spaces);
        if (++tested >= limit) {
            count.end = LineCountEnd::kLimit;
            return count;
        }
        if (std::min(count.spaces, count.bars) > tolerance) {
            count.end = LineCountEnd::kCrossed;
            return count;
        }
        StepAlongChain(image, chain, position, cursor);
        if (!cursor.Inside(image)) {
            count.end = LineCountEnd::kLeftImage;
            return count;
        }
    }
}
