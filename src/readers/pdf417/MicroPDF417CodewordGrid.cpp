/*
 * Gathers codeword readings as votes in a grid and later picks a winner for each cell.
 * PlaceRowInGrid takes a sampled row, turns the RAP next to each codeword into a left-column row
 * address, corrects it by the codeword's cluster and casts the vote; ExtractCodewords then ranks
 * the votes of the rows asked for. The address helpers share one convention: addresses run from 1
 * to 52 and wrap, and -1 stands for unknown. The grid must be resized before any vote, since an
 * empty one rejects every cell.
 */
#include "readers/pdf417/MicroPDF417CodewordGrid.h"

#include "readers/pdf417/MicroPDF417VariantTally.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace Solvaren {
namespace {

constexpr const char* kGridRangeError = "row/column number out of range";
constexpr int kGridRows = 52;

int Modulo52(int value) {
    // The second addition is needed because % keeps the sign in C++: -5 gives 47, not -5.
    return ((value % 52) + 52) % 52;
}

// How far the centre column's addresses run ahead of the left column's.
int CentreShift(const MicroPDF417Variant& variant) {
    return Modulo52(variant.centreFirst - variant.leftFirst);
}

// How far the right column's addresses run ahead of the left column's.
int RightShift(const MicroPDF417Variant& variant) {
    // With a centre column the right one is taken to run twice as far ahead: left 1 and centre 17
    // give shifts of 16 and 32. A centreFirst of -1 means the variant has no centre column.
    return variant.centreFirst != -1 ? CentreShift(variant) * 2 : Modulo52(variant.rightFirst - variant.leftFirst);
}

bool IsRapKind(int kind) {
    return kind == kMicroPDF417LeftRap || kind == kMicroPDF417RightRap || kind == kMicroPDF417CentreRap;
}

} // namespace

MicroPDF417CodewordGrid::Cell& MicroPDF417CodewordGrid::At(int row, int column) {
    // Goes through the const overload so that the range check exists once. The cast is sound
    // because this object is not const.
    return const_cast<Cell&>(static_cast<const MicroPDF417CodewordGrid*>(this)->At(row, column));
}

const MicroPDF417CodewordGrid::Cell& MicroPDF417CodewordGrid::At(int row, int column) const {
    // Checked against the grid's own columns: a column past them would read the next row's cells or past the end.
    if (row < 1 || row > kGridRows || column < 1 || column > m_columns) {
        throw std::out_of_range(kGridRangeError);
    }
    return m_cells[static_cast<std::size_t>((row - 1) * m_columns + (column - 1))];
}

bool MicroPDF417CodewordGrid::Resize(int columns) {
    if (columns < 1 || columns > 4) {
        return false;
    }
    m_columns = columns;
    // Existing cells stay where they are in the vector. The same column count therefore keeps all
    // votes, while another count can make old votes appear at other rows and columns.
    m_cells.resize(static_cast<std::size_t>(kGridRows * columns));
    return true;
}

void MicroPDF417CodewordGrid::AddVote(int row, int column, int cellValue) {
    Votes& votes = At(row, column)[MicroPDF417CellCodeword(cellValue)];
    votes.votes += 1;
    // The shift is done unsigned and the byte then narrowed to a signed one, so 0x64 on top counts
    // as 100 and 0xFF as -1.
    votes.confidenceSum += static_cast<int8_t>(static_cast<uint32_t>(cellValue) >> 24);
}

void MicroPDF417CodewordGrid::Merge(const MicroPDF417CodewordGrid& other) {
    // The row count is fixed, so equal sizes mean equal columns. Checking before the loop leaves
    // this grid unchanged when it throws.
    if (other.m_cells.size() != m_cells.size()) {
        throw std::out_of_range(kGridRangeError);
    }
    for (std::size_t i = 0; i < other.m_cells.size(); ++i) {
        for (const auto& [codeword, votes] : other.m_cells[i]) {
            Votes& mine = m_cells[i][codeword];
            mine.votes += votes.votes;
            mine.confidenceSum += votes.confidenceSum;
        }
    }
}

