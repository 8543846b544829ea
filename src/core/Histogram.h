#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Solvaren {

// One peak of the last search; indices are bin indices.
struct HistogramPeak {
    // Leftmost bin of the half-height extent (FindPeaksAbove: the first bin at or above the threshold).
    std::int64_t leftIndex = 0;
    std::int64_t firstTopIndex = 0;
    // The first top index, unless MergeWithNextPeak took the neighbour's.
    std::int64_t maximumIndex = 0;
    std::int64_t lastTopIndex = 0;
    // Rightmost bin of the half-height extent (FindPeaksAbove: the first bin below the threshold, 0 when the
    // histogram ends first).
    std::int64_t rightIndex = 0;
    // Lowest value between the previous peak and this one (0 before the first).
    std::int64_t leftValley = 0;
    std::int64_t maximum = 0;
    // Lowest value after the peak before the next one rises; 0 for the last peak FindPeaks finds.
    std::int64_t rightValley = 0;
};

// Binned counter with 64-bit bins and a peak finder: ink profiles along segments of a view, and modes of
// measured quantities. Owned by one reader step; not for sharing between threads.
class Histogram {
public:
    // The longest profile or walk a projection makes: twice the largest image side an image may have, so a
    // profile can cross any image diagonally while far-off points cannot ask for unbounded work or memory.
    static constexpr std::int64_t kMaxProjectionLength = 131070;

    Histogram() = default;
    Histogram(const Histogram&) = default;
    Histogram& operator=(const Histogram&) = default;
    virtual ~Histogram();

    // bins zeroed bins; 9001 when bins <= 0. The old bins are dropped either way; the peaks stay.
    virtual int Allocate(int bins);
    // Ink profile along from -> to (to excluded), each bin counting the ink across a band of the given width.
    virtual int ProjectSegment(const tagBITMAP& image, IntPoint from, IntPoint to, std::int64_t bandWidth);
    // Ink profile of bins steps along the direction from start, each bin counting the ink on a walk of
    // walkLength pixels that leaves the direction to its left (image y pointing down).
    virtual int ProjectAlongDirection(const tagBITMAP& image, IntPoint start, const IntPoint& direction,
                                      std::int64_t bins, std::int64_t walkLength);
    // Adds value to bins max(0, from) .. min(to, bin count) - 1.
    virtual void AddToRange(int from, int to, std::int64_t value);
    // Adds value when 0 <= bin < bin count.
    virtual void AddToBin(int bin, std::int64_t value);
    // Splits value between the two bins around a fractional position.
    virtual void AddFractional(std::int64_t value, float position);
    // 0 outside the bins or without bins.
    virtual std::int64_t GetBin(std::int64_t bin) const;
    virtual int GetBinCount() const;
    virtual std::int64_t GetTotal() const;
    // Largest bin value, never below 0.
    virtual std::int64_t GetMaximum() const;
    // Every bin := GetMaximum() - bin.
    virtual void Invert();
    // Smooths with the kernel; the divisor stays the kernel sum at the borders too.
    virtual int Convolve(std::span<const std::int64_t> kernel);
    // Sums each run of factor bins into one; nothing for factor <= 1.
    virtual int Rebin(int factor);
    virtual int GetPeakCount() const;
    // Null unless 0 <= index < peak count.
    virtual const HistogramPeak* GetPeak(int index) const;
    // Peaks rising at least minimumProminence (1 when <= 0) above the valley before them; with a limit the
    // most prominent ones are kept, the earlier one on ties.
    virtual int FindPeaks(int maximumPeaks, std::int64_t minimumProminence);
    // Runs of bins at or above minimumHeight (1 when <= 0).
    virtual int FindPeaksAbove(int maximumPeaks, std::int64_t minimumHeight);
    virtual void MergeWithNextPeak(int index);
    virtual void RemovePeak(int index);
    // Mean bin index of the range, weighted by the bins; 0 when the range is empty or sums to 0.
    virtual float GetCentroid(const HistogramPeak& range) const;
    virtual int GetBinWidth() const;

private:
    int SearchPeaks(int maximumPeaks, std::int64_t threshold, bool aboveHeight);
    void ComputeExtent(HistogramPeak& peak) const;

    std::vector<std::int64_t> m_bins;
    int m_binWidth = 1;
    std::vector<HistogramPeak> m_peaks;
};

} // namespace Solvaren
