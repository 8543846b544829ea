#include "readers/linear/ScanDirectionDetectors.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace ScanDirection {

namespace {

using Solvaren::kTypePatchCode;

constexpr int64_t kMaxWidth = 0xFFFF;
// Runs of a first line before its pattern is looked for on further lines; a Patch code has only three bars.
constexpr int64_t kFirstLineRuns = 10;
constexpr int64_t kPatchFirstLineRuns = 5;
// The second line may hold the first line's runs anywhere within its longer reach.
constexpr int64_t kSecondLineRuns = 100;
// One run more than a first line, so that a tracked line's pattern may start with a space.
constexpr int64_t kTrackingRuns = 11;
// Lines that must agree before a Patch code is believed.
constexpr int kPatchAgreeingLines = 8;
// From run 12 on a long run counts as the quiet zone that ends the symbol.
constexpr int64_t kQuietZoneRun = 12;

struct Vector {
    int x;
    int y;
};

// Walking vector along a line and the step from one line of a candidate to the next, by direction.
constexpr Vector kAlong[4] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};
constexpr Vector kAcross[4] = {{0, 1}, {1, 0}, {1, 1}, {-1, 1}};

bool IsPatchOnly(const Reader1D& reader) noexcept {
    return reader.TypeMask == kTypePatchCode;
}

uint16_t Clamp16(int64_t value) noexcept {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, kMaxWidth));
}

int ClampInt(int64_t value) noexcept {
    return Solvaren::ClampToInt(value);
}

IntPoint Along(IntPoint p, int direction, int64_t steps) noexcept {
    const Vector u = kAlong[direction];
    return IntPoint(ClampInt(p.x + steps * u.x), ClampInt(p.y + steps * u.y));
}

IntPoint Across(IntPoint p, int direction, int64_t steps) noexcept {
    const Vector v = kAcross[direction];
    return IntPoint(ClampInt(p.x + steps * v.x), ClampInt(p.y + steps * v.y));
}

bool OnArea(const ScanCursor& c, IntPoint p) noexcept {
    return p.x >= c.Left && p.x <= c.Right && p.y >= c.Top && p.y <= c.Bottom;
}

// 0 bar, 1 space: the coding of BarList::StartColour.
int16_t ColourCode(bool bar) noexcept {
    return bar ? 0 : 1;
}

} // namespace

void ChangeStore::Reset(std::size_t byteBudget) noexcept {
    if (byteBudget / sizeof(uint16_t) != m_blockEntries) {
        m_block.reset();
        m_blockEntries = 0;
    }
    m_budget = byteBudget;
    m_used = 0;
    m_full = false;
}

uint16_t* ChangeStore::Room(std::size_t need) noexcept {
    if (m_full) {
        return nullptr;
    }
    const std::size_t entries = m_budget / sizeof(uint16_t);
    if (need > entries - m_used) {
        m_full = true;
        return nullptr;
    }
    if (!m_block) {
        // Pages of the block are touched only as lists fill it.
        try {
            m_block = std::make_unique_for_overwrite<uint16_t[]>(entries);
            m_blockEntries = entries;
        } catch (const std::bad_alloc&) {
            m_full = true;
            return nullptr;
        }
    }
    return m_block.get() + m_used;
}

LineEdges::LineEdges(const tagBITMAP& image, bool columns, ChangeStore& store) noexcept
    : m_image(image), m_columns(columns), m_store(&store) {}

std::size_t LineEdges::IndexBytes(const tagBITMAP& image, bool columns) noexcept {
    return static_cast<std::size_t>(std::max(columns ? image.bmWidth : image.bmHeight, 0)) * sizeof(const uint16_t*);
}

std::size_t LineEdges::ListBytes(const tagBITMAP& image, bool columns) noexcept {
    const auto lines = static_cast<std::size_t>(std::max(columns ? image.bmWidth : image.bmHeight, 0));
    const auto length = static_cast<std::size_t>(std::max(columns ? image.bmHeight : image.bmWidth, 0));
    return lines * (length + 4) * sizeof(uint16_t);
}

std::size_t LineEdges::StoreBudget(const tagBITMAP& image, std::span<const bool> views,
                                   std::size_t byteBudget) noexcept {
    std::size_t index = 0;
    std::size_t lists = 0;
    for (const bool columns : views) {
        if (Holds(image, columns)) {
            index += IndexBytes(image, columns);
            lists += ListBytes(image, columns);
        }
    }
    return std::min(byteBudget > index ? byteBudget - index : 0, lists);
}