std::vector<MicroPDF417ExtractedCodeword> ExtractCodewords(const MicroPDF417CodewordGrid& grid, int firstRow,
                                                           int lastRow) {
    std::vector<MicroPDF417ExtractedCodeword> codewords;
    if (lastRow < firstRow) {
        return codewords;
    }
    // Counts cells, not codewords, so gaps keep their place: with three columns the second row
    // starts at position 3 even if the first row is empty.
    int position = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 1; column <= grid.Columns(); ++column, ++position) {
            const MicroPDF417CodewordGrid::Cell& cell = grid.At(row, column);
            if (cell.empty()) {
                continue;
            }
            std::vector<std::pair<int, MicroPDF417CodewordGrid::Votes>> ranked(cell.begin(), cell.end());
            // The confidence sum decides, not the number of votes: two votes of 90 (180) beat
            // three of 50 (150). On equal sums the stable sort keeps the map's order, lowest
            // codeword first.
            std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
                return a.second.confidenceSum > b.second.confidenceSum;
            });
            const auto& [codeword, best] = ranked[0];
            if (ranked.size() > 1 && ranked[1].second.votes == best.votes &&
                ranked[1].second.confidenceSum == best.confidenceSum) {
                continue;
            }
            // The sum is averaged back to a confidence per vote, 180 over two votes giving 90.
            codewords.push_back({codeword, best.votes != 0 ? best.confidenceSum / best.votes : 0, position});
        }
    }
    return codewords;
}

int RapRowNumber(const MicroPDF417Variant& variant, const MicroPDF417Cell& rap) {
    int first = 0;
    int last = 0;
    switch (rap.kind) {
    case kMicroPDF417LeftRap:
        first = variant.leftFirst;
        last = variant.leftLast;
        break;
    case kMicroPDF417CentreRap:
        first = variant.centreFirst;
        last = variant.centreLast;
        break;
    case kMicroPDF417RightRap:
        first = variant.rightFirst;
        last = variant.rightLast;
        break;
    default:
        return -1;
    }
    if (rap.value == -1 || first == -1) {
        return -1;
    }
    // A column's range may run past 52, so a value below its start is tried one turn later. With
    // first 50 and last 60, value 3 becomes 55 and names row 6.
    int v = rap.value;
    if (v < first) {
        v += 52;
        if (v < first) {
            return -1;
        }
    }
    return v <= last ? v - first + 1 : -1;
}

int ClusterBesideRap(const MicroPDF417Variant& variant, const MicroPDF417Cell& rap) {
    const int v = rap.value;
    switch (rap.kind) {
    case kMicroPDF417LeftRap:
        // Clusters repeat every three rows: addresses 1, 2, 3 and 4 give 0, 3, 6 and 0.
        return v >= 1 && v <= 52 ? ((v - 1) * 3) % 9 : 9;
    case kMicroPDF417CentreRap: {
        if (variant.centreFirst == -1 || v == -1) {
            return 9;
        }
        const int d = CentreShift(variant);
        // Back to the left column's numbering: with d = 16, value 20 is address 4, and value 5
        // wraps to 5 - 16 + 52 = 41, whose cluster is 120 % 9 = 3.
        const int e = v <= d ? v - d + 52 : v - d;
        return e <= 52 ? (((e - 1) * 3) % 9 + 9) % 9 : 9;
    }
    case kMicroPDF417RightRap: {
        if (v == -1) {
            return 9;
        }
        const int t = RightShift(variant);
        // This is the left address less one: with t = 32, value 20 gives 39 and cluster 117 % 9 =
        // 0, and LeftRowAddressOfRap gives 40.
        const int r = v > t ? v - t - 1 : v - t + 51;
        return r >= 0 && r <= 51 ? (r * 3) % 9 : 9;
    }
    default:
        return 9;
    }
}

