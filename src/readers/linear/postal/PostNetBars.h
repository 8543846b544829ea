#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/Histogram.h"
#include "readers/linear/postal/PostalBars.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// The bar counts a PostNet or Planet band may have for the requested types.
bool IsTwoStateBarCount(int count, std::uint64_t typeMask);

// Widens a band peak of the profile across a row to a quarter of its height: the left index moves down while
// its bin holds at least maximum / 4 (to bin 0 at most), the right index up likewise (to the last bin at most).
void ExtendPeakToQuarter(const Histogram& across, HistogramPeak& peak);

// Measures the bars of one PostNet or Planet band (corners 1 and 2 on its upper long edge, 4 and 3 on the lower)
// and marks each full (1) or half (0). A row whose bars stand on its upper edge is turned round. On success the
// corners frame the bars. False, with no bars, for a band with the wrong bar count or bars that give no baseline.
bool MeasureTwoStateBars(const tagBITMAP& image, BarcodeResult& band, std::uint64_t typeMask,
                         std::vector<PostalBar>* bars);

// Follows one bar across the row from its foot point (bar.start) on the band's lower edge, pixel by pixel, and
// sets its start (lowest ink) and end (highest ink). rowStep is corner 2 - corner 1 of the band.
void WalkBar(const tagBITMAP& image, IntPoint rowStep, PostalBar& bar);

} // namespace Solvaren
