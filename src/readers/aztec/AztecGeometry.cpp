/*
 * Turns a candidate's fitted finder square into the four symbol corners, samples the modules
 * between them and judges the codewords. ComputeCorners steps from the centre to the corners with
 * StepAlongSideLine, and ReadWeighted samples each data module at four points through
 * AztecBackgroundSampler. PrepareRead has to succeed first, as the sampling indexes the layout it
 * sets up. FinishRead then corrects and decodes; failures are remembered so that a repeated
 * attempt ends early. A rune's value is already in the candidate, so that path samples no pixels.
 */
#include "readers/aztec/AztecGeometry.h"

#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/aztec/AztecCandidate.h"
#include "readers/aztec/AztecMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

using Solvaren::RoundToInt;
using Solvaren::TruncToInt;

// A slope gives a line without a direction, so p and q decide the sign. With slope 0, xOnY false,
// p (10, 0) and q (0, 0), u starts as (1, 0) and is turned to (-1, 0); a distance of 2 from (5, 5)
// ends at (3, 5).
DoublePoint StepAlongSideLine(bool xOnY, const DoublePoint& from, const DoublePoint& p, const DoublePoint& q,
                              double distance, double slope) {
    const double t = std::atan(std::fabs(slope));
    DoublePoint u = xOnY ? DoublePoint{std::sin(t), std::cos(t)} : DoublePoint{std::cos(t), std::sin(t)};
    if (slope < 0) {
        u.y = -u.y;
    }
    // u never points left; the larger extent of p -> q decides which way is forward.
    const double dx = std::fabs(q.x - p.x);
    const double dy = std::fabs(q.y - p.y);
    const bool backwards = dx >= dy ? p.x >= q.x : (slope >= 0 ? p.y >= q.y : p.y < q.y);
    if (backwards) {
        u = u * -1.0;
    }
    return from + u * distance;
}

// Dividing by the total is needed because a zero fraction doubles it: fx 0.25 and fy 0 give
// weights 0.75 and 0.25 in both rows, a total of 2, and ink in the left column alone leaves 0.5 /
// 2 = 0.25.
double AztecBackgroundSampler::Spread(double fx, double fy, const bool ink[4]) {
    // A point on a pixel centre weighs both neighbours fully rather than one alone.
    const double wLeft = fx == 0 ? 1 : 1 - fx;
    const double wRight = fx == 0 ? 1 : fx;
    const double wTop = fy == 0 ? 1 : 1 - fy;
    const double wBottom = fy == 0 ? 1 : fy;
    const double weights[4] = {wLeft * wTop, wRight * wTop, wLeft * wBottom, wRight * wBottom};
    double background = 0;
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        total += weights[i];
        if (!ink[i]) {
            background += weights[i];
        }
    }
    return total == 0 ? 0 : background / total;
}

// Slow path of the inline operator for points whose four pixels may reach off the image. NaN
// coordinates come here too, because the operator negates its range test.
double AztecBackgroundSampler::Outside(const DoublePoint& point) const {
    const double x = point.x;
    const double y = point.y;
    if (x > 0.5 && y > 0.5 && TruncToInt(x + 0.5) > m_image.bmWidth && TruncToInt(y + 0.5) > m_image.bmHeight) {
        return 0;
    }
    const int left = TruncToInt(x);
    const int right = TruncToInt(x + 1);
    const int top = TruncToInt(y);
    const int bottom = TruncToInt(y + 1);
    const bool ink[4] = {BitmapIsInk(m_image, left, top), BitmapIsInk(m_image, right, top),
                         BitmapIsInk(m_image, left, bottom), BitmapIsInk(m_image, right, bottom)};
    return Spread(x - std::floor(x), y - std::floor(y), ink);
}

double SampleBackgroundFraction(const DoublePoint& point, const tagBITMAP& image) {
    return AztecBackgroundSampler(image)(point);
}

