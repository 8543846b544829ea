/*
 * Splits the widths of bars and spaces into classes by finding thresholds in two histograms, one
 * per colour. One route looks for valleys in the counts; the other takes the strongest narrow
 * width as a starting peak, estimates limits from falling edges and then refines them against
 * gaps. Both routes leave thresholds and class counts in ScanPath, where the refinement reads them
 * as input, so estimation has to come first. Quantising comes after the limits are settled,
 * because it overwrites the measured widths in BarList and rebuilds the histograms from the class
 * codes.
 */
#include "core/BarcodeTypes.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceLog.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using Solvaren::kTypeCode32;
using Solvaren::kTypeCode39;
using Solvaren::kTypePatchCode;

// Largest 16-bit value, so the test "width <= threshold" holds for every width and no element
// falls into a class above this slot.
constexpr uint16_t kNoLimit = 0xFFFF;

// A bin outside the histogram counts as empty, so a limit that no longer matches the histogram reads nothing.
unsigned Bin(std::span<const uint16_t> h, int64_t i) noexcept {
    return i >= 0 && static_cast<uint64_t>(i) < h.size() ? h[static_cast<std::size_t>(i)] : 0u;
}

// Clamps instead of wrapping: -1 becomes 0 and 70000 becomes 65535, where a bare cast would give
// an unrelated width.
uint16_t Saturate16(int64_t v) noexcept {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

struct PeakResult {
    // Lowest width that holds the highest count in the narrow part of the histogram; refinement
    // starts its scan here.
    uint16_t peak = 0;
    // One more than the number of thresholds stored, so it runs from 1 to 4.
    int classes = 1;
    // Set when the last threshold sits on the widest bin and that bin holds exactly one element;
    // the caller then leaves that class out when choosing between two and four widths.
    bool lastSingle = false;
};

PeakResult EstimateOneColour(std::span<const uint16_t> h, int minW, int maxW, bool patchOnly,
                             std::array<uint16_t, 3>& thresholds) {
    PeakResult r;
    // Slots that no edge fills keep the widest width, not kNoLimit.
    thresholds.fill(static_cast<uint16_t>(maxW));
    if (maxW < minW || h.empty()) {
        return r;
    }
    // The peak search stops a quarter of the way up the range, but at least two bins above the
    // minimum, so a tall wide cluster is not taken for the narrow one. With widths 4 to 24 it ends
    // at 9.
    const int upper = std::min(maxW, minW + std::max(2, (maxW - minW) / 4));
    unsigned best = 0;
    int lowest = 0;
    int highest = 0;
    for (int w = 0; w <= upper; ++w) {
        const unsigned c = Bin(h, w);
        if (c > best) {
            best = c;
            lowest = highest = w;
        } else if (c == best) {
            highest = w;
        }
    }
    // With nothing but empty bins the tie branch has pushed highest up to the search end; this
    // pulls it back to 0.
    if (best == 0) {
        highest = lowest;
    }
    r.peak = static_cast<uint16_t>(lowest);
    // Tied bins count as one plateau for patch codes, so the steps start from its middle; other
    // types start from its lower edge.
    const int p = patchOnly ? (lowest + highest) / 2 : lowest;
    // One third of the way from peak to widest, rounded, and at least 2. Peak 6 and widest 24 give
    // 6, so edges are sought from 12 on.
    const int step = std::max(2, static_cast<int>(std::floor((maxW - p) / 3.0 + 0.5)));
    int k = 1;
    int w = p + step;
    for (; w < maxW; ++w) {
        // A drop to the next bin marks the upper edge of a cluster. Together with the loop's own
        // increment, the jump below moves a full step on, so an edge at 12 makes 18 the next bin
        // tested.
        if (Bin(h, w + 1) < Bin(h, w) && k <= 3) {
            thresholds[static_cast<std::size_t>(k - 1)] = static_cast<uint16_t>(w);
            ++k;
            w += step - 1;
        }
    }
    // The jump can overshoot the widest bin, so this applies only when the scan lands exactly on
    // it. A count that does not fall there has no edge of its own, and the widest width itself
    // becomes the limit.
    if (w == maxW && maxW > 0 && Bin(h, maxW) >= Bin(h, maxW - 1) && k <= 3) {
        thresholds[static_cast<std::size_t>(k - 1)] = static_cast<uint16_t>(maxW);
        ++k;
        r.lastSingle = Bin(h, maxW) == 1;
    }
    r.classes = k;
    return r;
}

// The old limit is both the search bound and the value replaced, so a second call would start from
// a different bound. With peak 4 and limit 12, a cluster ending before an empty bin 7 gives 6; no
// usable gap gives the midpoint 8.
void RefineTwo(std::span<const uint16_t> h, int classes, uint16_t peak, uint16_t maxWidth, uint16_t& limit) {
    if (classes == 1) {
        limit = kNoLimit;
        return;
    }
    const int e = Reader1D::FindClusterEnd(h, peak, limit);
    // Tested before the comparison with the limit: a cluster that reaches the widest width leaves
    // nothing above it to separate.
    if (e == maxWidth) {
        limit = kNoLimit;
    } else if (e == limit) {
        limit = Saturate16((int64_t{e} + peak) / 2);
    } else {
        limit = Saturate16(int64_t{e} - 1);
    }
}

// Walks up the clusters, moving each limit to the last filled bin before a gap. Peak 4, limits 8,
// 16, 24 and filled bins 4-5, 10-11 and 18-24 give 5, 11 and 17: the third cluster runs into its
// limit, so the midpoint of 11 and 24 is used.
void RefineMulti(std::span<const uint16_t> h, uint16_t peak, uint16_t maxW, std::array<uint16_t, 3>& t) {
    int64_t a = peak;
    if (t[0] != 0) {
        int64_t i = a;
        while (Bin(h, i) > 0 && i < t[0]) {
            ++i;
        }
        if (i >= t[0]) {
            const uint16_t old = t[0];
            t[0] = Saturate16((a + old) / 2);
            // No gap was found, so the next scan resumes at the old limit, not at the new
            // midpoint, which lies inside the run just walked.
            a = old;
        } else {
            t[0] = Saturate16(i - 1);
            a = i;
        }
    }
    for (std::size_t n = 1; n < 3; ++n) {
        if (t[n] == 0 || (n == 1 && a >= maxW)) {
            continue;
        }
        // Moves to the next filled bin; without this the scan below would stop at once on the gap
        // that ended the previous cluster.
        while (a < static_cast<int64_t>(h.size()) && Bin(h, a) == 0) {
            ++a;
        }
        int64_t i = a;
        while (Bin(h, i) > 0 && i < t[n]) {
            ++i;
        }
        if (i >= t[n]) {
            // Uses the previous limit as already refined in this pass, so the slots have to be
            // handled in ascending order.
            t[n] = Saturate16((int64_t{t[n - 1]} + i) / 2);
        } else {
            t[n] = Saturate16(i - 1);
        }
        a = i;
    }
}

} // namespace

