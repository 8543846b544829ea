/*
 * Measures bar and space widths from an ink profile instead of from single scan lines.
 * ProjectBarProfile makes the profile and counts its peaks, one per bar; MeasureBarWidths then
 * walks the peaks in order and writes bars at even places and spaces at odd ones.
 */
#include "readers/linear/BarWidthMeasure.h"

#include "readers/linear/InkProfile.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Cuts a 64-bit level to the int range, so a huge value saturates instead of wrapping.
int Level(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

int ProjectBarProfile(const tagBITMAP& image, const std::array<IntPoint, 4>& corners, InkProfile& profile) {
    if (!profile.Project(image, corners[3], corners[2], corners[2].ManhattanDistance(corners[1]))) {
        return 0;
    }
    return profile.FindPeaks(profile.Maximum() / 8);
}

bool MeasureBarWidths(Reader1D&, const tagBITMAP& image, BarWidthRecord* record) {
    if (record == nullptr) {
        return false;
    }
    record->count = 0;
    record->lines.clear();
    InkProfile profile;
    const int peaks = ProjectBarProfile(image, record->corners, profile);
    // Stored before the peak test, so that a failed measurement still reports its level.
    record->maxLevel = Level(profile.Maximum());
    if (peaks == 0) {
        return false;
    }
    double previousRight = 0;
    for (int k = 0; k < peaks; ++k) {
        const Solvaren::HistogramPeak& peak = profile.Peak(k);
        const auto [left, right] = profile.PeakEdges(peak);
        if (k > 0) {
            // A space and a bar more must fit the record.
            if (record->count + 2 > BarWidthRecord::kCapacity) {
                return false;
            }
            const auto space = static_cast<std::size_t>(record->count);
            // A space runs from the previous bar's right edge to this bar's left edge. Bars at 10
            // to 13.5 and 16 to 18 give 3.5, 2.5, 2.
            record->widths[space] = static_cast<float>(left - previousRight);
            record->levels[space] = Level(peak.leftValley);
            ++record->count;
        }
        const auto bar = static_cast<std::size_t>(record->count);
        record->widths[bar] = static_cast<float>(right - left);
        record->levels[bar] = Level(peak.maximum);
        ++record->count;
        previousRight = right;
    }
    return true;
}