namespace Solvaren {

namespace {

// The engine's value of pi for skew angles: with it a 45-degree edge down the image gives 314, not 315.
constexpr double kSkewPi = 3.14159265359;

DoublePoint Step(const LineFit& line, const DoublePoint& from, const DoublePoint& p, const DoublePoint& q,
                 double distance) {
    return StepAlongSideLine(line.IsXOnY(), from, p, q, distance, line.GetSlope());
}

} // namespace

// Uses only the slopes of the side lines, not their positions: each corner is half the width
// sideways from the centre, then half the height up or down. For 15 by 15 upright modules of 4
// pixels around (100, 100) both halves are 30 and corner 0 is (70, 70).
void AztecMatrix::ComputeCorners(const AztecCandidate& candidate) {
    const double halfWidth = columns * 0.5 * candidate.moduleWidth;
    const double halfHeight = rows * 0.5 * candidate.moduleHeight;
    const auto& k = candidate.fittedCorners;
    const auto& lines = candidate.sideLines;
    const DoublePoint& m = candidate.center;
    // Midpoints of the left and the right side, each reached along the top and along the bottom line.
    const DoublePoint leftA = Step(lines[0], m, k[1], k[0], halfWidth);
    const DoublePoint leftB = Step(lines[2], m, k[2], k[3], halfWidth);
    const DoublePoint rightA = Step(lines[0], m, k[0], k[1], halfWidth);
    const DoublePoint rightB = Step(lines[2], m, k[3], k[2], halfWidth);
    // Averages four routes to one corner: the midpoints a and b, each moved along the left line's
    // slope and along the right line's, so that sides which are not parallel count equally.
    const auto corner = [&](const DoublePoint& a, const DoublePoint& b, bool up) {
        const DoublePoint& leftFrom = up ? k[3] : k[0];
        const DoublePoint& leftTo = up ? k[0] : k[3];
        const DoublePoint& rightFrom = up ? k[2] : k[1];
        const DoublePoint& rightTo = up ? k[1] : k[2];
        const DoublePoint sum =
            Step(lines[3], a, leftFrom, leftTo, halfHeight) + Step(lines[1], a, rightFrom, rightTo, halfHeight) +
            Step(lines[3], b, leftFrom, leftTo, halfHeight) + Step(lines[1], b, rightFrom, rightTo, halfHeight);
        return sum / 4.0;
    };
    cornerPoints[0] = corner(leftA, leftB, true);
    cornerPoints[1] = corner(rightA, rightB, true);
    cornerPoints[2] = corner(rightA, rightB, false);
    cornerPoints[3] = corner(leftA, leftB, false);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i] = RoundedPoint(cornerPoints[i]);
    }
}

// The layout has to be set up before ComputeCorners, which scales by rows and columns. A data
// count equal to codewords passes and means a symbol without check codewords.
bool AztecMatrix::PrepareRead(const AztecCandidate& candidate) {
    if (candidate.kind == 0 || !SetupLayers(candidate.layers) || cells.empty()) {
        return false;
    }
    ComputeCorners(candidate);
    dataCodewords = candidate.dataCodewords;
    return dataCodewords <= codewords;
}

bool AztecMatrix::FinishRead(std::vector<uint32_t>& values) {
    // The same codewords correct and decode the same way; only a symbol with check codewords is worth noting.
    const bool checked = codewords > dataCodewords;
    // The list serves the weighted and the grid read alike, so a grid read that samples the
    // codewords of a failed weighted read is refused without another correction.
    const auto same = [this, &values](const FailedCodewords& f) {
        return f.layers == layers && f.dataCodewords == dataCodewords && f.values == values;
    };
    if (checked && std::any_of(m_failedCodewords.begin(), m_failedCodewords.end(), same)) {
        confidence = 0;
        return false;
    }
    std::vector<uint32_t> sampled;
    if (checked) {
        sampled = values;
    }
    // Both calls get a writable pointer to values, hence the copy taken above for the failure
    // list. When CorrectCodewords returns false, decoding is skipped and confidence stays as that
    // call left it; the result below rests on confidence alone.
    if (CorrectCodewords(values.data()) && !DecodeCodewords(values.data())) {
        confidence = 0;
    }
    if (checked && confidence <= 0) {
        m_failedCodewords.push_back({layers, dataCodewords, std::move(sampled)});
    }
    return confidence > 0;
}

// Coordinates are compared exactly, so only the very same fit is a repeat. The grid flag keeps the
// two ways of sampling apart, as one may succeed where the other failed.
bool AztecMatrix::RepeatsFailedRead(bool grid, const AztecCandidate& candidate) const {
    return std::any_of(m_failedReads.begin(), m_failedReads.end(), [&](const FailedRead& f) {
        return f.grid == grid && f.centre.x == candidate.center.x && f.centre.y == candidate.center.y &&
               f.moduleWidth == candidate.moduleWidth && f.moduleHeight == candidate.moduleHeight &&
               f.layers == candidate.layers && f.dataCodewords == candidate.dataCodewords &&
               std::equal(f.fittedCorners.begin(), f.fittedCorners.end(), candidate.fittedCorners.begin(),
                          [](const DoublePoint& a, const DoublePoint& b) { return a.x == b.x && a.y == b.y; });
    });
}

void AztecMatrix::NoteFailedRead(bool grid, const AztecCandidate& candidate) {
    m_failedReads.push_back({grid, candidate.center, candidate.moduleWidth, candidate.moduleHeight,
                             candidate.fittedCorners, candidate.layers, candidate.dataCodewords});
}

