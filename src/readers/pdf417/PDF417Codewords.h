#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cstdint>

namespace Solvaren {

// The eight element widths of one character, bar first, in pixels along the measuring line; 0 means that the
// element was not measured. A plain value owned by the caller.
struct PDF417ElementWidths {
    std::array<int32_t, 8> widths{};

    // The entry (cluster << 10) | value of the character, or 4095. confidence (0, 33, 50, 66 or 75..100) is always
    // written; error (the squared deviation of the edge distances from the key's module counts) only when it is not
    // null and a character is found. A missing eighth width may be filled in (the stop pattern's last space).
    int32_t DecodeCodeword(int32_t* confidence, double* error);
};

// The module count of an edge distance e from its scaled value 34 e, for a character of total width total (positive):
// the least d of 2..8 with scaled < (2d + 1) total, else 9.
int PDF417EdgeDigit(int64_t scaled, int64_t total) noexcept;

// The eight widths of a character and two more for the repair of an element split by a speck.
using PDF417MeasuredWidths = std::array<int32_t, 10>;

// Measures the eight elements of a character from point along the direction: forward skips background and measures
// ink first; backward (walking against the reading direction) skips ink and measures background first. On success
// point is the first pixel of the next run. A measurement longer than maxLength or shorter than minLength pixels
// fails and moves point past the character; a short one with exactly one thin element also measures two further
// runs into widths[8], widths[9] and sets *splitFlag to 1. A walk leaving the image fails with point unchanged,
// except in the eighth run, whose width is then 0. A start outside the image or a zero direction fails at once.
bool MeasurePDF417Elements(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                           PDF417MeasuredWidths& widths, int32_t minLength, bool forward, int32_t* splitFlag);
bool MeasurePDF417ElementsForward(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                                  PDF417MeasuredWidths& widths, int32_t minLength, int32_t* splitFlag);

// Reads the character that begins at point along the direction and moves point to where the next one begins.
// Returns its entry or 4095 (confidence 0 when nothing was decoded). Forward reading also repairs a space split by a
// speck and reads a stop pattern whose last space runs on into the quiet zone. Backward reading walks against the
// direction of reading and leaves point unchanged when it fails.
int32_t ReadPDF417CodewordForward(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                                  int32_t* confidence, int32_t minLength, double* error);
int32_t ReadPDF417CodewordBackward(const tagBITMAP& image, IntPoint& point, const IntPoint& direction,
                                   int32_t maxLength, int32_t* confidence, int32_t minLength, double* error);

} // namespace Solvaren
