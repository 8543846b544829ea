#pragma once

#include "core/IntPoint.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanDirectionDetectors.h"
#include "symbologies/Decoder1D.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct BarList;
struct ScanParameters;
struct ScanPath;
struct tagBITMAP;

// What the pass loop's geometry checks read besides the path: the image's shape and the search area. The memo holds
// the outcomes of one image: the pass loop turns it on for its image and off at its end, and clears it whenever it
// erases, so the pixels need no key.
struct MemoImageArea {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bytesPerRow = 0;
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    MemoImageArea() = default;
    MemoImageArea(const tagBITMAP& image, const ScanParameters& params);
    bool operator==(const MemoImageArea&) const = default;
};

// Every input of VerfCoord.
struct VerfCoordKey {
    MemoImageArea image;
    IntPoint barsStart;
    std::array<DirectionChain, 4> chains{};
    uint16_t maxSpaceWidth = 0;
    uint16_t maxBarWidth = 0;
    uint16_t barBitValue = 0;
    std::array<IntPoint, 4> corners{};
    uint64_t typeMask = 0;

    VerfCoordKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, uint64_t mask);
    bool operator==(const VerfCoordKey&) const = default;
};

// What DetCoord's walk to one edge of the bars reads besides its start: the far end as an offset from the start.
struct EdgeWalkKey {
    MemoImageArea image;
    IntPoint endOffset;
    DirectionChain forward{};
    DirectionChain side{};
    uint16_t barBitValue = 0;
    int64_t barsLength = 0;
    int tolerance = 0;

    EdgeWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, const DirectionChain& along,
                int64_t length, int lineTolerance);
    bool operator==(const EdgeWalkKey&) const = default;
};

// Every input of DetCoord's walk to one edge of the bars.
struct EdgeLineKey {
    EdgeWalkKey walk;
    IntPoint barsStart;

    EdgeLineKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, const DirectionChain& along,
                int64_t length, int lineTolerance);
    bool operator==(const EdgeLineKey&) const = default;
};

// What one verification's line walks share but the space cap: the image and area, the bar colour and the chains.
// The cap each line was measured under stays with the line (ScanLineRuns::limit).
struct ScanLineWalkKey {
    MemoImageArea image;
    uint16_t barBitValue = 0;
    DirectionChain forward{};
    DirectionChain reverse{};

    ScanLineWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params);
    bool operator==(const ScanLineWalkKey&) const = default;
};

// Every input of the pass loop's averaged lines but the pixels (the memo is cleared when they change): the
// corners and angle that place the lines, the side they start from, what their walks read and the extent the
// walks carry from line to line.
struct AveragedLinesKey {
    MemoImageArea image;
    std::array<IntPoint, 4> corners{};
    double angleRadians = 0;
    std::array<DirectionChain, 2> chains{};
    uint64_t typeMask = 0;
    int64_t capacity = 0;
    int64_t elementCapacity = 0;
    int64_t textCapacity = 0;
    uint32_t direction = 0;
    int lines = 0;
    uint16_t barBitValue = 0;
    uint16_t spaceLimitFloor = 0;
    uint16_t barLimitFloor = 0;
    uint16_t barsLength = 0;
    uint16_t extent = 0;
    uint16_t minElements = 0;
    uint16_t confidenceFactor = 0;
    int16_t startColour = 0;
    bool fromSecond = false;

    AveragedLinesKey(const tagBITMAP& view, const ScanPath& path, const BarList& bars, const ScanParameters& params,
                     uint64_t mask, int lineCount, bool startsFromSecond);
    bool operator==(const AveragedLinesKey&) const = default;
};

struct MemoKeyHash {
    std::size_t operator()(const AveragedLinesKey& key) const noexcept;
    std::size_t operator()(const VerfCoordKey& key) const noexcept;
    std::size_t operator()(const EdgeLineKey& key) const noexcept;
    std::size_t operator()(const ScanLineWalkKey& key) const noexcept;
    std::size_t operator()(const EdgeWalkKey& key) const noexcept;
};

