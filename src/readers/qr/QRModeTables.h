#pragma once

#include <array>
#include <cstddef>

// Facts of the QR Code data modes that the reader and the writer share.
namespace Solvaren {

// The 45 alphanumeric characters in value order.
inline constexpr char QRAlphanumericCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Mode index of the count-indicator table: 0 numeric, 1 alphanumeric, 2 byte, 3 kanji.
inline constexpr int QRCountBits(int version, int modeIndex) {
    constexpr std::array<std::array<int, 4>, 3> kWidths{{{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}}};
    const std::size_t range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    return kWidths[range][static_cast<std::size_t>(modeIndex & 3)];
}

// The data mask condition of mask 0..7 at row i, column j: true where a data module is inverted.
inline constexpr bool QRMaskCondition(int mask, int i, int j) {
    switch (mask) {
    case 0:
        return (i + j) % 2 == 0;
    case 1:
        return i % 2 == 0;
    case 2:
        return j % 3 == 0;
    case 3:
        return (i + j) % 3 == 0;
    case 4:
        return (i / 2 + j / 3) % 2 == 0;
    case 5:
        return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
        return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7:
        return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default:
        return false;
    }
}

} // namespace Solvaren
