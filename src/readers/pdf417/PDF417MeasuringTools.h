#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Solvaren {

// One byte per module, 1 background and 0 ink: two quiet-zone modules, the start pattern and the first module (a bar)
// of the left row indicator; and the last module (a space) of the right row indicator with the whole stop pattern.
inline constexpr std::array<uint8_t, 20> PDF417StartTemplate{1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             1, 0, 1, 0, 1, 0, 1, 1, 1, 0};
inline constexpr std::array<uint8_t, 19> PDF417StopTemplate{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0};

// A module template stretched to pixels: pixel i takes module (modules x i) / pixels, and the last pixel is ink.
std::vector<uint8_t> StretchPDF417Template(std::span<const uint8_t> modules, int pixels);

// The point moved by distance pixels along the direction (PointAlongVector): the moves of the PDF417 locators.
inline IntPoint PDF417MovedAlong(IntPoint from, const IntPoint& direction, double distance) noexcept {
    return PointAlong(from, direction, distance);
}

// True when every pixel after a up to and including b is ink, allowing gaps of up to three background pixels. False
// when either end lies outside the image or the two ends coincide.
bool IsInkLine(const tagBITMAP& image, IntPoint a, IntPoint b);

// The length window of one codeword of module width w: 16 w - 0.5 and 18 w + 0.5, truncated.
void PDF417CodewordLengthLimits(double moduleWidth, int* minLength, int* maxLength);

// The direction of a start pattern's bars from one crossing of it (start on its outer edge, end on its inner edge):
// an oblique read that still gives the start pattern and ends on the inner edge's bar. False when no trial turn
// does, or when start and end coincide.
bool FindPDF417ColumnDirection(const tagBITMAP& image, IntPoint start, IntPoint end, IntPoint* columnDirection);

// Walks a row from position to the stop pattern (found 0, position half a module inside its first bar) or into a
// quiet zone of about 13 modules (found 1, position on the last ink pixel). False, position unchanged, when the walk
// meets the border, starts on it or has no direction.
bool FindStopPatternAlongRow(const tagBITMAP& image, IntPoint* position, IntPoint direction, int* found,
                             double moduleWidth);

// The first offset at which the template of templateLength pixels (1 background, 0 ink) best matches the line of
// length pixels from start, with score = matches x 100 / templateLength; -1 and score 0 when the line does not fit
// the image or leaves no offset to try.
int MatchTemplateAlongLine(const tagBITMAP& image, IntPoint start, int length, IntPoint direction,
                           const uint8_t* templatePixels, int templateLength, int* score);

// Where the start (stop) pattern begins near the top and near the bottom of a symbol h pixels high, start lying just
// outside the pattern on the symbol's top edge and margin the rows searched beyond it: top and bottom get the two
// points, score the mean of their scores; returns the mean offset along the row, or -1.
int MatchStartPatternEdges(const tagBITMAP& image, IntPoint start, IntPoint rowDirection, IntPoint columnDirection,
                           int* score, double height, double margin, double moduleWidth, IntPoint* top,
                           IntPoint* bottom);
int MatchStopPatternEdges(const tagBITMAP& image, IntPoint start, IntPoint rowDirection, IntPoint columnDirection,
                          int* score, double height, double margin, double moduleWidth, IntPoint* top,
                          IntPoint* bottom);

} // namespace Solvaren
