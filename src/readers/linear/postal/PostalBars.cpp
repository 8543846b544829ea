#include "readers/linear/postal/PostalBars.h"

#include "core/BlobCalculator.h"
#include "core/BlobCluster.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace Solvaren {

namespace {

// Blobs this small (zint trackers at --scale=1 among them) are specks, never bars.
constexpr std::int64_t kMinBarExtent = 10;
// Blobs counted for the large-blob average, and the average from which blobs count as large.
constexpr std::int64_t kCountedExtent = 9;
constexpr std::int64_t kLargeBlobAverage = 60;
// A row must be longer than this (L1 pixels) to be read.
constexpr std::int64_t kMinRowLength = 61;
// PostNet and Planet rows are at least this many cluster widths long.
constexpr std::int64_t kTwoStateRowWidths = 8;

Int128 Abs(Int128 value) noexcept {
    return value < 0 ? -value : value;
}

std::int64_t Extent(const Blob& blob) noexcept {
    return ClampToInt64(Int128{blob.right} - blob.left + blob.bottom - blob.top);
}

bool HasLargeBlobs(const BlobList& blobs) {
    Int128 sum = 0;
    std::int64_t count = 0;
    for (const auto& blob : blobs) {
        const std::int64_t extent = Extent(*blob);
        if (extent > kCountedExtent) {
            sum += extent;
            ++count;
        }
    }
    return count > 0 && sum / count >= kLargeBlobAverage;
}

void SortPairs(BlobPairList& pairs) {
    SortCheapestFirst(pairs.Items());
}

// The pairs of a large group while its clusters merge. The sorted list stays where it is and is read from the
// front; a pair that comes back after a merge keeps its place in the list, with its new cost, and waits in a
// heap; each cluster lists the places of its pairs, so that a merge reaches the pairs of its two clusters without
// a pass over all of them. No pair is copied out: the extra memory is about 12 bytes per pair. Belongs to one
// merge of one group.
class PairQueue {
public:
    // False when a pair names a cluster that is not a member (or one cluster twice) or two pairs tie on cost and
    // id: then only the plain list gives the order. The group's pairs must be sorted.
    bool Take(BlobGroup& group) {
        m_pairs = &group.pairs.Items();
        const std::vector<BlobPair>& pairs = *m_pairs;
        if (pairs.size() >= kGone || group.members.size() >= kGone) {
            return false;
        }
        // Open addressing at most half full.
        while ((std::size_t{1} << m_bits) < 2 * group.members.size()) {
            ++m_bits;
        }
        m_slots.assign(std::size_t{1} << m_bits, Slot{nullptr, kGone});
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            std::size_t at = Hash(group.members[i].get());
            while (m_slots[at].cluster != nullptr) {
                at = (at + 1) & (m_slots.size() - 1);
            }
            m_slots[at] = Slot{group.members[i].get(), static_cast<std::uint32_t>(i)};
        }
        std::vector<std::uint32_t> counts(group.members.size(), 0);
        m_ends.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const BlobPair& pair = pairs[i];
            const std::uint32_t first = SlotOf(pair.first);
            const std::uint32_t second = SlotOf(pair.second);
            if (first == kGone || second == kGone || first == second ||
                (i > 0 && pair.cost == pairs[i - 1].cost && pair.id == pairs[i - 1].id)) {
                return false;
            }
            m_ends[i] = {first, second};
            ++counts[first];
            ++counts[second];
        }
        m_incidence.resize(group.members.size());
        for (std::size_t slot = 0; slot < counts.size(); ++slot) {
            m_incidence[slot].reserve(counts[slot]);
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            m_incidence[m_ends[i][0]].push_back(static_cast<std::uint32_t>(i));
            m_incidence[m_ends[i][1]].push_back(static_cast<std::uint32_t>(i));
        }
        m_place.assign(pairs.size(), kListed);
        m_marked.assign(group.members.size(), 0);
        m_merged.assign(group.members.size(), 0);
        return true;
    }

    // The cheapest pair left; false when none is left.
    bool PopCheapest(BlobPair* out) {
        const std::vector<BlobPair>& pairs = *m_pairs;
        while (m_next < pairs.size() && m_place[m_next] != kListed) {
            ++m_next;
        }
        const bool listed = m_next < pairs.size();
        if (!listed && m_heap.empty()) {
            return false;
        }
        *out = listed && (m_heap.empty() || CheaperPair(pairs[m_next], pairs[m_heap.front()])) ? pairs[m_next]
                                                                                               : pairs[m_heap.front()];
        return true;
    }

    // The pairs of kept and merged leave in list order and go to moved as MovePairsAfterMerge would move them:
    // the pair of the two is dropped, merged becomes kept, and a pair of two clusters already moved is dropped.
    // movedPlaces gets the place of each moved pair.
    void MoveOut(BlobCluster* kept, const BlobCluster* merged, BlobPairList& moved,
                 std::vector<std::uint32_t>& movedPlaces) {
        const std::vector<BlobPair>& pairs = *m_pairs;
        const std::uint32_t keptSlot = SlotOf(kept);
        const std::uint32_t mergedSlot = SlotOf(merged);
        m_involved.clear();
        for (const std::uint32_t slot : {keptSlot, mergedSlot}) {
            for (const std::uint32_t place : m_incidence[slot]) {
                if (m_place[place] != kGone) {
                    Leave(place);
                    m_involved.push_back(Involved{pairs[place].cost, pairs[place].id, place});
                }
            }
            m_incidence[slot].clear();
        }
        // Sorted by the cost and id copied out, as the pairs themselves would sort.
        std::sort(m_involved.begin(), m_involved.end(), [](const Involved& a, const Involved& b) {
            return a.cost != b.cost ? a.cost < b.cost : a.id < b.id;
        });
        // Every pair that stays names kept and one other cluster, so a pair of the same two is already moved
        // exactly when that other cluster is marked.
        m_markedSlots.clear();
        for (const Involved& involved : m_involved) {
            const std::uint32_t place = involved.place;
            BlobPair pair = pairs[place];
            if (pair.Joins(kept, merged)) {
                continue;
            }
            pair.first = pair.first == merged ? kept : pair.first;
            pair.second = pair.second == merged ? kept : pair.second;
            // One end is kept or merged; the slots of the ends stand beside the pair.
            const std::array<std::uint32_t, 2> ends = m_ends[place];
            const bool firstKept = ends[0] == keptSlot || ends[0] == mergedSlot;
            const std::uint32_t other = firstKept ? ends[1] : ends[0];
            if (m_marked[other] == 0) {
                m_ends[place] = firstKept ? std::array<std::uint32_t, 2>{keptSlot, other}
                                          : std::array<std::uint32_t, 2>{other, keptSlot};
                m_marked[other] = 1;
                m_markedSlots.push_back(other);
                moved.push_back(pair);
                movedPlaces.push_back(place);
            }
        }
        for (const std::uint32_t slot : m_markedSlots) {
            m_marked[slot] = 0;
        }
    }

    // A moved pair back at its place after its rescore. Its other cluster still lists the place.
    void PutBack(const BlobPair& pair, std::uint32_t place, std::uint32_t keptSlot) {
        (*m_pairs)[place] = pair;
        m_place[place] = static_cast<std::uint32_t>(m_heap.size());
        m_heap.push_back(place);
        SiftUp(m_heap.size() - 1);
        m_incidence[keptSlot].push_back(place);
    }

    // The member slot of a cluster.
    std::uint32_t SlotOf(const BlobCluster* cluster) const noexcept {
        for (std::size_t at = Hash(cluster);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at].cluster == cluster || m_slots[at].cluster == nullptr) {
                return m_slots[at].slot;
            }
        }
    }

    // The merged cluster leaves the members when the queue gives them back; until then it is only marked.
    void MarkMerged(const BlobCluster* merged) { m_merged[SlotOf(merged)] = 1; }

    // The pairs left, sorted, become the group's list again, as the plain list would hold them; the merged
    // clusters leave the members, which keep their order.
    void GiveBack(BlobGroup& group) const {
        std::size_t staying = 0;
        for (std::size_t slot = 0; slot < group.members.size(); ++slot) {
            if (m_merged[slot] == 0) {
                group.members[staying++] = std::move(group.members[slot]);
            }
        }
        group.members.resize(staying);
        std::vector<BlobPair> left;
        for (std::size_t place = 0; place < m_place.size(); ++place) {
            if (m_place[place] != kGone) {
                left.push_back((*m_pairs)[place]);
            }
        }
        group.pairs.Items() = std::move(left);
        SortPairs(group.pairs);
    }

