#pragma once

#include "core/PackedDib.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

// One palette entry of a DIB.
struct RgbQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};
static_assert(sizeof(RgbQuad) == 4);

// A header followed by the three bit-field masks that compression 3 places after a 40-byte header. Images copy
// the caller's header into one of these, so the masks stay beside the header for the binarise request.
struct DibHeaderWithMasks {
    DibInfoHeader header;
    uint32_t masks[3];
};
static_assert(offsetof(DibHeaderWithMasks, masks) == 40);

// Frees a DIB block: a malloc'ed one (DIBs cross the reading API as malloc blocks released with free, FreeDib), or
// one of mappedBytes of mapped pages that an image of a page-sized read owns (AllocateImageDib).
struct DibFree {
    std::size_t mappedBytes = 0;
    void operator()(void* block) const noexcept;
};
using DibBuffer = std::unique_ptr<PackedDib, DibFree>;

// A malloc'ed, uninitialised block of the given size; null when it cannot be allocated.
DibBuffer AllocateDib(std::size_t size) noexcept;

// The block of an image's own DIB with this header: for a page-sized image mapped pages (core/ReadMemory.h), which
// never leave the engine, else AllocateDib. Null when it cannot be had.
DibBuffer AllocateImageDib(std::size_t size, const DibInfoHeader& header) noexcept;

// The trace records keep lengths in 16 bits, so no image side may exceed this.
inline constexpr int64_t kDibMaxSide = 65535;

// The largest header we know (BITMAPV5HEADER); nothing larger is accepted.
inline constexpr uint32_t kDibMaxHeaderSize = 124;

// Bytes per row of a DIB: 1, 4, 8, 16, 24 or 32 bits, padded to 4 bytes; 0 for other depths and negative widths.
int64_t DibStride(int bits, int64_t width) noexcept;

// Where the parts of a checked DIB lie, all offsets from its first byte.
struct DibLayout {
    int width = 0;
    int height = 0;       // rows, always positive
    bool topDown = false; // negative biHeight
    int bits = 0;
    int64_t stride = 0;
    uint32_t colorCount = 0;    // palette entries: biClrUsed, or 2^bits for 1 to 8 bits when it is 0
    uint64_t paletteOffset = 0; // after the header and any bit-field masks
    uint64_t pixelOffset = 0;   // after the palette
    uint64_t pixelBytes = 0;    // height x stride
    uint64_t totalSize = 0;     // pixelOffset + pixelBytes
};

// The one check of every DIB the image model takes. Refuses with 9003 (kStatusInvalidImage) a header whose size
// is not 40..124, a width <= 0, a height of 0 or INT_MIN, a side above 65,535, planes other than 1, a depth other
// than 1, 4, 8, 16, 24 or 32, a compression other than 0 (3 is allowed for 16 and 32 bits), or more colours than
// the depth can index. When the byte length is known, the header, masks, palette and rows must also lie inside it.
int DibCheck(const DibInfoHeader& header, std::optional<std::size_t> length, DibLayout* layout) noexcept;

// The same for a packed DIB in memory; the header is read without assuming alignment.
int DibCheck(const void* dib, std::optional<std::size_t> length, DibLayout* layout) noexcept;

// Palette entries of a header: biClrUsed, else 2, 16 or 256 for 1, 4 or 8 bits and 0 otherwise.
uint32_t DibGetColorCount(const DibInfoHeader& header) noexcept;

// Entry index of the palette a DIB of count entries gets when none is given: black for 0, white for the last
// entry, grey levels between.
RgbQuad DibDefaultPaletteEntry(uint32_t index, uint32_t count) noexcept;

// The header is present and has 1 bit per pixel.
bool DibIsBitonal(const PackedDib* dib) noexcept;

// Reads the 40-byte header at the start of a DIB of unknown alignment.
DibInfoHeader DibReadHeader(const void* dib) noexcept;
