#pragma once

#include <cstddef>
#include <cstdint>

// The runtime's request blocks carry this header, and core's packed DIB starts with it: it lives here, below
// both, so that the runtime never reaches up into core.
// A header in BITMAPINFOHEADER layout. Our own name, so that it never meets the system's in the Windows build.
struct DibInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(DibInfoHeader) == 40);
static_assert(offsetof(DibInfoHeader, biBitCount) == 14);
static_assert(offsetof(DibInfoHeader, biClrUsed) == 32);
