#include "core/Histogram.h"

#include "core/SaturatingCast.h"
#include "core/Status.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Solvaren {

namespace {

// The largest float below 2^31: a position under it in magnitude truncates into an int with room for i + 1.
constexpr float kMaxFractionalPosition = 2147483520.0f;

// Pixel reads for long walks: the view's fields held once, one unsigned comparison per axis.
class PixelReader {
public:
    explicit PixelReader(const tagBITMAP& image) noexcept
        : m_image(image), m_bits(image.bmBits), m_stride(image.bmWidthBytes), m_width(std::max(image.bmWidth, 0)),
          m_height(std::max(image.bmHeight, 0)), m_polarity((image.bmType & kBitmapPolarity) != 0 ? 1 : 0) {}

    // Ink pixels of row y from x = first to end - 1, 64 at a time; pixels outside the image count nothing.
    [[gnu::always_inline]] std::int64_t CountRow(std::int64_t y, std::int64_t first, std::int64_t end) const noexcept {
        if (static_cast<std::uint64_t>(y) >= static_cast<std::uint64_t>(m_height)) {
            return 0;
        }
        first = std::max<std::int64_t>(first, 0);
        end = std::min(end, m_width);
        if (first >= end) {
            return 0;
        }
        std::int64_t set = 0;
        const std::int64_t firstByte = first >> 3;
        const auto shift = static_cast<unsigned>(first & 7);
        // A short run within the row's bytes: one load of eight bytes holds it whole.
        if (end - first <= 57 && firstByte + 8 <= m_stride) {
            const std::uint64_t word = LoadRowWord(m_bits + y * m_stride, firstByte, m_stride);
            set = BitCount((word << shift) & ~(~std::uint64_t{0} >> (end - first)));
            return m_polarity != 0 ? end - first - set : set;
        }
        for (std::int64_t x = first; x < end; x += 64) {
            std::uint64_t word = BitmapRowBits(m_image, static_cast<int>(y), x);
            if (end - x < 64) {
                word &= ~(~std::uint64_t{0} >> (end - x));
            }
            set += BitCount(word);
        }
        return m_polarity != 0 ? end - first - set : set;
    }

    // Ink pixels of column x from y = first to end - 1.
    std::int64_t CountColumn(std::int64_t x, std::int64_t first, std::int64_t end) const noexcept {
        if (static_cast<std::uint64_t>(x) >= static_cast<std::uint64_t>(m_width)) {
            return 0;
        }
        first = std::max<std::int64_t>(first, 0);
        end = std::min(end, m_height);
        if (first >= end) {
            return 0;
        }
        const unsigned shift = 7 - static_cast<unsigned>(x & 7);
        const unsigned mask = 1u << shift;
        const std::uint8_t* byte = m_bits + first * m_stride + (x >> 3);
        // The masked bytes are summed, four rows a step, and shifted down once.
        std::int64_t sum = 0;
        std::int64_t y = first;
        for (; y + 4 <= end; y += 4, byte += 4 * m_stride) {
            sum +=
                (byte[0] & mask) + (byte[m_stride] & mask) + (byte[2 * m_stride] & mask) + (byte[3 * m_stride] & mask);
        }
        for (; y < end; ++y, byte += m_stride) {
            sum += *byte & mask;
        }
        const std::int64_t set = sum >> shift;
        return m_polarity != 0 ? end - first - set : set;
    }

    // A walk of a slanted projection: where it stands and its error terms, which change as it goes, and the
    // direction's major and minor magnitudes and signs.
    struct SlantedWalk {
        std::int64_t x;
        std::int64_t y;
        std::int64_t innerError;
        std::int64_t balance;
        std::int64_t major;
        std::int64_t minor;
        std::int64_t sx;
        std::int64_t sy;
    };