private:
    // m_place holds a pair's position in the heap, or one of these.
    static constexpr std::uint32_t kGone = 0xffffffff;
    static constexpr std::uint32_t kListed = 0xfffffffe;

    struct Slot {
        const BlobCluster* cluster;
        std::uint32_t slot;
    };

    std::size_t Hash(const BlobCluster* cluster) const noexcept {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cluster));
        return static_cast<std::size_t>(((bits >> 4) * 0x9e3779b97f4a7c15) >> (64 - m_bits));
    }

    bool Before(std::uint32_t a, std::uint32_t b) const noexcept { return CheaperPair((*m_pairs)[a], (*m_pairs)[b]); }

    void Set(std::size_t position, std::uint32_t place) noexcept {
        m_heap[position] = place;
        m_place[place] = static_cast<std::uint32_t>(position);
    }

    void SiftUp(std::size_t position) noexcept {
        const std::uint32_t place = m_heap[position];
        while (position > 0 && Before(place, m_heap[(position - 1) / 2])) {
            Set(position, m_heap[(position - 1) / 2]);
            position = (position - 1) / 2;
        }
        Set(position, place);
    }

    void SiftDown(std::size_t position) noexcept {
        const std::uint32_t place = m_heap[position];
        const std::size_t size = m_heap.size();
        while (true) {
            std::size_t child = 2 * position + 1;
            if (child >= size) {
                break;
            }
            if (child + 1 < size && Before(m_heap[child + 1], m_heap[child])) {
                ++child;
            }
            if (!Before(m_heap[child], place)) {
                break;
            }
            Set(position, m_heap[child]);
            position = child;
        }
        Set(position, place);
    }

    // The pair at place leaves the list or the heap.
    void Leave(std::uint32_t place) noexcept {
        const std::uint32_t position = m_place[place];
        m_place[place] = kGone;
        if (position == kListed) {
            return;
        }
        const std::uint32_t last = m_heap.back();
        m_heap.pop_back();
        if (last != place) {
            Set(position, last);
            SiftDown(position);
            SiftUp(m_place[last]);
        }
    }

    std::vector<BlobPair>* m_pairs = nullptr;
    std::size_t m_next = 0;
    std::vector<Slot> m_slots; // member slots by cluster address
    int m_bits = 1;
    std::vector<std::vector<std::uint32_t>> m_incidence;
    // The member slots of each pair's first and second cluster, kept as merges move the pairs.
    std::vector<std::array<std::uint32_t, 2>> m_ends;
    std::vector<std::uint32_t> m_place;
    std::vector<std::uint32_t> m_heap;
    struct Involved {
        std::int64_t cost;
        std::int64_t id;
        std::uint32_t place;
    };
    std::vector<Involved> m_involved;
    std::vector<char> m_marked; // per slot: a pair with kept is among the moved ones
    std::vector<char> m_merged; // per slot: merged into another member
    std::vector<std::uint32_t> m_markedSlots;
};

