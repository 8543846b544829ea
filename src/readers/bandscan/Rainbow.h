#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dravel {

// The 256-bin histogram of the intensities read along the scan lines. It is analysed once, after it has been
// filled; later readings change the bins but not the statistics. One thread at a time.
class Rainbow {
public:
    Rainbow() = default;
    virtual ~Rainbow() = default;
    Rainbow(const Rainbow&) = default;
    Rainbow& operator=(const Rainbow&) = default;

    // Adds the other histogram bin by bin; the statistics stay as they are.
    virtual void Add(const Rainbow& other);
    virtual bool IsAnalysed() const { return analysed; }
    // Analysed with exactly two intensities present.
    virtual bool HasTwoPeaks() const { return analysed && levelCount == 2; }
    // Moves a threshold outside the two levels of a two-level histogram to their middle.
    virtual int CorrectThreshold(int threshold) const;
    virtual void Analyse();
    // The further thresholds of the second pass: the mean, then steps of 16 up and down from 128, each where
    // the intensities just crossed hold enough readings.
    virtual std::vector<int> GetThresholds();

    // Counts one reading; intensities outside 0..255 are not counted.
    void Count(int intensity);
    // Counts the same reading times times.
    void Count(int intensity, uint64_t times);
    uint64_t Bin(int intensity) const;
    int64_t GetMaxCount() const { return maxCount; }
    int GetLevelCount() const { return levelCount; }
    int GetFirstLevel() const { return firstLevel; }
    int GetSecondLevel() const { return secondLevel; }
    int GetMean() const { return mean; }

private:
    bool HasMassBetween(int to, int from, int64_t limit) const;

    bool analysed = false;
    std::array<uint64_t, 256> bins{};
    int64_t maxCount = 0;
    int32_t levelCount = 0;
    int32_t firstLevel = 0;
    int32_t secondLevel = 0;
    int32_t mean = 128;
};

} // namespace dravel
