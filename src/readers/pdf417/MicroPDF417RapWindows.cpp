#include "readers/pdf417/MicroPDF417RapWindows.h"

#include "readers/pdf417/MicroPDF417Elements.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Solvaren {
namespace {

int AddressOfWindow(const int32_t* even, const int32_t* odd, std::size_t w, bool leadingEdge) noexcept {
    const int64_t edges[7] = {even[w], odd[w], even[w + 1], odd[w + 1], even[w + 2], odd[w + 2], even[w + 3]};
    return MicroPDF417RapAddressOfEdges(edges, leadingEdge);
}

// The windows from w on that the portable search finds, appended from found on; gives the new count.
std::size_t FindRapWindowsOneByOne(const int32_t* even, const int32_t* odd, std::size_t windows, std::size_t w,
                                   bool leadingEdge, int32_t* foundWindows, int32_t* foundAddresses,
                                   std::size_t found) noexcept {
    int address = 0;
    for (; (w = FindMicroPDF417RapWindowPortable(even, odd, windows, w, leadingEdge, &address)) < windows; ++w) {
        foundWindows[found] = static_cast<int32_t>(w);
        foundAddresses[found] = address;
        ++found;
    }
    return found;
}

#if defined(__SSE2__)

__m128i Load(const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 32-bit and 16-bit lanes for the same test: four windows of any width, or eight narrower than kNarrowTotal.
struct Lanes32 {
    static constexpr int kCount = 4;
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    static __m128i Times4(__m128i a) { return _mm_slli_epi32(a, 2); }
    static __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
    static __m128i Splat(int v) { return _mm_set1_epi32(v); }
    // Run pair b - a of each window from w.
    static __m128i Pairs(const int32_t* a, const int32_t* b, std::size_t w) { return Sub(Load(b + w), Load(a + w)); }
    // One bit a lane.
    static unsigned Mask(__m128i ok) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ok))); }
    static constexpr int kMaskStep = 1;
};

struct Lanes16 {
    static constexpr int kCount = 8;
    static __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i Times4(__m128i a) { return _mm_slli_epi16(a, 2); }
    static __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }
    static __m128i Splat(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
    static __m128i Pairs(const int32_t* a, const int32_t* b, std::size_t w) {
        return _mm_packs_epi32(Lanes32::Pairs(a, b, w), Lanes32::Pairs(a, b, w + 4));
    }
    // The low one of each lane's two bits.
    static unsigned Mask(__m128i ok) { return static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0x5555u; }
    static constexpr int kMaskStep = 2;
};

// Windows narrower than this are tested in 16-bit lanes: 50 times a pair of runs stays below 2^15.
constexpr int32_t kNarrowTotal = 655;

// With total the window's width and p a pair of runs, 20 p is compared with 5, 7, 9, 11 and 13 total as the
// portable form does. Its lower limit, 20 p below 2.8 total truncated, is 50 p + 3 <= 7 total in integers: 20 p is
// even and the truncation only ever lowers 14 total / 5 by an odd amount below it.
// Tests the windows from w, total their widths: writes those that read as a row address to foundWindows and their
// addresses to foundAddresses, and gives how many.
// Lanes whose bits of L::Mask are clear in laneMask are set aside.
template <typename L>
std::size_t FindInLanes(const int32_t* even, const int32_t* odd, std::size_t w, __m128i total, const uint8_t* map,
                        int32_t* foundWindows, int32_t* foundAddresses, unsigned laneMask = ~0u) noexcept {
    // x times 5, by a shift and an add (SSE2 has no 32-bit multiply).
    const auto times5 = [](__m128i x) { return L::Add(L::Times4(x), x); };
    const __m128i total2 = L::Add(total, total);
    const __m128i t5 = times5(total);
    const __m128i t7 = L::Add(t5, total2);
    const __m128i t9 = L::Add(t7, total2);
    const __m128i t11 = L::Add(t9, total2);
    const __m128i t13 = L::Add(t11, total2);
    const __m128i low = L::Sub(t7, L::Splat(2));
    const __m128i four = L::Splat(4);
    __m128i ok = L::Splat(-1);
    __m128i index = _mm_setzero_si128();
    for (const __m128i pair : {L::Pairs(even, even + 1, w), L::Pairs(odd, odd + 1, w), L::Pairs(even + 1, even + 2, w),
                               L::Pairs(odd + 1, odd + 2, w), L::Pairs(even + 2, even + 3, w)}) {
        const __m128i p5 = times5(pair);
        const __m128i p10 = L::Add(p5, p5);
        const __m128i p20 = L::Add(p10, p10);
        const __m128i p50 = times5(p10);
        ok = _mm_and_si128(ok, _mm_andnot_si128(L::Greater(low, p50), L::Greater(t13, p20)));
        // Each threshold above 20 p takes one from the digit's 4.
        const __m128i below =
            L::Add(L::Add(L::Greater(t5, p20), L::Greater(t7, p20)), L::Add(L::Greater(t9, p20), L::Greater(t11, p20)));
        index = L::Add(times5(index), L::Add(four, below));
    }
    unsigned lanes = L::Mask(ok) & laneMask;
    if (lanes == 0) {
        return 0;
    }
    // Indexes are below 5^5 in either lane width; read as 16-bit halves, lane k of 32 bits is half 2 k.
    alignas(16) uint16_t indexes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(indexes), index);
    std::size_t found = 0;
    // Most windows fail, so only the lanes that passed are visited, lowest first.
    for (; lanes != 0; lanes &= lanes - 1) {
        const int lane = std::countr_zero(lanes) / L::kMaskStep;
        const int pattern = map[indexes[lane * (8 / L::kCount)]];
        if (pattern != 0 && pattern <= kMicroPDF417RapPatternCount / 2) {
            foundWindows[found] = static_cast<int32_t>(w + static_cast<std::size_t>(lane));
            foundAddresses[found] = pattern;
            ++found;
        }
    }
    return found;
}