// Below this many pairs the plain list is as quick as the queue.
constexpr std::size_t kQueuedPairs = 64;

} // namespace

bool MergeSortedPairs(BlobGroup& group, const Deadline& deadline) {
    while (!group.pairs.empty()) {
        const BlobPair pair = group.pairs[0];
        group.MergePair(pair);
        BlobPairList moved;
        BlobPairList::MovePairsAfterMerge(group.pairs, moved, pair.first, pair.second);
        group.DeleteCluster(pair.second);
        if (group.RescorePairs(moved) != 0) {
            return false;
        }
        SortPairs(moved);
        group.pairs.MergeIn(moved);
        if (deadline.HasPassed()) {
            return false;
        }
    }
    return true;
}

bool MergeCheapestPairs(BlobGroup& group, const Deadline& deadline) {
    SortPairs(group.pairs);
    PairQueue queue;
    if (group.pairs.size() < kQueuedPairs || !queue.Take(group)) {
        return MergeSortedPairs(group, deadline);
    }
    BlobPair pair;
    BlobPairList moved;
    std::vector<std::uint32_t> movedPlaces;
    bool finished = true;
    while (queue.PopCheapest(&pair)) {
        group.MergePair(pair);
        moved.clear();
        movedPlaces.clear();
        queue.MoveOut(pair.first, pair.second, moved, movedPlaces);
        queue.MarkMerged(pair.second);
        if (group.RescorePairs(moved) != 0) {
            finished = false;
            break;
        }
        // The rescore keeps the pairs with a cost in order; ids tell which they are.
        const std::vector<BlobPair>& places = group.pairs.Items();
        std::size_t m = 0;
        const std::uint32_t keptSlot = queue.SlotOf(pair.first);
        for (const BlobPair& back : moved) {
            while (places[movedPlaces[m]].id != back.id) {
                ++m;
            }
            queue.PutBack(back, movedPlaces[m++], keptSlot);
        }
        if (deadline.HasPassed()) {
            finished = false;
            break;
        }
    }
    queue.GiveBack(group);
    return finished;
}