    // Ink pixels of the next length pixels of a slanted walk; pixels outside the image count nothing. The walk goes
    // in stretches, each read without a bounds test when it lies wholly inside the image, as nearly all do.
    std::int64_t CountSlanted(SlantedWalk walk, std::int64_t length, bool xMajor) const noexcept {
        constexpr std::int64_t kStretch = 32;
        std::int64_t count = 0;
        for (std::int64_t left = length; left > 0;) {
            const std::int64_t n = std::min(left, kStretch);
            // x moves by sy and y by -sx, each at most once a pixel: the stretch lies in the box between its first
            // pixel and these ends.
            const std::int64_t lastX = walk.x + walk.sy * (n - 1);
            const std::int64_t lastY = walk.y - walk.sx * (n - 1);
            const bool inside = std::min(walk.x, lastX) >= 0 && std::max(walk.x, lastX) < m_width &&
                                std::min(walk.y, lastY) >= 0 && std::max(walk.y, lastY) < m_height;
            if (inside) {
                count += xMajor ? WalkSlanted<true, false>(walk, n) : WalkSlanted<false, false>(walk, n);
            } else {
                count += xMajor ? WalkSlanted<true, true>(walk, n) : WalkSlanted<false, true>(walk, n);
            }
            left -= n;
        }
        return count;
    }

private:
    // Takes the next length pixels of the walk. It turns the direction by 90 degrees: x steps by sy and y by -sx;
    // its own major axis is y for an x-major direction and x for a y-major one. Each pixel's ink lands on bit 7 of
    // the sum; the row is followed by its offset. Checked: pixels outside the image are skipped.
    template <bool XMajor, bool Checked>
    std::int64_t WalkSlanted(SlantedWalk& walk, std::int64_t length) const noexcept {
        const unsigned flip = m_polarity != 0 ? 0xFFu : 0u;
        const std::int64_t rowStep = -walk.sx * m_stride;
        std::int64_t x = walk.x;
        std::int64_t y = walk.y;
        std::int64_t row = walk.y * m_stride;
        std::int64_t innerError = walk.innerError;
        std::int64_t balance = walk.balance;
        std::int64_t leads = 0;
        for (std::int64_t l = 0; l < length; ++l) {
            if (!Checked || (static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(m_width) &&
                             static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(m_height))) {
                leads += ((LoadRowByte(m_bits + row, x >> 3, m_stride) ^ flip) << (x & 7)) & 0x80u;
            }
            innerError += walk.minor;
            bool majorStep = true;
            if (innerError >= walk.major) {
                innerError -= walk.major;
                if constexpr (XMajor) {
                    x += walk.sy;
                } else {
                    y -= walk.sx;
                    row += rowStep;
                }
                balance -= walk.minor;
                if (balance < 0) {
                    // Keeps the walks of neighbouring bins on one lattice: this step stays diagonal-free.
                    balance += walk.major;
                    innerError -= walk.minor;
                    majorStep = false;
                }
            }
            if (majorStep) {
                if constexpr (XMajor) {
                    y -= walk.sx;
                    row += rowStep;
                } else {
                    x += walk.sy;
                }
            }
        }
        walk.x = x;
        walk.y = y;
        walk.innerError = innerError;
        walk.balance = balance;
        return leads >> 7;
    }

    const tagBITMAP& m_image;
    const std::uint8_t* m_bits;
    std::int64_t m_stride;
    std::int64_t m_width;
    std::int64_t m_height;
    unsigned m_polarity;
};

// Bit c of a byte (the top bit first) moved to the low bit of byte lane c: eight column counters in one word.
constexpr std::array<std::uint64_t, 256> kColumnLanes = [] {
    std::array<std::uint64_t, 256> lanes{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned c = 0; c < 8; ++c) {
            lanes[v] |= std::uint64_t{(v >> (7 - c)) & 1u} << (8 * c);
        }
    }
    return lanes;
}();

// The ink of each column left .. right - 1 over rows top .. bottom - 1, handed to ink(x, count) for every column
// inside the image in order. The eight columns of a row byte are counted at once, a byte lane each.
template <class Ink>
void CountColumnBand(const tagBITMAP& image, std::int64_t left, std::int64_t right, std::int64_t top,
                     std::int64_t bottom, Ink&& ink) {
    left = std::max<std::int64_t>(left, 0);
    right = std::min<std::int64_t>(right, std::max(image.bmWidth, 0));
    top = std::max<std::int64_t>(top, 0);
    bottom = std::min<std::int64_t>(bottom, std::max(image.bmHeight, 0));
    if (left >= right || top >= bottom) {
        return;
    }
    const bool polarity = (image.bmType & kBitmapPolarity) != 0;
    const std::int64_t stride = image.bmWidthBytes;
    const std::uint8_t* rows = image.bmBits + top * stride;
    for (std::int64_t byte = left >> 3; byte <= (right - 1) >> 3; ++byte) {
        std::array<std::int64_t, 8> set{};
        const std::uint8_t* at = rows;
        // A lane holds at most 255 before it is emptied into its counter.
        for (std::int64_t y = top; y < bottom;) {
            const std::int64_t end = std::min<std::int64_t>(bottom, y + 255);
            std::uint64_t lanes = 0;
            for (; y < end; ++y, at += stride) {
                lanes += kColumnLanes[LoadRowByte(at, byte, stride)];
            }
            for (unsigned c = 0; c < 8; ++c) {
                set[c] += static_cast<std::int64_t>((lanes >> (8 * c)) & 0xFFu);
            }
        }
        const std::int64_t first = std::max(byte * 8, left);
        const std::int64_t end = std::min(byte * 8 + 8, right);
        for (std::int64_t x = first; x < end; ++x) {
            const std::int64_t count = set[static_cast<std::size_t>(x & 7)];
            ink(x, polarity ? bottom - top - count : count);
        }
    }
}

// Rows top .. bottom - 1 of column x: one straight stretch of a walk down the columns.
struct ColumnRun {
    std::int64_t x = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
};

