/*
 * Turns the pixels along a line, row or column of a 1-bit image into runs of equal colour, then
 * looks among five consecutive runs for the 1:1:3:1:1 proportions of a finder pattern. A scan, or
 * runs supplied by the caller, fills the profile; the joining and absorbing steps may then shorten
 * it in place before the range walks it. All of them share one run array and a count, and only
 * entries below the count are valid. The range reads the profile through a pointer, so the profile
 * must outlive it and stay unchanged during a walk.
 */
#include "core/RunProfile.h"

#include "core/BresenhamLine.h"
#include "core/BrokenRunJoin.h"
#include "core/Status.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

// Colour 1: ink for line scans, a clear bit for row and column scans; colour 2: background, a set bit.
constexpr int kInkOrClear = 1;
constexpr int kBackgroundOrSet = 2;

// The finder tests: "similar" lengths, and the band an outer or inner module may take around the module size
// when only the other pair is similar.
constexpr double kSimilarRatio = 0.85;
// The offset is added to both lengths before the ratio is taken, which loosens the test for short
// runs; the longer run picks which offset applies.
constexpr double kSmallRunOffset = 8;
constexpr double kRunOffset = 10;
constexpr double kSmallRunLimit = 10;
constexpr double kModuleLow = 0.5;
constexpr double kModuleHigh = 1.5;

// The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 with mask 0x20.
int RawColour(const uint8_t* row, int x, int64_t rowBytes) {
    return (LoadRowByte(row, x >> 3, rowBytes) & (0x80 >> (x & 7))) != 0 ? kBackgroundOrSet : kInkOrClear;
}

// Bits, a non-null row store and at least enough bytes per row for the width.
bool IsBitonalView(const tagBITMAP& view) {
    // The product is taken in 64 bits so that a large row size cannot overflow. Zero width or
    // height passes here; the range checks of the scans then refuse it.
    return view.bmBitsPixel == 1 && view.bmBits != nullptr && view.bmWidth >= 0 && view.bmHeight >= 0 &&
           view.bmWidthBytes >= 0 && static_cast<int64_t>(view.bmWidthBytes) * 8 >= view.bmWidth;
}

// Both factors are widened before multiplying, so large images do not overflow an int. y must
// already be known to be non-negative.
const uint8_t* RowAt(const tagBITMAP& view, int y) {
    return view.bmBits + static_cast<size_t>(y) * static_cast<size_t>(view.bmWidthBytes);
}

// Both ends are included: a module of 4 accepts lengths 2 to 6.
bool InBand(int length, double module) {
    return length >= kModuleLow * module && length <= kModuleHigh * module;
}

} // namespace

RunProfile::RunProfile(int capacity) {
    Reserve(capacity);
}

// An equal or non-positive capacity leaves the runs and the count as they are, so each scan also
// clears the count itself.
int RunProfile::Reserve(int capacity) {
    if (capacity <= 0 || capacity == GetCapacity())
        return 0;
    // Allocated before anything is changed: if this throws, the old runs and their count are still
    // intact.
    std::vector<PixelRun> runs(static_cast<size_t>(capacity));
    m_runs.swap(runs);
    // The old runs are gone with the old array.
    m_count = 0;
    return 0;
}

void RunProfile::StartRun(int colour, IntPoint at) {
    // Every scan reserves a run per pixel first, so the array never runs out; grow all the same rather than
    // write past it.
    if (m_count >= GetCapacity())
        m_runs.resize(static_cast<size_t>(m_count) + 1);
    m_runs[static_cast<size_t>(m_count)] = PixelRun{colour, 1, at, at};
    ++m_count;
}

// Needs at least one started run. Zero pixels is allowed and leaves the length alone, as for a
// one-pixel run in ScanRow.
void RunProfile::ExtendRun(int pixels, IntPoint last) {
    PixelRun& run = m_runs[static_cast<size_t>(m_count - 1)];
    run.length += pixels;
    run.last = last;
}

int RunProfile::ScanLine(const tagBITMAP& view, IntPoint from, IntPoint to) {
    std::vector<IntPoint> points;
    Solvaren::BresenhamLine::GetLinePoints(from, to, &points);
    Reserve(static_cast<int>(points.size()));
    m_count = 0;
    // Leading points outside the image are dropped, but points after the line leaves it again
    // count as background. A line that misses the image gives no runs.
    const auto inside =
        std::find_if(points.begin(), points.end(), [&view](const IntPoint& p) { return BitmapContainsPoint(view, p); });
    for (auto p = inside; p != points.end(); ++p) {
        // Outside the image BitmapIsInk is false: background.
        const int colour = BitmapIsInkAt(view, *p) ? kInkOrClear : kBackgroundOrSet;
        if (m_count > 0 && m_runs[static_cast<size_t>(m_count - 1)].colour == colour)
            ExtendRun(1, *p);
        else
            StartRun(colour, *p);
    }
    return 0;
}

