#include "readers/aztec/AztecRegions.h"

#include "core/BitmapView.h"
#include "core/BresenhamLine.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace {

// Spacing of the open list's order labels; a label between two neighbours takes their midpoint.
constexpr std::int64_t kLabelGap = std::int64_t{1} << 20;

int LastPixelOf(int x, int length) {
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + length - 1, INT_MAX));
}

int SpanEnd(const AztecRowSpan& span) {
    return span.y + span.count;
}

// Appends rows y .. y + count - 1 of one extent, lengthening the last span when they continue it. Inline: a
// merge calls it for every span it writes.
[[gnu::always_inline]] inline void AppendRows(std::vector<AztecRowSpan>& spans, int y, int count, int firstPixel,
                                              int lastPixel) {
    if (count <= 0) {
        return;
    }
    if (!spans.empty()) {
        AztecRowSpan& back = spans.back();
        if (SpanEnd(back) == y && back.firstPixel == firstPixel && back.lastPixel == lastPixel) {
            back.count += count;
            return;
        }
    }
    spans.push_back(AztecRowSpan{y, count, firstPixel, lastPixel});
}

// The newest row stands alone in the last span, so that the runs still to come in its line widen it in place.
void DetachNewestRow(std::vector<AztecRowSpan>& spans) {
    if (!spans.empty() && spans.back().count > 1) {
        AztecRowSpan newest = spans.back();
        --spans.back().count;
        newest.y = SpanEnd(newest) - 1;
        newest.count = 1;
        spans.push_back(newest);
    }
}

// Rows from the same one-bit view as the row scan of the run profile: a view it refuses gives no runs.
bool IsScannableView(const tagBITMAP& image) {
    return image.bmBitsPixel == 1 && image.bmBits != nullptr && image.bmWidth >= 0 && image.bmHeight >= 0 &&
           image.bmWidthBytes >= 0 && std::int64_t{image.bmWidthBytes} * 8 >= image.bmWidth;
}