namespace {

bool IsReadableRow(const BlobGroup& group, PostalRowKind kind) {
    if (group.members.size() != 1) {
        return false;
    }
    const BlobCluster& cluster = *group.members.front();
    const std::int64_t length = L1Length(cluster.lineStart, cluster.lineEnd);
    if (cluster.GetBlobCount() < 2 || length <= kMinRowLength) {
        return false;
    }
    return kind == PostalRowKind::FourState || Int128{length} >= Int128{cluster.width} * kTwoStateRowWidths;
}

IntPoint Moved(IntPoint p, Int128 byX, Int128 byY) noexcept {
    return IntPoint(ClampToInt(Int128{p.x} + byX), ClampToInt(Int128{p.y} + byY));
}

// n / d to the nearest integer, halves away from zero; d > 0.
Int128 NearestQuotient(Int128 n, Int128 d) noexcept {
    return n < 0 ? -((-n * 2 + d) / (d * 2)) : (n * 2 + d) / (d * 2);
}

// p moved by `offset` across the row, to its upper (left-hand) side for positive offsets. Each component is
// rounded to the nearest pixel: truncated, both moves of a band would shrink towards the line and its short
// edges would lean off the perpendicular by up to two pixels, so that the bars measured along them leave
// the thin bars of a slightly turned row.
IntPoint Across(IntPoint p, const RowProfile& row, std::int64_t offset) noexcept {
    return Moved(p, NearestQuotient(Int128{offset} * row.dy, row.length),
                 -NearestQuotient(Int128{offset} * row.dx, row.length));
}

int RoundHalfAway(double value) noexcept {
    return TruncToInt(std::round(value));
}

} // namespace

std::int64_t L1Length(IntPoint from, IntPoint to) noexcept {
    return ClampToInt64(Abs(Int128{to.x} - from.x) + Abs(Int128{to.y} - from.y));
}

namespace {

// The box of a bar blob: all of a blob that the rows are built from.
struct BarBox {
    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    friend bool operator==(const BarBox&, const BarBox&) = default;
};

// The narrow rows of a PostNet read, handed to the 4-state read of the same bitmap, with what they were built from:
// the bar boxes, the area, whether the image had large blobs and the profiles across the rows that read took.
struct KeptRows final : ReaderHandOff {
    bool valid = false;
    IntPoint direction;
    std::vector<BarBox> bars;
    std::vector<PostalRowLine> rows;
    // The wide gap limit groups the bars as the narrow one did, so the wide rows are these rows too.
    bool wideAgrees = false;
    IntRect area;
    bool largeBlobs = false;
    std::vector<RowProfile> profiles;
    // The profiles stop being kept past about the image's own size; the 4-state read then takes them anew.
    std::int64_t profileBytesLeft = 0;
};

// The kept rows a read works with: PostNet's in the slot (made there when it holds none), or the 4-state read's
// taken out of it, so that they end with that read; without a slot, rows of this read alone.
class KeptRowsOfRead {
public:
    KeptRowsOfRead(std::unique_ptr<ReaderHandOff>* slot, PostalRowKind kind) {
        if (slot == nullptr) {
            return;
        }
        if (kind == PostalRowKind::FourState) {
            m_taken = std::move(*slot);
            m_kept = dynamic_cast<KeptRows*>(m_taken.get());
            return;
        }
        m_kept = dynamic_cast<KeptRows*>(slot->get());
        if (m_kept == nullptr) {
            auto made = std::make_unique<KeptRows>();
            m_kept = made.get();
            *slot = std::move(made);
        }
    }
    KeptRowsOfRead(const KeptRowsOfRead&) = delete;
    KeptRowsOfRead& operator=(const KeptRowsOfRead&) = delete;