// What a node of a memo's hash map costs besides its value, about: the link, the bucket and the allocator's header.
inline constexpr std::size_t kMemoNodeBytes = 4 * sizeof(void*);

// The bytes a memo may take, of a budget that scales with the image. Once a store does not fit, the memo stores
// nothing more until it is cleared: the checks then run the slow way, with the same outcomes.
class MemoBudget {
public:
    void Set(std::size_t bytes) noexcept {
        m_bytes = bytes;
        m_left = bytes;
    }
    // The whole budget again, for a memo that was emptied.
    void Refill() noexcept { m_left = m_bytes; }
    // True, with the bytes taken, when they fit; else the budget is spent.
    bool Take(std::size_t bytes) noexcept {
        if (bytes > m_left) {
            m_left = 0;
            return false;
        }
        m_left -= bytes;
        return true;
    }
    // For a store whose allocation failed: the memo is as full as its budget allows.
    void Spend() noexcept { m_left = 0; }

private:
    std::size_t m_bytes = 0;
    std::size_t m_left = 0;
};

// The rest of a sideways walk from one of its lines on: how it ends, where, and the ratio bins of its lines
// from that one on.
struct EdgeWalkRest {
    int status = 0;
    IntPoint start;
    std::array<int64_t, 12> bins{};
};

// Walks of the same bars from different starts pass the same lines and end alike. The rests are kept at a
// sparse set of lines (checkpoints chosen by the line's point), so that a walk meets one within a few lines.
class EdgeWalkMemo {
public:
    using Rests = std::unordered_map<uint64_t, EdgeWalkRest>;

    bool Enabled() const noexcept { return m_enabled; }
    // Turning it on (with a byte budget) or off clears it.
    void Enable(std::size_t byteBudget) noexcept {
        m_enabled = true;
        m_budget.Set(byteBudget);
        m_walks.clear();
    }
    void Disable() noexcept {
        m_enabled = false;
        m_walks.clear();
        std::vector<WalkedLine>().swap(m_walked);
    }
    void Clear() noexcept {
        m_walks.clear();
        m_budget.Refill();
    }
    // One line of a sideways walk: its point, its ring position and the bin it added (-1: none, the walk ended).
    struct WalkedLine {
        IntPoint start;
        std::size_t sidePosition;
        int bin;
    };
    // The lines of the walk under way, empty: one buffer serves the walks one after another.
    std::vector<WalkedLine>& WalkedLines() noexcept {
        m_walked.clear();
        return m_walked;
    }
    // The rests of the walk key (an empty set for a new key); nullptr while off, and for a new key once the budget
    // is spent.
    Rests* RestsOf(const EdgeWalkKey& key);
    // Keeps the rest of the walk at the line unless one is kept there; nothing once the budget is spent.
    void Keep(Rests& rests, uint64_t line, const EdgeWalkRest& rest);
    static bool IsCheckpoint(const IntPoint& p) noexcept {
        const uint64_t h =
            (uint64_t{static_cast<uint32_t>(p.x)} << 32 | static_cast<uint32_t>(p.y)) * 0x9e3779b97f4a7c15ull;
        return (h >> 59) == 0;
    }
    // The line's point and, for a side chain that is not uniform, its ring position.
    static uint64_t LineOf(const IntPoint& p, std::size_t sidePosition) noexcept {
        return (uint64_t{static_cast<uint32_t>(p.x)} << 32 | static_cast<uint32_t>(p.y)) ^
               uint64_t { sidePosition } * 0xff51afd7ed558ccdull;
    }

private:
    bool m_enabled = false;
    MemoBudget m_budget;
    std::unordered_map<EdgeWalkKey, Rests, MemoKeyHash> m_walks;
    std::vector<WalkedLine> m_walked;
};