// Finds the next valley at or after cursor and returns 0 with start and end both on it. The cursor
// moves one past the valley, so repeated calls yield successive valleys; a failed search parks it
// at the end, and further calls with the same bound fail too.
int Reader1D::DetQuietSector(int last, std::span<const uint16_t> h, int& cursor, int& start, int& end,
                             int variant) const {
    LinearTrace(LogSink, "DetQuietSector with Index %d and MaxIndex %d", cursor, last);
    // Bins beyond the histogram cannot hold a valley.
    last = std::min<int64_t>(last, static_cast<int64_t>(h.size()) - 1);
    if (cursor >= last) {
        LinearTrace(LogSink, "No Quiet Sector Determined in DetQuietSector");
        return kNoQuietSector;
    }
    // Number of neighbours compared on each side. Three demands a broader valley than one, so
    // small dips drop out.
    const int d = variant == 0 ? 1 : 3;
    int i = std::max(cursor, d);
    if (i >= last - d) {
        cursor = last;
        LinearTrace(LogSink, "No Quiet Sector Determined in DetQuietSector");
        return kNoQuietSector;
    }
    for (; i < last; ++i) {
        bool valley = true;
        for (int k = 1; k <= d && valley; ++k) {
            // The left side may be equal but the right side must be strictly higher, so a flat
            // floor is reported once, at its last bin: counts 5, 0, 0, 4 in bins 3 to 6 give 5.
            if (Bin(h, i - k) < Bin(h, i)) {
                valley = false;
            }
            if (i + k <= last && Bin(h, i + k) <= Bin(h, i)) {
                valley = false;
            }
        }
        if (valley) {
            start = end = i;
            cursor = i + 1;
            LinearTrace(LogSink, "Start is %d, End is %d in DetQuietSector", start, end);
            return 0;
        }
    }
    cursor = last;
    LinearTrace(LogSink, "No Quiet Sector Determined in DetQuietSector");
    return kNoQuietSector;
}

