#pragma once

#include "runtime/ZelSupport.h"
#include "runtime/formats/Probe.h"

#include <cstring>

// Small writers shared by the detectors.

inline void SetDescriptorU32(ZelIdentificationArea& area, int offset, uint32_t value) {
    std::memcpy(area.ExtendedDescriptor + offset, &value, sizeof value);
}

inline void SetDescriptorU64(ZelIdentificationArea& area, int offset, uint64_t value) {
    std::memcpy(area.ExtendedDescriptor + offset, &value, sizeof value);
}

// Offsets of the extended descriptor's fields.
inline constexpr int kDescriptorWidth = 6;
inline constexpr int kDescriptorHeight = 10;
inline constexpr int kDescriptorRowSize = 14;
inline constexpr int kDescriptorExtra = 18;

// A palette entry from blue, green and red; the reserved byte 0.
inline uint32_t PaletteEntry(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(red) << 16;
}

// Sets an entry's blue, green and red; its reserved byte keeps what it held.
inline void SetPaletteColour(ZelParamBlock* block, uint32_t index, uint8_t blue, uint8_t green, uint8_t red) {
    block->ColorTable[index] = (block->ColorTable[index] & 0xFF000000u) | PaletteEntry(blue, green, red);
}

// Copies up to available bytes of comment text into the caller's buffer (at most its capacity less one), ends
// it with a NUL and records it; returns the bytes copied. Nothing happens without a buffer.
inline uint64_t ReadComment(ZelParamBlock* block, ProbeContext* context, uint64_t available) {
    if (block->Comment == nullptr || block->CommentCapacity <= 0) {
        return 0;
    }
    const uint64_t count = available < static_cast<uint64_t>(block->CommentCapacity) - 1
                               ? available
                               : static_cast<uint64_t>(block->CommentCapacity) - 1;
    ProbeReadBlock(context, block->Comment, count);
    block->Comment[count] = '\0';
    block->CommentLength = static_cast<int32_t>(count);
    block->Identification.FoundInfo |= kFoundComment;
    return count;
}

// Reads count three-byte entries (blue, green, red) into the colour table from index first on; entries from
// 272 on are read over.
inline void ReadPalette3(ZelParamBlock* block, ProbeContext* context, uint64_t first, uint64_t end) {
    for (uint64_t i = first; i < end; ++i) {
        const uint8_t blue = ProbeReadByte(context);
        const uint8_t green = ProbeReadByte(context);
        const uint8_t red = ProbeReadByte(context);
        if (i < 272) {
            block->ColorTable[i] = PaletteEntry(blue, green, red);
        }
    }
}

// A one-bit image of two colours: the header fields every bilevel format starts from.
inline void SetBilevelHeader(DibInfoHeader& header) {
    header.biSize = 40;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biClrUsed = header.biClrImportant = 2;
}

// The magnitude of a 32-bit field as a 64-bit value (INT32_MIN included).
inline int64_t Magnitude(int32_t value) {
    return value < 0 ? -static_cast<int64_t>(value) : value;
}

// Reads count bytes and compares them with text.
inline bool ReadMatches(ProbeContext* context, const char* text, size_t count) {
    uint8_t bytes[16] = {};
    if (count > sizeof bytes) {
        return false;
    }
    ProbeReadBlock(context, bytes, count);
    return zelMemCmp(bytes, text, count) == 0;
}
