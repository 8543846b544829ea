#include "readers/datamatrix/DataMatrixFinder.h"

#include "core/BitmapWalk.h"
#include "core/ReadMemory.h"
#include "core/SystemPages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Trace marks: an edge pixel is 0, a pixel the first or second side's trace followed one at a time 126, a
// pixel of a two-pixel step 124; "marked" means even.
constexpr uint8_t kEdge = 0;
constexpr uint8_t kFollowed = 126;
constexpr uint8_t kDoubleStep = 124;
constexpr uint8_t kNoEdge = 127;
constexpr uint8_t kFill = 255;
// Their codes in the finder's plane; 255 and 127 share one.
constexpr uint8_t kEdgeCode = 0;
constexpr uint8_t kNoEdgeCode = 1;
constexpr uint8_t kFollowedCode = 2;
constexpr uint8_t kDoubleStepCode = 3;

// The trace reads up to five pixels beside and four rows beyond a position.
constexpr int kRowsBefore = 2;
constexpr int kRowsAfter = 4;

std::unique_ptr<uint8_t[]> AllocateBytes(std::size_t bytes) {
    return std::make_unique_for_overwrite<uint8_t[]>(bytes);
}

// Eight plane bytes per image byte, most significant bit first: inkBit says which bit value is ink (0).
constexpr std::array<std::array<uint8_t, 8>, 256> MakeExpansion(int inkBit) {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < 8; ++k) {
            const int bit = (byte >> (7 - k)) & 1;
            table[byte][k] = bit == inkBit ? 0 : 1;
        }
    }
    return table;
}
constexpr auto kExpandInkZero = MakeExpansion(0);
constexpr auto kExpandInkOne = MakeExpansion(1);

void Redecide(uint8_t* q, int stride) noexcept {
    *q = static_cast<uint8_t>(*q ^ (DataMatrixFinderPasses::EqualNeighbours(q, stride) < 4 ? 1 : 0));
}

int Sign(int v) noexcept {
    return (v > 0) - (v < 0);
}

} // namespace

namespace DataMatrixFinderPasses {

static_assert(std::endian::native == std::endian::little, "neighbour rows are read as little-endian words");

int EqualNeighbours(const uint8_t* p, int stride) noexcept {
    const uint8_t c = *p;
    // Plane bytes are 0 or 1 but for the fill rows: the three neighbour rows are then summed as words. Every
    // word reads bytes the count reads anyway (the row below from one byte to the left, shifted back).
    uint32_t above = 0;
    uint32_t beside = 0;
    uint32_t below = 0;
    std::memcpy(&above, p - stride - 1, 4);
    std::memcpy(&beside, p - 1, 4);
    std::memcpy(&below, p + stride - 2, 4);
    above &= 0xffffff;
    beside &= 0xff00ff;
    below >>= 8;
    if (((above | beside | below | c) & 0xfefefe) == 0) {
        // Byte sums stay below 10, so the product's third byte is the sum of the three.
        const int set = static_cast<int>(((above + beside + below) * 0x010101u >> 16) & 0xff);
        return c != 0 ? set : 8 - set;
    }
    return (p[-stride - 1] == c) + (p[-stride] == c) + (p[-stride + 1] == c) + (p[-1] == c) + (p[1] == c) +
           (p[stride - 1] == c) + (p[stride] == c) + (p[stride + 1] == c);
}

void ExpandRowPortable(const tagBITMAP& image, int y, uint8_t* out, int stride) {
    const auto& table = (image.bmType & kBitmapPolarity) != 0 ? kExpandInkZero : kExpandInkOne;
    const uint8_t* in = image.bmBits + static_cast<std::ptrdiff_t>(y) * image.bmWidthBytes;
    for (int i = 0; i < stride / 8; ++i) {
        std::memcpy(out + 8 * i, table[in[i]].data(), 8);
    }
}

uint32_t CleanBlockPortable(uint8_t* block, int n, int stride) {
    std::array<uint8_t, 16> decided{};
    uint32_t flips = 0;
    for (int i = 0; i < n; ++i) {
        const bool flip = EqualNeighbours(block + i, stride) < 4;
        decided[i] = static_cast<uint8_t>(block[i] ^ (flip ? 1 : 0));
        flips |= flip ? 1u << i : 0u;
    }
    std::memcpy(block, decided.data(), static_cast<std::size_t>(n));
    return flips;
}

void RedecideBeforeFlips(uint8_t* block, uint32_t flips, int stride, const uint8_t* first) {
    while (flips != 0) {
        uint8_t* p = block + std::countr_zero(flips);
        flips &= flips - 1;
        uint8_t* const above = p - stride;
        // Away from the first cleaned row all four are re-decided, in this order (p - 2 neighbours the next two).
        if (above - 2 >= first) {
            Redecide(p - 2, stride);
            Redecide(above - 2, stride);
            Redecide(above - 1, stride);
            Redecide(above, stride);
        } else {
            for (uint8_t* q : {p - 2, above - 2, above - 1, above}) {
                if (q >= first) {
                    Redecide(q, stride);
                }
            }
        }
    }
}

void CleanPortable(uint8_t* block, std::ptrdiff_t count, int stride, const uint8_t* lowest) {
    for (std::ptrdiff_t i = 0; i < count; i += 16) {
        const int n = static_cast<int>(std::min<std::ptrdiff_t>(16, count - i));
        const uint32_t flips = CleanBlockPortable(block + i, n, stride);
        RedecideBeforeFlips(block + i, flips, stride, lowest);
    }
}

uint8_t EdgeValueAt(const uint8_t* out, int stride) {
    const uint8_t* above = out + stride;
    const uint8_t* row = out + 2 * stride;
    const uint8_t* below = out + 3 * stride;
    const int c = row[0];
    const int laplace = 4 * c - (row[-1] + row[1] + above[0] + below[0]);
    const int vertical = (below[-1] + 2 * below[0] + below[1]) - (above[-1] + 2 * above[0] + above[1]);
    const int horizontal = (above[1] + 2 * row[1] + below[1]) - (above[-1] + 2 * row[-1] + below[-1]);
    return laplace > 0 && (vertical != 0 || horizontal != 0) ? kEdge : kNoEdge;
}

void MarkEdgesPortable(uint8_t* out, std::ptrdiff_t count, int stride) {
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        out[i] = EdgeValueAt(out + i, stride);
    }
}

