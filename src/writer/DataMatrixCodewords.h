#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"
#include "writer/DataMatrixEncoder.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// The codewords placed in a symbol of the given size: the data, Base 256 runs randomised, padded to the
// capacity, then the check codewords of the interleaved blocks. 0; 9104 when the data exceed the capacity;
// 9014 for a check count that has no generator.
// Where check codeword j of a block lies: the interleave runs on past the data, position p belonging to block
// p mod blocks. Only 144 x 144, whose data do not end on a whole round of blocks, sees the difference from
// capacity + j x blocks + block.
int DataMatrixCheckPosition(const DataMatrixSymbolTableRow& size, int block, int j);

int BuildDataMatrixCodewords(const DataMatrixEncodation& data, const DataMatrixSymbolTableRow& size,
                             std::vector<uint8_t>* symbol);

} // namespace Solvaren