    KeptRows& Get() { return m_kept != nullptr ? *m_kept : m_own; }

private:
    std::unique_ptr<ReaderHandOff> m_taken;
    KeptRows* m_kept = nullptr;
    KeptRows m_own;
};

// Clusters of the blobs above the speck size, grouped (widely for wide), merged along each group's dominant
// direction and split into one row per group. otherLimitAgrees as for AddClusters.
bool BuildRows(BlobList& blobs, IntPoint rowDirection, bool wide, const Deadline& deadline, BlobGroupList& rows,
               bool* otherLimitAgrees) {
    std::vector<std::unique_ptr<BlobCluster>> clusters;
    for (auto& blob : blobs.clear()) {
        if (Extent(*blob) > kMinBarExtent) {
            clusters.push_back(std::make_unique<BlobCluster>(std::move(blob)));
            clusters.back()->SetDirection(rowDirection);
        }
    }
    if (rows.AddClusters(std::move(clusters), deadline, wide, otherLimitAgrees) != 0) {
        return false;
    }

    for (const auto& group : rows.groups) {
        if (group->FindDominantDirection() != 0) {
            return false;
        }
        if (group->direction.IsNonZero()) {
            // The pairs are collected anew: the old list's room is given back for them first.
            std::vector<BlobPair>().swap(group->pairs.Items());
            if (group->CollectPairs() != 0) {
                return false;
            }
        }
        if (deadline.HasPassed()) {
            return false;
        }
    }
    for (const auto& group : rows.groups) {
        if (!MergeCheapestPairs(*group, deadline)) {
            return false;
        }
    }
    rows.SplitGroups();
    return true;
}

} // namespace

namespace {

// FindPostalRows with the kept rows of the read: those of the same bitmap for the 4-state kind, filled for the
// PostNet kind.
bool FindRowsKept(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline, PostalRowKind kind,
                  KeptRows& kept, std::vector<PostalRowLine>& rows) {
    IntPoint rowDirection;
    rowDirection.SetDirection(settings.Orientation == 1 ? 1 : 0, settings.Orientation == 2 ? 1 : 0);
    // The same area and direction give the same blobs: without large ones, or when the wide gap limit groups
    // them as the narrow one did, the 4-state rows are the kept.
    if (kind == PostalRowKind::FourState && (!kept.largeBlobs || kept.wideAgrees) && kept.direction == rowDirection &&
        kept.area == settings.Area && kept.valid) {
        rows = kept.rows;
        kept = KeptRows{};
        return true;
    }

    BlobList blobs;
    bool largeBlobs = false;
    std::vector<BarBox> bars;
    const IntRect& area = settings.Area;
    // The same area gives the same blobs: the kept bar boxes are all of them that become clusters.
    const bool keptBlobs = kind == PostalRowKind::FourState && kept.area == area && kept.valid;
    if (keptBlobs) {
        largeBlobs = kept.largeBlobs;
        bars = kept.bars;
        for (const BarBox& box : bars) {
            blobs.Append(std::make_unique<Blob>(box.top, box.bottom, box.left, box.right));
        }
    } else {
        const bool inArea = area.top < area.bottom && area.left < area.right;
        FindPlainBlobs(image, inArea ? area : IntRect{0, 0, image.bmWidth, image.bmHeight}, &blobs);
    }
    if (deadline.HasPassed()) {
        return false;
    }

    if (!keptBlobs) {
        largeBlobs = HasLargeBlobs(blobs);
        for (const auto& blob : blobs) {
            if (Extent(*blob) > kMinBarExtent) {
                bars.push_back(BarBox{blob->top, blob->bottom, blob->left, blob->right});
            }
        }
    }
    const bool wide = kind == PostalRowKind::FourState && largeBlobs;
    const auto keepImage = [&] {
        kept.area = settings.Area;
        kept.largeBlobs = largeBlobs;
        kept.profiles.clear();
        kept.profileBytesLeft = BitmapGetBitsSize(image);
    };
    if ((!wide || kept.wideAgrees) && kept.valid && kept.direction == rowDirection && kept.bars == bars) {
        rows = kept.rows;
        if (kind == PostalRowKind::FourState) {
            kept = KeptRows{};
        } else {
            keepImage();
        }
        return true;
    }

    BlobGroupList groups;
    bool otherLimitAgrees = true;
    if (!BuildRows(blobs, rowDirection, wide, deadline, groups, &otherLimitAgrees)) {
        return false;
    }
    for (const auto& group : groups.groups) {
        if (!IsReadableRow(*group, PostalRowKind::FourState)) {
            continue;
        }
        PostalRowLine row;
        row.twoState = IsReadableRow(*group, PostalRowKind::TwoState);
        BlobCluster& cluster = *group->members.front();
        cluster.FitCentreLine(0, 0);
        row.lineStart = cluster.lineStart;
        row.lineEnd = cluster.lineEnd;
        row.width = cluster.width;
        rows.push_back(row);
    }
    if (kind == PostalRowKind::TwoState) {
        kept.valid = true;
        kept.direction = rowDirection;
        kept.bars = std::move(bars);
        kept.rows = rows;
        kept.wideAgrees = otherLimitAgrees;
        keepImage();
    }
    return true;
}

} // namespace