uint8_t ThinnedValue(uint8_t centre, uint8_t left, uint8_t right, uint8_t above, uint8_t below) {
    if (centre != kEdge) {
        return centre;
    }
    const bool l = left == kEdge;
    const bool r = right == kEdge;
    const bool a = above == kEdge;
    const bool b = below == kEdge;
    return (l && b) || (b && r) || (r && a) || (a && l) ? kNoEdge : kEdge;
}

void PackEdgeCodes(const uint8_t* bytes, uint8_t* codes, std::size_t count) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        // Bit 8k set when byte k is not zero (no edge), then moved to bit 2k in three halving steps.
        uint64_t bits = ((((word & kLow7) + kLow7) | word) & kHigh) >> 7;
        bits = (bits | bits >> 6) & 0x0005000500050005ull;
        bits = (bits | bits >> 12) & 0x0000005500000055ull;
        bits = (bits | bits >> 24) & 0x5555ull;
        codes[i / 4] = static_cast<uint8_t>(bits);
        codes[i / 4 + 1] = static_cast<uint8_t>(bits >> 8);
    }
}

void ThinCornersPortable(uint8_t* first, std::ptrdiff_t count, int stride, uint8_t& left) {
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        uint8_t* p = first + i;
        const uint8_t centre = *p;
        *p = ThinnedValue(centre, left, p[1], p[-stride], p[stride]);
        left = centre;
    }
}

} // namespace DataMatrixFinderPasses

std::optional<std::size_t> DataMatrixFinderBufferSize(int width, int height) noexcept {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8 * 8;
    const std::size_t rows = static_cast<std::size_t>(height) + kRowsBefore + kRowsAfter;
    // A row of stride pixels takes stride / 4 bytes.
    if (stride / 4 > (kMax - 8) / rows) {
        return std::nullopt;
    }
    return rows * (stride / 4) + 8;
}

void DataMatrixPlaneDeleter::operator()(uint8_t* bytes) const noexcept {
    if (mappedBytes != 0) {
        Solvaren::UnmapSystemPages(bytes, mappedBytes);
    } else {
        delete[] bytes;
    }
}

DataMatrixFinder::PlaneBytes DataMatrixFinder::AllocatePlane(std::size_t bytes) const {
    if (m_mapPages) {
        void* pages = Solvaren::MapSystemPages(bytes);
        if (pages == nullptr) {
            throw std::bad_alloc();
        }
        return PlaneBytes(static_cast<uint8_t*>(pages), DataMatrixPlaneDeleter{bytes});
    }
    std::unique_ptr<uint8_t[]> bytesFromAllocator = m_allocate(bytes);
    if (!bytesFromAllocator) {
        throw std::bad_alloc();
    }
    return PlaneBytes(bytesFromAllocator.release());
}

struct DataMatrixFinder::SideTrace {
    IntPoint end;
    int drift = 0;
};