// The walks of a projection down the columns, bin by bin: a walk of the same shape as the batch's, one column
// further, joins it; the batch is counted run by run over all its columns at once when a walk of another shape
// comes or the projection ends. Walks of many runs are counted alone.
struct ColumnWalks {
    static constexpr std::size_t kBatchedRuns = 4;

    // The runs of the walk being made.
    std::vector<ColumnRun> walk;
    std::array<ColumnRun, kBatchedRuns> batch{};
    std::size_t batchRuns = 0;
    std::int64_t firstBin = 0;
    std::int64_t batchBins = 0;
    std::int64_t step = 1;

    // Takes the walk of bin; gives its ink when counted at once, 0 when it joined a batch (Flush adds that later).
    std::int64_t Take(const tagBITMAP& image, const PixelReader& pixels, std::int64_t bin, std::int64_t sx,
                      std::vector<std::int64_t>& bins) {
        if (batchBins > 0 && walk.size() == batchRuns && bin == firstBin + batchBins) {
            bool same = true;
            for (std::size_t j = 0; j < batchRuns && same; ++j) {
                same = walk[j].x == batch[j].x + sx * batchBins && walk[j].top == batch[j].top &&
                       walk[j].bottom == batch[j].bottom;
            }
            if (same) {
                ++batchBins;
                return 0;
            }
        }
        Flush(image, bins);
        if (walk.size() <= kBatchedRuns) {
            std::copy(walk.begin(), walk.end(), batch.begin());
            batchRuns = walk.size();
            firstBin = bin;
            batchBins = 1;
            step = sx;
            return 0;
        }
        std::int64_t count = 0;
        for (const ColumnRun& run : walk) {
            count += pixels.CountColumn(run.x, run.top, run.bottom);
        }
        return count;
    }

    void Flush(const tagBITMAP& image, std::vector<std::int64_t>& bins) {
        for (std::size_t j = 0; j < batchRuns && batchBins > 0; ++j) {
            const std::int64_t first = batch[j].x;
            const std::int64_t last = first + step * (batchBins - 1);
            CountColumnBand(image, std::min(first, last), std::max(first, last) + 1, batch[j].top, batch[j].bottom,
                            [&](std::int64_t x, std::int64_t ink) {
                                bins[static_cast<std::size_t>(firstBin + (x - first) * step)] += ink;
                            });
        }
        batchBins = 0;
        batchRuns = 0;
    }
};

// Where the walk of each bin starts: the bins step along the direction's major axis and, as its error wraps,
// along its minor one.
struct BinOrigins {
    std::int64_t x;
    std::int64_t y;
    std::int64_t outerError;
    std::int64_t major;
    std::int64_t minor;
    std::int64_t sx;
    std::int64_t sy;
    bool xMajor;

    void Next() noexcept {
        outerError += minor;
        if (xMajor) {
            x += sx;
            if (outerError >= major) {
                outerError -= major;
                y += sy;
            }
        } else {
            y += sy;
            if (outerError >= major) {
                outerError -= major;
                x += sx;
            }
        }
    }
};

// The slanted walks of one projection (major < 4 * minor), read from one base walk. A walk whose balance never
// goes below 0 is the Bresenham line from its origin with the error starting at major / 2: the same line, moved,
// for every bin. Where the balance does go below 0, the walk puts in a corner pixel (the step along the minor
// axis alone) and then goes on as that line one pixel later, with the same error. So each walk is the base line's
// first pixels and the corners before the walk's end: the r-th corner comes with minor step j =
// ceil((balance + 1 + (r - 1) major) / minor), the first at which the balance has wrapped r times. The walk moves
// one way along each axis, so the base pixels inside the image are one stretch, found from the minor steps'
// places; they are held as bit offsets into the rows and read with one addition each. Owned by one projection.
class SlantedWalks {
public:
    // Longer walks are left to the pixel-by-pixel walk: the base line takes 12 bytes a pixel.
    static constexpr std::int64_t kMaxLength = 32768;

    SlantedWalks(const tagBITMAP& image, std::int64_t major, std::int64_t minor, std::int64_t sx, std::int64_t sy,
                 bool xMajor, std::int64_t walkLength)
        : m_ink(image), m_rowBits(8 * std::int64_t{image.bmWidthBytes}), m_minor(minor), m_quotient(major / minor),
          m_remainder(major % minor), m_length(walkLength), m_xMajor(xMajor),
          // The walk turns the direction by 90 degrees: x steps by sy and y by -sx, its own major axis y for an
          // x-major direction.
          m_majorSign(xMajor ? -sx : sy), m_minorSign(xMajor ? sy : -sx),
          m_majorSize(std::max(xMajor ? image.bmHeight : image.bmWidth, 0)),
          m_minorSize(std::max(xMajor ? image.bmWidth : image.bmHeight, 0)) {
        if (walkLength > kMaxLength || m_rowBits <= 0) {
            return;
        }
        const std::int64_t majorStep = xMajor ? -sx * m_rowBits : sy;
        m_corner = xMajor ? sy : -sx * m_rowBits;
        m_offsets.resize(static_cast<std::size_t>(walkLength));
        m_minorSteps.reserve(static_cast<std::size_t>(walkLength * minor / major + 1));
        std::int64_t offset = 0;
        std::int64_t error = major / 2;
        for (std::int64_t i = 0; i < walkLength; ++i) {
            m_offsets[static_cast<std::size_t>(i)] = offset;
            error += minor;
            if (error >= major) {
                error -= major;
                offset += m_corner;
                m_minorSteps.push_back(static_cast<std::int32_t>(i));
            }
            offset += majorStep;
        }
        m_usable = true;
    }

