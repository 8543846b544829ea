/*
 * Decides whether a scan hit is a real finder pattern and, if so, appends a locator for it. The
 * contour traced from the hit gives four corners, which must pass three tests in turn: opposite
 * sides of like length, a cross scan in each direction, and near-right angles. The cross scans
 * also yield the module width and height stored in the locator. The caller passes the same contour
 * map for all hits of a search, so marks left by one call affect later ones.
 */
#include "readers/qr/QRPositionLocator.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace Solvaren {

namespace {

constexpr int kCrossScanOutside = 4; // steps beyond the finder's sides where a cross scan starts and ends
constexpr int kCrossScanCapacity = 100;
constexpr double kLowestCornerAngle = 65;
constexpr double kHighestCornerAngle = 115;

// Summed in 64 bits, since two large int coordinates can overflow an int. The halves truncate
// towards zero: 3 and 6 give 4.
IntPoint Midpoint(const IntPoint& a, const IntPoint& b) {
    return IntPoint(static_cast<int>((std::int64_t{a.x} + b.x) / 2), static_cast<int>((std::int64_t{a.y} + b.y) / 2));
}

// The larger coordinate difference, not the Euclidean length: (0, 0) to (30, 40) gives 40.
// Opposite sides of a tilted finder shrink alike, so they stay comparable with each other.
std::int64_t SideLength(const IntPoint& a, const IntPoint& b) {
    return std::max(std::llabs(std::int64_t{a.x} - b.x), std::llabs(std::int64_t{a.y} - b.y));
}

bool RightEnough(const IntPoint& vertex, const IntPoint& a, const IntPoint& b) {
    return FinderCheck::AngleFits(vertex.AngleAtVertex(a, b));
}

class CrossScan {
public:
    // The scan's runs code ink as 1 whatever the polarity: a finder starts on colour 1, or on either colour when
    // the settings accept both.
    explicit CrossScan(int inkColor)
        : m_profile(kCrossScanCapacity), m_colour(inkColor == 0 ? 0 : 1), m_step(inkColor == 0 ? 1 : 2) {}

    // The module size across the finder along S -> E, shifting the line by one pixel each way (along x or y)
    // when it crosses no finder pattern; none when all three scans show a run count outside 6 .. 10.
    std::optional<double> Measure(const tagBITMAP& bitmap, IntPoint s, IntPoint e, bool shiftY) {
        // The shifts add up: +1, then -2, puts the three scans at offsets 0, +1 and -1 from the
        // original line.
        const IntPoint plusOne = shiftY ? IntPoint(0, 1) : IntPoint(1, 0);
        const IntPoint minusTwo = shiftY ? IntPoint(0, -2) : IntPoint(-2, 0);
        int oddCounts = 0;
        for (int scan = 0; scan < 3; ++scan) {
            if (scan == 1) {
                s = s + plusOne;
                e = e + plusOne;
            } else if (scan == 2) {
                s = s + minusTwo;
                e = e + minusTwo;
            }
            m_profile.ScanLine(bitmap, s, e);
            const int runs = m_profile.GetCount();
            // A line across a finder, begun and ended outside it, ideally shows 7 runs: the
            // pattern's five and one on either side. An odd count alone rejects nothing; the scan
            // is still searched for a pattern unless it is the third odd one.
            if (runs < 6 || runs > 10) {
                ++oddCounts;
            }
            if (scan == 2 && oddCounts == 3) {
                return std::nullopt;
            }
            const FinderPatternRange range(&m_profile, m_colour, m_step);
            if (range.begin() != range.end()) {
                return (*range.begin()).moduleReal;
            }
        }
        // Some scan had a plausible run count but none held the pattern: the estimate is the
        // line's length, outside steps included, over the finder's 7 modules.
        return static_cast<double>(s.ManhattanDistance(e)) / 7.0;
    }

private:
    RunProfile m_profile;
    int m_colour;
    int m_step;
};

} // namespace

