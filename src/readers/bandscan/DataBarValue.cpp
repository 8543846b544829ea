/*
 * Holds the arithmetic of DataBar reading: it screens windows of five runs by their width ratios,
 * rounds pixel widths to modules, converts module widths to character values and back, and builds
 * GTIN element strings. RatioWindowScan stores two bits per window, forward below mirrored, 32
 * windows to a 64-bit word, and its vector and scalar paths have to set the same bits.
 * DataBarValue and DataBarWidths both count through SetsWith in the same order, which is what
 * makes them inverses.
 */
#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <array>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravel {

namespace {

#if defined(__SSE2__)
// Each of the eight bits moved to bit 2 k.
constexpr std::array<uint16_t, 256> MakeSpread() {
    std::array<uint16_t, 256> spread{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned k = 0; k < 8; ++k) {
            // This leaves the odd bits free for a second spread byte: 0x05 becomes 0x11.
            spread[bits] = static_cast<uint16_t>(spread[bits] | ((bits >> k & 1U) << (2 * k)));
        }
    }
    return spread;
}

constexpr std::array<uint16_t, 256> kSpread = MakeSpread();

__m128i LoadWords(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// FinderRatioInRange in 16-bit lanes, for pair sums of 0 .. 2 RatioWindowScan::kLaneRun.
__m128i RatioInRange16(__m128i wide, __m128i narrow) {
    // The largest pair sum is 2 x 1637 = 3274, and ten times that, 32740, still fits a signed
    // lane. The lower bound is tested as not (4 x narrow > wide), so that equality passes.
    const __m128i times4 = _mm_slli_epi16(narrow, 2);
    const __m128i times10 = _mm_add_epi16(_mm_slli_epi16(narrow, 3), _mm_slli_epi16(narrow, 1));
    return _mm_andnot_si128(_mm_cmpgt_epi16(times4, wide), _mm_cmpgt_epi16(times10, wide));
}
#endif

// The two bits of window e (forward, then mirrored) of the runs from from on.
unsigned WindowBits(const int* from, std::size_t e) {
    // Pairs are summed in 64 bits, as two large runs could overflow int. Runs 3 8 2 1 1 give 10
    // against 2 forward, which passes, and 3 against 11 mirrored, which fails: the result is 1.
    const auto pair = [from](std::size_t k) { return static_cast<long long>(from[k]) + from[k + 1]; };
    return static_cast<unsigned>(FinderRatioInRange(pair(e + 1), pair(e + 3))) |
           static_cast<unsigned>(FinderRatioInRange(pair(e + 2), pair(e))) << 1;
}

} // namespace

#if defined(__SSE2__)
void RatioWindowScan::MasksInLanes(const int* from, std::size_t count) {
    // The runs in 16 bits (saturated), and zeros past them for the last block's lanes.
    const std::size_t length = count + 4;
    const std::size_t size = length + 16;
    if (lanes.size() < size) {
        lanes.resize(size);
    }
    int16_t* copy = lanes.data();
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + i), _mm_packs_epi32(low, high));
    }
    // The last runs are copied singly, since a full load would read past the caller's array.
    // Clamping matters: plain truncation would turn a run of 65537 into 1.
    for (; i < length; ++i) {
        copy[i] = static_cast<int16_t>(std::clamp(from[i], INT16_MIN, INT16_MAX));
    }
    for (; i < size; ++i) {
        copy[i] = 0;
    }
    const __m128i laneRun = _mm_set1_epi16(kLaneRun);
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t j = 0; j < count; j += 8) {
        const std::size_t n = std::min<std::size_t>(8, count - j);
        const __m128i a0 = LoadWords(copy + j);
        const __m128i a4 = LoadWords(copy + j + 4);
        // A run below 0 (saturated or not) or above kLaneRun leaves a nonzero excess.
        const __m128i excess = _mm_or_si128(_mm_subs_epu16(a0, laneRun), _mm_subs_epu16(a4, laneRun));
        unsigned bits = 0;
        // a0 and a4 together cover all twelve runs of the eight windows. One run out of range
        // sends the whole block to WindowBits, which reads the original values instead of the
        // saturated copies.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(excess, zero)) == 0xFFFF) {
            const __m128i a1 = LoadWords(copy + j + 1);
            const __m128i a2 = LoadWords(copy + j + 2);
            const __m128i a3 = LoadWords(copy + j + 3);
            const __m128i p0 = _mm_add_epi16(a0, a1);
            const __m128i p1 = _mm_add_epi16(a1, a2);
            const __m128i p2 = _mm_add_epi16(a2, a3);
            const __m128i p3 = _mm_add_epi16(a3, a4);
            // Packing puts the eight forward answers in the low byte and the eight mirrored ones
            // in the high byte; the spread then interleaves them.
            const unsigned both = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_packs_epi16(RatioInRange16(p1, p3), RatioInRange16(p2, p0))));
            bits = kSpread[both & 0xFFU] | static_cast<unsigned>(kSpread[both >> 8]) << 1;
            // Windows that reach into the zero padding are dropped: with n = 3 only the low six
            // bits stay.
            bits &= n == 8 ? 0xFFFFU : (1U << (2 * n)) - 1;
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                bits |= WindowBits(from, j + k) << (2 * k);
            }
        }
        masks[j / 32] |= static_cast<uint64_t>(bits) << (2 * (j % 32));
    }
}
#endif

