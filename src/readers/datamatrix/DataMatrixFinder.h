#pragma once

#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "core/ReaderSettings.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// The working plane of the finder: one byte per pixel, rows of stride bytes, image row y at plane + y x stride.
// The buffer around it holds two rows before the plane and four after it, all addressable.
struct DataMatrixPlane {
    uint8_t* plane = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

// The image passes, in a portable and a vector (SSE2) implementation that give the same bytes.
namespace DataMatrixFinderPasses {

// Image bytes to plane bytes: 0 for ink, 1 for background, image row y into plane row y + 2.
void ExpandPortable(const tagBITMAP& image, const DataMatrixPlane& plane);
void ExpandSse2(const tagBITMAP& image, const DataMatrixPlane& plane);
// Majority clean-up of the expanded rows 1 to height - 2.
void CleanPortable(const DataMatrixPlane& plane);
void CleanSse2(const DataMatrixPlane& plane);
// Edge values (0 edge, 127 not) of image row y written into plane row y, for rows 1 to height - 2.
void MarkEdgesPortable(const DataMatrixPlane& plane);
void MarkEdgesSse2(const DataMatrixPlane& plane);
// Removes the corner pixel of right-angled edge steps in rows 3 to height - 3.
void ThinCornersPortable(const DataMatrixPlane& plane);
void ThinCornersSse2(const DataMatrixPlane& plane);
// Sets the image border and the row ends of the edge plane to 127; shared by both implementations.
void ClearBorders(const DataMatrixPlane& plane);

// Shared pieces of the clean-up. One block: n (1..16) bytes decided at once from their neighbours as they
// stood before the block; returns the mask of flipped bytes.
uint32_t CleanBlockPortable(uint8_t* block, int n, int stride);
// After a block: for every flipped byte in order, four bytes decided before it are decided again (bytes
// before first, outside the cleaned rows, are left alone).
void RedecideBeforeFlips(uint8_t* block, uint32_t flips, int stride, const uint8_t* first);
// One edge value from the expanded rows below the written address.
uint8_t EdgeValueAt(const uint8_t* out, int stride);
// One thinned value: centre, left and right as before the pass, above after it, below before it.
uint8_t ThinnedValue(uint8_t centre, uint8_t left, uint8_t right, uint8_t above, uint8_t below);

} // namespace DataMatrixFinderPasses

// Bit k of the result is bit 7 - shift of bytes[k].
uint16_t MatchPixelPattern16Portable(const uint8_t* bytes, int shift);
uint16_t MatchPixelPattern16Sse2(const uint8_t* bytes, int shift);

// The buffer the finder needs for an image: (height + 6) rows of the width rounded up to 8 bytes, plus 255
// for the 256-byte alignment. Empty when the size does not fit a size_t or the sides are not positive.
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

class DataMatrixFinder {
public:
    struct Iterator {
        int x = -1;
        int y = -1;
        DataMatrixFinder* finder = nullptr;
    };
    // Null for an allocation that failed.
    using Allocator = std::unique_ptr<uint8_t[]> (*)(std::size_t bytes);

    // area is the settings' area, already clamped to the image. Without a buffer (too large, or the
    // allocator failed) the finder yields no hit.
    DataMatrixFinder(const tagBITMAP& image, bool useSimd, const ReaderSettings& settings,
                     Allocator allocate = nullptr);

    Iterator Begin();
    void Next(Iterator& it);
    const DataMatrixFinderHit& Hit(const Iterator&) const noexcept { return m_hit; }

    // The image passes alone (Next runs them on its first call); false without a buffer.
    bool RunImagePasses();
    // Plane rows 0 .. height - 1, stride bytes each; empty without a buffer.
    std::span<const uint8_t> PlaneBytes() const noexcept;
    int Stride() const noexcept { return m_stride; }

private:
    uint8_t At(int x, int y) const noexcept;
    bool Marked(int x, int y) const noexcept { return (At(x, y) & 1) == 0; }
    bool MarkedAt(const IntPoint& p) const noexcept { return Marked(p.x, p.y); }
    void Put(int x, int y, uint8_t value) noexcept;
    int FindEdgeInRow(int x, int y) const noexcept;
    bool IsOnePixelCrossing(int x, int y) const noexcept;
    bool TracePlace(int x, int y);

    struct SideTrace;
    SideTrace TraceFirstSide(int x, int y, int s, int inheritedDrift);
    int StepKind(int x, int y, int s) const noexcept;
    IntPoint FollowMarks(IntPoint from, int along, bool vertical) const noexcept;
    int LineSupport(IntPoint a, IntPoint b, int from, int to, bool vertical, int beaten) const noexcept;
    bool BestLine(IntPoint first, IntPoint last, int n, bool vertical, IntPoint* a, IntPoint* b) const noexcept;
    bool TrySecondSide(IntPoint end, int outward, DataMatrixFinderHit& copy, int& direction);
    IntPoint TraceSecondSide(IntPoint start, int d);
    bool SnapToInk(IntPoint& p, int d) const noexcept;

    int m_stride = 0;
    int m_bytesPerRow = 0;
    uint8_t m_polarity = 0;
    uint8_t m_useSimd = 0;
    tagBITMAP m_image{};
    std::unique_ptr<uint8_t[]> m_buffer;
    std::size_t m_bufferSize = 0;
    uint8_t* m_plane = nullptr;
    IntRect m_area{};
    DataMatrixFinderHit m_hit{};
    bool m_passesDone = false;
};
