#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/IntRect.h"
#include "core/ReaderSettings.h"
#include "core/RunProfile.h"
#include "readers/qr/ContourMap.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace Solvaren {

// One QR finder pattern, found or predicted: the outer corners of its dark ring, clockwise on the image, with
// the module sizes along its two sides. A plain value, copied wherever it is stored.
class QRPositionLocator {
public:
    double moduleWidth = 0;  // along corner 0 -> corner 1
    double moduleHeight = 0; // along corner 0 -> corner 3
    std::array<IntPoint, 4> corners{};
    IntPoint center;
    IntRect bounds; // inclusive on every edge
    int color = 0;  // raw colour code of the outer ring's runs: 1 clear bit, 2 set bit

    // Renumbers the corners cyclically so that the corner lying toward the direction (seen from the centre)
    // gets index target; a target of 4 acts as 0, one above 4 changes nothing. Every step exchanges the module
    // sizes, because the sides they are measured along exchange too.
    void RotateCornerToward(const IntPoint& direction, unsigned target);

    // Equal when corner 0 is the same point: a finder found twice starts its contour at the same corner.
    bool operator==(const QRPositionLocator& other) const { return corners[0] == other.corners[0]; }

    bool HasSimilarSize(const QRPositionLocator& other) const;
    bool IsInside(const tagBITMAP& image) const;

    // The locator grown (factor > 1) or shrunk about its centre; the module sizes change by half as much.
    static QRPositionLocator Scaled(const QRPositionLocator& source, double factor);
    static QRPositionLocator Shifted(const QRPositionLocator& source, const IntPoint& offset);
    // Shifted by distance pixels along the direction.
    static QRPositionLocator Translated(const QRPositionLocator& source, const IntPoint& direction, double distance);

    // The module size along the top (corners 0, 1) and the bottom side (corners 2, 3). The 1 is added to the
    // signed differences, which makes a side measured right to left come out a little short.
    double TopModuleSize() const;
    double BottomModuleSize() const;

    void SetBoundsFromCorners(IntPoint c0, IntPoint c1, IntPoint c2, IntPoint c3);

    // The share of pixels under the locator that disagree with the finder template mapped onto its corners:
    // 0 a perfect match (also when no pixel maps into the template), 1 none.
    double TemplateMismatch(const tagBITMAP& image) const;
    // The locator of lowest mismatch reached from source by greedy steps: scaled by 1.1 or 0.9, or shifted by one
    // pixel. At most kMaximumFitSteps steps, and no candidate more than twice as wide or high as source.
    // *steps, when given, receives the number of steps taken.
    static QRPositionLocator FitToTemplate(const QRPositionLocator& source, const tagBITMAP& image,
                                           int* steps = nullptr);
    static constexpr int kMaximumFitSteps = 100;
};

// The limits of the finder candidate check, visible for tests.
namespace FinderCheck {
// Opposite sides, each as the larger of |dx| and |dy| between its corners, differ by at most 5 px up to 29 px,
// by at most a fifth of the smaller (rounded down) above.
bool SidesMatch(std::int64_t a, std::int64_t b);
// Every corner angle lies strictly between 65 and 115 degrees.
bool AngleFits(double degrees);
} // namespace FinderCheck

// The finder patterns of one reading call and what the search learns about their neighbourhood. Owned by the
// QR reader for one Read; not shared between threads.
class QRPositionLocators {
public:
    std::vector<QRPositionLocator> locators; // in the order of acceptance
    // Locator index -> indexes of locators of similar size along one of its axes, and diagonally to them.
    std::map<int, std::vector<int>> alignedNeighbours;
    std::map<int, std::vector<int>> diagonalNeighbours;

    // Verifies a row or column hit as a finder pattern and appends it when it is one: the dark ring it starts on
    // must have a closed four-cornered outer boundary with nearly equal opposite sides, a 1:1:3:1:1 pattern
    // across both axes and corner angles near 90 degrees. A hit on a boundary traced before returns false at
    // once; a rejected boundary is marked so that no later hit traces it again. Every call of one search passes
    // the same image and the same map, which the first call builds over that image; the map points into the
    // image, so it belongs to the search and goes with it.
    bool CheckCandidate(const FinderPatternCandidate& hit, const tagBITMAP& image, const ReaderSettings& settings,
                        ContourMap& contours);
    // Traces the boundary a hit starts on over a built map and finds its corners; false (the boundary marked
    // used) when the walk fails, its length does not fit the hit's, or it has no corners.
    static bool TraceCandidateContour(ContourMap& contours, const FinderPatternCandidate& hit,
                                      std::vector<IntPoint>& contour, std::array<IntPoint, 4>& corners);
    // Predicts the finders missing next to pairs of similar locators, one per place, none where a locator
    // already lies. Only with 2 to 60 locators.
    void PredictMissingLocators(const tagBITMAP& image, std::vector<QRPositionLocator>& out);
    // True when some locator's centre lies within 1.5 diagonals (corner 0 to corner 2) of p.
    bool HasLocatorNear(const IntPoint& p) const;
    // Refits every locator whose mismatch exceeds the threshold, and removes it when it stays above.
    void Refine(const tagBITMAP& image, double threshold);
    // The reader's threshold for n locators: the more there are, the better each must fit, down to 0.2.
    static double RefineThreshold(std::size_t n);

    // The steps of the prediction, visible for tests.
    void BuildNeighbourMaps();
    static void KeepNearestPerDirection(const std::vector<QRPositionLocator>& locators,
                                        std::map<int, std::vector<int>>& neighbours);
    std::vector<QRPositionLocator> PredictFromAlignedPairs(const tagBITMAP& image) const;
    std::vector<QRPositionLocator> PredictFromDiagonalPairs(const tagBITMAP& image) const;
    // One locator per group of predictions whose centres lie within maxDistance (Manhattan) of each other,
    // transitively, at the group's mean centre.
    static std::vector<QRPositionLocator> MergeNearbyCandidates(const std::vector<QRPositionLocator>& list,
                                                                int maxDistance);
};

} // namespace Solvaren
