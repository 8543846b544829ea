#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravel {

// The binomial coefficient n over r (1 for r <= 0), by alternating multiplication and exact division.
long long Combinations(int n, int r);

// The value of a set of element widths among all sets of the same total, none wider than widest; unless
// noNarrow is set, only the sets holding a one-module element count.
int DataBarValue(const int* widths, int elements, int widest, bool noNarrow);

// The inverse of DataBarValue: the `elements` widths of the given total with that value, written to widths.
// False when no such set exists (the value is past the last set).
bool DataBarWidths(int value, int total, int elements, int widest, bool noNarrow, int* widths);

// One element's width in modules: the nearest whole number of scaled / total, at least 1, and the signed remainder
// that the next element's scaled width takes on.
struct ModuleRounding {
    long long modules;
    long long remainder;
};
// Inline: the finder searches call it on every run of every scan line.
inline ModuleRounding RoundModules(long long scaled, long long total) {
    ModuleRounding r{};
    if (scaled >= 0 && scaled < 4 * total) {
        // The common quotients 0 to 3 by comparison, without a division.
        r.modules = static_cast<long long>(scaled >= total) + static_cast<long long>(scaled >= 2 * total) +
                    static_cast<long long>(scaled >= 3 * total);
        r.remainder = scaled - r.modules * total;
    } else {
        r = {scaled / total, scaled % total};
    }
    if (r.modules == 0 || r.remainder > total / 2) {
        ++r.modules;
        r.remainder -= total;
    }
    return r;
}
// Whether wide / narrow (integer division) is 4 to 9, as a finder's wide pair against its narrow pair must be;
// false when narrow is 0. Compared without a division: the finder searches test every run of every scan line.
inline bool FinderRatioInRange(long long wide, long long narrow) {
    if (narrow < 0) {
        const long long ratio = wide / narrow;
        return ratio >= 4 && ratio <= 9;
    }
    return static_cast<bool>(static_cast<int>(wide >= 4 * narrow) & static_cast<int>(wide < 10 * narrow));
}
// FinderRatioInRange for narrow >= 0, with one unsigned comparison: wide - 4 narrow lies in 0 .. 6 narrow - 1.
inline bool FinderRatioInRangeNonNegative(long long wide, long long narrow) {
    return static_cast<unsigned long long>(wide - 4 * narrow) < static_cast<unsigned long long>(6 * narrow);
}
// The ratio tests of the windows of five runs of a scan line, as masks, and the pixels before each run. Scratch
// space for one decoder, or for the decoders reading one run list after another; not shared between threads.
class RatioWindowScan {
public:
    // For the windows e from start on (e + 4 < runCount): bit 2 (e - start) of the word sequence says whether the
    // forward reading passes FinderRatioInRange (wide pair e + 1, e + 2 against narrow pair e + 3, e + 4), the bit
    // above it whether the mirrored one does (wide e + 2, e + 3 against narrow e, e + 1); bits past the last window
    // are clear. With vectorPaths, eight windows at a time in 16-bit lanes where their runs lie within
    // 0 .. kLaneRun and one at a time elsewhere (noise passes the tests at random, so a branch on each would be
    // mispredicted); without, one at a time: the same masks.
    std::span<const uint64_t> Masks(const int* runs, int start, int runCount, bool vectorPaths);
    // Masks from window 0 of the run list read since the last Forget, made at the first ask, so that the decoders
    // reading one list make them once between them. Every ask until Forget must give the same list.
    std::span<const uint64_t> LineMasks(const int* runs, int runCount, bool vectorPaths) {
        if (!masksMade) {
            Masks(runs, 0, runCount, vectorPaths);
            masksMade = true;
        }
        return masks;
    }
    // The pixels before run index (0 <= index <= runCount) of that list. The sums are kept as far as they were
    // asked for, so that the decoders reading one list count each run once between them.
    int64_t LinePixelsBefore(const int* runs, int runCount, int index) {
        if (!beforeMade) {
            if (before.size() < static_cast<std::size_t>(runCount) + 1) {
                before.resize(static_cast<std::size_t>(runCount) + 1);
            }
            before[0] = 0;
            counted = 0;
            beforeMade = true;
        }
        int64_t sum = before[static_cast<std::size_t>(counted)];
        for (; counted < index; ++counted) {
            sum += runs[counted];
            before[static_cast<std::size_t>(counted) + 1] = sum;
        }
        return before[static_cast<std::size_t>(index)];
    }
    void Forget() {
        masksMade = false;
        beforeMade = false;
    }
    // Forget for the same runCount runs in reverse order, whose masks follow from those made for this list: window
    // e read backwards is window runCount - 5 - e read forwards with the forward and mirrored tests exchanged, so
    // the bits of all the windows, in order, are the forward ones reversed. Masks not made yet are made anew.
    void ReadBackwards(int runCount);
    // Ten times a pair of such runs still fits in 16 bits.
    static constexpr int kLaneRun = 1637;

private:
    // Masks' vector path: the windows from 0 to count - 1 of the runs from from on.
    void MasksInLanes(const int* from, std::size_t count);