    bool Usable() const noexcept { return m_usable; }

    // The ink of the walk from (x, y) whose balance starts at balance; pixels outside the image count nothing.
    std::int64_t Count(std::int64_t x, std::int64_t y, std::int64_t balance) const noexcept {
        const std::int64_t a = m_xMajor ? y : x;
        const std::int64_t b = m_xMajor ? x : y;
        const std::int64_t origin = y * m_rowBits + x;
        const auto steps = static_cast<std::int64_t>(m_minorSteps.size());
        // Base pixel i lies a + majorSign i along the major axis, and b + minorSign D along the minor one, D the
        // minor steps before it; D >= d from one past the d-th minor step on, D < d up to the d-th.
        const auto [majorFirst, majorEnd] = Within(a, m_majorSign, m_majorSize);
        const auto [minorLow, minorHigh] = Within(b, m_minorSign, m_minorSize);
        std::int64_t count = 0;
        std::int64_t corners = 0;
        // The corners the walk reaches, the r-th r pixels later than the base pixel it follows and one minor step
        // across from it. Its minor step, floor((balance + minor + (r - 1) major) / minor), grows by major / minor
        // and the carry of the remainders from corner to corner.
        std::int64_t j = (balance + m_minor) / m_minor;
        std::int64_t rest = (balance + m_minor) % m_minor;
        while (j <= steps) {
            const std::int64_t after = m_minorSteps[static_cast<std::size_t>(j - 1)];
            if (after + corners + 1 >= m_length) {
                break;
            }
            ++corners;
            if (after >= majorFirst && after < majorEnd && j >= minorLow && j < minorHigh) {
                count += m_ink.AtBitOffset(origin + m_offsets[static_cast<std::size_t>(after)] + m_corner) ? 1 : 0;
            }
            j += m_quotient;
            rest += m_remainder;
            if (rest >= m_minor) {
                rest -= m_minor;
                ++j;
            }
        }
        const std::int64_t minorFirst = minorLow <= 0       ? 0
                                        : minorLow <= steps ? m_minorSteps[static_cast<std::size_t>(minorLow - 1)] + 1
                                                            : m_length;
        const std::int64_t minorEnd = minorHigh <= 0       ? 0
                                      : minorHigh <= steps ? m_minorSteps[static_cast<std::size_t>(minorHigh - 1)] + 1
                                                           : m_length;
        const std::int64_t first = std::max({majorFirst, minorFirst, std::int64_t{0}});
        const std::int64_t end = std::min({majorEnd, minorEnd, m_length - corners});
        const std::int64_t* offsets = m_offsets.data();
        for (std::int64_t i = first; i < end; ++i) {
            count += m_ink.AtBitOffset(origin + offsets[i]) ? 1 : 0;
        }
        return count;
    }

private:
    // The steps n (along the base line for the major axis, minor steps for the minor one) at which v + sign n lies
    // in 0 .. size - 1: [first, end).
    static std::pair<std::int64_t, std::int64_t> Within(std::int64_t v, std::int64_t sign, std::int64_t size) noexcept {
        return sign > 0 ? std::pair{-v, size - v} : std::pair{v - size + 1, v + 1};
    }

    UncheckedInk m_ink;
    std::int64_t m_rowBits;
    std::int64_t m_minor;
    std::int64_t m_quotient;
    std::int64_t m_remainder;
    std::int64_t m_length;
    bool m_xMajor;
    std::int64_t m_majorSign;
    std::int64_t m_minorSign;
    std::int64_t m_majorSize;
    std::int64_t m_minorSize;
    bool m_usable = false;
    // Base pixel i's bit offset from the walk's origin, the offset of a minor step (a corner from the base pixel
    // before it), and the base iteration of each minor step (the step from pixel i to i + 1).
    std::vector<std::int64_t> m_offsets;
    std::int64_t m_corner = 0;
    std::vector<std::int32_t> m_minorSteps;
};

