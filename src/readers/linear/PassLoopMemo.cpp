#include "readers/linear/PassLoopMemo.h"

#include "core/BitmapView.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

void Mix(std::size_t& h, std::size_t v) noexcept {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

void Mix(std::size_t& h, const IntPoint& p) noexcept {
    Mix(h, static_cast<std::size_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y));
}

void Mix(std::size_t& h, const DirectionChain& chain) noexcept {
    Mix(h, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(chain.data()), chain.size())));
}

void Mix(std::size_t& h, const MemoImageArea& image) noexcept {
    Mix(h, std::hash<const void*>{}(image.bits));
    Mix(h, static_cast<std::size_t>(image.left + 31 * (image.top + 31 * (image.right + 31 * image.bottom))));
}

} // namespace

MemoImageArea::MemoImageArea(const tagBITMAP& image, const ScanParameters& params)
    : bits(image.bmBits), width(image.bmWidth), height(image.bmHeight), bytesPerRow(image.bmWidthBytes),
      left(params.Left), top(params.Top), right(params.Right), bottom(params.Bottom) {}

VerfCoordKey::VerfCoordKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, uint64_t mask)
    : image(view, params), barsStart(path.BarsStart), chains(path.DirectionChains), maxSpaceWidth(path.MaxSpaceWidth),
      maxBarWidth(path.MaxBarWidth), barBitValue(path.BarBitValue), corners(path.Corners), typeMask(mask) {}

EdgeLineKey::EdgeLineKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params,
                         const DirectionChain& along, int64_t length, int lineTolerance)
    : walk(view, path, params, along, length, lineTolerance), barsStart(path.BarsStart) {}

EdgeWalkKey::EdgeWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params,
                         const DirectionChain& along, int64_t length, int lineTolerance)
    : image(view, params), endOffset(path.BarsEnd.x - path.BarsStart.x, path.BarsEnd.y - path.BarsStart.y),
      forward(path.DirectionChains[ScanPath::kForwardChain]), side(along), barBitValue(path.BarBitValue),
      barsLength(length), tolerance(lineTolerance) {}

ScanLineWalkKey::ScanLineWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params,
                                 int64_t spaceLimit)
    : image(view, params), barBitValue(path.BarBitValue), limit(spaceLimit),
      forward(path.DirectionChains[ScanPath::kForwardChain]), reverse(path.DirectionChains[ScanPath::kReverseChain]) {}

AveragedLinesKey::AveragedLinesKey(const tagBITMAP& view, const ScanPath& path, const BarList& bars,
                                   const ScanParameters& params, uint64_t mask, int lineCount, bool startsFromSecond)
    : image(view, params), corners(path.Corners),
      angleRadians(path.AngleRadians), chains{path.DirectionChains[ScanPath::kForwardChain],
                                              path.DirectionChains[ScanPath::kReverseChain]},
      typeMask(mask), capacity(std::min<int64_t>(bars.Capacity, static_cast<int64_t>(bars.Widths.size()))),
      elementCapacity(static_cast<int64_t>(params.ElementCapacity())),
      textCapacity(static_cast<int64_t>(path.WidthText.size())), direction(path.Direction), lines(lineCount),
      barBitValue(path.BarBitValue), spaceLimitFloor(path.SpaceLimitFloor), barLimitFloor(path.BarLimitFloor),
      barsLength(path.BarsLength), extent(bars.Extent), minElements(params.MinElementCount),
      confidenceFactor(path.ConfidenceFactor), startColour(bars.StartColour), fromSecond(startsFromSecond) {}

ScanDirection::LineEdges* LineEdgesMemo::Of(const tagBITMAP& image, bool columns) {
    if (!m_enabled || !ScanDirection::LineEdges::Holds(image, columns)) {
        return nullptr;
    }
    std::unique_ptr<ScanDirection::LineEdges>& edges = columns ? m_columns : m_rows;
    if (!edges || !edges->Serves(image, columns)) {
        edges = std::make_unique<ScanDirection::LineEdges>(image, columns);
    }
    return edges.get();
}

void ScanLineMemo::Enable(bool on) {
    m_enabled = on;
    m_walks.clear();
    if (on) {
        Clear();
    } else {
        std::vector<uint32_t>().swap(m_slots);
        std::deque<Entry>().swap(m_entries);
    }
}

