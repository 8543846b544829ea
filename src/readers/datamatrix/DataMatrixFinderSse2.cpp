#include "readers/datamatrix/DataMatrixFinder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

// The vector passes: each works on 16 plane bytes at a time and gives exactly the bytes of its portable twin.
namespace DataMatrixFinderPasses {

namespace {

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

} // namespace

void ExpandRowSse2(const tagBITMAP& image, int y, uint8_t* out, int stride) {
    const bool inkIsZero = (image.bmType & kBitmapPolarity) != 0;
    const __m128i bits =
        _mm_setr_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
    const __m128i one = _mm_set1_epi8(1);
    const int bytes = stride / 8;
    const uint8_t* in = image.bmBits + static_cast<std::ptrdiff_t>(y) * image.bmWidthBytes;
    // Ink becomes 0 and background 1.
    const auto decide = [&](__m128i spread) {
        const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
        return inkIsZero ? _mm_and_si128(set, one) : _mm_andnot_si128(set, one);
    };
    int i = 0;
    // Sixteen image bytes at a time: each byte is repeated eight times by unpacking it with itself three times,
    // two bytes to a vector.
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = Load(in + i);
        // Eight bytes, each twice, into 64 plane bytes.
        const auto expandEight = [&decide](__m128i pairs, uint8_t* to) {
            const __m128i low = _mm_unpacklo_epi16(pairs, pairs);
            const __m128i high = _mm_unpackhi_epi16(pairs, pairs);
            Store(to, decide(_mm_unpacklo_epi32(low, low)));
            Store(to + 16, decide(_mm_unpackhi_epi32(low, low)));
            Store(to + 32, decide(_mm_unpacklo_epi32(high, high)));
            Store(to + 48, decide(_mm_unpackhi_epi32(high, high)));
        };
        expandEight(_mm_unpacklo_epi8(x, x), out + 8 * i);
        expandEight(_mm_unpackhi_epi8(x, x), out + 8 * i + 64);
    }
    for (; i < bytes; i += 2) {
        const uint8_t second = i + 1 < bytes ? in[i + 1] : 0;
        const __m128i spread = _mm_set_epi64x(static_cast<int64_t>(second * 0x0101010101010101ull),
                                              static_cast<int64_t>(in[i] * 0x0101010101010101ull));
        const __m128i value = decide(spread);
        if (i + 1 < bytes) {
            Store(out + 8 * i, value);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * i), value);
        }
    }
}

namespace {

// The mask of the 16 bytes from p whose re-decision would flip them now: fewer than four equal neighbours, each
// counting -1. Written out, since the compiler keeps a loop over the offsets rolled.
inline __m128i WouldFlip(const uint8_t* p, int stride) {
    const __m128i centre = Load(p);
    const uint8_t* above = p - stride;
    const uint8_t* below = p + stride;
    const __m128i a =
        _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(Load(above - 1), centre), _mm_cmpeq_epi8(Load(above), centre)),
                     _mm_add_epi8(_mm_cmpeq_epi8(Load(above + 1), centre), _mm_cmpeq_epi8(Load(p - 1), centre)));
    const __m128i b =
        _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(Load(p + 1), centre), _mm_cmpeq_epi8(Load(below - 1), centre)),
                     _mm_add_epi8(_mm_cmpeq_epi8(Load(below), centre), _mm_cmpeq_epi8(Load(below + 1), centre)));
    return _mm_cmpgt_epi8(_mm_add_epi8(a, b), _mm_set1_epi8(-4));
}

// The flips of the block at p whose re-decisions would change a byte as the bytes stand now. Byte k of the block
// re-decides k - 2 of its row and k - 2 to k of the row above; bits 16 and 17 of the row above are its bytes 14
// and 15.
inline uint32_t ChangingFlips(const uint8_t* p, uint32_t flips, int stride) {
    const uint32_t row = static_cast<uint32_t>(_mm_movemask_epi8(WouldFlip(p - 2, stride)));
    uint32_t above = static_cast<uint32_t>(_mm_movemask_epi8(WouldFlip(p - stride - 2, stride)));
    // Bits 16 and 17 matter only to flips of bytes 14 and 15.
    if ((flips & 0xC000u) != 0) {
        above |= (static_cast<uint32_t>(_mm_movemask_epi8(WouldFlip(p - stride, stride))) >> 14) << 16;
    }
    return flips & (row | above | above >> 1 | above >> 2);
}

