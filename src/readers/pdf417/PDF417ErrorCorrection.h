#pragma once

#include <span>

namespace Solvaren {

// Reed-Solomon over the prime field GF(929) as PDF417 and MicroPDF417 use it (ISO/IEC 15438): the
// generator has the roots 3^1 .. 3^checkCount, and codeword[0] is the coefficient of the highest power.
// The field tables are constants, so every function here may run on many threads at once; the correctors
// work in fixed arrays on the stack and never allocate.

// Corrects errors in place (codewords.size() is the symbol's codeword count, data and check codewords).
// 0: no error, or all corrected and every syndrome zero afterwards. -1: rejected parameters or a pattern
// found uncorrectable while solving; a positive value: the pattern failed after solving. correctedCount is
// the number of codeword positions written, also on failure; a failed call may already have changed
// codewords, so callers that retry keep their own copy. vectorPaths: the field arithmetic runs four values at a time
// in SSE2 (core/VectorPaths.h); the same results either way.
int CorrectPDF417Errors(std::span<int> codewords, int checkCount, int& correctedCount, bool vectorPaths);

// The same with the positions of codewords known to be unreliable. Positions must lie inside the symbol
// and be distinct (-1 otherwise).
int CorrectPDF417ErrorsWithErasures(std::span<int> codewords, int checkCount, std::span<const int> erasurePositions,
                                    int& correctedCount, bool vectorPaths);

// Writes the checkCount check codewords after the first dataCount codewords. False unless
// 2 <= checkCount <= 512, dataCount >= 0, dataCount + checkCount <= 928 and the span holds them all.
bool EncodePDF417ErrorCorrection(std::span<int> codewords, int dataCount, int checkCount);

} // namespace Solvaren
