#include "readers/linear/BarWidthMeasure.h"

#include "readers/linear/InkProfile.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

int Level(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

bool MeasureBarWidths(Reader1D&, const tagBITMAP& image, BarWidthRecord* record) {
    if (record == nullptr) {
        return false;
    }
    const IntPoint p2 = record->corners[1];
    const IntPoint p3 = record->corners[2];
    const IntPoint p4 = record->corners[3];
    record->count = 0;
    record->lines.clear();
    InkProfile profile;
    if (!profile.Project(image, p4, p3, p3.ManhattanDistance(p2))) {
        record->maxLevel = 0;
        return false;
    }
    const std::int64_t largest = profile.Maximum();
    record->maxLevel = Level(largest);
    const int peaks = profile.FindPeaks(largest / 8);
    if (peaks == 0) {
        return false;
    }
    double previousRight = 0;
    for (int k = 0; k < peaks; ++k) {
        const Solvaren::HistogramPeak& peak = profile.Peak(k);
        // Each edge lies where the bins around the half-height index reach the valley-to-maximum midpoint:
        // a bin partly covered by the bar counts its covered share.
        const std::int64_t l = peak.leftIndex;
        const std::int64_t r = peak.rightIndex;
        const double m = static_cast<double>(peak.maximum);
        const double vl = static_cast<double>(peak.leftValley);
        const double vr = static_cast<double>(peak.rightValley);
        double left = static_cast<double>(l) + 1;
        if (m > vl) {
            left -= (static_cast<double>(profile.Bin(l - 1) + profile.Bin(l)) - 2 * vl) / (m - vl);
        }
        double right = static_cast<double>(r);
        if (m > vr) {
            right += (static_cast<double>(profile.Bin(r) + profile.Bin(r + 1)) - 2 * vr) / (m - vr);
        }
        if (k > 0) {
            // A space and a bar more must fit the record.
            if (record->count + 2 > BarWidthRecord::kCapacity) {
                return false;
            }
            const auto space = static_cast<std::size_t>(record->count);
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
