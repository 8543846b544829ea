#include "readers/aztec/AztecRegions.h"

#include "core/BresenhamLine.h"
#include "core/RunProfile.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace {

// Spacing of the open list's order labels; a label between two neighbours takes their midpoint.
constexpr std::int64_t kLabelGap = std::int64_t{1} << 20;

} // namespace

bool AztecRegionRow::InsertRun(const AztecRowRun& run) {
    if (!compacted) {
        sorted = sorted && (runs.empty() || run.x >= runs.back().x);
        runs.push_back(run);
    }
    ++runCount;
    pixelCount += run.length;
    firstPixel = std::min(firstPixel, run.x);
    end = std::max(end, std::int64_t{run.x} + run.length);
    return true;
}

bool AztecRegionRow::MergeRuns(AztecRegionRow& other) {
    if (other.y != y) {
        return false;
    }
    if (compacted || other.compacted) {
        Compact();
    } else {
        sorted =
            sorted && other.sorted && (runs.empty() || other.runs.empty() || other.runs.front().x >= runs.back().x);
        runs.append(other.runs);
    }
    runCount += other.runCount;
    pixelCount += other.pixelCount;
    firstPixel = std::min(firstPixel, other.firstPixel);
    end = std::max(end, other.end);
    other.FreeRuns();
    return true;
}

void AztecRegionRow::SortRuns() {
    if (!sorted) {
        std::sort(runs.begin(), runs.end(), [](const AztecRowRun& a, const AztecRowRun& b) { return a.x < b.x; });
        sorted = true;
    }
}

void AztecRegionRow::Compact() {
    runs.release();
    sorted = true;
    compacted = true;
}

void AztecRegionRow::FreeRuns() {
    runs.release();
    runCount = 0;
    pixelCount = 0;
    sorted = true;
    compacted = false;
    firstPixel = INT_MAX;
    end = INT_MIN;
}

bool AztecRegion::Touches(int x, int /*y*/, int length) const {
    // 64 bits: x + length may pass the int range for a hostile run.
    const std::int64_t end = std::int64_t{x} + length;
    if (end < minX || std::int64_t{x} > std::int64_t{maxX} + 1) {
        return false;
    }
    const AztecRegionRow* previous = PreviousRow();
    if (previous == nullptr) {
        return false;
    }
    return std::any_of(previous->runs.begin(), previous->runs.end(), [x, end](const AztecRowRun& run) {
        return run.x <= end && x <= std::int64_t{run.x} + run.length;
    });
}

bool AztecRegion::AddRun(int x, int y, int length, int colour) {
    if (length <= 0) {
        return false;
    }
    auto row = m_rows.end();
    if (m_rows.empty() || m_rows.back().y < y) {
        AztecRegionRow& fresh = m_rows.emplace_back();
        fresh.y = y;
        ++rowCount;
        row = m_rows.end() - 1;
    } else if (m_rows.back().y != y) {
        // Scan order always appends; a row above the last one (built by hand) still goes to its place.
        row = std::lower_bound(m_rows.begin(), m_rows.end(), y,
                               [](const AztecRegionRow& r, int value) { return r.y < value; });
        if (row == m_rows.end() || row->y != y) {
            AztecRegionRow fresh;
            fresh.y = y;
            row = m_rows.insert(row, std::move(fresh));
            ++rowCount;
        }
    } else {
        row = m_rows.end() - 1;
    }
    row->InsertRun(AztecRowRun{y, length, colour, x});
    pixelCount += length;
    firstRow = std::min(firstRow, y);
    lastRow = m_rows.back().y;
    minX = std::min(minX, x);
    maxX = std::max(maxX, static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + length - 1, INT_MAX)));
    return true;
}

void AztecRegion::SwapContents(AztecRegion& other) {
    std::swap(m_rows, other.m_rows);
    std::swap(minX, other.minX);
    std::swap(firstRow, other.firstRow);
    std::swap(maxX, other.maxX);
    std::swap(lastRow, other.lastRow);
    std::swap(pixelCount, other.pixelCount);
    std::swap(rowCount, other.rowCount);
}