LineEdges::Line LineEdges::At(int index) noexcept {
    const auto i = static_cast<std::size_t>(index);
    if (m_lines && m_lines[i] != nullptr) {
        const uint16_t* list = m_lines[i];
        return Line{list[-1] != 0, std::span<const uint16_t>(list, std::size_t{list[-2]} + 2)};
    }
    const int64_t length = m_columns ? m_image.bmHeight : m_image.bmWidth;
    // The count and the first bit, at most a change per pixel after the first, and the length twice.
    uint16_t* const room = m_store->Room(static_cast<std::size_t>(length) + 3);
    if (room == nullptr) {
        return Line{};
    }
    if (!m_lines) {
        try {
            m_lines = std::make_unique<const uint16_t*[]>(IndexBytes(m_image, m_columns) / sizeof(const uint16_t*));
        } catch (const std::bad_alloc&) {
            return Line{};
        }
    }
    uint16_t* const changes = room + 2;
    std::size_t count = 0;
    bool firstBit = false;
    const int64_t stride = m_image.bmWidthBytes;
    if (m_columns) {
        // Ink and the raw bit change at the same pixels; the line keeps the first pixel's raw bit. The column's
        // byte is read row after row through one pointer.
        const int64_t rowBytes = (int64_t{m_image.bmWidth} + 7) >> 3;
        const int64_t byte = index >> 3;
        const auto mask = static_cast<uint8_t>(0x80u >> (index & 7));
        const uint8_t* row = m_image.bmBits;
        bool previous = (LoadRowByte(row, byte, rowBytes) & mask) != 0;
        firstBit = previous;
        for (int64_t y = 1; y < length; ++y) {
            row += stride;
            if (const bool bit = (LoadRowByte(row, byte, rowBytes) & mask) != 0; bit != previous) {
                changes[count++] = static_cast<uint16_t>(y);
                previous = bit;
            }
        }
    } else {
        const uint8_t* row = m_image.bmBits + int64_t{index} * stride;
        // Only the bytes of the row's pixels are read.
        const int64_t rowBytes = (length + 7) >> 3;
        firstBit = (LoadRowByte(row, 0, rowBytes) & 0x80) != 0;
        // A change is a pixel whose bit differs from the one before it: the word XOR itself shifted by one pixel,
        // the last pixel of the previous word (the first pixel itself at the start) shifted in.
        uint64_t before = firstBit ? 1 : 0;
        for (int64_t x = 0; x < length; x += 64) {
            const int64_t valid = std::min<int64_t>(64, length - x);
            const uint64_t word = LoadRowWordUpTo(row, x >> 3, rowBytes, rowBytes);
            uint64_t differ = word ^ (word >> 1 | before << 63);
            if (valid < 64) {
                differ &= ~(~uint64_t{0} >> valid);
            }
            before = word & 1;
            while (differ != 0) {
                const int lead = std::countl_zero(differ);
                changes[count++] = static_cast<uint16_t>(x + lead);
                differ &= ~(uint64_t{1} << (63 - lead));
            }
        }
    }
    // The first pixel never changes, so a line has fewer changes than pixels: the count fits its entry.
    room[0] = static_cast<uint16_t>(count);
    room[1] = firstBit ? 1 : 0;
    changes[count] = static_cast<uint16_t>(length);
    changes[count + 1] = static_cast<uint16_t>(length);
    m_store->Keep(count + 4);
    m_lines[i] = changes;
    return Line{firstBit, std::span<const uint16_t>(changes, count + 2)};
}

void LineEdges::Forget() noexcept {
    if (m_lines) {
        std::fill_n(m_lines.get(), IndexBytes(m_image, m_columns) / sizeof(const uint16_t*), nullptr);
    }
}

bool LineEdges::Fits(const tagBITMAP& image, bool columns) const noexcept {
    const bool fits = columns == m_columns && image.bmWidth == m_image.bmWidth && image.bmHeight == m_image.bmHeight &&
                      image.bmWidthBytes == m_image.bmWidthBytes;
    // The shape is the key; the changes are those of one image's pixels, so another image of that shape is a misuse.
    assert((!fits || image.bmBits == m_image.bmBits) && "line changes asked about another image");
    return fits;
}

ScanCursor::ScanCursor(const tagBITMAP& image, const ScanParameters& params, int direction) noexcept
    : BytesPerRow(image.bmWidthBytes), Polarity((image.bmType & kBitmapPolarity) != 0 ? 1 : 0), Bits(image.bmBits),
      Direction(std::clamp(direction, kRows, kFallingDiagonals)), Width(image.bmWidth), Height(image.bmHeight) {
    // Lines start inside the image and end at the area's edges, so an area kept within the image keeps every read
    // inside it.
    Left = ClampInt(std::max<int64_t>(params.Left, 0));
    Top = ClampInt(std::max<int64_t>(params.Top, 0));
    Right = ClampInt(std::min<int64_t>(params.Right, int64_t{image.bmWidth} - 1));
    Bottom = ClampInt(std::min<int64_t>(params.Bottom, int64_t{image.bmHeight} - 1));
}

void ScanCursor::MoveTo(IntPoint p) noexcept {
    X = p.x;
    Y = p.y;
    Offset = int64_t{Y} * BytesPerRow + (X >> 3);
    Mask = static_cast<uint8_t>(0x80 >> (X & 7));
    EdgeLineKnown = false;
}

int64_t ScanCursor::PixelsLeft() const noexcept {
    int64_t left = 0;
    switch (Direction) {
    case kRows:
        left = int64_t{Right} - X;
        break;
    case kColumns:
        left = int64_t{Bottom} - Y;
        break;
    case kRisingDiagonals:
        left = std::min(int64_t{Right} - X, int64_t{Y} - Top);
        break;
    default:
        left = std::min(int64_t{Right} - X, int64_t{Bottom} - Y);
        break;
    }
    return std::max<int64_t>(left, 0);
}

void ScanCursor::Advance() noexcept {
    EdgeLineKnown = false;
    if (Direction != kColumns) {
        ++X;
        Mask = static_cast<uint8_t>(Mask >> 1);
        if (Mask == 0) {
            Mask = 0x80;
            ++Offset;
        }
    }
    if (Direction == kColumns || Direction == kFallingDiagonals) {
        ++Y;
        Offset += BytesPerRow;
    } else if (Direction == kRisingDiagonals) {
        --Y;
        Offset -= BytesPerRow;
    }
}

const LineEdges::Line* ScanCursor::ChangesHere() noexcept {
    if (!EdgeLineKnown) {
        const bool rows = Direction == kRows;
        EdgeLine = Edges->At(rows ? Y : X);
        // A line not kept is known as such until the cursor leaves it: a full store is not asked again.
        EdgeLineKnown = true;
        const std::span<const uint16_t> changes = EdgeLine.Changes;
        NextChange =
            static_cast<std::size_t>(std::upper_bound(changes.begin(), changes.end(), rows ? X : Y) - changes.begin());
    }
    return EdgeLine.Changes.empty() ? nullptr : &EdgeLine;
}

