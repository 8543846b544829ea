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
    const int64_t firstByte = x >> 3;
    const auto shift = static_cast<unsigned>(x & 7);
    if (firstByte >= 0 && firstByte + 8 + (shift != 0 ? 1 : 0) <= bitmap.bmWidthBytes) {
        const uint64_t word = LoadRowWord(row, firstByte, bitmap.bmWidthBytes);
        return shift == 0 ? word : word << shift | row[firstByte + 8] >> (8 - shift);
    }
    uint64_t word = 0;
    for (int64_t b = 0; b < 9; ++b) {
        const int64_t at = firstByte + b;
        const uint64_t byte = at >= 0 && at < bitmap.bmWidthBytes ? row[at] : 0;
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

    // Work grid of one byte per pixel: 240 background reached from the top row or left column, 15 background not
    // reached yet, 0 ink, 255 the unprocessed last row and column.
    constexpr uint8_t kReached = 240;
    constexpr uint8_t kPending = 15;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    std::vector<uint8_t> work(w * h, 0xFF);
    std::fill(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(w), kReached);
    for (std::size_t y = 0; y + 1 < h; ++y) {
        work[y * w] = kReached;
    }
    // The inner pixels in raster order: background whose upper or left neighbour is reached is reached too.
    const UncheckedInk ink(bitmap);
    for (std::size_t y = 1; y + 1 < h; ++y) {
        uint8_t* row = work.data() + y * w;
        const uint8_t* above = row - w;
        const int64_t py = top + static_cast<int64_t>(y);
        for (std::size_t x = 1; x + 1 < w; ++x) {
            if (ink(left + static_cast<int64_t>(x), py)) {
                row[x] = 0;
            } else {
                row[x] = above[x] == kReached || row[x - 1] == kReached ? kReached : kPending;
            }
        }
    }
    // Grow the reached background through pending pixels (4-neighbours) until nothing changes: breadth first from
    // the pending pixels next to reached ones, which the raster order left behind. Only inner pixels are pending,
    // so every neighbour lies in the grid.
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

    // Pack to 1 bit: values up to 239 (ink, enclosed background) become 0 bits, the rest and the padding 1 bits.
    const int64_t widthBytes = BlankWidthBytes(width);
    out->bits.assign(static_cast<std::size_t>(widthBytes * height), 0xFF);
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
