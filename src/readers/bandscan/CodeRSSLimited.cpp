#include "readers/bandscan/CodeRSSLimited.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravel {

namespace {

constexpr std::array<int, 28> MakeLimitedWeights() {
    std::array<int, 28> weights{};
    int w = 1;
    for (int& weight : weights) {
        weight = w;
        w = w * 3 % 89;
    }
    return weights;
}

// 3^k mod 89 for the left character's elements (0..13) and the right one's (14..27).
constexpr std::array<int, 28> kLimitedWeights = MakeLimitedWeights();

// The check patterns as a tree over their module widths, so that a window is given up at its first element that
// no pattern has there. Node 0 is the dead end (every child of it is itself), node 1 the root; child m of a node
// (1 to 3 modules) is the node of the longer prefix, 0 when no pattern has it; child 0 (a rejected run) is 0.
struct CheckTree {
    std::array<std::array<int16_t, 4>, 1 + 14 * 89> children{};
    // The check value at the node after a pattern's last element, -1 elsewhere.
    std::array<int8_t, 1 + 14 * 89> values{};
};

constexpr CheckTree MakeCheckTree() {
    CheckTree tree;
    for (int8_t& value : tree.values) {
        value = -1;
    }
    int16_t nodes = 2;
    for (std::size_t value = 0; value < kLimitedCheckPatterns.size(); ++value) {
        std::size_t node = 1;
        int64_t place = 10000000000000LL;
        for (int k = 0; k < 14; ++k, place /= 10) {
            int16_t& child =
                tree.children.at(node).at(static_cast<std::size_t>(kLimitedCheckPatterns[value] / place % 10));
            if (child == 0) {
                child = nodes++;
            }
            node = static_cast<std::size_t>(child);
        }
        tree.values.at(node) = static_cast<int8_t>(value);
    }
    return tree;
}

constexpr CheckTree kCheckTree = MakeCheckTree();

int CheckChild(int node, int modules) {
    return kCheckTree.children[static_cast<std::size_t>(node)][static_cast<std::size_t>(modules)];
}

// A check pattern's module widths less one, two bits each, first element highest.
constexpr int32_t CheckKey(int64_t pattern) {
    int32_t key = 0;
    for (int64_t place = 10000000000000LL; place > 0; place /= 10) {
        key = key * 4 + static_cast<int32_t>(pattern / place % 10) - 1;
    }
    return key;
}

// The check keys hashed without a collision (the multiplier was searched for), so that a key is a pattern's
// exactly when its slot holds it.
constexpr uint32_t kCheckKeyMultiplier = 0xff297d0fU;

constexpr std::size_t CheckKeySlot(int32_t key) {
    return static_cast<std::size_t>(static_cast<uint32_t>(key) * kCheckKeyMultiplier >> 23);
}

// Each slot's key (-1 for none) and the check value of its pattern.
struct CheckKeySlots {
    std::array<int32_t, 512> keys{};
    std::array<int8_t, 512> values{};
};

constexpr CheckKeySlots MakeCheckKeySlots() {
    CheckKeySlots slots;
    for (int32_t& slot : slots.keys) {
        slot = -1;
    }
    for (std::size_t value = 0; value < kLimitedCheckPatterns.size(); ++value) {
        const int32_t key = CheckKey(kLimitedCheckPatterns[value]);
        int32_t& slot = slots.keys[CheckKeySlot(key)];
        if (slot != -1) {
            throw "two check keys share a slot";
        }
        slot = key;
        slots.values[CheckKeySlot(key)] = static_cast<int8_t>(value);
    }
    return slots;
}

constexpr CheckKeySlots kCheckKeySlots = MakeCheckKeySlots();

bool IsCheckKey(int32_t key) {
    return kCheckKeySlots.keys[CheckKeySlot(key)] == key;
}

// The check value of a key that IsCheckKey takes.
int CheckKeyValue(int32_t key) {
    return kCheckKeySlots.values[CheckKeySlot(key)];
}

#if defined(__SSE2__)
// Runs are capped at this in the lanes, so that 36 times one fits in 16 bits; a window with a run above
// kCheckLaneTotal is read one at a time anyway.
constexpr int16_t kCheckRunCap = 910;
// A window of total t up to this keeps twice its scaled widths with their carries within -84 t .. 36 t (each
// element 1 to 3 modules), inside 16 bits.
constexpr int16_t kCheckLaneTotal = 390;

__m128i Load32(const int* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__m128i Load16(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store16(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The eight values from each of eight places, one place a lane: column m holds value m of every place.
struct LaneColumns {
    __m128i column[8];
};

// Written out: a loop here is left rolled, with its vectors in memory.
LaneColumns TransposeLanes(const int16_t* values, const uint32_t* at) {
    const __m128i p0 = _mm_unpacklo_epi16(Load16(values + at[0]), Load16(values + at[1]));
    const __m128i p1 = _mm_unpackhi_epi16(Load16(values + at[0]), Load16(values + at[1]));
    const __m128i p2 = _mm_unpacklo_epi16(Load16(values + at[2]), Load16(values + at[3]));
    const __m128i p3 = _mm_unpackhi_epi16(Load16(values + at[2]), Load16(values + at[3]));
    const __m128i p4 = _mm_unpacklo_epi16(Load16(values + at[4]), Load16(values + at[5]));
    const __m128i p5 = _mm_unpackhi_epi16(Load16(values + at[4]), Load16(values + at[5]));
    const __m128i p6 = _mm_unpacklo_epi16(Load16(values + at[6]), Load16(values + at[7]));
    const __m128i p7 = _mm_unpackhi_epi16(Load16(values + at[6]), Load16(values + at[7]));
    const __m128i q0 = _mm_unpacklo_epi32(p0, p2);
    const __m128i q1 = _mm_unpackhi_epi32(p0, p2);
    const __m128i q2 = _mm_unpacklo_epi32(p1, p3);
    const __m128i q3 = _mm_unpackhi_epi32(p1, p3);
    const __m128i q4 = _mm_unpacklo_epi32(p4, p6);
    const __m128i q5 = _mm_unpackhi_epi32(p4, p6);
    const __m128i q6 = _mm_unpacklo_epi32(p5, p7);
    const __m128i q7 = _mm_unpackhi_epi32(p5, p7);
    return {{_mm_unpacklo_epi64(q0, q4), _mm_unpackhi_epi64(q0, q4), _mm_unpacklo_epi64(q1, q5),
             _mm_unpackhi_epi64(q1, q5), _mm_unpacklo_epi64(q2, q6), _mm_unpackhi_epi64(q2, q6),
             _mm_unpacklo_epi64(q3, q7), _mm_unpackhi_epi64(q3, q7)}};
}
#endif

bool BothOdd(const int w[14]) {
    int odd = 0;
    int even = 0;
    for (int k = 0; k < 14; k += 2) {
        odd += w[k];
        even += w[k + 1];
    }
    return odd % 2 != 0 && even % 2 != 0;
}

} // namespace

CodeRSSLimited::CodeRSSLimited() : CodeAbstract() {}

CodeRSSLimited::CodeRSSLimited(int bandCount) : CodeAbstract(bandCount) {}

int CodeRSSLimited::FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) {
    ownLine.Forget();
    return FindFindersWith(ownLine, x, y, runCount, runs, angle, threshold, band);
}

int CodeRSSLimited::FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs,
                                    int angle, int threshold, int band) {
    const int s = runs[0] == 0 ? 2 : 0;
    if (s + 13 >= runCount) {
        return INT_MAX;
    }
    long long smallest = INT_MAX;
    for (const CheckWindow& window : FindCheckWindows(runs, s, runCount)) {
        const int i = window.start;
        const int64_t offset = lineWindows.LinePixelsBefore(runs, runCount, i);
        const int v = window.value;
        EdgeLine* leading = RegisterFinderAt(offset, x, y, runs, i, 14, angle, v, true, threshold, band);
        EdgeLine* trailing = RegisterFinderAt(offset, x, y, runs, i, 14, angle, v, false, threshold, band);
        if (leading != nullptr && trailing != nullptr) {
            if (!ContainsLine(leading->GetLinks(), trailing)) {
                leading->AddLink(trailing);
            }
            if (!ContainsLine(trailing->GetLinks(), leading)) {
                trailing->AddLink(leading);
            }
        }
        smallest = std::min(smallest, window.total);
    }
    return static_cast<int>(smallest);
}

int CodeRSSLimited::CheckWindowValue(const int* runs, int start, long long t) {
    return t > 0 && EndsInNarrowPairOfPositive(runs[start + 12], runs[start + 13], t)
               ? DecodeCheckPattern(runs, start, t)
               : -1;
}

std::span<const CodeRSSLimited::CheckWindow> CodeRSSLimited::FindCheckWindows(const int* runs, int s, int runCount) {
    // Fewer than 14 runs from s hold no window; the count below would round up to one.
    if (runCount - 14 - s < 0) {
        return {};
    }
    const std::size_t count = static_cast<std::size_t>((runCount - 14 - s) / 2 + 1);
    if (windows.size() < count) {
        windows.resize(count);
    }
#if defined(__SSE2__)
    if (VectorPaths()) {
        return {windows.data(), FindCheckWindowsInLanes(runs, s, count)};
    }
#endif
    std::size_t found = 0;
    for (std::size_t w = 0; w < count; ++w) {
        found = ReadCheckWindow(runs, s, w, found);
    }
    return {windows.data(), found};
}

std::size_t CodeRSSLimited::TakeCheckWindow(int s, std::size_t w, int value, long long total, std::size_t found) {
    if (value >= 0) {
        windows[found++] = {s + 2 * static_cast<int>(w), value, total};
    }
    return found;
}

std::size_t CodeRSSLimited::ReadCheckWindow(const int* runs, int s, std::size_t w, std::size_t found) {
    const int start = s + 2 * static_cast<int>(w);
    long long total = 0;
    for (int k = start; k < start + 14; ++k) {
        total += runs[k];
    }
    return TakeCheckWindow(s, w, CheckWindowValue(runs, start, total), total, found);
}

#if defined(__SSE2__)
std::size_t CodeRSSLimited::FindCheckWindowsInLanes(const int* runs, int s, std::size_t count) {
    std::size_t found = 0;
    const auto take = [&](std::size_t w, int value, long long total) {
        found = TakeCheckWindow(s, w, value, total, found);
    };
    const auto readOne = [&](std::size_t w) { found = ReadCheckWindow(runs, s, w, found); };
    // Window w reads the lane copies at w to w + 6; a block of eight reads up to 13 past its first window.
    const std::size_t filled = count + 6;
    const std::size_t size = count + 13;
    if (evenRuns.size() < size) {
        evenRuns.resize(size);
        oddRuns.resize(size);
        pairSums.resize(size);
    }
    int16_t* even = evenRuns.data();
    int16_t* odd = oddRuns.data();
    int16_t* pairs = pairSums.data();
    const __m128i cap = _mm_set1_epi16(kCheckRunCap);
    const __m128i times36 = _mm_set1_epi16(36);
    __m128i sign = _mm_setzero_si128();
    std::size_t j = 0;
    for (; j + 8 <= filled; j += 8) {
        const int* from = runs + s + 2 * j;
        const __m128i a0 = Load32(from);
        const __m128i a1 = Load32(from + 4);
        const __m128i a2 = Load32(from + 8);
        const __m128i a3 = Load32(from + 12);
        sign = _mm_or_si128(sign, _mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3)));
        // Runs 0 to 7 and 8 to 15 in 16 bits, at most the cap, then split by the parity of their index.
        const __m128i low = _mm_min_epi16(_mm_packs_epi32(a0, a1), cap);
        const __m128i high = _mm_min_epi16(_mm_packs_epi32(a2, a3), cap);
        const __m128i e =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
        const __m128i o = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
        Store16(even + j, _mm_mullo_epi16(e, times36));
        Store16(odd + j, _mm_mullo_epi16(o, times36));
        Store16(pairs + j, _mm_add_epi16(e, o));
    }
    int tailSign = 0;
    for (; j < filled; ++j) {
        const int e = runs[static_cast<std::size_t>(s) + 2 * j];
        const int o = runs[static_cast<std::size_t>(s) + 2 * j + 1];
        tailSign |= e | o;
        const int16_t e16 = static_cast<int16_t>(std::min(e, static_cast<int>(kCheckRunCap)));
        const int16_t o16 = static_cast<int16_t>(std::min(o, static_cast<int>(kCheckRunCap)));
        even[j] = static_cast<int16_t>(36 * e16);
        odd[j] = static_cast<int16_t>(36 * o16);
        pairs[j] = static_cast<int16_t>(e16 + o16);
    }
    if (tailSign < 0 || _mm_movemask_ps(_mm_castsi128_ps(sign)) != 0) {
        for (std::size_t w = 0; w < count; ++w) {
            readOne(w);
        }
        return found;
    }
    for (; j < size; ++j) {
        even[j] = 0;
        odd[j] = 0;
        pairs[j] = 0;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i laneLimit = _mm_set1_epi16(kCheckLaneTotal);
    const __m128i lastTwo = _mm_set1_epi16(15);
    const __m128i narrowLow = _mm_set1_epi16(72);
    // Most windows fail one of two tests that take no rounding: their last two runs must make a narrow pair, and
    // their first element must round to one or two modules, as every check pattern's does (else its key is none).
    // Only the windows that pass, and those whose total leaves the lanes, are rounded, eight at a time.
    if (totals.size() < count + 8) {
        totals.resize(count + 8);
        screened.resize(count + 7);
    }
    std::size_t passed = 0;
    for (std::size_t w = 0; w < count; w += 8) {
        const int16_t* p = pairs + w;
        const __m128i t = _mm_add_epi16(
            _mm_add_epi16(_mm_add_epi16(Load16(p), Load16(p + 1)), _mm_add_epi16(Load16(p + 2), Load16(p + 3))),
            _mm_add_epi16(_mm_add_epi16(Load16(p + 4), Load16(p + 5)), Load16(p + 6)));
        Store16(totals.data() + w, t);
        const __m128i t2 = _mm_add_epi16(t, t);
        const __m128i t3 = _mm_add_epi16(t2, t);
        // The narrow pair, 24 (run + 1) > t and 12 run <= t, in 36 times the runs: 72 (run + 1) > 3 t and
        // 36 run <= 3 t; a first element of at most two modules, 36 run <= 5 t.
        __m128i keep =
            _mm_andnot_si128(_mm_cmpgt_epi16(Load16(even + w), _mm_add_epi16(t3, t2)), _mm_cmpgt_epi16(t, zero));
        for (const __m128i run : {Load16(even + w + 6), Load16(odd + w + 6)}) {
            keep = _mm_and_si128(
                keep, _mm_andnot_si128(_mm_cmpgt_epi16(run, t3),
                                       _mm_cmpgt_epi16(_mm_add_epi16(_mm_add_epi16(run, run), narrowLow), t3)));
        }
        const unsigned valid = count - w >= 8 ? 0x5555U : ((1U << (2 * (count - w))) - 1) & 0x5555U;
        unsigned lanes =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(keep, _mm_cmpgt_epi16(t, laneLimit)))) & valid;
        for (; lanes != 0; lanes &= lanes - 1) {
            screened[passed++] = static_cast<uint32_t>(w) + static_cast<uint32_t>(std::countr_zero(lanes) / 2);
        }
    }
    // A short last group repeats its last window in the spare lanes, which are not read.
    for (std::size_t k = 0; k < 7 && passed > 0; ++k) {
        screened[passed + k] = screened[passed - 1];
    }
    for (std::size_t g = 0; g < passed; g += 8) {
        const std::size_t n = std::min<std::size_t>(8, passed - g);
        const uint32_t* at = screened.data() + g;
        const int16_t* total = totals.data();
        const __m128i t = _mm_set_epi16(total[at[7]], total[at[6]], total[at[5]], total[at[4]], total[at[3]],
                                        total[at[2]], total[at[1]], total[at[0]]);
        const __m128i t2 = _mm_add_epi16(t, t);
        const __m128i t3 = _mm_add_epi16(t2, t);
        const __m128i t5 = _mm_add_epi16(t3, t2);
        const LaneColumns evens = TransposeLanes(even, at);
        const LaneColumns odds = TransposeLanes(odd, at);
        // RoundCheckElement on each element in twice its scale (36 run and twice the carry), the module widths
        // less one in two bits each, first element highest: elements 0 to 6 in one key, 7 to 13 in the other.
        __m128i carry = zero;
        // The next carry after the element whose scaled width with the carry is y.
        const auto carryAfter = [&](__m128i y, __m128i over3, __m128i over5) {
            return _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(y, t2), _mm_and_si128(over3, t2)),
                                 _mm_and_si128(over5, t2));
        };
        const auto element = [&](__m128i run, __m128i key) {
            const __m128i y = _mm_add_epi16(run, carry);
            const __m128i over3 = _mm_cmpgt_epi16(y, t3);
            const __m128i over5 = _mm_cmpgt_epi16(y, t5);
            carry = carryAfter(y, over3, over5);
            return _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(key, 2), over3), over5);
        };
        const __m128i* e = evens.column;
        const __m128i* o = odds.column;
        const __m128i first = element(
            e[3], element(o[2], element(e[2], element(o[1], element(e[1], element(o[0], element(e[0], zero)))))));
        const __m128i second = element(
            o[6], element(e[6], element(o[5], element(e[5], element(o[4], element(e[4], element(o[3], zero)))))));
        // Every pattern has 18 modules, so leaves no carry, and ends in two of one module.
        const __m128i candidate =
            _mm_and_si128(_mm_cmpeq_epi16(carry, zero), _mm_cmpeq_epi16(_mm_and_si128(second, lastTwo), zero));
        const unsigned valid = ((1U << (2 * n)) - 1) & 0x5555U;
        const unsigned outside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(t, laneLimit))) & valid;
        unsigned lanes = (static_cast<unsigned>(_mm_movemask_epi8(candidate)) & valid) | outside;
        if (lanes == 0) {
            continue;
        }
        alignas(16) int16_t firstKeys[8];
        alignas(16) int16_t secondKeys[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(firstKeys), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(secondKeys), second);
        const auto keyOf = [&](int bit) {
            const std::size_t lane = static_cast<std::size_t>(bit / 2);
            return static_cast<int32_t>(firstKeys[lane] << 14 | secondKeys[lane]);
        };
        unsigned keyed = 0;
        for (unsigned inside = lanes & ~outside; inside != 0; inside &= inside - 1) {
            const int bit = std::countr_zero(inside);
            keyed |= static_cast<unsigned>(IsCheckKey(keyOf(bit))) << bit;
        }
        if (keyed != 0) {
            // A window whose widths make a pattern reads as one unless a run is rejected, as CheckElementModules
            // rejects it: in 36 times the run R and twice its scaled width Y, 72 (run + 1) <= 3 t, R > 9 t,
            // Y <= -2 t or Y > 9 t.
            const __m128i t9 = _mm_add_epi16(_mm_add_epi16(t3, t3), t3);
            const __m128i belowY = _mm_sub_epi16(zero, t2);
            __m128i good = _mm_cmpeq_epi16(zero, zero);
            __m128i bad = zero;
            carry = zero;
            const auto test = [&](__m128i run) {
                const __m128i y = _mm_add_epi16(run, carry);
                good = _mm_and_si128(
                    good, _mm_and_si128(_mm_cmpgt_epi16(_mm_add_epi16(_mm_add_epi16(run, run), narrowLow), t3),
                                        _mm_cmpgt_epi16(y, belowY)));
                bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpgt_epi16(run, t9), _mm_cmpgt_epi16(y, t9)));
                carry = carryAfter(y, _mm_cmpgt_epi16(y, t3), _mm_cmpgt_epi16(y, t5));
            };
            // Written out: a loop here is left rolled.
            test(e[0]);
            test(o[0]);
            test(e[1]);
            test(o[1]);
            test(e[2]);
            test(o[2]);
            test(e[3]);
            test(o[3]);
            test(e[4]);
            test(o[4]);
            test(e[5]);
            test(o[5]);
            test(e[6]);
            test(o[6]);
            keyed &= static_cast<unsigned>(_mm_movemask_epi8(good)) & ~static_cast<unsigned>(_mm_movemask_epi8(bad));
        }
        for (lanes = outside | keyed; lanes != 0; lanes &= lanes - 1) {
            const int bit = std::countr_zero(lanes);
            const std::size_t lane = static_cast<std::size_t>(bit / 2);
            if ((outside >> bit & 1U) != 0) {
                readOne(at[lane]);
            } else {
                take(at[lane], CheckKeyValue(keyOf(bit)), total[at[lane]]);
            }
        }
    }
    return found;
}
#endif

