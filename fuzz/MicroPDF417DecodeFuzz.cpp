// MicroPDF417 correction and decoding of raw codewords. The input: the symbol variant (byte mod the number of
// variants, in the order of the variant map), a flags byte (bit 0: write valid check codewords), the erasure count
// (a byte) and that many positions (bytes, mod the codeword count), then the codewords (16-bit little-endian, the
// low 10 bits).
#include "fuzz/FuzzInput.h"
#include "readers/pdf417/MicroPDF417Decode.h"
#include "readers/pdf417/MicroPDF417Tables.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    const auto& variants = Solvaren::MicroPDF417VariantMap;
    auto variant = variants.begin();
    std::advance(variant, input.Byte() % variants.size());
    const int total = variant->second.dataColumns * variant->second.rows;
    const int checks = total - variant->second.dataCodewords;
    const int flags = input.Byte();
    const int erasureCount = input.Byte();
    std::vector<int> erasures;
    for (int i = 0; i < erasureCount; ++i) {
        erasures.push_back(input.Byte() % total);
    }
    std::vector<int> codewords(static_cast<size_t>(total));
    for (int& codeword : codewords) {
        codeword = input.Word() & 1023;
    }
    if ((flags & 1) != 0) {
        for (int& codeword : codewords) {
            codeword %= 929;
        }
        Solvaren::EncodePDF417ErrorCorrection(std::span<int>(codewords), total - checks, checks);
    }
    std::string text;
    int confidence = 0;
    Solvaren::CorrectAndDecodeMicroPDF417(codewords, erasures, checks, &text, &confidence, true);
    return 0;
}