void ScanCursor::MoveAlongChanges(int64_t at, std::size_t next) noexcept {
    if (Direction == kRows) {
        X = static_cast<int>(at);
        Mask = static_cast<uint8_t>(0x80 >> (X & 7));
    } else {
        Y = static_cast<int>(at);
    }
    Offset = int64_t{Y} * BytesPerRow + (X >> 3);
    NextChange = next;
}

namespace {

// A run reader's place on a line of colour changes, kept in locals while it reads.
struct ChangeWalk {
    const uint16_t* changes;
    std::size_t next;
    int64_t at;
    bool firstBit;

    ChangeWalk(const ScanCursor& cursor, const LineEdges::Line& line) noexcept {
        changes = line.Changes.data();
        next = cursor.NextChange;
        at = cursor.Direction == kRows ? cursor.X : cursor.Y;
        firstBit = line.FirstBit;
    }

    // The run from the pixel on, at most limit (0 or more) pixels; the line's doubled length keeps the change
    // after a run that ends the line readable.
    int64_t Run(int64_t limit) noexcept {
        const int64_t change = changes[next];
        const int64_t count = std::min(change - at, limit);
        at += count;
        next += at == change ? 1 : 0;
        return count;
    }

    // Run with the limit given as the position stop (at or after the pixel) where the run is cut.
    int64_t RunTo(int64_t stop) noexcept {
        const int64_t change = changes[next];
        const int64_t end = std::min(change, stop);
        const int64_t count = end - at;
        at = end;
        next += end == change ? 1 : 0;
        return count;
    }

    // ScanCursor::SkipColour for the raw bit of the colour.
    int64_t Skip(bool bit, int64_t limit) noexcept {
        // Each change before the pixel flips the first pixel's bit.
        if (limit <= 0 || ((next & 1) != 0) != (firstBit != bit)) {
            return 0;
        }
        return Run(limit);
    }
};

} // namespace

template <int kDirection> inline int64_t ScanCursor::SkipColourAlong(bool bar, int64_t limit) noexcept {
    if constexpr (kDirection == kRows || kDirection == kColumns) {
        if (const LineEdges::Line* line = Edges != nullptr && limit > 0 ? ChangesHere() : nullptr) {
            assert(InsideImage() && limit <= PixelsLeft() && "unchecked run read past the scan line");
            ChangeWalk walk(*this, *line);
            const int64_t count = walk.Skip(bar != (Polarity != 0), limit);
            MoveAlongChanges(walk.at, walk.next);
            return count;
        }
    }
    return SkipPixelsAlong<kDirection>(bar, limit);
}

template <int kDirection> inline int64_t ScanCursor::SkipPixelsAlong(bool bar, int64_t limit) noexcept {
    if (limit <= 0) {
        return 0;
    }
    // The runs below read without a bounds test: from a start inside the image, the pixels left on the line end
    // at the area's edges, which lie inside it.
    assert(InsideImage() && limit <= PixelsLeft() && "unchecked run read past the scan line");
    // A bar pixel's bit differs from the polarity.
    const bool bit = bar != (Polarity != 0);
    const uint8_t want = bit ? 0xFF : 0x00;
    // The cursor stays on its line: a line known to have no kept changes stays known.
    EdgeLineKnown = EdgeLineKnown && EdgeLine.Changes.empty();
    if constexpr (kDirection == kRows) {
        const int64_t count = CountEqualBits(Bits + int64_t{Y} * BytesPerRow, Width, X, bit, limit, false);
        X = static_cast<int>(X + count);
        Offset = int64_t{Y} * BytesPerRow + (X >> 3);
        Mask = static_cast<uint8_t>(0x80 >> (X & 7));
        return count;
    }
    // The step is fixed for the whole run.
    int64_t count = 0;
    if constexpr (kDirection == kColumns) {
        while (count < limit && ((Bits[Offset] ^ want) & Mask) == 0) {
            Offset += BytesPerRow;
            ++count;
        }
        Y = static_cast<int>(Y + count);
        return count;
    }
    const int64_t rowStep = kDirection == kRisingDiagonals ? -BytesPerRow : BytesPerRow;
    while (count < limit && ((Bits[Offset] ^ want) & Mask) == 0) {
        Mask = static_cast<uint8_t>(Mask >> 1);
        if (Mask == 0) {
            Mask = 0x80;
            ++Offset;
        }
        Offset += rowStep;
        ++count;
    }
    X = static_cast<int>(X + count);
    Y = static_cast<int>(kDirection == kRisingDiagonals ? Y - count : Y + count);
    return count;
}

int64_t ScanCursor::SkipColour(bool bar, int64_t limit) noexcept {
    switch (Direction) {
    case kRows:
        return SkipColourAlong<kRows>(bar, limit);
    case kColumns:
        return SkipColourAlong<kColumns>(bar, limit);
    case kRisingDiagonals:
        return SkipColourAlong<kRisingDiagonals>(bar, limit);
    default:
        return SkipColourAlong<kFallingDiagonals>(bar, limit);
    }
}