// What the walks of one projection share: the direction's magnitudes and signs, major / minor and its
// remainder, and the first run's length, ceil((major - major / 2) / minor), as every walk starts with the
// error at major / 2. Level and upright walks (minor 0) are one run each.
struct StraightRunShape {
    static StraightRunShape Of(std::int64_t major, std::int64_t minor, std::int64_t sx, std::int64_t sy,
                               std::int64_t walkLength) noexcept {
        if (minor == 0) {
            return {major, 0, 0, 0, walkLength, sx, sy};
        }
        return {major, minor, major / minor, major % minor, (major - major / 2 + minor - 1) / minor, sx, sy};
    }

    std::int64_t major;
    std::int64_t minor;
    std::int64_t quotient;
    std::int64_t remainder;
    std::int64_t first;
    std::int64_t sx;
    std::int64_t sy;
};

// The straight runs of one walk of a direction with major >= 4 * minor: between two minor steps the walk goes
// straight along its own major axis. XMajor: the direction is x-major, so the walk runs along y (by -sx a step) and
// its minor steps go along x (by sy); else the other way round. After a whole run the error lies in
// [-minor, minor), so the next run's length, ceil((major - error) / minor), is major / minor plus 0, 1 or 2, told
// by two comparisons.
template <bool XMajor> class StraightRuns {
public:
    // The walk of walkLength pixels from (x, y) whose balance starts at balance.
    StraightRuns(const StraightRunShape& shape, std::int64_t startX, std::int64_t startY, std::int64_t balance,
                 std::int64_t walkLength) noexcept
        : x(startX), y(startY), m_shape(shape), m_balance(balance), m_remaining(walkLength), m_error(shape.major / 2),
          m_length(shape.first) {}

    // The length of the run from (x, y); then Next moves to the next run's first pixel, while Next gives true.
    std::int64_t Length() const noexcept { return std::min(m_remaining, m_length); }

    bool Next() noexcept {
        const StraightRunShape& d = m_shape;
        const std::int64_t n = m_length;
        m_remaining -= n;
        if (m_remaining <= 0) {
            return false;
        }
        // The run ends with the step whose error reaches the major: a minor step, diagonal unless the balance keeps
        // it off the lattice of the neighbouring walks.
        m_error += n * d.minor - d.major;
        if constexpr (XMajor) {
            y -= d.sx * (n - 1);
            x += d.sy;
        } else {
            x += d.sy * (n - 1);
            y -= d.sx;
        }
        m_balance -= d.minor;
        if (m_balance < 0) {
            m_balance += d.major;
            m_error -= d.minor;
        } else if constexpr (XMajor) {
            y -= d.sx;
        } else {
            x += d.sy;
        }
        const std::int64_t over = d.remainder - m_error;
        m_length = d.quotient + (over > 0 ? 1 : 0) + (over > d.minor ? 1 : 0);
        return true;
    }

    std::int64_t x;
    std::int64_t y;

private:
    const StraightRunShape& m_shape;
    std::int64_t m_balance;
    std::int64_t m_remaining;
    std::int64_t m_error;
    std::int64_t m_length;
};

} // namespace

Histogram::~Histogram() = default;

int Histogram::Allocate(int bins) {
    m_bins.clear();
    if (bins <= 0) {
        return kStatusInvalidParameter;
    }
    m_bins.assign(static_cast<std::size_t>(bins), 0);
    return kStatusOk;
}

int Histogram::ProjectSegment(const tagBITMAP& image, IntPoint from, IntPoint to, std::int64_t bandWidth) {
    if (bandWidth <= 0 || bandWidth > kMaxProjectionLength || from == to) {
        return kStatusInvalidParameter;
    }
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    const std::int64_t length = std::max(std::llabs(dx), std::llabs(dy));
    if (length > kMaxProjectionLength) {
        return kStatusInvalidParameter;
    }
    if (dy == 0) {
        const int status = Allocate(static_cast<int>(length));
        if (status != kStatusOk) {
            return status;
        }
        // The band lies above the segment when it runs right, below it when it runs left.
        const std::int64_t step = dx > 0 ? 1 : -1;
        const std::int64_t firstRow = dx > 0 ? std::int64_t{from.y} - bandWidth + 1 : std::int64_t{from.y} + 1;
        const std::int64_t last = from.x + (length - 1) * step;
        CountColumnBand(image, std::min<std::int64_t>(from.x, last), std::max<std::int64_t>(from.x, last) + 1, firstRow,
                        firstRow + bandWidth, [&](std::int64_t x, std::int64_t ink) {
                            m_bins[static_cast<std::size_t>((x - from.x) * step)] += ink;
                        });
        return kStatusOk;
    }
    if (dx == 0) {
        const int status = Allocate(static_cast<int>(length));
        if (status != kStatusOk) {
            return status;
        }
        // The band lies right of the segment when it runs down, left of it when it runs up.
        const std::int64_t step = dy > 0 ? 1 : -1;
        const std::int64_t firstColumn = dy > 0 ? std::int64_t{from.x} : std::int64_t{from.x} - bandWidth;
        const PixelReader pixels(image);
        for (std::int64_t k = 0; k < length; ++k) {
            m_bins[static_cast<std::size_t>(k)] +=
                pixels.CountRow(from.y + k * step, firstColumn, firstColumn + bandWidth);
        }
        return kStatusOk;
    }
    // Both components are at most kMaxProjectionLength in magnitude here, so they fit an int.
    const IntPoint direction(static_cast<int>(dx), static_cast<int>(dy));
    return ProjectAlongDirection(image, from, direction, length, bandWidth);
}

