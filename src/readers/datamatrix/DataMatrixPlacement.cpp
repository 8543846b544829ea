/*
 * Builds the map from a symbol's modules to the codeword bits they carry. PlaceDataMatrixModules
 * looks up the size, has MappingMatrix fill one continuous matrix for all data regions, then
 * copies that matrix out region by region, leaving gaps for the alignment patterns. The matrix is
 * both output and working state: a zero cell means still free, so it must start zeroed and
 * codewords must be laid in ascending order.
 */
#include "readers/datamatrix/DataMatrixPlacement.h"

#include "readers/datamatrix/DataMatrixSymbolTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The mapping matrix: the data modules of all regions side by side, without alignment patterns.
class MappingMatrix {
public:
    MappingMatrix(int nrow, int ncol, std::vector<int32_t>& cells) : m_nrow(nrow), m_ncol(ncol), m_cells(cells) {}

    // Sweeps diagonals up-right and then down-left, numbering codewords from 0. Along a sweep r +
    // c stays constant, and each turn adds 4, giving diagonals 4, 8, 12 and so on. In a 12 x 12
    // matrix the first two sweeps lay codewords 0 to 6 and end at r = 12, c = 0, where kCorner1
    // takes codeword 7.
    void Fill() {
        int k = 0;
        int r = 4;
        int c = 0;
        do {
            if (r == m_nrow && c == 0) {
                Corner(k++, kCorner1);
            }
            if (r == m_nrow - 2 && c == 0 && m_ncol % 4 != 0) {
                Corner(k++, kCorner2);
            }
            if (r == m_nrow - 2 && c == 0 && m_ncol % 8 == 4) {
                Corner(k++, kCorner3);
            }
            if (r == m_nrow + 4 && c == 2 && m_ncol % 8 == 0) {
                Corner(k++, kCorner4);
            }
            do {
                // A sweep can start below the last row, so the bounds are tested before the cell
                // is read. Occupied cells are skipped without using up a codeword number.
                if (r < m_nrow && c >= 0 && Cell(r, c) == 0) {
                    Standard(r, c, k++);
                }
                r -= 2;
                c += 2;
            } while (r >= 0 && c < m_ncol);
            r += 1;
            c += 3;
            do {
                if (r >= 0 && c < m_ncol && Cell(r, c) == 0) {
                    Standard(r, c, k++);
                }
                r += 2;
                c -= 2;
            } while (r < m_nrow && c >= 0);
            r += 3;
            c += 1;
        } while (r < m_nrow || c < m_ncol);
    }

private:
    // Corner shapes as (row, column) pairs, bits 1 to 8; a negative entry counts from the far side (-1 is
    // nrow - 1 or ncol - 1).
    using Shape = std::array<std::array<int, 2>, 8>;
    static constexpr Shape kCorner1{{{-1, 0}, {-1, 1}, {-1, 2}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}}};
    static constexpr Shape kCorner2{{{-3, 0}, {-2, 0}, {-1, 0}, {0, -4}, {0, -3}, {0, -2}, {0, -1}, {1, -1}}};
    static constexpr Shape kCorner3{{{-3, 0}, {-2, 0}, {-1, 0}, {0, -2}, {0, -1}, {1, -1}, {2, -1}, {3, -1}}};
    static constexpr Shape kCorner4{{{-1, 0}, {-1, -1}, {0, -3}, {0, -2}, {0, -1}, {1, -3}, {1, -2}, {1, -1}}};

    int32_t& Cell(int r, int c) { return m_cells[static_cast<std::size_t>(r) * m_ncol + c]; }

    void Module(int r, int c, int k, int bit) {
        // A module above the top edge re-enters at the bottom with a column shift: 0 for 8 rows,
        // -2 for 10, +4 for 12. The shift can make c negative, so the column wrap must come
        // second.
        if (r < 0) {
            r += m_nrow;
            c += 4 - ((m_nrow + 4) % 8);
        }
        if (c < 0) {
            c += m_ncol;
            r += 4 - ((m_ncol + 4) % 8);
        }
        // Codeword 2, bit 3 gives 512 + 32 = 544. The mask keeps even codeword 0 nonzero, so a
        // placed cell never looks free.
        Cell(r, c) = 256 * k + (1 << (8 - bit));
    }

    // (r, c) is the lower right module and holds bit 8.
    void Standard(int r, int c, int k) {
        const int at[8][2] = {{r - 2, c - 2}, {r - 2, c - 1}, {r - 1, c - 2}, {r - 1, c - 1},
                              {r - 1, c},     {r, c - 2},     {r, c - 1},     {r, c}};
        for (int bit = 1; bit <= 8; ++bit) {
            Module(at[bit - 1][0], at[bit - 1][1], k, bit);
        }
    }

    void Corner(int k, const Shape& shape) {
        for (int bit = 1; bit <= 8; ++bit) {
            const int r = shape[bit - 1][0];
            const int c = shape[bit - 1][1];
            Module(r < 0 ? m_nrow + r : r, c < 0 ? m_ncol + c : c, k, bit);
        }
    }

    int m_nrow;
    int m_ncol;
    std::vector<int32_t>& m_cells;
};

} // namespace

bool PlaceDataMatrixModules(DataMatrixCandidate* record, int rows, int columns) {
    const DataMatrixSymbolTableRow* size = FindDataMatrixSymbolSize(rows, columns);
    if (record == nullptr || size == nullptr) {
        return false;
    }
    record->symbolTableRow = size;
    const DataMatrixSymbolTableRow& row = *size;
    const int regionRows = row[kRegionRows];
    const int regionColumns = row[kRegionColumns];
    const int nrow = regionRows * row[kRegionsVertically];
    const int ncol = regionColumns * row[kRegionsHorizontally];
    std::vector<int32_t> mapping(static_cast<std::size_t>(nrow) * ncol, 0);
    std::vector<int32_t> map(static_cast<std::size_t>(rows - 2) * (columns - 2), 0);
    MappingMatrix(nrow, ncol, mapping).Fill();
    for (int r = 0; r < rows - 2; ++r) {
        // With 14-row regions, rows 14 and 15 are alignment pattern and row 16 maps to mapping row
        // 14.
        const int inRegionRow = r % (regionRows + 2);
        if (inRegionRow >= regionRows) {
            continue;
        }
        const int mappingRow = r / (regionRows + 2) * regionRows + inRegionRow;
        for (int c = 0; c < columns - 2; ++c) {
            const int inRegionColumn = c % (regionColumns + 2);
            if (inRegionColumn < regionColumns) {
                const int mappingColumn = c / (regionColumns + 2) * regionColumns + inRegionColumn;
                map[static_cast<std::size_t>(r) * (columns - 2) + c] =
                    mapping[static_cast<std::size_t>(mappingRow) * ncol + mappingColumn];
            }
        }
    }
    record->placementMap = std::move(map);
    return true;
}