NextLine NextSweepLine(const ScanCursor& c, int distance, int64_t margin) noexcept {
    NextLine next;
    switch (c.Direction) {
    case kRows: {
        const int64_t y = int64_t{c.Y} + distance;
        next.Start = IntPoint(c.Left, ClampInt(y));
        next.Ended = y > c.Bottom - margin;
        break;
    }
    case kColumns: {
        const int64_t x = int64_t{c.X} + distance;
        next.Start = IntPoint(ClampInt(x), c.Top);
        next.Ended = x > c.Right - margin;
        break;
    }
    case kRisingDiagonals: {
        // Lines x + y = s, entered on the left edge while it reaches them, then on the bottom edge.
        const int64_t s = int64_t{c.X} + c.Y + 2 * int64_t{distance};
        const int64_t yOnLeft = s - c.Left;
        const int64_t xOnBottom = s - c.Bottom;
        if (yOnLeft >= c.Top && yOnLeft <= c.Bottom) {
            next.Start = IntPoint(c.Left, ClampInt(yOnLeft));
        } else if (xOnBottom >= c.Left && xOnBottom <= c.Right) {
            next.Start = IntPoint(ClampInt(xOnBottom), c.Bottom);
        } else {
            next.Start = IntPoint(c.Left, ClampInt(yOnLeft));
            next.Ended = true;
        }
        break;
    }
    default: {
        // Lines y - x = t, entered on the top edge from the right-top corner on, then on the left edge.
        const int64_t t = int64_t{c.Y} - c.X + 2 * int64_t{distance};
        const int64_t yOnLeft = int64_t{c.Left} + t;
        const int64_t xOnTop = int64_t{c.Top} - t;
        if (yOnLeft >= c.Top && yOnLeft <= c.Bottom) {
            next.Start = IntPoint(c.Left, ClampInt(yOnLeft));
        } else if (xOnTop >= c.Left && xOnTop <= c.Right) {
            next.Start = IntPoint(ClampInt(xOnTop), c.Top);
        } else {
            next.Start = IntPoint(c.Left, ClampInt(yOnLeft));
            next.Ended = true;
        }
        break;
    }
    }
    return next;
}

