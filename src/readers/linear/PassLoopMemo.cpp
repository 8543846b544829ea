/*
 * Remembers results of repeated work on a view, so that a walk, a scan line or a failed decode met
 * again is answered from memory instead of being done afresh. A key copies the view's size, the
 * search area and the path fields its result depends on; MemoKeyHash hashes part of them to find
 * the entry. The keys take dimensions but no pixels, so entries hold just while the picture stays
 * the same, and have to be cleared once it is changed. The stores work within byte budgets or
 * entry limits, and a null pointer or -1 tells the caller to do the work itself.
 */
#include "readers/linear/PassLoopMemo.h"

#include "core/BitmapView.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

// Shifting the running hash into itself makes the order of the values count: the same two corners
// mixed in the other order give a different hash.
void Mix(std::size_t& h, std::size_t v) noexcept {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

void Mix(std::size_t& h, const IntPoint& p) noexcept {
    // Each coordinate goes through uint32_t first; otherwise the sign extension of a negative y
    // would overwrite x in the upper half. x = 1, y = -1 becomes 0x00000001FFFFFFFF. The shift by
    // 32 needs a 64-bit size_t.
    Mix(h, static_cast<std::size_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y));
}

// Eight codes a word: a hash of the bytes one at a time cost more than the lookups it served.
void Mix(std::size_t& h, const DirectionChain& chain) noexcept {
    // The loop below copies eight bytes at a time, so a length that is no multiple of 8 would make
    // the last copy run past the chain.
    static_assert(kDirectionChainLength % 8 == 0);
    std::size_t words = 0;
    for (std::size_t i = 0; i < kDirectionChainLength; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, chain.data() + i, sizeof word);
        words = (words ^ word) * 0x9e3779b97f4a7c15ull;
        // A multiplication carries bits upwards only; the shift brings the high bits back down so
        // that they also influence the low ones.
        words ^= words >> 29;
    }
    Mix(h, words);
}

void Mix(std::size_t& h, const MemoImageArea& image) noexcept {
    // Width, height and row length are left out. Views that differ only in these collide, which
    // costs a comparison and no wrong answer.
    Mix(h, static_cast<std::size_t>(image.left + 31 * (image.top + 31 * (image.right + 31 * image.bottom))));
}

} // namespace

MemoImageArea::MemoImageArea(const tagBITMAP& image, const ScanParameters& params)
    : width(image.bmWidth), height(image.bmHeight), bytesPerRow(image.bmWidthBytes), left(params.Left), top(params.Top),
      right(params.Right), bottom(params.Bottom) {}

VerfCoordKey::VerfCoordKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, uint64_t mask)
    : image(view, params), barsStart(path.BarsStart), chains(path.DirectionChains), maxSpaceWidth(path.MaxSpaceWidth),
      maxBarWidth(path.MaxBarWidth), barBitValue(path.BarBitValue), corners(path.Corners), typeMask(mask) {}

// An edge walk plus the point it starts from: the walk part is the same for parallel lines, and
// barsStart singles out one of them.
EdgeLineKey::EdgeLineKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params,
                         const DirectionChain& along, int64_t length, int lineTolerance)
    : walk(view, path, params, along, length, lineTolerance), barsStart(path.BarsStart) {}

// Takes the offset from start to end instead of the two points, so that shifted copies of a line
// share one walk. Bars from (10,5) to (110,5) and from (10,9) to (110,9) both give (100,0).
EdgeWalkKey::EdgeWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params,
                         const DirectionChain& along, int64_t length, int lineTolerance)
    : image(view, params), endOffset(path.BarsEnd.x - path.BarsStart.x, path.BarsEnd.y - path.BarsStart.y),
      forward(path.DirectionChains[ScanPath::kForwardChain]), side(along), barBitValue(path.BarBitValue),
      barsLength(length), tolerance(lineTolerance) {}

ScanLineWalkKey::ScanLineWalkKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params)
    : image(view, params), barBitValue(path.BarBitValue), forward(path.DirectionChains[ScanPath::kForwardChain]),
      reverse(path.DirectionChains[ScanPath::kReverseChain]) {}

// The capacity is the smaller of the list's declared limit and the widths it really has room for,
// so two lists with the same usable room can share an entry.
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

// Counts the elements in use, not the reserved capacity, and leaves out the outcome object itself.
// The inner vectors count twice over: their headers in the sum, their elements in the loop.
std::size_t HeapBytesOf(const AveragedLinesOutcome& outcome) noexcept {
    std::size_t bytes =
        sizeof(uint16_t) * (outcome.widths.size() + outcome.spaceHistogram.size() + outcome.barHistogram.size()) +
        outcome.widthText.size() + sizeof(std::vector<uint16_t>) * outcome.lines.size();
    for (const std::vector<uint16_t>& line : outcome.lines) {
        bytes += sizeof(uint16_t) * line.size();
    }
    return bytes;
}

