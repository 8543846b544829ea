#include "core/BitmapView.h"
#include "core/BresenhamLine.h"
#include "core/SaturatingCast.h"
#include "readers/qr/ModuleGrid.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Solvaren {

namespace {

constexpr std::size_t kA = 0;
constexpr std::size_t kB = 1;
constexpr std::size_t kD = 2;
constexpr std::size_t kC = 3;

// BitmapIsInk of the truncated point: a coordinate truncates into [0, size) exactly when it lies in (-1, size), and
// one that is not a number lies nowhere, as the saturating truncation puts it.
class InkAtTruncated {
public:
    explicit InkAtTruncated(const tagBITMAP& image) : m_ink(image), m_width(image.bmWidth), m_height(image.bmHeight) {}
    bool operator()(const DoublePoint& p) const {
        return p.x > -1 && p.x < m_width && p.y > -1 && p.y < m_height &&
               m_ink(static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y));
    }

private:
    UncheckedInk m_ink;
    double m_width;
    double m_height;
};

// A line with more pixels than this cannot cross a symbol that the image holds; only degenerate corners make
// one, and walking it would allocate gigabytes.
std::int64_t LinePixelLimit(const tagBITMAP& image) {
    return 2 * (std::int64_t{std::max(image.bmWidth, 0)} + std::max(image.bmHeight, 0)) + 2;
}

std::int64_t LinePixelCount(IntPoint from, IntPoint to) {
    return std::max<std::int64_t>(std::llabs(std::int64_t{to.x} - from.x), std::llabs(std::int64_t{to.y} - from.y)) + 1;
}

// The pixels of the line, or false (nothing walked) when it is longer than the image allows.
bool LinePixels(const tagBITMAP& image, IntPoint from, IntPoint to, std::vector<IntPoint>* out) {
    if (LinePixelCount(from, to) > LinePixelLimit(image)) {
        return false;
    }
    BresenhamLine::GetLinePoints(from, to, out);
    return !out->empty();
}

// The entry at a computed index; the index never passes the last one, whatever the rounding.
const IntPoint& PixelAt(const std::vector<IntPoint>& line, double position) {
    const std::int64_t index = std::clamp<std::int64_t>(TruncToInt64(position), 0, std::int64_t(line.size()) - 1);
    return line[static_cast<std::size_t>(index)];
}

// The ring widths of a pattern of `rings` modules (finder: 1, 2, 5, 6, 7; alignment: 1 .. 5) for u units per
// module.
std::array<int, 5> RingWidths(const std::array<double, 5>& modules, double u) {
    std::array<int, 5> widths{};
    for (std::size_t k = 0; k < widths.size(); ++k) {
        widths[k] = RoundToInt(modules[k] * u);
    }
    return widths;
}

constexpr std::array<double, 5> kFinderRings{1, 2, 5, 6, 7};
constexpr std::array<double, 5> kAlignmentRings{1, 2, 3, 4, 5};

// The alignment coordinates that the cell grid uses: the version's, when the table holds one row and one column
// per coordinate; none otherwise (the whole symbol is one cell).
std::vector<int> CellLines(int version, const std::vector<std::vector<IntPoint>>& points) {
    std::vector<int> coordinates = QRMatrix::AlignmentCoordinates(version);
    if (points.size() != coordinates.size()) {
        return {};
    }
    for (const auto& row : points) {
        if (row.size() != coordinates.size()) {
            return {};
        }
    }
    return coordinates;
}

// How many of the coordinates are at most i.
std::size_t CellIndex(const std::vector<int>& coordinates, int i) {
    return static_cast<std::size_t>(std::upper_bound(coordinates.begin(), coordinates.end(), i) - coordinates.begin());
}

// The grid-to-quad transform of the corners A, B, C, D over n units.
PerspectiveTransform GridTransform(const std::array<IntPoint, 4>& corners, int n) {
    PerspectiveTransform transform;
    transform.SetGridToQuad(corners[kA], corners[kB], corners[kC], corners[kD], n);
    return transform;
}

// The cells of one patch column: cell r is BitmapIsInk of the rounded point toPixels.Apply(u, top + r). The
// transform's sums and quotients are formed as Apply forms them, each row's and each column's products once, two
// rows at a time where SSE2 lanes are at hand: the same operations in the same order give the same pixels. A point
// at infinity (w = 0) lies nowhere, as Apply's far point does.
class PatchColumnSampler {
public:
    PatchColumnSampler(const tagBITMAP& image, const PerspectiveTransform& toPixels, std::int64_t top, std::size_t side)
        : m_m(toPixels.m), m_ink(image), m_width(image.bmWidth), m_height(image.bmHeight),
          m_v0(static_cast<double>(top)), m_xv(side), m_yv(side), m_wv(side), m_bits(image.bmBits),
          m_bytes(std::int64_t{image.bmWidthBytes} * std::max(image.bmHeight, 0)),
          m_flip((image.bmType & kBitmapPolarity) != 0 ? 0xFFu : 0u),
          m_pairs(image.bmWidth <= kPairLimit && image.bmHeight <= kPairLimit && image.bmWidthBytes > 0 &&
                  8 * std::int64_t{image.bmWidthBytes} < kPairLimit),
          m_rowBits(m_pairs ? 8 * static_cast<std::uint32_t>(image.bmWidthBytes) : 0) {
        for (std::size_t r = 0; r < side; ++r) {
            const auto v = static_cast<double>(top + std::int64_t(r));
            m_xv[r] = m_m[1] * v;
            m_yv[r] = m_m[4] * v;
            m_wv[r] = m_m[7] * v;
        }
    }

    // Whether every cell of the columns first .. last lies inside the image, so that Sample may skip the test.
    bool Covers(double first, double last) const {
        const std::size_t side = m_wv.size();
        return side > 0 && TransformCoversRectangle(m_m, first, last, m_v0, m_v0 + static_cast<double>(side - 1),
                                                    m_width, m_height, 0.5);
    }

