#pragma once

#include "core/IntPoint.h"
#include "core/IntRect.h"
#include "core/ReadMemory.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The view through which readers see an image: 1-bit rows (8-bit only in the work view of
// BitmapExtractFilledRegion), pixel (x, y) being bit 0x80 >> (x & 7) of byte y x bmWidthBytes + x / 8.
// Bit 1 of bmType (value 2) is the polarity: when set, a 0 bit is ink. A view over an image does not own its
// rows; a view may be read by one thread at a time.
struct tagBITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    uint8_t* bmBits;
};

inline constexpr int32_t kBitmapPolarity = 2;

// A view with rows of its own (clones, blanks, crops, filled regions). Moving it keeps view.bmBits valid. A
// page-sized clone keeps its rows in mapped pages rather than in bits (core/ReadMemory.h).
struct OwnedBitmap {
    tagBITMAP view{};
    std::vector<uint8_t> bits;
    Solvaren::PageBuffer pages;
};

// Byte tables of the row scans, each built from its rule.
namespace BitTables {

constexpr std::array<int8_t, 256> MakeFirstBit(bool set) {
    std::array<int8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = -1;
        for (int bit = 0; bit < 8; ++bit) {
            if (((byte & (0x80 >> bit)) != 0) == set) {
                table[byte] = static_cast<int8_t>(bit);
                break;
            }
        }
    }
    return table;
}

constexpr std::array<uint8_t, 256> MakeBitCount(bool set) {
    std::array<uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int count = 0;
        for (int bit = 0; bit < 8; ++bit) {
            count += ((byte >> bit) & 1) == (set ? 1 : 0);
        }
        table[byte] = static_cast<uint8_t>(count);
    }
    return table;
}

// Position (0 = most significant bit) of the first set bit; -1 for 0x00.
inline constexpr std::array<int8_t, 256> kFirstSetBit = MakeFirstBit(true);
// Position of the first clear bit; -1 for 0xFF.
inline constexpr std::array<int8_t, 256> kFirstClearBit = MakeFirstBit(false);
inline constexpr std::array<uint8_t, 256> kSetBitCount = MakeBitCount(true);
inline constexpr std::array<uint8_t, 256> kClearBitCount = MakeBitCount(false);

} // namespace BitTables

// Access and tests.
inline bool BitmapContainsPoint(const tagBITMAP& bitmap, const IntPoint& p) noexcept {
    return p.x >= 0 && p.x < bitmap.bmWidth && p.y >= 0 && p.y < bitmap.bmHeight;
}

// False outside the image; inside, the bit XOR the polarity.
inline bool BitmapIsInk(const tagBITMAP& bitmap, long x, long y) noexcept {
    if (x < 0 || x >= bitmap.bmWidth || y < 0 || y >= bitmap.bmHeight) {
        return false;
    }
    const uint8_t byte = bitmap.bmBits[y * static_cast<std::ptrdiff_t>(bitmap.bmWidthBytes) + (x >> 3)];
    const bool set = (byte & (0x80 >> (x & 7))) != 0;
    return set != ((bitmap.bmType & kBitmapPolarity) != 0);
}

inline bool BitmapIsInkAt(const tagBITMAP& bitmap, const IntPoint& p) noexcept {
    return BitmapIsInk(bitmap, p.x, p.y);
}

// BitmapIsInk without its bounds test, for walks whose own guard keeps every read inside the image. The guard is
// asserted in debug and sanitizer builds and compiled out of release ones, so the sanitizer run checks every
// guard, not only those whose read would leave the allocation. The view's fields are held once: a walk that keeps
// a copy keeps them in registers.
class UncheckedInk {
public:
    explicit UncheckedInk(const tagBITMAP& bitmap) noexcept
        : m_bits(bitmap.bmBits), m_stride(bitmap.bmWidthBytes), m_width(bitmap.bmWidth), m_height(bitmap.bmHeight),
          m_flip((bitmap.bmType & kBitmapPolarity) != 0 ? 0xFFu : 0u) {}

    bool Inside(int64_t x, int64_t y) const noexcept {
        return static_cast<uint64_t>(x) < static_cast<uint64_t>(m_width) &&
               static_cast<uint64_t>(y) < static_cast<uint64_t>(m_height);
    }

