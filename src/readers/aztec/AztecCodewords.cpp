/*
 * Turns a symbol's sampled codewords into text in two steps. CorrectCodewords marks impossible
 * values as erasures and runs Reed-Solomon over the whole block; DecodeCodewords then packs the
 * data codewords into a bit stream without their stuffed bits and decodes that. Correction has to
 * come first, as decoding checks no codeword itself.
 */
#include "readers/aztec/AztecCodewords.h"

#include "core/BitStream.h"
#include "core/EccConfidence.h"
#include "core/ReedSolomon.h"
#include "readers/aztec/AztecMatrix.h"
#include "readers/aztec/DecoderAztec.h"

#include <algorithm>
#include <vector>

namespace Solvaren {

// Changes values in place: a zero data codeword gets its own index, cut to the codeword width, so
// index 70 at 6 bits becomes 6. positions needs room for dataCodewords entries.
int MarkAztecErasures(std::span<uint32_t> values, int dataCodewords, int bits, std::span<int> positions,
                      int* erasures) {
    const uint32_t mask = (1u << bits) - 1;
    int count = 0;
    for (int i = 0; i < dataCodewords && i < static_cast<int>(values.size()); ++i) {
        // A codeword of all light modules never occurs in a symbol.
        if ((values[static_cast<std::size_t>(i)] & mask) == 0) {
            positions[static_cast<std::size_t>(count++)] = i;
            values[static_cast<std::size_t>(i)] = static_cast<uint32_t>(i) & mask;
        }
    }
    // Zero check codewords raise the returned total but are not marked as erasures.
    int zeroChecks = 0;
    for (std::size_t i = static_cast<std::size_t>(dataCodewords); i < values.size(); ++i) {
        zeroChecks += values[i] == 0 ? 1 : 0;
    }
    *erasures = count;
    return count + zeroChecks;
}

bool WriteAztecDataBits(std::span<const uint32_t> data, int bits, BitStream& stream) {
    for (uint32_t value : data) {
        int n = bits;
        // The last bit of these two values is stuffing: at 6 bits, 000001 is written as 00000 and
        // 111110 as 11111.
        if (value == 1 || value == (1u << bits) - 2) {
            value >>= 1;
            --n;
        }
        if (!stream.WriteBits(n, static_cast<int>(value & ((1u << n) - 1)))) {
            return false;
        }
    }
    return true;
}

bool AztecMatrix::CorrectCodewords(uint32_t* values) {
    const int checks = codewords - dataCodewords;
    if (checks <= 0 || values == nullptr) {
        return false;
    }
    std::vector<int> positions(static_cast<std::size_t>(dataCodewords));
    int erasures = 0;
    const int zeros = MarkAztecErasures(std::span<uint32_t>(values, static_cast<std::size_t>(codewords)), dataCodewords,
                                        bitsPerCodeword, positions, &erasures);
    confidence = 0;
    // With 10 checks, 5 zeros pass and 6 fail. The second test is stricter only for tiny blocks: 2
    // checks allow no zero, and 1 check always fails.
    if (zeros > checks / 2 || zeros >= checks - 1) {
        return false;
    }
    ReedSolomonInt codec(fieldSize, polynomial);
    if (codec.Correct(values, codewords, checks, positions.data(), erasures) != 0) {
        return false;
    }
    // An error costs two check codewords, an erasure one: with none left over, nothing confirms the correction.
    const int errors = std::max(0, codec.GetCorrected() - erasures);
    // With 10 checks and 2 erasures, 3 errors cost 8 and pass, while 4 cost 10 and fail.
    if (2 * errors + erasures >= checks) {
        return false;
    }
    confidence = EccConfidence(codec.GetCorrected(), erasures, checks).GetScore();
    return confidence > 0;
}

bool AztecMatrix::DecodeCodewords(const uint32_t* values) {
    BitStream stream;
    if (!stream.SetSizeInBits(totalBits) ||
        !WriteAztecDataBits(std::span<const uint32_t>(values, static_cast<std::size_t>(dataCodewords)), bitsPerCodeword,
                            stream)) {
        return false;
    }
    DecoderAztec decoder(&stream);
    if (decoder.Decode() != 0) {
        text.clear();
        return false;
    }
    text.assign(decoder.GetData(), decoder.GetData() + decoder.GetLength());
    return true;
}

} // namespace Solvaren
