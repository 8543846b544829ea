/*
 * Turns the sampled module grid of a Micro QR symbol into corrected codewords. ReadMicroQRFormat
 * must succeed first: it stores the mask and symbol number from which ReadMicroQRCodewords takes
 * the unmasking rule and the data length. CorrectMicroQRErrors then repairs the block in place,
 * using the same symbol number and version to split it into data and check codewords.
 */
#include "core/EccConfidence.h"
#include "core/ReedSolomon.h"
#include "readers/qr/MicroQRSymbol.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <vector>

namespace Solvaren {

namespace {

constexpr int kFormatMask = 0x4445;

bool KnownVersion(int version) {
    return version >= 1 && version <= 4;
}

bool GridModule(const MicroQRSymbol& symbol, int row, int column) {
    return symbol.Module(row, column);
}

} // namespace

bool MicroQRSymbol::Module(int row, int column) const {
    // Negative values must be refused before the casts, which would turn them into huge indexes.
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= grid.size()) {
        return false;
    }
    const auto& line = grid[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < line.size() && line[static_cast<std::size_t>(column)];
}

bool MatchMicroQRFormat(int word, int* code, int* distance) {
    // The top five bits of a code, with the mask's top bits 0x11 removed, are its table index:
    // 0x5099 gives 0x14 ^ 0x11 = 5, and entry 5 is 0x5099.
    const int direct = ((word >> 10) & 0x1F) ^ 0x11;
    if (MicroQRFormatTable[static_cast<std::size_t>(direct)] == word) {
        *code = MicroQRFormatTable[static_cast<std::size_t>(direct)];
        *distance = 0;
        return true;
    }
    int best = 16;
    int bestCode = 0;
    for (const int entry : MicroQRFormatTable) {
        const int d = std::popcount(static_cast<unsigned>((entry ^ word) & 0x7FFF));
        if (d < best) {
            best = d;
            bestCode = entry;
            if (d == 1) {
                break;
            }
        }
    }
    *code = bestCode;
    *distance = best;
    // Format codes differ from each other in at least 7 bits, so up to 3 wrong bits still leave a
    // single nearest entry. Both outputs are written even when this returns false.
    return best < 4;
}

bool ReadMicroQRFormat(MicroQRSymbol& symbol) {
    symbol.mask = 0;
    symbol.symbolNumber = 0;
    int word = 0;
    // Eight modules along row 8, then seven up column 8, make the 15 bits, highest first.
    for (int c = 1; c <= 8; ++c) {
        word = (word << 1) | (GridModule(symbol, 8, c) ? 1 : 0);
    }
    for (int r = 7; r >= 1; --r) {
        word = (word << 1) | (GridModule(symbol, r, 8) ? 1 : 0);
    }
    int entry = 0;
    int distance = 0;
    if (!MatchMicroQRFormat(word, &entry, &distance)) {
        return false;
    }
    const int code = entry ^ kFormatMask;
    // The unmasked code has the symbol number in its top three bits and the mask in the next two:
    // 0x5099 ^ 0x4445 = 0x14DC gives number 1, mask 1.
    symbol.mask = (code >> 10) & 3;
    symbol.symbolNumber = (code >> 12) & 7;
    // A readable format still fails when its symbol number belongs to another version than the
    // traced one; the fields keep what was read.
    return MicroQRSymbolTable[static_cast<std::size_t>(symbol.symbolNumber)].version == symbol.version;
}

// Walks pairs of columns from the bottom right corner, alternately up and down, two bits a step.
// In M1 the first pair gives 20 bits and the four short ones 4 each: 36 in all, or four full
// codewords and one half.
std::vector<uint8_t> ReadMicroQRCodewords(const MicroQRSymbol& symbol) {
    std::vector<uint8_t> codewords;
    if (!KnownVersion(symbol.version) || symbol.symbolNumber < 0 || symbol.symbolNumber > 7 || symbol.mask < 0 ||
        symbol.mask > 3) {
        return codewords;
    }
    const auto& size = MicroQRSizeTable[static_cast<std::size_t>(symbol.version - 1)];
    const int n = size.modules;
    const int total = size.totalCodewords;
    const int data = MicroQRSymbolTable[static_cast<std::size_t>(symbol.symbolNumber)].dataCodewords;
    // M1 and M3 end their data with a 4-bit codeword.
    const int halfIndex = (symbol.version == 1 || symbol.version == 3) ? data - 1 : -1;
    const auto masked = MicroQRDataMasks[static_cast<std::size_t>(symbol.mask)];
    auto bitAt = [&](int i, int j) {
        // The inequality acts as an XOR, flipping the modules the mask selects.
        return GridModule(symbol, i, j) != masked(static_cast<uint64_t>(i), static_cast<uint64_t>(j));
    };

    codewords.reserve(static_cast<std::size_t>(total));
    int i = n - 1;
    int j = n - 1;
    bool up = true;
    int current = 0;
    int bits = 0;
    while (static_cast<int>(codewords.size()) < total && j >= 2) {
        current = (current << 2) | (bitAt(i, j) ? 2 : 0) | (bitAt(i, j - 1) ? 1 : 0);
        bits += 2;
        const bool half = static_cast<int>(codewords.size()) == halfIndex;
        if (bits == (half ? 4 : 8)) {
            // The half codeword is kept in the high four bits, so 1011 becomes 0xB0;
            // DecodeMicroQRData reads it from there.
            codewords.push_back(static_cast<uint8_t>(half ? current << 4 : current));
            current = 0;
            bits = 0;
        }
        if (up) {
            // Row 0 holds the timing pattern, so an upward pass turns at row 1. Column 0 does too,
            // hence the stop at j < 2.
            if (i == 1) {
                j -= 2;
                up = false;
                // Columns 8 and below are free only from row 9 down, under the finder and format
                // modules, so a downward pass there starts at row 9.
                if (j == 8) {
                    i = 9;
                }
            } else if (i == 9 && j < 10) {
                j -= 2;
                up = false;
            } else {
                --i;
            }
        } else if (i == n - 1) {
            j -= 2;
            up = true;
        } else {
            ++i;
        }
    }
    return codewords;
}

int CorrectMicroQRErrors(const MicroQRSymbol& symbol, uint8_t* codewords) {
    if (!KnownVersion(symbol.version) || symbol.symbolNumber < 0 || symbol.symbolNumber > 7) {
        return 30;
    }
    const int data = MicroQRSymbolTable[static_cast<std::size_t>(symbol.symbolNumber)].dataCodewords;
    const int total = MicroQRSizeTable[static_cast<std::size_t>(symbol.version - 1)].totalCodewords;
    const int check = total - data;
    // A symbol number from a larger version can claim more data than the block holds.
    if (check < 1) {
        return 30;
    }
    ReedSolomon8Bit codec(256, 0x11D);
    // The largest block is M4's 24 codewords.
    std::array<uint8_t, MicroQRSizeTable.back().totalCodewords> read{};
    std::copy(codewords, codewords + total, read.begin());
    // The codec's syndromes start at alpha^1: one check codeword stays unused by the correction. A correction is
    // a codeword only when every check codeword agrees, alpha^0 included: an M1 block would otherwise rest on one
    // syndrome, which one misread block in 256 satisfies.
    if (codec.Correct(codewords, total, check - 1) != 0 || !codec.VanishesAtFirstRoots(codewords, total, check)) {
        // The correction works in place, so a rejected result is replaced by the codewords as
        // read.
        std::copy(read.begin(), read.begin() + total, codewords);
        return 30;
    }
    return EccConfidence(codec.GetCorrected(), 0, check).GetScore();
}

} // namespace Solvaren
