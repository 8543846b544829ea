#include "core/BitmapView.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool PolaritySet(const tagBITMAP& bitmap) noexcept {
    return (bitmap.bmType & kBitmapPolarity) != 0;
}

uint8_t* RowOf(const tagBITMAP& bitmap, long y) noexcept {
    return bitmap.bmBits + y * static_cast<std::ptrdiff_t>(bitmap.bmWidthBytes);
}

int64_t BlankWidthBytes(int64_t width) noexcept {
    return ((width + 7) / 8 + 3) / 4 * 4;
}

} // namespace

int64_t BitmapGetBitsSize(const tagBITMAP& bitmap) noexcept {
    if (bitmap.bmHeight <= 0 || bitmap.bmWidthBytes <= 0) {
        return 0;
    }
    return int64_t{bitmap.bmHeight} * bitmap.bmWidthBytes;
}

uint8_t* BitmapGetByteAddress(const tagBITMAP& bitmap, long x, long y) noexcept {
    if (x < 0 || x >= bitmap.bmWidth || y < 0 || y >= bitmap.bmHeight) {
        return nullptr;
    }
    return RowOf(bitmap, y) + (x >> 3);
}

int BitmapCountInkInByte(const tagBITMAP& bitmap, long byteIndex, long y) noexcept {
    if (byteIndex < 0 || byteIndex >= bitmap.bmWidthBytes || y < 0 || y >= bitmap.bmHeight) {
        return 0;
    }
    const uint8_t byte = RowOf(bitmap, y)[byteIndex];
    return PolaritySet(bitmap) ? BitTables::kClearBitCount[byte] : BitTables::kSetBitCount[byte];
}

uint64_t BitmapRowBits(const tagBITMAP& bitmap, int y, int64_t x) noexcept {
    const uint8_t* row = RowOf(bitmap, y);
    const int64_t rowBytes = bitmap.bmWidthBytes;
    const int64_t firstByte = x >> 3;
    const auto shift = static_cast<unsigned>(x & 7);
    if (rowBytes >= 8 && firstByte > -8 && firstByte < rowBytes) {
        // The eight bytes from firstByte on, in one load also where they reach past either end of the row (the
        // strips at an image's sides ask for such words often): the bytes outside read as 0.
        uint64_t word = 0;
        if (firstByte < 0) {
            word = LoadRowWord(row, 0, rowBytes) >> (8 * -firstByte);
        } else if (firstByte + 8 > rowBytes) {
            word = LoadRowWord(row, rowBytes - 8, rowBytes) << (8 * (firstByte + 8 - rowBytes));
        } else {
            word = LoadRowWord(row, firstByte, rowBytes);
        }
        if (shift == 0) {
            return word;
        }
        const int64_t next = firstByte + 8;
        const uint64_t after = next >= 0 && next < rowBytes ? LoadRowByte(row, next, rowBytes) : 0;
        return word << shift | after >> (8 - shift);
    }
    uint64_t word = 0;
    for (int64_t b = 0; b < 9; ++b) {
        const int64_t at = firstByte + b;
        const uint64_t byte = at >= 0 && at < rowBytes ? LoadRowByte(row, at, rowBytes) : 0;
        // Byte b covers bits 8b - shift .. 8b - shift + 7 of the word, counted from the top.
        const int64_t topBit = 8 * b - shift;
        if (topBit <= -8 || topBit >= 64) {
            continue;
        }
        word |= topBit <= 56 ? byte << (56 - topBit) : byte >> (topBit - 56);
    }
    return word;
}

bool BitmapFindRun(const tagBITMAP& bitmap, long x, long y, long* runStart, long* runEnd) noexcept {
    // The pixels the row's bytes hold, at most the width.
    const int64_t pixels = std::min<int64_t>(bitmap.bmWidth, 8 * int64_t{bitmap.bmWidthBytes});
    if (x < 0 || x >= pixels || y < 0 || y >= bitmap.bmHeight) {
        return false;
    }
    const uint8_t* row = RowOf(bitmap, y);
    // Ink bits are clear under the polarity, set without it.
    const bool inkBit = !PolaritySet(bitmap);
    const int64_t start = x + CountEqualBits(row, pixels, x, !inkBit, pixels - x, false);
    if (start >= pixels) {
        return false;
    }
    const int64_t end = start + CountEqualBits(row, pixels, start, inkBit, pixels - start, false);
    if (runStart) {
        *runStart = static_cast<long>(start);
    }
    if (runEnd) {
        // A run that reaches the last byte ends at the width.
        *runEnd = end < pixels ? static_cast<long>(end) : bitmap.bmWidth;
    }
    return true;
}

