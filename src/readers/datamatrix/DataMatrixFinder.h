#pragma once

#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "core/ReaderSettings.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The finder's image passes work on a plane of one byte per pixel, rows of stride bytes (the width rounded up to
// 8), image row y at plane row y + 2, two rows of 255 before and four after; the plane is read as one run of
// bytes, so a row's neighbour past its end is the next row's first byte. The finder streams the passes through a
// window of a few plane rows and keeps only their outcome, two bits per pixel.
struct DataMatrixPlane {
    uint8_t* plane = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

// The image passes, in a portable and a vector (SSE2) implementation that give the same bytes. Each works on a
// range of the plane; ranges taken one after another in plane order give the bytes of one pass over the whole.
namespace DataMatrixFinderPasses {

// Image row y to stride plane bytes at out: 0 for ink, 1 for background.
void ExpandRowPortable(const tagBITMAP& image, int y, uint8_t* out, int stride);
void ExpandRowSse2(const tagBITMAP& image, int y, uint8_t* out, int stride);
// Majority clean-up of count bytes from block on, in blocks of 16 (the last may be shorter); the whole pass runs
// over image rows 1 to height - 2 from plane row 3. Re-decisions stop below lowest (the pass's first byte).
void CleanPortable(uint8_t* block, std::ptrdiff_t count, int stride, const uint8_t* lowest);
void CleanSse2(uint8_t* block, std::ptrdiff_t count, int stride, const uint8_t* lowest);
// Edge values (0 edge, 127 not) of count bytes from out on, each from the cleaned rows one to three rows below
// it; the whole pass writes image rows 1 to height - 2 into plane rows 1 to height - 2.
void MarkEdgesPortable(uint8_t* out, std::ptrdiff_t count, int stride);
void MarkEdgesSse2(uint8_t* out, std::ptrdiff_t count, int stride);
// Removes the corner pixel of right-angled edge steps in count bytes from first on (the whole pass: plane row 3
// from its second byte to the end of row height - 3). left is the byte before first as it stood before the pass,
// and becomes that of the byte after the range.
void ThinCornersPortable(uint8_t* first, std::ptrdiff_t count, int stride, uint8_t& left);
void ThinCornersSse2(uint8_t* first, std::ptrdiff_t count, int stride, uint8_t& left);
// The codes of count plane bytes (a multiple of 8) at four a byte, pixel k at bits 2k: 0 for an edge (a zero
// byte), 1 for any other.
void PackEdgeCodes(const uint8_t* bytes, uint8_t* codes, std::size_t count);
void PackEdgeCodesSse2(const uint8_t* bytes, uint8_t* codes, std::size_t count);

// Shared pieces of the clean-up. How many of the eight neighbours of p equal it.
int EqualNeighbours(const uint8_t* p, int stride) noexcept;
// One block: n (1..16) bytes decided at once from their neighbours as they stood before the block; returns the mask
// of flipped bytes.
uint32_t CleanBlockPortable(uint8_t* block, int n, int stride);
// After a block: for every flipped byte in order, four bytes decided before it are decided again (bytes
// before first, outside the cleaned rows, are left alone).
void RedecideBeforeFlips(uint8_t* block, uint32_t flips, int stride, const uint8_t* first);
// One edge value from the expanded rows below the written address.
uint8_t EdgeValueAt(const uint8_t* out, int stride);
// One thinned value: centre, left and right as before the pass, above after it, below before it.
uint8_t ThinnedValue(uint8_t centre, uint8_t left, uint8_t right, uint8_t above, uint8_t below);

} // namespace DataMatrixFinderPasses

// The bytes the finder keeps for an image's plane: two bits for each of the (height + 6) rows of the width
// rounded up to 8, plus 8 bytes for reads of whole words at the end. Empty when the size does not fit a size_t or
// the sides are not positive.
std::optional<std::size_t> DataMatrixFinderBufferSize(int width, int height) noexcept;

// Proposes the places where the solid L of a DataMatrix finder pattern may lie: two nearly perpendicular
// straight edges of ink that meet. Works on a plane of its own built from the image on the first advance;
// the image must outlive it. One object per ReadSymbols; not shared between threads.
// Of the lines 1, 0 and 2 in that order, the first whose support is the highest, when that passes needed; else -1.
// support(line, beaten) counts the line's support, or may give up with -1 once the count cannot pass beaten: a line
// that cannot pass both the best so far and needed decides nothing.
template <typename Support> int PickDataMatrixLine(int needed, Support support) {
    int best = -1;
    int chosen = -1;
    for (const int line : {1, 0, 2}) {
        const int count = support(line, std::max(best, needed));
        if (count > best) {
            best = count;
            chosen = line;
        }
    }
    return best > needed ? chosen : -1;
}

// Frees the finder's plane bytes: mapped pages when mappedBytes is not 0, else an array of new.
struct DataMatrixPlaneDeleter {
    std::size_t mappedBytes = 0;
    void operator()(uint8_t* bytes) const noexcept;
};

class DataMatrixFinder {
public:
    struct Iterator {
        int x = -1;
        int y = -1;
        DataMatrixFinder* finder = nullptr;
    };
    // Throws std::bad_alloc or gives null for an allocation that failed.
    using Allocator = std::unique_ptr<uint8_t[]> (*)(std::size_t bytes);