    // inside: Covers holds for the column.
    void Sample(double u, uint8_t* column, bool inside) const {
        if (inside) {
            SampleColumn<true>(u, column);
        } else {
            SampleColumn<false>(u, column);
        }
    }

private:
    template <bool Inside> void SampleColumn(double u, uint8_t* column) const {
        const double tx = m_m[0] * u;
        const double ty = m_m[3] * u;
        const double tw = m_m[6] * u;
        const std::size_t side = m_wv.size();
        std::size_t r = 0;
#if defined(__SSE2__)
        const __m128d txs = _mm_set1_pd(tx);
        const __m128d tys = _mm_set1_pd(ty);
        const __m128d tws = _mm_set1_pd(tw);
        const __m128d m2 = _mm_set1_pd(m_m[2]);
        const __m128d m5 = _mm_set1_pd(m_m[5]);
        const __m128d m8 = _mm_set1_pd(m_m[8]);
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d low = _mm_set1_pd(-1);
        const __m128d width = _mm_set1_pd(m_width);
        const __m128d height = _mm_set1_pd(m_height);
#if defined(__x86_64__)
        if constexpr (Inside) {
            if (m_pairs) {
                r = SampleFourAtATime(txs, tys, tws, column);
            }
        }
#endif
        for (; r + 2 <= side; r += 2) {
            const __m128d w = _mm_add_pd(_mm_add_pd(tws, _mm_loadu_pd(&m_wv[r])), m8);
            const __m128d x = _mm_add_pd(_mm_div_pd(_mm_add_pd(_mm_add_pd(txs, _mm_loadu_pd(&m_xv[r])), m2), w), half);
            const __m128d y = _mm_add_pd(_mm_div_pd(_mm_add_pd(_mm_add_pd(tys, _mm_loadu_pd(&m_yv[r])), m5), w), half);
            if constexpr (Inside) {
                const __m128i xi = _mm_cvttpd_epi32(x);
                const __m128i yi = _mm_cvttpd_epi32(y);
                column[r] = static_cast<uint8_t>(m_ink.Bit(_mm_cvtsi128_si32(xi), _mm_cvtsi128_si32(yi)));
                column[r + 1] = static_cast<uint8_t>(m_ink.Bit(_mm_cvtsi128_si32(_mm_shuffle_epi32(xi, 1)),
                                                               _mm_cvtsi128_si32(_mm_shuffle_epi32(yi, 1))));
                continue;
            }
            // Ordered comparisons: a lane that is not a number (0 / 0) fails them all, as an infinite one does.
            const __m128d inX = _mm_and_pd(_mm_cmpgt_pd(x, low), _mm_cmplt_pd(x, width));
            const __m128d inY = _mm_and_pd(_mm_cmpgt_pd(y, low), _mm_cmplt_pd(y, height));
            const int inside = _mm_movemask_pd(_mm_and_pd(inX, inY));
            column[r] = 0;
            column[r + 1] = 0;
            if (inside == 0) {
                continue;
            }
            // Inside, the truncation fits 32 bits.
            const __m128i xi = _mm_cvttpd_epi32(x);
            const __m128i yi = _mm_cvttpd_epi32(y);
            if ((inside & 1) != 0) {
                column[r] = static_cast<uint8_t>(m_ink.Bit(_mm_cvtsi128_si32(xi), _mm_cvtsi128_si32(yi)));
            }
            if ((inside & 2) != 0) {
                column[r + 1] = static_cast<uint8_t>(m_ink.Bit(_mm_cvtsi128_si32(_mm_shuffle_epi32(xi, 1)),
                                                               _mm_cvtsi128_si32(_mm_shuffle_epi32(yi, 1))));
            }
        }
#endif
        for (; r < side; ++r) {
            column[r] = Cell(tx, ty, tw, r);
        }
    }

#if defined(__SSE2__) && defined(__x86_64__)
    // The inside cells of a column four rows at a time, for an image whose pixel coordinates and bits per row fit
    // 16-bit lanes: each pixel's bit offset x + 8 stride y in one multiply-add, the four bytes read into one word,
    // each ANDed with its bit's mask 0x80 >> (x & 7) and made 0 or 1 in the lanes. Returns the rows done.
    std::size_t SampleFourAtATime(__m128d txs, __m128d tys, __m128d tws, uint8_t* column) const {
        const std::size_t side = m_wv.size();
        const __m128d m2 = _mm_set1_pd(m_m[2]);
        const __m128d m5 = _mm_set1_pd(m_m[5]);
        const __m128d m8 = _mm_set1_pd(m_m[8]);
        const __m128d half = _mm_set1_pd(0.5);
        // Rows at and at + 1, rounded and truncated into the two low lanes, as the two-row loop forms them.
        const auto pixels = [&](std::size_t at, __m128i* xi, __m128i* yi) {
            const __m128d w = _mm_add_pd(_mm_add_pd(tws, _mm_loadu_pd(&m_wv[at])), m8);
            const __m128d x = _mm_add_pd(_mm_div_pd(_mm_add_pd(_mm_add_pd(txs, _mm_loadu_pd(&m_xv[at])), m2), w), half);
            const __m128d y = _mm_add_pd(_mm_div_pd(_mm_add_pd(_mm_add_pd(tys, _mm_loadu_pd(&m_yv[at])), m5), w), half);
            *xi = _mm_cvttpd_epi32(x);
            *yi = _mm_cvttpd_epi32(y);
        };
        // Pairs (x, y) of 16 bits times (1, 8 stride): the bit offset, below 2^31.
        const __m128i rowBits = _mm_set1_epi32(static_cast<int>(m_rowBits << 16 | 1u));
        const __m128i seven = _mm_set1_epi32(7);
        // 2^(7 - (x & 7)) as the float of that exponent (bias 127), truncated.
        const __m128i exponent = _mm_set1_epi32(127 + 7);
        const __m128i flip = _mm_set1_epi8(static_cast<char>(m_flip));
        const __m128i one = _mm_set1_epi8(1);
        const auto byteAt = [this](std::uint64_t offset) {
            return unsigned{LoadRowByte(m_bits, static_cast<std::int64_t>(offset), m_bytes)};
        };
        std::size_t r = 0;
        for (; r + 4 <= side; r += 4) {
            __m128i x01;
            __m128i y01;
            __m128i x23;
            __m128i y23;
            pixels(r, &x01, &y01);
            pixels(r + 2, &x23, &y23);
            const __m128i x = _mm_unpacklo_epi64(x01, x23);
            const __m128i y = _mm_unpacklo_epi64(y01, y23);
            const __m128i bit = _mm_madd_epi16(_mm_or_si128(x, _mm_slli_epi32(y, 16)), rowBits);
            const __m128i offsets = _mm_srli_epi32(bit, 3);
            const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offsets));
            const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offsets, offsets)));
            const unsigned bytes = byteAt(low & 0xFFFFFFFFu) | byteAt(low >> 32) << 8 |
                                   byteAt(high & 0xFFFFFFFFu) << 16 | byteAt(high >> 32) << 24;
            const __m128i power = _mm_slli_epi32(_mm_sub_epi32(exponent, _mm_and_si128(bit, seven)), 23);
            const __m128i masks = _mm_cvttps_epi32(_mm_castsi128_ps(power));
            // The masks, 1 to 128, packed to bytes in the order of the rows.
            const __m128i maskBytes = _mm_packus_epi16(_mm_packs_epi32(masks, masks), masks);
            const __m128i cells =
                _mm_and_si128(_mm_xor_si128(_mm_cvtsi32_si128(static_cast<int>(bytes)), flip), maskBytes);
            const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_min_epu8(cells, one)));
            std::memcpy(column + r, &four, sizeof four);
        }
        return r;
    }
