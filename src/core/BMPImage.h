#pragma once

#include "core/PackedDib.h"

#include <cstddef>

// Load a BMP file image, by path or from bytes in memory, into a malloc'd packed DIB with a 40-byte header,
// released with FreeDib. Return the DIB's size in bytes, or 0 with no DIB when the image cannot be loaded.
std::size_t LoadBmpFile(const char *path, PackedDib **out) noexcept;
std::size_t LoadBmpBuffer(const void *bytes, long length, PackedDib **out) noexcept;