void LineEdgesMemo::Enable(const tagBITMAP& image, std::size_t byteBudget) noexcept {
    m_enabled = true;
    constexpr bool kViews[] = {false, true};
    // The budget covers both views, rows and columns, and must be set before Clear, which resets
    // the store with it.
    m_storeBudget = ScanDirection::LineEdges::StoreBudget(image, kViews, byteBudget);
    Clear();
}

void LineEdgesMemo::Disable() noexcept {
    m_enabled = false;
    m_storeBudget = 0;
    Clear();
}

// The edges were created on m_store, so they are dropped before it is reset.
void LineEdgesMemo::Clear() noexcept {
    m_rows.reset();
    m_columns.reset();
    m_store.Reset(m_storeBudget);
}

// Makes room without dropping the edge objects: they forget what they recorded before the store is
// renewed under them. False means that the store could not be renewed and nothing was changed.
bool LineEdgesMemo::RenewIfFull() noexcept {
    if (!m_store.Renewable()) {
        return false;
    }
    for (std::optional<ScanDirection::LineEdges>* edges : {&m_rows, &m_columns}) {
        if (*edges) {
            (*edges)->Forget();
        }
    }
    m_store.Renew();
    return true;
}

// Creates the edges of a direction on first request. Until the next Clear they belong to that
// image: another one that does not fit them gets null, as does a disabled memo or an image the
// edges cannot hold.
ScanDirection::LineEdges* LineEdgesMemo::Of(const tagBITMAP& image, bool columns) noexcept {
    if (!m_enabled || !ScanDirection::LineEdges::Holds(image, columns)) {
        return nullptr;
    }
    std::optional<ScanDirection::LineEdges>& edges = columns ? m_columns : m_rows;
    if (!edges) {
        edges.emplace(image, columns, m_store);
    }
    return edges->Fits(image, columns) ? &*edges : nullptr;
}

// Finds the rests of a walk or starts an empty set. Null when the memo is disabled, the budget
// does not cover a new walk, or the allocation fails.
EdgeWalkMemo::Rests* EdgeWalkMemo::RestsOf(const EdgeWalkKey& key) {
    if (!m_enabled) {
        return nullptr;
    }
    if (const auto found = m_walks.find(key); found != m_walks.end()) {
        return &found->second;
    }
    if (!m_budget.Take(sizeof(EdgeWalkKey) + sizeof(Rests) + kMemoNodeBytes)) {
        return nullptr;
    }
    // The memory is optional: a walk without rests walks every line.
    try {
        return &m_walks.try_emplace(key).first->second;
    } catch (const std::bad_alloc&) {
        m_budget.Spend();
        return nullptr;
    }
}

void EdgeWalkMemo::Keep(Rests& rests, uint64_t line, const EdgeWalkRest& rest) {
    // The lookup comes first so that a line already kept takes nothing more from the budget; its
    // first rest stays.
    if (rests.contains(line) || !m_budget.Take(sizeof(Rests::value_type) + kMemoNodeBytes)) {
        return;
    }
    try {
        rests.emplace(line, rest);
    } catch (const std::bad_alloc&) {
        m_budget.Spend();
    }
}

void ScanLineMemo::Enable(std::size_t byteBudget) noexcept {
    m_enabled = true;
    m_budget = byteBudget;
    Clear();
}

void ScanLineMemo::Disable() noexcept {
    m_enabled = false;
    m_budget = 0;
    Clear();
    // Swapping with empty vectors gives the memory back, whereas clearing them would keep their
    // capacity.
    std::vector<uint32_t>().swap(m_slots);
    std::vector<std::unique_ptr<Entry[]>>().swap(m_blocks);
}

// Keeps the blocks and the slot table for reuse. Zeroing the slots is enough to make old entries
// unreachable, since a slot holds an entry's index plus one and 0 means free. Walk numbers handed
// out earlier lose their meaning here.
void ScanLineMemo::Clear() noexcept {
    m_walks.clear();
    m_walkBytes = 0;
    m_count = 0;
    std::fill(m_slots.begin(), m_slots.end(), 0u);
}

