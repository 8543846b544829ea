#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/PDF417RowTracing.h"

#include <array>
#include <cstdint>

namespace Solvaren {

// A located PDF417 symbol: its corners, directions, module and row sizes and counts, as the locators fill it and the
// matrix step reads it. Left is the start-pattern side, top the side reached against columnDirection; rowDirection is
// columnDirection turned by SetRotated90. A plain value owned by the reader's scan loop and reused per candidate.
struct PDF417SymbolFrame {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t rowsRead = 0;
    int32_t columnsRead = 0;
    int32_t eccLevel = 0;
    double rowHeight = 0;
    double moduleWidth = 0;
    IntPoint topLeft;
    IntPoint topRight;
    IntPoint bottomRight;
    IntPoint bottomLeft;
    // The corners in image terms (upper left has the smaller y, then the smaller x), each 3 px outside the symbol.
    IntPoint outerUpperLeft;
    IntPoint outerUpperRight;
    IntPoint outerLowerRight;
    IntPoint outerLowerLeft;
    IntPoint rowDirection;
    IntPoint columnDirection;
    int32_t compact = 0;
    // The symbol row number of the n-th row from the top.
    std::array<int32_t, 90> rowOrder{};
    uint8_t rowsAscending = 0;

    void Set(int32_t columns, int32_t rows, int32_t eccLevel, IntPoint topLeft, IntPoint topRight, IntPoint bottomRight,
             IntPoint bottomLeft, double rowHeight, double moduleWidth, IntPoint outerUpperLeft,
             IntPoint outerUpperRight, IntPoint outerLowerRight, IntPoint outerLowerLeft, IntPoint rowDirection,
             IntPoint columnDirection, int32_t compact);
    // Recomputes the outer corners from the four corners.
    void SetOuterCorners();
    // rowOrder 0, 1, ... when ascending, else rows - 1, rows - 2, ...; never more than its 90 entries.
    void SetRowOrder(bool ascending);
};

// How LocatePDF417FromStartPattern reached its frame: the last height strategy tried (0..2), and where the right
// corners came from with the stop-pattern trial that gave them (0 when not from a trial). Written only for a caller
// that passes one (tests do; the reader passes none), so the locator keeps no state of its own for it.
struct PDF417LocatorReport {
    enum class RightSide { kNone, kStopPattern, kStopTemplate, kCompact };
    int strategy = 0;
    RightSide rightSide = RightSide::kNone;
    int trial = 0;
};

// Turns one start-pattern crossing (a PDF417PatternCandidate's start, end, direction, kind and module width) into
// the symbol's frame. 1 when the frame was filled, 0 when the candidate gives no symbol (the frame then holds no
// meaning). The second pass measures the height of a symbol whose start pattern is damaged more carefully. A memo
// (may be null) shares the crossing's traced rows with the other locators trying the same candidate.
int LocatePDF417FromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                 double moduleWidth, PDF417SymbolFrame* frame, bool secondPass,
                                 PDF417LocatorReport* report = nullptr, PDF417CrossingMemo* memo = nullptr);

} // namespace Solvaren