// The run widths one scan line of a verification measured through a point, before any statistics take them.
// Kept small: the memo holds many of them.
struct ScanLineRuns {
    static constexpr std::size_t kCapacity = 20;
    std::array<uint16_t, kCapacity> runs{};
    // The line's spaces were capped at limit + 1 pixels.
    int32_t limit = 0;
    int32_t barsStartX = -1;
    int32_t barsStartY = -1;
    int32_t endX = 0;
    int32_t endY = 0;
    uint8_t count = 0;
    // False when the point lies outside the image: the line measures nothing.
    bool placed = false;
};

// The scan lines measured under each walk key, by walk and point. Verifications of the same bars from nearby
// starts measure mostly the same lines. One open-addressing table of indices into the stored lines.
class ScanLineMemo {
public:
    bool Enabled() const noexcept { return m_enabled; }
    // Turning it on (with a byte budget) or off clears it; off also gives its memory back.
    void Enable(std::size_t byteBudget) noexcept;
    void Disable() noexcept;
    void Clear() noexcept;
    // The number of the walk key, given on first sight; -1 while off, and for a new key past the budget.
    int64_t WalkOf(const ScanLineWalkKey& key);
    const ScanLineRuns* Find(int64_t walk, int x, int y) const noexcept;
    // The line kept for the point, to be measured anew in place.
    ScanLineRuns* Find(int64_t walk, int x, int y) noexcept;
    // Keeps a line that Find did not give; a memo at its budget starts afresh.
    void Store(int64_t walk, int x, int y, const ScanLineRuns& line);

private:
    struct Entry {
        uint64_t point;
        int32_t walk;
        ScanLineRuns line;
    };
    // About 70 MB of lines at most, whatever the budget.
    static constexpr std::size_t kMaxStored = 500000;
    static constexpr std::size_t kWalkBytes = sizeof(ScanLineWalkKey) + sizeof(int64_t) + kMemoNodeBytes;
    static uint64_t PointOf(int x, int y) noexcept {
        return uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y);
    }
    std::size_t SlotOf(int64_t walk, uint64_t point) const noexcept;
    // The index + 1 of the entry kept for the point, 0 for none.
    uint32_t IndexOf(int64_t walk, int x, int y) const noexcept;
    // True when entries lines, with the slots they need and the walks, fit the budget.
    bool Fits(std::size_t entries) const noexcept;
    void Grow();

    bool m_enabled = false;
    std::size_t m_budget = 0;
    std::size_t m_walkBytes = 0;
    std::unordered_map<ScanLineWalkKey, int64_t, MemoKeyHash> m_walks;
    // Per slot: the entry's index + 1, 0 for an empty slot; the slot count is 0 or a power of two.
    std::vector<uint32_t> m_slots;
    Entry& EntryAt(std::size_t i) const noexcept { return m_blocks[i / kBlockEntries][i % kBlockEntries]; }

    // Lines stay where they are stored, in blocks of one allocation each: growing moves none of them. Clearing
    // keeps the blocks for the lines that follow; turning the memo off gives them back.
    static constexpr std::size_t kBlockEntries = 256;
    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    std::size_t m_count = 0;
};

// What DetCoord learns walking to one edge: its status, the edge line and the lines' bar/space ratio bins.
struct EdgeLineOutcome {
    int status = 0;
    IntPoint start;
    IntPoint end;
    std::array<int64_t, 12> bins{};
};

// What averaged lines that were classified but not decoded leave behind: the walks' sums and limits, the merged
// widths and their lines, histograms, classification and width text, and how many lines overflowed.
struct AveragedLinesOutcome {
    std::array<float, 4> sums{};
    uint16_t spaceWidthLimit = 0;
    uint16_t barWidthLimit = 0;
    uint16_t length = 0;
    uint16_t extent = 0;
    uint16_t elementCount = 0;
    uint16_t barTypeCount = 0;
    uint16_t barClassCount = 0;
    uint16_t spaceClassCount = 0;
    std::array<uint16_t, 3> barThresholds{};
    std::array<uint16_t, 3> spaceThresholds{};
    // The name the failed classification gave, or null when it kept the one before.
    const char* name = nullptr;
    int64_t overfullLines = 0;
    std::vector<uint16_t> widths;
    std::vector<std::vector<uint16_t>> lines;
    std::vector<uint16_t> spaceHistogram;
    std::vector<uint16_t> barHistogram;
    // The whole buffer, though only its text up to the terminator is ever read.
    std::vector<char> widthText;
};

