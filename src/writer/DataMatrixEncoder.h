#pragma once

#include <cstdint>
#include <vector>

namespace Solvaren {

// ECC 200 encodation modes; the values tag every codeword with the mode it was written in.
enum DataMatrixMode : int32_t {
    kDataMatrixAscii = 0,
    kDataMatrixC40 = 2,
    kDataMatrixText = 3,
    kDataMatrixBase256 = 4,
    kDataMatrixEdifact = 5,
    kDataMatrixX12 = 6,
};

// The data codewords of a text, before any padding, and parallel to them the mode of each. A latch carries the
// mode it enters, an unlatch the mode it leaves.
struct DataMatrixEncodation {
    std::vector<int32_t> codewords;
    std::vector<int32_t> modes;
};

// Text bytes into data codewords, choosing the mode byte by byte with the cost look-ahead. Base 256 runs are
// not randomised here; that belongs to the codeword building.
DataMatrixEncodation EncodeDataMatrixText(const uint8_t* text, int32_t length);

} // namespace Solvaren