// Bringing all three RAP columns to one numbering makes the votes of a row meet in the same grid
// row, whichever RAP stood beside the codeword.
int LeftRowAddressOfRap(const MicroPDF417Variant& variant, const MicroPDF417Cell& rap) {
    const int v = rap.value;
    if (v == -1) {
        return -1;
    }
    switch (rap.kind) {
    case kMicroPDF417LeftRap:
        return v;
    case kMicroPDF417CentreRap: {
        if (variant.centreFirst == -1) {
            return -1;
        }
        const int d = CentreShift(variant);
        return v <= d ? v - d + 52 : v - d;
    }
    case kMicroPDF417RightRap: {
        const int t = RightShift(variant);
        return v <= t ? v - t + 52 : v - t;
    }
    default:
        return -1;
    }
}

int MicroPDF417ClusterShift(int p, int q) noexcept {
    if (q == (p == 6 ? 0 : p + 3)) {
        return 1;
    }
    return q == (p == 0 ? 6 : p - 3) ? -1 : 0;
}

bool PlaceRowInGrid(MicroPDF417CodewordGrid& grid, const MicroPDF417RowSample& row, const int key[2],
                    std::vector<MicroPDF417LooseSample>* loose) {
    const MicroPDF417Variant* variant = nullptr;
    // The key here holds the RAP offset, not the map's own key, so the map is searched in order
    // and the first match is used.
    for (const auto& [variantKey, candidate] : MicroPDF417VariantMap) {
        if (variantKey.first == key[0] && MicroPDF417RapOffset(candidate) == key[1]) {
            variant = &candidate;
            break;
        }
    }
    if (variant == nullptr) {
        return false;
    }
    const int count = row.CellCount();
    const auto isRap = [&row, count](int index) {
        return index >= 0 && index < count && IsRapKind(row.CellAt(index).kind);
    };
    for (int column = 1; column <= row.dataColumns && column <= 4; ++column) {
        const int k = row.dataColumn[column - 1];
        if (k < 0 || !IsMicroPDF417CellDecoded(row.CellAt(k))) {
            continue;
        }
        const MicroPDF417Cell& cell = row.CellAt(k);
        // The nearer cell is tried first, then the one beyond it, so one other cell may lie
        // between codeword and RAP.
        const int before = isRap(k - 1) ? k - 1 : isRap(k - 2) ? k - 2 : -1;
        const int after = isRap(k + 1) ? k + 1 : isRap(k + 2) ? k + 2 : -1;
        if (before < 0 && after < 0) {
            continue;
        }
        const bool beforeDecoded = before >= 0 && IsMicroPDF417CellDecoded(row.CellAt(before));
        const bool afterDecoded = after >= 0 && IsMicroPDF417CellDecoded(row.CellAt(after));
        // Only a codeword whose RAP was seen but not decoded is kept as loose; one without any RAP
        // nearby was already dropped above.
        if (!beforeDecoded && !afterDecoded) {
            if (loose != nullptr) {
                loose->push_back({cell, column});
            }
            continue;
        }
        const MicroPDF417Cell& rap = row.CellAt(beforeDecoded ? before : after);
        // A left RAP of 5 expects cluster (4 * 3) % 9 = 3. A codeword of cluster 6 then votes in
        // row 6, one of cluster 0 in row 4.
        const int p = ClusterBesideRap(*variant, rap);
        int e = LeftRowAddressOfRap(*variant, rap);
        const int q = MicroPDF417CellCluster(cell.value);
        // A codeword of the next or the previous row's cluster was read across a row boundary.
        e += MicroPDF417ClusterShift(p, q);
        // Unknown addresses (-1) are skipped with the rows outside the grid.
        if (e <= 0 || e > kGridRows) {
            // Shifted addresses do not wrap: 52 plus 1 is dropped as 53. An unknown address
            // shifted by +1 becomes 0 and is dropped too.
            continue;
        }
        grid.AddVote(e, column, cell.value);
    }
    return true;
}

bool FindMicroPDF417Variant(const MicroPDF417VariantKey& key, MicroPDF417Variant* out) {
    const auto found = MicroPDF417VariantMap.find(key);
    if (found == MicroPDF417VariantMap.end()) {
        return false;
    }
    *out = found->second;
    return true;
}

} // namespace Solvaren
