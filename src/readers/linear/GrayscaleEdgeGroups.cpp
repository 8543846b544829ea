#include "readers/linear/GrayscaleEdgeGroups.h"

#include <algorithm>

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

std::int64_t EdgeGroup::Length() noexcept {
    const std::int64_t dx = MeanDx();
    const std::int64_t dy = MeanDy();
    return m_fromRows ? dy + Abs64(dx) / 2 : dx + Abs64(dy) / 2;
}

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
    const std::int64_t r = Abs64(dyB * dxA - dyA * dxB);
    if (r <= g) {
        return score;
    }
    if (r > 2 * g) {
        return 0;
    }
    const std::int64_t along =
        (b.MeanSumY() - a.MeanSumY()) * (dyB + dyA) + (b.MeanSumX() - a.MeanSumX()) * (dxB + dxA);
    return 4 * g >= Abs64(along) ? score : 0;
}