int RunProfile::ScanRow(const tagBITMAP& view, int x, int y, int length) {
    // Cleared before the checks, so a refused scan leaves an empty profile rather than the
    // previous runs.
    m_count = 0;
    if (!IsBitonalView(view))
        return Solvaren::kStatusInvalidImage;
    // 64 bits: x + length overflows an int for large values.
    if (length <= 0 || x < 0 || y < 0 || y >= view.bmHeight || static_cast<int64_t>(x) + length > view.bmWidth)
        return Solvaren::kStatusInternalError;
    // Checked first, so a hostile length allocates nothing.
    Reserve(length);
    m_count = 0;
    const uint8_t* row = RowAt(view, y);
    const int end = x + length;
    const int64_t rowBytes = view.bmWidthBytes;
    for (int pos = x; pos < end;) {
        const int colour = RawColour(row, pos, rowBytes);
        // The colour at pos is known, so counting starts one pixel later and is limited to the end
        // of the requested span.
        const int next = pos + 1 +
                         static_cast<int>(CountEqualBits(row, view.bmWidth, pos + 1, colour == kBackgroundOrSet,
                                                         end - pos - 1, false));
        StartRun(colour, {pos, y});
        ExtendRun(next - pos - 1, {next - 1, y});
        pos = next;
    }
    return 0;
}

int RunProfile::ScanColumn(const tagBITMAP& view, int x, int y, int length) {
    m_count = 0;
    if (!IsBitonalView(view))
        return Solvaren::kStatusInvalidImage;
    if (length <= 0 || x < 0 || y < 0 || x >= view.bmWidth || static_cast<int64_t>(y) + length > view.bmHeight)
        return Solvaren::kStatusInternalError;
    Reserve(length);
    m_count = 0;
    // The check above keeps y + length within the image height, so this sum cannot overflow.
    for (int row = y; row < y + length; ++row) {
        const int colour = RawColour(RowAt(view, row), x, view.bmWidthBytes);
        if (m_count > 0 && m_runs[static_cast<size_t>(m_count - 1)].colour == colour)
            ExtendRun(1, {x, row});
        else
            StartRun(colour, {x, row});
    }
    return 0;
}

// The array only grows here; entries past the new count may hold old runs, which the count hides.
void RunProfile::SetRuns(std::span<const PixelRun> runs) {
    if (runs.size() > m_runs.size())
        m_runs.resize(runs.size());
    std::copy(runs.begin(), runs.end(), m_runs.begin());
    m_count = static_cast<int>(runs.size());
}

bool RunProfile::GetRun(int i, PixelRun* out) const {
    const PixelRun* run = GetRunPointer(i);
    if (run == nullptr || out == nullptr)
        return false;
    *out = *run;
    return true;
}

// The pointer aims into the run array, so a later scan or a growing SetRuns can invalidate it, and
// merging can change what it shows.
const PixelRun* RunProfile::GetRunPointer(int i) const {
    if (i < 0 || i >= m_count)
        return nullptr;
    return &m_runs[static_cast<size_t>(i)];
}

// Requires into + count to be below the run count. With count 2, lengths 5, 1, 4 become one run of
// 10 that keeps its first point and colour, and the later runs move down two places.
void RunProfile::MergeFollowing(int into, int count) {
    PixelRun& target = m_runs[static_cast<size_t>(into)];
    for (int k = 1; k <= count; ++k)
        target.length += m_runs[static_cast<size_t>(into + k)].length;
    target.last = m_runs[static_cast<size_t>(into + count)].last;
    const auto begin = m_runs.begin();
    std::copy(begin + into + count + 1, begin + m_count, begin + into + 1);
    m_count -= count;
}

int RunProfile::JoinBrokenRuns(int colour) {
    m_count = Solvaren::JoinBrokenRunsIn<false>(
        m_runs.data(), m_count, colour, [](const PixelRun& run) { return run.length; },
        [](int, const PixelRun& run) { return run.colour; },
        [](PixelRun& into, const PixelRun& a, const PixelRun& b) {
            into.length += a.length;
            into.length += b.length;
            into.last = b.last;
        });
    return 1;
}

bool RunProfile::AbsorbShortRuns(double minLength) {
    // Runs alternate in colour, so run j + 1 has the colour of run j - 1. The first two runs and the last stay.
    int j = 2;
    while (j < m_count - 1) {
        // After a merge j stays put, because the next untested run has moved into that place. With
        // a minimum of 2, lengths 5, 4, 1, 6, 7 become 5, 11, 7.
        if (m_runs[static_cast<size_t>(j)].length < minLength)
            MergeFollowing(j - 1, 2);
        else
            ++j;
    }
    return true;
}

bool RunProfile::IsFinderPattern(int index) const {
    // With fewer than five runs the upper bound is negative, so every index is refused.
    if (index < 0 || index > m_count - 5)
        return false;
    std::array<int, 5> l{};
    for (size_t k = 0; k < l.size(); ++k)
        l[k] = m_runs[static_cast<size_t>(index) + k].length;
    return IsFinderPatternLengths(l);
}

