#pragma once

#include "core/LineFit.h"

#include <array>
#include <vector>

namespace Solvaren {

// The edge points of one label in one group, with their sums and means.
class AztecLocatorRegressionPixelStats {
public:
    virtual ~AztecLocatorRegressionPixelStats() = default;

    void ComputeSums();

    std::vector<DoublePoint> points;
    double sumX = 0;
    double sumY = 0;
    double meanX = 0;
    double meanY = 0;
    double sumDevX = 0;
    double sumDevY = 0;
};

} // namespace Solvaren

// One family of parallel edge lines: the points of labels -3..3 (0 unused), each label standing for an edge at
// a known distance in modules from the centre, and the group's statistics for the fit.
class AztecRegressionGroup {
public:
    explicit AztecRegressionGroup(double labelOffset) : offset(labelOffset) {}

    // -1 for an invalid label.
    static int LabelToIndex(int label);
    static int IndexToLabel(int index) { return index - 3; }
    // The label's distance from the centre in modules.
    double Distance(int label) const;

    bool AddPoint(const DoublePoint& point, int label);
    unsigned CountPoints(int label) const;
    // Null for an invalid label.
    Solvaren::AztecLocatorRegressionPixelStats* GetLabelStats(int label);
    const Solvaren::AztecLocatorRegressionPixelStats* GetLabelStats(int label) const;
    void ComputeStatistics();

    std::array<Solvaren::AztecLocatorRegressionPixelStats, 7> labels;
    double pointCount = 0;
    double meanX = 0;
    double meanY = 0;
    double sumDevX = 0;
    double sumDevY = 0;
    double sumXX = 0;
    double sumYY = 0;
    double sumXY = 0;
    double sumX = 0;
    double sumY = 0;
    double sumOffsets = 0;
    double offset;
    double sumOffsetDevX = 0;
    double sumOffsetDevY = 0;
};

namespace Solvaren {

// Fits two families of parallel lines at known module distances from a centre to the edge points of the ring
// around a finder: a common slope, the module size and the centre. Group 0 holds y-on-x lines, group 1 x-on-y.
// Lives for one square fit.
class AztecLocatorRegression {
public:
    explicit AztecLocatorRegression(int fullRange);
    virtual ~AztecLocatorRegression() = default;

    // False for a group other than 0 or 1 or an invalid label.
    bool AddPoint(const DoublePoint& point, int label, int group);
    // Fits on the outer-edge points (labels -3 and 3) only; false when there are none or the iteration does not
    // settle within 99 rounds.
    bool Solve();
    bool SolveSlopeAndModuleSize();
    bool SolveCenter();
    double GetModuleSize() const { return moduleSize; }

    double centerX = 0;
    double centerY = 0;
    double slope = 0;
    double moduleSize = 0;
    double offset;
    std::array<AztecRegressionGroup, 2> groups;
};

} // namespace Solvaren

// The fitted slope as the square's side lines take it: past 1 in size it is shifted by 2 towards 0 (1.2 becomes
// -0.8), not inverted.
double FoldFittedSlope(double slope);
