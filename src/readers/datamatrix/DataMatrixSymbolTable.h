#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"

#include <array>
#include <cstddef>

// The 30 ECC 200 symbol sizes of ISO/IEC 16022 (row 0 all zero, never matched; rows 1 to 24 square, 25 to 30
// rectangular). Columns as DataMatrixSymbolTableRow says.
inline constexpr std::array<DataMatrixSymbolTableRow, 31> DataMatrixSymbolTable{{
    {0, 0, 0, 0, 0, 0, 0, 0},          {10, 10, 8, 8, 1, 1, 5, 1},       {12, 12, 10, 10, 1, 1, 7, 1},
    {14, 14, 12, 12, 1, 1, 10, 1},     {16, 16, 14, 14, 1, 1, 12, 1},    {18, 18, 16, 16, 1, 1, 14, 1},
    {20, 20, 18, 18, 1, 1, 18, 1},     {22, 22, 20, 20, 1, 1, 20, 1},    {24, 24, 22, 22, 1, 1, 24, 1},
    {26, 26, 24, 24, 1, 1, 28, 1},     {32, 32, 14, 14, 2, 2, 36, 1},    {36, 36, 16, 16, 2, 2, 42, 1},
    {40, 40, 18, 18, 2, 2, 48, 1},     {44, 44, 20, 20, 2, 2, 56, 1},    {48, 48, 22, 22, 2, 2, 68, 1},
    {52, 52, 24, 24, 2, 2, 84, 2},     {64, 64, 14, 14, 4, 4, 112, 2},   {72, 72, 16, 16, 4, 4, 144, 4},
    {80, 80, 18, 18, 4, 4, 192, 4},    {88, 88, 20, 20, 4, 4, 224, 4},   {96, 96, 22, 22, 4, 4, 272, 4},
    {104, 104, 24, 24, 4, 4, 336, 6},  {120, 120, 18, 18, 6, 6, 408, 6}, {132, 132, 20, 20, 6, 6, 496, 8},
    {144, 144, 22, 22, 6, 6, 620, 10}, {8, 18, 6, 16, 1, 1, 7, 1},       {8, 32, 6, 14, 1, 2, 11, 1},
    {12, 26, 10, 24, 1, 1, 14, 1},     {12, 36, 10, 16, 1, 2, 18, 1},    {16, 36, 14, 16, 1, 2, 24, 1},
    {16, 48, 14, 22, 1, 2, 28, 1},
}};

// Column indexes of a table row.
enum DataMatrixSymbolColumn : int {
    kSymbolRows = 0,
    kSymbolColumns,
    kRegionRows,
    kRegionColumns,
    kRegionsVertically,
    kRegionsHorizontally,
    kCheckCodewords,
    kBlocks,
};

// The row of that size (1 to 30); null when the table has none.
const DataMatrixSymbolTableRow* FindDataMatrixSymbolSize(int rows, int columns) noexcept;

// Data codewords of a size: its data modules / 8 minus its check codewords.
int DataMatrixDataCodewords(const DataMatrixSymbolTableRow& row) noexcept;