bool FindPostalRows(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline,
                    PostalRowKind kind, std::unique_ptr<ReaderHandOff>* handOff, std::vector<PostalRowLine>& rows) {
    KeptRowsOfRead kept(handOff, kind);
    return FindRowsKept(settings, image, deadline, kind, kept.Get(), rows);
}

bool ProfileAcrossRow(const tagBITMAP& image, IntPoint lineStart, IntPoint lineEnd, std::int64_t width,
                      RowProfile* out) {
    const std::int64_t dx = std::int64_t{lineEnd.x} - lineStart.x;
    const std::int64_t dy = std::int64_t{lineEnd.y} - lineStart.y;
    const std::int64_t length = std::llabs(dx) + std::llabs(dy);
    // Coinciding line ends (member centres on one point) give no row to profile.
    if (length == 0) {
        return false;
    }
    const std::int64_t h = ClampToInt64(Int128{dy} * width * 4 / length);
    const std::int64_t v = ClampToInt64(Int128{dx} * width * 4 / length);
    const std::int64_t bins = std::max(std::llabs(h), std::llabs(v));
    if (bins <= 0) {
        return false;
    }
    IntPoint across;
    across.SetDirectionBetween(lineStart, lineEnd);
    across.Rotate90();
    across.Negate();
    const IntPoint origin = Moved(lineStart, h / 2, -(v / 2));
    if (out->histogram.ProjectAlongDirection(image, origin, across, bins, length) != 0) {
        return false;
    }
    out->lineStart = lineStart;
    out->lineEnd = lineEnd;
    out->dx = dx;
    out->dy = dy;
    out->length = length;
    out->width = width;
    return true;
}

namespace {

// The bands of a row from its profile, as FindRowBands gives them.
bool FindBandsInProfile(BandSearch search, RowProfile* row, std::vector<HistogramPeak>* bands) {
    Histogram& across = row->histogram;
    const std::int64_t quarter = across.GetMaximum() / 4;
    const int status =
        search == BandSearch::AboveQuarter ? across.FindPeaksAbove(0, quarter) : across.FindPeaks(0, quarter);
    if (status != 0) {
        return false;
    }
    const std::int64_t bins = across.GetBinCount();
    for (int i = 0; i < across.GetPeakCount(); ++i) {
        const HistogramPeak& peak = *across.GetPeak(i);
        if (peak.leftIndex < bins * 3 / 4 && peak.rightIndex > bins / 4) {
            bands->push_back(peak);
        }
    }
    return true;
}

} // namespace

bool FindRowBands(const tagBITMAP& image, const PostalRowLine& line, BandSearch search, RowProfile* row,
                  std::vector<HistogramPeak>* bands) {
    bands->clear();
    return ProfileAcrossRow(image, line.lineStart, line.lineEnd, line.width, row) &&
           FindBandsInProfile(search, row, bands);
}

void ForEachRowBand(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline,
                    PostalRowKind kind, BandSearch search, std::unique_ptr<ReaderHandOff>* handOff,
                    const std::function<bool(const RowProfile&, const HistogramPeak&)>& onBand) {
    KeptRowsOfRead keptOfRead(handOff, kind);
    KeptRows& kept = keptOfRead.Get();
    // A profile depends on the pixels and the row alone: the 4-state read takes those that the PostNet read of the
    // same bitmap took, and the PostNet read keeps its own.
    std::vector<RowProfile> known;
    if (kind == PostalRowKind::FourState && kept.valid) {
        known = std::move(kept.profiles);
    }
    std::vector<PostalRowLine> lines;
    if (!FindRowsKept(settings, image, deadline, kind, kept, lines)) {
        return;
    }
    const bool keep = kind == PostalRowKind::TwoState;
    RowProfile row;
    std::vector<HistogramPeak> bands;
    for (const PostalRowLine& line : lines) {
        if (kind == PostalRowKind::TwoState && !line.twoState) {
            continue;
        }
        const auto same = std::find_if(known.begin(), known.end(), [&line](const RowProfile& profile) {
            return profile.lineStart == line.lineStart && profile.lineEnd == line.lineEnd &&
                   profile.width == line.width;
        });
        bands.clear();
        bool profiled = false;
        if (same != known.end()) {
            row = std::move(*same);
            known.erase(same);
            profiled = true;
        } else {
            profiled = ProfileAcrossRow(image, line.lineStart, line.lineEnd, line.width, &row);
            if (profiled && keep) {
                const std::int64_t bytes =
                    static_cast<std::int64_t>(sizeof(RowProfile)) + std::int64_t{row.histogram.GetBinCount()} * 8 +
                    std::int64_t{row.histogram.GetPeakCount()} * static_cast<std::int64_t>(sizeof(HistogramPeak));
                if (bytes <= kept.profileBytesLeft) {
                    kept.profiles.push_back(row);
                    kept.profileBytesLeft -= bytes;
                }
            }
        }
        if (profiled && FindBandsInProfile(search, &row, &bands)) {
            for (const HistogramPeak& band : bands) {
                if (onBand(row, band)) {
                    break;
                }
            }
        }
        if (deadline.HasPassed()) {
            return;
        }
    }
}