    // area is the settings' area, already clamped to the image. An image without a plane (no bits, not 1 bit,
    // sides that give no size) yields no hit; an allocation that fails throws std::bad_alloc, here or on the
    // first advance. useSimd takes the vector passes and lets the first side's trace
    // take straight runs many rows at once; without it every pass and step goes singly, the same marks and hits.
    DataMatrixFinder(const tagBITMAP& image, bool useSimd, const ReaderSettings& settings,
                     Allocator allocate = nullptr);

    Iterator Begin();
    void Next(Iterator& it);
    const DataMatrixFinderHit& Hit(const Iterator&) const noexcept { return m_hit; }

    // The image passes alone (Next runs them on its first call); false without a buffer.
    bool RunImagePasses();
    // Bit 2k set when the plane byte of pixel x + k of row y (read on into the next rows) is even, an edge or a
    // traced pixel, for k below kMarkedBitsPixels; a row of the trace's tests in one word read.
    static constexpr int kMarkedBitsPixels = 29;
    // Inline, as the trace asks it at almost every step: one word read from the codes, pixel by pixel past their ends.
    uint64_t MarkedBits(int x, int y) const noexcept {
        const int64_t u = static_cast<int64_t>(y) * m_stride + x - Low();
        if (u < 0 || static_cast<uint64_t>(u) >= m_codeCount) {
            return MarkedBitsPixelByPixel(x, y);
        }
        // The buffer's last 8 bytes hold no-edge codes, so a word read from any code in it stays inside.
        uint64_t word = 0;
        std::memcpy(&word, m_buffer.get() + (u >> 2), 8);
        word >>= 2 * (u & 3);
        constexpr uint64_t kLowBits = 0x5555555555555555ull;
        constexpr uint64_t kKept = (uint64_t{1} << (2 * kMarkedBitsPixels)) - 1;
        // Every code but 1 (low bit set, high bit clear) is marked.
        return (~word | word >> 1) & kLowBits & kKept;
    }
    // The pixel's code (see m_buffer); 1 (no edge) outside the buffer or without one. Plane rows are the image's
    // width rounded up to 8 long, the pixels past the width holding no edge.
    uint8_t Code(int x, int y) const noexcept {
        const int64_t u = static_cast<int64_t>(y) * m_stride + x - Low();
        if (static_cast<uint64_t>(u) >= m_codeCount) {
            return 1;
        }
        return static_cast<uint8_t>((m_buffer[static_cast<std::size_t>(u >> 2)] >> (2 * (u & 3))) & 3);
    }

private:
    // Plane offset (y x stride + x) of the first byte the buffer holds (row -2) and the end (row height + 4).
    int64_t Low() const noexcept { return -2 * static_cast<int64_t>(m_stride); }
    int64_t High() const noexcept { return (static_cast<int64_t>(m_image.bmHeight) + 4) * m_stride; }
    int64_t FirstEdgeCode(int64_t from, int64_t to) const noexcept;
    bool StreamPasses(uint8_t* window);
    uint64_t MarkedBitsPixelByPixel(int x, int y) const noexcept;
    // An edge or a traced pixel: an even plane byte.
    bool Marked(int x, int y) const noexcept { return Code(x, y) != 1; }
    bool MarkedAt(const IntPoint& p) const noexcept { return Marked(p.x, p.y); }
    void Put(int x, int y, uint8_t value) noexcept;
    int FindEdgeInRow(int x, int y) const noexcept;
    bool IsOnePixelCrossing(int x, int y) const noexcept;
    bool TracePlace(int x, int y);

    struct SideTrace;
    SideTrace TraceFirstSide(int x, int y, int s, int inheritedDrift);
    int StepKind(int x, int y, int s) const noexcept;
    int FollowStraight(int x, int y, int s, int limit) noexcept;
    IntPoint FollowMarks(IntPoint from, int along, bool vertical) const noexcept;
    int LineSupport(IntPoint a, IntPoint b, int from, int to, bool vertical, int beaten) const noexcept;
    bool BestLine(IntPoint first, IntPoint last, int n, bool vertical, IntPoint* a, IntPoint* b) const noexcept;
    int SecondSideStart(IntPoint end, int outward, IntPoint& start) const noexcept;
    bool TrySecondSide(IntPoint end, int outward, DataMatrixFinderHit& copy, int& direction);
    IntPoint TraceSecondSide(IntPoint start, int d);
    bool SnapToInk(IntPoint& p, int d) const noexcept;

    // The codes and the passes' window: from the allocator, or for a page-sized image read with the default one
    // from mapped pages, which go back to the system when freed (core/ReadMemory.h).
    using PlaneBytes = std::unique_ptr<uint8_t[], DataMatrixPlaneDeleter>;
    PlaneBytes AllocatePlane(std::size_t bytes) const;

    int m_stride = 0;
    uint8_t m_useSimd = 0;
    bool m_mapPages = false;
    tagBITMAP m_image{};
    Allocator m_allocate = nullptr;
    // Four pixels a byte, plane offset Low() at bits 0-1 of the first: 0 an untraced edge, 1 no edge (127 in
    // plane rows 0 to height + 1, 255 outside them), 2 a followed pixel (126), 3 a two-pixel step (124).
    PlaneBytes m_buffer;
    // High() - Low() with a buffer, else 0.
    uint64_t m_codeCount = 0;
    IntRect m_area{};
    DataMatrixFinderHit m_hit{};
    bool m_passesDone = false;
};
