#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class Reader1D;
struct BarList;
struct ScanParameters;
struct ScanPath;
struct tagBITMAP;

// The scan-direction detectors of the trace reader. The four directions share one sweep, one run reader and one
// line tracker; a direction only sets the geometry: the walking vector along a scan line, the step from one
// parallel line of a candidate to the next, and the rule that starts the next line of the sweep.
namespace ScanDirection {

inline constexpr int kRows = 0;
inline constexpr int kColumns = 1;
inline constexpr int kRisingDiagonals = 2;
inline constexpr int kFallingDiagonals = 3;

// The bytes a memo of the trace reader may hold while it reads one image: the size of its 1-bit view again, so
// that what a read holds grows with its image and not with the candidates a page offers, and no less than the
// floor, which the checks of a small image of dense bars take (up to some 60 times its 1-bit size).
inline constexpr std::size_t kMemoBudgetFloor = std::size_t{1} << 20;
inline std::size_t MemoBudgetOf(const tagBITMAP& image) noexcept {
    if (image.bmHeight <= 0 || image.bmWidthBytes <= 0) {
        return kMemoBudgetFloor;
    }
    return std::max(static_cast<std::size_t>(image.bmHeight) * static_cast<std::size_t>(image.bmWidthBytes),
                    kMemoBudgetFloor);
}

// Room for the change lists of LineEdges, in one block allocated when the first list is kept. A list that no
// longer fits fills the store: no further list is kept, and those lines are read from their pixels. The block
// is optional memory: when it cannot be allocated the store is full from the start.
class ChangeStore {
public:
    explicit ChangeStore(std::size_t byteBudget = 0) noexcept { Reset(byteBudget); }
    // Forgets the lists and takes a new budget; the block stays for the same budget.
    void Reset(std::size_t byteBudget) noexcept;
    // Room for at least need entries after those kept, or null once full.
    uint16_t* Room(std::size_t need) noexcept;
    // The entries written at Room are kept.
    void Keep(std::size_t entries) noexcept { m_used += entries; }
    bool Full() const noexcept { return m_full; }
    // Full after keeping lists: renewing it makes room. A store that never kept one (its block not to be had, or a
    // budget below a line) stays full.
    bool Renewable() const noexcept { return m_full && m_used > 0; }
    // Forgets the lists and keeps the budget; the lines that kept them must forget them too (LineEdges::Forget).
    void Renew() noexcept { Reset(m_budget); }

private:
    std::unique_ptr<uint16_t[]> m_block;
    std::size_t m_blockEntries = 0;
    std::size_t m_budget = 0;
    std::size_t m_used = 0;
    bool m_full = false;
};

// The colour changes along each row (or each column) of a 1-bit view, found on a line's first use. A sweep reads
// most lines several times over (as first, second and tracked lines), and a run is then one subtraction. Kept by
// the pass loop's memo while the pixels stay as they are, or by one detector call; not shared between threads.
// Lines are kept while the store has room; the others are read from the pixels, with the same runs.
class LineEdges {
public:
    static constexpr int64_t kMaxLineEdgesLength = UINT16_MAX;

    struct Line {
        // Raw bit of the line's first pixel.
        bool FirstBit = false;
        // The positions p, ascending, whose pixel differs from pixel p - 1, then the line's length twice; empty for
        // a line not kept. Two bytes each halve a noisy page's lists: lines of up to kMaxLineEdgesLength pixels only.
        std::span<const uint16_t> Changes;
    };

    // True when the view's rows (columns) are no longer than kMaxLineEdgesLength, as the constructor needs.
    static bool Holds(const tagBITMAP& image, bool columns) noexcept {
        return (columns ? image.bmHeight : image.bmWidth) <= kMaxLineEdgesLength;
    }
    // Keeps its lists in the store, which must outlive it.
    LineEdges(const tagBITMAP& image, bool columns, ChangeStore& store) noexcept;
    // The bytes of the index of the lists, which the budget of their store leaves out, and of every list at its
    // longest, more than a store for them needs.
    static std::size_t IndexBytes(const tagBITMAP& image, bool columns) noexcept;
    static std::size_t ListBytes(const tagBITMAP& image, bool columns) noexcept;
    // The budget of a store for the lists of these views within byteBudget.
    static std::size_t StoreBudget(const tagBITMAP& image, std::span<const bool> views,
                                   std::size_t byteBudget) noexcept;
    // Row y, or column x for a view of columns; index must lie inside the image. Changes is empty when the line is
    // not kept and the store has no room for it.
    Line At(int index) noexcept;
    // True when these are the changes of lines of that shape.
    bool Fits(const tagBITMAP& image, bool columns) const noexcept;
    // Every line is not kept again, its list found afresh at its next use: for a store that is renewed.
    void Forget() noexcept;

private:
    tagBITMAP m_image;
    bool m_columns;
    ChangeStore* m_store;
    // Per line, where its list starts in the store (after two entries: the change count and the first bit); null
    // until kept. Allocated at the first line kept.
    std::unique_ptr<const uint16_t*[]> m_lines;
};

// A pixel of a 1-bit view with the byte offset and bit mask that hold it, the direction it walks in and the
// detectors' search area (the parameters' area within the image). One per detector call, copied for the further
// lines of a candidate. The byte is kept as an offset from the bits, so that a cursor standing just past a line
// never holds a pointer outside the image.
struct ScanCursor {
    int64_t BytesPerRow = 0;
    // The view's polarity bit: a pixel has the bar colour when its bit differs from it.
    uint8_t Polarity = 0;
    int X = 0;
    int Y = 0;
    int64_t Offset = 0;
    uint8_t Mask = 0x80;
    const uint8_t* Bits = nullptr;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Direction = kRows;
    // The image's size, for the assertions of the unchecked reads.
    int Width = 0;
    int Height = 0;
    // Rows and columns may read their runs from the detector's colour changes (null: from the pixels). The
    // cursor's line among them once looked up (EdgeLineKnown, false after a move; a line not kept stays known while
    // its pixels are read) and the index of its first change after the cursor.
    LineEdges* Edges = nullptr;
    LineEdges::Line EdgeLine;
    bool EdgeLineKnown = false;
    std::size_t NextChange = 0;