bool IsFinderPatternLengths(const std::array<int, 5>& l) {
    // The lengths of one scan sum to at most its length, an int.
    const int total = l[0] + l[1] + l[2] + l[3] + l[4];
    // At one pixel per module only the exact pattern counts; totals of 8 to 11 are too coarse to
    // judge by ratio and fail below.
    if (total == 7)
        return l == std::array<int, 5>{1, 1, 3, 1, 1};
    if (total <= 11)
        return false;
    const double module = total / 7.0;
    if (!IsSimilarRunLength(l[2], 3 * module))
        return false;
    const bool outer = IsSimilarRunLength(l[0], l[4]);
    const bool inner = IsSimilarRunLength(l[1], l[3]);
    if (outer && inner)
        return true;
    // One uneven pair is tolerated if each of its runs is near the module size: 1, 2, 6, 2, 3 has
    // module 2, and its outer runs 1 and 3 just fit the band 1 to 3.
    if (inner)
        return InBand(l[0], module) && InBand(l[4], module);
    if (outer)
        return InBand(l[1], module) && InBand(l[3], module);
    return false;
}

// For 1 and 2 the test is 9 >= 8.5, which passes, where the bare ratio would fail; 3 and 5 give 11
// against 11.05 and fail.
bool IsSimilarRunLength(double a, double b) {
    const double low = std::min(a, b);
    const double high = std::max(a, b);
    const double k = high < kSmallRunLimit ? kSmallRunOffset : kRunOffset;
    return low + k >= kSimilarRatio * (high + k);
}

// A step below 1 is raised to 1, since otherwise Advance could stay on one index for ever.
FinderPatternRange::FinderPatternRange(const RunProfile* profile, int colour, int step)
    : m_profile(profile), m_colour(colour), m_step(std::max(step, 1)) {}

// Colour 0 stands for a missing run here, while in m_colour it means that either colour may start
// a pattern.
int FinderPatternRange::ColourAt(int index) const {
    PixelRun run;
    return m_profile->GetRun(index, &run) ? run.colour : 0;
}

int FinderPatternRange::Next(int index) const {
    // Summed in 64 bits and capped, so a huge step ends the walk instead of wrapping to a negative
    // index.
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(index) + m_step, INT_MAX));
}

// Returns the index itself if it already matches; otherwise it stops at a later match or at the
// first index with fewer than five runs left.
int FinderPatternRange::Advance(int index) const {
    while (index < Count() - 4 && !m_profile->IsFinderPattern(index))
        index = Next(index);
    return index;
}

FinderPatternRange::iterator FinderPatternRange::begin() const {
    const int count = Count();
    int index = 0;
    if (count >= 5 && m_colour != 0) {
        // Used when no possible start has the wanted colour: the walk then begins past the last
        // window.
        index = count - 4;
        for (int i = 0; i <= count - 5; ++i) {
            if (ColourAt(i) == m_colour) {
                index = i;
                break;
            }
        }
    }
    return iterator(Advance(index), this);
}

FinderPatternRange::iterator FinderPatternRange::end() const {
    const int count = Count();
    if (count < 5)
        return iterator(0, this);
    int last = -1;
    for (int i = count - 5; i >= 0; --i) {
        if (m_colour == 0 || ColourAt(i) == m_colour) {
            last = i;
            break;
        }
    }
    // The end is one step past the last possible start, the index a walk must land on exactly.
    // With 9 alternating runs, the wanted colour at even indices and step 2, the last start is 4
    // and the walk 0, 2, 4 ends at 6.
    return iterator(Next(last), this);
}

FinderPatternCandidate FinderPatternRange::iterator::operator*() const {
    const int count = m_range->Count();
    if (m_index < 0 || m_index > count - 5)
        throw std::out_of_range("Already passed end()");
    FinderPatternCandidate candidate;
    PixelRun run;
    for (int k = 0; k < 5; ++k) {
        m_range->m_profile->GetRun(m_index + k, &run);
        if (k == 0) {
            candidate.colour = run.colour;
            candidate.firstRunStart = run.first;
            candidate.firstRunEnd = run.last;
        }
        candidate.length[static_cast<size_t>(k)] = run.length;
        candidate.total += run.length;
    }
    // After the loop, run still holds the fifth run.
    candidate.lastRunStart = run.first;
    candidate.lastRunEnd = run.last;
    // The integer module drops the fraction: a total of 20 gives 2 here and about 2.857 in
    // moduleReal.
    candidate.module = candidate.total / 7;
    candidate.moduleReal = candidate.total / 7.0;
    return candidate;
}

FinderPatternRange::iterator& FinderPatternRange::iterator::operator++() {
    // Steps off the current match first, because Advance would otherwise return the same index.
    m_index = m_range->Advance(m_range->Next(m_index));
    return *this;
}
