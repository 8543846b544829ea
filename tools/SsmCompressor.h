#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Solvaren::Tools {

// The writing side of the SSM container: an LZ77 compressor over the runtime's code set and literal table
// (runtime/SsmFormat.h). The output depends only on the input, so packed modules are reproducible.

// The code stream of data, ending with 255 255. Throws std::length_error above 2 GiB.
std::vector<uint8_t> SsmCompress(std::span<const uint8_t> data);

// A whole container: "SSM" and 0, the file name cut to 12 bytes and NUL-padded, 0, the size of data,
// 8192, then the code stream.
std::vector<uint8_t> SsmPack(std::span<const uint8_t> data, std::string_view fileName);

} // namespace Solvaren::Tools