bool AztecRegion::Merge(AztecRegion* other) {
    if (other == nullptr || other == this) {
        return false;
    }
    // The rows of the region with fewer rows go into the other's storage, so a merge never walks the larger
    // region; the contents are the same either way, and this region keeps its previous row and list place.
    if (other->m_rows.size() > m_rows.size()) {
        SwapContents(*other);
    }
    for (AztecRegionRow& row : other->m_rows) {
        const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), row.y,
                                         [](const AztecRegionRow& r, int value) { return r.y < value; });
        if (at != m_rows.end() && at->y == row.y) {
            at->MergeRuns(row);
        } else {
            m_rows.insert(at, std::move(row));
        }
    }
    if (m_hasPreviousRow && other->m_hasPreviousRow && other->m_previousRowY == m_previousRowY) {
        m_previousFirstX = std::min(m_previousFirstX, other->m_previousFirstX);
    }
    rowCount = static_cast<int>(m_rows.size());
    pixelCount += other->pixelCount;
    minX = std::min(minX, other->minX);
    firstRow = std::min(firstRow, other->firstRow);
    maxX = std::max(maxX, other->maxX);
    lastRow = std::max(lastRow, other->lastRow);
    other->FreeRows();
    return true;
}

void AztecRegion::MarkPreviousRow() {
    m_hasPreviousRow = !m_rows.empty() && !m_rows.back().IsEmpty();
    m_previousRowY = m_hasPreviousRow ? m_rows.back().y : 0;
    if (m_hasPreviousRow) {
        m_rows.back().SortRuns();
        m_previousFirstX = m_rows.back().FirstPixel();
    }
}

void AztecRegion::CompactRowsAbovePrevious() {
    if (!m_hasPreviousRow) {
        return;
    }
    // Rows above were compacted in earlier lines; stop at the first one that was.
    for (auto row = m_rows.rbegin(); row != m_rows.rend(); ++row) {
        if (row->y >= m_previousRowY) {
            continue;
        }
        if (row->compacted) {
            break;
        }
        row->Compact();
    }
}

void AztecRegion::SortRows() {
    for (AztecRegionRow& row : m_rows) {
        row.SortRuns();
    }
}

const AztecRegionRow* AztecRegion::PreviousRow() const {
    if (!m_hasPreviousRow) {
        return nullptr;
    }
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), m_previousRowY,
                                     [](const AztecRegionRow& r, int value) { return r.y < value; });
    return at != m_rows.end() && at->y == m_previousRowY ? &*at : nullptr;
}