// Whether pixels x .. x + width - 1 of the row equal those of the row above; both rows lie in the image.
bool RepeatsRowAbove(const tagBITMAP& image, int x, int row, int width) {
    for (std::int64_t at = 0; at < width; at += 64) {
        std::uint64_t differ = BitmapRowBits(image, row, x + at) ^ BitmapRowBits(image, row - 1, x + at);
        if (width - at < 64) {
            differ &= ~(~std::uint64_t{0} >> (width - at));
        }
        if (differ != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

inline void AztecRegion::Take(int x, int y, int last, int length) {
    // Most runs widen the newest row; that case is kept small enough to go inline.
    if (!m_spans.empty() && m_spans.back().y == y) {
        AztecRowSpan& newest = m_spans.back();
        newest.firstPixel = std::min(newest.firstPixel, x);
        newest.lastPixel = std::max(newest.lastPixel, last);
        pixelCount += length;
        firstRow = std::min(firstRow, y);
        lastRow = y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, last);
        return;
    }
    TakeNewRow(x, y, last, length);
}

void AztecRegion::TakeNewRow(int x, int y, int last, int length) {
    if (m_spans.size() >= 2 && m_spans.back().y < y) {
        ++rowCount;
        AztecRowSpan* newest = &m_spans.back();
        AztecRowSpan* above = newest - 1;
        // The row that was newest is complete: it joins the span above it when it repeats its extent.
        if (SpanEnd(*above) == newest->y && above->firstPixel == newest->firstPixel &&
            above->lastPixel == newest->lastPixel) {
            ++above->count;
            *newest = AztecRowSpan{y, 1, x, last};
        } else {
            m_spans.push_back(AztecRowSpan{y, 1, x, last});
        }
    } else {
        TakeElsewhere(x, y, last);
    }
    pixelCount += length;
    firstRow = std::min(firstRow, y);
    lastRow = m_spans.back().y;
    minX = std::min(minX, x);
    maxX = std::max(maxX, last);
}

void AztecRegion::RepeatNewestRow(int count, int pixels) {
    AztecRowSpan& newest = m_spans.back();
    AztecRowSpan& above = m_spans[m_spans.size() - 2];
    // TakeNewRow folds the newest row into the span above as the next one comes: the first fold needs that span to
    // continue the newest row, every later one finds the row before of the same extent.
    if (SpanEnd(above) == newest.y && above.firstPixel == newest.firstPixel && above.lastPixel == newest.lastPixel) {
        above.count += count;
        newest.y += count;
    } else {
        newest.count = count;
        const AztecRowSpan next{newest.y + count, 1, newest.firstPixel, newest.lastPixel};
        m_spans.push_back(next);
    }
    rowCount += count;
    pixelCount += count * pixels;
    lastRow = m_spans.back().y;
    m_previousRowY = lastRow;
}

void AztecRegion::TakeElsewhere(int x, int y, int last) {
    if (m_spans.empty() || m_spans.back().y < y) {
        ++rowCount;
        m_spans.push_back(AztecRowSpan{y, 1, x, last});
        return;
    }
    // Scan order always appends; a row above the newest one (runs of an earlier row) still goes to its place.
    std::vector<AztecRowSpan> scratch;
    const AztecRowSpan row{y, 1, x, last};
    UniteSpans(&row, &row + 1, &scratch);
}

void AztecRegion::UniteSpans(const AztecRowSpan* begin, const AztecRowSpan* end, std::vector<AztecRowSpan>* scratch) {
    if (begin == end) {
        return;
    }
    const int from = begin->y;
    // The first span that reaches row `from`; the rows above it stay as they are. Merges in scan order unite
    // recent rows, so the search starts at the newest span: it passes only spans the merge rewrites anyway.
    auto at = m_spans.end();
    while (at != m_spans.begin() && SpanEnd(*std::prev(at)) > from) {
        --at;
    }
    scratch->assign(at, m_spans.end());
    m_spans.erase(at, m_spans.end());
    if (!scratch->empty() && scratch->front().y < from) {
        // Split at `from`: the part above stays.
        AztecRowSpan& straddling = scratch->front();
        m_spans.push_back(AztecRowSpan{straddling.y, from - straddling.y, straddling.firstPixel, straddling.lastPixel});
        straddling.count -= from - straddling.y;
        straddling.y = from;
    }
    // A merge of the two sorted span lists; rows of one y take the union of both extents.
    auto mine = scratch->begin();
    const auto mineEnd = scratch->end();
    const AztecRowSpan* theirs = begin;
    AztecRowSpan a{};
    AztecRowSpan b{};
    bool haveA = false;
    bool haveB = false;
    while (true) {
        if (!haveA && mine != mineEnd) {
            a = *mine++;
            haveA = true;
        }
        if (!haveB && theirs != end) {
            b = *theirs++;
            haveB = true;
        }
        if (!haveA && !haveB) {
            break;
        }
        if (haveA && (!haveB || SpanEnd(a) <= b.y)) {
            AppendRows(m_spans, a.y, a.count, a.firstPixel, a.lastPixel);
            haveA = false;
        } else if (haveB && (!haveA || SpanEnd(b) <= a.y)) {
            AppendRows(m_spans, b.y, b.count, b.firstPixel, b.lastPixel);
            rowCount += b.count;
            haveB = false;
        } else if (a.y < b.y) {
            AppendRows(m_spans, a.y, b.y - a.y, a.firstPixel, a.lastPixel);
            a.count -= b.y - a.y;
            a.y = b.y;
        } else if (b.y < a.y) {
            AppendRows(m_spans, b.y, a.y - b.y, b.firstPixel, b.lastPixel);
            rowCount += a.y - b.y;
            b.count -= a.y - b.y;
            b.y = a.y;
        } else {
            const int both = std::min(a.count, b.count);
            AppendRows(m_spans, a.y, both, std::min(a.firstPixel, b.firstPixel), std::max(a.lastPixel, b.lastPixel));
            a.count -= both;
            a.y += both;
            b.count -= both;
            b.y += both;
            haveA = a.count > 0;
            haveB = b.count > 0;
        }
    }
    DetachNewestRow(m_spans);
}

void AztecRegion::SwapContents(AztecRegion& other) {
    std::swap(m_spans, other.m_spans);
    std::swap(minX, other.minX);
    std::swap(firstRow, other.firstRow);
    std::swap(maxX, other.maxX);
    std::swap(lastRow, other.lastRow);
    std::swap(pixelCount, other.pixelCount);
    std::swap(rowCount, other.rowCount);
}

bool AztecRegion::Merge(AztecRegion* other, std::vector<AztecRowSpan>* scratch) {
    if (other == nullptr || other == this) {
        return false;
    }
    // The spans of the region with fewer go into the other's storage, so a merge never walks the larger
    // region above the smaller one's first row; the contents are the same either way, and this region keeps its
    // previous row and list place.
    if (other->m_spans.size() > m_spans.size()) {
        SwapContents(*other);
    }
    UniteSpans(other->m_spans.data(), other->m_spans.data() + other->m_spans.size(), scratch);
    if (m_hasPreviousRow && other->m_hasPreviousRow && other->m_previousRowY == m_previousRowY) {
        m_previousFirstX = std::min(m_previousFirstX, other->m_previousFirstX);
    }
    pixelCount += other->pixelCount;
    minX = std::min(minX, other->minX);
    firstRow = std::min(firstRow, other->firstRow);
    maxX = std::max(maxX, other->maxX);
    lastRow = std::max(lastRow, other->lastRow);
    // Emptied but not freed: the list reuses a merged region's memory.
    other->m_spans.clear();
    other->pixelCount = 0;
    other->rowCount = 0;
    return true;
}

void AztecRegion::MarkPreviousRow() {
    m_hasPreviousRow = !m_spans.empty();
    m_previousRowY = m_hasPreviousRow ? m_spans.back().y : 0;
    if (m_hasPreviousRow) {
        m_previousFirstX = m_spans.back().firstPixel;
    }
}

DoublePoint AztecRegion::Centroid() const {
    double weight = 0;
    double sx = 0;
    double sy = 0;
    for (const AztecRowSpan& span : m_spans) {
        const std::int64_t a = span.firstPixel;
        const std::int64_t d = std::int64_t{span.lastPixel} + 1 - a;
        const std::int64_t c = d + 1;
        for (int i = 0; i < span.count; ++i) {
            weight += static_cast<double>(c);
            sx += static_cast<double>(a * c + (d * c) / 2);
            sy += static_cast<double>(c * (span.y + i));
        }
    }
    if (weight == 0) {
        return {0, 0};
    }
    return {sx / weight, sy / weight};
}

bool AztecRegion::TraceOutline(std::vector<IntPoint>* out) const {
    if (out == nullptr) {
        return false;
    }
    out->clear();
    if (m_spans.empty()) {
        return false;
    }
    const AztecRowSpan& top = m_spans.front();
    int a = top.firstPixel;
    int e = top.lastPixel;
    if (e < a) {
        return false;
    }
    std::deque<IntPoint> outline;
    for (int x = a; x <= e; ++x) {
        outline.emplace_back(x, top.y);
    }
    std::vector<IntPoint> line;
    const auto addRow = [&](int y, int a2, int e2) {
        if (e2 - e >= -1 && e2 - e <= 1) {
            outline.emplace_back(e2, y);
        } else {
            Solvaren::BresenhamLine::GetLinePoints(IntPoint(e, y - 1), IntPoint(e2, y), &line);
            outline.insert(outline.end(), line.begin() + 1, line.end());
        }
        if (a2 - a >= -1 && a2 - a <= 1) {
            outline.emplace_front(a2, y);
        } else {
            Solvaren::BresenhamLine::GetLinePoints(IntPoint(a, y - 1), IntPoint(a2, y), &line);
            for (std::size_t k = 1; k < line.size(); ++k) {
                outline.push_front(line[k]);
            }
        }
        a = a2;
        e = e2;
    };
    for (std::size_t s = 0; s < m_spans.size(); ++s) {
        const AztecRowSpan& span = m_spans[s];
        for (int i = s == 0 ? 1 : 0; i < span.count; ++i) {
            addRow(span.y + i, span.firstPixel, span.lastPixel);
        }
    }
    const int bottomY = SpanEnd(m_spans.back()) - 1;
    if (e == a) {
        // The single bottom pixel went in on both sides.
        outline.pop_back();
    } else if (e - a > 1) {
        for (int x = a + 1; x <= e - 1; ++x) {
            outline.emplace_front(x, bottomY);
        }
    }
    out->assign(outline.begin(), outline.end());
    return true;
}

AztecRegionList::Store::iterator AztecRegionList::Insert(Store::iterator before, std::unique_ptr<AztecRegion> region) {
    const auto labelBetween = [this](Store::iterator at, std::int64_t* label) {
        const bool first = at == m_regions.begin();
        const bool last = at == m_regions.end();
        if (first && last) {
            *label = 0;
            return true;
        }
        const std::int64_t low = first ? 0 : (*std::prev(at))->m_order;
        const std::int64_t high = last ? 0 : (*at)->m_order;
        if (last) {
            *label = low + kLabelGap;
        } else if (first) {
            *label = high - kLabelGap;
        } else {
            *label = low + (high - low) / 2;
        }
        return (first || *label > low) && (last || *label < high);
    };
    std::int64_t label = 0;
    if (!labelBetween(before, &label)) {
        Relabel();
        labelBetween(before, &label);
    }
    if (region->m_hasPreviousRow) {
        // Not among the regions the ordered search walks.
        m_previousOrderUsable = false;
    }
    AztecRegion* raw = region.get();
    Store::iterator at;
    if (m_spareNodes.empty()) {
        at = m_regions.insert(before, std::move(region));
    } else {
        m_regions.splice(before, m_spareNodes, m_spareNodes.begin());
        at = std::prev(before);
        *at = std::move(region);
    }
    raw->m_owner = this;
    raw->m_position = at;
    raw->m_order = label;
    raw->m_slot = -1;
    return at;
}

void AztecRegionList::Relabel() {
    std::int64_t label = 0;
    for (auto& region : m_regions) {
        region->m_order = label;
        label += kLabelGap;
    }
}

void AztecRegionList::Append(std::unique_ptr<AztecRegion> region) {
    if (region != nullptr) {
        Insert(m_regions.end(), std::move(region));
    }
}

AztecRegionList::Store::iterator AztecRegionList::OrderedPlace(int x) {
    if (!m_previousOrderUsable || x < m_orderCursorX) {
        for (auto it = m_regions.begin(); it != m_regions.end(); ++it) {
            if ((*it)->m_hasPreviousRow && (*it)->m_previousFirstX > x) {
                return it;
            }
        }
        return m_regions.end();
    }
    m_orderCursorX = x;
    for (; m_orderCursor < m_indexedSlots; ++m_orderCursor) {
        const AztecRegion* region = m_slotRegion[m_orderCursor];
        if (region != nullptr && region->m_previousFirstX > x) {
            return region->m_position;
        }
    }
    return m_regions.end();
}

std::unique_ptr<AztecRegion> AztecRegionList::Remove(AztecRegion* region) {
    if (region == nullptr || region->m_owner != this) {
        return nullptr;
    }
    return Unlink(region);
}

std::unique_ptr<AztecRegion> AztecRegionList::Unlink(AztecRegion* region) {
    const int slot = region->m_slot;
    if (slot >= 0 && static_cast<std::size_t>(slot) < m_slotRegion.size() &&
        m_slotRegion[static_cast<std::size_t>(slot)] == region) {
        // Its indexed runs and its place in the ordered search lead nowhere now.
        m_slotRegion[static_cast<std::size_t>(slot)] = nullptr;
    }
    std::unique_ptr<AztecRegion> taken = std::move(*region->m_position);
    m_spareNodes.splice(m_spareNodes.end(), m_regions, region->m_position);
    taken->m_owner = nullptr;
    taken->m_slot = -1;
    return taken;
}

int AztecRegionList::Root(int slot) {
    while (m_parent[static_cast<std::size_t>(slot)] != slot) {
        const int up = m_parent[static_cast<std::size_t>(slot)];
        m_parent[static_cast<std::size_t>(slot)] = m_parent[static_cast<std::size_t>(up)];
        slot = up;
    }
    return slot;
}

void AztecRegionList::AddRowRuns(const tagBITMAP& image, int x, int row, int width, bool setBits) {
    // Runs already pending may lie right of these; sorting runs that are in order leaves them as they are.
    m_pendingUnordered = m_pendingUnordered || !m_pending.empty();
    m_lineRuns.clear();
    ForEachRowRun(image, x, row, width, setBits, [this](int first, int length) {
        m_lineRuns.push_back(LineRun{first, length});
    });
    if (m_lineRuns.empty()) {
        return;
    }
    const std::size_t pendingFrom = m_pending.size();
    m_pending.resize(pendingFrom + m_lineRuns.size());
    PendingRun* pending = m_pending.data() + pendingFrom;
    // The index and the runs both ascend: the search for each run goes on from where the last one's began.
    const IndexedRun* const indexBegin = m_index.data();
    const IndexedRun* const indexEnd = indexBegin + m_index.size();
    const IndexedRun* cursor = indexBegin;
    // The region of the slot met last: neighbouring runs of the index mostly share one, and only a join changes it.
    int knownSlot = -1;
    AztecRegion* knownRegion = nullptr;
    // Consecutive runs one region takes reach it as one: from the first one's start to the last one's end, with
    // the pixels of all, which is what taking them one by one leaves.
    AztecRegion* holder = nullptr;
    int heldFirst = 0;
    int heldLast = 0;
    int heldPixels = 0;
    const auto hand = [&holder, &heldFirst, &heldLast, &heldPixels, row] {
        if (holder != nullptr) {
            holder->Take(heldFirst, row, heldLast, heldPixels);
            holder = nullptr;
        }
    };
    for (const LineRun& run : m_lineRuns) {
        const int first = run.x;
        const std::int64_t end = std::int64_t{first} + run.length;
        while (cursor != indexEnd && cursor->end < first) {
            ++cursor;
        }
        AztecRegion* taker = nullptr;
        AztecRegion* second = nullptr;
        const IndexedRun* it = cursor;
        for (; it != indexEnd && it->x <= end; ++it) {
            if (it->slot != knownSlot) {
                knownSlot = it->slot;
                knownRegion = m_slotRegion[static_cast<std::size_t>(Root(knownSlot))];
            }
            AztecRegion* region = knownRegion;
            if (region == nullptr || region == taker) {
                continue;
            }
            if (taker != nullptr) {
                second = region;
                break;
            }
            taker = region;
        }
        const int last = LastPixelOf(first, run.length);
        if (taker == nullptr) {
            // Reads no region that takes runs here: the held runs can wait.
            taker = StartRegion(first, row, last, run.length);
        } else if (second != nullptr) {
            hand();
            taker = Join(taker, second, it + 1, end);
            knownSlot = -1;
            taker->Take(first, row, last, run.length);
        } else if (taker == holder) {
            heldLast = last;
            heldPixels += run.length;
        } else {
            hand();
            holder = taker;
            heldFirst = first;
            heldLast = last;
            heldPixels = run.length;
        }
        *pending++ =
            PendingRun{IndexedRun{first, static_cast<int>(std::min<std::int64_t>(end, INT_MAX)), taker->m_slot}, row};
    }
    hand();
}

void AztecRegionList::RepeatIndexedLine(int y) {
    // No run of the line has merged or started a region yet, so every slot is its own root and names a live region.
    // The index is in order; runs taken before it may not be.
    m_pendingUnordered = m_pendingUnordered || !m_pending.empty();
    for (const IndexedRun& run : m_index) {
        m_slotRegion[static_cast<std::size_t>(run.slot)]->Take(run.x, y, run.end - 1, run.end - run.x);
        m_pending.push_back(PendingRun{run, y});
    }
}

void AztecRegionList::RepeatLastLine(int count) {
    // After a repeated line every region in the list holds indexed runs, and its newest row is their extent.
    m_slotPixels.assign(m_indexedSlots, 0);
    for (const IndexedRun& run : m_index) {
        m_slotPixels[static_cast<std::size_t>(run.slot)] += run.end - run.x;
    }
    for (std::size_t slot = 0; slot < m_indexedSlots; ++slot) {
        m_slotRegion[slot]->RepeatNewestRow(count, m_slotPixels[slot]);
    }
}

void AztecRegionList::Recycle(std::unique_ptr<AztecRegion> region) {
    if (region != nullptr && region->m_owner == nullptr) {
        m_spareRegions.push_back(std::move(region));
    }
}

AztecRegion* AztecRegionList::StartRegion(int x, int y, int last, int length) {
    std::unique_ptr<AztecRegion> region;
    if (m_spareRegions.empty()) {
        region = std::make_unique<AztecRegion>();
    } else {
        region = std::move(m_spareRegions.back());
        m_spareRegions.pop_back();
        std::vector<AztecRowSpan> spans = std::move(region->m_spans);
        spans.clear();
        *region = AztecRegion();
        region->m_spans = std::move(spans);
    }
    region->Take(x, y, last, length);
    AztecRegion* fresh = region.get();
    Insert(OrderedPlace(x), std::move(region));
    fresh->m_slot = static_cast<int>(m_slotRegion.size());
    m_slotRegion.push_back(fresh);
    m_parent.push_back(fresh->m_slot);
    return fresh;
}

AztecRegion* AztecRegionList::Join(AztecRegion* first, AztecRegion* second, const IndexedRun* from, std::int64_t end) {
    m_touching.clear();
    m_touching.push_back(first);
    m_touching.push_back(second);
    const IndexedRun* const indexEnd = m_index.data() + m_index.size();
    for (const IndexedRun* it = from; it != indexEnd && it->x <= end; ++it) {
        AztecRegion* region = m_slotRegion[static_cast<std::size_t>(Root(it->slot))];
        if (region != nullptr && std::find(m_touching.begin(), m_touching.end(), region) == m_touching.end()) {
            m_touching.push_back(region);
        }
    }
    // List order decides: the first region takes the run, the later ones join it. Mostly there are two.
    if (m_touching.size() == 2) {
        if (m_touching[1]->m_order < m_touching[0]->m_order) {
            std::swap(m_touching[0], m_touching[1]);
        }
    } else {
        std::sort(m_touching.begin(), m_touching.end(),
                  [](const AztecRegion* a, const AztecRegion* b) { return a->m_order < b->m_order; });
    }
    AztecRegion* taker = m_touching.front();
    for (std::size_t i = 1; i < m_touching.size(); ++i) {
        AztecRegion* joined = m_touching[i];
        taker->Merge(joined, &m_mergeScratch);
        m_parent[static_cast<std::size_t>(joined->m_slot)] = taker->m_slot;
        m_spareRegions.push_back(Unlink(joined));
    }
    return taker;
}

void AztecRegionList::EndLine(int row, std::vector<std::unique_ptr<AztecRegion>>* closed) {
    // The slots are given anew in list order; the runs added since the last index still name the old ones.
    m_nextSlotRegion.clear();
    for (auto it = m_regions.begin(); it != m_regions.end();) {
        AztecRegion* region = it->get();
        ++it;
        if (closed != nullptr && region->lastRow < row) {
            closed->push_back(Unlink(region));
            continue;
        }
        region->MarkPreviousRow();
        if (!region->m_hasPreviousRow) {
            region->m_slot = -1;
            continue;
        }
        region->m_slot = static_cast<int>(m_nextSlotRegion.size());
        m_nextSlotRegion.push_back(region);
    }
    // In scan order every region left open holds the runs of the last line as its previous row, and those runs
    // came in ascending x: taken as they came, they are the index without a sort (which leaves runs already in
    // order as they are).
    m_index.resize(m_pending.size());
    IndexedRun* indexed = m_index.data();
    for (const PendingRun& pending : m_pending) {
        const AztecRegion* region = m_slotRegion[static_cast<std::size_t>(Root(pending.run.slot))];
        if (region == nullptr || region->m_slot < 0 || pending.y != region->m_previousRowY) {
            continue;
        }
        *indexed++ = IndexedRun{pending.run.x, pending.run.end, region->m_slot};
    }
    m_index.resize(static_cast<std::size_t>(indexed - m_index.data()));
    if (m_pendingUnordered) {
        std::stable_sort(m_index.begin(), m_index.end(),
                         [](const IndexedRun& a, const IndexedRun& b) { return a.x < b.x; });
    }
    m_pending.clear();
    m_pendingUnordered = false;
    m_slotRegion.swap(m_nextSlotRegion);
    m_indexedSlots = m_slotRegion.size();
    m_parent.resize(m_indexedSlots);
    for (std::size_t i = 0; i < m_indexedSlots; ++i) {
        m_parent[i] = static_cast<int>(i);
    }
    m_previousOrderUsable = true;
    m_orderCursor = 0;
    m_orderCursorX = INT_MIN;
}

int FindRowRunRegions(AztecRegionList* out, const tagBITMAP& image, int x, int y, int width, int height, int colour,
                      AztecRegionFilterFunction filter) {
    if (out == nullptr) {
        return 0;
    }
    AztecRegionList open;
    std::vector<std::unique_ptr<AztecRegion>> closed;
    const auto close = [out, filter, &open](std::unique_ptr<AztecRegion> region) {
        if (region == nullptr) {
            return;
        }
        if (filter == nullptr || filter(region.get())) {
            out->Append(std::move(region));
        } else {
            open.Recycle(std::move(region));
        }
    };
    // Raw colour codes: 1 a clear bit, 2 a set bit; no run has another.
    const bool scannable = IsScannableView(image) && (colour == 1 || colour == 2) && width > 0 && x >= 0 &&
                           std::int64_t{x} + width <= image.bmWidth;
    const std::int64_t endRow = std::int64_t{y} + std::max(height, 0);
    bool lastScanned = false;
    bool lastRepeated = false;
    for (std::int64_t r = y; r < endRow; ++r) {
        const int row = static_cast<int>(r);
        // A row that cannot be scanned leaves no runs, so every open region closes here.
        const bool scanned = scannable && row >= 0 && row < image.bmHeight;
        const bool repeated = scanned && lastScanned && RepeatsRowAbove(image, x, row, width);
        if (repeated && lastRepeated) {
            // The rest of a stretch of repeated lines in one step: such lines close no region.
            int count = 1;
            while (r + count < endRow && row + count < image.bmHeight &&
                   RepeatsRowAbove(image, x, row + count, width)) {
                ++count;
            }
            open.RepeatLastLine(count);
            r += count - 1;
            continue;
        }
        if (repeated) {
            open.RepeatIndexedLine(row);
        } else if (scanned) {
            open.AddRowRuns(image, x, row, width, colour == 2);
        }
        lastScanned = scanned;
        lastRepeated = repeated;
        open.EndLine(row, &closed);
        for (auto& region : closed) {
            close(std::move(region));
        }
        closed.clear();
    }
    while (!open.empty()) {
        close(open.Remove(open.begin()->get()));
    }
    return 0;
}
