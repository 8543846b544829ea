#pragma once

#include "core/BitStream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvaren {

// {symbol number, version, data codewords, error correction level}; M1 and M3 count their 4-bit data
// codeword as one.
struct MicroQRSymbolInfo {
    int symbolNumber;
    int version;
    int dataCodewords;
    int level;
};
inline constexpr std::array<MicroQRSymbolInfo, 8> MicroQRSymbolTable{{
    {0, 1, 3, 0},
    {1, 2, 5, 1},
    {2, 2, 4, 2},
    {3, 3, 11, 1},
    {4, 3, 9, 2},
    {5, 4, 16, 1},
    {6, 4, 14, 2},
    {7, 4, 10, 3},
}};

// Indexed by version - 1.
struct MicroQRSizeInfo {
    int version;
    int modules;
    int totalCodewords;
};
inline constexpr std::array<MicroQRSizeInfo, 4> MicroQRSizeTable{{{1, 11, 5}, {2, 13, 10}, {3, 15, 17}, {4, 17, 24}}};

// Character count widths per mode, indexed by version - 1; 0 where the version has no such mode.
struct MicroQRCountBits {
    int version;
    int numeric;
    int alphanumeric;
    int byte;
    int kanji;
};
inline constexpr std::array<MicroQRCountBits, 4> MicroQRCountBitsTable{
    {{1, 3, 0, 0, 0}, {2, 4, 3, 0, 0}, {3, 5, 4, 4, 3}, {4, 6, 5, 5, 4}}};

// Masked 15-bit format codes, index = symbol number * 4 + mask.
inline constexpr std::array<int, 32> MicroQRFormatTable{0x4445, 0x4172, 0x4E2B, 0x4B1C, 0x55AE, 0x5099, 0x5FC0, 0x5AF7,
                                                        0x6793, 0x62A4, 0x6DFD, 0x68CA, 0x7678, 0x734F, 0x7C16, 0x7921,
                                                        0x06DE, 0x03E9, 0x0CB0, 0x0987, 0x1735, 0x1202, 0x1D5B, 0x186C,
                                                        0x2508, 0x203F, 0x2F66, 0x2A51, 0x34E3, 0x31D4, 0x3E8D, 0x3BBA};

using MicroQRMaskPredicate = bool (*)(uint64_t i, uint64_t j);
inline constexpr std::array<MicroQRMaskPredicate, 4> MicroQRDataMasks{
    [](uint64_t i, uint64_t) { return i % 2 == 0; },
    [](uint64_t i, uint64_t j) { return (i / 2 + j / 3) % 2 == 0; },
    [](uint64_t i, uint64_t j) { return ((i * j) % 2 + (i * j) % 3) % 2 == 0; },
    [](uint64_t i, uint64_t j) { return ((i + j) % 2 + (i * j) % 3) % 2 == 0; },
};

constexpr int kMicroQROutputCapacity = 35;

// One traced Micro QR symbol: its version, the sampled module grid (grid[row][column], true = dark), the
// format read from it and the decoded value.
struct MicroQRSymbol {
    int version = 0;
    std::vector<std::vector<bool>> grid;
    int mask = 0;
    int symbolNumber = 0;
    std::array<uint8_t, kMicroQROutputCapacity> output{};
    int outputLength = 0;

    // False outside the grid.
    bool Module(int row, int column) const;

    bool AppendOutputByte(int byte);
    bool AtMicroQREnd(BitStream& bits) const;
    bool DecodeNumericSegment(BitStream& bits);
    bool DecodeAlphanumericSegment(BitStream& bits);
    bool DecodeByteSegment(BitStream& bits);
    bool DecodeKanjiSegment(BitStream& bits);
};

bool MatchMicroQRFormat(int word, int* code, int* distance);
bool ReadMicroQRFormat(MicroQRSymbol& symbol);
std::vector<uint8_t> ReadMicroQRCodewords(const MicroQRSymbol& symbol);
// 30 when the codewords cannot be corrected, else the confidence of the correction; corrects in place.
int CorrectMicroQRErrors(const MicroQRSymbol& symbol, uint8_t* codewords);
bool DecodeMicroQRData(MicroQRSymbol& symbol, const uint8_t* codewords);

} // namespace Solvaren