#endif

    uint8_t Cell(double tx, double ty, double tw, std::size_t r) const {
        const double w = tw + m_wv[r] + m_m[8];
        if (w == 0) {
            return 0;
        }
        const double x = (tx + m_xv[r] + m_m[2]) / w + 0.5;
        const double y = (ty + m_yv[r] + m_m[5]) / w + 0.5;
        // A rounded coordinate c + 0.5 truncates into [0, size) exactly when it lies in (-1, size), and one that is
        // not a number lies nowhere.
        const bool inside = x > -1 && x < m_width && y > -1 && y < m_height;
        return inside ? static_cast<uint8_t>(m_ink.Bit(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y))) : 0;
    }

    const std::array<double, 9>& m_m;
    UncheckedInk m_ink;
    double m_width;
    double m_height;
    double m_v0;
    std::vector<double> m_xv;
    std::vector<double> m_yv;
    std::vector<double> m_wv;
    // For SampleFourAtATime.
    static constexpr std::int64_t kPairLimit = 32768;
    const uint8_t* m_bits;
    std::int64_t m_bytes;
    unsigned m_flip;
    bool m_pairs;
    std::uint32_t m_rowBits;
};

// counts[r] += entering[r] - leaving[r] for the n rows of two patch columns, sixteen rows at a time (then eight) where
// SSE2 lanes are at hand.
void SlideColumn(const uint8_t* entering, const uint8_t* leaving, std::size_t n, std::int16_t* counts) {
    std::size_t r = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; r + 16 <= n; r += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entering + r));
        const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leaving + r));
        auto* low = reinterpret_cast<__m128i*>(counts + r);
        auto* high = reinterpret_cast<__m128i*>(counts + r + 8);
        const __m128i lowDelta = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
        const __m128i highDelta = _mm_sub_epi16(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(out, zero));
        _mm_storeu_si128(low, _mm_add_epi16(_mm_loadu_si128(low), lowDelta));
        _mm_storeu_si128(high, _mm_add_epi16(_mm_loadu_si128(high), highDelta));
    }
    if (r + 8 <= n) {
        const __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entering + r));
        const __m128i out = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leaving + r));
        auto* low = reinterpret_cast<__m128i*>(counts + r);
        const __m128i delta = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
        _mm_storeu_si128(low, _mm_add_epi16(_mm_loadu_si128(low), delta));
        r += 8;
    }
#endif
    for (; r < n; ++r) {
        counts[r] = static_cast<std::int16_t>(counts[r] + entering[r] - leaving[r]);
    }
}

// The points of one line of the transform, TransformAlongLine(transform, fixedIsV, fixed).At(k), formed as it forms
// them, for walks along the line that lie inside the image (CoversRectangle): w is not 0 there and every point
// truncates into the image, so the walk tests neither; two points at a time where SSE2 lanes are at hand.
class LineInsideImage {
public:
    LineInsideImage(const std::array<double, 9>& m, bool fixedIsV, double fixed) {
        const std::size_t f = fixedIsV ? 1 : 0;
        const std::size_t g = 1 - f;
        m_x = {m[g], m[f] * fixed, m[2]};
        m_y = {m[3 + g], m[3 + f] * fixed, m[5]};
        m_w = {m[6 + g], m[6 + f] * fixed, m[8]};
    }

    // The first k from `to` down to `from` whose point is ink; from - 1 when none is.
    std::int64_t LastInk(const UncheckedInk& ink, std::int64_t from, std::int64_t to) const {
        std::int64_t k = to;
#if defined(__SSE2__)
        const __m128d x0 = _mm_set1_pd(m_x[0]);
        const __m128d x1 = _mm_set1_pd(m_x[1]);
        const __m128d x2 = _mm_set1_pd(m_x[2]);
        const __m128d y0 = _mm_set1_pd(m_y[0]);
        const __m128d y1 = _mm_set1_pd(m_y[1]);
        const __m128d y2 = _mm_set1_pd(m_y[2]);
        const __m128d w0 = _mm_set1_pd(m_w[0]);
        const __m128d w1 = _mm_set1_pd(m_w[1]);
        const __m128d w2 = _mm_set1_pd(m_w[2]);
        for (; k - 1 >= from; k -= 2) {
            // Lane 0 holds k, lane 1 k - 1.
            const __m128d v = _mm_set_pd(static_cast<double>(k - 1), static_cast<double>(k));
            const __m128d w = _mm_add_pd(_mm_add_pd(_mm_mul_pd(w0, v), w1), w2);
            const __m128d x = _mm_div_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(x0, v), x1), x2), w);
            const __m128d y = _mm_div_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(y0, v), y1), y2), w);
            const __m128i xi = _mm_cvttpd_epi32(x);
            const __m128i yi = _mm_cvttpd_epi32(y);
            if (ink.Bit(_mm_cvtsi128_si32(xi), _mm_cvtsi128_si32(yi)) != 0) {
                return k;
            }
            if (ink.Bit(_mm_cvtsi128_si32(_mm_shuffle_epi32(xi, 1)), _mm_cvtsi128_si32(_mm_shuffle_epi32(yi, 1))) !=
                0) {
                return k - 1;
            }
        }
