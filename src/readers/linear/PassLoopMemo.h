#pragma once

#include "core/IntPoint.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/ScanDirectionDetectors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

struct BarList;
struct ScanParameters;
struct ScanPath;
struct tagBITMAP;

// What the pass loop's geometry checks read besides the path: the image (its pixels change only where the pass
// loop erases, which clears the memo) and the search area.
struct MemoImageArea {
    const void* bits = nullptr;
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

// What one verification's line walks share: the image and area, the bar colour, the space cap and the chains.
struct ScanLineWalkKey {
    MemoImageArea image;
    uint16_t barBitValue = 0;
    int64_t limit = 0;
    DirectionChain forward{};
    DirectionChain reverse{};

    ScanLineWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, int64_t spaceLimit);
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
    void Enable(bool on) {
        m_enabled = on;
        m_walks.clear();
    }
    void Clear() noexcept { m_walks.clear(); }
    // The rests of the walk key (an empty set for a new key); nullptr while off.
    Rests* RestsOf(const EdgeWalkKey& key) { return m_enabled ? &m_walks[key] : nullptr; }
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
    std::unordered_map<EdgeWalkKey, Rests, MemoKeyHash> m_walks;
};

// The run widths one scan line of a verification measured through a point, before any statistics take them.
// Kept small: the memo holds many of them.
struct ScanLineRuns {
    static constexpr std::size_t kCapacity = 20;
    std::array<uint16_t, kCapacity> runs{};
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
    // Turning it on or off clears it; off also gives its memory back.
    void Enable(bool on);
    void Clear() noexcept;
    // The number of the walk key, given on first sight; -1 while off.
    int64_t WalkOf(const ScanLineWalkKey& key);
    const ScanLineRuns* Find(int64_t walk, int x, int y) const noexcept;
    // Keeps a line that Find did not give; a full memo starts afresh.
    void Store(int64_t walk, int x, int y, const ScanLineRuns& line);

private:
    struct Entry {
        uint64_t point;
        int32_t walk;
        ScanLineRuns line;
    };
    // About 70 MB of lines at most.
    static constexpr std::size_t kMaxStored = 500000;
    static uint64_t PointOf(int x, int y) noexcept {
        return uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y);
    }
    std::size_t SlotOf(int64_t walk, uint64_t point) const noexcept;
    void Grow();

    bool m_enabled = false;
    std::unordered_map<ScanLineWalkKey, int64_t, MemoKeyHash> m_walks;
    // Per slot: the entry's index + 1, 0 for an empty slot; the slot count is 0 or a power of two.
    std::vector<uint32_t> m_slots;
    // Lines stay where they are stored: growing moves none of them.
    std::deque<Entry> m_entries;
};

// Outcomes of one pure function of the key, kept only while on.
template <class Key, class Outcome> class OutcomeMemo {
public:
    bool Enabled() const noexcept { return m_enabled; }
    // Turning it on or off clears it.
    void Enable(bool on) {
        m_enabled = on;
        m_outcomes.clear();
    }
    void Clear() noexcept { m_outcomes.clear(); }
    // The stored outcome, or nullptr.
    const Outcome* Find(const Key& key) const {
        if (!m_enabled) {
            return nullptr;
        }
        const auto found = m_outcomes.find(key);
        return found == m_outcomes.end() ? nullptr : &found->second;
    }
    void Store(const Key& key, const Outcome& outcome) {
        if (m_enabled) {
            m_outcomes.insert_or_assign(key, outcome);
        }
    }

private:
    bool m_enabled = false;
    std::unordered_map<Key, Outcome, MemoKeyHash> m_outcomes;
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

// The colour changes of the rows and of the columns the detectors sweep: every pass sweeps the same lines again.
class LineEdgesMemo {
public:
    void Enable(bool on) noexcept {
        m_enabled = on;
        Clear();
    }
    void Clear() noexcept {
        m_rows.reset();
        m_columns.reset();
    }
    // The changes of the view's rows (columns), found afresh for another view; nullptr while off.
    ScanDirection::LineEdges* Of(const tagBITMAP& image, bool columns);

private:
    bool m_enabled = false;
    std::unique_ptr<ScanDirection::LineEdges> m_rows;
    std::unique_ptr<ScanDirection::LineEdges> m_columns;
};

// The geometry checks of the pass loop repeat: every sweep row meets bars that run the full height, and a
// rejection erases nothing, so the same verification and the same edge walks come again with the same inputs.
// The pass loop turns the memo on, clears it whenever it changes the image and turns it off at its end.
struct PassLoopMemo {
    OutcomeMemo<VerfCoordKey, int> verifications;
    OutcomeMemo<EdgeLineKey, EdgeLineOutcome> edgeLines;
    ScanLineMemo scanLines;
    EdgeWalkMemo edgeWalks;
    OutcomeMemo<AveragedLinesKey, AveragedLinesOutcome> averagedLines;
    LineEdgesMemo lineEdges;

    void Enable(bool on) {
        lineEdges.Enable(on);
        averagedLines.Enable(on);
        verifications.Enable(on);
        edgeLines.Enable(on);
        scanLines.Enable(on);
        edgeWalks.Enable(on);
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
