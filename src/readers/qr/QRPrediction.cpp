/*
 * Predicts where finder patterns still missing from the list should lie, by completing squares
 * from pairs of known ones. PredictMissingLocators drives the work: it sorts similar locators into
 * aligned and diagonal neighbours, treats an aligned pair as the side of a square and a diagonal
 * pair as its diagonal, and merges the results that fall close together. The neighbour maps must
 * be built before either prediction step, since both read them. They hold indexes into locators,
 * so they match that vector only while its order and content stay the same.
 */
#include "readers/qr/QRFinderSearch.h"
#include "readers/qr/QRPositionLocator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Solvaren {

namespace {

constexpr std::size_t kFewestLocators = 2;
constexpr std::size_t kMostLocators = 60;
constexpr double kAxisTolerance = 10;      // degrees off an axis or a diagonal
constexpr double kDirectionGroup = 20;     // degrees: neighbours closer in direction keep only the nearest
constexpr double kBlockingAngle = 20;      // degrees between a prediction and a nearer aligned neighbour
constexpr double kNearLocatorFactor = 1.5; // diagonals of a locator that cover a prediction
// In pixels, as |dx| + |dy| between two centres.
constexpr int kMergeDistance = 20;

// The limit itself is outside: an angle of 52 is near 45, one of 55 is not.
bool Near(double angle, double target) {
    return std::fabs(angle - target) < kAxisTolerance;
}

// 0 and 180 are the two ways along the axis the angle was measured from, 90 the direction across
// it.
bool Aligned(double angle) {
    return Near(angle, 0) || Near(angle, 90) || Near(angle, 180);
}

bool Diagonal(double angle) {
    return Near(angle, 45) || Near(angle, 135);
}

// Its two axes: the sums of the directions of its opposite sides.
std::pair<IntPoint, IntPoint> Axes(const QRPositionLocator& locator) {
    // Opposite sides are both taken in the same sense, 0 to 1 with 3 to 2, so that their
    // directions add up and even out a skewed outline. With one of them reversed they would
    // cancel.
    const auto& c = locator.corners;
    return {DirectionBetween(c[0], c[1]) + DirectionBetween(c[3], c[2]),
            DirectionBetween(c[0], c[3]) + DirectionBetween(c[1], c[2])};
}

} // namespace

bool QRPositionLocators::HasLocatorNear(const IntPoint& p) const {
    return std::any_of(locators.begin(), locators.end(), [&p](const QRPositionLocator& locator) {
        // A locator with corners 0 and 2 at (0, 0) and (20, 20) has a diagonal of about 28.3 and
        // covers centres less than about 42.4 pixels away.
        return PointDistance(locator.center, p) <
               kNearLocatorFactor * PointDistance(locator.corners[0], locator.corners[2]);
    });
}

void QRPositionLocators::BuildNeighbourMaps() {
    const auto n = static_cast<int>(locators.size());
    for (int i = 0; i < n; ++i) {
        const QRPositionLocator& a = locators[static_cast<std::size_t>(i)];
        const auto [axis1, axis2] = Axes(a);
        // Visits each pair once and enters it under both indexes. The axes of the lower-numbered
        // locator alone decide how the pair is classed.
        for (int j = i + 1; j < n; ++j) {
            const QRPositionLocator& b = locators[static_cast<std::size_t>(j)];
            if (!a.HasSimilarSize(b)) {
                continue;
            }
            const IntPoint v = DirectionBetween(a.center, b.center);
            const double angle1 = v.AngleBetween(axis1);
            const double angle2 = v.AngleBetween(axis2);
            if (Aligned(angle1) || Aligned(angle2)) {
                alignedNeighbours[i].push_back(j);
                alignedNeighbours[j].push_back(i);
            }
            if (Diagonal(angle1) || Diagonal(angle2)) {
                diagonalNeighbours[i].push_back(j);
                diagonalNeighbours[j].push_back(i);
            }
        }
    }
    // Thinning has to wait until all pairs are entered, since a later one may be nearer. It treats
    // each list separately, so a link can survive under one index and vanish under the other.
    KeepNearestPerDirection(locators, alignedNeighbours);
    KeepNearestPerDirection(locators, diagonalNeighbours);
}