#endif
        for (; k >= from; --k) {
            const auto varying = static_cast<double>(k);
            const double w = m_w[0] * varying + m_w[1] + m_w[2];
            const double x = (m_x[0] * varying + m_x[1] + m_x[2]) / w;
            const double y = (m_y[0] * varying + m_y[1] + m_y[2]) / w;
            if (ink.Bit(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)) != 0) {
                return k;
            }
        }
        return from - 1;
    }

private:
    // Per output: the varying coordinate's factor, the fixed one's product, the constant.
    std::array<double, 3> m_x;
    std::array<double, 3> m_y;
    std::array<double, 3> m_w;
};

// Prefix sums over the patch rows of each row kind's mismatches, from the window's ink per row in all five column
// bands, in the middle three and in the core; four rows at a time where SSE2 lanes are at hand. A row's mismatches
// are at most w4 and a sum at most side x w4 < 2^26: 32 bits hold them, and whole numbers add up alike in any
// grouping.
class RowMismatchSums {
public:
    // outerWidth: the light cells in the outer ring's bands; coreWidth: the core's width.
    RowMismatchSums(std::size_t side, const std::array<int, 5>& widths)
        : m_side(side), m_w4(widths[4]), m_outerWidth(widths[0] + (widths[4] - widths[3])),
          m_coreWidth(widths[2] - widths[1]) {
        for (auto& kind : sums) {
            kind.assign(side + 1, 0);
        }
    }

    void Sum(const std::int16_t* all, const std::int16_t* middle, const std::int16_t* core) {
        std::int32_t* s0 = sums[0].data() + 1;
        std::int32_t* s1 = sums[1].data() + 1;
        std::int32_t* s2 = sums[2].data() + 1;
        std::size_t r = 0;
        std::int32_t sum0 = 0;
        std::int32_t sum1 = 0;
        std::int32_t sum2 = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i w4 = _mm_set1_epi32(m_w4);
        const __m128i outerWidth = _mm_set1_epi32(m_outerWidth);
        const __m128i coreWidth = _mm_set1_epi32(m_coreWidth);
        __m128i carry0 = zero;
        __m128i carry1 = zero;
        __m128i carry2 = zero;
        // The counts are not negative: widening with zeros keeps them.
        const auto load = [&zero](const std::int16_t* counts) {
            return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts)), zero);
        };
        // Running sums within the four lanes, on from the carry; the carry becomes the last lane.
        const auto scan = [](__m128i v, __m128i* carry) {
            v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
            v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
            v = _mm_add_epi32(v, *carry);
            *carry = _mm_shuffle_epi32(v, 0xFF);
            return v;
        };
        for (; r + 4 <= m_side; r += 4) {
            const __m128i a = load(all + r);
            const __m128i m = load(middle + r);
            const __m128i c = load(core + r);
            const __m128i k0 = _mm_sub_epi32(w4, a);
            // outer + middle, outer being outerWidth - (all - middle).
            const __m128i k1 = _mm_add_epi32(_mm_sub_epi32(outerWidth, a), _mm_add_epi32(m, m));
            const __m128i k2 = _mm_add_epi32(_mm_sub_epi32(k1, _mm_add_epi32(c, c)), coreWidth);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s0 + r), scan(k0, &carry0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s1 + r), scan(k1, &carry1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s2 + r), scan(k2, &carry2));
        }
        sum0 = _mm_cvtsi128_si32(carry0);
        sum1 = _mm_cvtsi128_si32(carry1);
        sum2 = _mm_cvtsi128_si32(carry2);
#endif
        for (; r < m_side; ++r) {
            const std::int32_t k1 = m_outerWidth - all[r] + 2 * middle[r];
            sum0 += m_w4 - all[r];
            sum1 += k1;
            sum2 += k1 - 2 * core[r] + m_coreWidth;
            s0[r] = sum0;
            s1[r] = sum1;
            s2[r] = sum2;
        }
    }

    // The mismatches of the window whose top row is yo, its row bands ending at bounds[1] .. bounds[5] (bounds[0]
    // is 0): all dark in the first and the last band, dark-light-dark in the second and the fourth, the core
    // pattern in the third. At most w4 x w4 < 2^26, as every sum.
    std::int32_t Window(std::size_t yo, const std::array<std::size_t, 6>& bounds) const {
        const auto band = [&](std::size_t kind, std::size_t k) {
            return sums[kind][yo + bounds[k + 1]] - sums[kind][yo + bounds[k]];
        };
        return band(0, 0) + band(0, 4) + band(1, 1) + band(1, 3) + band(2, 2);
    }

#if defined(__SSE2__)
    // Window for yo .. yo + 3 in the four lanes; whole numbers add up alike in any grouping.
    __m128i FourWindows(std::size_t yo, const std::array<std::size_t, 6>& bounds) const {
        const auto at = [&](std::size_t kind, std::size_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums[kind].data() + yo + bounds[k]));
        };
        const auto band = [&](std::size_t kind, std::size_t k) { return _mm_sub_epi32(at(kind, k + 1), at(kind, k)); };
        return _mm_add_epi32(
            _mm_add_epi32(_mm_add_epi32(band(0, 0), band(0, 4)), _mm_add_epi32(band(1, 1), band(1, 3))), band(2, 2));
    }
#endif

    // sums[kind][r]: the first r rows' mismatches.
    std::array<std::vector<std::int32_t>, 3> sums;

private:
    std::size_t m_side;
    std::int32_t m_w4;
    std::int32_t m_outerWidth;
    std::int32_t m_coreWidth;
};

} // namespace

std::vector<int> QRMatrix::AlignmentCoordinates(int version) {
    std::vector<int> coordinates;
    if (version < 1 || version > 40) {
        return coordinates;
    }
    const auto& record = QRAlignmentTable[static_cast<std::size_t>(version - 1)];
    for (std::size_t k = 2; k < record.size() && record[k] >= 0; ++k) {
        coordinates.push_back(record[k]);
    }
    return coordinates;
}