DataMatrixFinder::DataMatrixFinder(const tagBITMAP& image, bool useSimd, const ReaderSettings& settings,
                                   Allocator allocate)
    : m_useSimd(useSimd ? 1 : 0),
      m_mapPages(allocate == nullptr && Solvaren::IsPageSized(image.bmWidth, image.bmHeight)), m_image(image),
      m_allocate(allocate != nullptr ? allocate : AllocateBytes), m_area(settings.Area) {
    const std::optional<std::size_t> size = DataMatrixFinderBufferSize(image.bmWidth, image.bmHeight);
    if (!size || image.bmBits == nullptr || image.bmBitsPixel != 1 || image.bmPlanes != 1 ||
        static_cast<int64_t>(image.bmWidthBytes) * 8 < image.bmWidth) {
        return;
    }
    // A plane that cannot be had ends the read: no hit would pass for an image without a symbol.
    m_buffer = AllocatePlane(*size);
    m_stride = (image.bmWidth + 7) / 8 * 8;
    m_codeCount = static_cast<uint64_t>(High() - Low());
    // Whole-word reads of the last codes see no edge past the end.
    std::memset(m_buffer.get() + (*size - 8), 0x55, 8);
}

namespace {

// Plane rows the passes stream through; they lag up to about 16 rows behind the newest.
constexpr int kWindowRows = 64;

uint8_t CodeOf(uint8_t value) noexcept {
    switch (value) {
    case kEdge:
        return kEdgeCode;
    case kFollowed:
        return kFollowedCode;
    case kDoubleStep:
        return kDoubleStepCode;
    default:
        return kNoEdgeCode;
    }
}

} // namespace

bool DataMatrixFinder::RunImagePasses() {
    if (!m_buffer) {
        return false;
    }
    if (m_passesDone) {
        return true;
    }
    m_passesDone = true;
    const PlaneBytes window = AllocatePlane(static_cast<std::size_t>(kWindowRows) * static_cast<std::size_t>(m_stride));
    if (!StreamPasses(window.get())) {
        m_buffer.reset();
        m_codeCount = 0;
        return false;
    }
    return true;
}

// The passes one after another over the plane as whole-plane passes would run them, each taken as far as the
// bytes it reads are final, with the window sliding down behind the slowest. Only plane rows 2 to height - 3 keep
// what the passes made; the others, and the first and last columns, hold no edge.
bool DataMatrixFinder::StreamPasses(uint8_t* window) {
    using namespace DataMatrixFinderPasses;
    const int64_t s = m_stride;
    const int h = m_image.bmHeight;
    const bool simd = m_useSimd != 0;
    const std::size_t rowCodes = static_cast<std::size_t>(m_stride / 4);
    uint8_t* const codes = m_buffer.get();
    auto codeRow = [&](int y) { return codes + static_cast<std::size_t>(y + kRowsBefore) * rowCodes; };
    for (int y = -kRowsBefore; y < h + kRowsAfter; ++y) {
        if (y < 2 || y > h - 3) {
            std::memset(codeRow(y), 0x55, rowCodes);
        }
    }
    constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
    // Each pass's range of plane offsets: at is where it goes on.
    int64_t cleanAt = 3 * s;
    const int64_t cleanEnd = h >= 3 ? cleanAt + (h - 2) * s : cleanAt;
    int64_t edgeAt = s;
    const int64_t edgeEnd = h > 2 ? edgeAt + (h - 2) * s : edgeAt;
    int64_t thinAt = 3 * s + 1;
    const int64_t thinEnd = h >= 6 ? thinAt + (h - 5) * s - 1 : thinAt;
    uint8_t left = 0;
    // Plane rows base .. filled - 1 are in the window.
    int base = 0;
    int filled = 0;
    int packRow = 2;
    auto at = [&](int64_t offset) { return window + (offset - base * s); };
    while (packRow <= h - 3) {
        const int before = filled + packRow;
        const int64_t progress = cleanAt + edgeAt + thinAt;
        for (const int end = std::min(base + kWindowRows, h + kRowsAfter); filled < end; ++filled) {
            uint8_t* row = at(filled * s);
            if (filled >= 2 && filled <= h + 1) {
                (simd ? ExpandRowSse2 : ExpandRowPortable)(m_image, filled - 2, row, m_stride);
            } else {
                std::memset(row, kFill, static_cast<std::size_t>(m_stride));
            }
        }
        const int64_t inWindow = filled * s;
        // A block of the clean-up reads up to stride + 16 bytes past its start.
        if (cleanAt < cleanEnd) {
            const int64_t room = filled == h + kRowsAfter ? cleanEnd - cleanAt : inWindow - s - 16 - cleanAt;
            const int64_t count = std::min(cleanEnd - cleanAt, room > 0 ? (room + 15) / 16 * 16 : 0);
            if (count > 0) {
                const uint8_t* lowest = base <= 3 ? at(3 * s) : window;
                (simd ? CleanSse2 : CleanPortable)(at(cleanAt), count, m_stride, lowest);
                cleanAt += count;
            }
        }
        // Bytes below this are cleaned for good: later blocks decide again from stride + 2 bytes back.
        const int64_t cleaned = cleanAt >= cleanEnd ? inWindow : std::min(inWindow, cleanAt - s - 2);
        // An edge value reads up to 3 x stride + 1 bytes past its place.
        if (edgeAt < edgeEnd) {
            const int64_t count = std::min(edgeEnd - edgeAt, cleaned - 3 * s - 1 - edgeAt);
            if (count > 0) {
                (simd ? MarkEdgesSse2 : MarkEdgesPortable)(at(edgeAt), count, m_stride);
                edgeAt += count;
            }
        }
        const int64_t edged = edgeAt >= edgeEnd ? kAll : edgeAt;
        // Thinning reads up to a row past the thinned byte.
        if (thinAt < thinEnd) {
            const int64_t count = std::min(thinEnd - thinAt, std::min(edged, inWindow) - s - thinAt);
            if (count > 0) {
                if (thinAt == 3 * s + 1) {
                    left = *at(3 * s);
                }
                (simd ? ThinCornersSse2 : ThinCornersPortable)(at(thinAt), count, m_stride, left);
                thinAt += count;
            }
        }
        const int64_t thinned = thinAt >= thinEnd ? kAll : thinAt;
        for (; packRow <= h - 3 && (packRow + 1) * s <= std::min(edged, thinned); ++packRow) {
            uint8_t* out = codeRow(packRow);
            (simd ? PackEdgeCodesSse2 : PackEdgeCodes)(at(packRow * s), out, static_cast<std::size_t>(m_stride));
            out[0] |= kNoEdgeCode;
            for (int x = std::max(m_image.bmWidth - 1, 0); x < m_stride; ++x) {
                out[x / 4] = static_cast<uint8_t>(out[x / 4] | kNoEdgeCode << (2 * (x % 4)));
            }
        }
        // The window keeps the rows the passes still read and the rows still to pack.
        int64_t keep = packRow * s;
        if (cleanAt < cleanEnd) {
            keep = std::min(keep, cleanAt - 2 * s - 3);
        }
        if (edgeAt < edgeEnd) {
            keep = std::min(keep, edgeAt);
        }
        if (thinAt < thinEnd) {
            keep = std::min(keep, thinAt - s - 1);
        }
        const int keepRow = static_cast<int>(keep / s);
        if (keepRow > base) {
            std::memmove(window, at(keepRow * s), static_cast<std::size_t>((filled - keepRow) * s));
            base = keepRow;
        } else if (filled + packRow == before && cleanAt + edgeAt + thinAt == progress) {
            return false;
        }
    }
    return true;
}