void BitmapEraseRect(tagBITMAP& bitmap, const IntRect& r) noexcept {
    if (!bitmap.bmBits) {
        return;
    }
    const long firstByte = std::max<long>(r.left / 8, 0);
    const long endByte = std::min<long>(r.right / 8 + 1, bitmap.bmWidthBytes);
    const long top = std::max<long>(r.top, 0);
    const long bottom = std::min<long>(r.bottom, bitmap.bmHeight);
    if (top >= bottom || firstByte >= endByte) {
        return;
    }
    const uint8_t background = PolaritySet(bitmap) ? 0xFF : 0x00;
    for (long y = top; y < bottom; ++y) {
        std::memset(RowOf(bitmap, y) + firstByte, background, static_cast<std::size_t>(endByte - firstByte));
    }
}

std::unique_ptr<OwnedBitmap> BitmapClone(const tagBITMAP& bitmap) {
    const int64_t size = BitmapGetBitsSize(bitmap);
    if (size == 0 || !bitmap.bmBits) {
        return nullptr;
    }
    auto clone = std::make_unique<OwnedBitmap>();
    clone->view = bitmap;
    if (Solvaren::IsPageSized(bitmap.bmWidth, bitmap.bmHeight)) {
        clone->pages = Solvaren::PageBuffer(static_cast<std::size_t>(size));
        std::memcpy(clone->pages.Data(), bitmap.bmBits, static_cast<std::size_t>(size));
        clone->view.bmBits = clone->pages.Data();
    } else {
        clone->bits.assign(bitmap.bmBits, bitmap.bmBits + size);
        clone->view.bmBits = clone->bits.data();
    }
    return clone;
}

int BitmapCreateBlank(int width, int height, OwnedBitmap* out) {
    if (width < 0 || height < 0 || !out) {
        return 1;
    }
    const int64_t widthBytes = BlankWidthBytes(width);
    out->bits.assign(static_cast<std::size_t>(widthBytes * height), 0xFF);
    out->view = tagBITMAP{kBitmapPolarity, width, height, static_cast<int32_t>(widthBytes), 1, 1, out->bits.data()};
    return 0;
}

int BitmapCrop(const tagBITMAP& bitmap, IntPoint a, IntPoint b, OwnedBitmap* out) {
    const int64_t x0 = std::max(std::min(a.x, b.x), 0);
    const int64_t x1 = std::min(std::max(a.x, b.x), bitmap.bmWidth);
    const int64_t y0 = std::max(std::min(a.y, b.y), 0);
    const int64_t y1 = std::min(std::max(a.y, b.y), bitmap.bmHeight);
    if (x1 < x0 || y1 < y0 || !out) {
        return 1;
    }
    const auto width = static_cast<int>(x1 - x0);
    const auto height = static_cast<int>(y1 - y0);
    if (BitmapCreateBlank(width, height, out) != 0) {
        return 1;
    }
    // The bits are copied as they are, so the crop reads them under the source's polarity.
    out->view.bmType = bitmap.bmType;
    const int shift = static_cast<int>(x0 & 7);
    const long fullBytes = width / 8;
    const int tail = width & 7;
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = RowOf(bitmap, y0 + row) + (x0 >> 3);
        uint8_t* dst = RowOf(out->view, row);
        if (shift == 0) {
            std::memcpy(dst, src, static_cast<std::size_t>(fullBytes));
        } else {
            for (long k = 0; k < fullBytes; ++k) {
                // The blank row is already background where both source bytes are all ones.
                if (src[k] != 0xFF || src[k + 1] != 0xFF) {
                    dst[k] = static_cast<uint8_t>((src[k] << shift) | (src[k + 1] >> (8 - shift)));
                }
            }
        }
        // The last partial byte pixel by pixel, so no source bit beyond the crop lands in the padding.
        for (int j = 0; j < tail; ++j) {
            const int64_t x = x0 + fullBytes * 8 + j;
            if ((RowOf(bitmap, y0 + row)[x >> 3] & (0x80 >> (x & 7))) == 0) {
                dst[fullBytes] = static_cast<uint8_t>(dst[fullBytes] & ~(0x80 >> j));
            }
        }
    }
    return 0;
}