bool QRMatrix::SampleByRows(const tagBITMAP& image, bool edgeAvoiding) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    const int size = rows;
    std::vector<IntPoint> left;
    std::vector<IntPoint> right;
    if (!LinePixels(image, corners[kA], corners[kC], &left) || !LinePixels(image, corners[kB], corners[kD], &right)) {
        return false;
    }
    const auto nL = static_cast<double>(left.size());
    const auto nR = static_cast<double>(right.size());
    const double stepL = nL / size;
    const double stepR = nR / size;
    double posL = std::max(0.5 * stepL, 0.0);
    double posR = std::max(0.5 * stepR, 0.0);
    // The finders' colour is a raw bit code (2 a set bit); the line scan codes the view's ink as 1.
    const bool inkIsClear = (image.bmType & kBitmapPolarity) != 0;
    const int darkRun = (color == 1 || color == 2) && !inkIsClear ? 3 - color : color;
    // A pixel's run colour is 1 for ink and 2 for background, as the run profiles code them.
    const bool inkIsDark = darkRun == 1;
    const bool backgroundIsDark = darkRun == 2;
    // One array for every row's line.
    std::vector<IntPoint> line;
    for (int i = 0; i < size; ++i) {
        IntPoint p = PixelAt(left, posL);
        IntPoint q = PixelAt(right, posR);
        if (edgeAvoiding) {
            const std::int64_t f = TruncToInt64(posL + 0.5);
            const std::int64_t d = TruncToInt64(posR + 0.5);
            if (f >= 0 && d >= 0 && f < nL && d < nR) {
                const auto fi = static_cast<std::size_t>(f);
                const auto di = static_cast<std::size_t>(d);
                p = left[fi];
                q = right[di];
                // A row line that starts on an edge pixel of the left side would read the edge: move both ends on.
                if (i > 0 && i < size - 1 && f + 1 < nL && d + 1 < nR &&
                    BitmapIsInkAt(image, left[fi]) != BitmapIsInkAt(image, left[fi + 1])) {
                    p = left[fi + 1];
                    q = right[di + 1];
                }
            }
        }
        if (!LinePixels(image, p, q, &line)) {
            return false;
        }
        // The row's pixels from the line's first one inside the image on, those beyond it reading background.
        const auto first = static_cast<std::size_t>(
            std::find_if(line.begin(), line.end(),
                         [&image](const IntPoint& at) { return BitmapContainsPoint(image, at); }) -
            line.begin());
        const auto count = static_cast<double>(line.size() - first);
        if (count == 0) {
            return false;
        }
        const double w = static_cast<double>(LinePixelCount(p, q)) / size;
        double centre = w / 2;
        QRModule* row = modules[static_cast<std::size_t>(i)];
        for (int j = 0; j < size; ++j) {
            // The module reads the pixel whose run of one holds the centre: pixel t for a centre in (t, t + 1].
            if (centre > count) {
                return false;
            }
            // ceil(centre) - 1 of a centre in (0, count]: its whole part, one less when it is whole.
            const auto whole = static_cast<std::int64_t>(centre);
            const std::int64_t t = static_cast<double>(whole) < centre ? whole : whole - 1;
            const IntPoint at = line[first + static_cast<std::size_t>(std::max<std::int64_t>(t, 0))];
            row[static_cast<std::size_t>(j)].SetValue(BitmapIsInkAt(image, at) ? inkIsDark : backgroundIsDark);
            centre += w;
        }
        posL += stepL;
        posR += stepR;
    }
    return true;
}

bool QRMatrix::SampleByArea(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    const int size = rows;
    std::vector<IntPoint> left;
    std::vector<IntPoint> right;
    if (!LinePixels(image, corners[kA], corners[kC], &left) || !LinePixels(image, corners[kB], corners[kD], &right)) {
        return false;
    }
    const double stepL = static_cast<double>(left.size()) / size;
    const double stepR = static_cast<double>(right.size()) / size;
    std::vector<IntPoint> line;
    for (int i = 0; i < size; ++i) {
        const IntPoint p = PixelAt(left, i * stepL + stepL / 2.2);
        const IntPoint q = PixelAt(right, i * stepR + stepR / 2.2);
        if (!LinePixels(image, p, q, &line)) {
            return false;
        }
        // Exactly one byte per pixel of the line.
        std::vector<uint8_t> ink(line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            ink[k] = BitmapIsInkAt(image, line[k]) ? 1 : 0;
        }
        const std::size_t count = ink.size();
        // Never an index at or past the line's end: (j + 1) w of the last module may pass the count by an ulp.
        const auto inkAt = [&](std::size_t k) { return k < count ? ink[k] : 0; };
        const double w = static_cast<double>(count) / size;
        const double threshold = w / 1.9;
        QRModule* row = modules[static_cast<std::size_t>(i)];
        for (int j = 0; j < size; ++j) {
            const double s = j * w;
            const double e = (j + 1) * w;
            const auto startPixel = static_cast<std::size_t>(s);
            const auto endPixel = static_cast<std::size_t>(e);
            const std::size_t first = j == 0 ? 0 : static_cast<std::size_t>(std::ceil(s));
            double sum = 0;
            for (std::size_t k = first; k < endPixel && k < count; ++k) {
                sum += ink[k];
            }
            // A whole-numbered s counts its pixel twice: as the start pixel and among the full ones.
            if (j > 0) {
                sum += (static_cast<double>(startPixel) + 1 - s) * inkAt(startPixel);
            }
            sum += (e - static_cast<double>(endPixel)) * inkAt(endPixel);
            row[static_cast<std::size_t>(j)].SetValue(sum >= threshold);
        }
    }
    return true;
}

int QRMatrix::VirtualGridSize() const {
    std::int64_t span = 0;
    const auto widen = [&span](int a, int b) { span = std::max<std::int64_t>(span, std::llabs(std::int64_t{a} - b)); };
    const IntPoint& a = corners[kA];
    const IntPoint& b = corners[kB];
    const IntPoint& c = corners[kC];
    const IntPoint& d = corners[kD];
    widen(a.y, c.y);
    widen(a.x, c.x);
    widen(a.y, b.y);
    widen(a.x, b.x);
    widen(b.y, d.y);
    widen(b.x, d.x);
    widen(c.y, d.y);
    widen(c.x, d.x);
    std::int64_t s = span + 1;
    if (rows > 0 && static_cast<double>(s) / rows < searchOffset) {
        s = std::int64_t{searchOffset} * rows;
    }
    return ClampToInt(s);
}