    // 1 for ink, 0 for background.
    unsigned Bit(int64_t x, int64_t y) const noexcept {
        assert(Inside(x, y) && "unchecked pixel read outside the image");
        return Lead(m_bits[y * m_stride + (x >> 3)], x) >> 7;
    }
    bool operator()(int64_t x, int64_t y) const noexcept { return Bit(x, y) != 0; }
    bool operator()(const IntPoint& p) const noexcept { return Bit(p.x, p.y) != 0; }

    // The pixel at bit offset x + 8 x stride x y, for walks that step through the rows by offsets.
    bool AtBitOffset(int64_t offset) const noexcept {
        assert(m_stride > 0 && Inside(offset % (8 * int64_t{m_stride}), offset / (8 * int64_t{m_stride})) &&
               "unchecked pixel read outside the image");
        return Lead(m_bits[offset >> 3], offset) != 0;
    }

private:
    // The ink bit of pixel x of the byte, turned by the polarity and moved to bit 7 (0x80 or 0).
    unsigned Lead(unsigned byte, int64_t x) const noexcept { return ((byte ^ m_flip) << (x & 7)) & 0x80u; }

    const uint8_t* m_bits;
    std::ptrdiff_t m_stride;
    int32_t m_width;
    int32_t m_height;
    unsigned m_flip;
};

