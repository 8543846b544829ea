#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Solvaren {

// (value * factor + addend) mod 929 of three residues held in floats, in integers: the portable twin of the lanes
// below, and what they compute.
inline float MulAddPDF417(float value, float factor, float addend) {
    return static_cast<float>((static_cast<int>(value) * static_cast<int>(factor) + static_cast<int>(addend)) % 929);
}

#if defined(__SSE2__)
// Four GF(929) residues at a time in SSE2 float lanes, for the correctors' loops whose lanes are independent.
// A residue times a residue plus a residue stays below 2^20, so a float holds every such value exactly; the
// quotient by 929 from one multiplication by the rounded inverse is exact or one too small (only at exact
// multiples of 929, whose distance to the next integer quotient is far larger than the rounding error), so
// one comparison finishes the reduction.

// x mod 929 for every lane, x a whole number in 0 .. 929 * 929 + 928.
inline __m128 ReducePDF417Lanes(__m128 x) {
    const __m128 field = _mm_set1_ps(929.0f);
    const __m128 quotient = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.0f / 929.0f))));
    const __m128 rest = _mm_sub_ps(x, _mm_mul_ps(quotient, field));
    return _mm_sub_ps(rest, _mm_and_ps(_mm_cmpge_ps(rest, field), field));
}

// (value * factor + addend) mod 929 for every lane, all three residues.
inline __m128 MulAddPDF417Lanes(__m128 value, __m128 factor, __m128 addend) {
    return ReducePDF417Lanes(_mm_add_ps(_mm_mul_ps(value, factor), addend));
}
#endif

} // namespace Solvaren