QRMatrix::ConcentricMatch QRMatrix::FindConcentricPattern(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                                          const std::array<int, 5>& widths, IntPoint start,
                                                          int radius) {
    const std::int64_t w4 = widths[4];
    const std::int64_t n = 2 * std::int64_t{radius} + w4;
    ConcentricMatch best{ClampToInt(Int128{n} * n), start.x, start.y};
    const bool ordered = widths[0] >= 0 && std::is_sorted(widths.begin(), widths.end());
    if (radius < 0 || !ordered || n <= 0 || Int128{n} * n > kMaximumPatchCells) {
        return best;
    }
    const auto side = static_cast<std::size_t>(n);
    const std::int64_t left = std::int64_t{start.x} - radius;
    const std::int64_t top = std::int64_t{start.y} - radius;
    // Column by column: cell (row r, column c) at patch[c * side + r].
    std::vector<uint8_t> patch(side * side);
    const PatchColumnSampler sampler(image, toPixels, top, side);
    const bool inside = sampler.Covers(static_cast<double>(left), static_cast<double>(left + std::int64_t(n) - 1));
    for (std::size_t c = 0; c < side; ++c) {
        sampler.Sample(static_cast<double>(left + std::int64_t(c)), &patch[c * side], inside);
    }

    // The ends of the five column bands [0, e0), [e0, e1), .. [e3, e4). Per patch row, the window's ink in all
    // five, in the middle three [e0, e3) and in the core [e1, e2), slid along the columns; per window column, the
    // three row kinds' mismatches summed down the rows. The counts are whole numbers: any grouping gives the
    // band-by-band totals.
    const auto e0 = static_cast<std::size_t>(widths[0]);
    const auto e1 = static_cast<std::size_t>(widths[1]);
    const auto e2 = static_cast<std::size_t>(widths[2]);
    const auto e3 = static_cast<std::size_t>(widths[3]);
    const auto e4 = static_cast<std::size_t>(widths[4]);
    const auto column = [&](std::size_t c) { return &patch[c * side]; };
    // A count is at most w4 < side <= 2^13: 16 bits hold it.
    std::vector<std::int16_t> all(side);
    std::vector<std::int16_t> middle(side);
    std::vector<std::int16_t> core(side);
    const std::vector<uint8_t> none(side);
    for (std::size_t c = 0; c < e4; ++c) {
        SlideColumn(column(c), none.data(), side, all.data());
        if (c >= e0 && c < e3) {
            SlideColumn(column(c), none.data(), side, middle.data());
        }
        if (c >= e1 && c < e2) {
            SlideColumn(column(c), none.data(), side, core.data());
        }
    }
    // Prefix sums over the rows of the mismatches of a row that is all dark (0), dark-light-dark (1) and
    // dark-light-core-light-dark (2).
    RowMismatchSums sums(side, widths);
    const std::array<std::size_t, 6> bounds{0, e0, e1, e2, e3, e4};
    const std::size_t candidates = 2 * static_cast<std::size_t>(radius) + 1;
    bool first = true;
    // The first window of the fewest mismatches wins: columns left to right, in each the rows top to bottom.
    const auto offer = [&](std::size_t xo, std::size_t yo, std::int32_t mismatches) {
        if (first || mismatches < best.mismatches) {
            first = false;
            best = {ClampToInt(mismatches), ClampToInt(left + std::int64_t(xo)), ClampToInt(top + std::int64_t(yo))};
        }
    };
    for (std::size_t xo = 0; xo < candidates; ++xo) {
        if (xo > 0) {
            const std::size_t c = xo - 1;
            SlideColumn(column(c + e4), column(c), side, all.data());
            SlideColumn(column(c + e3), column(c + e0), side, middle.data());
            SlideColumn(column(c + e2), column(c + e1), side, core.data());
        }
        sums.Sum(all.data(), middle.data(), core.data());
        std::size_t yo = 0;
#if defined(__SSE2__)
        // Four windows at a time; only four with one below the best so far are offered, one by one in order.
        for (; yo + 4 <= candidates; yo += 4) {
            const __m128i four = sums.FourWindows(yo, bounds);
            if (!first && _mm_movemask_epi8(_mm_cmplt_epi32(four, _mm_set1_epi32(best.mismatches))) == 0) {
                continue;
            }
            std::array<std::int32_t, 4> lanes;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.data()), four);
            for (std::size_t lane = 0; lane < 4; ++lane) {
                offer(xo, yo + lane, lanes[lane]);
            }
        }
#endif
        for (; yo < candidates; ++yo) {
            offer(xo, yo, sums.Window(yo, bounds));
        }
    }
    return best;
}

QRMatrix::ConcentricMatch QRMatrix::SearchConcentric(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                                     const std::array<int, 5>& widths, IntPoint start, int radius) {
    if (!m_keepSearches) {
        return FindConcentricPattern(image, toPixels, widths, start, radius);
    }
    // The transform compared bit for bit: equal bits give equal pixels.
    for (const ConcentricSearch& kept : m_searches) {
        if (std::memcmp(kept.transform.data(), toPixels.m.data(), sizeof kept.transform) == 0 &&
            kept.widths == widths && kept.start == start && kept.radius == radius) {
            return kept.match;
        }
    }
    const ConcentricMatch match = FindConcentricPattern(image, toPixels, widths, start, radius);
    if (m_searches.size() < kKeptSearches) {
        m_searches.push_back({toPixels.m, widths, start, radius, match});
    }
    return match;
}

