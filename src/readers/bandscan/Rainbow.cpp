/*
 * Counts intensities and derives from them the thresholds worth trying. Filling by Count and Add
 * has to come before Analyse, whose results are then kept for good. GetThresholds runs the
 * analysis itself if needed, whereas CorrectThreshold returns its argument unchanged until it has
 * been run.
 */
#include "readers/bandscan/Rainbow.h"

#include "core/SaturatingCast.h"

#include <algorithm>
#include <limits>

namespace dravel {

namespace {

// Entry 0 of both tables is the starting level; each later entry is tested against the one before
// it.
constexpr int kRising[8] = {128, 144, 160, 176, 192, 208, 224, 240};
constexpr int kFalling[8] = {128, 112, 96, 80, 64, 48, 32, 16};

int64_t AsCount(uint64_t count) {
    // Capped before the cast, as a larger count would turn negative.
    return static_cast<int64_t>(std::min<uint64_t>(count, std::numeric_limits<int64_t>::max()));
}

} // namespace

void Rainbow::Add(const Rainbow& other) {
    for (std::size_t k = 0; k < bins.size(); ++k) {
        bins[k] += other.bins[k];
    }
}

void Rainbow::Count(int intensity) {
    Count(intensity, 1);
}

void Rainbow::Count(int intensity, uint64_t times) {
    if (intensity >= 0 && intensity < static_cast<int>(bins.size())) {
        bins[static_cast<std::size_t>(intensity)] += times;
    }
}

uint64_t Rainbow::Bin(int intensity) const {
    if (intensity < 0 || intensity >= static_cast<int>(bins.size())) {
        return 0;
    }
    return bins[static_cast<std::size_t>(intensity)];
}

void Rainbow::Analyse() {
    if (analysed) {
        return;
    }
    levelCount = 0;
    // Stays -1 for an empty histogram; the division in GetThresholds then truncates to a limit of
    // 0.
    maxCount = -1;
    Solvaren::Int128 weighted = 0;
    Solvaren::Int128 total = 0;
    for (int i = 0; i < static_cast<int>(bins.size()); ++i) {
        const uint64_t count = bins[static_cast<std::size_t>(i)];
        if (count == 0) {
            continue;
        }
        // The bins are visited in ascending order, so these are the two lowest intensities
        // present.
        if (levelCount == 0) {
            firstLevel = i;
        } else if (levelCount == 1) {
            secondLevel = i;
        }
        levelCount += 1;
        maxCount = std::max(maxCount, AsCount(count));
        weighted += static_cast<Solvaren::Int128>(count) * i;
        total += count;
    }
    // Without readings the mean keeps its initial 128.
    if (total > 0) {
        mean = static_cast<int32_t>(weighted / total);
    }
    analysed = true;
}

int Rainbow::CorrectThreshold(int threshold) const {
    // With levels 40 and 200, a threshold of 30 or 40 becomes 120, while 100 stays.
    if (HasTwoPeaks() && (threshold <= firstLevel || threshold >= secondLevel)) {
        return (firstLevel + secondLevel) / 2;
    }
    return threshold;
}

bool Rainbow::HasMassBetween(int to, int from, int64_t limit) const {
    // The range leaves out from and includes to: 128 to 144 checks 129..144, and 128 to 112 checks
    // 112..127. Equal ends give an empty range, so a mean of 128 is not proposed.
    const int low = to > from ? from + 1 : to;
    const int high = to > from ? to : from - 1;
    for (int i = std::max(low, 0); i <= std::min(high, 255); ++i) {
        // One bin alone has to exceed the limit; counts are not summed over the range.
        if (AsCount(bins[static_cast<std::size_t>(i)]) > limit) {
            return true;
        }
    }
    return false;
}

std::vector<int> Rainbow::GetThresholds() {
    if (!IsAnalysed()) {
        Analyse();
    }
    // A fullest bin of 5000 gives a limit of 4, so a bin needs 5 readings to matter.
    const int64_t limit = maxCount / 1024;
    std::vector<int> thresholds;
    if (HasMassBetween(mean, 128, limit)) {
        thresholds.push_back(mean);
    }
    for (int k = 1; k < 8; ++k) {
        if (HasMassBetween(kRising[k], kRising[k - 1], limit)) {
            thresholds.push_back(kRising[k]);
        }
        if (HasMassBetween(kFalling[k], kFalling[k - 1], limit)) {
            thresholds.push_back(kFalling[k]);
        }
    }
    return thresholds;
}

} // namespace dravel