std::span<const uint64_t> RatioWindowScan::Masks(const int* runs, int start, int runCount, bool vectorPaths) {
    // A line too short for one window has none, and its runs past the end must not be read.
    if (runCount - 4 - start <= 0) {
        masks.clear();
        return {};
    }
    const std::size_t count = static_cast<std::size_t>(runCount - 4 - start);
    // The words must start at zero because both paths only OR bits in. For example, 40 runs from
    // start 0 make 36 windows and two words.
    masks.assign((count + 31) / 32, 0);
#if defined(__SSE2__)
    if (vectorPaths) {
        MasksInLanes(runs + start, count);
        return masks;
    }
#else
    static_cast<void>(vectorPaths);
#endif
    for (std::size_t e = 0; e < count; ++e) {
        masks[e / 32] |= static_cast<uint64_t>(WindowBits(runs + start, e)) << (2 * (e % 32));
    }
    return masks;
}

namespace {

uint64_t ReverseBits(uint64_t x) {
    x = (x >> 1 & 0x5555555555555555U) | (x & 0x5555555555555555U) << 1;
    x = (x >> 2 & 0x3333333333333333U) | (x & 0x3333333333333333U) << 2;
    x = (x >> 4 & 0x0F0F0F0F0F0F0F0FU) | (x & 0x0F0F0F0F0F0F0F0FU) << 4;
    return __builtin_bswap64(x);
}

} // namespace

void RatioWindowScan::ReadBackwards(int runCount) {
    beforeMade = false;
    if (!masksMade) {
        return;
    }
    // Word by word from the end, then down by the clear bits that the last word held past the last window.
    std::reverse(masks.begin(), masks.end());
    for (uint64_t& word : masks) {
        word = ReverseBits(word);
    }
    const std::size_t windows = runCount > 4 ? static_cast<std::size_t>(runCount - 4) : 0;
    const std::size_t clear = 2 * (32 * masks.size() - windows);
    // With 40 runs there are 36 windows in two words, so 128 - 72 = 56 clear bits now lie at the
    // bottom and are shifted out. The count is at most 62; zero is skipped because a shift by 64
    // is undefined. Going upwards, each word still finds its neighbour unshifted.
    if (clear != 0) {
        for (std::size_t w = 0; w < masks.size(); ++w) {
            masks[w] = masks[w] >> clear | (w + 1 < masks.size() ? masks[w + 1] << (64 - clear) : 0);
        }
    }
}

// Each division is exact because the product so far is itself a binomial: 7 over 3 goes 7, 42 / 2
// = 21, 105 / 3 = 35. An r above n also yields 1, not 0, so callers must keep r within n.
long long Combinations(int n, int r) {
    const int high = std::max(n - r, r);
    const int low = std::min(n - r, r);
    long long value = 1;
    int divisor = 1;
    for (int factor = n; factor > high; --factor) {
        value *= factor;
        if (divisor <= low) {
            value /= divisor++;
        }
    }
    for (; divisor <= low; ++divisor) {
        value /= divisor;
    }
    return value;
}

