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
