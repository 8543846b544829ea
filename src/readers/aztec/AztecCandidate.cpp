/*
 * Judges one possible Aztec bull's-eye from its four outline corners and fills in the symbol's
 * parameters. Evaluate runs the stages in a fixed order, each resting on the one before: two
 * crossing scans give the ring count, that picks the kind and mode-message layout, the layout's
 * core size scales the fitted square, and the mode message then yields layers and data codewords
 * or a rune value. A separate helper pushes a quadrilateral's corner outwards.
 */
#include "readers/aztec/AztecCandidate.h"

#include "core/BitmapView.h"
#include "core/BresenhamLine.h"
#include "core/ReaderSettings.h"
#include "core/RunProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Colour code of ink along a line scan.
constexpr int kInkRun = 1;
constexpr int kCoreScanCapacity = 100;
constexpr int kMaximumCoreRuns = 11;

IntPoint Midpoint(IntPoint a, IntPoint b) {
    // The sum is formed in 64 bits, so large coordinates cannot overflow; halves are cut towards
    // zero, 3 and 6 giving 4.
    return IntPoint(static_cast<int>((std::int64_t{a.x} + b.x) / 2), static_cast<int>((std::int64_t{a.y} + b.y) / 2));
}

// The larger of the two axis extents between the points, plus one pixel.
double Extent(IntPoint a, IntPoint b) {
    return static_cast<double>(std::max(std::llabs(std::int64_t{a.y} - b.y), std::llabs(std::int64_t{a.x} - b.x)) + 1);
}

double Extent(const DoublePoint& a, const DoublePoint& b) {
    return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)) + 1;
}

struct ModeLayout {
    int coreSize;
    int codewordCount;
    int codewordBits;
    int dataCodewords;
    int checkCodewords;
};
// ISO/IEC 24778: compact cores are 11 modules with a 28-bit mode message, full-range cores 15 with 40 bits.
constexpr ModeLayout kCompactLayout{11, 7, 4, 2, 5};
constexpr ModeLayout kFullRangeLayout{15, 10, 4, 4, 6};

} // namespace

// The corners must follow one another around the outline, because Evaluate treats c0-c1 and c2-c3
// as opposite sides.
AztecCandidate::AztecCandidate(IntPoint c0, IntPoint c1, IntPoint c2, IntPoint c3) : outlineCorners{c0, c1, c2, c3} {}