// Each valley becomes a threshold, so one to four classes result per colour. A fourth valley has
// no slot and normally rejects the attempt, which leaves the class counts half set; the reset at
// the top lets the caller simply try again.
int Reader1D::DetWidthLimits(ScanPath& path, BarList& bars, int variant) const {
    LinearTrace(LogSink, "DetWidthLimits");
    path.BarTypeCount = path.BarClassCount = path.SpaceClassCount = 0;
    path.BarThresholds.fill(kNoLimit);
    path.SpaceThresholds.fill(kNoLimit);
    const bool patchOnly = TypeMask == kTypePatchCode;
    int start = 0;
    int end = 0;

    LinearTrace(LogSink, "DetQuietSector(Black) in DetWidthLimits");
    int cursor = bars.MinBar;
    const int maxBar = bars.MaxBar;
    if (DetQuietSector(maxBar, bars.BarWidthHistogram, cursor, start, end, variant) != 0) {
        path.BarClassCount = 1;
        path.BarThresholds[0] = bars.MaxBar;
    } else {
        path.BarThresholds[0] = static_cast<uint16_t>(start);
        // The second search has already overwritten start, so the patch test reads the stored
        // threshold. A first valley directly below the widest bar ends the split at two classes.
        if (DetQuietSector(maxBar, bars.BarWidthHistogram, cursor, start, end, variant) != 0 ||
            (patchOnly && path.BarThresholds[0] + 1 == maxBar)) {
            path.BarClassCount = 2;
        } else {
            path.BarThresholds[1] = static_cast<uint16_t>(start);
            if (DetQuietSector(maxBar, bars.BarWidthHistogram, cursor, start, end, variant) != 0) {
                path.BarClassCount = 3;
            } else {
                path.BarThresholds[2] = static_cast<uint16_t>(start);
                if (DetQuietSector(maxBar, bars.BarWidthHistogram, cursor, start, end, variant) == 0) {
                    return kWidthLimitsRejected;
                }
                path.BarClassCount = 4;
            }
        }
    }

    LinearTrace(LogSink, "DetQuietSector in DetWidthLimits");
    LinearTrace(LogSink, "DetQuietSector(White1) in DetWidthLimits");
    cursor = bars.MinSpace;
    const int maxSpace = bars.MaxSpace;
    const std::span<const uint16_t> hs = bars.SpaceWidthHistogram;
    if (DetQuietSector(maxSpace, hs, cursor, start, end, variant) != 0 || (patchOnly && start + 1 == maxSpace)) {
        path.SpaceClassCount = 1;
        path.SpaceThresholds[0] = bars.MaxSpace;
    } else {
        path.SpaceThresholds[0] = static_cast<uint16_t>(start);
        if (DetQuietSector(maxSpace, hs, cursor, start, end, variant) != 0) {
            path.SpaceClassCount = 2;
        } else {
            path.SpaceThresholds[1] = static_cast<uint16_t>(start);
            if (DetQuietSector(maxSpace, hs, cursor, start, end, variant) != 0) {
                path.SpaceClassCount = 3;
            } else {
                path.SpaceThresholds[2] = static_cast<uint16_t>(start);
                if (DetQuietSector(maxSpace, hs, cursor, start, end, variant) != 0) {
                    // Spaces with too many valleys are tolerated when the bars show one class: the
                    // first valley alone is kept as a narrow/wide split.
                    path.SpaceClassCount = 4;
                } else if (path.BarClassCount == 1) {
                    path.SpaceThresholds[1] = path.SpaceThresholds[2] = kNoLimit;
                    path.SpaceClassCount = 2;
                } else {
                    return kWidthLimitsRejected;
                }
            }
        }
    }
    LinearTrace(LogSink, "End DetQuietSector in DetWidthLimits");
    path.MaxBarWidth = std::min(path.MaxBarWidth, bars.MaxBar);
    path.MaxSpaceWidth = std::min(path.MaxSpaceWidth, bars.MaxSpace);

    // Code 39 has 5 bars (2 wide) and 4 spaces (1 wide) per character: when one colour shows a single class,
    // the count of narrow elements places the missing limit.
    const uint32_t elements = bars.ElementCount;
    if ((path.BarClassCount < 2 || path.SpaceClassCount < 2) && (TypeMask & (kTypeCode32 | kTypeCode39)) != 0 &&
        (elements + 1) % 10 == 0) {
        // Nine elements per character plus a gap between characters make 10n - 1 elements, so 29
        // elements mean 3 characters.
        const int64_t n = (int64_t{elements} + 1) / 10;
        const int64_t m = 4 * n;
        auto sumTo = [](std::span<const uint16_t> h, int64_t last) {
            int64_t s = 0;
            for (int64_t i = 0; i <= last && i < static_cast<int64_t>(h.size()); ++i) {
                s += h[static_cast<std::size_t>(i)];
            }
            return s;
        };
        // The running count must hit the target exactly; a bin that jumps past it gives -1, and no
        // limit is placed.
        auto binWhereSumIs = [](std::span<const uint16_t> h, int64_t last, int64_t target) -> int64_t {
            int64_t s = 0;
            for (int64_t j = 0; j <= last && j < static_cast<int64_t>(h.size()); ++j) {
                s += h[static_cast<std::size_t>(j)];
                if (s == target) {
                    return j;
                }
            }
            return -1;
        };
        if (path.SpaceClassCount == 2) {
            const int64_t s = sumTo(bars.SpaceWidthHistogram, std::min(path.MaxBarWidth, path.SpaceThresholds[0]));
            // For 3 characters there are 14 spaces with the gaps, 3 of them wide, so 11 narrow
            // ones, which is m - 1. That matches the normal pattern, and 9 of the 15 bars should
            // then be narrow.
            const int64_t target = m == s + 1 ? 3 * n : m;
            const int64_t j = binWhereSumIs(bars.BarWidthHistogram, path.MaxBarWidth, target);
            if (j >= 0) {
                path.BarThresholds[0] = static_cast<uint16_t>(j);
                ++path.BarClassCount;
            }
        }
        if (path.BarClassCount == 2) {
            const int64_t s = sumTo(bars.BarWidthHistogram, std::min(path.MaxSpaceWidth, path.BarThresholds[0]));
            const int64_t target = m == s ? 3 * n : m;
            const int64_t j = binWhereSumIs(bars.SpaceWidthHistogram, path.MaxSpaceWidth, target);
            if (j >= 0) {
                path.SpaceThresholds[0] = static_cast<uint16_t>(j);
                ++path.SpaceClassCount;
            }
        }
    }
    path.BarTypeCount = std::max(path.BarClassCount, path.SpaceClassCount);
    return 0;
}