    std::vector<int16_t> lanes;
    std::vector<uint64_t> masks;
    std::vector<int64_t> before;
    bool masksMade = false;
    int counted = 0;
    bool beforeMade = false;
};

// Calls visit(e, forward, before) for every window of five runs from run s on that passes the ratio test read
// forward (wide pair e + 1, e + 2 against narrow pair e + 3, e + 4) or mirrored (wide e + 2, e + 3 against narrow
// e, e + 1), in order of e and forward first; before() gives the pixels before run e. The masks and pixel counts
// are line's (RatioWindowScan::LineMasks, made with vectorPaths). With Alternate, only the forward reading of an
// even e and the mirrored one of an odd e are tried.
template <bool Alternate, typename Visit>
void ForEachRatioWindow(const int* runs, int s, int runCount, RatioWindowScan& line, bool vectorPaths, Visit&& visit) {
    if (s + 4 >= runCount) {
        return;
    }
    const std::span<const uint64_t> masks = line.LineMasks(runs, runCount, vectorPaths);
    for (std::size_t w = 0; w < masks.size(); ++w) {
        uint64_t mask = masks[w];
        if constexpr (Alternate) {
            // The forward bit of each even window and the mirrored bit of each odd one.
            mask &= 0x9999999999999999U;
        }
        // The windows before s are left out.
        const int64_t first = static_cast<int64_t>(s) - 32 * static_cast<int64_t>(w);
        if (first > 0) {
            mask &= first >= 32 ? 0 : ~uint64_t{0} << (2 * first);
        }
        for (; mask != 0; mask &= mask - 1) {
            const int bit = std::countr_zero(mask);
            const int e = 32 * static_cast<int>(w) + bit / 2;
            const auto before = [&line, runs, runCount, e] { return line.LinePixelsBefore(runs, runCount, e); };
            visit(e, bit % 2 == 0, before);
        }
    }
}
// The same, capped: one module above cap reads as cap with the excess carried on; more than that is none.
inline std::optional<ModuleRounding> RoundModulesCapped(long long scaled, long long total, long long cap) {
    ModuleRounding r = RoundModules(scaled, total);
    if (r.modules > cap + 1) {
        return std::nullopt;
    }
    if (r.modules == cap + 1) {
        r.modules = cap;
        r.remainder += total;
    }
    return r;
}

// The three elements of a finder that start it (13 modules in all), read from index on (backward: from index + 2
// down): the first two in modules, capped at 3 and 8, and the third's scaled width with the carry it takes on.
struct FinderRounding {
    ModuleRounding first;
    ModuleRounding second;
    long long third;
    long long total;
};
// Inline: the finder searches call it on every window that passes the ratio test.
inline std::optional<FinderRounding> RoundFinderElements(const int* runs, int index, bool forward) {
    const long long e1 = forward ? runs[index] : runs[index + 2];
    const long long e2 = runs[index + 1];
    const long long e3 = forward ? runs[index + 2] : runs[index];
    const long long t = e1 + e2 + e3;
    if (t <= 0) {
        return std::nullopt;
    }
    const auto first = RoundModulesCapped(13 * e1, t, 3);
    if (!first) {
        return std::nullopt;
    }
    const auto second = RoundModulesCapped(13 * e2 + first->remainder, t, 8);
    if (!second) {
        return std::nullopt;
    }
    return FinderRounding{*first, *second, 13 * e3 + second->remainder, t};
}

// Module widths of `count` elements taken one by one as the nearest share of the pixel total, each rounding
// carried into the next element.
void WidthsFromTotal(int modules, const int* widths, int count, int* out);

// The element string (01) with the 14-digit GTIN: digits left-padded to 13, the check digit appended; "~" in
// front marks a symbol that asks for a composite component.
// The check digit of 13 digits: weight 3 on the even positions, 1 on the odd ones.
char GtinCheckDigit(std::string_view digits);

std::string GtinElementString(const std::string& digits, bool linked);

} // namespace dravel