namespace {

// Work grid of the filled region, one byte per pixel: background reached from the top row or left column,
// background not reached yet, ink; the last row and column stay unprocessed.
constexpr uint8_t kReached = 240;
constexpr uint8_t kPending = 15;
constexpr uint8_t kUnprocessed = 0xFF;

// Grows the grid's reached background through pending pixels (4-neighbours) until nothing changes: breadth first
// from the pending pixels next to reached ones. Only inner pixels are pending, so every neighbour lies in the grid.
void GrowReached(std::vector<uint8_t>& work, std::size_t w, std::size_t h) {
    std::vector<std::size_t> reached;
    const auto reach = [&work, &reached, w](std::size_t i) {
        for (const std::size_t n : {i - w, i - 1, i + w, i + 1}) {
            if (work[n] == kPending) {
                work[n] = kReached;
                reached.push_back(n);
            }
        }
    };
    for (std::size_t i = w + 1; i + w + 1 < w * h; ++i) {
        if (work[i] == kPending && (work[i - w] == kReached || work[i - 1] == kReached || work[i + w] == kReached ||
                                    work[i + 1] == kReached)) {
            work[i] = kReached;
            reached.push_back(i);
        }
    }
    for (std::size_t next = 0; next < reached.size(); ++next) {
        reach(reached[next]);
    }
}

// The pixels from .. end - 1 among those of word `word` of a row (pixel x at bit 63 - x % 64 of word x / 64, the
// order LoadRowWord loads).
uint64_t SpanWord(std::size_t word, int64_t from, int64_t end) noexcept {
    const int64_t first = std::max<int64_t>(from - 64 * static_cast<int64_t>(word), 0);
    const int64_t last = std::min<int64_t>(end - 64 * static_cast<int64_t>(word), 64);
    if (first >= last) {
        return 0;
    }
    const uint64_t fromFirst = ~uint64_t{0} >> first;
    return last == 64 ? fromFirst : fromFirst & ~(~uint64_t{0} >> last);
}

// The inner background of a cut, a row a word at a time: open holds a row's inner pixels that are not ink, reached
// those joined to the top row or the left column. Rows are words in LoadRowWord's order, so a sum's carry runs
// west; the mirrored open rows let it run east as well.
class FilledRows {
public:
    FilledRows(std::size_t rows, std::size_t words)
        : m_rows(rows), m_words(words), m_open(rows * words), m_mirrored(rows * words), m_reached(rows * words),
          m_east(words) {}

    uint64_t* Open(std::size_t row) noexcept { return m_open.data() + row * m_words; }
    const uint64_t* Reached(std::size_t row) const noexcept { return m_reached.data() + row * m_words; }

    // Once the open rows are in: the first sweep down, seeded by the top row and the left column, then sweeps up
    // and down in turn until one reaches nothing new. False when sweeps run out first: a winding path turns
    // more often than sweeps are worth, and the grid then finishes the growth.
    bool Grow(int maxSweeps) {
        for (std::size_t i = 0; i < m_rows * m_words; ++i) {
            m_mirrored[i] = BitMirror(m_open[i]);
        }
        // Pixel 1 of a row: its left neighbour lies in the left column.
        constexpr uint64_t kColumnOne = uint64_t{1} << 62;
        for (std::size_t r = 0; r < m_rows; ++r) {
            uint64_t* row = m_reached.data() + r * m_words;
            const uint64_t* open = m_open.data() + r * m_words;
            for (std::size_t i = 0; i < m_words; ++i) {
                // The first inner row lies under the top row.
                row[i] = r == 0 ? open[i] : open[i] & (row - m_words)[i];
            }
            row[0] |= open[0] & kColumnOne;
            FillRuns(r);
        }
        for (int sweep = 0; sweep < maxSweeps; ++sweep) {
            if (!Sweep(sweep % 2 == 0)) {
                return true;
            }
        }
        return false;
    }

private:
    // Each row takes what its neighbour on the sweep's near side reached; true when a row took anything.
    bool Sweep(bool up) {
        bool grown = false;
        for (std::size_t k = 1; k < m_rows; ++k) {
            const std::size_t r = up ? m_rows - 1 - k : k;
            const std::size_t near = up ? r + 1 : r - 1;
            uint64_t* row = m_reached.data() + r * m_words;
            const uint64_t* from = m_reached.data() + near * m_words;
            const uint64_t* open = m_open.data() + r * m_words;
            uint64_t taken = 0;
            for (std::size_t i = 0; i < m_words; ++i) {
                const uint64_t add = from[i] & open[i] & ~row[i];
                row[i] |= add;
                taken |= add;
            }
            if (taken != 0) {
                FillRuns(r);
                grown = true;
            }
        }
        return grown;
    }