void QRPositionLocators::KeepNearestPerDirection(const std::vector<QRPositionLocator>& locators,
                                                 std::map<int, std::vector<int>>& neighbours) {
    for (auto& [key, list] : neighbours) {
        if (list.empty()) {
            continue;
        }
        const IntPoint& from = locators[static_cast<std::size_t>(key)].center;
        const auto angleTo = [&](int q) {
            const double angle = DirectionBetween(from, locators[static_cast<std::size_t>(q)].center).AngleDegrees();
            // Angles run from -165 up to 195, so that no group straddles the seam at 180.
            return angle < -165 ? angle + 360 : angle;
        };
        const auto distanceTo = [&](int q) {
            const IntPoint& to = locators[static_cast<std::size_t>(q)].center;
            return std::hypot(static_cast<double>(std::int64_t{to.x} - from.x),
                              static_cast<double>(std::int64_t{to.y} - from.y));
        };
        // Sorting by direction brings the members of a group together, so one pass can pick the
        // nearest. Neighbours at 175 and -175 degrees count as 175 and 185 here and end up side by
        // side.
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return angleTo(a) < angleTo(b); });
        std::vector<int> kept;
        int current = list.front();
        for (std::size_t i = 1; i < list.size(); ++i) {
            const int other = list[i];
            // The gap is measured from the nearest neighbour so far, not from the first of the
            // group. Angles 0, 15 and 30 at distances 50, 30 and 40 leave just the one at 15; were
            // that one at distance 60, both 0 and 30 would stay.
            if (angleTo(other) - angleTo(current) > kDirectionGroup) {
                kept.push_back(current);
                current = other;
            } else if (distanceTo(current) > distanceTo(other)) {
                current = other;
            }
        }
        // The last group has no successor to push it, so it is added here.
        kept.push_back(current);
        list = std::move(kept);
    }
}

namespace {

// Appends a pair's predictions unless one of them is covered by a locator already (the pair's symbol is
// complete) or lies beyond an aligned neighbour of the first locator in about the same direction.
void KeepPairPredictions(const QRPositionLocators& store, const QRPositionLocator& first,
                         const std::vector<int>* blockers, const std::vector<QRPositionLocator>& predictions,
                         std::vector<QRPositionLocator>& out) {
    for (const QRPositionLocator& p : predictions) {
        if (store.HasLocatorNear(p.center)) {
            return;
        }
    }
    // Null means that the first locator has no aligned neighbours, so nothing can block.
    if (blockers != nullptr) {
        for (const QRPositionLocator& p : predictions) {
            const IntPoint towardP = DirectionBetween(first.center, p.center);
            const double reach = PointDistance(first.center, p.center);
            for (const int x : *blockers) {
                const IntPoint& other = store.locators[static_cast<std::size_t>(x)].center;
                // With an aligned neighbour 100 pixels away and 5 degrees off, a prediction at 140
                // pixels drops the whole pair, while one at 80 passes this test.
                if (towardP.AngleBetween(DirectionBetween(first.center, other)) < kBlockingAngle &&
                    reach > PointDistance(first.center, other)) {
                    return;
                }
            }
        }
    }
    out.insert(out.end(), predictions.begin(), predictions.end());
}

// Drops a prediction with a corner off the image, so a pair may contribute fewer predictions than
// it has places, or none.
void KeepInside(const tagBITMAP& bitmap, const QRPositionLocator& p, std::vector<QRPositionLocator>& out) {
    if (p.IsInside(bitmap)) {
        out.push_back(p);
    }
}

} // namespace

std::vector<QRPositionLocator> QRPositionLocators::PredictFromAlignedPairs(const tagBITMAP& bitmap) const {
    std::vector<QRPositionLocator> result;
    for (const auto& [k, list] : alignedNeighbours) {
        for (const int j : list) {
            // A pair is handled from its lower index, which avoids predicting twice. It therefore
            // counts only if thinning kept it in that locator's list.
            if (j <= k) {
                continue;
            }
            const QRPositionLocator& a = locators[static_cast<std::size_t>(k)];
            const QRPositionLocator& b = locators[static_cast<std::size_t>(j)];
            IntPoint d = DirectionBetween(a.center, b.center);
            const double distance = PointDistance(a.center, b.center);
            d.Rotate90();
            std::vector<QRPositionLocator> predictions;
            // Completes a square on either side of the pair. Centres (100, 100) and (200, 100)
            // give places at y = 200 and y = 0, for x = 100 and x = 200, each copied from the
            // locator it is moved from.
            for (int side = 0; side < 2; ++side) {
                KeepInside(bitmap, QRPositionLocator::Translated(a, d, distance), predictions);
                KeepInside(bitmap, QRPositionLocator::Translated(b, d, distance), predictions);
                d.Negate();
            }
            // The blockers include b itself, which does no harm: seen from a, the predictions lie
            // 90 or 45 degrees away from it, well beyond the blocking angle.
            KeepPairPredictions(*this, a, &alignedNeighbours.at(k), predictions, result);
        }
    }
    return result;
}

