/*
 * Reads one more scan line across a barcode that is already located. ReadScanLine switches to the
 * other of the path's two edge anchors, walks it along the side chain, steps it off a bar and has
 * the bars measured from there. A line that is long enough goes either straight to Code 128
 * reading or into the width statistics, where it is also added to the results for later grouping.
 * The anchors stay in the path between calls, so successive calls move along the barcode.
 */
#include "core/AngleConstants.h"
#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanLineResults.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceStatus.h"
#include "symbologies/Code128Barcode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using Solvaren::kCode128Types;
using Solvaren::kTypePatchCode;

// The low bit of Flags picks the anchor: odd is EdgeFrom, even is EdgeTo. The reference lets the
// caller move the path's own point.
IntPoint& ActiveAnchor(ScanPath& path) noexcept {
    return (path.Flags & 1) != 0 ? path.EdgeFrom : path.EdgeTo;
}

IntPoint ClampToArea(IntPoint p, const ScanParameters& params) noexcept {
    p.x = Solvaren::ClampToInt(std::clamp<int64_t>(p.x, params.Left, params.Right));
    p.y = Solvaren::ClampToInt(std::clamp<int64_t>(p.y, params.Top, params.Bottom));
    return p;
}

// Angle of the line from second to first in degrees folded into 0..180; 90 for a vertical line.
double LineAngle(const IntPoint& first, const IntPoint& second) noexcept {
    if (first.x == second.x) {
        return 90;
    }
    double a = std::atan2(static_cast<double>(first.y) - second.y, static_cast<double>(first.x) - second.x) * 180 /
               Solvaren::kPiTo11Places;
    if (a < 0) {
        a += 180;
    }
    return a;
}

} // namespace

int Reader1D::AdvanceLineAnchor(ScanPath& path, const ScanParameters& params) const {
    IntPoint& anchor = ActiveAnchor(path);
    const DirectionChain& chain = path.DirectionChains[ScanPath::kSecondSideChain];
    IntPoint p = anchor;
    std::size_t position = 0;
    // Each call starts at ring position 0 again, not where the previous walk stopped.
    for (int i = 0; i < path.LineStep; ++i) {
        const IntPoint step = DirectionStep(chain[position]);
        p.x = Solvaren::ClampToInt(int64_t{p.x} + step.x);
        p.y = Solvaren::ClampToInt(int64_t{p.y} + step.y);
        // This walk goes on at ring position 1 after the last one.
        position = position + 1 < chain.size() ? position + 1 : 1;
    }
    anchor = ClampToArea(p, params);
    return 0;
}

int Reader1D::SnapLineAnchor(const tagBITMAP& image, ScanPath& path, const ScanParameters& params,
                             BarList& bars) const {
    const bool fromActive = (path.Flags & 1) != 0;
    IntPoint& anchor = fromActive ? path.EdgeFrom : path.EdgeTo;
    const IntPoint& other = fromActive ? path.EdgeTo : path.EdgeFrom;
    PixelCursor cursor;
    // A line starting on a bar pixel would cut that bar short, so the anchor moves 3 pixels away
    // from the other one. In a row sweep an anchor at x = 40, left of the other, goes to 37.
    if (cursor.Place(image, anchor.x, anchor.y) && cursor.IsBar(image, path.BarBitValue)) {
        IntPoint moved = anchor;
        switch (path.Direction) {
        case 1:
            moved.y += anchor.y < other.y ? -3 : 3;
            break;
        case 2:
        case 3:
            if (anchor.x < other.x) {
                moved = IntPoint(anchor.x - 3, anchor.y + 3);
            } else {
                moved = IntPoint(anchor.x + 3, anchor.y - 3);
            }
            break;
        default:
            moved.x += anchor.x < other.x ? -3 : 3;
            break;
        }
        anchor = ClampToArea(moved, params);
    }
    bars.Start = anchor;
    return 0;
}

int Reader1D::ReadScanLine(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars,
                           ScanLineResults& results) const {
    if (!path.PatchText.empty()) {
        path.PatchText[0] = '\0';
    }
    bars.Reset(params);
    // Flips the low bit, so successive calls start from alternate anchors. Each anchor has its
    // turn on every second call, which the two advances below make up for.
    path.Flags = static_cast<uint16_t>(path.Flags + 1);

    AdvanceLineAnchor(path, params);
    SnapLineAnchor(image, path, params, bars);
    AdvanceLineAnchor(path, params);
    SnapLineAnchor(image, path, params, bars);

    const int walk = DetBarTypes(image, path, params, bars);
    if (walk != 0) {
        return walk;
    }

    // The line must cover three quarters of the barcode's extent along the edge it runs with.
    const std::array<IntPoint, 4>& c = path.Corners;
    const double d = LineAngle(c[0], c[1]);
    const double f = LineAngle(c[0], c[3]);
    const double a = LineAngle(bars.Start, bars.End);
    // Takes the corner whose edge from c[0] is nearer in angle to the line: with d = 10, f = 100
    // and a = 12, 88 > 2 picks c[1]. An extent of 400 then needs a length of at least 300.
    const IntPoint& far = std::fabs(a - f) > std::fabs(a - d) ? c[1] : c[3];
    const int64_t extent = std::max(std::llabs(int64_t{far.x} - c[0].x), std::llabs(int64_t{far.y} - c[0].y));
    if (bars.Length < (3 * extent) >> 2) {
        return kLineRejected;
    }

    if ((TypeMask & kCode128Types) != 0) {
        bool code128 =
            Solvaren::DecodeCode128EdgeToEdge(bars.ElementCount, bars.EdgeVectors, bars.Widths, path.WidthText);
        if (!code128) {
            const int differences = DecodeCode128EdgeDifferences(path, bars);
            code128 = differences == 0 || differences == kCode128StartOnly;
        }
        // Leaves before the line is added to the results. ReadSingleBarcode does not count this
        // status as a failure, and the 4 sends ClassifyAndDecode to its multi-width decode first.
        if (code128 && ReadCode128(image, path, params, &bars) == 0) {
            path.BarTypeCount = 4;
            return kPassCode128Read;
        }
    }

    bars.BuildWidthHistograms();
    EstimateWidthLimitsFromPeaks(path, bars);
    if ((TypeMask & kTypePatchCode) != 0) {
        MergePatchSpaceWidths(bars, path);
    }
    // Added before CalculateBarcodeFormat can turn the line down, so a rejected line may still
    // serve the grouping in ReadSingleBarcode. The 1 marks a line that started from EdgeTo.
    AppendScanLineResult(path, bars, results, (path.Flags & 1) == 0 ? 1 : 0, params.ElementCapacity());
    RefineWidthLimits(path, bars);
    QuantiseWidths(path, bars);
    return CalculateBarcodeFormat(path, bars);
}