// The one-neighbour search runs first; if it finds too many valleys, the three-neighbour search
// gets a second try from reset limits.
int Reader1D::DetermineWidthLimits(ScanPath& path, BarList& bars) const {
    if (DetWidthLimits(path, bars, 0) == 0) {
        return 0;
    }
    return DetWidthLimits(path, bars, 1);
}

int Reader1D::EstimateWidthLimitsFromPeaks(ScanPath& path, const BarList& bars) const {
    const bool patchOnly = TypeMask == kTypePatchCode;
    const PeakResult b =
        EstimateOneColour(bars.BarWidthHistogram, bars.MinBar, bars.MaxBar, patchOnly, path.BarThresholds);
    const PeakResult s =
        EstimateOneColour(bars.SpaceWidthHistogram, bars.MinSpace, bars.MaxSpace, patchOnly, path.SpaceThresholds);
    path.BarWidthLimit = b.peak;
    path.SpaceWidthLimit = s.peak;
    path.BarClassCount = static_cast<uint16_t>(b.classes);
    path.SpaceClassCount = static_cast<uint16_t>(s.classes);
    // A lone widest element does not count as a class here: three bar classes with such a last one
    // count as two, and two space classes then give BarTypeCount 2, which selects the two-width
    // refinement.
    const int widest = std::max(b.classes - (b.lastSingle ? 1 : 0), s.classes - (s.lastSingle ? 1 : 0));
    path.BarTypeCount = widest > 2 ? 4 : 2;
    return 0;
}

