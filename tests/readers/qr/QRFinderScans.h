#pragma once

#include "core/ReaderSettings.h"
#include "readers/qr/QRFinderSearch.h"

#include <vector>

namespace Solvaren::Test {

// Every row hit of the working area before thinning, rows top to bottom, each left to right.
inline void ScanRows(const ReaderSettings& working, const tagBITMAP& image, std::vector<FinderPatternCandidate>* out) {
    PackedHits<int> rows;
    PackedHits<int> columns;
    ScanPackedHits(working, image, rows, columns);
    for (const PackedHit<int>& hit : rows.hits) {
        out->push_back(Unpack(hit, true));
    }
}

// Every column hit of the working area before thinning, columns left to right, each top to bottom.
inline void ScanColumns(const ReaderSettings& working, const tagBITMAP& image,
                        std::vector<FinderPatternCandidate>* out) {
    PackedHits<int> rows;
    PackedHits<int> columns;
    ScanPackedHits(working, image, rows, columns);
    for (const PackedHit<int>& hit : columns.hits) {
        out->push_back(Unpack(hit, false));
    }
}

} // namespace Solvaren::Test