void DataMatrixFinder::Put(int x, int y, uint8_t value) noexcept {
    const int64_t u = static_cast<int64_t>(y) * m_stride + x - Low();
    if (static_cast<uint64_t>(u) < m_codeCount) {
        uint8_t& byte = m_buffer[static_cast<std::size_t>(u >> 2)];
        const int shift = static_cast<int>(2 * (u & 3));
        byte = static_cast<uint8_t>((byte & ~(3 << shift)) | CodeOf(value) << shift);
    }
}

// The first untraced edge at plane offsets from .. to - 1, or -1.
int64_t DataMatrixFinder::FirstEdgeCode(int64_t from, int64_t to) const noexcept {
    constexpr uint64_t kLowBits = 0x5555555555555555ull;
    int64_t u = from - Low();
    const int64_t end = to - Low();
    while (u < end) {
        const int64_t byte = u >> 2;
        uint64_t word = 0;
        std::memcpy(&word, m_buffer.get() + byte, 8);
        const uint64_t edges = (~(word | word >> 1) & kLowBits) >> (2 * (u & 3));
        if (edges != 0) {
            const int64_t found = u + std::countr_zero(edges) / 2;
            return found < end ? found + Low() : -1;
        }
        u = (byte + 8) * 4;
    }
    return -1;
}

DataMatrixFinder::Iterator DataMatrixFinder::Begin() {
    return Iterator{m_area.left, m_area.top, this};
}

// As a scan of the byte plane from x to the area's right edge, one pixel at a time up to a 16-byte boundary
// and then 16 at a time: the last block may reach past the right edge. An edge past the row's end ends the row
// (rows hold no edge from the width - 1st pixel on).
int DataMatrixFinder::FindEdgeInRow(int x, int y) const noexcept {
    const int right = m_area.right;
    if (x >= right) {
        return -1;
    }
    const int64_t row = static_cast<int64_t>(y) * m_stride;
    // Plane offsets that are multiples of 16 start the blocks.
    const int64_t firstBlock = row + x + (16 - (row + x) % 16) % 16;
    const int64_t end = firstBlock < row + right ? (row + right + 15) / 16 * 16 : row + right;
    const int64_t found = FirstEdgeCode(row + x, std::min(end, row + m_stride));
    return found < 0 ? -1 : static_cast<int>(found - row);
}

