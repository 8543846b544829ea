// QR Code codewords through the matrix's own stages: placed in the module grid of their version, read back,
// corrected and decoded. The input: the version (1 + byte mod 40), a byte holding the level bits (bits 0-1, as the
// format information codes them), the mask (bits 2-4) and bit 5 (write valid check codewords), then the data
// codewords in storage order (block after block) and the check codewords.
#include "core/ReedSolomon.h"
#include "fuzz/FuzzInput.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"
#include "support/ReedSolomonEncoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    const int version = 1 + input.Byte() % 40;
    const int options = input.Byte();
    const int level = options & 3;
    const auto matrix = std::make_unique<Solvaren::QRMatrix>();
    if (!matrix->SetVersion(version, level)) {
        return 0;
    }
    matrix->mask = (options >> 2) & 7;
    if (!matrix->AssignCodewords()) {
        return 0;
    }
    const auto& record = Solvaren::QRVersionRecords[static_cast<size_t>(version - 1)];
    const auto field = [&](int k) { return record[static_cast<size_t>(4 + 8 * level + k)]; };
    const int perBlock = field(3);
    const int group1Data = field(4);
    const int group1 = field(5);
    const int blocks = group1 + field(6);
    const int dataCount = record[2] - field(1);
    std::vector<int> stored(static_cast<size_t>(dataCount));
    for (int& codeword : stored) {
        codeword = input.Byte();
    }
    std::vector<int> check(static_cast<size_t>(field(1)));
    if ((options & 0x20) != 0) {
        const Solvaren::ReedSolomon codec(256, 0x11D);
        check.clear();
        auto from = stored.begin();
        for (int b = 0; b < blocks; ++b) {
            const int n = b < group1 ? group1Data : group1Data + 1;
            const std::vector<int> block(from, from + n);
            const std::vector<int> symbols = Solvaren::Test::ReedSolomonCheckSymbols(codec, block, perBlock);
            check.insert(check.end(), symbols.begin(), symbols.end());
            from += n;
        }
    } else {
        for (int& codeword : check) {
            codeword = input.Byte();
        }
    }
    for (int r = 0; r < matrix->rows; ++r) {
        for (int c = 0; c < matrix->columns; ++c) {
            Solvaren::QRModule& cell = matrix->modules[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (cell.kind != Solvaren::kQRData && cell.kind != Solvaren::kQRCheck) {
                continue;
            }
            const std::vector<int>& from = cell.kind == Solvaren::kQRData ? stored : check;
            const bool bit = ((from[static_cast<size_t>(cell.index)] >> cell.bit) & 1) != 0;
            cell.SetValue(bit != matrix->IsMasked(r, c));
        }
    }
    if (matrix->ReadCodewords() && matrix->CorrectErrors() > 30) {
        matrix->DecodeSegments();
    }
    return 0;
}
