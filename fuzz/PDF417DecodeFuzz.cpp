// PDF417 correction and decoding of raw codewords. The input: the error correction level (byte mod 9), the
// columns (1 + byte mod 30), the rows (3 + byte mod 88), a flags byte (bit 0: write valid check codewords, bit 1:
// a matching length descriptor), the erasure count (a byte) and that many positions (16-bit, mod the codeword count),
// then the codewords (16-bit little-endian, the low 10 bits: values up to 1023 as a misread pattern gives them).
#include "fuzz/FuzzInput.h"
#include "readers/pdf417/PDF417CodewordMatrix.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    Solvaren::PDF417SymbolFrame frame;
    frame.eccLevel = input.Byte() % 9;
    frame.columns = 1 + input.Byte() % 30;
    frame.rows = 3 + input.Byte() % 88;
    const int flags = input.Byte();
    const int n = frame.rows * frame.columns;
    const int erasureCount = input.Byte();
    std::vector<int32_t> erasures;
    for (int i = 0; i < erasureCount; ++i) {
        erasures.push_back(input.Word() % n);
    }
    std::vector<int32_t> values(static_cast<size_t>(n));
    for (int32_t& value : values) {
        value = input.Word() & 1023;
    }
    const int checks = 1 << (frame.eccLevel + 1);
    if ((flags & 2) != 0 && n > checks) {
        values[0] = n - checks;
    }
    if ((flags & 1) != 0 && n > checks && n <= 928) {
        for (int32_t& value : values) {
            value %= 929;
        }
        Solvaren::EncodePDF417ErrorCorrection(std::span<int>(values), n - checks, checks);
    }
    Solvaren::PDF417DecodeResult result;
    Solvaren::CorrectAndDecodePDF417(values, nullptr, erasures, frame, &result, true);
    return 0;
}