bool QRMatrix::RefineCorners(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    const int size = rows;
    {
        const int s = VirtualGridSize();
        const PerspectiveTransform toPixels = GridTransform(corners, s);
        const double u = static_cast<double>(s) / size;
        const std::array<int, 5> widths = RingWidths(kFinderRings, u);
        const int radius = RoundToInt(2 * u);
        const double w4 = widths[4];
        const ConcentricMatch r1 = SearchConcentric(image, toPixels, widths, {0, 0}, radius);
        const IntPoint a = RoundedPoint(toPixels.Apply(r1.x, r1.y));
        const ConcentricMatch r2 = SearchConcentric(image, toPixels, widths, {s - widths[4], 0}, radius);
        const IntPoint b = RoundedPoint(toPixels.Apply(r2.x + w4 + 1, r2.y));
        const ConcentricMatch r3 = SearchConcentric(image, toPixels, widths, {0, s - widths[4]}, radius);
        const IntPoint c = RoundedPoint(toPixels.Apply(r3.x, r3.y + w4 + 1));
        const IntPoint d0 = corners[kD];
        corners[kA] = a;
        corners[kB] = b;
        corners[kC] = c;
        corners[kD] = b + c - a;

        // When the old D lies on the dark corner module of the symbol's bottom-right, the parallelogram point
        // stands.
        if (BitmapIsInkAt(image, d0)) {
            IntPoint down;
            down.SetDirectionBetween(a, c);
            IntPoint across;
            across.SetDirectionBetween(a, b);
            IntPoint up = down;
            up.Negate();
            IntPoint back = across;
            back.Negate();
            IntPoint p = d0.FollowInk(down, image, 0).OffsetAlong(up, 1);
            p = p.FollowInk(across, image, 0).OffsetAlong(back, 1);
            const int dist = TruncToInt(PointDistance(p, d0));
            if (dist > 0 && dist < 2 * std::int64_t{searchOffset} && BitmapIsInkAt(image, p.OffsetAlong(back, 1)) &&
                BitmapIsInkAt(image, p.OffsetAlong(up, 1))) {
                return true;
            }
        }
    }

    // D from the outermost ink of the right and the bottom edge near the corner.
    std::vector<std::int64_t> lastInk;
    for (int iteration = 0; iteration < 10; ++iteration) {
        IntPoint next;
        if (!StepCornerD(image, VirtualGridSize(), lastInk, &next)) {
            break;
        }
        corners[kD] = next;
    }
    return true;
}

bool QRMatrix::StepCornerD(const tagBITMAP& image, int s, std::vector<std::int64_t>& lastInk, IntPoint* next) {
    if (!m_keepSearches) {
        return FindCornerD(image, s, lastInk, next);
    }
    for (const CornerStep& kept : m_cornerSteps) {
        if (kept.corners == corners && kept.size == rows && kept.gridSize == s) {
            *next = kept.next;
            return kept.moves;
        }
    }
    const bool moves = FindCornerD(image, s, lastInk, next);
    if (m_cornerSteps.size() < kKeptSearches) {
        m_cornerSteps.push_back({corners, rows, s, moves, moves ? *next : IntPoint()});
    }
    return moves;
}

bool QRMatrix::FindCornerD(const tagBITMAP& image, int s, std::vector<std::int64_t>& lastInk, IntPoint* next) const {
    const int size = rows;
    const PerspectiveTransform toPixels = GridTransform(corners, s);
    const double m = static_cast<double>(s) / size;
    const std::int64_t lo = std::int64_t{s} - RoundToInt(10 * m);
    const std::int64_t hi = std::int64_t{s} - RoundToInt(m);
    // As in the template search, a grid this coarse only comes from degenerate corners.
    if (Int128{hi - lo} * (hi - lo) > kMaximumPatchCells) {
        return false;
    }
    const IntPoint origin(0, 0);
    // One edge: along each line of the band (rows for the right edge, columns for the bottom one), the first
    // ink from the far end of the range; the point with the largest angle at the edge's start corner wins,
    // and the range narrows to just beyond it.
    const auto edgePoint = [&](bool right, IntPoint* found) {
        WidestAngleAtVertex widest(right ? IntPoint(s, 0) : IntPoint(0, s), origin);
        bool any = false;
        std::int64_t from = lo;
        std::int64_t to = hi - 1;
        for (int pass = 0; pass < 4; ++pass) {
            const IntPoint before = *found;
            bool larger = false;
            LastInkAlongBand(image, toPixels, right, lo, hi, from, to, &lastInk);
            for (std::int64_t line = lo; line < hi; ++line) {
                const std::int64_t k = lastInk[static_cast<std::size_t>(line - lo)];
                if (k < from) {
                    continue;
                }
                const IntPoint point(ClampToInt(right ? k : line), ClampToInt(right ? line : k));
                if (widest.Offer(point)) {
                    *found = point;
                    larger = true;
                    any = true;
                }
            }
            if (!larger || (pass > 0 && *found == before)) {
                break;
            }
            const std::int64_t at = right ? found->x : found->y;
            from = at + 1;
            to = at + RoundToInt(m / 2);
        }
        return any;
    };
    IntPoint r;
    IntPoint q;
    if (!edgePoint(true, &r) || !edgePoint(false, &q)) {
        return false;
    }
    DoublePoint meeting;
    if (!IntersectEdgeLines(s, r, q, &meeting)) {
        return false;
    }
    *next = RoundedPoint(toPixels.Apply(meeting.x, meeting.y));
    return next->AngleAtVertex(corners[kB], corners[kC]) > 75 && *next != corners[kD];
}

void QRMatrix::LastInkAlongBand(const tagBITMAP& image, const PerspectiveTransform& toPixels, bool right,
                                std::int64_t lo, std::int64_t hi, std::int64_t from, std::int64_t to,
                                std::vector<std::int64_t>* lastInk) {
    lastInk->assign(lo < hi ? static_cast<std::size_t>(hi - lo) : 0, from - 1);
    if (lo >= hi || from > to) {
        return;
    }
    // The band's points are (k, line) on the right edge and (line, k) on the bottom one.
    const auto k0 = static_cast<double>(from);
    const auto k1 = static_cast<double>(to);
    const auto l0 = static_cast<double>(lo);
    const auto l1 = static_cast<double>(hi - 1);
    const auto width = static_cast<double>(image.bmWidth);
    const auto height = static_cast<double>(image.bmHeight);
    const bool inside = right ? TransformCoversRectangle(toPixels.m, k0, k1, l0, l1, width, height, 0)
                              : TransformCoversRectangle(toPixels.m, l0, l1, k0, k1, width, height, 0);
    const UncheckedInk ink(image);
    const InkAtTruncated inkTruncated(image);
    for (std::int64_t line = lo; line < hi; ++line) {
        std::int64_t& last = (*lastInk)[static_cast<std::size_t>(line - lo)];
        if (inside) {
            last = LineInsideImage(toPixels.m, right, static_cast<double>(line)).LastInk(ink, from, to);
            continue;
        }
        const TransformAlongLine along(toPixels, right, static_cast<double>(line));
        for (std::int64_t k = to; k >= from; --k) {
            if (inkTruncated(along.At(static_cast<double>(k)))) {
                last = k;
                break;
            }
        }
    }
}