namespace {

// The line kinds whose rules differ: a first line, a second line, and any other.
enum class LineKind { kFirst, kSecond, kOther };

// ReadRuns along one direction for one kind of line, so that the run measure of each run is inlined for it and the
// tests of the other kinds drop out; with kChanges the runs come from the cursor's line of colour changes.
template <int kDirection, bool kChanges, LineKind kKind>
int ReadRunsAlong(const Reader1D& reader, ScanCursor& cursor, const ScanParameters& params, BarList& list) {
    constexpr bool firstLine = kKind == LineKind::kFirst;
    constexpr bool secondLine = kKind == LineKind::kSecond;
    const bool patchOnly = IsPatchOnly(reader);
    const int64_t maxRuns = std::clamp<int64_t>(list.Capacity, 1, kMaxWidth - 1);
    // A list cut by its length limit writes a 0 after its last run.
    if (list.Widths.size() < static_cast<std::size_t>(maxRuns) + 1) {
        list.Widths.resize(static_cast<std::size_t>(maxRuns) + 1, 0);
    }
    const int64_t maxLength = list.MaxLength;

    int64_t left = cursor.PixelsLeft();
    const bool startsWithBar = left > 0 && cursor.IsBar();
    list.StartColour = ColourCode(startsWithBar);
    // The runs are read in locals; the cursor is put where they end before it is used again.
    std::optional<ChangeWalk> walk;
    if constexpr (kChanges) {
        // ReadRuns chose this reading for a line whose changes are kept.
        walk.emplace(cursor, *cursor.ChangesHere());
    }
    // The pixel at position at of the cursor's line.
    const auto pixelAt = [&](int64_t at) {
        return kDirection == kRows ? IntPoint(static_cast<int>(at), cursor.Y)
                                   : IntPoint(cursor.X, static_cast<int>(at));
    };
    const auto position = [&] {
        if constexpr (kChanges) {
            return pixelAt(walk->at);
        } else {
            return cursor.Position();
        }
    };
    const auto sync = [&] {
        if constexpr (kChanges) {
            cursor.MoveAlongChanges(walk->at, walk->next);
        }
    };
    // The length and the extremes are kept here while the runs are read and stored on return: as widths, stores
    // through the list could change them, so the list's own would be read back after every run.
    uint16_t* const widths = list.Widths.data();
    uint16_t minSpace = 0xFFFF;
    uint16_t maxSpace = 0;
    uint16_t minBar = 0xFFFF;
    uint16_t maxBar = 0;
    // Lengths are summed in 64 bits: the limit is 65535 and a line may be longer.
    int64_t length = 0;
    const auto finish = [&](int status) {
        list.Length = Clamp16(length);
        list.MinSpace = minSpace;
        list.MaxSpace = maxSpace;
        list.MinBar = minBar;
        list.MaxBar = maxBar;
        return status;
    };
    IntPoint restart = cursor.Position();
    bool haveRestart = false;
    // A Patch-only first line that fails resumes at its third run, where the next bars may begin.
    const auto reject = [&](int status) {
        sync();
        if (patchOnly && firstLine && haveRestart) {
            cursor.MoveTo(restart);
        }
        return finish(status);
    };

    // From the changes, a run ends at the next change or at the limit: the area's end or the pixel after MaxLength,
    // whichever comes first.
    int64_t stop = 0;
    if constexpr (kChanges) {
        stop = walk->at + std::min(left, maxLength + 1);
    }
    // Runs alternate in colour, so each is read by a step made for its colour. A step that ends the list returns its
    // status, else kReadOn.
    constexpr int kReadOn = 1;
    const auto step = [&](int64_t i, auto colour) -> int {
        constexpr bool bar = decltype(colour)::value;
        const auto index = static_cast<std::size_t>(i);
        // Each run starts on a pixel of its colour, the first too, and a run cut by the limit ends the list: the
        // changes need no colour test.
        int64_t run = 0;
        if constexpr (kChanges) {
            run = walk->RunTo(stop);
        } else {
            run = cursor.SkipPixelsAlong<kDirection>(bar, std::min(left, maxLength + 1 - length));
        }
        const bool lineEnded = run == left;
        left -= run;
        length += run;
        // Runs are never negative.
        const auto width = static_cast<uint16_t>(std::min(run, kMaxWidth));
        widths[index] = width;

        if (lineEnded && length <= maxLength) {
            sync();
            list.End = cursor.Position();
            if constexpr (bar) {
                if (i >= kQuietZoneRun && run > 2 * int64_t{maxBar}) {
                    list.ElementCount = static_cast<uint16_t>(i - 1);
                    list.LastColour = static_cast<uint16_t>(ColourCode(bar));
                    return finish(0);
                }
            } else {
                if (i >= kQuietZoneRun && run > 2 * int64_t{maxSpace}) {
                    list.ElementCount = static_cast<uint16_t>(i);
                    list.LastColour = static_cast<uint16_t>(ColourCode(bar));
                    return finish(0);
                }
            }
            list.ElementCount = static_cast<uint16_t>(i + 1);
            if (firstLine) {
                const NextLine next = NextSweepLine(cursor, params.ScanDistance, 0);
                cursor.MoveTo(next.Start);
                if (next.Ended) {
                    return finish(kSweepLeftArea);
                }
            }
            return finish(kLineEnded);
        }

        if (firstLine && i == 1) {
            restart = position();
            haveRestart = true;
        }

        if (i >= maxRuns - 1) {
            // The run just read stays out of the extremes.
            list.End = position();
            list.ElementCount = static_cast<uint16_t>(secondLine && i > 0 && bar ? i : i + 1);
            list.LastColour = static_cast<uint16_t>(ColourCode(bar));
            if (firstLine && (5 * int64_t{maxSpace} < maxBar || 5 * int64_t{maxBar} < maxSpace)) {
                return reject(kBadRatio);
            }
            sync();
            return finish(0);
        }

        // A space over 2.25 x the widest space, or a bar over twice the widest bar (with the space before it), is
        // the quiet zone after the symbol.
        if (i >= kQuietZoneRun && (bar ? run > 2 * int64_t{maxBar} : 4 * run > 9 * int64_t{maxSpace})) {
            list.ElementCount = static_cast<uint16_t>(bar ? i - 1 : i);
            list.End = position();
            list.LastColour = static_cast<uint16_t>(ColourCode(bar));
            sync();
            return finish(0);
        }

        // A line that starts in a space starts in the quiet zone before the bars: that run is no space of the
        // symbol, and counting it would hide a quiet zone behind the symbol that is not much wider. A first line's
        // ratio test looks at the colour whose extremes just changed: the other's was passed before.
        bool badRatio = false;
        if constexpr (bar) {
            minBar = std::min(minBar, width);
            maxBar = std::max(maxBar, width);
            badRatio = firstLine && 10 * int64_t{minBar} < maxBar;
        } else if (i > 0) {
            minSpace = std::min(minSpace, width);
            maxSpace = std::max(maxSpace, width);
            badRatio = firstLine && 10 * int64_t{minSpace} < maxSpace;
        }
        if (badRatio) {
            list.ElementCount = static_cast<uint16_t>(i + 1);
            list.End = position();
            return reject(kBadRatio);
        }

        if (length > maxLength) {
            widths[index + 1] = 0;
            int64_t count = i + 1;
            if (secondLine && i > 0) {
                // The second line keeps only whole runs, ending on a space.
                count = bar ? i - 1 : i;
            }
            list.ElementCount = static_cast<uint16_t>(count);
            list.End = position();
            list.LastColour = static_cast<uint16_t>(ColourCode(bar));
            if (count > 9) {
                sync();
                return finish(0);
            }
            return reject(kCutByLength);
        }
        return kReadOn;
    };

    int64_t i = 0;
    bool bar = startsWithBar;
    if constexpr (kChanges) {
        // The runs that end no list, the bulk of a long line, are taken from the changes in a tight loop: a run that
        // would reach the limit, be the last allowed, be a quiet zone or fail a first line's ratio test is left to
        // the steps below, which read it again from the same place.
        const uint16_t* const changes = walk->changes;
        const int64_t start = walk->at;
        int64_t at = start;
        std::size_t next = walk->next;
        for (; i < maxRuns - 1; ++i, bar = !bar) {
            const int64_t change = changes[next];
            if (change >= stop) {
                break;
            }
            const int64_t run = change - at;
            const auto width = static_cast<uint16_t>(run);
            if (bar) {
                const uint16_t low = std::min(minBar, width);
                const uint16_t high = std::max(maxBar, width);
                if ((i >= kQuietZoneRun && run > 2 * int64_t{maxBar}) || (firstLine && 10 * int64_t{low} < high)) {
                    break;
                }
                minBar = low;
                maxBar = high;
            } else if (i > 0) {
                const uint16_t low = std::min(minSpace, width);
                const uint16_t high = std::max(maxSpace, width);
                if ((i >= kQuietZoneRun && 4 * run > 9 * int64_t{maxSpace}) ||
                    (firstLine && 10 * int64_t{low} < high)) {
                    break;
                }
                minSpace = low;
                maxSpace = high;
            }
            widths[static_cast<std::size_t>(i)] = width;
            at = change;
            ++next;
            if (firstLine && i == 1) {
                restart = pixelAt(at);
                haveRestart = true;
            }
        }
        walk->at = at;
        walk->next = next;
        length = at - start;
        left -= length;
    }
    // One call of each step, so that both are inlined.
    for (;; ++i, bar = !bar) {
        const int status = bar ? step(i, std::true_type()) : step(i, std::false_type());
        if (status != kReadOn) {
            return status;
        }
    }
}

template <int kDirection, bool kChanges>
int ReadRunsOfKind(const Reader1D& reader, ScanCursor& cursor, const ScanParameters& params, BarList& list) {
    switch (list.LineNumber) {
    case 1:
        return ReadRunsAlong<kDirection, kChanges, LineKind::kFirst>(reader, cursor, params, list);
    case 2:
        return ReadRunsAlong<kDirection, kChanges, LineKind::kSecond>(reader, cursor, params, list);
    default:
        return ReadRunsAlong<kDirection, kChanges, LineKind::kOther>(reader, cursor, params, list);
    }
}

} // namespace

