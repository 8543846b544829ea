#pragma once

#include "readers/pdf417/MicroPDF417RowSample.h"
#include "readers/pdf417/MicroPDF417Sampler.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <map>
#include <vector>

namespace Solvaren {

// The codewords read for one symbol: 52 rows (the left RAP column's row addresses) by the symbol's data columns,
// each cell counting votes and confidence per codeword value. Owned by its symbol.
class MicroPDF417CodewordGrid {
public:
    struct Votes {
        int votes = 0;
        int confidenceSum = 0;
    };
    using Cell = std::map<int, Votes>;

    // Row 1..52 and column 1..columns; std::out_of_range "row/column number out of range" otherwise (a grid not
    // yet resized has no cells at all).
    Cell& At(int row, int column);
    const Cell& At(int row, int column) const;
    // False unless 1 <= columns <= 4.
    bool Resize(int columns);
    // One vote in cell (row, column) for the codeword of a data cell value, with its confidence byte (bits 24-31)
    // read as a signed byte.
    void AddVote(int row, int column, int cellValue);
    // Adds the other grid's votes cell by cell; grids of different sizes throw as At does.
    void Merge(const MicroPDF417CodewordGrid& other);

    int Columns() const noexcept { return m_columns; }
    const std::vector<Cell>& Cells() const noexcept { return m_cells; }

private:
    int m_columns = 0;
    std::vector<Cell> m_cells;
};

struct MicroPDF417ExtractedCodeword {
    int value;
    int confidence;
    int position;
};

// The best codeword of every cell of rows first..last, row by row; a cell whose best two codewords tie in votes
// and confidence sum leaves a gap, as does an empty cell.
std::vector<MicroPDF417ExtractedCodeword> ExtractCodewords(const MicroPDF417CodewordGrid& grid, int firstRow,
                                                           int lastRow);

// The 1-based row within the symbol that a RAP cell names, -1 when none.
int RapRowNumber(const MicroPDF417Variant& variant, const MicroPDF417Cell& rap);
// The cluster 0, 3 or 6 of the codewords in the row a RAP cell names; 9 when unknown.
int ClusterBesideRap(const MicroPDF417Variant& variant, const MicroPDF417Cell& rap);
// The row address of a RAP cell as the left RAP column of its row would carry it; -1 when unknown.
int LeftRowAddressOfRap(const MicroPDF417Variant& variant, const MicroPDF417Cell& rap);

// +1 when cluster q follows cluster p in the cycle 0, 3, 6 (a codeword of the next row), -1 when it precedes it,
// else 0.
int MicroPDF417ClusterShift(int p, int q) noexcept;

// Enters the row's decoded codewords by the row address of a RAP beside each; codewords with no decoded RAP beside
// them go to loose (when given). key is {data columns, RAP offset}. False when no variant has that key.
bool PlaceRowInGrid(MicroPDF417CodewordGrid& grid, const MicroPDF417RowSample& row, const int key[2],
                    std::vector<MicroPDF417LooseSample>* loose);

bool FindMicroPDF417Variant(const MicroPDF417VariantKey& key, MicroPDF417Variant* out);

} // namespace Solvaren
