/*
 * Follows the outer boundary of a dark region from a finder pattern candidate and reduces it to
 * four corner points. TraceCandidateContour drives the work: ContourMap::Trace collects the
 * boundary pixels, then FindContourCorners rates how sharply the boundary bends at each point and
 * picks four indexes. Build must take the view before a trace can find ink. The visited and used
 * marks stay in the map from one candidate to the next, so a boundary already walked is not
 * started from again and a rejected one stops later walks that touch it.
 */
#include "readers/qr/ContourMap.h"

#include "readers/qr/QRPositionLocator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Solvaren {

namespace {

// Indexed by direction: up, right, down, left. LightFlag and the turn table rely on the same
// order.
constexpr std::array<IntPoint, 4> kSteps{IntPoint(0, -1), IntPoint(1, 0), IntPoint(0, 1), IntPoint(-1, 0)};

// Works because the four light flags are adjacent bits in direction order: direction 0 gives 0x04
// and direction 3 gives 0x20.
constexpr std::uint8_t LightFlag(int direction) {
    return static_cast<std::uint8_t>(ContourMap::kLightAbove << direction);
}

// Indexed by a pixel's light flags plus the current direction: the first open direction of left, straight on,
// right and back; the current one when none is open.
constexpr std::array<std::uint8_t, 64> MakeTurnTable() {
    std::array<std::uint8_t, 64> table{};
    // Steps of 4 leave the two low bits free for the direction. With light above and left (0x24)
    // and direction 0, left and straight on are blocked and right is open, so entry 36 holds 1.
    for (int flags = 0; flags < 64; flags += 4) {
        for (int d = 0; d < 4; ++d) {
            int turn = d;
            for (const int candidate : {(d + 3) % 4, d, (d + 1) % 4, (d + 2) % 4}) {
                if ((flags & LightFlag(candidate)) == 0) {
                    turn = candidate;
                    break;
                }
            }
            table[static_cast<std::size_t>(flags | d)] = static_cast<std::uint8_t>(turn);
        }
    }
    return table;
}
constexpr std::array<std::uint8_t, 64> kTurn = MakeTurnTable();

// Cyclic index; the second modulo brings negative values back into range, so -5 of 40 gives 35. n
// must not be 0.
std::size_t Wrap(std::int64_t i, std::size_t n) {
    const auto size = static_cast<std::int64_t>(n);
    return static_cast<std::size_t>(((i % size) + size) % size);
}

} // namespace

void ContourMap::Build(const tagBITMAP& bitmap) {
    if (m_built) {
        return;
    }
    // Set before the view is checked: an unusable view leaves an empty map, and further calls do
    // nothing until Clear.
    m_built = true;
    if (bitmap.bmBits == nullptr || bitmap.bmHeight <= 0 || bitmap.bmWidthBytes <= 0) {
        return;
    }
    height = bitmap.bmHeight;
    width = bitmap.bmWidthBytes * 8;
    // The map spans whole row bytes, so its view of the pixels does too.
    tagBITMAP mapped = bitmap;
    mapped.bmWidth = width;
    m_ink = UncheckedInk(mapped);
    // Bits beyond this column are row padding and may read as ink, so SideFlags treats the right
    // side of this column as light.
    m_lastImageColumn = std::max(bitmap.bmWidth, 1) - 1;
    // Rounds up, so a width of 40 needs two tiles of 32. The entries stay null until a pixel in
    // them is marked.
    m_tilesAcross = static_cast<std::size_t>((width + kTileSide - 1) >> kTileShift);
    m_tiles.resize(m_tilesAcross * static_cast<std::size_t>((height + kTileSide - 1) >> kTileShift));
}

void ContourMap::Clear() {
    m_built = false;
    m_ink = UncheckedInk(tagBITMAP{});
    m_tiles.clear();
    width = 0;
    height = 0;
}