BarcodeResult FrameBand(const RowProfile& row, std::int64_t upper, std::int64_t lower) {
    BarcodeResult result;
    result.SetPoints(Across(row.lineStart, row, upper), Across(row.lineEnd, row, upper),
                     Across(row.lineEnd, row, lower), Across(row.lineStart, row, lower));
    result.SetSkew(0);
    const char nul = 0;
    result.SetValue(&nul, 1);
    result.SetChecksumValid(true);
    return result;
}

bool CleanBarPeaks(Histogram& profile, const PeakCleaning& cleaning) {
    const int initialCount = profile.GetPeakCount();
    if (initialCount < 2) {
        return false;
    }
    const int bins = profile.GetBinCount();

    // The pitch: every neighbour pair votes for the spacings from its inner to its outer edges.
    Histogram pitch;
    if (pitch.Allocate(bins / 16 + 1) != 0) {
        return false;
    }
    for (int i = 1; i < initialCount; ++i) {
        const HistogramPeak& a = *profile.GetPeak(i - 1);
        const HistogramPeak& b = *profile.GetPeak(i);
        pitch.AddToRange(static_cast<int>(b.leftIndex - a.rightIndex), static_cast<int>(b.rightIndex - a.leftIndex + 1),
                         1);
    }
    if (pitch.FindPeaks(1, initialCount / 8) != 0 || pitch.GetPeakCount() < 1) {
        return false;
    }
    const std::int64_t t = pitch.GetPeak(0)->leftIndex + pitch.GetPeak(0)->rightIndex; // twice the pitch

    // Positions are sums of two edges, so spacings compare with t directly. Every pass that does not move on
    // removes one peak, so the walk ends.
    int u = 1;
    while (u < profile.GetPeakCount()) {
        const int count = profile.GetPeakCount();
        const HistogramPeak previous = *profile.GetPeak(u - 1);
        const HistogramPeak current = *profile.GetPeak(u);
        const std::int64_t f = current.leftIndex + current.rightIndex - previous.leftIndex - previous.rightIndex;
        if (f <= 2 * t / 3) {
            const bool previousFallsRight =
                (previous.maximum - previous.rightValley) * 2 >= previous.maximum - previous.leftValley;
            const bool currentFallsLeft =
                (current.maximum - current.leftValley) * 2 >= current.maximum - current.rightValley;
            if (!(f > t / 2 && (previousFallsRight || currentFallsLeft))) {
                const std::int64_t previousArea = previous.maximum * (previous.rightIndex - previous.leftIndex + 1);
                const std::int64_t currentArea = current.maximum * (current.rightIndex - current.leftIndex + 1);
                if (previousArea * 4 < currentArea) {
                    profile.RemovePeak(u - 1);
                } else if (currentArea * 4 < previousArea) {
                    profile.RemovePeak(u);
                } else {
                    const bool last = u + 1 >= count;
                    const std::int64_t span = last ? bins : profile.GetPeak(u + 1)->rightIndex - current.leftIndex;
                    const std::int64_t limit = cleaning.rule == PeakMergeRule::CornerDrop
                                                   ? cleaning.cornerDrop
                                                   : current.rightIndex - previous.leftIndex;
                    // The last peak has no next one to take in: it takes in its predecessor instead.
                    if (last || span >= limit) {
                        profile.MergeWithNextPeak(u - 1);
                    } else {
                        profile.MergeWithNextPeak(u);
                    }
                }
                continue;
            }
        }
        if (f > 3 * t / 2 && !cleaning.wideGapsAllowed) {
            return false;
        }
        if (u >= 2) {
            const HistogramPeak& beforePrevious = *profile.GetPeak(u - 2);
            const std::int64_t f2 =
                current.leftIndex + current.rightIndex - beforePrevious.leftIndex - beforePrevious.rightIndex;
            if (f2 <= 3 * t / 2 && f2 - t < t - f && previous.maximum * 2 < beforePrevious.maximum &&
                previous.maximum * 2 < current.maximum) {
                profile.RemovePeak(u - 1);
                continue;
            }
        }
        ++u;
    }
    return true;
}