int CodeRSSLimited::DecodeCheckPattern(const int* runs, int i) {
    long long t = 0;
    for (int k = 0; k < 14; ++k) {
        t += runs[i + k];
    }
    return DecodeCheckPattern(runs, i, t);
}

int CodeRSSLimited::DecodeCheckPattern(const int* runs, int i, long long t) {
    if (t <= 0) {
        return -1;
    }
    int node = 1;
    long long carry = 0;
    for (int k = 0; k < 14; ++k) {
        node = CheckChild(node, CheckElementModules(runs[i + k], t, carry));
        if (node == 0) {
            return -1;
        }
    }
    return kCheckTree.values[static_cast<std::size_t>(node)];
}

void CodeRSSLimited::WidthsFromEdgeSums(int modules, const int e[12], int w[14]) {
    w[0] = 1;
    for (int k = 0; k < 12; ++k) {
        w[k + 1] = e[k] - w[k];
    }
    w[13] = modules - 1 - (e[1] + e[3] + e[5] + e[7] + e[9] + e[11]);
    const int mn = std::min({std::min(w[1], 10), w[3], w[5], w[7], w[9], w[11], w[13]});
    if (mn != 1) {
        for (int k = 0; k < 14; k += 2) {
            w[k] += mn - 1;
            w[k + 1] -= mn - 1;
        }
    }
}