    // Widens the row's reached bits to the whole open runs that hold them. Adding the reached bits to the open
    // bits carries through a run from its lowest reached bit to its end, flipping them; the carry leaves a word
    // at its top bit into the bottom bit of the next word on the way.
    void FillRuns(std::size_t r) noexcept {
        uint64_t* row = m_reached.data() + r * m_words;
        const uint64_t* open = m_open.data() + r * m_words;
        const uint64_t* mirrored = m_mirrored.data() + r * m_words;
        const auto carried = [](uint64_t m, uint64_t s, bool& carry) {
            uint64_t sum = 0;
            const bool first = __builtin_add_overflow(m, s, &sum);
            const bool second = __builtin_add_overflow(sum, uint64_t{carry ? 1u : 0u}, &sum);
            carry = first || second;
            return ((sum ^ m) & m) | s;
        };
        // East: mirrored, pixel x at bit x % 64, the words first to last.
        bool carry = false;
        for (std::size_t i = 0; i < m_words; ++i) {
            m_east[i] = BitMirror(carried(mirrored[i], BitMirror(row[i]), carry));
        }
        // West: the words last to first.
        carry = false;
        for (std::size_t i = m_words; i-- > 0;) {
            row[i] = carried(open[i], row[i], carry) | m_east[i];
        }
    }

    std::size_t m_rows;
    std::size_t m_words;
    std::vector<uint64_t> m_open;
    std::vector<uint64_t> m_mirrored;
    std::vector<uint64_t> m_reached;
    std::vector<uint64_t> m_east;
};

// Sweeps a cut of mostly straight background paths needs: down, up and one to find nothing new.
constexpr int kFillSweeps = 8;

} // namespace

int BitmapExtractFilledRegion(const tagBITMAP& bitmap, OwnedBitmap* out, IntPoint& p1, IntPoint& p2, IntPoint& p3,
                              IntPoint& p4) {
    IntPoint* corners[4] = {&p1, &p2, &p3, &p4};
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const IntPoint* corner : corners) {
        if (!BitmapContainsPoint(bitmap, *corner)) {
            return 1;
        }
        minX = std::min<int64_t>(minX, corner->x);
        minY = std::min<int64_t>(minY, corner->y);
        maxX = std::max<int64_t>(maxX, corner->x);
        maxY = std::max<int64_t>(maxY, corner->y);
    }
    if (!out) {
        return 1;
    }
    const int64_t left = std::max<int64_t>(minX - 4, 0);
    const int64_t top = std::max<int64_t>(minY - 4, 0);
    int64_t width = maxX - minX + 8;
    int64_t height = maxY - minY + 8;
    if (left + width > bitmap.bmWidth) {
        width = bitmap.bmWidth - left - 1;
    }
    if (top + height > bitmap.bmHeight) {
        height = bitmap.bmHeight - top - 1;
    }
    if (width < 3 || height < 3) {
        return 1;
    }

    // The inner rows (1 .. h - 2) and columns (1 .. w - 2) hold the growth; the rest of the cut is background.
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t words = (w + 63) / 64;
    FilledRows rows(h - 2, words);
    // Raw bits XOR flip: 1 where the pixel is not ink.
    const uint64_t flip = PolaritySet(bitmap) ? 0 : ~uint64_t{0};
    for (std::size_t r = 0; r + 2 < h; ++r) {
        uint64_t* open = rows.Open(r);
        const int y = static_cast<int>(top + 1 + static_cast<int64_t>(r));
        for (std::size_t i = 0; i < words; ++i) {
            const int64_t x = left + 64 * static_cast<int64_t>(i);
            open[i] = (BitmapRowBits(bitmap, y, x) ^ flip) & SpanWord(i, 1, width - 1);
        }
    }

    const int64_t widthBytes = BlankWidthBytes(width);
    out->bits.assign(static_cast<std::size_t>(widthBytes * height), 0xFF);
    if (rows.Grow(kFillSweeps)) {
        // Ink and enclosed background become 0 bits; the border, the reached background and the padding 1 bits.
        const uint64_t lastWord = SpanWord(words - 1, width - 1, 64 * static_cast<int64_t>(words));
        for (std::size_t r = 0; r + 2 < h; ++r) {
            uint8_t* row = out->bits.data() + (r + 1) * static_cast<std::size_t>(widthBytes);
            const uint64_t* reached = rows.Reached(r);
            for (std::size_t i = 0; i < words; ++i) {
                uint64_t word = reached[i] | (i == 0 ? uint64_t{1} << 63 : 0) | (i + 1 == words ? lastWord : 0);
                for (int64_t b = 8 * static_cast<int64_t>(i); b < widthBytes && b < 8 * static_cast<int64_t>(i + 1);
                     ++b, word <<= 8) {
                    row[b] = static_cast<uint8_t>(word >> 56);
                }
            }
        }
    } else {
        // The grid: top row and left column reached, inner pixels as the sweeps left them.
        std::vector<uint8_t> work(w * h, kUnprocessed);
        std::fill(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(w), kReached);
        for (std::size_t y = 0; y + 1 < h; ++y) {
            work[y * w] = kReached;
        }
        for (std::size_t r = 0; r + 2 < h; ++r) {
            uint8_t* cells = work.data() + (r + 1) * w;
            const uint64_t* open = rows.Open(r);
            const uint64_t* reached = rows.Reached(r);
            for (std::size_t x = 1; x + 1 < w; ++x) {
                const uint64_t bit = uint64_t{1} << (63 - x % 64);
                cells[x] = (reached[x / 64] & bit) != 0 ? kReached : (open[x / 64] & bit) != 0 ? kPending : 0;
            }
        }
        GrowReached(work, w, h);
        // Pack to 1 bit: values up to 239 (ink, enclosed background) become 0 bits, the rest and the padding 1 bits.
        for (std::size_t y = 0; y < h; ++y) {
            uint8_t* row = out->bits.data() + y * static_cast<std::size_t>(widthBytes);
            const uint8_t* cells = work.data() + y * w;
            for (std::size_t x0 = 0; x0 < w; x0 += 8) {
                unsigned byte = 0xFF;
                for (std::size_t x = x0; x < std::min(x0 + 8, w); ++x) {
                    if (cells[x] <= 239) {
                        byte &= ~(0x80u >> (x & 7));
                    }
                }
                row[x0 >> 3] = static_cast<uint8_t>(byte);
            }
        }
    }
    out->view = tagBITMAP{bitmap.bmType | kBitmapPolarity,
                          static_cast<int32_t>(width),
                          static_cast<int32_t>(height),
                          static_cast<int32_t>(widthBytes),
                          bitmap.bmPlanes,
                          1,
                          out->bits.data()};
    for (IntPoint* corner : corners) {
        corner->x -= static_cast<int>(left);
        corner->y -= static_cast<int>(top);
    }
    return 0;
}

