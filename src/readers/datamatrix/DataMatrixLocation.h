#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/BitmapWalk.h"
#include "core/IntPoint.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <array>

// The reduced direction from a towards b, and a direction turned around or by a quarter.
inline IntPoint Direction(const IntPoint& from, const IntPoint& to) noexcept {
    IntPoint d;
    d.SetDirectionBetween(from, to);
    return d;
}
inline IntPoint Negated(IntPoint p) noexcept {
    p.Negate();
    return p;
}
inline IntPoint Rotated90(IntPoint p) noexcept {
    p.Rotate90();
    return p;
}
// p walked to the first pixel of the next run of count background pixels along the direction.
inline IntPoint SeekBackground(const tagBITMAP& image, IntPoint p, IntPoint direction, bool forward, int count) {
    BitmapSeekBackgroundRun(image, p, direction, forward, count);
    return p;
}

// What the steps of the symbol location hand on: corners[3] the vertex, corners[0] and corners[2] the far ends
// of the solid sides, corners[1] opposite; m and h the module width and height; La = |c0 c3| and
// Lb = |c3 c2|; the inset I and run length R of the last side sweep; right (c3 towards c2) and down (c0
// towards c3).
struct DataMatrixLocationState {
    std::array<IntPoint, 4> corners{};
    double m = 0;
    double h = 0;
    double La = 0;
    double Lb = 0;
    int I = -1;
    int R = 0;
    IntPoint right;
    IntPoint down;
};

// The share of ink on two lines half a module inside the solid sides, counted per line pixel against the sides'
// Euclidean lengths.
double SolidSidesInkRatio(const tagBITMAP& image, const std::array<IntPoint, 4>& corners, double m);

// The candidate's quadrilateral widened by 3 pixels along its diagonals, in the candidate's corner order.
void ExpandCandidateCorners(const DataMatrixCandidate& candidate, IntPoint out[4]);

// Whether the areas of the candidate's and the result's quadrilaterals differ by less than (1 - factor) of the
// candidate's area.
bool IsSimilarArea(const DataMatrixCandidate& candidate, const Solvaren::BarcodeResult& result, double factor);
