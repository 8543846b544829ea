/*
 * Lays out the cells of an Aztec symbol: a layer count picks a table row, and cells receive a type
 * and, where they carry data or the mode message, a codeword or nibble number and a bit. The
 * SetupLayers overrides drive this: they size and clear the cells, mark the fixed patterns, then
 * number what is left along fixed paths. Later steps recognise the work of earlier ones by cell
 * type alone, so the order of calls matters. Table rows have constant addresses, which lets a
 * repeated setup for the same layers return early.
 */
#include "readers/aztec/AztecMatrix.h"

#include <algorithm>

namespace Solvaren {

namespace {

// Core sides include the mode-message ring: the compact core covers 11 * 11 = 121 cells, the
// full-range one 15 * 15 = 225.
constexpr int kCompactCore = 11;
constexpr int kFullCore = 15;
constexpr int kMatrixGridSpacing = 16;

// The bit total is derived from its factors: C(1, 15, 17, 6, 64, 67) gives 17 * 6 = 102 bits.
constexpr AztecLayerRow C(int layers, int size, int codewords, int bits, int field, int polynomial) {
    return {1, layers, size, size, codewords, bits, codewords * bits, field, polynomial};
}
constexpr AztecLayerRow F(int layers, int size, int codewords, int bits, int field, int polynomial) {
    return {2, layers, size, size, codewords, bits, codewords * bits, field, polynomial};
}

// ISO/IEC 24778 symbol sizes and codewords; 6-, 8-, 10- and 12-bit codewords use GF(64), GF(256), GF(1024) and
// GF(4096) with the polynomials 0x43, 0x12D, 0x409 and 0x1069.
constexpr std::array<AztecLayerRow, 4> kCompactLayers{C(1, 15, 17, 6, 64, 67), C(2, 19, 40, 6, 64, 67),
                                                      C(3, 23, 51, 8, 256, 301), C(4, 27, 76, 8, 256, 301)};

// Entry n - 1 must hold n layers, because the lookup goes by position. The codeword count drops
// from 1020 at 22 layers to 920 at 23 as codewords grow from 10 to 12 bits, yet the capacity rises
// from 10200 to 11040 bits.
constexpr std::array<AztecLayerRow, 32> kFullLayers{
    F(1, 19, 21, 6, 64, 67),          F(2, 23, 48, 6, 64, 67),          F(3, 27, 60, 8, 256, 301),
    F(4, 31, 88, 8, 256, 301),        F(5, 37, 120, 8, 256, 301),       F(6, 41, 156, 8, 256, 301),
    F(7, 45, 196, 8, 256, 301),       F(8, 49, 240, 8, 256, 301),       F(9, 53, 230, 10, 1024, 1033),
    F(10, 57, 272, 10, 1024, 1033),   F(11, 61, 316, 10, 1024, 1033),   F(12, 67, 364, 10, 1024, 1033),
    F(13, 71, 416, 10, 1024, 1033),   F(14, 75, 470, 10, 1024, 1033),   F(15, 79, 528, 10, 1024, 1033),
    F(16, 83, 588, 10, 1024, 1033),   F(17, 87, 652, 10, 1024, 1033),   F(18, 91, 720, 10, 1024, 1033),
    F(19, 95, 790, 10, 1024, 1033),   F(20, 101, 864, 10, 1024, 1033),  F(21, 105, 940, 10, 1024, 1033),
    F(22, 109, 1020, 10, 1024, 1033), F(23, 113, 920, 12, 4096, 4201),  F(24, 117, 992, 12, 4096, 4201),
    F(25, 121, 1066, 12, 4096, 4201), F(26, 125, 1144, 12, 4096, 4201), F(27, 131, 1224, 12, 4096, 4201),
    F(28, 135, 1306, 12, 4096, 4201), F(29, 139, 1392, 12, 4096, 4201), F(30, 143, 1480, 12, 4096, 4201),
    F(31, 147, 1570, 12, 4096, 4201), F(32, 151, 1664, 12, 4096, 4201)};

bool IsGrid(const AztecCell* cell) {
    return cell != nullptr && (cell->type == kAztecGridLight || cell->type == kAztecGridDark);
}

} // namespace

// The result points into a constant table, so it stays valid and identifies its row; HoldsLayout
// compares that address.
const AztecLayerRow* FindAztecLayerRow(int kind, int layers) {
    if (kind == 1 && layers >= 1 && layers <= static_cast<int>(kCompactLayers.size())) {
        return &kCompactLayers[static_cast<std::size_t>(layers - 1)];
    }
    if (kind == 2 && layers >= 1 && layers <= static_cast<int>(kFullLayers.size())) {
        return &kFullLayers[static_cast<std::size_t>(layers - 1)];
    }
    return nullptr;
}

// Cells are stored row by row. The pointer goes into the vector, so AllocateCells can invalidate
// it.
AztecCell* AztecMatrix::CellAt(int row, int column) {
    if (row < 0 || column < 0 || row >= rows || column >= columns) {
        return nullptr;
    }
    return &cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
}

const AztecCell* AztecMatrix::CellAt(int row, int column) const {
    return const_cast<AztecMatrix*>(this)->CellAt(row, column);
}

// Puts every cell back to unassigned even when the size stays the same, since stale types would be
// taken for fixed patterns by the numbering steps. Negative sizes count as 0.
void AztecMatrix::AllocateCells() {
    cells.assign(static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(columns, 0)),
                 AztecCell{});
}