// The heap bytes an outcome holds besides itself.
template <class Outcome> std::size_t HeapBytesOf(const Outcome&) noexcept {
    return 0;
}
std::size_t HeapBytesOf(const AveragedLinesOutcome& outcome) noexcept;

// Outcomes of one pure function of the key, kept only while on and while they fit the budget.
template <class Key, class Outcome> class OutcomeMemo {
public:
    bool Enabled() const noexcept { return m_enabled; }
    // Turning it on (with a byte budget) or off clears it.
    void Enable(std::size_t byteBudget) noexcept {
        m_enabled = true;
        m_budget.Set(byteBudget);
        m_outcomes.clear();
    }
    void Disable() noexcept {
        m_enabled = false;
        m_outcomes.clear();
    }
    void Clear() noexcept {
        m_outcomes.clear();
        m_budget.Refill();
    }
    // The stored outcome, or nullptr.
    const Outcome* Find(const Key& key) const {
        if (!m_enabled) {
            return nullptr;
        }
        const auto found = m_outcomes.find(key);
        return found == m_outcomes.end() ? nullptr : &found->second;
    }
    void Store(const Key& key, const Outcome& outcome) {
        if (!m_enabled || !m_budget.Take(sizeof(Key) + sizeof(Outcome) + kMemoNodeBytes + HeapBytesOf(outcome))) {
            return;
        }
        // The memory is optional: without it the outcome is found again the slow way.
        try {
            m_outcomes.insert_or_assign(key, outcome);
        } catch (const std::bad_alloc&) {
            m_budget.Spend();
        }
    }

private:
    bool m_enabled = false;
    MemoBudget m_budget;
    std::unordered_map<Key, Outcome, MemoKeyHash> m_outcomes;
};

// The colour changes of the rows and of the columns the detectors sweep: every pass sweeps the same lines again.
// Rows and columns share one store within the image's budget, their indexes included.
class LineEdgesMemo {
public:
    // Turning it on (for the image, within the byte budget) or off clears it.
    void Enable(const tagBITMAP& image, std::size_t byteBudget) noexcept;
    void Disable() noexcept;
    void Clear() noexcept;
    // The changes of the view's rows (columns); nullptr while off, and for a view not of the image's shape.
    ScanDirection::LineEdges* Of(const tagBITMAP& image, bool columns) noexcept;
    // A full store that kept lists forgets every list, rows' and columns', and keeps its budget; true when it
    // did. For a caller that holds no list: those handed out before end.
    bool RenewIfFull() noexcept;

private:
    bool m_enabled = false;
    std::size_t m_storeBudget = 0;
    ScanDirection::ChangeStore m_store;
    std::optional<ScanDirection::LineEdges> m_rows;
    std::optional<ScanDirection::LineEdges> m_columns;
};

// The scan lines of a page's verifications take several times what the other memos take: a scanned page's need
// some 7.4 times its 1-bit size.
inline constexpr std::size_t kScanLineBudgetScale = 8;

// The byte budget of each memo of the pass loop (by default unbounded).
struct MemoBudgets {
    std::size_t lineEdges = SIZE_MAX;
    std::size_t averagedLines = SIZE_MAX;
    std::size_t verifications = SIZE_MAX;
    std::size_t edgeLines = SIZE_MAX;
    std::size_t scanLines = SIZE_MAX;
    std::size_t edgeWalks = SIZE_MAX;
};

