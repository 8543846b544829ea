#pragma once

#include "core/Dib.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ReaderLogSink;

namespace Solvaren {
class ImageBitonal;
}

// Binarise results: 0 done, 1 the module refused the image or answered with another depth, 2 out of memory,
// 3 any other failure, 4 no out pointer or no header.
inline constexpr int kBinarizeDone = 0;
inline constexpr int kBinarizeRefused = 1;
inline constexpr int kBinarizeOutOfMemory = 2;
inline constexpr int kBinarizeFailed = 3;
inline constexpr int kBinarizeNoHeader = 4;

// The binarise module's options, copied whole into the request block at 0x94C.
struct BinarizeOptions {
    uint8_t reserved[100] = {};
    uint32_t mode = 3;        // block offset 0x9B0; the engine always asks for mode 3
    uint32_t outputDepth = 1; // block offset 0x9B4: 1 (or 0) for a 1-bit result, 8 for 8-bit grey
    uint8_t reserved2[4] = {};
};
static_assert(sizeof(BinarizeOptions) == 112);
static_assert(offsetof(BinarizeOptions, mode) == 100);
static_assert(offsetof(BinarizeOptions, outputDepth) == 104);

// Turns a DIB of any depth (header, palette or null, rows in the header's order) into a new malloc'ed DIB
// (40-byte header, palette, rows) through the binarise module. With compression 3 the header must be followed
// by its three bit-field masks (DibHeaderWithMasks). The result's header is checked before it is used: a
// malformed one gives 3, a well-formed one of another depth than asked 1. On 0, *out holds the result;
// otherwise it is null.
int Binarize(const BinarizeOptions& options, const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels,
             DibBuffer* out, ReaderLogSink* log) noexcept;

// Binarize with mode 3 and the depth the image wants: 1 for ImageBitonal, 8 for ImageGray8Bpp.
int BinarizeDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels, int outputDepth,
                DibBuffer* out, ReaderLogSink* log) noexcept;

// The image scaled by the factor through the zoom module (sizes truncated); null on any other failure, and
// std::bad_alloc when memory runs out. first asks that a pixel half covered by ink be dark (option 0x80), second
// sets option 0x200.
std::unique_ptr<Solvaren::ImageBitonal> ZoomBitonal(const Solvaren::ImageBitonal& image, bool first, bool second,
                                                    double scale);