void BitmapRemoveIsolatedPixels(tagBITMAP& bitmap) {
    if (!bitmap.bmBits || bitmap.bmHeight < 3 || bitmap.bmWidthBytes <= 0) {
        return;
    }
    const auto stride = static_cast<std::size_t>(bitmap.bmWidthBytes);
    const auto height = static_cast<std::size_t>(bitmap.bmHeight);
    // In place, keeping the original of the row above and of the row being written: a copy of the whole image
    // would cost a page's worth of fresh memory per few rows.
    // Without memory for the two rows the call fails (std::bad_alloc): rows left unfiltered would read otherwise.
    std::vector<uint8_t> above(bitmap.bmBits, bitmap.bmBits + stride);
    std::vector<uint8_t> current(stride);
    // The rows are one bit string: the first bit of a byte has the last bit of the byte before it as its left
    // neighbour, so a byte at a row's start borrows from the end of the row above. Shifting the byte and its
    // neighbours lines every pixel up with its four neighbours; a pixel unlike all four is flipped.
    for (std::size_t y = 1; y + 1 < height; ++y) {
        uint8_t* row = bitmap.bmBits + y * stride;
        const uint8_t* below = row + stride;
        std::memcpy(current.data(), row, stride);
        // Eight bytes at a time as one big-endian word, in the bit string's order, then the rest byte by byte.
        std::size_t i = 0;
        for (; i + 8 <= stride; i += 8) {
            const uint64_t value = LoadRowWord(current.data(), i, stride);
            const uint64_t before = i > 0 ? current[i - 1] : above[stride - 1];
            const uint64_t after = i + 8 < stride ? current[i + 8] : below[0];
            const uint64_t left = (value >> 1) | (before & 1u) << 63;
            const uint64_t right = (value << 1) | (after >> 7);
            const uint64_t lone = (value ^ left) & (value ^ right) & (value ^ LoadRowWord(above.data(), i, stride)) &
                                  (value ^ LoadRowWord(below, i, stride));
            StoreRowWord(row, i, stride, value ^ lone);
        }
        for (; i < stride; ++i) {
            const unsigned value = current[i];
            const unsigned before = i > 0 ? current[i - 1] : above[stride - 1];
            const unsigned after = i + 1 < stride ? current[i + 1] : below[0];
            const unsigned left = (value >> 1) | ((before & 1u) << 7);
            const unsigned right = ((value << 1) | (after >> 7)) & 0xFFu;
            const unsigned lone = (value ^ left) & (value ^ right) & (value ^ above[i]) & (value ^ below[i]);
            row[i] = static_cast<uint8_t>(value ^ lone);
        }
        above.swap(current);
    }
}