// The re-decisions of the flips from the lowest set bit of flips on, the first of which changes a byte (all four
// re-decided bytes lying in the cleaned rows). Each flip whose re-decisions change a byte is taken alone; those
// between that change nothing, as the bytes then stand, are passed over.
[[gnu::noinline]] void RedecideChangingFlips(uint8_t* p, uint32_t flips, int stride, const uint8_t* lowest) {
    uint32_t found = flips & -flips;
    while (found != 0) {
        const uint32_t first = found & -found;
        RedecideBeforeFlips(p, first, stride, lowest);
        flips &= ~(first | (first - 1));
        found = flips != 0 ? ChangingFlips(p, flips, stride) : 0;
    }
}

} // namespace

void CleanSse2(uint8_t* block, std::ptrdiff_t count, int stride, const uint8_t* lowest) {
    const __m128i one = _mm_set1_epi8(1);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8_t* p = block + i;
        const __m128i centre = Load(p);
        const __m128i flip = WouldFlip(p, stride);
        Store(p, _mm_xor_si128(centre, _mm_and_si128(flip, one)));
        const uint32_t flips = static_cast<uint32_t>(_mm_movemask_epi8(flip));
        if (flips == 0) {
            continue;
        }
        // Re-decisions change nothing up to the first that would flip its byte as the bytes stand now: each
        // before it sees the bytes as they stand.
        if (p - stride - 2 < lowest) {
            RedecideBeforeFlips(p, flips, stride, lowest);
            continue;
        }
        const uint32_t changing = ChangingFlips(p, flips, stride);
        if (changing != 0) {
            RedecideChangingFlips(p, flips & ~((changing & -changing) - 1), stride, lowest);
        }
    }
    if (i < count) {
        const uint32_t flips = CleanBlockPortable(block + i, static_cast<int>(count - i), stride);
        RedecideBeforeFlips(block + i, flips, stride, lowest);
    }
}

namespace {

// The edge test on eight 16-bit lanes.
__m128i EdgeLanes(__m128i tl, __m128i t, __m128i tr, __m128i l, __m128i c, __m128i r, __m128i bl, __m128i b,
                  __m128i br) {
    const __m128i laplace =
        _mm_sub_epi16(_mm_slli_epi16(c, 2), _mm_add_epi16(_mm_add_epi16(l, r), _mm_add_epi16(t, b)));
    const __m128i bottom = _mm_add_epi16(_mm_add_epi16(bl, br), _mm_slli_epi16(b, 1));
    const __m128i top = _mm_add_epi16(_mm_add_epi16(tl, tr), _mm_slli_epi16(t, 1));
    const __m128i rightSum = _mm_add_epi16(_mm_add_epi16(tr, br), _mm_slli_epi16(r, 1));
    const __m128i leftSum = _mm_add_epi16(_mm_add_epi16(tl, bl), _mm_slli_epi16(l, 1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i flat = _mm_and_si128(_mm_cmpeq_epi16(bottom, top), _mm_cmpeq_epi16(rightSum, leftSum));
    return _mm_andnot_si128(flat, _mm_cmpgt_epi16(laplace, zero));
}

} // namespace

void MarkEdgesSse2(uint8_t* first, std::ptrdiff_t count, int stride) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i high = _mm_set1_epi8(char(0xFE));
    const __m128i noEdge = _mm_set1_epi8(127);
    std::ptrdiff_t i = 0;
    // Reads start stride - 1 bytes past the written block, so loading before storing sees the same bytes as
    // the byte-by-byte pass.
    for (; i + 16 <= count; i += 16) {
        uint8_t* out = first + i;
        const uint8_t* above = out + stride;
        const uint8_t* row = out + 2 * stride;
        const uint8_t* below = out + 3 * stride;
        // Named rather than in an array, which the compiler kept in memory together with a rolled loop over it.
        const __m128i tl = Load(above - 1);
        const __m128i t = Load(above);
        const __m128i tr = Load(above + 1);
        const __m128i l = Load(row - 1);
        const __m128i c = Load(row);
        const __m128i r = Load(row + 1);
        const __m128i bl = Load(below - 1);
        const __m128i b = Load(below);
        const __m128i br = Load(below + 1);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(tl, t), _mm_or_si128(tr, l)),
                                         _mm_or_si128(_mm_or_si128(c, r), _mm_or_si128(_mm_or_si128(bl, b), br)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, high), zero)) == 0xFFFF) {
            // Bytes of 0 and 1 (all but the fill rows): the Laplacian is positive where the centre is 1 and a
            // neighbour 0, and the sums stay below 5, so all 16 bytes are worked in 8-bit lanes.
            const __m128i laplace =
                _mm_cmpeq_epi8(_mm_andnot_si128(_mm_and_si128(_mm_and_si128(l, r), _mm_and_si128(t, b)), c), one);
            const __m128i bottom = _mm_add_epi8(_mm_add_epi8(bl, br), _mm_add_epi8(b, b));
            const __m128i top = _mm_add_epi8(_mm_add_epi8(tl, tr), _mm_add_epi8(t, t));
            const __m128i rightSum = _mm_add_epi8(_mm_add_epi8(tr, br), _mm_add_epi8(r, r));
            const __m128i leftSum = _mm_add_epi8(_mm_add_epi8(tl, bl), _mm_add_epi8(l, l));
            const __m128i flat = _mm_and_si128(_mm_cmpeq_epi8(bottom, top), _mm_cmpeq_epi8(rightSum, leftSum));
            Store(out, _mm_andnot_si128(_mm_andnot_si128(flat, laplace), noEdge));
            continue;
        }
        const __m128i v[9] = {tl, t, tr, l, c, r, bl, b, br};
        __m128i lo[9];
        __m128i hi[9];
        for (int k = 0; k < 9; ++k) {
            lo[k] = _mm_unpacklo_epi8(v[k], zero);
            hi[k] = _mm_unpackhi_epi8(v[k], zero);
        }
        const __m128i edgeLo = EdgeLanes(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5], lo[6], lo[7], lo[8]);
        const __m128i edgeHi = EdgeLanes(hi[0], hi[1], hi[2], hi[3], hi[4], hi[5], hi[6], hi[7], hi[8]);
        Store(out, _mm_andnot_si128(_mm_packs_epi16(edgeLo, edgeHi), noEdge));
    }
    MarkEdgesPortable(first + i, count - i, stride);
}