// The geometry checks of the pass loop repeat: every sweep row meets bars that run the full height, and a
// rejection erases nothing, so the same verification and the same edge walks come again with the same inputs.
// The pass loop turns the memo on for its image, clears it whenever it changes the image and turns it off at its
// end. Each memo holds at most about the image's 1-bit size (MemoBudgetOf).
struct PassLoopMemo {
    // Budgets in place of the image's, for tests.
    std::optional<MemoBudgets> budgets;
    OutcomeMemo<VerfCoordKey, int> verifications;
    OutcomeMemo<EdgeLineKey, EdgeLineOutcome> edgeLines;
    ScanLineMemo scanLines;
    EdgeWalkMemo edgeWalks;
    OutcomeMemo<AveragedLinesKey, AveragedLinesOutcome> averagedLines;
    LineEdgesMemo lineEdges;
    // The row stretches of the walks' chains, which depend on nothing else: on for the whole read.
    RowStretchesMemo rowStretches;

    void Enable(const tagBITMAP& image) noexcept {
        const std::size_t budget = ScanDirection::MemoBudgetOf(image);
        const MemoBudgets each =
            budgets.value_or(MemoBudgets{budget, budget, budget, budget, kScanLineBudgetScale * budget, budget});
        lineEdges.Enable(image, each.lineEdges);
        averagedLines.Enable(each.averagedLines);
        verifications.Enable(each.verifications);
        edgeLines.Enable(each.edgeLines);
        scanLines.Enable(each.scanLines);
        edgeWalks.Enable(each.edgeWalks);
    }
    void Disable() noexcept {
        lineEdges.Disable();
        averagedLines.Disable();
        verifications.Disable();
        edgeLines.Disable();
        scanLines.Disable();
        edgeWalks.Disable();
    }
    void Clear() noexcept {
        lineEdges.Clear();
        averagedLines.Clear();
        verifications.Clear();
        edgeLines.Clear();
        scanLines.Clear();
        edgeWalks.Clear();
    }
};

// Width texts that decoded to nothing, with all else the decode read: the type mask, the hints and the lines. A
// reset decoder decodes a record from these alone, so the same record fails again; the classifications of one bar
// list give one text many times over. The last few failures are kept, the one least recently met giving way, each
// only within a byte limit. Belongs to one read; cleared with its decoders.
class FailedWidthDecodes {
public:
    static constexpr std::size_t kEntries = 32;
    static constexpr std::size_t kMaxEntryBytes = 16384;

    // Whether the record failed under the mask before (then it counts as just met).
    bool Contains(uint64_t typeMask, const WidthStringRecord& record) noexcept;
    // Keeps the record's failure under the mask, unless it is past the byte limit.
    void Add(uint64_t typeMask, const WidthStringRecord& record);
    // The entries are forgotten, their buffers kept for the failures that follow.
    void Clear() noexcept {
        m_used = 0;
        for (Lines& lines : m_lines) {
            lines.users = 0;
        }
    }

private:
    // Lines kept end to end, with the length of each, for the entries that share them: the texts of one
    // classification fail with one set of lines. A nonzero stamp names one content of a record's lines (as the
    // decoders' reversal relies on), so a record of that stamp holds these lines without a comparison. A set no
    // entry uses keeps its room for the next.
    struct Lines {
        uint64_t stamp = 0;
        std::vector<uint16_t> values;
        std::vector<std::size_t> lengths;
        std::size_t users = 0;

        bool Hold(const WidthStringRecord& record) const noexcept;
    };
    struct Entry {
        uint64_t typeMask = 0;
        // Most texts of a read have the same length: their hashes tell them apart before their characters.
        std::size_t widthsHash = 0;
        std::string widths;
        std::string hints;
        std::size_t lines = 0;
        uint64_t lastMet = 0;
    };

    // The index of a set holding the record's lines, shared with the entries that hold them or filled anew.
    std::size_t KeepLines(const WidthStringRecord& record);

    // The first m_used entries hold failures; those after them only their buffers.
    std::vector<Entry> m_entries;
    std::size_t m_used = 0;
    std::vector<Lines> m_lines;
    uint64_t m_meetings = 0;
};