void AztecMatrix::MarkRing(int top, int left, int height, int width, int type, int value) {
    const auto mark = [&](int row, int column) {
        if (AztecCell* cell = CellAt(row, column)) {
            cell->type = type;
            cell->value = value;
        }
    };
    for (int j = 0; j < width; ++j) {
        mark(top, left + j);
        mark(top + height - 1, left + j);
    }
    // The corners were already marked with the top and bottom rows.
    for (int i = 1; i < height - 1; ++i) {
        mark(top + i, left);
        mark(top + i, left + width - 1);
    }
}

bool AztecMatrix::PlaceBit(AztecCell* cell, int type, int& codeword, int& bit, int value) const {
    // The upper limits are inclusive, so codeword 0, bit 0 passes even for a rune, where both
    // limits are 0; MarkOrientation needs that.
    if (codeword < 0 || codeword > codewords || bit < 0 || bit > bitsPerCodeword) {
        return false;
    }
    if (cell != nullptr) {
        cell->type = type;
        cell->codeword = static_cast<uint16_t>(codeword);
        cell->bit = static_cast<uint16_t>(bit);
        cell->value = value;
    }
    // The counters step even for a null cell. With 6-bit codewords, bit 0 of codeword 4 is
    // followed by bit 5 of codeword 5.
    if (--bit < 0) {
        bit = bitsPerCodeword - 1;
        ++codeword;
    }
    return true;
}

void AztecMatrix::TakeLayerRow(const AztecLayerRow& row, int layerCount, int core) {
    rows = row.height;
    columns = row.width;
    codewords = row.codewords;
    bitsPerCodeword = row.bitsPerCodeword;
    totalBits = row.totalBits;
    fieldSize = row.fieldSize;
    polynomial = row.polynomial;
    // Taken from the argument and not from the row, because a rune passes its value here.
    layers = layerCount;
    coreCells = core;
    gridCells = 0;
    AllocateCells();
}

