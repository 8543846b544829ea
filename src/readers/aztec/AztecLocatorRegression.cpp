/*
 * Fits a square with a common slope, centre and module size to the edges of the finder's light
 * ring by least squares. FitFinderSquare has CollectEdgePoints scan outwards from the four outline
 * sides and file the edge points by label (signed ring edge) and group (0 for sides nearer the
 * horizontal, 1 for the others). Solve then condenses the points into sums and alternates between
 * SolveSlopeAndModuleSize and SolveCenter until nothing moves. The sums are not updated by
 * AddPoint, so all points must be in before Solve runs.
 */
#include "readers/aztec/AztecLocatorRegression.h"

#include "core/BitmapView.h"
#include "core/BresenhamLine.h"
#include "core/RunProfile.h"
#include "core/SaturatingCast.h"
#include "readers/aztec/AztecCandidate.h"

#include <cmath>
#include <cstdlib>

using Solvaren::AztecLocatorRegression;
using Solvaren::AztecLocatorRegressionPixelStats;

namespace {

constexpr int kBackgroundRun = 2;
constexpr int kMaximumIterations = 100;
constexpr double kConvergence = 1e-5;
// Ring edges in modules from the centre are the label plus this offset: the compact finder's ring 5 modules
// across has its light ring from 2.5 to 3.5, the full-range finder's 9-module ring from 4.5 to 5.5.
constexpr double kCompactOffset = 0.5;
constexpr double kFullRangeOffset = 2.5;

} // namespace

