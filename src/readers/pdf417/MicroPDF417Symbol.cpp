/*
 * Collects the row samples and loose samples of one candidate, grades how far the candidate has
 * come, and turns its loose samples into grid votes. Both kinds of sample are told apart by the
 * start point of a cell. Sorting rows reads lineStart, and placing loose samples reads rowHeight,
 * columnDirection and variant, so these must be set beforehand.
 */
#include "readers/pdf417/MicroPDF417Symbol.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Solvaren {
namespace {

constexpr std::size_t kReservedLooseSamples = 512;

const MicroPDF417Cell& FirstCellInReadingOrder(const MicroPDF417RowSample& row) {
    return row.CellAt(row.CellOfPosition(0));
}

} // namespace

MicroPDF417Symbol::MicroPDF417Symbol() : layout(MicroPDF417LayoutTable.front()) {
    looseSamples.reserve(kReservedLooseSamples);
}

bool MicroPDF417RowOrder(const MicroPDF417Symbol& symbol, const MicroPDF417RowSample& a,
                         const MicroPDF417RowSample& b) {
    return symbol.lineStart.ManhattanDistance(FirstCellInReadingOrder(a).Start()) <
           symbol.lineStart.ManhattanDistance(FirstCellInReadingOrder(b).Start());
}

void MicroPDF417Symbol::AddRows(const std::vector<MicroPDF417RowSample>& newRows) {
    bool added = false;
    for (const MicroPDF417RowSample& row : newRows) {
        // The key is the start point alone: of two rows that start at the same point the first one
        // added stays, even if the later one differs elsewhere.
        if (rowKeys.insert(FirstCellInReadingOrder(row).Start()).second) {
            rows.push_back(row);
            added = true;
        }
    }
    // The order follows the value lineStart has now. Moving lineStart later leaves the rows as
    // they are until a call adds a new one.
    if (added) {
        // Stable, so that rows at equal distances keep the order they were sampled in on every build.
        std::stable_sort(rows.begin(), rows.end(),
                         [this](const MicroPDF417RowSample& a, const MicroPDF417RowSample& b) {
                             return MicroPDF417RowOrder(*this, a, b);
                         });
    }
}

void MicroPDF417Symbol::AddLooseSamples(const std::vector<MicroPDF417LooseSample>& samples) {
    for (const MicroPDF417LooseSample& sample : samples) {
        if (looseSampleKeys.insert(sample.cell.Start()).second) {
            looseSamples.push_back(sample);
        }
    }
}

int MicroPDF417Symbol::GetConfidence() const {
    if ((dataColumns == 0 && rapOffset == 0) || !IsVariantKnown()) {
        return 0;
    }
    // One corner away from the origin is enough to count the corners as set.
    if (std::all_of(std::begin(corners), std::end(corners), [](const IntPoint& p) { return !p.IsNonZero(); })) {
        return 20;
    }
    return decodedText.empty() ? 30 : confidence;
}

bool PlaceLooseSamplesInGrid(const MicroPDF417Symbol& symbol, IntPoint edgeStart, IntPoint edgeEnd,
                             MicroPDF417CodewordGrid& grid) {
    if (symbol.looseSamples.empty()) {
        return false;
    }
    // A row height of 0 or NaN gives no row number at all.
    if (!(symbol.rowHeight > 0) || !std::isfinite(symbol.rowHeight)) {
        // Infinity passes the first test and would put every sample at row index 0, so it is
        // turned away too.
        return false;
    }
    IntPoint edgeDirection;
    edgeDirection.SetDirectionBetween(edgeStart, edgeEnd);
    IntPoint up;
    up.SetNegated(symbol.columnDirection);
    const MicroPDF417Variant& variant = symbol.variant;
    bool placed = false;
    for (const MicroPDF417LooseSample& sample : symbol.looseSamples) {
        const IntPoint start = sample.cell.Start();
        IntPoint onEdge;
        if (!IntersectLinesChecked(&onEdge, edgeStart, edgeDirection, start, up)) {
            continue;
        }
        // Zero-based row estimate: a distance of 20 at a row height of 8 gives 2.5, cut to 2, the
        // third row.
        const std::int64_t i = TruncToInt64(PointDistance(onEdge, start) / symbol.rowHeight);
        if (i + 1 > variant.rows) {
            continue;
        }
        // Each row moves the expected cluster on by 3, modulo 9: i = 2 with offset 6 gives 12 % 9
        // = 3. The shift from the cluster actually read then corrects the estimated row, which
        // must still lie in 1..rows.
        const int expected = static_cast<int>((3 * i + variant.clusterOffset) % 9);
        const int shift = MicroPDF417ClusterShift(expected, MicroPDF417CellCluster(sample.cell.value));
        const std::int64_t e = i + 1 + shift;
        if (e <= 0 || e > variant.rows) {
            continue;
        }
        // The grid takes left RAP addresses, not row numbers: row 5 of a variant with leftFirst 36
        // is entered as 40.
        grid.AddVote(static_cast<int>(e) + variant.leftFirst - 1, sample.dataColumn, sample.cell.value);
        placed = true;
    }
    return placed;
}

} // namespace Solvaren
