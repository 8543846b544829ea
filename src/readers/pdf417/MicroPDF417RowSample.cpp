/*
 * Holds one pass along a symbol row under an assumed column layout and judges whether it fits a
 * MicroPDF417 variant. Init sets up empty cells, a sampler decodes or extrapolates them in reading
 * order, and MatchVariants then tests the RAP addresses against the variant map and the codewords'
 * clusters against the rows those addresses name. Cells stay in layout order, so code that follows
 * the scan goes through CellOfPosition. A value of -1 marks an undecoded cell, an index of -1 an
 * absent column.
 */
#include "readers/pdf417/MicroPDF417RowSample.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace Solvaren {
namespace {

constexpr const char* kCellRangeError = "Index out of range while accessing symbol character array";

bool IsDataCellDecoded(const MicroPDF417RowSample& row, int column) {
    const int index = row.dataColumn[column];
    return index >= 0 && IsMicroPDF417CellDecoded(row.CellAt(index));
}

int RapValue(const MicroPDF417RowSample& row, int index) {
    return index >= 0 ? row.CellAt(index).value : -1;
}

bool IsRapDecoded(const MicroPDF417RowSample& row, int index) {
    return index >= 0 && IsMicroPDF417CellDecoded(row.CellAt(index));
}

} // namespace

int MicroPDF417CellModules(const MicroPDF417Cell& cell) noexcept {
    return cell.kind == kMicroPDF417DataColumn ? 17 : 10;
}

double MicroPDF417CellModuleWidth(const MicroPDF417Cell& cell) noexcept {
    return cell.length / MicroPDF417CellModules(cell);
}

// Addresses run in a cycle of 52, so a range may extend past 52 and the second test tries the
// address one turn later. With first 50 and last 60, address 3 becomes 55 and gives row 6.
int MicroPDF417RapRowNumber(int v, int first, int last) noexcept {
    if (v == -1 || first == -1) {
        return -1;
    }
    if (v >= first && v <= last) {
        return v - first + 1;
    }
    if (v + 52 >= first && v + 52 <= last) {
        return v + 52 - first + 1;
    }
    return -1;
}

// Successive rows step through three clusters: with offset 0, rows 1, 2, 3 and 4 give 0, 3, 6 and
// 0.
int MicroPDF417ExpectedCluster(int row, int clusterOffset) noexcept {
    return (3 * row + clusterOffset - 3) % 9;
}

int MicroPDF417RowSample::Init(const MicroPDF417Layout& layout, bool readForward) {
    forward = readForward;
    kinds.assign(layout.elementKinds.begin(), layout.elementKinds.end());
    leftRap = layout.leftRapIndex;
    centreRap = layout.centreRapIndex;
    rightRap = layout.rightRapIndex;
    std::copy(std::begin(layout.dataColumnIndex), std::end(layout.dataColumnIndex), dataColumn);
    dataColumns = layout.dataColumnCount;
    variants.clear();
    cells.clear();
    for (int kind : kinds) {
        MicroPDF417Cell cell;
        cell.kind = kind;
        cells.push_back(cell);
    }
    return CellCount();
}

void MicroPDF417RowSample::InitWithFirstCells(const MicroPDF417Layout& layout, bool readForward,
                                              const MicroPDF417Cell pair[2]) {
    Init(layout, readForward);
    CellAt(CellOfPosition(0)) = pair[0];
    CellAt(CellOfPosition(1)) = pair[1];
}

MicroPDF417Cell& MicroPDF417RowSample::CellAt(int index) {
    if (index < 0 || index >= CellCount()) {
        throw std::out_of_range(kCellRangeError);
    }
    return cells[static_cast<std::size_t>(index)];
}

const MicroPDF417Cell& MicroPDF417RowSample::CellAt(int index) const {
    if (index < 0 || index >= CellCount()) {
        throw std::out_of_range(kCellRangeError);
    }
    return cells[static_cast<std::size_t>(index)];
}

IntPoint MicroPDF417RowSample::StartOfCell(int index) const {
    // The mapping is its own inverse, so it turns a cell index into a reading position here. In a
    // backward row of six cells, cell 4 is at position 1 and starts where cell 5 ended.
    const int position = CellOfPosition(index);
    if (position == 0) {
        return CellAt(index).Start();
    }
    return CellAt(CellOfPosition(position - 1)).End();
}

bool MicroPDF417RowSample::IsPredecessorDecoded(int index) const {
    const int position = CellOfPosition(index);
    return position == 0 || IsMicroPDF417CellDecoded(CellAt(CellOfPosition(position - 1)));
}

// Divides summed lengths by summed modules, so a codeword weighs more than a RAP: lengths 20 and
// 54 give 74 / 27, about 2.74. Extrapolated cells are left out because their lengths come from an
// assumed width.
double MicroPDF417RowSample::AverageModuleWidth() const {
    double length = 0;
    int modules = 0;
    for (const MicroPDF417Cell& cell : cells) {
        if (IsMicroPDF417CellDecoded(cell)) {
            length += cell.length;
            modules += MicroPDF417CellModules(cell);
        }
    }
    return modules == 0 ? 0 : length / modules;
}

bool MicroPDF417RowSample::HasDataCodeword() const {
    for (int column = 0; column < dataColumns && column < 4; ++column) {
        if (IsDataCellDecoded(*this, column)) {
            return true;
        }
    }
    return false;
}