// Bytes byte .. byte + 7 of a row of rowBytes bytes as one word, the first byte the most significant: the 64-pixel
// load of the row scans. The caller's guard keeps the eight bytes inside the row (asserted as above).
inline uint64_t LoadRowWord(const uint8_t* row, int64_t byte, [[maybe_unused]] int64_t rowBytes) noexcept {
    assert(byte >= 0 && byte + 8 <= rowBytes && "row word read outside the row");
    uint64_t word = 0;
    std::memcpy(&word, row + byte, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// Byte byte of a row of rowBytes bytes: the byte read of the row scans, its guard asserted as above.
inline uint8_t LoadRowByte(const uint8_t* row, int64_t byte, [[maybe_unused]] int64_t rowBytes) noexcept {
    assert(byte >= 0 && byte < rowBytes && "row byte read outside the row");
    return row[byte];
}

// LoadRowWord where the word may reach past byte end - 1, the last one the caller may read: the bytes from end on
// read 0.
inline uint64_t LoadRowWordUpTo(const uint8_t* row, int64_t byte, int64_t end, int64_t rowBytes) noexcept {
    if (byte + 8 <= end) {
        return LoadRowWord(row, byte, rowBytes);
    }
    uint64_t word = 0;
    for (int64_t b = 0; b < 8 && byte + b < end; ++b) {
        word |= uint64_t{LoadRowByte(row, byte + b, rowBytes)} << (56 - 8 * b);
    }
    return word;
}

// The word back into bytes byte .. byte + 7 of the row, the most significant first.
inline void StoreRowWord(uint8_t* row, int64_t byte, [[maybe_unused]] int64_t rowBytes, uint64_t word) noexcept {
    assert(byte >= 0 && byte + 8 <= rowBytes && "row word write outside the row");
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    std::memcpy(row + byte, &word, sizeof word);
}

// CountEqualBits from the first pixel of a byte walking east, from its last walking west: whole bytes, and whole
// 64-bit words while 64 pixels or more are in reach, are passed at once. rowBytes: the bytes of the row's pixels.
template <bool kWest>
inline int64_t CountEqualBitsFromByte(const uint8_t* row, int64_t rowBytes, int64_t byte, bool bit,
                                      int64_t limit) noexcept {
    // XOR with fill turns the wanted bits into 0. Walking east the first pixel is the top bit of a byte or of the
    // big-endian word from it, walking west the lowest bit of a byte or of the word ending with it.
    const uint64_t fill = bit ? ~uint64_t{0} : 0;
    int64_t count = 0;
    for (; limit - count >= 64; count += 64) {
        const uint64_t differ = LoadRowWord(row, kWest ? byte - 7 : byte, rowBytes) ^ fill;
        if (differ != 0) {
            return count + (kWest ? std::countr_zero(differ) : std::countl_zero(differ));
        }
        byte += kWest ? -8 : 8;
    }
    for (; count < limit; count += 8) {
        const auto differ = static_cast<uint8_t>(LoadRowByte(row, byte, rowBytes) ^ fill);
        if (differ != 0) {
            const int64_t found = count + (kWest ? std::countr_zero(differ) : std::countl_zero(differ));
            return found < limit ? found : limit;
        }
        byte += kWest ? -1 : 1;
    }
    return limit;
}

// The run of a 1-bit row of width pixels (most significant bit first) from pixel x on: how many pixels, walking
// east, or west when west is set, have a raw bit equal to bit; at most limit. The counted span (x .. x + limit - 1,
// x - limit + 1 .. x walking west) must lie inside the width, which is asserted: a count past it would read the
// row's padding as more of the run. Only the span's bytes are read. This is the one search for the next colour
// change along a row.
// Inline: most runs end within the byte of pixel x, which one look settles.
inline int64_t CountEqualBits(const uint8_t* row, int64_t width, int64_t x, bool bit, int64_t limit,
                              bool west) noexcept {
    if (limit <= 0) {
        return 0;
    }
    assert((west ? x - limit + 1 >= 0 && x < width : x >= 0 && x + limit <= width) &&
           "row run counted outside the row");
    const int64_t rowBytes = (width + 7) >> 3;
    // The pixels from x on stand at the top of differ walking east, at the bottom walking west.
    const auto b = static_cast<uint8_t>(LoadRowByte(row, x >> 3, rowBytes) ^ (bit ? 0xFFu : 0u));
    const auto differ = static_cast<uint8_t>(west ? b >> (7 - (x & 7)) : b << (x & 7));
    if (differ != 0) {
        const int64_t found = west ? std::countr_zero(differ) : std::countl_zero(differ);
        return found < limit ? found : limit;
    }
    const int64_t inByte = west ? (x & 7) + 1 : 8 - (x & 7);
    if (inByte >= limit) {
        return limit;
    }
    return inByte + (west ? CountEqualBitsFromByte<true>(row, rowBytes, (x >> 3) - 1, bit, limit - inByte)
                          : CountEqualBitsFromByte<false>(row, rowBytes, (x >> 3) + 1, bit, limit - inByte));
}

// The 8-bit counterpart of BitmapIsInk and the one place where grey bytes meet the polarity: 0 is ink, 1
// background. With the polarity set dark is ink (byte / 255); clear, light is ink ((255 - byte) / 255, which is
// 1 - byte / 255 written so that an inverted image reads back to the very same levels). Outside the image: 1.
inline float BitmapGreyLevel(const tagBITMAP& bitmap, long x, long y) noexcept {
    if (x < 0 || x >= bitmap.bmWidth || y < 0 || y >= bitmap.bmHeight) {
        return 1.0f;
    }
    const int byte = bitmap.bmBits[y * static_cast<std::ptrdiff_t>(bitmap.bmWidthBytes) + x];
    const int level = (bitmap.bmType & kBitmapPolarity) != 0 ? byte : 255 - byte;
    return static_cast<float>(level / 255.0);
}

inline int BitmapGetWidth(const tagBITMAP& bitmap) noexcept {
    return bitmap.bmWidth;
}
inline int BitmapGetHeight(const tagBITMAP& bitmap) noexcept {
    return bitmap.bmHeight;
}
inline int BitmapGetWidthBytes(const tagBITMAP& bitmap) noexcept {
    return bitmap.bmWidthBytes;
}

// bmHeight x bmWidthBytes, 0 when either is <= 0.
int64_t BitmapGetBitsSize(const tagBITMAP& bitmap) noexcept;

// The byte that holds the pixel; null outside the image.
uint8_t* BitmapGetByteAddress(const tagBITMAP& bitmap, long x, long y) noexcept;

// Ink pixels among the eight of a row byte (padding bits count as pixels); 0 outside the rows.
int BitmapCountInkInByte(const tagBITMAP& bitmap, long byteIndex, long y) noexcept;

// Pixels x .. x + 63 of row y as one word, pixel x in the top bit; bits outside the row's bytes are 0. y is not
// tested.
uint64_t BitmapRowBits(const tagBITMAP& bitmap, int y, int64_t x) noexcept;

// The set bits of a word. std::popcount is a library call where the build does not assume the popcount
// instruction; the bit-parallel sum stays inline.
constexpr int BitCount(uint64_t v) noexcept {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

// The word with its bits in the opposite order.
constexpr uint64_t BitMirror(uint64_t word) noexcept {
    // The bytes swapped in one instruction, then the bits of each byte.
    word = __builtin_bswap64(word);
    word = (word >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (word & 0x0F0F0F0F0F0F0F0FULL) << 4;
    word = (word >> 2 & 0x3333333333333333ULL) | (word & 0x3333333333333333ULL) << 2;
    return (word >> 1 & 0x5555555555555555ULL) | (word & 0x5555555555555555ULL) << 1;
}

// Calls change(i) for every position i in 0 .. length - 1 whose bit differs from the bit before it, in order. The
// line's bits come 64 at a time from wordAt(i) (bit i first, in the top bit; bits past the line are ignored), and
// before holds the bit taken to lie before position 0 in its top bit, its other bits clear.
template <class WordAt, class Change>
void ForEachBitChange(int64_t length, uint64_t before, WordAt wordAt, Change change) {
    for (int64_t at = 0; at < length; at += 64) {
        const uint64_t word = wordAt(at);
        uint64_t changes = word ^ (word >> 1 | before);
        before = word << 63;
        if (length - at < 64) {
            changes &= ~(~uint64_t{0} >> (length - at));
        }
        // Mirrored, the changes come lowest bit first, and taking one off does not wait for finding it.
        changes = BitMirror(changes);
        while (changes != 0) {
            change(at + std::countr_zero(changes));
            changes &= changes - 1;
        }
    }
}

// Calls emit(first pixel, length) for every run of set bits (or of clear bits) of pixels x .. x + width - 1 of
// the row, left to right: the runs of that colour a row scan gives, taken from the row's words. Unlike
// CountEqualBits, which finds one colour change, it takes every change of a word from one mask, so that a row of
// many short runs costs no search per run. The span must lie inside the image's width (asserted).
template <class Emit> void ForEachRowRun(const tagBITMAP& image, int x, int row, int width, bool setBits, Emit emit) {
    assert((width <= 0 || (x >= 0 && int64_t{x} + width <= image.bmWidth)) && "row runs outside the row");
    // The bit before the row is of the other colour, so the first change starts a run.
    const std::uint64_t before = setBits ? 0 : std::uint64_t{1} << 63;
    std::int64_t start = -1;
    ForEachBitChange(
        width, before, [&image, row, x](std::int64_t at) { return BitmapRowBits(image, row, x + at); },
        [&start, &emit, x](std::int64_t at) {
            if (start < 0) {
                start = at;
            } else {
                emit(static_cast<int>(x + start), static_cast<int>(at - start));
                start = -1;
            }
        });
    if (start >= 0) {
        emit(static_cast<int>(x + start), static_cast<int>(width - start));
    }
}

// Copies and edits.

// The ink run of row y at or after x: runStart its first pixel, runEnd the first background pixel after it (the
// width when none). False outside the image or when the row holds no ink from x on.
bool BitmapFindRun(const tagBITMAP& bitmap, long x, long y, long* runStart, long* runEnd) noexcept;

// Clears whole bytes to background: byte columns r.left / 8 to r.right / 8 inclusive, rows r.top to r.bottom
// exclusive, clipped. The rounding can clear up to 7 pixels beyond either side.
void BitmapEraseRect(tagBITMAP& bitmap, const IntRect& r) noexcept;

// A copy with rows of its own; null when the view holds no bytes.
std::unique_ptr<OwnedBitmap> BitmapClone(const tagBITMAP& bitmap);

// An all-background 1-bit view (rows 0xFF, polarity set). 1 for a negative side, else 0.
int BitmapCreateBlank(int width, int height, OwnedBitmap* out);

// The part [min x, max x) x [min y, max y) of the two corners, clipped to the image, with the source's polarity.
// 1 when the clipped part is inverted (nothing left to crop), else 0.
int BitmapCrop(const tagBITMAP& bitmap, IntPoint a, IntPoint b, OwnedBitmap* out);

// Cuts the region around the four corners (4 px margin) into a 1-bit view where ink and background enclosed by it
// are 0 bits and the background reached from the region's top row or left column is 1 bits; the view's polarity
// is set. The corners are moved into the new view. 1, with no view and the corners unchanged, when a corner lies
// outside the image or the clipped region is smaller than 3 x 3.
int BitmapExtractFilledRegion(const tagBITMAP& bitmap, OwnedBitmap* out, IntPoint& p1, IntPoint& p2, IntPoint& p3,
                              IntPoint& p4);

// Flips every pixel of rows 1 to height - 2 whose four neighbours all have the other value. Rows are one bit string
// (the left neighbour of a row's first pixel is the last bit of the row before), padding included.
void BitmapRemoveIsolatedPixels(tagBITMAP& bitmap);
