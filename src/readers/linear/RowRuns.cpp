#include "readers/linear/RowRuns.h"

#include "core/BitmapView.h"

#include <algorithm>
#include <bit>
#include <cstring>

uint64_t LoadBigEndian(const uint8_t* p, int64_t n) noexcept {
    if (n == 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if constexpr (std::endian::native == std::endian::little) {
            word = __builtin_bswap64(word);
        }
        return word;
    }
    uint64_t word = 0;
    for (int64_t i = 0; i < n; ++i) {
        word = word << 8 | p[i];
    }
    return word;
}

int64_t CountEqualBits(const uint8_t* row, int64_t x, bool bit, int64_t limit, bool west) noexcept {
    // XOR with fill turns the wanted bits into 0. Up to eight bytes of the pixels still in reach are taken at
    // once; the bits past them are cut off by the count of valid bits.
    const uint64_t fill = bit ? ~uint64_t{0} : 0;
    int64_t count = 0;
    while (count < limit) {
        int64_t valid;
        int64_t same;
        if (!west) {
            const int64_t at = x + count;
            const int64_t byte = at >> 3;
            const int64_t n = std::min<int64_t>(8, ((x + limit - 1) >> 3) - byte + 1);
            // Pixel at is bit 63 - (at & 7) once the bytes stand at the top of the word.
            const uint64_t word = LoadBigEndian(row + byte, n) << (64 - 8 * n);
            const uint64_t differ = (word ^ fill) << (at & 7);
            valid = 8 * n - (at & 7);
            same = differ == 0 ? 64 : std::countl_zero(differ);
        } else {
            const int64_t at = x - count;
            const int64_t byte = at >> 3;
            const int64_t n = std::min<int64_t>(8, byte - ((x - limit + 1) >> 3) + 1);
            // Pixel at is bit 7 - (at & 7) of the last byte; the pixels before it stand in the higher bits.
            const uint64_t word = LoadBigEndian(row + byte - n + 1, n);
            const uint64_t differ = (word ^ fill) >> (7 - (at & 7));
            valid = 8 * n - (7 - (at & 7));
            same = differ == 0 ? 64 : std::countr_zero(differ);
        }
        same = std::min(same, valid);
        if (count + same >= limit) {
            return limit;
        }
        count += same;
        if (same < valid) {
            break;
        }
    }
    return count;
}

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

int64_t CountRowRun(const tagBITMAP& image, const PixelCursor& from, RowWalk row, bool bit, int64_t limit) noexcept {
    const uint8_t* bits = image.bmBits + int64_t{from.y} * image.bmWidthBytes;
    return CountEqualBits(bits, from.x, bit, limit, row == RowWalk::kWest);
}

int64_t CountSetBits(const uint8_t* row, int64_t from, int64_t count) noexcept {
    if (count <= 0) {
        return 0;
    }
    const int64_t last = from + count - 1;
    const int64_t lastByte = last >> 3;
    // The pixels of the first byte from bit 7 - (from & 7) down, of the last byte down to bit 7 - (last & 7).
    const auto head = static_cast<uint8_t>(0xFFu >> (from & 7));
    const auto tail = static_cast<uint8_t>(0xFFu << (7 - (last & 7)));
    int64_t byte = from >> 3;
    if (byte == lastByte) {
        return std::popcount(static_cast<uint8_t>(row[byte] & head & tail));
    }
    int64_t total = std::popcount(static_cast<uint8_t>(row[byte] & head));
    for (++byte; byte + 8 <= lastByte; byte += 8) {
        uint64_t word;
        std::memcpy(&word, row + byte, sizeof word);
        total += std::popcount(word);
    }
    for (; byte < lastByte; ++byte) {
        total += std::popcount(row[byte]);
    }
    return total + std::popcount(static_cast<uint8_t>(row[lastByte] & tail));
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
                const int64_t set = CountSetBits(row, west ? cursor.x - most + 1 : cursor.x, most);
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
