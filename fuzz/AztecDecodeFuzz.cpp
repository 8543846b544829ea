// Aztec correction and decoding of raw codewords. The input: a byte whose bit 7 picks full-range over compact and
// whose low bits the layers (1 + mod 32, 1 + mod 4 compact), the data codeword count as the mode message gives it
// (16-bit little-endian, 1 + mod 2048, 1 + mod 64 compact), a flags byte (bit 0: write valid check codewords),
// then the codewords (16-bit little-endian, cut to the layer count's codeword width).
#include "core/ReedSolomon.h"
#include "fuzz/FuzzInput.h"
#include "readers/aztec/AztecMatrix.h"
#include "support/ReedSolomonEncoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    const int shape = input.Byte();
    const bool full = (shape & 0x80) != 0;
    std::unique_ptr<Solvaren::AztecMatrix> matrix;
    if (full) {
        matrix = std::make_unique<Solvaren::AztecMatrixFull>();
    } else {
        matrix = std::make_unique<Solvaren::AztecMatrixCompact>();
    }
    if (!matrix->SetupLayers(1 + (shape & 0x7F) % (full ? 32 : 4))) {
        return 0;
    }
    matrix->dataCodewords = 1 + input.Word() % (full ? 2048 : 64);
    const int flags = input.Byte();
    // The reader refuses a mode message that claims more data codewords than the symbol holds.
    if (matrix->dataCodewords > matrix->codewords) {
        return -1;
    }
    const uint32_t mask = (1u << matrix->bitsPerCodeword) - 1;
    std::vector<uint32_t> values(static_cast<size_t>(matrix->codewords));
    for (uint32_t& value : values) {
        value = input.Word() & mask;
    }
    const int checks = matrix->codewords - matrix->dataCodewords;
    if ((flags & 1) != 0 && checks > 0) {
        const Solvaren::ReedSolomon codec(matrix->fieldSize, matrix->polynomial);
        const std::vector<int> dataPart(values.begin(), values.begin() + matrix->dataCodewords);
        const std::vector<int> check = Solvaren::Test::ReedSolomonCheckSymbols(codec, dataPart, checks);
        for (size_t k = 0; k < check.size(); ++k) {
            values[static_cast<size_t>(matrix->dataCodewords) + k] = static_cast<uint32_t>(check[k]);
        }
    }
    if (matrix->CorrectCodewords(values.data())) {
        matrix->DecodeCodewords(values.data());
    }
    return 0;
}
