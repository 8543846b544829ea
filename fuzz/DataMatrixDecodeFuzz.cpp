// DataMatrix ECC 200 correction and decoding of raw codewords. The input: the symbol size (1 + byte mod 30, a row
// of the size table), a flags byte (bit 0: write valid check codewords, for the 144 x 144 symbol in the first
// placement), then the symbol's codewords, data first, interleaved as the symbol stores them.
#include "core/ReedSolomon.h"
#include "fuzz/FuzzInput.h"
#include "readers/datamatrix/DataMatrixCorrection.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/ReedSolomonEncoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Each block's check codewords over its data codewords (codeword i of either kind belongs to block i mod blocks).
void WriteCheckCodewords(std::vector<uint8_t>& codewords, int dataCount, int blocks) {
    const Solvaren::ReedSolomon codec(256, 0x12D);
    const int checkCount = static_cast<int>(codewords.size()) - dataCount;
    for (int b = 0; b < blocks; ++b) {
        std::vector<int> block;
        for (int i = b; i < dataCount; i += blocks) {
            block.push_back(codewords[static_cast<size_t>(i)]);
        }
        const std::vector<int> check = Solvaren::Test::ReedSolomonCheckSymbols(codec, block, checkCount / blocks);
        for (size_t m = 0; m < check.size(); ++m) {
            codewords[static_cast<size_t>(dataCount + b) + m * static_cast<size_t>(blocks)] =
                static_cast<uint8_t>(check[m]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[1 + input.Byte() % 30];
    const int flags = input.Byte();
    const int dataCount = DataMatrixDataCodewords(row);
    const int total = dataCount + row[kCheckCodewords];
    std::vector<uint8_t> codewords(static_cast<size_t>(total));
    for (uint8_t& codeword : codewords) {
        codeword = input.Byte();
    }
    if ((flags & 1) != 0) {
        WriteCheckCodewords(codewords, dataCount, row[kBlocks]);
    }
    DataMatrixCandidate candidate;
    candidate.rows = row[kSymbolRows];
    candidate.columns = row[kSymbolColumns];
    candidate.symbolTableRow = &row;
    ReaderDataMatrix reader(nullptr);
    DataMatrixSampleResult sample;
    DecodeDataMatrixCodewords(reader, candidate, &sample, codewords.data(), total);
    return 0;
}
