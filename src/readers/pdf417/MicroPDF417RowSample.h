#pragma once

#include "readers/pdf417/MicroPDF417Elements.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <vector>

namespace Solvaren {

// One pass along one row of a candidate symbol under one assumed column layout. Cells are kept in layout order
// (left RAP first) whatever the reading direction; reading position j is cell j of a forward row and cell
// count - 1 - j of a backward one. A plain value.
struct MicroPDF417RowSample {
    bool forward = true;
    std::vector<MicroPDF417Cell> cells;
    std::vector<int32_t> kinds;
    int32_t leftRap = -1;
    int32_t centreRap = -1;
    int32_t rightRap = -1;
    int32_t dataColumn[4] = {-1, -1, -1, -1};
    int32_t dataColumns = 0;
    // Keys of the variants the row's RAPs fit; empty until MatchVariants succeeds.
    std::vector<MicroPDF417VariantKey> variants;

    // One empty cell per element of the layout; returns the cell count.
    int Init(const MicroPDF417Layout& layout, bool readForward);
    // Init, then pair[0] at reading position 0 and pair[1] at reading position 1.
    void InitWithFirstCells(const MicroPDF417Layout& layout, bool readForward, const MicroPDF417Cell pair[2]);

    int CellCount() const noexcept { return static_cast<int>(cells.size()); }
    // The checked accessor: std::out_of_range outside 0 .. count - 1.
    MicroPDF417Cell& CellAt(int index);
    const MicroPDF417Cell& CellAt(int index) const;
    // The cell index of a reading position, and back (the same mapping both ways).
    int CellOfPosition(int position) const noexcept { return forward ? position : CellCount() - 1 - position; }
    // Where the cell at index starts: its own start at reading position 0, else its predecessor's end.
    IntPoint StartOfCell(int index) const;
    bool IsPredecessorDecoded(int index) const;

    double AverageModuleWidth() const;
    bool HasDataCodeword() const;
    bool IsUsable() const;
    bool SharesVariant(const std::vector<MicroPDF417VariantKey>& keys) const;
    // The data cells strictly between positions a < b carry the clusters of the rows ra and rb name.
    bool CheckClusters(int a, int ra, int b, int rb, const MicroPDF417Variant& variant) const;
    // Places cell index along the direction with the module width, undecoded.
    bool ExtrapolateCell(int index, const IntPoint& direction, double moduleWidth);
    bool MatchVariants();
    // A backward row that may belong to a symbol with one data column fewer.
    bool IsColumnCountAmbiguous() const;
};

inline bool IsMicroPDF417CellDecoded(const MicroPDF417Cell& cell) noexcept {
    return cell.value != -1;
}
// 10 for a RAP, 17 for a codeword.
int MicroPDF417CellModules(const MicroPDF417Cell& cell) noexcept;
// The length over the module count; 0 for an unplaced cell.
double MicroPDF417CellModuleWidth(const MicroPDF417Cell& cell) noexcept;
// The row number 1.. of address v in the column range [first, last] (wrapping after 52); -1 when v is -1, the
// column is missing (first -1) or v lies outside.
int MicroPDF417RapRowNumber(int v, int first, int last) noexcept;
// (3 r + cluster offset - 3) mod 9, the remainder taking the sign of the dividend.
int MicroPDF417ExpectedCluster(int row, int clusterOffset) noexcept;

} // namespace Solvaren