int ReadRuns(const Reader1D& reader, ScanCursor& cursor, const ScanParameters& params, BarList& list) {
    // A line whose changes are not kept is read from its pixels, with the same runs.
    switch (cursor.Direction) {
    case kRows:
        return cursor.Edges != nullptr && cursor.ChangesHere() != nullptr
                   ? ReadRunsOfKind<kRows, true>(reader, cursor, params, list)
                   : ReadRunsOfKind<kRows, false>(reader, cursor, params, list);
    case kColumns:
        return cursor.Edges != nullptr && cursor.ChangesHere() != nullptr
                   ? ReadRunsOfKind<kColumns, true>(reader, cursor, params, list)
                   : ReadRunsOfKind<kColumns, false>(reader, cursor, params, list);
    case kRisingDiagonals:
        return ReadRunsOfKind<kRisingDiagonals, false>(reader, cursor, params, list);
    default:
        return ReadRunsOfKind<kFallingDiagonals, false>(reader, cursor, params, list);
    }
}

int TrackLines(double initialShift, const Reader1D& reader, const tagBITMAP& image, const ScanCursor& cursor,
               const ScanParameters& params, const BarList& first, const BarList& second, BarList& tracking,
               uint16_t alignedOffset, uint16_t lengthLimit, uint16_t alignedIndex, TrackResult& out) {
    out = TrackResult();
    const int64_t firstCount = std::min<int64_t>(first.ElementCount, static_cast<int64_t>(first.Widths.size()));
    const auto r2 = [&](int64_t j) { return int64_t{second.Widths[static_cast<std::size_t>(alignedIndex + j)]}; };
    if (firstCount <= 0 || alignedIndex + firstCount > static_cast<int64_t>(second.Widths.size())) {
        return kCandidateRejected;
    }

    // Widths may differ by the tolerance, but by no more than a third of the span between the narrowest and the
    // widest run that both lines hold.
    const int64_t commonMax =
        std::min(std::max(first.MaxSpace, first.MaxBar), std::max(second.MaxSpace, second.MaxBar));
    const int64_t commonMin =
        std::max(std::min(first.MinSpace, first.MinBar), std::min(second.MinSpace, second.MinBar));
    const int64_t tolerance = std::min<int64_t>(params.WidthTolerance, (commonMax - commonMin) / 3);

    const bool patchOnly = IsPatchOnly(reader);
    const int direction = cursor.Direction;
    double shiftSum = initialShift;
    double current = initialShift;
    double accumulated = 0;
    bool found = false;
    for (int n = 3; n <= params.BarListCount; ++n) {
        const int64_t i = n - 2;
        accumulated += current;
        const int64_t along = Solvaren::TruncToInt64(accumulated - 0.5) + alignedOffset;
        const IntPoint start = Across(Along(second.Start, direction, along), direction, i * params.ScanStep);

        tracking.ElementCount = 0;
        tracking.LineNumber = static_cast<int16_t>(n);
        tracking.Capacity = kTrackingRuns;
        tracking.MaxLength = patchOnly ? Clamp16(int64_t{second.MaxLength} + 1) : lengthLimit;
        if (!BitmapContainsPoint(image, start)) {
            continue;
        }
        ScanCursor lineCursor = cursor;
        lineCursor.MoveTo(start);
        tracking.Start = start;
        const int result = ReadRuns(reader, lineCursor, params, tracking);
        if (result != 0 && !(result == kCutByLength && tracking.ElementCount >= firstCount)) {
            break;
        }
        if (tolerance < 0) {
            continue;
        }

        int64_t base = Solvaren::TruncToInt64(current - 0.5);
        int64_t skip = 0;
        if (tracking.StartColour != 0) {
            // The line starts in the space before the pattern.
            base += tracking.Widths[0];
            skip = 1;
        }
        // Only a line that holds the whole pattern after that space can be compared.
        if (int64_t{tracking.ElementCount} - skip < firstCount) {
            continue;
        }
        bool agrees = true;
        int64_t lineEnd = base;
        int64_t secondEnd = 0;
        int64_t displacement = 0;
        for (int64_t j = 0; j < firstCount; ++j) {
            const int64_t width = tracking.Widths[static_cast<std::size_t>(skip + j)];
            if (std::llabs(width - r2(j)) > tolerance) {
                agrees = false;
                break;
            }
            lineEnd += width;
            secondEnd += r2(j);
            displacement += lineEnd - secondEnd;
        }
        // A line of runs that all have about one width shows no bars.
        const int64_t spread = int64_t{std::max(tracking.MaxSpace, tracking.MaxBar)} -
                               int64_t{std::min(tracking.MinSpace, tracking.MinBar)};
        if (!agrees || spread < 2) {
            continue;
        }
        ++out.AgreeingLines;
        out.LastLine = static_cast<uint16_t>(n);
        current = static_cast<double>(displacement) / static_cast<double>(firstCount);
        shiftSum += current;
        found = true;
    }
    out.Shift = shiftSum / (out.AgreeingLines - 1) * (out.LastLine - 2);
    return found ? 0 : kCandidateRejected;
}