namespace {

// The number of width sets whose next element is `width` wide, with `after` elements to follow it over the rest of
// total; narrowMask holds the earlier elements that were one module wide.
long long SetsWith(int total, int width, int after, int widest, bool noNarrow, unsigned narrowMask) {
    long long count = Combinations(total - width - 1, after - 1);
    // With no narrow element so far, the sets whose remaining elements are all at least two
    // modules wide do not count.
    if (!noNarrow && narrowMask == 0 && total - width - after >= after) {
        count -= Combinations(total - width - after - 1, after - 1);
    }
    if (after > 1) {
        // Counts the sets where one given element is too wide, then multiplies by the places it
        // can take. For 6 modules left, two elements and widest 3, widths 5 and 4 give 2, times 2
        // is 4; of the 5 sets only 3, 3 remains.
        long long tooWide = 0;
        for (int big = total - width - (after - 1); big > widest; --big) {
            tooWide += Combinations(total - width - big - 1, after - 2);
        }
        count -= tooWide * after;
    } else if (total - width > widest) {
        --count;
    }
    return count;
}

} // namespace

// The value is the number of sets that sort before this one: at each position, all sets with a
// smaller width there are added. For 2 1 2 with widest 3 and noNarrow, the three sets starting
// with 1 come first, so the value is 3. The last width follows from the total and adds nothing.
int DataBarValue(const int* widths, int elements, int widest, bool noNarrow) {
    int total = 0;
    for (int i = 0; i < elements; ++i) {
        total += widths[i];
    }
    long long value = 0;
    unsigned narrowMask = 0;
    for (int bar = 0; bar < elements - 1; ++bar) {
        const int left = elements - bar - 1;
        int width = 1;
        narrowMask |= 1u << bar;
        for (; width < widths[bar]; ++width, narrowMask &= ~(1u << bar)) {
            value += SetsWith(total, width, left, widest, noNarrow, narrowMask);
        }
        total -= width;
    }
    return static_cast<int>(value);
}

// Subtracts the same counts that DataBarValue adds, until the rest falls within one width's sets.
// On failure, widths may already be partly written.
bool DataBarWidths(int value, int total, int elements, int widest, bool noNarrow, int* widths) {
    if (value < 0 || elements < 1 || total < elements) {
        return false;
    }
    long long left = value;
    unsigned narrowMask = 0;
    for (int bar = 0; bar < elements - 1; ++bar) {
        const int after = elements - bar - 1;
        int width = 1;
        narrowMask |= 1u << bar;
        // Each later element needs a module; a value past the last set runs out of widths.
        for (;; ++width, narrowMask &= ~(1u << bar)) {
            if (width > widest || total - width < after) {
                return false;
            }
            const long long count = SetsWith(total, width, after, widest, noNarrow, narrowMask);
            if (left < count) {
                break;
            }
            left -= count;
        }
        widths[bar] = width;
        total -= width;
    }
    widths[elements - 1] = total;
    // The last element takes whatever modules are left without being searched for, so its range is
    // checked here.
    return left == 0 && total >= 1 && total <= widest;
}

// The carry keeps the sum near modules: 14, 14, 12 pixels over 4 modules read as 1, 2, 1, where
// rounding each alone would give 1, 1, 1. A zero total gives ones, as there is nothing to divide
// by.
void WidthsFromTotal(int modules, const int* widths, int count, int* out) {
    long long total = 0;
    for (int k = 0; k < count; ++k) {
        total += widths[k];
    }
    long long carry = 0;
    for (int k = 0; k < count; ++k) {
        if (total == 0) {
            out[k] = 1;
            continue;
        }
        const ModuleRounding r = RoundModules(static_cast<long long>(modules) * widths[k] + carry, total);
        out[k] = static_cast<int>(std::clamp<long long>(r.modules, INT_MIN, INT_MAX));
        carry = r.remainder;
    }
}

char GtinCheckDigit(std::string_view digits) {
    int sum = 0;
    for (size_t j = 0; j < 13 && j < digits.size(); ++j) {
        sum += (j % 2 == 0 ? 3 : 1) * (digits[j] - '0');
    }
    // The outer modulo turns a 10 into 0: a sum of 22 gives 8, a sum of 40 gives 0.
    return static_cast<char>('0' + ((10 - sum % 10) % 10 + 10) % 10);
}

std::string GtinElementString(const std::string& digits, bool linked) {
    std::string text = digits;
    if (text.size() < 13) {
        text.insert(0, 13 - text.size(), '0');
    }
    // The check digit is taken after padding, so the weights fall on the right places, and before
    // the prefix goes in: "17" unlinked becomes 0100000000000178.
    text += GtinCheckDigit(text);
    text.insert(0, linked ? "~01" : "01");
    return text;
}

} // namespace dravel
