/*
 * Measures, checks and allocates packed DIB blocks. A DIB in memory is first guarded against null
 * or a too short length, then its header is copied out and goes through the same check as a bare
 * header. That check rejects bad fields before it derives the layout from them: stride, palette
 * offset, pixel offset and total size, each built on the one before. Allocation hands back a
 * buffer whose deleter remembers which of two ways the block was obtained.
 */
#include "core/Dib.h"

#include "core/ReadMemory.h"
#include "core/Status.h"
#include "core/SystemPages.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

bool SupportedDepth(int bits) noexcept {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

// A zero mappedBytes marks a malloc'ed block, so a mapped block must carry its size in the deleter
// or it would reach free.
void DibFree::operator()(void* block) const noexcept {
    if (mappedBytes != 0) {
        Solvaren::UnmapSystemPages(block, mappedBytes);
    } else {
        std::free(block);
    }
}

DibBuffer AllocateDib(std::size_t size) noexcept {
    return DibBuffer(static_cast<PackedDib*>(std::malloc(size)));
}

DibBuffer AllocateImageDib(std::size_t size, const DibInfoHeader& header) noexcept {
    // The height is negated in 64 bits because INT_MIN has no positive counterpart in an int.
    if (!Solvaren::IsPageSized(header.biWidth, header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight)) {
        return AllocateDib(size);
    }
    // When mapping fails the result is null; there is no second try with malloc.
    void* pages = Solvaren::MapSystemPages(size);
    return pages != nullptr ? DibBuffer(static_cast<PackedDib*>(pages), DibFree{size}) : nullptr;
}

int64_t DibStride(int bits, int64_t width) noexcept {
    // The bound keeps width * 4 and the rounding below it from overflowing.
    if (width < 0 || width > INT64_MAX / 64) {
        return 0;
    }
    int64_t bytes = 0;
    if (bits == 1) {
        bytes = (width + 7) / 8;
    } else if (bits == 4) {
        bytes = (width + 1) / 2;
    } else if (bits >= 8) {
        bytes = width * ((bits + 7) / 8);
    } else {
        return 0;
    }
    // Rounds up to whole 4-byte units: 33 pixels of 1 bit take 5 bytes and give a stride of 8.
    return (bytes + 3) / 4 * 4;
}

DibInfoHeader DibReadHeader(const void* dib) noexcept {
    DibInfoHeader header;
    std::memcpy(&header, dib, sizeof header);
    return header;
}

int DibCheck(const DibInfoHeader& header, std::optional<std::size_t> length, DibLayout* layout) noexcept {
    using Solvaren::kStatusInvalidImage;
    if (header.biSize < sizeof(DibInfoHeader) || header.biSize > kDibMaxHeaderSize) {
        return kStatusInvalidImage;
    }
    if (length && header.biSize > *length) {
        return kStatusInvalidImage;
    }
    if (header.biWidth <= 0 || header.biWidth > kDibMaxSide) {
        return kStatusInvalidImage;
    }
    if (header.biHeight == 0 || header.biHeight == INT_MIN || header.biHeight > kDibMaxSide ||
        header.biHeight < -kDibMaxSide) {
        return kStatusInvalidImage;
    }
    if (header.biPlanes != 1 || !SupportedDepth(header.biBitCount)) {
        return kStatusInvalidImage;
    }
    const int bits = header.biBitCount;
    const bool bitFields = header.biCompression == 3;
    if (header.biCompression != 0 && !(bitFields && (bits == 16 || bits == 32))) {
        return kStatusInvalidImage;
    }
    // At 32 bits the count is 2^32, which needs the 64-bit shift.
    const uint64_t maxColors = uint64_t{1} << bits;
    if (header.biClrUsed > maxColors) {
        return kStatusInvalidImage;
    }

    DibLayout out;
    out.width = header.biWidth;
    out.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    out.topDown = header.biHeight < 0;
    out.bits = bits;
    out.stride = DibStride(bits, out.width);
    out.colorCount = DibGetColorCount(header);
    // Compression 3 keeps three 4-byte masks at bytes 40 to 51: after a 40-byte header, inside a larger one.
    out.paletteOffset = bitFields ? std::max<uint64_t>(header.biSize, sizeof(DibHeaderWithMasks)) : header.biSize;
    // In 64 bits, since a 32-bit image may declare nearly 2^32 colours.
    out.pixelOffset = out.paletteOffset + uint64_t{4} * out.colorCount;
    out.pixelBytes = static_cast<uint64_t>(out.height) * static_cast<uint64_t>(out.stride);
    // For a 40-byte header and 33 x 2 pixels of 1 bit with biClrUsed 0: 40 + 2 * 4 = 48, plus 2 *
    // 8, gives 64.
    out.totalSize = out.pixelOffset + out.pixelBytes;
    if (length && out.totalSize > *length) {
        return kStatusInvalidImage;
    }
    // Written only on success, so a refused DIB leaves the caller's layout untouched.
    if (layout) {
        *layout = out;
    }
    return Solvaren::kStatusOk;
}

int DibCheck(const void* dib, std::optional<std::size_t> length, DibLayout* layout) noexcept {
    if (!dib || (length && *length < sizeof(DibInfoHeader))) {
        return Solvaren::kStatusInvalidImage;
    }
    return DibCheck(DibReadHeader(dib), length, layout);
}

RgbQuad DibDefaultPaletteEntry(uint32_t index, uint32_t count) noexcept {
    // Entry 5 of 16 gets 5 * 255 / 15 = 85. A count of 0 or 1, which would break the division, and
    // an index past the end give black.
    const auto level = static_cast<uint8_t>(count > 1 && index < count ? uint64_t{index} * 255 / (count - 1) : 0);
    return RgbQuad{level, level, level, 0};
}

uint32_t DibGetColorCount(const DibInfoHeader& header) noexcept {
    if (header.biClrUsed != 0) {
        return header.biClrUsed;
    }
    switch (header.biBitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

bool DibIsBitonal(const PackedDib* dib) noexcept {
    return dib && DibReadHeader(dib).biBitCount == 1;
}
