#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/IntRect.h"
#include "core/ReaderSettings.h"
#include "core/RunProfile.h"

#include <array>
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

    // How badly the image under the locator matches the finder template: 0 a perfect match, 1 none.
    // The template fit is not built yet, so every locator counts as a full mismatch.
    double TemplateMismatch(const tagBITMAP& image) const;
};

// The finder patterns of one reading call and what the search learns about their neighbourhood. Owned by the
// QR reader for one Read; not shared between threads.
class QRPositionLocators {
public:
    std::vector<QRPositionLocator> locators; // in the order of acceptance
    // Locator index -> indexes of locators of similar size along one of its axes, and diagonally to them.
    std::map<int, std::vector<int>> alignedNeighbours;
    std::map<int, std::vector<int>> diagonalNeighbours;

    // Verifies a row or column hit as a finder pattern and appends it when it is one. The contour check is not
    // built yet: no hit is confirmed.
    bool CheckCandidate(const FinderPatternCandidate& hit, const tagBITMAP& image, const ReaderSettings& settings);
    // Predicts finders missing next to the confirmed ones. Not built yet: predicts none.
    void PredictMissingLocators(const tagBITMAP& image, std::vector<QRPositionLocator>& out);
    // Drops locators that fit the finder template worse than the threshold. Not built yet: keeps all.
    void Refine(const tagBITMAP& image, double threshold);
    // Releases the per-pixel contour flags of the search; nothing is held until the contour check exists.
    void ClearContourMap() {}
};

} // namespace Solvaren
