#pragma once

#include "core/IntPoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// One row of the symbol-size table: symbol rows, symbol columns, data-region rows, data-region columns, data
// regions vertically, data regions horizontally, total check codewords, interleaved blocks.
using DataMatrixSymbolTableRow = std::array<int32_t, 8>;

// What the candidate finder saw of one L: points[0] and points[1] on the first side's outer ink edge, points[2]
// and points[3] the line of the second side, points[4] and points[5] the top and bottom ends of the first side's
// trace, points[6] and points[7] the left and right ends of the second side's trace. Plain value.
struct DataMatrixFinderHit {
    std::array<IntPoint, 8> points{};
};

// One reading of the two alternating sides: the module positions along each and the module size they give.
struct DataMatrixTimingHypothesis {
    std::vector<double> columnPositions;
    std::vector<double> rowPositions;
    double moduleWidth = 0;
    double moduleHeight = 0;
};

// A located (or, for the writer, a laid-out) symbol. corners[3] is the vertex of the L, corners[0] and
// corners[2] the far ends of its solid sides, corners[1] the meeting point of the alternating sides. Owns its
// placement map; a copy starts without one (the map belongs to one location), a move takes it along.
struct DataMatrixCandidate {
    int32_t columns = 0;
    int32_t rows = 0;
    double moduleHeight = 0;
    double moduleWidth = 0;
    std::array<IntPoint, 4> corners{};
    const DataMatrixSymbolTableRow* symbolTableRow = nullptr;
    std::vector<int32_t> placementMap;

    DataMatrixCandidate() = default;
    DataMatrixCandidate(const DataMatrixCandidate& other)
        : columns(other.columns), rows(other.rows), moduleHeight(other.moduleHeight), moduleWidth(other.moduleWidth),
          corners(other.corners), symbolTableRow(other.symbolTableRow) {}
    DataMatrixCandidate& operator=(const DataMatrixCandidate& other) {
        if (this != &other) {
            DataMatrixCandidate copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    DataMatrixCandidate(DataMatrixCandidate&&) noexcept = default;
    DataMatrixCandidate& operator=(DataMatrixCandidate&&) noexcept = default;
    ~DataMatrixCandidate() = default;
};

// What one sampling attempt decoded: the widened corners and the value bytes, which it owns.
struct DataMatrixSampleResult {
    std::array<IntPoint, 4> corners{};
    std::vector<uint8_t> value;

    int32_t ValueLength() const noexcept { return static_cast<int32_t>(value.size()); }
};
