#pragma once

#include "core/ReedSolomon.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <cstdint>

class ReaderDataMatrix;

// Error correction of ECC 200 symbols: Reed-Solomon over GF(256) with x^8 + x^5 + x^3 + x^2 + 1, generator roots
// alpha^1 .. alpha^k, errors only; codeword i of the data and of the check codewords belongs to block
// i mod blocks. The 144 x 144 symbol's check codewords come in two orders (placement 0 and 1).

// Corrects the sampled codewords (data then check codewords, total of them) and decodes the data: 0 when both
// succeed; else -1 or the correction's non-zero status. The sample's value holds the decoded bytes.
int DecodeDataMatrixCodewords(ReaderDataMatrix& reader, const DataMatrixCandidate& candidate,
                              DataMatrixSampleResult* sample, uint8_t* codewords, int total);

// Corrects every block in place: 0, or the status of the first block that fails (the blocks after it are left
// alone). The reader's correctedErrors becomes the sum over the blocks.
int CorrectDataMatrixBlocks(ReaderDataMatrix& reader, uint8_t* codewords, int total,
                            const DataMatrixCandidate& candidate, int placement);

// One block of n codewords with k check codewords, the first the highest power: 0 corrected (or clean), -1
// rejected, positive when the correction does not check out; corrected = codewords changed.
int CorrectReedSolomonBlock(Solvaren::ReedSolomon8Bit& codec, uint8_t* block, int n, int k, int* corrected);
