#include "core/BMPImage.h"

// BMP decoding arrives with the image model; until then no image loads and the file and buffer entries
// report 9004.
std::size_t LoadBmpFile(const char *, PackedDib **) noexcept {
    return 0;
}

std::size_t LoadBmpBuffer(const void *, long, PackedDib **) noexcept {
    return 0;
}