int Histogram::ProjectAlongDirection(const tagBITMAP& image, IntPoint start, const IntPoint& direction,
                                     std::int64_t bins, std::int64_t walkLength) {
    if (bins < 1 || walkLength <= 0 || !direction.IsNonZero() || bins > kMaxProjectionLength ||
        walkLength > kMaxProjectionLength) {
        return kStatusInvalidParameter;
    }
    const int status = Allocate(static_cast<int>(bins));
    if (status != kStatusOk) {
        return status;
    }
    const std::int64_t dx = direction.x;
    const std::int64_t dy = direction.y;
    const std::int64_t major = std::max(std::llabs(dx), std::llabs(dy));
    const std::int64_t minor = std::min(std::llabs(dx), std::llabs(dy));
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    const std::int64_t sx = dx > 0 ? 1 : -1;
    const std::int64_t sy = dy > 0 ? 1 : -1;

    // The walk turns the direction by 90 degrees: x steps by sy and y by -sx. Its own major axis is y for
    // an x-major direction and x for a y-major one.
    const PixelReader pixels(image);
    BinOrigins origins{start.x, start.y, major / 2, major, minor, sx, sy, xMajor};
    // Runs of four pixels and more are cheaper to count whole than step by step.
    if (major < 4 * minor) {
        // The walks are read from one base walk; longer ones pixel by pixel.
        const SlantedWalks walks(image, major, minor, sx, sy, xMajor, walkLength);
        for (std::int64_t k = 0; k < bins; ++k) {
            m_bins[static_cast<std::size_t>(k)] +=
                walks.Usable()
                    ? walks.Count(origins.x, origins.y, origins.outerError)
                    : pixels.CountSlanted({origins.x, origins.y, major / 2, origins.outerError, major, minor, sx, sy},
                                          walkLength, xMajor);
            origins.Next();
        }
        return kStatusOk;
    }
    const StraightRunShape shape = StraightRunShape::Of(major, minor, sx, sy, walkLength);
    if (!xMajor) {
        // Each run lies along a row: counted a word at a time.
        for (std::int64_t k = 0; k < bins; ++k) {
            StraightRuns<false> run(shape, origins.x, origins.y, origins.outerError, walkLength);
            std::int64_t count = 0;
            do {
                const std::int64_t n = run.Length();
                count += sy > 0 ? pixels.CountRow(run.y, run.x, run.x + n)
                                : pixels.CountRow(run.y, run.x - n + 1, run.x + 1);
            } while (run.Next());
            m_bins[static_cast<std::size_t>(k)] += count;
            origins.Next();
        }
        return kStatusOk;
    }
    // Walks down the columns: neighbouring bins whose walks have the same shape, one column apart, are counted
    // together, run by run, eight columns of a row byte at once.
    ColumnWalks columnWalks;
    for (std::int64_t k = 0; k < bins; ++k) {
        StraightRuns<true> run(shape, origins.x, origins.y, origins.outerError, walkLength);
        columnWalks.walk.clear();
        do {
            const std::int64_t n = run.Length();
            columnWalks.walk.push_back(sx < 0 ? ColumnRun{run.x, run.y, run.y + n}
                                              : ColumnRun{run.x, run.y - n + 1, run.y + 1});
        } while (run.Next());
        m_bins[static_cast<std::size_t>(k)] += columnWalks.Take(image, pixels, k, sx, m_bins);
        origins.Next();
    }
    columnWalks.Flush(image, m_bins);
    return kStatusOk;
}

void Histogram::AddToRange(int from, int to, std::int64_t value) {
    const int first = std::max(0, from);
    const int end = std::min(to, GetBinCount());
    for (int i = first; i < end; ++i) {
        m_bins[static_cast<std::size_t>(i)] += value;
    }
}

void Histogram::AddToBin(int bin, std::int64_t value) {
    if (bin >= 0 && bin < GetBinCount()) {
        m_bins[static_cast<std::size_t>(bin)] += value;
    }
}

void Histogram::AddFractional(std::int64_t value, float position) {
    // NaN, infinite and huge positions lie beyond every bin; converting them to int would be undefined.
    if (!(std::fabs(position) <= kMaxFractionalPosition)) {
        return;
    }
    const int i = static_cast<int>(position);
    const double fraction = static_cast<double>(position) - i;
    const std::int64_t first = TruncToInt64((1.0 - fraction) * static_cast<double>(value));
    AddToBin(i, first);
    // first has the sign of value, so the difference cannot overflow.
    AddToBin(i + 1, value - first);
}

