/*
 * Projects ink onto bins through its own histogram, searches them for peaks and works out
 * sub-pixel bar edges; a projection must succeed before a search can, and each new projection
 * drops the earlier peaks.
 */
#include "readers/linear/InkProfile.h"

#include "core/Status.h"

bool InkProfile::Project(const tagBITMAP& image, IntPoint from, IntPoint to, std::int64_t bandWidth) {
    m_peaksValid = false;
    m_binsValid = m_histogram.ProjectSegment(image, from, to, bandWidth) == Solvaren::kStatusOk;
    return m_binsValid;
}

bool InkProfile::ProjectAlong(const tagBITMAP& image, IntPoint start, const IntPoint& direction, std::int64_t bins,
                              std::int64_t walkLength) {
    m_peaksValid = false;
    m_binsValid = m_histogram.ProjectAlongDirection(image, start, direction, bins, walkLength) == Solvaren::kStatusOk;
    return m_binsValid;
}

int InkProfile::FindPeaks(std::int64_t prominence) {
    m_peaksValid = m_binsValid && m_histogram.FindPeaks(0, prominence) == Solvaren::kStatusOk;
    return PeakCount();
}

InkProfile::Edges InkProfile::PeakEdges(const Solvaren::HistogramPeak& peak) const {
    const std::int64_t l = peak.leftIndex;
    const std::int64_t r = peak.rightIndex;
    const double m = static_cast<double>(peak.maximum);
    const double vl = static_cast<double>(peak.leftValley);
    const double vr = static_cast<double>(peak.rightValley);
    // With a valley of 0, a maximum of 10, Bin(l - 1) = 0 and Bin(l) = 5, the left edge is l + 1 -
    // 0.5 = l + 0.5. A peak no higher than its valley keeps the whole-bin edge, which also avoids
    // a division by zero.
    Edges edges{static_cast<double>(l) + 1, static_cast<double>(r)};
    if (m > vl) {
        edges.left -= (static_cast<double>(Bin(l - 1) + Bin(l)) - 2 * vl) / (m - vl);
    }
    if (m > vr) {
        edges.right += (static_cast<double>(Bin(r) + Bin(r + 1)) - 2 * vr) / (m - vr);
    }
    return edges;
}
