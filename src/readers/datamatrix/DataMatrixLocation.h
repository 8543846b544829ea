#pragma once

#include "core/BarcodeResult.h"
#include "core/IntPoint.h"
#include "readers/datamatrix/DataMatrixRecords.h"

// The candidate's quadrilateral widened by 3 pixels along its diagonals, in the candidate's corner order.
void ExpandCandidateCorners(const DataMatrixCandidate& candidate, IntPoint out[4]);

// Whether the areas of the candidate's and the result's quadrilaterals differ by less than (1 - factor) of the
// candidate's area.
bool IsSimilarArea(const DataMatrixCandidate& candidate, const Solvaren::BarcodeResult& result, double factor);
