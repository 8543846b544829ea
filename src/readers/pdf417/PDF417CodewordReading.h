#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/PDF417GridFit.h"
#include "readers/pdf417/PDF417PatternScan.h"
#include "readers/pdf417/PDF417SymbolFrame.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// One reading of a codeword: its 12-bit entry (cluster << 10 | value) and how sure the read was (0..100).
struct PDF417CodewordCandidate {
    int32_t entry = 0;
    int32_t quality = 0;
};

// One list of readings per codeword of the matrix, indexed by row number x columns + data column.
using PDF417CandidateLists = std::vector<std::vector<PDF417CodewordCandidate>>;

// Reads every codeword still at 1023 in values with up to five methods, cheapest first, appending each reading to
// the codeword's list until one shows the cluster of its row. Pass 1 also moves the sampling position by fractions
// of a row toward the row that the wrong clusters point to, starting from the mean row shift of the neighbours.
void ReadPDF417CodewordCandidates(const tagBITMAP& image, const PDF417SymbolFrame& frame,
                                  const PDF417GridTransform& transform, const std::vector<int32_t>& offsets,
                                  const std::vector<int32_t>& values, const std::vector<int32_t>& rowShifts, int pass,
                                  PDF417CandidateLists* out);

// The 17-module pattern sampled at module centres between a and the start of the next codeword (b, whose x is
// replaced by the one found 17 modules from a): bars as 0 bits, the first module in bit 16. 0 when the line does not
// begin with a bar and end with a space.
uint32_t SamplePDF417Modules(const tagBITMAP& image, IntPoint a, IntPoint* b, const PDF417SymbolFrame& frame,
                             double width);

// The codeword from the ink profile of the segment a -> b summed across a band: four bars from its four peaks.
// Returns the entry or 4095; quality is always written.
int32_t ReadPDF417CodewordByProfile(const tagBITMAP& image, IntPoint a, IntPoint b, long band, int32_t* quality);

// The codeword from eight runs on a line near start, a speck that splits a bar merged away. Entry or 4095.
int32_t ReadPDF417CodewordByMergedRuns(const tagBITMAP& image, IntPoint start, IntPoint direction, int maxRuns,
                                       int32_t* quality, double moduleWidth, double rowHeight, double* error);

// The eight run lengths of the first line (start, then 1, 2, ... px to either side, within half a row) on which
// CollectMergedRuns gives eight runs; empty when none does.
std::vector<int32_t> CollectRunsNearLine(const tagBITMAP& image, IntPoint start, IntPoint direction, int maxRuns,
                                         double moduleWidth, double rowHeight);

// The runs along one line from start over about 16 modules, ink first, the thinnest space merged with the bars
// around it until eight runs remain. Empty when the line holds nine runs or fewer, or when a space to be
// merged is a module wide or more.
std::vector<PDF417Run> CollectMergedRuns(const tagBITMAP& image, IntPoint start, IntPoint direction, int maxRuns,
                                         double moduleWidth);

} // namespace Solvaren