std::size_t FindRapWindowsInLanes(const int32_t* even, const int32_t* odd, std::size_t windows, std::size_t from,
                                  bool leadingEdge, int32_t* foundWindows, int32_t* foundAddresses) noexcept {
    const uint8_t* map = MicroPDF417RapMaps[leadingEdge ? 0 : 1].values.data();
    const __m128i wide = _mm_set1_epi16(kNarrowTotal - 1);
    std::size_t found = 0;
    std::size_t w = from;
    for (; w + 8 <= windows; w += 8) {
        const __m128i low = Lanes32::Pairs(even, even + 3, w);
        const __m128i high = Lanes32::Pairs(even, even + 3, w + 4);
        // Widths past 2^15 saturate, and so count as wide.
        const __m128i total = _mm_packs_epi32(low, high);
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(total, wide)) == 0) {
            found += FindInLanes<Lanes16>(even, odd, w, total, map, foundWindows + found, foundAddresses + found);
        } else {
            found += FindInLanes<Lanes32>(even, odd, w, low, map, foundWindows + found, foundAddresses + found);
            found += FindInLanes<Lanes32>(even, odd, w + 4, high, map, foundWindows + found, foundAddresses + found);
        }
    }
    // The last windows go in four lanes too, those past the end set aside: they read the edges after the last.
    for (; w < windows; w += 4) {
        const unsigned laneMask = windows - w >= 4 ? 0xFu : (1u << (windows - w)) - 1;
        found += FindInLanes<Lanes32>(even, odd, w, Lanes32::Pairs(even, even + 3, w), map, foundWindows + found,
                                      foundAddresses + found, laneMask);
    }
    return found;
}
#endif

} // namespace

std::size_t FindMicroPDF417RapWindowPortable(const int32_t* even, const int32_t* odd, std::size_t windows,
                                             std::size_t from, bool leadingEdge, int* address) noexcept {
    for (std::size_t w = from; w < windows; ++w) {
        const int found = AddressOfWindow(even, odd, w, leadingEdge);
        if (found != 0) {
            *address = found;
            return w;
        }
    }
    return windows;
}

void SplitMicroPDF417RapEdges(const int32_t* edges, std::size_t pairs, int32_t unit, int32_t* even, int32_t* odd,
                              bool vectorPaths) noexcept {
    std::size_t j = 0;
#if defined(__SSE2__)
    if (vectorPaths) {
        const __m128i shift = _mm_cvtsi32_si128(unit == 2 ? 1 : 0);
        for (; j + 4 <= pairs; j += 4) {
            const __m128 low = _mm_castsi128_ps(Load(edges + 2 * j));
            const __m128 high = _mm_castsi128_ps(Load(edges + 2 * j + 4));
            const __m128i evens = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i odds = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(even + j), _mm_sll_epi32(evens, shift));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + j), _mm_sll_epi32(odds, shift));
        }
    }
#else
    static_cast<void>(vectorPaths);
#endif
    for (; j < pairs; ++j) {
        even[j] = unit * edges[2 * j];
        odd[j] = unit * edges[2 * j + 1];
    }
}

std::size_t FindMicroPDF417RapWindows(const int32_t* even, const int32_t* odd, std::size_t windows, std::size_t from,
                                      bool leadingEdge, int32_t* foundWindows, int32_t* foundAddresses,
                                      bool vectorPaths) noexcept {
#if defined(__SSE2__)
    if (vectorPaths) {
        return FindRapWindowsInLanes(even, odd, windows, from, leadingEdge, foundWindows, foundAddresses);
    }
#else
    static_cast<void>(vectorPaths);
#endif
    return FindRapWindowsOneByOne(even, odd, windows, from, leadingEdge, foundWindows, foundAddresses, 0);
}

} // namespace Solvaren