bool DataMatrixFinder::IsOnePixelCrossing(int x, int y) const noexcept {
    return Code(x - 2, y) != kEdgeCode && Code(x - 1, y) != kEdgeCode && Code(x + 1, y) != kEdgeCode &&
           Code(x + 2, y) != kEdgeCode;
}

void DataMatrixFinder::Next(Iterator& it) {
    if (!RunImagePasses() || it.x < 0 || it.y < 0) {
        it = Iterator{-1, -1, this};
        return;
    }
    int x = it.x + 1;
    int y = it.y;
    while (y < m_area.bottom) {
        const int found = FindEdgeInRow(x, y);
        if (found < 0) {
            y += 8;
            x = m_area.left;
            continue;
        }
        if (IsOnePixelCrossing(found, y) && TracePlace(found, y)) {
            it = Iterator{found, y, this};
            return;
        }
        x = found + 1;
    }
    it = Iterator{-1, -1, this};
}

// Step kinds of the first side's trace, as the sideways move they make.
namespace {
constexpr int kNoStep = 99;
}

uint64_t DataMatrixFinder::MarkedBitsPixelByPixel(int x, int y) const noexcept {
    uint64_t bits = 0;
    for (int k = 0; k < kMarkedBitsPixels; ++k) {
        bits |= static_cast<uint64_t>(Marked(x + k, y)) << (2 * k);
    }
    return bits;
}

int DataMatrixFinder::StepKind(int x, int y, int s) const noexcept {
    // Bit 2k of a row word is the pixel k to the right of x - 5: five pixels from offset o are
    // (word >> 2o) & kFive.
    constexpr uint64_t kFive = 0x155;
    constexpr uint64_t kAlone = 0x10;
    const uint64_t row = MarkedBits(x - 5, y);
    if (((row >> 6) & kFive) == kAlone) {
        return 0;
    }
    if (((row >> 4) & kFive) == kAlone) {
        return -1;
    }
    if (((row >> 8) & kFive) == kAlone) {
        return 1;
    }
    // Two marked pixels on one side of x, unmarked the two beyond them and the one on x's other side (x itself is
    // not looked at); in the next row only the pixel two beyond x's marked neighbour is marked.
    constexpr uint64_t kPairMask = 0x455;
    constexpr uint64_t kPair = 0x50;
    if (((row >> 2) & kPairMask) == kPair && (MarkedBits(x - 5, y + s) & kFive) == kAlone) {
        return -2;
    }
    constexpr uint64_t kPairMaskRight = 0x551;
    if (((row >> 8) & kPairMaskRight) == kPair && ((MarkedBits(x - 5, y + s) >> 12) & kFive) == kAlone) {
        return 2;
    }
    return kNoStep;
}

// Rows y, y + s, ... (at most limit of them) in which StepKind finds a straight step, each marked as followed
// before the next is read, as the trace would take them; stops at the first other row and at rows near the ends
// of the buffer. Moving a whole row keeps a pixel's place within its code byte.
int DataMatrixFinder::FollowStraight(int x, int y, int s, int limit) noexcept {
    constexpr uint64_t kFive = 0x155;
    constexpr uint64_t kAlone = 0x10;
    // u is the code index of x - 2: StepKind's five pixels x - 2 .. x + 2, all inside the codes.
    const int64_t u = static_cast<int64_t>(y) * m_stride + x - 2 - Low();
    const int64_t last = static_cast<int64_t>(m_codeCount) - 5;
    if (u < 0 || u > last) {
        return 0;
    }
    const int64_t rows = s > 0 ? (last - u) / m_stride + 1 : u / m_stride + 1;
    const int n = static_cast<int>(std::min<int64_t>(limit, rows));
    const int shift = static_cast<int>(2 * (u & 3));
    const int markShift = static_cast<int>(2 * ((u + 2) & 3));
    // Every code but 1 is marked: bit 2k of ~word | word >> 1.
    const uint64_t five = kFive << shift;
    const uint64_t alone = kAlone << shift;
    const uint8_t clear = static_cast<uint8_t>(~(3 << markShift));
    const uint8_t followed = static_cast<uint8_t>(kFollowedCode << markShift);
    const std::ptrdiff_t step = s * static_cast<std::ptrdiff_t>(m_stride / 4);
    const uint8_t* read = m_buffer.get() + (u >> 2);
    uint8_t* mark = m_buffer.get() + ((u + 2) >> 2);
    int k = 0;
    for (; k < n; ++k, read += step, mark += step) {
        uint64_t word = 0;
        std::memcpy(&word, read, 8);
        if (((~word | word >> 1) & five) != alone) {
            break;
        }
        *mark = static_cast<uint8_t>((*mark & clear) | followed);
    }
    return k;
}