// Two decoded RAPs are required, so a layout without a centre RAP needs both outer ones. The first
// two reading positions must be decoded as well.
bool MicroPDF417RowSample::IsUsable() const {
    if (!HasDataCodeword() || CellCount() < 2) {
        return false;
    }
    const int raps =
        int(IsRapDecoded(*this, leftRap)) + int(IsRapDecoded(*this, rightRap)) + int(IsRapDecoded(*this, centreRap));
    return raps >= 2 && IsMicroPDF417CellDecoded(CellAt(CellOfPosition(0))) &&
           IsMicroPDF417CellDecoded(CellAt(CellOfPosition(1)));
}

bool MicroPDF417RowSample::SharesVariant(const std::vector<MicroPDF417VariantKey>& keys) const {
    for (const MicroPDF417VariantKey& key : variants) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            return true;
        }
    }
    return false;
}

// Here a and b are cell indexes in layout order. RAPs one row apart mean the scan may have crossed
// a row boundary, so either row's cluster will do; two apart leave just the row between. With ra
// 4, rb 6 and offset 0 that is row 5, cluster (15 - 3) % 9 = 3. Undecoded cells are passed over.
bool MicroPDF417RowSample::CheckClusters(int a, int ra, int b, int rb, const MicroPDF417Variant& variant) const {
    std::vector<int> allowed;
    const int difference = std::abs(ra - rb);
    if (difference == 0) {
        allowed = {MicroPDF417ExpectedCluster(ra, variant.clusterOffset)};
    } else if (difference == 1) {
        allowed = {MicroPDF417ExpectedCluster(ra, variant.clusterOffset),
                   MicroPDF417ExpectedCluster(rb, variant.clusterOffset)};
    } else if (difference == 2) {
        allowed = {MicroPDF417ExpectedCluster((ra + rb) / 2, variant.clusterOffset)};
    } else {
        return false;
    }
    for (int position = a + 1; position < b; ++position) {
        const MicroPDF417Cell& cell = CellAt(position);
        if (cell.kind != kMicroPDF417DataColumn || !IsMicroPDF417CellDecoded(cell)) {
            continue;
        }
        if (std::find(allowed.begin(), allowed.end(), MicroPDF417CellCluster(cell.value)) == allowed.end()) {
            return false;
        }
    }
    return true;
}

// Gives the following cell a start when this one could not be read. With a module width of 3, a
// RAP is laid 30 along the direction and a codeword 51. A start of (0, 0) counts as unplaced and
// is refused.
bool MicroPDF417RowSample::ExtrapolateCell(int index, const IntPoint& direction, double moduleWidth) {
    if (moduleWidth == 0 || index >= CellCount()) {
        return false;
    }
    const IntPoint start = StartOfCell(index);
    if (start == IntPoint(0, 0)) {
        return false;
    }
    MicroPDF417Cell& cell = CellAt(index);
    IntPoint end;
    PointAlongVector(&end, start, direction, moduleWidth * MicroPDF417CellModules(cell));
    cell.SetPoints(start, end);
    return true;
}

// Collects the keys with this column count whose addresses fit, then checks clusters against the
// first fit in map order. The member variants is replaced at the very end, so a failed call leaves
// its former keys in place.
bool MicroPDF417RowSample::MatchVariants() {
    const int vL = RapValue(*this, leftRap);
    const int vC = RapValue(*this, centreRap);
    const int vR = RapValue(*this, rightRap);
    std::vector<MicroPDF417VariantKey> candidates;
    const MicroPDF417Variant* first = nullptr;
    for (const auto& [key, variant] : MicroPDF417VariantMap) {
        if (key.first == dataColumns && variant.MatchesRowAddresses(vL, vC, vR)) {
            if (first == nullptr) {
                first = &variant;
            }
            candidates.push_back(key);
        }
    }
    if (first == nullptr) {
        return false;
    }
    const int rL = MicroPDF417RapRowNumber(vL, first->leftFirst, first->leftLast);
    const int rC = MicroPDF417RapRowNumber(vC, first->centreFirst, first->centreLast);
    const int rR = MicroPDF417RapRowNumber(vR, first->rightFirst, first->rightLast);
    const bool left = IsRapDecoded(*this, leftRap);
    const bool centre = IsRapDecoded(*this, centreRap);
    const bool right = IsRapDecoded(*this, rightRap);
    // Clusters are checked between neighbouring decoded RAPs. If the layout has a centre RAP that
    // was not decoded, no stretch is checked and the address match alone decides.
    if (centreRap < 0) {
        if (left && right && !CheckClusters(leftRap, rL, rightRap, rR, *first)) {
            return false;
        }
    } else if (centre) {
        if (left && !CheckClusters(leftRap, rL, centreRap, rC, *first)) {
            return false;
        }
        if (right && !CheckClusters(centreRap, rC, rightRap, rR, *first)) {
            return false;
        }
    }
    variants = std::move(candidates);
    return true;
}

// A backward row reaches its left end last, so a missing left RAP can mean that the symbol ended
// sooner than the layout assumes. Four columns also need the leftmost codeword missing and a
// three-column variant that fits the centre and right addresses.
bool MicroPDF417RowSample::IsColumnCountAmbiguous() const {
    if (forward) {
        return false;
    }
    const bool left = IsRapDecoded(*this, leftRap);
    const bool centre = IsRapDecoded(*this, centreRap);
    const bool right = IsRapDecoded(*this, rightRap);
    if (int(left) + int(centre) + int(right) != 2) {
        return false;
    }
    if (dataColumns == 3) {
        return !left;
    }
    if (dataColumns == 4 && !left && !IsDataCellDecoded(*this, 0)) {
        const int vC = RapValue(*this, centreRap);
        const int vR = RapValue(*this, rightRap);
        for (const auto& [key, variant] : MicroPDF417VariantMap) {
            if (key.first == 3 && variant.MatchesRowAddresses(-1, vC, vR)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace Solvaren