std::uint8_t ContourMap::SideFlags(int x, int y) const {
    // The map's width is its rows' bits, so the neighbours lie one bit and one row's bits away.
    const std::int64_t at = x + std::int64_t{width} * y;
    if (!m_ink.AtBitOffset(at)) {
        return kNotInk;
    }
    std::uint8_t flags = 0;
    // The border tests come before each read. Without them, the left neighbour of column 0 would
    // be the last bit of the row above, and row 0 would read ahead of the view.
    if (y == 0 || !m_ink.AtBitOffset(at - width)) {
        flags |= kLightAbove;
    }
    if (x == m_lastImageColumn || x + 1 == width || !m_ink.AtBitOffset(at + 1)) {
        flags |= kLightRight;
    }
    if (y + 1 == height || !m_ink.AtBitOffset(at + width)) {
        flags |= kLightBelow;
    }
    if (x == 0 || !m_ink.AtBitOffset(at - 1)) {
        flags |= kLightLeft;
    }
    return flags;
}

// p must lie inside the map. A new tile starts zeroed, and the returned reference points into the
// tile itself.
std::uint8_t& ContourMap::Marks(const IntPoint& p) {
    std::unique_ptr<Tile>& tile = m_tiles[TileIndex(p)];
    if (!tile) {
        tile = std::make_unique<Tile>();
    }
    return (*tile)[InTile(p)];
}

// Combines sides computed now with stored marks; a missing tile counts as no marks and is not
// created.
std::uint8_t ContourMap::At(const IntPoint& p) const {
    if (!Contains(p)) {
        return 0;
    }
    const std::unique_ptr<Tile>& tile = m_tiles[TileIndex(p)];
    return static_cast<std::uint8_t>(SideFlags(p.x, p.y) | (tile ? (*tile)[InTile(p)] : 0));
}

void ContourMap::MarkUsed(const std::vector<IntPoint>& points) {
    for (const IntPoint& p : points) {
        if (Contains(p)) {
            Marks(p) |= kUsed;
        }
    }
}

bool ContourMap::Trace(std::vector<IntPoint>& out, IntPoint start, int direction, int maxSteps) {
    // A start off the ink would find every side open and walk anywhere, off the map too.
    if (!Contains(start) || (At(start) & kNotInk) != 0 || (At(start) & kLightSides) == kLightSides) {
        return false;
    }
    out.reserve(out.size() + static_cast<std::size_t>(std::max(maxSteps, 0)));
    IntPoint p = start;
    int d = direction & 3;
    int steps = 0;
    while (maxSteps > 0) {
        std::uint8_t& marks = Marks(p);
        marks |= kVisited;
        out.push_back(p);
        // Tested after the pixel is marked and appended, so on failure the used pixel is the last
        // point in out.
        if ((marks & kUsed) != 0) {
            return false;
        }
        // The mask keeps the index below 64. An open side means an ink neighbour, so the walk
        // stays on ink, and the pixel it came from leaves at least one way to go.
        d = kTurn[static_cast<std::size_t>((SideFlags(p.x, p.y) & kLightSides) | d)];
        p = p + kSteps[static_cast<std::size_t>(d)];
        if (!Contains(p)) {
            return false;
        }
        // The first return to start ends the walk, from whichever side it comes; start is not
        // appended again.
        if (p == start) {
            return true;
        }
        // Running out of budget also returns true, after exactly maxSteps points, so the caller
        // has to judge by the length.
        if (++steps == maxSteps) {
            return true;
        }
    }
    return true;
}

namespace ContourCorners {

int Reach(std::size_t n) {
    if (n <= 24) {
        return 0;
    }
    return n <= 49 ? 5 : static_cast<int>(n / 10);
}

std::vector<std::int64_t> Strengths(const std::vector<IntPoint>& contour, int k) {
    const std::size_t n = contour.size();
    std::vector<std::int64_t> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::int64_t>(i);
        // Low values mark corners: a turn sharper than a right angle goes below 0, while straight
        // stretches stay high.
        s[i] = -DotProduct(contour[i], contour[Wrap(at - k, n)], contour[Wrap(at + k, n)]);
    }
    return s;
}