bool AztecMatrix::HoldsLayout(const AztecLayerRow& row) const {
    // The address alone is not enough: the layout members are public, so their values are compared
    // with the row as well.
    return m_layout == &row && layers == row.layers && rows == row.height && columns == row.width &&
           codewords == row.codewords && bitsPerCodeword == row.bitsPerCodeword && totalBits == row.totalBits &&
           fieldSize == row.fieldSize && polynomial == row.polynomial &&
           cells.size() == static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

// Going clockwise from the top-left, the corners get 3, 2, 1 and 0 dark cells, which tells the
// four rotations apart.
void AztecMatrix::MarkOrientation(int centreColumn, int centreRow, int coreSize) {
    const int h = coreSize / 2;
    const int r0 = centreRow;
    const int c0 = centreColumn;
    const auto mark = [this](int row, int column, int type, int value) {
        int codeword = 0;
        int bit = 0;
        PlaceBit(CellAt(row, column), type, codeword, bit, value);
    };
    for (const auto& [row, column] :
         {std::pair{r0 - h, c0 - h}, std::pair{r0 - h, c0 - h + 1}, std::pair{r0 - h + 1, c0 - h},
          std::pair{r0 - h, c0 + h}, std::pair{r0 - h + 1, c0 + h}, std::pair{r0 + h - 1, c0 + h}}) {
        mark(row, column, kAztecFinderDark, 1);
    }
    for (const auto& [row, column] :
         {std::pair{r0 - h, c0 + h - 1}, std::pair{r0 + h, c0 + h}, std::pair{r0 + h, c0 + h - 1},
          std::pair{r0 + h, c0 - h}, std::pair{r0 + h, c0 - h + 1}, std::pair{r0 + h - 1, c0 - h}}) {
        mark(row, column, kAztecFinderLight, 2);
    }
}

void AztecMatrix::MarkCore(int coreSize) {
    const int r0 = rows / 2;
    const int c0 = columns / 2;
    if (AztecCell* centre = CellAt(r0, c0)) {
        centre->type = kAztecFinderDark;
        centre->value = 1;
    }
    // Rings alternate light and dark out to the mode-message ring.
    for (int side = 3; side <= coreSize - 2; side += 2) {
        // side / 2 is the ring's distance from the centre: 1 is light, 2 dark. An 11-cell core
        // ends with a dark ring of side 9, leaving the ring of side 11 for orientation and mode
        // message.
        const bool dark = (side / 2) % 2 == 0;
        MarkRing(r0 - side / 2, c0 - side / 2, side, side, dark ? kAztecFinderDark : kAztecFinderLight, dark ? 1 : 2);
    }
    MarkOrientation(c0, r0, coreSize);
}

void AztecMatrix::MarkReferenceGrid() {
    const int m = rows / 2;
    int lineCount = 0;
    for (int k = 0; m + kMatrixGridSpacing * k < rows; ++k) {
        ++lineCount;
        for (const int line : {m + kMatrixGridSpacing * k, m - kMatrixGridSpacing * k}) {
            for (int index = 0; index < rows; ++index) {
                // The spacing is even, so all grid lines share the parity of m: a crossing comes
                // out dark from both directions, and marking the centre line twice at k = 0
                // changes nothing.
                const bool dark = (index % 2) == (m % 2);
                for (AztecCell* cell : {CellAt(line, index), CellAt(index, line)}) {
                    if (cell != nullptr) {
                        cell->type = dark ? kAztecGridDark : kAztecGridLight;
                        cell->value = dark ? 1 : 2;
                    }
                }
            }
        }
    }
    // n lines each way cover 2 * n * rows - n * n cells, with crossings counted once. For 19 rows
    // n is 1, giving 37 - 29 = 8 grid cells outside the core.
    const int n = 2 * lineCount - 1;
    // The core's central row and column (29 cells) are not counted.
    gridCells = n * (2 * rows - n) - 29;
}

bool AztecMatrix::NumberModeMessageCells(int coreSize) {
    const int h = coreSize / 2;
    if (coreSize <= 2) {
        return true;
    }
    const int r0 = rows / 2;
    const int c0 = columns / 2;
    // Clockwise: each run starts at its side's first corner and moves along the side.
    const std::array<std::array<int, 4>, 4> runs{{
        {r0 - h, c0 - h, 0, 1},
        {r0 - h, c0 + h, 1, 0},
        {r0 + h, c0 + h, 0, -1},
        {r0 + h, c0 - h, -1, 0},
    }};
    int nibble = 0;
    int bit = 3;
    for (const auto& run : runs) {
        // The last two cells of a side are left out: they are orientation cells, and the final one
        // starts the next run.
        for (int step = 0; step < coreSize - 2; ++step) {
            AztecCell* cell = CellAt(run[0] + run[2] * step, run[1] + run[3] * step);
            if (cell == nullptr) {
                return false;
            }
            // Skips the orientation cells and, in a full-range core, the grid cell in the middle
            // of each side. That leaves 4 * 7 = 28 bits in a compact core and 4 * 10 = 40 in a
            // full one.
            if (cell->type != kAztecUnassigned) {
                continue;
            }
            cell->type = kAztecModeMessage;
            cell->codeword = static_cast<uint16_t>(nibble);
            cell->bit = static_cast<uint16_t>(bit);
            if (--bit < 0) {
                bit = 3;
                ++nibble;
            }
        }
    }
    return true;
}

void AztecMatrix::LayoutDataBits(int layerCount) {
    // Cells left over once whole codewords are placed; they stay unassigned at the start of the
    // spiral, two per row. One compact layer has 225 - 102 - 121 - 0 = 2, so one row is skipped.
    const int spare = rows * columns - totalBits - coreCells - gridCells;
    int skip = spare / 2;
    for (int i = 0; i < spare / 2; ++i) {
        // A grid row among the skipped ones holds no spare cells, so one more row is passed over.
        // With 12 layers spare is 8 and row 1 is grid: skip becomes 5, leaving out rows 0, 2, 3
        // and 4.
        if (CellAt(i, 0) != nullptr && CellAt(i, 0)->type != kAztecUnassigned) {
            ++skip;
            break;
        }
    }
    int codeword = 0;
    int bit = bitsPerCodeword - 1;
    int p = 0;
    int s = rows;
    const auto place = [&](int r1, int c1, int r2, int c2) {
        AztecCell* outer = CellAt(r1, c1);
        // Where a grid line crosses the layer, the pair uses up no bits.
        if (outer == nullptr || IsGrid(outer)) {
            return;
        }
        PlaceBit(outer, kAztecData, codeword, bit, 1);
        PlaceBit(CellAt(r2, c2), kAztecData, codeword, bit, 1);
    };
    for (int layer = 0; layer < layerCount; ++layer) {
        int g = 0;
        // The layer would start on a grid line, so it moves one cell inwards on all sides.
        if (IsGrid(CellAt(p, p))) {
            ++p;
            s -= 2;
        } else if (IsGrid(CellAt(p, p + 1))) {
            g = 1;
        }
        // Inner row or column of the bottom and right sides. The spiral runs down the left, along
        // the bottom, up the right and back along the top; each side stops short of the corner
        // block where the next begins, so no cell is numbered twice.
        const int far = p + s - 2 - g;
        for (int r = p + (layer == 0 ? skip : 0); r < far; ++r) {
            place(r, p, r, p + 1 + g);
        }
        for (int j = p; j < far; ++j) {
            place(p + s - 1, j, far, j);
        }
        for (int r = p + s - 1; r >= p + g + 2; --r) {
            place(r, p + s - 1, r, far);
        }
        for (int j = p + s - 1; j >= p + g + 2; --j) {
            place(p, j, p + g + 1, j);
        }
        s -= 4 + 2 * g;
        p += 2 + g;
    }
}

bool AztecMatrixCompact::SetupLayers(int layerCount) {
    const AztecLayerRow* row = FindAztecLayerRow(1, layerCount);
    if (row == nullptr) {
        return false;
    }
    if (HoldsLayout(*row)) {
        return true;
    }
    TakeLayerRow(*row, layerCount, kCompactCore * kCompactCore);
    MarkCore(kCompactCore);
    NumberModeMessageCells(kCompactCore);
    LayoutDataBits(layerCount);
    NoteLayout(*row);
    return true;
}

bool AztecMatrixFull::SetupLayers(int layerCount) {
    const AztecLayerRow* row = FindAztecLayerRow(2, layerCount);
    if (row == nullptr) {
        return false;
    }
    if (HoldsLayout(*row)) {
        return true;
    }
    TakeLayerRow(*row, layerCount, kFullCore * kFullCore);
    // The grid must come before the core, which overwrites the grid cells inside the bull's eye,
    // and before the numbering, which steps around grid cells and needs gridCells.
    MarkReferenceGrid();
    MarkCore(kFullCore);
    NumberModeMessageCells(kFullCore);
    LayoutDataBits(layerCount);
    NoteLayout(*row);
    return true;
}

bool AztecMatrixRune::SetupLayers(int value) {
    // This row is a local, so its address is not noted as the layout; a rune is laid out anew each
    // time. Values outside 0 to 255 are stored as 0.
    const AztecLayerRow row{3, 0, kCompactCore, kCompactCore, 0, 0, 0, 0, 0};
    TakeLayerRow(row, value >= 0 && value < 256 ? value : 0, kCompactCore * kCompactCore);
    MarkCore(kCompactCore);
    return true;
}

} // namespace Solvaren