bool QRMatrix::IntersectEdgeLines(int s, IntPoint r, IntPoint q, DoublePoint* out) {
    const IntPoint rightStart(s, 0);
    const IntPoint bottomStart(0, s);
    IntPoint rightDirection;
    rightDirection.SetDirectionBetween(rightStart, IntPoint(ClampToInt(std::int64_t{r.x} + 1), r.y));
    IntPoint bottomDirection;
    bottomDirection.SetDirectionBetween(bottomStart, IntPoint(q.x, ClampToInt(std::int64_t{q.y} + 1)));
    IntPoint unused;
    if (!IntersectLinesChecked(&unused, rightStart, rightDirection, bottomStart, bottomDirection)) {
        return false;
    }
    // In doubles: the checked intersection rounds to whole units, which could hide a move of less than one.
    const double d1x = static_cast<double>(r.x) + 1 - s;
    const double d1y = r.y;
    const double d2x = q.x;
    const double d2y = static_cast<double>(q.y) + 1 - s;
    const double t = (-static_cast<double>(s) * d2y - static_cast<double>(s) * d2x) / (d1x * d2y - d1y * d2x);
    *out = {s + t * d1x, t * d1y};
    return true;
}

bool QRMatrix::FindAlignmentPatterns(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    if (version == 1) {
        alignmentPoints.clear();
        return false;
    }
    const int s = VirtualGridSize();
    const PerspectiveTransform toPixels = GridTransform(corners, s);
    const PerspectiveTransform modulesToPixels = GridTransform(corners, rows);
    PerspectiveTransform inverse;
    inverse.SetAdjoint(toPixels);
    PerspectiveTransform toVirtual;
    toVirtual.SetProduct(inverse, modulesToPixels);
    inverse.SetAdjoint(modulesToPixels);
    PerspectiveTransform toModules;
    toModules.SetProduct(inverse, toPixels);

    const double u = static_cast<double>(s) / rows;
    const std::array<int, 5> widths = RingWidths(kAlignmentRings, u);
    const int radius = RoundToInt(2 * u);
    const std::vector<int> coordinates = AlignmentCoordinates(version);
    const std::size_t k = coordinates.size();
    alignmentPoints.assign(k, std::vector<IntPoint>(k));
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            const double pa = coordinates[a];
            const double pb = coordinates[b];
            IntPoint& entry = alignmentPoints[a][b];
            entry = RoundedPoint(modulesToPixels.Apply(pb, pa));
            // The finders sit where the first and last coordinates meet, except at the bottom-right.
            const bool finder = (a == 0 && b == 0) || (a == 0 && b == k - 1) || (a == k - 1 && b == 0);
            if (finder) {
                continue;
            }
            const IntPoint start = RoundedPoint(toVirtual.Apply(pb - 2, pa - 2));
            const ConcentricMatch match = SearchConcentric(image, toPixels, widths, start, radius);
            const DoublePoint v = toModules.Apply(match.x, match.y);
            entry = RoundedPoint(modulesToPixels.Apply(v.x + 2, v.y + 2));
        }
    }
    return true;
}

void QRMatrix::BuildCellTransforms(int version, int size, const std::vector<std::vector<IntPoint>>& points,
                                   const PerspectiveTransform& whole,
                                   std::vector<std::vector<PerspectiveTransform>>* cells) {
    const std::vector<int> coordinates = CellLines(version, points);
    const std::size_t k = coordinates.size();
    std::vector<int> lines{0};
    lines.insert(lines.end(), coordinates.begin(), coordinates.end());
    lines.push_back(size);
    std::vector<std::vector<IntPoint>> grid(k + 2, std::vector<IntPoint>(k + 2));
    for (std::size_t a = 0; a < k + 2; ++a) {
        for (std::size_t b = 0; b < k + 2; ++b) {
            const bool inside = a >= 1 && a <= k && b >= 1 && b <= k;
            grid[a][b] = inside ? points[a - 1][b - 1] : RoundedPoint(whole.Apply(lines[b], lines[a]));
        }
    }
    cells->assign(k + 1, std::vector<PerspectiveTransform>(k + 1));
    for (std::size_t a = 0; a <= k; ++a) {
        for (std::size_t b = 0; b <= k; ++b) {
            (*cells)[a][b].SetRectToQuad(grid[a][b], grid[a][b + 1], grid[a + 1][b], grid[a + 1][b + 1],
                                         IntPoint(lines[b], lines[a]), IntPoint(lines[b + 1], lines[a + 1]));
        }
    }
}

bool QRMatrix::SampleByAlignmentGrid(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    std::vector<std::vector<PerspectiveTransform>> cells;
    BuildCellTransforms(version, rows, alignmentPoints, GridTransform(corners, rows), &cells);
    const std::vector<int> coordinates = CellLines(version, alignmentPoints);
    const InkAtTruncated inkTruncated(image);
    for (int i = 0; i < rows; ++i) {
        const auto& cellRow = cells[CellIndex(coordinates, i)];
        QRModule* line = modules[static_cast<std::size_t>(i)];
        // The row's line through the cell under way, its products of v formed once: Apply's sums, in its order.
        std::size_t cell = cellRow.size();
        std::optional<TransformAlongLine> along;
        // CellIndex(coordinates, j), followed along the row.
        std::size_t at = 0;
        for (int j = 0; j < columns && j < rows; ++j) {
            while (at < coordinates.size() && coordinates[at] <= j) {
                ++at;
            }
            if (at != cell) {
                cell = at;
                along.emplace(cellRow[at], true, i + 0.5);
            }
            const DoublePoint p = along->At(j + 0.5);
            line[static_cast<std::size_t>(j)].SetValue(inkTruncated(p));
        }
    }
    return true;
}

} // namespace Solvaren
