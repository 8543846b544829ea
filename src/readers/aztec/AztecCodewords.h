#pragma once

#include <cstdint>
#include <span>

namespace Solvaren {

class BitStream;

// Counts the erasures of a symbol's codewords: each data codeword whose low `bits` bits are all light is replaced
// by its index modulo 2^bits and its index stored in positions. Returns the count of erasures plus zero check
// codewords, which decides whether the correction may run at all.
int MarkAztecErasures(std::span<uint32_t> values, int dataCodewords, int bits, std::span<int> positions, int* erasures);

// Writes the data codewords' bits into the stream, most significant first, dropping the stuffed bit of the values
// 1 and 2^bits - 2. False when a write fails.
bool WriteAztecDataBits(std::span<const uint32_t> data, int bits, BitStream& stream);

} // namespace Solvaren