std::int64_t Histogram::GetBin(std::int64_t bin) const {
    if (bin < 0 || bin >= static_cast<std::int64_t>(m_bins.size())) {
        return 0;
    }
    return m_bins[static_cast<std::size_t>(bin)];
}

int Histogram::GetBinCount() const {
    return static_cast<int>(m_bins.size());
}

std::int64_t Histogram::GetTotal() const {
    std::int64_t total = 0;
    for (const std::int64_t bin : m_bins) {
        total += bin;
    }
    return total;
}

std::int64_t Histogram::GetMaximum() const {
    std::int64_t maximum = 0;
    for (const std::int64_t bin : m_bins) {
        maximum = std::max(maximum, bin);
    }
    return maximum;
}

void Histogram::Invert() {
    const std::int64_t maximum = GetMaximum();
    for (std::int64_t& bin : m_bins) {
        bin = maximum - bin;
    }
}

int Histogram::Convolve(std::span<const std::int64_t> kernel) {
    if (m_bins.empty() || kernel.empty()) {
        return kStatusInvalidParameter;
    }
    std::int64_t kernelSum = 0;
    for (const std::int64_t k : kernel) {
        kernelSum += k;
    }
    if (kernelSum <= 0) {
        return kStatusInvalidParameter;
    }
    const std::vector<std::int64_t> old = m_bins;
    const std::int64_t count = static_cast<std::int64_t>(old.size());
    const std::int64_t length = static_cast<std::int64_t>(kernel.size());
    const std::int64_t offset = length / 2;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t sum = 0;
        for (std::int64_t j = 0; j < length; ++j) {
            const std::int64_t source = i - offset + j;
            if (source >= 0 && source < count) {
                sum += old[static_cast<std::size_t>(source)] * kernel[static_cast<std::size_t>(j)];
            }
        }
        m_bins[static_cast<std::size_t>(i)] = sum / kernelSum;
    }
    return kStatusOk;
}

int Histogram::Rebin(int factor) {
    if (m_bins.empty()) {
        return kStatusInvalidParameter;
    }
    if (factor <= 1) {
        return kStatusOk;
    }
    const std::size_t a = static_cast<std::size_t>(factor);
    const std::size_t count = m_bins.size() / a + (m_bins.size() % a != 0 ? 1 : 0);
    std::vector<std::int64_t> rebinned(count, 0);
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        rebinned[i / a] += m_bins[i];
    }
    m_bins = std::move(rebinned);
    m_binWidth = ClampToInt(static_cast<Int128>(m_binWidth) * factor);
    return kStatusOk;
}

int Histogram::GetPeakCount() const {
    return static_cast<int>(m_peaks.size());
}

const HistogramPeak* Histogram::GetPeak(int index) const {
    if (index < 0 || index >= GetPeakCount()) {
        return nullptr;
    }
    return &m_peaks[static_cast<std::size_t>(index)];
}

int Histogram::FindPeaks(int maximumPeaks, std::int64_t minimumProminence) {
    return SearchPeaks(maximumPeaks, minimumProminence, false);
}

int Histogram::FindPeaksAbove(int maximumPeaks, std::int64_t minimumHeight) {
    return SearchPeaks(maximumPeaks, minimumHeight, true);
}

