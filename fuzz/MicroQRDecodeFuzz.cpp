// Micro QR codewords: corrected and decoded as the reader does after sampling. The input: the symbol number
// (byte mod 8: M1, M2-L, M2-M, M3-L, M3-M, M4-L, M4-M, M4-Q), a flags byte (bit 0: write valid check codewords),
// then the symbol's codewords, data first (the 4-bit data codeword of M1 and M3 in its high nibble).
#include "core/ReedSolomon.h"
#include "fuzz/FuzzInput.h"
#include "readers/qr/MicroQRSymbol.h"
#include "support/ReedSolomonEncoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    Solvaren::MicroQRSymbol symbol;
    symbol.symbolNumber = input.Byte() % 8;
    const Solvaren::MicroQRSymbolInfo& info = Solvaren::MicroQRSymbolTable[static_cast<size_t>(symbol.symbolNumber)];
    symbol.version = info.version;
    const int flags = input.Byte();
    const int total = Solvaren::MicroQRSizeTable[static_cast<size_t>(symbol.version - 1)].totalCodewords;
    std::vector<uint8_t> codewords(static_cast<size_t>(total));
    for (uint8_t& codeword : codewords) {
        codeword = input.Byte();
    }
    if ((flags & 1) != 0) {
        const std::vector<int> dataPart(codewords.begin(), codewords.begin() + info.dataCodewords);
        const std::vector<int> check = Solvaren::Test::ReedSolomonCheckSymbols(Solvaren::ReedSolomon(256, 0x11D),
                                                                               dataPart, total - info.dataCodewords);
        for (size_t k = 0; k < check.size(); ++k) {
            codewords[static_cast<size_t>(info.dataCodewords) + k] = static_cast<uint8_t>(check[k]);
        }
    }
    if (Solvaren::CorrectMicroQRErrors(symbol, codewords.data()) > 30) {
        Solvaren::DecodeMicroQRData(symbol, codewords.data());
    }
    return 0;
}
