#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/LineFit.h"
#include "readers/datamatrix/DataMatrixRecords.h"

// Traces the outer edge of the candidate's side from corner Q towards corner N, from start to the side's middle,
// and collects the first background pixels beyond the edge into a line fit; O is Q's other neighbour (towards
// the inside). Along an alternating side the trace steps from dark module to dark module. runLength is the run
// length of every run search.
LineFit FitCandidateEdge(const DataMatrixCandidate& candidate, IntPoint Q, IntPoint N, IntPoint O, IntPoint start,
                         const tagBITMAP& image, bool alternating, int runLength);