int CodeRSSLimited::DecodeCharacter(int modules, bool leftCharacter, const int widths[14]) {
    long long total = 0;
    for (int k = 0; k < 14; ++k) {
        total += widths[k];
    }
    if (total <= 0 || modules <= 0 || total > INT_MAX / (2LL * modules)) {
        return -1;
    }
    const long long u = total;
    int e[12];
    for (int k = 0; k < 12; ++k) {
        const long long scaled = static_cast<long long>(modules) * (widths[k] + widths[k + 1]);
        e[k] = static_cast<int>(scaled / u + (scaled % u > u / 2 ? 1 : 0));
        if (e[k] < 2 || e[k] > 9) {
            return -1;
        }
    }
    int w[14];
    WidthsFromEdgeSums(modules, e, w);
    if (!BothOdd(w)) {
        WidthsFromTotal(modules, widths, 14, w);
        if (!BothOdd(w)) {
            return -1;
        }
    }
    int odd[7];
    int even[7];
    int oddTotal = 0;
    for (int k = 0; k < 7; ++k) {
        odd[k] = w[2 * k];
        even[k] = w[2 * k + 1];
        oddTotal += odd[k];
    }
    const auto group = std::find_if(kLimitedGroups.begin(), kLimitedGroups.end(),
                                    [&](const DataBarGroup& g) { return g.oddModules == oddTotal; });
    if (group == kLimitedGroups.end()) {
        return -1;
    }
    const int oddValue = DataBarValue(odd, 7, group->widestOdd, !group->narrowOdd);
    const int evenValue = DataBarValue(even, 7, group->widestEven, !group->narrowEven);
    // Width sets ranked past the group's count would alias another character's value.
    if (oddValue < 0 || oddValue >= group->oddSets || evenValue < 0 || evenValue >= group->evenSets) {
        return -1;
    }
    const int value = group->evenSets * oddValue + evenValue + group->firstValue;
    long long weighted = 0;
    for (int k = 0; k < 14; ++k) {
        weighted += static_cast<long long>(w[k]) * kLimitedWeights[static_cast<size_t>(leftCharacter ? k : 14 + k)];
    }
    return value * 100 + static_cast<int>((weighted % 89 + 89) % 89);
}