void SetWidthFloors(ScanPath& path, const BarList& second) noexcept {
    const std::size_t count = second.CountedElements();
    // Index parity of the bars: even when the line starts with a bar.
    const std::size_t barParity = second.StartColour == 0 ? 0 : 1;
    int64_t barSum = 0;
    int64_t barCount = 0;
    int64_t spaceSum = 0;
    int64_t spaceCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 2 == barParity) {
            barSum += second.Widths[i];
            ++barCount;
        } else if (i > barParity) {
            spaceSum += second.Widths[i];
            ++spaceCount;
        }
    }
    const auto floorOf = [](int64_t sum, int64_t n, double factor, double add) -> uint16_t {
        if (n == 0) {
            return 0;
        }
        return Clamp16(Solvaren::TruncToInt64(factor * static_cast<double>(sum) / static_cast<double>(n) + add));
    };
    path.BarLimitFloor = floorOf(barSum, barCount, 3.5, 1.0);
    path.SpaceLimitFloor = floorOf(spaceSum, spaceCount, 2.75, 1.42858);
}

namespace {

// The candidate whose first line the cursor has just read: the second line, its alignment with the first, the
// further lines and the tests that accept it. 0 with the path filled, else kCandidateRejected (the sweep goes on).
int FollowCandidate(const Reader1D& reader, const tagBITMAP& image, const ScanCursor& cursor, ScanPath& path,
                    const ScanParameters& params, const BarList& first, BarList& second, BarList& tracking) {
    const int direction = cursor.Direction;
    const bool patchOnly = IsPatchOnly(reader);
    const int64_t step = params.ScanStep;
    const int64_t backOff = params.LowestOffset;
    const IntPoint firstStart = first.Start;

    // The second line starts up to |backOff| pixels before the first, one line step across.
    int64_t before = backOff;
    if (direction == kRows) {
        before = std::max<int64_t>(int64_t{cursor.Left} - firstStart.x, backOff);
    } else if (direction == kColumns) {
        before = std::max<int64_t>(int64_t{cursor.Top} - firstStart.y, backOff);
    }
    IntPoint secondStart = Across(Along(firstStart, direction, before), direction, step);
    if ((direction == kRisingDiagonals || direction == kFallingDiagonals) && !OnArea(cursor, secondStart)) {
        // Moved along its own line onto the left edge, or else onto the bottom (top) edge.
        const int slope = kAlong[direction].y;
        const int edgeY = direction == kRisingDiagonals ? cursor.Bottom : cursor.Top;
        IntPoint moved;
        if (!reader.IntersectDiagonalWithArea(secondStart.x, secondStart.y, slope, &moved, cursor.Left, edgeY,
                                              params)) {
            return kCandidateRejected;
        }
        secondStart = moved;
    }
    const int64_t offsetX = int64_t{secondStart.x} - firstStart.x;
    const int64_t offsetY = int64_t{secondStart.y} - firstStart.y;
    int64_t along = before;
    int64_t reach = std::llabs(before);
    if (direction == kRisingDiagonals || direction == kFallingDiagonals) {
        along = direction == kRisingDiagonals ? offsetX - step : offsetX + step;
        reach = std::max(std::llabs(offsetX), std::llabs(offsetY));
    }
    if (patchOnly) {
        reach *= 2;
    }
    second.ElementCount = 0;
    second.MaxLength = Clamp16(reach + std::llabs(3 * backOff) + first.Length);
    if (!BitmapContainsPoint(image, secondStart)) {
        return kCandidateRejected;
    }
    ScanCursor secondCursor = cursor;
    secondCursor.MoveTo(secondStart);
    second.Start = secondStart;
    const int secondResult = ReadRuns(reader, secondCursor, params, second);
    const int64_t c1 = first.ElementCount;
    const int64_t c2 = second.ElementCount;
    if (!(secondResult == 0 || (secondResult == kCutByLength && c2 >= c1)) || c1 <= 0) {
        return kCandidateRejected;
    }

    // Alignment: the run k of the second line (same colour as the first line's first run) from which the first
    // line's runs match best, and the summed displacement of the matched run ends.
    const auto r1 = [&](int64_t j) { return int64_t{first.Widths[static_cast<std::size_t>(j)]}; };
    const auto r2 = [&](int64_t j) { return int64_t{second.Widths[static_cast<std::size_t>(j)]}; };
    const int64_t s = first.StartColour == second.StartColour ? 0 : 1;
    int64_t offset = s == 0 ? 0 : r2(0);
    int64_t position = along + offset;
    bool aligned = false;
    int64_t bestDifference = 0;
    int64_t bestIndex = 0;
    int64_t bestOffset = 0;
    int64_t bestDisplacement = 0;
    // The summed displacement of the run ends when the first line's runs lie from run k on.
    const auto displacementAt = [&](int64_t k, int64_t start) {
        int64_t displacement = 0;
        int64_t secondEnd = start;
        int64_t firstEnd = 0;
        for (int64_t j = 0; j < c1; ++j) {
            secondEnd += r2(k + j);
            firstEnd += r1(j);
            displacement += secondEnd - firstEnd;
        }
        return displacement;
    };
    const int64_t tolerance = params.WidthTolerance;
    const uint16_t* const firstWidths = first.Widths.data();
    // Only runs of the first line's colour can start the match: k steps by two, over a pair of runs.
    for (int64_t k = s; k <= c2 - c1; k += 2) {
        // Differences only grow: a sum that reaches the best one cannot replace it.
        const int64_t bound = aligned ? bestDifference : INT64_MAX;
        const uint16_t* const secondWidths = second.Widths.data() + k;
        int64_t difference = 0;
        int64_t j = 0;
        for (; j < c1; ++j) {
            const int64_t d = std::abs(int64_t{firstWidths[j]} - secondWidths[j]);
            difference += d;
            if (d > tolerance || difference >= bound) {
                break;
            }
        }
        if (j == c1) {
            aligned = true;
            bestDifference = difference;
            bestIndex = k;
            bestOffset = offset;
            bestDisplacement = displacementAt(k, position);
        }
        // Run k + 1 is one of the c2 runs read, as c1 >= 1.
        const int64_t pair = r2(k) + r2(k + 1);
        offset += pair;
        position += pair;
    }
    if (!aligned) {
        return kCandidateRejected;
    }
    int64_t firstSum = 0;
    for (int64_t j = 0; j < c1; ++j) {
        firstSum += r1(j);
    }
    const uint16_t alignedOffset = Clamp16(bestOffset);
    if (path.BarLists.size() >= 2 && path.BarLists[1]) {
        path.BarLists[1]->Start = Along(secondStart, direction, alignedOffset);
    }

    TrackResult track;
    const double initialShift = static_cast<double>(bestDisplacement) / static_cast<double>(c1);
    if (TrackLines(initialShift, reader, image, cursor, params, first, second, tracking, alignedOffset,
                   Clamp16(firstSum), static_cast<uint16_t>(bestIndex), track) != 0) {
        return kCandidateRejected;
    }
    const int needed = patchOnly ? kPatchAgreeingLines : params.MinSkewLines;
    if (track.AgreeingLines < needed) {
        return kCandidateRejected;
    }
    if (reader.SetSkewAngle(path, params, track.LastLine, track.Shift) != 0) {
        return kCandidateRejected;
    }
    reader.SetPathStart(image, path, second, alignedOffset, params);
    SetWidthFloors(path, second);
    return 0;
}

} // namespace

