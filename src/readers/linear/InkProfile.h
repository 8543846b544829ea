#pragma once

#include "core/BitmapView.h"
#include "core/Histogram.h"
#include "core/IntPoint.h"

#include <cstdint>

// An ink profile of the linear reader's follow-up passes with the peaks of its last search. A projection or
// search that fails (a degenerate segment, an empty band, a length beyond the histogram's limit) leaves no
// peaks, so a caller never reads the peaks of an earlier profile. Local to one step; not shared.
class InkProfile {
public:
    // Ink counts along from -> to, each bin across a band of the given width. False on failure.
    bool Project(const tagBITMAP& image, IntPoint from, IntPoint to, std::int64_t bandWidth);
    // bins steps along the direction from start, each counting a walk of walkLength pixels. False on failure.
    bool ProjectAlong(const tagBITMAP& image, IntPoint start, const IntPoint& direction, std::int64_t bins,
                      std::int64_t walkLength);
    // The peaks rising at least the prominence; their number, 0 when there is no valid profile.
    int FindPeaks(std::int64_t prominence);

    int PeakCount() const noexcept { return m_peaksValid ? m_histogram.GetPeakCount() : 0; }
    // The peak at index, 0 <= index < PeakCount().
    const Solvaren::HistogramPeak& Peak(int index) const { return *m_histogram.GetPeak(index); }
    int BinCount() const { return m_binsValid ? m_histogram.GetBinCount() : 0; }
    // 0 outside the bins.
    std::int64_t Bin(std::int64_t index) const { return m_binsValid ? m_histogram.GetBin(index) : 0; }
    std::int64_t Maximum() const { return m_binsValid ? m_histogram.GetMaximum() : 0; }

    // Sub-pixel edges of a peak, in bins: each lies where the bins around the half-height index reach the
    // valley-to-maximum midpoint, a bin partly covered by the bar counting its covered share.
    struct Edges {
        double left = 0;
        double right = 0;
    };
    Edges PeakEdges(const Solvaren::HistogramPeak& peak) const;

private:
    Solvaren::Histogram m_histogram;
    bool m_binsValid = false;
    bool m_peaksValid = false;
};