// One direction of the first side's trace. The end is the last pixel the trace marked (for a drifting trace,
// the last one before its final moves against the drift). inheritedDrift 0 lets the trace find its own drift.
DataMatrixFinder::SideTrace DataMatrixFinder::TraceFirstSide(int x, int y, int s, int inheritedDrift) {
    SideTrace trace{IntPoint(x, y), inheritedDrift};
    auto take = [&](int kind) {
        const int mark = x + kind;
        if (kind == -2 || kind == 2) {
            Put(x + Sign(kind), y, kDoubleStep);
            Put(mark, y, kDoubleStep);
        } else {
            Put(mark, y, kFollowed);
        }
        x = mark;
        y += s;
        return IntPoint(mark, y - s);
    };
    // Every step moves one row on marked pixels, which lie inside the image rows.
    const int maxSteps = m_image.bmHeight + 8;
    int steps = 0;
    IntPoint last = trace.end;
    if (inheritedDrift == 0) {
        int total = 0;
        bool known = false;
        for (int free = 1; free <= 8 && !known; ++free, ++steps) {
            const int kind = StepKind(x, y, s);
            if (kind == kNoStep) {
                trace.end = last;
                trace.drift = 0;
                return trace;
            }
            last = take(kind);
            total += kind;
            if ((kind == -2 || kind == 2) && free <= 7) {
                trace.drift = Sign(kind);
                known = true;
            }
        }
        if (!known) {
            trace.drift = std::abs(total) > 2 ? Sign(total) : 0;
        }
    }
    const int drift = trace.drift;
    int budget = 7;
    IntPoint lastWithDrift = last;
    for (; steps < maxSteps; ++steps) {
        if (m_useSimd != 0) {
            // Straight steps as the loop below takes them: each raises the budget towards 6 without a drift and
            // leaves it at most 5 with one.
            const int straight = FollowStraight(x, y, s, maxSteps - steps);
            if (straight > 0) {
                budget = drift == 0 ? std::min(budget + straight, 6) : std::min(budget, 5);
                steps += straight;
                y += s * straight;
                last = IntPoint(x, y - s);
                lastWithDrift = last;
                if (steps >= maxSteps) {
                    break;
                }
            }
        }
        budget = std::min(budget, 5);
        const int kind = StepKind(x, y, s);
        if (kind == kNoStep) {
            break;
        }
        int change = 0;
        if (kind == 0) {
            change = drift == 0 ? 1 : 0;
        } else {
            const int side = Sign(kind);
            if ((kind == -2 || kind == 2) && drift != 0 && side != drift) {
                break;
            }
            change = drift != 0 && side == drift ? 1 : -1;
        }
        if (budget + change < 0) {
            break;
        }
        budget += change;
        last = take(kind);
        if (!(drift != 0 && kind != 0 && Sign(kind) == -drift)) {
            lastWithDrift = last;
        }
    }
    trace.end = drift != 0 ? lastWithDrift : last;
    return trace;
}

// The trace's position `along` rows (vertical) or columns further, following its marks from `from`; stops
// where the marks end. along is signed.
IntPoint DataMatrixFinder::FollowMarks(IntPoint from, int along, bool vertical) const noexcept {
    const int s = along < 0 ? -1 : 1;
    auto code = [&](int lateral, int advance) {
        return vertical ? Code(from.x + lateral, from.y + advance) : Code(from.x + advance, from.y + lateral);
    };
    IntPoint p = from;
    for (int k = 0; k < std::abs(along); ++k) {
        int lateral = kNoStep;
        if (code(0, s) == kFollowedCode) {
            lateral = 0;
        } else if (code(-1, s) == kFollowedCode) {
            lateral = -1;
        } else if (code(1, s) == kFollowedCode) {
            lateral = 1;
        } else if (code(-1, s) == kDoubleStepCode) {
            lateral = -2;
        } else if (code(1, s) == kDoubleStepCode && code(2, s) == kDoubleStepCode) {
            lateral = 2;
        }
        if (lateral == kNoStep) {
            break;
        }
        p = vertical ? IntPoint(from.x + lateral, from.y + s) : IntPoint(from.x + s, from.y + lateral);
        from = p;
    }
    return p;
}

// Rows (vertical) or columns from..to in which the line a-b passes within two pixels of a mark; a's own row
// counts without a test. -1 as soon as the count cannot pass beaten.
int DataMatrixFinder::LineSupport(IntPoint a, IntPoint b, int from, int to, bool vertical, int beaten) const noexcept {
    const int a0 = vertical ? a.y : a.x;
    const int a1 = vertical ? a.x : a.y;
    const int b0 = vertical ? b.y : b.x;
    const int b1 = vertical ? b.x : b.y;
    if (a0 == b0) {
        return 0;
    }
    int support = 0;
    for (int i = from; i <= to; ++i) {
        // 64 bits: the rows left may pass the int range for a hostile span.
        if (support + (int64_t{to} - i + 1) <= beaten) {
            return -1;
        }
        if (i == a0) {
            ++support;
            continue;
        }
        const float offset = static_cast<float>(i - a0) * static_cast<float>(b1 - a1) / static_cast<float>(b0 - a0);
        const float centre = static_cast<float>(a1) + 0.5f + offset;
        if (!(centre > -1e8f && centre < 1e8f)) {
            continue;
        }
        const int c = static_cast<int>(centre);
        if (vertical) {
            support += (MarkedBits(c - 2, i) & 0x155) != 0 ? 1 : 0;
            continue;
        }
        for (int d = -2; d <= 2; ++d) {
            if (Marked(i, c + d)) {
                ++support;
                break;
            }
        }
    }
    return support;
}

