#pragma once

#include "core/IntPoint.h"

#include <array>
#include <vector>

// The chord length over which the outline's turning is measured, from the outline's point count.
int OutlineChordLength(int pointCount);

// The four corners of a closed outline (clockwise, as AztecRegion::TraceOutline gives it), in outline order:
// the minima of four dips of the smoothed turning measure. False for outlines that do not show exactly four
// (after merging dips closer than the chord length); out is then unspecified.
bool FindOutlineCorners(const std::vector<IntPoint>& outline, std::array<IntPoint, 4>* out);