DoublePoint AztecRegion::Centroid() const {
    double weight = 0;
    double sx = 0;
    double sy = 0;
    for (const AztecRegionRow& row : m_rows) {
        if (row.IsEmpty()) {
            continue;
        }
        const std::int64_t a = row.FirstPixel();
        const std::int64_t d = row.End() - a;
        const std::int64_t c = d + 1;
        weight += static_cast<double>(c);
        sx += static_cast<double>(a * c + (d * c) / 2);
        sy += static_cast<double>(c * row.y);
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
    if (m_rows.empty() || m_rows.front().IsEmpty()) {
        return false;
    }
    const auto lastPixel = [](const AztecRegionRow& row) { return static_cast<int>(row.End() - 1); };
    const AztecRegionRow& top = m_rows.front();
    int a = top.FirstPixel();
    int e = lastPixel(top);
    if (e < a) {
        return false;
    }
    std::deque<IntPoint> outline;
    for (int x = a; x <= e; ++x) {
        outline.emplace_back(x, top.y);
    }
    std::vector<IntPoint> line;
    for (std::size_t i = 1; i < m_rows.size(); ++i) {
        const AztecRegionRow& row = m_rows[i];
        if (row.IsEmpty()) {
            continue;
        }
        const int a2 = row.FirstPixel();
        const int e2 = lastPixel(row);
        if (e2 - e >= -1 && e2 - e <= 1) {
            outline.emplace_back(e2, row.y);
        } else {
            Solvaren::BresenhamLine::GetLinePoints(IntPoint(e, row.y - 1), IntPoint(e2, row.y), &line);
            outline.insert(outline.end(), line.begin() + 1, line.end());
        }
        if (a2 - a >= -1 && a2 - a <= 1) {
            outline.emplace_front(a2, row.y);
        } else {
            Solvaren::BresenhamLine::GetLinePoints(IntPoint(a, row.y - 1), IntPoint(a2, row.y), &line);
            for (std::size_t k = 1; k < line.size(); ++k) {
                outline.push_front(line[k]);
            }
        }
        a = a2;
        e = e2;
    }
    const int bottomY = m_rows.back().y;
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

void AztecRegion::FreeRows() {
    m_rows.clear();
    m_rows.shrink_to_fit();
    pixelCount = 0;
    rowCount = 0;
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
    AztecRegion* raw = region.get();
    const auto at = m_regions.insert(before, std::move(region));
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

void AztecRegionList::InsertOrdered(std::unique_ptr<AztecRegion> region) {
    if (region == nullptr) {
        return;
    }
    if (region->m_rows.empty() || region->m_rows.front().IsEmpty()) {
        Append(std::move(region));
        return;
    }
    const int x = region->m_rows.front().FirstPixel();
    for (auto it = m_regions.begin(); it != m_regions.end(); ++it) {
        if ((*it)->m_hasPreviousRow && (*it)->m_previousFirstX > x) {
            Insert(it, std::move(region));
            return;
        }
    }
    Append(std::move(region));
}

std::unique_ptr<AztecRegion> AztecRegionList::Remove(AztecRegion* region) {
    if (region == nullptr || region->m_owner != this) {
        return nullptr;
    }
    if (region->lastRow == m_pendingY) {
        // It may hold runs of this line: the next index is built from the regions instead.
        m_pendingUsable = false;
    }
    return Unlink(region);
}

std::unique_ptr<AztecRegion> AztecRegionList::Unlink(AztecRegion* region) {
    std::unique_ptr<AztecRegion> taken = std::move(*region->m_position);
    m_regions.erase(region->m_position);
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

bool AztecRegionList::AddRun(int x, int y, int length, int colour) {
    // The index holds the previous rows' runs in ascending x; they never overlap, so their ends ascend too.
    const std::int64_t end = std::int64_t{x} + length;
    m_touching.clear();
    // Runs of a scan line come in ascending x: the search goes on from where the last one ended.
    auto it = m_index.begin();
    if (m_cursorY == y && m_cursorX <= x) {
        it += static_cast<std::ptrdiff_t>(m_cursor);
        while (it != m_index.end() && it->end < x) {
            ++it;
        }
    } else {
        it = std::lower_bound(it, m_index.end(), x, [](const IndexedRun& run, int value) { return run.end < value; });
    }
    m_cursor = static_cast<std::size_t>(it - m_index.begin());
    m_cursorX = x;
    m_cursorY = y;
    for (; it != m_index.end() && it->x <= end; ++it) {
        AztecRegion* region = m_slotRegion[static_cast<std::size_t>(Root(it->slot))];
        if (std::find(m_touching.begin(), m_touching.end(), region) == m_touching.end()) {
            m_touching.push_back(region);
        }
    }
    if (m_touching.empty()) {
        auto region = std::make_unique<AztecRegion>();
        if (!region->AddRun(x, y, length, colour)) {
            return false;
        }
        AztecRegion* fresh = region.get();
        InsertOrdered(std::move(region));
        fresh->m_slot = static_cast<int>(m_slotRegion.size());
        m_slotRegion.push_back(fresh);
        m_parent.push_back(fresh->m_slot);
        NotePending(x, y, end, fresh->m_slot);
        return true;
    }
    // List order decides: the first region takes the run, the later ones join it.
    std::sort(m_touching.begin(), m_touching.end(),
              [](const AztecRegion* a, const AztecRegion* b) { return a->m_order < b->m_order; });
    AztecRegion* taker = m_touching.front();
    if (!taker->AddRun(x, y, length, colour)) {
        return false;
    }
    for (std::size_t i = 1; i < m_touching.size(); ++i) {
        AztecRegion* joined = m_touching[i];
        taker->Merge(joined);
        m_parent[static_cast<std::size_t>(joined->m_slot)] = taker->m_slot;
        Unlink(joined);
    }
    NotePending(x, y, end, taker->m_slot);
    return true;
}

void AztecRegionList::NotePending(int x, int y, std::int64_t end, int slot) {
    if (m_pending.empty()) {
        m_pendingY = y;
    } else if (y != m_pendingY || x <= m_pending.back().x) {
        m_pendingUsable = false;
    }
    m_pending.push_back(IndexedRun{x, static_cast<int>(std::min<std::int64_t>(end, INT_MAX)), slot});
}

void AztecRegionList::IndexPreviousRows() {
    // Every region still open holds the runs of the last line as its previous row, so in scan order those runs,
    // taken as they came and labelled with the region that holds them now, are the index without a sort.
    const bool fromPending = m_pendingUsable;
    m_pendingRegion.clear();
    if (fromPending) {
        for (const IndexedRun& run : m_pending) {
            m_pendingRegion.push_back(m_slotRegion[static_cast<std::size_t>(Root(run.slot))]);
        }
    }
    m_index.clear();
    m_cursorY = INT_MIN;
    m_parent.clear();
    m_slotRegion.clear();
    for (auto& region : m_regions) {
        region->MarkPreviousRow();
        region->CompactRowsAbovePrevious();
        const AztecRegionRow* previous = region->PreviousRow();
        if (previous == nullptr) {
            region->m_slot = -1;
            continue;
        }
        const int slot = static_cast<int>(m_slotRegion.size());
        region->m_slot = slot;
        m_slotRegion.push_back(region.get());
        m_parent.push_back(slot);
        if (fromPending) {
            continue;
        }
        for (const AztecRowRun& run : previous->runs) {
            m_index.push_back(IndexedRun{
                run.x, static_cast<int>(std::min<std::int64_t>(std::int64_t{run.x} + run.length, INT_MAX)), slot});
        }
    }
    if (fromPending) {
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            m_index.push_back(IndexedRun{m_pending[i].x, m_pending[i].end, m_pendingRegion[i]->m_slot});
        }
    } else {
        std::sort(m_index.begin(), m_index.end(), [](const IndexedRun& a, const IndexedRun& b) { return a.x < b.x; });
    }
    m_pending.clear();
    m_pendingUsable = true;
    m_pendingY = INT_MIN;
}

void AztecRegionList::Clear() {
    m_regions.clear();
    m_index.clear();
    m_cursorY = INT_MIN;
    m_parent.clear();
    m_slotRegion.clear();
    m_pending.clear();
    m_pendingUsable = true;
    m_pendingY = INT_MIN;
}

int FindRowRunRegions(AztecRegionList* out, const tagBITMAP& image, int x, int y, int width, int height, int colour,
                      AztecRegionFilterFunction filter) {
    if (out == nullptr) {
        return 0;
    }
    AztecRegionList open;
    RunProfile profile;
    const auto close = [out, filter](std::unique_ptr<AztecRegion> region) {
        if (region == nullptr) {
            return;
        }
        region->SortRows();
        if (filter == nullptr || filter(region.get())) {
            out->Append(std::move(region));
        }
    };
    const std::int64_t endRow = std::int64_t{y} + std::max(height, 0);
    for (std::int64_t r = y; r < endRow; ++r) {
        const int row = static_cast<int>(r);
        // A row that cannot be scanned leaves no runs, so every open region closes here.
        profile.ScanRow(image, x, row, width);
        PixelRun run;
        for (int i = 0; profile.GetRun(i, &run); ++i) {
            if (run.colour == colour) {
                open.AddRun(run.first.x, run.first.y, run.last.x - run.first.x + 1, colour);
            }
        }
        for (auto it = open.begin(); it != open.end();) {
            AztecRegion* region = it->get();
            ++it;
            if (region->lastRow < row) {
                close(open.Remove(region));
            }
        }
        open.IndexPreviousRows();
    }
    while (!open.empty()) {
        close(open.Remove(open.begin()->get()));
    }
    return 0;
}