int Reader1D::RefineWidthLimits(ScanPath& path, const BarList& bars) const {
    return path.BarTypeCount == 2 ? RefineTwoWidthLimits(path, bars) : RefineMultiWidthLimits(path, bars);
}

int Reader1D::RefineTwoWidthLimits(ScanPath& path, const BarList& bars) const {
    RefineTwo(bars.SpaceWidthHistogram, path.SpaceClassCount, path.SpaceWidthLimit, path.MaxSpaceWidth,
              path.SpaceThresholds[0]);
    RefineTwo(bars.BarWidthHistogram, path.BarClassCount, path.BarWidthLimit, path.MaxBarWidth, path.BarThresholds[0]);
    // With the second slot open, quantising puts everything above the first limit into the second
    // class and never reaches the third slot.
    path.BarThresholds[1] = path.SpaceThresholds[1] = kNoLimit;
    return 0;
}

int Reader1D::RefineMultiWidthLimits(ScanPath& path, const BarList& bars) const {
    RefineMulti(bars.SpaceWidthHistogram, path.SpaceWidthLimit, bars.MaxSpace, path.SpaceThresholds);
    RefineMulti(bars.BarWidthHistogram, path.BarWidthLimit, bars.MaxBar, path.BarThresholds);
    return 0;
}

// Returns the first bin after the cluster that begins at start, or end when no gap is wide enough.
// Short runs of empty bins are bridged; the tolerated length grows with the range, so 4 to 24
// allows 2 and a run of 3 can end the cluster.
int Reader1D::FindClusterEnd(std::span<const uint16_t> h, int start, int end) noexcept {
    if (end <= start) {
        return end;
    }
    const int eighth = (end - start) / 8;
    const int gap = eighth < 2 ? 1 : (eighth == 2 ? 2 : 3);
    int i = start + 1;
    while (i < end) {
        if (Bin(h, i) > 0) {
            ++i;
            continue;
        }
        const int r = i;
        while (i < end && Bin(h, i) == 0) {
            ++i;
        }
        const int run = i - r;
        if (i >= end) {
            return run > gap ? r : end;
        }
        const int u = i;
        // After a wide gap the cluster ends if the gap is at least as long as what remains, or if
        // the next filled bin is lower than the starting one. Otherwise that bin is taken into the
        // cluster.
        if (run > gap && (end - u <= u - r || Bin(h, u) < Bin(h, start))) {
            return r;
        }
        i = u + 1;
        if (run > gap) {
            int rest = i;
            while (rest < end && Bin(h, rest) == 0) {
                ++rest;
            }
            // Nothing but empty bins follow the bin just taken in, so the cluster ends right
            // behind it.
            if (rest >= end) {
                return u + 1;
            }
        }
    }
    return end;
}

