#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <vector>

// One run of equal colour along a scan: first and last are its first and last pixel, both included.
// Colour 1 is ink (ScanLine) or a clear bit (ScanRow, ScanColumn); colour 2 background or a set bit.
struct PixelRun {
    int colour = 0;
    int length = 0;
    IntPoint first;
    IntPoint last;
};

// The runs of equal colour along a row, a column or a line of a bitonal view. Owns its run array;
// belongs to one reader call and one thread.
class RunProfile {
public:
    explicit RunProfile(int capacity = 0);

    // A new empty array unless capacity <= 0 or equal to the current one; replacing the array empties the
    // profile. Returns 0.
    int Reserve(int capacity);

    // Runs along the Bresenham line from `from` to `to`, coded by the view's ink test (1 ink, 2 background).
    // The first run starts at the first pixel inside the image; later pixels outside count as background.
    int ScanLine(const tagBITMAP& view, IntPoint from, IntPoint to);
    // Runs of the raw bits of row y from x to x + length - 1 (1 clear, 2 set, whatever the polarity).
    // 9003 for a view that is not 1 bit per pixel, 9014 for a segment outside the image (no runs then).
    int ScanRow(const tagBITMAP& view, int x, int y, int length);
    // The same down column x from row y.
    int ScanColumn(const tagBITMAP& view, int x, int y, int length);
    // Replaces the runs by copies of runs measured elsewhere.
    void SetRuns(std::span<const PixelRun> runs);

    // False when i is not a run of the profile.
    bool GetRun(int i, PixelRun* out) const;
    // Null when i is not a run of the profile.
    const PixelRun* GetRunPointer(int i) const;
    int GetCount() const { return m_count; }
    int GetCapacity() const { return static_cast<int>(m_runs.size()); }

    // Joins a module of the colour that a speck split into three runs, where the runs around show the
    // 1:1:3:1:1 proportions of a finder pattern. Returns 1.
    int JoinBrokenRuns(int colour);
    // Merges every run shorter than minLength, from the third to the second-last, with its neighbours.
    bool AbsorbShortRuns(double minLength);
    // Whether runs index .. index + 4 show the 1:1:3:1:1 proportions of a finder pattern.
    bool IsFinderPattern(int index) const;

private:
    void StartRun(int colour, IntPoint at);
    void ExtendRun(int pixels, IntPoint last);
    // Run `into` takes the lengths of the `count` runs after it and the last pixel of the last of them.
    void MergeFollowing(int into, int count);

    std::vector<PixelRun> m_runs; // the capacity; m_count of them are valid
    int m_count = 0;
};

// Similar lengths for the finder tests: with k = 8 below 10 pixels and 10 above, min + k >= 0.85 (max + k).
bool IsSimilarRunLength(double a, double b);
// Whether five consecutive run lengths show the 1:1:3:1:1 proportions of a finder pattern.
bool IsFinderPatternLengths(const std::array<int, 5>& l);

// Five consecutive runs that pass the finder-pattern test, as a finder reports them.
struct FinderPatternCandidate {
    int colour = 0; // of the first run
    std::array<int, 5> length{};
    IntPoint firstRunStart;
    IntPoint firstRunEnd;
    IntPoint lastRunStart;
    IntPoint lastRunEnd;
    int total = 0;
    int module = 0; // total / 7, truncated
    double moduleReal = 0;
};

// The start indexes of five-run windows of a profile that pass RunProfile::IsFinderPattern, visited from the
// first run of the colour (any run for colour 0) in steps. A view over a profile that must outlive it.
class FinderPatternRange {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = FinderPatternCandidate;
        using difference_type = std::ptrdiff_t;
        using pointer = const FinderPatternCandidate*;
        using reference = FinderPatternCandidate;

        iterator(int index, const FinderPatternRange* range) : m_index(index), m_range(range) {}
        // Raises std::out_of_range "Already passed end()" when fewer than five runs remain at the index.
        FinderPatternCandidate operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const { return m_index == other.m_index; }
        int Index() const { return m_index; }

    private:
        int m_index;
        const FinderPatternRange* m_range;
    };

    // A step below 1 counts as 1, so the walk always moves on.
    FinderPatternRange(const RunProfile* profile, int colour, int step);

    iterator begin() const;
    // Just past the last start index of the colour.
    iterator end() const;

private:
    int Count() const { return m_profile == nullptr ? 0 : m_profile->GetCount(); }
    int ColourAt(int index) const;
    int Next(int index) const;
    int Advance(int index) const;

    const RunProfile* m_profile;
    int m_colour; // 0: any
    int m_step;
};