// Numbers the walks 0, 1, 2 in order of arrival, so an entry can carry a small number instead of
// the whole key. IndexOf and Store accept the -1 of a walk without a number and do nothing.
int64_t ScanLineMemo::WalkOf(const ScanLineWalkKey& key) {
    if (!m_enabled) {
        return -1;
    }
    if (const auto found = m_walks.find(key); found != m_walks.end()) {
        return found->second;
    }
    if (m_walkBytes + kWalkBytes > m_budget) {
        return -1;
    }
    // The memory is optional: a walk without a number measures every line.
    try {
        // The size is read before the insertion, so the first walk gets 0, the same value the
        // return below computes as size minus one.
        m_walks.emplace(key, static_cast<int64_t>(m_walks.size()));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_walkBytes += kWalkBytes;
    return static_cast<int64_t>(m_walks.size()) - 1;
}

// The mask works because the table size is a power of two: it starts at 1024 and doubles. The
// table must not be empty, as the mask would then have all bits set. The upper half of the product
// is used because it depends on more of the input bits.
std::size_t ScanLineMemo::SlotOf(int64_t walk, uint64_t point) const noexcept {
    const uint64_t h = (point ^ static_cast<uint64_t>(walk) * 0xff51afd7ed558ccdull) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(h >> 32) & (m_slots.size() - 1);
}

uint32_t ScanLineMemo::IndexOf(int64_t walk, int x, int y) const noexcept {
    if (walk < 0 || m_slots.empty()) {
        return 0;
    }
    const uint64_t point = PointOf(x, y);
    // Probes slot after slot, wrapping at the end. The loop ends because Store keeps at least half
    // of the slots free, so a 0 is met sooner or later.
    for (std::size_t slot = SlotOf(walk, point);; slot = (slot + 1) & (m_slots.size() - 1)) {
        const uint32_t index = m_slots[slot];
        if (index == 0) {
            return 0;
        }
        const Entry& entry = EntryAt(index - 1);
        if (entry.point == point && entry.walk == walk) {
            return index;
        }
    }
}

const ScanLineRuns* ScanLineMemo::Find(int64_t walk, int x, int y) const noexcept {
    const uint32_t index = IndexOf(walk, x, y);
    return index == 0 ? nullptr : &EntryAt(index - 1).line;
}

ScanLineRuns* ScanLineMemo::Find(int64_t walk, int x, int y) noexcept {
    const uint32_t index = IndexOf(walk, x, y);
    return index == 0 ? nullptr : &EntryAt(index - 1).line;
}

// Counts the slot table at the size it would have after growing, by the same rule as Store and
// Grow, which must stay in step. 512 entries fit 1024 slots; the 513th counts 2048.
bool ScanLineMemo::Fits(std::size_t entries) const noexcept {
    const std::size_t slots =
        2 * entries > m_slots.size() ? std::max<std::size_t>(1024, 2 * m_slots.size()) : m_slots.size();
    return entries <= kMaxStored && m_walkBytes + entries * sizeof(Entry) + slots * sizeof(uint32_t) <= m_budget;
}

// Does not look for an existing entry: the same walk and point stored twice take two places, and
// Find returns the earlier one. The upper limit on walk is there because an entry holds it in 32
// bits.
void ScanLineMemo::Store(int64_t walk, int x, int y, const ScanLineRuns& line) {
    if (walk < 0 || walk > INT32_MAX) {
        return;
    }
    // A full memo starts over instead of evicting single lines, which linear probing would make
    // awkward. If not even one line fits beside the walks and the table, nothing is kept.
    if (!Fits(m_count + 1)) {
        // The walk numbers stay; only the lines go.
        m_count = 0;
        std::fill(m_slots.begin(), m_slots.end(), 0u);
        if (!Fits(1)) {
            return;
        }
    }
    const uint64_t point = PointOf(x, y);
    // The memory is optional: a line not kept is measured again.
    try {
        // Everything that can throw happens before the count goes up and the slot is set, so a
        // failed allocation leaves the earlier entries reachable.
        if (2 * (m_count + 1) > m_slots.size()) {
            Grow();
        }
        // Entries live in fixed blocks, so adding one does not move the others. After a restart
        // the count is below the blocks' room and they are filled again.
        if (m_count == m_blocks.size() * kBlockEntries) {
            m_blocks.push_back(std::make_unique<Entry[]>(kBlockEntries));
        }
        EntryAt(m_count) = {point, static_cast<int32_t>(walk), line};
        ++m_count;
    } catch (const std::bad_alloc&) {
        return;
    }
    std::size_t slot = SlotOf(walk, point);
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & (m_slots.size() - 1);
    }
    // The count has already gone up, so it equals the new entry's index plus one.
    m_slots[slot] = static_cast<uint32_t>(m_count);
}

// The mask changes with the table size, so every entry has to be placed anew. One doubling is
// enough because Store adds one entry at a time.
void ScanLineMemo::Grow() {
    m_slots.assign(std::max<std::size_t>(1024, 2 * m_slots.size()), 0u);
    for (std::size_t i = 0; i < m_count; ++i) {
        const Entry& entry = EntryAt(i);
        std::size_t slot = SlotOf(entry.walk, entry.point);
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        m_slots[slot] = static_cast<uint32_t>(i + 1);
    }
}

