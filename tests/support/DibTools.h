#pragma once

#include "core/PackedDib.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Byte-level helpers for building DIB and BMP variants in tests.
namespace Solvaren::Test {

DibInfoHeader HeaderOf(const std::vector<uint8_t>& dib);
// A 40-byte header with one plane and the given fields; the rest 0.
DibInfoHeader InfoHeader(int width, int height, int bits, uint32_t compression = 0, uint32_t colors = 0);
void SetHeader(std::vector<uint8_t>& dib, const DibInfoHeader& header);

// Little-endian stores into a byte vector.
void Put16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value);

// The same packed DIB stored top-down: negated height, rows in reverse order. The DIB has a 40-byte header and
// biClrUsed (or 2^bits) palette entries.
std::vector<uint8_t> TopDownTwin(const std::vector<uint8_t>& dib);

// The same picture in a 1-bit DIB with its two palette entries swapped and every row byte complemented, padding
// included: a {white, black} DIB becomes {black, white} and the other way round.
std::vector<uint8_t> PaletteSwappedTwin(const std::vector<uint8_t>& dib);

// A 1-bit DIB's image again at 8 bits (grey palette) or 24 bits: dark pixels a dark colour, light ones a light
// colour, bottom-up rows.
std::vector<uint8_t> DibAtDepth(const std::vector<uint8_t>& oneBitDib, int bits);

// A BMP file image: "BM" file header (pixel offset pixelOffset, or right after header and palette when 0) then
// the DIB bytes.
std::vector<uint8_t> BmpFileOf(const std::vector<uint8_t>& dib, uint32_t pixelOffset = 0);

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace Solvaren::Test
