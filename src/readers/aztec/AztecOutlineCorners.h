#pragma once

#include "core/IntPoint.h"

#include <array>
#include <vector>

// The chord length over which the outline's turning is measured, from the outline's point count.
int OutlineChordLength(int pointCount);

// One pass over neighbouring corner indices in list order: an index closer than k to the one before replaces both
// by their mean (truncated), so a chain of close indices collapses into one. The last is not compared with the
// first.
std::vector<int> MergeCloseCornerIndices(const std::vector<int>& indices, int k);

// The four corners of a closed outline (clockwise, as AztecRegion::TraceOutline gives it), in outline order:
// the minima of four dips of the smoothed turning measure. False for outlines that do not show exactly four
// (after merging dips closer than the chord length); out is then unspecified.
bool FindOutlineCorners(const std::vector<IntPoint>& outline, std::array<IntPoint, 4>* out);
