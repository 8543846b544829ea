#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <array>
#include <cstdint>
#include <span>

class ReaderDataMatrix;

// The shifts of the corners between sampling attempts: the centre, its 8 neighbours anticlockwise on the image
// from the left one, then the ring at distance 2.
inline constexpr std::array<IntPoint, 25> DataMatrixShiftOffsets{{
    {0, 0},   {-1, 0}, {-1, 1}, {0, 1},  {1, 1},  {1, 0},   {1, -1},  {0, -1}, {-1, -1},
    {-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {-1, 2}, {0, 2},   {1, 2},   {2, 2},  {2, 1},
    {2, 0},   {2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2},
}};

// The parallelogram spanned by the top side (c0 to c1) and the right side (c1 to c2). Plain value.
struct DataMatrixModuleMap {
    IntPoint c0;
    IntPoint A;
    IntPoint R;
    double Ltop;
    double Lright;

    // The pixel of the point u along the top side and v down the right side, c0 + A u / Ltop + R v / Lright
    // summed left to right. Coinciding corners give lengths of 0: the point saturates outside the image and reads
    // light.
    IntPoint At(double u, double v) const { return Join(Along(u), Down(v)); }

    // At in two halves: as the sums run left to right, the part of u and the part of v can be taken apart (once
    // per column and once per row) and joined later with the same rounding.
    struct Part {
        double x;
        double y;
    };
    Part Along(double u) const { return {c0.x + A.x * u / Ltop, c0.y + A.y * u / Ltop}; }
    Part Down(double v) const { return {R.x * v / Lright, R.y * v / Lright}; }
    static IntPoint Join(Part along, Part down) {
        return IntPoint(Solvaren::TruncToInt(along.x + down.x), Solvaren::TruncToInt(along.y + down.y));
    }
    // Whether Join lands inside the pixels 1 .. width - 2 and 1 .. height - 2, tested on the sums themselves (a
    // sum truncates into that range exactly when it lies in [1, side - 1); NaN fails), with the pixel in *p.
    static bool JoinInside(Part along, Part down, int width, int height, IntPoint* p) {
        return JoinBefore(along, down, static_cast<double>(width) - 1.0, static_cast<double>(height) - 1.0, p);
    }
    // JoinInside with the ends width - 1 and height - 1 taken once for many points.
    static bool JoinBefore(Part along, Part down, double xEnd, double yEnd, IntPoint* p) {
        const double x = along.x + down.x;
        const double y = along.y + down.y;
        if (!(x >= 1.0 && x < xEnd && y >= 1.0 && y < yEnd)) {
            return false;
        }
        *p = IntPoint(static_cast<int>(x), static_cast<int>(y));
        return true;
    }
};

// Samples every data module of the candidate (its corners, size and placement map, the reader's position lists)
// into codewords and decodes them: 0 decoded, -1 (positions that do not fit the size, an L less than half dark,
// or no decoding), 9000 without memory, or the correction's status. Releases the placement map.
int SampleDataMatrixGrid(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate& candidate,
                         DataMatrixSampleResult* sample);
// SampleDataMatrixGrid with the placement map given apart (the candidate's own is not read nor released): the
// attempts of one candidate share the map of their size instead of copying it each time.
int SampleDataMatrixGridWith(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                             std::span<const int32_t> placementMap, DataMatrixSampleResult* sample);

// Whether symbol row i (from the top, 1 to rows - 2) re-measures the column positions.
bool IsRemeasuredRow(int rows, int i);
