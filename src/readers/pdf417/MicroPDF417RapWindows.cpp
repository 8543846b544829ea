#include "readers/pdf417/MicroPDF417RapWindows.h"

#include "readers/pdf417/MicroPDF417Elements.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <emmintrin.h>

namespace Solvaren {
namespace {

int AddressOfWindow(const int32_t* even, const int32_t* odd, std::size_t w, bool leadingEdge) noexcept {
    const int64_t edges[7] = {even[w], odd[w], even[w + 1], odd[w + 1], even[w + 2], odd[w + 2], even[w + 3]};
    return MicroPDF417RapAddressOfEdges(edges, leadingEdge);
}

__m128i Load(const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times 5, by a shift and an add (SSE2 has no 32-bit multiply).
__m128i Times5(__m128i x) {
    return _mm_add_epi32(_mm_slli_epi32(x, 2), x);
}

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

// With total the window's width and p a pair of runs, 20 p is compared with 5, 7, 9, 11 and 13 total as the
// portable form does. Its lower limit, 20 p below 2.8 total truncated, is 50 p + 3 <= 7 total in integers: 20 p is
// even and the truncation only ever lowers 14 total / 5 by an odd amount below it.
std::size_t FindMicroPDF417RapWindowSse2(const int32_t* even, const int32_t* odd, std::size_t windows, std::size_t from,
                                         bool leadingEdge, int* address) noexcept {
    const uint8_t* map = MicroPDF417RapMaps[leadingEdge ? 0 : 1].values.data();
    const __m128i four = _mm_set1_epi32(4);
    const __m128i two = _mm_set1_epi32(2);
    std::size_t w = from;
    for (; w + 4 <= windows; w += 4) {
        const __m128i e0 = Load(even + w);
        const __m128i e1 = Load(even + w + 1);
        const __m128i e2 = Load(even + w + 2);
        const __m128i e3 = Load(even + w + 3);
        const __m128i o0 = Load(odd + w);
        const __m128i o1 = Load(odd + w + 1);
        const __m128i o2 = Load(odd + w + 2);
        const __m128i total = _mm_sub_epi32(e3, e0);
        const __m128i total2 = _mm_add_epi32(total, total);
        const __m128i t5 = Times5(total);
        const __m128i t7 = _mm_add_epi32(t5, total2);
        const __m128i t9 = _mm_add_epi32(t7, total2);
        const __m128i t11 = _mm_add_epi32(t9, total2);
        const __m128i t13 = _mm_add_epi32(t11, total2);
        const __m128i low = _mm_sub_epi32(t7, two);
        __m128i ok = _mm_set1_epi32(-1);
        __m128i index = _mm_setzero_si128();
        for (const __m128i pair : {_mm_sub_epi32(e1, e0), _mm_sub_epi32(o1, o0), _mm_sub_epi32(e2, e1),
                                   _mm_sub_epi32(o2, o1), _mm_sub_epi32(e3, e2)}) {
            const __m128i p5 = Times5(pair);
            const __m128i p10 = _mm_add_epi32(p5, p5);
            const __m128i p20 = _mm_add_epi32(p10, p10);
            const __m128i p50 = Times5(p10);
            ok = _mm_and_si128(ok, _mm_andnot_si128(_mm_cmpgt_epi32(low, p50), _mm_cmpgt_epi32(t13, p20)));
            // Each threshold above 20 p takes one from the digit's 4.
            const __m128i below = _mm_add_epi32(_mm_add_epi32(_mm_cmpgt_epi32(t5, p20), _mm_cmpgt_epi32(t7, p20)),
                                                _mm_add_epi32(_mm_cmpgt_epi32(t9, p20), _mm_cmpgt_epi32(t11, p20)));
            index = _mm_add_epi32(Times5(index), _mm_add_epi32(four, below));
        }
        const int lanes = _mm_movemask_ps(_mm_castsi128_ps(ok));
        if (lanes == 0) {
            continue;
        }
        alignas(16) int32_t indexes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(indexes), index);
        for (int lane = 0; lane < 4; ++lane) {
            const int pattern = (lanes >> lane & 1) != 0 ? map[indexes[lane]] : 0;
            if (pattern != 0 && pattern <= kMicroPDF417RapPatternCount / 2) {
                *address = pattern;
                return w + static_cast<std::size_t>(lane);
            }
        }
    }
    return FindMicroPDF417RapWindowPortable(even, odd, windows, w, leadingEdge, address);
}

} // namespace Solvaren
