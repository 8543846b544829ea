#pragma once

#include "core/Dib.h"

#include <cstdint>
#include <memory>

class ReaderLogSink;

namespace Solvaren {
class ImageBitonal;
}

// Binarise results: 0 done, 1 the module refused to start, 2 out of memory, 3 any other failure, 4 no header.
inline constexpr int kBinarizeDone = 0;
inline constexpr int kBinarizeRefused = 1;
inline constexpr int kBinarizeOutOfMemory = 2;
inline constexpr int kBinarizeFailed = 3;
inline constexpr int kBinarizeNoHeader = 4;

// Turns a DIB of any depth (header, palette or null, top-down rows) into a new DIB of the depth the image wants:
// 1 for ImageBitonal, 8 for ImageGray8Bpp. On 0, *out holds the result; otherwise it is null. The imaging
// runtime that does the work is not part of the engine yet, so every request is refused (1).
int BinarizeDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels, int outputDepth,
                DibBuffer* out, ReaderLogSink* log) noexcept;

// The image scaled by the factor through the zoom module; null on any failure. Not available yet: always null.
std::unique_ptr<Solvaren::ImageBitonal> ZoomBitonal(const Solvaren::ImageBitonal& image, bool first, bool second,
                                                    double scale) noexcept;