void ScanLineMemo::Clear() noexcept {
    m_walks.clear();
    m_entries.clear();
    std::fill(m_slots.begin(), m_slots.end(), 0u);
}

int64_t ScanLineMemo::WalkOf(const ScanLineWalkKey& key) {
    if (!m_enabled) {
        return -1;
    }
    return m_walks.try_emplace(key, static_cast<int64_t>(m_walks.size())).first->second;
}

std::size_t ScanLineMemo::SlotOf(int64_t walk, uint64_t point) const noexcept {
    const uint64_t h = (point ^ static_cast<uint64_t>(walk) * 0xff51afd7ed558ccdull) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(h >> 32) & (m_slots.size() - 1);
}

const ScanLineRuns* ScanLineMemo::Find(int64_t walk, int x, int y) const noexcept {
    if (walk < 0 || m_slots.empty()) {
        return nullptr;
    }
    const uint64_t point = PointOf(x, y);
    for (std::size_t slot = SlotOf(walk, point);; slot = (slot + 1) & (m_slots.size() - 1)) {
        const uint32_t index = m_slots[slot];
        if (index == 0) {
            return nullptr;
        }
        const Entry& entry = m_entries[index - 1];
        if (entry.point == point && entry.walk == walk) {
            return &entry.line;
        }
    }
}

void ScanLineMemo::Store(int64_t walk, int x, int y, const ScanLineRuns& line) {
    if (walk < 0 || walk > INT32_MAX) {
        return;
    }
    if (m_entries.size() >= kMaxStored) {
        // The walk numbers stay; only the lines go.
        m_entries.clear();
        std::fill(m_slots.begin(), m_slots.end(), 0u);
    }
    if (2 * (m_entries.size() + 1) > m_slots.size()) {
        Grow();
    }
    const uint64_t point = PointOf(x, y);
    m_entries.push_back({point, static_cast<int32_t>(walk), line});
    std::size_t slot = SlotOf(walk, point);
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & (m_slots.size() - 1);
    }
    m_slots[slot] = static_cast<uint32_t>(m_entries.size());
}

void ScanLineMemo::Grow() {
    m_slots.assign(std::max<std::size_t>(1024, 2 * m_slots.size()), 0u);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = SlotOf(m_entries[i].walk, m_entries[i].point);
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        m_slots[slot] = static_cast<uint32_t>(i + 1);
    }
}

std::size_t MemoKeyHash::operator()(const AveragedLinesKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    for (const IntPoint& corner : key.corners) {
        Mix(h, corner);
    }
    Mix(h, std::hash<double>{}(key.angleRadians));
    Mix(h, key.chains[0]);
    Mix(h, std::size_t{key.extent} << 32 | std::size_t{key.barsLength} << 16 | key.barBitValue);
    Mix(h, std::size_t{key.spaceLimitFloor} << 16 | key.barLimitFloor);
    Mix(h, static_cast<std::size_t>(key.lines) << 8 | (key.fromSecond ? 1u : 0u));
    return h;
}

std::size_t MemoKeyHash::operator()(const VerfCoordKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    Mix(h, key.barsStart);
    for (const DirectionChain& chain : key.chains) {
        Mix(h, chain);
    }
    for (const IntPoint& corner : key.corners) {
        Mix(h, corner);
    }
    Mix(h, std::size_t{key.maxSpaceWidth} << 32 | std::size_t{key.maxBarWidth} << 16 | key.barBitValue);
    return h;
}

std::size_t MemoKeyHash::operator()(const EdgeLineKey& key) const noexcept {
    std::size_t h = (*this)(key.walk);
    Mix(h, key.barsStart);
    return h;
}

std::size_t MemoKeyHash::operator()(const ScanLineWalkKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    Mix(h, key.forward);
    Mix(h, key.reverse);
    Mix(h, static_cast<std::size_t>(key.limit) << 16 | key.barBitValue);
    return h;
}

std::size_t MemoKeyHash::operator()(const EdgeWalkKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    Mix(h, key.endOffset);
    Mix(h, key.forward);
    Mix(h, key.side);
    Mix(h, static_cast<std::size_t>(key.barsLength) << 20 | static_cast<std::size_t>(key.tolerance) << 1 |
               key.barBitValue);
    return h;
}