void ThinCornersSse2(uint8_t* first, std::ptrdiff_t count, int stride, uint8_t& left) {
    // A block must see the row above already thinned, so it must not reach into the row above itself.
    if (stride < 16) {
        ThinCornersPortable(first, count, stride, left);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i noEdge = _mm_set1_epi8(127);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8_t* p = first + i;
        const __m128i centre = Load(p);
        // The left neighbours as they stood before the pass: the saved byte, then this block's own.
        const __m128i leftBytes = _mm_or_si128(_mm_slli_si128(centre, 1), _mm_cvtsi32_si128(left));
        const __m128i l = _mm_cmpeq_epi8(leftBytes, zero);
        const __m128i r = _mm_cmpeq_epi8(Load(p + 1), zero);
        const __m128i a = _mm_cmpeq_epi8(Load(p - stride), zero);
        const __m128i b = _mm_cmpeq_epi8(Load(p + stride), zero);
        const __m128i corner = _mm_or_si128(_mm_or_si128(_mm_and_si128(l, b), _mm_and_si128(b, r)),
                                            _mm_or_si128(_mm_and_si128(r, a), _mm_and_si128(a, l)));
        const __m128i thin = _mm_and_si128(corner, _mm_cmpeq_epi8(centre, zero));
        Store(p, _mm_or_si128(_mm_andnot_si128(thin, centre), _mm_and_si128(thin, noEdge)));
        left = static_cast<uint8_t>(_mm_extract_epi16(centre, 7) >> 8);
    }
    ThinCornersPortable(first + i, count - i, stride, left);
}

void PackEdgeCodesSse2(const uint8_t* bytes, uint8_t* codes, std::size_t count) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // 0xFF for no edge; widened to 16-bit lanes, each lane's low byte lands on bit 2k of the byte mask.
        const __m128i set = _mm_cmpeq_epi8(_mm_cmpeq_epi8(Load(bytes + i), zero), zero);
        const auto low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(set, zero)));
        const auto high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(set, zero)));
        const uint32_t word = low | high << 16;
        std::memcpy(codes + i / 4, &word, 4);
    }
    PackEdgeCodes(bytes + i, codes + i / 4, count - i);
}

} // namespace DataMatrixFinderPasses

#else

// Without SSE2 the finder is never asked for its vector passes (see core/VectorPaths.h); these keep the names.
namespace DataMatrixFinderPasses {

void ExpandRowSse2(const tagBITMAP& image, int y, uint8_t* out, int stride) {
    ExpandRowPortable(image, y, out, stride);
}

void CleanSse2(uint8_t* block, std::ptrdiff_t count, int stride, const uint8_t* lowest) {
    CleanPortable(block, count, stride, lowest);
}

void MarkEdgesSse2(uint8_t* first, std::ptrdiff_t count, int stride) {
    MarkEdgesPortable(first, count, stride);
}

void ThinCornersSse2(uint8_t* first, std::ptrdiff_t count, int stride, uint8_t& left) {
    ThinCornersPortable(first, count, stride, left);
}

void PackEdgeCodesSse2(const uint8_t* bytes, uint8_t* codes, std::size_t count) {
    PackEdgeCodes(bytes, codes, count);
}

} // namespace DataMatrixFinderPasses

#endif