PostalBar BarOfPeak(const HistogramPeak& peak) {
    PostalBar bar;
    bar.profileLeft = peak.leftIndex;
    bar.profileRight = peak.rightIndex;
    bar.width = peak.rightIndex - peak.leftIndex;
    return bar;
}

bool IsTallRow(const BarcodeResult& band) {
    const IntPoint c1 = band.GetPoint1();
    const IntPoint c2 = band.GetPoint2();
    return !(Abs(Int128{c1.x} - c2.x) > Abs(Int128{c1.y} - c2.y));
}

void TurnRow(std::vector<PostalBar>& bars, BarcodeResult& band) {
    std::reverse(bars.begin(), bars.end());
    for (PostalBar& bar : bars) {
        std::swap(bar.start, bar.end);
    }
    band.SetPoints(band.GetPoint3(), band.GetPoint4(), band.GetPoint1(), band.GetPoint2());
}

IntPoint PointAlongBand(IntPoint corner4, IntPoint corner3, std::int64_t q, std::int64_t bins) {
    if (bins == 0) {
        return corner4;
    }
    return Moved(corner4, Int128{q} * (Int128{corner3.x} - corner4.x) / bins,
                 Int128{q} * (Int128{corner3.y} - corner4.y) / bins);
}

bool FitAxisLine(std::span<const DoublePoint> points, bool xOnY, AxisLine* out) {
    auto independent = [xOnY](const DoublePoint& p) { return xOnY ? p.y : p.x; };
    auto dependent = [xOnY](const DoublePoint& p) { return xOnY ? p.x : p.y; };
    if (points.empty() || std::all_of(points.begin(), points.end(), [&](const DoublePoint& p) {
            return independent(p) == independent(points.front());
        })) {
        return false;
    }
    double sumU = 0;
    double sumV = 0;
    for (const DoublePoint& p : points) {
        sumU += independent(p);
        sumV += dependent(p);
    }
    const double n = static_cast<double>(points.size());
    const double meanU = sumU / n;
    const double meanV = sumV / n;
    double suu = 0;
    double suv = 0;
    for (const DoublePoint& p : points) {
        suu += (independent(p) - meanU) * (independent(p) - meanU);
        suv += (independent(p) - meanU) * (dependent(p) - meanV);
    }
    if (!(suu > 0)) {
        return false;
    }
    out->slope = suv / suu;
    out->intercept = meanV - out->slope * meanU;
    out->xOnY = xOnY;
    return true;
}

double SummedDeviation(const AxisLine& line, std::span<const DoublePoint> points) {
    double sum = 0;
    for (const DoublePoint& p : points) {
        const double u = line.xOnY ? p.y : p.x;
        const double v = line.xOnY ? p.x : p.y;
        sum += std::fabs(v - (line.slope * u + line.intercept));
    }
    return sum;
}

double DistanceToLine(const AxisLine& line, IntPoint p) {
    const double u = line.xOnY ? p.y : p.x;
    const double v = line.xOnY ? p.x : p.y;
    const double root = std::sqrt(line.slope * line.slope + 1);
    if (root == 0) {
        return 1e9;
    }
    return std::fabs(line.intercept + line.slope * u - v) / root;
}

bool WidenAlongRow(BarcodeResult& result, std::int64_t edgeLength, std::int64_t barWidth) {
    if (edgeLength == 0) {
        return false;
    }
    const IntPoint c1 = result.GetPoint1();
    const IntPoint c2 = result.GetPoint2();
    const double edge = static_cast<double>(edgeLength);
    const int kx = RoundHalfAway(static_cast<double>((Int128{c2.x} - c1.x) * barWidth) / edge);
    const int ky = RoundHalfAway(static_cast<double>((Int128{c2.y} - c1.y) * barWidth) / edge);
    result.SetPoints(Moved(c1, -Int128{kx}, -Int128{ky}), Moved(c2, kx, ky), Moved(result.GetPoint3(), kx, ky),
                     Moved(result.GetPoint4(), -Int128{kx}, -Int128{ky}));
    return true;
}

} // namespace Solvaren