namespace FinderCheck {

// The tolerance is a fifth of the shorter side, but at least 5 pixels: 20 matches 25 but not 26,
// 50 matches 60 but not 61.
bool SidesMatch(std::int64_t a, std::int64_t b) {
    const std::int64_t smaller = std::min(a, b);
    const std::int64_t tolerance = smaller <= 29 ? 5 : smaller / 5;
    return std::llabs(a - b) <= tolerance;
}

// Both limits are exclusive: exactly 65 or 115 degrees fails.
bool AngleFits(double degrees) {
    return degrees > kLowestCornerAngle && degrees < kHighestCornerAngle;
}

} // namespace FinderCheck

bool QRPositionLocators::CheckCandidate(const FinderPatternCandidate& hit, const tagBITMAP& bitmap,
                                        const ReaderSettings& settings, ContourMap& contours) {
    contours.Build(bitmap);
    if (contours.IsVisited(hit.firstRunStart)) {
        return false;
    }
    std::vector<IntPoint> contour;
    std::array<IntPoint, 4> corners;
    if (!TraceCandidateContour(contours, hit, contour, corners)) {
        return false;
    }
    // Usable only once the trace has filled the contour, which is why the two earlier exits return
    // directly.
    const auto reject = [&]() {
        contours.MarkUsed(contour);
        return false;
    };

    std::int64_t sx = 0;
    std::int64_t sy = 0;
    for (const IntPoint& c : corners) {
        sx += c.x;
        sy += c.y;
    }
    const IntPoint centre(static_cast<int>(sx / 4), static_cast<int>(sy / 4));
    // Corner 0 is the first in contour order at or above-left of the centre: the top-left of an upright finder.
    std::size_t first = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (corners[i].x <= centre.x && corners[i].y <= centre.y) {
            first = i;
            break;
        }
    }
    std::array<IntPoint, 4> q;
    // Rotating keeps the cyclic order, so neighbours in q remain ends of a side, never of a
    // diagonal; first = 2 gives corners 2, 3, 0, 1.
    for (std::size_t i = 0; i < 4; ++i) {
        q[i] = corners[(first + i) % 4];
    }

    // Only opposite sides are compared, so an oblong passes here, as does a slanted parallelogram,
    // which the angle test below can still refuse.
    if (!FinderCheck::SidesMatch(SideLength(q[0], q[3]), SideLength(q[1], q[2])) ||
        !FinderCheck::SidesMatch(SideLength(q[0], q[1]), SideLength(q[3], q[2]))) {
        return reject();
    }

    CrossScan scan(settings.InkColor);
    // Width runs from the middle of side q3-q0 to that of q2-q1, each end pushed outwards; its
    // retries shift in y, those of the height in x.
    const std::optional<double> moduleWidth =
        scan.Measure(bitmap, Midpoint(q[3], q[0]).OffsetAlong(DirectionBetween(q[1], q[0]), kCrossScanOutside),
                     Midpoint(q[2], q[1]).OffsetAlong(DirectionBetween(q[0], q[1]), kCrossScanOutside), true);
    if (!moduleWidth) {
        return reject();
    }
    const std::optional<double> moduleHeight =
        scan.Measure(bitmap, Midpoint(q[1], q[0]).OffsetAlong(DirectionBetween(q[3], q[0]), kCrossScanOutside),
                     Midpoint(q[2], q[3]).OffsetAlong(DirectionBetween(q[0], q[3]), kCrossScanOutside), false);
    if (!moduleHeight) {
        return reject();
    }

    if (!RightEnough(q[0], q[1], q[3]) || !RightEnough(q[1], q[2], q[0]) || !RightEnough(q[2], q[3], q[1]) ||
        !RightEnough(q[3], q[0], q[2])) {
        return reject();
    }

    // Filled only after the last test, so a refused candidate leaves the list of locators
    // unchanged.
    QRPositionLocator locator;
    locator.moduleWidth = *moduleWidth;
    locator.moduleHeight = *moduleHeight;
    locator.corners = q;
    locator.center = centre;
    locator.SetBoundsFromCorners(q[0], q[1], q[2], q[3]);
    locator.color = hit.colour;
    locators.push_back(locator);
    return true;
}

} // namespace Solvaren