// Keeps the lowest smoothed value below half the recent level as a candidate, and commits it once
// the values climb above rise. With k = 5 a right angle smooths to 20, 15, 10, 5, 2, 5, 10, 15:
// with half at 12 the 2 becomes the candidate, rise is then 10, and the 15 commits it.
std::vector<int> ThresholdWalk(const std::vector<std::int64_t>& s, int k) {
    const std::size_t n = s.size();
    std::vector<int> corners;
    if (n == 0) {
        return corners;
    }
    std::int64_t tailMin = 99999;
    std::int64_t level = -999999;
    // The last k points set the starting level, since the list is cyclic and they precede index 0.
    // The min keeps the unsigned subtraction from wrapping.
    for (std::size_t i = n - std::min(n, static_cast<std::size_t>(k)); i < n; ++i) {
        tailMin = std::min(tailMin, s[i]);
        level = std::max(level, s[i]);
    }
    std::int64_t half = level / 2;
    std::int64_t rise = 999999;
    std::int64_t best = 999999;
    int bestIndex = -1;
    int countdown = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const auto at = static_cast<std::int64_t>(j);
        const std::int64_t g = (s[Wrap(at - 1, n)] + 2 * s[j] + s[Wrap(at + 1, n)]) / 4;
        if (g > rise) {
            if (bestIndex >= 0) {
                corners.push_back(bestIndex);
                best = 999999;
                bestIndex = -1;
                level = g;
                half = g / 2;
            } else if (g > level) {
                level = g;
                half = g / 2;
                // After a new peak, the first value below half is passed over and the second may
                // become a candidate.
                countdown = g >= half ? 2 : 1;
                continue;
            }
        }
        if (g < half) {
            --countdown;
            // Within the first k points a dip must also be lower than the whole tail, as it may
            // belong to a corner lying across the end of the list.
            if (g < best && countdown <= 0 && (g < tailMin || at >= k)) {
                bestIndex = static_cast<int>(j);
                best = g;
                rise = std::max<std::int64_t>(10, 3 * g / 2);
            }
        }
    }
    if (bestIndex >= 0) {
        const std::int64_t first = corners.empty() ? 999999 : corners.front();
        // Drops a last candidate too near the first corner across the end: with n = 100, k = 10,
        // first 3 and candidate 95 the sum is 9, so it goes.
        if (first + static_cast<std::int64_t>(n) - bestIndex + 1 > k) {
            corners.push_back(bestIndex);
        }
    }
    return corners;
}

std::vector<int> LocalMinima(const std::vector<std::int64_t>& s) {
    const auto n = static_cast<int>(s.size());
    std::vector<int> corners;
    // Shorter lists would not move the window on; contours reach here with 25 points or more.
    if (n < 25) {
        return corners;
    }
    const int window = n / 4;
    const int jump = n / 12;
    int a = 0;
    while (a < n) {
        int found = -1;
        // The bounds keep both neighbours in range, so the first and last points are never chosen.
        // For n = 120 the first window covers 1 to 29; a find at 20 starts the next at 30.
        for (int i = a + 1; i < a + window && i < n - 1; ++i) {
            const std::int64_t v = s[static_cast<std::size_t>(i)];
            if (s[static_cast<std::size_t>(i - 1)] >= v && v <= s[static_cast<std::size_t>(i + 1)] &&
                (found < 0 || v < s[static_cast<std::size_t>(found)])) {
                found = i;
            }
        }
        if (found >= 0) {
            corners.push_back(found);
            a = found + jump - 1;
        } else {
            a += window - 1;
        }
    }
    return corners;
}

std::vector<int> RefineFourCorners(const std::vector<std::int64_t>& s) {
    const auto n = static_cast<std::int64_t>(s.size());
    std::vector<int> corners(4);
    for (int c = 0; c < 4; ++c) {
        // For n = 50 the corners start at 0, 12, 25 and 37.
        corners[static_cast<std::size_t>(c)] = static_cast<int>(c * n / 4);
    }
    std::array<std::vector<int>, 4> members;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t i = 0; i < n; ++i) {
            std::size_t nearest = 0;
            std::int64_t nearestDistance = -1;
            for (std::size_t c = 0; c < 4; ++c) {
                const std::int64_t q = corners[c];
                const std::int64_t distance =
                    std::min({std::llabs(i - q), std::llabs(i - q + n), std::llabs(i - q - n)});
                if (nearestDistance < 0 || distance < nearestDistance) {
                    nearest = c;
                    nearestDistance = distance;
                }
            }
            members[nearest].push_back(static_cast<int>(i));
        }
        for (std::size_t c = 0; c < 4; ++c) {
            if (members[c].empty()) {
                continue;
            }
            int choice = members[c].front();
            for (const int m : members[c]) {
                if (s[static_cast<std::size_t>(m)] < s[static_cast<std::size_t>(choice)]) {
                    choice = m;
                }
            }
            corners[c] = choice;
        }
    }
    return corners;
}

