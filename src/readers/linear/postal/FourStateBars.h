#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "readers/linear/postal/PostalBars.h"

#include <vector>

namespace Solvaren {

// Measures the bars of one 4-state band and classifies them as 'F', 'A', 'D' or 'T'. The band's corners 1 and
// 2 lie on its upper long edge, 4 and 3 on its lower one; on success they frame the bars in the order found,
// and a row found upside down comes back reversed with its corners turned. False, with no bars, for a band
// outside the image, with an unexpected bar count (unless variable-length reading is on) or bars that give no
// centre line.
bool MeasureFourStateBars(const tagBITMAP& image, BarcodeResult& band, bool variableLength,
                          std::vector<PostalBar>* bars);

// The ink along one bar: the longest ink run on the line from bar.start to bar.end, extended by the ink runs
// beyond gaps no wider than the bar. A line without ink leaves the bar as it was.
void MeasureBarRuns(const tagBITMAP& image, PostalBar& bar);

} // namespace Solvaren