// Gathers space counts within a quarter of the mean width into the mean's own bin, then measures
// the result again. A mean of 20 draws in bins 15 to 25. The histogram, extremes and path values
// change, while the entries in Widths stay as they were.
void Reader1D::MergePatchSpaceWidths(BarList& bars, ScanPath& path) const {
    std::vector<uint16_t>& h = bars.SpaceWidthHistogram;
    if (bars.MaxSpace < bars.MinSpace || h.empty()) {
        return;
    }
    const int64_t last = std::min<int64_t>(bars.MaxSpace, static_cast<int64_t>(h.size()) - 1);
    int64_t weighted = 0;
    int64_t count = 0;
    for (int64_t w = bars.MinSpace; w <= last; ++w) {
        weighted += w * h[static_cast<std::size_t>(w)];
        count += h[static_cast<std::size_t>(w)];
    }
    if (count == 0) {
        return;
    }
    const int64_t d = weighted / count;
    const int64_t q = d / 4;
    int64_t moved = 0;
    for (int64_t w = std::max<int64_t>(bars.MinSpace, d - q); w <= std::min(last, d + q); ++w) {
        moved += h[static_cast<std::size_t>(w)];
        h[static_cast<std::size_t>(w)] = 0;
    }
    h[static_cast<std::size_t>(d)] = Saturate16(moved);

    weighted = count = 0;
    int64_t lowest = -1;
    int64_t highest = -1;
    uint16_t runs = 0;
    for (int64_t w = 0; w <= last; ++w) {
        const uint16_t c = h[static_cast<std::size_t>(w)];
        if (c == 0) {
            continue;
        }
        if (lowest < 0) {
            lowest = w;
        }
        // A filled bin after an empty one opens a new run, and the number of runs becomes the
        // space class count.
        if (w == 0 || h[static_cast<std::size_t>(w - 1)] == 0) {
            ++runs;
        }
        highest = w;
        weighted += w * c;
        count += c;
    }
    bars.MaxSpace = Saturate16(highest);
    bars.MinSpace = Saturate16(lowest);
    path.MaxSpaceWidth = bars.MaxSpace;
    path.SpaceWidthLimit = Saturate16(count > 0 ? weighted / count : 0);
    path.SpaceClassCount = runs;
}

// Replaces widths in place with class codes; even indexes are bars, odd ones spaces. A width equal
// to a threshold goes to the narrower class. Limits 5, 11 and 17 turn a width of 9 into 6 for a
// bar or 8 for a space, 14 into 14, and 18 into 20.
void Reader1D::QuantiseWidths(ScanPath& path, BarList& bars) const {
    const std::size_t count = bars.CountedElements();
    for (std::size_t i = 0; i < count; ++i) {
        const bool space = i % 2 != 0;
        const std::array<uint16_t, 3>& t = space ? path.SpaceThresholds : path.BarThresholds;
        uint16_t& w = bars.Widths[i];
        if (w <= t[0]) {
            w = 2;
        } else if (w <= t[1]) {
            w = space ? 8 : 6;
        } else if (w > t[2]) {
            w = 20;
        } else {
            w = 14;
        }
    }
    // Extremes and histograms still describe the measured widths at this point, so both are
    // rebuilt from the codes.
    bars.UpdateExtremes();
    bars.BuildWidthHistograms();
}
