/*
 * Turns the shift measured over parallel scan lines into a reading angle, a start point and
 * direction chains. SetSkewAngle stores the angle and EdgeSide in the path, and SetPathStart reads
 * both, so the angle has to be settled first. IntersectDiagonalWithArea stands apart and finds
 * where a sloped line meets the scan area.
 */
#include "core/AngleConstants.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using Solvaren::kDegreesPerRadianTo10Places;
using Solvaren::kHalfPiTo11Places;
using Solvaren::kPiTo11Places;
using Solvaren::kQuarterPiTo11PlacesAndUlp;
using Solvaren::kThreeQuarterPiTo11Places;
using Solvaren::kTwoPiTo11Places;

} // namespace

int Reader1D::SetSkewAngle(ScanPath& path, const ScanParameters& params, uint16_t lines, double offset) const {
    // Two lines give no span to measure a shift over.
    if (lines <= 2) {
        return kSkewRejected;
    }
    // With 12 lines and a ScanStep of 10 the span is 100, so an offset of 100 gives an angle of 45
    // degrees.
    const double span = std::fabs(static_cast<double>(lines - 2) * params.ScanStep);
    if (span == 0 || !std::isfinite(offset)) {
        return kSkewRejected;
    }
    double angle = std::atan(offset / span);
    path.AngleRadians = angle;
    path.AngleDegrees = angle * kDegreesPerRadianTo10Places;
    // The limit applies to the raw skew, before the direction's base angle is added. On this
    // rejection the path already holds the raw angles.
    if (std::fabs(path.AngleDegrees) > ScanAngle) {
        return kSkewRejected;
    }

    switch (path.Direction) {
    case 0:
        if (angle < 0) {
            angle += kTwoPiTo11Places;
        }
        break;
    case 1:
        angle = kHalfPiTo11Places - angle;
        break;
    case 2:
        angle += kQuarterPiTo11PlacesAndUlp;
        break;
    case 3:
        angle += kThreeQuarterPiTo11Places;
        break;
    default:
        break;
    }
    const double degrees = angle * kDegreesPerRadianTo10Places;
    path.AngleRadians = angle;
    path.AngleDegrees = degrees;

    // Rounds to whole degrees. In direction 0 a skew of -10 has become 350 and selects side 1,
    // while +10 selects side 0; in direction 1 they give 100 and 80, sides 2 and 3. From 135 to
    // 314, EdgeSide keeps its earlier value.
    const int e = Solvaren::TruncToInt(degrees + 0.5);
    if (path.Direction == 2 || path.Direction == 3) {
        path.EdgeSide = 3;
    } else if (e > 314) {
        path.EdgeSide = 1;
    } else if (e <= 44) {
        path.EdgeSide = 0;
    } else if (e < 90) {
        path.EdgeSide = 3;
    } else if (e < 135) {
        path.EdgeSide = 2;
    }
    // Only the degrees are rounded; AngleRadians keeps the exact angle for the direction chain.
    path.AngleDegrees = std::floor(degrees + 0.5);
    return 0;
}

int Reader1D::SetPathStart([[maybe_unused]] const tagBITMAP& image, ScanPath& path, const BarList& bars,
                           uint16_t offset, const ScanParameters& params) const {
    const std::size_t count = bars.CountedElements();
    const int64_t widthSum =
        std::accumulate(bars.Widths.begin(), bars.Widths.begin() + static_cast<long>(count), int64_t{0});
    int64_t x = bars.Start.x;
    int64_t y = bars.Start.y;
    bool turn = false;
    if (path.Direction == 2) {
        const IntPoint start = path.BarLists.size() >= 2 && path.BarLists[1] ? path.BarLists[1]->Start : bars.Start;
        x = start.x;
        y = start.y;
    } else if (path.Direction == 3) {
        x += widthSum;
        y += widthSum;
    } else if (path.Direction <= 1) {
        switch (path.EdgeSide) {
        case 0:
            // Moves to the last pixel of the elements: a start at 100 with widths summing to 50
            // gives 149.
            x += widthSum - 1;
            turn = true;
            break;
        case 1:
            x += offset;
            break;
        case 2:
            y += offset;
            turn = true;
            break;
        case 3:
            y += widthSum - 1;
            break;
        default:
            break;
        }
    }
    if (turn) {
        // The bars are read from their far end.
        path.AngleRadians += kPiTo11Places;
        path.AngleDegrees += 180;
    }
    x = std::min(x, params.Right);
    y = std::min(y, params.Bottom);
    path.BarsStart = IntPoint(Solvaren::ClampToInt(x), Solvaren::ClampToInt(y));

    int octant = 0;
    int minorCount = 0;
    // Built after the half turn has been added, since the chain follows AngleRadians. The reverse
    // chain is derived from this one and so comes last.
    BuildDirectionChain(path.DirectionChains[ScanPath::kForwardChain], octant, minorCount, path.AngleRadians);
    path.MirrorDirectionCodes();
    return 0;
}

bool Reader1D::IntersectDiagonalWithArea(int x0, int y0, int slope, IntPoint* out, int x, int y,
                                         const ScanParameters& params) const noexcept {
    if (out == nullptr) {
        return false;
    }
    using Solvaren::Int128;
    // Tries column x first, then row y. From (10,20) with slope 1, column 100 gives row 110; if
    // Bottom and y are 80, the second try gives column 70 and the point (70,80). When both fail,
    // out still receives the computed column and row, and the result is false.
    const Int128 yy = Int128{y0} + Int128{slope} * (Int128{x} - x0);
    if (yy >= params.Top && yy <= params.Bottom) {
        *out = IntPoint(x, Solvaren::ClampToInt(yy));
        return true;
    }
    const Int128 xx = slope != 0 ? (Int128{y} + Int128{x0} * slope - y0) / slope : Int128{x};
    if (xx >= params.Left && xx <= params.Right) {
        *out = IntPoint(Solvaren::ClampToInt(xx), y);
        return true;
    }
    *out = IntPoint(Solvaren::ClampToInt(xx), Solvaren::ClampToInt(yy));
    return false;
}