// With no points everything stays 0, which avoids dividing by a count of 0.
void AztecLocatorRegressionPixelStats::ComputeSums() {
    sumX = sumY = meanX = meanY = sumDevX = sumDevY = 0;
    if (points.empty()) {
        return;
    }
    for (const DoublePoint& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    const auto n = static_cast<double>(points.size());
    meanX = sumX / n;
    meanY = sumY / n;
    for (const DoublePoint& p : points) {
        sumDevX += p.x - meanX;
        sumDevY += p.y - meanY;
    }
}

// Labels -3 to 3 map to 0 to 6. Label 0 has no edge and is refused, so slot 3 stays empty.
int AztecRegressionGroup::LabelToIndex(int label) {
    return label >= -3 && label <= 3 && label != 0 ? label + 3 : -1;
}

// Signed distance from the centre in modules: with offset 0.5, label 3 gives 3.5 and label -3
// gives -3.5.
double AztecRegressionGroup::Distance(int label) const {
    return label > 0 ? label + offset : label - offset;
}

bool AztecRegressionGroup::AddPoint(const DoublePoint& point, int label) {
    AztecLocatorRegressionPixelStats* stats = GetLabelStats(label);
    if (stats == nullptr) {
        return false;
    }
    stats->points.push_back(point);
    return true;
}

unsigned AztecRegressionGroup::CountPoints(int label) const {
    const AztecLocatorRegressionPixelStats* stats = GetLabelStats(label);
    return stats == nullptr ? 0 : static_cast<unsigned>(stats->points.size());
}

AztecLocatorRegressionPixelStats* AztecRegressionGroup::GetLabelStats(int label) {
    const int index = LabelToIndex(label);
    return index < 0 ? nullptr : &labels[static_cast<std::size_t>(index)];
}

const AztecLocatorRegressionPixelStats* AztecRegressionGroup::GetLabelStats(int label) const {
    const int index = LabelToIndex(label);
    return index < 0 ? nullptr : &labels[static_cast<std::size_t>(index)];
}

// The second moments are taken about the group's mean, which is why the means need a pass of their
// own first. The solver can then shift them to any trial centre without visiting the points again.
void AztecRegressionGroup::ComputeStatistics() {
    pointCount = meanX = meanY = sumDevX = sumDevY = sumXX = sumYY = sumXY = sumX = sumY = 0;
    sumOffsets = sumOffsetDevX = sumOffsetDevY = 0;
    for (AztecLocatorRegressionPixelStats& stats : labels) {
        stats.ComputeSums();
        sumX += stats.sumX;
        sumY += stats.sumY;
        pointCount += static_cast<double>(stats.points.size());
    }
    meanX = pointCount == 0 ? 0 : sumX / pointCount;
    meanY = pointCount == 0 ? 0 : sumY / pointCount;
    for (const AztecLocatorRegressionPixelStats& stats : labels) {
        for (const DoublePoint& p : stats.points) {
            const double dx = p.x - meanX;
            const double dy = p.y - meanY;
            sumDevX += dx;
            sumDevY += dy;
            sumXX += dx * dx;
            sumXY += dx * dy;
            sumYY += dy * dy;
        }
    }
    for (int index = 0; index < 7; ++index) {
        const int label = IndexToLabel(index);
        const AztecLocatorRegressionPixelStats& stats = labels[static_cast<std::size_t>(index)];
        if (label == 0 || stats.points.empty()) {
            continue;
        }
        // Points of one label share one distance, so count times distance times the label's mean
        // deviation equals the sum over its points. Equal counts on opposite sides cancel in
        // sumOffsets: 10 * 3.5 - 10 * 3.5 = 0.
        const double weight = static_cast<double>(stats.points.size()) * Distance(label);
        sumOffsets += weight;
        sumOffsetDevX += weight * (stats.meanX - meanX);
        sumOffsetDevY += weight * (stats.meanY - meanY);
    }
}

AztecLocatorRegression::AztecLocatorRegression(int fullRange)
    : offset(fullRange != 0 ? kFullRangeOffset : kCompactOffset), groups{AztecRegressionGroup(offset),
                                                                         AztecRegressionGroup(offset)} {}

bool AztecLocatorRegression::AddPoint(const DoublePoint& point, int label, int group) {
    if (group != 0 && group != 1) {
        return false;
    }
    return groups[static_cast<std::size_t>(group)].AddPoint(point, label);
}

// With the centre held fixed, minimises the squares of y - slope * x - moduleSize * distance over
// group 0 and of x + slope * y - moduleSize * distance over group 1, coordinates taken from the
// centre. Setting both derivatives to 0 gives bigU * slope + e * moduleSize = r1 and e * slope + q
// * moduleSize = r2.
bool AztecLocatorRegression::SolveSlopeAndModuleSize() {
    const AztecRegressionGroup& g0 = groups[0];
    const AztecRegressionGroup& g1 = groups[1];
    double q = 0;
    for (int label = -3; label <= 3; ++label) {
        if (label == 0) {
            continue;
        }
        const double d = g0.Distance(label);
        q += d * d * (g0.CountPoints(label) + g1.CountPoints(label));
    }
    const double u = g0.meanX - centerX;
    const double v = g0.meanY - centerY;
    const double p = g1.meanX - centerX;
    const double w = g1.meanY - centerY;
    // Count times squared mean offset plus the moment about the mean is the moment about the
    // current centre; e, r1 and r2 are shifted the same way.
    const double bigU = g0.pointCount * u * u + g0.sumXX + g1.pointCount * w * w + g1.sumYY;
    const double e = (g0.sumOffsetDevX + u * g0.sumOffsets) - (g1.sumOffsetDevY + w * g1.sumOffsets);
    const double r1 = g0.pointCount * u * v + g0.sumXY - g1.sumXY - g1.pointCount * p * w;
    const double r2 = (g0.sumOffsetDevY + v * g0.sumOffsets) + (g1.sumOffsetDevX + p * g1.sumOffsets);
    if (q * bigU == e * e) {
        slope = 0;
        moduleSize = 0;
        return false;
    }
    slope = (q * r1 - e * r2) / (q * bigU - e * e);
    // When e is 0 the first equation no longer contains moduleSize, so it has to come from the
    // second.
    if (e != 0) {
        moduleSize = (r1 - bigU * slope) / e;
    } else if (q != 0) {
        moduleSize = r2 / q;
    } else {
        slope = 0;
        moduleSize = 0;
        return false;
    }
    return true;
}

// The counterpart step: slope and module size are held fixed and the same squares are minimised
// over the centre.
bool AztecLocatorRegression::SolveCenter() {
    const AztecRegressionGroup& g0 = groups[0];
    const AztecRegressionGroup& g1 = groups[1];
    const double a = slope;
    const double s = moduleSize;
    const double n0 = g0.pointCount;
    const double n1 = g1.pointCount;
    const double k0 = a * a * n0 + n1;
    const double k1 = (n1 - n0) * a;
    const double k2 = a * a * n1 + n0;
    // Works out to n0 * n1 * (1 + a * a)^2, so it vanishes when either group has no points:
    // parallel lines alone cannot fix the centre. The old centre is then kept.
    const double determinant = k0 * k2 - k1 * k1;
    if (determinant == 0) {
        return false;
    }
    const double p = a * g1.meanY + g1.meanX;
    const double r0 = (a * g0.meanX - g0.meanY) * a * n0 + n1 * p - s * (g1.sumOffsets - a * g0.sumOffsets);
    const double r1 = p * a * n1 + n0 * (g0.meanY - a * g0.meanX) - s * (g0.sumOffsets - a * g1.sumOffsets);
    const double y0 = (k0 * r1 - k1 * r0) / determinant;
    double x0 = 0;
    if (k0 != 0) {
        x0 = (r0 - k1 * y0) / k0;
    } else if (k1 != 0) {
        x0 = (r1 - k2 * y0) / k1;
    } else {
        return false;
    }
    centerX = x0;
    centerY = y0;
    return true;
}

bool AztecLocatorRegression::Solve() {
    for (AztecRegressionGroup& group : groups) {
        // Only labels -3 and 3, the outer edge of the light ring, take part in the fit. The
        // clearing must come before ComputeStatistics, or the inner edges would enter the sums.
        for (const int label : {-2, -1, 1, 2}) {
            group.GetLabelStats(label)->points.clear();
        }
    }
    groups[0].ComputeStatistics();
    groups[1].ComputeStatistics();
    const double n0 = groups[0].pointCount;
    const double n1 = groups[1].pointCount;
    if (n0 + n1 == 0) {
        return false;
    }
    centerX = (groups[0].meanX * n0 + groups[1].meanX * n1) / (n0 + n1);
    centerY = (groups[0].meanY * n0 + groups[1].meanY * n1) / (n0 + n1);
    slope = 0;
    moduleSize = 0;
    for (int iteration = 1; iteration <= kMaximumIterations; ++iteration) {
        const double lastX = centerX;
        const double lastY = centerY;
        const double lastSlope = slope;
        const double lastSize = moduleSize;
        // Each step uses the other's latest result, so the order matters: the first round has a
        // starting centre but no slope or size yet. A NaN fails each comparison below and ends in
        // false after the last round.
        SolveSlopeAndModuleSize();
        SolveCenter();
        const double moved = std::hypot(centerX - lastX, centerY - lastY);
        const bool converged = moved <= kConvergence && std::fabs(slope - lastSlope) <= kConvergence &&
                               std::fabs(moduleSize - lastSize) <= kConvergence;
        // The last round fails even when it settles.
        if (converged && iteration < kMaximumIterations) {
            return true;
        }
    }
    return false;
}

// A slope of 1.25 becomes -0.75 and -1.25 becomes 0.75; exactly 1 or -1 is kept.
double FoldFittedSlope(double slope) {
    if (std::fabs(slope) > 1) {
        return slope < 0 ? slope + 2 : slope - 2;
    }
    return slope;
}

bool AztecCandidate::FitFinderSquare(const ReaderSettings& settings, const tagBITMAP& image) {
    AztecLocatorRegression regression(kind == 2 ? 1 : 0);
    const IntPoint c0 = outlineCorners[0];
    const IntPoint c1 = outlineCorners[1];
    const IntPoint c2 = outlineCorners[2];
    const IntPoint c3 = outlineCorners[3];
    // The test on x guards the division; a vertical first side falls to the other branch.
    const bool horizontal =
        c0.x != c1.x && std::fabs(static_cast<double>(c1.y - c0.y) / static_cast<double>(c1.x - c0.x)) < 1;
    // For clockwise corners the signs give the upper and left sides the negative labels.
    if (horizontal) {
        // The conditions of two opposite sides are exact complements, so they get opposite signs
        // even when the coordinates are equal. With equal signs the two sides would not span a
        // module size.
        CollectEdgePoints(settings, image, c0, c1, regression, moduleWidth, 0, c0.x >= c1.x ? 1 : -1);
        CollectEdgePoints(settings, image, c2, c3, regression, moduleWidth, 0, c0.x < c1.x ? 1 : -1);
        CollectEdgePoints(settings, image, c3, c0, regression, moduleHeight, 1, c0.y > c3.y ? 1 : -1);
        CollectEdgePoints(settings, image, c1, c2, regression, moduleHeight, 1, c0.y <= c3.y ? 1 : -1);
    } else {
        CollectEdgePoints(settings, image, c0, c1, regression, moduleWidth, 1, c0.y < c1.y ? 1 : -1);
        CollectEdgePoints(settings, image, c2, c3, regression, moduleWidth, 1, c0.y >= c1.y ? 1 : -1);
        CollectEdgePoints(settings, image, c3, c0, regression, moduleHeight, 0, c0.x <= c3.x ? 1 : -1);
        CollectEdgePoints(settings, image, c1, c2, regression, moduleHeight, 0, c0.x > c3.x ? 1 : -1);
    }
    if (!regression.Solve()) {
        return false;
    }
    const double a = FoldFittedSlope(regression.slope);
    const double s = regression.GetModuleSize();
    moduleSize = moduleWidth = moduleHeight = s;
    // A coreSize of 11 gives 3.5 and one of 15 gives 5.5, the distances of label 3 in the compact
    // and the full-range finder.
    const double b = coreSize * 0.5 - 2;
    const double x0 = center.x;
    const double y0 = center.y;
    // Slope and module size come from the regression, the position from the candidate's own
    // center. For slope 0, center (100, 100), s 4 and b 3.5 the lines are y = 86 and 114, x = 86
    // and 114. ComputeCorners relies on this order: top, right, bottom, left.
    sideLines[0].SetLine(a, y0 - a * x0 - s * b, false);
    sideLines[2].SetLine(a, y0 - a * x0 + s * b, false);
    sideLines[3].SetLine(-a, x0 + a * y0 - s * b, true);
    sideLines[1].SetLine(-a, x0 + a * y0 + s * b, true);
    sideLines[0].Intersect(sideLines[3], &fittedCorners[0]);
    sideLines[0].Intersect(sideLines[1], &fittedCorners[1]);
    sideLines[2].Intersect(sideLines[1], &fittedCorners[2]);
    sideLines[3].Intersect(sideLines[2], &fittedCorners[3]);
    return true;
}

bool AztecCandidate::CollectEdgePoints(const ReaderSettings&, const tagBITMAP& image, IntPoint from, IntPoint to,
                                       AztecLocatorRegression& regression, double module, int group, int sign) const {
    IntPoint n;
    n.SetDirectionBetween(from, to);
    n.Rotate90();
    std::vector<IntPoint> points;
    Solvaren::BresenhamLine::GetLinePoints(from, to, &points);
    IntPoint probe;
    Solvaren::BresenhamLine::MovePoint(points[0], n, Solvaren::TruncToInt(4 * module + 0.5), &probe);
    // Half a pixel outwards along the axis the group's lines cross: the run ends become pixel boundaries.
    DoublePoint half;
    if (group == 1) {
        half = DoublePoint{points[0].x < probe.x ? 0.5 : -0.5, 0};
    } else {
        half = DoublePoint{0, probe.y >= points[0].y ? 0.5 : -0.5};
    }
    const int reach = Solvaren::TruncToInt(3 * module + 0.5);
    // A quarter module, so specks do not pass for the light ring: 6 pixels give 1, and modules
    // below 4 pixels set no minimum.
    const int minimumLength = Solvaren::TruncToInt(0.25 * module);
    RunProfile profile;
    for (const IntPoint& t : points) {
        IntPoint end;
        Solvaren::BresenhamLine::MovePoint(t, n, reach, &end);
        profile.ScanLine(image, t, end);
        profile.AbsorbShortRuns(2.0);
        // With one or two runs a light run touches an end of the scan, so one of its ends would be
        // the scan's limit and not an edge.
        if (profile.GetCount() <= 2) {
            continue;
        }
        for (int i = 0; i < profile.GetCount(); ++i) {
            const PixelRun& run = *profile.GetRunPointer(i);
            if (run.colour == kBackgroundRun && run.length >= minimumLength) {
                // Walking right, a light run from x 20 to 23 gives the edges 19.5 (label 2) and
                // 23.5 (label 3). Only the first long enough run is used, as one further out would
                // get the wrong distance.
                regression.AddPoint(DoublePoint{run.first.x - half.x, run.first.y - half.y}, 2 * sign, group);
                regression.AddPoint(DoublePoint{run.last.x + half.x, run.last.y + half.y}, 3 * sign, group);
                break;
            }
        }
    }
    return true;
}
