#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// 998 or 999 when the line from start in the direction of angle (a multiple of 45 degrees) holds a start or stop
// pattern: patternStart its first pixel, patternEnd the pixel after it, moduleWidth its eight widths / 17 (|dx| +
// |dy| per step on diagonals). Else 0, the points untouched. runCount (the runs recorded, at most 24) is always
// written; maxRun (0: the image's width + height) bounds every run.
int32_t TracePDF417StartStop(const tagBITMAP& image, IntPoint start, int32_t angle, IntPoint* patternStart,
                             IntPoint* patternEnd, double maxRun, int32_t* runCount, double* moduleWidth);

// Follows a pattern of kind (998 or 999) found between p0 and p1 on one line, read in the direction of angle, row by
// row to both sides. True when at least one further row was traced: meanModuleWidth is the mean module width of the
// traced rows and edgeDirection the fitted direction of their far boundaries, which edgePoints (when not null)
// receives from one end of the pattern to the other. Else false with meanModuleWidth 0; also for a module width
// whose row step (moduleWidth x sqrt 10) is not at least a pixel.
bool TracePDF417Rows(const tagBITMAP& image, IntPoint p0, IntPoint p1, int32_t angle, int32_t kind, double moduleWidth,
                     double* meanModuleWidth, IntPoint* edgeDirection, std::vector<IntPoint>* edgePoints = nullptr);

// What the locators first need from one start or stop pattern crossing: its traced rows (TracePDF417Rows) and,
// where none were traced, the bars' direction from the crossing alone (FindPDF417ColumnDirection). Each answer is
// worked out at its first call and given back to later calls with the same crossing, so a candidate tried by
// several locators, or by one locator several times, traces its rows once. A memo serves one image: the reader
// makes one per candidate of a read, over that read's copy. Two answers at most, without heap memory. Owned by one
// reading thread.
class PDF417CrossingMemo {
public:
    bool TraceRows(const tagBITMAP& image, IntPoint p0, IntPoint p1, int32_t angle, int32_t kind, double moduleWidth,
                   double* meanModuleWidth, IntPoint* edgeDirection);
    bool FindColumnDirection(const tagBITMAP& image, IntPoint start, IntPoint end, IntPoint* columnDirection);

private:
    struct Crossing {
        IntPoint p0;
        IntPoint p1;
        int32_t angle = 0;
        int32_t kind = 0;
        double moduleWidth = 0;
        bool operator==(const Crossing&) const = default;
    };
    struct Answer {
        bool known = false;
        Crossing crossing;
        bool found = false;
        double meanModuleWidth = 0;
        IntPoint direction;
    };
    Answer m_trace;
    Answer m_column;
};

// Reads the left row indicators (after the start pattern) at samples ten per row height along the line from start
// in direction along, each read in direction reading, and votes per cluster on the rows, data columns and
// error-correction level. ascending tells whether the row numbers grow along the line. False with confidence 0 when a
// cluster got no vote, the counts are out of range, or the line's length or row height cannot be sampled.
bool VotePDF417LeftRowIndicators(const tagBITMAP& image, IntPoint start, const IntPoint& along, const IntPoint& reading,
                                 int32_t maxLength, double length, double rowHeight, int32_t* rows, int32_t* columns,
                                 int32_t* eccLevel, int32_t* confidence, bool* ascending);

// The same from the right row indicators (before the stop pattern), read backward from the stop side; it reverses
// reading in place. Samples come at most once per pixel.
bool VotePDF417RightRowIndicators(const tagBITMAP& image, IntPoint start, const IntPoint& along, IntPoint& reading,
                                  int32_t maxLength, double length, double rowHeight, int32_t* rows, int32_t* columns,
                                  int32_t* eccLevel, int32_t* confidence, bool* ascending);

} // namespace Solvaren