void MergeClose(std::vector<IntPoint>& contour, std::vector<int>& corners, int k) {
    // Corners are only flagged in the loops and removed afterwards, so the indexes f and h stay
    // valid.
    std::vector<bool> dropped(corners.size(), false);
    for (std::size_t f = 0; f + 1 < corners.size(); ++f) {
        const int first = corners[f];
        for (std::size_t h = f + 1; h < corners.size(); ++h) {
            const int later = corners[h];
            IntPoint& a = contour[static_cast<std::size_t>(first)];
            IntPoint& b = contour[static_cast<std::size_t>(later)];
            if (std::llabs(std::int64_t{a.x} - b.x) <= 2 && std::llabs(std::int64_t{a.y} - b.y) <= 2) {
                // The later corner keeps its index, but its contour point moves, so the midpoint
                // is what FindContourCorners copies out.
                b = IntPoint(static_cast<int>((std::int64_t{a.x} + b.x) / 2),
                             static_cast<int>((std::int64_t{a.y} + b.y) / 2));
                dropped[f] = true;
                break;
            }
            if (std::abs(first - later) < k) {
                dropped[f] = true;
                corners[f + 1] = (first + later) / 2;
                break;
            }
        }
    }
    std::vector<int> kept;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (!dropped[i]) {
            kept.push_back(corners[i]);
        }
    }
    corners = std::move(kept);
}

} // namespace ContourCorners

// Tries the threshold walk first, local minima when it finds three corners or fewer, and merging
// when there are five or more. Any count other than four then falls back to RefineFourCorners,
// which always returns four.
bool FindContourCorners(std::vector<IntPoint>& contour, std::array<IntPoint, 4>& out) {
    const int k = ContourCorners::Reach(contour.size());
    if (k == 0) {
        return false;
    }
    const std::vector<std::int64_t> s = ContourCorners::Strengths(contour, k);
    std::vector<int> corners = ContourCorners::ThresholdWalk(s, k);
    if (corners.size() <= 3) {
        corners = ContourCorners::LocalMinima(s);
    }
    if (corners.size() >= 5) {
        ContourCorners::MergeClose(contour, corners, k);
    }
    if (corners.size() != 4) {
        corners = ContourCorners::RefineFourCorners(s);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = contour[static_cast<std::size_t>(corners[i])];
    }
    return true;
}

bool QRPositionLocators::TraceCandidateContour(ContourMap& contours, const FinderPatternCandidate& candidate,
                                               std::vector<IntPoint>& contour, std::array<IntPoint, 4>& corners) {
    const IntPoint start = candidate.firstRunStart;
    // Trace marks the pixels it stands on, so a second hit on a walked boundary ends here, whether
    // that walk succeeded or not.
    if (contours.IsVisited(start)) {
        return false;
    }
    // A column hit starts on the top edge, heading right; a row hit on the left edge, heading up.
    const int direction = candidate.lastRunEnd.x == candidate.firstRunStart.x ? 1 : 0;
    const std::int64_t total = std::int64_t{candidate.length[0]} + candidate.length[1] + candidate.length[2] +
                               candidate.length[3] + candidate.length[4];
    const std::int64_t budget = std::min<std::int64_t>(8 * total, std::numeric_limits<int>::max());
    const bool ok = contours.Trace(contour, start, direction, static_cast<int>(budget));
    // The extra point makes a walk that used its whole budget of 8 * total one point too long for
    // the check below, which rejects it.
    contour.push_back(start);
    const auto size = static_cast<std::int64_t>(contour.size());
    // A 21-pixel square has total 21 and 80 boundary pixels; with the extra point that is 81,
    // inside the range 42 to 168.
    if (ok && 2 * total <= size && size <= 8 * total && FindContourCorners(contour, corners)) {
        return true;
    }
    contours.MarkUsed(contour);
    return false;
}

} // namespace Solvaren
