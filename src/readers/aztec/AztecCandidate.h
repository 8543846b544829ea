#pragma once

#include "core/IntPoint.h"
#include "core/LineFit.h"

#include <array>

struct tagBITMAP;
struct ReaderSettings;

namespace Solvaren {
class AztecLocatorRegression;
}

// A bull's-eye the locator found: the symbol kind, the square fitted to the finder with its four side lines, the
// module sizes, the orientation and the values of the mode message. Owned by the locator's list; the reader
// changes only the centre and the module sizes while it reads. One thread.
class AztecCandidate {
public:
    AztecCandidate(IntPoint c0, IntPoint c1, IntPoint c2, IntPoint c3);

    // Ring count, square fit and mode message; on true the kind and the mode values are set.
    bool Evaluate(const ReaderSettings& settings, const tagBITMAP& image);
    // Colour runs along the line from `from` to `to`, not counting background runs at either end; 0 when the
    // scan fails or stays above 11 runs after short runs are absorbed.
    int CountCoreRuns(const ReaderSettings& settings, const tagBITMAP& image, IntPoint from, IntPoint to) const;
    // Puts back the first estimates, width from the initial height and height from the initial width.
    void RestoreInitialModuleSize();

    // The square fit (AztecLocatorRegression.cpp).
    bool FitFinderSquare(const ReaderSettings& settings, const tagBITMAP& image);
    bool CollectEdgePoints(const ReaderSettings& settings, const tagBITMAP& image, IntPoint from, IntPoint to,
                           Solvaren::AztecLocatorRegression& regression, double module, int group, int sign) const;

    // The mode message and orientation (AztecModeMessage.cpp).
    bool ReadModeMessage(const ReaderSettings& settings, const tagBITMAP& image);
    // Reflects the ring across the perpendicular bisector of side 0.
    void MirrorRing();
    // Turns the ring by one side: the cell of ring corner 1 moves to index 0.
    void RotateRing();
    bool RingToModeCodewords();
    // 0 when the mode message is clean or corrected.
    int CorrectModeMessage();
    bool ApplyOrientation(int rotation, bool mirrored);

    int RingCellCount() const { return 4 * (coreSize - 1); }

    // Corners of the fitted square; after orientation [0] is the symbol's top-left, clockwise in its frame.
    std::array<DoublePoint, 4> fittedCorners{};
    // [0] joins corners 0 and 1, [1] corners 1 and 2, [2] corners 2 and 3, [3] corners 3 and 0.
    std::array<LineFit, 4> sideLines;
    DoublePoint center;
    std::array<IntPoint, 4> outlineCorners{};
    double moduleSize = -1;
    double moduleWidth = -1;  // along corner 0 -> corner 1
    double moduleHeight = -1; // along corner 0 -> corner 3
    double initialModuleSize = -1;
    double initialModuleWidth = -1;
    double initialModuleHeight = -1;
    int layers = -1;
    int dataCodewords = 0;
    int coreSize = -1;
    int kind = 0; // 1 compact, 2 full-range, 3 rune
    int modeCodewordCount = 0;
    int modeCodewordBits = 0;
    int modeDataCodewords = 0;
    int modeCheckCodewords = 0;
    int modeConfidence = 0;
    int runeValue = -1;
    std::array<int, 10> modeCodewords{};
    // The mode-message ring, 1 ink and 2 background, clockwise from corner 0, one spare cell past the ring.
    std::array<int, 60> ringCells{};
};

// The corner near p1 of the quadrilateral p1 p2 p3 p4, pushed outwards a steps along one midline and b along
// the other.
IntPoint ExtendCornerFromMidlines(IntPoint p1, IntPoint p2, IntPoint p3, IntPoint p4, int a, int b);
