/*
 * Gathers roughly parallel edge tracks into groups and turns the larger groups into four-cornered
 * barcode candidates. Each group keeps running sums over its tracks, so a merge only adds sums,
 * and the means are worked out from them on demand. GroupJoinScore rates whether two groups belong
 * together, Append or InsertAt merges them and empties the source, and EmitCandidates builds
 * corners from the means and bounds.
 */
#include "readers/linear/GrayscaleEdgeGroups.h"

#include "core/BarcodeResult.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace {

std::int64_t Abs64(std::int64_t v) noexcept {
    return v < 0 ? -v : v;
}

} // namespace

EdgeGroup::EdgeGroup(EdgeTrack* track) : m_tracks{track}, m_fromRows(track->IsFromRows()) {
    const IntPoint& first = track->First();
    const IntPoint& last = track->Last();
    minX = track->minX;
    maxX = track->maxX;
    minY = first.y;
    maxY = last.y;
    m_sumDx = std::int64_t{last.x} - first.x;
    m_sumDy = std::int64_t{last.y} - first.y;
    // First plus last is twice the midpoint; EmitCandidates gets the mean ends back as (sum -
    // delta) / 2 and (sum + delta) / 2.
    m_sumX = std::int64_t{first.x} + last.x;
    m_sumY = std::int64_t{first.y} + last.y;
    Refresh();
}

void EdgeGroup::Refresh() noexcept {
    const auto n = static_cast<std::int64_t>(m_tracks.size());
    if (n == 0) {
        m_meanDx = m_meanDy = m_meanX = m_meanY = 0;
        return;
    }
    m_meanDx = m_sumDx / n;
    m_meanDy = m_sumDy / n;
    m_meanX = m_sumX / n;
    m_meanY = m_sumY / n;
}

std::int64_t EdgeGroup::MeanDx() noexcept {
    // Both mean deltas at zero mark all four means as stale. Deltas that truly average to zero are
    // just recomputed on each call.
    if (m_meanDx == 0 && m_meanDy == 0) {
        Refresh();
    }
    return m_meanDx;
}

std::int64_t EdgeGroup::MeanDy() noexcept {
    if (m_meanDx == 0 && m_meanDy == 0) {
        Refresh();
    }
    return m_meanDy;
}

std::int64_t EdgeGroup::MeanSumX() noexcept {
    if (m_meanDx == 0 && m_meanDy == 0) {
        Refresh();
    }
    return m_meanX;
}

std::int64_t EdgeGroup::MeanSumY() noexcept {
    if (m_meanDx == 0 && m_meanDy == 0) {
        Refresh();
    }
    return m_meanY;
}

// Extent along the edge plus half the sideways drift: dx = -10, dy = 40 in a row group gives 45.
std::int64_t EdgeGroup::Length() noexcept {
    const std::int64_t dx = MeanDx();
    const std::int64_t dy = MeanDy();
    return m_fromRows ? dy + Abs64(dx) / 2 : dx + Abs64(dy) / 2;
}

// Callers must copy other's tracks first: they are cleared here, and Refresh divides the new sums
// by the new track count. other must be a different group, or the merged sums would be wiped.
void EdgeGroup::Unite(EdgeGroup& other) noexcept {
    m_sumDx += other.m_sumDx;
    m_sumDy += other.m_sumDy;
    m_sumX += other.m_sumX;
    m_sumY += other.m_sumY;
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
    minY = std::min(minY, other.minY);
    maxY = std::max(maxY, other.maxY);
    m_meanDx = m_meanDy = 0;
    other.m_tracks.clear();
    other.m_sumDx = other.m_sumDy = other.m_sumX = other.m_sumY = 0;
    other.m_meanDx = other.m_meanDy = other.m_meanX = other.m_meanY = 0;
}

void EdgeGroup::Append(EdgeGroup& other) {
    m_tracks.insert(m_tracks.end(), other.m_tracks.begin(), other.m_tracks.end());
    Unite(other);
}

void EdgeGroup::InsertAt(std::size_t index, EdgeGroup& other) {
    const std::size_t at = std::min(index, m_tracks.size());
    m_tracks.insert(m_tracks.begin() + static_cast<std::ptrdiff_t>(at), other.m_tracks.begin(), other.m_tracks.end());
    Unite(other);
}