    ScanCursor(const tagBITMAP& image, const ScanParameters& params, int direction) noexcept;

    void MoveTo(IntPoint p) noexcept;
    IntPoint Position() const noexcept { return IntPoint(X, Y); }
    // Pixels from the cursor to the end of its line: x < Right for rows, y < Bottom for columns, x < Right and
    // y > Top for rising diagonals, x < Right and y < Bottom for falling ones. 0 when the cursor is past it.
    int64_t PixelsLeft() const noexcept;
    // Reads the pixel without a bounds test: the cursor must stand inside the image, asserted as UncheckedInk's
    // reads are.
    bool IsBar() const noexcept {
        assert(InsideImage() && "unchecked pixel read outside the image");
        return ((Bits[Offset] & Mask) != 0 ? 1 : 0) != Polarity;
    }
    // The cursor stands inside the image, its byte offset and mask those of (X, Y).
    bool InsideImage() const noexcept {
        return X >= 0 && X < Width && Y >= 0 && Y < Height && Offset == int64_t{Y} * BytesPerRow + (X >> 3) &&
               Mask == (0x80u >> (X & 7));
    }
    // One step along the line.
    void Advance() noexcept;
    // Advances over at most limit pixels of the colour (true: bar) and returns their number. Rows and columns
    // with Edges take the run from the line's changes; otherwise rows count up to eight bytes at once, the other
    // directions step with a fixed offset.
    int64_t SkipColour(bool bar, int64_t limit) noexcept;
    // SkipColour for a cursor of that direction.
    template <int kDirection> int64_t SkipColourAlong(bool bar, int64_t limit) noexcept;
    // SkipColourAlong from the pixels, for a line whose changes are not kept or a cursor without Edges.
    template <int kDirection> int64_t SkipPixelsAlong(bool bar, int64_t limit) noexcept;
    // For a cursor with Edges: its line's changes, with NextChange looked up after a move; null for a line whose
    // changes are not kept, to be read from the pixels (asked of Edges once until the cursor leaves the line).
    const LineEdges::Line* ChangesHere() noexcept;
    // Puts a cursor with Edges at pixel at of its line, next being the index of the first change after it.
    void MoveAlongChanges(int64_t at, std::size_t next) noexcept;
};

// Where the sweep goes on after the line the cursor stands on, and whether that start leaves the sweep.
struct NextLine {
    IntPoint Start;
    bool Ended = false;
};
// Rows: (Left, y + d), ended when y + d exceeds Bottom - margin; columns: (x + d, Top), ended past Right - margin;
// diagonals: the next line x + y (y - x) = current + 2d, started on the left edge or else on the bottom (top) edge,
// ended when neither lies on the area (Start then lies below the area).
NextLine NextSweepLine(const ScanCursor& cursor, int distance, int64_t margin) noexcept;

// Measures the runs from the cursor along its line into the list and leaves the cursor after them. The list's
// LineNumber (1 first line, 2 second line), Capacity (runs allowed) and MaxLength (pixels) choose the rules.
// Fills Widths, ElementCount, Length, StartColour and LastColour (0 bar, 1 space), the four extremes and End.
// 0 for a list worth comparing; kSweepLeftArea when a first line ran out at the end of the sweep's last line (the
// cursor then stands on the start that lies past the area); kCutByLength for a list cut by MaxLength with 9 runs
// or fewer; kBadRatio for a first line of implausible width ratios; kLineEnded for a list cut by the end of its
// line (a first line moves the cursor to the start of the next line of the sweep). Patch-only readers move the
// cursor of a rejected first line back to its third run.
int ReadRuns(const Reader1D& reader, ScanCursor& cursor, const ScanParameters& params, BarList& list);

// What the line tracker learns from lines 3 to BarListCount of a candidate.
struct TrackResult {
    // Lines whose runs agree with the first two, those two included.
    uint16_t AgreeingLines = 2;
    // Number of the last agreeing line.
    uint16_t LastLine = 2;
    // Shift of the pattern along the lines over LastLine - 2 line steps.
    double Shift = 0;
};

// Follows the first line's runs, matched at alignedIndex of the second line (alignedOffset pixels after its
// start), over the further parallel lines, each read with a copy of the cursor up to lengthLimit pixels.
// 0 when a further line agrees, else kCandidateRejected.
int TrackLines(double initialShift, const Reader1D& reader, const tagBITMAP& image, const ScanCursor& cursor,
               const ScanParameters& params, const BarList& first, const BarList& second, BarList& tracking,
               uint16_t alignedOffset, uint16_t lengthLimit, uint16_t alignedIndex, TrackResult& out);

// The floors under the path's width limits from the second line's counted runs: 3.5 x the mean bar + 1, and
// 2.75 x the mean space after the first bar + 1.42858; 0 where there is no such run.
void SetWidthFloors(ScanPath& path, const BarList& second) noexcept;

// The sweep of one direction from the path's ScanPosition: 0, kPassNothingFound or kPassOutOfRange as the Reader1D
// detectors.
int Detect(const Reader1D& reader, int direction, const tagBITMAP& image, ScanPath& path, const ScanParameters& params);

} // namespace ScanDirection
