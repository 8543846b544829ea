#pragma once

#include "core/IntPoint.h"
#include "readers/linear/DirectionChain.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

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

// Every input of DetCoord's walk to one edge of the bars.
struct EdgeLineKey {
    MemoImageArea image;
    IntPoint barsStart;
    IntPoint barsEnd;
    DirectionChain forward{};
    DirectionChain side{};
    uint16_t barBitValue = 0;
    int64_t barsLength = 0;
    int tolerance = 0;

    EdgeLineKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, const DirectionChain& along,
                int64_t length, int lineTolerance);
    bool operator==(const EdgeLineKey&) const = default;
};

struct MemoKeyHash {
    std::size_t operator()(const VerfCoordKey& key) const noexcept;
    std::size_t operator()(const EdgeLineKey& key) const noexcept;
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

// The geometry checks of the pass loop repeat: every sweep row meets bars that run the full height, and a
// rejection erases nothing, so the same verification and the same edge walks come again with the same inputs.
// The pass loop turns the memo on, clears it whenever it changes the image and turns it off at its end.
struct PassLoopMemo {
    OutcomeMemo<VerfCoordKey, int> verifications;
    OutcomeMemo<EdgeLineKey, EdgeLineOutcome> edgeLines;

    void Enable(bool on) {
        verifications.Enable(on);
        edgeLines.Enable(on);
    }
    void Clear() noexcept {
        verifications.Clear();
        edgeLines.Clear();
    }
};
