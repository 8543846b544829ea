/*
 * Finds symbol sizes by walking the size table and works out a size's data capacity from its row.
 */
#include "readers/datamatrix/DataMatrixSymbolTable.h"

const DataMatrixSymbolTableRow* FindDataMatrixSymbolSize(int rows, int columns) noexcept {
    // Starting past the all-zero row keeps a 0 x 0 request from matching it.
    for (std::size_t i = 1; i < DataMatrixSymbolTable.size(); ++i) {
        const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[i];
        if (row[kSymbolRows] == rows && row[kSymbolColumns] == columns) {
            return &row;
        }
    }
    return nullptr;
}

int DataMatrixDataCodewords(const DataMatrixSymbolTableRow& row) noexcept {
    // For 32 x 32: 14 * 2 * 14 * 2 = 784 modules, / 8 = 98, minus 36 check codewords leaves 62.
    const int modules = row[kRegionRows] * row[kRegionsVertically] * row[kRegionColumns] * row[kRegionsHorizontally];
    return modules / 8 - row[kCheckCodewords];
}