// The best of three lines joining the trace positions n - 1, n and n + 1 steps in from either end (the first
// on a tie, n first); false when it is not supported in more than three quarters of the side.
bool DataMatrixFinder::BestLine(IntPoint first, IntPoint last, int n, bool vertical, IntPoint* a,
                                IntPoint* b) const noexcept {
    const int span = vertical ? last.y - first.y : last.x - first.x;
    std::array<IntPoint, 3> fromFirst{};
    std::array<IntPoint, 3> fromLast{};
    fromFirst[0] = FollowMarks(first, n - 1, vertical);
    fromFirst[1] = FollowMarks(fromFirst[0], 1, vertical);
    fromFirst[2] = FollowMarks(fromFirst[1], 1, vertical);
    fromLast[0] = FollowMarks(last, -(n - 1), vertical);
    fromLast[1] = FollowMarks(fromLast[0], -1, vertical);
    fromLast[2] = FollowMarks(fromLast[1], -1, vertical);
    const int from = vertical ? first.y : first.x;
    const int to = vertical ? last.y : last.x;
    // The first side needs more than (3 x span + 3) / 4 rows, the second more than 3 x (span + 1) / 4 columns.
    const int needed = vertical ? (3 * span + 3) / 4 : 3 * (span + 1) / 4;
    const int i = PickDataMatrixLine(needed, [&](int line, int beaten) {
        return LineSupport(fromFirst[line], fromLast[line], from, to, vertical, beaten);
    });
    if (i < 0) {
        return false;
    }
    *a = fromFirst[i];
    *b = fromLast[i];
    return true;
}

// The horizontal trace of the second side from start in direction d; returns its last position.
IntPoint DataMatrixFinder::TraceSecondSide(IntPoint start, int d) {
    IntPoint cur = start;
    int runRow = start.y;
    // x moves by d every round, and the gaps it bridges lie inside the image.
    const int maxSteps = m_image.bmWidth + 16;
    for (int step = 0; step < maxSteps; ++step) {
        const IntPoint q(cur.x + d, cur.y);
        if (MarkedAt(q)) {
            Put(q.x, q.y, kFollowed);
            cur = q;
            runRow = q.y;
            continue;
        }
        bool stepped = false;
        for (int e : {-1, 1}) {
            if (!Marked(q.x, q.y + e)) {
                continue;
            }
            const bool twoRows = Marked(q.x, q.y + 2 * e) && !Marked(q.x, q.y + 3 * e) && !Marked(q.x, q.y + 4 * e) &&
                                 !Marked(q.x + d, q.y + e) && !Marked(q.x + d, q.y + 2 * e) &&
                                 Marked(q.x + d, q.y + 3 * e);
            if (twoRows) {
                Put(q.x, q.y + e, kDoubleStep);
                Put(q.x, q.y + 2 * e, kDoubleStep);
                cur = IntPoint(q.x, q.y + 2 * e);
            } else {
                Put(q.x, q.y + e, kFollowed);
                cur = IntPoint(q.x, q.y + e);
            }
            stepped = true;
            break;
        }
        if (stepped) {
            continue;
        }
        // A gap: ink lying on the edge row (a speck, a notch) is crossed when the background beyond it starts
        // within 6 pixels and the edge goes on there. The gap is marked pixel by pixel as the trace crosses it.
        IntPoint p = q;
        IntPoint direction(d, 0);
        BitmapSeekBackground4(m_image, p, direction, false);
        const int distance = std::abs(p.x - q.x);
        if (distance > 6 || !Marked(q.x + d * distance, q.y)) {
            break;
        }
        Put(q.x, q.y, kFollowed);
        cur = q;
        runRow = q.y;
    }
    // Vertical steps at the very end follow the corner of the side's last module round, off the side's edge:
    // up to two rows of them are taken back.
    if (std::abs(cur.y - runRow) <= 2) {
        cur.y = runRow;
    }
    return cur;
}

// The second side at one end of the first side (outward -1 at the top end, +1 at the bottom end). copy holds
// the first side's points and receives the second side's.
// The row and direction in which the second side leaves an end of the first side; 0 when no row shows one.
int DataMatrixFinder::SecondSideStart(IntPoint end, int outward, IntPoint& start) const noexcept {
    for (int row : {end.y + outward, end.y, end.y + 2 * outward}) {
        const bool left = Marked(end.x - 1, row);
        const bool right = Marked(end.x + 1, row);
        if (left != right) {
            start = IntPoint(end.x, row);
            return left ? -1 : 1;
        }
    }
    return 0;
}

