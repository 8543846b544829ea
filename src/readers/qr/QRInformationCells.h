#pragma once

// Where ISO/IEC 18004 puts the format and version information: the reader and the writer share these places.
namespace Solvaren {

struct QRCell {
    int row;
    int column;
};

// Bit k (0 the least significant) of the format copy around the top-left finder.
inline constexpr QRCell QRFormatCellA(int k) {
    if (k <= 5) {
        return {k, 8};
    }
    if (k <= 8) {
        return k == 6 ? QRCell{7, 8} : k == 7 ? QRCell{8, 8} : QRCell{8, 7};
    }
    return {8, 14 - k};
}

// Bit k of the copy split between the top-right and the bottom-left finders.
inline constexpr QRCell QRFormatCellB(int k, int rows, int columns) {
    return k <= 7 ? QRCell{8, columns - 1 - k} : QRCell{rows - 15 + k, 8};
}

// Bit k of the version copy left of the top-right finder, and of the one above the bottom-left finder.
inline constexpr QRCell QRVersionCellA(int k, int columns) {
    return {k / 3, columns - 11 + k % 3};
}
inline constexpr QRCell QRVersionCellB(int k, int rows) {
    return {rows - 11 + k % 3, k / 3};
}

} // namespace Solvaren
