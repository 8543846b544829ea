#include "readers/linear/RowRuns.h"

#include "core/BitmapView.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int64_t kWordPixels = 64;

// All eight bytes from p on are equal to fill.
bool WordIs(const uint8_t* p, uint8_t fill) noexcept {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word == (fill != 0 ? ~uint64_t{0} : uint64_t{0});
}

} // namespace

int64_t CountEqualBits(const uint8_t* row, int64_t x, bool bit, int64_t limit, bool west) noexcept {
    // XOR with fill turns the wanted bits into 0.
    const uint8_t fill = bit ? 0xFF : 0x00;
    int64_t count = 0;
    while (count < limit) {
        const int64_t at = west ? x - count : x + count;
        const int64_t byte = at >> 3;
        const int inByte = static_cast<int>(at & 7);
        int available;
        int same;
        if (!west) {
            if (inByte == 0 && limit - count >= kWordPixels && WordIs(row + byte, fill)) {
                count += kWordPixels;
                continue;
            }
            // Pixel at is bit 7 - inByte; the pixels after it follow towards bit 0.
            available = 8 - inByte;
            const auto differ = static_cast<uint8_t>(static_cast<uint8_t>(row[byte] ^ fill) << inByte);
            same = differ == 0 ? available : std::countl_zero(differ);
        } else {
            if (inByte == 7 && limit - count >= kWordPixels && WordIs(row + byte - 7, fill)) {
                count += kWordPixels;
                continue;
            }
            // Pixel at is bit 7 - inByte; the pixels before it follow towards bit 7.
            available = inByte + 1;
            const auto differ = static_cast<uint8_t>(static_cast<uint8_t>(row[byte] ^ fill) >> (7 - inByte));
            same = differ == 0 ? available : std::countr_zero(differ);
        }
        if (same > available) {
            same = available;
        }
        if (count + same >= limit) {
            return limit;
        }
        count += same;
        if (same < available) {
            break;
        }
    }
    return count;
}

RowWalk RowWalkOf(const DirectionChain& chain) noexcept {
    const auto all = [&chain](uint8_t code) {
        return std::all_of(chain.begin(), chain.end(), [code](uint8_t c) { return c == code; });
    };
    return all(kEast) ? RowWalk::kEast : all(kWest) ? RowWalk::kWest : RowWalk::kNone;
}

int64_t CountRowRun(const tagBITMAP& image, const PixelCursor& from, RowWalk row, bool bit, int64_t limit) noexcept {
    const uint8_t* bits = image.bmBits + int64_t{from.y} * image.bmWidthBytes;
    return CountEqualBits(bits, from.x, bit, limit, row == RowWalk::kWest);
}

void MoveAlongRow(const tagBITMAP& image, PixelCursor& cursor, std::size_t& position, RowWalk row,
                  int64_t steps) noexcept {
    const int64_t x = row == RowWalk::kWest ? cursor.x - steps : cursor.x + steps;
    cursor.x = static_cast<int>(x);
    cursor.byteOffset = int64_t{cursor.y} * image.bmWidthBytes + (x >> 3);
    cursor.mask = static_cast<uint8_t>(0x80u >> (x & 7));
    position = static_cast<std::size_t>((static_cast<int64_t>(position) + steps) % kDirectionChainLength);
}