bool DataMatrixFinder::TrySecondSide(IntPoint end, int outward, DataMatrixFinderHit& copy, int& direction) {
    IntPoint start;
    const int d = SecondSideStart(end, outward, start);
    if (d == 0) {
        return false;
    }
    direction = d;
    const IntPoint stop = TraceSecondSide(start, d);
    IntPoint left = start;
    IntPoint right = stop;
    if (right.x < left.x) {
        std::swap(left, right);
    }
    copy.points[6] = left;
    copy.points[7] = right;
    if (right.x - left.x < 15) {
        return false;
    }
    const int64_t w = int64_t{right.x} - left.x + 1;
    const int64_t h = int64_t{copy.points[5].y} - copy.points[4].y + 1;
    if (std::min(w, h) * 9 < std::max(w, h) * 2) {
        return false;
    }
    IntPoint a;
    IntPoint b;
    if (!BestLine(left, right, static_cast<int>(w / 8), false, &a, &b)) {
        return false;
    }
    copy.points[2] = a;
    copy.points[3] = b;
    const double ux = double(copy.points[1].x) - copy.points[0].x;
    const double uy = double(copy.points[1].y) - copy.points[0].y;
    const double vx = double(b.x) - a.x;
    const double vy = double(b.y) - a.y;
    const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    // Within 7 degrees of a right angle: cos 83 degrees.
    return lengths > 0 && std::fabs(ux * vx + uy * vy) / lengths < 0.12186;
}

// Moves p onto the outermost ink pixel of the first side in its row, looking towards the ink (direction d);
// a row that shows no such pixel is retried above, then below.
bool DataMatrixFinder::SnapToInk(IntPoint& p, int d) const noexcept {
    auto ink = [&](int x, int y) { return BitmapIsInk(m_image, x, y); };
    for (int y : {p.y, p.y - 1, p.y + 1}) {
        const int x = p.x;
        if (!ink(x, y)) {
            if (ink(x + d, y)) {
                p = IntPoint(x + d, y);
                return true;
            }
            if (!ink(x + 2 * d, y)) {
                continue;
            }
            p = IntPoint(x + 2 * d, y);
            return true;
        }
        if (!ink(x - d, y)) {
            p = IntPoint(x, y);
        } else if (!ink(x - 2 * d, y)) {
            p = IntPoint(x - d, y);
        } else {
            p = IntPoint(x - 2 * d, y);
        }
        return true;
    }
    return false;
}

bool DataMatrixFinder::TracePlace(int x, int y) {
    const SideTrace down = TraceFirstSide(x, y, 1, 0);
    const SideTrace up = TraceFirstSide(x, y, -1, -down.drift);
    const IntPoint top = up.end;
    const IntPoint bottom = down.end;
    if (bottom.y - top.y <= 14) {
        return false;
    }
    // With no second side leaving either end both tries fail, whatever the first side's line: neither the line's
    // fit nor a try without a start changes a mark, so the tries would read the marks read here.
    IntPoint unused;
    if (SecondSideStart(top, -1, unused) == 0 && SecondSideStart(bottom, 1, unused) == 0) {
        return false;
    }
    DataMatrixFinderHit first{};
    first.points[4] = top;
    first.points[5] = bottom;
    if (!BestLine(top, bottom, (bottom.y - top.y + 2) / 8, true, &first.points[0], &first.points[1])) {
        return false;
    }
    DataMatrixFinderHit chosen{};
    int chosenDirection = 0;
    int64_t chosenLength = -1;
    for (const auto& [end, outward] : {std::pair{top, -1}, std::pair{bottom, 1}}) {
        DataMatrixFinderHit copy = first;
        int d = 0;
        if (!TrySecondSide(end, outward, copy, d)) {
            continue;
        }
        if (d < 0) {
            std::swap(copy.points[0], copy.points[1]);
            std::swap(copy.points[4], copy.points[5]);
        }
        const int64_t dx = int64_t{copy.points[7].x} - copy.points[6].x;
        const int64_t dy = int64_t{copy.points[7].y} - copy.points[6].y;
        const int64_t length = dx * dx + dy * dy;
        if (length > chosenLength) {
            chosenLength = length;
            chosen = copy;
            chosenDirection = d;
        }
    }
    if (chosenLength < 0) {
        return false;
    }
    // The chosen side's direction points from the first side's outer edge into its ink.
    if (!SnapToInk(chosen.points[0], chosenDirection) || !SnapToInk(chosen.points[1], chosenDirection)) {
        return false;
    }
    m_hit = chosen;
    return true;
}