std::vector<QRPositionLocator> QRPositionLocators::PredictFromDiagonalPairs(const tagBITMAP& bitmap) const {
    std::vector<QRPositionLocator> result;
    for (const auto& [k, list] : diagonalNeighbours) {
        for (const int j : list) {
            if (j <= k) {
                continue;
            }
            const QRPositionLocator& a = locators[static_cast<std::size_t>(k)];
            const QRPositionLocator& b = locators[static_cast<std::size_t>(j)];
            const std::int64_t dx = std::int64_t{b.center.x} - a.center.x;
            const std::int64_t dy = std::int64_t{b.center.y} - a.center.y;
            // The other two corners of the square whose diagonal runs from a to b.
            std::vector<QRPositionLocator> predictions;
            // These offsets are half the diagonal plus or minus its perpendicular half. For a at
            // (0, 0) and b at (100, 100) they are (0, 100) and (100, 0).
            KeepInside(bitmap,
                       QRPositionLocator::Shifted(
                           a, IntPoint(static_cast<int>((dx - dy) / 2), static_cast<int>((dx + dy) / 2))),
                       predictions);
            KeepInside(bitmap,
                       QRPositionLocator::Shifted(
                           a, IntPoint(static_cast<int>((dx + dy) / 2), static_cast<int>((dy - dx) / 2))),
                       predictions);
            // A locator with diagonal neighbours need not have an entry among the aligned ones, so
            // the lookup must allow for a miss.
            const auto aligned = alignedNeighbours.find(k);
            KeepPairPredictions(*this, a, aligned == alignedNeighbours.end() ? nullptr : &aligned->second, predictions,
                                result);
        }
    }
    return result;
}

std::vector<QRPositionLocator> QRPositionLocators::MergeNearbyCandidates(const std::vector<QRPositionLocator>& list,
                                                                         int maxDistance) {
    const auto n = static_cast<int>(list.size());
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int> rank(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // Joining is transitive: with a limit of 20, centres at x = 0, 15 and 30 on one row
            // form one group with its mean at 15, although the outer two are 30 apart.
            if (list[static_cast<std::size_t>(i)].center.ManhattanDistance(list[static_cast<std::size_t>(j)].center) <=
                maxDistance) {
                UniteByRank(parent, rank, i, j);
            }
        }
    }
    std::map<int, std::vector<int>> groups;
    for (int j = 0; j < n; ++j) {
        // Roots are final only once all pairs have been joined, hence the separate pass.
        groups[UnionFindRoot(parent, j)].push_back(j);
    }
    std::vector<QRPositionLocator> merged;
    for (const auto& [root, members] : groups) {
        std::int64_t sx = 0;
        std::int64_t sy = 0;
        for (const int m : members) {
            sx += list[static_cast<std::size_t>(m)].center.x;
            sy += list[static_cast<std::size_t>(m)].center.y;
        }
        const auto count = static_cast<std::int64_t>(members.size());
        // Members are in ascending order, so the earliest prediction of the group supplies the
        // shape and module sizes. Its centre, corners and bounds are then moved together to the
        // mean.
        const QRPositionLocator& first = list[static_cast<std::size_t>(members.front())];
        const IntPoint mean(static_cast<int>(sx / count), static_cast<int>(sy / count));
        merged.push_back(QRPositionLocator::Shifted(first, mean - first.center));
    }
    return merged;
}

void QRPositionLocators::PredictMissingLocators(const tagBITMAP& bitmap, std::vector<QRPositionLocator>& out) {
    out.clear();
    if (locators.size() < kFewestLocators || locators.size() > kMostLocators) {
        return;
    }
    BuildNeighbourMaps();
    std::vector<QRPositionLocator> list = PredictFromAlignedPairs(bitmap);
    const std::vector<QRPositionLocator> diagonal = PredictFromDiagonalPairs(bitmap);
    // Aligned predictions go first, so in a mixed group one of them supplies the shape.
    list.insert(list.end(), diagonal.begin(), diagonal.end());
    out = MergeNearbyCandidates(list, kMergeDistance);
}

} // namespace Solvaren
