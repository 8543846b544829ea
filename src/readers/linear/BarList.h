#pragma once

#include "core/IntPoint.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScanParameters;

// The elements (bar, space, bar, ...) measured along one scan line of the trace reader, widths in pixels.
// Owned by a ScanPath, a detector or a vector of the grouping step; used by one thread at a time.
struct BarList {
    // Working values of the directional detectors; Reset clears Value.
    struct LineStateValues {
        uint8_t First = 0;
        uint8_t Second = 0;
        uint16_t Value = 0;

        bool operator==(const LineStateValues&) const = default;
    };

    // First and last point of the element sequence on the line.
    IntPoint Start;
    IntPoint End;
    // Rounding hints of the grouping step, one code per element and a terminator.
    std::string HintText;
    LineStateValues LineState;
    // While a detector reads: the sum of the runs read, tested against MaxLength. After DetBarTypes:
    // max(|dx|, |dy|) from Start to End.
    uint16_t Length = 0;
    // The Length closest to the path's BarsLength seen so far.
    uint16_t Extent = 0;
    int16_t Cursor = 0;
    // Colour of the first element: 0 bar, 1 space.
    int16_t StartColour = 0;
    uint16_t ElementCount = 0;
    int64_t Capacity = 0;
    // One bin per width in pixels.
    std::vector<uint16_t> SpaceWidthHistogram;
    std::vector<uint16_t> BarWidthHistogram;
    // Extremes of the odd-indexed (space) and even-indexed (bar) widths.
    uint16_t MinSpace = 0;
    uint16_t MaxSpace = 0;
    uint16_t MinBar = 0;
    uint16_t MaxBar = 0;
    int16_t Mark = 0;
    // Non-zero when the elements were read against the reading order.
    int16_t Reversed = 0;
    // The element widths, sized to the element capacity.
    std::vector<uint16_t> Widths;
    // The width sequences of the single scan lines that make up this list.
    std::vector<std::vector<uint16_t>> EdgeVectors;
    // 1 while ReadSingleBarcode classifies this list.
    uint8_t Busy = 0;

    // Fields of the directional detectors: the line's number among a candidate's lines (0 when none), the
    // length limit in pixels, the colour of the run that ended the list, and a validity mark.
    int16_t LineNumber = 0;
    uint16_t MaxLength = 0;
    uint16_t LastColour = 0;
    int16_t Valid = 0;

    // Every vector empty, points, counters and extremes 0.
    void Init();
    // Prepares the list for a new line: widths zero-filled to the element capacity, extremes at their
    // neutral values, counters and points 0, both histograms emptied (their storage kept).
    void Reset(const ScanParameters& params);
    // Empties the widths, the edge vectors and the histograms.
    void Clear();
    // Clear, then gives the storage back.
    void Destroy();
    // MinBar/MaxBar over the even widths below ElementCount, MinSpace/MaxSpace over the odd ones; a colour
    // with no element gets 0xFFFF and 0.
    void UpdateExtremes();
    // One bin per width up to MaxBar (MaxSpace), counting the first ElementCount bars (spaces).
    void BuildWidthHistograms();
    // Copies every field but the edge vectors, which are emptied, and rebuilds the histograms.
    void CopyFrom(const BarList& source);
    // ElementCount, cut to the widths present.
    std::size_t CountedElements() const noexcept;

    // Every field, so that a comparison of two states misses none.
    bool operator==(const BarList&) const = default;
};
