#pragma once

#include "core/IntPoint.h"

#include <vector>

struct tagBITMAP;

namespace Solvaren {

// The traced lines of a grid read: every 16th index from the centre, ascending (rows and columns alike).
std::vector<int> AztecTracedLines(int count);

// The value of index from the values of the traced lines: the first line's before it, linear between two lines
// unless the second is the last, the last line's between the last two and after them. lines ascend; values
// hold one value per line.
double InterpolateAztecGridValue(const std::vector<int>& lines, const std::vector<double>& values, int index);

// The run of equal pixels that marks a module change on a traced line: trunc(moduleSize - 2).
int AztecGridRunLength(double moduleSize);

// Where to start walking a grid line: the given start when the edges traced from it along the line number
// expected +- 1, else the first of up to width / 2 one-pixel moves along sideA, then along sideB, whose trace does;
// the given start when none does.
IntPoint FindGridLineStart(IntPoint along, IntPoint sideA, IntPoint sideB, const tagBITMAP& image, int expected,
                           IntPoint start, double length, double width);

} // namespace Solvaren