// After false, kind, layout and sizes may already be set from the stages that passed, so the
// fields count only after true.
bool AztecCandidate::Evaluate(const ReaderSettings& settings, const tagBITMAP& image) {
    const IntPoint c0 = outlineCorners[0];
    const IntPoint c1 = outlineCorners[1];
    const IntPoint c2 = outlineCorners[2];
    const IntPoint c3 = outlineCorners[3];
    for (const IntPoint& c : outlineCorners) {
        if (!BitmapContainsPoint(image, c)) {
            return false;
        }
    }
    // Both scans run through the centre from one pixel outside the region to one pixel outside on the far side.
    IntPoint d;
    d.SetDirectionBetween(c0, c1);
    d.Rotate90();
    const int runsA =
        CountCoreRuns(settings, image, Midpoint(c0, c1).OffsetAlong(d, 1), Midpoint(c2, c3).OffsetAlong(d, -1));
    if (runsA < 5 || runsA > kMaximumCoreRuns) {
        return false;
    }
    d.SetDirectionBetween(c0, c3);
    d.Rotate90();
    // The signs are the reverse of the first scan's: c0 to c3 runs against the corner order while
    // c0 to c1 runs with it, so the same quarter turn points to the other side.
    const int runsB =
        CountCoreRuns(settings, image, Midpoint(c3, c0).OffsetAlong(d, -1), Midpoint(c1, c2).OffsetAlong(d, 1));
    if (runsB < 5 || runsB > kMaximumCoreRuns) {
        return false;
    }
    int ring = 0;
    // One scan with a matching count is enough, and 5 is tried first: counts 5 and 9 give compact,
    // 7 and 9 full-range, 7 and 11 nothing.
    if (runsB == 5 || runsA == 5) {
        ring = 5;
        kind = 1;
    } else if (runsB == 9 || runsA == 9) {
        ring = 9;
        kind = 2;
    } else {
        return false;
    }

    const double g = ring;
    moduleHeight = (Extent(c0, c3) / g + Extent(c1, c2) / g) * 0.5;
    moduleWidth = (Extent(c0, c1) / g + Extent(c2, c3) / g) * 0.5;
    moduleSize = (moduleWidth + moduleHeight) * 0.5;
    // Kept now because the fitted square overwrites the working sizes below.
    initialModuleHeight = moduleHeight;
    initialModuleWidth = moduleWidth;
    initialModuleSize = moduleSize;

    const ModeLayout& layout = kind == 1 ? kCompactLayout : kFullRangeLayout;
    coreSize = layout.coreSize;
    modeCodewordCount = layout.codewordCount;
    modeCodewordBits = layout.codewordBits;
    modeDataCodewords = layout.dataCodewords;
    modeCheckCodewords = layout.checkCodewords;

    if (!FitFinderSquare(settings, image)) {
        return false;
    }
    // The fitted square spans four modules fewer than the core, 7 for compact and 11 for
    // full-range, so the divisor differs from the ring count used above.
    const double s = coreSize - 4;
    const DoublePoint& f0 = fittedCorners[0];
    const DoublePoint& f1 = fittedCorners[1];
    const DoublePoint& f2 = fittedCorners[2];
    const DoublePoint& f3 = fittedCorners[3];
    moduleHeight = (Extent(f1, f2) / s + Extent(f0, f3) / s) * 0.5;
    moduleWidth = (Extent(f0, f1) / s + Extent(f3, f2) / s) * 0.5;
    moduleSize = 0.5 * (moduleWidth + moduleHeight);

    if (!ReadModeMessage(settings, image)) {
        return false;
    }
    const int w0 = modeCodewords[0];
    const int w1 = modeCodewords[1];
    const int w2 = modeCodewords[2];
    const int w3 = modeCodewords[3];
    // ReadModeMessage may have changed the kind to 3, so it is tested again here.
    if (kind == 3) {
        layers = 0;
        dataCodewords = 0;
        runeValue = w0 * 16 + w1;
    } else if (kind == 1) {
        runeValue = -1;
        layers = (w0 >> 2) + 1;
        // With w0 = 6 and w1 = 3 this gives 2 layers and 2 * 16 + 3 + 1 = 36 data codewords.
        dataCodewords = ((w0 & 3) << 4) + w1 + 1;
    } else {
        runeValue = -1;
        layers = w0 * 2 + (w1 >> 3) + 1;
        // With 2, 9, 3, 4 this gives 4 + 1 + 1 = 6 layers and 256 + 48 + 4 + 1 = 309 data
        // codewords.
        dataCodewords = ((w1 & 7) << 8) + w2 * 16 + w3 + 1;
    }
    return true;
}

int AztecCandidate::CountCoreRuns(const ReaderSettings&, const tagBITMAP& image, IntPoint from, IntPoint to) const {
    RunProfile profile(kCoreScanCapacity);
    if (profile.ScanLine(image, from, to) != 0) {
        return 0;
    }
    int n = profile.GetCount();
    if (n > kMaximumCoreRuns) {
        profile.AbsorbShortRuns(1.0);
        n = profile.GetCount();
        if (n > kMaximumCoreRuns) {
            return 0;
        }
    }
    if (n == 0) {
        return 0;
    }
    // The view already carries the ink colour, so ink runs are colour 1 whatever the settings say.
    if (profile.GetRunPointer(0)->colour != kInkRun) {
        --n;
    }
    // Asks the profile for its count again, since n may already be one lower. A lone background
    // run is taken off twice and gives -1, which Evaluate's lower bound of 5 rejects.
    if (profile.GetRunPointer(profile.GetCount() - 1)->colour != kInkRun) {
        --n;
    }
    return n;
}

void AztecCandidate::RestoreInitialModuleSize() {
    moduleSize = initialModuleSize;
    moduleHeight = initialModuleWidth;
    moduleWidth = initialModuleHeight;
}

IntPoint ExtendCornerFromMidlines(IntPoint p1, IntPoint p2, IntPoint p3, IntPoint p4, int a, int b) {
    const IntPoint sideA = Midpoint(p1, p2);
    const IntPoint sideB = Midpoint(p1, p4);
    IntPoint d1;
    d1.SetDirectionBetween(Midpoint(p3, p4), sideA);
    IntPoint movedA;
    Solvaren::BresenhamLine::MovePoint(sideA, d1, a, &movedA);
    IntPoint d2;
    d2.SetDirectionBetween(Midpoint(p2, p3), sideB);
    IntPoint movedB;
    Solvaren::BresenhamLine::MovePoint(sideB, d2, b, &movedB);
    IntPoint corner;
    // Each moved point carries a line parallel to the other midline. For the square (0,0), (10,0),
    // (10,10), (0,10) with a = 2 and b = 3, the lines y = -2 and x = -3 meet at (-3,-2).
    IntersectLines(&corner, movedA, d2, movedB, d1);
    return corner;
}
