#pragma once

#include "core/IntPoint.h"
#include "readers/pdf417/MicroPDF417LineWalks.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <cstddef>
#include <cstdint>

namespace Solvaren {

// One decoded element of a row: a data codeword (8 runs, 17 modules) or a row address pattern (6 runs, 10 modules).
// A plain value owned by its row.
struct MicroPDF417Cell {
    int startX = 0;
    int startY = 0;
    int endX = 0;
    int endY = 0;
    // Euclidean distance from start to end; SetPoints keeps it current.
    double length = 0;
    // -1 when nothing was decoded. A RAP cell: the row address 1..52. A data cell: bits 0-15 the codeword 0..928,
    // bits 16-23 the cluster 0, 3 or 6, bits 24-31 the confidence.
    int value = -1;
    // kMicroPDF417DataColumn, kMicroPDF417LeftRap, kMicroPDF417RightRap or kMicroPDF417CentreRap.
    int kind = 0;

    IntPoint Start() const noexcept { return {startX, startY}; }
    IntPoint End() const noexcept { return {endX, endY}; }
    void SetPoints(const IntPoint& start, const IntPoint& end) noexcept;
};

inline constexpr int MicroPDF417CellCodeword(int value) noexcept {
    return value & 0xFFFF;
}
inline constexpr int MicroPDF417CellCluster(int value) noexcept {
    return (value >> 16) & 0xFF;
}

// Every decoder normalises the run lengths (Manhattan lengths) by their sum, so no module width is needed. The
// leading-edge flag says the runs were measured in the element's own order, bar first; clear, they were measured
// from its far end. A decoder that fails leaves the cell unchanged.
bool DecodeMicroPDF417CodewordByEdges(const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out);
bool DecodeMicroPDF417CodewordByPattern(const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out);
// A RAP of the given kind (1 left, 2 right, 3 centre) from six runs.
bool DecodeMicroPDF417RapCell(int kind, const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out);
// A left or right RAP only (centre patterns fail); the cell's kind is side as given.
bool DecodeMicroPDF417Rap(int side, const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out);
// Whether six runs read as a left or right RAP, as DecodeMicroPDF417Rap decides.
bool IsMicroPDF417Rap(const MicroPDF417Run* runs, bool leadingEdge);
// The pattern number 1..104 of six runs whose edges lie at edges[0] .. edges[6] (Manhattan distances from one
// point of the line, increasing), 0 when none. Runs measured in the pattern's own order are found by their sums as
// measured; runs measured from the far end by the same sums reversed. Each sum of two neighbouring runs is
// quantised to 2..6 modules of the six runs' 10, and rejected below 1.4 or from 6.5 on; the threshold 1.4 is 2.8 x
// total (in twentieths of the total), truncated. Inline and without a branch per sum: a noisy page tries millions
// of windows, and they fail at random sums.
inline int MicroPDF417RapPatternOfEdges(const int64_t* edges, bool leadingEdge) noexcept {
    const int64_t total = edges[6] - edges[0];
    const auto low = static_cast<int64_t>(2.8 * static_cast<double>(total));
    bool rejected = false;
    int index = 0;
    for (int i = 0; i < 5; ++i) {
        const int64_t scaled = 20 * (edges[i + 2] - edges[i]);
        rejected |= (scaled < low) | (scaled >= 13 * total);
        // The digit 2..6 less 2: its place in the map's index.
        index = index * 5 + static_cast<int>(scaled >= 5 * total) + static_cast<int>(scaled >= 7 * total) +
                static_cast<int>(scaled >= 9 * total) + static_cast<int>(scaled >= 11 * total);
    }
    return rejected ? 0 : MicroPDF417RapMaps[leadingEdge ? 0 : 1].values[static_cast<std::size_t>(index)];
}
// The row address (1..52) of a left or right RAP from the edges of its six runs as above, 0 when they form none;
// what DecodeMicroPDF417Rap accepts, for callers that measure the runs themselves.
inline int MicroPDF417RapAddressOfEdges(const int64_t* edges, bool leadingEdge) noexcept {
    const int pattern = MicroPDF417RapPatternOfEdges(edges, leadingEdge);
    return pattern > kMicroPDF417RapPatternCount / 2 ? 0 : pattern;
}
// Kind 0 reads 8 runs by edges, then by pattern; other kinds read 6 runs as a RAP cell.
bool DecodeMicroPDF417Cell(int kind, const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out);
// Fourteen runs: a left (leading edge) or right RAP followed by a codeword read by edges. The codeword part must
// measure 15 to 19 modules against the RAP's 10.
bool DecodeMicroPDF417RapAndCodeword(const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* rap,
                                     MicroPDF417Cell* codeword);

} // namespace Solvaren