int CodeRSSLimited::DecodeEdgePair(int*, EdgeLine* leading, EdgeLine* trailing) {
    const int a = leading->GetCharacterValue();
    const int b = trailing->GetCharacterValue();
    const int check = (a % 100 + b % 100) % 89;
    if (check != leading->GetPatternCode() || check != trailing->GetPatternCode()) {
        return 0;
    }
    long long v = static_cast<long long>(a / 100) * 2013571LL + b / 100;
    if (v > 2015133531095LL) {
        linkageFlag = 126;
        v -= 2015133531096LL;
    }
    AppendResult(
        std::make_unique<DecodedBarcode>(std::to_string(v), 15, -1, leading, trailing, 0.0, GetSymbologyIndex(), 2));
    return 1;
}

std::string CodeRSSLimited::FormatText(const std::string& text) {
    return GtinElementString(text, linkageFlag != 0);
}

void CodeRSSLimited::ValidateResults() {
    CodeAbstract::ValidateResults();
    for (const auto& record : Results()) {
        if (record->GetStartEdge() != nullptr && record->GetEndEdge() != nullptr) {
            AdjustResultEdges(*record->GetStartEdge(), *record->GetEndEdge());
        }
    }
}

void CodeRSSLimited::AdjustResultEdges(EdgeLine& start, EdgeLine& end) {
    if (start.GetSegment() != nullptr && end.GetSegment() != nullptr) {
        start.ExtendToCover(end);
        end.ExtendToCover(start);
    }
    MoveEdgeOutward(start, true);
    MoveEdgeOutward(end, false);
}

void CodeRSSLimited::MoveEdgeOutward(EdgeLine& line, bool towardStart) {
    const auto [dx, dy] = line.ShiftAcross(28 * line.Width() / 18);
    if (towardStart) {
        line.Shift(-dx, -dy);
    } else {
        line.Shift(dx, dy);
    }
}

bool CodeRSSLimited::ContainsLine(const std::vector<EdgeLine*>& list, const EdgeLine* line) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

} // namespace dravel