bool AztecMatrix::ReadWeighted(const ReaderSettings&, const tagBITMAP& image, AztecCandidate& candidate) {
    if (!PrepareRead(candidate) || RepeatsFailedRead(false, candidate)) {
        return false;
    }
    std::vector<uint32_t> values(static_cast<std::size_t>(codewords), 0);
    const DoublePoint left = (cornerPoints[3] - cornerPoints[0]) / rows;
    const DoublePoint right = (cornerPoints[2] - cornerPoints[1]) / rows;
    // Two sample lines and columns half a pixel either side of each module's middle.
    const double a = candidate.moduleHeight;
    // A module 4 pixels high gives 0.375 and 0.625, that is 1.5 and 2.5 pixels below its upper
    // edge.
    const double r0 = ((a - 2) / 2 + 0.5) / a;
    const double r1 = ((a - 2) / 2 + 1.5) / a;
    const double b = candidate.moduleWidth;
    const double c0 = ((b - 2) / 2 + 0.5) / b;
    const double c1 = ((b - 2) / 2 + 1.5) / b;
    const AztecBackgroundSampler background(image);
    for (int i = 0; i < rows; ++i) {
        const DoublePoint step = ((cornerPoints[1] + right * i) - (cornerPoints[0] + left * i)) / columns;
        const DoublePoint p0 = cornerPoints[0] + left * (i + r0);
        const DoublePoint p1 = cornerPoints[0] + left * (i + r1);
        for (int j = 0; j < columns; ++j) {
            const AztecCell& cell = *CellAt(i, j);
            if (cell.type != kAztecData || cell.codeword >= codewords || cell.bit >= bitsPerCodeword) {
                continue;
            }
            // Four background shares that sum to less than 2 mean a module more than half dark,
            // which sets its bit; exactly 2 reads as light.
            if (background.SumBelowTwo(p0 + step * (j + c0), p0 + step * (j + c1), p1 + step * (j + c0),
                                       p1 + step * (j + c1))) {
                values[cell.codeword] |= 1u << cell.bit;
            }
        }
    }
    if (FinishRead(values)) {
        return true;
    }
    NoteFailedRead(false, candidate);
    return false;
}

// Whole degrees of the edge from corner 0 to corner 1, growing counter-clockwise in the image: a
// level edge gives 0, one rising to the right at 45 degrees gives 45, an upside-down symbol 180.
// The differences are taken in 64 bits so that they cannot overflow.
int AztecMatrix::ComputeAngle() {
    const std::int64_t dx = std::int64_t{corners[0].x} - corners[1].x;
    const std::int64_t dy = std::int64_t{corners[0].y} - corners[1].y;
    if (dx == 0) {
        // A vertical edge gives 270 when corner 1 lies below corner 0, else 89, which also covers
        // two equal corners.
        angle = dy < 0 ? 270 : TruncToInt(89.99999999999999);
        return angle;
    }
    double a = -std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180 / kSkewPi;
    if (dy <= 0) {
        a += 180;
    }
    while (a < 0) {
        a += 180;
    }
    angle = TruncToInt(a);
    return angle;
}

bool AztecMatrixRune::ReadWeighted(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) {
    return ReadRune(settings, image, candidate);
}

// Rune value 5 becomes the text 005. A mode confidence below 30 is stored as 0 while the read
// still returns true, so a caller has to check confidence too.
bool AztecMatrixRune::ReadRune(const ReaderSettings&, const tagBITMAP&, AztecCandidate& candidate) {
    if (candidate.kind != 3) {
        return false;
    }
    SetupLayers(candidate.runeValue);
    ComputeCornersFromCore(candidate);
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%03d", candidate.runeValue);
    text.assign(digits, digits + std::max(length, 0));
    confidence = candidate.modeConfidence < 30 ? 0 : candidate.modeConfidence;
    return true;
}

// Hands over each corner with the other three in cyclic order: corner 2 gets k[2], k[3], k[0],
// k[1]. The extents are two modules in whole pixels. Only corners is filled, not cornerPoints.
void AztecMatrixRune::ComputeCornersFromCore(const AztecCandidate& candidate) {
    std::array<IntPoint, 4> k;
    for (std::size_t i = 0; i < k.size(); ++i) {
        k[i] = RoundedPoint(candidate.fittedCorners[i]);
    }
    const int a = RoundToInt(2 * candidate.moduleHeight);
    const int b = RoundToInt(2 * candidate.moduleWidth);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i] = ExtendCornerFromMidlines(k[i], k[(i + 1) % 4], k[(i + 2) % 4], k[(i + 3) % 4], a, b);
    }
}

} // namespace Solvaren
