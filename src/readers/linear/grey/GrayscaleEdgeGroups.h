#pragma once

#include "readers/linear/grey/GrayscaleEdgeTracks.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

// Side-by-side edge tracks of one barcode, ordered across it. Points at tracks owned by the pass; lives for one
// grouping run. Sums and means are 64-bit: many tracks of a large image overflow 32 bits.
class EdgeGroup {
public:
    explicit EdgeGroup(EdgeTrack* track);

    const std::vector<EdgeTrack*>& Tracks() const noexcept { return m_tracks; }
    std::size_t Size() const noexcept { return m_tracks.size(); }
    bool IsFromRows() const noexcept { return m_fromRows; }

    std::int64_t MeanDx() const noexcept { return Mean(m_sumDx); }
    std::int64_t MeanDy() const noexcept { return Mean(m_sumDy); }
    std::int64_t MeanSumX() const noexcept { return Mean(m_sumX); }
    std::int64_t MeanSumY() const noexcept { return Mean(m_sumY); }
    // The representative edge length.
    std::int64_t Length() const noexcept;

    // Move the other group's tracks after this one's, or before the track at index; the other is left empty.
    void Append(EdgeGroup& other);
    void InsertAt(std::size_t index, EdgeGroup& other);

    // The range across of one track's points (x for row tracks, y for column tracks; lo > hi without points) and
    // its direction (0 rows, 1 columns, -1 neither), kept beside the tracks in the same order.
    struct TrackSpan {
        int lo;
        int hi;
        std::int8_t direction;
    };
    const std::vector<TrackSpan>& TrackSpans() const noexcept { return m_spans; }

    // From index `from` on, the first track that is not of the given direction (0 rows, 1 columns) or whose span
    // starts before `hi`; Size() when there is none.
    std::size_t NextStartingBefore(std::size_t from, int direction, int hi) const noexcept;
    // From index `from` on, the first track that is not of the given direction, has no span, or whose span ends
    // at or past `lo`; Size() when there is none.
    std::size_t NextEndingFrom(std::size_t from, int direction, std::int64_t lo) const noexcept;

    std::int64_t minX = 0;
    std::int64_t maxX = 0;
    std::int64_t minY = 0;
    std::int64_t maxY = 0;
    // The group's record in the link graph being worked on; a graph trusts it only where its record names this
    // group back, so a stale one does no harm. Spares the graph a map of a hundred thousand groups.
    mutable std::uint32_t linkSlot = UINT32_MAX;

private:
    void Unite(EdgeGroup& other) noexcept;
    std::int64_t Mean(std::int64_t sum) const noexcept {
        return m_tracks.empty() ? 0 : sum / static_cast<std::int64_t>(m_tracks.size());
    }
    void RefreshBlocks(std::size_t from);

    // Per block of tracks and per direction: the least span start and the greatest span end (INT_MAX for a
    // track without points) of its tracks of that direction, and whether it holds a track of another direction.
    // Lets the searches above step over whole blocks of a long group. An insertion moves every block after it, so
    // a block is worked out again only when a search reaches it.
    struct Block {
        int lo[2];
        int hi[2];
        bool mixed[2];
        bool stale;
    };
    const Block& BlockAt(std::size_t b) const noexcept;
    static constexpr std::size_t kBlock = 32;

    std::vector<EdgeTrack*> m_tracks;
    std::vector<TrackSpan> m_spans;
    mutable std::vector<Block> m_blocks;
    std::int64_t m_sumDx = 0;
    std::int64_t m_sumDy = 0;
    std::int64_t m_sumX = 0;
    std::int64_t m_sumY = 0;
    bool m_fromRows = false;
};

// Score (> 0) with which b may join a; 0 for no.
std::int64_t GroupJoinScore(EdgeGroup& a, EdgeGroup& b, std::int64_t p, std::int64_t q) noexcept;

// The groups of one grouping run. Owns them; `list` is the order the steps walk, from which emptied groups are
// dropped (they stay owned until the run ends, so no pointer into the run ever dangles).
struct EdgeGroupSet {
    // Groups live in chunks that never grow past their reserve, so their addresses hold: a noise page makes a
    // hundred thousand groups, and one allocation each costs more than the groups themselves.
    std::vector<std::vector<EdgeGroup>> owned;
    std::vector<EdgeGroup*> list;

    EdgeGroup* Add(EdgeTrack* track);
    // Room for that many more groups in one chunk.
    void Reserve(std::size_t count);
};

// A neighbour relation between groups: `to` lies across from `from` (right of it for row groups, below it for
// column groups). Non-owning.
struct GroupLink {
    EdgeGroup* from = nullptr;
    EdgeGroup* to = nullptr;
    std::int64_t cost = 0;
};

using GroupLinkList = std::vector<GroupLink>;

// The smallest positive neighbour cost of a track of b next to a track of a; -1 when there is none.
std::int64_t GroupNeighbourCost(const EdgeGroup& a, const EdgeGroup& b) noexcept;

// The working lists of the link search, reused by the grouping runs of one read: a noise page meets a million
// pairs. Made by MakeGroupLinkScratch and owned by the read; nothing is kept past it.
class GroupLinkScratch {
public:
    virtual ~GroupLinkScratch() = default;
};
std::unique_ptr<GroupLinkScratch> MakeGroupLinkScratch();

// The links among the groups, each group keeping only its cheaper links when it has many. Without `scratch` the
// call works in lists of its own.
GroupLinkList BuildGroupLinks(const std::vector<EdgeGroup*>& groups, GroupLinkScratch* scratch = nullptr);
// Index of the cheapest link from or to the group (the later one on equal costs); -1 when it has none.
long FindBestLink(const GroupLinkList& links, const EdgeGroup* group) noexcept;
bool HasLink(const GroupLinkList& links, const EdgeGroup* from, const EdgeGroup* to) noexcept;
// Removes the links from a to b and from b to a.
void RemoveLinksBetween(GroupLinkList& links, const EdgeGroup* a, const EdgeGroup* b) noexcept;
// Moves the tracks of `to` after those of `from` and rewires the links; `to` is left empty and unlinked.
void MergeLinkedGroups(GroupLinkList& links, EdgeGroup* from, EdgeGroup* to);

// One group per track of more than 4 points, merged along mutually cheapest links; the links are searched in
// `scratch` when given.
void GroupTracks(const std::vector<EdgeTrack*>& tracks, EdgeGroupSet& groups, GroupLinkScratch* scratch = nullptr);
// Places b's tracks before, after or inside a's when its gap to a is below limit (inside: any gap); b is left
// empty. False when b stays apart.
bool JoinGroups(EdgeGroup& a, EdgeGroup& b, std::int64_t limit);
// Joins groups that continue each other's edges until nothing joins.
void MergeCompatibleGroups(std::vector<EdgeGroup*>& groups);
// Gives groups of at most 4 tracks to a big group they lie beside, close enough across.
void AttachSmallGroups(std::vector<EdgeGroup*>& groups);

namespace Solvaren {
class BarcodeResultList;
}

// Appends an undecoded candidate (confidence 30) framing every group of more than 9 tracks: row groups from the
// left-top corner clockwise, column groups from the right-top corner clockwise.
void EmitCandidates(const std::vector<EdgeGroup*>& groups, Solvaren::BarcodeResultList& candidates);
