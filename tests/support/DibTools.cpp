/*
 * Builds and alters packed DIBs held as byte vectors: header, then palette, then rows padded to 4
 * bytes. The header is copied out, changed and copied back, while PixelOffsetOf locates the rows
 * for the functions that rearrange or wrap an existing DIB. The twins store the same picture in
 * another layout, so a reader should treat them like the source. Malformed input to these
 * conversions is reported by exceptions.
 */
#include "support/DibTools.h"

#include "core/Dib.h"
#include "support/GreyRender.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace Solvaren::Test {

DibInfoHeader HeaderOf(const std::vector<uint8_t>& dib) {
    if (dib.size() < sizeof(DibInfoHeader)) {
        throw std::runtime_error("DIB shorter than its header");
    }
    DibInfoHeader header;
    // Copying avoids reading a struct through a byte pointer that may not be aligned for it.
    std::memcpy(&header, dib.data(), sizeof header);
    return header;
}

DibInfoHeader InfoHeader(int width, int height, int bits, uint32_t compression, uint32_t colors) {
    DibInfoHeader h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = compression;
    h.biClrUsed = colors;
    return h;
}

void SetHeader(std::vector<uint8_t>& dib, const DibInfoHeader& header) {
    // A shorter vector grows to hold the header; bytes already behind the header stay as they are.
    if (dib.size() < sizeof(DibInfoHeader)) {
        dib.resize(sizeof(DibInfoHeader));
    }
    std::memcpy(dib.data(), &header, sizeof header);
}

void Put16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value) {
    // The low byte goes first, so 0x1234 is stored as 34 12. at() throws when the offset lies
    // outside the vector.
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

namespace {

std::size_t PixelOffsetOf(const DibInfoHeader& header) {
    std::size_t colors = header.biClrUsed;
    // A count of 0 means a full palette at 8 bits or fewer. With a 40-byte header the rows start
    // at 48 for 1 bit, at 1064 for 8 bits and at 40 for 24 bits without a palette.
    if (colors == 0 && header.biBitCount <= 8) {
        colors = std::size_t{1} << header.biBitCount;
    }
    return header.biSize + 4 * colors;
}

} // namespace

std::vector<uint8_t> TopDownTwin(const std::vector<uint8_t>& dib) {
    DibInfoHeader header = HeaderOf(dib);
    const std::size_t offset = PixelOffsetOf(header);
    const std::size_t height = static_cast<std::size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    // Rounds the row up to whole 32-bit words: 33 pixels of 1 bit take 8 bytes.
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    if (offset + height * stride > dib.size()) {
        throw std::runtime_error("DIB shorter than its rows");
    }
    std::vector<uint8_t> twin(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(offset));
    // The index is unsigned, so it is tested before being lowered; the body sees height - 1 down
    // to 0.
    for (std::size_t row = height; row-- > 0;) {
        const auto first = dib.begin() + static_cast<std::ptrdiff_t>(offset + row * stride);
        twin.insert(twin.end(), first, first + static_cast<std::ptrdiff_t>(stride));
    }
    // Bytes behind the last row are kept, so the twin is as long as its source.
    twin.insert(twin.end(), dib.begin() + static_cast<std::ptrdiff_t>(offset + height * stride), dib.end());
    // The sign is flipped rather than set, so a top-down DIB turns back into a bottom-up one.
    header.biHeight = -header.biHeight;
    SetHeader(twin, header);
    return twin;
}

std::vector<uint8_t> PaletteSwappedTwin(const std::vector<uint8_t>& dib) {
    const DibInfoHeader header = HeaderOf(dib);
    const std::size_t offset = PixelOffsetOf(header);
    const std::size_t height = static_cast<std::size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) + 31) / 32 * 4;
    // The stride above assumes 1 bit per pixel and is used only once this check has passed. The
    // offset test requires exactly two 4-byte palette entries.
    if (header.biBitCount != 1 || offset != header.biSize + 8 || offset + height * stride > dib.size()) {
        throw std::runtime_error("not a 1-bit DIB with two palette entries and all its rows");
    }
    std::vector<uint8_t> twin = dib;
    // The two changes cancel out: a pixel with index 0 becomes index 1, and entry 1 now holds the
    // colour that entry 0 had.
    std::swap_ranges(twin.begin() + header.biSize, twin.begin() + header.biSize + 4, twin.begin() + header.biSize + 4);
    const auto rows = twin.begin() + static_cast<std::ptrdiff_t>(offset);
    std::transform(rows, rows + static_cast<std::ptrdiff_t>(height * stride), rows,
                   [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
    return twin;
}

std::vector<uint8_t> BmpFileOf(const std::vector<uint8_t>& dib, uint32_t pixelOffset) {
    if (pixelOffset == 0) {
        // The offset counts from the start of the file, so the 14 bytes of the file header are
        // added: 62 for a 1-bit DIB with a 40-byte header and two colours.
        pixelOffset = static_cast<uint32_t>(14 + PixelOffsetOf(HeaderOf(dib)));
    }
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    // The size field covers the file header too. The four bytes between it and the pixel offset
    // stay 0.
    Put32(file, 2, static_cast<uint32_t>(14 + dib.size()));
    Put32(file, 10, pixelOffset);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<uint8_t> DibAtDepth(const std::vector<uint8_t>& oneBitDib, int bits) {
    if (bits != 8 && bits != 24) {
        throw std::invalid_argument("8 or 24 bits");
    }
    const std::vector<std::string> rows = DibModuleRows(oneBitDib);
    // The source needs at least one row, since the width is taken from the first.
    const int width = static_cast<int>(rows.front().size());
    const int height = static_cast<int>(rows.size());
    const auto stride = static_cast<std::size_t>(DibStride(bits, width));
    const std::size_t paletteBytes = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> dib(40 + paletteBytes + stride * static_cast<std::size_t>(height), 0);
    SetHeader(dib, InfoHeader(width, height, bits, 0, bits == 8 ? 256 : 0));
    // Entry i becomes the grey (i, i, i) with its fourth byte left 0, so an 8-bit pixel value is
    // its own brightness.
    for (std::size_t i = 0; i < paletteBytes / 4; ++i) {
        std::fill_n(dib.begin() + static_cast<std::ptrdiff_t>(40 + 4 * i), 3, static_cast<uint8_t>(i));
    }
    // The three channels differ, so mixing them up changes the colour. Their averages are 20 and
    // 235, the values used at 8 bits.
    const uint8_t dark[3] = {10, 20, 30};
    const uint8_t light[3] = {230, 235, 240};
    for (int y = 0; y < height; ++y) {
        // The height is positive, so the top picture row is stored last.
        uint8_t* row = dib.data() + 40 + paletteBytes + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const bool ink = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '1';
            if (bits == 8) {
                row[x] = ink ? 20 : 235;
            } else {
                std::copy_n(ink ? dark : light, 3, row + 3 * static_cast<std::size_t>(x));
            }
        }
    }
    return dib;
}

} // namespace Solvaren::Test
