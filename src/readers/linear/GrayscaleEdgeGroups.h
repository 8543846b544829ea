#pragma once

#include "readers/linear/GrayscaleEdgeTracks.h"

#include <cstdint>
#include <vector>

// Side-by-side edge tracks of one barcode, ordered across it. Points at tracks owned by the pass; lives for one
// grouping run. Sums and means are 64-bit: many tracks of a large image overflow 32 bits.
class EdgeGroup {
public:
    explicit EdgeGroup(EdgeTrack* track);

    const std::vector<EdgeTrack*>& Tracks() const noexcept { return m_tracks; }
    std::size_t Size() const noexcept { return m_tracks.size(); }
    bool IsFromRows() const noexcept { return m_fromRows; }

    std::int64_t MeanDx() noexcept;
    std::int64_t MeanDy() noexcept;
    std::int64_t MeanSumX() noexcept;
    std::int64_t MeanSumY() noexcept;
    // The representative edge length.
    std::int64_t Length() noexcept;

    // Move the other group's tracks after this one's, or before the track at index; the other is left empty.
    void Append(EdgeGroup& other);
    void InsertAt(std::size_t index, EdgeGroup& other);

    std::int64_t minX = 0;
    std::int64_t maxX = 0;
    std::int64_t minY = 0;
    std::int64_t maxY = 0;

private:
    void Unite(EdgeGroup& other) noexcept;
    void Refresh() noexcept;

    std::vector<EdgeTrack*> m_tracks;
    std::int64_t m_sumDx = 0;
    std::int64_t m_sumDy = 0;
    std::int64_t m_sumX = 0;
    std::int64_t m_sumY = 0;
    std::int64_t m_meanDx = 0;
    std::int64_t m_meanDy = 0;
    std::int64_t m_meanX = 0;
    std::int64_t m_meanY = 0;
    bool m_fromRows = false;
};

// Score (> 0) with which b may join a; 0 for no.
std::int64_t GroupJoinScore(EdgeGroup& a, EdgeGroup& b, std::int64_t p, std::int64_t q) noexcept;

namespace Solvaren {
class BarcodeResultList;
}

// Appends an undecoded candidate (confidence 30) framing every group of more than 9 tracks: row groups from the
// left-top corner clockwise, column groups from the right-top corner clockwise.
void EmitCandidates(const std::vector<EdgeGroup*>& groups, Solvaren::BarcodeResultList& candidates);