int Histogram::SearchPeaks(int maximumPeaks, std::int64_t threshold, bool aboveHeight) {
    // A failed search leaves no peaks, so a caller that ignores the status cannot read another profile's.
    m_peaks.clear();
    if (m_bins.empty() || maximumPeaks < 0) {
        return kStatusInvalidParameter;
    }
    const std::size_t n = m_bins.size();
    const std::size_t capacity = maximumPeaks == 0 ? n : static_cast<std::size_t>(maximumPeaks);
    // FindPeaks: the rise that starts a peak and the drop that ends it. FindPeaksAbove starts and ends peaks
    // at the height; its rise only grows once a full array rejects a peak.
    std::int64_t rise = aboveHeight || threshold <= 0 ? 1 : threshold;
    const std::int64_t height = threshold <= 0 ? 1 : threshold;
    std::int64_t valley = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t x = m_bins[i];
        if (x < valley) {
            valley = x;
            if (!m_peaks.empty()) {
                m_peaks.back().rightValley = x;
            }
            ++i;
            continue;
        }
        if (x - valley < rise || (aboveHeight && x < height)) {
            ++i;
            continue;
        }
        if (m_peaks.size() >= capacity) {
            std::size_t weakest = 0;
            std::int64_t weakestProminence = 0;
            for (std::size_t p = 0; p < m_peaks.size(); ++p) {
                const HistogramPeak& peak = m_peaks[p];
                const std::int64_t prominence = peak.maximum - std::max(peak.leftValley, peak.rightValley);
                if (p == 0 || prominence < weakestProminence) {
                    weakest = p;
                    weakestProminence = prominence;
                }
            }
            if (weakestProminence >= x - valley) {
                rise = weakestProminence + 1;
                ++i;
                continue;
            }
            if (weakest + 1 < m_peaks.size() && m_peaks[weakest].leftValley < m_peaks[weakest + 1].leftValley) {
                m_peaks[weakest + 1].leftValley = m_peaks[weakest].leftValley;
            }
            m_peaks.erase(m_peaks.begin() + static_cast<std::ptrdiff_t>(weakest));
        }
        HistogramPeak peak;
        peak.leftValley = valley;
        peak.firstTopIndex = peak.maximumIndex = peak.lastTopIndex = static_cast<std::int64_t>(i);
        peak.maximum = x;
        if (aboveHeight) {
            peak.leftIndex = static_cast<std::int64_t>(i);
        }
        bool ended = false;
        std::size_t j = i + 1;
        for (; j < n; ++j) {
            const std::int64_t y = m_bins[j];
            const bool ends = aboveHeight ? y < height : y < peak.maximum && peak.maximum - y >= rise;
            if (ends) {
                peak.rightValley = y;
                if (aboveHeight) {
                    peak.rightIndex = static_cast<std::int64_t>(j);
                }
                valley = y;
                ended = true;
                break;
            }
            if (y > peak.maximum) {
                peak.firstTopIndex = peak.maximumIndex = peak.lastTopIndex = static_cast<std::int64_t>(j);
                peak.maximum = y;
            } else if (y == peak.maximum) {
                peak.lastTopIndex = static_cast<std::int64_t>(j);
            }
        }
        m_peaks.push_back(peak);
        if (!ended) {
            break;
        }
        i = j + 1;
    }
    if (!aboveHeight) {
        if (!m_peaks.empty()) {
            m_peaks.back().rightValley = 0;
        }
        for (HistogramPeak& peak : m_peaks) {
            ComputeExtent(peak);
        }
    }
    return kStatusOk;
}

void Histogram::ComputeExtent(HistogramPeak& peak) const {
    const std::int64_t n = static_cast<std::int64_t>(m_bins.size());
    const std::int64_t leftHalf = (peak.maximum + peak.leftValley) / 2;
    std::int64_t left = peak.firstTopIndex;
    // Peaks kept over a re-allocation may point past the new bins; they are not walked.
    while (left > 0 && left <= n && m_bins[static_cast<std::size_t>(left - 1)] > leftHalf) {
        --left;
    }
    const std::int64_t rightHalf = (peak.maximum + peak.rightValley) / 2;
    std::int64_t right = peak.lastTopIndex;
    while (right >= 0 && right + 1 < n && m_bins[static_cast<std::size_t>(right + 1)] > rightHalf) {
        ++right;
    }
    peak.leftIndex = left;
    peak.rightIndex = right;
}

void Histogram::MergeWithNextPeak(int index) {
    if (index < 0 || index >= GetPeakCount() - 1) {
        return;
    }
    HistogramPeak& peak = m_peaks[static_cast<std::size_t>(index)];
    const HistogramPeak& next = m_peaks[static_cast<std::size_t>(index) + 1];
    peak.rightValley = next.rightValley;
    peak.lastTopIndex = next.lastTopIndex;
    if (next.maximum > peak.maximum) {
        peak.maximum = next.maximum;
        peak.maximumIndex = next.maximumIndex;
    }
    ComputeExtent(peak);
    m_peaks.erase(m_peaks.begin() + index + 1);
}

void Histogram::RemovePeak(int index) {
    if (index < 0 || index >= GetPeakCount()) {
        return;
    }
    const std::size_t at = static_cast<std::size_t>(index);
    const HistogramPeak removed = m_peaks[at];
    if (at > 0 && removed.rightValley < m_peaks[at - 1].rightValley) {
        m_peaks[at - 1].rightValley = removed.rightValley;
        ComputeExtent(m_peaks[at - 1]);
    }
    if (at + 1 < m_peaks.size() && removed.leftValley < m_peaks[at + 1].leftValley) {
        m_peaks[at + 1].leftValley = removed.leftValley;
        ComputeExtent(m_peaks[at + 1]);
    }
    m_peaks.erase(m_peaks.begin() + index);
}

float Histogram::GetCentroid(const HistogramPeak& range) const {
    const std::int64_t first = std::max<std::int64_t>(range.leftIndex, 0);
    const std::int64_t last = std::min<std::int64_t>(range.rightIndex, static_cast<std::int64_t>(m_bins.size()) - 1);
    double weighted = 0;
    double total = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        const double bin = static_cast<double>(m_bins[static_cast<std::size_t>(i)]);
        weighted += static_cast<double>(i) * bin;
        total += bin;
    }
    if (total == 0) {
        return 0.0f;
    }
    return static_cast<float>(weighted / total);
}

int Histogram::GetBinWidth() const {
    return m_binWidth;
}

} // namespace Solvaren