std::int64_t GroupJoinScore(EdgeGroup& a, EdgeGroup& b, std::int64_t p, std::int64_t q) noexcept {
    if (&a == &b || b.Size() <= 3 || b.Size() > a.Size()) {
        return 0;
    }
    // Overlaps of the bounding boxes; a negative value is a gap. Row groups need more than q of
    // shared height and at most p of sideways gap.
    const std::int64_t oy = std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY);
    const std::int64_t ox = std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX);
    const bool rows = a.IsFromRows();
    std::int64_t score = 0;
    if (rows) {
        if (oy <= q || ox < -p) {
            return 0;
        }
        score = p;
    } else {
        if (ox <= p || oy < -q) {
            return 0;
        }
        score = q;
    }
    const std::int64_t la = a.Length();
    const std::int64_t lb = b.Length();
    // a may still be the shorter one; the shortfall raises the score and, through g, the slant
    // allowed. Row groups with p = 8, la = 50 and lb = 60 get score 18 and g 36.
    if (la < lb) {
        if (2 * la < lb || (3 * la < 2 * lb && b.Size() <= 4)) {
            return 0;
        }
        score += lb - la;
    } else if (la >= 4 * lb || (la >= 2 * lb && oy < lb)) {
        return 0;
    }
    const std::int64_t g = (rows ? p : q) * score / 4;
    const std::int64_t dxA = a.MeanDx();
    const std::int64_t dyA = a.MeanDy();
    const std::int64_t dxB = b.MeanDx();
    const std::int64_t dyB = b.MeanDy();
    // Cross product of the mean directions, zero when parallel. Up to g passes outright, up to 2g
    // only with the test below.
    const std::int64_t r = Abs64(dyB * dxA - dyA * dxB);
    if (r <= g) {
        return score;
    }
    if (r > 2 * g) {
        return 0;
    }
    // Dot product of the midpoint offset and the summed directions: near zero for groups side by
    // side, large when one is shifted along the edges.
    const std::int64_t along =
        (b.MeanSumY() - a.MeanSumY()) * (dyB + dyA) + (b.MeanSumX() - a.MeanSumX()) * (dxB + dxA);
    return 4 * g >= Abs64(along) ? score : 0;
}

namespace {

int Narrow(std::int64_t v) noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

void EmitCandidates(const std::vector<EdgeGroup*>& groups, Solvaren::BarcodeResultList& candidates) {
    for (EdgeGroup* group : groups) {
        if (group->Size() <= 9) {
            continue;
        }
        const std::int64_t dx = group->MeanDx();
        const std::int64_t dy = group->MeanDy();
        const std::int64_t sx = group->MeanSumX();
        const std::int64_t sy = group->MeanSumY();
        std::int64_t c[8];
        if (group->IsFromRows()) {
            // Mean heights of the edge ends; e tilts top and bottom to stay square to slanted
            // edges. With dx = 10, dy = 50, sy = 250 and x from 100 to 300, t = 100, b = 150, e =
            // 20 and the corners are (100,120), (290,80), (300,130), (110,170).
            const std::int64_t t = (sy - dy) / 2;
            const std::int64_t b = (sy + dy) / 2;
            const std::int64_t x0 = group->minX;
            const std::int64_t x1 = group->maxX;
            // A zero edge height cannot slant; it would otherwise divide by zero.
            const std::int64_t e = dy != 0 ? Abs64(dx) * (x1 - x0) / (2 * dy) : 0;
            if (dx == 0) {
                const std::int64_t v[8] = {x0, t, x1, t, x1, b, x0, b};
                std::copy(v, v + 8, c);
            } else if (dx > 0) {
                const std::int64_t v[8] = {x0, t + e, x1 - dx, t - e, x1, b - e, x0 + dx, b + e};
                std::copy(v, v + 8, c);
            } else {
                const std::int64_t v[8] = {x0 - dx, t - e, x1, t + e, x1 + dx, b + e, x0, b - e};
                std::copy(v, v + 8, c);
            }
        } else {
            // Same construction with the axes swapped; the corners start at the right end instead
            // of the top left.
            const std::int64_t l = (sx - dx) / 2;
            const std::int64_t r = (sx + dx) / 2;
            const std::int64_t y0 = group->minY;
            const std::int64_t y1 = group->maxY;
            const std::int64_t e = dx != 0 ? Abs64(dy) * (y1 - y0) / (2 * dx) : 0;
            if (dy == 0) {
                const std::int64_t v[8] = {r, y0, r, y1, l, y1, l, y0};
                std::copy(v, v + 8, c);
            } else if (dy > 0) {
                const std::int64_t v[8] = {r + e, y0 + dy, r - e, y1, l - e, y1 - dy, l + e, y0};
                std::copy(v, v + 8, c);
            } else {
                const std::int64_t v[8] = {r - e, y0, r + e, y1 + dy, l + e, y1, l - e, y0 - dy};
                std::copy(v, v + 8, c);
            }
        }
        auto result = std::make_unique<Solvaren::BarcodeResult>();
        result->SetConfidence(30);
        result->SetSkew(0);
        result->SetCheckCharacterCount(0);
        result->SetPoints(IntPoint(Narrow(c[0]), Narrow(c[1])), IntPoint(Narrow(c[2]), Narrow(c[3])),
                          IntPoint(Narrow(c[4]), Narrow(c[5])), IntPoint(Narrow(c[6]), Narrow(c[7])));
        candidates.push_back(std::move(result));
    }
}