// Hashes part of the key; the type mask, capacities and confidence factor, among others, are left
// out. Keys that differ only there collide and are left to the comparison of the keys. A field may
// be left out of the hash, but one the key comparison ignores must not be added.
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
    Mix(h, key.barBitValue);
    return h;
}

std::size_t MemoKeyHash::operator()(const EdgeWalkKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    Mix(h, key.endOffset);
    Mix(h, key.forward);
    Mix(h, key.side);
    // The tolerance is shifted by one to leave the lowest bit to the bar bit value: length 3,
    // tolerance 2 and bit 1 give 3145728 + 4 + 1.
    Mix(h, static_cast<std::size_t>(key.barsLength) << 20 | static_cast<std::size_t>(key.tolerance) << 1 |
               key.barBitValue);
    return h;
}

// An equal stamp other than 0 counts as proof of equal lines, so one stamp must not be given to
// different lines. Without it the contents are compared, against lines stored end to end: {3,5}
// and {7} are kept as values 3 5 7 with lengths 2 1.
bool FailedWidthDecodes::Lines::Hold(const WidthStringRecord& record) const noexcept {
    if (record.linesStamp != 0 && record.linesStamp == stamp) {
        return true;
    }
    const Solvaren::MeasuredLines& lines = record.lines;
    if (lines.size() != lengths.size()) {
        return false;
    }
    const uint16_t* at = values.data();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t n = lines[i].size();
        // The length is checked before the bytes, which keeps the comparison inside the stored
        // values; an empty line skips memcmp, as its data pointer may be null.
        if (n != lengths[i] || (n != 0 && std::memcmp(at, lines[i].data(), n * sizeof(uint16_t)) != 0)) {
            return false;
        }
        at += n;
    }
    return true;
}

bool FailedWidthDecodes::Contains(uint64_t typeMask, const WidthStringRecord& record) noexcept {
    const std::size_t widthsHash = std::hash<std::string_view>{}(record.widths);
    for (std::size_t i = 0; i < m_used; ++i) {
        Entry& entry = m_entries[i];
        // The cheap tests come first and the lines last. The strings are still compared after the
        // hash, since different widths can share one.
        if (entry.typeMask == typeMask && entry.widthsHash == widthsHash && entry.widths == record.widths &&
            entry.hints == record.hints && m_lines[entry.lines].Hold(record)) {
            // A hit renews the entry's age, so Add replaces the one not met for longest.
            entry.lastMet = ++m_meetings;
            return true;
        }
    }
    return false;
}

// Entries with the same stamp share one copy, counted in users. Otherwise the lowest unused place
// is refilled, or a new one appended. Returns an index because appending can move the elements.
std::size_t FailedWidthDecodes::KeepLines(const WidthStringRecord& record) {
    std::size_t free = m_lines.size();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Lines& lines = m_lines[i];
        if (lines.users == 0) {
            free = std::min(free, i);
        } else if (record.linesStamp != 0 && lines.stamp == record.linesStamp) {
            ++lines.users;
            return i;
        }
    }
    if (free == m_lines.size()) {
        m_lines.emplace_back();
    }
    Lines& lines = m_lines[free];
    lines.stamp = record.linesStamp;
    lines.values.clear();
    lines.lengths.clear();
    for (const auto& line : record.lines) {
        lines.values.insert(lines.values.end(), line.begin(), line.end());
        lines.lengths.push_back(line.size());
    }
    lines.users = 1;
    return free;
}

void FailedWidthDecodes::Add(uint64_t typeMask, const WidthStringRecord& record) {
    std::size_t bytes = record.widths.size() + record.hints.size();
    for (const auto& line : record.lines) {
        bytes += line.size() * sizeof(line[0]);
    }
    // A record this large is not remembered; its decode is simply tried again.
    if (bytes > kMaxEntryBytes) {
        return;
    }
    std::size_t slot = m_used;
    if (m_used == m_entries.size()) {
        if (m_entries.size() < kEntries) {
            m_entries.emplace_back();
        } else {
            slot = static_cast<std::size_t>(
                std::min_element(m_entries.begin(), m_entries.end(),
                                 [](const Entry& a, const Entry& b) { return a.lastMet < b.lastMet; }) -
                m_entries.begin());
        }
    }
    // Runs before the replaced entry lets go of its lines. If both share a stamp, the count goes
    // up and then down, and the lines are not copied again.
    const std::size_t lines = KeepLines(record);
    Entry& entry = m_entries[slot];
    if (slot < m_used) {
        // The entry given way no longer holds its lines.
        --m_lines[entry.lines].users;
    } else {
        m_used = slot + 1;
    }
    entry.lines = lines;
    entry.typeMask = typeMask;
    entry.widthsHash = std::hash<std::string_view>{}(record.widths);
    entry.widths = record.widths;
    entry.hints = record.hints;
    entry.lastMet = ++m_meetings;
}