int Detect(const Reader1D& reader, int direction, const tagBITMAP& image, ScanPath& path,
           const ScanParameters& params) {
    ScanCursor cursor(image, params, direction);
    const IntPoint resume = path.ScanPosition;
    if (image.bmBits == nullptr || !OnArea(cursor, resume)) {
        return kPassOutOfRange;
    }
    // The pass loop keeps the changes from pass to pass; a call outside it finds its own, within the same budget.
    // Longer lines than a change list holds read their runs from the pixels.
    std::optional<ChangeStore> ownStore;
    std::optional<LineEdges> ownEdges;
    if (const bool columns = direction == kColumns;
        (direction == kRows || columns) && LineEdges::Holds(image, columns)) {
        cursor.Edges = reader.Memo.lineEdges.Of(image, columns);
        if (cursor.Edges == nullptr) {
            ownStore.emplace(LineEdges::StoreBudget(image, std::span(&columns, 1), MemoBudgetOf(image)));
            cursor.Edges = &ownEdges.emplace(image, columns, *ownStore);
        }
    }

    BarList first;
    BarList second;
    BarList tracking;
    first.Reset(params);
    second.Reset(params);
    tracking.Reset(params);
    first.LineNumber = 1;
    first.Capacity = IsPatchOnly(reader) ? kPatchFirstLineRuns : kFirstLineRuns;
    first.MaxLength = kMaxWidth;
    second.LineNumber = 2;
    second.Capacity = kSecondLineRuns;

    // A full store starts afresh, between two candidates of the sweep: the lines it reads next are worth more than
    // those it has passed. No other cursor holds a list then, and the sweep's own finds its line's again.
    const auto renewFullStore = [&] {
        if (ownStore) {
            if (ownStore->Renewable()) {
                ownEdges->Forget();
                ownStore->Renew();
                cursor.EdgeLineKnown = false;
            }
        } else if (cursor.Edges != nullptr && reader.Memo.lineEdges.RenewIfFull()) {
            cursor.EdgeLineKnown = false;
        }
    };

    // The sweep stops early enough for the further lines of a candidate to fit.
    const int64_t margin = 2 * std::llabs(int64_t{params.ScanStep});
    cursor.MoveTo(resume);
    for (;;) {
        renewFullStore();
        const int64_t left = cursor.PixelsLeft();
        if (cursor.SkipColour(false, left) == left) {
            const NextLine next = NextSweepLine(cursor, params.ScanDistance, margin);
            if (next.Ended) {
                path.ScanPosition = next.Start;
                return kPassNothingFound;
            }
            cursor.MoveTo(next.Start);
            continue;
        }
        first.Start = cursor.Position();
        const int result = ReadRuns(reader, cursor, params, first);
        if (result == kSweepLeftArea) {
            path.ScanPosition = cursor.Position();
            return kPassNothingFound;
        }
        if (result == 0 && FollowCandidate(reader, image, cursor, path, params, first, second, tracking) == 0) {
            path.ScanPosition = cursor.Position();
            return 0;
        }
    }
}

} // namespace ScanDirection

int Reader1D::DetectRows(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    return ScanDirection::Detect(*this, ScanDirection::kRows, image, path, params);
}

int Reader1D::DetectColumns(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    return ScanDirection::Detect(*this, ScanDirection::kColumns, image, path, params);
}

int Reader1D::DetectRisingDiagonals(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    return ScanDirection::Detect(*this, ScanDirection::kRisingDiagonals, image, path, params);
}

int Reader1D::DetectFallingDiagonals(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    return ScanDirection::Detect(*this, ScanDirection::kFallingDiagonals, image, path, params);
}
