#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/ReaderSettings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvaren {

// A start or stop pattern crossed by a scan line. start is the pattern's outer boundary on the line, end the boundary
// after its eighth element (on the side away from start), each as a pixel of the line; moduleWidth is in the line's
// width unit (pixels, or |dx| + |dy| on diagonals); kind 998 (start) or 999 (stop); direction the symbol's reading
// direction in degrees (0 right, 90 down, 315 up-right).
struct PDF417PatternCandidate {
    IntPoint start;
    IntPoint end;
    double moduleWidth = 0;
    int32_t kind = 0;
    int32_t direction = 0;
};

// One run of equal pixels on a line: its first pixel, width, end (on scan lines the first pixel after it, on traced
// lines its last pixel) and colour (1 ink).
struct PDF417Run {
    IntPoint start;
    int32_t width = 0;
    IntPoint end;
    int32_t ink = 0;
};

// The first x from x on (limit at most) whose pixel in row y is not of the colour; whole bytes of the colour are
// skipped at once. The caller keeps y and the pixels x .. limit - 1 inside the image.
int64_t PDF417RowRunEnd(const tagBITMAP& image, int y, int64_t x, int64_t limit, bool ink) noexcept;

// The first i from i on (pixels at most) whose pixel start + i x step is not of the colour, read straight from the
// rows. The caller keeps every pixel of the line, 0 .. pixels - 1, inside the image.
int64_t PDF417LineRunEnd(const tagBITMAP& image, IntPoint start, IntPoint step, int64_t pixels, int64_t i,
                         bool ink) noexcept;

// False when the first of eight runs whose widths (none negative) sum to sum is too narrow for either pattern, so
// that ClassifyPDF417StartStop gives 0: every one of its tests leaves the first width above 3.5 modules of 17 (the stop
// pattern's widths test gives the least, 34 x first > 7 x sum).
inline bool PDF417FirstRunMayOpenPattern(int64_t first, int64_t sum) noexcept {
    return 34 * first > 7 * sum;
}

// Whether x counts as n modules of a 17-module window of width sum: x * 17 / sum in [n - 0.5, n + 0.5).
inline bool PDF417IsModules(int64_t x, int n, int64_t sum) noexcept {
    return 34 * x >= (2 * n - 1) * sum && 34 * x < (2 * n + 1) * sum;
}

// False when the second and third of eight runs whose widths sum to sum open neither pattern, so that
// ClassifyPDF417StartStop gives 0: both patterns read them as one module each, or their sum as two.
inline bool PDF417PairMayOpenPattern(int64_t second, int64_t third, int64_t sum) noexcept {
    return (PDF417IsModules(second, 1, sum) && PDF417IsModules(third, 1, sum)) ||
           PDF417IsModules(second + third, 2, sum);
}

// 998 when the eight runs have the proportions of the start pattern (8 1 1 1 1 1 1 3), 999 for the first eight
// elements of the stop pattern (7 1 1 3 1 1 1 2), else 0. The first width is tested only through edge distances.
int32_t ClassifyPDF417StartStop(const PDF417Run* runs);
// The same for the eight widths.
int32_t ClassifyPDF417Widths(const std::array<int64_t, 8>& widths);

// The sum of count run widths divided by modules; 0 when count is 0.
double PDF417PatternModuleWidth(const PDF417Run* runs, int32_t count, int32_t modules);

// Appends the candidates of every scan line of the angle (0, 45, 90 or 315; others add nothing) over the settings'
// area, lines lineStep pixels apart from startOffset. A 45- or 315-degree line through a corner may be scanned twice.
void ScanPDF417StartStopPatterns(const ReaderSettings& area, const tagBITMAP& image,
                                 std::vector<PDF417PatternCandidate>& out, int32_t startOffset, int32_t lineStep,
                                 int32_t angle);

} // namespace Solvaren
